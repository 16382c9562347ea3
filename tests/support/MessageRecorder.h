#pragma once
// Records every message box shown while it lives and answers with a chosen
// button; the previous handler comes back afterwards.

#include "platform/MessageBox.h"

#include <mutex>
#include <string>
#include <vector>

class CMessageRecorder {
public:
    explicit CMessageRecorder(int nAnswer = MessageBox::IDOK);
    ~CMessageRecorder();
    CMessageRecorder(const CMessageRecorder&) = delete;
    CMessageRecorder& operator=(const CMessageRecorder&) = delete;

    void SetAnswer(int nAnswer);
    std::vector<MessageBox::Request> Requests() const;
    std::size_t Count() const;
    // Text of the last box, "" when none was shown.
    std::string LastText() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    int m_nAnswer;
    std::vector<MessageBox::Request> m_vecRequests;
    MessageBox::Handler m_prev;
};
