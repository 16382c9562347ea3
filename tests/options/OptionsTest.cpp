// The Options sheet: every page's load and write-back, Cancel, validation,
// the dependent controls, the previews and what OK applies.

#include "Recorders.h"

#include "controls/TemplateEdit.h"
#include "database/Database.h"
#include "controls/FileDialogs.h"
#include "dialogs/Options.h"
#include "dialogs/OptionsLinks.h"
#include "artwork/ArtworkLists.h"
#include "artwork/ThumbnailCache.h"
#include "plugin/Hooks.h"
#include "core/Services.h"
#include "core/SleeveryCore.h"
#include "tokens/TokenParser.h"
#include "plugin/SleeveryMain.h"
#include "views/AlbumListCtrl.h"
#include "views/BalloonTips.h"
#include "views/MyEdit.h"
#include "views/PaneOverview.h"
#include "support/TempDir.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QThreadPool>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What OK did besides writing values.
struct CEffectLog {
    // The first two count the calls that stop the background loading and that rebuild the images.
    // Tests compare them with exact numbers, so a needless second call fails too.
    int nStops = 0;
    int nApplies = 0;
    int nOverviewWrites = 0;
    int nRepaints = 0;
    // Plays the part of the Overview pane: the read effect copies its five search flags out, the
    // write effect copies them back in.
    COptionsValues overview;
};

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuildSharedIconList();
        // The settings are global objects, reached through functions such as Core(). They are
        // copied before a test changes them, so that TearDown can put them back for the next test.
        m_savedCore = SaveCore();
        m_savedArtwork = ArtworkSettings();
        m_savedDatabase = DatabaseSettings();
        m_savedBalloon = GetBalloonOptionValues();
        m_savedHooks = GetHooksOptionValues();

        // The parent of the album list; being its Qt parent it also deletes it, so m_pList needs
        // no delete of its own.
        m_pLists = std::make_unique<QWidget>();
        m_pList = new CAlbumListCtrl(m_pLists.get(), 1);
        // Starts the list with the live sizes, so that a different size later can be traced to
        // what OK did.
        m_pList->SetIconCaptionHeight(Core().m_nIconCaptionHeight);
        m_pList->SetTileWidth(Core().m_nTileWidth);

        // Neighbouring flags differ, so a page that mixed two of them up would be noticed.
        m_log.overview.m_bShowSearch = true;
        m_log.overview.m_bSearchBoxTop = false;
        m_log.overview.m_bSearchArtist = true;
        m_log.overview.m_bSearchAlbum = false;
        m_log.overview.m_bSearchGenre = true;
        // The effects capture this fixture, so they must be replaced again before it is gone;
        // TearDown does that.
        COptionsEffects fx;
        fx.fnStopBackgroundLoading = [this] { ++m_log.nStops; };
        fx.fnApplyArtworkOptions = [this] { ++m_log.nApplies; };
        fx.fnAlbumLists = [this] { return std::vector<CAlbumListCtrl*>{m_pList}; };
        // Copies the five fields one by one, because v carries the values of the other pages too
        // and assigning the whole struct would overwrite them.
        fx.fnReadOverview = [this](COptionsValues& v) {
            v.m_bShowSearch = m_log.overview.m_bShowSearch;
            v.m_bSearchBoxTop = m_log.overview.m_bSearchBoxTop;
            v.m_bSearchArtist = m_log.overview.m_bSearchArtist;
            v.m_bSearchAlbum = m_log.overview.m_bSearchAlbum;
            v.m_bSearchGenre = m_log.overview.m_bSearchGenre;
            return true;
        };
        fx.fnWriteOverview = [this](const COptionsValues& v) {
            ++m_log.nOverviewWrites;
            m_log.overview.m_bShowSearch = v.m_bShowSearch;
            m_log.overview.m_bSearchBoxTop = v.m_bSearchBoxTop;
            m_log.overview.m_bSearchArtist = v.m_bSearchArtist;
            m_log.overview.m_bSearchAlbum = v.m_bSearchAlbum;
            m_log.overview.m_bSearchGenre = v.m_bSearchGenre;
        };
        fx.fnRepaintMain = [this] { ++m_log.nRepaints; };
        // Hands back the effects that were set until now, for TearDown.
        m_prevEffects = SetOptionsEffects(fx);
    }
    void TearDown() override
    {
        // The sheet goes first, while the effects it may call are still in place.
        m_pSheet.reset();
        SetOptionsEffects(m_prevEffects);
        // A test's handler may hold references to its local variables, which no longer exist at
        // this point.
        SetFileDialogHandler(nullptr);
        RestoreCore(m_savedCore);
        ArtworkSettings() = m_savedArtwork;
        DatabaseSettings() = m_savedDatabase;
        SetBalloonOptionValues(m_savedBalloon);
        SetHooksOptionValues(m_savedHooks);
    }

    // The Core settings that the Options pages change. A new one needs a field here and a line in
    // SaveCore, RestoreCore and SameCore; left out, its value would leak into the next test and a
    // changed value would escape the Cancel test.
    struct CoreCopy {
        bool bSkin, bMoveThe, bSort, bNotes;
        std::string strNames, strTile, strIcon;
        std::int32_t nTile, nIcon;
        bool bCentred;
    };
    static CoreCopy SaveCore()
    {
        const CSleeveryCore& c = Core();
        // Filled by position, so the order must be that of the fields in CoreCopy. Two flags
        // swapped here would still compile.
        return {c.m_bSupportSkinning, c.m_bMoveThe, c.m_bSortTracksByLocation, c.m_bDisableNotes,
                c.m_strArtistFirstNames, c.m_strTileViewTokens, c.m_strIconViewTokens, c.m_nTileWidth,
                c.m_nIconCaptionHeight, c.m_bIconCaptionCentred};
    }
    static void RestoreCore(const CoreCopy& s)
    {
        CSleeveryCore& c = Core();
        c.m_bSupportSkinning = s.bSkin;
        c.m_bMoveThe = s.bMoveThe;
        c.m_bSortTracksByLocation = s.bSort;
        c.m_bDisableNotes = s.bNotes;
        c.m_strArtistFirstNames = s.strNames;
        c.m_strTileViewTokens = s.strTile;
        c.m_strIconViewTokens = s.strIcon;
        c.m_nTileWidth = s.nTile;
        c.m_nIconCaptionHeight = s.nIcon;
        c.m_bIconCaptionCentred = s.bCentred;
    }
    static bool SameCore(const CoreCopy& a, const CoreCopy& b)
    {
        return a.bSkin == b.bSkin && a.bMoveThe == b.bMoveThe && a.bSort == b.bSort && a.bNotes == b.bNotes &&
               a.strNames == b.strNames && a.strTile == b.strTile && a.strIcon == b.strIcon && a.nTile == b.nTile &&
               a.nIcon == b.nIcon && a.bCentred == b.bCentred;
    }

    // Distinct live values on every page.
    void SetDistinctSettings()
    {
        // Changes the live settings, not a sheet, so it has to run before Open() or ShowOptions()
        // takes its copy of them.
        CSleeveryCore& c = Core();
        DatabaseSettings().m_bLoadLastAtStartup = false;
        c.m_bSupportSkinning = false;
        c.m_bSortTracksByLocation = true;
        c.m_bDisableNotes = false;
        c.m_bMoveThe = false;
        c.m_strArtistFirstNames = "/data/names.txt";
        ArtworkSettings().m_bBackgroundLoading = false;
        ArtworkSettings().m_nCustomHeight = 120;
        ArtworkSettings().m_nCustomWidth = 130;
        ArtworkSettings().m_strDefaultImage = "/data/Default.jpg";
        CBalloonOptionValues b;
        b.m_bEnabled = true;
        b.m_bShowArtwork = false;
        b.m_nWidth = 70;
        b.m_nHeight = 80;
        b.m_nDelay = 1500;
        b.m_strHeadingTokens = "<Album> (<Year>)";
        b.m_strTrackTokens = "<Number> <Name>";
        SetBalloonOptionValues(b);
        CHooksOptionValues h;
        h.m_bEnableMM = true;
        h.m_bEnableHK = false;
        h.m_strHotKey1Tokens = "one: <Name>";
        h.m_strHotKey2Tokens = "two: <Album>";
        SetHooksOptionValues(h);
        c.m_nIconCaptionHeight = 60;
        c.m_bIconCaptionCentred = true;
        c.m_strIconViewTokens = "<Album>";
        // Includes the picture, which takes 64 pixels, so the Tile View page shows 300 - 64 = 236.
        c.m_nTileWidth = 300;
        // Captions are stored with CR LF between their lines, also when the edit box gave a plain
        // line feed.
        c.m_strTileViewTokens = "<Artist>\r\n<Album>";
    }

    void Open()
    {
        // The sheet gets a copy of the settings as they are now; a setting changed after this does
        // not show in it. It is not modal, so the test goes on at once, unlike with ShowOptions().
        m_pSheet = std::make_unique<COptionsSheet>(OptionsValuesFromSettings(), nullptr);
        m_pSheet->show();
    }
    // Presses OK; what ShowOptions does after an accepted sheet.
    bool OK()
    {
        // A page that refuses its value ends it here: nothing is applied and the settings stay as
        // they were.
        if (!m_pSheet->PressOK())
            return false;
        ApplyOptionsValues(m_pSheet->m_values);
        return true;
    }
    static void Type(QLineEdit* pEdit, const char* szText)
    {
        // The old text goes first, since a box that is filled up to its length takes no more
        // characters. Key strokes are used because setText() passes by a validator.
        pEdit->selectAll();
        pEdit->del();
        pEdit->setFocus();
        QTest::keyClicks(pEdit, QString::fromLatin1(szText));
    }
    // Qt ignores click() on a disabled button, so the control has to be enabled at that moment.
    static void Click(QAbstractButton* pButton) { pButton->click(); }

    CoreCopy m_savedCore;
    CArtworkSettings m_savedArtwork;
    CDatabaseSettings m_savedDatabase;
    CBalloonOptionValues m_savedBalloon;
    CHooksOptionValues m_savedHooks;
    COptionsEffects m_prevEffects;
    CEffectLog m_log;
    std::unique_ptr<QWidget> m_pLists;
    // Owned by m_pLists.
    CAlbumListCtrl* m_pList = nullptr;
    std::unique_ptr<COptionsSheet> m_pSheet;
};

} // namespace

