#pragma once
// A shell host over the scripted host that plays nothing and scans
// nothing: all a window needs when a test looks at the window itself.

#include "app/shell/ShellHost.h"
#include "support/ScriptedHost.h"

class CIdleShellHost : public CShellHost {
public:
    MJHostPtr Host() override { return pHost; }
    std::string Describe() override { return "scripted"; }
    bool RescanAtStart() const override { return false; }
    void Previous() override {}
    void PlayPause() override {}
    void Stop() override {}
    void Next() override {}
    std::int32_t PlayState() override { return 0; }
    PlayerStatus Status() override { return {}; }
    void Seek(std::int64_t) override {}
    void SetVolume(int) override {}
    std::string Rescan(const std::function<void(int, int)>&) override { return {}; }

    CScriptedHostPtr pHost = CScriptedHost::Create();
};
