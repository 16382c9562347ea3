#include "database/Records.h"

#include "platform/Locale.h"
#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>
#include <thread>

CAlbumTable g_mapAlbums;

CAlbum* FindAlbum(std::int32_t lId)
{
    auto it = g_mapAlbums.find(lId);
    return it == g_mapAlbums.end() ? nullptr : it->second.get();
}

CTrack* GetFirstTrack(const CAlbum& album)
{
    return album.m_mapTracks.empty() ? nullptr : album.m_mapTracks.begin()->second;
}

std::string FormatNewDate(std::int32_t lDate)
{
    if (lDate == 0)
        return std::string();
    // The date is packed as decimal digits: 20240315 splits into 2024, 3 and 15.
    return Locale::LongDate(lDate / 10000, (lDate / 100) % 100, lDate % 100);
}

std::int32_t TodayNewDate()
{
    const std::time_t t = std::time(nullptr);
    std::tm tmUtc{};
    gmtime_r(&t, &tmUtc);
    return (tmUtc.tm_year + 1900) * 10000 + (tmUtc.tm_mon + 1) * 100 + tmUtc.tm_mday;
}

CDisplayTexts& CDisplayTexts::operator=(const CDisplayTexts& other)
{
    // Without this test a self-assignment would free the block and then copy from its
    // uninitialised replacement.
    if (this == &other)
        return *this;
    m_nWords = other.m_nWords;
    m_pBlock.reset(other.m_pBlock ? new std::uint32_t[m_nWords] : nullptr);
    if (m_pBlock)
        std::memcpy(m_pBlock.get(), other.m_pBlock.get(), m_nWords * sizeof(std::uint32_t));
    return *this;
}

void CDisplayTexts::Assign(const std::array<std::string_view, ALBUM_COLUMNS>& aTexts)
{
    std::size_t nChars = 0;
    for (std::string_view s : aTexts)
        nChars += s.size();
    // The block starts with one end offset per column, followed by the characters without
    // terminators. Their byte count is rounded up to whole words, so 5 characters take 2 words.
    const std::size_t nWords = ALBUM_COLUMNS + (nChars + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t);
    std::unique_ptr<std::uint32_t[]> pBlock(new std::uint32_t[nWords]);
    char* pChars = reinterpret_cast<char*>(pBlock.get() + ALBUM_COLUMNS);
    std::uint32_t nEnd = 0;
    for (std::size_t i = 0; i < ALBUM_COLUMNS; ++i) {
        if (!aTexts[i].empty())
            std::memcpy(pChars + nEnd, aTexts[i].data(), aTexts[i].size());
        nEnd += static_cast<std::uint32_t>(aTexts[i].size());
        // Stores where the text ends; it starts where the previous one ended. Texts of 3, 0 and 4
        // bytes give the ends 3, 3 and 7, so an empty column needs no special mark.
        pBlock[i] = nEnd;
    }
    // The old block is released only after the copying, so the views passed in may point into it.
    m_pBlock = std::move(pBlock);
    m_nWords = nWords;
}

void FillDisplayTexts(CAlbum& album)
{
    if (album.m_bDisplayValid)
        return;
    // The numbers are made here; the other texts are viewed where they are.
    char szTracks[16], szDuration[32], szMin[16], szMax[16], szYear[16], szRank[16];
    std::snprintf(szTracks, sizeof szTracks, "%zu", album.m_mapTracks.size());
    const std::int32_t l = album.m_lDuration;
    std::snprintf(szDuration, sizeof szDuration, "%02d:%02d:%02d", l / 3600, (l / 60) % 60, l % 60);
    std::snprintf(szMin, sizeof szMin, "%d", static_cast<int>(album.m_lMinBitrate));
    std::snprintf(szMax, sizeof szMax, "%d", static_cast<int>(album.m_lMaxBitrate));
    std::snprintf(szYear, sizeof szYear, "%d", static_cast<int>(album.m_lYear));
    std::snprintf(szRank, sizeof szRank, "%d", static_cast<int>(album.m_lRank));
    const std::string strNew = (album.m_dwFlags & AF_NEW) ? FormatNewDate(album.m_lNewDate) : std::string();
    std::array<std::string_view, ALBUM_COLUMNS> a;
    a[COL_ALBUM] = album.m_strName;
    a[COL_ARTIST] = album.m_pArtist ? std::string_view(album.m_pArtist->m_strName) : std::string_view();
    a[COL_TRACKS] = szTracks;
    a[COL_DURATION] = szDuration;
    a[COL_MINBITRATE] = szMin;
    a[COL_MAXBITRATE] = szMax;
    a[COL_BITRATEMATCH] = album.m_lMinBitrate == album.m_lMaxBitrate ? "" : "No";
    a[COL_GENRE] = album.m_strGenre;
    a[COL_YEAR] = album.m_lYear == 0 ? std::string_view("No Year") : std::string_view(szYear);
    a[COL_TYPE] = album.m_strType;
    a[COL_RANK] = album.m_lRank < 1 ? std::string_view() : std::string_view(szRank);
    a[COL_FAVOURITE] = (album.m_dwFlags & AF_FAVOURITE) ? "Yes" : "";
    a[COL_NEW] = strNew;
    a[COL_COMPILATION] = (album.m_dwFlags & AF_COMPILATION) ? "Yes" : "";
    a[COL_PATH] = album.m_strAlbumPath;
    a[COL_ARTWORK] = (album.m_dwFlags & AF_INTERNALIMAGE) ? std::string_view("(Internal Image)")
                                                         : std::string_view(album.m_strImagePath);
    // The texts are shown: a control character (a line break in a tag) as a space.
    std::array<std::string, ALBUM_COLUMNS> astrShown;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Text::HasControl(a[i])) {
            astrShown[i] = Text::Shown(a[i]);
            a[i] = astrShown[i];
        }
    album.m_astrDisplay.Assign(a);
    album.m_bDisplayValid = true;
}

