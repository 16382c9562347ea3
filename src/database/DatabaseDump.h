#pragma once
// The records of a ".sl2" file exactly as stored, as JSON, read by the same
// bounded reader the load uses but without a host.

#include <cstdint>
#include <string>

// True with the JSON in strJson; false when the file cannot be read or the
// reader refuses it (the reason went to the message box / assertion report).
bool DumpDatabase(const std::string& strPath, std::string& strJson);

// The same over a file already in memory (strPath names it in messages).
bool DumpDatabaseBuffer(const char* pszFile, std::uint32_t dwLength, const std::string& strPath,
                        std::string& strJson);