TEST_F(OptionsTest, SheetHasEightPagesInOrder)
{
    Open();
    EXPECT_EQ(m_pSheet->windowTitle(), "Sleevery 2.0 - Options");
    // The place in this list is the page index that other tests use: 3 is Balloons, 5 Icon View, 6
    // Overview and 7 Tile View. The numbers below belong to the titles by position and are not in
    // rising order.
    const char* aszTitles[] = {"General", "Artist", "Artwork", "Balloons", "Hotkeys", "Icon View", "Overview",
                               "Tile View"};
    const int anTemplates[] = {236, 238, 237, 241, 240, 246, 242, 239};
    ASSERT_EQ(m_pSheet->PageCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(m_pSheet->m_pTabs->tabText(i), aszTitles[i]);
        EXPECT_EQ(m_pSheet->Page(i)->Template(), anTemplates[i]);
    }
}

// The Artist page's note names the folder of the sample first-names file,
// and that sample reads as a first-names file.
TEST_F(OptionsTest, ArtistPageNoteShowsTheFolderOfAWorkingSampleNamesFile)
{
    // The test run has to set this variable to the folder of the programs; unset or empty fails
    // the test.
    const char* szBin = std::getenv("SLEEVERY_TEST_BIN");
    ASSERT_TRUE(szBin && *szBin);
    // Resolves the ".." in the text alone, without looking at the disk: /x/bin/../share/sleevery
    // becomes /x/share/sleevery, the form in which the note must show the folder.
    const std::string strFolder =
        std::filesystem::path(std::string(szBin) + "/../share/sleevery").lexically_normal().string();
    Open();
    auto* pNote = m_pSheet->m_pArtist->findChild<QLabel*>("txtSampleNames");
    ASSERT_NE(pNote, nullptr);
    EXPECT_TRUE(pNote->text().contains(">" + QString::fromStdString(strFolder) + "</a>) called \"Sample Names.txt\"."))
        << pNote->text().toStdString();

    std::set<std::string> setNames;
    LoadArtistFirstNames(strFolder + "/Sample Names.txt", setNames);
    // Names are held in upper case, whatever the sample file has.
    EXPECT_TRUE(setNames.count("TOBIN"));
    EXPECT_GT(setNames.size(), 10u);
    for (const std::string& strName : setNames)
        EXPECT_TRUE(strName.find_first_of(";# ") == std::string::npos) << "a comment read as a name: " << strName;
}

