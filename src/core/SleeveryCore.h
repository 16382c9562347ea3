#pragma once
// The window-free state of the process-wide controller: the host object, the
// General settings values, the host's cover-art folder, the first-names set
// and the flags the worker threads read. The controller of the plug-in
// builds on it; headless tools and tests use it alone.

#include "host/api/HostApi.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

struct CSleeveryCore {
    // Defaults of the two caption templates.
    static constexpr const char* TILE_VIEW_TOKENS_DEFAULT =
        "<Artist> - <Album> - <Year>\r\n  <Bitrate> kbps <Type>, <RankEx>, <New>, <Favourite>\r\n"
        "  <NumTracksEx>, <Duration>\r\n  <AlbumPath>";
    static constexpr const char* ICON_VIEW_TOKENS_DEFAULT =
        "<Album> - <Year>\r\n<Artist>\r\n(<Bitrate> kbps <Type>)";

    MJHostPtr m_pMJHost;
    std::recursive_mutex m_csPlaylist;
    std::atomic<bool> m_bShuttingDown{false};
    bool m_bSkinActive = false;
    std::string m_strMJArtworkDir;
    std::set<std::string> m_setFirstNames;

    // General group
    std::int32_t m_nLastPane = 3000;
    bool m_bSupportSkinning = true;
    bool m_bMoveThe = true;
    bool m_bSortTracksByLocation = true;
    bool m_bDisableNotes = true;
    bool m_bFirstTime = true;
    std::string m_strArtistFirstNames;
    std::string m_strTileViewTokens = TILE_VIEW_TOKENS_DEFAULT;
    std::int32_t m_nTileWidth = 364;
    std::string m_strIconViewTokens = ICON_VIEW_TOKENS_DEFAULT;
    std::int32_t m_nIconCaptionHeight = 50;
    bool m_bIconCaptionCentred = false;

    // Every General value to its default.
    void SetGeneralDefaults();
};

// The one instance.
CSleeveryCore& Core();
