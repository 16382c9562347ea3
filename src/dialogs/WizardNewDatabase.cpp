// The New Database Wizard.

#include "dialogs/WizardNewDatabase.h"

#include "controls/ListBoxEx.h"
#include "database/Database.h"
#include "controls/FileDialogs.h"
#include "core/Services.h"
#include "views/PaneHost.h"
#include "controls/Widgets.h"
#include "platform/FileSystem.h"
#include "core/SleeveryCore.h"
#include "database/DatabaseViews.h"
#include "dialogs/SampleFileNote.h"
#include "tokens/TokenParser.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// 275 x 175 dialog units of 8-point Tahoma.
constexpr int PAGE_WIDTH = 412;
// Horizontal dialog units are quarters of the average character width and vertical ones eighths of
// its height. With a 6 x 13 pixel character that gives 275 * 6 / 4 = 412.5 and 175 * 13 / 8 =
// 284.375, both cut to whole pixels.
constexpr int PAGE_HEIGHT = 284;
// The page layout starts 8 pixels below this height, at 40, because the header is painted on the
// page itself and no widget reserves room for it.
constexpr int HEADER_HEIGHT = 32;

// Splits at tabs and drops empty pieces, so "a\t\tb\t" gives "a" and "b", and "" gives no rows. It
// undoes the join in CWizardArtwork::OnWizardNext; a directory list has to keep the tab as its
// separator in both places.
std::vector<std::string> SplitTabs(const std::string& s)
{
    std::vector<std::string> vec;
    std::string strPiece;
    for (char c : s) {
        if (c == '\t') {
            if (!strPiece.empty())
                vec.push_back(strPiece);
            strPiece.clear();
        } else {
            strPiece += c;
        }
    }
    // The last piece has no tab after it, so the loop has not stored it yet.
    if (!strPiece.empty())
        vec.push_back(strPiece);
    return vec;
}

// The size is passed along, so the conversion does not stop at a zero byte inside the text.
QString Utf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string FromQt(const QString& s)
{
    return s.toUtf8().toStdString();
}

// Puts two widgets on one line. The first has the stretch factor and takes the spare width, the
// second keeps its own; pSecond may be null. The layout makes both widgets children of the new
// row, whatever parent they were created with, and the zero margins keep the row flush with the
// fields above and below.
QWidget* Row(QWidget* pParent, QWidget* pFirst, QWidget* pSecond)
{
    auto* pRow = new QWidget(pParent);
    auto* pLayout = new QHBoxLayout(pRow);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(pFirst, 1);
    if (pSecond)
        pLayout->addWidget(pSecond);
    return pRow;
}

// The id goes into both the object name and the "ctrlId" property. The button does nothing by
// itself: the page that asks for it connects the click.
QPushButton* BrowseButton(QWidget* pParent, int nId)
{
    auto* pButton = new QPushButton(QStringLiteral("..."), pParent);
    pButton->setObjectName(QStringLiteral("btnBrowse%1").arg(nId));
    pButton->setProperty("ctrlId", nId);
    pButton->setFixedWidth(28);
    return pButton;
}

} // namespace

// Reads the leading decimal number and ignores what follows: "12abc" gives 12, while "" and "abc"
// give 0. Values outside 32 bits are clamped rather than wrapped, so "99999999999" gives
// INT32_MAX. A caller cannot tell a typed 0 from text without a number.
std::int32_t ParseDecimalPrefix(const std::string& strText)
{
    errno = 0;
    char* pEnd = nullptr;
    long l = std::strtol(strText.c_str(), &pEnd, 10);
    // strtol leaves pEnd at the start when it found no digits to convert.
    if (pEnd == strText.c_str())
        return 0;
    // These two limits matter where long has 64 bits. Where it has 32, strtol has already stopped
    // at the same limits and neither test is true.
    if (l > INT32_MAX)
        return INT32_MAX;
    if (l < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(l);
}

// ---------------------------------------------------------------------------
// CWizardPage

CWizardPage::CWizardPage(CWizardPropertySheet* pSheet, int nTemplate, const char* szHeader)
    : QWidget(nullptr), m_pSheet(pSheet), m_nTemplate(nTemplate), m_strHeader(szHeader)
{
    // At least the page size, and as wide as the sheet when it is wider, so
    // the header's edge spans the sheet like the line above the buttons.
    setMinimumSize(PAGE_WIDTH, PAGE_HEIGHT);
    // Set on the page, the font passes down to the labels and fields created on it later.
    QFont fnt(QStringLiteral("Tahoma"));
    fnt.setPointSize(8);
    setFont(fnt);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(12, HEADER_HEIGHT + 8, 12, 8);
    pLayout->setSpacing(6);
}

// The header is drawn by the pane host on every repaint, straight onto the page, beneath any child
// widgets.
void CWizardPage::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    PaneHost().DrawPageHeader(this, dc, m_strHeader);
}

