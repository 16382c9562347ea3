/*
 * Checks and conversions for text exchanged with MPD, and the log sink for the host. The
 * conversions depend only on their argument and answer "nothing found" with 0, an empty text or a
 * fallback value; the argument check is the one that throws. The sink is the only state kept here,
 * and one mutex covers both replacing it and calling it.
 */
#include "host/mpd/MpdCommon.h"

#include "host/api/HostApi.h"
#include "host/mpd/MpdHost.h"
#include "platform/Locale.h"
#include "platform/Text.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>

namespace {

std::mutex g_mutexLog;
std::function<void(const std::string&)> g_fnLog;

} // namespace

namespace Mpd {

void CheckArgument(const std::string& strValue, const char* pszWhat)
{
    // The length 3 keeps the NUL in the set; without it the literal would end at "\n\r".
    if (strValue.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
        throw HostError(E_INVALIDARG, std::string("The ") + pszWhat + " for MPD contains a line break or NUL");
}

std::int64_t LeadingNumber(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    std::int64_t n = 0;
    // Capped at every step, so n * 10 + 9 stays near 10^16 and cannot overflow, however many
    // digits follow.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        n = std::min<std::int64_t>(n * 10 + (s[i] - '0'), 1000000000000000LL);
    return n;
}

std::string FileType(const std::string& strUri)
{
    std::size_t nSlash = strUri.rfind('/');
    std::size_t nDot = strUri.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/song" has no extension, nor has
    // "song.".
    if (nDot == std::string::npos || (nSlash != std::string::npos && nDot < nSlash) || nDot + 1 == strUri.size())
        return {};
    return Text::ToUpper(std::string_view(strUri).substr(nDot + 1));
}

std::string FolderOf(const std::string& strUri)
{
    std::size_t n = strUri.rfind('/');
    return n == std::string::npos ? std::string() : strUri.substr(0, n);
}

std::string DateText(std::int64_t nTime)
{
    return nTime > 0 ? Locale::LongDateFromTime(nTime) : std::string();
}

const char* PictureExtension(const std::string& s)
{
    auto starts = [&](std::string_view p) { return s.size() >= p.size() && std::memcmp(s.data(), p.data(), p.size()) == 0; };
    if (starts("\xFF\xD8\xFF"))
        return ".jpg";
    if (starts("\x89PNG"))
        return ".png";
    if (starts("GIF8"))
        return ".gif";
    if (starts("BM"))
        return ".bmp";
    if (s.size() >= 12 && starts("RIFF") && s.compare(8, 4, "WEBP") == 0)
        return ".webp";
    // Both marks contain a NUL, so their length is given; "MM\0*" would otherwise match on "MM"
    // alone.
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)))
        return ".tif";
    return ".img";
}

std::string Sha256Hex(const std::string& s)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Sha256).toHex().toStdString();
}

void LogLine(const std::string& strLine)
{
    // The sink runs under the lock, so lines reach it one at a time, and it must not call LogLine
    // or MpdSetLog itself.
    std::lock_guard<std::mutex> lock(g_mutexLog);
    if (g_fnLog)
        g_fnLog(strLine);
    else
        std::fprintf(stderr, "sleevery: %s\n", strLine.c_str());
}

} // namespace Mpd

void MpdSetLog(std::function<void(const std::string&)> fnLog)
{
    std::lock_guard<std::mutex> lock(g_mutexLog);
    g_fnLog = std::move(fnLog);
}
