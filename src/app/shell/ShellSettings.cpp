#include "app/shell/ShellSettings.h"

#include "plugin/RegistryAccess.h"

#include <map>
#include <mutex>

namespace {

constexpr const char* kLibraryKey = SHELL_SETTINGS_ROOT "Library";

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
