// sleevery: the host shell. Provides a music library host, loads the
// interface plug-in as a host does and gives it a window.

#include "app/shell/PluginLoader.h"
#include "app/shell/ShellHost.h"
#include "app/shell/ShellWindow.h"

#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <cstdio>
#include <memory>
#include <cstring>
#include <optional>
#include <string>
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
    std::fputs("usage: sleevery [--library DIR ...] [--new DB.sl2 | --open DB.sl2]\n"
               "                [--screenshot FILE.png [--pane overview|details|log] [--size WxH]]\n"
               "       sleevery --register | --unregister\n",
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
    return args;
}

std::string Absolute(const std::string& strPath)
{
    return QFileInfo(QString::fromLocal8Bit(strPath.c_str())).absoluteFilePath().toLocal8Bit().toStdString();
}

// The plug-in library built beside this program: <prefix>/lib/libsleevery2.so.
std::string BundledPlugin()
{
    const QString strDir = QCoreApplication::applicationDirPath();
    return QDir::cleanPath(strDir + QStringLiteral("/../lib/libsleevery2.so")).toLocal8Bit().toStdString();
}

int ShowQtMessageBox(const MessageBox::Request& request)
{
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(request.strCaption));
    box.setText(QString::fromStdString(request.strText));
    const unsigned nIcon = request.nType & 0xF0;
    box.setIcon(nIcon == MessageBox::MB_ICONSTOP          ? QMessageBox::Critical
                    : nIcon == MessageBox::MB_ICONEXCLAMATION ? QMessageBox::Warning
                                                              : QMessageBox::Information);
    if ((request.nType & 0x0F) == MessageBox::MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MessageBox::IDYES : MessageBox::IDNO;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MessageBox::IDOK;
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
    const bool bScreenshot = !args->strScreenshot.empty();
    // An unattended screenshot run answers message boxes on stderr.
    if (bScreenshot)
        setenv("SLEEVERY_UNATTENDED", "1", 1);
    MessageBox::SetHandler(bScreenshot ? MessageBox::Handler(MessageBox::StderrHandler)
                                       : MessageBox::Handler(ShowQtMessageBox));

    const std::string strBundled = BundledPlugin();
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

    if (!PluginKeyExists()) {
        std::string strError;
        if (FAILED(RunRegistration(strBundled, true, strError))) {
            std::fprintf(stderr, "sleevery: cannot register the plug-in: %s\n", strError.c_str());
            return 1;
        }
        // The plug-in wrote the file with its own copy of the registry.
        Registry::Reload();
    }

    std::unique_ptr<CShellHost> pHost;
    try {
        pHost = CreateShellHost(args->shell);
    } catch (const HostError& e) {
        std::fprintf(stderr, "sleevery: cannot open the library: %s\n", e.what());
        return 1;
    }

    CShellWindow window(std::move(pHost));
    if (bScreenshot && args->nWidth > 0) {
        // The control window gets the size asked for; the rest is the shell's.
        window.resize(args->nWidth, args->nHeight + 80);
    }
    window.show();

    int nExit = 0;
    bool bStarted = false;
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
        if (!bScreenshot)
            return;
        if (args->nWidth > 0 && window.ControlWindow()) {
            const QSize sizeDelta = window.size() - window.ControlWindow()->size();
            window.resize(args->nWidth + sizeDelta.width(), args->nHeight + sizeDelta.height());
        }
        // Waits until the plug-in is idle twice in a row (a load starts the
        // picture loader after the worker ends), or 60 s.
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
            if (pAuto && !args->strPane.empty())
                pAuto->SwitchPane(PaneKey(args->strPane));
            QApplication::processEvents();
            QWidget* pControl = window.ControlWindow();
            // SLEEVERY_SCREENSHOT_FRAME=1 takes the whole window with the
            // shell's own controls.
            const bool bFrame = !qEnvironmentVariableIsEmpty("SLEEVERY_SCREENSHOT_FRAME");
            const QPixmap pm = pControl && !bFrame ? pControl->grab() : window.grab();
            if (!pm.save(QString::fromLocal8Bit(args->strScreenshot.c_str()), "PNG")) {
                std::fprintf(stderr, "sleevery: cannot write %s\n", args->strScreenshot.c_str());
                nExit = 1;
            }
            window.close();
            QApplication::quit();
        });
        pTimer->start(200);
    };
    window.Rescan(start);
    const int nRun = QApplication::exec();
    window.UnloadPlugin();
    (void)bStarted;
    return nExit ? nExit : nRun;
}
