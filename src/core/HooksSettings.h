#pragma once
// The Hooks settings group: which system-wide keys the hooks take and the
// two clipboard texts. The key hooks read it; the Options sheet edits it.

#include <string>

inline constexpr const char* DEFAULT_HOTKEY1_TOKENS =
    "/me is playing: <Name> - <Album>  [Time: <Duration> | <Bitrate> kbps <Type> | <FileSize>]";
// Plain text: the clipboard's reader shows no markup.
inline constexpr const char* DEFAULT_HOTKEY2_TOKENS = "Listening To: <Name> from <Album> by <Artist> (<Bitrate> kbps <Type>)";

// ---------------------------------------------------------------------------
// Hooks settings ("Software\Brackwater\Sleevery\2.0\Hooks\")

struct CHooksSettings {
    bool m_bEnableMM = false;  // "EnableMM": the media keys
    bool m_bEnableHK = false;  // "EnableHK": the clipboard hotkeys and their texts
    std::string m_strHotKey1Tokens = DEFAULT_HOTKEY1_TOKENS;  // "HotKey1Tokens", Ctrl+Alt+F11
    std::string m_strHotKey2Tokens = DEFAULT_HOTKEY2_TOKENS;  // "HotKey2Tokens", Ctrl+Alt+F12

    void SetDefaults() { *this = CHooksSettings(); }
};

CHooksSettings& HooksSettings();
void LoadHooksSettings();
void SaveHooksSettings();
