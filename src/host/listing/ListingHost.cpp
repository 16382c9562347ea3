/*
 * Turns a TAB-separated library listing into an in-memory host that can be searched and looked up
 * by path but plays nothing. Parse maps the header's fields to columns, cuts the rest into parts
 * of whole lines, has ParsePart work through them side by side, and merges the results in line
 * order into one path table. Files and texts live in a shared store whose ownership goes along
 * with each file handed out, so results can outlive the host. The constructor builds all of this;
 * Search and the lookups afterwards only read it.
 */
#include "host/listing/ListingHost.h"

#include "host/api/Criteria.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <iterator>
#include <thread>

namespace {

// Columns of a listing. The texts come first, in the order a file keeps them.
enum Column {
    // Negative, so that it cannot be mistaken for an index; ParsePart tests for it before it uses
    // a column as one.
    COL_IGNORED = -1,
    // The path has to stay at 0: Text() takes column 0 as the one that starts at the beginning of
    // the file's texts.
    COL_PATH, COL_ARTIST, COL_ALBUM, COL_NAME, COL_GENRE, COL_TYPE, COL_COMMENT,
    COL_CUSTOM1, COL_CUSTOM2, COL_CUSTOM3, COL_LYRICS, COL_NOTES,
    // Optional tags, kept as their text and read by the rules every host
    // shares (a value that is no number is 0, not an error).
    COL_ALBUMARTIST, COL_COMPILATION, COL_DISC,
    COL_TEXTS,  // the numbers follow
    // Continues the numbering without a gap, so a number's place in m_anNumber is its column minus
    // COL_TEXTS: COL_TRACK is 18 and COL_TEXTS 15, which gives entry 3.
    COL_DURATION = COL_TEXTS, COL_YEAR, COL_BITRATE, COL_TRACK, COL_RATING, COL_PLAYCOUNT,
    COL_COUNT
};
constexpr int NUMBERS = COL_COUNT - COL_TEXTS;

// Indexed by Column, so both lists must change together. The names are in lower case because
// EqualsAscii lowers only the header's side.
constexpr const char* s_aszColumns[COL_COUNT] = {
    "path", "artist", "album", "name", "genre", "type", "comment", "custom1", "custom2", "custom3",
    "lyrics", "notes", "album artist", "compilation", "disc", "duration", "year", "bitrate", "track", "rating", "playcount",
};

} // namespace

// ---- Files -----------------------------------------------------------------

// One file of the listing: its texts side by side in the host's text block,
// its numbers beside them.
class CListingFile : public MJFile {
public:
    // Not owned: it points into the strTexts of the part that parsed the line, which the store
    // keeps alive.
    const char* m_pData = nullptr;
    // Only ends are kept, as each text starts where the one before it stops. With the path "a/b"
    // and the artist "X" the ends are 3 and 4, so the artist is the one byte from offset 3. A
    // column without a value repeats the end before it and reads as empty.
    std::uint32_t m_anEnd[COL_TEXTS] = {};  // end of each text after m_pData
    std::int32_t m_anNumber[NUMBERS] = {};

    // Takes text columns only, those below COL_TEXTS; Number() takes the rest. The view is valid
    // as long as the store is, which is why the getters below return copies.
    std::string_view Text(int nColumn) const
    {
        const std::uint32_t nStart = nColumn == 0 ? 0 : m_anEnd[nColumn - 1];
        return std::string_view(m_pData + nStart, m_anEnd[nColumn] - nStart);
    }
    std::int32_t Number(int nColumn) const { return m_anNumber[nColumn - COL_TEXTS]; }

