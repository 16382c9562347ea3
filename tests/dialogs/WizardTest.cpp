// The New Database Wizard: buttons, texts, validation, Cancel and Finish.

#include "TestSupport.h"

#include "controls/ListBoxEx.h"
#include "database/Database.h"
#include "controls/FileDialogs.h"
#include "dialogs/SampleFileNote.h"
#include "dialogs/WizardNewDatabase.h"
#include "artwork/ArtworkLists.h"
#include "support/UrlCatcher.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// Drives the New Database Wizard through its widgets: tests find controls on the active page by
// object name, press the buttons and check the page reached, the recorded message boxes and the
// resulting settings. The fixture swaps sample values into the process-wide DatabaseSettings() and
// puts the old ones back afterwards. Edited values collect in the sheet's m_values, and
// WriteNewDatabaseValues carries them into a settings object. Two tests run the wizard modally
// instead, with their steps queued on a timer before the blocking call. The last tests check file
// filter strings and the folder dialog.
CDatabaseSettings SampleSettings()
{
    // Fields not set below keep their defaults. PagesShowTheCurrentSettings relies on
    // m_bUseAlbumArtist being true by default.
    CDatabaseSettings s;
    // Tests rely on no file being at this path: the preserve box is expected to be disabled for
    // it.
    s.m_strLastUsed = "/data/old.sl2";
    s.m_strLastSearchCriteria = "[Genre]=Jazz";
    s.m_strExcludedTypes = "OGG";
    s.m_strExclusionList = "/data/excl.txt";
    s.m_bExcludeUnassigned = true;
    s.m_nMinTracksPerAlbum = 4;
    // The doubled tab makes an empty entry between the two patterns, which the list page has to
    // drop.
    s.m_strArtworkDirectories = "<AlbumPath>/folder.jpg\t\t<AlbumPath>/*front*.jpg";
    return s;
}

// Compares field by field, so a new setting is covered only once it is added here. m_bPreserve and
// m_bMarkNew take no part in the comparison.
bool SameSettings(const CDatabaseSettings& a, const CDatabaseSettings& b)
{
    return a.m_strLastUsed == b.m_strLastUsed && a.m_strLastSearchCriteria == b.m_strLastSearchCriteria &&
           a.m_strExcludedTypes == b.m_strExcludedTypes && a.m_strExclusionList == b.m_strExclusionList &&
           a.m_bExcludeUnassigned == b.m_bExcludeUnassigned && a.m_nMinTracksPerAlbum == b.m_nMinTracksPerAlbum &&
           a.m_strArtworkDirectories == b.m_strArtworkDirectories &&
           a.m_bLoadLastAtStartup == b.m_bLoadLastAtStartup && a.m_bUseAlbumArtist == b.m_bUseAlbumArtist;
}

// Gives each test a started, visible sheet on step 1 that is not modal. The message recorder is a
// member and therefore in place before SetUp creates the sheet.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuildSharedIconList();
        // The order matters: the old settings are copied before they are overwritten, and the
        // sample is in place before the sheet that displays it is created.
        m_saved = DatabaseSettings();
        DatabaseSettings() = SampleSettings();
        m_pSheet.reset(CreateNewDatabaseWizard(nullptr));
        m_pSheet->Start();
        m_pSheet->show();
    }
    void TearDown() override
    {
        m_pSheet.reset();
        DatabaseSettings() = m_saved;
        // A handler set by a test may capture that test's local variables by reference, so it must
        // not stay installed after the test.
        SetFileDialogHandler(nullptr);
    }

    // Searches the active page only, because object names repeat: edt201 is the database path on
    // step 2 and the exclusion list on step 3. Gives null when no child has both the name and the
    // type.
    template <class T>
    T* Find(const char* szName) const
    {
        return m_pSheet->ActivePage()->findChild<T*>(QString::fromLatin1(szName));
    }
    // Clicks the real button, so the page's validation runs and may leave the sheet where it is.
    void Next() { QTest::mouseClick(m_pSheet->m_pbtnNext, Qt::LeftButton); }
    void Back() { QTest::mouseClick(m_pSheet->m_pbtnBack, Qt::LeftButton); }
    // Goes forward only and does nothing when the sheet is already at or past nIndex, which counts
    // from 0. The pages on the way must hold valid values, since the loop ends only when the index
    // is reached.
    void GoTo(int nIndex)
    {
        while (m_pSheet->ActiveIndex() < nIndex)
            Next();
    }

    CDatabaseSettings m_saved;
    std::unique_ptr<CWizardPropertySheet> m_pSheet;
    CBoxRecorder m_messages;
};

} // namespace

