// DllRegisterServer / DllUnregisterServer.

#include "plugin/Registration.h"

#include "platform/InstallPaths.h"
#include "plugin/Com.h"
#include "plugin/RegistryAccess.h"

namespace {

using Registry::Root;

const char* const PROGID = "Sleevery2.Interface.1";
const char* const PROGID_INDEPENDENT = "Sleevery2.Interface";
const char* const CLASS_NAME = "Interface Class";

// The text before the last slash: "/opt/sl/lib.so" gives "/opt/sl". A bare file name has no folder
// and gives an empty string, and so does a file directly under the root, since substr(0, 0) is
// empty.
std::string FolderOf(const std::string& strPath)
{
    const std::size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash);
}

// Registration and unregistration both build the key here, so the tree that is deleted is the one
// that was written.
std::string TypeLibKey()
{
    return "TypeLib\\" + GuidToString(LIBID_SLEEVERY2Lib);
}

} // namespace

// The key is completed by the display name, so changing PLUGIN_DISPLAY_NAME moves the host entry
// to another key.
std::string HostPluginKeyPath()
{
    return std::string(HOST_PLUGIN_KEY) + PLUGIN_DISPLAY_NAME;
}

// Steps run from first to last on registration. An entry without bHasValue just creates its key,
// and a key may appear twice to receive two values, as InprocServer32 does. The plain "CLSID"
// entry must keep bRemoveOnUnregister false, because deleting it would take the classes of other
// programs with it. The entries below the class key are false as well, since deleting the class
// key removes them.
std::vector<RegScriptEntry> RegistryScript(const std::string& strModulePath)
{
    const std::string strClsid = GuidToString(CLSID_Interface);
    const std::string strClass = "CLSID\\" + strClsid;
    return {
        {PROGID, true, "", CLASS_NAME, true},
        {std::string(PROGID) + "\\CLSID", true, "", strClsid, true},
        {PROGID_INDEPENDENT, true, "", CLASS_NAME, true},
        {std::string(PROGID_INDEPENDENT) + "\\CLSID", true, "", strClsid, true},
        {std::string(PROGID_INDEPENDENT) + "\\CurVer", true, "", PROGID, true},
        {"CLSID", false, "", "", false},
        {strClass, true, "", CLASS_NAME, true},
        {strClass + "\\ProgID", true, "", PROGID, false},
        {strClass + "\\VersionIndependentProgID", true, "", PROGID_INDEPENDENT, false},
        {strClass + "\\Programmable", false, "", "", false},
        {strClass + "\\InprocServer32", true, "", strModulePath, false},
        {strClass + "\\InprocServer32", true, "ThreadingModel", "Apartment", false},
        {strClass + "\\Control", false, "", "", false},
        {strClass + "\\Insertable", false, "", "", false},
        {strClass + "\\ToolboxBitmap32", true, "", strModulePath + ", 102", false},
        {strClass + "\\MiscStatus", true, "", "0", false},
        {strClass + "\\MiscStatus\\1", true, "", "131473", false},
        {strClass + "\\TypeLib", true, "", GuidToString(LIBID_SLEEVERY2Lib), false},
        {strClass + "\\Version", true, "", "1.0", false},
    };
}

std::string ModulePath()
{
    return InstallPaths::ModuleFile();
}

// Writes the host key under the current user, then the script, then the type library. Steps that
// succeeded stay written when a later one fails; the result just tells the caller that something
// is incomplete.
HRESULT RegisterPlugin(const std::string& strModulePath)
{
    // The host key; its failure does not change the result.
    const std::string strHostKey = HostPluginKeyPath();
    if (RegCreateKey(Root::CurrentUser, strHostKey)) {
        RegSetString(Root::CurrentUser, strHostKey, "CLSID", GuidToString(CLSID_Interface));
        RegSetNumber(Root::CurrentUser, strHostKey, "IVersion", 1);
        RegSetString(Root::CurrentUser, strHostKey, "Company", "Tarnhollow");
        RegSetString(Root::CurrentUser, strHostKey, "Version", "2.00.00");
        RegSetString(Root::CurrentUser, strHostKey, "URL", SLEEVERY_HOMEPAGE);
        RegSetString(Root::CurrentUser, strHostKey, "Copyright",
                     "Copyright (c) Tarnhollow. All rights reserved.");
        RegSetNumber(Root::CurrentUser, strHostKey, "PluginMode", 1);
    }

    // Gathers failures over the whole run. A failed step is noted and the next one still runs, so
    // one bad key does not keep the rest from being written.
    bool bOk = true;
    for (const RegScriptEntry& entry : RegistryScript(strModulePath)) {
        // Without its key the value cannot be set, so the rest of this entry is skipped.
        if (!RegCreateKey(Root::ClassesRoot, entry.strKey)) {
            bOk = false;
            continue;
        }
        if (entry.bHasValue && !RegSetString(Root::ClassesRoot, entry.strKey, entry.strValueName, entry.strData))
            bOk = false;
    }
    // The type library registration.
    const std::string strLib = TypeLibKey();
    // The call stands left of && bOk on purpose: with bOk first, an earlier failure would
    // short-circuit the expression and skip the remaining registry writes.
    bOk = RegCreateKey(Root::ClassesRoot, strLib + "\\1.0") && bOk;
    bOk = RegSetString(Root::ClassesRoot, strLib + "\\1.0", "", "Sleevery2 1.0 Type Library") && bOk;
    bOk = RegCreateKey(Root::ClassesRoot, strLib + "\\1.0\\409\\linux") && bOk;
    bOk = RegSetString(Root::ClassesRoot, strLib + "\\1.0\\409\\linux", "", strModulePath) && bOk;
    bOk = RegCreateKey(Root::ClassesRoot, strLib + "\\1.0\\FLAGS") && bOk;
    bOk = RegSetString(Root::ClassesRoot, strLib + "\\1.0\\FLAGS", "", "0") && bOk;
    bOk = RegCreateKey(Root::ClassesRoot, strLib + "\\1.0\\HELPDIR") && bOk;
    bOk = RegSetString(Root::ClassesRoot, strLib + "\\1.0\\HELPDIR", "", FolderOf(strModulePath)) && bOk;
    bOk = RegCreateKey(Root::ClassesRoot, "Interface\\" + GuidToString(IID_IInterface)) && bOk;
    bOk = RegSetString(Root::ClassesRoot, "Interface\\" + GuidToString(IID_IInterface), "", "IInterface") && bOk;
    Registry::Flush();
    // The one error code covers failures in the script and in the type library part alike.
    return bOk ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterPlugin()
{
    // The script in reverse: the keys it removes go with everything below.
    const auto vecScript = RegistryScript(std::string());
    // The script was built with an empty module path, which does no harm: the path goes into data,
    // while just the keys are used here. Going backwards deletes the class key first, then
    // children such as CurVer before the key that holds them.
    for (auto it = vecScript.rbegin(); it != vecScript.rend(); ++it)
        if (it->bRemoveOnUnregister)
            RegDeleteTree(Root::ClassesRoot, it->strKey);
    RegDeleteTree(Root::ClassesRoot, TypeLibKey());
    RegDeleteTree(Root::ClassesRoot, "Interface\\" + GuidToString(IID_IInterface));
    Registry::Flush();
    // The results of the deletions are not looked at, so unregistering a plug-in that was not
    // registered also reports success.
    return S_OK;
}
