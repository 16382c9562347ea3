/*
 * Removes albums from the tables by the settings: too few tracks, no raw name, an excluded type,
 * or an artist and album pair from the exclusions file. ApplyAlbumFilters has ReadExclusions
 * refill the two global vectors, marks the albums that fail a test and removes them afterwards.
 * MatchUpperList splits a list into patterns and tries them with WildcardMatch until one fits.
 * WildcardMatch respects case, so patterns and values must be in upper case before they get there.
 */
#include "database/Filters.h"

#include "database/ActivityLog.h"
#include "database/Database.h"
#include "database/Records.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "core/Services.h"

#include <optional>

// The two vectors run in parallel: entry i of one belongs to entry i of the other, so they are
// cleared and extended together. An entry is itself a list of upper-case patterns.
std::vector<std::string> g_vecExcludeArtists;
std::vector<std::string> g_vecExcludeAlbums;

namespace {

// Splits UTF-8 into characters so that "?" takes one character, not one
// byte; a byte that starts no valid sequence is a character of its own.
std::vector<std::string_view> Characters(std::string_view s)
{
    // The pieces are views into s, so the text has to outlive the vector.
    std::vector<std::string_view> vec;
    vec.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 1;
        // The lead byte gives the length; other values from 0x80 up cannot start a sequence and
        // stay single.
        if (c >= 0xC2 && c <= 0xDF) n = 2;
        else if (c >= 0xE0 && c <= 0xEF) n = 3;
        else if (c >= 0xF0 && c <= 0xF4) n = 4;
        // A sequence cut off by the end of the text, or with a byte that is not of the form
        // 10xxxxxx, shrinks to its first byte. So c3 a9 is one character, but c3 41 is two.
        if (n > 1) {
            if (i + n > s.size())
                n = 1;
            else
                for (std::size_t k = 1; k < n; ++k)
                    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) { n = 1; break; }
        }
        vec.push_back(s.substr(i, n));
        i += n;
    }
    return vec;
}

// A space separates as well, so a pattern cannot contain one: THE BAND is two patterns, while
// THE?BAND matches the value THE BAND.
bool IsSeparator(char c)
{
    return c == ',' || c == ' ' || c == ';';
}

// Removes a carriage return too, so files with Windows line ends read the same. Blanks at the
// start stay.
std::string TrimRight(const std::string& s)
{
    std::size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n' ||
                     s[n - 1] == '\v' || s[n - 1] == '\f'))
        --n;
    return s.substr(0, n);
}

// Expects text from TrimRight, so that a line of blanks is already empty. Only the first character
// counts: a mark after a leading space does not make a comment.
bool IsBlankOrComment(const std::string& s)
{
    return s.empty() || s[0] == ';' || s[0] == '#';
}

// Pattern list already upper case; value upper case.
bool MatchUpperList(std::string_view strList, std::string_view strValue)
{
    std::size_t i = 0;
    while (i < strList.size()) {
        while (i < strList.size() && IsSeparator(strList[i]))
            ++i;
        const std::size_t nStart = i;
        while (i < strList.size() && !IsSeparator(strList[i]))
            ++i;
        // Runs of separators give no empty pattern, and an empty list matches nothing. For the
        // list "LIVE, BOOT*" and the value BOOTLEG, LIVE fails and BOOT* matches.
        if (i > nStart && WildcardMatch(strList.substr(nStart, i - nStart), strValue))
            return true;
    }
    return false;
}

} // namespace

// The pattern must cover the whole text. After a star the code tries the shortest stretch first
// and, on a mismatch, goes back to let the latest star take one more character. For A*BC and ABBC,
// the first B fits, C fails against the second B, the star then takes the first B, and BC fits the
// rest.
bool WildcardMatch(std::string_view strPattern, std::string_view strText)
{
    const auto p = Characters(strPattern);
    const auto t = Characters(strText);
    std::size_t ip = 0, it = 0;
    // Up to the first star there is nothing to go back to, so a mismatch here is final. An empty
    // pattern therefore matches only an empty text.
    while (it < t.size() && !(ip < p.size() && p[ip] == "*")) {
        if (ip >= p.size() || (p[ip] != "?" && p[ip] != t[it]))
            return false;
        ++ip;
        ++it;
    }
    std::size_t mp = 0, mt = 0;
    bool bMark = false;
    while (it < t.size()) {
        if (ip < p.size() && p[ip] == "*") {
            // A star at the end takes whatever is left of the text.
            if (++ip >= p.size())
                return true;
            // Remembers the place after the star and the text position for the next try; a later
            // star overwrites both, as earlier ones need no retry.
            mp = ip;
            mt = it + 1;
            bMark = true;
        } else if (ip < p.size() && (p[ip] == "?" || p[ip] == t[it])) {
            ++ip;
            ++it;
        } else {
            if (!bMark)
                return false;
            ip = mp;
            it = mt++;
        }
    }
    // The text is used up, so only stars may remain: AB* matches AB, AB? does not.
    while (ip < p.size() && p[ip] == "*")
        ++ip;
    return ip >= p.size();
}

