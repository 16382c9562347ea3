/*
 * Reduces registry status codes to bools, optionals and lists, so callers need not look at error
 * values. Each function makes one registry call and keeps no state between calls. The readers also
 * check the stored type, so a value of the wrong kind counts as missing.
 */
#pragma once
// Short forms of the registry calls the registration and the host shell
// make: true on success, std::nullopt for a missing key or value.

#include "platform/Registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline bool RegKeyExists(Registry::Root hRoot, const std::string& strPath)
{
    return Registry::OpenKey(hRoot, strPath) == Registry::ERROR_SUCCESS;
}

inline bool RegCreateKey(Registry::Root hRoot, const std::string& strPath)
{
    return Registry::CreateKey(hRoot, strPath) == Registry::ERROR_SUCCESS;
}

inline bool RegDeleteTree(Registry::Root hRoot, const std::string& strPath)
{
    return Registry::DeleteKey(hRoot, strPath) == Registry::ERROR_SUCCESS;
}

inline bool RegSetString(Registry::Root hRoot, const std::string& strPath, const std::string& strName,
                         const std::string& strValue)
{
    return Registry::SetString(hRoot, strPath, strName, strValue) == Registry::ERROR_SUCCESS;
}

inline bool RegSetNumber(Registry::Root hRoot, const std::string& strPath, const std::string& strName,
                         std::uint32_t nValue)
{
    return Registry::SetDword(hRoot, strPath, strName, nValue) == Registry::ERROR_SUCCESS;
}

// An empty stored string comes back as an empty string, not as nullopt, so a caller can tell it
// from a missing value. An expandable string is returned as this query gave it; no expansion is
// done here.
inline std::optional<std::string> RegGetString(Registry::Root hRoot, const std::string& strPath,
                                               const std::string& strName)
{
    Registry::Type nType = 0;
    std::string strData;
    if (Registry::QueryBytes(hRoot, strPath, strName, &nType, &strData) != Registry::ERROR_SUCCESS
        || (nType != Registry::REG_SZ && nType != Registry::REG_EXPAND_SZ))
        return std::nullopt;
    // Stored with its terminating zero.
    while (!strData.empty() && strData.back() == '\0')
        strData.pop_back();
    return strData;
}

// Anything but a REG_DWORD of exactly four bytes is refused, so the byte reads below stay in
// range.
inline std::optional<std::uint32_t> RegGetNumber(Registry::Root hRoot, const std::string& strPath,
                                                 const std::string& strName)
{
    Registry::Type nType = 0;
    std::string strData;
    if (Registry::QueryBytes(hRoot, strPath, strName, &nType, &strData) != Registry::ERROR_SUCCESS
        || nType != Registry::REG_DWORD || strData.size() != 4)
        return std::nullopt;
    // Read as unsigned bytes, lowest first: 10 27 00 00 (hex) gives 0x2710, or 10000. Plain char
    // could be negative and would spread its sign bits over the result.
    const auto* p = reinterpret_cast<const unsigned char*>(strData.data());
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}

// A failed call and a key without subkeys both give an empty list; names gathered before a failure
// are dropped.
inline std::vector<std::string> RegSubKeys(Registry::Root hRoot, const std::string& strPath)
{
    std::vector<std::string> vecNames;
    if (Registry::EnumSubkeys(hRoot, strPath, vecNames) != Registry::ERROR_SUCCESS)
        vecNames.clear();
    return vecNames;
}

inline std::vector<std::string> RegValueNames(Registry::Root hRoot, const std::string& strPath)
{
    std::vector<std::string> vecNames;
    if (Registry::EnumValues(hRoot, strPath, vecNames) != Registry::ERROR_SUCCESS)
        vecNames.clear();
    return vecNames;
}
