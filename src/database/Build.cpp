// The build from the host library, the worker, the Database settings and
// the clearing of the tables.

#include "database/ActivityLog.h"
#include "database/Artwork.h"
#include "database/Database.h"
#include "database/DatabaseViews.h"
#include "database/Filters.h"
#include "database/Preserve.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "core/RegSettings.h"
#include "core/Services.h"
#include "core/SleeveryCore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <atomic>
#include <numeric>
#include <unordered_map>

// ---- Views ------------------------------------------------------------------

namespace {

IDatabaseViews g_nullViews;
// Null means no views are installed; DatabaseViews then hands out g_nullViews, so its callers need
// no null check.
std::atomic<IDatabaseViews*> g_pViews{nullptr};

} // namespace

void IDatabaseViews::ReloadFirstNames()
{
    CSleeveryCore& core = Core();
    LoadArtistFirstNames(core.m_strArtistFirstNames, core.m_setFirstNames);
}

IDatabaseViews& DatabaseViews()
{
    // The pointer is read once into p, so a SetDatabaseViews on another thread between the test
    // and the use cannot turn the result into a null reference.
    IDatabaseViews* p = g_pViews.load();
    return p ? *p : g_nullViews;
}

void SetDatabaseViews(IDatabaseViews* pViews)
{
    // Stores the pointer without taking ownership: the object must live as long as it is
    // installed. Passing null goes back to g_nullViews.
    g_pViews = pViews;
}

// ---- Settings ---------------------------------------------------------------

void CDatabaseSettings::SetDefaults()
{
    m_strLastUsed.clear();
    m_strLastSearchCriteria.clear();
    m_strExcludedTypes.clear();
    m_strExclusionList.clear();
    m_bExcludeUnassigned = false;
    m_nMinTracksPerAlbum = 1;
    m_strArtworkDirectories = DEFAULT_ARTWORK_DIRECTORIES;
    m_bLoadLastAtStartup = true;
    m_bUseAlbumArtist = true;
    m_bPreserve = false;
    m_bMarkNew = false;
    m_strBuiltFile.clear();
    m_nBuiltTimeNs = 0;
}

CDatabaseSettings& DatabaseSettings()
{
    // Built at the first call and shared from then on; callers get a reference to the one object,
    // so a change through it is seen by the rest of the program.
    static CDatabaseSettings s_settings;
    return s_settings;
}

void LoadDatabaseSettings()
{
    CDatabaseSettings& s = DatabaseSettings();
    s.SetDefaults();
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    if (!reg.SetKey(SETTINGS_ROOT "Database\\", false))
        return;
    s.m_strLastUsed = reg.ReadString("LastUsed", s.m_strLastUsed);
    s.m_strLastSearchCriteria = reg.ReadString("LastSearchCriteria", s.m_strLastSearchCriteria);
    s.m_strExcludedTypes = reg.ReadString("ExcludedTypes", s.m_strExcludedTypes);
    s.m_strExclusionList = reg.ReadString("ExclusionList", s.m_strExclusionList);
    s.m_bExcludeUnassigned = reg.ReadNumber("ExcludeUnassigned", s.m_bExcludeUnassigned) != 0;
    s.m_nMinTracksPerAlbum = reg.ReadNumber("MinTracksPerAlbum", s.m_nMinTracksPerAlbum, 1, std::numeric_limits<std::int32_t>::max());
    s.m_strArtworkDirectories = reg.ReadString("ArtworkDirectories", s.m_strArtworkDirectories);
    s.m_bLoadLastAtStartup = reg.ReadNumber("LoadLastAtStartup", s.m_bLoadLastAtStartup) != 0;
    s.m_bUseAlbumArtist = reg.ReadNumber("UseAlbumArtist", s.m_bUseAlbumArtist) != 0;
    s.m_strBuiltFile = reg.ReadString("BuiltFile", s.m_strBuiltFile);
    s.m_nBuiltTimeNs = std::strtoll(reg.ReadString("BuiltTime", "0").c_str(), nullptr, 10);
}

