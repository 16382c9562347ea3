// sleevery: the host shell. Provides a music library host, loads the
// interface plug-in as a host does and gives it a window.

#include "app/shell/PluginLoader.h"
#include "app/shell/Secrets.h"
#include "app/shell/ShellSettings.h"
#include "app/shell/ShellHost.h"
#include "app/shell/ShellWindow.h"
#include "app/shell/ShutdownSignals.h"
#include "app/shell/SingleInstance.h"

#include "host/local/LocalHost.h"
#include "host/mpd/MpdHost.h"
#include "platform/InstallPaths.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Arguments {
    ShellOptions shell;
    std::string strNew;
    std::string strOpen;
    bool bRegister = false;
    bool bUnregister = false;
    std::string strScreenshot;
    std::string strPane;
    int nWidth = 0;
    int nHeight = 0;
};

void Usage(FILE* pOut)
{
    std::fputs("usage: sleevery [--library DIR ... | --mpd HOST[:PORT] [--mpd-music-dir DIR]]\n"
               "                [--new DB.sl2 | --open DB.sl2]\n"
               "                [--screenshot FILE.png [--pane overview|details|log] [--size WxH]]\n"
               "       sleevery --register | --unregister\n"
               "\n"
               "  --library DIR       a music folder (repeatable); default: the folders of the last run\n"
               "  --mpd HOST[:PORT]   a Music Player Daemon instead; also a socket path, PASSWORD@ in\n"
               "                      front, or \"\" for MPD_HOST and MPD_PORT\n"
               "  --mpd-music-dir DIR where MPD's music folder is read here (this machine or a\n"
               "                      mount of the server's share); kept for later runs, \"\" forgets it\n"
               "  --new DB.sl2        build a database from the library and show it\n"
               "  --open DB.sl2       open a database built before\n"
               "  --screenshot FILE   save the album browser as a PNG once idle, then quit;\n"
               "                      message boxes are answered on stderr (see the user guide)\n"
               "  --register, --unregister   register or unregister the plug-in\n",
               pOut);
}

std::optional<Arguments> Parse(int argc, char** argv)
{
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        auto value = [&](std::string& strOut) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "sleevery: %s needs a value\n", strArg.c_str());
                return false;
            }
            strOut = argv[++i];
            return true;
        };
        std::string strValue;
        if (strArg == "--library") {
            if (!value(strValue))
                return std::nullopt;
            args.shell.vecLibraries.push_back(strValue);
        } else if (strArg == "--mpd") {
            if (!value(args.shell.strMpd))
                return std::nullopt;
            args.shell.bMpd = true;
        } else if (strArg == "--mpd-music-dir") {
            if (!value(strValue))
                return std::nullopt;
            args.shell.optMpdMusicDir = strValue;
        } else if (strArg == "--new") {
            if (!value(args.strNew))
                return std::nullopt;
        } else if (strArg == "--open") {
            if (!value(args.strOpen))
                return std::nullopt;
        } else if (strArg == "--register") {
            args.bRegister = true;
        } else if (strArg == "--unregister") {
            args.bUnregister = true;
        } else if (strArg == "--screenshot") {
            if (!value(args.strScreenshot))
                return std::nullopt;
        } else if (strArg == "--pane") {
            if (!value(args.strPane))
                return std::nullopt;
            if (args.strPane != "overview" && args.strPane != "details" && args.strPane != "log") {
                std::fprintf(stderr, "sleevery: --pane takes overview, details or log\n");
                return std::nullopt;
            }
        } else if (strArg == "--size") {
            if (!value(strValue))
                return std::nullopt;
            if (std::sscanf(strValue.c_str(), "%dx%d", &args.nWidth, &args.nHeight) != 2
                || args.nWidth < 100 || args.nHeight < 100 || args.nWidth > 8000 || args.nHeight > 8000) {
                std::fprintf(stderr, "sleevery: --size takes WxH, each 100 to 8000\n");
                return std::nullopt;
            }
        } else if (strArg == "--help" || strArg == "-h") {
            Usage(stdout);
            std::exit(0);
        } else {
            std::fprintf(stderr, "sleevery: unknown argument %s\n", strArg.c_str());
            Usage(stderr);
            return std::nullopt;
        }
    }
    if (!args.strNew.empty() && !args.strOpen.empty()) {
        std::fprintf(stderr, "sleevery: give either --new or --open\n");
        return std::nullopt;
    }
    const std::string strHostError = CheckShellOptions(args.shell);
    if (!strHostError.empty()) {
        std::fprintf(stderr, "sleevery: %s\n", strHostError.c_str());
        return std::nullopt;
    }
    return args;
}

