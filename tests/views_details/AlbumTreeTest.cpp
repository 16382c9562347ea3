// The album trees: artist-name transforms, the three groupings of the four
// trees, what selecting a node lists, the status and the context menu.

#include "DetailsFixture.h"

#include "database/Database.h"

#include "support/MenuItems.h"
#include "views/AlbumTree.h"
#include "views/CaptionBar.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>

namespace {

// Runs the artist-name function over a table of names, then drives the details pane on a
// four-album library. The fixture sets the name options and adds the albums before it makes the
// pane, because the trees are already filled when a test starts. Tests then read the tree items
// directly, or click a node and follow the effect into m_dqListed, the list control, the path and
// the caption. Menu tests replace the menu's display with a function that returns a command id.
// The last test discards the fixture's pane and albums and reaches the same trees through a
// database built from file tags, saved and loaded.
struct NameCase {
    const char* szName;
    bool bMoveThe;
    const char* szExpected;
};

TEST(ArtistDisplayName, TransformsTable)
{
    // The listed names are upper case while the cases are not, so a match must ignore case and the
    // moved word must keep its own spelling: "tobin Marrowby Band" gives "Marrowby Band, tobin".
    // Only the whole first word counts, and only once: "Theatre" stays, and "The Tobin Band"
    // becomes "Tobin Band, The" without TOBIN being moved next. A lone "Tobin" has nothing to go
    // behind, and a leading space prevents the match.
    const std::set<std::string> setFirst = {"TOBIN", "THE"};
    const NameCase cases[] = {
        {"The Quillers", true, "Quillers, The"},
        {"the quillers", true, "quillers, the"},
        {"The Quillers", false, "Quillers, The"},  // "THE" is a listed first name here
        {"Theatre", true, "Theatre"},
        {"Tobin Marrowby", true, "Marrowby, Tobin"},
        {"tobin Marrowby Band", true, "Marrowby Band, tobin"},
        {"Tobin", true, "Tobin"},
        {" Tobin Marrowby", true, " Tobin Marrowby"},
        {"The Tobin Band", true, "Tobin Band, The"},
        {"Ada Lovelace", true, "Ada Lovelace"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(ArtistDisplayName(c.szName, c.bMoveThe, setFirst), c.szExpected) << c.szName;
    // No first names and no MoveThe: unchanged.
    EXPECT_EQ(ArtistDisplayName("The Quillers", false, {}), "The Quillers");
    // bMoveThe covers only the word "The"; any other first word moves only when the set lists it.
    EXPECT_EQ(ArtistDisplayName("Tobin Marrowby", true, {}), "Tobin Marrowby");
}

class AlbumTreeTest : public DetailsTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, then the options, then the albums, and MakePane last: node
        // texts depend on the options, and the trees are read without another fill.
        DetailsTest::SetUp();
        Core().m_bMoveThe = true;
        Core().m_setFirstNames = {"TOBIN"};
        // The second argument is the rank. "The Quillers" here and "the quillers" below differ
        // only in case, as do "Rock" and "rock", to test the merging of nodes.
        m_pA = Add({"Zebra Days", "The Quillers", "Rock", 1990, 2, AF_ARTWORK | AF_NEW, 20240102}, 2);
        m_pB = Add({"Apple Tree", "the quillers", "rock", 1991, 1, AF_FAVOURITE}, 10);
        m_pC = Add({"Middle", "Tobin Marrowby", "Jazz", 1992, 3, AF_ARTWORK}, 1);
        // Rank 0 means unranked, so this album belongs under "(Unranked)" rather than under a node
        // "0".
        m_pD = Add({"Unranked One", "Ada", "Jazz", 1993, 1, AF_ARTWORK | AF_FAVOURITE}, 0);
        MakePane();
    }
    CAlbum* m_pA = nullptr;
    CAlbum* m_pB = nullptr;
    CAlbum* m_pC = nullptr;
    CAlbum* m_pD = nullptr;
};

TEST_F(AlbumTreeTest, LibraryGroupsByArtistGenreAndRank)
{
    CAlbumTree& tree = m_pPane->m_tvwLibrary;
    ASSERT_NE(tree.m_hArtistRoot, nullptr);
    EXPECT_EQ(tree.m_pTVW->topLevelItemCount(), 3);
    EXPECT_EQ(tree.m_hArtistRoot->text(0).toStdString(), "Artist/Album");
    EXPECT_EQ(TreeItemData(tree.m_hArtistRoot), NK_ARTISTROOT);
    EXPECT_EQ(TreeItemData(tree.m_hGenreRoot), NK_GENREROOT);
    EXPECT_EQ(TreeItemData(tree.m_hRankRoot), NK_RANKROOT);

    // Artists sorted ignoring case; names differing in case share the node
    // of the first album inserted; albums keep id order.
    EXPECT_EQ(Children(tree.m_hArtistRoot), (std::vector<std::string>{"Ada", "Marrowby, Tobin", "Quillers, The"}));
    QTreeWidgetItem* pQuillers = Child(tree.m_hArtistRoot, "Quillers, The");
    EXPECT_EQ(Children(pQuillers), (std::vector<std::string>{"Zebra Days", "Apple Tree"}));
    EXPECT_EQ(TreeItemData(pQuillers), NK_ARTIST);
    // Album items lead back to their CAlbum, which is how a clicked item can be turned into an
    // album.
    EXPECT_EQ(TreeItemAlbum(pQuillers->child(0)), m_pA);

    // Genres share nodes ignoring case too, each with its artists.
    EXPECT_EQ(Children(tree.m_hGenreRoot), (std::vector<std::string>{"Jazz", "Rock"}));
    QTreeWidgetItem* pJazz = Child(tree.m_hGenreRoot, "Jazz");
    EXPECT_EQ(TreeItemData(pJazz), NK_GENRE);
    EXPECT_EQ(Children(pJazz), (std::vector<std::string>{"Ada", "Marrowby, Tobin"}));
    // Artist nodes below a genre carry NK_GENRE as well, so the kind alone does not tell a genre
    // from an artist inside it. The rank branch differs: its artists have their own kind,
    // NK_RANKARTIST.
    EXPECT_EQ(TreeItemData(pJazz->child(0)), NK_GENRE);

    // Ranks 1, 2, 10, unranked last, without their sorting characters.
    EXPECT_EQ(Children(tree.m_hRankRoot), (std::vector<std::string>{"1", "2", "10", "(Unranked)"}));
    EXPECT_EQ(TreeItemData(tree.m_hRankRoot->child(0)), NK_RANK);
    EXPECT_EQ(TreeItemData(tree.m_hRankRoot->child(0)->child(0)), NK_RANKARTIST);

    // The album's slot names its three items in this tree.
    EXPECT_EQ(m_pC->m_aTreeItems[0].m_hArtistAlbums, Child(tree.m_hArtistRoot, "Marrowby, Tobin")->child(0));
    EXPECT_EQ(TreeItemAlbum(static_cast<QTreeWidgetItem*>(m_pC->m_aTreeItems[0].m_hGenre)), m_pC);
    // Two steps up from the album item: the first parent is the artist, the second is the rank
    // node.
    EXPECT_EQ(static_cast<QTreeWidgetItem*>(m_pC->m_aTreeItems[0].m_hRank)->parent()->parent()->text(0), "1");
}

TEST_F(AlbumTreeTest, NewFavouritesAndCompletedHoldTheirAlbums)
{
    // Only m_pA has AF_NEW, so the other Quillers album must not appear under the artist here.
    EXPECT_EQ(Children(m_pPane->m_tvwNew.m_hArtistRoot), (std::vector<std::string>{"Quillers, The"}));
    EXPECT_EQ(Children(Child(m_pPane->m_tvwNew.m_hArtistRoot, "Quillers, The")),
              (std::vector<std::string>{"Zebra Days"}));
    // The node takes the text of the first album inserted in this tree.
    EXPECT_EQ(Children(m_pPane->m_tvwFavourites.m_hArtistRoot),
              (std::vector<std::string>{"Ada", "quillers, the"}));
    // No artwork: absent from the completed tree.
    CAlbumTree& completed = m_pPane->m_tvwCompleted;
    EXPECT_EQ(Children(Child(completed.m_hArtistRoot, "Quillers, The")), (std::vector<std::string>{"Zebra Days"}));
    // The three roots are present in a filtered tree too.
    EXPECT_EQ(completed.m_pTVW->topLevelItemCount(), 3);
    // An album that a tree leaves out has a null handle in that tree's slot, so the slot must be
    // tested before its item is used.
    EXPECT_EQ(m_pB->m_aTreeItems[3].m_hArtistAlbums, nullptr);
}

TEST_F(AlbumTreeTest, PartialFillRebuildsOnlyNewAndFavourites)
{
    // Kept for comparison after the fill: a rebuilt library tree would have a new root item.
    QTreeWidgetItem* pLibraryRoot = m_pPane->m_tvwLibrary.m_hArtistRoot;
    m_pC->m_dwFlags |= AF_NEW;
    // The new rank must not show in the library tree, which still has "1" for this album after the
    // partial fill. It is absent from the favourites as well, since m_pC lacks AF_FAVOURITE.
    m_pC->m_lRank = 5;
    m_pPane->FillTrees(true);
    EXPECT_EQ(m_pPane->m_tvwLibrary.m_hArtistRoot, pLibraryRoot);
    EXPECT_EQ(Children(m_pPane->m_tvwNew.m_hArtistRoot),
              (std::vector<std::string>{"Marrowby, Tobin", "Quillers, The"}));
    // The untouched trees keep their rank texts (not stripped twice).
    EXPECT_EQ(Children(m_pPane->m_tvwLibrary.m_hRankRoot), (std::vector<std::string>{"1", "2", "10", "(Unranked)"}));
    EXPECT_EQ(Children(m_pPane->m_tvwFavourites.m_hRankRoot), (std::vector<std::string>{"10", "(Unranked)"}));
}

TEST_F(AlbumTreeTest, SelectingNodesListsTheirAlbums)
{
    CAlbumTree& tree = m_pPane->m_tvwLibrary;
    Click(Child(tree.m_hArtistRoot, "Quillers, The"));
    EXPECT_EQ(m_pPane->m_dqListed, (std::deque<CAlbum*>{m_pA, m_pB}));
    EXPECT_EQ(m_pPane->m_plvwDetails->GetItemCount(), 2);
    EXPECT_EQ(m_pPane->m_plvwDetails->GetSelectedCount(), 1);
    EXPECT_EQ(m_pPane->m_strPath, "Artist/Album - Quillers, The - ");
    // The name is read from row 0 of the control, not from m_dqListed, so the check does not
    // depend on how the control orders its rows.
    const std::string strSelected = m_pPane->m_plvwDetails->GetAlbumAt(0)->m_strName;
    EXPECT_EQ(m_pPane->m_pCaption->GetText(), "Artist/Album - Quillers, The - " + strSelected + " - 1 of 2");
    // The listed node is remembered per tree. For an album item it is the parent that counts, so
    // the click on "Zebra Days" below stays within the same listing.
    EXPECT_EQ(tree.m_hListedNode, Child(tree.m_hArtistRoot, "Quillers, The"));

    // Another album of the same node: its row is selected, nothing refilled.
    QTreeWidgetItem* pZebra = Child(Child(tree.m_hArtistRoot, "Quillers, The"), "Zebra Days");
    const std::deque<CAlbum*> dqBefore = m_pPane->m_plvwDetails->m_dqAlbums;
    Click(pZebra);
    EXPECT_EQ(m_pPane->m_plvwDetails->m_dqAlbums, dqBefore);
    std::deque<CAlbum*> dqSel;
    m_pPane->m_plvwDetails->GetSelectedAlbums(dqSel);
    EXPECT_EQ(dqSel, (std::deque<CAlbum*>{m_pA}));

    // The Genre root lists every album once.
    Click(tree.m_hGenreRoot);
    EXPECT_EQ(m_pPane->m_dqListed.size(), 4u);
    // Putting the pointers in a set removes duplicates; 4 both times means that no album was
    // listed twice.
    EXPECT_EQ(std::set<CAlbum*>(m_pPane->m_dqListed.begin(), m_pPane->m_dqListed.end()).size(), 4u);
    EXPECT_EQ(m_pPane->m_strPath, "Genre - ");

    // An album item of another node lists that node with row 0 selected.
    Click(m_pPane->m_tvwLibrary.m_hRankRoot->child(0)->child(0)->child(0));
    EXPECT_EQ(m_pPane->m_dqListed, (std::deque<CAlbum*>{m_pC}));
    EXPECT_EQ(m_pPane->m_strPath, "Rank - 1 - Marrowby, Tobin - ");
}

TEST_F(AlbumTreeTest, StatusTexts)
{
    // After the fill the whole library is listed, its first row selected.
    EXPECT_EQ(m_pPane->m_tvwLibrary.m_hListedNode, m_pPane->m_tvwLibrary.m_hArtistRoot);
    EXPECT_EQ(m_pPane->m_dqListed.size(), 4u);
    m_pPane->Reset(0);
    EXPECT_EQ(m_pPane->m_pCaption->GetText(), "Nothing Selected");
    // Reset emptied the pane, so a full fill is needed before the artist root can be clicked
    // again.
    m_pPane->FillTrees(false);
    Click(m_pPane->m_tvwLibrary.m_hArtistRoot);
    // The click selected a row. With none selected the caption shows the total; with one, the
    // album and its position; with several, the count, as in "3 of 4".
    m_pPane->m_plvwDetails->ClearSelection();
    m_pPane->UpdateStatus(1);
    EXPECT_EQ(m_pPane->m_pCaption->GetText(), "Artist/Album - Total Albums: 4");
    // Passing false keeps the rows already selected, so these three calls add up to a selection of
    // 3.
    m_pPane->m_plvwDetails->SelectItem(0, false);
    m_pPane->m_plvwDetails->SelectItem(1, false);
    m_pPane->m_plvwDetails->SelectItem(2, false);
    m_pPane->UpdateStatus(1);
    EXPECT_EQ(m_pPane->m_pCaption->GetText(), "Artist/Album - Multiple Selection: 3 of 4");
}

TEST_F(AlbumTreeTest, ShowViewSwitchesTreesAndRemembersTheSelection)
{
    Click(m_pPane->m_tvwLibrary.m_hArtistRoot);
    m_pPane->m_plvwDetails->ClearSelection();
    // Row 2 is chosen because a fresh listing selects row 0; finding 2 again later proves that it
    // was restored and not just the default.
    m_pPane->m_plvwDetails->SelectItem(2, false);
    m_pPane->ShowView(IDC_TREE_FAVOURITES);
    EXPECT_TRUE(m_pPane->m_tvwFavourites.m_pTVW->isVisible());
    EXPECT_FALSE(m_pPane->m_tvwLibrary.m_pTVW->isVisible());
    // The row is stored in the tree being left. The favourites tree has no listed node yet, so the
    // list becomes empty until the library returns.
    EXPECT_EQ(m_pPane->m_tvwLibrary.m_nListSelection, 2);
    EXPECT_EQ(m_pPane->m_dqListed.size(), 0u);
    m_pPane->ShowView(IDC_TREE_LIBRARY);
    EXPECT_EQ(m_pPane->m_dqListed.size(), 4u);
    EXPECT_EQ(m_pPane->m_plvwDetails->GetFirstSelected(), 2);
    EXPECT_EQ(m_pPane->m_pcboView->currentData().toInt(), IDC_TREE_LIBRARY);
}

TEST_F(AlbumTreeTest, ContextMenuItems)
{
    Click(m_pPane->m_tvwLibrary.m_hArtistRoot);
    CAlbumListCtrl& list = *m_pPane->m_plvwDetails;
    // Row 0 is already selected by the click, so rows 1 and 2 make three targets and the menu says
    // "All".
    list.SelectItem(1, false);
    list.SelectItem(2, false);
    std::unique_ptr<QMenu> pMenu(m_pPane->BuildContextMenu(list.GetAlbumAt(0), false));
    std::vector<MenuItem> vec = Items(pMenu.get());
    ASSERT_GE(vec.size(), 9u);
    EXPECT_EQ(vec[0].strText, "Play: All");
    EXPECT_EQ(vec[0].nId, 10998);
    EXPECT_EQ(vec[1].strText, "Append To Playlist: All");
    EXPECT_TRUE(vec[2].bSeparator);
    EXPECT_EQ(vec[3].strText, "New");
    EXPECT_EQ(vec[4].strText, "Rank");
    EXPECT_EQ(vec[5].strText, "Favourites");
    EXPECT_EQ(vec.back().strText, "Go To Directory");
    // Going to a directory needs a single album: the entry is disabled for three targets and
    // enabled for the one target further down.
    EXPECT_FALSE(vec.back().bEnabled);
    bool bSortBy = false;
    for (const MenuItem& item : vec)
        bSortBy = bSortBy || item.strText == "Sort By";
    EXPECT_TRUE(bSortBy);
    EXPECT_EQ(m_pPane->m_dqTargets.size(), 3u);

    // The submenus.
    const std::vector<MenuItem> vecNew = Items(pMenu->actions()[3]->menu());
    ASSERT_EQ(vecNew.size(), 4u);
    EXPECT_EQ(vecNew[0].strText, "Yes - Use today's date");
    EXPECT_EQ(vecNew[0].nId, 10000);
    EXPECT_EQ(vecNew[1].nId, 10001);
    EXPECT_TRUE(vecNew[2].bSeparator);
    EXPECT_EQ(vecNew[3].nId, 10002);
    const std::vector<MenuItem> vecRank = Items(pMenu->actions()[4]->menu());
    ASSERT_EQ(vecRank.size(), 12u);
    EXPECT_EQ(vecRank[0].strText, "1");
    // A rank's command id is 10100 plus the rank: rank 1 is 10101, rank 10 is 10110, and 10100
    // itself, rank 0, removes the ranking.
    EXPECT_EQ(vecRank[0].nId, 10101);
    EXPECT_EQ(vecRank[9].nId, 10110);
    EXPECT_EQ(vecRank[11].strText, "Remove Ranking");
    EXPECT_EQ(vecRank[11].nId, 10100);

    // From the tree: one target, no Sort By, the album's name.
    pMenu.reset(m_pPane->BuildContextMenu(m_pC, true));
    vec = Items(pMenu.get());
    EXPECT_EQ(vec[0].strText, "Play: Middle");
    EXPECT_EQ(vec[5].strText, "Favourite");
    for (const MenuItem& item : vec)
        EXPECT_NE(item.strText, "Sort By");
    EXPECT_TRUE(vec.back().bEnabled);
    EXPECT_EQ(m_pPane->m_dqTargets, (std::deque<CAlbum*>{m_pC}));
}

TEST_F(AlbumTreeTest, PlayAndAppendFromTheMenu)
{
    Click(m_pPane->m_tvwLibrary.m_hArtistRoot);
    CAlbumListCtrl& list = *m_pPane->m_plvwDetails;
    list.ClearSelection();
    list.SelectItem(list.FindAlbum(m_pA), false);
    list.SelectItem(list.FindAlbum(m_pC), false);
    // The runner stands in for the user's choice, so no menu waits for input; 10998 is the "Play"
    // id checked above.
    CPaneAlbumDetails::SetMenuRunner([](QMenu*) { return 10998; });
    m_pHost->ClearLog();
    m_pPane->ShowContextMenu(m_pA, QPoint(1, 1), false);
    const std::vector<std::string> vecPaths = m_pHost->PlaylistPaths();
    std::vector<std::string> vecExpected;
    std::deque<CAlbum*> dqSel;
    // The expected paths follow the order in which the list returns its selection, and within an
    // album the key order of m_mapTracks.
    list.GetSelectedAlbums(dqSel);
    for (CAlbum* p : dqSel)
        for (auto& [lId, pTrack] : p->m_mapTracks)
            vecExpected.push_back(pTrack->m_strFilename);
    EXPECT_EQ(vecPaths, vecExpected);
    EXPECT_FALSE(g_bListBusy);

    // 10997 appends: the paths already in the playlist stay and the one track of m_pD goes to the
    // end, although m_pA and m_pC are still selected in the list.
    CPaneAlbumDetails::SetMenuRunner([](QMenu*) { return 10997; });
    m_pPane->ShowContextMenu(m_pD, QPoint(1, 1), true);
    EXPECT_EQ(m_pHost->PlaylistPaths().size(), vecExpected.size() + 1);
    EXPECT_EQ(m_pHost->PlaylistPaths().back(), m_pD->m_mapTracks.begin()->second->m_strFilename);
}

} // namespace

