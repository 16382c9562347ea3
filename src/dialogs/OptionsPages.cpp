// The eight pages of the Options sheet.

#include "dialogs/Options.h"

#include "artwork/ArtworkLists.h"
#include "controls/TemplateEdit.h"
#include "controls/FileDialogs.h"
#include "dialogs/SampleFileNote.h"
#include "dialogs/WizardNewDatabase.h"
#include "views/PaneHost.h"
#include "core/Services.h"
#include "controls/Widgets.h"
#include "core/SleeveryCore.h"
#include "database/DatabaseViews.h"
#include "tokens/TokenParser.h"
#include "views/AlbumListCtrl.h"
#include "views/BalloonTips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>

namespace {

// 400 x 201 dialog units of 8-point Tahoma.
constexpr int PAGE_WIDTH = 600;
// Fixed on each page by the COptionsPage constructor. COptionsCaptionPage lifts the height limit
// again but keeps the width.
constexpr int PAGE_HEIGHT = 327;
// Lies between the width the user edits and the width the list takes: an entry of 300 makes a
// sample tile of 364 pixels, while 300 is what gets saved.
constexpr int TILE_PICTURE_WIDTH = 64;
constexpr const char* TOKEN_HINT = "(Right-mouse click in the edit boxes to bring up a list of supported tokens)";
constexpr const char* CAPTION_HINT = "(Right-mouse click in the above box to bring up a list of supported tokens)";

// Bytes that are not valid UTF-8 come out as replacement characters, so a round trip through here
// and FromQt can change them. The path edits therefore use SetEditPath and GetEditPath instead.
QString Utf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string FromQt(const QString& s)
{
    return s.toUtf8().toStdString();
}

// Gives a control its object name, such as "chk214", and the "ctrlId" property that
// COptionsPage::Control searches by. A control that skips this cannot be found by its id.
void Tag(QWidget* pWidget, const char* szPrefix, int nId)
{
    pWidget->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(szPrefix)).arg(nId));
    pWidget->setProperty("ctrlId", nId);
}

QCheckBox* Check(QWidget* pParent, const char* szText, int nId)
{
    auto* pCheck = new QCheckBox(QString::fromUtf8(szText), pParent);
    Tag(pCheck, "chk", nId);
    return pCheck;
}

// A box for an unsigned decimal number. Empty text passes the validator, so the user can clear the
// box before typing; whoever reads the text has to cope with "". nMaxLength 0 means no length
// limit of its own, and the reader must then check the length.
QLineEdit* DigitsEdit(QWidget* pParent, int nId, int nMaxLength)
{
    auto* pEdit = new QLineEdit(pParent);
    Tag(pEdit, "edt", nId);
    // The edit is the validator's parent, so the two are deleted together. The validator filters
    // what is typed or pasted; setText from code is not held back by it.
    pEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), pEdit));
    if (nMaxLength > 0)
        pEdit->setMaxLength(nMaxLength);
    // Three digits give 16 + 27 = 43 pixels and four give 52, the same width a box without a limit
    // gets.
    pEdit->setFixedWidth(nMaxLength > 0 ? 16 + 9 * nMaxLength : 52);
    return pEdit;
}

// With a buddy, the "&" letter of the text moves the focus to that control. The control must exist
// before the label, which is why the pages make the edits first even where the label stands to
// their left or above.
QLabel* Text(QWidget* pParent, const char* szText, QWidget* pBuddy = nullptr)
{
    auto* pLabel = new QLabel(QString::fromUtf8(szText), pParent);
    if (pBuddy)
        pLabel->setBuddy(pBuddy);
    return pLabel;
}

QLabel* WrappedText(QWidget* pParent, const char* szText)
{
    QLabel* pLabel = Text(pParent, szText);
    pLabel->setWordWrap(true);
    return pLabel;
}

QPushButton* BrowseButton(QWidget* pParent)
{
    auto* pButton = new QPushButton(QStringLiteral("..."), pParent);
    Tag(pButton, "btn", 205);
    pButton->setFixedWidth(28);
    // A push button in a dialog is an auto-default button unless told otherwise, and Enter could
    // then press it in place of OK. The other buttons on these pages are set the same way.
    pButton->setAutoDefault(false);
    return pButton;
}

// Lays the widgets out from left to right in list order, so the place in the list is also the
// index a later setStretch needs. Pass false for bStretch when one of the widgets should take the
// spare width, or when the caller still has items to append. The layout has no owner until the
// caller adds it to another one.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets, bool bStretch = true)
{
    auto* pRow = new QHBoxLayout();
    pRow->setContentsMargins(0, 0, 0, 0);
    for (QWidget* p : widgets)
        pRow->addWidget(p);
    if (bStretch)
        pRow->addStretch(1);
    return pRow;
}

// A template box of a fixed number of text lines. The caller still has to connect a preview,
// either a label through m_pwndPreview or a function through m_fnListPreview, before it calls
// UpdatePreview.
CTokenEdit* TokenEdit(QWidget* pParent, int nId, int nKind, int nLines)
{
    auto* pEdit = new CTokenEdit(pParent);
    Tag(pEdit, "edt", nId);
    pEdit->m_nKind = nKind;
    const int nLine = pEdit->fontMetrics().lineSpacing();
    // Text lines plus the document margin above and below, and 4 pixels more. With a line spacing
    // of 13 and a margin of 4, two lines give 26 + 8 + 4 = 38 pixels.
    pEdit->setFixedHeight(nLine * nLines + 2 * static_cast<int>(pEdit->document()->documentMargin()) + 4);
    // The box is only as high as its lines: a scroll bar would cover them.
    // A long line scrolls with the caret instead.
    pEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return pEdit;
}

QLabel* SampleText(QWidget* pParent, int nId)
{
    auto* pLabel = new QLabel(pParent);
    Tag(pLabel, "txt", nId);
    // The sample shows expanded user text. Without the plain format QLabel would guess, and a
    // template holding something like "<b>" could be drawn as rich text.
    pLabel->setTextFormat(Qt::PlainText);
    pLabel->setFrameShape(QFrame::StyledPanel);
    pLabel->setFrameShadow(QFrame::Sunken);
    pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pLabel->setMargin(2);
    return pLabel;
}

