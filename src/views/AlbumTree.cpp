/*
 * Builds a tree that shows each album up to three times, by artist, genre and rank. InsertRoots()
 * makes the roots outside the view, AddAlbum() hangs an album under each of them, finding or
 * making group nodes through the key map, and SortAndFinish() orders the groups and hands the
 * roots to the view. The three steps must run in that order, since the map lives only while a tree
 * is being filled. Afterwards an item is known by its item data alone, a small kind number or an
 * album's address.
 */
#include "views/AlbumTree.h"

#include "platform/Text.h"
#include "artwork/ArtworkLists.h"
#include "core/Services.h"
#include "core/SleeveryCore.h"

#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

constexpr const char* MODULE = "PaneAlbumDetails";
constexpr int ROLE_DATA = Qt::UserRole;

// The blank is part of the test, so "Theatre" does not match, and the length check keeps substr(4)
// in range for the caller.
bool StartsWithThe(const std::string& s)
{
    return s.size() >= 4 && (s[0] == 'T' || s[0] == 't') && (s[1] == 'H' || s[1] == 'h') &&
           (s[2] == 'E' || s[2] == 'e') && s[3] == ' ';
}

// One QIcon per shared icon: a tree holds several items per album and
// every conversion to a pixmap costs.
const QIcon& TreeIcon(int nIndex)
{
    static std::vector<QIcon> s_vecIcons;
    // The icons are fetched once, on the first call that finds the shared list full. Until then
    // callers get the empty icon, and items made that early keep it.
    if (s_vecIcons.empty() && SharedIconList().GetImageCount() >= SHARED_ICON_COUNT)
        for (int i = 0; i < SHARED_ICON_COUNT; ++i)
            s_vecIcons.push_back(SharedIconAt(i));
    static const QIcon s_none;
    return nIndex >= 0 && nIndex < static_cast<int>(s_vecIcons.size()) ? s_vecIcons[static_cast<std::size_t>(nIndex)]
                                                                        : s_none;
}

// A tree item that holds its text, icon and item data itself. The standard
// item keeps each role other than the text in lists of its own, several
// allocations for every item, and the trees hold several items per album.
class CAlbumTreeItem final : public QTreeWidgetItem {
public:
    CAlbumTreeItem(QString strText, std::uintptr_t nData, const QIcon& icon)
        : QTreeWidgetItem(UserType), m_strText(std::move(strText)), m_icon(icon), m_nData(nData)
    {
    }

    QVariant data(int nColumn, int nRole) const override
    {
        if (nColumn == 0) {
            switch (nRole) {
            case Qt::DisplayRole:
            case Qt::EditRole: return m_strText;
            case Qt::DecorationRole: return m_icon;
            // The value goes out as 64 bits so that an album's address fits whole.
            case ROLE_DATA: return QVariant::fromValue<qulonglong>(m_nData);
            default: break;
            }
        }
        return QTreeWidgetItem::data(nColumn, nRole);
    }

    void setData(int nColumn, int nRole, const QVariant& value) override
    {
        if (nColumn == 0) {
            switch (nRole) {
            case Qt::DisplayRole:
            case Qt::EditRole: m_strText = value.toString(); break;
            case Qt::DecorationRole: m_icon = value.value<QIcon>(); break;
            case ROLE_DATA: m_nData = static_cast<std::uintptr_t>(value.toULongLong()); break;
            // The base class sends its own change signal for the roles it stores, so this returns
            // before emitDataChanged() below.
            default: QTreeWidgetItem::setData(nColumn, nRole, value); return;
            }
            emitDataChanged();
            return;
        }
        QTreeWidgetItem::setData(nColumn, nRole, value);
    }

private:
    QString m_strText;
    QIcon m_icon;
    std::uintptr_t m_nData;
};