namespace {

// A build from tags puts each album under its album artist, whose name the
// trees show as any artist's ("The" moved, first names first).
TEST_F(AlbumTreeTest, BuiltAlbumsGoUnderTheirAlbumArtist)
{
    // The pane goes before the database is cleared, because its trees and list hold pointers to
    // the albums.
    m_pPane.reset();
    ClearDatabase(true);
    m_pHost = CScriptedHost::Create();  // these files alone
    Main().m_pMJHost = m_pHost;
    auto add = [&](const std::string& strPath, const std::string& strArtist, const std::string& strAlbum, int nTrack,
                   const std::string& strAlbumArtist, int nCompilation) {
        CScriptedFileData data;
        data.strFilename = strPath;
        data.strArtist = strArtist;
        data.strAlbum = strAlbum;
        data.nTrackNumber = nTrack;
        data.strAlbumArtist = strAlbumArtist;
        data.nCompilation = nCompilation;
        m_pHost->AddFile(data);
    };
    add("/m/q/1.mp3", "The Quillers", "Night Songs", 1, "The Quillers", 0);
    // The track artist differs from the first file's, but the album artist is the same, so both
    // tracks must end in one album under "Quillers, The" with no node for the "feat." name.
    add("/m/q/2.mp3", "The Quillers feat. Ada", "Night Songs", 2, "The Quillers", 0);
    add("/m/t/1.mp3", "Tobin Marrowby & Ada", "Duets", 1, "Tobin Marrowby", 0);
    add("/m/t/2.mp3", "Tobin Marrowby", "Duets", 2, "Tobin Marrowby", 0);
    // These two files have no album artist and are marked as a compilation, which puts their album
    // under "(Various)".
    add("/m/c/1.mp3", "Ada", "Mixed", 1, "", 1);
    add("/m/c/2.mp3", "Tobin Marrowby", "Mixed", 2, "", 1);
    QTemporaryDir dir;
    const std::string strPath = dir.path().toStdString() + "/tagged.sl2";
    ASSERT_TRUE(BuildDatabase(strPath));
    // Memory is emptied between the build and the load, so the trees below can only show what went
    // through the saved file.
    ClearDatabase(true);
    ASSERT_TRUE(LoadDatabase(strPath));
    // This must come after the load, which replaces the set, and before MakePane, which makes the
    // node texts; otherwise the artist would appear as "Tobin Marrowby".
    Core().m_setFirstNames = {"TOBIN"};  // the load read the (empty) first-names file
    MakePane();
    CAlbumTree& tree = m_pPane->m_tvwLibrary;
    EXPECT_EQ(Children(tree.m_hArtistRoot), (std::vector<std::string>{"(Various)", "Marrowby, Tobin", "Quillers, The"}));
    EXPECT_EQ(Children(Child(tree.m_hArtistRoot, "Quillers, The")), std::vector<std::string>{"Night Songs"});
    EXPECT_EQ(Children(Child(tree.m_hArtistRoot, "Marrowby, Tobin")), std::vector<std::string>{"Duets"});
    EXPECT_EQ(Children(Child(tree.m_hArtistRoot, "(Various)")), std::vector<std::string>{"Mixed"});
}

} // namespace
