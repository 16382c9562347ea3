// The Balloon and Hooks values of the Options sheet. The balloon artwork
// values live with the artwork module, which builds the balloon image list
// from them; the rest is kept here until their modules hold them.

#include "dialogs/OptionsLinks.h"

#include "plugin/ArtworkLists.h"
#include "tokens/TokenParser.h"

namespace {

CBalloonOptionValues& BalloonStore()
{
    static CBalloonOptionValues s_values;
    return s_values;
}

CHooksOptionValues& HooksStore()
{
    static CHooksOptionValues s_values;
    return s_values;
}

} // namespace

CBalloonOptionValues::CBalloonOptionValues()
    : m_strHeadingTokens(DEFAULT_HEADING_TOKENS), m_strTrackTokens(DEFAULT_TRACK_TOKENS)
{
}

CHooksOptionValues::CHooksOptionValues()
    : m_strHotKey1Tokens(DEFAULT_HOTKEY1_TOKENS), m_strHotKey2Tokens(DEFAULT_HOTKEY2_TOKENS)
{
}

CBalloonOptionValues GetBalloonOptionValues()
{
    CBalloonOptionValues values = BalloonStore();
    const BalloonArtworkOptions artwork = GetBalloonArtworkOptions();
    values.m_bEnabled = artwork.m_bEnabled;
    values.m_bShowArtwork = artwork.m_bShowArtwork;
    values.m_nWidth = artwork.m_nWidth;
    values.m_nHeight = artwork.m_nHeight;
    return values;
}

void SetBalloonOptionValues(const CBalloonOptionValues& values)
{
    BalloonStore() = values;
    BalloonArtworkOptions artwork;
    artwork.m_bEnabled = values.m_bEnabled;
    artwork.m_bShowArtwork = values.m_bShowArtwork;
    artwork.m_nWidth = values.m_nWidth;
    artwork.m_nHeight = values.m_nHeight;
    SetBalloonArtworkOptions(artwork);
}

CHooksOptionValues GetHooksOptionValues()
{
    return HooksStore();
}

void SetHooksOptionValues(const CHooksOptionValues& values)
{
    HooksStore() = values;
}