void RemoveAlbum(std::int32_t lId)
{
    auto it = g_mapAlbums.find(lId);
    if (it == g_mapAlbums.end())
        return;
    ChangedAlbumOrder();
    CAlbum* pAlbum = it->second.get();
    for (auto& [lTrackId, pTrack] : pAlbum->m_mapTracks) {
        (void)pTrack;
        g_mapTracks.erase(lTrackId);
    }
    pAlbum->m_mapTracks.clear();
    if (CArtist* pArtist = pAlbum->m_pArtist) {
        pArtist->m_mapAlbums.erase(lId);
        if (pArtist->m_mapAlbums.empty())
            g_mapArtists.erase(pArtist->m_lId);
    }
    g_mapAlbums.erase(it);
}

bool IsNumericColumn(int nColumn)
{
    // The Yes/No columns and the new date count as numeric too, since AlbumColumnNumber has a
    // number for them.
    switch (nColumn) {
    case COL_TRACKS: case COL_DURATION: case COL_MINBITRATE: case COL_MAXBITRATE:
    case COL_BITRATEMATCH: case COL_YEAR: case COL_RANK: case COL_FAVOURITE:
    case COL_NEW: case COL_COMPILATION:
        return true;
    default:
        return false;
    }
}

std::int64_t AlbumColumnNumber(const CAlbum& album, int nColumn)
{
    switch (nColumn) {
    case COL_TRACKS: return static_cast<std::int64_t>(album.m_mapTracks.size());
    case COL_DURATION: return album.m_lDuration;
    case COL_MINBITRATE: return album.m_lMinBitrate;
    case COL_MAXBITRATE: return album.m_lMaxBitrate;
    // A match counts as 1, so an ascending sort puts albums with differing bitrates first.
    case COL_BITRATEMATCH: return album.m_lMinBitrate == album.m_lMaxBitrate ? 1 : 0;
    case COL_YEAR: return album.m_lYear;
    case COL_RANK: return album.m_lRank;
    case COL_FAVOURITE: return album.m_dwFlags & AF_FAVOURITE;
    // Albums not flagged as new count as 0 whatever date they hold, and so come before dated ones
    // in ascending order.
    case COL_NEW: return (album.m_dwFlags & AF_NEW) ? album.m_lNewDate : 0;
    case COL_COMPILATION: return album.m_dwFlags & AF_COMPILATION;
    // A text column gives 0 for any album, so sorting one with bNumeric set yields no useful
    // order.
    default: return 0;
    }
}

std::atomic<std::uint64_t> g_nAlbumOrderStamp{1};

