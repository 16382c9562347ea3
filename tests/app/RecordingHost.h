#pragma once
// A small host that records the playing-list and playback calls the
// controller makes, in order, as text.

#include "host/api/HostApi.h"

#include <memory>
#include <string>
#include <vector>

// One file of the library: its path, artist, album, title and track number.
struct RecordingFile {
    std::string strPath, strArtist, strAlbum, strName;
    std::int32_t nTrack = 0;
};

class CRecordingHost : public MJHost, public std::enable_shared_from_this<CRecordingHost> {
public:
    std::vector<RecordingFile> m_vecLibrary;
    std::vector<std::string> m_vecCalls;
    std::vector<std::string> m_vecPlaylist;
    std::int32_t m_nPosition = -1;
    std::int32_t m_nState = 0;
    std::int32_t m_nSkinActive = 0;
    // Delay of a library search (a slow host).
    int m_nSearchDelayMs = 0;

    MJPlaybackPtr GetPlayback() override;
    MJFileListPtr Search(const std::string& strCriteria) override;
    MJCurrentPlaylistPtr GetCurrentPlaylist() override;
    MJFilePtr GetFileByName(const std::string& strPath) override;
    void SkinSwitch(std::int32_t nOn) override { m_vecCalls.push_back("SkinSwitch(" + std::to_string(nOn) + ")"); }
    std::int32_t SkinWindow(HostWindow, std::int32_t) override { return m_nSkinActive; }
    std::int32_t GetSkinColor(const std::string&, const std::string&) override { return -1; }

    // Calls since the last Take, then forgets them.
    std::vector<std::string> Take();
};
