// Balloon tips: the Balloon settings, the texts built from the templates and
// the album's tracks, the rest rule over a real album list and the overview
// pane, and the balloon window's shape and closing rules.

#include "database/Records.h"
#include "platform/BalloonWindow.h"
#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkService.h"
#include "core/GeneralSettings.h"
#include "plugin/PluginLinks.h"
#include "core/RegSettings.h"
#include "plugin/SleeveryMain.h"
#include "support/ReadGate.h"
#include "support/ScriptedHost.h"
#include "support/TempConfig.h"
#include "views/AlbumListCtrl.h"
#include "views/BalloonTips.h"
#include "views/MyEdit.h"
#include "views/PaneOverview.h"

#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolTip>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// What a test states about one track; AddAlbum makes up the rest. The number is passed on
// unchecked, so a test can give 0 or the same number twice.
struct TrackSpec {
    std::int32_t nNumber;
    std::string strName;
};

// Runs the balloon code against the global settings and maps, which SetUp fills and TearDown
// empties again. Time stands still unless a test adds to m_dwNow, and the mouse position and its
// moved flag are arguments of BalloonTick, so the waits are exact and need no sleeping. m_config
// is a member, so it exists before SetUp loads the settings and outlives TearDown.
class BalloonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Setting the defaults alone would leave the artwork lists with the picture options of the
        // test before; the load passes the fresh ones on.
        BalloonSettings().SetDefaults();
        LoadBalloonSettings();  // no key: the defaults, handed to the artwork
        ArtworkSettings().SetDefaults();
        ArtworkSettings().m_bBackgroundLoading = false;
        InitArtwork();
        Core().SetGeneralDefaults();
        m_pHost = CScriptedHost::Create();
        Main().m_pMJHost = m_pHost;
        // The lambda reads m_dwNow at each call, so adding to the member moves time on for the
        // balloon code at once.
        SetBalloonClock([this] { return m_dwNow; });
    }
    void TearDown() override
    {
        // The clock lambda holds this fixture's address and must go before the fixture does.
        SetBalloonClock({});
        // The window and its list go first, because the list was handed raw album pointers and the
        // maps cleared below own those albums.
        m_pTop.reset();
        g_mapAlbums.clear();
        g_mapArtists.clear();
        g_mapTracks.clear();
        FreeArtwork();
        Main().m_pMJHost.reset();
    }

    // Builds an artist, an album and its tracks, links them with raw pointers and moves their
    // ownership into the global maps. The returned album is borrowed and stays valid until
    // TearDown. Each call makes a new artist, even for a name used before. Ids are the map's size
    // plus one, which stays unique as long as nothing is erased between calls.
    CAlbum* AddAlbum(const std::string& strName, const std::string& strArtist, std::int32_t lYear,
                     const std::vector<TrackSpec>& vecTracks)
    {
        auto pArtist = std::make_unique<CArtist>();
        pArtist->m_lId = static_cast<std::int32_t>(g_mapArtists.size()) + 1;
        pArtist->m_strName = pArtist->m_strRawName = strArtist;
        auto p = std::make_unique<CAlbum>();
        p->m_lId = static_cast<std::int32_t>(g_mapAlbums.size()) + 1;
        p->m_strName = p->m_strRawName = strName;
        p->m_strType = "MP3";
        p->m_lYear = lYear;
        p->m_lMinBitrate = p->m_lMaxBitrate = 192;
        p->m_strAlbumPath = "/music/" + strArtist + "/" + strName;
        p->m_pArtist = pArtist.get();
        // Counts positions, not track numbers, so the file names /001.mp3, /002.mp3 and so on stay
        // distinct when a test repeats a number or passes 0.
        int i = 0;
        for (const TrackSpec& spec : vecTracks) {
            auto t = std::make_unique<CTrack>();
            t->m_lId = static_cast<std::int32_t>(g_mapTracks.size()) + 1;
            char sz[16];
            std::snprintf(sz, sizeof sz, "/%03d.mp3", ++i);
            t->m_strFilename = p->m_strAlbumPath + sz;
            // Number, name and duration go to the host's file and not into CTrack, so a balloon
            // text that shows them has to get them through m_pMJFile.
            CScriptedFileData data;
            data.strFilename = t->m_strFilename;
            data.strArtist = strArtist;
            data.strAlbum = strName;
            data.strName = spec.strName;
            data.nTrackNumber = spec.nNumber;
            // The last digit is the position modulo 10: the first track gets 3:01, the tenth 3:00
            // and the eleventh 3:01 again.
            data.strDurationText = "3:0" + std::to_string(i % 10);
            t->m_pMJFile = m_pHost->AddFile(data);
            t->m_pAlbum = p.get();
            // The raw pointer is stored before the next line moves the track away and leaves t
            // null.
            p->m_mapTracks[t->m_lId] = t.get();
            g_mapTracks[t->m_lId] = std::move(t);
        }
        pArtist->m_mapAlbums[p->m_lId] = p.get();
        // Taken before the move into g_mapAlbums, since p is null afterwards while both the key
        // and the return value still need the album.
        CAlbum* pAlbum = p.get();
        g_mapArtists[pArtist->m_lId] = std::move(pArtist);
        g_mapAlbums[pAlbum->m_lId] = std::move(p);
        return pAlbum;
    }

    // A window with an album list in icon view showing the given albums.
    CAlbumListCtrl* MakeList(const std::vector<CAlbum*>& vecAlbums)
    {
        // Replacing m_pTop destroys an earlier window with its list, so a pointer from a previous
        // MakeList call is dead after this line.
        m_pTop = std::make_unique<QWidget>();
        m_pTop->resize(600, 400);
        // The parent owns the list; nobody deletes it by hand.
        auto* pList = new CAlbumListCtrl(m_pTop.get(), IDC_OVERVIEW_LIST);
        pList->InitColumns();
        pList->setGeometry(0, 0, 600, 400);
        m_pTop->show();
        pList->SetView(LVV_ICON);
        pList->SetAlbums(vecAlbums);
        // A tick shows no balloon while the application has no active window, so the window is
        // made active here for the tests that expect one.
        QApplication::setActiveWindow(m_pTop.get());
        // Lets pending show, layout and paint events run before a test asks for item positions.
        QCoreApplication::processEvents();
        return pList;
    }

    // Takes the item's place in the list, not an album id, and gives a screen position, which is
    // what BalloonTick expects. BalloonMouseMoved wants the list's own coordinates instead, so
    // callers map the point back for it.
    static QPoint ItemCentre(CAlbumListCtrl* pList, int nIndex)
    {
        return pList->mapToGlobal(pList->GetItemRect(nIndex).center());
    }

    CScriptedHostPtr m_pHost;
    CTempConfig m_config;
    // Starts well above 0, so a test that sets its dwNext to 0 has a wait that is already over.
    std::uint32_t m_dwNow = 100000;
    std::unique_ptr<QWidget> m_pTop;
};

