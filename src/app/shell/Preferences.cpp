/*
 * Builds the Preferences dialog and its pages, and carries the edited values back through
 * callbacks. Each page fills its widgets from a copy of the current settings, and nothing leaves
 * it until the dialog's accept has validated every page and then calls Apply on each. The dialog
 * keeps its list, its widget stack and its page vector in the same order, so one row number serves
 * all three. The Library page gathers its widgets into a LibraryChoice, which also knows how to
 * form an MPD address and host options. The Playback page remembers what it first showed and
 * reports only a difference.
 */
#include "app/shell/Preferences.h"

#include "platform/MessageBox.h"

#include <QtCore/QDir>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// Paths go through the local 8-bit encoding in both directions, with ToPath as the counterpart.
// Host names and passwords use the UTF-8 conversions instead, so the two kinds must not be mixed.
QString FromPath(const std::string& strPath)
{
    return QString::fromLocal8Bit(strPath.c_str());
}

std::string ToPath(const QString& str)
{
    return str.toLocal8Bit().toStdString();
}

} // namespace

// An empty start folder opens the dialog at the home folder. A cancelled dialog gives an empty
// QString, which becomes the empty result callers test for.
std::string ChooseFolder(QWidget* pParent, const QString& strTitle, const std::string& strStart)
{
    const QString str = QFileDialog::getExistingDirectory(
        pParent, strTitle, strStart.empty() ? QDir::homePath() : FromPath(strStart));
    return str.isEmpty() ? std::string() : ToPath(str);
}

// ---- The dialog --------------------------------------------------------------