    std::string GetFilename() override { return std::string(Text(COL_PATH)); }
    std::string GetArtist() override { return std::string(Text(COL_ARTIST)); }
    std::string GetAlbum() override { return std::string(Text(COL_ALBUM)); }
    std::string GetName() override { return std::string(Text(COL_NAME)); }
    std::int32_t GetDuration() override { return Number(COL_DURATION); }
    std::string GetGenre() override { return std::string(Text(COL_GENRE)); }
    std::int32_t GetYear() override { return Number(COL_YEAR); }
    std::string GetComment() override { return std::string(Text(COL_COMMENT)); }
    std::int32_t GetBitrate() override { return Number(COL_BITRATE); }
    std::int32_t GetTrackNumber() override { return Number(COL_TRACK); }
    std::string GetCustom1() override { return std::string(Text(COL_CUSTOM1)); }
    std::string GetCustom2() override { return std::string(Text(COL_CUSTOM2)); }
    std::string GetCustom3() override { return std::string(Text(COL_CUSTOM3)); }
    std::int32_t GetPlayCounter() override { return Number(COL_PLAYCOUNT); }
    std::int32_t GetRating() override { return Number(COL_RATING); }
    std::string GetType() override { return std::string(Text(COL_TYPE)); }
    std::string GetLyrics() override { return std::string(Text(COL_LYRICS)); }
    std::string GetNotes() override { return std::string(Text(COL_NOTES)); }
    std::string GetAlbumArtist() override { return std::string(Text(COL_ALBUMARTIST)); }
    // Read from the text at each call, so an odd value in this column does not get the line
    // rejected while parsing, as it would in a number column.
    std::int32_t GetCompilation() override { return HostCompilationFlag(Text(COL_COMPILATION)); }
    std::int32_t GetDiscNumber() override { return HostDiscNumber(Text(COL_DISC)); }
    // A listing names no pictures and gives no formatted texts.
    std::string GetImageFile(std::int32_t) override { return {}; }
    std::string GetFileSizeText() override { return {}; }
    std::string GetFileDateText() override { return {}; }
    std::string GetDurationText() override { return {}; }
    std::string GetLastPlayedText() override { return {}; }
};

