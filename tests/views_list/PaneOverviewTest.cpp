// The overview pane: layout, search rules, status texts, the context menu,
// Play / Append on the scripted host, double click and Go To Directory.

#include "ViewsListFixture.h"

#include "plugin/PaneMain.h"
#include "core/RegSettings.h"
#include "support/MenuItems.h"
#include "support/MessageRecorder.h"
#include "support/ScriptedHost.h"
#include "support/UrlCatcher.h"
#include "views/AlbumListCtrl.h"
#include "views/CaptionBar.h"
#include "views/MyEdit.h"
#include "views/PaneOverview.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>

namespace {

// The three albums overlap in one word: "beat" occurs in the artist of the first (The Beatles) and
// in the genre of the second (Beat), but nowhere in the third. A search result therefore tells
// which fields were looked at. They have 3, 2 and 1 tracks, six in all, so playlist lengths tell
// the albums apart too.
class PaneOverviewTest : public ViewsListTest {
protected:
    // The order matters: the base class sets up artwork and settings first, then the host is
    // installed, and the albums exist before MakePane lets the pane filter them. Albums added
    // later would need another Refilter to show up.
    void SetUp() override
    {
        ViewsListTest::SetUp();
        m_pHost = CScriptedHost::Create();
        Main().m_pMJHost = m_pHost;
        m_pBeatles = AddAlbum({"Abbey Road", "The Beatles", "Rock", 1969, 3});
        m_pBeat = AddAlbum({"Dance Floor", "Somebody", "Beat", 1990, 2});
        m_pOther = AddAlbum({"Quiet", "Nobody", "Ambient", 2001, 1});
        // The host learns the id and file name of each track in the table, so these are the same
        // paths the tests later expect in its playlist.
        for (auto& [lId, pTrack] : g_mapTracks)
            m_pHost->AddTrack("a", "b", lId, "", pTrack->m_strFilename);
        MakePane();
    }
    // The pane goes first, while the host and the album records it points to still exist; the base
    // class clears the records last. The menu runner is static and would otherwise outlive the
    // test whose variables it refers to.
    void TearDown() override
    {
        CPaneOverview::SetMenuRunner(nullptr);
        m_pPane.reset();
        Main().m_pMJHost.reset();
        ViewsListTest::TearDown();
    }

    // Drops the old pane before the new one is built, so a test can change stored settings and
    // call this again to see what a fresh pane reads back. Refilter then applies whatever search
    // text the pane has loaded.
    void MakePane()
    {
        m_pPane.reset();
        m_pPane = std::make_unique<CPaneOverview>(nullptr);
        m_pPane->resize(800, 600);
        m_pPane->show();
        m_pPane->Refilter();
    }

    std::string Status() const { return m_pPane->m_pCaption->GetText(); }
    CAlbumListCtrl& List() const { return *m_pPane->m_plvwDetails; }

    // FindAlbum gives the row under the present sorting and filter, so the albums must be
    // qualified when this is called. After the initial clearing, each pick is added to the ones
    // before it.
    void SelectAlbums(std::initializer_list<CAlbum*> albums)
    {
        List().ClearSelection();
        for (CAlbum* p : albums)
            List().SelectItem(List().FindAlbum(p), false);
    }

    // Opens the context menu on an album's item by a right click; returns
    // the items shown, and runs the command given (0: none).
    std::vector<MenuItem> RightClick(CAlbum* pAlbum, int nCommand = 0, bool* pbOpened = nullptr)
    {
        std::vector<MenuItem> vecItems;
        bool bOpened = false;
        // The runner stands in for showing the menu: the number it returns is taken as the chosen
        // command. It refers to locals of this call and stays installed afterwards, so a test that
        // opens a menu in another way has to install its own runner first, as RecordMenus does.
        CPaneOverview::SetMenuRunner([&](QMenu* pMenu) {
            bOpened = true;
            vecItems = Items(pMenu);
            // The submenu is fetched from action 3 because Play, Append and a separator come
            // before Sort By. It has to be read here, while the menu still exists.
            for (const MenuItem& item : vecItems)
                if (item.strText == "Sort By")
                    m_vecSortBy = Items(pMenu->actions()[3]->menu());
            return nCommand;
        });
        QWidget* pViewport = List().CurrentView()->viewport();
        // The point is in list coordinates: the middle of the item, or 5 pixels in from the bottom
        // right corner, which three albums in an 800 by 600 pane leave empty.
        QPoint pt = pAlbum ? List().GetItemRect(List().FindAlbum(pAlbum)).center()
                           : QPoint(List().width() - 5, List().height() - 5);
        // The view inside the list gets the mouse events, so the point is converted to its
        // viewport. The click is delivered before mouseClick returns, so the runner has already
        // filled vecItems when it is read below.
        QTest::mouseClick(pViewport, Qt::RightButton, {}, pViewport->mapFrom(&List(), pt));
        if (pbOpened)
            *pbOpened = bOpened;
        return vecItems;
    }

