/*
 * Swaps a recording callback into MessageBox or CLinkLabel at construction and puts the previous
 * one back at destruction, so nested recorders must end in reverse order. The callbacks capture
 * this, so a recorder must stay at its address while it is installed.
 */
#pragma once
// Message boxes and opened addresses, recorded while a recorder lives.

#include "controls/Hyperlink.h"
#include "platform/MessageBox.h"

#include <string>
#include <vector>

class CBoxes {
public:
    CBoxes()
    {
        m_prev = MessageBox::SetHandler([this](const MessageBox::Request& request) {
            m_vec.push_back(request);
            return static_cast<int>(MessageBox::IDOK);
        });
    }
    ~CBoxes() { MessageBox::SetHandler(m_prev); }
    std::vector<MessageBox::Request> m_vec;

private:
    MessageBox::Handler m_prev;
};

class COpenedUrls {
public:
    COpenedUrls()
    {
        m_prev = CLinkLabel::SetUrlOpener([this](const std::string& strUrl) {
            m_vec.push_back(strUrl);
            return true;
        });
    }
    ~COpenedUrls() { CLinkLabel::SetUrlOpener(m_prev); }
    std::vector<std::string> m_vec;

private:
    CLinkLabel::UrlOpener m_prev;
};
