/*
 * Turns templates holding tokens such as <Album> into captions or artwork paths. Caption templates
 * go through two passes: backslash sequences are resolved first, then tokens are replaced with
 * values from the database record, the host's file or a fixed sample. Artwork templates skip the
 * first pass and take values unchanged, and can report which bytes of the result came from the
 * template. Tokens are handled one after another in table order, so text put in for one token is
 * still searched for the tokens after it. The sample records at the end give previews something to
 * show without a host.
 */
#include "tokens/TokenParser.h"

#include "database/Records.h"
#include "host/api/HostApi.h"
#include "platform/Text.h"
#include "core/SleeveryCore.h"

#include <cstdio>
#include <iterator>

namespace {

// Tokens are ASCII, so an ASCII comparison ignoring case finds exactly them.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Returns the position of the first match at or after nFrom, or npos. The empty token is refused
// because it has no first character to compare. The loop bound keeps i + k inside the text:
// "x<YEAR>" searched for "<Year>" tries positions 0 and 1 and returns 1.
std::size_t FindAsciiNoCase(const std::string& strText, std::string_view strToken, std::size_t nFrom)
{
    if (strToken.empty() || strText.size() < strToken.size())
        return std::string::npos;
    const char cFirst = LowerAscii(strToken[0]);
    for (std::size_t i = nFrom; i + strToken.size() <= strText.size(); ++i) {
        if (LowerAscii(strText[i]) != cFirst)
            continue;
        std::size_t k = 1;
        while (k < strToken.size() && LowerAscii(strText[i + k]) == LowerAscii(strToken[k]))
            ++k;
        if (k == strToken.size())
            return i;
    }
    return std::string::npos;
}

std::string Decimal(long n) { return std::to_string(n); }

// Hours take at least two digits and grow when needed: 2198 seconds give "00:36:38", 360000 give
// "100:00:00". The buffer has room for three full-length integers and the colons.
std::string FormatHms(std::int32_t lSeconds)
{
    char sz[48];
    std::snprintf(sz, sizeof sz, "%02d:%02d:%02d", lSeconds / 3600, lSeconds % 3600 / 60, lSeconds % 60);
    return sz;
}

std::string FormatYear(std::int32_t lYear) { return lYear == 0 ? "No Year" : Decimal(lYear); }

// Numbers below 10 are padded to three characters, so 7 becomes two spaces and "7", while 12 stays
// two characters long. The sample value of <NumberEx> has the same form.
std::string FormatNumberEx(std::int32_t n)
{
    if (n >= 10)
        return Decimal(n);
    char sz[16];
    std::snprintf(sz, sizeof sz, "%3d", n);
    return sz;
}

std::string OrUnassigned(std::string s) { return s.empty() ? "(Unassigned)" : s; }

// Returns a reference, so the empty name for an album without an artist must be a static object; a
// local string would be gone when the caller reads it.
const std::string& ArtistName(const CAlbum& album)
{
    static const std::string s_strNone;
    return album.m_pArtist ? album.m_pArtist->m_strName : s_strNone;
}

using Text::HexDigit;

struct TokenValue {
    const char* szToken;
    std::string strValue;
};

// bShown: the text is shown, so a value's control characters become spaces
// (paths keep their values as stored).
template <std::size_t N>
std::string ReplaceAll(std::string strText, TokenValue (&aValues)[N], bool bShown)
{
    // Without a '<' no token can match, so the text goes back unchanged.
    if (strText.find('<') == std::string::npos)
        return strText;
    for (const TokenValue& v : aValues)
        ReplaceTokenNoCase(strText, v.szToken, bShown ? Text::Shown(v.strValue) : v.strValue);
    return strText;
}

// The same, keeping in vecFromTemplate which bytes are the template's own.
template <std::size_t N>
std::string ReplaceAllMarked(std::string strText, TokenValue (&aValues)[N], std::vector<bool>& vecFromTemplate)
{
    // The marks run in step with strText, one per byte. "<Year>/a" starts as eight true marks;
    // with 1975 put in, six are erased and four false ones inserted, leaving "1975/a" with four
    // false and two true.
    vecFromTemplate.assign(strText.size(), true);
    for (const TokenValue& v : aValues) {
        std::size_t nPos = 0;
        const std::string_view strToken = v.szToken;
        while ((nPos = FindAsciiNoCase(strText, strToken, nPos)) != std::string::npos) {
            strText.replace(nPos, strToken.size(), v.strValue);
            // erase makes older iterators invalid, so the one it returns is used to insert at the
            // same place.
            auto it = vecFromTemplate.erase(vecFromTemplate.begin() + std::ptrdiff_t(nPos),
                                            vecFromTemplate.begin() + std::ptrdiff_t(nPos + strToken.size()));
            vecFromTemplate.insert(it, v.strValue.size(), false);
            // Continues behind the inserted value, so a value that contains its own token is not
            // replaced again without end.
            nPos += v.strValue.size();
        }
    }
    return strText;
}

} // namespace