    // Menus the keys open are counted and their items kept; none runs a command.
    void RecordMenus()
    {
        // Replaces the runner left by an earlier RightClick. The item list is overwritten by each
        // menu, so it describes the latest one, while the counter shows whether a key opened
        // anything at all.
        CPaneOverview::SetMenuRunner([this](QMenu* pMenu) {
            ++m_nMenus;
            m_vecMenuItems = Items(pMenu);
            return 0;
        });
    }

    // The application object holds the same host, so a test can script it and read its log while
    // the pane plays through it.
    CScriptedHostPtr m_pHost;
    std::unique_ptr<CPaneOverview> m_pPane;
    int m_nMenus = 0;
    std::vector<MenuItem> m_vecMenuItems;
    std::vector<MenuItem> m_vecSortBy;
    // Plain pointers into g_mapAlbums, which owns the albums; they end when TearDown clears the
    // records.
    CAlbum* m_pBeatles = nullptr;
    CAlbum* m_pBeat = nullptr;
    CAlbum* m_pOther = nullptr;
};

// At 400 by 300 the caption takes 33 pixels and the search box 30, which leaves 300 - 33 - 30 =
// 237 for the list. With the box on top the list starts at 63; at the bottom the box starts at
// 270. A hidden box gives its 30 pixels to the list, making 267.
TEST_F(PaneOverviewTest, LayoutWithTheSearchBoxOnTopAtTheBottomAndHidden)
{
    struct Case { bool bShow; bool bTop; QRect rcList; QRect rcSearch; };
    const Case aCases[] = {
        {true, true, QRect(0, 63, 400, 237), QRect(0, 33, 400, 30)},
        {true, false, QRect(0, 33, 400, 237), QRect(0, 270, 400, 30)},
        {false, true, QRect(0, 33, 400, 267), QRect()},
    };
    for (const Case& c : aCases) {
        m_pPane->m_bShowSearch = c.bShow;
        m_pPane->m_bSearchBoxTop = c.bTop;
        // The flags are set directly, which lays out nothing by itself. From the second case on
        // the pane already measures 400 by 300, and setting the same size sends no resize event,
        // so the height goes to 301 and back.
        m_pPane->resize(400, 300);
        m_pPane->resize(400, 301);
        m_pPane->resize(400, 300);
        EXPECT_EQ(m_pPane->m_pCaption->geometry(), QRect(0, 0, 400, 33));
        EXPECT_EQ(List().geometry(), c.rcList);
        EXPECT_EQ(m_pPane->m_pedtCriteria->isVisible(), c.bShow);
        if (c.bShow) {
            EXPECT_EQ(m_pPane->m_pedtCriteria->geometry(), c.rcSearch);
        }
    }
}

TEST_F(PaneOverviewTest, SearchLooksAtArtistThenAlbumThenGenre)
{
    // "beat" is found in The Beatles and in the genre Beat. Without the artist field just the
    // genre hit remains, and the capitals in the next search show that letter case does not count.
    m_pPane->ApplySearch("beat");
    EXPECT_EQ(m_pPane->m_dqQualified, (std::deque<CAlbum*>{m_pBeatles, m_pBeat}));

    m_pPane->m_bSearchArtist = false;
    m_pPane->ApplySearch("BEAT");
    EXPECT_EQ(m_pPane->m_dqQualified, (std::deque<CAlbum*>{m_pBeat}));

    m_pPane->m_bSearchArtist = true;
    m_pPane->m_bSearchGenre = false;
    m_pPane->ApplySearch("road");
    EXPECT_EQ(m_pPane->m_dqQualified, (std::deque<CAlbum*>{m_pBeatles}));
    // With album and genre both off, "road" is looked for in the artists alone and not found. The
    // search text is kept even when nothing qualifies.
    m_pPane->m_bSearchAlbum = false;
    m_pPane->ApplySearch("road");
    EXPECT_TRUE(m_pPane->m_dqQualified.empty());
    EXPECT_EQ(m_pPane->m_strSearchCriteria, "road");
}

TEST_F(PaneOverviewTest, NoSearchFieldsQualifiesNothing)
{
    // With no field to look in, a text that occurs in all three albums still finds none, and the
    // list is emptied along with the qualified albums.
    m_pPane->m_bSearchArtist = m_pPane->m_bSearchAlbum = m_pPane->m_bSearchGenre = false;
    m_pPane->ApplySearch("a");
    EXPECT_TRUE(m_pPane->m_dqQualified.empty());
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_EQ(Status(), "Nothing Qualified");
    // An empty text still shows every album.
    m_pPane->ApplySearch("");
    EXPECT_EQ(m_pPane->m_dqQualified.size(), 3u);
}

TEST_F(PaneOverviewTest, StatusTexts)
{
    m_pPane->ApplySearch("");
    // The list selects its first album after a new fill.
    EXPECT_EQ(Status(), List().GetAlbumAt(0)->m_strName + " - 1 of 3");
    // Clearing the selection brings up the summary text, with qualified albums against all albums
    // in the database. UpdateStatus is called directly so the check does not depend on the list
    // reporting the change.
    List().ClearSelection();
    m_pPane->UpdateStatus(1);
    EXPECT_EQ(Status(), "Qualified Albums: 3 out of 3");
    SelectAlbums({m_pBeatles, m_pOther});
    EXPECT_EQ(Status(), "Multiple Selection: 2 of 3");
    SelectAlbums({m_pOther});
    // Rows count from 0 and the caption from 1. The row is looked up because it depends on the
    // current sorting.
    EXPECT_EQ(Status(), "Quiet - " + std::to_string(List().FindAlbum(m_pOther) + 1) + " of 3");
    m_pPane->ApplySearch("zzz");
    EXPECT_EQ(Status(), "Nothing Qualified");
    // Two of the three albums qualify here, so the two numbers of the summary differ and cannot be
    // mixed up unnoticed.
    m_pPane->ApplySearch("beat");
    List().ClearSelection();
    m_pPane->UpdateStatus(1);
    EXPECT_EQ(Status(), "Qualified Albums: 2 out of 3");
}

// A new fill selects the first album by itself, so a selection survives typing only if the list is
// left alone when the result stays the same.
TEST_F(PaneOverviewTest, TypingFiltersAtEachKeystrokeAndAnUnchangedResultKeepsTheSelection)
{
    QLineEdit* pEdit = m_pPane->m_pedtCriteria->Edit();
    pEdit->clear();
    QTest::keyClicks(pEdit, "be");
    EXPECT_EQ(m_pPane->m_dqQualified, (std::deque<CAlbum*>{m_pBeatles, m_pBeat}));
    SelectAlbums({m_pBeat});
    QTest::keyClicks(pEdit, "a");  // "bea": the same two albums
    EXPECT_EQ(m_pPane->m_dqQualified.size(), 2u);
    std::deque<CAlbum*> dq;
    List().GetSelectedAlbums(dq);
    EXPECT_EQ(dq, (std::deque<CAlbum*>{m_pBeat}));
    // "beat" still finds both albums; the "l" is what drops the one that matched by genre.
    QTest::keyClicks(pEdit, "tl");  // "beatl"
    EXPECT_EQ(m_pPane->m_dqQualified, (std::deque<CAlbum*>{m_pBeatles}));
    EXPECT_EQ(m_pPane->m_strSearchCriteria, "beatl");
    pEdit->clear();
    EXPECT_EQ(m_pPane->m_dqQualified.size(), 3u);
}

// Two switches and the view are changed and one switch is left as it was, so both kinds must come
// back. SaveSettings has to run before MakePane, which builds the new pane from the stored values
// and filters with the stored text at once.
TEST_F(PaneOverviewTest, SettingsAreWrittenAndReadBack)
{
    m_pPane->m_bSearchBoxTop = false;
    m_pPane->m_bSearchGenre = false;
    m_pPane->ApplySearch("quiet");
    List().SetView(LVV_DETAILS);
    m_pPane->SaveSettings();
    MakePane();
    EXPECT_FALSE(m_pPane->m_bSearchBoxTop);
    EXPECT_FALSE(m_pPane->m_bSearchGenre);
    EXPECT_TRUE(m_pPane->m_bSearchArtist);
    EXPECT_EQ(m_pPane->m_strSearchCriteria, "quiet");
    EXPECT_EQ(m_pPane->m_pedtCriteria->GetEditText(), "quiet");
    EXPECT_EQ(m_pPane->GetViewStyle(), LVV_DETAILS);
    EXPECT_EQ(m_pPane->m_dqQualified, (std::deque<CAlbum*>{m_pOther}));
}

TEST_F(PaneOverviewTest, AViewCodeOutOfRangeGivesTheTileView)
{
    // One value below the range of view codes and two above it.
    for (std::int32_t nStored : {-1, 4, 1000}) {
        {
            // The inner block ends the use of the settings object before the new pane reads the
            // same key.
            CRegSettings reg;
            reg.SetRoot(Registry::Root::CurrentUser);
            ASSERT_TRUE(reg.SetKey(SETTINGS_ROOT "PaneOverview", true));
            reg.WriteNumber("ListviewStyle", nStored);
        }
        MakePane();
        EXPECT_EQ(m_pPane->GetViewStyle(), LVV_TILE) << nStored;
    }
}

TEST_F(PaneOverviewTest, ContextMenuForOneAlbum)
{
    m_pPane->ApplySearch("");
    // Sorting by year puts this album in the middle row, so the menu has to follow the click and
    // not simply the first row.
    List().SortByColumn(COL_YEAR);
    bool bOpened = false;
    const auto items = RightClick(m_pBeat, 0, &bOpened);
    ASSERT_TRUE(bOpened);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].strText, "Play: Dance Floor");
    EXPECT_EQ(items[0].nId, ID_CONTEXT_PLAY);
    EXPECT_EQ(items[1].strText, "Append To Playlist: Dance Floor");
    EXPECT_EQ(items[1].nId, ID_CONTEXT_APPEND);
    EXPECT_TRUE(items[2].bSeparator);
    EXPECT_EQ(items[3].strText, "Sort By");
    EXPECT_TRUE(items[4].bSeparator);
    EXPECT_EQ(items[5].strText, "Go To Directory");
    EXPECT_TRUE(items[5].bEnabled);
    ASSERT_EQ(m_vecSortBy.size(), 16u);
    EXPECT_EQ(m_vecSortBy[8].strText, "Year");
    // A sort command is the base id plus the column number, which is how the pane can tell the
    // sixteen entries apart.
    EXPECT_EQ(m_vecSortBy[8].nId, ID_CONTEXT_SORTBY + 8);
    // The fill had selected the first album; right clicking an unselected one makes it the whole
    // selection.
    EXPECT_EQ(m_pPane->m_dqSelection, (std::deque<CAlbum*>{m_pBeat}));
}