// Filled before it is inserted, so the tree sees it whole once.
QTreeWidgetItem* NewItem(QTreeWidgetItem* pParent, QString strText, std::uintptr_t nData, int nIcon)
{
    auto* pItem = new CAlbumTreeItem(std::move(strText), nData, TreeIcon(nIcon));
    // From here the parent owns the item and deletes it along with itself.
    pParent->addChild(pItem);
    return pItem;
}

} // namespace

// At most one rule applies, "The" first. With JOHN in the set, "John Doe Trio" has its first blank
// at 4 and becomes "Doe Trio, John". A name with no blank, or one that starts with a blank, passes
// unchanged, and the moved word keeps its case.
std::string ArtistDisplayName(const std::string& strName, bool bMoveThe, const std::set<std::string>& setFirstNames)
{
    if (bMoveThe && StartsWithThe(strName))
        return strName.substr(4) + ", " + strName.substr(0, 3);
    if (!setFirstNames.empty()) {
        const std::size_t nBlank = strName.find(' ');
        if (nBlank != std::string::npos && nBlank > 0) {
            const std::string strFirst = strName.substr(0, nBlank);
            if (setFirstNames.count(Text::ToUpper(strFirst)))
                return strName.substr(nBlank + 1) + ", " + strFirst;
        }
    }
    return strName;
}

std::string AlbumArtistDisplayName(const CAlbum& album)
{
    // An album without an artist is grouped under UNASSIGNED_NAME, which goes through the same
    // rules as a real name.
    const std::string strName = album.m_pArtist ? album.m_pArtist->m_strName : std::string(UNASSIGNED_NAME);
    return ArtistDisplayName(strName, Core().m_bMoveThe, Core().m_setFirstNames);
}

std::uintptr_t TreeItemData(const QTreeWidgetItem* pItem)
{
    // A null item gives 0, which is below NK_LAST, so TreeItemAlbum() answers null for it as well.
    return pItem ? static_cast<std::uintptr_t>(pItem->data(0, ROLE_DATA).toULongLong()) : 0;
}

CAlbum* TreeItemAlbum(const QTreeWidgetItem* pItem)
{
    const std::uintptr_t nData = TreeItemData(pItem);
    // This relies on no album having an address of 303 or less.
    return nData > NK_LAST ? reinterpret_cast<CAlbum*>(nData) : nullptr;
}

void CAlbumTree::Reset()
{
    m_hListedNode = nullptr;
    m_nListSelection = -1;
    m_bFirstList = true;
}

void CAlbumTree::DeleteAll()
{
    // Roots of a fill that never finished are not in the view yet.
    if (m_hArtistRoot && !m_hArtistRoot->treeWidget()) {
        // Nothing else owns these roots, and clear() below would not reach them. The artist root
        // answers for all three because they enter the view together; deleting a root deletes the
        // items under it.
        delete m_hArtistRoot;
        delete m_hGenreRoot;
        delete m_hRankRoot;
    }
    if (m_pTVW)
        m_pTVW->clear();
    // These pointers, like the ones in the map, refer to items just deleted and must not outlive
    // them.
    m_hArtistRoot = m_hGenreRoot = m_hRankRoot = nullptr;
    m_hListedNode = nullptr;
    m_mapNodes.clear();
}

void CAlbumTree::InsertRoots()
{
    DeleteAll();
    // Without a widget the roots stay null, and AddAlbum() then reports a failure for each
    // grouping.
    if (!m_pTVW)
        return;
    auto root = [](const char* szText, std::uint32_t nKind) {
        auto* pItem = new CAlbumTreeItem(QString::fromLatin1(szText), nKind, TreeIcon(ICON_ORANGEDOT));
        return pItem;
    };
    m_hArtistRoot = root("Artist/Album", NK_ARTISTROOT);
    m_hGenreRoot = root("Genre", NK_GENREROOT);
    m_hRankRoot = root("Rank", NK_RANKROOT);
}