namespace {

// A fixed result of Search. Each pointer in it shares ownership of the store, so the list stays
// usable when the host is gone.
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

// Takes nothing in: AddFile answers false and the count stays 0, so there is no index for which
// GetFile returns instead of throwing.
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

// Ignores the letter case of a only, so b must already be in lower case. Bytes outside A to Z are
// compared as they are.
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
    // The caller's vector is reused from line to line, which saves an allocation for each. A line
    // with n TABs gives n + 1 fields, empty ones included: "a", TAB, TAB, "b" gives "a", "" and
    // "b".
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

// Appends the value without its escapes; false with strError set for an
// unknown escape.
bool AppendUnescaped(std::string_view s, std::string& strOut, std::string& strError)
{
    // Most values can be copied whole; only one with a backslash goes through the loop byte by
    // byte.
    if (s.find('\\') == std::string_view::npos) {
        strOut.append(s);
        return true;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            strOut += s[i];
            continue;
        }
        // Steps on to the character after the backslash, which the switch then reads; the loop's
        // own ++i passes over it. On a false return strOut already holds the value's start, which
        // the caller has to take off again.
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

// An empty value is 0. Otherwise the whole value must be a decimal number that fits 32 bits: "-5"
// is taken, while "12a" stops short of the end, "+5" and " 5" do not start a number, and
// 3000000000 is out of range.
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

namespace {

// A run of whole lines of the listing, parsed on its own: the texts of its
// files are appended to one block reserved at the run's size (unescaping
// never lengthens a value), so it never moves. Lines are counted from the
// run's first, 0.
struct CListingPart {
    // A view into the text given to the host, needed only while parsing; Parse empties it at the
    // end.
    std::string_view strLines;
    std::size_t nLines = 0;
    std::string strTexts;
    // Complete before Parse takes pointers to its elements, and not changed afterwards, since
    // growing it would leave those pointers dangling.
    std::vector<CListingFile> vecFiles;
    std::vector<std::size_t> vecFileLines;  // the line of each file
    std::vector<std::pair<std::size_t, std::string>> vecReports;  // line, what is wrong, in line order
};

// Runs on several threads at once, so it writes only to its own part and shares vecColumns
// read-only. Bad lines become reports instead of exceptions; what can still be thrown, such as a
// failed allocation, is caught by the caller.
void ParsePart(CListingPart& part, const std::vector<int>& vecColumns)
{
    const std::string_view strText = part.strLines;
    // An upper bound for the files: one per line feed, plus one for a last line without it.
    const std::size_t nLines = static_cast<std::size_t>(std::count(strText.begin(), strText.end(), '\n')) + 1;
    part.vecFiles.reserve(nLines);
    part.vecFileLines.reserve(nLines);
    // The files store pointers into this block while it is still being filled, so it must not
    // reallocate. The reserve covers every value of the part.
    part.strTexts.reserve(strText.size());
    std::string& strTexts = part.strTexts;

    std::vector<std::string_view> vecFields;
    std::string_view astrRaw[COL_COUNT];  // one line's values by column
    std::size_t nLine = 0;
    std::size_t nPos = 0;
    std::string strError;
    auto report = [&](std::string strWhat) { part.vecReports.emplace_back(nLine, std::move(strWhat)); };

    // The increment belongs to the loop head so that each continue below, for empty and for bad
    // lines, still counts the line.
    for (; nPos < strText.size(); ++nLine) {
        std::size_t nEnd = strText.find('\n', nPos);
        if (nEnd == std::string_view::npos)
            nEnd = strText.size();
        std::string_view strLine = strText.substr(nPos, nEnd - nPos);
        // For a last line without a line feed this is one past the end, which also ends the loop.
        nPos = nEnd + 1;
        // A raw CR is a Windows line end; a CR in a value is written \r.
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.remove_suffix(1);
        if (strLine.empty())
            continue;

        SplitFields(strLine, vecFields);
        // Fields of ignored columns count too, as vecColumns has an entry for each field of the
        // header. A line with too few or too many is not guessed at, because its values could sit
        // under the wrong columns.
        if (vecFields.size() != vecColumns.size()) {
            report("expected " + std::to_string(vecColumns.size()) + " fields, found "
                   + std::to_string(vecFields.size()));
            continue;
        }
        // Clears the line before, so columns the header does not name stay empty, and are then
        // read as "" or 0.
        std::fill(std::begin(astrRaw), std::end(astrRaw), std::string_view());
        for (std::size_t f = 0; f < vecFields.size(); ++f)
            if (vecColumns[f] != COL_IGNORED)
                astrRaw[vecColumns[f]] = vecFields[f];

        CListingFile file;
        bool bGood = true;
        std::size_t nBytes = 0;
        for (int c = 0; c < COL_TEXTS; ++c)
            nBytes += astrRaw[c].size();
        // The ends are 32-bit offsets from the line's own start, so the limit is on one line and
        // not on the whole block. The sum of the raw sizes is enough to test, as unescaping cannot
        // make them larger.
        if (nBytes > UINT32_MAX) {
            report("the line is too long");
            continue;
        }
        // A line that turns out bad takes its texts back off the block.
        const std::size_t nStart = strTexts.size();
        // Goes by column and not by field order, as Text() needs the texts side by side in enum
        // order, whatever order the header has. The loop stops at the first fault, so a line gets
        // one report at most.
        for (int c = 0; c < COL_TEXTS && bGood; ++c) {
            if (!AppendUnescaped(astrRaw[c], strTexts, strError)) {
                report(std::string("column \"") + s_aszColumns[c] + "\": " + strError);
                bGood = false;
            }
            file.m_anEnd[c] = static_cast<std::uint32_t>(strTexts.size() - nStart);
        }
        for (int c = COL_TEXTS; c < COL_COUNT && bGood; ++c) {
            if (!ParseNumber(astrRaw[c], file.m_anNumber[c - COL_TEXTS])) {
                report(std::string("column \"") + s_aszColumns[c] + "\": \"" + std::string(astrRaw[c])
                       + "\" is not a whole number");
                bGood = false;
            }
        }
        file.m_pData = strTexts.data() + nStart;
        // Tested only on a good line, since after a fault the later ends have not been set. The
        // path is the key of the table, so a file without one could not be looked up.
        if (bGood && file.Text(COL_PATH).empty()) {
            report("the path is empty");
            bGood = false;
        }
        if (!bGood) {
            strTexts.resize(nStart);
            continue;
        }
        part.vecFiles.push_back(std::move(file));
        // Kept beside the file so that Parse can merge files and reports by line.
        part.vecFileLines.push_back(nLine);
    }
    // Counts empty and bad lines too; Parse adds it up to find the first line number of the next
    // part.
    part.nLines = nLine;
}

// Parts of at least this size are parsed side by side.
constexpr std::size_t kPartBytes = 512 * 1024;

// One part for each full kPartBytes, at least one, and no more than the usable cores or 8. A body
// of 1,300,000 bytes gives 2 parts when two cores are usable; one of 100,000 bytes gives 0, raised
// to 1.
int PartCount(std::size_t nBytes)
{
    const auto nMost = static_cast<std::size_t>(std::clamp(Process::UsableCores(), 1, 8));
    return static_cast<int>(std::clamp<std::size_t>(nBytes / kPartBytes, 1, nMost));
}

} // namespace

// The parts own the texts and the files; the files listed, in line order,
// are those the path table holds.
struct CListingHost::CStore {
    // Sized once, before parsing starts, and not resized after it: vecFiles points into these
    // parts, and their files point into their text blocks.
    std::vector<CListingPart> vecParts;
    std::vector<CListingFile*> vecFiles;
};

std::int32_t CListingHost::FileCount() const { return static_cast<std::int32_t>(m_pStore->vecFiles.size()); }

// The pointer leads to the file but counts as an owner of the whole store. Handing out a file
// therefore copies nothing, and one file still held keeps all files and texts in memory.
MJFilePtr CListingHost::FilePtr(CListingFile& file) const { return MJFilePtr(m_pStore, &file); }

CListingFile* CListingHost::Find(std::string_view strPath) const
{
    return Find(strPath, std::hash<std::string_view>()(strPath));
}

CListingFile* CListingHost::Find(std::string_view strPath, std::size_t nHash) const
{
    // Without slots the mask below would wrap round to all ones and the probe would read outside
    // the table.
    if (m_vecSlots.empty())
        return nullptr;
    const std::size_t nMask = m_vecSlots.size() - 1;
    // Starts at the slot the hash names and moves on, wrapping at the end, until it meets the path
    // or a free slot. It comes to an end because Parse leaves at least half of the slots free.
    for (std::size_t i = nHash & nMask;; i = (i + 1) & nMask) {
        const std::uint32_t nSlot = m_vecSlots[i];
        if (nSlot == 0)
            return nullptr;
        CListingFile* pFile = m_pStore->vecFiles[nSlot - 1];
        if (pFile->Text(COL_PATH) == strPath)
            return pFile;
    }
}

std::shared_ptr<CListingHost> CListingHost::FromFile(const std::string& strPath)
{
    std::string strWhy;
    const std::optional<std::string> text = FileSystem::ReadFile(strPath, FileSystem::kMaxListingBytes, &strWhy);
    if (!text)
        throw HostError(E_FAIL, "Cannot read the listing " + strPath + ": " + strWhy);
    // The text read here is dropped on return. That is fine, as the host copies the values it
    // keeps into its store.
    return std::make_shared<CListingHost>(*text, strPath);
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
    // Parse fills the store, so it must exist first. If Parse throws, no host comes into being;
    // bad lines do not throw but end up in the diagnostics.
    m_pStore = std::make_shared<CStore>();
    Parse(strText);
}

void CListingHost::Parse(std::string_view strText)
{
    // A UTF-8 byte order mark would otherwise stick to the first column name, which would then
    // match none of the known ones.
    if (strText.substr(0, 3) == "\xEF\xBB\xBF")
        strText.remove_prefix(3);

    // The header is the first line that is not empty.
    std::size_t nLine = 0;
    std::size_t nPos = 0;
    std::string_view strHeader;
    // Leaves nLine at the header's number, counted from 1 with the empty lines before it. A line
    // with nothing but a CR counts as empty too, since the CR is taken off before the test.
    while (nPos < strText.size() && strHeader.empty()) {
        ++nLine;
        std::size_t nEnd = strText.find('\n', nPos);
        if (nEnd == std::string_view::npos)
            nEnd = strText.size();
        strHeader = strText.substr(nPos, nEnd - nPos);
        // If the header has no line feed this is one past the end of the text; the size test at
        // strBody below turns that into an empty body, where substr would throw.
        nPos = nEnd + 1;
        if (!strHeader.empty() && strHeader.back() == '\r')
            strHeader.remove_suffix(1);
    }
    if (strHeader.empty())
        throw HostError(E_INVALIDARG, m_strName + ": the listing has no header line");
    auto where = [&](std::size_t n) { return m_strName + ": line " + std::to_string(n) + ": "; };

    std::vector<std::string_view> vecFields;
    SplitFields(strHeader, vecFields);
    std::vector<int> vecColumns;  // column of each field of a line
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
            // Only known columns are checked; several unknown ones may share a name, as their
            // values are dropped anyway.
            if (abSeen[nColumn])
                throw HostError(E_INVALIDARG, where(nLine) + "the column \"" + s_aszColumns[nColumn]
                                + "\" is named twice");
            abSeen[nColumn] = true;
        }
        vecColumns.push_back(nColumn);
    }
    if (!abSeen[COL_PATH])
        throw HostError(E_INVALIDARG, where(nLine) + "the header line names no \"path\" column");

