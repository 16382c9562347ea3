// Links from the controller to the modules around it. A module that is not
// in the build yet leaves its weak symbol null and the link does the
// default.

#include "plugin/PluginLinks.h"

#include "database/ActivityLog.h"
#include "database/Database.h"
#include "artwork/ArtworkLists.h"
#include "plugin/DatabaseGui.h"
#include "core/GeneralSettings.h"
#include "plugin/Hooks.h"
#include "core/HostValues.h"
#include "core/SkinColours.h"
#include "plugin/SleeveryMain.h"
#include "views/BalloonTips.h"
#include "views/ExportList.h"
#include "views/PaneAlbumDetails.h"
#include "views/PaneLog.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include "platform/MessageBoxQt.h"
#include <QtWidgets/QTreeWidget>

#include <cstdlib>

#include <cstdint>

#include "core/Services.h"

// Provided by the dialog and hook modules.
bool ShowOptions() __attribute__((weak));
// A weak function that nothing defines has a null address. Calling it would crash, so the code
// below tests the address before each call.
void ShowAboutBox() __attribute__((weak));
void InstallHooks() __attribute__((weak));
void RemoveHooks() __attribute__((weak));

namespace {

// Maps the system colours to roles of the application palette. The palette is read anew on each
// call, so a later call gives the colours of a changed theme.
SkinColour FromPalette(SystemColour colour)
{
    const QPalette pal = QGuiApplication::palette();
    QColor clr;
    switch (colour) {
    case SystemColour::Window: clr = pal.color(QPalette::Base); break;
    case SystemColour::WindowText: clr = pal.color(QPalette::Text); break;
    case SystemColour::HighlightText: clr = pal.color(QPalette::HighlightedText); break;
    case SystemColour::Highlight: clr = pal.color(QPalette::Highlight); break;
    case SystemColour::ButtonFace: clr = pal.color(QPalette::Button); break;
    }
    return MakeSkinColour(clr.red(), clr.green(), clr.blue());
}

} // namespace

void LoadAllSettings()
{
    // The groups of the modules in this library, and the panes.
    RegisterSettingsGroup("Artwork", LoadArtworkSettings, SaveArtworkSettings);
    RegisterSettingsGroup("Database", LoadDatabaseSettings, SaveDatabaseSettings);
    RegisterSettingsGroup("Balloon", LoadBalloonSettings, SaveBalloonSettings);
    RegisterSettingsGroup("Hooks", LoadHooksSettings, SaveHooksSettings);
    // The lambdas look up Main() when they are called, not when they are installed here.
    SetPaneSettingsHooks([] { Main().LoadPaneSettings(); }, [] { Main().SavePaneSettings(); });
    SetSystemColourProvider(FromPalette);
    // Comes after the colour provider is set and before LoadGeneralSettings, which runs last, when
    // the groups, pane hooks and colours are all in place.
    ResetSkinColours();
    LoadGeneralSettings();
}

void SaveAllSettings()
{
    SaveGeneralSettings();
}

void ReadHostArtworkDir()
{
    ReadMJArtworkDir();
}