void SaveDatabaseSettings()
{
    const CDatabaseSettings& s = DatabaseSettings();
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    if (!reg.SetKey(SETTINGS_ROOT "Database\\", true))
        return;
    reg.WriteString("LastUsed", s.m_strLastUsed);
    reg.WriteString("LastSearchCriteria", s.m_strLastSearchCriteria);
    reg.WriteString("ExcludedTypes", s.m_strExcludedTypes);
    reg.WriteString("ExclusionList", s.m_strExclusionList);
    reg.WriteFlag("ExcludeUnassigned", s.m_bExcludeUnassigned);
    reg.WriteNumber("MinTracksPerAlbum", s.m_nMinTracksPerAlbum);
    reg.WriteString("ArtworkDirectories", s.m_strArtworkDirectories);
    reg.WriteFlag("LoadLastAtStartup", s.m_bLoadLastAtStartup);
    reg.WriteFlag("UseAlbumArtist", s.m_bUseAlbumArtist);
    reg.WriteString("BuiltFile", s.m_strBuiltFile);
    reg.WriteString("BuiltTime", std::to_string(s.m_nBuiltTimeNs));
}

// ---- Clearing ---------------------------------------------------------------

namespace {

std::atomic<bool> g_bLeaveClearedRecords{false};

// The tables emptied while records are left to the end of the process.
struct LeftRecords {
    CTrackTable mapTracks;
    CAlbumTable mapAlbums;
    CArtistTable mapArtists;
};

} // namespace

void LeaveClearedRecordsToExit(bool bLeave)
{
    g_bLeaveClearedRecords = bLeave;
}

void ClearDatabase(bool bKeepLoader)
{
    IDatabaseViews& views = DatabaseViews();
    if (!bKeepLoader)
        views.StopPictureLoader();
    ChangedAlbumOrder();
    if (g_bLeaveClearedRecords) {
        // Never destroyed: the process ends without freeing them.
        static auto* s_pLeft = new std::vector<LeftRecords>;
        s_pLeft->push_back({std::move(g_mapTracks), std::move(g_mapAlbums), std::move(g_mapArtists)});
    }
    g_mapArtists.clear();
    g_mapAlbums.clear();
    g_mapTracks.clear();
    views.ResetPanes(bKeepLoader ? 1u : 0u);
}

// ---- Build ------------------------------------------------------------------

namespace {

// Texts side by side in blocks that never move: a view of one stays valid
// while the arena lives. Records copy what they keep.
class CTextArena {
public:
    std::string_view Add(std::string_view s)
    {
        if (s.empty())
            return {};
        if (m_vecBlocks.empty() || s.size() > m_nBlockSize - m_nUsed) {
            m_nBlockSize = std::max(kBlockSize, s.size());
            m_vecBlocks.emplace_back(new char[m_nBlockSize]);
            m_nUsed = 0;
        }
        char* p = m_vecBlocks.back().get() + m_nUsed;
        std::memcpy(p, s.data(), s.size());
        m_nUsed += s.size();
        return {p, s.size()};
    }

private:
    static constexpr std::size_t kBlockSize = 256 * 1024;
    std::vector<std::unique_ptr<char[]>> m_vecBlocks;
    std::size_t m_nBlockSize = 0;
    std::size_t m_nUsed = 0;
};

// What the build needs of one host file, read once; the texts are in the
// build's arena.
struct BuildEntry {
    std::string_view strAlbum;
    std::string_view strType;
    std::string_view strArtist;
    std::string_view strGenre;
    std::string_view strAlbumArtist;
    std::uint32_t nGroup = 0;  // the tracks of one folded album and type, see CSortKeys
    std::int32_t nTrack = 0;
    std::int32_t nDisc = 0;
    bool bCompilation = false;
    std::int32_t nDuration = 0;
    std::int32_t nBitrate = 0;
    std::int32_t nYear = 0;
};

// Appends a folded text to a sort key. The bytes 0 and 1 are escaped (0 as
// 1 1, 1 as 1 2) so that a 0 can end the part: byte order of the joined
// key is then the order of the parts one after the other.
void AppendKeyPart(std::string& strKey, std::string_view strPart)
{
    const std::size_t nStart = strKey.size();
    Text::AppendFold(strKey, strPart);
    const std::string_view strFolded = std::string_view(strKey).substr(nStart);
    if (std::none_of(strFolded.begin(), strFolded.end(), [](char c) { return c == '\0' || c == '\1'; }))
        return;
    const std::string strRaw(strFolded);
    strKey.resize(nStart);
    for (char c : strRaw) {
        if (c == '\0' || c == '\1') {
            strKey += '\1';
            strKey += static_cast<char>(c + 1);
        } else {
            strKey += c;
        }
    }
}

// The sort keys of the build: the folded album and type texts joined so that
// one byte comparison orders by album, then type. Each distinct key is kept
// once, side by side in one buffer; the tracks that share it are a group.
class CSortKeys {
public:
    explicit CSortKeys(std::size_t nTracks)
    {
        std::size_t nSlots = 16;
        while (nSlots < 2 * nTracks)
            nSlots *= 2;
        m_vecSlots.assign(nSlots, 0);
    }