bool MatchPatternList(std::string_view strPatternList, std::string_view strValue)
{
    return MatchUpperList(Text::ToUpper(strPatternList), Text::ToUpper(strValue));
}

void ReadExclusions(const CDatabaseSettings& settings)
{
    // Cleared before anything can return, so an empty setting or an unreadable file does not leave
    // the pairs of an earlier call in force.
    g_vecExcludeArtists.clear();
    g_vecExcludeAlbums.clear();
    if (settings.m_strExclusionList.empty())
        return;
    std::string strWhy;
    const std::optional<std::string> text =
        FileSystem::ReadFile(settings.m_strExclusionList, FileSystem::kMaxTextListBytes, &strWhy);
    if (!text) {
        ShowMessage(MessageBox::MB_ICONEXCLAMATION, "Could not open the exclusions file '%s'! (%s)",
                    settings.m_strExclusionList.c_str(), strWhy.c_str());
        return;
    }
    // Lines as getline gives them: the last one needs no line break.
    std::size_t nPos = 0;
    auto NextLine = [&](std::string& strLine) {
        if (nPos >= text->size())
            return false;
        std::size_t nEnd = text->find('\n', nPos);
        if (nEnd == std::string::npos)
            nEnd = text->size();
        strLine.assign(*text, nPos, nEnd - nPos);
        // Steps past the line break. A text that ends in one gives no extra empty line: both "A"
        // and "A\n" yield a single line.
        nPos = nEnd + 1;
        return true;
    };
    std::string strLine;
    while (NextLine(strLine)) {
        std::string strArtist = TrimRight(strLine);
        if (IsBlankOrComment(strArtist))
            continue;
        // The album line must follow at once; a blank or comment line in
        // between drops the artist line.
        if (!NextLine(strLine))
            return;
        std::string strAlbum = TrimRight(strLine);
        // Both lines are used up by now, and pairing starts afresh: the lines A, blank, B, C give
        // the one pair B and C.
        if (IsBlankOrComment(strAlbum))
            continue;
        g_vecExcludeArtists.push_back(Text::ToUpper(strArtist));
        g_vecExcludeAlbums.push_back(Text::ToUpper(strAlbum));
    }
}

// Returns the number of albums removed. An exclusions file that cannot be read does not stop it;
// the other tests still apply.
long ApplyAlbumFilters(const CDatabaseSettings& settings)
{
    Log("Applying any additional filters on data");
    const long nAlbums = static_cast<long>(g_mapAlbums.size());
    ReadExclusions(settings);

    const std::string strTypes = Text::ToUpper(settings.m_strExcludedTypes);
    // Ids are gathered first and removed after the loop, so the map does not change while it is
    // being walked.
    std::vector<std::int32_t> vecExcluded;
    for (auto& [lId, pAlbum] : g_mapAlbums) {
        const CAlbum& album = *pAlbum;
        // Strictly fewer: a minimum of 2 drops an album with one track and keeps one with two.
        bool bExclude = album.TrackCount() < settings.m_nMinTracksPerAlbum;
        if (!bExclude && settings.m_bExcludeUnassigned && album.m_strRawName.empty())
            bExclude = true;
        if (!bExclude && !strTypes.empty() && MatchUpperList(strTypes, Text::ToUpper(album.m_strType)))
            bExclude = true;
        if (!bExclude && !g_vecExcludeArtists.empty()) {
            // An album without an artist is compared under the unassigned name, so a pair in the
            // file can address it.
            const std::string strArtist =
                Text::ToUpper(album.m_pArtist ? album.m_pArtist->m_strName : std::string(UNASSIGNED_NAME));
            const std::string strAlbum = Text::ToUpper(album.m_strName);
            for (std::size_t i = 0; i < g_vecExcludeArtists.size(); ++i) {
                // Both halves must match at the same index. The pair VARIOUS* and * drops each
                // album whose artist name begins with VARIOUS.
                if (MatchUpperList(g_vecExcludeArtists[i], strArtist) &&
                    MatchUpperList(g_vecExcludeAlbums[i], strAlbum)) {
                    bExclude = true;
                    break;
                }
            }
        }
        if (bExclude)
            vecExcluded.push_back(lId);
    }

    for (std::int32_t lId : vecExcluded)
        RemoveAlbum(lId);

    if (!vecExcluded.empty())
        Log("Albums excluded - %ld out of %ld", static_cast<long>(vecExcluded.size()), nAlbums);
    else
        Log("No albums filtered out");
    return static_cast<long>(vecExcluded.size());
}