TEST_F(OptionsTest, PagesOpenWithTheLiveValues)
{
    SetDistinctSettings();
    Open();
    COptionsSheet& s = *m_pSheet;
    EXPECT_FALSE(s.m_pGeneral->m_pchkLoadLast->isChecked());
    EXPECT_FALSE(s.m_pGeneral->m_pchkSkinning->isChecked());
    EXPECT_TRUE(s.m_pGeneral->m_pchkSortTracks->isChecked());
    EXPECT_FALSE(s.m_pGeneral->m_pchkDisableNotes->isChecked());
    EXPECT_FALSE(s.m_pArtist->m_pchkMoveThe->isChecked());
    EXPECT_EQ(s.m_pArtist->m_pedtFirstNames->text(), "/data/names.txt");
    EXPECT_FALSE(s.m_pArtwork->m_pchkBackground->isChecked());
    EXPECT_EQ(s.m_pArtwork->m_pedtCustomHeight->text(), "120");
    EXPECT_EQ(s.m_pArtwork->m_pedtCustomWidth->text(), "130");
    EXPECT_EQ(s.m_pArtwork->m_pedtDefaultImage->text(), "/data/Default.jpg");
    EXPECT_TRUE(s.m_pBalloon->m_pchkEnabled->isChecked());
    EXPECT_FALSE(s.m_pBalloon->m_pchkShowArtwork->isChecked());
    EXPECT_EQ(s.m_pBalloon->m_pedtDelay->text(), "1500");
    EXPECT_EQ(s.m_pBalloon->m_pedtWidth->text(), "70");
    EXPECT_EQ(s.m_pBalloon->m_pedtHeight->text(), "80");
    EXPECT_EQ(s.m_pBalloon->m_pedtHeading->GetTemplate(), "<Album> (<Year>)");
    // The sample line is the template with its tokens filled in from a sample album.
    EXPECT_EQ(s.m_pBalloon->m_plblHeadingSample->text(), "Harrowdene (1975)");
    EXPECT_EQ(s.m_pBalloon->m_plblTrackSample->text(), "1 Part One");
    EXPECT_TRUE(s.m_pHotkeys->m_pchkEnableMM->isChecked());
    EXPECT_FALSE(s.m_pHotkeys->m_pchkEnableHK->isChecked());
    // The second hotkey is shown first.
    EXPECT_EQ(s.m_pHotkeys->m_pcboHotkey->currentText(), "Alt+Ctrl+F12");
    EXPECT_EQ(s.m_pHotkeys->m_pedtTokens->GetTemplate(), "two: <Album>");
    EXPECT_EQ(s.m_pHotkeys->m_plblSample->text(), "two: Harrowdene");
    EXPECT_EQ(s.m_pIconView->m_pedtSize->text(), "60");
    EXPECT_TRUE(s.m_pIconView->m_pchkCentre->isChecked());
    EXPECT_EQ(s.m_pIconView->m_pedtCaption->GetTemplate(), "<Album>");
    EXPECT_FALSE(s.m_pOverview->m_pchkSearchTop->isChecked());
    EXPECT_FALSE(s.m_pOverview->m_pchkSearchAlbum->isChecked());
    EXPECT_TRUE(s.m_pOverview->m_pchkSearchGenre->isChecked());
    // The tile page shows the width without the picture.
    EXPECT_EQ(s.m_pTileView->m_pedtSize->text(), "236");
    EXPECT_EQ(s.m_pTileView->m_pedtCaption->GetTemplate(), "<Artist>\r\n<Album>");
}

TEST_F(OptionsTest, OkWritesEveryPageBack)
{
    SetDistinctSettings();
    Open();
    COptionsSheet& s = *m_pSheet;
    Click(s.m_pGeneral->m_pchkLoadLast);
    Click(s.m_pGeneral->m_pchkDisableNotes);
    Click(s.m_pArtist->m_pchkMoveThe);
    Type(s.m_pArtist->m_pedtFirstNames, "/data/other.txt");
    Click(s.m_pArtwork->m_pchkBackground);
    Type(s.m_pArtwork->m_pedtCustomHeight, "90");
    Type(s.m_pBalloon->m_pedtDelay, "750");
    // Has to come before the width is typed: artwork is off in these settings, which disables the
    // size boxes, and a disabled box takes no keys.
    Click(s.m_pBalloon->m_pchkShowArtwork);
    Type(s.m_pBalloon->m_pedtWidth, "48");
    s.m_pBalloon->m_pedtTrack->setPlainText(QStringLiteral("<NumberEx>"));
    Click(s.m_pHotkeys->m_pchkEnableHK);
    // The page opens on the second hotkey, so this edits the second template. The first one must
    // come through unchanged, which is checked below.
    s.m_pHotkeys->m_pedtTokens->setPlainText(QStringLiteral("new two"));
    Type(s.m_pIconView->m_pedtSize, "120");
    // A plain line feed here, which has to arrive in the setting as CR LF.
    s.m_pIconView->m_pedtCaption->setPlainText(QStringLiteral("<Year>\n<Genre>"));
    Click(s.m_pOverview->m_pchkSearchTop);
    // The smallest width the page takes. With the 64 pixels of the picture it is stored as 139.
    Type(s.m_pTileView->m_pedtSize, "75");
    ASSERT_TRUE(OK());

    EXPECT_TRUE(DatabaseSettings().m_bLoadLastAtStartup);
    EXPECT_TRUE(Core().m_bDisableNotes);
    EXPECT_TRUE(Core().m_bMoveThe);
    EXPECT_EQ(Core().m_strArtistFirstNames, "/data/other.txt");
    EXPECT_TRUE(ArtworkSettings().m_bBackgroundLoading);
    EXPECT_EQ(ArtworkSettings().m_nCustomHeight, 90);
    EXPECT_EQ(ArtworkSettings().m_nCustomWidth, 130);
    const CBalloonOptionValues b = GetBalloonOptionValues();
    EXPECT_EQ(b.m_nDelay, 750);
    EXPECT_TRUE(b.m_bShowArtwork);
    EXPECT_EQ(b.m_nWidth, 48);
    // Not touched on the page, so it keeps the 80 it was opened with.
    EXPECT_EQ(b.m_nHeight, 80);
    EXPECT_EQ(b.m_strHeadingTokens, "<Album> (<Year>)");
    EXPECT_EQ(b.m_strTrackTokens, "<NumberEx>");
    // The balloon artwork values reach the artwork module.
    EXPECT_TRUE(GetBalloonArtworkOptions().m_bShowArtwork);
    EXPECT_EQ(GetBalloonArtworkOptions().m_nWidth, 48);
    const CHooksOptionValues h = GetHooksOptionValues();
    EXPECT_TRUE(h.m_bEnableMM);
    EXPECT_TRUE(h.m_bEnableHK);
    EXPECT_EQ(h.m_strHotKey1Tokens, "one: <Name>");
    EXPECT_EQ(h.m_strHotKey2Tokens, "new two");
    // The balloon and hook modules hold them.
    EXPECT_EQ(BalloonSettings().m_nDelay, 750);
    EXPECT_EQ(BalloonSettings().m_strTrackTokens, "<NumberEx>");
    EXPECT_TRUE(HooksSettings().m_bEnableHK);
    EXPECT_EQ(HooksSettings().m_strHotKey2Tokens, "new two");
    EXPECT_EQ(Core().m_nIconCaptionHeight, 120);
    EXPECT_EQ(Core().m_strIconViewTokens, "<Year>\r\n<Genre>");
    EXPECT_EQ(Core().m_nTileWidth, 139);
    // The overview values are written back through the effect, once for one OK.
    EXPECT_EQ(m_log.nOverviewWrites, 1);
    EXPECT_TRUE(m_log.overview.m_bSearchBoxTop);
    // Sizes changed: the loader stops, the lists get the new sizes, the
    // image lists are rebuilt once.
    EXPECT_EQ(m_log.nStops, 1);
    EXPECT_EQ(m_log.nApplies, 1);
    EXPECT_EQ(m_pList->m_nCaptionHeight, 120);
    EXPECT_EQ(m_pList->m_nTileWidth, 139);
}

