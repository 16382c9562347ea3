// The album list control: views, cell sizes, sorting, selection, the empty
// message, caption layout, colours, notifications and picture arrival.

#include "ViewsListFixture.h"

#include "artwork/ArtworkState.h"
#include "core/SkinColours.h"
#include "views/AlbumListCtrl.h"
#include "artwork/ArtworkService.h"
#include "views/AlbumTree.h"
#include "tokens/TokenParser.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTreeView>

#include <algorithm>
#include <chrono>
#include <set>

namespace {

// Gives the list tests a fresh, empty album list control of 900 by 600 on top of the shared views
// fixture. A test adds albums, hands them over with SetAlbums(AllAlbums()), drives the control by
// calls, clicks or keys, and reads the result back from its accessors, its model or the pixels it
// paints. The helpers read m_dqAlbums or the selection, so they show the state after sorting, not
// the order in which albums were added.
class AlbumListCtrlTest : public ViewsListTest {
protected:
    void SetUp() override
    {
        ViewsListTest::SetUp();
        m_pCtrl = std::make_unique<CAlbumListCtrl>(nullptr, IDC_OVERVIEW_LIST);
        m_pCtrl->InitColumns();
        m_pCtrl->resize(900, 600);
    }
    void TearDown() override
    {
        // The control keeps raw CAlbum pointers in m_dqAlbums, so it goes before the base fixture
        // is torn down, the reverse of SetUp. Left to the fixture's destructor, the unique_ptr
        // would release it only after TearDown had finished.
        m_pCtrl.reset();
        ViewsListTest::TearDown();
    }

    // Albums with distinct names, artists and years in a scrambled order.
    void AddYears(const std::vector<int>& vecYears)
    {
        int i = 0;
        for (int nYear : vecYears) {
            // The increment here comes before the artist is formed on the next line, so the first
            // album is "Album 0" by "Artist Y" and the second "Album 1" by "Artist X". Artists
            // therefore run backwards while album names run forwards, which makes an artist sort
            // visible. The letters last for 25 albums; after 'A' the character is no longer a
            // letter.
            const std::string s = std::to_string(i++);
            AddAlbum({"Album " + s, "Artist " + std::string(1, char('Z' - i)), "Rock", nYear});
        }
    }

    // Returns the column's sort values in the present list order, so a comparison with a literal
    // vector checks the order and the values at once.
    std::vector<std::int32_t> ColumnNumbers(int nColumn) const
    {
        std::vector<std::int32_t> vec;
        for (CAlbum* p : m_pCtrl->m_dqAlbums)
            vec.push_back(static_cast<std::int32_t>(AlbumColumnNumber(*p, nColumn)));
        return vec;
    }

    // Puts the selected albums in a set of pointers, which drops their order. Two results can then
    // be compared across a sort that has moved the rows.
    std::set<CAlbum*> SelectedSet() const
    {
        std::deque<CAlbum*> dq;
        m_pCtrl->GetSelectedAlbums(dq);
        return {dq.begin(), dq.end()};
    }

