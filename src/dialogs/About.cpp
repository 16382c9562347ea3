// The About box.

#include "dialogs/About.h"

#include "controls/CreditsScroller.h"
#include "controls/Hyperlink.h"
#include "artwork/ArtworkLists.h"
#include "core/Version.h"
#include "views/PaneHost.h"
#include "controls/Widgets.h"
#include "core/SleeveryCore.h"
#include "database/DatabaseViews.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// 310 x 190 dialog units of 8-point Tahoma.
constexpr int PAGE_WIDTH = 465;
// A dialog unit is a quarter of the font's base width and an eighth of its base height. With a
// base of 6 x 13 pixels, 310 * 6 / 4 = 465 and 190 * 13 / 8 = 308.75, rounded to 309.
constexpr int PAGE_HEIGHT = 309;

constexpr const char* LEGAL_NOTICE =
    "This program is protected by copyright law. It is provided \"as is\", without warranty of any "
    "kind; in no event shall the authors be liable for any damages arising from its use.";
constexpr const char* RIGHTS_FALLBACK = "Copyright (c) Tarnhollow. All rights reserved.";

QString Utf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Tries the main window's icon, then the application's, and paints one from the shared list only
// when both are null. The sheet's title bar and the contact page both use it, so they show the
// same picture.
QIcon ProgramIcon()
{
    if (g_hwndMain && !g_hwndMain->window()->windowIcon().isNull())
        return g_hwndMain->window()->windowIcon();
    if (!QApplication::windowIcon().isNull())
        return QApplication::windowIcon();
    // Icon 201 of the shared list.
    QIcon icon(QPixmap::fromImage(PaintSharedIcon(ICON_SQUARES)));
    // A second, 32 pixel picture is added because QIcon does not enlarge a pixmap beyond its own
    // size, and the contact page asks for 32 x 32.
    icon.addPixmap(QPixmap::fromImage(PaintSharedIcon(ICON_SQUARES).scaled(32, 32, Qt::KeepAspectRatio,
                                                                           Qt::SmoothTransformation)));
    return icon;
}

// Gives a control a findable object name made of prefix and number, such as "txt267", and keeps
// the number itself in the "ctrlId" property.
void Tag(QWidget* pWidget, const char* szPrefix, int nId)
{
    pWidget->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(szPrefix)).arg(nId));
    pWidget->setProperty("ctrlId", nId);
}

QString LinuxDistribution()
{
    const QString strName = QSysInfo::prettyProductName();
    return strName.isEmpty() ? QStringLiteral("unknown") : strName;
}

} // namespace

std::string FormatProductVersion(const std::string& strVersion)
{
    std::string str;
    for (std::size_t i = 0; i < strVersion.size(); ++i) {
        if (strVersion[i] == ',' && i + 1 < strVersion.size() && strVersion[i + 1] == ' ') {
            str += '.';
            // Skips the space as well, which the dot has replaced.
            ++i;
        } else {
            str += strVersion[i];
        }
    }
    return str;
}

// Builds the text for the scroller in three blocks. A heading line starts with '\r', and each line
// ends with '\n'.
std::string CreditsText()
{
    std::string str = "\rProgrammed by:\nthe Tarnhollow developers\n";
    // The line before has ended already, so these are 8 empty lines that set the blocks apart.
    str += std::string(8, '\n');
    str += "\rBuilt with:\nthe Qt toolkit\nTagLib\nSQLite and GStreamer\nlibmpdclient\n";
    str += std::string(13, '\n');
    str += "\rCopyright (c) Tarnhollow.\nAll rights reserved.\n";
    str += std::string(5, '\n');
    return str;
}

// ---------------------------------------------------------------------------
// CAboutContact

AboutAddresses BuildAddresses()
{
    return {SLEEVERY_SUPPORT_EMAIL, SLEEVERY_HOMEPAGE};
}