// Splits at each '\n' and keeps empty lines inside the text, but adds none for a newline at the
// very end: "1\n\n2\n" gives "1", "" and "2". The empty entry is how a disc break shows up in the
// comparison.
std::vector<std::string> Lines(const std::string& str)
{
    std::vector<std::string> vec;
    std::size_t nStart = 0;
    for (std::size_t n; (n = str.find('\n', nStart)) != std::string::npos; nStart = n + 1)
        vec.push_back(str.substr(nStart, n - nStart));
    if (nStart < str.size())
        vec.push_back(str.substr(nStart));
    return vec;
}

} // namespace

// ---------------------------------------------------------------------------
// Settings

TEST_F(BalloonTest, SettingsDefaultsWithoutTheKeyAndRoundTrip)
{
    // A reference to the live settings, so the checks after the save and reload see the new values
    // through it.
    const CBalloonSettings& s = BalloonSettings();
    EXPECT_TRUE(s.m_bEnabled);
    EXPECT_TRUE(s.m_bShowArtwork);
    EXPECT_EQ(s.m_nWidth, 64);
    EXPECT_EQ(s.m_nHeight, 64);
    EXPECT_EQ(s.m_nDelay, 2000);
    EXPECT_EQ(s.m_strHeadingTokens, "<Artist> - <Album> - <Year>\r\n<Bitrate> kbps <Type>");
    EXPECT_EQ(s.m_strTrackTokens, "<NumberEx>.  <Name>   (<Duration>)");
    // Reading without the key creates nothing.
    CRegSettings probe;
    probe.SetRoot(Registry::Root::CurrentUser);
    // With false the key is not created, so the failure shows that the load in SetUp left no key
    // behind.
    EXPECT_FALSE(probe.SetKey(SETTINGS_ROOT "Balloon\\", false));

    // Every value set here differs from its default, so a load that merely returned defaults would
    // fail the checks below.
    BalloonSettings().m_bEnabled = false;
    BalloonSettings().m_bShowArtwork = false;
    BalloonSettings().m_nWidth = 90;
    BalloonSettings().m_nHeight = 70;
    BalloonSettings().m_nDelay = 0;
    BalloonSettings().m_strHeadingTokens = "<Album>\r\n<Artist>";
    BalloonSettings().m_strTrackTokens = "<Number> <Name>";
    SaveBalloonSettings();
    // Wipes the values in memory; without this the checks would pass even if the load read
    // nothing.
    BalloonSettings().SetDefaults();
    LoadBalloonSettings();
    EXPECT_FALSE(s.m_bEnabled);
    EXPECT_FALSE(s.m_bShowArtwork);
    EXPECT_EQ(s.m_nWidth, 90);
    EXPECT_EQ(s.m_nHeight, 70);
    EXPECT_EQ(s.m_nDelay, 0);
    EXPECT_EQ(s.m_strHeadingTokens, "<Album>\r\n<Artist>");
    EXPECT_EQ(s.m_strTrackTokens, "<Number> <Name>");

    // The stored kinds and names.
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    ASSERT_TRUE(reg.SetKey(SETTINGS_ROOT "Balloon\\", false));
    // The fallback of -1 keeps a missing value apart from a stored 0.
    EXPECT_EQ(reg.ReadNumber("Enabled", -1), 0);
    EXPECT_EQ(reg.ReadNumber("Width", -1), 90);
    EXPECT_EQ(reg.ReadNumber("Delay", -1), 0);
    EXPECT_EQ(reg.ReadString("TrackTokens", ""), "<Number> <Name>");

    // The picture options reach the artwork lists with the load.
    const BalloonArtworkOptions options = GetBalloonArtworkOptions();
    EXPECT_FALSE(options.m_bEnabled);
    EXPECT_FALSE(options.m_bShowArtwork);
    EXPECT_EQ(options.m_nWidth, 90);
    EXPECT_EQ(options.m_nHeight, 70);
}

TEST_F(BalloonTest, APictureSizeBeyondThreeDigitsIsCut)
{
    {
        CRegSettings reg;
        reg.SetRoot(Registry::Root::CurrentUser);
        ASSERT_TRUE(reg.SetKey(SETTINGS_ROOT "Balloon\\", true));
        // Written straight to the key, past the settings object, so it is the load that has to
        // apply the limit. 2000000 comes back as 999, while 120 is within the limit and comes back
        // unchanged.
        reg.WriteNumber("Width", 2000000);
        reg.WriteNumber("Height", 120);
    }
    LoadBalloonSettings();
    EXPECT_EQ(BalloonSettings().m_nWidth, 999);
    EXPECT_EQ(BalloonSettings().m_nHeight, 120);
    // The artwork lists get the cut width too, not the stored one.
    EXPECT_EQ(GetBalloonArtworkOptions().m_nWidth, 999);
}

