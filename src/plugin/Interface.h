/*
 * Declares one reference-counted object that carries the plug-in's control interface, its in-place
 * window and the shell's automation and command calls. The object starts without a reference and
 * ends in the Release that drops the last one. Init must come before the calls that work on a
 * running plug-in, such as SwitchPane or RunCommand, which otherwise answer E_UNEXPECTED;
 * SetStartupDatabase must come before Init.
 */
#pragma once
// The control object `Interface` and its class factory.

#include "plugin/Com.h"

#include <atomic>

class CControlWindow;

class CInterface final : public IInterface, public IOleInPlaceObject, public IShellAutomation, public IShellCommands {
public:
    CInterface();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    HRESULT Init(const MJHostPtr& pDisp) override;
    HRESULT Terminate() override;

    HRESULT InPlaceActivate(QWidget* pParent, QWidget** ppWindow) override;
    HRESULT InPlaceDeactivate() override;
    HRESULT GetWindow(QWidget** ppWindow) override;

    HRESULT SetStartupDatabase(const std::string& strPath, bool bBuild) override;
    HRESULT NewDatabase(const std::string& strPath) override;
    HRESULT OpenDatabase(const std::string& strPath) override;
    HRESULT IsBusy() override;
    HRESULT FirstCompleteScreen(std::int64_t& nSteadyNs) override;
    HRESULT SetProcessEnding() override;
    HRESULT CurrentDatabase(std::string& strPath, std::int64_t& nBuiltNs) override;
    HRESULT UpdateDatabase() override;
    HRESULT FailedDatabaseWork(std::int32_t& nFailed) override;
    HRESULT SwitchPane(std::int32_t nKey) override;
    HRESULT PlayBrowserAlbum(std::string& strError) override;
    HRESULT GetAlbumPicture(const std::string& strTrackFile, std::string& strPicture) override;

    HRESULT GetCommands(std::vector<ShellCommand>& vecCommands) override;
    HRESULT RunCommand(const std::string& strId, std::string& strError) override;
    HRESULT StartFirstDatabase(const std::string& strPath, bool bWizard) override;
    HRESULT SyncSettingsFile(bool bReload) override;

private:
    // Private, so that outside code cannot delete the object and has to go through Release.
    ~CInterface();

    // Starts at 0, so the creator must call AddRef before anything may call Release.
    std::atomic<std::uint32_t> m_nRefs{0};
    CControlWindow* m_pWindow = nullptr;
    bool m_bStarted = false;
};

// Live objects and server locks of the module.
long ModuleLockCount();
