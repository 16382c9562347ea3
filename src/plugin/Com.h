#pragma once
// The small COM layer shared by the plug-in and its hosts: GUIDs, the
// reference-counted interface base, the class factory, IInterface and the
// in-place activation the shell uses to give the control a window.
//
// Both sides are built by the same compiler with the same standard library,
// so C++ types (MJHostPtr, QWidget*) cross the library boundary as they are.

#include "host/api/HostApi.h"
#include "platform/HResult.h"
#include "platform/Text.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class QWidget;

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}


// "{9E332664-A826-48D5-B2D6-ECD697CAD674}": braces, upper-case hexadecimal.
inline std::string GuidToString(const GUID& guid)
{
    char sz[40];
    std::snprintf(sz, sizeof sz, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                  guid.Data4[7]);
    return sz;
}

// Accepts the braced form in either letter case; nullopt when malformed.
inline std::optional<GUID> GuidFromString(const std::string& str)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (str.size() != 38 || str.front() != '{' || str.back() != '}')
        return std::nullopt;
    std::uint8_t bytes[16];
    int nByte = 0;
    for (std::size_t i = 1; i < 37;) {
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (str[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int hi = Text::HexDigit(str[i]);
        const int lo = Text::HexDigit(str[i + 1]);
        if (hi < 0 || lo < 0 || nByte >= 16)
            return std::nullopt;
        bytes[nByte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    if (nByte != 16)
        return std::nullopt;
    GUID guid{};
    guid.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16)
        | (std::uint32_t(bytes[2]) << 8) | bytes[3];
    guid.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = bytes[8 + i];
    return guid;
}

constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

// The fixed identities of the plug-in.
inline constexpr GUID CLSID_Interface =
    {0x9E332664, 0xA826, 0x48D5, {0xB2, 0xD6, 0xEC, 0xD6, 0x97, 0xCA, 0xD6, 0x74}};
inline constexpr GUID IID_IInterface =
    {0xB38CEC3B, 0xF531, 0x4D9C, {0xB7, 0xEA, 0x85, 0x37, 0x3E, 0xE5, 0x3D, 0x23}};
inline constexpr GUID LIBID_SLEEVERY2Lib =
    {0xFF293884, 0x073A, 0x4782, {0x85, 0x00, 0xD8, 0x0B, 0xF4, 0x3B, 0x29, 0x15}};
inline constexpr GUID IID_IUnknown =
    {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IDispatch =
    {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IClassFactory =
    {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IOleWindow =
    {0x00000114, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IOleInPlaceObject =
    {0x00000113, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) = 0;
    virtual HRESULT LockServer(bool bLock) = 0;

protected:
    ~IClassFactory() = default;
};

// The control's own interface. The host object crosses as a shared pointer.
struct IInterface : IUnknown {
    virtual HRESULT Init(const MJHostPtr& pDisp) = 0;
    virtual HRESULT Terminate() = 0;

protected:
    ~IInterface() = default;
};

// In-place activation: the host gives the control a parent window; the
// control creates its own window inside it (that window is g_hwndMain).
struct IOleInPlaceObject : IUnknown {
    virtual HRESULT InPlaceActivate(QWidget* pParent, QWidget** ppWindow) = 0;
    virtual HRESULT InPlaceDeactivate() = 0;
    virtual HRESULT GetWindow(QWidget** ppWindow) = 0;

protected:
    ~IOleInPlaceObject() = default;
};

// Our own automation of the control for the shell program: database
// commands from its command line, the idle wait of the screenshot run and
// what the desktop's player controls ask of the browser.
inline constexpr GUID IID_IShellAutomation =
    {0x5C1E2F7A, 0x3B4D, 0x4E8F, {0x9A, 0x61, 0x27, 0xD0, 0x4B, 0x8C, 0x13, 0xE5}};

struct IShellAutomation : IUnknown {
    // Before Init: the first view builds (bBuild) or opens strPath instead
    // of what the settings ask for.
    virtual HRESULT SetStartupDatabase(const std::string& strPath, bool bBuild) = 0;
    // Sets "LastUsed" and builds the database with the current settings.
    virtual HRESULT NewDatabase(const std::string& strPath) = 0;
    // Sets "LastUsed" and loads the database.
    virtual HRESULT OpenDatabase(const std::string& strPath) = 0;
    // S_OK while a build, a load, the background picture loading, pictures
    // a view asked for or a track details picture are in the works,
    // S_FALSE when idle.
    virtual HRESULT IsBusy() = 0;
    virtual HRESULT SwitchPane(std::int32_t nKey) = 0;
    // Plays, as a double-click does, the album selected in the album list
    // shown (the overview's when no list is shown), or its first album when
    // none is selected. S_FALSE when there is none or a build or load runs;
    // a host failure is E_FAIL with its text in strError.
    virtual HRESULT PlayBrowserAlbum(std::string& strError) = 0;
    // The cover picture file of the album that holds the track file; S_FALSE
    // and "" when it has none on disk or the track is in no album.
    virtual HRESULT GetAlbumPicture(const std::string& strTrackFile, std::string& strPicture) = 0;
    // When an album list first showed a screen of albums with all their
    // pictures in: the steady clock in nanoseconds since its epoch (on
    // Linux the monotonic clock, the same in every process). S_FALSE and 0
    // before then.
    virtual HRESULT FirstCompleteScreen(std::int64_t& nSteadyNs) = 0;
    // Before Terminate when the process ends right after it: Terminate
    // then finishes and writes out everything (a build or load in progress,
    // the settings, the pictures being cached) but frees none of the
    // records, lists and windows, which go with the process.
    virtual HRESULT SetProcessEnding() = 0;
    // The database file shown (the "LastUsed" setting) and when it was built
    // (nanoseconds since the epoch; its modification time when no build of
    // it is recorded); S_FALSE, "" and 0 when there is none.
    virtual HRESULT CurrentDatabase(std::string& strPath, std::int64_t& nBuiltNs) = 0;
    // Update Database: the current database built again, the albums keeping
    // their marks and new ones marked New. E_FAIL when it cannot start (the
    // user has been told why).
    virtual HRESULT UpdateDatabase() = 0;
    // How many builds and loads have failed since the library was loaded
    // (a build whose save failed among them, though the database that was
    // open is loaded again after it).
    virtual HRESULT FailedDatabaseWork(std::int32_t& nFailed) = 0;

protected:
    ~IShellAutomation() = default;
};

// The plug-in's commands for the shell's menu bar and keys, an extension of
// the automation above: the shell lists them in its menus, shows their
// state and runs them. Ids are stable; a command of the plug-in appears in
// the menus once it is in the list.
inline constexpr GUID IID_IShellCommands =
    {0x7D2A9E41, 0x6C0B, 0x4F3E, {0x8B, 0x15, 0xA4, 0x9C, 0x2E, 0x70, 0xD3, 0x5B}};

// The File menu's ids, in their order there; the shell puts its Quit below.
inline constexpr const char* CMD_NEW_DATABASE = "file.new-database";
inline constexpr const char* CMD_OPEN_DATABASE = "file.open-database";
// Brings the open database up to date with the library (F5, a key of the
// plug-in's toolbar).
inline constexpr const char* CMD_UPDATE_DATABASE = "file.update-database";
inline constexpr const char* CMD_SAVE_LIST = "file.save-list";
inline constexpr const char* CMD_OPTIONS = "settings.options";
inline constexpr const char* CMD_SEARCH = "view.search";
inline constexpr const char* CMD_PLAY_RANDOM_ALBUM = "playback.random-album";
inline constexpr const char* CMD_ABOUT = "help.about";

struct ShellCommand {
    std::string strId;
    // The menu and submenus, "/" between them, with their mnemonics:
    // "&File", "&View/&Go To".
    std::string strMenu;
    std::string strText;      // with its mnemonic: "&New Database..."
    std::string strShortcut;  // portable key text: "Ctrl+N"; "" none
    // The plug-in's own window takes the key (the menu entry only shows it).
    bool bKeyInPlugin = false;
    std::string strTip;       // the toolbar's tooltip text; "" none
    bool bEnabled = true;
    bool bCheckable = false;
    bool bChecked = false;
    bool bSeparatorBefore = false;
};

struct IShellCommands : IUnknown {
    // Every command with its state now, in menu order.
    virtual HRESULT GetCommands(std::vector<ShellCommand>& vecCommands) = 0;
    // Runs a command as its menu entry would. S_FALSE when it is unknown,
    // disabled or has nothing to work on; a host failure is E_FAIL with its
    // text in strError.
    virtual HRESULT RunCommand(const std::string& strId, std::string& strError) = 0;
    // The first database, on a first start: the New Database Wizard opens
    // with strPath as its database (bWizard), or the database is built at
    // once with the wizard's defaults. Either build ends on the overview.
    // S_FALSE when the wizard was cancelled.
    virtual HRESULT StartFirstDatabase(const std::string& strPath, bool bWizard) = 0;
    // The settings file the plug-in and the shell both write: bReload false
    // writes out what the plug-in has not written yet; true reads the file
    // afresh, so the plug-in's next write keeps what the shell wrote.
    virtual HRESULT SyncSettingsFile(bool bReload) = 0;

protected:
    ~IShellCommands() = default;
};

// The library's exports, as a host resolves them with dlsym.
extern "C" {
using PFN_DllCanUnloadNow = HRESULT (*)();
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using PFN_DllRegisterServer = HRESULT (*)();
using PFN_DllUnregisterServer = HRESULT (*)();
}

// Names the registration writes and reads.
inline constexpr const char* PLUGIN_DISPLAY_NAME = "Sleevery 2.0";
inline constexpr const char* HOST_PLUGIN_KEY =
    "Software\\J. River\\Music Exchange\\1.0\\Media Jukebox\\Plugins\\Interface\\";