    // The group of the tracks with this album and type.
    std::uint32_t Add(std::string_view strAlbum, std::string_view strType)
    {
        const std::size_t nStart = m_strKeys.size();
        AppendKeyPart(m_strKeys, strAlbum);
        m_strKeys += '\0';
        AppendKeyPart(m_strKeys, strType);
        const std::string_view strKey = std::string_view(m_strKeys).substr(nStart);
        const std::size_t nMask = m_vecSlots.size() - 1;
        for (std::size_t i = std::hash<std::string_view>()(strKey) & nMask;; i = (i + 1) & nMask) {
            const std::uint32_t nSlot = m_vecSlots[i];
            if (nSlot == 0) {
                m_vecKeys.push_back({nStart, strKey.size()});
                m_vecSlots[i] = static_cast<std::uint32_t>(m_vecKeys.size());
                return static_cast<std::uint32_t>(m_vecKeys.size() - 1);
            }
            if (Key(nSlot - 1) == strKey) {
                m_strKeys.resize(nStart);
                return nSlot - 1;
            }
        }
    }

    // The host indexes of the entries in sorted order: by key, then track
    // number, then host index. vecGroupStarts gets the position where each
    // key's tracks begin, and the track count at the end.
    std::vector<std::uint32_t> Order(const std::vector<BuildEntry>& vecEntries,
                                     std::vector<std::uint32_t>& vecGroupStarts) const
    {
        const std::size_t nGroups = m_vecKeys.size();
        std::vector<std::uint32_t> vecByKey(nGroups);
        std::iota(vecByKey.begin(), vecByKey.end(), 0u);
        std::sort(vecByKey.begin(), vecByKey.end(),
                  [this](std::uint32_t a, std::uint32_t b) { return Key(a) < Key(b); });
        std::vector<std::uint32_t> vecRank(nGroups);
        for (std::size_t r = 0; r < nGroups; ++r)
            vecRank[vecByKey[r]] = static_cast<std::uint32_t>(r);

        // Counted into place by rank, in host order within a group.
        vecGroupStarts.assign(nGroups + 1, 0);
        for (const BuildEntry& e : vecEntries)
            ++vecGroupStarts[vecRank[e.nGroup] + 1];
        for (std::size_t r = 0; r < nGroups; ++r)
            vecGroupStarts[r + 1] += vecGroupStarts[r];
        std::vector<std::uint32_t> vecNext(vecGroupStarts.begin(), vecGroupStarts.end() - 1);
        std::vector<std::uint32_t> vecOrder(vecEntries.size());
        for (std::size_t i = 0; i < vecEntries.size(); ++i)
            vecOrder[vecNext[vecRank[vecEntries[i].nGroup]]++] = static_cast<std::uint32_t>(i);
        for (std::size_t r = 0; r < nGroups; ++r)
            std::sort(vecOrder.begin() + vecGroupStarts[r], vecOrder.begin() + vecGroupStarts[r + 1],
                      [&](std::uint32_t a, std::uint32_t b) {
                          if (vecEntries[a].nTrack != vecEntries[b].nTrack)
                              return vecEntries[a].nTrack < vecEntries[b].nTrack;
                          return a < b;
                      });
        return vecOrder;
    }

private:
    std::string_view Key(std::uint32_t nGroup) const
    {
        const KeyRef& ref = m_vecKeys[nGroup];
        return std::string_view(m_strKeys).substr(ref.nStart, ref.nSize);
    }