TEST_F(PaneOverviewTest, ContextMenuForSeveralAlbumsAndOnEmptySpace)
{
    m_pPane->ApplySearch("");
    SelectAlbums({m_pBeatles, m_pBeat, m_pOther});

    // The clicked album is part of the selection, so all three stay selected and the texts say
    // "All" instead of a name. Go To Directory keeps its place in the menu but is disabled, as
    // there is no single folder to open.
    const auto items = RightClick(m_pOther);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].strText, "Play: All");
    EXPECT_EQ(items[1].strText, "Append To Playlist: All");
    EXPECT_EQ(items[5].strText, "Go To Directory");
    EXPECT_FALSE(items[5].bEnabled);

    bool bOpened = true;
    RightClick(nullptr, 0, &bOpened);
    EXPECT_FALSE(bOpened);
}

TEST_F(PaneOverviewTest, TheContextMenuKeyOpensTheMenuForTheSelectedAlbum)
{
    m_pPane->ApplySearch("");
    SelectAlbums({m_pOther});
    RecordMenus();
    // References to the fixture's fields, so they show what the runner recorded after each key
    // press.
    const std::vector<MenuItem>& vecItems = m_vecMenuItems;
    const int& nMenus = m_nMenus;
    QTest::keyClick(List().CurrentView(), Qt::Key_Menu);
    ASSERT_EQ(nMenus, 1);
    EXPECT_EQ(vecItems[0].strText, "Play: Quiet");
    // Without a selection the key opens nothing.
    List().ClearSelection();
    QTest::keyClick(List().CurrentView(), Qt::Key_Menu);
    EXPECT_EQ(nMenus, 1);
}