TEST_F(BalloonTest, TheControllersSettingsLoadReadsTheBalloonGroup)
{
    {
        CRegSettings reg;
        reg.SetRoot(Registry::Root::CurrentUser);
        ASSERT_TRUE(reg.SetKey(SETTINGS_ROOT "Balloon\\", true));
        reg.WriteNumber("Delay", 750);
        reg.WriteNumber("Width", 48);
    }
    // Puts 2000 and 64 back, so the 750 and 48 expected below can come only from the key.
    BalloonSettings().SetDefaults();
    LoadAllSettings();
    EXPECT_EQ(BalloonSettings().m_nDelay, 750);
    EXPECT_EQ(GetBalloonArtworkOptions().m_nWidth, 48);
    BalloonSettings().m_nDelay = 1234;
    SaveAllSettings();
    // Opened after the save and without creating the key, so it reads what SaveAllSettings stored.
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    ASSERT_TRUE(reg.SetKey(SETTINGS_ROOT "Balloon\\", false));
    EXPECT_EQ(reg.ReadNumber("Delay", -1), 1234);
}

// ---------------------------------------------------------------------------
// Contents

TEST_F(BalloonTest, HeadingAndTrackLinesFromTheTemplates)
{
    CAlbum* pAlbum = AddAlbum("Abbey Road", "The Beatles", 1969, {{1, "Come Together"}, {2, "Something"}});
    // The heading keeps the template's "\r\n" as it is; the window turns it into "\n" later when
    // it shows the title.
    EXPECT_EQ(BalloonHeading(*pAlbum), "The Beatles - Abbey Road - 1969\r\n192 kbps MP3");
    // <NumberEx> pads the number on the left, 1 becoming "  1", while <Number> further down gives
    // it bare. Each track line ends with '\n', the last one included.
    EXPECT_EQ(BalloonContent(*pAlbum), "  1.  Come Together   (3:01)\n  2.  Something   (3:02)\n");

    // The templates are read at each call, so the change works without a save or load.
    BalloonSettings().m_strHeadingTokens = "<Album> (<Year>)";
    BalloonSettings().m_strTrackTokens = "<Number>: <Name>";
    EXPECT_EQ(BalloonHeading(*pAlbum), "Abbey Road (1969)");
    EXPECT_EQ(BalloonContent(*pAlbum), "1: Come Together\n2: Something\n");
}

TEST_F(BalloonTest, AnEmptyLineStartsEachNewDisc)
{
    // Reduces each line to the bare number, so that just the numbers and the breaks are compared.
    BalloonSettings().m_strTrackTokens = "<Number>";
    // The cases fit one rule: a break comes before a number that is above 0 and lower than the
    // number before it. So 10 then 1 breaks, 2 then 0 does not because of the 0, 0 then 1 does not
    // because it rises, and 1 then 1 does not because it is equal.
    struct Case {
        const char* szName;
        std::vector<std::int32_t> vecNumbers;
        std::vector<std::string> vecLines;
    };
    // Tracks 1 to 10 followed by 1 to 8 must give 19 lines: ten numbers, one empty line, eight
    // numbers.
    std::vector<std::int32_t> vecTwoDiscs;
    std::vector<std::string> vecTwoDiscLines;
    for (int i = 1; i <= 10; ++i) {
        vecTwoDiscs.push_back(i);
        vecTwoDiscLines.push_back(std::to_string(i));
    }
    vecTwoDiscLines.push_back("");
    for (int i = 1; i <= 8; ++i) {
        vecTwoDiscs.push_back(i);
        vecTwoDiscLines.push_back(std::to_string(i));
    }
    const Case aCases[] = {
        {"two discs", vecTwoDiscs, vecTwoDiscLines},
        {"no numbers", {0, 0, 0}, {"0", "0", "0"}},
        // A 0 after numbered tracks is no new disc, nor is the 1 after it.
        {"a zero between", {1, 2, 0, 1}, {"1", "2", "0", "1"}},
        {"three discs", {1, 2, 1, 2, 1}, {"1", "2", "", "1", "2", "", "1"}},
        // A repeated number is no new disc either.
        {"a repeated number", {1, 1, 2}, {"1", "1", "2"}},
    };
    for (const Case& c : aCases) {
        std::vector<TrackSpec> vecTracks;
        for (std::int32_t n : c.vecNumbers)
            vecTracks.push_back({n, "x"});
        CAlbum* pAlbum = AddAlbum(c.szName, "Artist", 2000, vecTracks);
        EXPECT_EQ(Lines(BalloonContent(*pAlbum)), c.vecLines) << c.szName;
    }
}

TEST_F(BalloonTest, ATrackWithoutItsHostFileFailsAndShowsNothing)
{
    CAlbum* pAlbum = AddAlbum("A", "B", 2000, {{1, "x"}});
    // The track stays in the album but loses its host file, the source of its name and number.
    pAlbum->m_mapTracks.begin()->second->m_pMJFile.reset();
    try {
        BalloonContent(*pAlbum);
        ADD_FAILURE() << "no error";
    } catch (const HostError& e) {
        EXPECT_EQ(e.Code(), E_POINTER);
    }
    // The same failure inside a tick must not reach the caller: the tick returns false and no
    // window shows. With no delay and dwNext at 0 the wait is over, so it cannot be the reason
    // that nothing appears.
    BalloonSettings().m_nDelay = 0;
    CAlbumListCtrl* pList = MakeList({pAlbum});
    std::uint32_t dwNext = 0;
    EXPECT_FALSE(BalloonTick(pList, dwNext, ItemCentre(pList, 0), false));
    EXPECT_FALSE(IsBalloonShown(pList));
}