QVBoxLayout* GroupLayout(QGroupBox* pGroup)
{
    // The cast holds because AddGroup gives its groups a QVBoxLayout. A group box made any other
    // way must not be passed here.
    return static_cast<QVBoxLayout*>(pGroup->layout());
}

// Hands the sample list's native window to the skin host. Asking for winId() makes Qt create that
// window if there is none yet, so the test for an active skin comes first and an unskinned run
// keeps a plain widget.
void SkinPreviewList(QWidget* pList)
{
    if (!Core().m_bSkinActive)
        return;
    try {
        HostSkinWindow(Core().m_pMJHost, static_cast<HostWindow>(pList->winId()), 0);
    } catch (const HostError&) {
        // The sample simply stays unskinned.
    }
}

// Sets the sample list's view without moving the main frame's view
// buttons, which the list control checks for the view it shows.
void SetSampleView(CAlbumListCtrl* pList, int nView)
{
    // Must be read before SetView, which may move the check mark. 0 stands for "none of the three
    // is checked", and then there is nothing to put back.
    int nChecked = 0;
    for (int nId : {int(ID_VIEW_ICONS), int(ID_VIEW_TILES), int(ID_VIEW_DETAILS)})
        if (PaneHost().IsButtonChecked(nId))
            nChecked = nId;
    pList->SetView(nView);
    if (nChecked)
        PaneHost().CheckButton(nChecked);
}

} // namespace

// ---------------------------------------------------------------------------
// COptionsPage

COptionsPage::COptionsPage(COptionsSheet* pSheet, int nTemplate, const char* szTitle)
    : QWidget(nullptr), m_pSheet(pSheet), m_nTemplate(nTemplate), m_strTitle(QString::fromUtf8(szTitle))
{
    // The page is built without a parent. Its own layout has to be made here, because AddGroup and
    // the derived constructors cast layout() to QVBoxLayout and append to it.
    setObjectName(QStringLiteral("OptionsPage%1").arg(nTemplate));
    setFixedSize(PAGE_WIDTH, PAGE_HEIGHT);
    QFont fnt(QStringLiteral("Tahoma"));
    fnt.setPointSize(8);
    setFont(fnt);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(10, 10, 10, 10);
    pLayout->setSpacing(8);
}

// The sheet's working copy, shared by its pages. The constructors read it to fill the controls and
// SaveToValues writes it; changing it does not touch the live settings. The sheet must have filled
// m_values before it makes a page.
COptionsValues& COptionsPage::Values()
{
    return m_pSheet->m_values;
}

// Searches the whole widget tree below the page and returns the first match, or nullptr. Ids are
// unique within a page but not across the sheet: 205 is the browse button of two pages and 217
// occurs on three, so ask the right page. An untagged child reads as 0, which makes 0 useless as
// an id.
QWidget* COptionsPage::Control(int nId) const
{
    for (QWidget* pChild : findChildren<QWidget*>())
        if (pChild->property("ctrlId").toInt() == nId)
            return pChild;
    return nullptr;
}

// Appends the group at the bottom of the page, so the order of calls is the order on screen. Pages
// that want their groups kept at the top add a stretch after the last one.
QGroupBox* COptionsPage::AddGroup(const char* szTitle)
{
    auto* pGroup = new QGroupBox(QString::fromUtf8(szTitle), this);
    auto* pLayout = new QVBoxLayout(pGroup);
    pLayout->setSpacing(6);
    static_cast<QVBoxLayout*>(layout())->addWidget(pGroup);
    return pGroup;
}

// ---------------------------------------------------------------------------
// General

COptionsGeneral::COptionsGeneral(COptionsSheet* pSheet) : COptionsPage(pSheet, 236, "General")
{
    QGroupBox* pRestart = AddGroup("These options will take effect after a restart");
    m_pchkLoadLast = Check(pRestart, "&Load the last database used", 214);
    m_pchkSkinning = Check(pRestart, "Enable &skinning support", 215);
    GroupLayout(pRestart)->addWidget(m_pchkLoadLast);
    GroupLayout(pRestart)->addWidget(m_pchkSkinning);
    QGroupBox* pNow = AddGroup("These options will take effect immediately");
    m_pchkSortTracks = Check(pNow, "Sort tracks by location within an album (useful for multi-CD albums)", 216);
    m_pchkDisableNotes = Check(
        pNow, "Disable &notes and lyrics lookup (good performance gain when accessing track information)", 217);
    GroupLayout(pNow)->addWidget(m_pchkSortTracks);
    GroupLayout(pNow)->addWidget(m_pchkDisableNotes);
    static_cast<QVBoxLayout*>(layout())->addStretch(1);

    // The controls are filled from the copy once the layout stands; SaveToValues is the mirror
    // image. A new option needs a line in both.
    m_pchkLoadLast->setChecked(Values().m_bLoadLastAtStartup);
    m_pchkSkinning->setChecked(Values().m_bSupportSkinning);
    m_pchkSortTracks->setChecked(Values().m_bSortTracksByLocation);
    m_pchkDisableNotes->setChecked(Values().m_bDisableNotes);
}

void COptionsGeneral::SaveToValues()
{
    Values().m_bLoadLastAtStartup = m_pchkLoadLast->isChecked();
    Values().m_bSupportSkinning = m_pchkSkinning->isChecked();
    Values().m_bSortTracksByLocation = m_pchkSortTracks->isChecked();
    Values().m_bDisableNotes = m_pchkDisableNotes->isChecked();
}

// ---------------------------------------------------------------------------
// Artist

