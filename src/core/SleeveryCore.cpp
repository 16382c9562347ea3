#include "core/SleeveryCore.h"

void CSleeveryCore::SetGeneralDefaults()
{
    m_nLastPane = 3000;
    m_bSupportSkinning = true;
    m_bMoveThe = true;
    m_bSortTracksByLocation = true;
    m_bDisableNotes = true;
    m_bFirstTime = true;
    m_strArtistFirstNames.clear();
    m_strTileViewTokens = TILE_VIEW_TOKENS_DEFAULT;
    m_nTileWidth = 364;
    m_strIconViewTokens = ICON_VIEW_TOKENS_DEFAULT;
    m_nIconCaptionHeight = 50;
    m_bIconCaptionCentred = false;
}

// Weak: the plug-in's controller is the instance in the program; headless
// tools and tests get this one.
__attribute__((weak)) CSleeveryCore& Core()
{
    static CSleeveryCore s_core;
    return s_core;
}
