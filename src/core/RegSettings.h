#pragma once
// The settings store: one short-lived instance per group read or write, over
// the platform Registry. Every operation opens m_hRoot\m_strPath itself.
// An instance that wrote something flushes the registry file when it goes
// away, so a group's writes reach the file together.

#include "platform/Registry.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

class CRegSettings {
public:
    CRegSettings();
    ~CRegSettings();
    CRegSettings(const CRegSettings&) = delete;
    CRegSettings& operator=(const CRegSettings&) = delete;

    bool SetRoot(Registry::Root hRoot);
    bool SetKey(const std::string& strPath, bool bCreate);

    Registry::Type GetValueType(const std::string& strName);  // 0 when missing
    std::int32_t ReadNumber(const std::string& strName, std::int32_t nDefault);
    // The same, but a value outside nMin..nMax (a damaged or hand-edited
    // file) gives the default too.
    std::int32_t ReadNumber(const std::string& strName, std::int32_t nDefault, std::int32_t nMin,
                            std::int32_t nMax);
    // A number that must be one of the choices, else the default.
    std::int32_t ReadChoice(const std::string& strName, std::int32_t nDefault,
                            std::initializer_list<std::int32_t> choices);
    std::string ReadString(const std::string& strName, const std::string& strDefault);
    bool ReadBinary(const std::string& strName, void* pBuffer, std::size_t nSize);
    // A value that is not finite (NaN, infinity) gives the default, as does
    // one outside dMin..dMax in the second form.
    double ReadDouble(const std::string& strName, double dDefault);
    double ReadDouble(const std::string& strName, double dDefault, double dMin, double dMax);

    bool WriteNumber(const std::string& strName, std::int32_t nValue);
    bool WriteFlag(const std::string& strName, bool bValue);
    bool WriteDouble(const std::string& strName, double dValue);
    bool WriteString(const std::string& strName, const std::string& strValue);

    std::int32_t m_lResult = 0;
    Registry::Root m_hRoot;
    std::string m_strPath;

private:
    bool m_bWritten = false;
};

// Texts of this many bytes or more (terminator included: longer than 254
// characters) are neither written nor read.
constexpr std::size_t REG_STRING_LIMIT = 255;

// The key of every settings group: SETTINGS_ROOT "General\" and so on.
#define SETTINGS_ROOT "Software\\Brackwater\\Sleevery\\2.0\\"