COptionsArtist::COptionsArtist(COptionsSheet* pSheet) : COptionsPage(pSheet, 238, "Artist")
{
    QGroupBox* pGroup = AddGroup("These options will take effect on the next database load");
    QVBoxLayout* pLayout = GroupLayout(pGroup);
    m_pchkMoveThe = Check(pGroup, "&Move \"The\" to the end of an artist name in the treeviews.", 229);
    pLayout->addWidget(m_pchkMoveThe);
    QLabel* pExample = Text(pGroup, "For example \"The Quillers\" becomes \"Quillers, The\"");
    pExample->setContentsMargins(20, 0, 0, 0);
    pLayout->addWidget(pExample);
    pLayout->addSpacing(8);
    // Made before its label so that the label can name it as buddy, although it is placed below
    // it.
    m_pedtFirstNames = new QLineEdit(pGroup);
    Tag(m_pedtFirstNames, "edt", 230);
    QLabel* pIntro = WrappedText(pGroup,
                                 "If you want to transpose any artists names in the treeview's (e.g. \"Tobin "
                                 "Marrowby\" becomes \"Marrowby, Tobin\") then select the file that contains the "
                                 "list of &first names to process:");
    pIntro->setBuddy(m_pedtFirstNames);
    pLayout->addWidget(pIntro);
    m_pbtnBrowse = BrowseButton(pGroup);
    auto* pRow = Row({m_pedtFirstNames, m_pbtnBrowse}, false);
    // Index 0 is the edit, the first widget of the row; it takes the width the browse button
    // leaves.
    pRow->setStretch(0, 1);
    pLayout->addLayout(pRow);
    QLabel* pNote = SampleFileNote(pGroup, "Sample Names.txt");
    pNote->setObjectName(QStringLiteral("txtSampleNames"));
    pLayout->addWidget(pNote);
    static_cast<QVBoxLayout*>(layout())->addStretch(1);
    connect(m_pbtnBrowse, &QPushButton::clicked, this, &COptionsArtist::OnBrowse);

    m_pchkMoveThe->setChecked(Values().m_bMoveThe);
    // Not setText: SetEditPath keeps the original bytes beside the text, and GetEditPath in
    // SaveToValues gives them back while the text is unchanged. Mixing in setText or text() would
    // lose names that are not UTF-8.
    SetEditPath(m_pedtFirstNames, Values().m_strArtistFirstNames);
}

// Works on the edit box alone. The path reaches the values when SaveToValues reads the box, so
// Cancel still drops it.
void COptionsArtist::OnBrowse()
{
    BrowseExistingFile(m_pedtFirstNames, "Select the file containing the artist first names",
                       "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||", this);
}

void COptionsArtist::SaveToValues()
{
    Values().m_bMoveThe = m_pchkMoveThe->isChecked();
    Values().m_strArtistFirstNames = GetEditPath(m_pedtFirstNames);
}

// ---------------------------------------------------------------------------
// Artwork

COptionsArtwork::COptionsArtwork(COptionsSheet* pSheet) : COptionsPage(pSheet, 237, "Artwork")
{
    QGroupBox* pRestart = AddGroup("These options will take effect after a restart");
    m_pchkBackground = Check(pRestart, "&Load images in the background while you use Sleevery", 218);
    GroupLayout(pRestart)->addWidget(m_pchkBackground);

    QGroupBox* pNow = AddGroup("These options will take effect immediately");
    // Both size boxes exist before the row below is built, since its first label takes the height
    // box as buddy. Three digits limit each of them to 999.
    m_pedtCustomHeight = DigitsEdit(pNow, 219, 3);
    m_pedtCustomWidth = DigitsEdit(pNow, 220, 3);
    GroupLayout(pNow)->addLayout(Row({Text(pNow, "C&ustom image size:", m_pedtCustomHeight), m_pedtCustomHeight,
                                      Text(pNow, "by"), m_pedtCustomWidth, Text(pNow, "pixels")}));
    m_pedtDefaultImage = new QLineEdit(pNow);
    Tag(m_pedtDefaultImage, "edt", 221);
    m_pbtnBrowse = BrowseButton(pNow);
    auto* pRow = Row({Text(pNow, "&Default Image:", m_pedtDefaultImage), m_pedtDefaultImage, m_pbtnBrowse}, false);
    // Index 1, not 0 as on the Artist page: here the label is the first widget of the row and the
    // edit the second.
    pRow->setStretch(1, 1);
    GroupLayout(pNow)->addLayout(pRow);

    m_pspnCacheSize = new QSpinBox(pNow);
    Tag(m_pspnCacheSize, "spn", 222);
    // Its lowest value, 0, is the automatic size.
    m_pspnCacheSize->setRange(THUMBNAIL_CACHE_AUTOMATIC, THUMBNAIL_CACHE_MAX_MB);
    // QSpinBox shows this text in place of the number at its minimum, so it depends on
    // THUMBNAIL_CACHE_AUTOMATIC staying the lower end of the range.
    m_pspnCacheSize->setSpecialValueText(QStringLiteral("Automatic"));
    m_pspnCacheSize->setAccelerated(true);
    m_pbtnClearCache = new QPushButton(QStringLiteral("&Clear thumbnail cache"), pNow);
    Tag(m_pbtnClearCache, "btn", 223);
    m_pbtnClearCache->setAutoDefault(false);
    m_plblCacheUsage = Text(pNow, "");
    Tag(m_plblCacheUsage, "txt", 224);
    GroupLayout(pNow)->addLayout(
        Row({Text(pNow, "&Thumbnail cache size (MB):", m_pspnCacheSize), m_pspnCacheSize, m_pbtnClearCache}));
    GroupLayout(pNow)->addWidget(m_plblCacheUsage);
    static_cast<QVBoxLayout*>(layout())->addStretch(1);
    connect(m_pbtnBrowse, &QPushButton::clicked, this, &COptionsArtwork::OnBrowse);
    connect(m_pbtnClearCache, &QPushButton::clicked, this, &COptionsArtwork::OnClearCache);

    m_pchkBackground->setChecked(Values().m_bBackgroundLoading);
    m_pedtCustomHeight->setText(Utf8(Values().m_strCustomHeight));
    m_pedtCustomWidth->setText(Utf8(Values().m_strCustomWidth));
    SetEditPath(m_pedtDefaultImage, Values().m_strDefaultImage);
    // The stored number goes through ThumbnailCacheSetting on its way in, as the spin box value
    // does on its way out in SaveToValues. setValue also holds it within the range set above.
    m_pspnCacheSize->setValue(ThumbnailCacheSetting(Values().m_nThumbnailCacheMB));
    // Needs the usage label, so it comes after the controls are made. The blocking ShowCacheUsage
    // here would hold up the opening of the whole sheet.
    ShowCacheUsageLater();
}

