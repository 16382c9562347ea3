#pragma once
// Modal message boxes. The program installs a Qt handler; tests and headless
// tools install their own (recording, or printing to stderr).

#include <functional>
#include <string>

namespace MessageBox {

// Button bits | icon bits.
using Type = unsigned;

constexpr Type MB_OK = 0x0;
constexpr Type MB_YESNO = 0x4;
constexpr Type MB_ICONNONE = 0x0;
constexpr Type MB_ICONSTOP = 0x10;
constexpr Type MB_ICONEXCLAMATION = 0x30;

enum Result { IDOK = 1, IDYES = 6, IDNO = 7 };

struct Request {
    std::string strCaption;  // always "Sleevery 2.0"
    std::string strText;
    Type nType = MB_OK;
};

using Handler = std::function<int(const Request&)>;

// Installs the handler; returns the previous one.
Handler SetHandler(Handler handler);

// Shows a box through the installed handler and returns the button pressed.
// Without a handler the stderr handler of the command-line tools is used.
int Show(const std::string& strText, Type nType);

// The handler of command-line tools: "warning: ..." for the exclamation
// icon, "error: ..." for the stop icon, else the text; answers IDOK or IDNO.
int StderrHandler(const Request& request);

} // namespace MessageBox