TEST_F(BalloonTest, TheIconComesFromTheBalloonListWhenPicturesAreOn)
{
    CAlbum* pAlbum = AddAlbum("A", "B", 2000, {{1, "x"}});
    // Not loaded yet: the balloon asks the service and has none meanwhile.
    EXPECT_TRUE(BalloonIcon(pAlbum).isNull());
    // The first BalloonIcon call started the loading. WaitIdle lets that work finish, and the
    // events processed next let its result be taken in on this thread.
    ASSERT_TRUE(ArtworkService::Instance().WaitIdle(20000));
    QCoreApplication::processEvents();
    const QImage icon = BalloonIcon(pAlbum);
    ASSERT_FALSE(icon.isNull());
    // The size follows the width and height in the settings. The album was given no cover of its
    // own, and still the balloon has an icon.
    EXPECT_EQ(icon.size(), QSize(64, 64));

    // Each case spoils one condition and leaves the other two good. The picture is already loaded
    // here, so a null icon can come only from the settings.
    struct Case { bool bShow; std::int32_t nWidth; std::int32_t nHeight; };
    for (const Case& c : {Case{false, 64, 64}, Case{true, 0, 64}, Case{true, 64, 0}}) {
        BalloonSettings().m_bShowArtwork = c.bShow;
        BalloonSettings().m_nWidth = c.nWidth;
        BalloonSettings().m_nHeight = c.nHeight;
        EXPECT_TRUE(BalloonIcon(pAlbum).isNull()) << c.bShow << " " << c.nWidth << "x" << c.nHeight;
    }
}