    std::unique_ptr<CAlbumListCtrl> m_pCtrl;
};

TEST_F(AlbumListCtrlTest, ViewCodesAndGetView)
{
    struct Case { int nCode; int nView; bool bIcon; bool bTile; };
    // The code passed in and the view read back are not one to one: code 2 reads back as 3, and
    // both 2 and 3 end in the tile view. Code 1 must leave both flags false, which is how the
    // details view is told apart.
    const Case aCases[] = {{0, 0, true, false}, {1, 1, false, false}, {2, 3, false, true}, {3, 3, false, true}};
    for (const Case& c : aCases) {
        m_pCtrl->SetView(c.nCode);
        EXPECT_EQ(m_pCtrl->GetView(), c.nView) << c.nCode;
        EXPECT_EQ(m_pCtrl->m_bIconView, c.bIcon) << c.nCode;
        EXPECT_EQ(m_pCtrl->m_bTileView, c.bTile) << c.nCode;
        // Icons and tiles share one widget, so whatever is not details expects IconView(). The
        // cast gives both arms of the conditional a common pointer type.
        QAbstractItemView* pExpected = c.nView == LVV_DETAILS ? static_cast<QAbstractItemView*>(m_pCtrl->DetailsView())
                                                              : m_pCtrl->IconView();
        EXPECT_EQ(m_pCtrl->CurrentView(), pExpected) << c.nCode;
    }
}

TEST_F(AlbumListCtrlTest, CellAndSpacingSizes)
{
    AddYears({2001, 2002, 2003});
    m_pCtrl->SetAlbums(AllAlbums());
    m_pCtrl->show();

    m_pCtrl->SetView(LVV_ICON);
    m_pCtrl->SetIconCaptionHeight(50);
    // With the 100 pixel pictures the width is 100 + 10 and the height 100 + 50 + 15, where 50 is
    // the caption height just set. The spacing adds 10 in both directions, giving 120 by 175, and
    // the view's grid has to agree with it.
    EXPECT_EQ(m_pCtrl->CellSize(), QSize(110, 165));
    EXPECT_EQ(m_pCtrl->ItemSpacing(), QSize(120, 175));
    EXPECT_EQ(m_pCtrl->IconView()->gridSize(), QSize(120, 175));
    // Items sit one spacing apart and are one cell big.
    const QRect rc0 = m_pCtrl->GetItemRect(0);
    const QRect rc1 = m_pCtrl->GetItemRect(1);
    EXPECT_EQ(rc0.size(), QSize(110, 165));
    EXPECT_EQ(rc1.left() - rc0.left(), 120);
    // Seven spacings of 120 fit in the 900 pixel control, so items 0 and 1 share the first row and
    // their distance is purely horizontal.
    EXPECT_EQ(rc1.top(), rc0.top());

    m_pCtrl->SetView(LVV_TILE);
    m_pCtrl->SetTileWidth(364);
    // The tile spacing is the tile plus 30 across and 7 down: 364 + 30 = 394 and 64 + 7 = 71. Two
    // such tiles take 788 of the 900 pixels, so item 1 is again beside item 0.
    EXPECT_EQ(m_pCtrl->ItemSpacing(), QSize(394, 71));
    EXPECT_EQ(m_pCtrl->GetItemRect(0).size(), QSize(364, 64));
    EXPECT_EQ(m_pCtrl->GetItemRect(1).left() - m_pCtrl->GetItemRect(0).left(), 394);

    // The caption height is kept for the next switch to icons.
    m_pCtrl->SetIconCaptionHeight(80);
    m_pCtrl->SetView(LVV_ICON);
    // The height set during tile view now counts: 100 + 80 + 15 = 195, and the grid is 10 more.
    EXPECT_EQ(m_pCtrl->CellSize(), QSize(110, 195));
    EXPECT_EQ(m_pCtrl->IconView()->gridSize(), QSize(120, 205));

    // New thumbnails of 75 by 75: the cells follow after RefreshImageLists.
    ArtworkSettings().m_nImageSizeIndex = 0;
    // Changing the size index alone is not enough. InitArtwork has to run with the new setting
    // before RefreshImageLists lets the control measure its pictures again.
    InitArtwork();
    m_pCtrl->RefreshImageLists();
    // Now 75 + 10 = 85 across and 75 + 80 + 15 = 170 down; the caption height of 80 survives the
    // change of picture size.
    EXPECT_EQ(m_pCtrl->CellSize(), QSize(85, 170));
    EXPECT_EQ(m_pCtrl->IconView()->gridSize(), QSize(95, 180));
    EXPECT_EQ(m_pCtrl->GetItemRect(0).size(), QSize(85, 170));
}

// Reads back the columns that InitColumns made in SetUp, before any album is added. The three
// tables are indexed by column number, so a new or moved column needs its entry at the same
// position in each of them, and the count of 16 has to follow.
TEST_F(AlbumListCtrlTest, InitColumnsHeadingsAlignmentsAndWidths)
{
    QHeaderView* pHeader = m_pCtrl->DetailsView()->header();
    ASSERT_EQ(m_pCtrl->Model()->columnCount(), 16);
    const char* aHeadings[] = {"Album", "Artist", "Num Tracks", "Duration", "Min Bitrate", "Max Bitrate",
                               "Bitrate Match", "Genre", "Year", "Type", "Rank", "Favourite", "New",
                               "Compilation", "Path", "Thumbnail"};
    // A value of -1 means no fixed width: the section is expected to be as wide as the header's
    // own size hint, which depends on the font and style of the machine.
    const int aWidths[] = {150, 150, -1, 100, -1, -1, -1, 120, 75, 75, 75, 75, 120, 120, 200, 200};
    // One letter for each column: L left, R right, C centred. Position 6, "Bitrate Match", is a C.
    const char aAlign[] = "LLRRRRCLRCRCRCLL";
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m_pCtrl->Model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(),
                  QString::fromLatin1(aHeadings[i]));
        // The mask removes the vertical part of the alignment, so the model may add a vertical
        // flag without failing the comparison.
        const auto nAlign = m_pCtrl->Model()->headerData(i, Qt::Horizontal, Qt::TextAlignmentRole)
                                .value<Qt::Alignment>() & Qt::AlignHorizontal_Mask;
        const Qt::Alignment nWant = aAlign[i] == 'L' ? Qt::AlignLeft : aAlign[i] == 'R' ? Qt::AlignRight
                                                                                       : Qt::AlignHCenter;
        EXPECT_EQ(nAlign, nWant) << i;
        const int nWidth = aWidths[i] > 0 ? aWidths[i] : pHeader->sectionSizeHint(i);
        EXPECT_EQ(pHeader->sectionSize(i), nWidth) << i;
    }
    EXPECT_EQ(m_pCtrl->GetItemCount(), 0);
}

TEST_F(AlbumListCtrlTest, DetailsTextsComeFromTheDisplayCache)
{
    CAlbum* p = AddAlbum({"", "Someone", "Jazz", 0, 3, AF_FAVOURITE | AF_COMPILATION});
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, hence "01:02:05" below. The empty name and
    // the year 0 given above are the values that have to turn into "(Unassigned)" and "No Year".
    p->m_lDuration = 3725;
    p->m_lMinBitrate = 128;
    m_pCtrl->SetAlbums(AllAlbums());
    m_pCtrl->SetView(LVV_DETAILS);
    auto text = [&](int c) { return m_pCtrl->Model()->index(0, c).data().toString().toStdString(); };
    EXPECT_EQ(text(0), "(Unassigned)");
    EXPECT_EQ(text(1), "Someone");
    EXPECT_EQ(text(2), "3");
    EXPECT_EQ(text(3), "01:02:05");
    EXPECT_EQ(text(6), "No");
    EXPECT_EQ(text(8), "No Year");
    EXPECT_EQ(text(11), "Yes");
    EXPECT_EQ(text(13), "Yes");
    // Checked after the texts have been read, when the album's display cache must be marked as
    // filled.
    EXPECT_TRUE(p->m_bDisplayValid);
    // Column 0 carries the small picture in details view.
    const QImage img = m_pCtrl->Model()->index(0, 0).data(Qt::DecorationRole).value<QImage>();
    EXPECT_EQ(img.size(), QSize(16, 16));
}

