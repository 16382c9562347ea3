#pragma once
// File services on POSIX. Paths are byte strings, never re-encoded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace FileSystem {

// Names (not paths) of the files in folder strDir matching the wildcard
// pattern (* and ?), ignoring letter case, in byte order of the name. Only
// files are listed (a link counts as what it points to). Missing folder:
// empty.
std::vector<std::string> FindFilesNoCase(const std::string& strDir, std::string_view strPattern);

// Case-insensitive wildcard match of one name.
bool WildcardMatchNoCase(std::string_view strName, std::string_view strPattern);

bool Exists(const std::string& strPath);
std::optional<std::uint64_t> FileSize(const std::string& strPath);

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadFile(const std::string& strPath);

// Writes all n bytes to fd, again after interruptions; false on an error,
// which errno tells.
bool WriteAll(int fd, const char* p, std::size_t n);

// Writes strData to a temporary file in the same folder, flushes it and
// renames it over strPath. On failure the old file is untouched, the
// temporary file removed, and strError says why.
bool WriteFileAtomic(const std::string& strPath, std::string_view strData, std::string* pstrError = nullptr);

// A new empty temporary file (mode 0600) whose name ends in strSuffix;
// returns its path, or "" on failure. The caller deletes it.
std::string MakeTempFile(const std::string& strSuffix);

// The folder part of a path up to (not including) its last '/'.
std::string DirName(const std::string& strPath);

// Creates the folder and its missing parents (mode 0700); true when the
// folder exists afterwards.
bool CreateDirectories(const std::string& strPath);

} // namespace FileSystem