TEST_F(BalloonTest, AShownBalloonGetsItsPictureWhenItArrives)
{
    CAlbum* pAlbum = AddAlbum("Abbey Road", "The Beatles", 1969, {{1, "Come Together"}});
    CAlbumListCtrl* pList = MakeList({pAlbum});
    BalloonSettings().m_nDelay = 0;
    std::uint32_t dwNext = 0;
    // The tick does not wait for the picture: the balloon is up at once and the icon is added to
    // it later.
    ASSERT_TRUE(BalloonTick(pList, dwNext, ItemCentre(pList, 0), false));
    // The false asks for a window that already exists, so the result can be null and is checked
    // before use.
    CBalloonWindow* pBalloon = BalloonWindowOf(pList, false);
    ASSERT_NE(pBalloon, nullptr);
    // Shown at once, its picture asked for; it comes while the balloon shows.
    ASSERT_TRUE(ArtworkService::Instance().WaitIdle(20000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(pBalloon->IsShown());
    EXPECT_TRUE(pBalloon->HasIcon());
    EXPECT_EQ(pBalloon->Title().toStdString(), "The Beatles - Abbey Road - 1969\n192 kbps MP3");
}

// A balloon shown before its picture was in takes the picture only while it
// still shows that album.
TEST_F(BalloonTest, APictureArrivingLateLeavesTheBalloonOfAnotherAlbumAlone)
{
    CAlbum* pSlow = AddAlbum("Abbey Road", "The Beatles", 1969, {{1, "Come Together"}});
    CAlbum* pOther = AddAlbum("Blue", "Joni Mitchell", 1971, {{1, "All I Want"}});
    // Must outlive the loading, since the cover file vanishes with it; as a local it lasts until
    // the end of the test.
    QTemporaryDir dir;
    const QString strCover = dir.filePath(QStringLiteral("cover.png"));
    QImage cover(40, 40, QImage::Format_RGB32);
    cover.fill(Qt::red);
    ASSERT_TRUE(cover.save(strCover));
    // The path and the flag together give this album a cover on disk, so loading it needs a file
    // read that the gate below can hold back.
    pSlow->m_strImagePath = strCover.toStdString();
    pSlow->m_dwFlags |= AF_ARTWORK;
    // The first album's cover is read only once the second one's balloon shows.
    CReadGate reads;
    // The gate is set up before the list exists because painting the list can already ask for the
    // covers.
    CAlbumListCtrl* pList = MakeList({pSlow, pOther});
    BalloonSettings().m_nDelay = 0;
    std::uint32_t dwNext = 0;
    ASSERT_TRUE(BalloonTick(pList, dwNext, ItemCentre(pList, 0), false));
    CBalloonWindow* pBalloon = BalloonWindowOf(pList, false);
    ASSERT_NE(pBalloon, nullptr);
    EXPECT_FALSE(pBalloon->HasIcon());
    // Takes the first balloon down, since a tick does nothing while one is showing. The wait is
    // then set to 0 by hand so that the next tick may show without moving the clock.
    ResetBalloon(pList, dwNext);
    dwNext = 0;
    ASSERT_TRUE(BalloonTick(pList, dwNext, ItemCentre(pList, 1), false));
    const std::string strOther = pBalloon->Title().toStdString();
    EXPECT_EQ(strOther, "Joni Mitchell - Blue - 1971\n192 kbps MP3");

    reads.Open();
    ASSERT_TRUE(ArtworkService::Instance().WaitIdle(20000));
    QCoreApplication::processEvents();
    // Shows that the held cover really came in. Without this check the title comparison below
    // would also pass if nothing had arrived at all.
    EXPECT_GT(pSlow->m_nImageIndex, GetDefaultImageIndex()) << "its picture came";
    EXPECT_TRUE(pBalloon->IsShown());
    // It is the same window object that first showed the other album, so the late picture had a
    // live window it could have changed.
    EXPECT_EQ(pBalloon->Title().toStdString(), strOther) << "the balloon shown since stays";
}

// ---------------------------------------------------------------------------
// The rest rule

TEST_F(BalloonTest, TheMouseMustRestForTheDelay)
{
    CAlbum* pAlbum = AddAlbum("Abbey Road", "The Beatles", 1969, {{1, "Come Together"}});
    CAlbumListCtrl* pList = MakeList({pAlbum});
    // The pictures the list asked for as it painted are in before the rest
    // begins, so the balloon shows its icon at once.
    ASSERT_TRUE(ArtworkService::Instance().WaitIdle(20000));
    QCoreApplication::processEvents();
    const QPoint pt = ItemCentre(pList, 0);
    std::uint32_t dwNext = 0;

    // A tick with the moved flag starts the wait: with the clock at 100000 and a delay of 2000,
    // dwNext becomes 102000. The ticks at 101000 and 101999 are too early, and the one at exactly
    // 102000 shows.
    EXPECT_FALSE(BalloonTick(pList, dwNext, pt, true));
    EXPECT_EQ(dwNext, m_dwNow + 2000);
    m_dwNow += 1000;
    EXPECT_FALSE(BalloonTick(pList, dwNext, pt, false));
    m_dwNow += 999;
    EXPECT_FALSE(BalloonTick(pList, dwNext, pt, false));
    EXPECT_FALSE(IsBalloonShown(pList));
    m_dwNow += 1;
    EXPECT_TRUE(BalloonTick(pList, dwNext, pt, false));
    ASSERT_TRUE(IsBalloonShown(pList));
    // Showing sets the next time as well, here to 104000.
    EXPECT_EQ(dwNext, m_dwNow + 2000);

    CBalloonWindow* pBalloon = BalloonWindowOf(pList, false);
    ASSERT_NE(pBalloon, nullptr);
    EXPECT_EQ(pBalloon->Title().toStdString(), "The Beatles - Abbey Road - 1969\n192 kbps MP3");
    // The window drops the newline that BalloonContent leaves at the end.
    EXPECT_EQ(pBalloon->Content().toStdString(), "  1.  Come Together   (3:01)");
    EXPECT_EQ(pBalloon->AnchorGlobal(), pt);
    // The tail's tip, not the window's corner, sits on the mouse position.
    EXPECT_EQ(pBalloon->mapToGlobal(pBalloon->TailTip()), pt);
    EXPECT_TRUE(pBalloon->HasIcon());

    // While it is shown the ticks leave the wait alone.
    const std::uint32_t dwShown = dwNext;
    // The clock is now at 112000, far past 104000, yet the tick returns false and leaves dwNext as
    // it was because a balloon is up.
    m_dwNow += 10000;
    EXPECT_FALSE(BalloonTick(pList, dwNext, pt, false));
    EXPECT_EQ(dwNext, dwShown);

    // A move notification at the pointer's own place is none.
    BalloonMouseMoved(pList, pList->mapFromGlobal(pt), dwNext);
    EXPECT_TRUE(IsBalloonShown(pList));
    // One pixel hides it and restarts the wait.
    BalloonMouseMoved(pList, pList->mapFromGlobal(pt) + QPoint(1, 0), dwNext);
    EXPECT_FALSE(IsBalloonShown(pList));
    // The wait is counted from the time of the move, 112000, and so ends at 114000.
    EXPECT_EQ(dwNext, m_dwNow + 2000);
}

TEST_F(BalloonTest, WithDelayZeroTheFirstStillTickShows)
{
    BalloonSettings().m_nDelay = 0;
    CAlbum* pAlbum = AddAlbum("A", "B", 2000, {{1, "x"}});
    CAlbumListCtrl* pList = MakeList({pAlbum});
    const QPoint pt = ItemCentre(pList, 0);
    // Any value but 0 would do; it shows that the tick below writes dwNext.
    std::uint32_t dwNext = 12345;
    EXPECT_FALSE(BalloonTick(pList, dwNext, pt, true));
    // With no delay the wait is stored as 0 and not as the current time. A tick that reports a
    // move still shows nothing; the mouse has to be still for one tick.
    EXPECT_EQ(dwNext, 0u);
    EXPECT_TRUE(BalloonTick(pList, dwNext, pt, false));
    EXPECT_TRUE(IsBalloonShown(pList));
    EXPECT_EQ(dwNext, 0u);
}

TEST_F(BalloonTest, NoBalloonWhenOffOrInTheBackOrOffTheItems)
{
    CAlbum* pAlbum = AddAlbum("A", "B", 2000, {{1, "x"}});
    CAlbumListCtrl* pList = MakeList({pAlbum});
    const QPoint ptItem = ItemCentre(pList, 0);
    const QPoint ptEmpty = pList->mapToGlobal(QPoint(pList->width() - 20, pList->height() - 20));
    // Checks the assumption behind the "not on an item" case: a point 20 pixels in from the lower
    // right corner hits no item.
    ASSERT_LT(pList->HitTest(pList->mapFromGlobal(ptEmpty)), 0);

    struct Case {
        const char* szName;
        bool bEnabled;
        bool bActive;
        QPoint pt;
        bool bRestarted;  // the wait starts again
    };
    const Case aCases[] = {
        {"off", false, true, ptItem, true},
        {"another application in front", true, false, ptItem, true},
        {"not on an item", true, true, ptEmpty, true},
        {"outside the list", true, true, pList->mapToGlobal(QPoint(-50, -50)), true},
    };
    for (const Case& c : aCases) {
        BalloonSettings().m_bEnabled = c.bEnabled;
        QApplication::setActiveWindow(c.bActive ? m_pTop.get() : nullptr);
        // The wait ended one unit ago, so a balloon would be due and only the case's own condition
        // can stop it.
        std::uint32_t dwNext = m_dwNow - 1;
        EXPECT_FALSE(BalloonTick(pList, dwNext, c.pt, false)) << c.szName;
        EXPECT_FALSE(IsBalloonShown(pList)) << c.szName;
        // A refused tick starts the wait afresh, 102000 here. Once the obstacle is gone, the mouse
        // therefore has to rest for the full delay again.
        EXPECT_EQ(dwNext, c.bRestarted ? m_dwNow + 2000 : m_dwNow - 1) << c.szName;
    }
}

TEST_F(BalloonTest, TheBalloonIsForTheAlbumTheListShowsThere)
{
    BalloonSettings().m_nDelay = 0;
    BalloonSettings().m_strHeadingTokens = "<Album>";
    AddAlbum("Zebra", "B", 2000, {{1, "x"}});
    AddAlbum("Apple", "B", 2000, {{1, "x"}});
    AddAlbum("Mango", "B", 2000, {{1, "x"}});
    // Collected from the id map, where Zebra, Apple and Mango have the ids 1, 2 and 3; sorted by
    // name, the list shows them as Apple, Mango, Zebra.
    std::vector<CAlbum*> vecAlbums;
    for (auto& [lId, p] : g_mapAlbums)
        vecAlbums.push_back(p.get());
    CAlbumListCtrl* pList = MakeList(vecAlbums);
    // Sorted by name, the items no longer follow the album ids.
    pList->m_nSortColumn = COL_ALBUM;
    pList->m_bSortAscending = true;
    // Handing the albums over again puts the new sort order into effect.
    pList->SetAlbums(vecAlbums);
    // If the order were still that of the ids, the loop below could not tell a lookup by position
    // from one by id.
    ASSERT_EQ(pList->GetAlbumAt(0)->m_strName, "Apple");
    for (int i = 0; i < 3; ++i) {
        std::uint32_t dwNext = 0;
        // Takes down the balloon of the round before, which would otherwise make the next tick
        // return false. Without a second argument the call also has a window to give in the first
        // round, before any tick.
        BalloonWindowOf(pList)->Hide();
        ASSERT_TRUE(BalloonTick(pList, dwNext, ItemCentre(pList, i), false)) << i;
        EXPECT_EQ(BalloonWindowOf(pList)->Title().toStdString(), pList->GetAlbumAt(i)->m_strName) << i;
    }
}

TEST_F(BalloonTest, OnePaneWithAListAndATreeSharesOneWait)
{
    CAlbum* pListed = AddAlbum("Listed", "B", 2000, {{1, "x"}});
    CAlbum* pInTree = AddAlbum("In Tree", "B", 2000, {{1, "x"}});
    BalloonSettings().m_strHeadingTokens = "<Album>";
    CAlbumListCtrl* pList = MakeList({pListed});
    pList->setGeometry(0, 0, 300, 400);
    // A plain widget is enough: a target is just a widget and a function that turns a point in it
    // into an album or null.
    auto* pTree = new QWidget(m_pTop.get());
    pTree->setGeometry(300, 0, 300, 400);
    pTree->show();
    // The tree's left half stands for an album.
    const BalloonTarget tree{pTree, [pInTree](QPoint pt) { return pt.x() < 150 ? pInTree : nullptr; }};
    const std::vector<BalloonTarget> vecTargets{ListBalloonTarget(pList), tree};

    // One wait for both targets, so a balloon or a reset in one of them holds back the other as
    // well.
    std::uint32_t dwNext = 0;
    const QPoint ptTree = pTree->mapToGlobal(QPoint(20, 20));
    ASSERT_TRUE(BalloonTick(vecTargets, dwNext, ptTree, false));
    EXPECT_TRUE(IsBalloonShown(pTree));
    EXPECT_EQ(BalloonWindowOf(pTree)->Title().toStdString(), "In Tree");
    EXPECT_EQ(BalloonWindowOf(pTree)->mapToGlobal(BalloonWindowOf(pTree)->TailTip()), ptTree);
    // While the tree shows one, the list waits.
    m_dwNow += 5000;
    // The clock is at 105000 and the wait ended at 102000, so it is the tree's open balloon that
    // stops the list's.
    EXPECT_FALSE(BalloonTick(vecTargets, dwNext, ItemCentre(pList, 0), false));
    EXPECT_FALSE(IsBalloonShown(pList));
    ResetBalloon(pTree, dwNext);
    // The reset started the wait at 105000, so it ends exactly now, at 107000.
    m_dwNow += 2000;
    ASSERT_TRUE(BalloonTick(vecTargets, dwNext, ItemCentre(pList, 0), false));
    EXPECT_EQ(BalloonWindowOf(pList)->Title().toStdString(), "Listed");
    EXPECT_FALSE(IsBalloonShown(pTree));
    // The tree's right half stands for nothing.
    ResetBalloon(pList, dwNext);
    m_dwNow += 2000;
    // The wait is over again and no balloon is up, so the tick fails just because x = 200 gives no
    // album.
    EXPECT_FALSE(BalloonTick(vecTargets, dwNext, pTree->mapToGlobal(QPoint(200, 20)), false));
}

TEST_F(BalloonTest, TheOverviewShowsItAndItsNotificationsHideIt)
{
    BalloonSettings().m_nDelay = 0;
    AddAlbum("Abbey Road", "The Beatles", 1969, {{1, "x"}, {2, "y"}});
    AddAlbum("Dance Floor", "Somebody", 1990, {{1, "z"}});
    auto pPane = std::make_unique<CPaneOverview>(nullptr);
    pPane->resize(800, 600);
    pPane->show();
    // Fills the pane's list from the global maps, so both albums must have been added before.
    pPane->Refilter();
    QApplication::setActiveWindow(pPane.get());
    CAlbumListCtrl* pList = pPane->m_plvwDetails;
    ASSERT_EQ(pList->GetItemCount(), 2);
    QWidget* pViewport = pList->CurrentView()->viewport();

    // With no delay a single still tick is enough to show. Each part below first asserts that the
    // balloon is up, so that its disappearance can be put down to the input that follows.
    auto show = [&] {
        pPane->BalloonTick(ItemCentre(pList, 0), false);
        return IsBalloonShown(pList);
    };
    ASSERT_TRUE(show());
    // Typing in the search box.
    auto* pEdit = pPane->m_pedtCriteria->findChild<QLineEdit*>();
    ASSERT_NE(pEdit, nullptr);
    QTest::keyClicks(pEdit, "a");
    EXPECT_FALSE(IsBalloonShown(pList));
    // Empties the search again so that the following parts work on the unfiltered list.
    pEdit->clear();
    QCoreApplication::processEvents();

    // A key on the list.
    ASSERT_TRUE(show());
    QTest::keyClick(pList->CurrentView(), Qt::Key_Right);
    EXPECT_FALSE(IsBalloonShown(pList));

    // The wheel.
    ASSERT_TRUE(show());
    const QPointF ptLocal(pViewport->mapFromGlobal(ItemCentre(pList, 0)));
    // An angle of -120 is one wheel notch towards the user; the pixel delta is left empty.
    // sendEvent delivers the event before it returns, so the check can follow directly.
    QWheelEvent wheel(ptLocal, pViewport->mapToGlobal(ptLocal), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pViewport, &wheel);
    EXPECT_FALSE(IsBalloonShown(pList));

    // A mouse move over the list.
    ASSERT_TRUE(show());
    // Two pixels off the place where the balloon was shown, since a move to the very same place
    // does not count as one.
    QTest::mouseMove(pViewport, pViewport->mapFromGlobal(ItemCentre(pList, 0)) + QPoint(2, 2));
    EXPECT_FALSE(IsBalloonShown(pList));

    // The balloon goes with its pane.
    ASSERT_TRUE(show());
    // A QPointer turns null when its object is deleted, which makes the window's end visible
    // without touching freed memory.
    QPointer<CBalloonWindow> pBalloon = BalloonWindowOf(pList, false);
    pPane.reset();
    EXPECT_TRUE(pBalloon.isNull());
}

// ---------------------------------------------------------------------------
// The balloon window

namespace {

// Tests the balloon window by itself, without lists, albums or settings. The owner covers the
// screen's work area, so an anchor taken from that area lies over the owner, even next to a
// corner.
class BalloonWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_rcWork = QGuiApplication::primaryScreen()->availableGeometry();
        m_owner.setGeometry(m_rcWork);
        m_owner.show();
    }
    // Show takes its anchor relative to the owner, while the checks compare screen positions.
    QPoint Local(QPoint ptGlobal) const { return m_owner.mapFromGlobal(ptGlobal); }

    QWidget m_owner;
    // Declared after m_owner and therefore destroyed before it, so the balloon never outlives the
    // widget it was shown for.
    CBalloonWindow m_balloon;
    QRect m_rcWork;
};

// The bounds are tested first because reading a pixel outside the image is not valid. A point
// outside counts as not opaque.
bool Opaque(const QImage& img, QPoint pt)
{
    return img.rect().contains(pt) && qAlpha(img.pixel(pt)) == 255;
}

} // namespace

