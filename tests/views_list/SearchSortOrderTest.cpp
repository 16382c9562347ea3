// The order of search results and sorts over a generated library with many
// equal keys: the overview's list must equal the plain rule (every album
// whose lower-cased artist, album or genre contains the lower-cased text, in
// id order, then ordered by the folded display text or the column's number,
// equal keys in id order in either direction), whichever way the result
// was reached: typed on from a longer text, erased back to a shorter one,
// or sorted from the table's orders or by folding texts at the sort.

#include "ViewsListFixture.h"

#include "platform/Text.h"
#include "views/AlbumListCtrl.h"
#include "views/PaneOverview.h"

#include <QtTest/QSignalSpy>

#include <algorithm>
#include <random>

namespace {

class SearchSortOrderTest : public ViewsListTest {
protected:
    void SetUp() override
    {
        ViewsListTest::SetUp();
        // Few distinct words in both cases and with non-ASCII letters, so
        // most keys are shared by many albums.
        const char* const aWords[] = {"River", "river", "RIVER", "Émile", "émile", "Straße", "STRASSE", "Blue",
                                      "blue night", "Night", "Ölmühle", "ölmühle", "Zebra", ""};
        const char* const aGenres[] = {"Rock", "rock", "Jazz", "Beat", "(Unassigned)", "Émigré"};
        std::mt19937 rng(7);
        auto pick = [&](auto& a) { return std::string(a[rng() % std::size(a)]); };
        for (int i = 0; i < 600; ++i) {
            AlbumSpec spec{pick(aWords), pick(aWords), pick(aGenres), 1990 + static_cast<int>(rng() % 4),
                           1 + static_cast<int>(rng() % 3)};
            spec.dwFlags = (rng() % 3 == 0 ? AF_FAVOURITE : 0) | (rng() % 4 == 0 ? AF_NEW : 0) |
                           (rng() % 5 == 0 ? AF_COMPILATION : 0);
            spec.lNewDate = spec.dwFlags & AF_NEW ? 20260101 + static_cast<int>(rng() % 3) : 0;
            CAlbum* p = AddAlbum(spec);
            p->m_lRank = static_cast<int>(rng() % 3);
            p->m_lMinBitrate = 128 + 64 * static_cast<int>(rng() % 2);
            p->m_lDuration = 60 * static_cast<int>(rng() % 4);
            p->m_strType = rng() % 2 ? "MP3" : "mp3";
            p->m_strImagePath = rng() % 2 ? "" : p->m_strAlbumPath + "/Cover.jpg";
        }
        m_pPane = std::make_unique<CPaneOverview>(nullptr);
        m_pPane->resize(800, 600);
        m_pPane->Refilter();
    }
    void TearDown() override
    {
        m_pPane.reset();
        ViewsListTest::TearDown();
    }

    // The rule, written out plainly.
    static std::vector<std::int32_t> Expected(const std::string& strText, int nColumn, bool bAscending)
    {
        const std::string strLower = Text::ToLower(strText);
        std::vector<CAlbum*> vec;
        for (auto& [lId, p] : g_mapAlbums) {
            if (strText.empty() || Text::ToLower(p->m_pArtist->m_strName).find(strLower) != std::string::npos ||
                Text::ToLower(p->m_strName).find(strLower) != std::string::npos ||
                Text::ToLower(p->m_strGenre).find(strLower) != std::string::npos)
                vec.push_back(p.get());
        }
        return SortedIds(vec, nColumn, bAscending);
    }

    // Stable from id order: equal keys stay in id order.
    static std::vector<std::int32_t> SortedIds(std::vector<CAlbum*> vec, int nColumn, bool bAscending)
    {
        if (IsNumericColumn(nColumn)) {
            std::stable_sort(vec.begin(), vec.end(), [&](CAlbum* a, CAlbum* b) {
                const std::int64_t na = AlbumColumnNumber(*a, nColumn), nb = AlbumColumnNumber(*b, nColumn);
                return bAscending ? na < nb : nb < na;
            });
        } else {
            auto key = [&](CAlbum* p) {
                FillDisplayTexts(*p);
                return Text::Fold(p->m_astrDisplay[static_cast<std::size_t>(nColumn)]);
            };
            std::stable_sort(vec.begin(), vec.end(), [&](CAlbum* a, CAlbum* b) {
                return bAscending ? key(a) < key(b) : key(b) < key(a);
            });
        }
        std::vector<std::int32_t> vecIds;
        for (CAlbum* p : vec)
            vecIds.push_back(p->m_lId);
        return vecIds;
    }

    std::vector<std::int32_t> ListIds() const
    {
        std::vector<std::int32_t> vec;
        CAlbumListCtrl& list = *m_pPane->m_plvwDetails;
        for (int i = 0; i < list.GetItemCount(); ++i)
            vec.push_back(list.GetAlbumAt(i)->m_lId);
        return vec;
    }

    void SortBy(int nColumn, bool bAscending)
    {
        CAlbumListCtrl& list = *m_pPane->m_plvwDetails;
        list.SortByColumn(nColumn);
        if (list.m_bSortAscending != bAscending)
            list.SortByColumn(nColumn);
    }

