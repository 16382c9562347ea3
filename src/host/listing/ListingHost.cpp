#include "host/listing/ListingHost.h"

#include "host/api/Criteria.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

// ---- Files -----------------------------------------------------------------

class CListingFile : public MJFile {
public:
    explicit CListingFile(ListingEntry entry) : m_entry(std::move(entry)) {}

    const ListingEntry& Entry() const { return m_entry; }

    std::string GetFilename() override { return m_entry.strPath; }
    std::string GetArtist() override { return m_entry.strArtist; }
    std::string GetAlbum() override { return m_entry.strAlbum; }
    std::string GetName() override { return m_entry.strName; }
    std::int32_t GetDuration() override { return m_entry.nDuration; }
    std::string GetGenre() override { return m_entry.strGenre; }
    std::int32_t GetYear() override { return m_entry.nYear; }
    std::string GetComment() override { return m_entry.strComment; }
    std::int32_t GetBitrate() override { return m_entry.nBitrate; }
    std::int32_t GetTrackNumber() override { return m_entry.nTrack; }
    std::string GetCustom1() override { return m_entry.strCustom1; }
    std::string GetCustom2() override { return m_entry.strCustom2; }
    std::string GetCustom3() override { return m_entry.strCustom3; }
    std::int32_t GetPlayCounter() override { return m_entry.nPlayCount; }
    std::int32_t GetRating() override { return m_entry.nRating; }
    std::string GetType() override { return m_entry.strType; }
    std::string GetLyrics() override { return m_entry.strLyrics; }
    std::string GetNotes() override { return m_entry.strNotes; }
    // A listing names no pictures.
    std::string GetImageFile(std::int32_t) override { return {}; }
    std::string GetFileSizeText() override { return {}; }
    std::string GetFileDateText() override { return {}; }
    std::string GetDurationText() override { return {}; }
    std::string GetLastPlayedText() override { return {}; }

private:
    const ListingEntry m_entry;
};

namespace {

class CListingFileList : public MJFileList {
public:
    explicit CListingFileList(std::vector<MJFilePtr> vecFiles) : m_vecFiles(std::move(vecFiles)) {}
    std::int32_t GetCount() override { return static_cast<std::int32_t>(m_vecFiles.size()); }
    MJFilePtr GetFile(std::int32_t nIndex) override
    {
        if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_vecFiles.size())
            throw HostError(E_INVALIDARG, "file index out of range");
        return m_vecFiles[static_cast<std::size_t>(nIndex)];
    }

private:
    const std::vector<MJFilePtr> m_vecFiles;
};

// Nothing plays from a listing.
class CStoppedPlayback : public MJPlayback {
public:
    std::int32_t GetState() override { return 0; }
    void Resume() override {}
    void Play() override {}
};

class CEmptyPlaylist : public MJCurrentPlaylist {
public:
    std::int32_t GetPosition() override { return -1; }
    void SetPosition(std::int32_t) override {}
    std::int32_t GetCount() override { return 0; }
    MJFilePtr GetFile(std::int32_t) override
    {
        throw HostError(E_INVALIDARG, "the playing list of a listing is empty");
    }
    void Clear() override {}
    bool AddFile(const std::string&, std::int32_t) override { return false; }
};

enum Column {
    COL_IGNORED = -1,
    COL_PATH, COL_ARTIST, COL_ALBUM, COL_NAME, COL_DURATION, COL_GENRE, COL_YEAR,
    COL_BITRATE, COL_TRACK, COL_TYPE, COL_COMMENT, COL_CUSTOM1, COL_CUSTOM2,
    COL_CUSTOM3, COL_RATING, COL_PLAYCOUNT, COL_LYRICS, COL_NOTES, COL_COUNT
};

constexpr const char* s_aszColumns[COL_COUNT] = {
    "path", "artist", "album", "name", "duration", "genre", "year", "bitrate", "track",
    "type", "comment", "custom1", "custom2", "custom3", "rating", "playcount", "lyrics", "notes",
};

bool EqualsAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char ca = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] - 'A' + 'a') : a[i];
        if (ca != b[i])
            return false;
    }
    return true;
}

// Splits at TAB; values keep their escapes.
void SplitFields(std::string_view strLine, std::vector<std::string_view>& vecFields)
{
    vecFields.clear();
    std::size_t nStart = 0;
    for (;;) {
        const std::size_t nTab = strLine.find('\t', nStart);
        if (nTab == std::string_view::npos) {
            vecFields.push_back(strLine.substr(nStart));
            return;
        }
        vecFields.push_back(strLine.substr(nStart, nTab - nStart));
        nStart = nTab + 1;
    }
}

