/*
 * Turns registry entries into a running in-process plug-in and takes it down again. Load picks a
 * library, resolving registered names to a class id and file, then obtains a class factory, an
 * object and its activated widget. Init must follow a successful Load; it marks the object as
 * needing Terminate, which TerminateForExit or Unload then calls. The member pointers are set
 * together only when every required step succeeded, so m_pInterface alone tells the other methods
 * whether a plug-in is loaded. RunRegistration is separate: it opens a library just to call its
 * registration entry point.
 */
#include "app/shell/PluginLoader.h"

#include "plugin/RegistryAccess.h"

#include <dlfcn.h>

namespace {

// The library stays mapped after dlclose: the plug-in's process-wide objects
// and Qt's type and connection tables point into it, and Qt keeps its own
// plug-ins loaded for the same reason. (Built with g++ its unique symbols
// keep it mapped anyway; clang builds would otherwise unmap it.)
constexpr int kDlopenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

std::string DlError()
{
    // dlerror clears its message as it returns it, so the pointer is fetched once; a second call
    // would give null.
    const char* sz = dlerror();
    return sz ? sz : "unknown error";
}

} // namespace

// A missing library or entry point gives E_FAIL with a text in strError. When the entry point
// itself runs and fails, only its HRESULT comes back and strError is left as it was, so callers
// must test the result and not the text.
HRESULT RunRegistration(const std::string& strLibrary, bool bRegister, std::string& strError)
{
    void* hModule = dlopen(strLibrary.c_str(), kDlopenFlags);
    if (!hModule) {
        strError = "cannot load " + strLibrary + ": " + DlError();
        return E_FAIL;
    }
    const char* szEntry = bRegister ? "DllRegisterServer" : "DllUnregisterServer";
    auto pfn = reinterpret_cast<PFN_DllRegisterServer>(dlsym(hModule, szEntry));
    HRESULT hr = E_FAIL;
    if (!pfn)
        strError = strLibrary + " has no " + szEntry;
    else
        hr = pfn();
    // The handle is kept only when the library exports DllCanUnloadNow and answers anything but
    // S_OK.
    auto pfnCanUnload = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(hModule, "DllCanUnloadNow"));
    if (!pfnCanUnload || pfnCanUnload() == S_OK)
        dlclose(hModule);
    return hr;
}

bool PluginKeyExists()
{
    return RegKeyExists(Registry::Root::CurrentUser,
                        std::string(HOST_PLUGIN_KEY) + PLUGIN_DISPLAY_NAME);
}

CPluginLoader::~CPluginLoader()
{
    Unload();
}

// With several registered names, a failure moves on to the next one and the reasons are joined,
// such as "A: no "CLSID" value; B: cannot load ...". strError is written only if all of them fail,
// so an earlier failure leaves no trace once a later plug-in loads.
bool CPluginLoader::Load(QWidget* pParent, std::string& strError)
{
    if (!m_strUnregistered.empty())
        return LoadLibrary(m_strUnregistered, CLSID_Interface, PLUGIN_DISPLAY_NAME, pParent, strError);
    const auto vecNames = RegSubKeys(Registry::Root::CurrentUser, HOST_PLUGIN_KEY);
    if (vecNames.empty()) {
        strError = "no interface plug-in is registered";
        return false;
    }
    std::string strReasons;
    for (const std::string& strName : vecNames) {
        std::string strWhy;
        if (LoadOne(strName, pParent, strWhy))
            return true;
        strReasons += (strReasons.empty() ? "" : "; ") + strName + ": " + strWhy;
    }
    strError = strReasons;
    return false;
}

// Follows two steps: the plug-in's key gives the class id text, and that text, unchanged, forms
// the path of the class key. The outputs are assigned only after every check passed, so a failure
// leaves clsid and strLibrary untouched.
bool CPluginLoader::Resolve(const std::string& strName, GUID& clsid, std::string& strLibrary, std::string& strError)
{
    const std::string strKey = std::string(HOST_PLUGIN_KEY) + strName;
    const auto strClsid = RegGetString(Registry::Root::CurrentUser, strKey, "CLSID");
    if (!strClsid) {
        strError = "no \"CLSID\" value";
        return false;
    }
    const auto guid = GuidFromString(*strClsid);
    if (!guid) {
        strError = "malformed class id " + *strClsid;
        return false;
    }
    const auto strValue =
        RegGetString(Registry::Root::ClassesRoot, "CLSID\\" + *strClsid + "\\InprocServer32", "");
    if (!strValue || strValue->empty()) {
        strError = "the class " + *strClsid + " has no library";
        return false;
    }
    clsid = *guid;
    strLibrary = *strValue;
    return true;
}

// Only reads the registry and loads nothing; the reason for a failure is dropped.
std::string RegisteredPluginLibrary()
{
    GUID clsid{};
    std::string strLibrary;
    std::string strError;
    if (!CPluginLoader::Resolve(PLUGIN_DISPLAY_NAME, clsid, strLibrary, strError))
        return {};
    return strLibrary;
}