// Builds the sentence from plain numbers, without looking at the cache. For 1,572,864 bytes the
// size reads "1.5 MB".
std::string ThumbnailCacheUsageText(std::uint64_t nBytes, std::optional<std::uint64_t> optCleared)
{
    auto fnSize = [](std::uint64_t n) {
        char sz[64];
        // Below 1,048,576 bytes the size is in KB, rounded up so that a small rest does not read
        // as an empty cache: 1 byte gives "1 KB", 0 bytes "0 KB", and 1,048,575 bytes "1024 KB".
        // From 1,048,576 on it is MB with one decimal.
        if (n < (1u << 20))
            std::snprintf(sz, sizeof sz, "%llu KB", static_cast<unsigned long long>((n + 1023) >> 10));
        else
            std::snprintf(sz, sizeof sz, "%.1f MB", static_cast<double>(n) / (1u << 20));
        return std::string(sz);
    };
    std::string str = "The thumbnail cache now holds " + fnSize(nBytes);
    // Asks whether a clear took place, not how much it removed: after clearing an empty cache the
    // text still says "0 KB cleared".
    if (optCleared)
        str += " (" + fnSize(*optCleared) + " cleared; the pictures shown are made again)";
    return str + ".";
}

// Counts on the calling thread, so the caller waits for the result. The new text also replaces the
// "Counting" line, and that is how a count still running for ShowCacheUsageLater learns that it is
// out of date.
void COptionsArtwork::ShowCacheUsage(std::optional<std::uint64_t> optCleared)
{
    m_plblCacheUsage->setText(Utf8(ThumbnailCacheUsageText(ThumbnailCache().CountBytes(), optCleared)));
}

void COptionsArtwork::ShowCacheUsageLater()
{
    // Counting looks at every entry file: tens of thousands for a large
    // library, seconds when they are not in memory. The page does not wait;
    // a clear meanwhile shows its own count, which a late one leaves alone.
    const QString strCounting = QStringLiteral("Counting what the thumbnail cache holds...");
    m_plblCacheUsage->setText(strCounting);
    // The sheet can be closed before the count is done. QPointer turns null when the label is
    // deleted, whereas a plain pointer or a captured this would be left dangling.
    QPointer<QLabel> pLabel(m_plblCacheUsage);
    // The work captures copies only and touches no widget: widgets belong to the GUI thread, so
    // the pool thread counts and passes the number on.
    QThreadPool::globalInstance()->start([pLabel, strCounting] {
        const std::uint64_t nBytes = ThumbnailCache().CountBytes();
        RunOnGuiThread([pLabel, strCounting, nBytes] {
            // Both tests run on the GUI thread, where the label cannot vanish between the test and
            // the use. A text other than the counting line means that a clear has already written
            // a newer result.
            if (pLabel && pLabel->text() == strCounting)
                pLabel->setText(Utf8(ThumbnailCacheUsageText(nBytes, std::nullopt)));
        });
    });
}

// Acts at once and not on OK, so Cancel does not bring the pictures back.
void COptionsArtwork::OnClearCache()
{
    // Thousands of files go; the loader stops first.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Has to be taken before the clear, since afterwards the old size is gone. ShowCacheUsage then
    // counts again and reports both numbers.
    const std::uint64_t nBefore = ThumbnailCache().CountBytes();
    // Goes through the replaceable effects, so a test can watch the call. An empty std::function
    // would throw when called, hence the check.
    if (const COptionsEffects& fx = OptionsEffects(); fx.fnClearThumbnailCache)
        fx.fnClearThumbnailCache();
    // Override cursors form a stack: each setOverrideCursor needs its own restore, or the wait
    // cursor stays for the whole application.
    QApplication::restoreOverrideCursor();
    ShowCacheUsage(nBefore);
}

void COptionsArtwork::OnBrowse()
{
    BrowseExistingFile(m_pedtDefaultImage, "Select the file to use as the default image",
                       "JPEG Files (*.jpg)|*.jpg|GIF Files (*.gif)|*.gif|Bitmap Files (*.bmp)|*.bmp|"
                       "All Files (*.*)|*.*||",
                       this);
}

void COptionsArtwork::SaveToValues()
{
    Values().m_bBackgroundLoading = m_pchkBackground->isChecked();
    // The sizes stay text here, exactly as typed and possibly empty. This page does not override
    // Validate, so they are not range-checked before they get here.
    Values().m_strCustomHeight = FromQt(m_pedtCustomHeight->text());
    Values().m_strCustomWidth = FromQt(m_pedtCustomWidth->text());
    Values().m_strDefaultImage = GetEditPath(m_pedtDefaultImage);
    Values().m_nThumbnailCacheMB = ThumbnailCacheSetting(m_pspnCacheSize->value());
}

// ---------------------------------------------------------------------------
// Balloons