    struct KeyRef {
        std::size_t nStart;
        std::size_t nSize;
    };
    std::string m_strKeys;
    std::vector<KeyRef> m_vecKeys;
    // Open addressing by key: a group's index + 1 per slot, 0 for none.
    std::vector<std::uint32_t> m_vecSlots;
};

// First value, and the other value that differs from it.
template <typename T>
struct ValuePair {
    // T{} (0 or empty text) stands for no value yet. The years 0, 1999, 1999, 2001 leave first at
    // 1999 and other at 2001; if other is still T{} at the end, the album is treated as having a
    // single value.
    T first{};
    T other{};
    void Update(const T& v)
    {
        if (v != first) {
            if (first == T{})
                first = v;
            else if (v != other)
                other = v;
        }
    }
};

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// The album a tagged track belongs to: its album artist, else "(Various)"
// for a compilation, else its artist. "Various Artists" and "Various" are
// "(Various)".
std::string AlbumKeyName(const BuildEntry& e)
{
    const std::string_view strAlbumArtist = Trimmed(e.strAlbumArtist);
    if (!strAlbumArtist.empty()) {
        if (Text::EqualsNoCase(strAlbumArtist, "Various Artists") || Text::EqualsNoCase(strAlbumArtist, "Various") ||
            Text::EqualsNoCase(strAlbumArtist, VARIOUS_NAME))
            return VARIOUS_NAME;
        return std::string(strAlbumArtist);
    }
    if (e.bCompilation)
        return VARIOUS_NAME;
    return std::string(Trimmed(e.strArtist));
}

class CAlbumMaker {
public:
    CAlbumMaker(const std::vector<BuildEntry>& vecEntries, const std::vector<std::uint32_t>& vecOrder,
                const std::vector<CTrack*>& vecTable)
        : m_vecEntries(vecEntries), m_vecOrder(vecOrder), m_vecTable(vecTable)
    {
    }

