#include "database/Records.h"

#include "platform/Text.h"
#include "plugin/SleeveryCore.h"

#include <algorithm>

CTrackTable g_mapTracks;
std::vector<CTrack> g_vecSortTracks;

CTrack* FindTrack(std::int32_t lId)
{
    auto it = g_mapTracks.find(lId);
    return it == g_mapTracks.end() ? nullptr : it->second.get();
}

CTrack* FindTrackByFile(MJFilePtr pMJFile)
{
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
    if (!bSortByLocation || vecTracks.size() < 2)
        return;

    // Keys read from the host once per track, folded once.
    struct Key {
        std::string strFolded;
        std::int32_t nTrack;
        CTrack* pTrack;
    };
    std::vector<Key> vecKeys;
    vecKeys.reserve(vecTracks.size());
    for (CTrack* pTrack : vecTracks) {
        if (pTrack->m_pMJFile)
            vecKeys.push_back({Text::Fold(FileGetFilename(pTrack->m_pMJFile)),
                               FileGetTrackNumber(pTrack->m_pMJFile), pTrack});
        else
            vecKeys.push_back({std::string(), 0, pTrack});
    }
    std::sort(vecKeys.begin(), vecKeys.end(), [](const Key& a, const Key& b) {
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
