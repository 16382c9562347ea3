// The album details pane: attribute commands through the database file,
// the album information, album tracks, playing now on the scripted host,
// the track details views and the saved settings.

#include "DetailsFixture.h"

#include "artwork/TrackPictures.h"
#include "support/DecodeCounter.h"

#include "controls/SplitterCtrl.h"
#include "database/Database.h"
#include "database/DatabaseReader.h"
#include "platform/BalloonWindow.h"
#include "core/RegSettings.h"
#include "support/MessageRecorder.h"
#include "views/BalloonTips.h"
#include "views/AlbumInfo.h"
#include "views/CaptionBar.h"
#include "views/PaneCommands.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QContextMenuEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeWidgetItemIterator>
#include <QtWidgets/QTextEdit>

#include <future>
#include <limits>
#include <thread>

namespace {

// Fixture for the tests of the pane. It holds three albums and builds the pane after them, so the
// trees and lists have records to show. The album pointers belong to the records SetUp adds. A
// test that reloads the database must look its albums up again by name, because the records behind
// these pointers are cleared.
class PaneDetailsTest : public DetailsTest {
protected:
    // The base set-up runs first, then the sort setting is fixed and the albums are added, and the
    // pane is made last. Tests that later add an album or change how a track is filed call
    // MakePane again before they select it.
    void SetUp() override
    {
        DetailsTest::SetUp();
        Core().m_bSortTracksByLocation = false;
        // The fields after the artist are genre, year, number of tracks and flags. Alpha gets 3
        // tracks, Beta 2 and Gamma 1, and the row counts in the tests rest on these numbers.
        m_pA = Add({"Alpha", "Ann", "Rock", 1990, 3, AF_ARTWORK});
        m_pB = Add({"Beta", "Bob", "Jazz", 1991, 2, 0});
        // Gamma is the only album that starts out as new. The date is a plain number read as year,
        // month, day.
        m_pC = Add({"Gamma", "Cid", "Jazz", 1992, 1, AF_NEW, 20200101});
        MakePane();
    }

    // Lists the whole library and selects one album.
    void SelectAlbum(CAlbum* pAlbum)
    {
        // The root node lists the whole library. If another node were listed, the album might not
        // be in the list and FindAlbum could not find it.
        Click(m_pPane->m_tvwLibrary.m_hArtistRoot);
        CAlbumListCtrl& list = *m_pPane->m_plvwDetails;
        // The old selection goes first so that exactly one album is selected. With two selected
        // the pane empties its album information and tracks.
        list.ClearSelection();
        list.SelectItem(list.FindAlbum(pAlbum), true);
    }

    // Moves an album's tracks, in track id order, to the paths given, two
    // to a track number (two discs), each with its disc number if given.
    void PlaceTracks(CAlbum* pAlbum, const char* const* aszPaths, const int* anDiscs = nullptr)
    {
        // Index into the paths and disc numbers. Both arrays need at least one entry for each
        // track of the album, and nothing here checks that.
        int i = 0;
        for (auto& [lId, p] : pAlbum->m_mapTracks) {
            p->m_strFilename = aszPaths[i];
            CScriptedFileData data;
            data.strFilename = p->m_strFilename;
            // The path doubles as the track name, so a test can compare the name column of the
            // list directly with the paths it expects.
            data.strName = p->m_strFilename;
            // Integer division pairs the tracks: i = 0 and 1 give track number 1, i = 2 and 3 give
            // track number 2. Each number occurs twice, so the number alone cannot order the
            // album.
            data.nTrackNumber = i / 2 + 1;
            // Without disc numbers the data keeps its default, and the discs can be told apart by
            // their folders alone.
            if (anDiscs)
                data.nDiscNumber = anDiscs[i];
            // The track must point at the file object of its new path. Otherwise the host would go
            // on answering with the data of the old one.
            p->m_pMJFile = m_pHost->AddFile(data);
            ++i;
        }
    }

    void SelectTrackView(int nCode)
    {
        // Goes through the combo box as a user would, so the pane reacts to the change of index.
        // Choosing the view that is already current changes no index and therefore triggers
        // nothing.
        m_pPane->m_pcboTrackDetails->setCurrentIndex(m_pPane->m_pcboTrackDetails->findData(nCode));
    }

    // Saves the records to a file and loads it back, as a user's database.
    std::string SaveAndLoad()
    {
        // The path is also stored as the last used database, because that is the file the
        // attribute commands write to. The pane is destroyed before the records are cleared, since
        // its trees and lists refer to them, and a new one is made once the file is loaded. After
        // this call m_pA, m_pB and m_pC must not be used.
        const std::string strPath = m_dir.path().toStdString() + "/db.sl2";
        DatabaseSettings().m_strLastUsed = strPath;
        EXPECT_TRUE(SaveDatabase(0, strPath));
        // Taken right after saving, before a command can touch the file, so a later comparison
        // shows whether a rewrite changed the length.
        m_nSavedLength = static_cast<std::uint64_t>(QFileInfo(QString::fromStdString(strPath)).size());
        m_pPane.reset();
        ClearDatabase(true);
        EXPECT_TRUE(LoadDatabase(strPath));
        MakePane();
        return strPath;
    }

    CAlbum* AlbumNamed(const std::string& strName)
    {
        // Returns the first album with the name. The names in these tests are unique, and null
        // means that no record has it.
        for (auto& [lId, p] : g_mapAlbums)
            if (p->m_strName == strName)
                return p.get();
        return nullptr;
    }

