#pragma once
// The shell's own settings groups, in the settings file the plug-in writes
// too. The plug-in keeps its own copy of the file in memory and writes it
// whole, so the shell writes its groups through WriteShellSettings: the
// plug-in writes out what it holds, the file is read afresh, the writers
// registered here add their values, it is written at once and the plug-in
// reads it again (IShellCommands::SyncSettingsFile), so its next write keeps
// them. The window writes them again after the plug-in's Terminate.

#include "host/api/ReplayGain.h"

#include <functional>
#include <optional>
#include <string>

#define SHELL_SETTINGS_ROOT "Software\\Brackwater\\Sleevery\\2.0\\"

// Adds a group's writer (a function that sets its values in the registry);
// every writer runs on each WriteShellSettings.
void RegisterShellSettingsWriter(const std::string& strGroup, std::function<void()> fnWrite);
// Reads the file afresh, runs every writer and writes the file. False when
// it could not be written. While a plug-in runs, fnBefore has it write out
// what it holds and fnAfter has it read the file afresh.
bool WriteShellSettings();
void SetShellSettingsPeer(std::function<void()> fnBefore, std::function<void()> fnAfter);

// The library the shell opens when its command line names none.
struct LibrarySettings {
    // "" (none chosen yet), "folders" or "mpd".
    std::string strHost;
    // The MPD server as "HOST:PORT" or a socket path; never its password.
    std::string strMpdAddress;
};
LibrarySettings ReadLibrarySettings();
// Keeps the choice (and writes the file, see WriteShellSettings).
void KeepLibrarySettings(const LibrarySettings& settings);

// The main window as it was left: its normal size and place, whether it was
// maximized, whether the menu bar showed. nWidth 0: none kept yet; the place
// only where the window system lets a program place itself (X11).
struct WindowSettings {
    int nWidth = 0;
    int nHeight = 0;
    bool bHasPlace = false;
    int nX = 0;
    int nY = 0;
    bool bMaximized = false;
    bool bMenuBar = true;
};
WindowSettings ReadWindowSettings();
void KeepWindowSettings(const WindowSettings& settings);

// The Database group's "LastUsed" as the file holds it now; "" when absent.
std::string StoredLastUsedDatabase();

// The Playback group: "ReplayGain" (0 Off, 1 Track, 2 Album, 3 Auto; default
// Auto), "PreAmp" (dB, -15 to 15, default 0) and "PreventClipping" (default
// on). pbStored, when given, tells whether the file holds a "ReplayGain"
// value: MPD gets the mode only once the user has chosen one.
ReplayGainOptions ReadPlaybackSettings(bool* pbStored = nullptr);
// Keeps the values (and writes the file, see WriteShellSettings).
void KeepPlaybackSettings(const ReplayGainOptions& options);
