// The control object, its class factory and the library's exports.

#include "plugin/Interface.h"

#include "artwork/ArtworkService.h"
#include "artwork/TrackPictures.h"

#include "platform/Registry.h"
#include "plugin/Commands.h"
#include "plugin/ControlWindow.h"
#include "plugin/DatabaseGui.h"
#include "plugin/PluginLinks.h"
#include "plugin/Registration.h"
#include "core/Services.h"
#include "plugin/SleeveryMain.h"
#include "database/Database.h"
#include "database/Records.h"
#include "views/AlbumListCtrl.h"
#include "views/PaneAlbumDetails.h"
#include "views/PaneOverview.h"

#include <filesystem>

#include <mutex>

namespace {

// Counts the live CInterface objects plus the LockServer calls not yet undone. One object and one
// lock make 2, and DllCanUnloadNow answers S_OK only when both are gone.
std::atomic<long> s_nLockCount{0};

class CClassFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The factory lives as long as the module; references only count.
    std::uint32_t AddRef() override { return ++m_nRefs; }
    std::uint32_t Release() override { return --m_nRefs; }

    // The temporary reference keeps the object alive during QueryInterface and settles its fate
    // afterwards. On success the count goes 1, 2 and back to 1, and that last reference belongs to
    // the caller. For an unknown riid it goes 1, then 0, so Release deletes the object and *ppv
    // stays null.
    HRESULT CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (pOuter)
            return CLASS_E_NOAGGREGATION;
        auto* pObject = new CInterface();
        pObject->AddRef();
        const HRESULT hr = pObject->QueryInterface(riid, ppv);
        pObject->Release();
        return hr;
    }
    HRESULT LockServer(bool bLock) override
    {
        if (bLock)
            ++s_nLockCount;
        else
            --s_nLockCount;
        return S_OK;
    }

private:
    std::atomic<std::uint32_t> m_nRefs{0};
};

// Makes the factory on first use, under the mutex so that two threads asking at once get the same
// one. It is never deleted, which is why its Release only counts.
CClassFactory* ClassFactory()
{
    static std::mutex s_mutex;
    static CClassFactory* s_pFactory = nullptr;
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_pFactory)
        s_pFactory = new CClassFactory();
    return s_pFactory;
}

} // namespace

long ModuleLockCount()
{
    return s_nLockCount;
}

CInterface::CInterface()
{
    ++s_nLockCount;
}

// Runs when Release drops the last reference. Terminate comes first because an owner may let go
// without calling it, then the window goes. The module count drops last, so DllCanUnloadNow does
// not report the module as free while this clean-up still runs.
CInterface::~CInterface()
{
    if (m_bStarted)
        Terminate();
    InPlaceDeactivate();
    --s_nLockCount;
}

// Each static_cast picks the base subobject of the interface asked for; their addresses differ, so
// handing out plain this through the void pointer would give callers the wrong vtable.
// IID_IUnknown gets the IInterface pointer each time, because COM compares that address to tell
// whether two interfaces belong to one object.
HRESULT CInterface::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IInterface || riid == IID_IDispatch || riid == IID_IUnknown)
        *ppv = static_cast<IInterface*>(this);
    else if (riid == IID_IOleInPlaceObject || riid == IID_IOleWindow)
        *ppv = static_cast<IOleInPlaceObject*>(this);
    else if (riid == IID_IShellAutomation)
        *ppv = static_cast<IShellAutomation*>(this);
    else if (riid == IID_IShellCommands)
        *ppv = static_cast<IShellCommands*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

std::uint32_t CInterface::AddRef()
{
    return ++m_nRefs;
}

std::uint32_t CInterface::Release()
{
    // Copied first: after delete this the member no longer exists and must not be read for the
    // return value.
    const std::uint32_t n = --m_nRefs;
    if (n == 0)
        delete this;
    return n;
}