TEST_F(WizardTest, SixPagesWithTitlesAndHeaders)
{
    // Fatal, because the loops below index six pages.
    ASSERT_EQ(m_pSheet->PageCount(), 6);
    const char* aszHeaders[] = {"Welcome to the New Database Wizard", "General Information", "Exclusions (Part 1)",
                                "Exclusions (Part 2)", "Artwork Directories", "Congratulations!"};
    // The numbers do not rise with the page order, so this table and the headers have to be kept
    // in step with the pages.
    const int anTemplates[] = {102, 109, 103, 110, 111, 108};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m_pSheet->Page(i)->HeaderText(), aszHeaders[i]);
        EXPECT_EQ(m_pSheet->Page(i)->Template(), anTemplates[i]);
    }
    // Each page has its step number from the start, while the sheet's own title follows the active
    // page.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m_pSheet->Page(i)->windowTitle().toStdString(), "Step " + std::to_string(i + 1) + " of 6");
    EXPECT_EQ(m_pSheet->windowTitle().toStdString(), "New Database Wizard - Step 1 of 6");
    EXPECT_NE(Find<QLabel>("txt1000")->text().indexOf("Press \"Next\" to continue."), -1);
    GoTo(3);
    EXPECT_EQ(m_pSheet->windowTitle().toStdString(), "New Database Wizard - Step 4 of 6");
}

TEST_F(WizardTest, ButtonsFollowThePages)
{
    // Start: Next only.
    EXPECT_FALSE(m_pSheet->BackEnabled());
    EXPECT_TRUE(m_pSheet->NextShown());
    EXPECT_FALSE(m_pSheet->FinishShown());
    Next();
    EXPECT_EQ(m_pSheet->ActiveIndex(), 1);
    EXPECT_TRUE(m_pSheet->BackEnabled());
    EXPECT_TRUE(m_pSheet->NextShown());
    // Back from step 2: Next only.
    Back();
    EXPECT_EQ(m_pSheet->ActiveIndex(), 0);
    EXPECT_FALSE(m_pSheet->BackEnabled());
    EXPECT_TRUE(m_pSheet->NextShown());
    // Index 4 is step 5, the last page that still offers Next. On the page after it Finish takes
    // the place of Next.
    GoTo(4);
    EXPECT_TRUE(m_pSheet->BackEnabled());
    EXPECT_FALSE(m_pSheet->FinishShown());
    // Next from step 5: Back and Finish.
    Next();
    EXPECT_EQ(m_pSheet->ActiveIndex(), 5);
    EXPECT_TRUE(m_pSheet->BackEnabled());
    EXPECT_TRUE(m_pSheet->FinishShown());
    EXPECT_FALSE(m_pSheet->NextShown());
    // Back from step 6: Back and Next.
    Back();
    EXPECT_EQ(m_pSheet->ActiveIndex(), 4);
    EXPECT_TRUE(m_pSheet->BackEnabled());
    EXPECT_TRUE(m_pSheet->NextShown());
    // The sample settings pass the checks of every page left with Next, so no message may have
    // appeared.
    EXPECT_TRUE(m_messages.m_vecMessages.empty());
}