// A line break or tab in a tag is shown as a space everywhere the album is
// drawn: the caption keeps the template's lines, the details row and the
// tree one line; the record and the artwork patterns keep the value.
TEST_F(AlbumListCtrlTest, ControlCharactersInValuesAreShownAsSpaces)
{
    CAlbum* p = AddAlbum({"Blue\nNote", "Ann\tLee", "Jazz\r", 1999, 2});
    p->m_strAlbumPath = "/music/Blue\nNote";
    const std::vector<std::string> vecTile = SplitCaptionLines(ExpandAlbumTokens(DEFAULT_TILE_VIEW_TOKENS, *p));
    // If the line break inside the name or the path got through, the split would return more than
    // the template's four lines. The assertion also guards the access to vecTile[3].
    ASSERT_EQ(vecTile.size(), 4u);
    EXPECT_EQ(vecTile[0], "Ann Lee - Blue Note - 1999");
    EXPECT_EQ(vecTile[3], "  /music/Blue Note");
    EXPECT_EQ(SplitCaptionLines(ExpandAlbumTokens(DEFAULT_ICON_VIEW_TOKENS, *p)).size(), 3u);

    m_pCtrl->SetAlbums(AllAlbums());
    m_pCtrl->SetView(LVV_DETAILS);
    auto text = [&](int c) { return m_pCtrl->Model()->index(0, c).data().toString().toStdString(); };
    EXPECT_EQ(text(0), "Blue Note");
    EXPECT_EQ(text(1), "Ann Lee");
    // The carriage return becomes a space and is not trimmed, so the trailing space is part of the
    // expected text.
    EXPECT_EQ(text(7), "Jazz ");
    EXPECT_EQ(text(14), "/music/Blue Note");
    const AlbumTreeEntry entry(*p);
    EXPECT_EQ(entry.m_qstrAlbum.toStdString(), "Blue Note");
    EXPECT_EQ(entry.m_qstrArtist.toStdString(), "Ann Lee");
    EXPECT_EQ(entry.m_qstrGenre.toStdString(), "Jazz ");

    EXPECT_EQ(p->m_strName, "Blue\nNote");
    // A pattern for a picture file has to match the folder's real name on disk, so the line break
    // stays in the expanded path.
    EXPECT_EQ(ExpandArtworkTokens("<AlbumPath>/folder.jpg", *p, ""), "/music/Blue\nNote/folder.jpg");
}

TEST_F(AlbumListCtrlTest, SetAlbumsSortsAndSelectsTheFirst)
{
    AddYears({1990, 1970, 1980});
    // The column is set directly, without SortByColumn, because SetAlbums itself has to sort by
    // whatever column is current.
    m_pCtrl->m_nSortColumn = COL_YEAR;
    m_pCtrl->SetAlbums(AllAlbums());
    EXPECT_EQ(ColumnNumbers(COL_YEAR), (std::vector<std::int32_t>{1970, 1980, 1990}));
    EXPECT_EQ(m_pCtrl->GetItemCount(), 3);
    EXPECT_EQ(m_pCtrl->GetSelectedCount(), 1);
    EXPECT_EQ(m_pCtrl->GetFirstSelected(), 0);

    m_pCtrl->SetAlbums(std::vector<CAlbum*>{});
    EXPECT_EQ(m_pCtrl->GetItemCount(), 0);
    // An empty list has no selection, and -1 is the answer for that, not 0.
    EXPECT_EQ(m_pCtrl->GetFirstSelected(), -1);
}

TEST_F(AlbumListCtrlTest, HeadingClickSortsAscendingThenDescendingThenAnotherColumnAscending)
{
    AddYears({1995, 1971, 2010, 1988});
    m_pCtrl->SetAlbums(AllAlbums());
    m_pCtrl->SetView(LVV_DETAILS);
    m_pCtrl->show();
    QHeaderView* pHeader = m_pCtrl->DetailsView()->header();
    auto click = [&](int nColumn) {
        // Aims at the middle of the section, well away from its edges, where a press would start
        // resizing the column instead of sorting by it.
        const int x = pHeader->sectionViewportPosition(nColumn) + pHeader->sectionSize(nColumn) / 2;
        QTest::mouseClick(pHeader->viewport(), Qt::LeftButton, {}, QPoint(x, pHeader->height() / 2));
    };

    click(COL_YEAR);
    EXPECT_EQ(ColumnNumbers(COL_YEAR), (std::vector<std::int32_t>{1971, 1988, 1995, 2010}));
    EXPECT_TRUE(m_pCtrl->m_bSortAscending);
    // A second click on the same heading reverses the direction. The later click on another
    // heading has to start ascending again, although the list is descending at that point.
    click(COL_YEAR);
    EXPECT_EQ(ColumnNumbers(COL_YEAR), (std::vector<std::int32_t>{2010, 1995, 1988, 1971}));
    EXPECT_FALSE(m_pCtrl->m_bSortAscending);
    EXPECT_EQ(pHeader->sortIndicatorSection(), COL_YEAR);
    EXPECT_EQ(pHeader->sortIndicatorOrder(), Qt::DescendingOrder);

    click(COL_ARTIST);
    EXPECT_TRUE(m_pCtrl->m_bSortAscending);
    EXPECT_EQ(m_pCtrl->m_nSortColumn, COL_ARTIST);
    std::vector<std::string> vecArtists;
    for (CAlbum* p : m_pCtrl->m_dqAlbums)
        vecArtists.push_back(p->m_pArtist->m_strName);
    // The descending years leave the artists in the order W, Y, V, X, so this holds only if the
    // click on the artist heading really sorted the list.
    EXPECT_TRUE(std::is_sorted(vecArtists.begin(), vecArtists.end()));
    // The busy flag is global, so a sort that left it set would affect code outside this control.
    EXPECT_FALSE(g_bListBusy);
}