COptionsBalloon::COptionsBalloon(COptionsSheet* pSheet) : COptionsPage(pSheet, 241, "Balloons")
{
    m_pGroup = AddGroup("These options will take effect immediately");
    QVBoxLayout* pLayout = GroupLayout(m_pGroup);
    m_pchkEnabled = Check(m_pGroup, "Enable Balloon Tips", 245);
    m_pedtDelay = DigitsEdit(m_pGroup, 217, 4);
    pLayout->addLayout(Row({m_pchkEnabled}));
    pLayout->addLayout(Row({Text(m_pGroup, "&Delay:", m_pedtDelay), m_pedtDelay, Text(m_pGroup, "milliseconds")}));

    m_pedtHeading = TokenEdit(m_pGroup, 249, CTokenEdit::KIND_ALBUM_TEXT, 2);
    m_plblHeadingSample = SampleText(m_pGroup, 256);
    m_plblHeadingSample->setFont(BalloonTitleFont());
    // The preview label is linked before the template is set further down, so that UpdatePreview
    // has somewhere to write. The title font makes the heading sample look like a balloon's
    // heading.
    m_pedtHeading->m_pwndPreview = m_plblHeadingSample;
    m_pedtTrack = TokenEdit(m_pGroup, 251, CTokenEdit::KIND_TRACK_TEXT, 1);
    m_plblTrackSample = SampleText(m_pGroup, 257);
    m_pedtTrack->m_pwndPreview = m_plblTrackSample;

    auto* pGrid = new QGridLayout();
    QLabel* pHeading = Text(m_pGroup, "Heading:");
    QLabel* pTrack = Text(m_pGroup, "Track:");
    pGrid->addWidget(pHeading, 0, 0, Qt::AlignTop);
    pGrid->addWidget(m_pedtHeading, 0, 1);
    pGrid->addWidget(m_plblHeadingSample, 0, 2);
    pGrid->addWidget(pTrack, 1, 0, Qt::AlignTop);
    pGrid->addWidget(m_pedtTrack, 1, 1);
    pGrid->addWidget(m_plblTrackSample, 1, 2);
    // Equal stretch for the edit and the sample column, so the template and its result share the
    // width that the captions leave.
    pGrid->setColumnStretch(1, 1);
    pGrid->setColumnStretch(2, 1);
    pLayout->addLayout(pGrid);
    pLayout->addWidget(Text(m_pGroup, TOKEN_HINT));

    m_pchkShowArtwork = Check(m_pGroup, "Sho&w Artwork", 255);
    pLayout->addLayout(Row({m_pchkShowArtwork}));
    m_pedtWidth = DigitsEdit(m_pGroup, 253, 3);
    m_pedtHeight = DigitsEdit(m_pGroup, 254, 3);
    m_plblImageSize = Text(m_pGroup, "Image Size:", m_pedtWidth);
    m_plblBy = Text(m_pGroup, "by");
    m_plblPixels = Text(m_pGroup, "pixels");
    pLayout->addLayout(Row({m_plblImageSize, m_pedtWidth, m_plblBy, m_pedtHeight, m_plblPixels}));
    static_cast<QVBoxLayout*>(layout())->addStretch(1);

    connect(m_pchkEnabled, &QCheckBox::clicked, this, &COptionsBalloon::OnEnableClicked);
    connect(m_pchkShowArtwork, &QCheckBox::clicked, this, &COptionsBalloon::OnShowArtworkClicked);

    m_pchkEnabled->setChecked(Values().m_bBalloonEnabled);
    m_pedtDelay->setText(Utf8(Values().m_strBalloonDelay));
    // Setting a template is followed by an explicit UpdatePreview, here as on the other pages, so
    // that the sample shows the result from the start.
    m_pedtHeading->SetTemplate(Values().m_strHeadingTokens);
    m_pedtHeading->UpdatePreview();
    m_pedtTrack->SetTemplate(Values().m_strTrackTokens);
    m_pedtTrack->UpdatePreview();
    m_pchkShowArtwork->setChecked(Values().m_bBalloonShowArtwork);
    m_pedtWidth->setText(Utf8(Values().m_strBalloonWidth));
    m_pedtHeight->setText(Utf8(Values().m_strBalloonHeight));
}

// The page-wide pass knows only about the first check box. The image size row also depends on Show
// Artwork, so UpdateImageSizeControls has to come second; the other way round, the pass could undo
// its result.
void COptionsBalloon::OnEnableClicked()
{
    EnableChildWindows(this, {m_pGroup, m_pchkEnabled}, m_pchkEnabled->isChecked());
    UpdateImageSizeControls();
}

void COptionsBalloon::OnShowArtworkClicked()
{
    UpdateImageSizeControls();
}

void COptionsBalloon::UpdateImageSizeControls()
{
    // The row needs both boxes: with Show Artwork checked but balloons off it stays disabled. Both
    // click handlers come through here so that the rule stands in one place.
    const bool bEnable = m_pchkEnabled->isChecked() && m_pchkShowArtwork->isChecked();
    for (QWidget* p : std::initializer_list<QWidget*>{m_plblImageSize, m_pedtWidth, m_plblBy, m_pedtHeight,
                                                      m_plblPixels})
        p->setEnabled(bEnable);
}

void COptionsBalloon::SaveToValues()
{
    // isChecked and text() do not depend on a control being enabled, so the choices in a greyed
    // part are saved too and are there again when it is switched back on.
    Values().m_bBalloonEnabled = m_pchkEnabled->isChecked();
    Values().m_strBalloonDelay = FromQt(m_pedtDelay->text());
    Values().m_strHeadingTokens = m_pedtHeading->GetTemplate();
    Values().m_strTrackTokens = m_pedtTrack->GetTemplate();
    Values().m_bBalloonShowArtwork = m_pchkShowArtwork->isChecked();
    Values().m_strBalloonWidth = FromQt(m_pedtWidth->text());
    Values().m_strBalloonHeight = FromQt(m_pedtHeight->text());
}

// ---------------------------------------------------------------------------
// Hotkeys