TEST_F(WizardTest, PagesShowTheCurrentSettings)
{
    GoTo(1);
    EXPECT_EQ(Find<QLineEdit>("edt201")->text().toStdString(), "/data/old.sl2");
    EXPECT_EQ(Find<QLineEdit>("edt202")->text().toStdString(), "[Genre]=Jazz");
    QCheckBox* pAlbumArtist = Find<QCheckBox>("chkUseAlbumArtist");
    EXPECT_EQ(pAlbumArtist->text().toStdString(), "Group albums by their album-artist and compilation tags");
    EXPECT_TRUE(pAlbumArtist->isChecked());
    QCheckBox* pPreserve = Find<QCheckBox>("chk211");
    // Disabled and unchecked because the database named in the sample settings does not exist.
    EXPECT_FALSE(pPreserve->isEnabled());
    EXPECT_FALSE(pPreserve->isChecked());
    GoTo(2);
    EXPECT_EQ(Find<QLineEdit>("edt204")->text().toStdString(), "OGG");
    // The same object name as on step 2, but on this page it holds the exclusion list.
    EXPECT_EQ(Find<QLineEdit>("edt201")->text().toStdString(), "/data/excl.txt");
    GoTo(3);
    EXPECT_TRUE(Find<QCheckBox>("chk206")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("edt207")->text().toStdString(), "4");
    GoTo(4);
    auto* pList = Find<CListBoxEx>("lst208");
    // The empty piece between the two tabs is no row.
    EXPECT_EQ(pList->GetRows(), (std::vector<std::string>{"<AlbumPath>/folder.jpg", "<AlbumPath>/*front*.jpg"}));
    // The first row is selected without a click, which is why the sample label below already has
    // text.
    EXPECT_EQ(pList->currentRow(), 0);
    QString strSample = Find<QLabel>("txt210")->text();
    EXPECT_TRUE(strSample.startsWith("Sample: ")) << strSample.toStdString();
    EXPECT_TRUE(strSample.endsWith("/folder.jpg")) << strSample.toStdString();
    // The token is replaced by a folder in the sample. Wildcards are kept, as the second row's
    // sample shows.
    EXPECT_FALSE(strSample.contains("<AlbumPath>"));
    EXPECT_TRUE(Find<QLabel>("txt283")->text().startsWith("Supported Tokens (case insensitive):"));
    // Another selection shows its own sample.
    pList->setCurrentRow(1);
    EXPECT_TRUE(Find<QLabel>("txt210")->text().endsWith("front*.jpg"));
}

// The "Documents installation folder" of the note is the folder the sample
// file lies in (share/sleevery beside the programs), shown as a link that
// opens it.
TEST_F(WizardTest, ExclusionsNoteShowsAndOpensTheFolderOfTheSampleFile)
{
    const char* szBin = std::getenv("SLEEVERY_TEST_BIN");
    ASSERT_TRUE(szBin && *szBin);
    const std::string strFolder =
        std::filesystem::path(std::string(szBin) + "/../share/sleevery").lexically_normal().string();
    ASSERT_TRUE(std::filesystem::exists(strFolder + "/Sample Exclusions.txt")) << strFolder;

    GoTo(2);
    QLabel* pNote = Find<QLabel>("txt1002");
    ASSERT_NE(pNote, nullptr);
    const QString strText = pNote->text();
    EXPECT_TRUE(strText.startsWith("Note that there is a sample file in the Documents installation folder"))
        << strText.toStdString();
    EXPECT_TRUE(strText.contains(">" + QString::fromStdString(strFolder) + "</a>")) << strText.toStdString();
    EXPECT_TRUE(strText.endsWith("called \"Sample Exclusions.txt\".")) << strText.toStdString();

    // Has to exist before the link is activated, so that it receives the address.
    UrlCatcher catcher;
    // Takes what follows the first href=" and cuts it at the next quote, which leaves the bare
    // address.
    const QString strHref = strText.section("href=\"", 1).section('"', 0, 0);
    // Sends the label's signal directly with the address taken from its own text, so the test does
    // not depend on where the link is drawn.
    emit pNote->linkActivated(strHref);
    ASSERT_EQ(catcher.m_vecUrls.size(), 1u);
    EXPECT_EQ(catcher.m_vecUrls[0].toLocalFile().toStdString(), strFolder);
}

// Without the folder (a copy installed without its data files) the note
// is the plain text.
TEST(SampleFileNote, PlainTextWithoutAFolderAndEscapedPathsWithOne)
{
    EXPECT_EQ(SampleFileNoteText("", "Sample Names.txt"),
              "Note that there is a sample file in the Documents installation folder called \"Sample Names.txt\".");
    const QString strLinked = SampleFileNoteText("/opt/a&b <c>", "Sample Names.txt");
    // The path is escaped twice in different ways. In the address "&" becomes %26 and the space
    // %20, while in the visible text "&" becomes &amp; and the space stays. Either form used in
    // the other place would give a wrong link or wrong text.
    EXPECT_TRUE(strLinked.contains("href=\"file:///opt/a%26b%20%3Cc%3E\">/opt/a&amp;b &lt;c&gt;</a>"))
        << strLinked.toStdString();
}