    std::unique_ptr<CPaneOverview> m_pPane;
};

TEST_F(SearchSortOrderTest, EveryColumnBothDirectionsAlongTypedAndErasedSearches)
{
    // Typed on, erased back, a text seen before, one that only a part of an
    // earlier text holds, and texts that match many or very few albums.
    const std::vector<std::string> vecTexts = {"", "r", "ri", "riv", "rive", "ri", "r", "", "ÉM", "émi", "é",
                                               "e", "ss", "straße", "blue n", "blue", "zz", "z", "", "ölm", ""};
    for (int nColumn = 0; nColumn < ALBUM_COLUMNS; ++nColumn) {
        for (bool bAscending : {true, false}) {
            m_pPane->ApplySearch("");
            SortBy(nColumn, bAscending);
            ASSERT_EQ(ListIds(), Expected("", nColumn, bAscending)) << "column " << nColumn;
            for (const std::string& strText : vecTexts) {
                m_pPane->ApplySearch(strText);
                ASSERT_EQ(ListIds(), Expected(strText, nColumn, bAscending))
                    << "column " << nColumn << (bAscending ? " ascending" : " descending") << ", text '"
                    << strText << "'";
            }
        }
    }
}

TEST_F(SearchSortOrderTest, AlbumsOutsideTheTableSortAsTheTableDoes)
{
    // Copies of the albums are not in the table: their texts are folded at
    // the sort. Both ways give the rule's order, for the whole table and
    // for small parts of it.
    std::vector<std::unique_ptr<CAlbum>> vecCopies;
    for (auto& [lId, p] : g_mapAlbums)
        vecCopies.push_back(std::make_unique<CAlbum>(*p));
    for (std::size_t nPart : {vecCopies.size(), std::size_t(40)}) {
        for (int nColumn = 0; nColumn < ALBUM_COLUMNS; ++nColumn) {
            for (bool bAscending : {false, true}) {
                std::vector<CAlbum*> vecTable, vecOutside;
                for (std::size_t i = 0; i < vecCopies.size(); i += vecCopies.size() / nPart) {
                    vecTable.push_back(FindAlbum(vecCopies[i]->m_lId));
                    vecOutside.push_back(vecCopies[i].get());
                }
                const std::vector<std::int32_t> vecExpected = SortedIds(vecTable, nColumn, bAscending);
                std::reverse(vecTable.begin(), vecTable.end());
                std::reverse(vecOutside.begin(), vecOutside.end());
                const bool bNumeric = IsNumericColumn(nColumn);
                SortAlbums(vecTable, nColumn, bNumeric, bAscending);
                SortAlbums(vecOutside, nColumn, bNumeric, bAscending);
                std::vector<std::int32_t> vecTableIds, vecOutsideIds;
                for (std::size_t i = 0; i < vecTable.size(); ++i) {
                    vecTableIds.push_back(vecTable[i]->m_lId);
                    vecOutsideIds.push_back(vecOutside[i]->m_lId);
                }
                EXPECT_EQ(vecTableIds, vecExpected) << "column " << nColumn << ", " << nPart << " albums";
                EXPECT_EQ(vecOutsideIds, vecExpected) << "column " << nColumn << ", " << nPart << " albums";
            }
        }
    }
}

TEST_F(SearchSortOrderTest, ChangedTextsReorderTheNextSort)
{
    CAlbumListCtrl& list = *m_pPane->m_plvwDetails;
    SortBy(COL_ARTWORK, true);
    // Marked as the host's picture, an album's thumbnail text changes.
    CAlbum* pAlbum = FindAlbum(1);
    pAlbum->m_dwFlags |= AF_INTERNALIMAGE;
    InvalidateDisplayTexts(*pAlbum);
    SortBy(COL_ARTWORK, false);
    SortBy(COL_ARTWORK, true);
    EXPECT_EQ(ListIds(), Expected("", COL_ARTWORK, true));
    EXPECT_EQ(list.GetItemCount(), static_cast<int>(g_mapAlbums.size()));
}

TEST_F(SearchSortOrderTest, FewAlbumsMoreOrLessMoveRowsInsteadOfResetting)
{
    CAlbumListCtrl& list = *m_pPane->m_plvwDetails;
    SortBy(COL_ALBUM, true);
    std::vector<CAlbum*> vecAll = AllAlbums();
    list.SetAlbums(vecAll);
    list.SelectItem(10, false);
    QSignalSpy spyReset(list.Model(), &QAbstractItemModel::modelReset);
    QSignalSpy spyRemoved(list.Model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy spyInserted(list.Model(), &QAbstractItemModel::rowsInserted);

    // Three albums fewer: three runs of rows leave at most.
    std::vector<CAlbum*> vecFewer;
    for (CAlbum* p : vecAll)
        if (p->m_lId != 5 && p->m_lId != 6 && p->m_lId != 300)
            vecFewer.push_back(p);
    list.SetAlbums(vecFewer);
    EXPECT_EQ(spyReset.count(), 0);
    EXPECT_GE(spyRemoved.count(), 1);
    EXPECT_LE(spyRemoved.count(), 3);
    EXPECT_EQ(ListIds(), SortedIds(vecFewer, COL_ALBUM, true));
    EXPECT_EQ(list.GetItemCount(), static_cast<int>(vecFewer.size()));
    // As after any new list: the first album alone is selected.
    EXPECT_EQ(list.GetSelectedCount(), 1);
    EXPECT_EQ(list.GetFirstSelected(), 0);

    list.SetAlbums(vecAll);
    EXPECT_EQ(spyReset.count(), 0);
    EXPECT_GE(spyInserted.count(), 1);
    EXPECT_EQ(ListIds(), SortedIds(vecAll, COL_ALBUM, true));
    EXPECT_EQ(list.GetItemCount(), static_cast<int>(vecAll.size()));

    // Every other album: too many runs, the model resets.
    std::vector<CAlbum*> vecHalf;
    for (std::size_t i = 0; i < vecAll.size(); i += 2)
        vecHalf.push_back(vecAll[i]);
    list.SetAlbums(vecHalf);
    EXPECT_EQ(spyReset.count(), 1);
    EXPECT_EQ(ListIds(), SortedIds(vecHalf, COL_ALBUM, true));
}

} // namespace