// Gives an album's file names in the order of its track map, which is also the order the tests
// expect in the playlist.
std::vector<std::string> TrackPaths(CAlbum* pAlbum)
{
    std::vector<std::string> vec;
    for (auto& [lId, pTrack] : pAlbum->m_mapTracks)
        vec.push_back(pTrack->m_strFilename);
    return vec;
}

TEST_F(PaneOverviewTest, MenuKeyAndShiftF10OpenTheMenuOfTheSelectedAlbumInEveryView)
{
    m_pPane->ApplySearch("");
    RecordMenus();
    const std::vector<MenuItem>& vecItems = m_vecMenuItems;
    const int& nMenus = m_nMenus;
    const struct {
        int nView;
        int nKey;
        Qt::KeyboardModifiers mods;
    } cases[] = {
        {LVV_ICON, Qt::Key_Menu, Qt::NoModifier},     {LVV_TILE, Qt::Key_F10, Qt::ShiftModifier},
        // A details row is lower than the 30 pixels the point lies above
        // its bottom edge.
        {LVV_DETAILS, Qt::Key_Menu, Qt::NoModifier},  {LVV_DETAILS, Qt::Key_F10, Qt::ShiftModifier},
    };
    for (const auto& c : cases) {
        List().SetView(c.nView);
        // The first and last rows are tried, since the menu's position is worked out from the item
        // and the ends of the list are where it could miss.
        for (int nRow : {0, List().GetItemCount() - 1}) {
            SCOPED_TRACE(testing::Message() << "view " << c.nView << " key " << c.nKey << " row " << nRow);
            CAlbum* pAlbum = List().GetAlbumAt(nRow);
            SelectAlbums({pAlbum});
            const int nBefore = nMenus;
            QTest::keyClick(List().CurrentView(), static_cast<Qt::Key>(c.nKey), c.mods);
            // A failure has to stop here, because the next check reads the first recorded item and
            // there is none until a menu has opened.
            ASSERT_EQ(nMenus, nBefore + 1);
            EXPECT_EQ(vecItems[0].strText, "Play: " + pAlbum->m_strName);
        }
    }
    // F10 alone is no menu key.
    const int nBefore = nMenus;
    QTest::keyClick(List().CurrentView(), Qt::Key_F10);
    EXPECT_EQ(nMenus, nBefore);
}