// The first album to need a node settles its text, kind and icon. Genres "Rock" and "ROCK" share
// the key GNR_ROCK, so the node shows whichever spelling came first. A null parent makes no node
// and gives null, which callers take as failure.
QTreeWidgetItem* CAlbumTree::FindOrAdd(const std::string& strUpperKey, QTreeWidgetItem* pParent,
                                       const QString& strText, std::uint32_t nKind, int nIcon)
{
    auto it = m_mapNodes.find(strUpperKey);
    if (it != m_mapNodes.end())
        return it->second;
    QTreeWidgetItem* pItem = pParent ? NewItem(pParent, strText, nKind, nIcon) : nullptr;
    if (pItem)
        m_mapNodes.emplace(strUpperKey, pItem);
    return pItem;
}

namespace {

// A name as the tree shows it: control characters (a line break in a tag)
// as spaces.
QString ShownName(const std::string& str)
{
    return QString::fromStdString(Text::HasControl(str) ? Text::Shown(str) : str);
}

} // namespace

// m_qstrArtist is built from m_strArtist, so m_strArtist must stay declared before it in the
// struct. The keys are made from the names before control characters are replaced.
AlbumTreeEntry::AlbumTreeEntry(const CAlbum& album)
    : m_strArtist(AlbumArtistDisplayName(album)),
      m_qstrArtist(ShownName(m_strArtist)),
      m_qstrAlbum(ShownName(album.m_strName)),
      m_qstrGenre(ShownName(album.m_strGenre)),
      m_bArtistComplete(album.m_pArtist && album.m_pArtist->m_bComplete)
{
    m_strArtistKey = Text::ToUpper("ART_" + m_strArtist);
    m_strGenreKey = Text::ToUpper("GNR_" + album.m_strGenre);
    // The genre is part of the key so that an artist gets a separate node under each genre.
    m_strGenreArtistKey = Text::ToUpper("GNR_" + album.m_strGenre + "_" + m_strArtist);
    // Rank grouping: two leading characters sort 1..10 and unranked last.
    const std::string strRank = "RNK_" + std::to_string(album.m_lRank);
    m_strRankKey = strRank;
    m_strRankArtistKey = Text::ToUpper(strRank + "_" + m_strArtist);
    // Rank 7 gives "077", rank 10 "1010" and no rank "99(Unranked)", which sort in that order as
    // text; plain "10" would come before "7". SortAndFinish() cuts the first two characters,
    // leaving "7", "10" and "(Unranked)".
    char szText[32];
    if (album.m_lRank > 0)
        std::snprintf(szText, sizeof szText, "%02ld%ld", static_cast<long>(album.m_lRank),
                      static_cast<long>(album.m_lRank));
    else
        std::snprintf(szText, sizeof szText, "99(Unranked)");
    m_qstrRank = QString::fromLatin1(szText);
}

bool CAlbumTree::AddAlbum(CAlbum& album, AlbumTreeItems& slot)
{
    return AddAlbum(album, AlbumTreeEntry(album), slot);
}

