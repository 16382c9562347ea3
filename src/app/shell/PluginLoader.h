#pragma once
// Finds and loads interface plug-ins the way a host does: the host plug-in
// key names each plug-in's class, the class key names its library file.

#include "plugin/Com.h"

#include <string>

class QWidget;

// Runs DllRegisterServer (bRegister) or DllUnregisterServer of a library
// file. strError says why when the library cannot be used.
HRESULT RunRegistration(const std::string& strLibrary, bool bRegister, std::string& strError);

// Whether the host plug-in key of the bundled plug-in exists.
bool PluginKeyExists();

// The library file that the class of the bundled plug-in's host key names;
// "" when the key, its class or the class's library is missing.
std::string RegisteredPluginLibrary();

class CPluginLoader {
public:
    CPluginLoader() = default;
    ~CPluginLoader();
    CPluginLoader(const CPluginLoader&) = delete;
    CPluginLoader& operator=(const CPluginLoader&) = delete;

    // Walks the host plug-in key and loads the first plug-in whose class
    // and library resolve; activates it inside pParent. strError says why
    // when none could be loaded.
    bool Load(QWidget* pParent, std::string& strError);
    // A library Load takes directly, as the bundled plug-in's class, in
    // place of the registered ones: the settings could not take its
    // registration.
    void SetUnregisteredLibrary(const std::string& strLibrary) { m_strUnregistered = strLibrary; }
    HRESULT Init(const MJHostPtr& pHost);
    // Terminate, deactivation, release, and unloading when the library
    // allows it.
    void Unload();
    // Terminate for a process that ends next: the plug-in writes everything
    // out and keeps its objects, which are never released.
    void TerminateForExit();

    QWidget* ControlWindow() const { return m_pControl; }
    IShellAutomation* Automation() const { return m_pAutomation; }
    // The plug-in's menu commands; null when it has none.
    IShellCommands* Commands() const { return m_pCommands; }
    const std::string& LibraryPath() const { return m_strLibrary; }
    const std::string& PluginName() const { return m_strName; }

private:
    friend std::string RegisteredPluginLibrary();
    // The class id and library file a host plug-in key names.
    static bool Resolve(const std::string& strName, GUID& clsid, std::string& strLibrary, std::string& strError);
    bool LoadOne(const std::string& strName, QWidget* pParent, std::string& strError);
    bool LoadLibrary(const std::string& strLibrary, const GUID& clsid, const std::string& strName, QWidget* pParent,
                     std::string& strError);

    void* m_hModule = nullptr;
    IInterface* m_pInterface = nullptr;
    IOleInPlaceObject* m_pInPlace = nullptr;
    IShellAutomation* m_pAutomation = nullptr;
    IShellCommands* m_pCommands = nullptr;
    QWidget* m_pControl = nullptr;
    bool m_bInitialised = false;
    std::string m_strLibrary;
    std::string m_strName;
    std::string m_strUnregistered;
};