// Appends a wrapped label at the current end of the page, so the order of calls in a page's
// constructor is the order from top to bottom. The cast relies on the QVBoxLayout installed by the
// CWizardPage constructor; a page must not replace it with another kind of layout.
QLabel* CWizardPage::AddText(const char* szText, int nId)
{
    auto* pLabel = new QLabel(QString::fromUtf8(szText), this);
    pLabel->setWordWrap(true);
    pLabel->setObjectName(QStringLiteral("txt%1").arg(nId));
    static_cast<QVBoxLayout*>(layout())->addWidget(pLabel);
    return pLabel;
}

// A reference into the sheet, not a copy: what one page stores is at once visible to the others
// and to RunNewDatabaseWizard, which reads it after the dialog closes.
CNewDatabaseValues& CWizardPage::Values()
{
    return m_pSheet->m_values;
}

// ---------------------------------------------------------------------------
// Pages

CWizardWelcome::CWizardWelcome(CWizardPropertySheet* pSheet)
    : CWizardPage(pSheet, 102, "Welcome to the New Database Wizard")
{
    AddText("This wizard will guide you through the steps necessary to create a new database.\n\n"
            "At any stage you can click the \"Cancel\" button to exit this wizard.\n\n\n"
            "Press \"Next\" to continue.",
            1000);
    static_cast<QVBoxLayout*>(layout())->addStretch(1);
}

CWizardGeneral::CWizardGeneral(CWizardPropertySheet* pSheet) : CWizardPage(pSheet, 109, "General Information")
{
    auto* pLayout = static_cast<QVBoxLayout*>(layout());
    AddText("Enter the name and location where Sleevery should store this database:", 1000);
    m_pedtPath = new QLineEdit(this);
    m_pedtPath->setObjectName(QStringLiteral("edt201"));
    m_pbtnBrowse = BrowseButton(this, 205);
    pLayout->addWidget(Row(this, m_pedtPath, m_pbtnBrowse));
    AddText("Enter the search criteria Sleevery should use to search the library (the user guide lists "
            "the criteria it understands); leaving this field blank uses the whole library.",
            1001);
    m_pedtCriteria = new QLineEdit(this);
    m_pedtCriteria->setObjectName(QStringLiteral("edt202"));
    pLayout->addWidget(m_pedtCriteria);
    m_pchkAlbumArtist =
        new QCheckBox(QStringLiteral("Group albums by their album-artist and compilation tags"), this);
    m_pchkAlbumArtist->setObjectName(QStringLiteral("chkUseAlbumArtist"));
    pLayout->addWidget(m_pchkAlbumArtist);
    AddText("Should Sleevery preserve your current album settings, e.g. Rank?", 1002);
    m_pchkPreserve = new QCheckBox(QStringLiteral("Yes, preserve my settings"), this);
    m_pchkPreserve->setObjectName(QStringLiteral("chk211"));
    // Both boxes start disabled because no path has been looked at yet; FollowPath enables them
    // once the field names an existing file.
    m_pchkPreserve->setChecked(false);
    m_pchkPreserve->setEnabled(false);
    pLayout->addWidget(m_pchkPreserve);
    m_pchkMarkNew = new QCheckBox(QStringLiteral("Mark albums added since the last build as New"), this);
    m_pchkMarkNew->setObjectName(QStringLiteral("chkMarkNew"));
    m_pchkMarkNew->setChecked(true);
    m_pchkMarkNew->setEnabled(false);
    pLayout->addWidget(m_pchkMarkNew);
    pLayout->addStretch(1);
    // Connected last, so that setting up the controls above does not run the handlers while the
    // page is half built.
    connect(m_pbtnBrowse, &QPushButton::clicked, this, &CWizardGeneral::OnBrowse);
    connect(m_pedtPath, &QLineEdit::textChanged, this, &CWizardGeneral::FollowPath);
    connect(m_pchkPreserve, &QCheckBox::toggled, this, &CWizardGeneral::FollowPreserve);
}

