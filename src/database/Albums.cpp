#include "database/Records.h"

#include "platform/Locale.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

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
    const std::size_t nWords = ALBUM_COLUMNS + (nChars + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t);
    std::unique_ptr<std::uint32_t[]> pBlock(new std::uint32_t[nWords]);
    char* pChars = reinterpret_cast<char*>(pBlock.get() + ALBUM_COLUMNS);
    std::uint32_t nEnd = 0;
    for (std::size_t i = 0; i < ALBUM_COLUMNS; ++i) {
        if (!aTexts[i].empty())
            std::memcpy(pChars + nEnd, aTexts[i].data(), aTexts[i].size());
        nEnd += static_cast<std::uint32_t>(aTexts[i].size());
        pBlock[i] = nEnd;
    }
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
    case COL_BITRATEMATCH: return album.m_lMinBitrate == album.m_lMaxBitrate ? 1 : 0;
    case COL_YEAR: return album.m_lYear;
    case COL_RANK: return album.m_lRank;
    case COL_FAVOURITE: return album.m_dwFlags & AF_FAVOURITE;
    case COL_NEW: return (album.m_dwFlags & AF_NEW) ? album.m_lNewDate : 0;
    case COL_COMPILATION: return album.m_dwFlags & AF_COMPILATION;
    default: return 0;
    }
}

namespace {

template <typename Container>
void SortAlbumsIn(Container& albums, int nColumn, bool bNumeric, bool bAscending)
{
    if (bNumeric) {
        struct Key { std::int64_t n; CAlbum* p; };
        std::vector<Key> vec;
        vec.reserve(albums.size());
        for (CAlbum* p : albums)
            vec.push_back({AlbumColumnNumber(*p, nColumn), p});
        std::sort(vec.begin(), vec.end(), [bAscending](const Key& a, const Key& b) {
            return bAscending ? a.n < b.n : b.n < a.n;
        });
        for (std::size_t i = 0; i < vec.size(); ++i)
            albums[i] = vec[i].p;
        return;
    }
    // Folded once per album; byte order of folded texts is the no-case order.
    struct Key { std::string str; CAlbum* p; };
    std::vector<Key> vec;
    vec.reserve(albums.size());
    for (CAlbum* p : albums) {
        FillDisplayTexts(*p);
        const std::string_view s = (nColumn >= 0 && nColumn < ALBUM_COLUMNS)
                                       ? p->m_astrDisplay[static_cast<std::size_t>(nColumn)]
                                       : std::string_view();
        vec.push_back({Text::Fold(s), p});
    }
    std::sort(vec.begin(), vec.end(), [bAscending](const Key& a, const Key& b) {
        return bAscending ? a.str < b.str : b.str < a.str;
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
