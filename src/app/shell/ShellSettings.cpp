/*
 * Reads and writes the shell's Window, Library and Playback groups in a registry-like store. Each
 * Keep function registers a writer for its group and then calls WriteShellSettings, which reloads
 * the store, runs all registered writers and flushes. Reloading comes before the writers because
 * it would otherwise replace the values they set. Writers stay registered, so a group once kept is
 * written again at each later write, whichever group caused it. The Read functions go straight to
 * the store and do not consult the kept values.
 */
#include "app/shell/ShellSettings.h"

#include "core/RegSettings.h"
#include "plugin/RegistryAccess.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace {

constexpr const char* kLibraryKey = SHELL_SETTINGS_ROOT "Library";
constexpr const char* kPlaybackKey = SHELL_SETTINGS_ROOT "Playback";
constexpr double kPreAmpLimitDb = 15;
constexpr const char* kWindowKey = SHELL_SETTINGS_ROOT "Window";

// The mutex is held for the whole of a write, hooks and writers included. None of them may
// therefore register a writer, set the peer or start another write: the thread would wait for
// itself.
struct Writers {
    std::mutex mutex;
    // Keyed by group name, so registering a group again replaces its writer and does not add a
    // second. Writers run in the order of their names.
    std::map<std::string, std::function<void()>> map;
    std::function<void()> fnBefore, fnAfter;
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

WindowSettings& KeptWindow()
{
    static WindowSettings s_settings;
    return s_settings;
}

// Sizes and places within what any screen could hold; anything else is
// not ours.
std::optional<int> ReadCoordinate(const char* szName, std::int64_t nMin, std::int64_t nMax)
{
    const auto n = RegGetNumber(Registry::Root::CurrentUser, kWindowKey, szName);
    if (!n)
        return std::nullopt;
    // Negative places are stored as unsigned 32-bit numbers: an X of -8 is written as 4294967288,
    // and the cast to a signed 32-bit value turns it back into -8 before the range test.
    const auto nValue = static_cast<std::int64_t>(static_cast<std::int32_t>(*n));
    if (nValue < nMin || nValue > nMax)
        return std::nullopt;
    return static_cast<int>(nValue);
}

} // namespace

WindowSettings ReadWindowSettings()
{
    WindowSettings settings;
    const auto nWidth = ReadCoordinate("Width", 200, 32000);
    const auto nHeight = ReadCoordinate("Height", 150, 32000);
    // Taken only as a pair. If either is absent or out of range, both stay 0, which stands for no
    // kept size; the place below works the same way.
    if (nWidth && nHeight) {
        settings.nWidth = *nWidth;
        settings.nHeight = *nHeight;
    }
    const auto nX = ReadCoordinate("X", -32000, 32000);
    const auto nY = ReadCoordinate("Y", -32000, 32000);
    if (nX && nY) {
        settings.bHasPlace = true;
        settings.nX = *nX;
        settings.nY = *nY;
    }
    // An absent Maximized reads as off and an absent MenuBar as on, matching the defaults of
    // WindowSettings.
    settings.bMaximized = RegGetNumber(Registry::Root::CurrentUser, kWindowKey, "Maximized").value_or(0) == 1;
    settings.bMenuBar = RegGetNumber(Registry::Root::CurrentUser, kWindowKey, "MenuBar").value_or(1) != 0;
    return settings;
}

void KeepWindowSettings(const WindowSettings& settings)
{
    // The writer captures nothing and reads the kept copy when it runs, so this must be set before
    // the write below.
    KeptWindow() = settings;
    RegisterShellSettingsWriter("Window", [] {
        const WindowSettings& kept = KeptWindow();
        const Registry::Root root = Registry::Root::CurrentUser;
        RegCreateKey(root, kWindowKey);
        RegSetNumber(root, kWindowKey, "Width", static_cast<std::uint32_t>(kept.nWidth));
        RegSetNumber(root, kWindowKey, "Height", static_cast<std::uint32_t>(kept.nHeight));
        // Without a place, X and Y are not touched, so values already in the file stay there.
        if (kept.bHasPlace) {
            RegSetNumber(root, kWindowKey, "X", static_cast<std::uint32_t>(kept.nX));
            RegSetNumber(root, kWindowKey, "Y", static_cast<std::uint32_t>(kept.nY));
        }
        RegSetNumber(root, kWindowKey, "Maximized", kept.bMaximized ? 1 : 0);
        RegSetNumber(root, kWindowKey, "MenuBar", kept.bMenuBar ? 1 : 0);
    });
    WriteShellSettings();
}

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
    if (writers.fnBefore)
        writers.fnBefore();
    Registry::Reload();
    for (const auto& [strGroup, fnWrite] : writers.map)
        if (fnWrite)
            fnWrite();
    const bool bOk = Registry::Flush();
    // Runs even when the flush failed; the result was saved first so that it can still be
    // returned.
    if (writers.fnAfter)
        writers.fnAfter();
    return bOk;
}

void SetShellSettingsPeer(std::function<void()> fnBefore, std::function<void()> fnAfter)
{
    // Taking the lock waits for a write in progress, so once this returns the earlier hooks are
    // not called again. Empty functions detach the peer, as each hook is tested before it is
    // called.
    Writers& writers = ShellWriters();
    std::lock_guard<std::mutex> lock(writers.mutex);
    writers.fnBefore = std::move(fnBefore);
    writers.fnAfter = std::move(fnAfter);
}

LibrarySettings ReadLibrarySettings()
{
    LibrarySettings settings;
    // Any other text is ignored and strHost stays "", the same as no choice made.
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
    // Set before the early return, so the caller gets an answer when the key is absent too: false,
    // along with default options.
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
    // The options are captured by value because the writer outlives this call and runs again at
    // later writes.
    RegisterShellSettingsWriter("Playback", [options] {
        CRegSettings reg;
        // If the key cannot be opened, only this group is skipped; the other writers and the flush
        // still run.
        if (!reg.SetRoot(Registry::Root::CurrentUser) || !reg.SetKey(kPlaybackKey, true))
            return;
        reg.WriteNumber("ReplayGain", int(options.mode));
        reg.WriteDouble("PreAmp", options.dPreAmpDb);
        reg.WriteFlag("PreventClipping", options.bPreventClipping);
    });
    WriteShellSettings();
}