namespace {

// The order of the table's albums by one text column: each album's place
// among the distinct folded texts, and the table indexes sorted by (place,
// id). Made on the first sort by that column after the table or an album's
// texts changed; every later sort of any list by it compares numbers.
struct TextOrder {
    std::uint64_t nStamp = 0;            // the table's stamp it was made at
    std::vector<std::uint32_t> vecRank;  // by table index
    std::vector<std::uint32_t> vecOrder; // table indexes, ascending
};

struct AlbumOrders {
    std::uint64_t nStamp = 0;
    std::vector<CAlbum*> vecAlbums;  // the album table in id order
    std::array<TextOrder, ALBUM_COLUMNS> aText;
    std::vector<unsigned char> vecMark;  // scratch: albums of the list being sorted
};

// Only the user-interface thread sorts.
AlbumOrders g_orders;

void EnsureAlbumTable()
{
    const std::uint64_t nStamp = g_nAlbumOrderStamp.load();
    if (g_orders.nStamp == nStamp && g_orders.vecAlbums.size() == g_mapAlbums.size())
        return;
    g_orders.vecAlbums.clear();
    g_orders.vecAlbums.reserve(g_mapAlbums.size());
    for (auto& [lId, pAlbum] : g_mapAlbums) {
        pAlbum->m_nTableIndex = static_cast<std::uint32_t>(g_orders.vecAlbums.size());
        g_orders.vecAlbums.push_back(pAlbum.get());
    }
    for (TextOrder& order : g_orders.aText)
        order = TextOrder();
    g_orders.nStamp = nStamp;
}

std::string_view DisplayText(CAlbum& album, int nColumn)
{
    FillDisplayTexts(album);
    return (nColumn >= 0 && nColumn < ALBUM_COLUMNS) ? album.m_astrDisplay[static_cast<std::size_t>(nColumn)]
                                                     : std::string_view();
}

void MakeTextOrder(TextOrder& order, int nColumn)
{
    // The folded texts side by side in one buffer: no allocation per album.
    const std::size_t n = g_orders.vecAlbums.size();
    std::vector<std::uint32_t> vecEnds(n);
    std::string strKeys;
    for (std::size_t i = 0; i < n; ++i) {
        Text::AppendFold(strKeys, DisplayText(*g_orders.vecAlbums[i], nColumn));
        vecEnds[i] = static_cast<std::uint32_t>(strKeys.size());
    }
    auto key = [&](std::uint32_t i) {
        const std::uint32_t nStart = i ? vecEnds[i - 1] : 0;
        return std::string_view(strKeys.data() + nStart, vecEnds[i] - nStart);
    };
    order.vecOrder.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        order.vecOrder[i] = static_cast<std::uint32_t>(i);
    // Table indexes follow the ids, so the index breaks ties by id.
    std::sort(order.vecOrder.begin(), order.vecOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int nCmp = key(a).compare(key(b));
        return nCmp != 0 ? nCmp < 0 : a < b;
    });
    order.vecRank.resize(n);
    std::uint32_t nRank = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i && key(order.vecOrder[i]) != key(order.vecOrder[i - 1]))
            ++nRank;
        order.vecRank[order.vecOrder[i]] = nRank;
    }
    order.nStamp = g_orders.nStamp;
}

bool IsTextColumn(int nColumn)
{
    return nColumn >= 0 && nColumn < ALBUM_COLUMNS && !IsNumericColumn(nColumn);
}

const TextOrder& EnsureTextOrder(int nColumn)
{
    TextOrder& order = g_orders.aText[static_cast<std::size_t>(nColumn)];
    if (order.nStamp == g_orders.nStamp)
        return order;
    // The first sort by text after a change makes the orders of every text
    // column at once, side by side, so no later first sort by another
    // column waits for its own. The texts are filled here first; the
    // threads only read them.
    for (CAlbum* p : g_orders.vecAlbums)
        FillDisplayTexts(*p);
    std::vector<std::thread> vecThreads;
    for (int c = 0; c < ALBUM_COLUMNS; ++c) {
        TextOrder& other = g_orders.aText[static_cast<std::size_t>(c)];
        if (c != nColumn && IsTextColumn(c) && other.nStamp != g_orders.nStamp) {
            try {
                vecThreads.emplace_back([&other, c] { MakeTextOrder(other, c); });
            } catch (const std::system_error&) {
                MakeTextOrder(other, c);  // no thread to be had: here
            }
        }
    }
    MakeTextOrder(order, nColumn);
    for (std::thread& th : vecThreads)
        th.join();
    return order;
}

bool InTable(const CAlbum* p)
{
    return p && p->m_nTableIndex < g_orders.vecAlbums.size() && g_orders.vecAlbums[p->m_nTableIndex] == p;
}