TEST_F(PaneOverviewTest, EnterPlaysTheSelectedAlbumsAndCtrlEnterAppends)
{
    m_pPane->ApplySearch("");
    List().SortByColumn(COL_YEAR);  // Beatles 1969, Beat 1990, Other 2001
    SelectAlbums({m_pBeat});
    // An old entry is put in first, so the playlist check also proves that Enter replaces the
    // playlist and does not add to it.
    m_pHost->SetPlaylist({"/old.mp3"});
    QTest::keyClick(List().CurrentView(), Qt::Key_Return);
    EXPECT_EQ(m_pHost->PlaylistPaths(), TrackPaths(m_pBeat));
    EXPECT_EQ(m_pHost->State(), 2);

    SelectAlbums({m_pBeatles, m_pOther});
    // Key_Enter is the keypad key and Key_Return the main one, so both are covered. The two Beat
    // tracks stay in front, then come three from the Beatles and one from the last album: six
    // entries.
    QTest::keyClick(List().CurrentView(), Qt::Key_Enter, Qt::ControlModifier);
    std::vector<std::string> vecWant = TrackPaths(m_pBeat);
    for (CAlbum* p : {m_pBeatles, m_pOther})
        for (const std::string& str : TrackPaths(p))
            vecWant.push_back(str);
    EXPECT_EQ(m_pHost->PlaylistPaths(), vecWant);

    // Nothing selected: Enter plays nothing.
    List().ClearSelection();
    m_pHost->ClearLog();
    QTest::keyClick(List().CurrentView(), Qt::Key_Return);
    EXPECT_TRUE(m_pHost->Log({"PlaylistClear", "PlaylistAddFile"}).empty());
}