    // The lines after the header in parts of whole lines, parsed side by side.
    const std::string_view strBody = nPos < strText.size() ? strText.substr(nPos) : std::string_view();
    const int nParts = PartCount(strBody.size());
    std::vector<CListingPart>& vecParts = m_pStore->vecParts;
    vecParts.resize(static_cast<std::size_t>(nParts));
    std::size_t nPartStart = 0;
    for (int k = 0; k < nParts; ++k) {
        // The nominal cut, moved on below to just after the next line feed so that no line is
        // split. The last part takes the rest, including what the division leaves over.
        std::size_t nPartEnd = k + 1 == nParts ? strBody.size() : strBody.size() / nParts * (k + 1);
        // A line longer than a part's share can carry the part before past this cut. Without the
        // maximum the length below would wrap round; with it the part starts there and takes at
        // least the next line, or is empty at the end of the body.
        nPartEnd = std::max(nPartEnd, nPartStart);
        if (nPartEnd < strBody.size()) {
            nPartEnd = strBody.find('\n', nPartEnd);
            nPartEnd = nPartEnd == std::string_view::npos ? strBody.size() : nPartEnd + 1;
        }
        vecParts[static_cast<std::size_t>(k)].strLines = strBody.substr(nPartStart, nPartEnd - nPartStart);
        nPartStart = nPartEnd;
    }
    // An exception that leaves a thread's function ends the program, so each is carried over here.
    // Every thread writes only its own entry, so no lock is needed.
    std::vector<std::exception_ptr> vecErrors(vecParts.size());
    auto parse = [&](std::size_t k) {
        try {
            ParsePart(vecParts[k], vecColumns);
        } catch (...) {
            vecErrors[k] = std::current_exception();
        }
    };
    std::vector<std::thread> vecThreads;
    // This thread parses part 0 itself, so a listing of one part starts no thread.
    for (std::size_t k = 1; k < vecParts.size(); ++k)
        vecThreads.emplace_back(parse, k);
    parse(0);
    // All threads must be done before an error is thrown on, as they use local variables of this
    // function. Of several errors the one of the earliest part is thrown.
    for (std::thread& t : vecThreads)
        t.join();
    for (const std::exception_ptr& pError : vecErrors)
        if (pError)
            std::rethrow_exception(pError);