// Builds the page at a fixed size: first all the controls, then the grid that places them. The
// controls are children of the page, which deletes them.
CAboutContact::CAboutContact(QWidget* pParent, const AboutAddresses& addresses) : QWidget(pParent)
{
    setObjectName(QStringLiteral("AboutPage245"));
    setFixedSize(PAGE_WIDTH, PAGE_HEIGHT);
    QFont fnt(QStringLiteral("Tahoma"));
    fnt.setPointSize(8);
    setFont(fnt);
    // setFont copies the font, so both of these may be freed when the constructor returns.
    std::unique_ptr<QFont> pfntHeading = MakeFont("Tahoma", 15, true);
    std::unique_ptr<QFont> pfntText = MakeFont("Tahoma", 10, false);

    m_picIcon = new QLabel(this);
    m_picIcon->setPixmap(ProgramIcon().pixmap(32, 32));
    m_picIcon->setFixedSize(32, 32);

    const std::vector<std::string> vecVersion =
        GetVersionStrings({"ProductVersion", "LegalCopyright"});
    m_plblName = new QLabel(QStringLiteral("Sleevery"), this);
    Tag(m_plblName, "txt", 267);
    m_plblName->setFont(*pfntHeading);
    m_plblVersion = new QLabel(Utf8("Version " + FormatProductVersion(vecVersion[0])), this);
    Tag(m_plblVersion, "txt", 268);
    m_plblVersion->setFont(*pfntHeading);
    m_plblRights = new QLabel(Utf8(vecVersion[1].empty() ? RIGHTS_FALLBACK : vecVersion[1]), this);
    Tag(m_plblRights, "txt", 272);
    // The compiler sets date and time when it compiles this source file, so they do not move when
    // only other files are rebuilt.
    m_plblCompiled = new QLabel(QStringLiteral("Last compiled: %1 at %2").arg(QLatin1String(__DATE__),
                                                                             QLatin1String(__TIME__)), this);
    Tag(m_plblCompiled, "txt", 270);
    m_plblCompiled->setFont(*pfntText);

    const QColor clrLink(0, 0, 255);
    // Both links are created even for an empty address, so the two members always point to a
    // widget; the layout part below decides whether they are shown.
    m_plnkEmail = new CLinkLabel(this, 273);
    Tag(m_plnkEmail, "lnk", 273);
    m_plnkEmail->SetText(addresses.strEmail)
        .SetTextColor(clrLink)
        .SetFontUnderline(true)
        .SetLinkCursor(QCursor(Qt::PointingHandCursor))
        .SetTransparent(true)
        .SetMailLink(true, false);
    m_plnkWeb = new CLinkLabel(this, 274);
    Tag(m_plnkWeb, "lnk", 274);
    m_plnkWeb->SetText(addresses.strWebsite)
        .SetTextColor(clrLink)
        .SetFontUnderline(true)
        .SetLinkCursor(QCursor(Qt::PointingHandCursor))
        .SetTransparent(true)
        .SetLink(true, false);

    m_plblNotice = new QLabel(QString::fromUtf8(LEGAL_NOTICE), this);
    Tag(m_plblNotice, "txt", 271);
    m_plblNotice->setFont(*pfntText);
    m_plblNotice->setWordWrap(true);

    m_pbtnSysInfo = new QPushButton(QStringLiteral("System Information ..."), this);
    Tag(m_pbtnSysInfo, "btn", 269);
    // A push button in a dialog is auto-default and would take the Enter key while it has the
    // focus. Turned off, Enter stays with the sheet's OK button.
    m_pbtnSysInfo->setAutoDefault(false);
    connect(m_pbtnSysInfo, &QPushButton::clicked, this, &CAboutContact::OnSystemInformation);

    auto* pLayout = new QGridLayout(this);
    pLayout->setContentsMargins(12, 12, 12, 12);
    pLayout->setHorizontalSpacing(12);
    // The icon spans rows 0 and 1, beside the name and the version.
    pLayout->addWidget(m_picIcon, 0, 0, 2, 1, Qt::AlignTop);
    pLayout->addWidget(m_plblName, 0, 1, 1, 2);
    pLayout->addWidget(m_plblVersion, 1, 1, 1, 2);
    pLayout->addWidget(m_plblRights, 2, 1, 1, 2);
    pLayout->addWidget(m_plblCompiled, 3, 1, 1, 2);
    pLayout->setRowMinimumHeight(4, 10);
    // An address the build was not given is not shown.
    if (!addresses.strEmail.empty()) {
        pLayout->addWidget(new QLabel(QStringLiteral("Email:"), this), 5, 1);
        pLayout->addWidget(m_plnkEmail, 5, 2);
    } else {
        // A child that is in no layout would still appear with the page, at its top left corner,
        // so it has to be hidden.
        m_plnkEmail->hide();
    }
    if (!addresses.strWebsite.empty()) {
        pLayout->addWidget(new QLabel(QStringLiteral("Website:"), this), 6, 1);
        pLayout->addWidget(m_plnkWeb, 6, 2);
    } else {
        m_plnkWeb->hide();
    }
    pLayout->setRowMinimumHeight(7, 10);
    pLayout->addWidget(m_plblNotice, 8, 1, 1, 2);
    // The empty row 9 takes the spare height, which keeps the button in row 10 at the bottom edge.
    pLayout->setRowStretch(9, 1);
    pLayout->addWidget(m_pbtnSysInfo, 10, 2, Qt::AlignRight);
    pLayout->setColumnStretch(2, 1);
}

void CAboutContact::OnSystemInformation()
{
    // The dialog is made anew for each click, so its text describes the screens as they are at
    // that moment.
    CSystemInfoDialog dlg(this);
    dlg.exec();
}

// ---------------------------------------------------------------------------
// CAboutCredits