// Runs on each change of the path text but acts only when the answer to "does the file exist"
// changes. Going from one existing file to another in a single change keeps the user's tick.
// Typing through a name that does not exist clears it, and reaching an existing name ticks it
// again.
void CWizardGeneral::FollowPath()
{
    const std::string strPath = GetEditPath(m_pedtPath);
    const int nExists = !strPath.empty() && FileSystem::Exists(strPath) ? 1 : 0;
    if (nExists == m_nPathExists)
        return;  // the user's choice stands while the file stays
    m_nPathExists = nExists;
    m_pchkPreserve->setEnabled(nExists != 0);
    m_pchkPreserve->setChecked(nExists != 0);
    // Called directly because toggled is emitted only when the tick changes, not when the box is
    // merely enabled or disabled.
    FollowPreserve();
}

// The tick of the mark-new box is left alone while it is greyed, so it comes back as it was.
// WriteNewDatabaseValues therefore combines it with the preserve choice.
void CWizardGeneral::FollowPreserve()
{
    m_pchkMarkNew->setEnabled(m_pchkPreserve->isEnabled() && m_pchkPreserve->isChecked());
}

// SetActivePage calls this each time the page is shown, but the fields are filled only the first
// time. The "filled" property guards what the user typed when they go back and forth; without it
// the stored values would overwrite edits that Next has not stored yet.
void CWizardGeneral::OnSetActive()
{
    if (!property("filled").toBool()) {
        SetEditPath(m_pedtPath, Values().m_strLastUsed);
        m_pedtCriteria->setText(Utf8(Values().m_strLastSearchCriteria));
        m_pchkAlbumArtist->setChecked(Values().m_bUseAlbumArtist);
        m_pchkMarkNew->setChecked(Values().m_bMarkNew);
        // An empty stored path put into an empty field emits no textChanged, so the boxes are
        // brought into line explicitly.
        FollowPath();
        setProperty("filled", true);
    }
}

void CWizardGeneral::OnBrowse()
{
    FileDialogRequest request;
    request.nKind = FileDialogRequest::Save;
    request.strTitle = "Enter the name of the database to create";
    request.strFilter = "Database Files (*.sl2)|*.sl2|All Files (*.*)|*.*||";
    request.strDefaultExt = "sl2";
    request.strInitial = GetEditPath(m_pedtPath);
    request.bOverwritePrompt = true;
    request.bCreatePrompt = true;
    request.pOwner = this;
    // A cancelled dialog yields no value and leaves the field as it was.
    if (std::optional<std::string> chosen = RunFileDialog(request))
        SetEditPath(m_pedtPath, *chosen);
}

// Stores all fields first and checks them afterwards, so a refused page has already changed the
// sheet's values; the next successful press overwrites them. The blank name is tested before the
// criteria, so only one message appears per press.
bool CWizardGeneral::OnWizardNext()
{
    Values().m_strLastUsed = GetEditPath(m_pedtPath);
    Values().m_strLastSearchCriteria = FromQt(m_pedtCriteria->text());
    Values().m_bUseAlbumArtist = m_pchkAlbumArtist->isChecked();
    Values().m_bPreserve = m_pchkPreserve->isEnabled() && m_pchkPreserve->isChecked();
    Values().m_bMarkNew = m_pchkMarkNew->isChecked();
    if (Values().m_strLastUsed.empty()) {
        ShowMessage(MessageBox::MB_ICONEXCLAMATION, "The database name cannot be blank!");
        return false;
    }
    // The host's own parser: a text it refuses keeps the page, before a
    // build could fail on it.
    if (const MJHostPtr& pHost = Core().m_pMJHost) {
        // A refusal can arrive as returned text or as a HostError; both end up here, and an empty
        // string means accepted. Without a host the whole check is skipped and the criteria pass
        // as typed.
        std::string strError;
        try {
            strError = HostCheckCriteria(pHost, Values().m_strLastSearchCriteria);
        } catch (const HostError& e) {
            strError = e.what();
        }
        if (!strError.empty()) {
            ShowMessage(MessageBox::MB_ICONEXCLAMATION, "The search criteria cannot be used: %s", strError.c_str());
            // Focus and selection go to the refused text, so that typing replaces it.
            m_pedtCriteria->setFocus();
            m_pedtCriteria->selectAll();
            return false;
        }
    }
    return true;
}