// The groupings are tried independently: a failure in one leaves its slot field untouched and
// makes the result false, but the others are still filled.
bool CAlbumTree::AddAlbum(CAlbum& album, const AlbumTreeEntry& entry, AlbumTreeItems& slot)
{
    const int nAlbumIcon = (album.m_dwFlags & AF_ARTWORK) ? ICON_CD : ICON_CDEXCLAIM;
    const std::uintptr_t nAlbum = reinterpret_cast<std::uintptr_t>(&album);
    bool bOk = true;

    // Artist grouping.
    const bool bComplete = m_nViewId == IDC_TREE_COMPLETED || entry.m_bArtistComplete;
    // In the IDC_TREE_COMPLETED tree every artist counts as complete; elsewhere the artist's own
    // flag picks the icon.
    QTreeWidgetItem* hItem = FindOrAdd(entry.m_strArtistKey, m_hArtistRoot, entry.m_qstrArtist, NK_ARTIST,
                                       bComplete ? ICON_PERSON : ICON_PERSONEXCLAIM);
    if (!hItem) {
        AssertReport(MODULE, __LINE__, "hItem");
        bOk = false;
    } else {
        // The slot only borrows this pointer. The tree owns the item, and DeleteAll() does not
        // clear slots.
        slot.m_hArtistAlbums = NewItem(hItem, entry.m_qstrAlbum, nAlbum, nAlbumIcon);
    }

    // Genre grouping.
    hItem = FindOrAdd(entry.m_strGenreKey, m_hGenreRoot, entry.m_qstrGenre, NK_GENRE, ICON_OPENFOLDER);
    // The artist level is tried only when the genre node exists, so the single null test below
    // covers both levels.
    if (hItem)
        hItem = FindOrAdd(entry.m_strGenreArtistKey, hItem, entry.m_qstrArtist, NK_GENRE, ICON_PERSON);
    if (!hItem) {
        AssertReport(MODULE, __LINE__, "pTVI->m_hGenre");
        bOk = false;
    } else {
        slot.m_hGenre = NewItem(hItem, entry.m_qstrAlbum, nAlbum, nAlbumIcon);
    }

    hItem = FindOrAdd(entry.m_strRankKey, m_hRankRoot, entry.m_qstrRank, NK_RANK, ICON_PERSON);
    if (hItem)
        hItem = FindOrAdd(entry.m_strRankArtistKey, hItem, entry.m_qstrArtist, NK_RANKARTIST, ICON_PERSON);
    if (!hItem) {
        AssertReport(MODULE, __LINE__, "pTVI->m_hRank");
        bOk = false;
    } else {
        slot.m_hRank = NewItem(hItem, entry.m_qstrAlbum, nAlbum, nAlbumIcon);
    }
    return bOk;
}

void SortTreeChildren(QTreeWidgetItem* pItem)
{
    if (!pItem || pItem->childCount() < 2)
        return;
    // The children belong to nobody between this call and addChildren(), so nothing may return in
    // between. Taking them all out lets each name be folded once instead of at every comparison.
    QList<QTreeWidgetItem*> lst = pItem->takeChildren();
    std::vector<std::pair<std::string, QTreeWidgetItem*>> vec;
    vec.reserve(static_cast<std::size_t>(lst.size()));
    for (QTreeWidgetItem* p : lst)
        vec.emplace_back(Text::Fold(p->text(0).toStdString()), p);
    // Children whose names differ only in case keep the order in which they were added.
    std::stable_sort(vec.begin(), vec.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    lst.clear();
    for (auto& [str, p] : vec)
        lst.push_back(p);
    pItem->addChildren(lst);
}

void CAlbumTree::SortAndFinish()
{
    // Only group levels are sorted; the albums under an artist stay in the order they were added.
    SortTreeChildren(m_hArtistRoot);
    SortTreeChildren(m_hGenreRoot);
    if (m_hGenreRoot)
        for (int i = 0; i < m_hGenreRoot->childCount(); ++i)
            SortTreeChildren(m_hGenreRoot->child(i));
    SortTreeChildren(m_hRankRoot);
    if (m_hRankRoot)
        for (int i = 0; i < m_hRankRoot->childCount(); ++i)
            SortTreeChildren(m_hRankRoot->child(i));
    // Every album must be in by now: with the map empty, a later AddAlbum() would make second
    // nodes for groups that already exist.
    m_mapNodes.clear();
    if (m_hRankRoot) {
        for (int i = 0; i < m_hRankRoot->childCount(); ++i) {
            QTreeWidgetItem* p = m_hRankRoot->child(i);
            const QString str = p->text(0);
            // This has to follow the sorting, which needs the two characters, and may run only
            // once per fill, as a second pass would cut into the visible text.
            if (str.size() > 2)
                p->setText(0, str.mid(2));
        }
    }
    if (m_pTVW && m_hArtistRoot && !m_hArtistRoot->treeWidget())
        m_pTVW->addTopLevelItems({m_hArtistRoot, m_hGenreRoot, m_hRankRoot});
}