TEST_F(WizardTest, BlankDatabaseNameIsRefused)
{
    GoTo(1);
    Find<QLineEdit>("edt201")->clear();
    Next();
    // A refused page stays active, so the user can correct the value.
    EXPECT_EQ(m_pSheet->ActiveIndex(), 1);
    ASSERT_EQ(m_messages.m_vecMessages.size(), 1u);
    EXPECT_EQ(m_messages.m_vecMessages[0].strText, "The database name cannot be blank!");
    // The mask leaves only the icon bits. The button choice in the low four bits is not checked
    // here.
    EXPECT_EQ(m_messages.m_vecMessages[0].nType & 0xF0u, unsigned(MessageBox::MB_ICONEXCLAMATION));
    EXPECT_EQ(m_messages.m_vecMessages[0].strCaption, "Sleevery 2.0");
}

TEST_F(WizardTest, MinimumTracksValidation)
{
    struct Case { const char* szText; bool bAccepted; };
    // Only the leading number counts: "3x" reads as 3 and passes, "abc" reads as 0 and is refused
    // for being less than one.
    const Case aCases[] = {{"0", false}, {"abc", false}, {"", false}, {"3x", true}, {"1", true}, {"12", true}};
    for (const Case& c : aCases) {
        // An accepted case leaves the sheet on step 5 and GoTo cannot go back, so every case gets
        // a new sheet.
        m_pSheet.reset(CreateNewDatabaseWizard(nullptr));
        m_pSheet->Start();
        // Emptied so that the count of one below belongs to this case alone.
        m_messages.m_vecMessages.clear();
        GoTo(3);
        auto* pEdit = Find<QLineEdit>("edt207");
        pEdit->setText(QString::fromLatin1(c.szText));
        Next();
        if (c.bAccepted) {
            EXPECT_EQ(m_pSheet->ActiveIndex(), 4) << c.szText;
            EXPECT_TRUE(m_messages.m_vecMessages.empty()) << c.szText;
        } else {
            EXPECT_EQ(m_pSheet->ActiveIndex(), 3) << c.szText;
            ASSERT_EQ(m_messages.m_vecMessages.size(), 1u) << c.szText;
            EXPECT_EQ(m_messages.m_vecMessages[0].strText, "The minimum number of tracks cannot be less than one!");
            // A refused text is replaced by the smallest valid number.
            EXPECT_EQ(pEdit->text().toStdString(), "1");
        }
    }
    EXPECT_EQ(ParseDecimalPrefix("3x"), 3);
    // Leading blanks are skipped and a minus sign is read. Text that does not start with a number
    // gives 0.
    EXPECT_EQ(ParseDecimalPrefix("  7"), 7);
    EXPECT_EQ(ParseDecimalPrefix("abc"), 0);
    EXPECT_EQ(ParseDecimalPrefix("-2"), -2);
}

TEST_F(WizardTest, CancelAtStepFiveLeavesEverySettingUnchanged)
{
    const CDatabaseSettings before = DatabaseSettings();
    // Starts as the opposite of the expected value, so the check cannot pass without the wizard
    // having returned.
    bool bResult = true;
    // Queued first because RunNewDatabaseWizard blocks. The steps run once its event loop starts,
    // on the modal sheet it opens and not on the fixture's m_pSheet.
    QTimer::singleShot(0, [&] {
        auto* pSheet = qobject_cast<CWizardPropertySheet*>(QApplication::activeModalWidget());
        ASSERT_NE(pSheet, nullptr);
        pSheet->PressNext();
        // Every page with settings gets a changed value, so a page that wrote to the current
        // settings on Next would be noticed.
        pSheet->ActivePage()->findChild<QLineEdit*>("edt201")->setText("/elsewhere/new.sl2");
        pSheet->ActivePage()->findChild<QLineEdit*>("edt202")->setText("[Artist]=X");
        pSheet->PressNext();
        pSheet->ActivePage()->findChild<QLineEdit*>("edt204")->setText("WMA");
        pSheet->PressNext();
        pSheet->ActivePage()->findChild<QLineEdit*>("edt207")->setText("9");
        pSheet->PressNext();
        ASSERT_EQ(pSheet->ActiveIndex(), 4);
        pSheet->ActivePage()->findChild<CListBoxEx*>("lst208")->SetRows({"x"});
        QTest::mouseClick(pSheet->m_pbtnCancel, Qt::LeftButton);
    });
    // A cancelled wizard returns no value at all, rather than the unchanged settings.
    bResult = RunNewDatabaseWizard().has_value();
    EXPECT_FALSE(bResult);
    EXPECT_TRUE(SameSettings(DatabaseSettings(), before));
}

