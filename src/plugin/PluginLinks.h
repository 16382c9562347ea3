#pragma once
// The controller's links to the modules around it: settings groups, host
// values, host colours, the database commands, hooks, dialogs and export.
// Each link calls its module when that module is part of the build and
// otherwise does what an absent module implies (nothing, or the default).

#include "core/SkinColoursQt.h"
#include "core/Version.h"
#include "controls/Widgets.h"

#include <QtGui/QColor>
#include <QtGui/QFont>

#include <optional>
#include <string>

class CPaneLog;

// Settings: the General group with every other group, and the panes'.
void LoadAllSettings();
void SaveAllSettings();
// The host's cover-art folder into Core().m_strMJArtworkDir.
void ReadHostArtworkDir();
// The host's stored list font ("LastFont"), when there is a usable one.
std::optional<QFont> ReadHostListFont();

// Database settings and commands.
std::string LastUsedDatabase();
bool LoadLastAtStartup();
void OpenDatabaseCommand(const std::string& strPath, bool bOpenDirectly);
void NewDatabaseCommand();
// Sets "LastUsed" and builds (bBuild) or loads that database directly.
bool StartDatabaseCommand(const std::string& strPath, bool bBuild);
// Update Database: builds the current database again with the Database
// settings, keeping the albums' marks and marking new albums New, without
// the wizard. False, with a message, when there is none or a worker runs.
bool UpdateDatabaseCommand();
// True while a build, a load or the background picture loading runs.
bool PluginBusy();

// System-wide keys.
void InstallKeyHooks();
void RemoveKeyHooks();
bool HotkeysEnabled();
void UpdateHotkeyTexts();

// Dialogs and export. The two dialogs are optional parts of the library;
// their buttons stay disabled while a dialog is not built in.
bool HasOptionsDialog();
bool HasAboutBox();
void ShowOptionsCommand();
void AboutCommand();
// Exports a pane's list: "SleeveryData" for album details, "SleeveryLog"
// for the activity log.
void ExportListCommand(std::int32_t nPaneKey);

// Routes the log functions to the pane (null: lines are dropped).
void InstallLogSink(CPaneLog* pPane);

// Message boxes of the plug-in: Qt boxes owned by g_hwndMain, unless a
// handler is installed already (tests) or the run is unattended
// (SLEEVERY_UNATTENDED set: answered on stderr).
void InstallMessageBoxHandler();