    // The directory and the files in it are removed when the fixture is destroyed.
    QTemporaryDir m_dir;
    // Length in bytes of the file as SaveAndLoad wrote it, and 0 until then.
    std::uint64_t m_nSavedLength = 0;
    CAlbum* m_pA = nullptr;
    CAlbum* m_pB = nullptr;
    CAlbum* m_pC = nullptr;
};

// Follows one change through all its places: the records in memory, the trees, the bytes in the
// file, and the records again after a fresh load. Each stage rests on the one before it.
TEST_F(PaneDetailsTest, AttributeCommandsRewriteTheDatabaseFile)
{
    const std::string strPath = SaveAndLoad();
    CAlbum* pAlpha = AlbumNamed("Alpha");
    CAlbum* pBeta = AlbumNamed("Beta");
    ASSERT_TRUE(pAlpha && pBeta);
    Click(m_pPane->m_tvwLibrary.m_hArtistRoot);
    CAlbumListCtrl& list = *m_pPane->m_plvwDetails;
    list.ClearSelection();
    // Passing false keeps what is already selected, so after the second call both albums are
    // selected.
    list.SelectItem(list.FindAlbum(pAlpha), false);
    list.SelectItem(list.FindAlbum(pBeta), false);

    // New with today's date, favourite and rank on both.
    for (int nCommand : {ID_NEW_TODAY, ID_FAVOURITE_YES, ID_RANK_NONE + 7}) {
        // The runner takes the place of the popup menu, and its return value is the command
        // chosen. It is held by the class and outlives this loop pass, so it captures the command
        // by value. The rank commands follow each other, so ID_RANK_NONE + 7 sets rank 7.
        CPaneAlbumDetails::SetMenuRunner([nCommand](QMenu*) { return nCommand; });
        // Only Alpha is passed, but with false as the last argument the command reaches the whole
        // selection, and so Beta too.
        m_pPane->ShowContextMenu(pAlpha, QPoint(1, 1), false);
    }
    const std::int32_t lToday = TodayNewDate();
    EXPECT_EQ(pAlpha->m_lNewDate, lToday);
    EXPECT_EQ(pBeta->m_lNewDate, lToday);
    EXPECT_EQ(pAlpha->m_astrDisplay[COL_RANK], "7");
    // Both are in the New tree now.
    EXPECT_EQ(Children(m_pPane->m_tvwNew.m_hArtistRoot), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
    EXPECT_EQ(Children(m_pPane->m_tvwFavourites.m_hArtistRoot), (std::vector<std::string>{"Ann", "Bob"}));
    // A rank change rebuilds no tree.
    EXPECT_EQ(Children(m_pPane->m_tvwLibrary.m_hRankRoot), (std::vector<std::string>{"(Unranked)"}));

    // The records were rewritten in place: same file length, and the
    // record at each album's offset reads back with the new values.
    QFile file(QString::fromStdString(strPath));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray baFile = file.readAll();
    // A record rewritten at its old place leaves the length alone. A record appended or resized
    // would change it and would also shift the offsets of the records behind it.
    EXPECT_EQ(static_cast<std::uint64_t>(baFile.size()), m_nSavedLength);
    for (CAlbum* p : {pAlpha, pBeta}) {
        // The reader starts at the album's own offset and gets just the bytes from there to the
        // end. In a file of 500 bytes with an offset of 120 it may read 380.
        CDatabaseReader reader(baFile.constData() + p->m_dwFileOffset,
                               static_cast<std::uint32_t>(baFile.size()) - p->m_dwFileOffset);
        SL2AlbumHead head;
        ASSERT_TRUE(reader.ReadAlbumHead(head));
        // Checking the id first shows that the offset leads to this album's record and not to a
        // neighbour with the same new values.
        EXPECT_EQ(head.lId, p->m_lId);
        EXPECT_EQ(head.lRank, 7);
        EXPECT_EQ(head.lNewDate, lToday);
        EXPECT_TRUE(head.dwFlags & AF_NEW);
        EXPECT_TRUE(head.dwFlags & AF_FAVOURITE);
    }

    // The file holds the new values: read it back.
    m_pPane.reset();
    // With the records in memory gone, the values checked below can come from nowhere but the
    // file.
    ClearDatabase(true);
    ASSERT_TRUE(LoadDatabase(strPath));
    pAlpha = AlbumNamed("Alpha");
    pBeta = AlbumNamed("Beta");
    ASSERT_TRUE(pAlpha && pBeta);
    for (CAlbum* p : {pAlpha, pBeta}) {
        EXPECT_TRUE(p->m_dwFlags & AF_NEW);
        EXPECT_TRUE(p->m_dwFlags & AF_FAVOURITE);
        EXPECT_EQ(p->m_lNewDate, lToday);
        EXPECT_EQ(p->m_lRank, 7);
    }
    // Gamma was not selected, so its record must have come through the two rewrites unchanged.
    EXPECT_FALSE(AlbumNamed("Gamma")->m_dwFlags & AF_FAVOURITE);
}

// Walks one album through three commands in a fixed order. The flag is switched off first, so that
// a cancelled picker which still set it would be noticed, and the accepted date comes last, so
// that it is what the reload finds.
TEST_F(PaneDetailsTest, NewDateFromThePickerAndCancel)
{
    const std::string strPath = SaveAndLoad();
    CAlbum* pGamma = AlbumNamed("Gamma");
    // Stands in for the date dialog. A result of 0 means cancelled, and any other result is the
    // date as year, month, day.
    m_pPane->m_fnPickDate = [] { return 0; };
    CPaneAlbumDetails::SetMenuRunner([](QMenu*) { return ID_NEW_NO; });
    // Nothing was selected here. With true as the last argument the command works on the album
    // passed.
    m_pPane->ShowContextMenu(pGamma, QPoint(1, 1), true);
    EXPECT_FALSE(pGamma->m_dwFlags & AF_NEW);
    // The date stays stored but is not shown.
    EXPECT_EQ(pGamma->m_lNewDate, 20200101);
    // The display text depends on the flag and not on the date alone, so it is empty although
    // 20200101 is still stored.
    EXPECT_EQ(pGamma->m_astrDisplay[COL_NEW], "");

    // Cancelled picker: nothing changes, nothing is written.
    CPaneAlbumDetails::SetMenuRunner([](QMenu*) { return ID_NEW_DATE; });
    m_pPane->ShowContextMenu(pGamma, QPoint(1, 1), true);
    EXPECT_FALSE(pGamma->m_dwFlags & AF_NEW);

    // The menu runner still returns ID_NEW_DATE, so only the picker's answer differs from the
    // cancelled run.
    m_pPane->m_fnPickDate = [] { return 20241231; };
    m_pPane->ShowContextMenu(pGamma, QPoint(1, 1), true);
    EXPECT_TRUE(pGamma->m_dwFlags & AF_NEW);
    EXPECT_EQ(pGamma->m_lNewDate, 20241231);

    m_pPane.reset();
    ClearDatabase(true);
    ASSERT_TRUE(LoadDatabase(strPath));
    EXPECT_EQ(AlbumNamed("Gamma")->m_lNewDate, 20241231);
    EXPECT_TRUE(AlbumNamed("Gamma")->m_dwFlags & AF_NEW);
}

// The record is changed in memory even though the file cannot be written. The failure shows up as
// a message and does not undo the change.
TEST_F(PaneDetailsTest, MissingDatabaseFileWarnsAndKeepsTheChange)
{
    DatabaseSettings().m_strLastUsed = m_dir.path().toStdString() + "/missing.sl2";
    // Collects the text of the message boxes, so the warning can be compared and does not wait for
    // a click.
    CMessageRecorder recorder;
    CPaneAlbumDetails::SetMenuRunner([](QMenu*) { return ID_FAVOURITE_YES; });
    m_pPane->ShowContextMenu(m_pB, QPoint(1, 1), true);
    EXPECT_TRUE(m_pB->m_dwFlags & AF_FAVOURITE);
    // The part in brackets is the system's own text for a file that does not exist.
    EXPECT_EQ(recorder.LastText(),
              "Could not open the database '" + DatabaseSettings().m_strLastUsed + "'! (No such file or directory)");
}

TEST_F(PaneDetailsTest, ChangeWhileNewTreeVisibleEmptiesTheList)
{
    // This test saves no database, so the command's attempt to write fails and warns. The recorder
    // below takes that message.
    DatabaseSettings().m_strLastUsed = m_dir.path().toStdString() + "/missing.sl2";
    CMessageRecorder recorder;
    m_pPane->ShowView(IDC_TREE_NEW);
    Click(m_pPane->m_tvwNew.m_hArtistRoot);
    // Gamma is the only new album, so the root of the New tree lists one.
    EXPECT_EQ(m_pPane->m_dqListed.size(), 1u);
    CPaneAlbumDetails::SetMenuRunner([](QMenu*) { return ID_NEW_NO; });
    // Taking the flag away changes the very tree that is on show. The node behind the list is no
    // longer valid, so the list, the listed albums and the caption all go back to empty.
    m_pPane->ShowContextMenu(m_pC, QPoint(1, 1), true);
    EXPECT_EQ(m_pPane->m_plvwDetails->GetItemCount(), 0);
    EXPECT_TRUE(m_pPane->m_dqListed.empty());
    EXPECT_EQ(m_pPane->m_pCaption->GetText(), "Nothing Selected");
}

// The information rows mirror the columns of the album list, with one heading and one display text
// for each column. A new column therefore appears here without a change to this test.
TEST_F(PaneDetailsTest, AlbumInformationRows)
{
    SelectAlbum(m_pA);
    QTreeWidget& info = *m_pPane->m_plvwAlbumInfo;
    const QStringList lstHeadings = m_pPane->m_plvwDetails->ColumnHeadings();
    // The loop below uses the row number as an index into the headings, so the counts have to
    // match before it starts.
    ASSERT_EQ(info.topLevelItemCount(), lstHeadings.size());
    // Makes sure the display texts of the record are filled in before they serve as the expected
    // values.
    FillDisplayTexts(*m_pA);
    for (int i = 0; i < info.topLevelItemCount(); ++i) {
        EXPECT_EQ(info.topLevelItem(i)->text(0), lstHeadings[i] + ":");
        EXPECT_EQ(info.topLevelItem(i)->text(1).toStdString(), m_pA->m_astrDisplay[static_cast<std::size_t>(i)]);
    }
    // In icon view row 0 shows the album name.
    m_pPane->SetViewStyle(LVV_ICON);
    // The rows are filled directly, so the check rests on how FillAlbumInfo treats the view style
    // and not on when the pane refreshes them.
    FillAlbumInfo(*m_pA, *m_pPane->m_plvwDetails, info);
    EXPECT_EQ(info.topLevelItem(0)->text(1).toStdString(), m_pA->m_strName);
    EXPECT_EQ(m_pPane->m_pCaptionAlbum->GetText(), "Alpha");

    // Two albums: information, tracks and the track region are emptied.
    m_pPane->m_plvwDetails->SelectItem(m_pPane->m_plvwDetails->FindAlbum(m_pB), false);
    EXPECT_EQ(info.topLevelItemCount(), 0);
    EXPECT_EQ(m_pPane->m_plvwAlbumTracks->topLevelItemCount(), 0);
    EXPECT_EQ(m_pPane->m_pCaptionTrack->GetText(), "");
}

// Checks the step from album to tracks to caption: selecting an album fills the track list and
// picks its first row, and each change of the current row sets the track caption.
TEST_F(PaneDetailsTest, AlbumTracksAndTrackCaption)
{
    SelectAlbum(m_pA);
    QTreeWidget& tracks = *m_pPane->m_plvwAlbumTracks;
    ASSERT_EQ(tracks.topLevelItemCount(), 3);
    EXPECT_EQ(tracks.topLevelItem(1)->text(0), "2");
    EXPECT_EQ(tracks.topLevelItem(1)->text(1), "Alpha 2");
    EXPECT_EQ(tracks.topLevelItem(1)->text(2), "3:02");
    // Row 0 is selected and its track is current.
    EXPECT_EQ(tracks.currentItem(), tracks.topLevelItem(0));
    EXPECT_EQ(m_pPane->m_pCaptionTrack->GetText(), "Track 1: Alpha 1");
    // Changing the current item is enough to move the caption. No click is needed.
    tracks.setCurrentItem(tracks.topLevelItem(2));
    EXPECT_EQ(m_pPane->m_pCaptionTrack->GetText(), "Track 3: Alpha 3");
}

// A file without a title tag is shown by its file name, not "(Unassigned)".
TEST_F(PaneDetailsTest, EmptyTrackNameIsTheFileName)
{
    CScriptedFileData data;
    data.strFilename = m_pB->m_mapTracks.begin()->second->m_strFilename;
    // The name is left empty on purpose, as in a file with no title. Track number 0 sorts before
    // the other track of the album, so this one lands in row 0 and gets the caption.
    data.nTrackNumber = 0;  // first in the list, so the one shown
    m_pHost->UpdateFile(data);
    SelectAlbum(m_pB);
    // Keeps what follows the last slash. Without a slash rfind gives npos, and adding 1 wraps to
    // 0, so the whole name would be kept.
    std::string strStem = data.strFilename.substr(data.strFilename.rfind('/') + 1);
    // Cuts the extension, so "01.mp3" becomes "01". The name must contain a dot, because erase
    // throws when rfind finds none.
    strStem.erase(strStem.rfind('.'));
    // An empty stem would let a caption without a name pass the check below.
    ASSERT_FALSE(strStem.empty());
    EXPECT_EQ(m_pPane->m_pCaptionTrack->GetText(), "Track 0: " + strStem);
}

// The list on screen, the double-click, Play and Append must all agree on one order. The test
// checks this by location first and then by track id, where the same album gives a different
// order.
TEST_F(PaneDetailsTest, MultiDiscAlbumPlaysDiscByDiscAsListed)
{
    // Track ids interleave the discs (1.1, 2.1, 1.2, 2.2), as a build by
    // track number makes them; location order keeps each disc together.
    CAlbum* pAlbum = Add({"Double", "Dee", "Rock", 2000, 4, 0});
    const char* const aszPaths[] = {"/music/d/CD1/01.mp3", "/music/d/CD2/01.mp3", "/music/d/CD1/02.mp3",
                                    "/music/d/CD2/02.mp3"};
    // PlaceTracks reads one path for each track, so the album must have exactly as many tracks as
    // there are paths.
    ASSERT_EQ(pAlbum->m_mapTracks.size(), 4u);
    PlaceTracks(pAlbum, aszPaths);
    const std::vector<std::string> vecListed = {"/music/d/CD1/01.mp3", "/music/d/CD1/02.mp3",
                                                "/music/d/CD2/01.mp3", "/music/d/CD2/02.mp3"};
    Core().m_bSortTracksByLocation = true;
    // The album was added after SetUp made its pane, so a new pane is needed for the trees to
    // contain it.
    MakePane();
    SelectAlbum(pAlbum);
    QTreeWidget& tracks = *m_pPane->m_plvwAlbumTracks;
    ASSERT_EQ(tracks.topLevelItemCount(), 4);
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(tracks.topLevelItem(n)->text(1).toStdString(), vecListed[static_cast<std::size_t>(n)]);

    // A double-click on the third listed track plays the list from there.
    m_pPane->OnAlbumTrackDoubleClick(tracks.topLevelItem(2));
    EXPECT_EQ(m_pHost->PlaylistPaths(), vecListed);
    // Positions count from 0, so the third listed track is position 2. The tracks before it are in
    // the playing list as well.
    EXPECT_EQ(m_pHost->Position(), 2);

    // Play and Append follow the same order.
    Main().PlayAlbum(pAlbum, 0, false, true);
    // With false and then true the album replaces the playing list and starts at its first track.
    EXPECT_EQ(m_pHost->PlaylistPaths(), vecListed);
    EXPECT_EQ(m_pHost->Position(), 0);
    // With true and then false the album is appended to what is there, so the 4 entries become 8
    // and the same order is repeated.
    Main().PlayAlbum(pAlbum, 0, true, false);
    std::vector<std::string> vecTwice = vecListed;
    vecTwice.insert(vecTwice.end(), vecListed.begin(), vecListed.end());
    EXPECT_EQ(m_pHost->PlaylistPaths(), vecTwice);

    // With the setting off the list and the playing order are by track id.
    Core().m_bSortTracksByLocation = false;
    // Selecting the album again fills the track list anew under the changed setting. The pane is
    // still the same, so the reference to the list stays valid.
    SelectAlbum(pAlbum);
    // Row 1 tells the two orders apart: by track id it is the first track of CD2, by location it
    // was the second track of CD1.
    ASSERT_EQ(tracks.topLevelItem(1)->text(1).toStdString(), aszPaths[1]);
    m_pPane->OnAlbumTrackDoubleClick(tracks.topLevelItem(1));
    EXPECT_EQ(m_pHost->PlaylistPaths(), std::vector<std::string>(std::begin(aszPaths), std::end(aszPaths)));
    EXPECT_EQ(m_pHost->Position(), 1);
}

// Discs in one folder (numbers repeating, file names not in disc order):
// listed, played and appended disc by disc in either order.
TEST_F(PaneDetailsTest, DiscTagsOrderTheListPlayAndAppend)
{
    CAlbum* pAlbum = Add({"Set", "Dee", "Rock", 2000, 4, 0});
    const char* const aszPaths[] = {"/music/s/a1.mp3", "/music/s/b1.mp3", "/music/s/a2.mp3", "/music/s/b2.mp3"};
    // The tracks are a1 (disc 2, number 1), b1 (disc 1, number 1), a2 (disc 2, number 2) and b2
    // (disc 1, number 2). By disc and then number this gives b1, b2, a1, a2. Track ids alone would
    // give a1, b1, a2, b2 and paths alone a1, a2, b1, b2, so neither can pass by accident.
    const int anDiscs[] = {2, 1, 2, 1};
    PlaceTracks(pAlbum, aszPaths, anDiscs);
    const std::vector<std::string> vecListed = {"/music/s/b1.mp3", "/music/s/b2.mp3", "/music/s/a1.mp3",
                                                "/music/s/a2.mp3"};
    for (bool bLocation : {false, true}) {
        SCOPED_TRACE(bLocation);
        Core().m_bSortTracksByLocation = bLocation;
        MakePane();
        SelectAlbum(pAlbum);
        // Bound anew in each pass, because MakePane has just replaced the pane and the list it
        // owned.
        QTreeWidget& tracks = *m_pPane->m_plvwAlbumTracks;
        ASSERT_EQ(tracks.topLevelItemCount(), 4);
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(tracks.topLevelItem(n)->text(1).toStdString(), vecListed[static_cast<std::size_t>(n)]);
        Main().PlayAlbum(pAlbum, 0, false, true);
        EXPECT_EQ(m_pHost->PlaylistPaths(), vecListed);
        // Appending follows a Play of the same album, so the expected list is the album's order
        // twice over.
        Main().PlayAlbum(pAlbum, 0, true, false);
        std::vector<std::string> vecTwice = vecListed;
        vecTwice.insert(vecTwice.end(), vecListed.begin(), vecListed.end());
        EXPECT_EQ(m_pHost->PlaylistPaths(), vecTwice);
    }
}

// A "(Various)" album lists its tracks' artists after "Name"; other albums
// keep the three columns.
TEST_F(PaneDetailsTest, VariousAlbumTracksNameTheirArtists)
{
    // Two tracks, matching the two artists in the array below, which is indexed by track.
    CAlbum* pMix = Add({"Mix", "(Various)", "Pop", 2001, 2, AF_COMPILATION});
    const char* const aszArtists[] = {"Kylie Minogue", "Blue\nBoys"};  // a line break never splits the row
    int i = 0;
    for (auto& [lId, p] : pMix->m_mapTracks) {
        CScriptedFileData data;
        data.strFilename = p->m_strFilename;
        data.strName = "Song " + std::to_string(i + 1);
        data.strArtist = aszArtists[i];
        data.nTrackNumber = i + 1;
        m_pHost->UpdateFile(data);
        ++i;
    }
    MakePane();
    QTreeWidget& tracks = *m_pPane->m_plvwAlbumTracks;
    SelectAlbum(pMix);
    ASSERT_EQ(tracks.topLevelItemCount(), 2);
    // The artist is column 3 of the widget and is hidden or shown according to the album. Asserted
    // first, because the checks on its place and width mean nothing for a hidden column.
    ASSERT_FALSE(tracks.isColumnHidden(3));
    EXPECT_EQ(tracks.headerItem()->text(3).toStdString(), "Artist");
    // Shown second: #, Name, Artist, Duration.
    EXPECT_EQ(tracks.header()->visualIndex(3), 2);
    EXPECT_EQ(tracks.topLevelItem(0)->text(1).toStdString(), "Song 1");
    EXPECT_EQ(tracks.topLevelItem(0)->text(3).toStdString(), "Kylie Minogue");
    // The line break in the tag has become a space.
    EXPECT_EQ(tracks.topLevelItem(1)->text(3).toStdString(), "Blue Boys");
    // A column that is shown with no width would still be invisible to the user.
    EXPECT_GT(tracks.header()->sectionSize(3), 0);

    SelectAlbum(m_pA);
    EXPECT_TRUE(tracks.isColumnHidden(3));
    // The text must be empty as well as hidden, so no artist of the album shown before is left
    // behind.
    EXPECT_EQ(tracks.topLevelItem(0)->text(3).toStdString(), "");
}

TEST_F(PaneDetailsTest, AnEmptyTreeEmptiesTheAlbumRegionAndTheAlbumImage)
{
    // With no default image set, Beta gets the built-in picture, so there is a picture that can
    // disappear.
    ArtworkSettings().m_strDefaultImage.clear();
    SelectTrackView(TDV_ALBUMIMAGE);
    SelectAlbum(m_pB);
    // Pictures are decoded on another thread, so the test waits up to 5000 milliseconds before it
    // looks at the box.
    ASSERT_TRUE(WaitTrackPictures(5000));
    // These asserts show that the region is filled beforehand. Otherwise the checks for emptiness
    // further down would prove nothing.
    ASSERT_GT(m_pPane->m_plvwAlbumInfo->topLevelItemCount(), 0);
    ASSERT_GT(m_pPane->m_plvwAlbumTracks->topLevelItemCount(), 0);
    ASSERT_TRUE(m_pPane->m_ppicTrackDetailsAlbumArtwork->HasPicture());
    ASSERT_EQ(m_pPane->m_pCaptionAlbum->GetText(), "Beta");

    // No album is a favourite.
    m_pPane->ShowView(IDC_TREE_FAVOURITES);
    // The wait comes before the check that the box is empty, so a picture still on its way would
    // have arrived and would be noticed.
    ASSERT_TRUE(WaitTrackPictures(5000));
    EXPECT_EQ(m_pPane->m_plvwDetails->GetItemCount(), 0);
    EXPECT_EQ(m_pPane->m_plvwAlbumInfo->topLevelItemCount(), 0);
    EXPECT_EQ(m_pPane->m_plvwAlbumTracks->topLevelItemCount(), 0);
    EXPECT_FALSE(m_pPane->m_ppicTrackDetailsAlbumArtwork->HasPicture());
    EXPECT_EQ(m_pPane->m_pCaptionAlbum->GetText(), "");

    // Back in the library a selected album shows again.
    m_pPane->ShowView(IDC_TREE_LIBRARY);
    SelectAlbum(m_pA);
    EXPECT_GT(m_pPane->m_plvwAlbumInfo->topLevelItemCount(), 0);
    EXPECT_EQ(m_pPane->m_pCaptionAlbum->GetText(), "Alpha");
}

// The album item of the current tree showing pAlbum, expanded into view.
QTreeWidgetItem* TreeItemOf(QTreeWidget* pTree, const CAlbum* pAlbum)
{
    // Visits the items in tree order and returns the first that belongs to the album. An album
    // that appears under several nodes is found at the first of them.
    for (QTreeWidgetItemIterator it(pTree); *it; ++it)
        if (TreeItemAlbum(*it) == pAlbum) {
            // An item under a closed parent has no rectangle on screen. Scrolling to it opens its
            // parents, and the callers can then aim mouse events at it.
            pTree->scrollToItem(*it);
            return *it;
        }
    // Null means that the tree on show does not hold the album.
    return nullptr;
}

TEST_F(PaneDetailsTest, RightClickOnATreeItemOnlyOpensItsMenu)
{
    SelectAlbum(m_pA);
    QTreeWidget* pTree = m_pPane->CurrentTree().m_pTVW;
    // The tree's current item and the listed names are noted before the click, because the test is
    // about what must stay the same.
    QTreeWidgetItem* pCurrent = pTree->currentItem();
    const std::vector<std::string> vecListed = ListedNames();
    QTreeWidgetItem* pItem = TreeItemOf(pTree, m_pB);
    ASSERT_NE(pItem, nullptr);
    std::string strFirst;
    // Notes the first entry of the menu, which names the album it was opened for, and returns 0 so
    // that no command runs.
    CPaneAlbumDetails::SetMenuRunner([&](QMenu* pMenu) {
        strFirst = pMenu->actions()[0]->text().toStdString();
        return 0;
    });
    // The press, then the context-menu event the window sends with it.
    QWidget* pViewport = pTree->viewport();
    // The rectangle is in viewport coordinates, so the events below go to the viewport and not to
    // the tree widget.
    const QPoint pt = pTree->visualItemRect(pItem).center();
    QTest::mousePress(pViewport, Qt::RightButton, {}, pt);
    // A press made by QTest does not bring a context-menu event with it, so that event is built
    // and sent by hand between press and release.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pt, pViewport->mapToGlobal(pt));
    QApplication::sendEvent(pViewport, &event);
    QTest::mouseRelease(pViewport, Qt::RightButton, {}, pt);
    EXPECT_EQ(strFirst, "Play: Beta");
    EXPECT_EQ(pTree->currentItem(), pCurrent) << "the tree's selection stays";
    EXPECT_EQ(ListedNames(), vecListed) << "the album list stays";
    // Alpha must still be the selected album, even though the menu was opened for Beta.
    EXPECT_EQ(m_pPane->m_plvwDetails->GetFirstSelected(), m_pPane->m_plvwDetails->FindAlbum(m_pA));
}

// Each key is tried in the tree and in the album list, with a different album current in each. The
// text of the menu or the playing list then shows which of the two answered.
TEST_F(PaneDetailsTest, KeysOfTheTreesAndTheAlbumList)
{
    std::string strFirst;
    int nMenus = 0;
    CPaneAlbumDetails::SetMenuRunner([&](QMenu* pMenu) {
        ++nMenus;
        strFirst = pMenu->actions()[0]->text().toStdString();
        return 0;
    });
    SelectAlbum(m_pA);
    m_pPane->SetViewStyle(LVV_DETAILS);
    QTreeWidget* pTree = m_pPane->CurrentTree().m_pTVW;
    // Fetched after the view style is set, because the widget that takes the keys is the one of
    // the current style.
    QWidget* pList = m_pPane->m_plvwDetails->CurrentView();
    const struct {
        int nKey;
        Qt::KeyboardModifiers mods;
    } menuKeys[] = {{Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}};
    for (const auto& k : menuKeys) {
        SCOPED_TRACE(k.nKey);
        // The album list (details view, short rows) and the tree's current album.
        SelectAlbum(m_pC);
        QTest::keyClick(pList, static_cast<Qt::Key>(k.nKey), k.mods);
        EXPECT_EQ(strFirst, "Play: Gamma");
        // The tree is moved to Beta while the list had Gamma, so a menu opened for the wrong
        // widget would name the wrong album.
        pTree->setCurrentItem(TreeItemOf(pTree, m_pB));
        QTest::keyClick(pTree, static_cast<Qt::Key>(k.nKey), k.mods);
        EXPECT_EQ(strFirst, "Play: Beta");
    }
    // Two keys in two widgets make 4 menus. A key handled twice, or passed on to a parent that
    // also answers, would give more.
    EXPECT_EQ(nMenus, 4);

    // Enter plays the tree's current album, Ctrl+Enter appends.
    pTree->setCurrentItem(TreeItemOf(pTree, m_pB));
    // Key_Return is the main key and Key_Enter the one on the number pad. The two are used in turn
    // here so that both are covered.
    QTest::keyClick(pTree, Qt::Key_Return);
    std::vector<std::string> vecWant;
    for (auto& [lId, pTrack] : m_pB->m_mapTracks)
        vecWant.push_back(pTrack->m_strFilename);
    EXPECT_EQ(m_pHost->PlaylistPaths(), vecWant);
    pTree->setCurrentItem(TreeItemOf(pTree, m_pC));
    QTest::keyClick(pTree, Qt::Key_Enter, Qt::ControlModifier);
    // The expected list keeps Beta's 2 tracks and gains Gamma's 1, since Ctrl appends.
    for (auto& [lId, pTrack] : m_pC->m_mapTracks)
        vecWant.push_back(pTrack->m_strFilename);
    EXPECT_EQ(m_pHost->PlaylistPaths(), vecWant);

    // And in the album list.
    SelectAlbum(m_pA);
    QTest::keyClick(pList, Qt::Key_Return);
    // Plain Enter in the list replaces the playing list, so the expectation starts again from
    // empty.
    vecWant.clear();
    for (auto& [lId, pTrack] : m_pA->m_mapTracks)
        vecWant.push_back(pTrack->m_strFilename);
    EXPECT_EQ(m_pHost->PlaylistPaths(), vecWant);
}

// The text views share what has been read for the current track. The test therefore watches the
// host's log as well as the text on screen: disabled texts must never be asked for, and the others
// must be asked for only once.
TEST_F(PaneDetailsTest, TrackTextViewsAndDisabledNotes)
{
    CScriptedFileData data;
    data.strFilename = m_pB->m_mapTracks.begin()->second->m_strFilename;
    data.strName = "First";
    data.nTrackNumber = 1;
    data.strComment = "a comment";
    data.strNotes = "some notes";
    data.strLyrics = "la la";
    data.strCustom1 = "c one";
    data.strCustom2 = "c two";
    data.strCustom3 = "c three";
    m_pHost->UpdateFile(data);

    // Set before the album is selected, so that the notice is what gets stored as the track's
    // notes and lyrics.
    Core().m_bDisableNotes = true;
    SelectAlbum(m_pB);
    m_pHost->ClearLog();
    const std::string strDisabled =
        "***  Notes disabled for performance reasons  ***\n***  Use Options/General to re-enable support  ***";
    struct Case {
        int nCode;
        std::string strText;
    } cases[] = {{TDV_COMMENTS, "a comment"}, {TDV_NOTES, strDisabled},
                 {TDV_LYRICS, "***  Lyrics disabled for performance reasons  ***\n***  Use Options/General to re-enable support  ***"},
                 {TDV_CUSTOM1, "c one"},      {TDV_CUSTOM2, "c two"},   {TDV_CUSTOM3, "c three"}};
    for (const Case& c : cases) {
        SelectTrackView(c.nCode);
        EXPECT_TRUE(m_pPane->m_precTrackDetails->isVisible()) << c.nCode;
        EXPECT_EQ(m_pPane->m_precTrackDetails->toPlainText().toStdString(), c.strText) << c.nCode;
    }
    // The log is filtered by function name. An empty result shows that the host was not asked at
    // all and that its answer was not merely hidden.
    EXPECT_TRUE(m_pHost->Log({"FileGetNotes", "FileGetLyrics"}).empty());
    // Each text is read once per track.
    SelectTrackView(TDV_COMMENTS);
    // The comments view has been opened twice by now, but the log since the selection holds a
    // single read.
    EXPECT_EQ(m_pHost->Log({"FileGetComment"}).size(), 1u);

    // The details list: 18 rows, the notes row from the cache.
    SelectTrackView(TDV_DETAILS);
    QTreeWidget& details = *m_pPane->m_plvwTrackDetails;
    EXPECT_TRUE(details.isVisible());
    ASSERT_EQ(details.topLevelItemCount(), 18);
    EXPECT_EQ(details.topLevelItem(8)->text(0), "Notes:");
    EXPECT_EQ(details.topLevelItem(8)->text(1).toStdString(), strDisabled);
    EXPECT_EQ(details.topLevelItem(12)->text(1), "c two");
    EXPECT_TRUE(m_pHost->Log({"FileGetNotes", "FileGetLyrics"}).empty());

    // Enabled: the host's own texts.
    Core().m_bDisableNotes = false;
    // Making the same row current again would change nothing, and the stored notice would stay.
    // Going through no current row forces the track's texts to be read anew with the setting now
    // off.
    m_pPane->m_plvwAlbumTracks->setCurrentItem(nullptr);
    m_pPane->m_plvwAlbumTracks->setCurrentItem(m_pPane->m_plvwAlbumTracks->topLevelItem(0));
    SelectTrackView(TDV_NOTES);
    EXPECT_EQ(m_pPane->m_precTrackDetails->toPlainText(), "some notes");
    SelectTrackView(TDV_LYRICS);
    EXPECT_EQ(m_pPane->m_precTrackDetails->toPlainText(), "la la");
}

// A track that has been played shows its new count and date in the details
// list at the next tick, without being selected again, whenever the host
// counts it; other rows are not read again.
TEST_F(PaneDetailsTest, PlayedTrackShowsItsNewCountWithoutReselecting)
{
    // The same data object is changed and handed over again later, so every field other than the
    // count and the date stays equal.
    CScriptedFileData data;
    data.strFilename = m_pB->m_mapTracks.begin()->second->m_strFilename;
    data.strName = "First";
    data.nTrackNumber = 1;
    data.nPlayCounter = 0;
    m_pHost->UpdateFile(data);
    SelectAlbum(m_pB);
    SelectTrackView(TDV_DETAILS);
    QTreeWidget& details = *m_pPane->m_plvwTrackDetails;
    ASSERT_EQ(details.topLevelItemCount(), 18);
    EXPECT_EQ(details.topLevelItem(TRACK_ROW_PLAYCOUNT)->text(0), "Play Count:");
    EXPECT_EQ(details.topLevelItem(TRACK_ROW_PLAYCOUNT)->text(1), "0");
    EXPECT_EQ(details.topLevelItem(TRACK_ROW_LASTPLAYED)->text(1), "");

    // A tick with nothing new must leave the rows alone. It also gives the next tick a known state
    // to differ from.
    m_pPane->BalloonTick(QPoint(0, 0), false);
    EXPECT_EQ(details.topLevelItem(TRACK_ROW_PLAYCOUNT)->text(1), "0");
    data.nPlayCounter = 1;
    data.strLastPlayedText = "Monday, 4 January 2027";
    m_pHost->UpdateFile(data);
    // Cleared after the update, so the log holds the calls of the next tick and no others.
    m_pHost->ClearLog();
    m_pPane->BalloonTick(QPoint(0, 0), false);
    EXPECT_EQ(details.topLevelItem(TRACK_ROW_PLAYCOUNT)->text(1), "1");
    EXPECT_EQ(details.topLevelItem(TRACK_ROW_LASTPLAYED)->text(1), "Monday, 4 January 2027");
    // The tick may ask for the count and the date, but it must not read the rest of the track
    // again.
    EXPECT_TRUE(m_pHost->Log({"FileGetArtist", "FileGetComment", "FileGetFilename"}).empty());

    // Another view shown: nothing is asked of the host for it.
    SelectTrackView(TDV_COMMENTS);
    // Cleared after the switch of view, because showing the comments makes calls of its own.
    m_pHost->ClearLog();
    m_pPane->BalloonTick(QPoint(0, 0), false);
    EXPECT_TRUE(m_pHost->Log({"FileGetPlayCounter", "FileGetLastPlayedText"}).empty());
}

// Shows three albums in turn, one for each source of the picture: the built-in one, a default
// image file that is damaged, and a picture embedded in the track's file.
TEST_F(PaneDetailsTest, AlbumImageUsesDefaultOrInternalPicture)
{
    // Created before the first album is shown, so that no decoding escapes the count.
    const CDecodeCounter decodes;
    // No artwork and no default image: the built-in picture.
    ArtworkSettings().m_strDefaultImage.clear();
    SelectTrackView(TDV_ALBUMIMAGE);
    SelectAlbum(m_pB);
    ASSERT_TRUE(WaitTrackPictures(5000));
    EXPECT_TRUE(m_pPane->m_ppicTrackDetailsAlbumArtwork->isVisible());
    EXPECT_TRUE(m_pPane->m_ppicTrackDetailsAlbumArtwork->HasPicture());

    // A default image that cannot be decoded: only the background.
    const std::string strBad = m_dir.path().toStdString() + "/bad.jpg";
    QFile file(QString::fromStdString(strBad));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists and can be read, but its content is no image, so the failure comes from
    // decoding and not from opening.
    file.write("not a picture");
    file.close();
    ArtworkSettings().m_strDefaultImage = strBad;
    SelectAlbum(m_pC);
    ASSERT_TRUE(WaitTrackPictures(5000));
    EXPECT_FALSE(m_pPane->m_ppicTrackDetailsAlbumArtwork->HasPicture());
    // A failed picture must also end the loading state, or the box would seem to wait for ever.
    EXPECT_FALSE(m_pPane->m_ppicTrackDetailsAlbumArtwork->IsLoading());

    // An internal picture: written by the host, shown, then deleted.
    QImage img(20, 10, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray ba;
    QBuffer buffer(&ba);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    CScriptedFileData data;
    data.strFilename = m_pA->m_mapTracks.begin()->second->m_strFilename;
    data.strName = "Alpha 1";
    // The string carries the raw bytes of the PNG. Its length is taken from the byte array, so
    // zero bytes inside do not cut it short.
    data.strEmbeddedImage = ba.toStdString();
    m_pHost->UpdateFile(data);
    // Set directly on the record, because SetUp gave Alpha another flag and the pane goes by this
    // one to fetch the embedded picture.
    m_pA->m_dwFlags |= AF_INTERNALIMAGE;
    SelectAlbum(m_pA);
    ASSERT_TRUE(WaitTrackPictures(5000));
    CPictureBox& box = *m_pPane->m_ppicTrackDetailsAlbumArtwork;
    EXPECT_TRUE(box.HasPicture());
    EXPECT_EQ(box.PictureSize(), QSize(20, 10));
    // Without at least one file the loop below would pass without checking anything.
    ASSERT_FALSE(m_pHost->TempFilesMade().empty());
    for (const std::string& str : m_pHost->TempFilesMade())
        EXPECT_FALSE(QFile::exists(QString::fromStdString(str)));
    // A small picture is scaled up to the box's width or height.
    const QRect rc = box.PictureRect();
    // The picture keeps its shape, so only one side has to fill the box. In a box of 200 by 200
    // the 20 by 10 picture would be drawn 200 by 100.
    EXPECT_TRUE(rc.width() == box.width() || rc.height() == box.height());
    // Every picture decoded off the GUI thread.
    EXPECT_EQ(decodes.OnGui(), 0);
    // A lower bound, so that the zero on the GUI thread cannot come from nothing being decoded at
    // all.
    EXPECT_GE(decodes.Elsewhere(), 3);
}

// The box asks for its picture at its own size and again at a larger one
// when it grows, keeping the picture's own size for the fit.
TEST_F(PaneDetailsTest, APictureBoxAsksForItsPictureAtItsSize)
{
    QImage img(400, 200, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    const QString strPath = m_dir.path() + "/wide.jpg";
    ASSERT_TRUE(img.save(strPath, "JPEG", 90));
    // The box stands alone here, without the pane, so its size is entirely in the test's hands.
    CPictureBox box(nullptr);
    box.resize(100, 100);
    box.show();
    box.Request(PictureSource::File(strPath.toStdString()));
    // Request returns at once. The picture comes later, so the box is loading and still empty.
    EXPECT_TRUE(box.IsLoading());
    EXPECT_FALSE(box.HasPicture());
    ASSERT_TRUE(WaitTrackPictures(5000));
    ASSERT_TRUE(box.HasPicture());
    // This is the size of the picture in the file and not of the smaller copy in memory, which is
    // reported by DecodedSize.
    EXPECT_EQ(box.PictureSize(), QSize(400, 200));
    // A JPEG decodes at the smallest scale that still covers the box.
    const qreal dRatio = box.devicePixelRatioF();
    EXPECT_LT(box.DecodedSize().width(), 400);
    // The box is 100 wide in logical pixels, so the copy needs at least 100 times the screen's
    // ratio: 100 at ratio 1 and 200 at ratio 2.
    EXPECT_GE(box.DecodedSize().width(), 100 * dRatio);
    EXPECT_EQ(box.PictureRect().width(), 100);

    // Grown: the picture that came first stays until the larger one is in.
    box.resize(360, 360);
    EXPECT_TRUE(box.IsLoading());
    EXPECT_TRUE(box.HasPicture());
    ASSERT_TRUE(WaitTrackPictures(5000));
    EXPECT_FALSE(box.IsLoading());
    EXPECT_EQ(box.PictureSize(), QSize(400, 200));
    // Decoding does not go beyond the picture's own width, hence the minimum. At ratio 1 at least
    // 360 is wanted; at ratio 2 it would be 720, and the file's 400 is all there is.
    EXPECT_GE(box.DecodedSize().width(), std::min(400.0, 360 * dRatio));
    EXPECT_EQ(box.PictureRect().width(), 360);

    // Cleared before its picture came: it never shows.
    box.Request(PictureSource::File(strPath.toStdString()));
    // The request has just been made and its result is still to come. The wait that follows gives
    // a late result every chance to appear.
    box.Clear();
    ASSERT_TRUE(WaitTrackPictures(5000));
    EXPECT_FALSE(box.HasPicture());
}

// Drives the pane by single ticks and changes the host's playing list between them. What the rows,
// the icons and the playing row show can therefore be tied to one tick each.
TEST_F(PaneDetailsTest, PlayingNowFollowsTheHost)
{
    std::vector<std::string> vecPaths;
    for (CAlbum* p : {m_pA, m_pB})
        for (auto& [lId, pTrack] : p->m_mapTracks)
            vecPaths.push_back(pTrack->m_strFilename);
    // The list is Alpha 1 to 3 followed by Beta 1 and 2, and position 1 is Alpha 2.
    m_pHost->SetPlaylist(vecPaths, 1);
    SelectAlbum(m_pA);
    m_pHost->ClearLog();
    m_pPane->BalloonTick(QPoint(0, 0), false);

    QTreeWidget& now = *m_pPane->m_plvwPlayingNow;
    ASSERT_EQ(now.topLevelItemCount(), 5);
    EXPECT_EQ(now.topLevelItem(0)->text(0), "1");
    // Rows 0 to 2 are Alpha's tracks, so row 3 is the first of Beta.
    EXPECT_EQ(now.topLevelItem(3)->text(1), "Beta 1");
    EXPECT_EQ(CPaneAlbumDetails::s_nPlayingRow, 1);
    EXPECT_FALSE(now.topLevelItem(1)->icon(0).isNull());
    EXPECT_TRUE(now.topLevelItem(0)->icon(0).isNull());
    // The album track that plays carries the icon.
    QTreeWidget& tracks = *m_pPane->m_plvwAlbumTracks;
    EXPECT_TRUE(tracks.topLevelItem(0)->icon(0).isNull());
    EXPECT_FALSE(tracks.topLevelItem(1)->icon(0).isNull());
    const std::vector<std::string> vecLog = m_pHost->Log({"HostGetCurrentPlaylist", "PlaylistGetPosition",
                                                          "PlaylistGetCount", "PlaylistGetFile"});
    // The checks below index the first 4 entries. They fix the order of the calls: list, position
    // and count, then the playing entry before any of the rows.
    ASSERT_GE(vecLog.size(), 4u);
    EXPECT_EQ(vecLog[0], "HostGetCurrentPlaylist()");
    EXPECT_EQ(vecLog[1], "PlaylistGetPosition()");
    EXPECT_EQ(vecLog[2], "PlaylistGetCount()");
    EXPECT_EQ(vecLog[3], "PlaylistGetFile(1)");

    // Same length, other entries: rows kept; the icon follows the index.
    std::vector<std::string> vecOther = vecPaths;
    // Exchanges Alpha 1 and Beta 2. The length stays 5, which is why row 0 goes on showing "Alpha
    // 1" after the tick while the icon moves to row 3.
    std::swap(vecOther[0], vecOther[4]);
    m_pHost->SetPlaylist(vecOther, 3);
    m_pPane->BalloonTick(QPoint(0, 0), false);
    EXPECT_EQ(now.topLevelItem(0)->text(1), "Alpha 1");
    EXPECT_EQ(CPaneAlbumDetails::s_nPlayingRow, 3);
    EXPECT_TRUE(now.topLevelItem(1)->icon(0).isNull());
    EXPECT_FALSE(now.topLevelItem(3)->icon(0).isNull());

    // While a balloon is shown nothing follows; the next tick catches up.
    m_pHost->SetPlaylist({vecPaths[0], vecPaths[1]}, 0);
    CBalloonWindow* pBalloon = BalloonWindowOf(m_pPane->m_plvwDetails);
    ASSERT_TRUE(pBalloon->Show("Alpha", "1\n", QPoint(5, 5), BALLOON_OPTIONS, m_pPane->m_plvwDetails, std::string(),
                               BALLOON_TIMEOUT, QImage()));
    ASSERT_TRUE(m_pPane->BalloonShown());
    m_pHost->ClearLog();
    m_pPane->BalloonTick(QPoint(0, 0), false);
    EXPECT_EQ(now.topLevelItemCount(), 5);
    // The whole log is looked at here, without a filter: during a balloon the tick does not call
    // the host at all.
    EXPECT_TRUE(m_pHost->Log().empty());
    pBalloon->Hide();
    EXPECT_FALSE(m_pPane->BalloonShown());
    m_pPane->BalloonTick(QPoint(0, 0), false);
    EXPECT_EQ(now.topLevelItemCount(), 2);
    EXPECT_EQ(CPaneAlbumDetails::s_nPlayingRow, 0);
    // The list now plays Alpha 1, so the icon in the album's tracks has moved from row 1 back to
    // row 0.
    EXPECT_FALSE(tracks.topLevelItem(0)->icon(0).isNull());
    EXPECT_TRUE(tracks.topLevelItem(1)->icon(0).isNull());

    // No playing list: the tick stops quietly.
    m_pHost->SetMissing("HostGetCurrentPlaylist");
    m_pPane->BalloonTick(QPoint(0, 0), false);
    EXPECT_EQ(now.topLevelItemCount(), 2);
}

// The playing list entries are read while the controller's playing-list
// lock is held: another thread cannot take it at that moment.
class CLockProbeHost : public CScriptedHost {
public:
    // Passes every call on to the scripted list and, on each GetFile, notes whether the lock was
    // held. The caller sees the same entries as without the probe.
    class Playlist : public MJCurrentPlaylist {
    public:
        // The vector is borrowed and belongs to the host, which must outlive the list objects it
        // hands out.
        explicit Playlist(MJCurrentPlaylistPtr p, std::vector<bool>* pvec) : m_p(std::move(p)), m_pvec(pvec) {}
        std::int32_t GetPosition() override { return m_p->GetPosition(); }
        void SetPosition(std::int32_t n) override { m_p->SetPosition(n); }
        std::int32_t GetCount() override { return m_p->GetCount(); }
        MJFilePtr GetFile(std::int32_t n) override
        {
            // The attempt has to come from another thread, because trying a lock the calling
            // thread already holds says nothing useful. The async policy guarantees a thread of
            // its own.
            auto fut = std::async(std::launch::async, [] {
                const bool bFree = Main().m_csPlaylist.try_lock();
                // A lock that was free has now been taken by the probe and must be given back on
                // the same thread, or the pane would block on it later.
                if (bFree)
                    Main().m_csPlaylist.unlock();
                return bFree;
            });
            // Getting the result waits for the probe to finish. As try_lock never blocks, this
            // wait cannot deadlock with the caller holding the lock. The result is inverted, so
            // true means held.
            m_pvec->push_back(!fut.get());
            return m_p->GetFile(n);
        }
        void Clear() override { m_p->Clear(); }
        bool AddFile(const std::string& s, std::int32_t n) override { return m_p->AddFile(s, n); }

    private:
        MJCurrentPlaylistPtr m_p;
        std::vector<bool>* m_pvec;
    };
    MJCurrentPlaylistPtr GetCurrentPlaylist() override
    {
        // Each call returns a new wrapper, and all of them write to the one vector, so the results
        // of a whole tick end up together.
        return std::make_shared<Playlist>(CScriptedHost::GetCurrentPlaylist(), &m_vecHeld);
    }
    // One entry for each GetFile, in the order of the calls: true if the lock was held at that
    // moment.
    std::vector<bool> m_vecHeld;
};

TEST_F(PaneDetailsTest, PlayingListIsReadUnderTheLock)
{
    auto pHost = std::make_shared<CLockProbeHost>();
    // The tracks still point at files of the fixture's host. They are given files of the probing
    // host before it is put in place, so that tracks and playing list speak of the same host.
    for (auto& [lId, pTrack] : g_mapTracks) {
        CScriptedFileData data;
        data.strFilename = pTrack->m_strFilename;
        pTrack->m_pMJFile = pHost->AddFile(data);
    }
    Main().m_pMJHost = pHost;
    pHost->SetPlaylist({m_pA->m_mapTracks.begin()->second->m_strFilename, m_pC->m_mapTracks.begin()->second->m_strFilename}, 0);
    m_pPane->BalloonTick(QPoint(0, 0), false);
    ASSERT_GE(pHost->m_vecHeld.size(), 3u);  // the playing entry, then both rows
    // A single read without the lock is a failure, so every entry is checked and not just the
    // first.
    for (bool bHeld : pHost->m_vecHeld)
        EXPECT_TRUE(bHeld);
    EXPECT_EQ(m_pPane->m_plvwPlayingNow->topLevelItemCount(), 2);
}

// One entry is a track of the database and one is not. Selecting works for the first alone, while
// playing works for both.
TEST_F(PaneDetailsTest, PlayingNowRowsSelectAndPlay)
{
    m_pHost->SetPlaylist({m_pB->m_mapTracks.begin()->second->m_strFilename, "/not/in/db.mp3"}, 0);
    m_pPane->ShowAlbumRegionView(ARV_PLAYINGNOW);
    EXPECT_EQ(m_pPane->m_pCaptionAlbum->GetText(), "Playing Now");
    SelectAlbum(m_pA);
    m_pPane->BalloonTick(QPoint(0, 0), false);
    QTreeWidget& now = *m_pPane->m_plvwPlayingNow;
    now.setCurrentItem(now.topLevelItem(0));
    // The caption names the album before the track here, because the playing list can mix albums.
    // In the album's own track list it gives the track name alone.
    EXPECT_EQ(m_pPane->m_pCaptionTrack->GetText(), "Track 1: Beta / Beta 1");
    // An entry not in the database shows nothing new.
    now.setCurrentItem(now.topLevelItem(1));
    EXPECT_EQ(m_pPane->m_pCaptionTrack->GetText(), "Track 1: Beta / Beta 1");

    m_pHost->ClearLog();
    // Starting an entry needs only its row number, so it works for the file that is not in the
    // database too.
    m_pPane->OnPlayingNowDoubleClick(now.topLevelItem(1));
    EXPECT_EQ(m_pHost->Position(), 1);
    EXPECT_FALSE(m_pHost->Log({"PlaybackPlay"}).empty());
}

TEST_F(PaneDetailsTest, BalloonNamesOnlyAlbumItemsOfTheTree)
{
    QTreeWidget* pTree = m_pPane->m_tvwLibrary.m_pTVW;
    CAlbumTree& tree = m_pPane->m_tvwLibrary;
    // Both levels are opened, because an item under a closed parent has no rectangle to point at.
    tree.m_hArtistRoot->setExpanded(true);
    QTreeWidgetItem* pArtist = Child(tree.m_hArtistRoot, "Ann");
    pArtist->setExpanded(true);
    QTreeWidgetItem* pAlbum = pArtist->child(0);
    auto at = [pTree](QTreeWidgetItem* pItem, int dx) {
        const QRect rc = pTree->visualItemRect(pItem);
        // Item rectangles are in viewport coordinates, but TreeAlbumAt expects a point of the tree
        // widget. The two differ by the frame and any header, so the point is mapped.
        return pTree->viewport()->mapTo(pTree, QPoint(rc.left() + dx, rc.center().y()));
    };
    EXPECT_EQ(CPaneAlbumDetails::TreeAlbumAt(pTree, at(pAlbum, 4)), m_pA);
    // An artist node is an item of the tree but stands for no single album, so the answer is null.
    EXPECT_EQ(CPaneAlbumDetails::TreeAlbumAt(pTree, at(pArtist, 4)), nullptr);
    // Far right of the label: empty row space names nothing.
    EXPECT_EQ(CPaneAlbumDetails::TreeAlbumAt(pTree, at(pAlbum, pTree->viewport()->width() - 30)), nullptr);
}

// Saves from one pane and reads in the next, then feeds a new pane with values written by hand,
// and last checks what it writes back.
TEST_F(PaneDetailsTest, SettingsRoundTrip)
{
    SelectTrackView(TDV_LYRICS);
    m_pPane->SetViewStyle(LVV_DETAILS);
    m_pPane->SaveSettings();
    MakePane();
    EXPECT_EQ(m_pPane->m_pcboTrackDetails->currentData().toInt(), TDV_LYRICS);
    EXPECT_EQ(m_pPane->m_plvwDetails->GetView(), LVV_DETAILS);
    // The splitter was not moved, so this is its default of 50 percent.
    EXPECT_DOUBLE_EQ(m_pPane->m_pSplitMain->GetPosition(), 50.0);
    EXPECT_EQ(m_pPane->GetViewStyle(), LVV_DETAILS);

    // Splitter positions are percentages of the pane.
    {
        CRegSettings reg;
        reg.SetRoot(Registry::Root::CurrentUser);
        ASSERT_TRUE(reg.SetKey(SETTINGS_ROOT "PaneAlbumDetails", true));
        reg.WriteDouble("SplitMain", 30.0);
        reg.WriteDouble("SplitDetails", 95.0);
    }
    MakePane();
    EXPECT_DOUBLE_EQ(m_pPane->m_pSplitMain->GetPosition(), 30.0);
    // 30 percent at x = 300 means that the pane is 1000 wide in this fixture.
    EXPECT_EQ(m_pPane->m_pSplitMain->geometry().x(), 300);
    // Out of the limits: placed at 80 percent.
    EXPECT_DOUBLE_EQ(m_pPane->m_pSplitDetails->GetPosition(), 80.0);
    // The stored 95 is held at 80, and with a pane 700 high that is y = 560.
    EXPECT_EQ(m_pPane->m_pSplitDetails->geometry().y(), 560);
    m_pPane->SaveSettings();
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    ASSERT_TRUE(reg.SetKey(SETTINGS_ROOT "PaneAlbumDetails", false));
    EXPECT_DOUBLE_EQ(reg.ReadDouble("SplitMain", 0.0), 30.0);
    // The position in use is saved, so the 95 has been replaced by 80. The default of 0.0 in the
    // call makes a missing value fail the check.
    EXPECT_DOUBLE_EQ(reg.ReadDouble("SplitDetails", 0.0), 80.0);
    // What is stored is the code of the view and not its index in the combo box.
    EXPECT_EQ(reg.ReadNumber("TrackDetailsCombo", -1), TDV_LYRICS);
}

TEST_F(PaneDetailsTest, DamagedSettingsFallBackToTheDefaultsAndAreWrittenBackSound)
{
    {
        CRegSettings reg;
        reg.SetRoot(Registry::Root::CurrentUser);
        ASSERT_TRUE(reg.SetKey(SETTINGS_ROOT "PaneAlbumDetails", true));
        // NaN compares false with everything, so a test for too small or too large would let it
        // through. It needs a check of its own before any limit is applied.
        reg.WriteDouble("SplitMain", std::numeric_limits<double>::quiet_NaN());
        reg.WriteDouble("SplitDetails", std::numeric_limits<double>::infinity());
        // This value is finite but far beyond any percentage. It falls back to the default of 50,
        // unlike the 95 of the test before, which is held at the limit of 80.
        reg.WriteDouble("SplitTracks", 1e300);
        // Neither this style nor the view code below exists, so the pane takes its defaults, the
        // tile view and the album image.
        reg.WriteNumber("ListviewStyle", 77);
        reg.WriteNumber("TrackDetailsCombo", -4);
    }
    MakePane();
    // The album details pane keeps its share of the width.
    EXPECT_DOUBLE_EQ(m_pPane->m_pSplitMain->GetPosition(), 50.0);
    EXPECT_EQ(m_pPane->m_pSplitMain->geometry().x(), 500);
    EXPECT_DOUBLE_EQ(m_pPane->m_pSplitDetails->GetPosition(), 50.0);
    EXPECT_DOUBLE_EQ(m_pPane->m_pSplitTracks->GetPosition(), 50.0);
    EXPECT_EQ(m_pPane->GetViewStyle(), LVV_TILE);
    EXPECT_EQ(m_pPane->m_pcboTrackDetails->currentData().toInt(), TDV_ALBUMIMAGE);
    m_pPane->SaveSettings();
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    ASSERT_TRUE(reg.SetKey(SETTINGS_ROOT "PaneAlbumDetails", false));
    // Saving writes the values in use, so the damaged ones are gone from the settings afterwards.
    EXPECT_DOUBLE_EQ(reg.ReadDouble("SplitMain", 0.0), 50.0);
    EXPECT_EQ(reg.ReadNumber("ListviewStyle", -1), LVV_TILE);
}

TEST_F(PaneDetailsTest, ResetEmptiesTreesAndLists)
{
    SelectAlbum(m_pA);
    // An album is selected beforehand, so that the list, the information and the caption all have
    // something to lose.
    m_pPane->Reset(0);
    EXPECT_EQ(m_pPane->m_tvwLibrary.m_pTVW->topLevelItemCount(), 0);
    EXPECT_EQ(m_pPane->m_plvwDetails->GetItemCount(), 0);
    EXPECT_TRUE(m_pPane->m_dqListed.empty());
    EXPECT_EQ(m_pPane->m_plvwAlbumInfo->topLevelItemCount(), 0);
    // The node belonged to the tree that has just been emptied, so a pointer kept here would lead
    // to a deleted item.
    EXPECT_EQ(m_pPane->m_tvwLibrary.m_hListedNode, nullptr);
    EXPECT_EQ(m_pPane->m_pCaption->GetText(), "Nothing Selected");
}

} // namespace

// "Go To Directory" says why a folder did not open: one that is gone, and
// one no program of the desktop opens (offscreen there is none).
TEST(GoToDirectory, AFolderThatDoesNotOpenIsSaidWithItsReason)
{
    std::vector<std::string> vecMessages;
    // The handler answers in place of a message box and keeps the texts. It refers to the local
    // vector, so it must not stay installed after this test.
    MessageBox::Handler previous = MessageBox::SetHandler([&](const MessageBox::Request& request) {
        vecMessages.push_back(request.strText);
        return MessageBox::IDOK;
    });
    QTemporaryDir dir;
    // A path inside the temporary directory that is never created, whereas the directory itself
    // exists.
    const std::string strGone = dir.filePath("gone").toStdString();
    const std::string strThere = dir.path().toStdString();
    PaneCommands::GoToAlbumFolder(strGone);
    PaneCommands::GoToAlbumFolder(strThere);
    // The former handler is put back before the first assert, because a failing assert leaves the
    // function at once and would skip this line.
    MessageBox::SetHandler(previous);
    ASSERT_EQ(vecMessages.size(), 2u);
    EXPECT_EQ(vecMessages[0], "Could not open the folder " + strGone + ": No such file or directory");
    // Here the folder exists, so the reason is the desktop and not the file system. The message
    // tells the user which program would help.
    EXPECT_EQ(vecMessages[1], "Could not open the folder " + strThere +
                                  ": no program of the desktop opens it (xdg-open from xdg-utils does)");
}