TEST_F(WizardTest, FinishGivesTheEditedValuesAndLeavesTheSettingsToTheBuild)
{
    const CDatabaseSettings before = DatabaseSettings();
    // Each file dialog overwrites this, so its fields have to be checked before the next Browse
    // click.
    FileDialogRequest lastRequest;
    // Stands in for the real dialogs, which would block the test. The answer depends on the kind
    // asked for, and an empty optional means the user cancelled.
    SetFileDialogHandler([&](const FileDialogRequest& request) -> std::optional<std::string> {
        lastRequest = request;
        if (request.nKind == FileDialogRequest::Folder)
            return std::string("/covers/here");
        if (request.nKind == FileDialogRequest::Save)
            return std::string("/chosen/db.sl2");
        return std::nullopt;  // the exclusions dialog is cancelled
    });
    bool bResult = false;
    QTimer::singleShot(0, [&] {
        auto* pSheet = qobject_cast<CWizardPropertySheet*>(QApplication::activeModalWidget());
        ASSERT_NE(pSheet, nullptr);
        pSheet->PressNext();
        QTest::mouseClick(pSheet->ActivePage()->findChild<QPushButton*>("btnBrowse205"), Qt::LeftButton);
        EXPECT_EQ(lastRequest.strTitle, "Enter the name of the database to create");
        EXPECT_EQ(lastRequest.strDefaultExt, "sl2");
        // The dialog starts from the path already in the edit field.
        EXPECT_EQ(lastRequest.strInitial, "/data/old.sl2");
        pSheet->ActivePage()->findChild<QLineEdit*>("edt202")->setText("");
        pSheet->ActivePage()->findChild<QCheckBox*>("chkUseAlbumArtist")->setChecked(false);
        pSheet->PressNext();
        QTest::mouseClick(pSheet->ActivePage()->findChild<QPushButton*>("btnBrowse205"), Qt::LeftButton);
        EXPECT_EQ(lastRequest.strTitle, "Enter the name of the file containing the exclusions list");
        EXPECT_TRUE(lastRequest.bMustExist);
        pSheet->ActivePage()->findChild<QLineEdit*>("edt204")->setText("MP?,OGG");
        pSheet->PressNext();
        pSheet->ActivePage()->findChild<QCheckBox*>("chk206")->setChecked(false);
        // The trailing letter is accepted here as well and the result holds 3.
        pSheet->ActivePage()->findChild<QLineEdit*>("edt207")->setText("3x");
        pSheet->PressNext();
        auto* pList = pSheet->ActivePage()->findChild<CListBoxEx*>("lst208");
        // Editing at index count(), one past the last row, adds a new entry.
        pList->BeginEdit(pList->count());
        QTest::mouseClick(pList->BrowseButton(), Qt::LeftButton);
        EXPECT_EQ(lastRequest.strLabel, "\nPlease Select Folder:");
        // Commits the row being edited, with the folder that Browse put into it. Only then is it
        // certain to be in the list when the page is left.
        pList->OnEditKey(Qt::Key_Return);
        // A path without tokens appears in the sample as it is.
        EXPECT_TRUE(pSheet->ActivePage()->findChild<QLabel*>("txt210")->text() == "Sample: /covers/here");
        pSheet->PressNext();
        QTest::mouseClick(pSheet->m_pbtnFinish, Qt::LeftButton);
    });
    // Blocks until the queued steps have pressed Finish.
    const std::optional<CDatabaseSettings> result = RunNewDatabaseWizard();
    bResult = result.has_value();
    ASSERT_TRUE(bResult);
    // The current settings change only once the new database is built.
    EXPECT_TRUE(SameSettings(DatabaseSettings(), before));
    const CDatabaseSettings& s = *result;
    EXPECT_EQ(s.m_strLastUsed, "/chosen/db.sl2");
    EXPECT_EQ(s.m_strLastSearchCriteria, "");
    EXPECT_EQ(s.m_strExcludedTypes, "MP?,OGG");
    EXPECT_EQ(s.m_strExclusionList, "/data/excl.txt");  // cancelled dialog: unchanged
    EXPECT_FALSE(s.m_bExcludeUnassigned);
    EXPECT_FALSE(s.m_bUseAlbumArtist);
    EXPECT_EQ(s.m_nMinTracksPerAlbum, 3);
    // The list is joined again with single tabs: the empty entry of the sample is gone and the new
    // folder comes last.
    EXPECT_EQ(s.m_strArtworkDirectories, "<AlbumPath>/folder.jpg\t<AlbumPath>/*front*.jpg\t/covers/here");
}