// Undoes the escapes; false with strError set for an unknown escape.
bool Unescape(std::string_view s, std::string& strOut, std::string& strError)
{
    strOut.clear();
    if (s.find('\\') == std::string_view::npos) {
        strOut.assign(s);
        return true;
    }
    strOut.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            strOut += s[i];
            continue;
        }
        if (++i == s.size()) {
            strError = "a backslash ends a value (write \\\\ for a backslash)";
            return false;
        }
        switch (s[i]) {
        case 't': strOut += '\t'; break;
        case 'n': strOut += '\n'; break;
        case 'r': strOut += '\r'; break;
        case '\\': strOut += '\\'; break;
        default:
            strError = std::string("unknown escape \\") + s[i] + " (known: \\t \\n \\r \\\\)";
            return false;
        }
    }
    return true;
}

bool ParseNumber(std::string_view s, std::int32_t& n)
{
    n = 0;
    if (s.empty())
        return true;
    const char* pEnd = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), pEnd, n);
    return ec == std::errc() && p == pEnd;
}

} // namespace

// ---- The host ----------------------------------------------------------------

std::shared_ptr<CListingHost> CListingHost::FromFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    if (!in)
        throw HostError(E_FAIL, "Cannot open the listing " + strPath);
    std::string strText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw HostError(E_FAIL, "Cannot read the listing " + strPath);
    return std::make_shared<CListingHost>(strText, strPath);
}

std::shared_ptr<CListingHost> CListingHost::FromText(std::string_view strText, const std::string& strName)
{
    return std::make_shared<CListingHost>(strText, strName);
}

CListingHost::CListingHost(std::string_view strText, const std::string& strName)
    : m_strName(strName),
      m_pPlayback(std::make_shared<CStoppedPlayback>()),
      m_pPlaylist(std::make_shared<CEmptyPlaylist>())
{
    Parse(strText);
}

