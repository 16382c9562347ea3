#include "database/Records.h"

#include "platform/Locale.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>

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

void FillDisplayTexts(CAlbum& album)
{
    if (album.m_bDisplayValid)
        return;
    auto& a = album.m_astrDisplay;
    char sz[64];
    a[COL_ALBUM] = album.m_strName;
    a[COL_ARTIST] = album.m_pArtist ? album.m_pArtist->m_strName : std::string();
    a[COL_TRACKS] = std::to_string(album.m_mapTracks.size());
    const std::int32_t l = album.m_lDuration;
    std::snprintf(sz, sizeof sz, "%02d:%02d:%02d", l / 3600, (l / 60) % 60, l % 60);
    a[COL_DURATION] = sz;
    a[COL_MINBITRATE] = std::to_string(album.m_lMinBitrate);
    a[COL_MAXBITRATE] = std::to_string(album.m_lMaxBitrate);
    a[COL_BITRATEMATCH] = album.m_lMinBitrate == album.m_lMaxBitrate ? "" : "No";
    a[COL_GENRE] = album.m_strGenre;
    a[COL_YEAR] = album.m_lYear == 0 ? std::string("No Year") : std::to_string(album.m_lYear);
    a[COL_TYPE] = album.m_strType;
    a[COL_RANK] = album.m_lRank < 1 ? std::string() : std::to_string(album.m_lRank);
    a[COL_FAVOURITE] = (album.m_dwFlags & AF_FAVOURITE) ? "Yes" : "";
    a[COL_NEW] = (album.m_dwFlags & AF_NEW) ? FormatNewDate(album.m_lNewDate) : std::string();
    a[COL_COMPILATION] = (album.m_dwFlags & AF_COMPILATION) ? "Yes" : "";
    a[COL_PATH] = album.m_strAlbumPath;
    a[COL_ARTWORK] = (album.m_dwFlags & AF_INTERNALIMAGE) ? std::string("(Internal Image)")
                                                         : album.m_strImagePath;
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
        const std::string& s = (nColumn >= 0 && nColumn < ALBUM_COLUMNS) ? p->m_astrDisplay[nColumn]
                                                                         : std::string();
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