CWizardExclusions1::CWizardExclusions1(CWizardPropertySheet* pSheet)
    : CWizardPage(pSheet, 103, "Exclusions (Part 1)")
{
    auto* pLayout = static_cast<QVBoxLayout*>(layout());
    AddText("In the field below enter the types of tracks you would like to exclude from the database "
            "scan, e.g. OGG.   Multiple types can be entered by separating each entry with a comma.   "
            "Wildcards are also supported, e.g. MP?",
            1000);
    m_pedtTypes = new QLineEdit(this);
    m_pedtTypes->setObjectName(QStringLiteral("edt204"));
    pLayout->addWidget(m_pedtTypes);
    AddText("If you want to exclude specific artists or albums, enter the name of the file that "
            "contains the list:",
            1001);
    m_pedtList = new QLineEdit(this);
    m_pedtList->setObjectName(QStringLiteral("edt201"));
    m_pbtnBrowse = BrowseButton(this, 205);
    pLayout->addWidget(Row(this, m_pedtList, m_pbtnBrowse));
    QLabel* pNote = SampleFileNote(this, "Sample Exclusions.txt");
    pNote->setObjectName(QStringLiteral("txt1002"));
    pLayout->addWidget(pNote);
    pLayout->addStretch(1);
    connect(m_pbtnBrowse, &QPushButton::clicked, this, &CWizardExclusions1::OnBrowse);
}

// Filled once, like the General page, so that edits survive leaving the page with Back.
void CWizardExclusions1::OnSetActive()
{
    if (!property("filled").toBool()) {
        m_pedtTypes->setText(Utf8(Values().m_strExcludedTypes));
        SetEditPath(m_pedtList, Values().m_strExclusionList);
        setProperty("filled", true);
    }
}

void CWizardExclusions1::OnBrowse()
{
    BrowseExistingFile(m_pedtList, "Enter the name of the file containing the exclusions list",
                       "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||", this);
}

// Never holds the page back: both fields are optional, and empty texts are stored as they are.
bool CWizardExclusions1::OnWizardNext()
{
    Values().m_strExcludedTypes = FromQt(m_pedtTypes->text());
    Values().m_strExclusionList = GetEditPath(m_pedtList);
    return true;
}

CWizardExclusions2::CWizardExclusions2(CWizardPropertySheet* pSheet)
    : CWizardPage(pSheet, 110, "Exclusions (Part 2)")
{
    auto* pLayout = static_cast<QVBoxLayout*>(layout());
    AddText("If you want to exclude unassigned albums, i.e. albums without names, then click below:", 1000);
    m_pchkUnassigned = new QCheckBox(QStringLiteral("Exclude unassigned albums"), this);
    m_pchkUnassigned->setObjectName(QStringLiteral("chk206"));
    pLayout->addWidget(m_pchkUnassigned);
    AddText("Enter the minimum number of tracks an album must have before it is included in the "
            "Sleevery database:",
            1001);
    m_pedtMinTracks = new QLineEdit(this);
    m_pedtMinTracks->setObjectName(QStringLiteral("edt207"));
    // Digits only, as typed.
    m_pedtMinTracks->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_pedtMinTracks));
    m_pedtMinTracks->setMaximumWidth(80);
    pLayout->addWidget(m_pedtMinTracks);
    pLayout->addStretch(1);
}

void CWizardExclusions2::OnSetActive()
{
    if (!property("filled").toBool()) {
        m_pchkUnassigned->setChecked(Values().m_bExcludeUnassigned);
        m_pedtMinTracks->setText(Utf8(Values().m_strMinTracksPerAlbum));
        setProperty("filled", true);
    }
}