// Sorts by the column's table order; false when an album of the list is
// not in the table (or is listed twice), which the caller sorts itself.
template <typename Container>
bool SortByTableOrder(Container& albums, int nColumn, bool bAscending)
{
    if (g_mapAlbums.empty())
        return false;
    EnsureAlbumTable();
    const std::size_t nTable = g_orders.vecAlbums.size();
    if (albums.size() * 8 >= nTable) {
        // A large part of the table: walk the table's order and keep the
        // albums of the list (one pass over them, which reads each album).
        std::vector<unsigned char>& vecMark = g_orders.vecMark;
        vecMark.assign(nTable, 0);
        // Each album is a cache miss of its own: ask for those ahead early.
        constexpr std::size_t AHEAD = 16;
        auto itAhead = albums.begin();
        for (std::size_t i = 0; i < AHEAD && itAhead != albums.end(); ++i)
            __builtin_prefetch(&(*itAhead++)->m_nTableIndex);
        for (const CAlbum* p : albums) {
            if (itAhead != albums.end())
                __builtin_prefetch(&(*itAhead++)->m_nTableIndex);
            if (!InTable(p) || vecMark[p->m_nTableIndex])
                return false;
            vecMark[p->m_nTableIndex] = 1;
        }
        const TextOrder& order = EnsureTextOrder(nColumn);
        auto itOut = albums.begin();
        auto take = [&](std::uint32_t i) {
            if (vecMark[i])
                *itOut++ = g_orders.vecAlbums[i];
        };
        if (bAscending) {
            for (std::uint32_t i : order.vecOrder)
                take(i);
        } else {
            // Runs of equal texts from the last, each in id order.
            std::size_t nEnd = nTable;
            while (nEnd > 0) {
                std::size_t nStart = nEnd - 1;
                const std::uint32_t nRank = order.vecRank[order.vecOrder[nStart]];
                while (nStart > 0 && order.vecRank[order.vecOrder[nStart - 1]] == nRank)
                    --nStart;
                for (std::size_t k = nStart; k < nEnd; ++k)
                    take(order.vecOrder[k]);
                nEnd = nStart;
            }
        }
        return true;
    }
    for (const CAlbum* p : albums)
        if (!InTable(p))
            return false;
    const TextOrder& order = EnsureTextOrder(nColumn);
    std::vector<std::uint64_t> vecKeys;
    vecKeys.reserve(albums.size());
    for (const CAlbum* p : albums) {
        const std::uint32_t nRank = order.vecRank[p->m_nTableIndex];
        vecKeys.push_back((static_cast<std::uint64_t>(bAscending ? nRank : ~nRank) << 32) | p->m_nTableIndex);
    }
    std::sort(vecKeys.begin(), vecKeys.end());
    if (std::adjacent_find(vecKeys.begin(), vecKeys.end()) != vecKeys.end())
        return false;
    for (std::size_t i = 0; i < vecKeys.size(); ++i)
        albums[i] = g_orders.vecAlbums[static_cast<std::uint32_t>(vecKeys[i])];
    return true;
}

template <typename Container>
void SortAlbumsIn(Container& albums, int nColumn, bool bNumeric, bool bAscending)
{
    // Equal keys keep the order of the album ids, in either direction.
    if (bNumeric) {
        struct Key { std::int64_t n; std::int32_t lId; CAlbum* p; };
        std::vector<Key> vec;
        vec.reserve(albums.size());
        for (CAlbum* p : albums)
            vec.push_back({AlbumColumnNumber(*p, nColumn), p->m_lId, p});
        std::sort(vec.begin(), vec.end(), [bAscending](const Key& a, const Key& b) {
            if (a.n != b.n)
                return bAscending ? a.n < b.n : b.n < a.n;
            return a.lId < b.lId;
        });
        for (std::size_t i = 0; i < vec.size(); ++i)
            albums[i] = vec[i].p;
        return;
    }
    if (SortByTableOrder(albums, nColumn, bAscending))
        return;
    // Folded once per album; byte order of folded texts is the no-case order.
    struct Key { std::string str; std::int32_t lId; CAlbum* p; };
    std::vector<Key> vec;
    vec.reserve(albums.size());
    for (CAlbum* p : albums)
        vec.push_back({Text::Fold(DisplayText(*p, nColumn)), p->m_lId, p});
    std::sort(vec.begin(), vec.end(), [bAscending](const Key& a, const Key& b) {
        const int nCmp = a.str.compare(b.str);
        if (nCmp != 0)
            return bAscending ? nCmp < 0 : nCmp > 0;
        return a.lId < b.lId;
    });
    for (std::size_t i = 0; i < vec.size(); ++i)
        albums[i] = vec[i].p;
}

} // namespace

void SortAlbums(std::vector<CAlbum*>& vecAlbums, int nColumn, bool bNumeric, bool bAscending)
{
    SortAlbumsIn(vecAlbums, nColumn, bNumeric, bAscending);
}

void SortAlbums(std::deque<CAlbum*>& dqAlbums, int nColumn, bool bNumeric, bool bAscending)
{
    SortAlbumsIn(dqAlbums, nColumn, bNumeric, bAscending);
}
