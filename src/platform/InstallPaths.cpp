/*
 * Finds the prefix of an installed copy from the location of the module that holds this code, and
 * builds the plug-in and data paths from it. An empty result means the location could not be
 * found.
 */
#include "platform/InstallPaths.h"

#include <dlfcn.h>

#include <filesystem>

namespace InstallPaths {

namespace fs = std::filesystem;

std::string ModuleFile()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleFile), &info) && info.dli_fname)
        return info.dli_fname;
    return {};
}

std::string Prefix()
{
    const std::string strModule = ModuleFile();
    if (strModule.empty())
        return {};
    std::error_code ec;
    const fs::path folder = fs::absolute(fs::path(strModule), ec).parent_path();
    if (ec)
        return {};
    const fs::path pluginFolder(PLUGIN_FOLDER);
    // Both folder parts must match: /usr/lib/sleevery goes up two levels to /usr, while /usr/bin
    // goes up one.
    const bool bInPluginFolder = folder.filename() == pluginFolder.filename()
        && folder.parent_path().filename() == pluginFolder.parent_path();
    return (bInPluginFolder ? folder.parent_path().parent_path() : folder.parent_path()).lexically_normal().string();
}

std::string BundledPlugin(const std::string& strProgramFolder)
{
    return (fs::path(strProgramFolder) / ".." / PLUGIN_FOLDER / PLUGIN_FILE).lexically_normal().string();
}

std::string DataFolder()
{
    const std::string strPrefix = Prefix();
    if (strPrefix.empty())
        return {};
    return (fs::path(strPrefix) / DATA_FOLDER).lexically_normal().string();
}

} // namespace InstallPaths