    // The files enter the path table in line order: of two with one path
    // the later is reported. Reports keep line order.
    std::size_t nFiles = 0;
    for (const CListingPart& part : vecParts)
        nFiles += part.vecFiles.size();
    // A power of two, so that a mask can replace the division, and at least twice the number of
    // files, which keeps the probes short and leaves free slots to end them. 100 files get 256
    // slots, 3 files get 16.
    std::size_t nSlots = 16;
    while (nSlots < 2 * nFiles)
        nSlots *= 2;
    m_vecSlots.assign(nSlots, 0);
    std::vector<CListingFile*>& vecFiles = m_pStore->vecFiles;
    vecFiles.reserve(nFiles);
    const std::size_t nMask = nSlots - 1;
    // The number of the line after the header; it moves on by each part's lines, so that a part's
    // own count from 0 becomes a line number of the listing.
    std::size_t nFirstLine = nLine + 1;
    for (CListingPart& part : vecParts) {
        std::size_t nReport = 0;
        // Writes out the part's reports for lines before nBefore that are still waiting. Called
        // before each file is entered, it puts the reports of duplicates, which arise only here,
        // in line order among those of ParsePart.
        auto reportUpTo = [&](std::size_t nBefore) {
            for (; nReport < part.vecReports.size() && part.vecReports[nReport].first < nBefore; ++nReport)
                m_vecDiagnostics.push_back(where(nFirstLine + part.vecReports[nReport].first)
                                           + part.vecReports[nReport].second);
        };
        for (std::size_t f = 0; f < part.vecFiles.size(); ++f) {
            CListingFile& file = part.vecFiles[f];
            reportUpTo(part.vecFileLines[f]);
            const std::string_view strKey = file.Text(COL_PATH);
            // The same probe as in Find and the same hash, which both must keep using, or files
            // entered here would not be found again.
            std::size_t i = std::hash<std::string_view>()(strKey) & nMask;
            while (m_vecSlots[i] != 0 && vecFiles[m_vecSlots[i] - 1]->Text(COL_PATH) != strKey)
                i = (i + 1) & nMask;
            if (m_vecSlots[i] != 0) {
                m_vecDiagnostics.push_back(where(nFirstLine + part.vecFileLines[f]) + "the path "
                                           + std::string(strKey) + " is listed twice");
                // The first file keeps the path. The later one stays in its part with its texts,
                // but no slot or list entry leads to it.
                continue;
            }
            vecFiles.push_back(&file);
            // Taken after the push, so the size is the file's index + 1; 0 remains free to mean an
            // empty slot.
            m_vecSlots[i] = static_cast<std::uint32_t>(vecFiles.size());
        }
        // The reports after the part's last good line.
        reportUpTo(SIZE_MAX);
        nFirstLine += part.nLines;
        part.vecFileLines = {};
        part.strLines = {};  // a view of the text given, which the host outlives
    }
}

