#pragma once
// The Balloon and Hooks settings as the Options sheet reads and writes
// them. Their groups belong to the balloon and hook modules; this is the
// one place the sheet meets them.

#include <cstdint>
#include <string>

struct CBalloonOptionValues {
    bool m_bEnabled = true;          // "Enabled"
    bool m_bShowArtwork = true;      // "ShowArtwork"
    std::int32_t m_nWidth = 64;      // "Width"
    std::int32_t m_nHeight = 64;     // "Height"
    std::int32_t m_nDelay = 2000;    // "Delay"
    std::string m_strHeadingTokens;  // "HeadingTokens"
    std::string m_strTrackTokens;    // "TrackTokens"
    CBalloonOptionValues();
};

struct CHooksOptionValues {
    bool m_bEnableMM = false;        // "EnableMM"
    bool m_bEnableHK = false;        // "EnableHK"
    std::string m_strHotKey1Tokens;  // "HotKey1Tokens"
    std::string m_strHotKey2Tokens;  // "HotKey2Tokens"
    CHooksOptionValues();
};

CBalloonOptionValues GetBalloonOptionValues();
void SetBalloonOptionValues(const CBalloonOptionValues& values);
CHooksOptionValues GetHooksOptionValues();
void SetHooksOptionValues(const CHooksOptionValues& values);