// The validator lets only digits through but still allows an empty field and "0"; both parse to 0
// and are refused. "007" parses to 7 and passes, staying text until WriteNewDatabaseValues
// converts it.
bool CWizardExclusions2::OnWizardNext()
{
    Values().m_bExcludeUnassigned = m_pchkUnassigned->isChecked();
    Values().m_strMinTracksPerAlbum = FromQt(m_pedtMinTracks->text());
    if (ParseDecimalPrefix(Values().m_strMinTracksPerAlbum) < 1) {
        ShowMessage(MessageBox::MB_ICONEXCLAMATION, "The minimum number of tracks cannot be less than one!");
        // Field and stored value are both set to 1, so the two agree and pressing Next again goes
        // through.
        m_pedtMinTracks->setText(QStringLiteral("1"));
        Values().m_strMinTracksPerAlbum.assign(1, '1');
        return false;
    }
    return true;
}

CWizardArtwork::CWizardArtwork(CWizardPropertySheet* pSheet) : CWizardPage(pSheet, 111, "Artwork Directories")
{
    auto* pLayout = static_cast<QVBoxLayout*>(layout());
    AddText("Enter the directories Sleevery should use when searching for external artwork:", 1000);
    m_plstDirectories = new CListBoxEx(this);
    m_plstDirectories->setObjectName(QStringLiteral("lst208"));
    m_pHeader = new CListBoxExHeader(QStringLiteral("Directories:"), m_plstDirectories, this);
    m_pHeader->setProperty("ctrlId", 209);
    pLayout->addWidget(m_pHeader);
    pLayout->addWidget(m_plstDirectories, 1);
    m_plblSample = new QLabel(QStringLiteral("Sample:"), this);
    m_plblSample->setObjectName(QStringLiteral("txt210"));
    m_plblSample->setWordWrap(true);
    pLayout->addWidget(m_plblSample);
    m_plblTokens = new QLabel(this);
    m_plblTokens->setObjectName(QStringLiteral("txt283"));
    m_plblTokens->setWordWrap(true);
    m_plblTokens->setTextFormat(Qt::PlainText);
    pLayout->addWidget(m_plblTokens);

    // The row is -1 when the list has no current row. While a row is being edited its stored text
    // is not sampled; editEnded supplies the final text instead.
    connect(m_plstDirectories, &QListWidget::currentRowChanged, this, [this](int nRow) {
        if (nRow >= 0 && !m_plstDirectories->IsEditing())
            ShowSample(m_plstDirectories->GetRowText(nRow));
    });
    connect(m_plstDirectories, &CListBoxEx::editEnded, this,
            [this](int, const std::string& strText) { ShowSample(strText); });
    connect(m_plstDirectories, &CListBoxEx::browseRequested, this, &CWizardArtwork::OnBrowse);
}

// Fills the list and the token help on the first visit only; later visits keep the rows as the
// user left them.
void CWizardArtwork::OnSetActive()
{
    if (m_bFilled)
        return;
    m_bFilled = true;
    m_plstDirectories->SetRows(SplitTabs(Values().m_strArtworkDirectories));
    if (m_plstDirectories->count() > 0) {
        m_plstDirectories->setCurrentRow(0);
        // currentRowChanged is not emitted if row 0 is already current, so the sample is shown
        // directly as well.
        ShowSample(m_plstDirectories->GetRowText(0));
    }
    m_plblTokens->setText(Utf8(GetArtworkTokenHelp()));
}

// Expands the pattern against the fixed g_SampleAlbum, so the user sees what the tokens turn into
// without any database being open.
void CWizardArtwork::ShowSample(const std::string& strPattern)
{
    std::string strSample = ExpandArtworkTokens(strPattern, g_SampleAlbum, Core().m_strMJArtworkDir);
    m_plblSample->setText(QStringLiteral("Sample: ") + QString::fromUtf8(strSample.c_str()));
}

// The chosen folder goes into the list's edit text, not straight into a row. The row number is not
// needed for that, and a cancelled dialog changes nothing.
void CWizardArtwork::OnBrowse(int)
{
    FileDialogRequest request;
    request.nKind = FileDialogRequest::Folder;
    request.strTitle = "Browse for Folder";
    request.strLabel = "\nPlease Select Folder:";
    if (std::optional<std::string> chosen = RunFileDialog(request))
        m_plstDirectories->SetEditText(*chosen);
}

