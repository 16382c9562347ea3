/*
 * Reads and writes named values under one key, given by a root and a path, and turns the stored
 * bytes into typed results. A reader falls back to the caller's default when the value is missing
 * or does not fit. SetKey picks the path that later calls use, and the range and choice forms
 * build on the plain readers. A write, or a key opened for creation, marks the instance, and the
 * destructor then flushes the registry.
 */
#include "core/RegSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Registry;

CRegSettings::CRegSettings() : m_hRoot(Root::CurrentUser) {}

CRegSettings::~CRegSettings()
{
    if (m_bWritten)
        Registry::Flush();
}

bool CRegSettings::SetRoot(Root hRoot)
{
    if (!IsValidRoot(hRoot))
        return false;
    m_hRoot = hRoot;
    return true;
}

bool CRegSettings::SetKey(const std::string& strPath, bool bCreate)
{
    // An empty path succeeds without asking the registry, and m_lResult keeps its earlier value.
    if (strPath.empty()) {
        m_strPath.clear();
        return true;
    }
    m_lResult = bCreate ? CreateKey(m_hRoot, strPath) : OpenKey(m_hRoot, strPath);
    if (m_lResult != ERROR_SUCCESS)
        return false;
    if (bCreate)
        m_bWritten = true;
    // Reached on success alone, so after a failure the instance still works on the previous key.
    m_strPath = strPath;
    return true;
}

Type CRegSettings::GetValueType(const std::string& strName)
{
    Type nType = REG_NONE;
    m_lResult = QueryValue(m_hRoot, m_strPath, strName, &nType, nullptr, nullptr);
    return m_lResult == ERROR_SUCCESS ? nType : REG_NONE;
}

std::int32_t CRegSettings::ReadNumber(const std::string& strName, std::int32_t nDefault)
{
    unsigned char ab[4];
    std::uint32_t nSize = sizeof ab;
    // The type is not looked at, so the four REG_BINARY bytes stored by WriteFlag read back here
    // as 0 or 1.
    if (QueryValue(m_hRoot, m_strPath, strName, nullptr, ab, &nSize) != ERROR_SUCCESS || nSize != 4)
        return nDefault;
    // Assembled low byte first, whatever the processor's own order: 2C 01 00 00 gives 300, and D6
    // FF FF FF gives -42 after the cast.
    const std::uint32_t n = static_cast<std::uint32_t>(ab[0]) | (static_cast<std::uint32_t>(ab[1]) << 8) |
                            (static_cast<std::uint32_t>(ab[2]) << 16) | (static_cast<std::uint32_t>(ab[3]) << 24);
    return static_cast<std::int32_t>(n);
}

std::string CRegSettings::ReadString(const std::string& strName, const std::string& strDefault)
{
    char ach[REG_STRING_LIMIT];
    std::uint32_t nSize = sizeof ach;
    Type nType = REG_NONE;
    m_lResult = QueryValue(m_hRoot, m_strPath, strName, &nType, ach, &nSize);
    if (m_lResult != ERROR_SUCCESS || (nType != REG_SZ && nType != REG_EXPAND_SZ))
        return strDefault;
    // The text ends at its terminator; a value stored without one ends with
    // its bytes.
    const void* pZero = std::memchr(ach, '\0', nSize);
    return std::string(ach, pZero ? static_cast<const char*>(pZero) - ach : nSize);
}

bool CRegSettings::ReadBinary(const std::string& strName, void* pBuffer, std::size_t nSize)
{
    Type nType = REG_NONE;
    std::uint32_t nStored = 0;
    // A first query without a buffer gets the type and size. A value shorter than nSize is
    // accepted and its length is not reported, so the caller should preset the buffer.
    if (QueryValue(m_hRoot, m_strPath, strName, &nType, nullptr, &nStored) != ERROR_SUCCESS ||
        nType != REG_BINARY || nStored > nSize)
        return false;
    return QueryValue(m_hRoot, m_strPath, strName, nullptr, pBuffer, &nStored) == ERROR_SUCCESS;
}

double CRegSettings::ReadDouble(const std::string& strName, double dDefault)
{
    unsigned char ab[8];
    std::uint32_t nSize = sizeof ab;
    if (QueryValue(m_hRoot, m_strPath, strName, nullptr, ab, &nSize) != ERROR_SUCCESS || nSize != 8)
        return dDefault;
    double d;
    std::memcpy(&d, ab, sizeof d);
    return std::isfinite(d) ? d : dDefault;
}

std::int32_t CRegSettings::ReadNumber(const std::string& strName, std::int32_t nDefault, std::int32_t nMin,
                                      std::int32_t nMax)
{
    const std::int32_t n = ReadNumber(strName, nDefault);
    // Both bounds are allowed, and the default is not checked against them: with 0..100 and
    // default 50, a stored 100 stays 100 and 101 becomes 50.
    return n >= nMin && n <= nMax ? n : nDefault;
}

std::int32_t CRegSettings::ReadChoice(const std::string& strName, std::int32_t nDefault,
                                      std::initializer_list<std::int32_t> choices)
{
    const std::int32_t n = ReadNumber(strName, nDefault);
    return std::find(choices.begin(), choices.end(), n) != choices.end() ? n : nDefault;
}

double CRegSettings::ReadDouble(const std::string& strName, double dDefault, double dMin, double dMax)
{
    const double d = ReadDouble(strName, dDefault);
    return d >= dMin && d <= dMax ? d : dDefault;
}

bool CRegSettings::WriteNumber(const std::string& strName, std::int32_t nValue)
{
    // Set before the attempt, so a failed write leads to a flush as well.
    m_bWritten = true;
    return SetDword(m_hRoot, m_strPath, strName, static_cast<std::uint32_t>(nValue)) == ERROR_SUCCESS;
}

bool CRegSettings::WriteFlag(const std::string& strName, bool bValue)
{
    const unsigned char ab[4] = {static_cast<unsigned char>(bValue ? 1 : 0), 0, 0, 0};
    m_bWritten = true;
    return SetValue(m_hRoot, m_strPath, strName, REG_BINARY, ab, sizeof ab) == ERROR_SUCCESS;
}

bool CRegSettings::WriteDouble(const std::string& strName, double dValue)
{
    static_assert(sizeof(double) == 8);
    m_bWritten = true;
    return SetValue(m_hRoot, m_strPath, strName, REG_BINARY, &dValue, sizeof dValue) == ERROR_SUCCESS;
}

bool CRegSettings::WriteString(const std::string& strName, const std::string& strValue)
{
    // 254 characters still pass, because the terminator brings them to the limit of 255. A refused
    // text does not mark the instance as written.
    if (strValue.size() >= REG_STRING_LIMIT)
        return false;
    m_bWritten = true;
    return SetString(m_hRoot, m_strPath, strName, strValue) == ERROR_SUCCESS;
}