TEST_F(BalloonWindowTest, PaintsBodyTextIconAndATailAtTheAnchor)
{
    QImage icon(32, 32, QImage::Format_RGB32);
    icon.fill(QColor(255, 0, 0));
    const QPoint ptAnchor = m_rcWork.topLeft() + QPoint(100, 80);
    // The timeout of 30000 is large enough that the balloon does not close by itself while the
    // checks run.
    ASSERT_TRUE(m_balloon.Show("Heading\r\nSecond", "line one\nline two\n", Local(ptAnchor), BALLOON_OPTIONS,
                               &m_owner, "", 30000, icon));
    ASSERT_TRUE(m_balloon.IsShown());
    EXPECT_EQ(m_balloon.mapToGlobal(m_balloon.TailTip()), ptAnchor);
    EXPECT_FALSE(m_balloon.OpensUpward());
    EXPECT_TRUE(m_rcWork.contains(m_balloon.geometry()));
    // The copy of the icon stays when the caller's image changes.
    icon.fill(QColor(0, 0, 255));

    // Converted to a format with an alpha channel, because the window's outline is judged by which
    // pixels are opaque.
    const QImage img = m_balloon.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QPoint ptTail = m_balloon.TailTip();
    // Inside the tail just below its tip, and beside it.
    EXPECT_TRUE(Opaque(img, ptTail + QPoint(1, 4)));
    EXPECT_FALSE(Opaque(img, ptTail + QPoint(-6, 2)));
    // The icon at the body's top left.
    const QPoint ptIcon = m_balloon.BodyRect().topLeft() + QPoint(8 + 16, 8 + 16);
    // The sample point is the icon's centre: 8 pixels of margin plus half of its 32. Red here,
    // although the caller's image is blue by now, shows that the window kept its own pixels.
    EXPECT_EQ(QColor(img.pixel(ptIcon)), QColor(255, 0, 0));
    // Text: the body holds more than its background, the outline and the icon.
    const QColor clrBack = QToolTip::palette().color(QPalette::ToolTipBase);
    int nText = 0;
    // Starts 50 pixels in, past the icon's right edge at 40, and leaves 4 pixels on the other
    // sides for the outline. Counting the pixels that differ from the background keeps the check
    // independent of the font.
    const QRect rcBody = m_balloon.BodyRect().adjusted(50, 4, -4, -4);
    for (int y = rcBody.top(); y <= rcBody.bottom(); ++y)
        for (int x = rcBody.left(); x <= rcBody.right(); ++x)
            if (QColor(img.pixel(x, y)) != clrBack)
                ++nText;
    EXPECT_GT(nText, 50);
    EXPECT_EQ(m_balloon.Title().toStdString(), "Heading\nSecond");
    EXPECT_EQ(m_balloon.Content().toStdString(), "line one\nline two");
}

