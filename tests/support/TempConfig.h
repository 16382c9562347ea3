#pragma once
// A fresh, empty configuration folder for one test: SLEEVERY_CONFIG_DIR
// points at it and the registry starts empty. Everything goes away after.

#include <string>

class CTempConfig {
public:
    CTempConfig();
    ~CTempConfig();
    CTempConfig(const CTempConfig&) = delete;
    CTempConfig& operator=(const CTempConfig&) = delete;

    const std::string& Dir() const { return m_strDir; }
    std::string RegistryFile() const { return m_strDir + "/registry.reg"; }

private:
    std::string m_strDir;
    std::string m_strOldEnv;
    bool m_bHadEnv = false;
};