// Sorts by a call while tiles are shown, so no column heading is involved. Artist, genre and year
// are equal in the three albums, which leaves the New column to decide: b counts as 0 despite
// having the latest date, then c with 20230101, then a with 20240105.
TEST_F(AlbumListCtrlTest, SortByColumnWorksInEveryViewAndSortsNewByDate)
{
    AddAlbum({"a", "x", "g", 2000, 1, AF_NEW, 20240105});
    AddAlbum({"b", "x", "g", 2000, 1, 0, 20991231});  // not New: counts as 0
    AddAlbum({"c", "x", "g", 2000, 1, AF_NEW, 20230101});
    m_pCtrl->SetView(LVV_TILE);
    m_pCtrl->SetAlbums(AllAlbums());
    m_pCtrl->SortByColumn(COL_NEW);
    std::vector<std::string> vecNames;
    for (CAlbum* p : m_pCtrl->m_dqAlbums)
        vecNames.push_back(p->m_strName);
    EXPECT_EQ(vecNames, (std::vector<std::string>{"b", "c", "a"}));
}

// With a single album there is nothing to reorder, but the column and the direction still have to
// be recorded, as a later sort depends on them. The selection must stay and the busy flag must be
// clear on this path too.
TEST_F(AlbumListCtrlTest, OneItemSortChangesOnlyColumnAndDirection)
{
    AddYears({2000});
    m_pCtrl->SetAlbums(AllAlbums());
    CAlbum* pOnly = m_pCtrl->GetAlbumAt(0);
    m_pCtrl->SortByColumn(COL_YEAR);
    EXPECT_EQ(m_pCtrl->m_nSortColumn, COL_YEAR);
    EXPECT_TRUE(m_pCtrl->m_bSortAscending);
    m_pCtrl->SortByColumn(COL_YEAR);
    EXPECT_FALSE(m_pCtrl->m_bSortAscending);
    EXPECT_EQ(m_pCtrl->GetAlbumAt(0), pOnly);
    EXPECT_EQ(m_pCtrl->GetFirstSelected(), 0);
    EXPECT_FALSE(g_bListBusy);
}

TEST_F(AlbumListCtrlTest, SortKeepsExactlyTheSelectedAlbums)
{
    AddYears({1990, 1970, 1980, 2000, 1960, 2010, 1950});
    m_pCtrl->SetAlbums(AllAlbums());
    m_pCtrl->ClearSelection();
    // SetAlbums selects the first item, so the selection is cleared beforehand. With false as the
    // second argument SelectItem adds to the selection, and the three calls leave three albums
    // selected.
    m_pCtrl->SelectItem(1, false);
    m_pCtrl->SelectItem(4, false);
    m_pCtrl->SelectItem(5, false);
    const std::set<CAlbum*> setBefore = SelectedSet();
    ASSERT_EQ(setBefore.size(), 3u);

    // COL_YEAR comes twice to cover both the ascending and the descending sort. The selection has
    // to follow the albums and not the row numbers, which now hold other albums.
    for (int nColumn : {COL_YEAR, COL_YEAR, COL_ARTIST, COL_PATH}) {
        m_pCtrl->SortByColumn(nColumn);
        EXPECT_EQ(SelectedSet(), setBefore) << nColumn;
        EXPECT_EQ(m_pCtrl->GetSelectedCount(), 3) << nColumn;
    }
}

TEST_F(AlbumListCtrlTest, ViewSwitchKeepsSelectionAndScrollsItIntoView)
{
    for (int i = 0; i < 300; ++i)
        AddAlbum({"Album " + std::to_string(1000 + i), "Artist", "Rock", 2000});
    m_pCtrl->SetAlbums(AllAlbums());
    m_pCtrl->show();
    m_pCtrl->SetView(LVV_DETAILS);
    m_pCtrl->ClearSelection();
    m_pCtrl->SelectItem(250, true);
    // A second selected item shows that the view scrolls to the first one and that
    // GetSelectedAlbums returns the albums in list order.
    m_pCtrl->SelectItem(252, false);
    CAlbum* pFirst = m_pCtrl->GetAlbumAt(250);

    for (int nCode : {LVV_TILE, LVV_DETAILS, LVV_ICON}) {
        m_pCtrl->SetView(nCode);
        // Lets posted layout and scroll events run before item positions are read.
        QApplication::processEvents();
        std::deque<CAlbum*> dq;
        ASSERT_EQ(m_pCtrl->GetSelectedAlbums(dq), 2) << nCode;
        EXPECT_EQ(dq.front(), pFirst) << nCode;
        // The first selected item is inside the visible area.
        const QRect rcItem = m_pCtrl->GetItemRect(250);
        QAbstractItemView* pView = m_pCtrl->CurrentView();
        // GetItemRect works in the control's coordinates, so the viewport's rectangle is mapped to
        // the same system before the two are compared. An item that is only partly visible passes.
        const QRect rcVisible(pView->viewport()->mapTo(m_pCtrl.get(), QPoint(0, 0)), pView->viewport()->size());
        EXPECT_TRUE(rcVisible.intersects(rcItem)) << nCode;
    }
    // Both views share one selection model.
    EXPECT_EQ(m_pCtrl->IconView()->selectionModel(), m_pCtrl->DetailsView()->selectionModel());
}

