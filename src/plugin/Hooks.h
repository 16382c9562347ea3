#pragma once
// The global key hooks: the keyboard's media keys reach the host from
// whatever application has the focus, and Ctrl+Alt+F11 / Ctrl+Alt+F12 put
// a text about the playing track on the clipboard. The two texts are kept
// up to date from the host's playing list on the main frame's timer.

#include "core/HooksSettings.h"
#include "tokens/TokenParser.h"

#include <cstdint>
#include <string>

// Start-up and shut-down of the controller. The settings take effect here
// only; a key a setting leaves off is never grabbed.
void InstallHooks();
void RemoveHooks();
// Whether each hook holds its keys now.
bool IsMMHookInstalled();
bool IsHKHookInstalled();

// "EnableHK", for the main frame's timer.
bool HotkeysEnabled();
// Remakes the two texts when the host moved to another file.
void UpdateHotkeyTexts();
// Forgets the file the texts were made for (tests, a new host).
void ForgetHotkeyFile();

// ---------------------------------------------------------------------------
// The hook procedures, called with each key event of the grabbed keys.

// Media commands, as the application commands number them.
inline constexpr int APPCOMMAND_MEDIA_NEXTTRACK = 11;
inline constexpr int APPCOMMAND_MEDIA_PREVIOUSTRACK = 12;
inline constexpr int APPCOMMAND_MEDIA_STOP = 13;
inline constexpr int APPCOMMAND_MEDIA_PLAY_PAUSE = 14;

// The host window's object name, and the object names of its playback
// controls by command.
inline constexpr const char* HOST_WINDOW_NAME = "MJFrame";
const char* HostControlName(int nCommand);

// Forwards one of the four media commands to the host; other commands are
// passed over. Returns whether it was one of the four. Never throws.
bool MMCallback(int nCommand);

inline constexpr int VK_F11 = 0x7A;
inline constexpr int VK_F12 = 0x7B;

// One press or release of F11 or F12 (nCode 0 = an action), bAlt whether
// Alt is part of the event; Control is read as it is now. With both, every
// other event copies text 1 (F11) or 2 (F12) to the clipboard, starting
// with the first. Returns whether it copied.
bool KeybCallback(int nCode, int nVirtualKey, bool bAlt);
// The same with Control as the event had it (the grabbed X keys).
bool KeybCallback(int nCode, int nVirtualKey, bool bAlt, bool bControl);
// The toggle between the events of one press (tests).
int HotkeyToggle();
void ResetHotkeyToggle();