    // One album from the sorted positions given, in album order. With
    // pstrArtist the album is that artist's (a compilation when it is
    // "(Various)"), whatever its tracks' artists.
    void MakeAlbum(const std::vector<std::size_t>& vecPositions, const std::string* pstrArtist = nullptr)
    {
        auto pAlbum = std::make_unique<CAlbum>();
        CAlbum& album = *pAlbum;
        album.m_lId = static_cast<std::int32_t>(g_mapAlbums.size()) + 1;
        const BuildEntry& first = m_vecEntries[m_vecOrder[vecPositions.front()]];
        album.m_strRawName = first.strAlbum;
        album.m_strType = first.strType;
        album.m_strName = DisplayedName(album.m_strRawName);
        album.m_lDuration = 0;
        album.m_lMinBitrate = 2147483647;
        album.m_lMaxBitrate = -2147483647 - 1;
        ValuePair<std::string_view> genre;
        ValuePair<std::int32_t> year;
        ValuePair<std::string_view> artist;

        for (std::size_t nPos : vecPositions) {
            const BuildEntry& e = m_vecEntries[m_vecOrder[nPos]];
            const auto lId = static_cast<std::int32_t>(nPos + 1);
            CTrack* pTrack = m_vecTable[nPos];
            album.m_mapTracks.emplace_hint(album.m_mapTracks.end(), lId, pTrack);
            pTrack->m_pAlbum = &album;
            album.m_lDuration += e.nDuration;
            album.m_lMinBitrate = std::min(album.m_lMinBitrate, e.nBitrate);
            album.m_lMaxBitrate = std::max(album.m_lMaxBitrate, e.nBitrate);
            genre.Update(e.strGenre);
            year.Update(e.nYear);
            artist.Update(e.strArtist);
        }

        if (genre.first.empty())
            album.m_strGenre = UNASSIGNED_NAME;
        else if (genre.other.empty())
            album.m_strGenre = genre.first;
        else
            album.m_strGenre = VARIOUS_NAME;

        if (year.first == 0)
            album.m_lYear = 0;
        else if (year.first > 0 && year.other == 0)
            album.m_lYear = year.first;
        else
            album.m_lYear = -1;

        std::string strArtist;
        if (pstrArtist) {
            strArtist = *pstrArtist;
            if (strArtist == VARIOUS_NAME)
                album.m_dwFlags |= AF_COMPILATION;
        } else if (artist.first.empty())
            strArtist.clear();
        else if (artist.other.empty())
            strArtist = artist.first;
        else {
            strArtist = VARIOUS_NAME;
            album.m_dwFlags |= AF_COMPILATION;
        }

        // The first artist in id order with this displayed name; artists are
        // only added here, so the first one entered under a key is it.
        const std::string strKey = Text::Fold(DisplayedName(strArtist));
        auto it = m_mapArtistsByKey.find(strKey);
        CArtist* pArtist = nullptr;
        if (it != m_mapArtistsByKey.end()) {
            pArtist = it->second;
        } else {
            auto pNew = std::make_unique<CArtist>();
            pNew->m_lId = static_cast<std::int32_t>(g_mapArtists.size()) + 1;
            pNew->m_strRawName = strArtist;
            pNew->m_strName = DisplayedName(strArtist);
            pArtist = pNew.get();
            g_mapArtists.emplace_hint(g_mapArtists.end(), pNew->m_lId, std::move(pNew));
            m_mapArtistsByKey.emplace(strKey, pArtist);
        }
        album.m_pArtist = pArtist;

        if (CTrack* pFirst = GetFirstTrack(album)) {
            const std::size_t nSlash = pFirst->m_strFilename.rfind('/');
            if (nSlash != std::string::npos)
                album.m_strAlbumPath = pFirst->m_strFilename.substr(0, nSlash);
        }

        const std::int32_t lId = album.m_lId;
        pArtist->m_mapAlbums.emplace_hint(pArtist->m_mapAlbums.end(), lId, &album);
        g_mapAlbums.emplace_hint(g_mapAlbums.end(), lId, std::move(pAlbum));
    }

private:
    const std::vector<BuildEntry>& m_vecEntries;
    const std::vector<std::uint32_t>& m_vecOrder;  // host index by position
    const std::vector<CTrack*>& m_vecTable;        // by position
    std::unordered_map<std::string, CArtist*> m_mapArtistsByKey;
};

bool RunBuild(const std::string& strPath, const CDatabaseSettings& settings)
{
    const MJHostPtr pHost = Core().m_pMJHost;

    // The file the build replaces is read first; without it, or when it
    // cannot be read, the albums start unmarked.
    std::vector<CPreviousAlbum> vecPrevious;
    bool bPreserve = settings.m_bPreserve && FileSystem::Exists(strPath);
    if (bPreserve) {
        Log("Reading the previous database");
        std::string strError;
        bPreserve = ReadPreviousAlbums(strPath, vecPrevious, strError);
        if (!bPreserve)
            ShowMessage(MessageBox::MB_ICONEXCLAMATION, "The settings of the previous database could not be read: %s",
                        strError.c_str());
    }

    const std::string& strCriteria = settings.m_strLastSearchCriteria;
    Log("Performing a library search - %s", strCriteria.empty() ? "(Selecting Everything)" : strCriteria.c_str());
    g_lPictureCount = 0;

    MJFileListPtr pFiles = HostSearch(pHost, strCriteria);
    const std::int32_t nCount = FileListGetCount(pFiles);
    Log("Entries in the library - %ld", static_cast<long>(nCount));
    const std::size_t n = nCount > 0 ? static_cast<std::size_t>(nCount) : 0;

    // The working list: one track per host file, in host order. Each
    // becomes the table's record once it has its id.
    std::vector<std::unique_ptr<CTrack>> vecLinked(n);
    Log("Linking tracks to the library");
    for (std::size_t i = 0; i < n; ++i) {
        LogProgress(static_cast<std::int64_t>(i + 1), nCount);
        auto pTrack = std::make_unique<CTrack>();
        pTrack->m_pMJFile = FileListGetFile(pFiles, static_cast<std::int32_t>(i));
        if (!pTrack->m_pMJFile) {
            AssertReport(__FILE__, __LINE__, "iterSortTracks->m_pMJFile != 0");
            return false;
        }
        pTrack->m_strFilename = FileGetFilename(pTrack->m_pMJFile);
        vecLinked[i] = std::move(pTrack);
    }

    Log("Sorting tracks");
    // Host values are read once per track, in host order, and stay there;
    // the sort orders positions. Tracks with the same folded album and type
    // share one key: the distinct keys are sorted, and the tracks are then
    // placed by their key's rank, then track number, then host order (so a
    // build of the same library gives the same ids).
    CTextArena texts;
    std::vector<BuildEntry> vecEntries(n);
    CSortKeys keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        const MJFilePtr& pFile = vecLinked[i]->m_pMJFile;
        BuildEntry& e = vecEntries[i];
        e.strAlbum = texts.Add(FileGetAlbum(pFile));
        e.strType = texts.Add(FileGetType(pFile));
        e.nTrack = FileGetTrackNumber(pFile);
        e.strArtist = texts.Add(FileGetArtist(pFile));
        e.strGenre = texts.Add(FileGetGenre(pFile));
        e.strAlbumArtist = texts.Add(FileGetAlbumArtist(pFile));
        e.bCompilation = FileGetCompilation(pFile) != 0;
        e.nDisc = FileGetDiscNumber(pFile);
        e.nYear = FileGetYear(pFile);
        e.nDuration = FileGetDuration(pFile);
        e.nBitrate = FileGetBitrate(pFile);
        e.nGroup = keys.Add(e.strAlbum, e.strType);
    }
    std::vector<std::uint32_t> vecGroupStarts;
    std::vector<std::uint32_t> vecOrder = keys.Order(vecEntries, vecGroupStarts);
    // From here a position is a track's place in the sorted list; its id is
    // the position + 1. vecOrder gives the host index at each position.
    auto entryAt = [&](std::size_t nPos) -> BuildEntry& { return vecEntries[vecOrder[nPos]]; };