// ---- The two passes -----------------------------------------------------------

std::string UnescapeTemplate(std::string_view s)
{
    // No length limit: a long template is processed whole.
    std::string strOut;
    // The result cannot outgrow the input, since an escape takes at least two characters and
    // yields at most one.
    strOut.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c != '\\') {
            strOut += c;
            continue;
        }
        // Steps onto the character after the backslash.
        if (++i == s.size())
            break;  // a backslash at the very end is dropped
        const char e = s[i];
        switch (e) {
        case 'a': strOut += '\a'; break;
        case 'b': strOut += '\b'; break;
        case 'f': strOut += '\f'; break;
        case 'n': strOut += '\n'; break;
        case 'r': strOut += '\r'; break;
        case 't': strOut += '\t'; break;
        case 'v': strOut += '\v'; break;
        case '0':
        case 'x': {
            // Every digit that follows counts; only the low byte is kept, so
            // an overflowing number simply wraps.
            unsigned nCode = 0;
            // Starts behind the '0' or 'x'. "\0101" reads the octal digits 101 and gives 65, an
            // 'A'. The hex form has no two-digit limit: "\x41B" takes three digits, and 0x41B cut
            // to its low byte is 0x1B.
            std::size_t j = i + 1;
            if (e == '0') {
                for (; j < s.size() && s[j] >= '0' && s[j] <= '7'; ++j)
                    nCode = (nCode * 8 + unsigned(s[j] - '0')) & 0xFFu;
            } else {
                for (int d; j < s.size() && (d = HexDigit(s[j])) >= 0; ++j)
                    nCode = (nCode * 16 + unsigned(d)) & 0xFFu;
            }
            // An 'x' without digits, or a number whose low byte is 0 such as "\x100", ends the
            // text here too.
            if (nCode == 0)
                return strOut;  // character 0 ends the text
            strOut += static_cast<char>(nCode);
            // j is the first character that is not a digit; the loop's own ++i then lands on it.
            i = j - 1;
            break;
        }
        // The backslash goes and the character stays, so a doubled backslash gives one. "\<" gives
        // a plain '<', which can still open a token, because tokens are replaced after this pass.
        default:
            strOut += e;
            break;
        }
    }
    return strOut;
}

// Replaces every occurrence in place and goes on behind the inserted value, so a value containing
// the token cannot cause an endless loop. strValue must not point into strText, which changes with
// each replacement.
void ReplaceTokenNoCase(std::string& strText, std::string_view strToken, std::string_view strValue)
{
    std::size_t nPos = 0;
    while ((nPos = FindAsciiNoCase(strText, strToken, nPos)) != std::string::npos) {
        strText.replace(nPos, strToken.size(), strValue);
        nPos += strValue.size();
    }
}

// ---- Expansion -------------------------------------------------------------------