TEST_F(AlbumListCtrlTest, LookupsAndClearItems)
{
    AddYears({1, 2, 3});
    m_pCtrl->SetAlbums(AllAlbums());
    CAlbum* p = m_pCtrl->GetAlbumAt(2);
    EXPECT_EQ(m_pCtrl->FindAlbum(p), 2);
    EXPECT_EQ(m_pCtrl->FindAlbum(nullptr), -1);
    // A try block is used because the message matters as well as the type. The valid positions are
    // 0 to 2, so 3 is the first one out of range; an exception of another type would not be caught
    // here and would fail the test.
    try {
        m_pCtrl->GetAlbumAt(3);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid deque<T> subscript");
    }
    m_pCtrl->ClearItems();
    EXPECT_EQ(m_pCtrl->GetItemCount(), 0);
    EXPECT_EQ(m_pCtrl->m_dqAlbums.size(), 3u);  // the albums stay until SetAlbums
    EXPECT_EQ(m_pCtrl->GetSelectedCount(), 0);
}

// Pixels of the text colour in the viewport, by row range.
int TextPixels(const QImage& img, int yFrom, int yTo)
{
    int n = 0;
    // The background is sampled at the bottom-left pixel, and whatever differs from it is counted,
    // including the blended edges of letters. That corner must therefore be free of drawing. The
    // row range is clamped to the image and excludes yTo.
    const QRgb clrBack = img.pixel(0, img.height() - 1);
    for (int y = std::max(0, yFrom); y < std::min(img.height(), yTo); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != clrBack)
                ++n;
    return n;
}

TEST_F(AlbumListCtrlTest, EmptyListShowsTheMessageInEveryView)
{
    m_pCtrl->show();
    for (int nCode : {LVV_ICON, LVV_DETAILS, LVV_TILE}) {
        m_pCtrl->SetView(nCode);
        QWidget* pViewport = m_pCtrl->CurrentView()->viewport();
        const QImage img = pViewport->grab().toImage();
        // Nothing in the first 10 pixels, the text below them.
        EXPECT_EQ(TextPixels(img, 0, 10), 0) << nCode;
        EXPECT_GT(TextPixels(img, 10, 40), 20) << nCode;
    }
    // With items there is no message.
    AddYears({1});
    m_pCtrl->SetAlbums(AllAlbums());
    m_pCtrl->SetView(LVV_DETAILS);
    const QImage img = m_pCtrl->CurrentView()->viewport()->grab().toImage();
    EXPECT_EQ(TextPixels(img, img.height() / 2, img.height()), 0);
}

TEST(AlbumListCaption, SplitDropsEmptyLines)
{
    EXPECT_EQ(SplitCaptionLines("A\r\n\r\nB"), (std::vector<std::string>{"A", "B"}));
    // Carriage returns and line feeds both end a line, in any order, and the empty pieces between,
    // before or after them vanish. The ampersand further down is plain text and must not be taken
    // as a shortcut marker.
    EXPECT_EQ(SplitCaptionLines("\n\rA\rB\n"), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(SplitCaptionLines("").empty());
    EXPECT_EQ(SplitCaptionLines("&x"), (std::vector<std::string>{"&x"}));
}

TEST(AlbumListCaption, LayoutBoldFirstLineEllipsisAndCentring)
{
    QFont fntNormal;
    fntNormal.setPixelSize(12);
    QFont fntBold = fntNormal;
    fntBold.setBold(true);
    const std::vector<std::string> vecLines = {std::string(200, 'W'), "B"};
    // The caption runs from x = 8 to 105 and from y = 111 to 165, without centring. That leaves 97
    // pixels, far too few for 200 letters W, so the first line must be cut and end in an ellipsis.
    const auto lines = LayoutCaptionLines(vecLines, fntNormal, fntBold, 8, 105, 111, 165, false);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].bBold);
    EXPECT_FALSE(lines[1].bBold);
    EXPECT_TRUE(lines[0].strText.endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(fntBold).horizontalAdvance(lines[0].strText), 97);
    EXPECT_EQ(lines[0].rc.top(), 111);
    // The step down is the height of the bold font, since the line above is the bold one.
    EXPECT_EQ(lines[1].rc.top(), 111 + QFontMetrics(fntBold).height());
    EXPECT_EQ(lines[1].rc.left(), 8);

    // Centred: each line moves right by half the space it leaves.
    const auto centred = LayoutCaptionLines({"B"}, fntNormal, fntBold, 8, 108, 0, 100, true);
    const int nWidth = QFontMetrics(fntBold).horizontalAdvance("B");
    // The space is 108 - 8 = 100 wide. A letter 10 pixels wide would leave 90 and start at 8 + 45
    // = 53. The bold font is measured because a single line is also the first line.
    EXPECT_EQ(centred[0].rc.left(), 8 + (100 - nWidth) / 2);

    // Lines that would start below the limit are left out.
    EXPECT_EQ(LayoutCaptionLines({"A", "B", "C"}, fntNormal, fntBold, 0, 50, 0, 1, false).size(), 1u);
}