    Log("Scanning for albums");
    std::vector<CTrack*> vecTable(n, nullptr);
    CAlbumMaker maker(vecEntries, vecOrder, vecTable);
    std::vector<std::size_t> vecAlbum;
    std::vector<std::uint32_t> vecGroupOrder;
    for (std::size_t nGroup = 0; nGroup + 1 < vecGroupStarts.size(); ++nGroup) {
        const std::size_t nStart = vecGroupStarts[nGroup];
        const std::size_t nEnd = vecGroupStarts[nGroup + 1];
        // A group with album-artist or compilation tags makes one album per
        // album key, each in disc then track order; its positions are put
        // in that order before they become ids.
        bool bTagged = false;
        if (settings.m_bUseAlbumArtist)
            for (std::size_t i = nStart; i < nEnd && !bTagged; ++i)
                bTagged = entryAt(i).bCompilation || !Trimmed(entryAt(i).strAlbumArtist).empty();
        std::vector<std::string> vecKeyNames;  // by position from nStart, when tagged
        if (bTagged) {
            struct TagKey {
                std::string strFolded;
                std::string strName;
                std::int32_t nDisc, nTrack;
                std::size_t nPos;
            };
            std::vector<TagKey> vecKeys;
            vecKeys.reserve(nEnd - nStart);
            for (std::size_t i = nStart; i < nEnd; ++i) {
                const BuildEntry& e = entryAt(i);
                std::string strName = AlbumKeyName(e);
                std::string strFolded = Text::Fold(strName);
                vecKeys.push_back({std::move(strFolded), std::move(strName), e.nDisc, e.nTrack, i});
            }
            std::sort(vecKeys.begin(), vecKeys.end(), [](const TagKey& a, const TagKey& b) {
                if (int c = a.strFolded.compare(b.strFolded))
                    return c < 0;
                if (a.nDisc != b.nDisc)
                    return a.nDisc < b.nDisc;
                if (a.nTrack != b.nTrack)
                    return a.nTrack < b.nTrack;
                return a.nPos < b.nPos;
            });
            vecGroupOrder.clear();
            for (const TagKey& k : vecKeys)
                vecGroupOrder.push_back(vecOrder[k.nPos]);
            for (std::size_t k = 0; k < vecKeys.size(); ++k) {
                vecOrder[nStart + k] = vecGroupOrder[k];
                // An album is named by the key as its first track writes it.
                vecKeyNames.push_back(k > 0 && vecKeys[k].strFolded == vecKeys[k - 1].strFolded ? vecKeyNames.back()
                                                                                                : vecKeys[k].strName);
            }
        }

        // The working track becomes the table's record under its id, the
        // highest so far.
        for (std::size_t i = nStart; i < nEnd; ++i) {
            std::unique_ptr<CTrack>& pTrack = vecLinked[vecOrder[i]];
            pTrack->m_lId = static_cast<std::int32_t>(i + 1);
            vecTable[i] = pTrack.get();
            g_mapTracks.emplace_hint(g_mapTracks.end(), pTrack->m_lId, std::move(pTrack));
        }

        if (bTagged) {
            std::size_t nRun = nStart;
            while (nRun < nEnd) {
                std::size_t nRunEnd = nRun + 1;
                // Names within a key are the same text, and differ between keys.
                while (nRunEnd < nEnd && vecKeyNames[nRunEnd - nStart] == vecKeyNames[nRun - nStart])
                    ++nRunEnd;
                vecAlbum.resize(nRunEnd - nRun);
                std::iota(vecAlbum.begin(), vecAlbum.end(), nRun);
                maker.MakeAlbum(vecAlbum, &vecKeyNames[nRun - nStart]);
                nRun = nRunEnd;
            }
        } else if (nEnd - nStart == 1 || entryAt(nStart).nTrack != entryAt(nStart + 1).nTrack) {
            vecAlbum.resize(nEnd - nStart);
            std::iota(vecAlbum.begin(), vecAlbum.end(), nStart);
            maker.MakeAlbum(vecAlbum);
        } else {
            // Several artists share the album text: one album per artist.
            struct SplitKey {
                std::string strFolded;
                std::string strUpper;
                std::int32_t nTrack;
                std::size_t nPos;
            };
            std::vector<SplitKey> vecSplit;
            vecSplit.reserve(nEnd - nStart);
            for (std::size_t i = nStart; i < nEnd; ++i)
                vecSplit.push_back({Text::Fold(entryAt(i).strArtist), Text::ToUpper(entryAt(i).strArtist),
                                    entryAt(i).nTrack, i});
            std::stable_sort(vecSplit.begin(), vecSplit.end(), [](const SplitKey& a, const SplitKey& b) {
                if (int c = a.strFolded.compare(b.strFolded))
                    return c < 0;
                return a.nTrack < b.nTrack;
            });
            std::size_t nRun = 0;
            while (nRun < vecSplit.size()) {
                std::size_t nRunEnd = nRun + 1;
                while (nRunEnd < vecSplit.size() && vecSplit[nRunEnd].strUpper == vecSplit[nRun].strUpper)
                    ++nRunEnd;
                vecAlbum.clear();
                for (std::size_t k = nRun; k < nRunEnd; ++k)
                    vecAlbum.push_back(vecSplit[k].nPos);
                maker.MakeAlbum(vecAlbum);
                nRun = nRunEnd;
            }
        }
    }
    vecEntries.clear();
    vecEntries.shrink_to_fit();