// An open edit is sent Return before the rows are read, so that the directory being typed is not
// left behind. Empty rows are skipped and the rest joined by tabs: "A", "" and "B" become "A\tB".
// With no rows the result is "".
bool CWizardArtwork::OnWizardNext()
{
    if (m_plstDirectories->IsEditing())
        m_plstDirectories->OnEditKey(Qt::Key_Return);
    std::string strJoined;
    for (const std::string& strRow : m_plstDirectories->GetRows()) {
        if (strRow.empty())
            continue;
        // The tab is added only in front of a second or later entry, so the text neither starts
        // nor ends with a separator.
        if (!strJoined.empty())
            strJoined += '\t';
        strJoined += strRow;
    }
    Values().m_strArtworkDirectories = strJoined;
    return true;
}

CWizardCongratulations::CWizardCongratulations(CWizardPropertySheet* pSheet)
    : CWizardPage(pSheet, 108, "Congratulations!")
{
    AddText("You have now specified enough information for Sleevery to build the database.\n\n"
            "Press \"Finish\" to start the build process ... and please be patient!",
            1000);
    static_cast<QVBoxLayout*>(layout())->addStretch(1);
}

// ---------------------------------------------------------------------------
// CWizardPropertySheet

CWizardPropertySheet::CWizardPropertySheet(const CNewDatabaseValues& values, QWidget* pParent)
    : QDialog(pParent), m_values(values)
{
    setObjectName(QStringLiteral("NewDatabaseWizard"));
    setWindowTitle(QStringLiteral("New Database Wizard"));
    setModal(true);
    auto* pLayout = new QVBoxLayout(this);
    m_pStack = new QStackedWidget(this);
    pLayout->addWidget(m_pStack);
    auto* pLine = new QFrame(this);
    pLine->setObjectName(QStringLiteral("lineButtons"));
    pLine->setFrameShape(QFrame::HLine);
    pLine->setFrameShadow(QFrame::Sunken);
    pLayout->addWidget(pLine);
    auto* pButtons = new QHBoxLayout();
    pButtons->addStretch(1);
    m_pbtnBack = new QPushButton(QStringLiteral("< &Back"), this);
    m_pbtnNext = new QPushButton(QStringLiteral("&Next >"), this);
    m_pbtnFinish = new QPushButton(QStringLiteral("Finish"), this);
    m_pbtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pbtnBack->setObjectName(QStringLiteral("btnBack"));
    m_pbtnNext->setObjectName(QStringLiteral("btnNext"));
    m_pbtnFinish->setObjectName(QStringLiteral("btnFinish"));
    m_pbtnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Inside a dialog a push button is auto-default and would take the Enter key when focused.
    // With that off, the default chosen in SetWizardButtons decides what Enter presses.
    for (QPushButton* p : {m_pbtnBack, m_pbtnNext, m_pbtnFinish, m_pbtnCancel}) {
        p->setAutoDefault(false);
        pButtons->addWidget(p);
    }
    pLayout->addLayout(pButtons);
    connect(m_pbtnBack, &QPushButton::clicked, this, &CWizardPropertySheet::PressBack);
    connect(m_pbtnNext, &QPushButton::clicked, this, &CWizardPropertySheet::PressNext);
    connect(m_pbtnFinish, &QPushButton::clicked, this, &CWizardPropertySheet::PressFinish);
    connect(m_pbtnCancel, &QPushButton::clicked, this, &CWizardPropertySheet::PressCancel);
}

// Pages appear in the order they are added. Each call rewrites the titles of all pages because the
// total has changed: after the second page, "Step 1 of 1" becomes "Step 1 of 2". Add every page
// before Start, which picks the first buttons from the page count. The stack becomes the page's
// parent and deletes it with the sheet.
void CWizardPropertySheet::AddPage(CWizardPage* pPage)
{
    m_vecPages.push_back(pPage);
    for (std::size_t i = 0; i < m_vecPages.size(); ++i)
        m_vecPages[i]->setWindowTitle(QStringLiteral("Step %1 of %2").arg(i + 1).arg(m_vecPages.size()));
    m_pStack->addWidget(pPage);
    if (Core().m_bSkinActive) {
        try {
            // winId() makes the page a native window if it is not one yet; the host needs such a
            // handle to skin it.
            HostSkinWindow(Core().m_pMJHost, static_cast<HostWindow>(pPage->winId()), 1);
        } catch (const HostError&) {
            // The page simply stays unskinned.
        }
    }
}