namespace {

// The position in this table is the case number in AlbumTokenValue, so the two must change
// together. The brackets belong to the token, which keeps <Rank> from matching inside <RankEx>.
constexpr const char* s_aszAlbumTokens[] = {
    "<Album>", "<AlbumPath>", "<Artist>", "<Bitrate>", "<Duration>", "<Favourite>", "<Compilation>", "<Genre>",
    "<New>", "<NewDate>", "<NumTracks>", "<NumTracksEx>", "<Rank>", "<RankEx>", "<Type>", "<Year>",
};

// Makes the text for one entry of s_aszAlbumTokens. Zero has its own wording for rank and year,
// and one track is singular: 1 gives "1 Track", 0 gives "0 Tracks".
std::string AlbumTokenValue(const CAlbum& album, std::size_t nToken)
{
    const long nTracks = static_cast<long>(album.m_mapTracks.size());
    switch (nToken) {
    case 0: return album.m_strName;
    case 1: return album.m_strAlbumPath;
    case 2: return ArtistName(album);
    case 3: return Decimal(album.m_lMaxBitrate);
    case 4: return FormatHms(album.m_lDuration);
    case 5: return (album.m_dwFlags & AF_FAVOURITE) ? "Favourite" : "Not a Favourite";
    case 6: return (album.m_dwFlags & AF_COMPILATION) ? "Compilation" : "Not a Compilation";
    case 7: return album.m_strGenre;
    case 8: return (album.m_dwFlags & AF_NEW) ? "New" : "Old";
    case 9: return FormatNewDate(album.m_lNewDate);
    case 10: return Decimal(nTracks);
    case 11: return Decimal(nTracks) + (nTracks == 1 ? " Track" : " Tracks");
    case 12: return Decimal(album.m_lRank);
    case 13: return album.m_lRank == 0 ? std::string("Not Ranked") : "Rank " + Decimal(album.m_lRank);
    case 14: return album.m_strType;
    // Serves index 15, <Year>, the last entry. A token added behind it needs its own case, or it
    // would show the year.
    default: return FormatYear(album.m_lYear);
    }
}

} // namespace

// Captions are shown: a value's control characters (a line break in a name)
// become spaces, so only the template's own line breaks split the lines.
std::string ExpandAlbumTokens(std::string_view strTemplate, const CAlbum& album)
{
    // Escapes are resolved before values go in, so a backslash inside an album name stays as it
    // is.
    std::string strText = UnescapeTemplate(strTemplate);
    // Drawn for every visible item: a value is made only when its token occurs.
    for (std::size_t i = 0; i < std::size(s_aszAlbumTokens) && strText.find('<') != std::string::npos; ++i) {
        // Looks for the token before making its value. A template of just "<Artist>" builds one
        // value, and the loop ends early once no '<' is left.
        if (FindAsciiNoCase(strText, s_aszAlbumTokens[i], 0) != std::string::npos)
            ReplaceTokenNoCase(strText, s_aszAlbumTokens[i], Text::Shown(AlbumTokenValue(album, i)));
    }
    return strText;
}

