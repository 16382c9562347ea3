/*
 * Answers an item view's questions about a list of albums while keeping no row data of its own. A
 * request enters at data(), which gets the album through AlbumAt() and answers from the album's
 * texts, from the artwork lists or, through LookData(), from the control's present look. The row
 * count is a number of its own, not the size of the deque, so the owner changes rows between
 * matching Begin and End calls and passes the new count at the end.
 */
#include "views/AlbumListModel.h"

#include "artwork/ArtworkService.h"
#include "core/SleeveryCore.h"
#include "database/Records.h"
#include "tokens/TokenParser.h"
#include "views/AlbumListCtrl.h"

#include <QtGui/QFont>
#include <QtGui/QImage>

namespace {
constexpr Qt::Alignment LEFT = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment CENTRE = Qt::AlignHCenter | Qt::AlignVCenter;
} // namespace

// The position in this table is both the column number and the index into m_astrDisplay used by
// data(), so the two orders must stay the same or a heading stands over another column's text.
const AlbumListColumn g_aAlbumListColumns[ALBUM_LIST_COLUMNS] = {
    {"Album", LEFT, 150},
    {"Artist", LEFT, 150},
    {"Num Tracks", RIGHT, -1},
    {"Duration", RIGHT, 100},
    {"Min Bitrate", RIGHT, -1},
    {"Max Bitrate", RIGHT, -1},
    {"Bitrate Match", CENTRE, -1},
    {"Genre", LEFT, 120},
    {"Year", RIGHT, 75},
    {"Type", CENTRE, 75},
    {"Rank", RIGHT, 75},
    {"Favourite", CENTRE, 75},
    {"New", RIGHT, 120},
    {"Compilation", CENTRE, 120},
    {"Path", LEFT, 200},
    {"Thumbnail", LEFT, 200},
};

QImage AlbumListPicture(CAlbum* pAlbum, ArtworkList list, std::unordered_set<CAlbum*>* pset)
{
    if (!pAlbum)
        return QImage();
    // What is in memory now; painting never reads or decodes.
    if (const int nIndex = AlbumImageIndexNow(pAlbum); nIndex >= 0)
        if (QImage image = FindArtworkImage(list, nIndex); !image.isNull())
            return image;
    // Not there yet: the service is asked (a request already on its way is
    // not made twice), and the item is drawn again when it arrives. An
    // album with artwork shows the neutral placeholder meanwhile, so a cover
    // never flashes the "no cover" picture; one without artwork has the
    // default picture for good.
    if (pset)
        pset->insert(pAlbum);
    ArtworkService::Instance().Request(pAlbum->m_lId, list);
    if (!(pAlbum->m_dwFlags & AF_ARTWORK)) {
        // A negative index means there is no default picture, and the item then gets a null image.
        const int nDefault = GetDefaultImageIndex();
        return nDefault < 0 ? QImage() : FindArtworkImage(list, nDefault);
    }
    return GetArtworkPlaceholder(list);
}

CAlbumListModel::CAlbumListModel(const std::deque<CAlbum*>& dqAlbums, QObject* pParent, const CAlbumListCtrl* pCtrl)
    : QAbstractTableModel(pParent), m_dqAlbums(dqAlbums), m_pCtrl(pCtrl)
{
}

int CAlbumListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell of this flat table, and cells have no rows below them.
    return parent.isValid() ? 0 : m_nItemCount;
}

int CAlbumListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ALBUM_LIST_COLUMNS;
}

CAlbum* CAlbumListModel::AlbumAt(int nRow) const
{
    // Count and deque change separately, so both are checked. With a count of 5 and 3 albums, row
    // 4 gives null; with a count of 0 and 3 albums, row 0 does too.
    if (nRow < 0 || nRow >= m_nItemCount || static_cast<std::size_t>(nRow) >= m_dqAlbums.size())
        return nullptr;
    return m_dqAlbums[static_cast<std::size_t>(nRow)];
}