TEST(AlbumListColours, ByItemState)
{
    const QPalette pal = QGuiApplication::palette();
    auto colour = [](SkinColour c) { return QColor(SkinRed(c), SkinGreen(c), SkinBlue(c)); };
    const QColor clrText = colour(GetTreeTextColor());
    // An unusual colour, so that finding it in the result shows that the caller's list colour was
    // passed through.
    const QColor clrList(1, 2, 3);
    struct Case { AlbumItemState state; QColor clrBack; QColor clrText; };
    // The flags are read by position. Without the first one the list's own colours apply. With it,
    // the second gives the skin's selection colours, the third or fourth gives the system
    // highlight, and the first alone gives the face colour with normal text.
    const Case aCases[] = {
        {{false, false, true, false}, clrList, clrText},
        {{true, true, false, false}, colour(GetSelectedBackColor()), colour(GetSelectedTextColor())},
        {{true, false, true, false}, pal.color(QPalette::Active, QPalette::Highlight),
         pal.color(QPalette::Active, QPalette::HighlightedText)},
        {{true, false, false, true}, pal.color(QPalette::Active, QPalette::Highlight),
         pal.color(QPalette::Active, QPalette::HighlightedText)},
        {{true, false, false, false}, colour(GetFaceColor()), clrText},
    };
    for (const Case& c : aCases) {
        const AlbumItemColours colours = AlbumItemColoursFor(c.state, clrList);
        EXPECT_EQ(colours.clrBack, c.clrBack);
        EXPECT_EQ(colours.clrText, c.clrText);
    }
}

TEST_F(AlbumListCtrlTest, IconItemPaintsPictureEdgeAndBoldFirstLine)
{
    Core().m_strIconViewTokens = "A\r\n\r\nB";
    AddYears({2000});
    m_pCtrl->SetIconCaptionHeight(50);
    m_pCtrl->SetView(LVV_ICON);
    m_pCtrl->SetAlbums(AllAlbums());
    // SetAlbums has selected the only item, and a selected item gets other colours, so the
    // selection is removed before pixels are compared.
    m_pCtrl->ClearSelection();
    m_pCtrl->show();
    const QRect rc = m_pCtrl->GetItemRect(0);
    const QImage img = m_pCtrl->grab(rc).toImage();
    ASSERT_EQ(img.size(), QSize(110, 165));
    // The default picture fills (5, 5) to (104, 104); the caption lines
    // start at y = 111: the bold 'A', then 'B' under it.
    const QImage picture = GetArtworkImage(ArtworkList::Large, GetDefaultImageIndex());
    // The picture starts at (5, 5) in the cell, so cell pixel (50, 50) is picture pixel (45, 45).
    EXPECT_EQ(img.pixel(50, 50), picture.pixel(45, 45));
    // This point lies left of the caption's first column at 8 and near the bottom of the cell, so
    // it gives the plain background against which ink is detected.
    const QRgb clrBack = img.pixel(1, 160);
    int nRowsWithInk = 0;
    for (int y = 111; y < 165; ++y) {
        bool bInk = false;
        for (int x = 8; x < 105; ++x)
            bInk = bInk || img.pixel(x, y) != clrBack;
        nRowsWithInk += bInk;
    }
    EXPECT_GT(nRowsWithInk, 10);
    // The last row of the cell must stay blank over the full width: two caption lines end well
    // above it.
    for (int x = 0; x < 110; ++x)
        EXPECT_EQ(img.pixel(x, 164), clrBack);
}

TEST_F(AlbumListCtrlTest, NotificationsAndTheContextMenuKey)
{
    AddYears({1, 2, 3});
    m_pCtrl->SetView(LVV_ICON);
    m_pCtrl->SetAlbums(AllAlbums());
    m_pCtrl->show();
    QSignalSpy spyKey(m_pCtrl.get(), &CAlbumListCtrl::ListKeyDown);
    QSignalSpy spyRight(m_pCtrl.get(), &CAlbumListCtrl::RightClick);
    QSignalSpy spyMove(m_pCtrl.get(), &CAlbumListCtrl::ListMouseMove);
    QWidget* pViewport = m_pCtrl->CurrentView()->viewport();

    // Nothing selected: the key notification only.
    m_pCtrl->ClearSelection();
    QTest::keyClick(m_pCtrl->CurrentView(), Qt::Key_Menu);
    EXPECT_EQ(spyKey.count(), 1);
    EXPECT_EQ(spyRight.count(), 0);

    // One selected: the right click 30 pixels inside its bottom-right corner.
    m_pCtrl->SelectItem(1, true);
    // The key now causes both notifications. The right click is made up by the control from the
    // item's rectangle, since a key has no mouse position: in a cell 110 wide the point is 80 from
    // the left.
    QTest::keyClick(m_pCtrl->CurrentView(), Qt::Key_Menu);
    EXPECT_EQ(spyKey.count(), 2);
    ASSERT_EQ(spyRight.count(), 1);
    const QRect rc = m_pCtrl->GetItemRect(1);
    // Taking the entry out empties the spy, so the count of 1 after the mouse press further down
    // belongs to that press alone.
    const QPoint pt = spyRight.takeFirst().at(0).toPoint();
    EXPECT_EQ(pt, rc.topLeft() + QPoint(rc.width() - 30, rc.height() - 30));
    EXPECT_EQ(m_pCtrl->HitTest(pt), 1);

    QTest::mouseMove(pViewport, QPoint(20, 20));
    ASSERT_GE(spyMove.count(), 1);
    // The move happens in viewport coordinates but is reported in those of the control, as with
    // the other points here. The last entry is compared because more than one move may have been
    // delivered.
    EXPECT_EQ(spyMove.last().at(0).toPoint(), pViewport->mapTo(m_pCtrl.get(), QPoint(20, 20)));

    // A right press selects the item under it, then reports the point.
    m_pCtrl->ClearSelection();
    const QRect rc2 = m_pCtrl->GetItemRect(2);
    // The item's rectangle is in control coordinates and the press goes to the viewport, so the
    // point is mapped the other way.
    QTest::mousePress(pViewport, Qt::RightButton, {}, pViewport->mapFrom(m_pCtrl.get(), rc2.center()));
    ASSERT_EQ(spyRight.count(), 1);
    EXPECT_EQ(m_pCtrl->GetFirstSelected(), 2);
    EXPECT_EQ(m_pCtrl->HitTest(spyRight.first().at(0).toPoint()), 2);
}

