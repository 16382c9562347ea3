#pragma once
// Registration of the plug-in: the class script run against the classes
// root, the type library key, and the host plug-in key with its seven
// values under the current user.

#include "platform/HResult.h"

#include <string>
#include <vector>

// One step of the registry script: a key (below the classes root), and a
// value in it when strValueName is given (empty name = the default value).
struct RegScriptEntry {
    std::string strKey;
    bool bHasValue;
    std::string strValueName;
    std::string strData;
    // Removed (with everything below) on unregistration.
    bool bRemoveOnUnregister;
};

// The script with the library's full path in place of the module.
std::vector<RegScriptEntry> RegistryScript(const std::string& strModulePath);

// The host key of the plug-in: HOST_PLUGIN_KEY + "Sleevery 2.0".
std::string HostPluginKeyPath();

// Full path of the library file that holds this code.
std::string ModulePath();

// DllRegisterServer: the host key (its failure does not change the result),
// then the script and the type library.
HRESULT RegisterPlugin(const std::string& strModulePath);
// DllUnregisterServer: the script in reverse and the type library; the host
// plug-in key stays.
HRESULT UnregisterPlugin();