TEST_F(BalloonWindowTest, NearTheBottomRightCornerItOpensUpAndLeft)
{
    // Five pixels from the corner leave no room below or to the right, so the balloon has to flip
    // both ways to stay in the work area.
    const QPoint ptAnchor = m_rcWork.bottomRight() - QPoint(5, 5);
    ASSERT_TRUE(m_balloon.Show("A heading of some width", "a line\nanother line", Local(ptAnchor), BALLOON_OPTIONS,
                               &m_owner, "", 30000, QImage()));
    EXPECT_TRUE(m_balloon.OpensUpward());
    EXPECT_EQ(m_balloon.mapToGlobal(m_balloon.TailTip()), ptAnchor);
    EXPECT_TRUE(m_rcWork.contains(m_balloon.geometry()));
    EXPECT_LT(m_balloon.geometry().left(), ptAnchor.x() - 50);
    EXPECT_LT(m_balloon.geometry().top(), ptAnchor.y() - 20);
    const QImage img = m_balloon.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The mirror image of the downward case: the tail is now above its tip and leans left, so the
    // sample goes up and left instead of down and right.
    EXPECT_TRUE(Opaque(img, m_balloon.TailTip() + QPoint(-1, -4)));
}

TEST_F(BalloonWindowTest, WithoutAnOwnerNothingIsShown)
{
    // Show reports the missing owner by returning false, and the window stays hidden.
    EXPECT_FALSE(m_balloon.Show("t", "c", QPoint(10, 10), BALLOON_OPTIONS, nullptr, "", 30000, QImage()));
    EXPECT_FALSE(m_balloon.IsShown());
}