TEST_F(OptionsTest, OkWithoutChangesRebuildsNothingAndLeavesTheCaptions)
{
    SetDistinctSettings();
    const CoreCopy before = SaveCore();
    Open();
    // 77 differs from the setting of 60. Had OK sent the sizes to the lists without a change, the
    // list would be back at 60 afterwards.
    m_pList->SetIconCaptionHeight(77);
    ASSERT_TRUE(OK());
    EXPECT_EQ(m_log.nStops, 0);
    EXPECT_EQ(m_log.nApplies, 0);
    EXPECT_EQ(m_pList->m_nCaptionHeight, 77);
    EXPECT_TRUE(SameCore(before, SaveCore()));
}

TEST_F(OptionsTest, CancelThroughTheModalSheetChangesNothing)
{
    SetDistinctSettings();
    const CoreCopy before = SaveCore();
    const CBalloonOptionValues balloon = GetBalloonOptionValues();
    // ShowOptions() does not return until the sheet is closed. The timer fires in the event loop
    // of the sheet and does the clicking from there, so it has to be set up before the call.
    QTimer::singleShot(0, [] {
        auto* pSheet = qobject_cast<COptionsSheet*>(QApplication::activeModalWidget());
        ASSERT_NE(pSheet, nullptr);
        // Changes on three pages, so that Cancel has something to drop in the Core settings and in
        // the balloon settings.
        pSheet->m_pGeneral->m_pchkSkinning->click();
        pSheet->m_pIconView->m_pedtCaption->setPlainText(QStringLiteral("changed"));
        pSheet->m_pBalloon->m_pchkEnabled->click();
        pSheet->m_pbtnCancel->click();
    });
    ShowOptions();
    EXPECT_TRUE(SameCore(before, SaveCore()));
    EXPECT_EQ(GetBalloonOptionValues().m_bEnabled, balloon.m_bEnabled);
    EXPECT_EQ(m_log.nStops + m_log.nApplies + m_log.nOverviewWrites, 0);
    // The main window is repainted in any case.
    EXPECT_EQ(m_log.nRepaints, 1);
}

TEST_F(OptionsTest, OkThroughTheModalSheetApplies)
{
    SetDistinctSettings();
    QTimer::singleShot(0, [] {
        auto* pSheet = qobject_cast<COptionsSheet*>(QApplication::activeModalWidget());
        ASSERT_NE(pSheet, nullptr);
        pSheet->m_pTileView->m_pedtCaption->setPlainText(QStringLiteral("<Album>"));
        pSheet->m_pbtnOK->click();
    });
    // Comes back once the timer above has pressed OK.
    ShowOptions();
    EXPECT_EQ(Core().m_strTileViewTokens, "<Album>");
    // Only a caption changed: the loader stops and stays stopped.
    EXPECT_EQ(m_log.nStops, 1);
    EXPECT_EQ(m_log.nApplies, 0);
    EXPECT_EQ(m_log.nRepaints, 1);
}

TEST_F(OptionsTest, CentringAloneRecentresTheListsWithoutStoppingTheLoader)
{
    SetDistinctSettings();
    Open();
    // Again a height that differs from the setting: centring must reach the list without bringing
    // the caption height along.
    m_pList->SetIconCaptionHeight(77);
    Click(m_pSheet->m_pIconView->m_pchkCentre);
    ASSERT_TRUE(OK());
    EXPECT_FALSE(Core().m_bIconCaptionCentred);
    EXPECT_FALSE(m_pList->m_bCaptionCentred);
    EXPECT_EQ(m_log.nStops, 0);
    EXPECT_EQ(m_log.nApplies, 0);
    EXPECT_EQ(m_pList->m_nCaptionHeight, 77);
}

TEST_F(OptionsTest, ImageChangesAreNotedAsTheValuesDecide)
{
    // One change made on a freshly opened sheet, and how often the images must be rebuilt for it.
    struct Case {
        const char* szName;
        std::function<void(COptionsSheet&)> fnChange;
        int nApplies;
    };
    // The values at OK are compared with those at opening, not the clicks: off and on again is no
    // change. The default image is compared without regard to letter case. Delay and background
    // loading do not alter a picture, so they cost no rebuild.
    const Case aCases[] = {
        {"balloons off and on again", [](COptionsSheet& s) {
             s.m_pBalloon->m_pchkEnabled->click();
             s.m_pBalloon->m_pchkEnabled->click();
         }, 0},
        {"balloons off", [](COptionsSheet& s) { s.m_pBalloon->m_pchkEnabled->click(); }, 1},
        {"show artwork", [](COptionsSheet& s) { s.m_pBalloon->m_pchkShowArtwork->click(); }, 1},
        {"balloon height", [](COptionsSheet& s) { s.m_pBalloon->m_pedtHeight->setText("81"); }, 1},
        {"balloon delay", [](COptionsSheet& s) { s.m_pBalloon->m_pedtDelay->setText("10"); }, 0},
        {"default image case", [](COptionsSheet& s) {
             s.m_pArtwork->m_pedtDefaultImage->setText("/DATA/default.JPG");
         }, 0},
        {"default image", [](COptionsSheet& s) { s.m_pArtwork->m_pedtDefaultImage->setText("/data/b.jpg"); }, 1},
        {"custom width", [](COptionsSheet& s) { s.m_pArtwork->m_pedtCustomWidth->setText("131"); }, 1},
        {"background loading", [](COptionsSheet& s) { s.m_pArtwork->m_pchkBackground->click(); }, 0},
        {"custom width empty is 0", [](COptionsSheet& s) { s.m_pArtwork->m_pedtCustomWidth->setText(""); }, 1},
    };
    for (const Case& c : aCases) {
        // The OK of the round before has changed the settings, so they are set again, and the log
        // is emptied for new counts.
        SetDistinctSettings();
        m_log = CEffectLog();
        Open();
        c.fnChange(*m_pSheet);
        ASSERT_TRUE(OK()) << c.szName;
        EXPECT_EQ(m_log.nApplies, c.nApplies) << c.szName;
        // Image changes alone do not call the effect that stops the loader, in contrast to caption
        // and size changes.
        EXPECT_EQ(m_log.nStops, 0) << c.szName;
    }
    // The last case left the box empty: that is stored as 0, not as the old 130.
    EXPECT_EQ(ArtworkSettings().m_nCustomWidth, 0);
}