// "Yes, preserve my settings" is enabled and checked exactly while the file
// named on step 2 exists; "Mark albums added since the last build as New"
// is checked by default and enabled only with preserving.
TEST_F(WizardTest, PreserveBoxFollowsTheDatabaseFile)
{
    QTemporaryDir dir;
    const QString strThere = dir.filePath("there.sl2");
    QFile file(strThere);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An empty file is enough, since only its existence decides about the preserve box.
    file.close();
    GoTo(1);
    auto* pPath = Find<QLineEdit>("edt201");
    auto* pPreserve = Find<QCheckBox>("chk211");
    auto* pMarkNew = Find<QCheckBox>("chkMarkNew");
    ASSERT_NE(pMarkNew, nullptr);
    EXPECT_EQ(pMarkNew->text(), "Mark albums added since the last build as New");
    EXPECT_TRUE(pMarkNew->isChecked());
    // The expected states hold after the path is set and, if asked for, the box is clicked. All
    // steps work on the same widgets, so each one builds on the state the one before left.
    struct Step {
        QString strPath;
        bool bUncheckPreserve;
        bool bPreserveEnabled, bPreserveChecked, bMarkNewEnabled;
    };
    // With the existing file, both boxes are enabled. Unchecking preserve disables the mark box,
    // although preserve itself stays enabled. After a path without a file, returning to the
    // existing one checks preserve again.
    const Step steps[] = {
        {"/data/old.sl2", false, false, false, false},
        {strThere, false, true, true, true},
        {strThere, true, true, false, false},            // the user's choice stands...
        {dir.filePath("nowhere.sl2"), false, false, false, false},
        {strThere, false, true, true, true},             // ...until the file is another
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.strPath.toStdString());
        pPath->setText(step.strPath);
        // A mouse click instead of setChecked, so it counts as the user's own choice. It is aimed
        // at the left end, where the check box itself is drawn.
        if (step.bUncheckPreserve)
            QTest::mouseClick(pPreserve, Qt::LeftButton, {}, QPoint(4, pPreserve->height() / 2));
        EXPECT_EQ(pPreserve->isEnabled(), step.bPreserveEnabled);
        EXPECT_EQ(pPreserve->isChecked(), step.bPreserveChecked);
        EXPECT_EQ(pMarkNew->isEnabled(), step.bMarkNewEnabled);
    }
    // The last step left preserve enabled and checked, so the two flags are expected to differ
    // below.
    pMarkNew->setChecked(false);
    Next();
    ASSERT_EQ(m_pSheet->ActiveIndex(), 2);
    CDatabaseSettings s;
    // Next has put the page's values into m_values. They are written to a local object here, and
    // the shared settings stay as they are.
    WriteNewDatabaseValues(m_pSheet->m_values, s);
    EXPECT_TRUE(s.m_bPreserve);
    EXPECT_FALSE(s.m_bMarkNew);

    Back();
    // The mark box is checked but the file is missing, so the written flag has to depend on
    // preserve and not on this box alone.
    pMarkNew->setChecked(true);
    pPath->setText(dir.filePath("nowhere.sl2"));
    Next();
    // Uses the same object, where m_bPreserve is still true from the first round, so this also
    // shows that false is written and not merely left out.
    WriteNewDatabaseValues(m_pSheet->m_values, s);
    EXPECT_FALSE(s.m_bPreserve);
    EXPECT_FALSE(s.m_bMarkNew) << "marking new goes with preserving";
}

