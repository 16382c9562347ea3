/*
 * Keeps the single CHooksSettings object of the process and copies it from and to the current
 * user's Hooks key, each call opening the key for itself.
 */
#include "core/HooksSettings.h"

#include "core/RegSettings.h"

namespace {
constexpr const char* HOOKS_KEY = SETTINGS_ROOT "Hooks\\";
CHooksSettings g_hooksSettings;
} // namespace

CHooksSettings& HooksSettings()
{
    return g_hooksSettings;
}

void LoadHooksSettings()
{
    CHooksSettings& s = g_hooksSettings;
    // Without this reset a second load would fall back on the values of the first instead of the
    // defaults.
    s.SetDefaults();
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    // If the key cannot be opened, the defaults just set remain in force.
    if (!reg.SetKey(HOOKS_KEY, true))
        return;
    s.m_bEnableMM = reg.ReadNumber("EnableMM", s.m_bEnableMM) != 0;
    s.m_bEnableHK = reg.ReadNumber("EnableHK", s.m_bEnableHK) != 0;
    s.m_strHotKey1Tokens = reg.ReadString("HotKey1Tokens", s.m_strHotKey1Tokens);
    s.m_strHotKey2Tokens = reg.ReadString("HotKey2Tokens", s.m_strHotKey2Tokens);
}

void SaveHooksSettings()
{
    const CHooksSettings& s = g_hooksSettings;
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    if (!reg.SetKey(HOOKS_KEY, true))
        return;
    reg.WriteFlag("EnableMM", s.m_bEnableMM);
    reg.WriteFlag("EnableHK", s.m_bEnableHK);
    reg.WriteString("HotKey1Tokens", s.m_strHotKey1Tokens);
    reg.WriteString("HotKey2Tokens", s.m_strHotKey2Tokens);
}