TEST_F(AlbumListCtrlTest, OnlyAlbumsDrawnWithoutTheirPictureAreRepaintedWhenItArrives)
{
    AddYears({1, 2});
    m_pCtrl->SetAlbums(AllAlbums());
    m_pCtrl->show();
    // The loader is stopped with background loading on: requests are refused.
    StopBackgroundLoading();
    // Sets the recorded time back to 0, the value that stands for no complete screen yet, so that
    // earlier paints do not count.
    ResetFirstCompleteScreenTime();
    // Painting is what marks an album as waiting: grab() draws the items at once, and the two
    // albums drawn without their picture are remembered.
    m_pCtrl->grab();
    CAlbum* p0 = m_pCtrl->GetAlbumAt(0);
    CAlbum* p1 = m_pCtrl->GetAlbumAt(1);
    EXPECT_TRUE(m_pCtrl->HasPendingPicture(p0));
    EXPECT_TRUE(m_pCtrl->HasPendingPicture(p1));
    EXPECT_EQ(FirstCompleteScreenTime(), 0) << "a screen without its pictures counted as complete";

    Artwork().m_bStop = false;
    // The index is stored before the notification, so that the repaint it leads to finds the
    // picture. The notification names p0 alone, and p1 must go on waiting.
    p0->m_nImageIndex = GetDefaultImageIndex();
    NotifyAlbumPictureArrived(p0);
    EXPECT_FALSE(m_pCtrl->HasPendingPicture(p0));
    EXPECT_TRUE(m_pCtrl->HasPendingPicture(p1));
    m_pCtrl->grab();
    EXPECT_EQ(FirstCompleteScreenTime(), 0) << "one picture of two is not a complete screen";
    p1->m_nImageIndex = GetDefaultImageIndex();
    NotifyAlbumPicturesArrived();
    EXPECT_FALSE(m_pCtrl->HasPendingPicture(p1));
    // The moment the start-up timing reads: the first paint with all in.
    const auto tBefore = std::chrono::steady_clock::now().time_since_epoch();
    m_pCtrl->grab();
    const std::int64_t nScreen = FirstCompleteScreenTime();
    // The time is taken just before the paint, on the steady clock in nanoseconds. A recorded
    // value that is not earlier shows that this paint, and none of the incomplete ones, set it.
    EXPECT_GE(nScreen, std::chrono::duration_cast<std::chrono::nanoseconds>(tBefore).count());
    m_pCtrl->grab();
    EXPECT_EQ(FirstCompleteScreenTime(), nScreen) << "only the first complete screen counts";
}