TEST_F(BalloonWindowTest, ClosesOnMouseButtonsItsOptionsName)
{
    // Which button event closes the balloon depends on the option bits given to Show. With the
    // left-button-up bit alone a press is ignored and the release closes; with no bits a left
    // press does nothing.
    struct Case { unsigned nOptions; bool bPress; Qt::MouseButton button; bool bCloses; };
    const Case aCases[] = {
        {BALLOON_OPTIONS, true, Qt::LeftButton, true},
        {BALLOON_OPTIONS, true, Qt::RightButton, true},
        {BALLOON_OPTIONS, false, Qt::MiddleButton, true},
        {CBalloonWindow::BALLOON_CLOSE_LBUTTONUP, true, Qt::LeftButton, false},
        {CBalloonWindow::BALLOON_CLOSE_LBUTTONUP, false, Qt::LeftButton, true},
        {0, true, Qt::LeftButton, false},
    };
    for (const Case& c : aCases) {
        ASSERT_TRUE(m_balloon.Show("t", "c", QPoint(100, 100), c.nOptions, &m_owner, "", 30000, QImage()));
        if (c.bPress)
            QTest::mousePress(&m_owner, c.button, {}, QPoint(300, 300));
        else
            QTest::mouseRelease(&m_owner, c.button, {}, QPoint(300, 300));
        EXPECT_EQ(!m_balloon.IsShown(), c.bCloses) << c.nOptions << " " << c.bPress << " " << c.button;
        // Some cases leave the balloon open; hiding it lets the next round start from the same
        // state.
        m_balloon.Hide();
    }
}

TEST_F(BalloonWindowTest, ClosesWhenTheMouseLeavesTheHoverSquare)
{
    QCursor::setPos(m_rcWork.topLeft() + QPoint(200, 200));
    // Read back rather than assumed, since the platform may not put the cursor exactly where it
    // was asked to.
    const QPoint ptAt = QCursor::pos();
    ASSERT_TRUE(m_balloon.Show("t", "c", Local(ptAt), BALLOON_OPTIONS, &m_owner, "", 30000, QImage()));
    // The limit holds for each axis on its own. An offset of (3, -3) is about 4.2 pixels away in a
    // straight line and still inside, while (0, 4) is nearer but outside.
    m_balloon.CheckCursorMove(ptAt + QPoint(3, -3));
    EXPECT_TRUE(m_balloon.IsShown());
    m_balloon.CheckCursorMove(ptAt + QPoint(0, 4));
    EXPECT_FALSE(m_balloon.IsShown());

    // Without the option the mouse may go anywhere.
    ASSERT_TRUE(m_balloon.Show("t", "c", Local(ptAt), 0x1003f, &m_owner, "", 30000, QImage()));
    m_balloon.CheckCursorMove(ptAt + QPoint(100, 100));
    EXPECT_TRUE(m_balloon.IsShown());
}

TEST_F(BalloonWindowTest, ClosesByItselfAfterTheTimeout)
{
    ASSERT_TRUE(m_balloon.Show("t", "c", QPoint(100, 100), BALLOON_OPTIONS, &m_owner, "", 1, QImage()));
    // Waits up to 500 times 10 ms, about five seconds, and stops as soon as the balloon has gone.
    // qWait keeps the event loop running, which a timer needs in order to fire; a plain sleep
    // would not do that.
    for (int i = 0; i < 500 && m_balloon.IsShown(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(m_balloon.IsShown());
}

TEST_F(BalloonWindowTest, ContentTallerThanTheScreenIsCutToTheWorkArea)
{
    std::string strContent;
    // 300 lines, far more than a usual screen has room for.
    for (int i = 1; i <= 300; ++i)
        strContent += "  " + std::to_string(i) + ".  A track\n";
    const QPoint ptAnchor = m_rcWork.center();
    ASSERT_TRUE(m_balloon.Show("Heading", strContent, Local(ptAnchor), BALLOON_OPTIONS, &m_owner, "", 30000, QImage()));
    EXPECT_TRUE(m_rcWork.contains(m_balloon.geometry()));
    // Cutting the body must not move the tail away from the anchor, even with the anchor in the
    // middle of the screen.
    EXPECT_EQ(m_balloon.mapToGlobal(m_balloon.TailTip()), ptAnchor);
    // Guards against the opposite mistake, a body that fits because hardly anything is left of it.
    EXPECT_GT(m_balloon.BodyRect().height(), 100);
}
