/*
 * Points SLEEVERY_CONFIG_DIR at a newly made folder for the object's lifetime, then puts the old
 * value back, or unsets the variable if there was none.
 */
#include "support/TempConfig.h"

#include "platform/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

CTempConfig::CTempConfig()
{
    if (const char* sz = std::getenv("SLEEVERY_CONFIG_DIR")) {
        m_bHadEnv = true;
        m_strOldEnv = sz;
    }
    const char* szTmp = std::getenv("TMPDIR");
    std::string strTemplate = std::string(szTmp && *szTmp ? szTmp : "/tmp") + "/sleevery-config-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer ending in a null.
    std::vector<char> vec(strTemplate.begin(), strTemplate.end());
    vec.push_back('\0');
    if (!mkdtemp(vec.data()))
        throw std::runtime_error("cannot create a temporary configuration folder");
    m_strDir = vec.data();
    setenv("SLEEVERY_CONFIG_DIR", m_strDir.c_str(), 1);
    Registry::Reload();
}

CTempConfig::~CTempConfig()
{
    Registry::Reload();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_strDir, ec);
    if (m_bHadEnv)
        setenv("SLEEVERY_CONFIG_DIR", m_strOldEnv.c_str(), 1);
    else
        unsetenv("SLEEVERY_CONFIG_DIR");
}
