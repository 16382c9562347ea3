#include "platform/FileSystem.h"

#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileSystem {

namespace {

std::string ErrnoText(const char* szWhat, const std::string& strPath)
{
    return std::string(szWhat) + " '" + strPath + "': " + std::strerror(errno);
}

// Matches folded name against folded pattern; '*' and '?' span one byte of
// the folded text, except that '?' takes a whole UTF-8 sequence.
bool MatchFolded(std::string_view n, std::string_view p)
{
    std::size_t i = 0, j = 0;
    std::size_t nStarP = std::string::npos, nStarI = 0;
    auto SeqLen = [](std::string_view s, std::size_t k) {
        std::size_t len = 1;
        while (k + len < s.size() && (static_cast<unsigned char>(s[k + len]) & 0xC0) == 0x80 &&
               static_cast<unsigned char>(s[k]) >= 0xC0 && len < 4)
            ++len;
        return len;
    };
    while (i < n.size()) {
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
    while (j < p.size() && p[j] == '*')
        ++j;
    return j == p.size();
}

} // namespace

bool WildcardMatchNoCase(std::string_view strName, std::string_view strPattern)
{
    if (strPattern == "*")
        return true;
    return MatchFolded(Text::Fold(strName), Text::Fold(strPattern));
}

std::vector<std::string> FindFilesNoCase(const std::string& strDir, std::string_view strPattern)
{
    std::vector<std::string> vec;
    DIR* pDir = opendir(strDir.empty() ? "." : strDir.c_str());
    if (!pDir)
        return vec;
    const bool bAll = strPattern == "*";
    const std::string strFoldedPattern = bAll ? std::string() : Text::Fold(strPattern);
    const int fdDir = dirfd(pDir);
    while (dirent* pEntry = readdir(pDir)) {
        const char* szName = pEntry->d_name;
        if (std::strcmp(szName, ".") == 0 || std::strcmp(szName, "..") == 0)
            continue;
        if (!bAll && !MatchFolded(Text::Fold(szName), strFoldedPattern))
            continue;
        // Files only (a link counts as what it points to).
        bool bFile = pEntry->d_type == DT_REG;
        if (pEntry->d_type == DT_LNK || pEntry->d_type == DT_UNKNOWN) {
            struct stat st;
            bFile = fstatat(fdDir, szName, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (bFile)
            vec.emplace_back(szName);
    }
    closedir(pDir);
    std::sort(vec.begin(), vec.end());
    return vec;
}

bool Exists(const std::string& strPath)
{
    struct stat st;
    return !strPath.empty() && stat(strPath.c_str(), &st) == 0;
}

std::optional<std::uint64_t> FileSize(const std::string& strPath)
{
    struct stat st;
    if (strPath.empty() || stat(strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::string> ReadFile(const std::string& strPath)
{
    const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    std::string str;
    if (st.st_size > 0)
        str.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        str.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return str;
}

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

bool WriteFileAtomic(const std::string& strPath, std::string_view strData, std::string* pstrError)
{
    auto Fail = [&](const std::string& strWhy) {
        if (pstrError)
            *pstrError = strWhy;
        return false;
    };
    if (strPath.empty())
        return Fail("no file name");
    std::string strTemplate = strPath + ".tmp-XXXXXX";
    std::vector<char> vecName(strTemplate.begin(), strTemplate.end());
    vecName.push_back('\0');
    const int fd = mkostemp(vecName.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail(ErrnoText("cannot create a temporary file for", strPath));
    const std::string strTemp(vecName.data());
    // Keep the permissions of the file being replaced, else the usual 0644
    // less the umask.
    struct stat st;
    if (stat(strPath.c_str(), &st) == 0) {
        fchmod(fd, st.st_mode & 07777);
    } else {
        const mode_t nMask = umask(0);
        umask(nMask);
        fchmod(fd, 0666 & ~nMask);
    }
    if (!WriteAll(fd, strData.data(), strData.size())) {
        const std::string strWhy = ErrnoText("cannot write", strTemp);
        close(fd);
        unlink(strTemp.c_str());
        return Fail(strWhy);
    }
    if (fsync(fd) != 0) {
        const std::string strWhy = ErrnoText("cannot flush", strTemp);
        close(fd);
        unlink(strTemp.c_str());
        return Fail(strWhy);
    }
    if (close(fd) != 0) {
        const std::string strWhy = ErrnoText("cannot close", strTemp);
        unlink(strTemp.c_str());
        return Fail(strWhy);
    }
    if (rename(strTemp.c_str(), strPath.c_str()) != 0) {
        const std::string strWhy = ErrnoText("cannot replace", strPath);
        unlink(strTemp.c_str());
        return Fail(strWhy);
    }
    return true;
}

std::string MakeTempFile(const std::string& strSuffix)
{
    const char* szTmp = std::getenv("TMPDIR");
    std::string strDir = (szTmp && *szTmp) ? szTmp : "/tmp";
    if (strDir.size() > 1 && strDir.back() == '/')
        strDir.pop_back();
    std::string strTemplate = strDir + "/sleevery-XXXXXX" + strSuffix;
    std::vector<char> vecName(strTemplate.begin(), strTemplate.end());
    vecName.push_back('\0');
    const int fd = mkostemps(vecName.data(), static_cast<int>(strSuffix.size()), O_CLOEXEC);
    if (fd < 0)
        return {};
    close(fd);
    return std::string(vecName.data());
}

std::string DirName(const std::string& strPath)
{
    const std::size_t n = strPath.rfind('/');
    if (n == std::string::npos)
        return {};
    return strPath.substr(0, n);
}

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
    struct stat st;
    return stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace FileSystem