// Gives no font when the host has none or its face name is empty, so the caller must have a
// fallback. The sign of the height is dropped: -16 and 16 both give 16 pixels, and 0 gives 13.
// Weights from FW_BOLD up become bold, lighter ones normal.
std::optional<QFont> ReadHostListFont()
{
    std::optional<CLogFont> logFont = ReadHostLogFont();
    if (!logFont || logFont->strFaceName.empty())
        return std::nullopt;
    QFont fnt(QString::fromStdString(logFont->strFaceName));
    // Cell and character height both become the pixel size here.
    const int nHeight = logFont->nHeight < 0 ? -logFont->nHeight : logFont->nHeight;
    fnt.setPixelSize(nHeight > 0 ? nHeight : 13);
    fnt.setWeight(logFont->nWeight >= CLogFont::FW_BOLD ? QFont::Bold : QFont::Normal);
    fnt.setItalic(logFont->bItalic);
    fnt.setUnderline(logFont->bUnderline);
    fnt.setStrikeOut(logFont->bStrikeOut);
    fnt.setStyleStrategy(QFont::PreferAntialias);
    return fnt;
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

// Rebuilds the last used database. The two flags are set on a local copy, so the user's own
// Database settings are not changed here. True means only that the build was started, not that it
// succeeded.
bool UpdateDatabaseCommand()
{
    if (IsDatabaseWorkerActive()) {
        ShowMessage(MessageBox::MB_ICONEXCLAMATION, "%s", WORKER_BUSY_MESSAGE);
        return false;
    }
    CDatabaseSettings settings = DatabaseSettings();
    if (settings.m_strLastUsed.empty()) {
        ShowMessage(MessageBox::MB_ICONEXCLAMATION,
                    "There is no database to update yet. Create one with \"Create a new Sleevery database\".");
        return false;
    }
    settings.m_bPreserve = true;
    settings.m_bMarkNew = true;
    return StartDatabaseWorker(DBW_BUILD, &settings);
}

// Opening goes straight to OpenDatabase without a file dialog. A build takes the current settings
// with strPath as its database; the busy test comes first so that the user gets the message.
bool StartDatabaseCommand(const std::string& strPath, bool bBuild)
{
    if (!bBuild)
        return OpenDatabase(strPath, true);
    if (IsDatabaseWorkerActive()) {
        ShowMessage(MessageBox::MB_ICONEXCLAMATION, "%s", WORKER_BUSY_MESSAGE);
        return false;
    }
    // "LastUsed" changes once the database is built.
    CDatabaseSettings settings = DatabaseSettings();
    settings.m_strLastUsed = strPath;
    return StartDatabaseWorker(DBW_BUILD, &settings);
}

// Covers the time after the worker has ended too, as long as background loading still goes on.
bool PluginBusy()
{
    return IsDatabaseWorkerActive() || IsBackgroundLoading();
}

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

bool HasOptionsDialog()
{
    return &ShowOptions != nullptr;
}

bool HasAboutBox()
{
    return &ShowAboutBox != nullptr;
}

// The address test must stay first, as && then skips the call when the dialog is missing. A dialog
// that returns false saves nothing.
void ShowOptionsCommand()
{
    // Accepted options reach the settings file at once.
    if (&ShowOptions && ShowOptions())
        SaveAllSettings();
}

void AboutCommand()
{
    if (&ShowAboutBox)
        ShowAboutBox();
}

void ExportListCommand(std::int32_t nPaneKey)
{
    if (nPaneKey == PANE_LOG) {
        if (CPaneLog* pLog = Main().PaneLog())
            ExportList(EXPORT_NAME_LOG, pLog->m_lvwLog);
    } else if (nPaneKey == PANE_DETAILS) {
        // The cast gives null both for a missing pane and for a pane of another type, and then
        // nothing is exported. Pane keys other than these two are ignored.
        auto* pDetails = dynamic_cast<CPaneAlbumDetails*>(Main().m_pPaneDetails);
        if (pDetails && pDetails->m_plvwDetails)
            ExportList(EXPORT_NAME_DETAILS, pDetails->m_plvwDetails);
    }
}

namespace {
// Forwards the log lines to the pane, which queues them for the GUI thread.
class CPaneLogSink : public ILogSink {
public:
    void AddLine(const std::string& strLine) override
    {
        // The pane is looked up for each line, so lines that arrive while there is no log pane are
        // dropped.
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

// pPane only switches the sink on or off; the sink finds its pane through LogPane(). Passing null
// detaches it, so later log lines no longer reach the pane.
void InstallLogSink(CPaneLog* pPane)
{
    SetLogSink(pPane ? &s_sink : nullptr);
}

void InstallMessageBoxHandler()
{
    // SetHandler returns the handler it replaces, so an empty one is set to find out whether one
    // exists, and an existing one is put back. A handler installed earlier therefore wins over
    // both choices below.
    MessageBox::Handler previous = MessageBox::SetHandler({});
    if (previous) {
        MessageBox::SetHandler(previous);
        return;
    }
    // Only the presence of the variable counts, so even an empty value or "0" selects the handler
    // without dialogs.
    if (std::getenv("SLEEVERY_UNATTENDED")) {
        MessageBox::SetHandler(MessageBox::StderrHandler);
        return;
    }
    MessageBoxQt::Install(g_hwndMain);
}
