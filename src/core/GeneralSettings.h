#pragma once
// The General settings group, and the order in which every other group and
// the panes are loaded and saved with it.
//
// Loading: defaults, the General values, then the panes' settings, then the
// groups "Artwork", "Database", "Balloon", "Hooks" in that order. Saving:
// the General values, the same groups in the same order, then the panes.
// A module hooks its group in with RegisterSettingsGroup (any time before
// the load); the controller hooks in the panes with SetPaneSettingsHooks.

#include "core/RegSettings.h"

#include <functional>
#include <string>

#define GENERAL_KEY SETTINGS_ROOT "General\\"

// Reads the General group into Core() and loads the other groups.
void LoadGeneralSettings();
// Writes the General group from Core() and saves the other groups and panes.
void SaveGeneralSettings();

// Registers (or replaces) the load and save of a group. Known groups run in
// the fixed order above; others follow in the order they were registered.
void RegisterSettingsGroup(const std::string& strGroup, std::function<void()> fnLoad,
                           std::function<void()> fnSave);
void UnregisterSettingsGroup(const std::string& strGroup);

// fnLoad asks every registered pane to load its settings; fnSave calls
// SaveSettings of every pane in key order. Empty functions: no panes.
void SetPaneSettingsHooks(std::function<void()> fnLoad, std::function<void()> fnSave);
