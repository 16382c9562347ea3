#include "app/shell/ShellSettings.h"

#include "core/RegSettings.h"
#include "plugin/RegistryAccess.h"

#include <map>
#include <mutex>

namespace {

constexpr const char* kLibraryKey = SHELL_SETTINGS_ROOT "Library";
constexpr const char* kPlaybackKey = SHELL_SETTINGS_ROOT "Playback";
constexpr double kPreAmpLimitDb = 15;

struct Writers {
    std::mutex mutex;
    std::map<std::string, std::function<void()>> map;
};

Writers& ShellWriters()
{
    static Writers s_writers;
    return s_writers;
}

LibrarySettings& KeptLibrary()
{
    static LibrarySettings s_settings = ReadLibrarySettings();
    return s_settings;
}

} // namespace

void RegisterShellSettingsWriter(const std::string& strGroup, std::function<void()> fnWrite)
{
    Writers& writers = ShellWriters();
    std::lock_guard<std::mutex> lock(writers.mutex);
    writers.map[strGroup] = std::move(fnWrite);
}

bool WriteShellSettings()
{
    Writers& writers = ShellWriters();
    std::lock_guard<std::mutex> lock(writers.mutex);
    Registry::Reload();
    for (const auto& [strGroup, fnWrite] : writers.map)
        if (fnWrite)
            fnWrite();
    return Registry::Flush();
}

LibrarySettings ReadLibrarySettings()
{
    LibrarySettings settings;
    if (auto str = RegGetString(Registry::Root::CurrentUser, kLibraryKey, "Host");
        str && (*str == "folders" || *str == "mpd"))
        settings.strHost = *str;
    if (auto str = RegGetString(Registry::Root::CurrentUser, kLibraryKey, "MpdAddress"))
        settings.strMpdAddress = *str;
    return settings;
}

void KeepLibrarySettings(const LibrarySettings& settings)
{
    KeptLibrary() = settings;
    RegisterShellSettingsWriter("Library", [] {
        const LibrarySettings& kept = KeptLibrary();
        RegCreateKey(Registry::Root::CurrentUser, kLibraryKey);
        RegSetString(Registry::Root::CurrentUser, kLibraryKey, "Host", kept.strHost);
        RegSetString(Registry::Root::CurrentUser, kLibraryKey, "MpdAddress", kept.strMpdAddress);
    });
    WriteShellSettings();
}

std::string StoredLastUsedDatabase()
{
    return RegGetString(Registry::Root::CurrentUser, SHELL_SETTINGS_ROOT "Database", "LastUsed").value_or("");
}

ReplayGainOptions ReadPlaybackSettings(bool* pbStored)
{
    ReplayGainOptions options;
    CRegSettings reg;
    const bool bKey = reg.SetRoot(Registry::Root::CurrentUser) && reg.SetKey(kPlaybackKey, false);
    if (pbStored)
        *pbStored = bKey && reg.GetValueType("ReplayGain") != 0;
    if (!bKey)
        return options;
    options.mode = static_cast<ReplayGainMode>(reg.ReadChoice("ReplayGain", int(options.mode), {0, 1, 2, 3}));
    options.dPreAmpDb = reg.ReadDouble("PreAmp", options.dPreAmpDb, -kPreAmpLimitDb, kPreAmpLimitDb);
    options.bPreventClipping = reg.ReadNumber("PreventClipping", options.bPreventClipping ? 1 : 0) != 0;
    return options;
}

void KeepPlaybackSettings(const ReplayGainOptions& options)
{
    RegisterShellSettingsWriter("Playback", [options] {
        CRegSettings reg;
        if (!reg.SetRoot(Registry::Root::CurrentUser) || !reg.SetKey(kPlaybackKey, true))
            return;
        reg.WriteNumber("ReplayGain", int(options.mode));
        reg.WriteDouble("PreAmp", options.dPreAmpDb);
        reg.WriteFlag("PreventClipping", options.bPreventClipping);
    });
    WriteShellSettings();
}
