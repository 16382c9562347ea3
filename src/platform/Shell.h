#pragma once
// Opening folders and addresses with the desktop's own programs. Only URLs
// are handed over, never a command line, so data cannot become a command.

#include <string>

namespace Shell {

// Opens the folder (an absolute path) in the file browser; false when it
// does not exist or nothing could open it, with the reason in *pstrWhy.
bool OpenFolder(const std::string& strPath, std::string* pstrWhy = nullptr);
// Opens a file (an absolute path) with the desktop's program for its type;
// false as OpenFolder.
bool OpenFile(const std::string& strPath, std::string* pstrWhy = nullptr);
// Opens a web (http, https) or mail (mailto) address; other schemes are
// refused.
bool OpenUrl(const std::string& strUrl);

} // namespace Shell