TEST_F(OptionsTest, CaptionSizesAreValidatedWithTheRangeMessage)
{
    struct Case {
        bool bTile;
        const char* szValue;
        bool bAccepted;
        std::int32_t nStored;
    };
    // Both ends of each range and the numbers just outside them. A tile width is stored with 64
    // added, so 75 gives 139 and 500 gives 564; a caption height is stored as typed. nStored has
    // no meaning for a refused value.
    const Case aCases[] = {
        {true, "74", false, 0},   {true, "75", true, 139}, {true, "500", true, 564}, {true, "501", false, 0},
        {true, "", false, 0},     {false, "49", false, 0}, {false, "50", true, 50},  {false, "300", true, 300},
        {false, "301", false, 0}, {false, "", false, 0},
    };
    for (const Case& c : aCases) {
        SetDistinctSettings();
        Open();
        // A new recorder in each round, so that the count of message boxes starts at zero.
        CBoxes boxes;
        QLineEdit* pEdit = c.bTile ? m_pSheet->m_pTileView->m_pedtSize : m_pSheet->m_pIconView->m_pedtSize;
        // setText() lets numbers outside the range into the box, which leaves the check to OK.
        pEdit->setText(QString::fromLatin1(c.szValue));
        EXPECT_EQ(OK(), c.bAccepted) << c.szValue;
        if (c.bAccepted) {
            EXPECT_TRUE(boxes.m_vec.empty());
            EXPECT_EQ(c.bTile ? Core().m_nTileWidth : Core().m_nIconCaptionHeight, c.nStored);
        } else {
            ASSERT_EQ(boxes.m_vec.size(), 1u) << c.szValue;
            EXPECT_EQ(boxes.m_vec[0].strText, c.bTile ? "Please enter an integer between 75 and 500."
                                                      : "Please enter an integer between 50 and 300.");
            EXPECT_EQ(boxes.m_vec[0].nType, MessageBox::MB_ICONEXCLAMATION);
            // The failing page is shown and nothing was written.
            EXPECT_EQ(m_pSheet->ActiveIndex(), c.bTile ? 7 : 5);
            EXPECT_FALSE(m_pSheet->Accepted());
            // Still the values from SetDistinctSettings().
            EXPECT_EQ(Core().m_nTileWidth, 300);
            EXPECT_EQ(Core().m_nIconCaptionHeight, 60);
        }
    }
}

TEST_F(OptionsTest, LeavingAPageWithABadValueKeepsIt)
{
    Open();
    CBoxes boxes;
    ASSERT_TRUE(m_pSheet->SetActivePage(5));
    m_pSheet->m_pIconView->m_pedtSize->setText("10");
    // The check runs when the page is left, not just at OK: the change of page is refused and one
    // message comes up.
    EXPECT_FALSE(m_pSheet->SetActivePage(6));
    EXPECT_EQ(m_pSheet->ActiveIndex(), 5);
    EXPECT_EQ(boxes.m_vec.size(), 1u);
    m_pSheet->m_pIconView->m_pedtSize->setText("100");
    EXPECT_TRUE(m_pSheet->SetActivePage(6));
    // Still the one message from before: leaving with 100 brings no second one.
    EXPECT_EQ(boxes.m_vec.size(), 1u);
}

TEST_F(OptionsTest, NumberEditsTakeOnlyDigitsUpToTheirLength)
{
    Open();
    QLineEdit* pDelay = m_pSheet->m_pBalloon->m_pedtDelay;
    // The letter is dropped and the box is full after four digits, so the 5 is lost as well. The
    // width box below holds three digits.
    Type(pDelay, "12a345");
    EXPECT_EQ(pDelay->text(), "1234");
    QLineEdit* pWidth = m_pSheet->m_pArtwork->m_pedtCustomWidth;
    Type(pWidth, "9876");
    EXPECT_EQ(pWidth->text(), "987");
}

TEST_F(OptionsTest, HotkeyComboKeepsBothTemplates)
{
    SetDistinctSettings();
    Open();
    COptionsHotkeys* p = m_pSheet->m_pHotkeys;
    p->m_pedtTokens->setPlainText(QStringLiteral("edited two <Year>"));
    EXPECT_EQ(p->m_plblSample->text(), "edited two 1975");
    // One edit box serves both hotkeys. A change of the combo must first keep the text of the
    // hotkey that is left and then load that of the other.
    p->m_pcboHotkey->setCurrentIndex(0);
    EXPECT_EQ(p->m_pedtTokens->GetTemplate(), "one: <Name>");
    EXPECT_EQ(p->m_plblSample->text(), "one: Part One");
    p->m_pedtTokens->setPlainText(QStringLiteral("edited one"));
    p->m_pcboHotkey->setCurrentIndex(1);
    EXPECT_EQ(p->m_pedtTokens->GetTemplate(), "edited two <Year>");
    // Back once more, to see that the first text was kept as well and not just the second.
    p->m_pcboHotkey->setCurrentIndex(0);
    EXPECT_EQ(p->m_pedtTokens->GetTemplate(), "edited one");
    ASSERT_TRUE(OK());
    EXPECT_EQ(GetHooksOptionValues().m_strHotKey1Tokens, "edited one");
    EXPECT_EQ(GetHooksOptionValues().m_strHotKey2Tokens, "edited two <Year>");
}

TEST_F(OptionsTest, DependentControlsFollowTheirCheckBoxes)
{
    SetDistinctSettings();  // hotkeys off, balloons on, artwork off
    Open();
    COptionsHotkeys* pHot = m_pSheet->m_pHotkeys;
    // The Hotkeys page sets its state when it opens.
    EXPECT_FALSE(pHot->m_pcboHotkey->isEnabled());
    EXPECT_FALSE(pHot->m_pedtTokens->isEnabled());
    EXPECT_TRUE(pHot->m_pchkEnableMM->isEnabled());
    pHot->m_pchkEnableHK->click();
    EXPECT_TRUE(pHot->m_pcboHotkey->isEnabled());
    EXPECT_TRUE(pHot->m_pedtTokens->isEnabled());

    COptionsBalloon* pBal = m_pSheet->m_pBalloon;
    // The two check boxes work in steps: with the balloons off, the artwork box is disabled along
    // with the texts and the delay.
    pBal->m_pchkEnabled->click();  // off
    EXPECT_FALSE(pBal->m_pedtDelay->isEnabled());
    EXPECT_FALSE(pBal->m_pedtHeading->isEnabled());
    EXPECT_FALSE(pBal->m_pchkShowArtwork->isEnabled());
    EXPECT_TRUE(pBal->m_pchkEnabled->isEnabled());
    // In Qt a disabled parent disables its children, so disabling the group box instead of its
    // controls could lock the very check box that turns them on again.
    EXPECT_TRUE(pBal->m_pGroup->isEnabled());
    pBal->m_pchkEnabled->click();  // on, artwork still off
    EXPECT_TRUE(pBal->m_pedtDelay->isEnabled());
    EXPECT_TRUE(pBal->m_pchkShowArtwork->isEnabled());
    // The size needs both check boxes on: the balloons are back, but the artwork is still off.
    EXPECT_FALSE(pBal->m_pedtWidth->isEnabled());
    EXPECT_FALSE(pBal->m_plblImageSize->isEnabled());
    pBal->m_pchkShowArtwork->click();
    EXPECT_TRUE(pBal->m_pedtWidth->isEnabled());
    EXPECT_TRUE(pBal->m_pedtHeight->isEnabled());
    EXPECT_TRUE(pBal->m_plblPixels->isEnabled());

    COptionsOverview* pOver = m_pSheet->m_pOverview;
    // The effect from SetUp reported the search as shown, so the first click turns it off.
    pOver->m_pchkShowSearch->click();  // off
    EXPECT_FALSE(pOver->m_pchkSearchTop->isEnabled());
    EXPECT_FALSE(pOver->m_pchkSearchGenre->isEnabled());
    EXPECT_TRUE(pOver->m_pGroup->isEnabled());
    pOver->m_pchkShowSearch->click();
    EXPECT_TRUE(pOver->m_pchkSearchTop->isEnabled());
}