CAboutCredits::CAboutCredits(QWidget* pParent) : QWidget(pParent)
{
    setObjectName(QStringLiteral("AboutPage244"));
    setFixedSize(PAGE_WIDTH, PAGE_HEIGHT);
    m_pScroller = new CCreditsScroller(this);
    Tag(m_pScroller, "pic", 263);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(12, 12, 12, 12);
    pLayout->addWidget(m_pScroller);
    m_pScroller->SetText(CreditsText());
    QImage imgBackground;
    // The picture is optional: if it cannot be loaded, the credits run without one.
    if (LoadPictureFromResource(imgBackground, "CREDITS", "IMAGES"))
        m_pScroller->SetBackground(imgBackground);
    // The scroller starts with its final size.
    m_pScroller->resize(PAGE_WIDTH - 24, PAGE_HEIGHT - 24);
    // The text, background and size are all set by now. The size is the page less a 12 pixel
    // margin on both sides, 465 - 24 = 441 by 309 - 24 = 285; the layout would not apply it until
    // later.
    m_pScroller->Start();
}

// ---------------------------------------------------------------------------
// CSystemInfoDialog

QString CSystemInfoDialog::InfoText()
{
    QStringList lst;
    lst << QStringLiteral("Sleevery %1").arg(Utf8(FormatProductVersion(GetVersionStrings({"ProductVersion"})[0])));
    // The first version is that of the Qt library running now, the second that of the headers used
    // for the build; they can differ where Qt is linked dynamically.
    lst << QStringLiteral("Qt: %1 (built with %2)").arg(QLatin1String(qVersion()), QLatin1String(QT_VERSION_STR));
    lst << QStringLiteral("System: %1").arg(LinuxDistribution());
    lst << QStringLiteral("Kernel: %1 %2").arg(QSysInfo::kernelType(), QSysInfo::kernelVersion());
    lst << QStringLiteral("Architecture: %1").arg(QSysInfo::currentCpuArchitecture());
    // This is the name of Qt's platform plugin, such as "xcb" or "wayland".
    lst << QStringLiteral("Display platform: %1").arg(QGuiApplication::platformName());
    const QList<QScreen*> lstScreens = QGuiApplication::screens();
    for (int i = 0; i < lstScreens.size(); ++i) {
        const QScreen* pScreen = lstScreens[i];
        // Screens are numbered from 1. QScreen gives its size in device-independent pixels, so a
        // 3840 x 2160 screen at a scale factor of 2 is listed as 1920 x 1080.
        lst << QStringLiteral("Screen %1: %2 x %3 pixels, %4 dpi")
                   .arg(i + 1)
                   .arg(pScreen->size().width())
                   .arg(pScreen->size().height())
                   .arg(qRound(pScreen->logicalDotsPerInch()));
    }
    return lst.join(QLatin1Char('\n'));
}

CSystemInfoDialog::CSystemInfoDialog(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("SystemInformation"));
    setWindowTitle(QStringLiteral("System Information"));
    auto* pLayout = new QVBoxLayout(this);
    auto* pText = new QPlainTextEdit(this);
    pText->setObjectName(QStringLiteral("SystemInformationText"));
    pText->setReadOnly(true);
    pText->setPlainText(InfoText());
    pText->setMinimumSize(420, 180);
    pLayout->addWidget(pText);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the button box reports it through rejected and never through
    // accepted.
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    pLayout->addWidget(pButtons);
}

// ---------------------------------------------------------------------------
// CAboutSheet

CAboutSheet::CAboutSheet(QWidget* pParent, const AboutAddresses& addresses) : QDialog(pParent)
{
    setObjectName(QStringLiteral("AboutSheet"));
    setWindowTitle(QStringLiteral("About Sleevery"));
    setWindowIcon(ProgramIcon());
    setModal(true);
    auto* pLayout = new QVBoxLayout(this);
    m_pTabs = new QTabWidget(this);
    // The pages start without a parent; addTab hands them to the tab widget, which then owns and
    // deletes them.
    m_pContact = new CAboutContact(nullptr, addresses);
    m_pCredits = new CAboutCredits();
    m_pTabs->addTab(m_pContact, QStringLiteral("Support / Contact"));
    m_pTabs->addTab(m_pCredits, QStringLiteral("Credits"));
    pLayout->addWidget(m_pTabs);
    auto* pButtons = new QHBoxLayout();
    pButtons->addStretch(1);
    m_pbtnOK = new QPushButton(QStringLiteral("OK"), this);
    m_pbtnOK->setObjectName(QStringLiteral("btnOK"));
    // Enter presses this button from anywhere in the sheet where no other control takes the key.
    m_pbtnOK->setDefault(true);
    pButtons->addWidget(m_pbtnOK);
    pLayout->addLayout(pButtons);
    connect(m_pbtnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void ShowAboutBox()
{
    // The main pane may be a child widget, so its top-level window becomes the owner. Before there
    // is a main window the sheet opens without an owner.
    QWidget* pOwner = g_hwndMain ? g_hwndMain->window() : nullptr;
    CAboutSheet sheet(pOwner);
    // Returns only after the sheet is closed, so it can live on the stack.
    sheet.exec();
}