bool CPluginLoader::LoadOne(const std::string& strName, QWidget* pParent, std::string& strError)
{
    GUID clsid{};
    std::string strLibrary;
    if (!Resolve(strName, clsid, strLibrary, strError))
        return false;
    return LoadLibrary(strLibrary, clsid, strName, pParent, strError);
}

bool CPluginLoader::LoadLibrary(const std::string& strLibrary, const GUID& clsid, const std::string& strName,
                                QWidget* pParent, std::string& strError)
{
    void* hModule = dlopen(strLibrary.c_str(), kDlopenFlags);
    if (!hModule) {
        strError = "cannot load " + strLibrary + ": " + DlError();
        return false;
    }
    auto pfnGetClassObject =
        reinterpret_cast<PFN_DllGetClassObject>(dlsym(hModule, "DllGetClassObject"));
    // Stays null if the entry point is missing or fails, so one check below covers each way of
    // getting no object. The factory is needed for a single CreateInstance and is released at
    // once.
    IClassFactory* pFactory = nullptr;
    HRESULT hr = pfnGetClassObject
        ? pfnGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&pFactory))
        : E_FAIL;
    IInterface* pInterface = nullptr;
    if (SUCCEEDED(hr) && pFactory) {
        hr = pFactory->CreateInstance(nullptr, IID_IInterface, reinterpret_cast<void**>(&pInterface));
        pFactory->Release();
    }
    if (FAILED(hr) || !pInterface) {
        strError = "the class factory of " + strLibrary + " gave no object";
        dlclose(hModule);
        return false;
    }
    IOleInPlaceObject* pInPlace = nullptr;
    QWidget* pControl = nullptr;
    // The order of the tests matters: pInPlace is used only after its query succeeded. It is still
    // null if that query failed, hence the check before its Release.
    if (FAILED(pInterface->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&pInPlace)))
        || FAILED(pInPlace->InPlaceActivate(pParent, &pControl)) || !pControl) {
        strError = "the control cannot be activated in a window";
        if (pInPlace)
            pInPlace->Release();
        pInterface->Release();
        dlclose(hModule);
        return false;
    }
    // Automation and commands are optional: a plug-in without them still loads, and the null
    // pointers tell later code to skip them.
    IShellAutomation* pAutomation = nullptr;
    if (FAILED(pInterface->QueryInterface(IID_IShellAutomation, reinterpret_cast<void**>(&pAutomation))))
        pAutomation = nullptr;
    IShellCommands* pCommands = nullptr;
    if (FAILED(pInterface->QueryInterface(IID_IShellCommands, reinterpret_cast<void**>(&pCommands))))
        pCommands = nullptr;
    m_hModule = hModule;
    m_pCommands = pCommands;
    m_pInterface = pInterface;
    m_pInPlace = pInPlace;
    m_pAutomation = pAutomation;
    m_pControl = pControl;
    m_strLibrary = strLibrary;
    m_strName = strName;
    return true;
}

HRESULT CPluginLoader::Init(const MJHostPtr& pHost)
{
    if (!m_pInterface)
        return E_POINTER;
    // Set before the call, so an Init that fails is still followed by Terminate.
    m_bInitialised = true;
    return m_pInterface->Init(pHost);
}

void CPluginLoader::TerminateForExit()
{
    if (!m_pInterface || !m_bInitialised)
        return;
    // The plug-in has to learn that the process is ending before Terminate runs, since Terminate
    // is where it acts on it.
    if (m_pAutomation)
        m_pAutomation->SetProcessEnding();
    // Cleared so that a later Unload does not call Terminate a second time.
    m_bInitialised = false;
    m_pInterface->Terminate();
}

// Does nothing without a loaded plug-in, so the destructor may follow an explicit Unload. The
// order is the reverse of loading: Terminate, deactivate, release, and only then the library
// handle, because the earlier calls run code inside that library.
void CPluginLoader::Unload()
{
    if (!m_pInterface)
        return;
    if (m_bInitialised)
        m_pInterface->Terminate();
    m_bInitialised = false;
    if (m_pInPlace) {
        m_pInPlace->InPlaceDeactivate();
        m_pInPlace->Release();
    }
    if (m_pAutomation)
        m_pAutomation->Release();
    if (m_pCommands)
        m_pCommands->Release();
    m_pInterface->Release();
    m_pInPlace = nullptr;
    m_pAutomation = nullptr;
    m_pCommands = nullptr;
    m_pInterface = nullptr;
    m_pControl = nullptr;
    // Asked after the releases, since objects still held would count against unloading. The handle
    // is forgotten even if the library stays open.
    auto pfnCanUnload = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(m_hModule, "DllCanUnloadNow"));
    if (pfnCanUnload && pfnCanUnload() == S_OK)
        dlclose(m_hModule);
    m_hModule = nullptr;
}
