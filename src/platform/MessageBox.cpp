/*
 * Passes message requests to one replaceable handler, guarded by a mutex, and falls back to stderr
 * when none is set. The handler runs with the mutex released.
 */
#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace MessageBox {

namespace {

// Function-local statics exist from their first use, so static constructors elsewhere may already
// call in.
std::mutex& HandlerLock()
{
    static std::mutex s_lock;
    return s_lock;
}

Handler& CurrentHandler()
{
    static Handler s_handler;
    return s_handler;
}

} // namespace

Handler SetHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(HandlerLock());
    Handler prev = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return prev;
}

int Show(const std::string& strText, Type nType)
{
    Request request;
    request.strCaption = "Sleevery 2.0";
    request.strText = strText;
    request.nType = nType;
    Handler handler;
    {
        // A copy, so that a handler may install another while it runs.
        std::lock_guard<std::mutex> lock(HandlerLock());
        handler = CurrentHandler();
    }
    return handler ? handler(request) : StderrHandler(request);
}

int StderrHandler(const Request& request)
{
    // The high four bits hold the icon, the low four the buttons: 0x34 is a yes/no warning.
    const unsigned nIcon = request.nType & 0xF0u;
    const char* szPrefix = "";
    if (nIcon == MB_ICONEXCLAMATION)
        szPrefix = "warning: ";
    else if (nIcon == MB_ICONSTOP)
        szPrefix = "error: ";
    std::fprintf(stderr, "%s%s\n", szPrefix, request.strText.c_str());
    std::fflush(stderr);
    // Nobody can answer here, so a question counts as declined.
    return (request.nType & 0x0Fu) == MB_YESNO ? IDNO : IDOK;
}

} // namespace MessageBox