std::string Absolute(const std::string& strPath)
{
    return QFileInfo(QString::fromLocal8Bit(strPath.c_str())).absoluteFilePath().toLocal8Bit().toStdString();
}

// The plug-in library built or installed with this program.
std::string BundledPlugin()
{
    return InstallPaths::BundledPlugin(QCoreApplication::applicationDirPath().toLocal8Bit().toStdString());
}

// The icon installed with this copy, in each of its sizes; the theme's
// when it has none.
QIcon ApplicationIcon()
{
    QIcon icon;
    const QString strIcons = QString::fromLocal8Bit(InstallPaths::Prefix().c_str()) + "/share/icons/hicolor/";
    for (const QFileInfo& info : QDir(strIcons).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString strFile = info.filePath() + "/apps/sleevery.png";
        if (QFileInfo::exists(strFile))
            icon.addFile(strFile);
    }
    return icon.isNull() ? QIcon::fromTheme(QStringLiteral("sleevery")) : icon;
}

// A Retry/Cancel box of the shell's own; the service passes the type bits
// through to the handler.
constexpr MessageBox::Type MB_RETRYCANCEL = 0x5;
constexpr int IDCANCEL = 2;
constexpr int IDRETRY = 4;

int ShowQtMessageBox(const MessageBox::Request& request)
{
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(request.strCaption));
    box.setText(QString::fromStdString(request.strText));
    const unsigned nIcon = request.nType & 0xF0;
    box.setIcon(nIcon == MessageBox::MB_ICONSTOP          ? QMessageBox::Critical
                    : nIcon == MessageBox::MB_ICONEXCLAMATION ? QMessageBox::Warning
                                                              : QMessageBox::Information);
    if ((request.nType & 0x0F) == MB_RETRYCANCEL) {
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Retry);
        return box.exec() == QMessageBox::Retry ? IDRETRY : IDCANCEL;
    }
    if ((request.nType & 0x0F) == MessageBox::MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MessageBox::IDYES : MessageBox::IDNO;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MessageBox::IDOK;
}

// Unattended runs print the box; a Retry/Cancel box is answered Cancel,
// or Retry as many times as SLEEVERY_UNATTENDED_RETRIES says (for tests).
int UnattendedMessageBox(const MessageBox::Request& request)
{
    const int nAnswer = MessageBox::StderrHandler(request);
    if ((request.nType & 0x0F) != MB_RETRYCANCEL)
        return nAnswer;
    static int nRetries = qEnvironmentVariableIntValue("SLEEVERY_UNATTENDED_RETRIES");
    if (nRetries > 0) {
        --nRetries;
        std::fputs("sleevery: answered Retry\n", stderr);
        return IDRETRY;
    }
    std::fputs("sleevery: answered Cancel\n", stderr);
    return IDCANCEL;
}