QVariant CAlbumListModel::data(const QModelIndex& index, int nRole) const
{
    if (!index.isValid())
        return {};
    CAlbum* pAlbum = AlbumAt(index.row());
    if (!pAlbum)
        return {};
    const int nColumn = index.column();
    switch (nRole) {
    case Qt::DisplayRole:
        if (nColumn < 0 || nColumn >= ALBUM_LIST_COLUMNS)
            return {};
        FillDisplayTexts(*pAlbum);
        // Bytes that are not valid UTF-8 are replaced in this conversion, which is why BytesRole
        // below hands out the same text unconverted.
        return QString::fromUtf8(pAlbum->m_astrDisplay[static_cast<std::size_t>(nColumn)]);
    case Qt::DecorationRole:
        if (nColumn != 0 || !m_bDecorate)
            return {};
        return AlbumListPicture(pAlbum, ArtworkList::Small, m_psetPending);
    case Qt::TextAlignmentRole:
        if (nColumn < 0 || nColumn >= ALBUM_LIST_COLUMNS)
            return {};
        return QVariant::fromValue(g_aAlbumListColumns[nColumn].nAlign);
    case BytesRole:
        if (nColumn < 0 || nColumn >= ALBUM_LIST_COLUMNS)
            return {};
        FillDisplayTexts(*pAlbum);
    {
        // QByteArray copies by pointer and length, so the answer does not depend on the album's
        // string staying unchanged.
        const std::string_view str = pAlbum->m_astrDisplay[static_cast<std::size_t>(nColumn)];
        return QByteArray(str.data(), static_cast<qsizetype>(str.size()));
    }
    case AlbumRole:
        // The pointer travels as void*, so a reader must take it out as void* and cast it back to
        // CAlbum*.
        return QVariant::fromValue(static_cast<void*>(pAlbum));
    default:
        return LookData(*pAlbum, nRole);
    }
}

QVariant CAlbumListModel::LookData(const CAlbum& album, int nRole) const
{
    if (!m_pCtrl)
        return {};
    const CAlbumListCtrl& ctrl = *m_pCtrl;
    switch (nRole) {
    case ViewRole:
        // Tile view wins when both flags are set; with neither set the view is details.
        return ctrl.m_bTileView ? LVV_TILE : ctrl.m_bIconView ? LVV_ICON : LVV_DETAILS;
    case SuspendDrawRole:
        return ctrl.m_bSuspendDraw;
    case PictureRole:
        // The const is cast away because the pending set holds plain CAlbum pointers.
        return AlbumListPicture(const_cast<CAlbum*>(&album), ctrl.PaintedList(), m_psetPending);
    case CaptionRole: {
        if (ctrl.m_bFixedCaption)
            return QByteArray::fromStdString(ctrl.m_strFixedCaption);
        const std::string& strTemplate = ctrl.m_bTileView ? Core().m_strTileViewTokens : Core().m_strIconViewTokens;
        return QByteArray::fromStdString(ExpandAlbumTokens(strTemplate, album));
    }
    case CaptionCentredRole:
        return ctrl.m_bCaptionCentred;
    case FixedCaptionRole:
        return ctrl.m_bFixedCaption;
    case CellSizeRole:
        return ctrl.m_bTileView ? ctrl.Geometry().TileCell() : ctrl.CellSize();
    case ThumbSizeRole:
        return ctrl.Geometry().sizeThumb;
    case ListFocusedRole:
        return ctrl.ListHasFocus();
    case ListFontRole:
        return ctrl.ListFont();
    case ListBoldFontRole:
        return ctrl.ListBoldFont();
    default:
        return {};
    }
}

QVariant CAlbumListModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const
{
    // The vertical header gets nothing, where Qt's default would number the rows.
    if (orientation != Qt::Horizontal || nSection < 0 || nSection >= ALBUM_LIST_COLUMNS)
        return {};
    if (nRole == Qt::DisplayRole)
        return QString::fromLatin1(g_aAlbumListColumns[nSection].szHeading);
    if (nRole == Qt::TextAlignmentRole)
        return QVariant::fromValue(g_aAlbumListColumns[nSection].nAlign);
    return {};
}

Qt::ItemFlags CAlbumListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void CAlbumListModel::EndReset(int nItemCount)
{
    // The count is set before endResetModel(), because views ask for rowCount() again as soon as
    // that signals the reset.
    m_nItemCount = nItemCount;
    endResetModel();
}