// Expands a track caption either from fixed sample values or from the host's file. The sample path
// comes first and needs no host file. The other path throws HostError when the file is missing or
// a host call fails, so callers that draw must be ready for it.
std::string ExpandTrackTokens(std::string_view strTemplate, const CTrack& track, std::uint32_t dwFlags)
{
    // Only the low eight bits count as flags; higher ones are ignored.
    dwFlags &= 0xFFu;
    const CAlbum* pAlbum = track.m_pAlbum;
    static const std::string s_strNone;
    // A track without an album gets empty names here, which also keeps ArtistName from being
    // handed a null album.
    const std::string& strAlbumName = pAlbum ? pAlbum->m_strName : s_strNone;
    const std::string& strArtistName = pAlbum ? ArtistName(*pAlbum) : s_strNone;

    // File name, artist and album are taken from the given track, the genre from the sample album;
    // the other values are fixed texts.
    if (dwFlags & TPF_SAMPLE) {
        std::string strText = UnescapeTemplate(strTemplate);
        TokenValue aValues[] = {
            {"<Filename>", track.m_strFilename},
            {"<Artist>", strArtistName},
            {"<Album>", strAlbumName},
            {"<Name>", "Part One"},
            {"<FileSize>", "22,714kb"},
            {"<Duration>", "19:22"},
            {"<Genre>", g_SampleAlbum.m_strGenre},
            {"<Year>", "1975"},
            {"<Bitrate>", "192"},
            {"<Number>", "1"},
            {"<NumberEx>", "  1"},
            {"<FileDate>", "15 September 2002"},
            {"<Custom1>", "Custom1"},
            {"<Custom2>", "Custom2"},
            {"<Custom3>", "Custom3"},
            {"<PlayCounter>", "1"},
            {"<LastPlayed>", "15 September 2002"},
            {"<Rating>", "1"},
            {"<Type>", "MP3"},
        };
        return ReplaceAll(std::move(strText), aValues, true);
    }

    // Every host value is fetched, in table order, before anything is
    // replaced: a failing call leaves no partial text.
    const MJFilePtr& p = track.m_pMJFile;
    // Checked after the sample branch, because the sample tracks are not given a host file.
    if (!p)
        throw HostError(E_POINTER, "the track has no host file");
    // With TPF_HOSTNAMES artist and album come from the host's file, and an empty one reads
    // "(Unassigned)". Without it they come from the database record, and an empty name stays
    // empty.
    const bool bHostNames = (dwFlags & TPF_HOSTNAMES) != 0;
    std::string strArtist = bHostNames ? OrUnassigned(FileGetArtist(p)) : strArtistName;
    std::string strAlbum = bHostNames ? OrUnassigned(FileGetAlbum(p)) : strAlbumName;
    std::string strName = FileGetName(p);
    std::string strFileSize = FileGetFileSizeText(p);
    std::string strDuration = FileGetDurationText(p);
    std::string strGenre = FileGetGenre(p);
    const std::int32_t nYear = FileGetYear(p);
    const std::int32_t nBitrate = FileGetBitrate(p);
    const std::int32_t nNumber = FileGetTrackNumber(p);
    std::string strFileDate = FileGetFileDateText(p);
    std::string strCustom1 = FileGetCustom1(p);
    std::string strCustom2 = FileGetCustom2(p);
    std::string strCustom3 = FileGetCustom3(p);
    const std::int32_t nPlayCounter = FileGetPlayCounter(p);
    std::string strLastPlayed = FileGetLastPlayedText(p);
    const std::int32_t nRating = FileGetRating(p);
    std::string strType = FileGetType(p);

    // From here the host is not called again, so what remains is work on text.
    std::string strText = UnescapeTemplate(strTemplate);
    // The fetched strings are moved into the table and must not be read afterwards. A rating below
    // 1 reads "Not Rated" and a year of 0 "No Year".
    TokenValue aValues[] = {
        {"<Filename>", track.m_strFilename},
        {"<Artist>", std::move(strArtist)},
        {"<Album>", std::move(strAlbum)},
        {"<Name>", std::move(strName)},
        {"<FileSize>", std::move(strFileSize)},
        {"<Duration>", std::move(strDuration)},
        {"<Genre>", std::move(strGenre)},
        {"<Year>", FormatYear(nYear)},
        {"<Bitrate>", Decimal(nBitrate)},
        {"<Number>", Decimal(nNumber)},
        {"<NumberEx>", FormatNumberEx(nNumber)},
        {"<FileDate>", std::move(strFileDate)},
        {"<Custom1>", std::move(strCustom1)},
        {"<Custom2>", std::move(strCustom2)},
        {"<Custom3>", std::move(strCustom3)},
        {"<PlayCounter>", Decimal(nPlayCounter)},
        {"<LastPlayed>", std::move(strLastPlayed)},
        {"<Rating>", nRating < 1 ? std::string("Not Rated") : Decimal(nRating)},
        {"<Type>", std::move(strType)},
    };
    return ReplaceAll(std::move(strText), aValues, true);
}

// Uses the artwork folder the controller holds at the time of the call.
std::string ExpandArtworkTokens(std::string_view strTemplate, const CAlbum& album)
{
    return ExpandArtworkTokens(strTemplate, album, Core().m_strMJArtworkDir, nullptr);
}

// The null fourth argument selects the full overload, and with it the plain replacement without
// marks.
std::string ExpandArtworkTokens(std::string_view strTemplate, const CAlbum& album,
                                const std::string& strMJArtworkDir)
{
    return ExpandArtworkTokens(strTemplate, album, strMJArtworkDir, nullptr);
}

