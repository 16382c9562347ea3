#pragma once
// Where an installed copy keeps its files. The prefix holds bin/ (the
// programs), lib/sleevery/ (the plug-in) and share/sleevery/ (the data
// files); the build folder has the same layout, so a build runs as it
// would installed.

#include <string>

namespace InstallPaths {

inline constexpr const char* PLUGIN_FOLDER = "lib/sleevery";
inline constexpr const char* PLUGIN_FILE = "libsleevery2.so";
inline constexpr const char* DATA_FOLDER = "share/sleevery";

// Each module (program or shared library) answers these about itself, so
// they stay out of the dynamic symbol table: a program's copy never stands
// in for the plug-in's.
#define INSTALL_PATHS_LOCAL __attribute__((visibility("hidden")))

// The file of the shared library or program that holds this code; "" when
// the system cannot tell.
INSTALL_PATHS_LOCAL std::string ModuleFile();

// The prefix of the copy this code belongs to: two folders above a module
// in lib/sleevery/, one above any other (a program in bin/).
INSTALL_PATHS_LOCAL std::string Prefix();

// <prefix>/lib/sleevery/libsleevery2.so of a program in <prefix>/bin/.
std::string BundledPlugin(const std::string& strProgramFolder);

// <prefix>/share/sleevery of the copy this code belongs to.
INSTALL_PATHS_LOCAL std::string DataFolder();

} // namespace InstallPaths