COptionsHotkeys::COptionsHotkeys(COptionsSheet* pSheet)
    : COptionsPage(pSheet, 240, "Hotkeys"), m_strHotKey1(pSheet->m_values.m_strHotKey1Tokens),
      m_strHotKey2(pSheet->m_values.m_strHotKey2Tokens)
{
    m_pGroup = AddGroup("These options will take effect after a restart");
    QVBoxLayout* pLayout = GroupLayout(m_pGroup);
    m_pchkEnableMM = Check(m_pGroup, "Enable &Multimedia Keys support", 239);
    m_pchkEnableHK = Check(m_pGroup, "Enable &hotkeys to copy text to the clipboard", 240);
    pLayout->addWidget(m_pchkEnableMM);
    pLayout->addWidget(m_pchkEnableHK);
    m_pcboHotkey = new QComboBox(m_pGroup);
    Tag(m_pcboHotkey, "cbo", 280);
    // The position in the combo box is the index that Template takes: 0 is F11 with m_strHotKey1,
    // 1 is F12 with m_strHotKey2. Reordering the entries would swap the stored templates.
    m_pcboHotkey->addItem(QStringLiteral("Alt+Ctrl+F11"));
    m_pcboHotkey->addItem(QStringLiteral("Alt+Ctrl+F12"));
    pLayout->addLayout(Row({Text(m_pGroup, "Hotkey:", m_pcboHotkey), m_pcboHotkey}));
    m_pedtTokens = TokenEdit(m_pGroup, 247, CTokenEdit::KIND_TRACK_TEXT, 3);
    m_pedtTokens->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_plblSample = SampleText(m_pGroup, 243);
    m_plblSample->setWordWrap(true);
    // At least as high as the three-line edit above it; the wrapped sample may grow beyond that.
    m_plblSample->setMinimumHeight(m_pedtTokens->height());
    m_pedtTokens->m_pwndPreview = m_plblSample;
    auto* pGrid = new QGridLayout();
    pGrid->addWidget(Text(m_pGroup, "Tokens:"), 0, 0, Qt::AlignTop);
    pGrid->addWidget(m_pedtTokens, 0, 1);
    pGrid->addWidget(Text(m_pGroup, "Sample:"), 1, 0, Qt::AlignTop);
    pGrid->addWidget(m_plblSample, 1, 1);
    pGrid->setColumnStretch(1, 1);
    pLayout->addLayout(pGrid);
    pLayout->addWidget(Text(m_pGroup, TOKEN_HINT));
    static_cast<QVBoxLayout*>(layout())->addStretch(1);

    m_pchkEnableMM->setChecked(Values().m_bEnableMM);
    m_pchkEnableHK->setChecked(Values().m_bEnableHK);
    // One box serves both templates, and m_nShown tells whose text is in it. The page opens on
    // F12, so m_nShown, the combo box and the loaded template must all say index 1.
    m_nShown = 1;
    m_pcboHotkey->setCurrentIndex(1);
    m_pedtTokens->SetTemplate(m_strHotKey2);
    m_pedtTokens->UpdatePreview();
    // setChecked does not emit clicked, so the enabled state of the template controls is set by
    // hand here.
    OnEnableHotkeysClicked();

    connect(m_pchkEnableHK, &QCheckBox::clicked, this, &COptionsHotkeys::OnEnableHotkeysClicked);
    // Connected last on purpose. The first addItem on an empty combo box makes index 0 current and
    // emits this signal; connected before that, OnHotkeyChanged would run while m_pedtTokens is
    // still null.
    connect(m_pcboHotkey, &QComboBox::currentIndexChanged, this, &COptionsHotkeys::OnHotkeyChanged);
}

// Gives a reference, so the callers both read and overwrite the template through it. Any index
// other than 0 means the second hotkey.
std::string& COptionsHotkeys::Template(int nIndex)
{
    return nIndex == 0 ? m_strHotKey1 : m_strHotKey2;
}

// The enabled state follows the hotkey check box alone. The multimedia check box is a separate
// choice and has no controls depending on it.
void COptionsHotkeys::OnEnableHotkeysClicked()
{
    EnableChildWindows(this, {m_pGroup, m_pchkEnableMM, m_pchkEnableHK}, m_pchkEnableHK->isChecked());
}

void COptionsHotkeys::OnHotkeyChanged(int nIndex)
{
    // QComboBox reports -1 when nothing is current. The same index again needs no swap, as the box
    // already holds that text.
    if (nIndex < 0 || nIndex == m_nShown)
        return;
    // Save first, then switch. Going from F12 to F11, the text goes to m_strHotKey2, m_nShown
    // becomes 0 and m_strHotKey1 is loaded. If m_nShown changed first, F12's text would overwrite
    // F11's.
    Template(m_nShown) = m_pedtTokens->GetTemplate();
    m_nShown = nIndex;
    m_pedtTokens->SetTemplate(Template(m_nShown));
    m_pedtTokens->UpdatePreview();
}

void COptionsHotkeys::SaveToValues()
{
    // The text on screen has not been stored since the last switch, so it is put into its member
    // first. The other member is already up to date, and both can then be copied out.
    Template(m_nShown) = m_pedtTokens->GetTemplate();
    Values().m_bEnableMM = m_pchkEnableMM->isChecked();
    Values().m_bEnableHK = m_pchkEnableHK->isChecked();
    Values().m_strHotKey1Tokens = m_strHotKey1;
    Values().m_strHotKey2Tokens = m_strHotKey2;
}

// ---------------------------------------------------------------------------
// Icon View and Tile View

COptionsCaptionPage::COptionsCaptionPage(COptionsSheet* pSheet, int nTemplate, const char* szTitle)
    : COptionsPage(pSheet, nTemplate, szTitle)
{
    // As tall as the sheet, taller when the sample needs it: the other
    // pages keep the sheet at least the page height.
    setMinimumHeight(0);
    // Undoes the fixed height from the base constructor; the width remains 600.
    setMaximumHeight(QWIDGETSIZE_MAX);
}