TEST_F(OptionsTest, CaptionPagesPreviewTheSampleAndReset)
{
    SetDistinctSettings();
    Open();
    COptionsIconView* pIcon = m_pSheet->m_pIconView;
    CAlbumListCtrl* pSample = pIcon->m_plvwSample;
    ASSERT_EQ(pSample->GetItemCount(), 1);
    // Compares addresses: the preview has to show the shared sample album itself, not a copy.
    EXPECT_EQ(pSample->GetAlbumAt(0), &g_SampleAlbum);
    EXPECT_EQ(pSample->GetView(), LVV_ICON);
    EXPECT_TRUE(pSample->m_bFixedCaption);
    EXPECT_EQ(pSample->m_strFixedCaption, "Harrowdene");
    EXPECT_EQ(pSample->m_nCaptionHeight, 60);
    EXPECT_TRUE(pSample->m_bCaptionCentred);

    // The preview follows each edit at once. The tokens come from the sample album, whose two
    // tracks give "2 Tracks".
    pIcon->m_pedtCaption->setPlainText(QStringLiteral("<Artist> <NumTracksEx>"));
    EXPECT_EQ(pSample->m_strFixedCaption, "Tobin Marrowby 2 Tracks");
    pIcon->m_pedtSize->setText(QStringLiteral("150"));
    EXPECT_EQ(pSample->m_nCaptionHeight, 150);
    // While typing, an empty box counts as 0 and brings no message; the range is checked when the
    // page is left or OK is pressed.
    pIcon->m_pedtSize->setText(QStringLiteral(""));
    EXPECT_EQ(pSample->m_nCaptionHeight, 0);
    pIcon->m_pchkCentre->click();
    EXPECT_FALSE(pSample->m_bCaptionCentred);
    // Sets the template back to "<Album>", and the preview follows as it does after typing.
    pIcon->m_pbtnReset->click();
    EXPECT_EQ(pIcon->m_pedtCaption->GetTemplate(), "<Album>");
    EXPECT_EQ(pSample->m_strFixedCaption, "Harrowdene");

    COptionsTileView* pTile = m_pSheet->m_pTileView;
    EXPECT_EQ(pTile->m_plvwSample->GetView(), LVV_TILE);
    EXPECT_EQ(pTile->m_plvwSample->m_nTileWidth, 300);
    EXPECT_EQ(pTile->m_plvwSample->m_strFixedCaption, "Tobin Marrowby\r\nHarrowdene");
    // The preview adds the 64 pixels of the picture too: 100 + 64 = 164.
    pTile->m_pedtSize->setText(QStringLiteral("100"));
    EXPECT_EQ(pTile->m_plvwSample->m_nTileWidth, 164);
}

TEST_F(OptionsTest, IconSampleHoldsAWholeItemAtTheLargestCaptionHeight)
{
    SetDistinctSettings();
    ArtworkSettings().m_nImageSizeIndex = 3;  // 150x150
    Open();
    ASSERT_TRUE(m_pSheet->SetActivePage(5));
    COptionsIconView* pIcon = m_pSheet->m_pIconView;
    pIcon->m_pedtSize->setText(QStringLiteral("300"));
    // Lets Qt carry out the pending layout, without which the rectangles below could be those from
    // before the change.
    QApplication::processEvents();
    CAlbumListCtrl* pSample = pIcon->m_plvwSample;
    QAbstractItemView* pView = pSample->CurrentView();
    const QRect rcItem = pSample->GetItemRect(0);
    // Of the 465 pixels in height 150 are the picture and 300 the caption, which leaves 15 for the
    // spacing; the width has 10 beside the picture.
    ASSERT_EQ(rcItem.size(), QSize(160, 465));
    // The item rectangle is in coordinates of the list. It is moved into those of the viewport,
    // since the two may differ by a frame.
    const QRect rcInView(pView->viewport()->mapFrom(pSample, rcItem.topLeft()), rcItem.size());
    EXPECT_TRUE(pView->viewport()->rect().contains(rcInView))
        << rcInView.height() << " in " << pView->viewport()->height();
    EXPECT_FALSE(pView->verticalScrollBar()->isVisible());
}