// The reverse of AppendUnescaped, byte by byte. A value of "a", a TAB and "b" becomes the four
// characters a\tb, which no longer hold a TAB for SplitFields to split at.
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
    const std::vector<CListingFile*>& vecFiles = m_pStore->vecFiles;
    // Without criteria every listed file is the result, in line order, and no fields have to be
    // filled in. The filtered search below keeps the same order.
    if (criteria.IsEmpty()) {
        vecFound.reserve(vecFiles.size());
        for (CListingFile* pFile : vecFiles)
            vecFound.push_back(FilePtr(*pFile));
    } else {
        for (CListingFile* pFile : vecFiles) {
            CriteriaFields fields;
            fields.strArtist = pFile->Text(COL_ARTIST);
            fields.strAlbum = pFile->Text(COL_ALBUM);
            fields.strName = pFile->Text(COL_NAME);
            fields.strGenre = pFile->Text(COL_GENRE);
            fields.strType = pFile->Text(COL_TYPE);
            fields.strPath = pFile->Text(COL_PATH);
            fields.strComment = pFile->Text(COL_COMMENT);
            fields.nYear = pFile->Number(COL_YEAR);
            if (criteria.Matches(fields))
                vecFound.push_back(FilePtr(*pFile));
        }
    }
    return std::make_shared<CListingFileList>(std::move(vecFound));
}

