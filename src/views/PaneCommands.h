#pragma once
// What the album panes share around their commands: the status text
// formatter, the busy and focus guards and the host-failure report.

#include "host/api/HostApi.h"
#include "core/SkinColoursQt.h"
#include "controls/Widgets.h"
#include "core/Services.h"
#include "views/PaneHost.h"
#include "core/SleeveryCore.h"
#include "database/DatabaseViews.h"
#include "platform/Shell.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace PaneCommands {

inline std::string Format(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* szFormat, ...)
{
    char sz[1024];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(sz, sizeof sz, szFormat, args);
    va_end(args);
    return sz;
}

// Sets the busy flag (wait cursor) for the lifetime of a context command.
class BusyGuard {
public:
    BusyGuard()
    {
        g_bListBusy = true;
        UpdateBusyCursor();
    }
    ~BusyGuard()
    {
        g_bListBusy = false;
        UpdateBusyCursor();
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
};

// Keeps the keyboard focus where it was across a redraw lock, which
// disables the pane for its duration.
class FocusKeeper {
public:
    explicit FocusKeeper(QWidget* pPane)
    {
        QWidget* pFocus = QApplication::focusWidget();
        if (pFocus && pPane->isAncestorOf(pFocus))
            m_pFocus = pFocus;
    }
    ~FocusKeeper()
    {
        if (m_pFocus && !m_pFocus->hasFocus())
            m_pFocus->setFocus();
    }
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

private:
    QWidget* m_pFocus = nullptr;
};

// Host failures end the command that made them; the user sees why.
template <class Fn>
void RunHostCommand(Fn fn)
{
    try {
        fn();
    } catch (const HostError& e) {
        ShowMessage(MessageBox::MB_ICONSTOP, "The player could not carry out the command: %s", e.what());
    }
}

// "Go To Directory": the album's folder in the file browser; a failure is
// said, with its reason.
inline void GoToAlbumFolder(const std::string& strFolder)
{
    std::string strWhy;
    if (!Shell::OpenFolder(strFolder, &strWhy))
        ShowMessage(MessageBox::MB_ICONEXCLAMATION, "Could not open the folder %s: %s", strFolder.c_str(),
                    strWhy.c_str());
}

} // namespace PaneCommands