// Opens the host; while it cannot be reached the user may try again.
// Null after Cancel.
std::unique_ptr<CShellHost> OpenShellHost(const ShellOptions& options)
{
    for (;;) {
        try {
            return CreateShellHost(options);
        } catch (const HostError& e) {
            const std::string strText = options.bMpd
                ? std::string(e.what()) + "\n\nMake sure MPD is running and reachable, then try again."
                : "Cannot open the library: " + std::string(e.what());
            if (MessageBox::Show(strText, MB_RETRYCANCEL | MessageBox::MB_ICONEXCLAMATION) != IDRETRY)
                return nullptr;
        }
    }
}

// Closes the window as the user would: a dialog or menu of the plug-in,
// which runs an event loop of its own, ends first (as Cancel), then the
// window closes from the main event loop.
void CloseFromTheMainLoop(CShellWindow& window)
{
    bool bWait = QThread::currentThread()->loopLevel() > 1;
    if (QWidget* pPopup = QApplication::activePopupWidget()) {
        pPopup->close();
        bWait = true;
    } else if (QWidget* pModal = QApplication::activeModalWidget()) {
        if (auto* pDialog = qobject_cast<QDialog*>(pModal))
            pDialog->reject();
        else
            pModal->close();
        bWait = true;
    }
    if (bWait) {
        QTimer::singleShot(20, &window, [&window] { CloseFromTheMainLoop(window); });
        return;
    }
    window.close();
    QApplication::quit();
}