TEST_F(OptionsTest, FileButtonsAskForAFileAndACancelKeepsTheField)
{
    SetDistinctSettings();
    Open();
    std::vector<FileDialogRequest> vecRequests;
    // The handler below reads this by reference: a value is the chosen file, and after reset() the
    // next request is answered like a cancelled dialog.
    std::optional<std::string> answer = std::string("/data/chosen.txt");
    SetFileDialogHandler([&](const FileDialogRequest& r) {
        vecRequests.push_back(r);
        return answer;
    });
    m_pSheet->m_pArtist->m_pbtnBrowse->click();
    EXPECT_EQ(m_pSheet->m_pArtist->m_pedtFirstNames->text(), "/data/chosen.txt");
    answer.reset();
    m_pSheet->m_pArtwork->m_pbtnBrowse->click();
    EXPECT_EQ(m_pSheet->m_pArtwork->m_pedtDefaultImage->text(), "/data/Default.jpg");
    ASSERT_EQ(vecRequests.size(), 2u);
    EXPECT_EQ(vecRequests[0].strTitle, "Select the file containing the artist first names");
    EXPECT_EQ(vecRequests[0].strFilter, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||");
    // The text the box had before the choice, so the dialog can start from the present file.
    EXPECT_EQ(vecRequests[0].strInitial, "/data/names.txt");
    EXPECT_TRUE(vecRequests[0].bMustExist);
    EXPECT_EQ(vecRequests[1].strTitle, "Select the file to use as the default image");
    EXPECT_EQ(vecRequests[1].strInitial, "/data/Default.jpg");
}

TEST_F(OptionsTest, BalloonPageTokenMenuInsertsIntoTheHeading)
{
    Open();
    CTokenEdit* pHeading = m_pSheet->m_pBalloon->m_pedtHeading;
    pHeading->setPlainText(QStringLiteral("x"));
    // Takes the place of the popup menu, which would wait for the user, and answers at once with
    // the command that stands for <Year>. It is global, hence the reset two lines further on.
    SetTokenMenuRunner([](QMenu*) { return 16; });
    pHeading->OnTokenMenu(pHeading->viewport()->mapToGlobal(QPoint(1, 3)));
    SetTokenMenuRunner(nullptr);
    EXPECT_EQ(pHeading->GetTemplate(), "<Year>x");
    EXPECT_EQ(m_pSheet->m_pBalloon->m_plblHeadingSample->text(), "1975x");
}

TEST_F(OptionsTest, OneLineTemplateBoxShowsItsLineWithoutScrollBars)
{
    CBalloonOptionValues b = GetBalloonOptionValues();
    // A long line without a break, which a box without wrapping could answer with a horizontal
    // scroll bar.
    b.m_strTrackTokens = "<NumberEx>.  <Name>   (<Duration>)  <Artist> - <Album>  <Bitrate> kbps <Type>";
    SetBalloonOptionValues(b);
    Open();
    ASSERT_TRUE(m_pSheet->SetActivePage(3));
    QApplication::processEvents();
    CTokenEdit* pTrack = m_pSheet->m_pBalloon->m_pedtTrack;
    // Needed for the checks below to mean something: on a page that is not shown a scroll bar is
    // not visible either.
    ASSERT_TRUE(pTrack->isVisible());
    // A scroll bar in a box one line high leaves no room for the line.
    EXPECT_FALSE(pTrack->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(pTrack->verticalScrollBar()->isVisible());
    EXPECT_GE(pTrack->viewport()->height(), pTrack->fontMetrics().lineSpacing());
}

TEST(OptionsDefaults, OverviewValuesAndListsComeFromThePanes)
{
    // Works without the fixture, because it tests the real effects that the fixture replaces with
    // counters.
    BuildSharedIconList();
    QWidget host;
    auto* pPane = new CPaneOverview(&host);
    pPane->resize(600, 400);
    // The effects find the pane through this global pointer. It has to be put back at the end,
    // since the pane is deleted together with its parent when the test returns.
    CPane* pSaved = Main().m_pPaneOverview;
    Main().m_pPaneOverview = pPane;
    const COptionsEffects fx = DefaultOptionsEffects();
    COptionsValues v;
    ASSERT_TRUE(fx.fnReadOverview(v));
    EXPECT_EQ(v.m_bShowSearch, pPane->m_bShowSearch);
    // Asks isHidden() and not isVisible(): the parent window is not shown here, so isVisible()
    // would be false in any case.
    EXPECT_FALSE(pPane->m_pedtCriteria->isHidden());
    v.m_bShowSearch = false;
    v.m_bSearchGenre = false;
    fx.fnWriteOverview(v);
    EXPECT_FALSE(pPane->m_bShowSearch);
    EXPECT_FALSE(pPane->m_bSearchGenre);
    // The pane laid itself out again: the search box is gone.
    EXPECT_TRUE(pPane->m_pedtCriteria->isHidden());
    const std::vector<CAlbumListCtrl*> vecLists = fx.fnAlbumLists();
    ASSERT_EQ(vecLists.size(), 1u);
    // The list handed out is the pane's own, so size changes from OK reach the one on the screen.
    EXPECT_EQ(vecLists[0], pPane->m_plvwDetails);
    Main().m_pPaneOverview = pSaved;
}

namespace {

// The Artwork page over a thumbnail cache folder of its own.
class ThumbnailCacheOptionsTest : public OptionsTest {
protected:
    void SetUp() override
    {
        // The base comes first, so that it saves the settings before this test touches them.
        OptionsTest::SetUp();
        // Without a temp folder the path below would be "/thumbnails" at the root of the file
        // system.
        ASSERT_FALSE(m_dir.strPath.empty());
        SetThumbnailCacheFolder(m_dir.strPath + "/thumbnails");
        ApplyThumbnailCacheSize();
    }
    void TearDown() override
    {
        // Closes the sheet and restores the settings first; after that the cache may lose its
        // folder.
        OptionsTest::TearDown();
        SetThumbnailCacheFolder(std::string());
    }
    static std::string EntryKey(int n)
    {
        // 40 characters and the closing zero: two hex digits and a 38-digit number, so 9 gives
        // "09", then 37 zeros and a 9. From 256 on the hex part would need three digits and
        // snprintf would cut off the end.
        char szKey[41];
        std::snprintf(szKey, sizeof szKey, "%02x%038d", n, n);
        return szKey;
    }
    // An entry of about nMB megabytes (noise, which does not compress),
    // written after those before it.
    void PutEntry(int n, int nMB)
    {
        // 1024 x 341 pixels with three random bytes each are 1047552 bytes, just under one
        // megabyte. The shift below clears the fourth byte of a pixel, so that one hardly adds to
        // the stored size.
        QImage image(1024, 341 * nMB, QImage::Format_RGB32);
        // Seeded from n, so entries differ in content and a rerun gives the same pictures. The
        // unsigned arithmetic is meant to wrap around.
        unsigned r = static_cast<unsigned>(n) * 2654435761u + 1;
        for (int y = 0; y < image.height(); ++y) {
            auto* pRow = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                pRow[x] = (r = r * 1664525u + 1013904223u) >> 8;
        }
        ASSERT_TRUE(ThumbnailCache().Store(EntryKey(n), {{ThumbnailSize{image.size(), false, 1.0}, image}}));
        // Remembered for EntryFiles().
        m_vecKeys.push_back(EntryKey(n));
    }
    // The usage line once the page's count of the cache arrived.
    QString CountedUsage()
    {
        // The wait below runs the event loop, which lets the finished count reach the label.
        QLabel* pUsage = m_pSheet->m_pArtwork->m_plblCacheUsage;
        // The callers look at the text, so a count that never came fails there.
        (void)QTest::qWaitFor([pUsage] { return !pUsage->text().startsWith("Counting"); }, 5000);
        return pUsage->text();
    }
    // How many of the entries put are still there.
    int EntryFiles() const
    {
        // An empty path from EntryPath() means that the entry is gone.
        int n = 0;
        for (const std::string& strKey : m_vecKeys)
            n += ThumbnailCache().EntryPath(strKey).empty() ? 0 : 1;
        return n;
    }
    std::vector<std::string> m_vecKeys;
    TempDir m_dir;
};

} // namespace

TEST_F(ThumbnailCacheOptionsTest, CacheSizeIsShownAndSavedInItsRange)
{
    struct Case {
        const char* szName;
        std::int32_t nLive;   // the setting as the sheet opens
        int nSet;             // put into the spin box; 0 = left alone
        int nShown, nSaved;
    };
    // 0 means automatic and is left alone; other values are brought into 16 to 65536. A setting
    // outside that range is corrected as the page opens and is saved so by an OK without a change.
    // A 7 put into the box becomes 16 when saved.
    const Case aCases[] = {
        {"default: automatic", CArtworkSettings().m_nThumbnailCacheMB, 0, 0, 0},
        {"changed", 1024, 300, 1024, 300},
        {"too small a setting", 5, 0, 16, 16},
        {"too large a setting", 100000, 0, 65536, 65536},
        {"zero is automatic", 1024, -1, 1024, 0},
        {"too small a number typed", 0, 7, 0, 16},
    };
    for (const Case& c : aCases) {
        // Written straight into the settings, past the limits of the spin box.
        ArtworkSettings().m_nThumbnailCacheMB = c.nLive;
        Open();
        QSpinBox* pSpin = m_pSheet->m_pArtwork->m_pspnCacheSize;
        EXPECT_EQ(pSpin->value(), c.nShown) << c.szName;
        EXPECT_EQ(pSpin->text() == "Automatic", c.nShown == 0) << c.szName;
        // A negative nSet stands for putting in 0, because 0 itself already means that the box is
        // left alone.
        if (c.nSet > 0)
            pSpin->setValue(c.nSet);
        else if (c.nSet < 0)
            pSpin->setValue(0);
        ASSERT_TRUE(OK()) << c.szName;
        EXPECT_EQ(ArtworkSettings().m_nThumbnailCacheMB, c.nSaved) << c.szName;
        // Megabytes to bytes: 300 << 20 is 314572800. The automatic limit depends on the number of
        // albums.
        const std::uint64_t nLimit = c.nSaved ? static_cast<std::uint64_t>(c.nSaved) << 20
                                              : ThumbnailCache().AutomaticLimit(g_mapAlbums.size());
        EXPECT_EQ(ThumbnailCache().Limit(), nLimit) << c.szName;
        EXPECT_EQ(m_log.nApplies, 0) << "no list is rebuilt for it: " << c.szName;
        // What OK saved is what the next start reads.
        SaveArtworkSettings();
        // Wipes the value in memory, so that the check afterwards can succeed only with what was
        // saved.
        ArtworkSettings().SetDefaults();
        LoadArtworkSettings();
        EXPECT_EQ(ArtworkSettings().m_nThumbnailCacheMB, c.nSaved) << c.szName;
    }
}

TEST_F(ThumbnailCacheOptionsTest, ASmallerSizeTrimsTheCacheWhenSaved)
{
    // 40 MB in ten entries, entry 0 the most recently written.
    for (int i = 9; i >= 0; --i)
        PutEntry(i, 4);
    const std::uint64_t nBefore = ThumbnailCache().CountBytes();
    // The entries come to a little less than 4 MB each before the overhead of the file format,
    // hence 39 and not 40.
    ASSERT_GE(nBefore, 39u << 20);
    Open();
    m_pSheet->m_pArtwork->m_pspnCacheSize->setValue(20);
    EXPECT_EQ(ThumbnailCache().CountBytes(), nBefore) << "nothing goes before OK";
    ASSERT_TRUE(OK());
    EXPECT_LE(ThumbnailCache().CountBytes(), 20u << 20);
    // A limit of 20 MB has room for four entries of about 4 MB, and for a fifth if the overhead
    // allows it.
    EXPECT_GE(EntryFiles(), 4);
    EXPECT_NE(ThumbnailCache().EntryPath(EntryKey(0)), "") << "the most recent stays";
    EXPECT_EQ(ThumbnailCache().EntryPath(EntryKey(9)), "") << "the oldest goes";
}

TEST_F(ThumbnailCacheOptionsTest, ClearEmptiesTheCacheAtOnceAndShowsIt)
{
    PutEntry(2, 2);
    PutEntry(1, 3);
    // A real entry beside them.
    const ThumbnailSize size{QSize(16, 16), false, 1.0};
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    // A key made from picture bytes, in contrast to the made-up keys of the two entries above.
    const std::string strKey = CThumbnailCache::KeyForBytes("cover", 5);
    ASSERT_TRUE(ThumbnailCache().Store(strKey, {{size, image}}));
    Open();
    QLabel* pUsage = m_pSheet->m_pArtwork->m_plblCacheUsage;
    // 2 and 3 MB; the small red picture is lost in the rounding.
    EXPECT_TRUE(CountedUsage().startsWith("The thumbnail cache now holds 5.0 MB")) << pUsage->text().toStdString();
    EXPECT_EQ(m_pSheet->m_pArtwork->Control(223), m_pSheet->m_pArtwork->m_pbtnClearCache);

    m_pSheet->m_pArtwork->m_pbtnClearCache->click();
    // Gone with the click, before OK or Cancel.
    EXPECT_EQ(EntryFiles(), 0);
    EXPECT_EQ(ThumbnailCache().CountBytes(), 0u);
    EXPECT_FALSE(ThumbnailCache().Find(strKey, {size}));
    // The line gives what is left and what was freed, and the freed amount is the one counted
    // before.
    EXPECT_TRUE(pUsage->text().startsWith("The thumbnail cache now holds 0 KB (5.0 MB cleared;"))
        << pUsage->text().toStdString();
    // The size classes stay for the next build; Cancel does not bring back
    // what was cleared.
    EXPECT_FALSE(ThumbnailCache().SizesInUse().empty());
    m_pSheet->PressCancel();
    EXPECT_EQ(EntryFiles(), 0);
}

TEST_F(ThumbnailCacheOptionsTest, TheUsageIsCountedWhileThePageIsAlreadyOpen)
{
    PutEntry(1, 3);
    Open();
    QLabel* pUsage = m_pSheet->m_pArtwork->m_plblCacheUsage;
    // No events have run since the sheet opened, so the result of the count cannot have reached
    // the label yet.
    EXPECT_EQ(pUsage->text(), "Counting what the thumbnail cache holds...");
    EXPECT_EQ(CountedUsage(), "The thumbnail cache now holds 3.0 MB.");

    // A clear before the count arrives: the clear's line stays, whatever
    // the count found.
    m_pSheet.reset();
    // Starts a second count. The click follows before events are processed, so the clear is done
    // while that count is still to be delivered.
    Open();
    m_pSheet->m_pArtwork->m_pbtnClearCache->click();
    // First lets the worker finish, then delivers its result, which is now out of date and must
    // not replace the line of the clear.
    QThreadPool::globalInstance()->waitForDone(5000);
    QApplication::processEvents();
    EXPECT_TRUE(m_pSheet->m_pArtwork->m_plblCacheUsage->text().startsWith("The thumbnail cache now holds 0 KB ("))
        << m_pSheet->m_pArtwork->m_plblCacheUsage->text().toStdString();
}

TEST(ThumbnailCacheUsage, TextGivesKilobytesThenMegabytes)
{
    struct Case {
        std::uint64_t nBytes;
        const char* szText;
    };
    // Part of a kilobyte counts as a whole one, so a cache that holds a single byte does not read
    // as empty. At 1 << 20 the text changes to megabytes with one decimal, and there is no larger
    // unit: 1536 MB stay megabytes.
    const Case aCases[] = {
        {0, "The thumbnail cache now holds 0 KB."},
        {1, "The thumbnail cache now holds 1 KB."},
        {1023u << 10, "The thumbnail cache now holds 1023 KB."},
        {1u << 20, "The thumbnail cache now holds 1.0 MB."},
        {(1536ull) << 20, "The thumbnail cache now holds 1536.0 MB."},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(ThumbnailCacheUsageText(c.nBytes), c.szText) << c.nBytes;
    // The second argument is the number of bytes cleared; with it the text gets the part in
    // brackets, in which the unit is chosen separately from the first.
    EXPECT_EQ(ThumbnailCacheUsageText(2048, 3u << 20),
              "The thumbnail cache now holds 2 KB (3.0 MB cleared; the pictures shown are made again).");
}