MJCurrentPlaylistPtr CListingHost::GetCurrentPlaylist() { return m_pPlaylist; }

MJFilePtr CListingHost::GetFileByName(const std::string& strPath)
{
    // Compares the bytes of the path exactly, letter case included. A path that is not listed
    // gives null, not an error.
    CListingFile* pFile = Find(strPath);
    return pFile ? FilePtr(*pFile) : nullptr;
}

std::vector<MJFilePtr> CListingHost::GetFilesByName(const std::vector<std::string_view>& vecPaths)
{
    const std::size_t n = vecPaths.size();
    // As long as vecPaths and in its order, with null where a path is not listed. A path asked for
    // twice gets the same file twice.
    std::vector<MJFilePtr> vecFiles(n);
    if (m_vecSlots.empty())
        return vecFiles;
    // Each hash is computed once, for the prefetches as well as for Find.
    std::vector<std::size_t> vecHashes(n);
    for (std::size_t i = 0; i < n; ++i)
        vecHashes[i] = std::hash<std::string_view>()(vecPaths[i]);
    // What a lookup reads is fetched from memory some paths ahead, a step
    // at a time (its slot, the file's entry, the file, its texts), each step
    // reading what the one before fetched; so the lookups do not each wait
    // for memory one after the other.
    const std::size_t nMask = m_vecSlots.size() - 1;
    const std::vector<CListingFile*>& vecListed = m_pStore->vecFiles;
    // Looks only at the slot the hash names. After a collision the path may sit further on and
    // another file's memory is fetched, which costs time but not correctness, since Find does the
    // real lookup.
    auto slot = [&](std::size_t j) { return m_vecSlots[vecHashes[j] & nMask]; };
    // Path 24, for example, has its slot fetched at i = 0, its list entry at 8, the file at 16 and
    // its texts at 20, and is looked up at 24. The first paths miss the early steps and are simply
    // looked up without them.
    for (std::size_t i = 0; i < n; ++i) {
        if (i + 24 < n)
            __builtin_prefetch(&m_vecSlots[vecHashes[i + 24] & nMask]);
        if (i + 16 < n && slot(i + 16) != 0)
            __builtin_prefetch(&vecListed[slot(i + 16) - 1]);
        if (i + 8 < n && slot(i + 8) != 0)
            __builtin_prefetch(vecListed[slot(i + 8) - 1]);
        if (i + 4 < n && slot(i + 4) != 0)
            __builtin_prefetch(vecListed[slot(i + 4) - 1]->m_pData);
        if (CListingFile* pFile = Find(vecPaths[i], vecHashes[i]))
            vecFiles[i] = FilePtr(*pFile);
    }
    return vecFiles;
}

// A listing has no skin: the three calls ignore what they are given and have fixed results.
void CListingHost::SkinSwitch(std::int32_t) {}
std::int32_t CListingHost::SkinWindow(HostWindow, std::int32_t) { return 0; }
std::int32_t CListingHost::GetSkinColor(const std::string&, const std::string&) { return -1; }