// Null for an index out of range, which SetActivePage relies on as its bounds check.
CWizardPage* CWizardPropertySheet::Page(int nIndex) const
{
    if (nIndex < 0 || nIndex >= PageCount())
        return nullptr;
    return m_vecPages[static_cast<std::size_t>(nIndex)];
}

bool CWizardPropertySheet::BackEnabled() const
{
    return m_pbtnBack->isEnabled();
}

// isHidden() reports the button's own state, so the answer is right even before the dialog is on
// screen, when isVisible() would still be false.
bool CWizardPropertySheet::NextShown() const
{
    return !m_pbtnNext->isHidden() && m_pbtnNext->isEnabled();
}

bool CWizardPropertySheet::FinishShown() const
{
    return !m_pbtnFinish->isHidden();
}

// Next and Finish replace each other: with WIZB_FINISH set, Next is hidden, otherwise Finish is.
// Whichever is showing becomes the default button. Back always stays in place and is only enabled
// or disabled.
void CWizardPropertySheet::SetWizardButtons(unsigned nButtons)
{
    m_pbtnBack->setEnabled(nButtons & WIZB_BACK);
    bool bFinish = nButtons & WIZB_FINISH;
    m_pbtnFinish->setVisible(bFinish);
    m_pbtnNext->setVisible(!bFinish);
    m_pbtnNext->setEnabled(nButtons & WIZB_NEXT);
    (bFinish ? m_pbtnFinish : m_pbtnNext)->setDefault(true);
}

// Switches the page, lets it fill its fields and updates the caption; an index out of range
// changes nothing. It leaves the buttons alone, so every caller pairs it with SetWizardButtons.
void CWizardPropertySheet::SetActivePage(int nIndex)
{
    CWizardPage* pPage = Page(nIndex);
    if (!pPage)
        return;
    m_nActive = nIndex;
    m_pStack->setCurrentWidget(pPage);
    pPage->OnSetActive();
    // The sheet's caption carries the page's own title.
    setWindowTitle(QStringLiteral("New Database Wizard - %1").arg(pPage->windowTitle()));
}

// Call once, after the pages are added and before exec(). A sheet with a single page shows Finish
// at once, since there is nothing to go on to.
void CWizardPropertySheet::Start()
{
    SetWizardButtons(PageCount() < 2 ? WIZB_FINISH : WIZB_NEXT);
    SetActivePage(0);
}

// Does not ask the page being left to store its fields; they stay in its widgets and are stored
// when Next is pressed there again. Leaving page 1 arrives at page 0, where Back is disabled;
// leaving page 2 arrives at page 1 with both Back and Next.
void CWizardPropertySheet::PressBack()
{
    if (m_nActive <= 0)
        return;
    int nLeaving = m_nActive;
    SetActivePage(nLeaving - 1);
    SetWizardButtons(nLeaving < 2 ? WIZB_NEXT : (WIZB_BACK | WIZB_NEXT));
}

// The page being left stores and checks its fields first, and false from OnWizardNext keeps it in
// place. With six pages, leaving index 3 gives 3 < 4, so Back and Next; leaving index 4 arrives at
// the last page, so Back and Finish.
void CWizardPropertySheet::PressNext()
{
    CWizardPage* pPage = ActivePage();
    if (!pPage || m_nActive + 1 >= PageCount())
        return;
    if (!pPage->OnWizardNext())
        return;
    // Kept because SetActivePage changes m_nActive, while the button choice below is worked out
    // from the page that was left.
    int nLeaving = m_nActive;
    SetActivePage(nLeaving + 1);
    SetWizardButtons(nLeaving < PageCount() - 2 ? (WIZB_BACK | WIZB_NEXT) : (WIZB_BACK | WIZB_FINISH));
}

// Does not call OnWizardNext, so a last page with input of its own would not have it stored; the
// pages before it stored theirs on Next. The test matters for direct calls, as a hidden button
// cannot be clicked.
void CWizardPropertySheet::PressFinish()
{
    if (m_pbtnFinish->isHidden())
        return;
    m_bFinished = true;
    accept();
}

void CWizardPropertySheet::PressCancel()
{
    reject();
}