HRESULT CInterface::Init(const MJHostPtr& pDisp)
{
    if (m_bStarted)
        return E_UNEXPECTED;
    // Set before StartUp, so Terminate still runs ShutDown after a failed start. Until then
    // another Init is refused, even when the first one failed.
    m_bStarted = true;
    return Main().StartUp(pDisp);
}

HRESULT CInterface::Terminate()
{
    if (!m_bStarted)
        return S_OK;
    // Cleared before ShutDown, so neither a second Terminate nor the destructor repeats a shutdown
    // that threw.
    m_bStarted = false;
    try {
        Main().ShutDown();
    } catch (const std::exception& e) {
        ShowMessage(MessageBox::MB_ICONSTOP, "Sleevery 2.0 could not shut down cleanly: %s", e.what());
        return E_FAIL;
    }
    return S_OK;
}

// The first call creates the window under pParent; later calls return that same window and ignore
// pParent until InPlaceDeactivate has deleted it.
HRESULT CInterface::InPlaceActivate(QWidget* pParent, QWidget** ppWindow)
{
    if (!ppWindow)
        return E_POINTER;
    if (!m_pWindow)
        m_pWindow = new CControlWindow(pParent);
    *ppWindow = m_pWindow;
    return S_OK;
}

HRESULT CInterface::InPlaceDeactivate()
{
    delete m_pWindow;
    m_pWindow = nullptr;
    return S_OK;
}

HRESULT CInterface::GetWindow(QWidget** ppWindow)
{
    if (!ppWindow)
        return E_POINTER;
    *ppWindow = m_pWindow;
    return m_pWindow ? S_OK : E_FAIL;
}

// Only stores the two values for the coming start, so it is refused once Init has been called.
HRESULT CInterface::SetStartupDatabase(const std::string& strPath, bool bBuild)
{
    if (m_bStarted)
        return E_UNEXPECTED;
    Main().m_strStartupDatabase = strPath;
    Main().m_bStartupBuild = bBuild;
    return S_OK;
}

HRESULT CInterface::NewDatabase(const std::string& strPath)
{
    if (!m_bStarted)
        return E_UNEXPECTED;
    return StartDatabaseCommand(strPath, true) ? S_OK : E_FAIL;
}

HRESULT CInterface::OpenDatabase(const std::string& strPath)
{
    if (!m_bStarted)
        return E_UNEXPECTED;
    return StartDatabaseCommand(strPath, false) ? S_OK : E_FAIL;
}

// S_OK means busy and S_FALSE idle.
HRESULT CInterface::IsBusy()
{
    // A screenshot waits for the pictures views asked for (without
    // background loading they are all the first screen has) and for the
    // track details' pictures too.
    return PluginBusy() || ArtworkService::Instance().Serving() || TrackPicturesBusy() ? S_OK : S_FALSE;
}

HRESULT CInterface::FirstCompleteScreen(std::int64_t& nSteadyNs)
{
    nSteadyNs = FirstCompleteScreenTime();
    return nSteadyNs ? S_OK : S_FALSE;
}

HRESULT CInterface::SetProcessEnding()
{
    Main().m_bProcessEnding = true;
    return S_OK;
}

// Both outputs are written even when the answer is S_FALSE, which stands for an empty path or a
// built time of 0.
HRESULT CInterface::CurrentDatabase(std::string& strPath, std::int64_t& nBuiltNs)
{
    strPath = LastUsedDatabase();
    nBuiltNs = DatabaseBuiltTime(strPath);
    return strPath.empty() || nBuiltNs == 0 ? S_FALSE : S_OK;
}

HRESULT CInterface::FailedDatabaseWork(std::int32_t& nFailed)
{
    nFailed = FailedDatabaseWorkers();
    return S_OK;
}

HRESULT CInterface::UpdateDatabase()
{
    if (!m_bStarted)
        return E_UNEXPECTED;
    return UpdateDatabaseCommand() ? S_OK : E_FAIL;
}

