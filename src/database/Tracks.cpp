/*
 * Looks up tracks in the global table by id or host path, lists an album's tracks in disc order,
 * and builds the labelled rows of a track's details. The lookups hand out bare pointers while the
 * table keeps ownership, so a pointer is good only as long as its record stays in the table. Sort
 * keys and detail values are read from the host file at each call and not stored here. The two
 * rows that change on playing come from one function, which callers can also use alone to refresh
 * them.
 */
#include "database/Records.h"

#include "platform/Text.h"
#include "core/SleeveryCore.h"

#include <algorithm>
#include <iterator>

CTrackTable g_mapTracks;

CTrack* FindTrack(std::int32_t lId)
{
    auto it = g_mapTracks.find(lId);
    return it == g_mapTracks.end() ? nullptr : it->second.get();
}

// Compares host paths in ascending id, so the cost grows with the table, and the lowest id wins if
// two tracks share a path. A track without a host file is passed over, even when its m_strFilename
// would match.
CTrack* FindTrackByFile(MJFilePtr pMJFile)
{
    // The path is copied out first, because pMJFile holds nothing after the reset.
    const std::string strPath = FileGetFilename(pMJFile);
    pMJFile.reset();
    for (auto& [lId, pTrack] : g_mapTracks) {
        if (pTrack->m_pMJFile && FileGetFilename(pTrack->m_pMJFile) == strPath)
            return pTrack.get();
    }
    return nullptr;
}

void GetAlbumTracks(const CAlbum& album, std::vector<CTrack*>& vecTracks, bool bSortByLocation)
{
    vecTracks.clear();
    vecTracks.reserve(album.m_mapTracks.size());
    for (auto& [lId, pTrack] : album.m_mapTracks)
        vecTracks.push_back(pTrack);
    // None or one track is already in order, so the host is not asked for any keys.
    if (vecTracks.size() < 2)
        return;

    // Disc first, then (by location) the path, then the track number. Ids
    // follow track numbers, so an album without disc tags keeps its id
    // order unless sorted by location. Keys are read from the host once per
    // track, folded once; a track whose host file is missing takes the key
    // of the track before it, so it stays behind that one.
    struct Key {
        std::int32_t nDisc = 0;
        std::string strFolded;
        std::int32_t nTrack = 0;
        CTrack* pTrack = nullptr;
    };
    std::vector<Key> vecKeys;
    vecKeys.reserve(vecTracks.size());
    for (CTrack* pTrack : vecTracks) {
        Key key;
        if (pTrack->m_pMJFile) {
            key.nDisc = FileGetDiscNumber(pTrack->m_pMJFile);
            if (bSortByLocation)
                key.strFolded = Text::Fold(FileGetFilename(pTrack->m_pMJFile));
            key.nTrack = FileGetTrackNumber(pTrack->m_pMJFile);
        } else if (!vecKeys.empty()) {
            // For ids 1 (disc 2, track 1), 2 (no host file) and 3 (disc 1, track 1), id 2 copies
            // the key (2, 1) and the result is 3, 1, 2. A first track without a file keeps the
            // zero key.
            key = vecKeys.back();
        }
        key.pTrack = pTrack;
        vecKeys.push_back(std::move(key));
    }
    // Stable: equal keys keep their track-id order.
    std::stable_sort(vecKeys.begin(), vecKeys.end(), [](const Key& a, const Key& b) {
        if (a.nDisc != b.nDisc)
            return a.nDisc < b.nDisc;
        // Without sorting by location both strings are empty and compare equal, so the track
        // number decides.
        if (int n = a.strFolded.compare(b.strFolded))
            return n < 0;
        return a.nTrack < b.nTrack;
    });
    for (std::size_t i = 0; i < vecKeys.size(); ++i)
        vecTracks[i] = vecKeys[i].pTrack;
}

void GetAlbumTracks(const CAlbum& album, std::vector<CTrack*>& vecTracks)
{
    GetAlbumTracks(album, vecTracks, Core().m_bSortTracksByLocation);
}

std::string TrackDetailValue(const MJFilePtr& p, int nRow)
{
    if (!p)
        return {};
    if (nRow == TRACK_ROW_LASTPLAYED)
        return FileGetLastPlayedText(p);
    if (nRow == TRACK_ROW_PLAYCOUNT)
        return std::to_string(FileGetPlayCounter(p));
    return {};
}

std::vector<TrackDetailRow> GetTrackDetails(const MJFilePtr& p, const std::function<std::string(int)>& fnCachedText)
{
    static const char* const kLabels[] = {"Artist:",     "Album:",     "Track #:",   "Duration:", "Last Played:",
                                          "Play Count:", "Comments:",  "Lyrics:",    "Notes:",    "Year:",
                                          "Rating:",     "Custom 1:",  "Custom 2:",  "Custom 3:", "Filename:",
                                          "File Size:",  "Type:",      "Bitrate:"};
    std::vector<TrackDetailRow> vecRows;
    vecRows.reserve(std::size(kLabels));
    for (const char* szLabel : kLabels)
        vecRows.push_back({szLabel, std::string()});
    // The labels are already in place, so a caller can rely on 18 rows even without a file.
    if (!p)
        return vecRows;
    auto cached = [&](int nRow, std::string (*fnHost)(const MJFilePtr&)) {
        // When a cache function is given its answer is final: an empty text from it does not lead
        // to a read from the host.
        return fnCachedText ? fnCachedText(nRow) : fnHost(p);
    };
    vecRows[0].strValue = FileGetArtist(p);
    vecRows[1].strValue = FileGetAlbum(p);
    vecRows[2].strValue = std::to_string(FileGetTrackNumber(p));
    vecRows[3].strValue = FileGetDurationText(p);
    vecRows[TRACK_ROW_LASTPLAYED].strValue = TrackDetailValue(p, TRACK_ROW_LASTPLAYED);
    vecRows[TRACK_ROW_PLAYCOUNT].strValue = TrackDetailValue(p, TRACK_ROW_PLAYCOUNT);
    vecRows[6].strValue = cached(6, FileGetComment);
    vecRows[7].strValue = cached(7, FileGetLyrics);
    vecRows[8].strValue = cached(8, FileGetNotes);
    vecRows[9].strValue = std::to_string(FileGetYear(p));
    vecRows[10].strValue = std::to_string(FileGetRating(p));
    vecRows[11].strValue = cached(11, FileGetCustom1);
    vecRows[12].strValue = cached(12, FileGetCustom2);
    vecRows[13].strValue = cached(13, FileGetCustom3);
    vecRows[14].strValue = FileGetFilename(p);
    vecRows[15].strValue = FileGetFileSizeText(p);
    vecRows[16].strValue = FileGetType(p);
    vecRows[17].strValue = std::to_string(FileGetBitrate(p));
    return vecRows;
}