// Overridden because QDialog sends Escape and closing the window here too, not just the Cancel
// button. Every such way out then counts as not finished.
void CWizardPropertySheet::reject()
{
    m_bFinished = false;
    QDialog::reject();
}

// ---------------------------------------------------------------------------

CNewDatabaseValues NewDatabaseValuesFromSettings()
{
    // After a build that failed the wizard offers what was asked for then.
    const std::optional<CDatabaseSettings> unbuilt = UnbuiltSettings();
    // s may refer to the settings held in unbuilt, so unbuilt has to live as long as s is read.
    const CDatabaseSettings& s = unbuilt ? *unbuilt : DatabaseSettings();
    CNewDatabaseValues v;
    v.m_strLastUsed = s.m_strLastUsed;
    v.m_strLastSearchCriteria = s.m_strLastSearchCriteria;
    v.m_strExcludedTypes = s.m_strExcludedTypes;
    v.m_strExclusionList = s.m_strExclusionList;
    v.m_bExcludeUnassigned = s.m_bExcludeUnassigned;
    v.m_bUseAlbumArtist = s.m_bUseAlbumArtist;
    v.m_strMinTracksPerAlbum = std::to_string(s.m_nMinTracksPerAlbum);
    v.m_strArtworkDirectories = s.m_strArtworkDirectories;
    // The preserve choice is not taken from the settings: FollowPath decides it from whether the
    // named file exists.
    return v;
}

// Overwrites just the settings the wizard asks about and leaves the rest of s as the caller passed
// it. The track minimum turns from text back into a number here.
void WriteNewDatabaseValues(const CNewDatabaseValues& v, CDatabaseSettings& s)
{
    s.m_strLastUsed = v.m_strLastUsed;
    s.m_strLastSearchCriteria = v.m_strLastSearchCriteria;
    s.m_strExcludedTypes = v.m_strExcludedTypes;
    s.m_strExclusionList = v.m_strExclusionList;
    s.m_bExcludeUnassigned = v.m_bExcludeUnassigned;
    s.m_bUseAlbumArtist = v.m_bUseAlbumArtist;
    s.m_nMinTracksPerAlbum = ParseDecimalPrefix(v.m_strMinTracksPerAlbum);
    s.m_strArtworkDirectories = v.m_strArtworkDirectories;
    s.m_bPreserve = v.m_bPreserve;
    // Marking albums as new counts only together with preserving. The page stores the tick even
    // when its box is greyed, so preserve = false with mark new = true must come out as false.
    s.m_bMarkNew = v.m_bPreserve && v.m_bMarkNew;
}

// The order of the AddPage calls is the order of the steps. The sheet is returned unstarted; the
// caller calls Start() and owns it if pParent is null.
CWizardPropertySheet* CreateNewDatabaseWizard(QWidget* pParent)
{
    auto* pSheet = new CWizardPropertySheet(NewDatabaseValuesFromSettings(), pParent);
    pSheet->AddPage(new CWizardWelcome(pSheet));
    pSheet->AddPage(new CWizardGeneral(pSheet));
    pSheet->AddPage(new CWizardExclusions1(pSheet));
    pSheet->AddPage(new CWizardExclusions2(pSheet));
    pSheet->AddPage(new CWizardArtwork(pSheet));
    pSheet->AddPage(new CWizardCongratulations(pSheet));
    return pSheet;
}

std::optional<CDatabaseSettings> RunNewDatabaseWizard()
{
    QWidget* pOwner = g_hwndMain ? g_hwndMain->window() : nullptr;
    // Deleting the sheet here is fine even with a parent window, since a Qt child removes itself
    // from its parent when destroyed.
    std::unique_ptr<CWizardPropertySheet> pSheet(CreateNewDatabaseWizard(pOwner));
    pSheet->Start();
    pSheet->exec();
    // exec() returns once the dialog is closed. Cancel, Escape and the close button all leave
    // Finished() false, and the entered values go away with the sheet.
    if (!pSheet->Finished())
        return std::nullopt;
    // Starts from the current settings, even if the fields were first filled from a failed build,
    // and lays the wizard's values over a copy. Nothing is saved here; the caller decides what to
    // do with the result.
    CDatabaseSettings settings = DatabaseSettings();
    WriteNewDatabaseValues(pSheet->m_values, settings);
    return settings;
}
