// The Balloon and Hooks values of the Options sheet: the balloon module's
// and the hook module's settings. The balloon picture options also go to
// the artwork lists, which make the balloon list from them.

#include "dialogs/OptionsLinks.h"

#include "core/HooksSettings.h"
#include "tokens/TokenParser.h"
#include "views/BalloonTips.h"

// The token texts are set here and the other defaults in the class, so the header does not need
// the token constants.
CBalloonOptionValues::CBalloonOptionValues()
    : m_strHeadingTokens(DEFAULT_HEADING_TOKENS), m_strTrackTokens(DEFAULT_TRACK_TOKENS)
{
}

CHooksOptionValues::CHooksOptionValues()
    : m_strHotKey1Tokens(DEFAULT_HOTKEY1_TOKENS), m_strHotKey2Tokens(DEFAULT_HOTKEY2_TOKENS)
{
}

// The copy is independent of the live group: changing it has no effect until it is given to
// SetBalloonOptionValues.
CBalloonOptionValues GetBalloonOptionValues()
{
    const CBalloonSettings& s = BalloonSettings();
    CBalloonOptionValues values;
    values.m_bEnabled = s.m_bEnabled;
    values.m_bShowArtwork = s.m_bShowArtwork;
    values.m_nWidth = s.m_nWidth;
    values.m_nHeight = s.m_nHeight;
    values.m_nDelay = s.m_nDelay;
    values.m_strHeadingTokens = s.m_strHeadingTokens;
    values.m_strTrackTokens = s.m_strTrackTokens;
    return values;
}

// Overwrites all seven values, so a caller starts from GetBalloonOptionValues and changes what it
// wants, as ApplyOptionsValues does.
void SetBalloonOptionValues(const CBalloonOptionValues& values)
{
    CBalloonSettings& s = BalloonSettings();
    s.m_bEnabled = values.m_bEnabled;
    s.m_bShowArtwork = values.m_bShowArtwork;
    s.m_nWidth = values.m_nWidth;
    s.m_nHeight = values.m_nHeight;
    s.m_nDelay = values.m_nDelay;
    s.m_strHeadingTokens = values.m_strHeadingTokens;
    s.m_strTrackTokens = values.m_strTrackTokens;
    // Takes no argument and so depends on what is stored; it must stay after the assignments.
    PassBalloonArtworkOptions();
}

CHooksOptionValues GetHooksOptionValues()
{
    const CHooksSettings& s = HooksSettings();
    CHooksOptionValues values;
    values.m_bEnableMM = s.m_bEnableMM;
    values.m_bEnableHK = s.m_bEnableHK;
    values.m_strHotKey1Tokens = s.m_strHotKey1Tokens;
    values.m_strHotKey2Tokens = s.m_strHotKey2Tokens;
    return values;
}

// Only stores. Nothing is started or stopped here, which fits the Hotkeys page, where the options
// are announced for the next start.
void SetHooksOptionValues(const CHooksOptionValues& values)
{
    CHooksSettings& s = HooksSettings();
    s.m_bEnableMM = values.m_bEnableMM;
    s.m_bEnableHK = values.m_bEnableHK;
    s.m_strHotKey1Tokens = values.m_strHotKey1Tokens;
    s.m_strHotKey2Tokens = values.m_strHotKey2Tokens;
}