// Builds a path, so neither escapes nor control characters are touched: a backslash in the
// template stays. With pvecFromTemplate the caller also learns, byte by byte, what came from the
// template and what from a value.
std::string ExpandArtworkTokens(std::string_view strTemplate, const CAlbum& album,
                                const std::string& strMJArtworkDir, std::vector<bool>* pvecFromTemplate)
{
    std::string strText(strTemplate);
    if (strText.find('<') == std::string::npos) {
        // The marks are filled in on this early way out as well, so the caller's vector matches
        // the returned text in both cases.
        if (pvecFromTemplate)
            pvecFromTemplate->assign(strText.size(), true);
        return strText;
    }
    std::string strDir = strMJArtworkDir;
    // A template supplies its own slash after the token. With the folder "/art/",
    // "<MJArtworkDir>/x" gives "/art/x" and not a double slash. One slash is cut at most.
    if (!strDir.empty() && strDir.back() == '/')
        strDir.pop_back();
    TokenValue aValues[] = {
        {"<MJArtworkDir>", std::move(strDir)},
        {"<Album>", album.m_strName},
        {"<AlbumPath>", album.m_strAlbumPath},
        {"<Artist>", ArtistName(album)},
        {"<Bitrate>", Decimal(album.m_lMaxBitrate)},
        {"<Genre>", album.m_strGenre},
        {"<NumTracks>", Decimal(static_cast<long>(album.m_mapTracks.size()))},
        {"<Type>", album.m_strType},
        {"<Year>", FormatYear(album.m_lYear)},
    };
    if (pvecFromTemplate)
        return ReplaceAllMarked(std::move(strText), aValues, *pvecFromTemplate);
    return ReplaceAll(std::move(strText), aValues, false);
}

// Written by hand to match the token table in ExpandArtworkTokens; a token added there has to be
// added here to become known to the user.
std::string GetArtworkTokenHelp()
{
    return "Supported Tokens (case insensitive):\n\n"
           "<MJArtworkDir>  <Album>  <AlbumPath>  <Artist>  <Bitrate>  <Genre>  <NumTracks>  <Type>  <Year>";
}

std::string GetTrackTokenHelp()
{
    return "Supported Tokens (case insensitive):\n\n"
           "<Album>  <Artist>  <Bitrate>  <Custom1>  <Custom2>  <Custom3>  <Duration>  <FileDate>  "
           "<Filename>  <FileSize>  <FileSize>  <Genre>  <LastPlayed>  <Name>  <Number>  <NumberEx>  "
           "<PlayCounter>  <Rating>  <Type>  <Year>";
}

// ---- Sample records --------------------------------------------------------------

namespace {

// One artist with one album of two tracks, joined by pointers between the members. The object must
// therefore stay where it was built: a copy would still point into the original.
struct SampleRecords {
    CArtist artist;
    CAlbum album;
    CTrack track1;
    CTrack track2;

    SampleRecords()
    {
        artist.m_lId = 1;
        artist.m_strName = artist.m_strRawName = "Tobin Marrowby";

        album.m_lId = 1;
        album.m_strName = album.m_strRawName = "Harrowdene";
        album.m_pArtist = &artist;
        album.m_strType = "MP3";
        album.m_lMinBitrate = album.m_lMaxBitrate = 192;
        album.m_lYear = 1975;
        // Shown by <Duration> as "00:36:38".
        album.m_lDuration = 2198;
        album.m_dwFlags = AF_NEW | AF_FAVOURITE;
        album.m_lNewDate = 20020101;
        album.m_strGenre = "New Age";
        album.m_strAlbumPath = "/My Music/Tobin Marrowby/Harrowdene";
        album.m_lRank = 1;

        // No host file is set on either track, so ExpandTrackTokens needs TPF_SAMPLE to expand
        // them.
        track1.m_lId = 1;
        track1.m_strFilename = "01 - Part One.mp3";
        track1.m_pAlbum = &album;
        track2.m_lId = 2;
        track2.m_strFilename = "02 - Part Two.mp3";
        track2.m_pAlbum = &album;
        // The keys equal the track ids, and the two entries make <NumTracksEx> read "2 Tracks".
        album.m_mapTracks[1] = &track1;
        album.m_mapTracks[2] = &track2;
    }
};

// Built on first use, so other modules' start-up code may read them.
SampleRecords& Samples()
{
    static SampleRecords s_records;
    return s_records;
}

} // namespace

// All four names refer into the same static object, so following a pointer from a sample track
// reaches this same album and artist.
const CArtist& g_SampleArtist = Samples().artist;
const CAlbum& g_SampleAlbum = Samples().album;
const CTrack& g_SampleTrack1 = Samples().track1;
const CTrack& g_SampleTrack2 = Samples().track2;