    ApplyAlbumFilters(settings);

    if (bPreserve) {
        Log("Preserving album settings");
        const PreserveCounts counts = PreserveAlbumMarks(vecPrevious, settings.m_bMarkNew, TodayNewDate());
        Log("Albums kept - %d, marked new - %d", counts.nKept, counts.nMarked);
        vecPrevious.clear();
        vecPrevious.shrink_to_fit();
    }

    Log("Scanning for artwork");
    std::vector<CAlbum*> vecAlbums;
    vecAlbums.reserve(g_mapAlbums.size());
    for (auto& [lId, pAlbum] : g_mapAlbums)
        vecAlbums.push_back(pAlbum.get());
    g_lPictureCount = SearchArtwork(vecAlbums, settings.m_strArtworkDirectories, Core().m_strMJArtworkDir,
                                    [](std::int32_t i, std::int32_t nAll) { LogProgress(i + 1, nAll); });
    Log("Images - %d", g_lPictureCount);

    Log("Scanning for complete artists/albums");
    for (auto& [lId, pArtist] : g_mapArtists) {
        pArtist->m_bComplete = std::all_of(pArtist->m_mapAlbums.begin(), pArtist->m_mapAlbums.end(),
                                           [](const auto& entry) { return (entry.second->m_dwFlags & AF_ARTWORK) != 0; });
    }

