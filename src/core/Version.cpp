/*
 * Looks up fixed version texts by exact, case-sensitive name, singly or for a list.
 */
#include "core/Version.h"

std::string VersionString(const std::string& strName)
{
    if (strName == "ProductName")
        return "Sleevery 2.0";
    if (strName == "FileVersion" || strName == "ProductVersion")
        return "2.00.00";
    if (strName == "CompanyName")
        return "Tarnhollow";
    if (strName == "FileDescription")
        return "Sleevery 2.0 album browser";
    if (strName == "LegalCopyright")
        return "Copyright (c) Tarnhollow. All rights reserved.";
    return {};
}

std::vector<std::string> GetVersionStrings(const std::vector<std::string>& vecNames)
{
    std::vector<std::string> vecValues;
    // An unknown name still adds an empty entry, so result i belongs to name i and both lists have
    // the same length.
    for (const std::string& strName : vecNames)
        vecValues.push_back(VersionString(strName));
    return vecValues;
}