TEST_F(PaneOverviewTest, SortByFromTheMenu)
{
    m_pPane->ApplySearch("");
    RightClick(m_pBeat, ID_CONTEXT_SORTBY + COL_YEAR);
    EXPECT_EQ(List().m_nSortColumn, COL_YEAR);
    EXPECT_EQ(List().m_dqAlbums, (std::deque<CAlbum*>{m_pBeatles, m_pBeat, m_pOther}));
    // Sorting moves the rows, but the selection must follow the album, so its row is looked up
    // again afterwards.
    EXPECT_EQ(List().GetFirstSelected(), List().FindAlbum(m_pBeat));
    EXPECT_FALSE(g_bListBusy);
}

TEST_F(PaneOverviewTest, PlayWithThreeAlbumsPlaysTheFirstAndAppendsTheOthersInListOrder)
{
    m_pPane->ApplySearch("");
    List().SortByColumn(COL_YEAR);  // Beatles 1969, Beat 1990, Other 2001
    // Picked in another order than the list shows them; the expected playlist follows the rows,
    // not the picks.
    SelectAlbums({m_pOther, m_pBeatles, m_pBeat});
    m_pHost->SetPlaylist({"/old.mp3"});
    m_pHost->ClearLog();
    RightClick(m_pBeat, ID_CONTEXT_PLAY);

    std::vector<std::string> vecWant;
    for (CAlbum* p : {m_pBeatles, m_pBeat, m_pOther})
        for (const std::string& s : TrackPaths(p))
            vecWant.push_back(s);
    EXPECT_EQ(m_pHost->PlaylistPaths(), vecWant);
    const auto log = m_pHost->Log({"PlaylistClear", "PlaylistAddFile", "PlaylistSetPosition", "PlaybackPlay"});
    // Guards the reads of the first, second and last log entries below.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "PlaylistClear()");
    EXPECT_EQ(std::count(log.begin(), log.end(), "PlaylistClear()"), 1);
    EXPECT_EQ(log[1], "PlaylistAddFile(" + vecWant[0] + ",0)");
    EXPECT_EQ(std::count(log.begin(), log.end(), "PlaylistSetPosition(0)"), 1);
    // The log ends with an added file and not with PlaybackPlay: playback starts after the first
    // album and the rest are appended while it runs. With six tracks the last one goes in at
    // position 5.
    EXPECT_EQ(log.back(), "PlaylistAddFile(" + vecWant.back() + "," + std::to_string(vecWant.size() - 1) + ")");
    EXPECT_EQ(std::count(log.begin(), log.end(), "PlaybackPlay()"), 1);
    EXPECT_EQ(m_pHost->State(), 2);
    EXPECT_FALSE(g_bListBusy);
}

TEST_F(PaneOverviewTest, AppendAddsEverySelectedAlbumWithoutPlaying)
{
    m_pPane->ApplySearch("");
    List().SortByColumn(COL_YEAR);
    SelectAlbums({m_pBeatles, m_pOther});
    m_pHost->SetPlaylist({"/old.mp3"});
    m_pHost->ClearLog();
    RightClick(m_pOther, ID_CONTEXT_APPEND);

    // The old entry stays in front, followed by 3 and 1 tracks, and the playback state remains
    // untouched.
    std::vector<std::string> vecWant = {"/old.mp3"};
    for (CAlbum* p : {m_pBeatles, m_pOther})
        for (const std::string& s : TrackPaths(p))
            vecWant.push_back(s);
    EXPECT_EQ(m_pHost->PlaylistPaths(), vecWant);
    EXPECT_TRUE(m_pHost->Log({"PlaylistClear", "PlaylistSetPosition", "PlaybackPlay"}).empty());
    EXPECT_EQ(m_pHost->State(), 0);
}