TEST_F(WizardTest, EmptyArtworkListGivesAnEmptyString)
{
    GoTo(4);
    auto* pList = Find<CListBoxEx>("lst208");
    // Two blank rows joined as they are would give a single tab, so they have to be dropped before
    // joining.
    pList->SetRows({"", ""});
    Next();
    EXPECT_EQ(m_pSheet->m_values.m_strArtworkDirectories, "");
    m_pSheet->PressFinish();
    // Without a second argument the values go to the shared DatabaseSettings(), which TearDown
    // restores.
    WriteNewDatabaseValues(m_pSheet->m_values);
    EXPECT_EQ(DatabaseSettings().m_strArtworkDirectories, "");
}

TEST_F(WizardTest, HeaderEdgeSpansTheSheetLikeTheLineAboveTheButtons)
{
    auto* pLine = m_pSheet->findChild<QFrame*>(QStringLiteral("lineButtons"));
    ASSERT_NE(pLine, nullptr);
    for (int i = 0; i < m_pSheet->PageCount(); ++i) {
        // The indexes rise, so GoTo can visit all pages on one sheet.
        GoTo(i);
        ASSERT_EQ(m_pSheet->ActiveIndex(), i);
        CWizardPage* pPage = m_pSheet->ActivePage();
        // The edge's shadow line is the row of Dark pixels under the caption.
        const QImage image = pPage->grab().toImage();
        // The grabbed image is in device pixels, while widget positions and widths are in logical
        // ones. Every conversion below uses this ratio.
        const qreal dRatio = image.devicePixelRatio();
        const QRgb rgbShadow = pPage->palette().color(QPalette::Dark).rgb();
        // The line is expected 30 logical pixels below the top of the page, which is image row 60
        // at a ratio of 2.
        const int y = qRound(30 * dRatio);
        int nFirst = -1;
        int nLast = -1;
        // Keeps the first and last matching pixel of the row, which give the two ends of the line.
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != rgbShadow)
                continue;
            if (nFirst < 0)
                nFirst = x;
            nLast = x;
        }
        // Still -1 when the row has no pixel in the shadow colour, and the positions below would
        // then mean nothing.
        ASSERT_GE(nFirst, 0) << "step " << i + 1;
        // The pixel position is relative to the page, so it is mapped to the sheet before it is
        // compared with the other line.
        const QPoint ptFirst = pPage->mapTo(m_pSheet.get(), QPoint(qRound(nFirst / dRatio), 0));
        EXPECT_EQ(ptFirst.x(), pLine->x()) << "step " << i + 1;
        // Both end pixels belong to the line, hence the + 1: pixels 0 to 999 at a ratio of 2 make
        // 500, not 499.5.
        EXPECT_EQ(qRound((nLast - nFirst + 1) / dRatio), pLine->width()) << "step " << i + 1;
    }
}

TEST(FileDialogs, FilterPairsBecomeQtFilters)
{
    // The input alternates label and pattern, separated by "|" and ended by "||". Qt reads the
    // pattern from the parentheses in the label, so the separate patterns disappear, the entries
    // are joined with ";;" and "*.*" becomes "*".
    EXPECT_EQ(QtFilterFromPairs("Database Files (*.sl2)|*.sl2|All Files (*.*)|*.*||"),
              "Database Files (*.sl2);;All Files (*)");
    EXPECT_EQ(QtFilterFromPairs("Text Files (*.txt)|*.txt|All Files (*.*)|*.*||"),
              "Text Files (*.txt);;All Files (*)");
}

TEST(FolderDialog, StatusLineShowsTheSelectedFolder)
{
    CTempFolder folder;
    // Created before the dialog opens, so the folder is there when the dialog lists its parent.
    QDir().mkpath(QString::fromStdString(folder.Path("covers")));
    CFolderDialog dlg("Browse for Folder", "\nPlease Select Folder:", nullptr);
    dlg.show();
    EXPECT_TRUE(dlg.SelectedFolder().empty());
    // Tried again while events are processed, because the dialog may not have listed the folder
    // yet and SelectFolder is false until it succeeds.
    ASSERT_TRUE(PumpUntil([&] { return dlg.SelectFolder(folder.Path("covers")); }, 5000));
    EXPECT_EQ(dlg.StatusText().toStdString(), folder.Path("covers"));
    EXPECT_EQ(dlg.SelectedFolder(), folder.Path("covers"));
    // A typed name that is no folder cannot be chosen.
    dlg.m_pedtFolder->setText(QString::fromStdString(folder.Path("nothing-here")));
    EXPECT_TRUE(dlg.SelectedFolder().empty());
}
