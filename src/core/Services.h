#pragma once
// Window-free controller services used everywhere.

#include "platform/MessageBox.h"

#include <set>
#include <string>

// Shows the assertion report; Yes ends the process with exit code 0.
void AssertReport(const char* szModule, unsigned long nLine, const char* szExpression);

#define SLEEVERY_ASSERT(expr) \
    do { if (!(expr)) AssertReport(__FILE__, __LINE__, #expr); } while (0)

// printf-formatted message box with the caption "Sleevery 2.0"; the text is
// cut to stay below 512 bytes. Returns the button pressed.
int ShowMessage(MessageBox::Type nType, const char* szFormat, ...)
    __attribute__((format(printf, 2, 3)));

// Style 1: "1h 2m 5s " (each present part followed by a blank);
// any other style: "01:02:05" (hours not limited to two digits).
void FormatDuration(unsigned long nSeconds, std::string& strOut, int nStyle);

// Refills the set from the first-names file (upper-case, one per line,
// ';' and '#' comments). An empty path leaves the set empty; a file that
// cannot be opened shows a warning and leaves it empty.
void LoadArtistFirstNames(const std::string& strPath, std::set<std::string>& setFirstNames);