// While pictures are not loaded (the loader stopped, requests refused), an
// album with artwork shows the neutral placeholder, not the "no cover"
// default picture; an album without artwork shows the default picture.
TEST_F(AlbumListCtrlTest, APictureNotLoadedYetIsAPlaceholderNotTheDefaultPicture)
{
    CAlbum* pCover = AddAlbum({"A With Cover", "Ann", "Jazz", 1999, 2, AF_ARTWORK});
    pCover->m_strImagePath = "/music/Ann/folder.jpg";
    CAlbum* pNone = AddAlbum({"B Without", "Bo", "Jazz", 1999, 2});
    Core().m_strIconViewTokens = "x";
    m_pCtrl->SetIconCaptionHeight(50);
    m_pCtrl->SetView(LVV_ICON);
    m_pCtrl->SetAlbums(AllAlbums());
    m_pCtrl->ClearSelection();
    m_pCtrl->show();
    StopBackgroundLoading();
    // A negative index means that no picture is loaded. The test needs this state, and it needs
    // the album with a cover at position 0, which the next assertion checks.
    ASSERT_LT(GetAlbumImageIndex(pCover), 0);
    ASSERT_EQ(m_pCtrl->GetAlbumAt(0), pCover);

    // Both pictures are converted to one format, as the grabbed cell is below, so that the
    // comparisons depend on pixels and not on how they are stored.
    const QImage placeholder = GetArtworkPlaceholder(ArtworkList::Large).convertToFormat(QImage::Format_RGB32);
    const QImage defaultPicture =
        GetArtworkImage(ArtworkList::Large, GetDefaultImageIndex()).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(placeholder.size(), defaultPicture.size());
    // If the two pictures were equal, the comparisons below could not tell which one was drawn.
    ASSERT_NE(placeholder, defaultPicture);
    // The placeholder is one flat tone: no note, no picture.
    EXPECT_EQ(placeholder.pixel(10, 10), placeholder.pixel(placeholder.width() / 2, placeholder.height() / 2));

    auto drawnPicture = [&](int nItem) {
        const QRect rc = m_pCtrl->GetItemRect(nItem);
        // Cuts the picture out of the grabbed cell, leaving out the 5 pixel edge at the left and
        // top.
        return m_pCtrl->grab(rc).toImage().copy(5, 5, placeholder.width(), placeholder.height())
            .convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_EQ(drawnPicture(0), placeholder);
    EXPECT_EQ(drawnPicture(1), defaultPicture);
    EXPECT_TRUE(m_pCtrl->HasPendingPicture(pCover));

    // Tile and details views take the same rule from their own lists.
    EXPECT_EQ(AlbumListPicture(pCover, ArtworkList::Medium, nullptr), GetArtworkPlaceholder(ArtworkList::Medium));
    EXPECT_EQ(AlbumListPicture(pNone, ArtworkList::Small, nullptr),
              GetArtworkImage(ArtworkList::Small, GetDefaultImageIndex()));
    EXPECT_NE(GetArtworkPlaceholder(ArtworkList::Small), GetArtworkImage(ArtworkList::Small, GetDefaultImageIndex()));
}

TEST_F(AlbumListCtrlTest, SharpAtDevicePixelRatioTwo)
{
    Core().m_strIconViewTokens = "Caption";
    AddYears({1});
    m_pCtrl->SetView(LVV_ICON);
    m_pCtrl->SetAlbums(AllAlbums());
    m_pCtrl->show();
    const QRect rc = m_pCtrl->GetItemRect(0);
    // Twice the pixels with a ratio of 2 cover the same logical area, so the control paints in its
    // usual coordinates while the drawing has twice the detail.
    QImage img(rc.size() * 2, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2.0);
    img.fill(Qt::white);
    m_pCtrl->render(&img, QPoint(), QRegion(rc));
    // Text edges land on device pixels: at 2x there are rows of ink that a
    // 1x rendering scaled up could not have (odd device rows differing from
    // the even row above them).
    int nDiffering = 0;
    // The caption starts at logical row 111, which is device row 222. Each even row is compared
    // with the odd row under it; a drawing merely doubled in size would have equal pairs and a
    // count of 0.
    for (int y = 2 * 111; y + 1 < img.height() && y < 2 * 140; y += 2)
        for (int x = 16; x < 2 * 100; ++x)
            nDiffering += img.pixel(x, y) != img.pixel(x, y + 1);
    EXPECT_GT(nDiffering, 0);
}

TEST_F(AlbumListCtrlTest, PicturesKeepEveryDevicePixelAtRatioTwo)
{
    // A cover of 1-pixel black and white squares, as many pixels as the
    // 100x100 large list has at ratio 2.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage checker(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            checker.setPixel(x, y, (x + y) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const QString strPath = dir.filePath(QStringLiteral("checker.png"));
    ASSERT_TRUE(checker.save(strPath));
    AddYears({1});
    g_mapAlbums.begin()->second->m_strImagePath = strPath.toStdString();
    ArtworkSettings().m_bBackgroundLoading = false;  // pictures are asked for when drawn

    struct Case { int nView; ArtworkList list; QPoint ptPicture; int nSize; };
    const Case aCases[] = {
        {LVV_ICON, ArtworkList::Large, QPoint(5, 5), 100},
        {LVV_TILE, ArtworkList::Medium, QPoint(0, 0), 64},
    };
    for (qreal r : {1.0, 2.0}) {
        // The picture lists are made for one ratio, so they are freed, the ratio is changed and
        // they are built again, in that order.
        FreeArtwork();
        SetArtworkDevicePixelRatio(r);
        InitArtwork();
        CAlbum* pAlbum = g_mapAlbums.begin()->second.get();
        // The index from the previous round refers to lists that have been freed. Resetting it to
        // -1 makes the next paint ask for the picture again.
        pAlbum->m_nImageIndex = -1;
        for (const Case& c : aCases) {
            m_pCtrl->SetView(c.nView);
            m_pCtrl->RefreshImageLists();
            m_pCtrl->SetAlbums(AllAlbums());
            m_pCtrl->ClearSelection();
            m_pCtrl->show();
            const QRect rc = m_pCtrl->GetItemRect(0);
            QImage img(rc.size() * r, QImage::Format_RGB32);
            img.setDevicePixelRatio(r);
            // Red occurs nowhere in the black and white cover, so picture pixels left unpainted
            // fail the comparison.
            img.fill(Qt::red);
            m_pCtrl->render(&img, QPoint(), QRegion(rc));
            // The first paint asked for the picture; once the service has
            // it, the next paint draws it.
            ASSERT_TRUE(ArtworkService::Instance().WaitIdle(20000));
            img.fill(Qt::red);
            m_pCtrl->render(&img, QPoint(), QRegion(rc));
            const QImage picture = GetArtworkImage(c.list, pAlbum->m_nImageIndex);
            const int n = static_cast<int>(r);
            // Sizes are in device pixels: at ratio 2 the large picture is 200 by 200 and the
            // medium one 128 by 128.
            ASSERT_EQ(picture.size(), QSize(c.nSize, c.nSize) * n) << r << " view " << c.nView;
            // The list's pixels reach the screen as they are: no scaling
            // down and up on the way.
            int nSame = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    nSame += img.pixel(c.ptPicture.x() * n + x, c.ptPicture.y() * n + y) == picture.pixel(x, y);
            EXPECT_EQ(nSame, picture.width() * picture.height()) << r << " view " << c.nView;
            // Only the large list at ratio 2 has the cover's own 200 by 200 pixels. In the other
            // cases the cover was scaled, and its squares need not survive.
            if (c.nView != LVV_ICON || n != 2)
                continue;
            // The large picture at ratio 2 is the cover itself: neighbours
            // in the grab alternate instead of blurring to grey.
            int nAlternating = 0;
            const int y = 2 * 50;
            // The picture covers device columns 10 to 209, as its offset of 5 is doubled. Those
            // 200 pixels form 199 neighbouring pairs, each a step between 0 and 255; blurring
            // would bring the difference below 200.
            for (int x = 10; x + 1 < 210; ++x)
                nAlternating += std::abs(qGray(img.pixel(x, y)) - qGray(img.pixel(x + 1, y))) > 200;
            EXPECT_EQ(nAlternating, 199);
        }
    }
}

} // namespace