CPreferencesDialog::CPreferencesDialog(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("Preferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    auto* pLayout = new QVBoxLayout(this);
    auto* pPages = new QHBoxLayout;
    m_plstPages = new QListWidget(this);
    m_plstPages->setObjectName(QStringLiteral("PreferencesPages"));
    m_plstPages->setMaximumWidth(160);
    m_pstkPages = new QStackedWidget(this);
    pPages->addWidget(m_plstPages);
    pPages->addWidget(m_pstkPages, 1);
    pLayout->addLayout(pPages, 1);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pLayout->addWidget(pButtons);
    // accept is virtual, so OK reaches CPreferencesDialog::accept and its validation even though
    // the base class is named here.
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The list drives the stack: code that wants another page sets the list's row and lets this
    // signal switch the stack.
    connect(m_plstPages, &QListWidget::currentRowChanged, m_pstkPages, &QStackedWidget::setCurrentIndex);
}

// The page joins the vector, the stack and the list at the same index. The list comes last,
// because selecting its first row makes the stack show that index, and the page must be there by
// then.
void CPreferencesDialog::AddPage(CPreferencesPage* pPage)
{
    m_vecPages.push_back(pPage);
    m_pstkPages->addWidget(pPage);
    m_plstPages->addItem(pPage->Title());
    if (m_plstPages->currentRow() < 0)
        m_plstPages->setCurrentRow(0);
}

// Titles serve as keys, so they should be unique; with two equal ones the first added is found.
CPreferencesPage* CPreferencesDialog::Page(const QString& strTitle) const
{
    for (CPreferencesPage* pPage : m_vecPages)
        if (pPage->Title() == strTitle)
            return pPage;
    return nullptr;
}

bool CPreferencesDialog::ShowPage(const QString& strTitle)
{
    for (std::size_t i = 0; i < m_vecPages.size(); ++i)
        if (m_vecPages[i]->Title() == strTitle) {
            m_plstPages->setCurrentRow(static_cast<int>(i));
            return true;
        }
    return false;
}

// Two passes keep OK all or nothing: if the second page is refused, the first has not been applied
// either. The refused page is brought to the front and the dialog stays open.
void CPreferencesDialog::accept()
{
    for (std::size_t i = 0; i < m_vecPages.size(); ++i)
        if (!m_vecPages[i]->Validate()) {
            m_plstPages->setCurrentRow(static_cast<int>(i));
            return;
        }
    // The dialog closes before the pages apply, so slow work or message boxes in a callback do not
    // appear behind it. With exec, Apply still runs before exec returns, as this handler has to
    // finish first.
    QDialog::accept();
    for (CPreferencesPage* pPage : m_vecPages)
        pPage->Apply();
}

// ---- MPD fields ----------------------------------------------------------------

CMpdFields::CMpdFields(QWidget* pParent) : QWidget(pParent)
{
    // The default chooser is set in the constructor, and the button's handler looks it up at each
    // click, so a replacement assigned later takes effect.
    m_fnChooseFolder = [this](const std::string& strStart) {
        return ChooseFolder(this, QStringLiteral("Choose where MPD's music folder is read"), strStart);
    };
    auto* pForm = new QFormLayout(this);
    pForm->setContentsMargins(0, 0, 0, 0);
    m_pedtHost = new QLineEdit(QStringLiteral("localhost"), this);
    m_pedtHost->setObjectName(QStringLiteral("MpdHost"));
    m_pedtHost->setToolTip(QStringLiteral("A host name, an IP address, or the path of MPD's socket"));
    m_pspnPort = new QSpinBox(this);
    m_pspnPort->setObjectName(QStringLiteral("MpdPort"));
    // The spin box enforces the port range, so no other check is needed: SetValues with 0 shows 1,
    // and with 70000 shows 65535.
    m_pspnPort->setRange(1, 65535);
    m_pspnPort->setValue(6600);
    m_pedtPassword = new QLineEdit(this);
    m_pedtPassword->setObjectName(QStringLiteral("MpdPassword"));
    m_pedtPassword->setEchoMode(QLineEdit::Password);
    m_pedtPassword->setPlaceholderText(QStringLiteral("none"));
    auto* pMusic = new QHBoxLayout;
    m_pedtMusicDir = new QLineEdit(this);
    m_pedtMusicDir->setObjectName(QStringLiteral("MpdMusicDir"));
    m_pedtMusicDir->setPlaceholderText(QStringLiteral("not readable here"));
    m_pedtMusicDir->setToolTip(
        QStringLiteral("Where MPD's music folder can be read on this computer (the same folder, or a mount of "
                       "the server's share); covers and tags are read from there"));
    m_pbtnMusicDir = new QPushButton(QStringLiteral("&Browse..."), this);
    pMusic->addWidget(m_pedtMusicDir, 1);
    pMusic->addWidget(m_pbtnMusicDir);
    pForm->addRow(QStringLiteral("&Host:"), m_pedtHost);
    pForm->addRow(QStringLiteral("P&ort:"), m_pspnPort);
    pForm->addRow(QStringLiteral("Pass&word:"), m_pedtPassword);
    pForm->addRow(QStringLiteral("M&usic folder:"), pMusic);
    connect(m_pbtnMusicDir, &QPushButton::clicked, this, [this] {
        // The dialog starts at the folder now in the field. An empty result means cancelled and
        // leaves the field as it is.
        const std::string str = m_fnChooseFolder ? m_fnChooseFolder(MusicDir()) : std::string();
        if (!str.empty())
            m_pedtMusicDir->setText(FromPath(str));
    });
    // A socket has no port.
    connect(m_pedtHost, &QLineEdit::textChanged, this, [this](const QString& str) {
        // A leading '/' or '@' marks a socket. The port is only disabled and keeps its value, so
        // typing a host name again brings it back into use.
        m_pspnPort->setEnabled(!(str.startsWith('/') || str.startsWith('@')));
    });
}

// Setting the host text also fires the handler that enables or disables the port box, so the two
// agree after a load.
void CMpdFields::SetValues(const std::string& strHost, unsigned nPort, const std::string& strPassword,
                           const std::string& strMusicDir)
{
    m_pedtHost->setText(QString::fromStdString(strHost));
    m_pspnPort->setValue(static_cast<int>(nPort));
    m_pedtPassword->setText(QString::fromStdString(strPassword));
    m_pedtMusicDir->setText(FromPath(strMusicDir));
}

// Spaces around the host are dropped, so a field with only blanks counts as empty in the Library
// page's validation.
std::string CMpdFields::Host() const
{
    return m_pedtHost->text().trimmed().toStdString();
}

unsigned CMpdFields::Port() const
{
    return static_cast<unsigned>(m_pspnPort->value());
}

// Not trimmed, unlike the host and folder, because a space can be part of a password.
std::string CMpdFields::Password() const
{
    return m_pedtPassword->text().toStdString();
}

std::string CMpdFields::MusicDir() const
{
    return ToPath(m_pedtMusicDir->text().trimmed());
}

// Borrows a LibraryChoice for the formatting, so the rules for sockets and IPv6 stay in one place.
std::string CMpdFields::Address() const
{
    LibraryChoice choice;
    choice.strMpdHost = Host();
    choice.nMpdPort = Port();
    return choice.MpdAddress();
}

// ---- The library choice --------------------------------------------------------

std::string LibraryChoice::MpdAddress() const
{
    // A socket path is passed on as it stands; the port is ignored.
    if (!strMpdHost.empty() && (strMpdHost[0] == '/' || strMpdHost[0] == '@'))
        return strMpdHost;
    // A colon in the host can only mean an IPv6 address here, which needs brackets to set it apart
    // from the port: "::1" with 6600 gives "[::1]:6600", while "localhost" gives "localhost:6600".
    // The host is expected without brackets or a port of its own.
    const bool bV6 = strMpdHost.find(':') != std::string::npos;
    return (bV6 ? "[" + strMpdHost + "]" : strMpdHost) + ":" + std::to_string(nMpdPort);
}

// Copies only the chosen side. The choice may hold folders and MPD values at once, and the unused
// ones must not reach the host options.
ShellOptions LibraryChoice::Options() const
{
    ShellOptions options;
    options.bMpd = bMpd;
    if (bMpd) {
        options.strMpd = MpdAddress();
        options.strMpdPassword = strMpdPassword;
        options.optMpdMusicDir = strMpdMusicDir;
    } else {
        options.vecLibraries = vecFolders;
    }
    return options;
}

// ---- The Library page ----------------------------------------------------------

CLibraryPage::CLibraryPage(const LibraryChoice& current, std::function<void(const LibraryChoice&)> fnApply,
                           QWidget* pParent)
    : CPreferencesPage(pParent), m_fnApply(std::move(fnApply))
{
    // The widgets are filled before any signal is connected, so the constructor ends with an
    // explicit UpdateEnabled to set the first state.
    setObjectName(QStringLiteral("LibraryPage"));
    m_fnChooseFolder = [this](const std::string& strStart) {
        return ChooseFolder(this, QStringLiteral("Choose a music folder"), strStart);
    };
    auto* pLayout = new QVBoxLayout(this);
    m_prdoFolders = new QRadioButton(QStringLiteral("Music &folders on this computer"), this);
    m_prdoFolders->setObjectName(QStringLiteral("LibraryFolders"));
    pLayout->addWidget(m_prdoFolders);
    auto* pFolders = new QHBoxLayout;
    pFolders->setContentsMargins(20, 0, 0, 0);
    m_plstFolders = new QListWidget(this);
    m_plstFolders->setObjectName(QStringLiteral("LibraryFolderList"));
    pFolders->addWidget(m_plstFolders, 1);
    auto* pButtons = new QVBoxLayout;
    m_pbtnAdd = new QPushButton(QStringLiteral("&Add Folder..."), this);
    m_pbtnRemove = new QPushButton(QStringLiteral("&Remove"), this);
    pButtons->addWidget(m_pbtnAdd);
    pButtons->addWidget(m_pbtnRemove);
    pButtons->addStretch(1);
    pFolders->addLayout(pButtons);
    pLayout->addLayout(pFolders, 1);

    m_prdoMpd = new QRadioButton(QStringLiteral("A Music Player &Daemon (MPD)"), this);
    m_prdoMpd->setObjectName(QStringLiteral("LibraryMpd"));
    pLayout->addWidget(m_prdoMpd);
    m_pMpd = new CMpdFields(this);
    m_pMpd->setContentsMargins(20, 0, 0, 0);
    pLayout->addWidget(m_pMpd);
    auto* plblNote = new QLabel(
        QStringLiteral("A change of folders rescans the library. A change between folders and MPD restarts the "
                       "album browser with the new library."),
        this);
    plblNote->setWordWrap(true);
    pLayout->addWidget(plblNote);

    // The group makes the two buttons exclusive: checking one unchecks the other.
    auto* pGroup = new QButtonGroup(this);
    pGroup->addButton(m_prdoFolders);
    pGroup->addButton(m_prdoMpd);
    (current.bMpd ? m_prdoMpd : m_prdoFolders)->setChecked(true);
    for (const std::string& strFolder : current.vecFolders)
        m_plstFolders->addItem(FromPath(strFolder));
    // Selecting the first folder makes Remove usable at once and gives Add a folder to start from.
    if (m_plstFolders->count() > 0)
        m_plstFolders->setCurrentRow(0);
    m_pMpd->SetValues(current.strMpdHost, current.nMpdPort, current.strMpdPassword, current.strMpdMusicDir);

    // One button is enough to watch, since each switch between the two toggles this one as well.
    connect(m_prdoFolders, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
    connect(m_plstFolders, &QListWidget::currentRowChanged, this, [this] { UpdateEnabled(); });
    connect(m_pbtnAdd, &QPushButton::clicked, this, [this] {
        // The chooser opens at the selected folder, or gets an empty start when none is selected.
        const std::string strStart =
            m_plstFolders->currentItem() ? ToPath(m_plstFolders->currentItem()->text()) : std::string();
        const std::string strFolder = m_fnChooseFolder ? m_fnChooseFolder(strStart) : std::string();
        if (strFolder.empty())
            return;
        const QString str = FromPath(strFolder);
        // A folder whose text is already in the list is not added again.
        if (m_plstFolders->findItems(str, Qt::MatchExactly).isEmpty())
            m_plstFolders->addItem(str);
        m_plstFolders->setCurrentRow(m_plstFolders->count() - 1);
    });
    connect(m_pbtnRemove, &QPushButton::clicked, this, [this] {
        // takeItem hands the item over to the caller, so it must be deleted here. Without a
        // current row it returns null, and deleting null does nothing.
        delete m_plstFolders->takeItem(m_plstFolders->currentRow());
        // Run again after the removal, so Remove turns off once the list is empty.
        UpdateEnabled();
    });
    UpdateEnabled();
}

// Enables the side that belongs to the checked button. The other side is only disabled and keeps
// its contents, so switching back and forth loses nothing. Remove also needs a current row, which
// is -1 when there is none.
void CLibraryPage::UpdateEnabled()
{
    const bool bFolders = m_prdoFolders->isChecked();
    m_plstFolders->setEnabled(bFolders);
    m_pbtnAdd->setEnabled(bFolders);
    m_pbtnRemove->setEnabled(bFolders && m_plstFolders->currentRow() >= 0);
    m_pMpd->setEnabled(!bFolders);
}

// Reads both sides whichever is checked, so the values of the unused one are kept in the result
// too. bMpd tells which of them counts.
LibraryChoice CLibraryPage::Choice() const
{
    LibraryChoice choice;
    choice.bMpd = m_prdoMpd->isChecked();
    for (int i = 0; i < m_plstFolders->count(); ++i)
        choice.vecFolders.push_back(ToPath(m_plstFolders->item(i)->text()));
    choice.strMpdHost = m_pMpd->Host();
    choice.nMpdPort = m_pMpd->Port();
    choice.strMpdPassword = m_pMpd->Password();
    choice.strMpdMusicDir = m_pMpd->MusicDir();
    return choice;
}

// Checks only the chosen side: an empty folder list is fine with MPD, and an empty host is fine
// with folders. The dialog then shows this page, as the message alone would not say where to look.
bool CLibraryPage::Validate()
{
    const LibraryChoice choice = Choice();
    if (!choice.bMpd && choice.vecFolders.empty()) {
        MessageBox::Show("Add at least one music folder, or choose an MPD server.", MessageBox::MB_ICONEXCLAMATION);
        return false;
    }
    if (choice.bMpd && choice.strMpdHost.empty()) {
        MessageBox::Show("Enter the host of the MPD server.", MessageBox::MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

// Hands over the choice on each OK, changed or not; unlike the Playback page, no comparison is
// made here.
void CLibraryPage::Apply()
{
    if (m_fnApply)
        m_fnApply(Choice());
}

// ---- The Playback page ---------------------------------------------------------

CPlaybackPage::CPlaybackPage(const ReplayGainOptions& current, bool bMpd,
                             std::function<void(const ReplayGainOptions&)> fnApply, QWidget* pParent)
    : CPreferencesPage(pParent), m_fnApply(std::move(fnApply))
{
    setObjectName(QStringLiteral("PlaybackPage"));
    auto* pLayout = new QVBoxLayout(this);
    auto* pForm = new QFormLayout;
    m_pcboReplayGain = new QComboBox(this);
    m_pcboReplayGain->setObjectName(QStringLiteral("ReplayGain"));
    // In the order of the modes' numbers.
    m_pcboReplayGain->addItems({QStringLiteral("Off"), QStringLiteral("Track"), QStringLiteral("Album"),
                                QStringLiteral("Auto")});
    // The mode's number is used as the list index, and Options turns the index back into a mode,
    // so the entries and the enum must keep the same order.
    m_pcboReplayGain->setCurrentIndex(static_cast<int>(current.mode));
    pForm->addRow(QStringLiteral("&ReplayGain:"), m_pcboReplayGain);
    m_pspnPreAmp = new QDoubleSpinBox(this);
    m_pspnPreAmp->setObjectName(QStringLiteral("PreAmp"));
    // The range and decimals have to be set before the value. A spin box starts with a minimum of
    // 0, so a pre-amp of -6 set earlier would become 0.
    m_pspnPreAmp->setRange(-15, 15);
    m_pspnPreAmp->setSingleStep(0.5);
    m_pspnPreAmp->setDecimals(1);
    m_pspnPreAmp->setSuffix(QStringLiteral(" dB"));
    m_pspnPreAmp->setValue(current.dPreAmpDb);
    pForm->addRow(QStringLiteral("&Pre-amp:"), m_pspnPreAmp);
    pLayout->addLayout(pForm);
    m_pchkPreventClipping = new QCheckBox(QStringLiteral("Prevent &clipping"), this);
    m_pchkPreventClipping->setObjectName(QStringLiteral("PreventClipping"));
    m_pchkPreventClipping->setChecked(current.bPreventClipping);
    pLayout->addWidget(m_pchkPreventClipping);

    auto* plblNote = new QLabel(this);
    plblNote->setObjectName(QStringLiteral("PlaybackNote"));
    plblNote->setWordWrap(true);
    if (bMpd) {
        plblNote->setText(QStringLiteral(
            "MPD plays the ReplayGain mode chosen here, Auto in MPD's own sense: track gain while it plays at "
            "random, else album gain. Its pre-amp and clipping are set in MPD's configuration "
            "(replaygain_preamp, replaygain_limit), not here."));
        // Disabled but still showing the stored values, which Options goes on reading, so a change
        // of mode passes them along unchanged.
        m_pspnPreAmp->setEnabled(false);
        m_pchkPreventClipping->setEnabled(false);
    } else {
        plblNote->setText(QStringLiteral(
            "Auto plays an album at its album gain, and a track among tracks of other albums at its track gain. "
            "The pre-amp is added to tagged tracks; tracks without ReplayGain tags play at their own level. "
            "The volume of the player bar applies after the gain."));
    }
    pLayout->addWidget(plblNote);
    pLayout->addStretch(1);
    // Taken from the widgets and not from current, because the widgets may have limited or rounded
    // the values. A stored pre-amp of 20 is shown as 15; compared with 20, an untouched page would
    // look changed.
    m_shown = Options();
}

ReplayGainOptions CPlaybackPage::Options() const
{
    ReplayGainOptions options;
    // The combo box reports -1 when nothing is selected, for example after a mode number outside
    // the list. The clamp turns that into 0, the "Off" entry.
    options.mode = static_cast<ReplayGainMode>(std::clamp(m_pcboReplayGain->currentIndex(), 0, 3));
    options.dPreAmpDb = m_pspnPreAmp->value();
    options.bPreventClipping = m_pchkPreventClipping->isChecked();
    return options;
}

// Comparing the pre-amp exactly is sound, since both numbers were read from the same spin box. Any
// one difference sends all three values, and m_shown keeps what the page opened with.
void CPlaybackPage::Apply()
{
    const ReplayGainOptions options = Options();
    if (m_fnApply && (options.mode != m_shown.mode || options.dPreAmpDb != m_shown.dPreAmpDb ||
                      options.bPreventClipping != m_shown.bPreventClipping))
        m_fnApply(options);
}
