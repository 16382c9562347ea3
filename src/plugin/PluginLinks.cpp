// Links from the controller to the modules around it. A module that is not
// in the build yet leaves its weak symbol null and the link does the
// default.

#include "plugin/PluginLinks.h"

#include "database/ActivityLog.h"
#include "database/Database.h"
#include "plugin/ArtworkLists.h"
#include "plugin/DatabaseGui.h"
#include "plugin/SleeveryMain.h"
#include "views/PaneLog.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include "platform/MessageBoxQt.h"

#include <cstdlib>

#include <cstdint>

#include "plugin/Services.h"

// Provided by the settings, database, dialog and hook modules.
void LoadGeneralSettings() __attribute__((weak));
void SaveGeneralSettings() __attribute__((weak));
void ReadMJArtworkDir() __attribute__((weak));
void ShowOptions() __attribute__((weak));
void ShowAboutBox() __attribute__((weak));
void InstallHooks() __attribute__((weak));
void RemoveHooks() __attribute__((weak));

namespace {
QColor SystemColour(QPalette::ColorRole role)
{
    return QGuiApplication::palette().color(role);
}
} // namespace

void LoadAllSettings()
{
    if (&LoadGeneralSettings)
        LoadGeneralSettings();
    LoadArtworkSettings();
    LoadDatabaseSettings();
    Main().LoadPaneSettings();
}

void SaveAllSettings()
{
    if (&SaveGeneralSettings)
        SaveGeneralSettings();
    SaveArtworkSettings();
    SaveDatabaseSettings();
    Main().SavePaneSettings();
}

void ReadHostArtworkDir()
{
    if (&ReadMJArtworkDir)
        ReadMJArtworkDir();
}

std::optional<QFont> ReadHostListFont()
{
    return std::nullopt;
}

QColor TreeBackColour()
{
    return SystemColour(QPalette::Base);
}

QColor SelectedBackColour()
{
    return SystemColour(QPalette::Highlight);
}

QColor SelectedTextColour()
{
    return SystemColour(QPalette::HighlightedText);
}

std::string LastUsedDatabase()
{
    return DatabaseSettings().m_strLastUsed;
}

bool LoadLastAtStartup()
{
    return DatabaseSettings().m_bLoadLastAtStartup;
}

void OpenDatabaseCommand(const std::string& strPath, bool bOpenDirectly)
{
    OpenDatabase(strPath, bOpenDirectly);
}

void NewDatabaseCommand()
{
    NewDatabase();
}

void ReleaseBuildFileList() {}

bool StartDatabaseCommand(const std::string& strPath, bool bBuild)
{
    if (!bBuild)
        return OpenDatabase(strPath, true);
    if (IsDatabaseWorkerActive()) {
        ShowMessage(MessageBox::MB_ICONEXCLAMATION, "%s", WORKER_BUSY_MESSAGE);
        return false;
    }
    DatabaseSettings().m_strLastUsed = strPath;
    return StartDatabaseWorker(DBW_BUILD);
}

bool PluginBusy()
{
    return IsDatabaseWorkerActive() || IsBackgroundLoading();
}

void BuildSampleRecords() {}

void InstallKeyHooks()
{
    if (&InstallHooks)
        InstallHooks();
}

void RemoveKeyHooks()
{
    if (&RemoveHooks)
        RemoveHooks();
}

bool HotkeysEnabled()
{
    return false;
}

void UpdateHotkeyTexts() {}

void ShowOptionsCommand()
{
    if (&ShowOptions)
        ShowOptions();
}

void AboutCommand()
{
    if (&ShowAboutBox)
        ShowAboutBox();
}

void ExportListCommand(std::int32_t /*nPaneKey*/) {}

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
    return {};
}

namespace {
// Forwards the log lines to the pane, which queues them for the GUI thread.
class CPaneLogSink : public ILogSink {
public:
    void AddLine(const std::string& strLine) override
    {
        if (CPaneLog* pPane = LogPane())
            pPane->AddLine(strLine);
    }
    void SetProgressText(const std::string& strText) override
    {
        if (CPaneLog* pPane = LogPane())
            pPane->SetProgressText(strText);
    }
};
CPaneLogSink s_sink;
} // namespace

void InstallLogSink(CPaneLog* pPane)
{
    SetLogSink(pPane ? &s_sink : nullptr);
}

void InstallMessageBoxHandler()
{
    MessageBox::Handler previous = MessageBox::SetHandler({});
    if (previous) {
        MessageBox::SetHandler(previous);
        return;
    }
    if (std::getenv("SLEEVERY_UNATTENDED")) {
        MessageBox::SetHandler(MessageBox::StderrHandler);
        return;
    }
    MessageBoxQt::Install(g_hwndMain);
}