// Called from the constructor of the derived page, which then sets the size text and calls
// FillSample. The range must be set before that, because the textChanged connection made here
// already runs ApplySizeToSample on the first setText. That function is pure virtual in this
// class, so none of this could be moved into the constructor of the base.
void COptionsCaptionPage::Build(const char* szSizeLabel, int nSizeId, QWidget* pExtra)
{
    QGroupBox* pGroup = AddGroup("These options will take effect immediately");
    QVBoxLayout* pLayout = GroupLayout(pGroup);
    // No length limit here, so Validate checks the number of digits itself.
    m_pedtSize = DigitsEdit(pGroup, nSizeId, 0);
    if (pExtra)
        pExtra->setParent(pGroup);
    // No stretch from Row: the extra widget has to follow directly, and the stretch is added after
    // it.
    QHBoxLayout* pSizeRow = Row({Text(pGroup, szSizeLabel, m_pedtSize), m_pedtSize, Text(pGroup, "pixels")}, false);
    if (pExtra) {
        pSizeRow->addSpacing(24);
        pSizeRow->addWidget(pExtra);
    }
    pSizeRow->addStretch(1);
    pLayout->addLayout(pSizeRow);

    m_pedtCaption = TokenEdit(pGroup, 231, CTokenEdit::KIND_ALBUM_LIST, 4);
    m_pbtnReset = new QPushButton(QStringLiteral("&Reset"), pGroup);
    Tag(m_pbtnReset, "btn", 238);
    m_pbtnReset->setAutoDefault(false);
    auto* pCaptionRow = new QHBoxLayout();
    QLabel* pCaption = Text(pGroup, "Caption:");
    pCaptionRow->addWidget(pCaption, 0, Qt::AlignTop);
    pCaptionRow->addWidget(m_pedtCaption, 1);
    pCaptionRow->addWidget(m_pbtnReset, 0, Qt::AlignTop);
    pLayout->addLayout(pCaptionRow);
    pLayout->addWidget(Text(pGroup, CAPTION_HINT));

    m_plvwSample = new CAlbumListCtrl(pGroup, 236);
    m_plvwSample->setObjectName(QStringLiteral("lvw236"));
    m_plvwSample->setProperty("ctrlId", 236);
    auto* pSampleRow = new QHBoxLayout();
    pSampleRow->addWidget(Text(pGroup, "Sample:"), 0, Qt::AlignTop);
    pSampleRow->addWidget(m_plvwSample, 1);
    pLayout->addLayout(pSampleRow, 1);
    // The caption is not shown in a label but in the list itself. The function holds a copy of the
    // list pointer; edit and list are children of the same group, so they go together.
    m_pedtCaption->m_fnListPreview = [pList = m_plvwSample](const std::string& strCaption) {
        pList->SetFixedCaption(true, strCaption);
        pList->update();
    };

    connect(m_pbtnReset, &QPushButton::clicked, this, &COptionsCaptionPage::OnReset);
    connect(m_pedtSize, &QLineEdit::textChanged, this, &COptionsCaptionPage::OnSizeChanged);
}

// Puts the single sample album into the list and shows it as the given page's view would. It runs
// once, after Build and after the size text is set, since it reads that text.
void COptionsCaptionPage::FillSample(int nView, const std::string& strCaption)
{
    // What "&Reset" returns to: the caption the page was opened with, not a built-in default.
    m_strOpened = strCaption;
    m_plvwSample->InitColumns();
    if (PaneHost().ListFont())
        m_plvwSample->setFont(*PaneHost().ListFont());
    // The list only reads the sample album.
    m_plvwSample->SetAlbums(std::vector<CAlbum*>{const_cast<CAlbum*>(&g_SampleAlbum)});
    SetSampleView(m_plvwSample, nView);
    // The sample is shown, not chosen.
    m_plvwSample->ClearSelection();
    // Applied again although setText has already done so, because at that time the list had
    // neither its font nor its album and view.
    ApplySizeToSample(ParseDecimalPrefix(FromQt(m_pedtSize->text())));
    m_pedtCaption->SetTemplate(strCaption);
    m_pedtCaption->UpdatePreview();
    SkinPreviewList(m_plvwSample);
}

// Follows each keystroke, so it also sees half-typed numbers: typing 120 passes 1, 12 and 120 to
// the sample. The range is enforced later by Validate, not here.
void COptionsCaptionPage::OnSizeChanged()
{
    if (!m_plvwSample || !m_pedtCaption)
        return;
    ApplySizeToSample(ParseDecimalPrefix(FromQt(m_pedtSize->text())));
    m_pedtCaption->UpdatePreview();
}

// Resets the caption only; the size and the check box of the icon page keep what was entered.
void COptionsCaptionPage::OnReset()
{
    m_pedtCaption->SetTemplate(m_strOpened);
    m_pedtCaption->UpdatePreview();
}

// False, with the range shown, keeps the user on the page. On the icon page (50 to 300) "49",
// "301" and an empty box fail, while "50" and "300" pass.
bool COptionsCaptionPage::Validate()
{
    const std::string strText = FromQt(m_pedtSize->text());
    // The validator lets digits through but sets no limit. Nine digits, at most 999,999,999, fit
    // an int, so parsing cannot overflow; a longer text is refused even if it is padded with
    // zeros.
    bool bOk = !strText.empty() && strText.size() <= 9;
    const int nValue = bOk ? ParseDecimalPrefix(strText) : 0;
    if (bOk && nValue >= m_nMin && nValue <= m_nMax)
        return true;
    ShowMessage(MessageBox::MB_ICONEXCLAMATION, "%s", RangeMessage(m_nMin, m_nMax).c_str());
    // Back to the box with its text selected, so that the next digit typed replaces the wrong
    // value.
    m_pedtSize->setFocus();
    m_pedtSize->selectAll();
    return false;
}

COptionsIconView::COptionsIconView(COptionsSheet* pSheet) : COptionsCaptionPage(pSheet, 246, "Icon View")
{
    // Set before the size text, as ApplySizeToSample clamps to this range while the page is still
    // being built.
    m_nMin = 50;
    m_nMax = 300;
    // The group does not exist yet, so the page is the parent for now; Build moves the box into
    // the group.
    m_pchkCentre = Check(this, "&Centre Text", 285);
    Build("Height:", 284, m_pchkCentre);
    m_pedtSize->setText(QString::number(Values().m_nIconCaptionHeight));
    m_pchkCentre->setChecked(Values().m_bIconCaptionCentred);
    m_plvwSample->SetCaptionCentred(Values().m_bIconCaptionCentred);
    FillSample(LVV_ICON, Values().m_strIconViewTokens);
    connect(m_pchkCentre, &QCheckBox::clicked, this, [this](bool bChecked) {
        m_plvwSample->SetCaptionCentred(bChecked);
        m_plvwSample->update();
    });
}