std::int32_t PaneKey(const std::string& strPane)
{
    if (strPane == "overview")
        return 1000;
    if (strPane == "details")
        return 2000;
    return 3000;
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<Arguments> args = Parse(argc, argv);
    if (!args)
        return 2;

    // A screenshot needs no display either: without one it renders offscreen.
    if (!args->strScreenshot.empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Registration needs no display.
    std::unique_ptr<QCoreApplication> pApp;
    if (args->bRegister || args->bUnregister)
        pApp = std::make_unique<QCoreApplication>(argc, argv);
    else
        pApp = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sleevery"));
    if (auto* pGui = qobject_cast<QGuiApplication*>(pApp.get())) {
        // The launcher entry and the icon the desktop knows the window by.
        pGui->setDesktopFileName(QStringLiteral("sleevery"));
        pGui->setWindowIcon(ApplicationIcon());
    }
    const bool bScreenshot = !args->strScreenshot.empty();
    // An unattended run (a screenshot, or SLEEVERY_UNATTENDED set by a test
    // that drives the program from outside) answers message boxes on stderr.
    if (bScreenshot)
        setenv("SLEEVERY_UNATTENDED", "1", 1);
    const bool bUnattended = !qEnvironmentVariableIsEmpty("SLEEVERY_UNATTENDED");
    MessageBox::SetHandler(bUnattended ? MessageBox::Handler(UnattendedMessageBox)
                                       : MessageBox::Handler(ShowQtMessageBox));

    const std::string strBundled = BundledPlugin();
    // One program per settings file, decided before anything else: the
    // start that takes the lock runs and listens at once; a later start
    // hands its database and library options to it and ends, never
    // running beside it. Screenshot runs stay apart.
    CInstanceLock instanceLock;
    bool bServe = false;
    if (!bScreenshot && !args->bRegister && !args->bUnregister) {
        std::string strWhy;
        switch (instanceLock.Take(strWhy)) {
        case CInstanceLock::Result::Taken:
            bServe = true;
            break;
        case CInstanceLock::Result::NoFolder:
            std::fprintf(stderr, "sleevery: %s; this start runs without handing over to a running one\n",
                         strWhy.c_str());
            break;
        case CInstanceLock::Result::Held: {
            InstanceRequest request;
            for (const std::string& strFolder : args->shell.vecLibraries)
                request.vecLibraries.push_back(Absolute(strFolder));
            if (!args->strOpen.empty())
                request.strOpen = Absolute(args->strOpen);
            if (!args->strNew.empty())
                request.strNew = Absolute(args->strNew);
            std::string strAnswer;
            switch (HandToRunningInstance(request, strAnswer)) {
            case Handover::Done:
                if (args->shell.bMpd)
                    std::fputs("sleevery: --mpd applies to a new start only; the running sleevery keeps its host\n",
                               stderr);
                if (!strAnswer.empty())
                    std::fprintf(stderr, "sleevery: %s\n", strAnswer.c_str());
                return 0;
            case Handover::NotOurs:
                std::fprintf(stderr, "sleevery: the socket '%s' belongs to another user; nothing was sent to it\n",
                             InstanceSocketPath().c_str());
                return 1;
            case Handover::NoAnswer:
                std::fputs("sleevery: another sleevery runs with these settings but did not answer; "
                           "try again in a moment\n",
                           stderr);
                return 1;
            }
            return 1;
        }
        }
    }
    // Requests that come before the window does wait for it.
    std::vector<InstanceRequest> vecEarly;
    std::function<std::string(const InstanceRequest&)> fnInstanceRequest;
    CInstanceServer server([&](const InstanceRequest& request) -> std::string {
        if (fnInstanceRequest)
            return fnInstanceRequest(request);
        vecEarly.push_back(request);
        return {};
    });
    if (bServe) {
        std::string strError;
        if (!server.Listen(strError))
            std::fprintf(stderr, "sleevery: later starts cannot reach this one: %s\n", strError.c_str());
    }

    if (args->bRegister || args->bUnregister) {
        std::string strError;
        const HRESULT hr = RunRegistration(strBundled, args->bRegister, strError);
        if (FAILED(hr)) {
            std::fprintf(stderr, "sleevery: %s failed: %s (0x%08X)\n",
                         args->bRegister ? "registration" : "unregistration", strError.c_str(),
                         static_cast<unsigned>(hr));
            return 1;
        }
        std::printf("%s %s\n", args->bRegister ? "registered" : "unregistered", strBundled.c_str());
        return 0;
    }

    bool bUnregistered = false;
    if (!PluginKeyExists() || (RegisteredPluginLibrary() != strBundled && QFileInfo::exists(QString::fromLocal8Bit(strBundled.c_str())))) {
        std::string strError;
        if (FAILED(RunRegistration(strBundled, true, strError))) {
            std::fprintf(stderr, "sleevery: cannot register the plug-in: %s\n", strError.c_str());
            return 1;
        }
        // The plug-in wrote the file with its own copy of the registry.
        Registry::Reload();
        // A settings file that cannot be written (a read-only disk, a folder
        // in its place) never gets the registration: the bundled plug-in is
        // loaded directly and the program keeps going.
        if (RegisteredPluginLibrary() != strBundled) {
            bUnregistered = true;
            MessageBox::Show("The settings cannot be saved to '" + Registry::FilePath() +
                                 "'. Sleevery starts all the same, but changes made now are not kept.",
                             MessageBox::MB_ICONEXCLAMATION);
        }
    }

    // The library: the one given for this run, else the one chosen before.
    // What the command line gives is kept only when no library is set yet.
    const LibrarySettings library = ReadLibrarySettings();
    const bool bGiven = args->shell.bMpd || !args->shell.vecLibraries.empty();
    args->shell.bLibrarySet = !library.strHost.empty()
        || QFileInfo::exists(QString::fromLocal8Bit(LocalCataloguePath({}).c_str()));
    if (!bGiven && library.strHost == "mpd" && !library.strMpdAddress.empty()) {
        args->shell.bMpd = true;
        args->shell.strMpd = library.strMpdAddress;
        args->shell.strMpdPassword = FindSecret("mpd:" + library.strMpdAddress);
    }
    std::unique_ptr<CShellHost> pHost = OpenShellHost(args->shell);
    if (!pHost)
        return 1;
    if (bGiven && !args->shell.bLibrarySet) {
        MpdAddress address;
        std::string strError;
        if (args->shell.bMpd && ParseMpdAddress(args->shell.strMpd, address, strError)) {
            KeepSecret("mpd:" + address.Display(), address.strPassword);
            KeepLibrarySettings({"mpd", address.Display()});
        } else if (!args->shell.bMpd) {
            KeepLibrarySettings({"folders", library.strMpdAddress});
        }
    }

    CShellWindow window(std::move(pHost));
    window.SetEndsProcess(true);
    if (bUnregistered)
        window.Plugin().SetUnregisteredLibrary(strBundled);
    if (bScreenshot && args->nWidth > 0) {
        // The control window gets the size asked for; the rest is the shell's.
        window.resize(args->nWidth, args->nHeight + 80);
    }
    if (bScreenshot) {
        window.show();
    } else {
        window.SetKeepsWindowState(true);
        window.ShowAsKept();
    }
    window.StartMpris();
    // A desktop's logout and Ctrl+C end the program like its close button.
    InstallShutdownSignals([&window] { CloseFromTheMainLoop(window); });

    int nExit = 0;
    bool bStarted = false;
    const bool bFirstStart = args->strNew.empty() && args->strOpen.empty() && StoredLastUsedDatabase().empty();
    auto start = [&](bool bScanOk) {
        std::string strError;
        std::string strStartup;
        if (bScanOk)
            strStartup = !args->strNew.empty() ? Absolute(args->strNew)
                : !args->strOpen.empty()       ? Absolute(args->strOpen)
                                               : std::string();
        bool bLoaded = window.LoadPlugin(strError, strStartup, !args->strNew.empty());
        if (!bLoaded && !window.ControlWindow()) {
            // The class was unregistered while the host key stayed: the
            // bundled library registers itself again.
            std::string strWhy;
            if (SUCCEEDED(RunRegistration(strBundled, true, strWhy))) {
                Registry::Reload();
                bLoaded = window.LoadPlugin(strError, strStartup, !args->strNew.empty());
            }
        }
        if (!bLoaded) {
            MessageBox::Show("The plug-in could not be loaded: " + strError, MessageBox::MB_ICONSTOP);
            nExit = 1;
            QApplication::quit();
            return;
        }
        bStarted = true;
        IShellAutomation* pAuto = window.Plugin().Automation();
        // A first start: no database chosen yet (not one that went missing,
        // which the plug-in reports as before).
        if (bFirstStart) {
            if (bScreenshot)
                window.FirstStart(true);
            else
                QTimer::singleShot(0, &window, [&window] { window.FirstStart(false); });
        }
        if (!bScreenshot)
            return;
        if (args->nWidth > 0 && window.ControlWindow()) {
            const QSize sizeDelta = window.size() - window.ControlWindow()->size();
            window.resize(args->nWidth + sizeDelta.width(), args->nHeight + sizeDelta.height());
        }
        // Waits until the plug-in is idle at three polls in a row (a load
        // starts the picture loader after the worker ends), or 60 s. The
        // polls are 40 ms apart, so the shot follows the end of the work
        // closely rather than up to 600 ms later.
        auto* pTimer = new QTimer(&window);
        auto pClock = std::make_shared<QElapsedTimer>();
        pClock->start();
        auto pIdle = std::make_shared<int>(0);
        QObject::connect(pTimer, &QTimer::timeout, &window, [&, pAuto, pTimer, pClock, pIdle] {
            const bool bBusy = pAuto && pAuto->IsBusy() == S_OK;
            *pIdle = bBusy ? 0 : *pIdle + 1;
            if (*pIdle < 3 && pClock->elapsed() < 60000)
                return;
            pTimer->stop();
            // When the first screen was whole, for timing the start.
            std::int64_t nScreenNs = 0;
            if (pAuto && pAuto->FirstCompleteScreen(nScreenNs) == S_OK)
                std::printf("sleevery: first screen with all its pictures at %.6f s of the monotonic clock\n",
                            static_cast<double>(nScreenNs) / 1e9);
            if (pAuto && !args->strPane.empty())
                pAuto->SwitchPane(PaneKey(args->strPane));
            QApplication::processEvents();
            // The first-start page stands in for the album browser.
            QWidget* pControl = window.FirstStartPage() ? window.centralWidget() : window.ControlWindow();
            // SLEEVERY_SCREENSHOT_FRAME=1 takes the whole window with the
            // shell's own controls.
            const bool bFrame = !qEnvironmentVariableIsEmpty("SLEEVERY_SCREENSHOT_FRAME");
            const QPixmap pm = pControl && !bFrame ? pControl->grab() : window.grab();
            if (!pm.save(QString::fromLocal8Bit(args->strScreenshot.c_str()), "PNG")) {
                std::fprintf(stderr, "sleevery: cannot write %s\n", args->strScreenshot.c_str());
                nExit = 1;
            }
            // A build or load that failed (its message is on stderr) fails
            // the run, though the shot shows what was open before.
            std::int32_t nFailed = 0;
            if (pAuto && pAuto->FailedDatabaseWork(nFailed) == S_OK && nFailed > 0) {
                std::fprintf(stderr, "sleevery: the database could not be %s\n",
                             args->strNew.empty() ? "loaded" : "built");
                nExit = 1;
            }
            window.close();
            QApplication::quit();
        });
        pTimer->start(40);
    };
    // Later starts of the program: their options act here, once the
    // plug-in runs (a request that comes earlier waits for it).
    std::vector<InstanceRequest> vecWaiting = std::exchange(vecEarly, {});
    // A build handed over while the start-up rescan runs waits for it too.
    bool bStartScan = true;
    std::vector<InstanceRequest> vecBuilds;
    std::function<void(const InstanceRequest&)> act = [&](const InstanceRequest& request) {
        if (bStarted && bStartScan && !request.strNew.empty()) {
            vecBuilds.push_back(request);
            return;
        }
        if (!bStarted) {
            vecWaiting.push_back(request);
            return;
        }
        auto database = [&window, request] {
            IShellAutomation* pAuto = window.Plugin().Automation();
            if (!pAuto)
                return;
            if (!request.strNew.empty())
                pAuto->NewDatabase(request.strNew);
            else if (!request.strOpen.empty())
                pAuto->OpenDatabase(request.strOpen);
        };
        if (request.vecLibraries.empty()) {
            database();
            return;
        }
        if (!window.Host().SetLibraries(request.vecLibraries)) {
            MessageBox::Show("--library applies to the embedded library only; this sleevery plays from " +
                                 window.Host().Describe() + ".",
                             MessageBox::MB_ICONEXCLAMATION);
            database();
            return;
        }
        window.Rescan([database](bool bOk) {
            if (bOk)
                database();
        });
    };
    fnInstanceRequest = [&](const InstanceRequest& request) -> std::string {
        window.Present();
        if (!request.vecLibraries.empty() && window.Scanning())
            return INSTANCE_REPLY_SCANNING;
        // After the reply: what it starts may ask the user first.
        QTimer::singleShot(0, &window, [&act, request] { act(request); });
        return {};
    };
    auto started = [&](bool bScanOk) {
        start(bScanOk);
        for (const InstanceRequest& request : std::exchange(vecWaiting, {}))
            act(request);
    };
    window.Start(!args->strNew.empty(), started, [&] {
        bStartScan = false;
        if (args->strNew.empty())
            window.OfferUpdate();
        for (const InstanceRequest& request : std::exchange(vecBuilds, {}))
            act(request);
    });
    const int nRun = QApplication::exec();
    const int nCode = nExit ? nExit : nRun;
    if (window.FinishForExit()) {
        // Every file is written: the records, trees and pictures in memory
        // go with the process instead of being freed one by one.
        server.Close();
        std::fflush(nullptr);
        _exit(nCode);
    }
    window.UnloadPlugin();
    return nCode;
}