void CListingHost::Parse(std::string_view strText)
{
    if (strText.substr(0, 3) == "\xEF\xBB\xBF")
        strText.remove_prefix(3);

    std::vector<std::string_view> vecFields;
    std::vector<int> vecColumns;  // column kind of each field of a line
    bool bHeader = false;
    std::size_t nLine = 0;
    std::size_t nPos = 0;
    std::string strValue;
    std::string strError;

    auto report = [&](const std::string& strWhat) {
        m_vecDiagnostics.push_back(m_strName + ": line " + std::to_string(nLine) + ": " + strWhat);
    };

    while (nPos < strText.size()) {
        ++nLine;
        std::size_t nEnd = strText.find('\n', nPos);
        if (nEnd == std::string_view::npos)
            nEnd = strText.size();
        std::string_view strLine = strText.substr(nPos, nEnd - nPos);
        nPos = nEnd + 1;
        // A raw CR is a Windows line end; a CR in a value is written \r.
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.remove_suffix(1);
        if (strLine.empty())
            continue;

        SplitFields(strLine, vecFields);

        if (!bHeader) {
            bHeader = true;
            bool abSeen[COL_COUNT] = {};
            for (std::string_view strField : vecFields) {
                int nColumn = COL_IGNORED;
                for (int c = 0; c < COL_COUNT; ++c) {
                    if (EqualsAscii(strField, s_aszColumns[c])) {
                        nColumn = c;
                        break;
                    }
                }
                if (nColumn != COL_IGNORED) {
                    if (abSeen[nColumn])
                        throw HostError(E_INVALIDARG, m_strName + ": line " + std::to_string(nLine)
                                        + ": the column \"" + s_aszColumns[nColumn] + "\" is named twice");
                    abSeen[nColumn] = true;
                }
                vecColumns.push_back(nColumn);
            }
            if (!abSeen[COL_PATH])
                throw HostError(E_INVALIDARG, m_strName + ": line " + std::to_string(nLine)
                                + ": the header line names no \"path\" column");
            continue;
        }

        if (vecFields.size() != vecColumns.size()) {
            report("expected " + std::to_string(vecColumns.size()) + " fields, found "
                   + std::to_string(vecFields.size()));
            continue;
        }

        ListingEntry entry;
        bool bGood = true;
        for (std::size_t f = 0; f < vecFields.size() && bGood; ++f) {
            const int nColumn = vecColumns[f];
            if (nColumn == COL_IGNORED)
                continue;
            if (!Unescape(vecFields[f], strValue, strError)) {
                report(std::string("column \"") + s_aszColumns[nColumn] + "\": " + strError);
                bGood = false;
                break;
            }
            std::int32_t* pNumber = nullptr;
            std::string* pText = nullptr;
            switch (nColumn) {
            case COL_PATH: pText = &entry.strPath; break;
            case COL_ARTIST: pText = &entry.strArtist; break;
            case COL_ALBUM: pText = &entry.strAlbum; break;
            case COL_NAME: pText = &entry.strName; break;
            case COL_DURATION: pNumber = &entry.nDuration; break;
            case COL_GENRE: pText = &entry.strGenre; break;
            case COL_YEAR: pNumber = &entry.nYear; break;
            case COL_BITRATE: pNumber = &entry.nBitrate; break;
            case COL_TRACK: pNumber = &entry.nTrack; break;
            case COL_TYPE: pText = &entry.strType; break;
            case COL_COMMENT: pText = &entry.strComment; break;
            case COL_CUSTOM1: pText = &entry.strCustom1; break;
            case COL_CUSTOM2: pText = &entry.strCustom2; break;
            case COL_CUSTOM3: pText = &entry.strCustom3; break;
            case COL_RATING: pNumber = &entry.nRating; break;
            case COL_PLAYCOUNT: pNumber = &entry.nPlayCount; break;
            case COL_LYRICS: pText = &entry.strLyrics; break;
            case COL_NOTES: pText = &entry.strNotes; break;
            default: break;
            }
            if (pText) {
                pText->swap(strValue);
            } else if (pNumber && !ParseNumber(strValue, *pNumber)) {
                report(std::string("column \"") + s_aszColumns[nColumn] + "\": \"" + strValue
                       + "\" is not a whole number");
                bGood = false;
            }
        }
        if (!bGood)
            continue;
        if (entry.strPath.empty()) {
            report("the path is empty");
            continue;
        }
        auto pFile = std::make_shared<CListingFile>(std::move(entry));
        const std::string_view strKey = pFile->Entry().strPath;
        if (!m_mapByPath.emplace(strKey, m_vecFiles.size()).second) {
            report("the path " + std::string(strKey) + " is listed twice");
            continue;
        }
        m_vecFiles.push_back(std::move(pFile));
    }
    if (!bHeader)
        throw HostError(E_INVALIDARG, m_strName + ": the listing has no header line");
}

std::string CListingHost::Escape(std::string_view strValue)
{
    std::string s;
    s.reserve(strValue.size());
    for (char c : strValue) {
        switch (c) {
        case '\t': s += "\\t"; break;
        case '\n': s += "\\n"; break;
        case '\r': s += "\\r"; break;
        case '\\': s += "\\\\"; break;
        default: s += c; break;
        }
    }
    return s;
}

MJPlaybackPtr CListingHost::GetPlayback() { return m_pPlayback; }

MJFileListPtr CListingHost::Search(const std::string& strCriteria)
{
    const CCriteria criteria(strCriteria);
    std::vector<MJFilePtr> vecFound;
    if (criteria.IsEmpty()) {
        vecFound.assign(m_vecFiles.begin(), m_vecFiles.end());
    } else {
        for (const auto& pFile : m_vecFiles) {
            const ListingEntry& e = pFile->Entry();
            CriteriaFields fields;
            fields.strArtist = e.strArtist;
            fields.strAlbum = e.strAlbum;
            fields.strName = e.strName;
            fields.strGenre = e.strGenre;
            fields.strType = e.strType;
            fields.strPath = e.strPath;
            fields.strComment = e.strComment;
            fields.nYear = e.nYear;
            if (criteria.Matches(fields))
                vecFound.push_back(pFile);
        }
    }
    return std::make_shared<CListingFileList>(std::move(vecFound));
}

MJCurrentPlaylistPtr CListingHost::GetCurrentPlaylist() { return m_pPlaylist; }

MJFilePtr CListingHost::GetFileByName(const std::string& strPath)
{
    auto it = m_mapByPath.find(strPath);
    return it == m_mapByPath.end() ? nullptr : m_vecFiles[it->second];
}

void CListingHost::SkinSwitch(std::int32_t) {}
std::int32_t CListingHost::SkinWindow(HostWindow, std::int32_t) { return 0; }
std::int32_t CListingHost::GetSkinColor(const std::string&, const std::string&) { return -1; }
