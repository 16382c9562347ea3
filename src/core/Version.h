#pragma once
// The plug-in's version texts (there is no version resource on Linux).

#include <string>
#include <vector>

// Version texts of the plug-in by name ("FileVersion", "ProductName", ...);
// empty for an unknown name.
std::string VersionString(const std::string& strName);
// The texts of several names, in order.
std::vector<std::string> GetVersionStrings(const std::vector<std::string>& vecNames);