    // Built means saved too: a file that could not be written is no database.
    const bool bSaved = SaveDatabase(0, strPath);
    pFiles.reset();
    return bSaved;
}

std::atomic<bool> g_bWorkerRunning{false};

std::mutex g_csUnbuilt;
std::optional<CDatabaseSettings> g_optUnbuilt;

void SetUnbuilt(std::optional<CDatabaseSettings> settings)
{
    std::lock_guard<std::mutex> lock(g_csUnbuilt);
    g_optUnbuilt = std::move(settings);
}

} // namespace

std::optional<CDatabaseSettings> UnbuiltSettings()
{
    std::lock_guard<std::mutex> lock(g_csUnbuilt);
    return g_optUnbuilt;
}

bool BuildDatabase(const std::string& strPath)
{
    return BuildDatabase(strPath, DatabaseSettings());
}

bool BuildDatabase(const std::string& strPath, const CDatabaseSettings& settings)
{
    // Only HostError is turned into a message and a false result; other exceptions pass on to the
    // caller.
    try {
        return RunBuild(strPath, settings);
    } catch (const HostError& e) {
        ShowMessage(MessageBox::MB_ICONSTOP, "The library search failed: %s", e.what());
        return false;
    }
}

// ---- Worker -----------------------------------------------------------------

std::int64_t DatabaseBuiltTime(const std::string& strPath)
{
    const CDatabaseSettings& s = DatabaseSettings();
    if (!strPath.empty() && s.m_strBuiltFile == strPath && s.m_nBuiltTimeNs > 0 && FileSystem::Exists(strPath))
        return s.m_nBuiltTimeNs;
    return FileSystem::ModifiedNs(strPath);
}

bool DatabaseWorkerRunning()
{
    return g_bWorkerRunning.load();
}

bool DatabaseWorker(EDatabaseWorkerMode nMode, const CDatabaseSettings* pBuild)
{
    bool bExpected = false;
    if (!g_bWorkerRunning.compare_exchange_strong(bExpected, true))
        return false;

    IDatabaseViews& views = DatabaseViews();
    const std::int32_t nRemembered = views.CurrentPane();
    views.SetListBusy(true);
    views.SwitchPane(PANE_LOG);
    // A build works on its own settings; they, and "LastUsed" with them,
    // become the current ones only once the new database is built and
    // saved. Until then the open database is the one to come back to.
    const CDatabaseSettings settings = pBuild ? *pBuild : DatabaseSettings();
    const std::string strOpen = DatabaseSettings().m_strLastUsed;
    const bool bHadDatabase = !g_mapAlbums.empty();
    ClearDatabase(false);

    std::string strPath = nMode == DBW_BUILD ? settings.m_strLastUsed : strOpen;
    bool bSuccess = true;
    bool bLoad = true;
    if (nMode == DBW_BUILD) {
        views.EnableMainWindow(false);
        LogStart();
        Log("Creating Database");
        LogIndent();
        // Kept until the build succeeds, also when it ends by an exception.
        SetUnbuilt(settings);
        bSuccess = BuildDatabase(strPath, settings);
        if (bSuccess)
            Log("Finished");
        // Outdented on failure too, so the next operation's log starts at the left.
        LogOutdent();
        ClearDatabase(true);
        if (bSuccess) {
            DatabaseSettings() = settings;
            DatabaseSettings().m_strBuiltFile = strPath;
            DatabaseSettings().m_nBuiltTimeNs = FileSystem::ModifiedNs(strPath);
            SetUnbuilt(std::nullopt);
        } else {
            strPath = strOpen;
            bLoad = bHadDatabase;
        }
    }
    bool bLoaded = false;
    if (bLoad) {
        LogStart();
        Log("Loading Database");
        LogIndent();
        bLoaded = LoadDatabase(strPath);
        if (bLoaded) {
            Log("Finished");
            LogOutdent();
        } else {
            ClearDatabase(true);
        }
    }
    bSuccess = bSuccess && bLoaded;

    views.SetListBusy(false);
    views.EnableMainWindow(true);
    if (bLoaded)
        views.SwitchPane(nRemembered);
    g_bWorkerRunning = false;
    return bSuccess;
}