void COptionsIconView::ApplySizeToSample(int nValue)
{
    // The list gets the number as typed, while the room kept for it below uses the clamped one.
    m_plvwSample->SetIconCaptionHeight(nValue);
    // Room for one whole item at the picture size and the caption height
    // entered (within the page's range), so no scroll bar covers the caption.
    AlbumListGeometry geo = m_plvwSample->Geometry();
    // Changes a local copy of the geometry, for measuring only. Clamping keeps the page steady
    // during typing: 5 reserves room for 50, and 3000 no more than for 300.
    geo.nCaptionHeight = std::clamp(nValue, m_nMin, m_nMax);
    // IconSpacing is the space of one item; the frame of the view takes its width at the top and
    // again at the bottom.
    m_plvwSample->setMinimumHeight(geo.IconSpacing().height() + 2 * m_plvwSample->CurrentView()->frameWidth());
    // The layouts up to the sheet take the new minimum at once, bottom up:
    // the tab widget does not pass its pages' on by itself.
    for (QWidget* p = m_plvwSample->parentWidget(); p; p = p->isWindow() ? nullptr : p->parentWidget()) {
        // Walks from the group up to and including the window, then stops. While the page is being
        // built it has no parent and counts as the window itself; once in the sheet, the walk
        // reaches the dialog.
        p->updateGeometry();
        if (QLayout* pLayout = p->layout())
            pLayout->activate();
    }
}

void COptionsIconView::SaveToValues()
{
    // Relies on Validate having passed, which guarantees a number from 50 to 300; there is no
    // second check here.
    Values().m_nIconCaptionHeight = ParseDecimalPrefix(FromQt(m_pedtSize->text()));
    Values().m_bIconCaptionCentred = m_pchkCentre->isChecked();
    Values().m_strIconViewTokens = m_pedtCaption->GetTemplate();
}

COptionsTileView::COptionsTileView(COptionsSheet* pSheet) : COptionsCaptionPage(pSheet, 239, "Tile View")
{
    m_nMin = 75;
    m_nMax = 500;
    Build("Width:", 276, nullptr);
    m_pedtSize->setText(QString::number(Values().m_nTileWidth));
    FillSample(LVV_TILE, Values().m_strTileViewTokens);
}

// The user enters the width without the picture, but the list wants the whole tile, so 64 is
// added: the smallest valid entry, 75, gives 139 pixels, and the largest, 500, gives 564.
void COptionsTileView::ApplySizeToSample(int nValue)
{
    m_plvwSample->SetTileWidth(nValue + TILE_PICTURE_WIDTH);
}

void COptionsTileView::SaveToValues()
{
    // Saved as entered, without the picture width, to match how the constructor reads it. Adding
    // 64 here would make the tile grow with each OK.
    Values().m_nTileWidth = ParseDecimalPrefix(FromQt(m_pedtSize->text()));
    Values().m_strTileViewTokens = m_pedtCaption->GetTemplate();
}

// ---------------------------------------------------------------------------
// Overview

COptionsOverview::COptionsOverview(COptionsSheet* pSheet) : COptionsPage(pSheet, 242, "Overview")
{
    m_pGroup = AddGroup("These options will take effect immediately");
    QVBoxLayout* pLayout = GroupLayout(m_pGroup);
    m_pchkShowSearch = Check(m_pGroup, "Show &search criteria box", 217);
    m_pchkSearchTop = Check(m_pGroup, "Place at &top of screen", 218);
    m_pchkSearchArtist = Check(m_pGroup, "Search &artist name", 219);
    m_pchkSearchAlbum = Check(m_pGroup, "Search a&lbum name", 220);
    m_pchkSearchGenre = Check(m_pGroup, "Search &genre", 221);
    pLayout->addWidget(m_pchkShowSearch);
    for (QCheckBox* p : {m_pchkSearchTop, m_pchkSearchArtist, m_pchkSearchAlbum, m_pchkSearchGenre}) {
        p->setContentsMargins(20, 0, 0, 0);
        auto* pRow = new QHBoxLayout();
        // Indents the four boxes under the one they belong to; the stretch at the end of each row
        // keeps them at the left.
        pRow->addSpacing(20);
        pRow->addWidget(p);
        pRow->addStretch(1);
        pLayout->addLayout(pRow);
    }
    static_cast<QVBoxLayout*>(layout())->addStretch(1);
    connect(m_pchkShowSearch, &QCheckBox::clicked, this, &COptionsOverview::OnShowSearchClicked);

    m_pchkShowSearch->setChecked(Values().m_bShowSearch);
    m_pchkSearchTop->setChecked(Values().m_bSearchBoxTop);
    m_pchkSearchArtist->setChecked(Values().m_bSearchArtist);
    m_pchkSearchAlbum->setChecked(Values().m_bSearchAlbum);
    m_pchkSearchGenre->setChecked(Values().m_bSearchGenre);
}

// The position and the three search fields mean something only while the search box is shown, so
// their enabled state follows this check box.
void COptionsOverview::OnShowSearchClicked()
{
    EnableChildWindows(this, {m_pGroup, m_pchkShowSearch}, m_pchkShowSearch->isChecked());
}

void COptionsOverview::SaveToValues()
{
    // The boxes below are saved whether or not they are enabled, so hiding the search box does not
    // forget which fields it searched.
    Values().m_bShowSearch = m_pchkShowSearch->isChecked();
    Values().m_bSearchBoxTop = m_pchkSearchTop->isChecked();
    Values().m_bSearchArtist = m_pchkSearchArtist->isChecked();
    Values().m_bSearchAlbum = m_pchkSearchAlbum->isChecked();
    Values().m_bSearchGenre = m_pchkSearchGenre->isChecked();
}