HRESULT CInterface::SwitchPane(std::int32_t nKey)
{
    if (!m_bStarted)
        return E_UNEXPECTED;
    Main().SwitchPane(nKey);
    return S_OK;
}

// S_FALSE means there is nothing to play now: work is running, no album list is shown, or the list
// is empty. A negative row from GetFirstSelected falls back to row 0. Only a HostError becomes
// E_FAIL with its text; other exceptions pass through.
HRESULT CInterface::PlayBrowserAlbum(std::string& strError)
{
    if (!m_bStarted)
        return E_UNEXPECTED;
    if (PluginBusy())
        return S_FALSE;
    CAlbumListCtrl* pList = ShownAlbumList();
    if (!pList || pList->GetItemCount() == 0)
        return S_FALSE;
    const int nSelected = pList->GetFirstSelected();
    CAlbum* pAlbum = pList->GetAlbumAt(nSelected >= 0 ? nSelected : 0);
    try {
        Main().PlayAlbum(pAlbum, 0, false, true);
    } catch (const HostError& e) {
        strError = e.what();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CInterface::GetAlbumPicture(const std::string& strTrackFile, std::string& strPicture)
{
    strPicture.clear();
    if (!m_bStarted)
        return E_UNEXPECTED;
    if (PluginBusy())
        return S_FALSE;
    // The first track with exactly this file name decides. If its album lacks AF_ARTWORK, has
    // AF_INTERNALIMAGE or has no absolute image path, the answer is S_FALSE and no further track
    // is tried.
    for (const auto& [lId, pTrack] : g_mapTracks) {
        if (pTrack->m_strFilename != strTrackFile)
            continue;
        const CAlbum* pAlbum = pTrack->m_pAlbum;
        if (!pAlbum || !(pAlbum->m_dwFlags & AF_ARTWORK) || (pAlbum->m_dwFlags & AF_INTERNALIMAGE)
            || pAlbum->m_strImagePath.empty() || pAlbum->m_strImagePath[0] != '/')
            return S_FALSE;
        // With the error code, a path that cannot be examined counts as no file instead of
        // throwing.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(pAlbum->m_strImagePath, ec))
            return S_FALSE;
        strPicture = pAlbum->m_strImagePath;
        return S_OK;
    }
    return S_FALSE;
}

HRESULT CInterface::GetCommands(std::vector<ShellCommand>& vecCommands)
{
    vecCommands.clear();
    if (!m_bStarted)
        return E_UNEXPECTED;
    vecCommands = PluginCommands();
    return S_OK;
}

HRESULT CInterface::RunCommand(const std::string& strId, std::string& strError)
{
    if (!m_bStarted)
        return E_UNEXPECTED;
    try {
        return RunPluginCommand(strId);
    } catch (const HostError& e) {
        strError = e.what();
        return E_FAIL;
    }
}

HRESULT CInterface::StartFirstDatabase(const std::string& strPath, bool bWizard)
{
    if (!m_bStarted)
        return E_UNEXPECTED;
    // The :: is needed because the member NewDatabase hides the free function. A wizard that is
    // not finished gives S_FALSE rather than an error, and strPath is only its suggestion.
    if (bWizard)
        return ::NewDatabase(strPath) ? S_OK : S_FALSE;
    return StartDatabaseCommand(strPath, true) ? S_OK : E_FAIL;
}

HRESULT CInterface::SyncSettingsFile(bool bReload)
{
    // A failed write returns before the reload, so the settings in memory are then kept.
    if (!Registry::Flush())
        return E_FAIL;
    if (bReload)
        Registry::Reload();
    return S_OK;
}

extern "C" {

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    return s_nLockCount == 0 ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                 void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!(rclsid == CLSID_Interface))
        return CLASS_E_CLASSNOTAVAILABLE;
    return ClassFactory()->QueryInterface(riid, ppv);
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    return RegisterPlugin(ModulePath());
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer()
{
    return UnregisterPlugin();
}

} // extern "C"
