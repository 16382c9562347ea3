/*
 * Finds, reads and replaces files through POSIX calls, and checks who else may reach a folder. A
 * replacement goes through a temporary file in the same folder: CreateTempBeside opens it,
 * WriteAll fills it, and CommitTemp flushes it and renames it over the target; WriteFileAtomic
 * runs these in order. A map under a mutex, shared by these steps, holds the change time of
 * folders already cleared of dead processes' leftovers, so a folder is searched again only when
 * its time differs. Failures come back as return values, often with errno or a message beside
 * them.
 */
#include "platform/FileSystem.h"

#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace FileSystem {

namespace {

// Reads errno, so it has to be called before any close or unlink that could change it.
std::string ErrnoText(const char* szWhat, const std::string& strPath)
{
    return std::string(szWhat) + " '" + strPath + "': " + std::strerror(errno);
}

// Matches folded name against folded pattern; '*' and '?' span one byte of
// the folded text, except that '?' takes a whole UTF-8 sequence.
bool MatchFolded(std::string_view n, std::string_view p)
{
    // i walks the name and j the pattern. nStarP is the last '*' and nStarI the end of the text it
    // covers, so a mismatch goes back to that star only and lets it take one more character. With
    // "abcbd" against "a*bd" the star first covers nothing, fails at 'c', then grows to "bc",
    // after which "bd" fits.
    std::size_t i = 0, j = 0;
    std::size_t nStarP = std::string::npos, nStarI = 0;
    // The length of the UTF-8 sequence at k, at most 4. A byte below 0xC0 counts as one, so a
    // stray continuation byte still moves the scan on.
    auto SeqLen = [](std::string_view s, std::size_t k) {
        std::size_t len = 1;
        while (k + len < s.size() && (static_cast<unsigned char>(s[k + len]) & 0xC0) == 0x80 &&
               static_cast<unsigned char>(s[k]) >= 0xC0 && len < 4)
            ++len;
        return len;
    };
    while (i < n.size()) {
        // Tested before the plain comparison, so a '*' in the pattern stays a wildcard even where
        // the name holds a '*' too.
        if (j < p.size() && p[j] == '*') {
            nStarP = j++;
            nStarI = i;
        } else if (j < p.size() && p[j] == '?') {
            i += SeqLen(n, i);
            ++j;
        } else if (j < p.size() && p[j] == n[i]) {
            ++i;
            ++j;
        } else if (nStarP != std::string::npos) {
            j = nStarP + 1;
            nStarI += SeqLen(n, nStarI);
            i = nStarI;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match nothing, so "abc" fits "abc**".
    while (j < p.size() && p[j] == '*')
        ++j;
    return j == p.size();
}

// The folders whose stale temporary files are gone, with their change time
// when we last looked: a folder nobody else has changed since needs no new
// look, so a cache folder of thousands of files is not read at every save.
// Never destroyed: the settings are saved at exit, after static destructors
// may have run.
struct CleanFolders {
    std::mutex cs;
    std::unordered_map<std::string, struct timespec> map;
};

// Creating the object is thread-safe, using it is not: hold cs while touching map.
CleanFolders& Clean()
{
    static CleanFolders* s_p = new CleanFolders;
    return *s_p;
}

// "/m/a.txt" gives "/m", "a.txt" gives ".", and "/a.txt" gives "/", since at least one character
// is kept.
std::string FolderOf(const std::string& strPath)
{
    const std::size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? "." : strPath.substr(0, std::max<std::size_t>(nSlash, 1));
}

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Notes the folder's change time after our own change of it.
void NoteFolderClean(const std::string& strDir)
{
    struct stat st;
    if (stat(strDir.c_str(), &st) != 0)
        return;
    std::lock_guard<std::mutex> lock(Clean().cs);
    Clean().map[strDir] = st.st_mtim;
}

// The writer of a temporary file named as CreateTempBeside names them,
// NAME.tmpPID.N.XXXXXXXX (8 hex digits); 0 for any other name.
} // namespace

// Parses from the last ".tmp" on: "a.jpg.tmp812.3.0badcafe" gives 812. A name that begins with
// ".tmp" has no target name in front and gives 0. Keep this in step with the format in
// OpenNewTemp, or leftovers are no longer recognised.
int TempWriter(std::string_view strName)
{
    const std::size_t nTmp = strName.rfind(".tmp");
    if (nTmp == std::string_view::npos || nTmp == 0)
        return 0;
    std::size_t i = nTmp + 4;
    // Reads up to ten digits, enough for any 32-bit number, and the dot that must follow, and
    // leaves i behind that dot.
    auto Digits = [&](unsigned long& n) {
        const std::size_t nStart = i;
        n = 0;
        while (i < strName.size() && i - nStart < 10 && strName[i] >= '0' && strName[i] <= '9')
            n = n * 10 + static_cast<unsigned long>(strName[i++] - '0');
        return i > nStart && i < strName.size() && strName[i++] == '.';
    };
    unsigned long nPid = 0, nCounter = 0;
    // The order matters: both Digits calls move i on, so the length test sees only what follows
    // the second dot. A larger process number would turn negative as a pid_t.
    if (!Digits(nPid) || !Digits(nCounter) || nPid == 0 || nPid > 0x7FFFFFFF || strName.size() - i != 8)
        return 0;
    for (; i < strName.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(strName[i])))
            return 0;
    return static_cast<pid_t>(nPid);
}

namespace {

// Megabytes are rounded down: 1572864 gives "1 MB", while 1048575 stays "1048575 bytes".
std::string SizeText(std::uint64_t n)
{
    if (n >= (1u << 20))
        return std::to_string(n >> 20) + " MB";
    return std::to_string(n) + " bytes";
}

} // namespace

// A lone star matches without folding either text.
bool WildcardMatchNoCase(std::string_view strName, std::string_view strPattern)
{
    if (strPattern == "*")
        return true;
    return MatchFolded(Text::Fold(strName), Text::Fold(strPattern));
}

// Returns the matching files, sorted. *poAllNames takes all entries except "." and "..", folders
// included and whatever the pattern, and stays without a value when the folder could not be opened
// or read to its end, so a caller can tell an empty folder from a failed look.
std::vector<std::string> FindFilesNoCase(const std::string& strDir, std::string_view strPattern,
                                         std::optional<std::vector<std::string>>* poAllNames)
{
    std::vector<std::string> vec;
    if (poAllNames)
        poAllNames->reset();
    DIR* pDir = opendir(strDir.empty() ? "." : strDir.c_str());
    if (!pDir)
        return vec;
    std::vector<std::string> vecAll;
    const bool bAll = strPattern == "*";
    const std::string strFoldedPattern = bAll ? std::string() : Text::Fold(strPattern);
    const int fdDir = dirfd(pDir);
    for (;;) {
        // readdir returns null at the end and on failure alike. Only errno tells them apart, and
        // calls later in the loop may have set it.
        errno = 0;
        dirent* pEntry = readdir(pDir);
        if (!pEntry)
            break;
        const char* szName = pEntry->d_name;
        if (std::strcmp(szName, ".") == 0 || std::strcmp(szName, "..") == 0)
            continue;
        if (poAllNames)
            vecAll.emplace_back(szName);
        if (!bAll && !MatchFolded(Text::Fold(szName), strFoldedPattern))
            continue;
        // Files only (a link counts as what it points to).
        bool bFile = pEntry->d_type == DT_REG;
        // Some file systems do not report a type, and a link has to be followed. A link that
        // points nowhere fails the look and is left out.
        if (pEntry->d_type == DT_LNK || pEntry->d_type == DT_UNKNOWN) {
            struct stat st;
            bFile = fstatat(fdDir, szName, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (bFile)
            vec.emplace_back(szName);
    }
    // readdir ends with errno set when the folder could not be read on.
    if (poAllNames && errno == 0)
        *poAllNames = std::move(vecAll);
    closedir(pDir);
    // readdir promises no order, so sorting makes the result repeatable.
    std::sort(vec.begin(), vec.end());
    return vec;
}

// Links are followed: one that points nowhere counts as missing. Folders count as existing.
bool Exists(const std::string& strPath)
{
    struct stat st;
    return !strPath.empty() && stat(strPath.c_str(), &st) == 0;
}

// 0 stands for a path that cannot be looked at.
std::int64_t ModifiedNs(const std::string& strPath)
{
    struct stat st;
    if (strPath.empty() || stat(strPath.c_str(), &st) != 0)
        return 0;
    return ModifiedNs(st);
}

// An empty file gives 0; a folder, a device or a missing path gives no value.
std::optional<std::uint64_t> FileSize(const std::string& strPath)
{
    struct stat st;
    if (strPath.empty() || stat(strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// Returns a descriptor the caller must close, or -1 with errno and *pstrError set. nSize is
// written only on success. The same test runs on the name and again on the open descriptor, since
// only the second is sure to describe the file that will be read.
int OpenRegularFile(const std::string& strPath, std::uint64_t nMaxBytes, std::uint64_t& nSize,
                    std::string* pstrError)
{
    auto Fail = [&](const std::string& strWhy, int nErrno) {
        if (pstrError)
            *pstrError = strWhy;
        // Set last, because building the message may change errno.
        errno = nErrno;
        return -1;
    };
    auto Refuse = [&](const struct stat& st) -> int {
        if (S_ISDIR(st.st_mode))
            return Fail("a folder, not a file", EISDIR);
        if (!S_ISREG(st.st_mode))
            return Fail("not a regular file", EINVAL);
        if (static_cast<std::uint64_t>(st.st_size) > nMaxBytes)
            return Fail("larger than " + SizeText(nMaxBytes), EFBIG);
        return 0;
    };
    if (strPath.empty())
        return Fail("no file name", ENOENT);
    // Look before opening: opening a device or fifo can block or act.
    struct stat st;
    if (stat(strPath.c_str(), &st) != 0)
        return Fail(std::strerror(errno), errno);
    if (Refuse(st) != 0)
        return -1;
    // O_NONBLOCK keeps open from waiting should the name have become a fifo by now, and O_NOCTTY
    // keeps a terminal from becoming the process's controlling one.
    const int fd = open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Fail(std::strerror(errno), errno);
    // The name may have been replaced between the two looks.
    if (fstat(fd, &st) != 0) {
        const int nErrno = errno;
        close(fd);
        return Fail(std::strerror(nErrno), nErrno);
    }
    if (Refuse(st) != 0) {
        // close may overwrite the errno that Refuse has set.
        const int nErrno = errno;
        close(fd);
        errno = nErrno;
        return -1;
    }
    // Non-blocking mode was wanted for the open only; readers get an ordinary blocking descriptor.
    const int nFlags = fcntl(fd, F_GETFL);
    if (nFlags >= 0)
        fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK);
    nSize = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

// Reads exactly n bytes. False with errno 0 means the file ended too soon; any other errno is a
// read error.
bool ReadAll(int fd, char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            if (r == 0)
                errno = 0;
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// For a file of 5 bytes the buffer has 6: the first read brings 5, the second finds room for one
// more and returns 0, so the end is seen without growing the buffer.
std::optional<std::string> ReadFile(const std::string& strPath, std::uint64_t nMaxBytes, std::string* pstrError)
{
    std::uint64_t nSize = 0;
    const int fd = OpenRegularFile(strPath, nMaxBytes, nSize, pstrError);
    if (fd < 0)
        return std::nullopt;
    // Up to the end rather than the size seen: a file may grow meanwhile,
    // but never past the limit.
    // Straight into the string, with a byte to spare so the end is seen
    // by the next read.
    std::string str(static_cast<std::size_t>(std::min(nSize, nMaxBytes)) + 1, '\0');
    std::size_t nHave = 0;
    // One byte over the limit is enough to prove a file too large: with a limit of 10, the 11th
    // byte ends the reading. The test keeps the sum from wrapping to 0 at the largest value.
    const std::uint64_t nRoom = nMaxBytes < UINT64_MAX ? nMaxBytes + 1 : nMaxBytes;
    for (;;) {
        // With a limit below UINT64_MAX the buffer cannot be full at nRoom here, because that many
        // bytes would already have ended the loop, so the resize does grow it.
        if (nHave == str.size())
            str.resize(static_cast<std::size_t>(std::min<std::uint64_t>(str.size() * 2, nRoom)));
        const ssize_t n = read(fd, str.data() + nHave, str.size() - nHave);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (pstrError)
                *pstrError = std::strerror(errno);
            close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        nHave += static_cast<std::size_t>(n);
        if (nHave > nMaxBytes) {
            if (pstrError)
                *pstrError = "grew larger than " + SizeText(nMaxBytes) + " while being read";
            close(fd);
            return std::nullopt;
        }
    }
    close(fd);
    str.resize(nHave);
    return str;
}

// write may take only part of the data, so the loop goes on with the rest, and a call interrupted
// by a signal is repeated.
bool WriteAll(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Returns the open descriptor, or -1 with errno from the last open. strTemp holds the last name
// tried, even on failure. The process number lets RemoveStaleTemps tell whose file it is, and the
// counter keeps names within this process apart.
int OpenNewTemp(const std::string& strPath, unsigned nMode, std::string& strTemp)
{
    static std::atomic<unsigned> s_nCounter{0};
    // One generator for each thread, so drawing a number needs no lock.
    static thread_local std::minstd_rand s_rand(std::random_device{}());
    int fd = -1;
    for (int nTry = 0; nTry < 100 && fd < 0; ++nTry) {
        char sz[64];
        std::snprintf(sz, sizeof sz, ".tmp%u.%u.%08x", static_cast<unsigned>(getpid()), s_nCounter.fetch_add(1),
                      static_cast<unsigned>(s_rand()));
        strTemp = strPath + sz;
        // Never through a link or into a file someone put there first.
        fd = open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(nMode));
        // Only a name already taken is worth another try; other errors, such as a missing folder,
        // would come back each time.
        if (fd < 0 && errno != EEXIST)
            break;
    }
    return fd;
}

// The caller owns both the descriptor and the file: pass them to CommitTemp, or close and unlink
// them. The file lies beside its target because rename cannot cross file systems.
int CreateTempBeside(const std::string& strPath, std::string& strTemp, std::string* pstrError, unsigned nNewMode)
{
    if (strPath.empty()) {
        if (pstrError)
            *pstrError = "no file name";
        errno = ENOENT;
        return -1;
    }
    const std::string strDir = FolderOf(strPath);
    struct stat stDir;
    bool bClean = false;
    if (stat(strDir.c_str(), &stDir) == 0) {
        // The lock must end with this block: RemoveStaleTemps takes the same mutex through
        // NoteFolderClean, and a std::mutex locked twice by one thread would hang.
        std::lock_guard<std::mutex> lock(Clean().cs);
        const auto it = Clean().map.find(strDir);
        bClean = it != Clean().map.end() && SameTime(it->second, stDir.st_mtim);
    }
    if (!bClean)
        RemoveStaleTemps(strDir);
    // Less the umask, as for any new file.
    const int fd = OpenNewTemp(strPath, nNewMode, strTemp);
    if (fd < 0) {
        if (pstrError)
            *pstrError = ErrnoText("cannot create a temporary file for", strPath);
        return -1;
    }
    // Keep the permissions of the file being replaced.
    struct stat st;
    // fchmod ignores the umask, so the old file's bits are carried over exactly. For a new file
    // stat fails and the mode given at creation stays.
    if (stat(strPath.c_str(), &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    return fd;
}

// Takes over fd and the temporary file whatever the outcome. On failure the temporary file is
// removed and the target keeps its old content.
bool CommitTemp(int fd, const std::string& strTemp, const std::string& strPath, std::string* pstrError)
{
    auto Fail = [&](const std::string& strWhy) {
        const int nErrno = errno;
        unlink(strTemp.c_str());
        if (pstrError)
            *pstrError = strWhy;
        errno = nErrno;
        return false;
    };
    // Must come before the rename, or a crash could leave the new name in place with its data not
    // yet on disk.
    if (fsync(fd) != 0) {
        const int nErrno = errno;
        const std::string strWhy = ErrnoText("cannot flush", strTemp);
        close(fd);
        errno = nErrno;
        return Fail(strWhy);
    }
    if (close(fd) != 0)
        return Fail(ErrnoText("cannot close", strTemp));
    // The rename swaps the file in one step, so a reader opening the path gets the old content or
    // the new, not a mixture.
    if (rename(strTemp.c_str(), strPath.c_str()) != 0)
        return Fail(ErrnoText("cannot replace", strPath));
    // The rename itself survives a crash only once the folder is flushed.
    // The new file is in place either way, so a folder that cannot be
    // flushed (some file systems refuse) does not fail the save.
    const std::string strDir = FolderOf(strPath);
    const int fdDir = open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir >= 0) {
        fsync(fdDir);
        close(fdDir);
    }
    // Our own temporary file and rename changed the folder's time; noting the new time spares the
    // next save a search.
    NoteFolderClean(strDir);
    // Flushing the folder may have left an error behind although the save succeeded.
    errno = 0;
    return true;
}

// Deletes temporary files whose writer no longer runs and returns how many went; 0 also when the
// folder cannot be opened.
int RemoveStaleTemps(const std::string& strDir)
{
    DIR* pDir = opendir(strDir.empty() ? "." : strDir.c_str());
    if (!pDir)
        return 0;
    const pid_t nSelf = getpid();
    int nRemoved = 0;
    const int fdDir = dirfd(pDir);
    while (dirent* pEntry = readdir(pDir)) {
        const pid_t pid = TempWriter(pEntry->d_name);
        // Signal 0 sends nothing and only tests for the process. Success means it runs, and EPERM
        // that it runs under another user; ESRCH alone shows it is gone.
        if (pid <= 0 || pid == nSelf || kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        // The link itself is looked at, not its target, so a link bearing such a name is left
        // alone.
        if (fstatat(fdDir, pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            unlinkat(fdDir, pEntry->d_name, 0) == 0)
            ++nRemoved;
    }
    closedir(pDir);
    // Comes after the deletions, since each of them changes the folder's time.
    NoteFolderClean(strDir.empty() ? "." : strDir);
    return nRemoved;
}

bool WriteFileAtomic(const std::string& strPath, std::string_view strData, std::string* pstrError, unsigned nNewMode)
{
    std::string strTemp;
    const int fd = CreateTempBeside(strPath, strTemp, pstrError, nNewMode);
    if (fd < 0)
        return false;
    if (!WriteAll(fd, strData.data(), strData.size())) {
        // Saved before close and unlink, which may change it, so the caller sees why the write
        // failed.
        const int nErrno = errno;
        if (pstrError)
            *pstrError = ErrnoText("cannot write", strTemp);
        close(fd);
        unlink(strTemp.c_str());
        errno = nErrno;
        return false;
    }
    return CommitTemp(fd, strTemp, strPath, pstrError);
}

namespace {

int MakeTemp(const std::string& strSuffix, std::string& strPath)
{
    const char* szTmp = std::getenv("TMPDIR");
    std::string strDir = (szTmp && *szTmp) ? szTmp : "/tmp";
    if (strDir.size() > 1 && strDir.back() == '/')
        strDir.pop_back();
    std::string strTemplate = strDir + "/sleevery-XXXXXX" + strSuffix;
    std::vector<char> vecName(strTemplate.begin(), strTemplate.end());
    // mkostemps writes the chosen name over the X's in place, so it needs a writable buffer ending
    // in a null byte. It finds the X's by the suffix length: 4 for ".jpg".
    vecName.push_back('\0');
    const int fd = mkostemps(vecName.data(), static_cast<int>(strSuffix.size()), O_CLOEXEC);
    if (fd >= 0)
        strPath = vecName.data();
    return fd;
}

} // namespace

// Leaves an empty file behind, which keeps the name taken after the descriptor is closed. "" on
// failure.
std::string MakeTempFile(const std::string& strSuffix)
{
    std::string strPath;
    const int fd = MakeTemp(strSuffix, strPath);
    if (fd < 0)
        return {};
    close(fd);
    return strPath;
}

std::string WriteTempFile(const std::string& strSuffix, std::string_view strData)
{
    std::string strPath;
    const int fd = MakeTemp(strSuffix, strPath);
    if (fd < 0)
        return {};
    const bool bWritten = WriteAll(fd, strData.data(), strData.size());
    // close stands first in the condition so that it runs even after a failed write. A close error
    // counts as a failed write too, and no partial file is left.
    if (close(fd) != 0 || !bWritten) {
        unlink(strPath.c_str());
        return {};
    }
    return strPath;
}

// A HOME that is not an absolute path is passed over in favour of the user database; "" when that
// has none either.
std::string HomeFolder()
{
    if (const char* sz = std::getenv("HOME"); sz && sz[0] == '/')
        return sz;
    // pw's strings point into this buffer, so the folder has to be copied out, as the return does,
    // before the buffer goes.
    std::vector<char> vecBuffer(16384);
    passwd pw;
    passwd* pResult = nullptr;
    if (getpwuid_r(getuid(), &pw, vecBuffer.data(), vecBuffer.size(), &pResult) == 0 && pResult
        && pResult->pw_dir && pResult->pw_dir[0] == '/')
        return pResult->pw_dir;
    return {};
}

// szUnderHome must start with a slash. Home "/home/a" with "/.config" gives "/home/a/.config", and
// home "/" gives "/.config" rather than "//.config". Without a home the path still starts at the
// root, so it does not depend on the working folder.
std::string UserFolder(const char* szVar, const char* szUnderHome)
{
    if (const char* sz = std::getenv(szVar); sz && sz[0] == '/')
        return sz;
    const std::string strHome = HomeFolder();
    if (strHome.empty())
        return std::string("/nonexistent") + szUnderHome;
    return (strHome == "/" ? std::string() : strHome) + szUnderHome;
}

namespace {

// The mask drops the file type bits: a folder open to its group for writing shows as "0775".
std::string ModeText(mode_t nMode)
{
    char sz[8];
    std::snprintf(sz, sizeof sz, "%04o", static_cast<unsigned>(nMode & 07777));
    return sz;
}

} // namespace

// Looks at the path and then at each parent: for "/a/b" at "/a/b", "/a" and "/". A part that does
// not exist yet is passed over, so a folder can be checked before it is created.
bool FolderChainIsPrivate(const std::string& strPath, std::string* pstrWhy)
{
    const uid_t uid = getuid();
    const gid_t gidOwn = getgid();
    std::string strFolder = strPath;
    while (strFolder.size() > 1 && strFolder.back() == '/')
        strFolder.pop_back();
    for (;;) {
        struct stat st;
        const std::string strLook = strFolder.empty() ? "/" : strFolder;
        if (stat(strLook.c_str(), &st) == 0) {
            auto Refuse = [&](const std::string& strReason) {
                if (pstrWhy)
                    *pstrWhy = "'" + strLook + "' " + strReason;
                return false;
            };
            if (!S_ISDIR(st.st_mode))
                return Refuse("is not a folder");
            if (st.st_uid != uid && st.st_uid != 0)
                return Refuse("belongs to another user");
            // Writing by the group is accepted when it is the user's own group. The exception
            // below is for folders like /tmp: root owns them, and the sticky bit keeps users from
            // renaming or removing each other's entries.
            const bool bOthersWrite = (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != gidOwn);
            if (bOthersWrite && !(st.st_uid == 0 && (st.st_mode & S_ISVTX)))
                return Refuse("can be written by others (mode " + ModeText(st.st_mode) + ")");
        } else if (errno != ENOENT) {
            if (pstrWhy)
                *pstrWhy = ErrnoText("cannot look at", strLook);
            return false;
        }
        if (strFolder.empty())
            return true;
        const std::size_t n = strFolder.rfind('/');
        if (n == std::string::npos)
            return true;  // relative: the rest is the working folder's
        // "/a" is cut to "", which the next round looks at as "/" and then ends on.
        strFolder.resize(n);
    }
}

// Stricter than FolderChainIsPrivate, but for this one folder: it must exist, a link to a folder
// is refused because lstat does not follow it, and any right for group or others fails, so 0700
// passes and 0750 does not.
bool FolderIsPrivate(const std::string& strPath, std::string* pstrWhy)
{
    struct stat st;
    auto Refuse = [&](const std::string& strReason) {
        if (pstrWhy)
            *pstrWhy = "'" + strPath + "' " + strReason;
        return false;
    };
    if (lstat(strPath.c_str(), &st) != 0) {
        if (pstrWhy)
            *pstrWhy = ErrnoText("cannot look at", strPath);
        return false;
    }
    if (!S_ISDIR(st.st_mode))
        return Refuse("is not a folder");
    if (st.st_uid != getuid())
        return Refuse("belongs to another user");
    if (st.st_mode & 077)
        return Refuse("is open to others (mode " + ModeText(st.st_mode) + ")");
    return true;
}

// Unlike FolderOf, this gives "" both for "a.txt" and for "/a.txt".
std::string DirName(const std::string& strPath)
{
    const std::size_t n = strPath.rfind('/');
    if (n == std::string::npos)
        return {};
    return strPath.substr(0, n);
}

// Creates each leading part in turn: "/a/b" makes "/a", then "/a/b". New folders are for the user
// alone, while existing ones keep their mode.
bool CreateDirectories(const std::string& strPath)
{
    if (strPath.empty())
        return false;
    std::string strSoFar;
    std::size_t i = 0;
    while (i <= strPath.size()) {
        const std::size_t n = strPath.find('/', i);
        const std::size_t nEnd = n == std::string::npos ? strPath.size() : n;
        strSoFar = strPath.substr(0, nEnd);
        if (!strSoFar.empty() && mkdir(strSoFar.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (n == std::string::npos)
            break;
        i = n + 1;
    }
    // mkdir reports EEXIST for a plain file of that name as well, so only this look shows that the
    // path is a folder.
    struct stat st;
    return stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace FileSystem
