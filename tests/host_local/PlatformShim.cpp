// Stand-ins for the platform layer while it is not part of the build.
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace Text {
static char L(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
std::size_t FindNoCase(std::string_view h, std::string_view n)
{
    auto it = std::search(h.begin(), h.end(), n.begin(), n.end(), [](char a, char b) { return L(a) == L(b); });
    // An empty n counts as found at 0, even in an empty h where begin equals end; only a non-empty
    // n that is missing gives npos.
    return it == h.end() && !n.empty() ? std::string::npos : static_cast<std::size_t>(it - h.begin());
}
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // With equal sizes, a match at 0 can only cover the whole of both strings.
    return a.size() == b.size() && FindNoCase(a, b) == 0;
}
} // namespace Text

namespace FileSystem {
std::string DirName(const std::string& s)
{
    const auto n = s.rfind('/');
    // "a/b.mp3" gives "a"; "/b.mp3" and "b.mp3" both give an empty string.
    return n == std::string::npos ? std::string() : s.substr(0, n);
}
std::string MakeTempFile(const std::string& strSuffix)
{
    std::string s = "/tmp/sleevery-XXXXXX" + strSuffix;
    // Replaces the X's in s itself and needs the suffix length to find them; the empty file stays
    // behind for the caller.
    const int fd = mkstemps(s.data(), static_cast<int>(strSuffix.size()));
    if (fd < 0)
        return {};
    close(fd);
    return s;
}
} // namespace FileSystem

namespace Locale {
std::string LongDateFromTime(long long n)
{
    std::time_t t = static_cast<std::time_t>(n);
    std::tm tm {};
    localtime_r(&t, &tm);
    char sz[64];
    std::strftime(sz, sizeof sz, "%A, %d %B %Y", &tm);
    return sz;
}
} // namespace Locale
