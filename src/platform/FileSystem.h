#pragma once
// File services on POSIX. Paths are byte strings, never re-encoded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace FileSystem {

// Names (not paths) of the files in folder strDir matching the wildcard
// pattern (* and ?), ignoring letter case, in byte order of the name. Only
// files are listed (a link counts as what it points to). Missing folder:
// empty. poAllNames, when given, gets every name in the folder, of any
// kind, in the order the folder gives them; none when the folder could not
// be read to its end.
std::vector<std::string> FindFilesNoCase(const std::string& strDir, std::string_view strPattern,
                                         std::optional<std::vector<std::string>>* poAllNames = nullptr);

// Case-insensitive wildcard match of one name.
bool WildcardMatchNoCase(std::string_view strName, std::string_view strPattern);

bool Exists(const std::string& strPath);
// The modification time in nanoseconds since the epoch; 0 when there is no
// such file.
std::int64_t ModifiedNs(const std::string& strPath);
// The same, from what stat gave.
inline std::int64_t ModifiedNs(const struct stat& st)
{
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}
std::optional<std::uint64_t> FileSize(const std::string& strPath);

// What one outside file of each kind may cost before we refuse to read it.
inline constexpr std::uint64_t kMaxPictureBytes = 256ull << 20;
inline constexpr std::uint64_t kMaxSettingsBytes = 32ull << 20;
inline constexpr std::uint64_t kMaxTextListBytes = 16ull << 20;  // first names, exclusions
inline constexpr std::uint64_t kMaxListingBytes = 1ull << 30;
inline constexpr std::uint64_t kMaxDatabaseBytes = 0xFFFFFFFFull;  // 32-bit offsets

// Opens a regular file (a link to one is fine) for reading. The open never
// blocks (a fifo or device is refused, not waited on) and the size is
// checked against nMaxBytes before anything is read. Returns the
// descriptor and its size, or -1 with strError saying why (the system's
// reason, or "not a regular file", "larger than 256 MB"; errno EFBIG for
// the size).
int OpenRegularFile(const std::string& strPath, std::uint64_t nMaxBytes, std::uint64_t& nSize,
                    std::string* pstrError = nullptr);

// Reads exactly n bytes; false on an error or an early end (errno tells,
// 0 for an end).
bool ReadAll(int fd, char* p, std::size_t n);

// The whole regular file of at most nMaxBytes (see OpenRegularFile), or
// nullopt with strError saying why.
std::optional<std::string> ReadFile(const std::string& strPath, std::uint64_t nMaxBytes,
                                    std::string* pstrError = nullptr);

// Writes all n bytes to fd, again after interruptions; false on an error,
// which errno tells.
bool WriteAll(int fd, const char* p, std::size_t n);

// Writes strData to a temporary file in the same folder, flushes it and
// renames it over strPath. On failure the old file is untouched, the
// temporary file removed, and strError says why.
// nNewMode: the permissions of a file that did not exist (less the umask);
// cache files are 0600.
bool WriteFileAtomic(const std::string& strPath, std::string_view strData, std::string* pstrError = nullptr,
                     unsigned nNewMode = 0666);

// The two halves of WriteFileAtomic for data written in pieces. CreateTempBeside
// first removes the temporary files that killed writers left in the folder
// (RemoveStaleTemps; a folder nobody else has changed since our last save
// in it is not read again), then makes a new one, "NAME.tmpPID.N.XXXXXXXX",
// with the permissions strPath has (else nNewMode less the umask). CommitTemp
// flushes and closes fd and renames the file over strPath, then flushes the
// folder; on failure it removes the temporary file. Both say why in strError
// and leave the system's error in errno.
int CreateTempBeside(const std::string& strPath, std::string& strTemp, std::string* pstrError = nullptr,
                     unsigned nNewMode = 0666);
bool CommitTemp(int fd, const std::string& strTemp, const std::string& strPath, std::string* pstrError = nullptr);

// Creates a new file "strPath.tmpPID.N.XXXXXXXX" beside strPath for
// writing, with nMode less the umask, never through a link nor into a file
// that is there already (O_CREAT|O_EXCL|O_NOFOLLOW): the descriptor, or -1
// with errno.
int OpenNewTemp(const std::string& strPath, unsigned nMode, std::string& strTemp);
// The writer's process of a name made by OpenNewTemp; 0 for other names.
int TempWriter(std::string_view strName);

// Removes the files of folder strDir named like CreateTempBeside's whose
// process no longer runs; returns how many went.
int RemoveStaleTemps(const std::string& strDir);

// A new empty temporary file (mode 0600) whose name ends in strSuffix;
// returns its path, or "" on failure. The caller deletes it.
std::string MakeTempFile(const std::string& strSuffix);
// A new temporary file (mode 0600) whose name ends in strSuffix, holding
// strData, written through the descriptor that made it; its path, or ""
// on failure (nothing is left then). The caller deletes it.
std::string WriteTempFile(const std::string& strSuffix, std::string_view strData);

// The user's home: $HOME when it is an absolute path, else the password
// database's entry of the user (never the working folder); "" when
// neither knows one.
std::string HomeFolder();
// $szVar when it holds an absolute path, else the home followed by
// szUnderHome ("/.cache"). Without a home, "/nonexistent" followed by
// szUnderHome: what is written there fails and says so, and nothing lands
// in the working folder.
std::string UserFolder(const char* szVar, const char* szUnderHome);

// Whether strPath (when it exists) and every folder above it are safe to
// keep the user's files in: each is the user's own (or root's) and no one
// else may write it, but for a root folder with the sticky bit such as
// /tmp. Group write counts as others' unless the group is the user's own
// primary one. False with strWhy naming the folder and the reason.
bool FolderChainIsPrivate(const std::string& strPath, std::string* pstrWhy = nullptr);
// Whether strPath is, by lstat, a folder (not a link) owned by the user
// that no one else may enter, read or write (mode 0700 or stricter).
bool FolderIsPrivate(const std::string& strPath, std::string* pstrWhy = nullptr);

// The folder part of a path up to (not including) its last '/'.
std::string DirName(const std::string& strPath);

// Creates the folder and its missing parents (mode 0700); true when the
// folder exists afterwards.
bool CreateDirectories(const std::string& strPath);

} // namespace FileSystem
