/*
 * Swaps in a message box handler that stores the request and returns the set answer, then puts the
 * previous one back on destruction. Nested recorders must therefore end in reverse order.
 */
#include "support/MessageRecorder.h"

CMessageRecorder::CMessageRecorder(int nAnswer) : m_nAnswer(nAnswer)
{
    // The handler keeps this, so the recorder must stay in place while installed.
    m_prev = MessageBox::SetHandler([this](const MessageBox::Request& request) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_vecRequests.push_back(request);
        return m_nAnswer;
    });
}

CMessageRecorder::~CMessageRecorder()
{
    MessageBox::SetHandler(std::move(m_prev));
}

void CMessageRecorder::SetAnswer(int nAnswer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_nAnswer = nAnswer;
}

// A copy, unaffected by later boxes.
std::vector<MessageBox::Request> CMessageRecorder::Requests() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_vecRequests;
}

std::size_t CMessageRecorder::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_vecRequests.size();
}

std::string CMessageRecorder::LastText() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_vecRequests.empty() ? std::string() : m_vecRequests.back().strText;
}

void CMessageRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_vecRequests.clear();
}