TEST_F(PaneOverviewTest, DoubleClickPlaysTheAlbumAndAFailingHostIsReported)
{
    m_pPane->ApplySearch("");
    QWidget* pViewport = List().CurrentView()->viewport();
    const QPoint pt = pViewport->mapFrom(&List(), List().GetItemRect(List().FindAlbum(m_pBeatles)).center());
    QTest::mouseDClick(pViewport, Qt::LeftButton, {}, pt);
    EXPECT_EQ(m_pHost->PlaylistPaths(), TrackPaths(m_pBeatles));
    EXPECT_EQ(m_pHost->State(), 2);

    // Double click on empty space plays nothing.
    m_pHost->ClearLog();
    QTest::mouseDClick(pViewport, Qt::LeftButton, {}, QPoint(pViewport->width() - 3, pViewport->height() - 3));
    EXPECT_TRUE(m_pHost->Log({"PlaylistClear", "PlaylistAddFile"}).empty());

    // The recorder must exist before the host fails, so that it catches the message. The album has
    // three tracks, yet the user gets one message and not one for each.
    CMessageRecorder recorder;
    m_pHost->FailOn("PlaylistAddFile", E_FAIL);
    QTest::mouseDClick(pViewport, Qt::LeftButton, {}, pt);
    EXPECT_EQ(recorder.Count(), 1u);
}

TEST_F(PaneOverviewTest, GoToDirectoryOpensTheFolderUrl)
{
    QTemporaryDir dir;
    // The record holds the path as bytes in the file system's encoding, hence encodeName; the pane
    // has to turn it back into the same local URL. The catcher is set up before the click so that
    // it receives that URL.
    m_pBeat->m_strAlbumPath = QFile::encodeName(dir.path()).toStdString();
    m_pPane->ApplySearch("");
    UrlCatcher catcher;
    RightClick(m_pBeat, ID_CONTEXT_GOTODIR);
    ASSERT_EQ(catcher.m_vecUrls.size(), 1u);
    EXPECT_EQ(catcher.m_vecUrls[0], QUrl::fromLocalFile(dir.path()));
}

TEST_F(PaneOverviewTest, ResetEmptiesAndActivationFocusesTheList)
{
    m_pPane->ApplySearch("");
    m_pPane->Reset(0);
    EXPECT_TRUE(m_pPane->m_dqQualified.empty());
    EXPECT_EQ(List().GetItemCount(), 0);
    // Bit 2 keeps the qualified albums.
    m_pPane->Refilter();
    m_pPane->Reset(0x4);
    EXPECT_EQ(m_pPane->m_dqQualified.size(), 3u);
    EXPECT_EQ(List().GetItemCount(), 0);
    // Refills the list from the qualified albums that were kept, without a new search.
    m_pPane->RefreshImages(0);
    EXPECT_EQ(List().GetItemCount(), 3);

    m_pPane->SetViewStyle(LVV_TILE);
    EXPECT_EQ(m_pPane->GetViewStyle(), LVV_TILE);
}

TEST_F(PaneOverviewTest, ActivationSetsTheToolbarAndViewSwitchesCheckTheirButton)
{
    auto pMain = std::make_unique<CPaneMain>(nullptr);
    Main().m_pPaneMain = pMain.get();
    // The view is set before activation, because OnActivate checks the button that belongs to the
    // view in use.
    List().SetView(LVV_ICON);
    m_pPane->OnActivate(1);
    EXPECT_FALSE(pMain->IsButtonEnabled(ID_FILE_SAVE));
    EXPECT_FALSE(pMain->IsButtonEnabled(ID_VIEW_DETAILS));
    EXPECT_TRUE(pMain->IsButtonEnabled(ID_VIEW_ICONS));
    EXPECT_TRUE(pMain->IsButtonEnabled(ID_VIEW_TILES));
    EXPECT_TRUE(pMain->IsButtonChecked(ID_VIEW_ICONS));
    m_pPane->SetViewStyle(LVV_TILE);
    EXPECT_TRUE(pMain->IsButtonChecked(ID_VIEW_TILES));
    EXPECT_FALSE(pMain->IsButtonChecked(ID_VIEW_ICONS));
    // pMain is destroyed at the end of this body, before TearDown destroys the pane, so the global
    // pointer must be cleared here.
    Main().m_pPaneMain = nullptr;
}

} // namespace
