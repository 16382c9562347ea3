/*
 * Paints one album cell of the icon and tile views, while details rows go to the stock Qt
 * delegate. What a cell shows comes out of the model through its data roles, so nothing about an
 * album is kept here between paints. A paint gathers those roles into a look and a state, picks
 * the colours, fixes the cell inside the view's grid rectangle and then draws picture, caption and
 * focus frame in coordinates relative to the cell. The cell sizes and the drawing offsets share
 * the same margins, so a change to one needs the other changed too.
 */
#include "views/AlbumListDelegate.h"

#include "controls/Widgets.h"
#include "core/SkinColours.h"
#include "core/SleeveryCore.h"
#include "views/AlbumListModel.h"
#include "views/CaptionBar.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFocusRect>

namespace {

// Raised outer and sunken inner edge on all four sides.
constexpr int EDGE_BUMP = 9;
constexpr int BF_RECT = 15;
// Also the side of the square tile picture and the left edge of the tile's text area.
constexpr int TILE_HEIGHT = 64;

QColor ToColour(SkinColour c)
{
    return QColor(SkinRed(c), SkinGreen(c), SkinBlue(c));
}

QColor FaceColour()
{
    return ToColour(GetFaceColor());
}

QColor TreeTextColour()
{
    return ToColour(GetTreeTextColor());
}

} // namespace

// The extra 10 holds a margin of 5 on both sides of the picture. A 100 x 100 picture with caption
// height 75 gives 110 x 190; PaintIcon starts the text at y = 111, which leaves 79 pixels for the
// caption.
QSize AlbumListGeometry::IconCell() const
{
    return {sizeThumb.width() + 10, sizeThumb.height() + nCaptionHeight + 15};
}

// The grid step is larger than the cell, and CellRect turns the surplus into an even gap: 10 more
// leaves 5 on either side.
QSize AlbumListGeometry::IconSpacing() const
{
    const QSize cell = IconCell();
    return {cell.width() + 10, cell.height() + 10};
}

QSize AlbumListGeometry::TileCell() const
{
    return {nTileWidth, TILE_HEIGHT};
}

QSize AlbumListGeometry::TileSpacing() const
{
    return {nTileWidth + 30, 71};
}

// Splits at CR or LF and drops empty pieces, so the pair CR LF counts as one break and blank lines
// vanish: "A\r\n\r\nB" gives "A" and "B". An empty caption gives no lines.
std::vector<std::string> SplitCaptionLines(const std::string& strCaption)
{
    std::vector<std::string> vecLines;
    std::size_t nStart = 0;
    // With <= the last piece is still taken when it ends at the end of the string; nStart then
    // becomes size + 1 and the loop stops.
    while (nStart <= strCaption.size()) {
        std::size_t nEnd = strCaption.find_first_of("\r\n", nStart);
        if (nEnd == std::string::npos)
            nEnd = strCaption.size();
        if (nEnd > nStart)
            vecLines.emplace_back(strCaption, nStart, nEnd - nStart);
        nStart = nEnd + 1;
    }
    return vecLines;
}

// The order of the tests is the priority. The host scheme wins over focus, so its selection looks
// the same with or without focus. Otherwise a selection has the system highlight while the list
// has focus or a fixed caption, and falls back to the plain face colour when neither holds.
AlbumItemColours AlbumItemColoursFor(const AlbumItemState& state, const QColor& clrListBack)
{
    const QPalette pal = QGuiApplication::palette();
    if (!state.bSelected)
        return {clrListBack, TreeTextColour()};
    if (state.bHostScheme)
        return {ToColour(GetSelectedBackColor()), ToColour(GetSelectedTextColor())};
    if (state.bListFocused || state.bFixedCaption)
        return {pal.color(QPalette::Active, QPalette::Highlight),
                pal.color(QPalette::Active, QPalette::HighlightedText)};
    return {FaceColour(), TreeTextColour()};
}

CAlbumListDelegate::CAlbumListDelegate(QObject* pParent) : QStyledItemDelegate(pParent) {}

QSize CAlbumListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant varView = index.data(CAlbumListModel::ViewRole);
    // An invalid QVariant converts to 0, so validity is tested before the number is compared.
    if (varView.isValid() && varView.toInt() != LVV_DETAILS)
        return index.data(CAlbumListModel::CellSizeRole).toSize();
    return QStyledItemDelegate::sizeHint(option, index);
}

QRect CAlbumListDelegate::CellRect(const QRect& rcItem, const QModelIndex& index)
{
    const QSize cell = index.data(CAlbumListModel::CellSizeRole).toSize();
    // The view's item rectangle is the grid cell; the item sits in its middle.
    const int dx = std::max(0, (rcItem.width() - cell.width()) / 2);
    // The clamp keeps a cell larger than its grid rectangle at the top left corner instead of
    // moving it outside.
    const int dy = std::max(0, (rcItem.height() - cell.height()) / 2);
    return QRect(rcItem.topLeft() + QPoint(dx, dy), cell);
}

void CAlbumListDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    // Tested ahead of the view, so suspending drawing blanks details rows as well.
    if (index.data(CAlbumListModel::SuspendDrawRole).toBool())
        return;
    const QVariant varView = index.data(CAlbumListModel::ViewRole);
    if (varView.isValid() && varView.toInt() == LVV_DETAILS) {
        QStyledItemDelegate::paint(pPainter, option, index);
        return;
    }
    if (!varView.isValid())
        return;  // no album in this row
    const bool bTile = varView.toInt() == LVV_TILE;

    ItemLook look;
    look.picture = index.data(CAlbumListModel::PictureRole).value<QImage>();
    look.strCaption = index.data(CAlbumListModel::CaptionRole).toByteArray().toStdString();
    look.sizeCell = index.data(CAlbumListModel::CellSizeRole).toSize();
    look.sizeThumb = index.data(CAlbumListModel::ThumbSizeRole).toSize();
    look.bCentred = index.data(CAlbumListModel::CaptionCentredRole).toBool();
    look.fnt = index.data(CAlbumListModel::ListFontRole).value<QFont>();
    look.fntBold = index.data(CAlbumListModel::ListBoldFontRole).value<QFont>();
    look.pWidget = option.widget;

    AlbumItemState state;
    state.bSelected = (option.state & QStyle::State_Selected) != 0;
    state.bHostScheme = Core().m_bSkinActive;
    state.bListFocused = index.data(CAlbumListModel::ListFocusedRole).toBool();
    state.bFixedCaption = index.data(CAlbumListModel::FixedCaptionRole).toBool();
    // The view's own palette comes first, so unselected cells match the background around them.
    const QColor clrListBack = option.widget ? option.widget->palette().color(QPalette::Base)
                                             : option.palette.color(QPalette::Base);
    const AlbumItemColours colours = AlbumItemColoursFor(state, clrListBack);
    // Both are needed: the current item shows no frame while the list itself lacks focus.
    const bool bFocus = state.bListFocused && (option.state & QStyle::State_HasFocus);

    // The backing store is the off-screen bitmap; the clip cuts what falls
    // outside the cell.
    const QRect rcCell = CellRect(option.rect, index);
    pPainter->save();
    // The clip is set before the translation because rcCell is in view coordinates; from the
    // translation on, (0, 0) is the cell's corner. The painter is shared with the items drawn
    // next, hence the save and restore.
    pPainter->setClipRect(rcCell, Qt::IntersectClip);
    pPainter->translate(rcCell.topLeft());
    pPainter->fillRect(QRect(QPoint(0, 0), rcCell.size()), colours.clrBack);
    if (bTile)
        PaintTile(*pPainter, look, colours.clrText, bFocus);
    else
        PaintIcon(*pPainter, look, colours.clrText, bFocus);
    pPainter->restore();
}

std::vector<CaptionLine> LayoutCaptionLines(const std::vector<std::string>& vecLines, const QFont& fntNormal,
                                            const QFont& fntBold, int xLeft, int xRight, int y, int yLimit,
                                            bool bCentred)
{
    std::vector<CaptionLine> vecOut;
    const int nWidth = std::max(0, xRight - xLeft);
    const QFontMetrics fmNormal(fntNormal);
    const QFontMetrics fmBold(fntBold);
    for (std::size_t i = 0; i < vecLines.size() && y < yLimit; ++i) {
        const bool bBold = i == 0;
        const QFontMetrics& fm = bBold ? fmBold : fmNormal;
        const int nHeight = fm.height();
        CaptionLine line;
        line.bBold = bBold;
        line.strText =
            fm.elidedText(QString::fromStdString(vecLines[i]), Qt::ElideRight, nWidth, Qt::TextSingleLine);
        int x = xLeft;
        // Centring uses the width after eliding. A text 57 wide between 8 and 105 has 97 to fill,
        // so it moves right by 20 to x = 28.
        if (bCentred)
            x += std::max(0, (nWidth - fm.horizontalAdvance(line.strText)) / 2);
        line.rc = QRect(x, y, std::max(0, xRight - x), nHeight);
        vecOut.push_back(std::move(line));
        y += nHeight;
    }
    return vecOut;
}

// Sets the font but not the pen, so the caller must choose the text colour first.
void CAlbumListDelegate::PaintLines(QPainter& dc, const ItemLook& look, int xLeft, int xRight, int y, int yLimit,
                                    bool bCentred)
{
    for (const CaptionLine& line : LayoutCaptionLines(SplitCaptionLines(look.strCaption), look.fnt, look.fntBold,
                                                      xLeft, xRight, y, yLimit, bCentred)) {
        dc.setFont(line.bBold ? look.fntBold : look.fnt);
        dc.drawText(line.rc, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line.strText);
    }
}

void CAlbumListDelegate::PaintFocus(QPainter& dc, const ItemLook& look, const QRect& rc)
{
    QStyleOptionFocusRect opt;
    opt.rect = rc;
    const QStyle* pStyle = look.pWidget ? look.pWidget->style() : QApplication::style();
    pStyle->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &dc, look.pWidget);
}

// The picture is scaled to the thumbnail size and starts at 5, which leaves 2 pixels between it
// and the edge's outer border at 3. A null picture still gets its edge and caption.
void CAlbumListDelegate::PaintIcon(QPainter& dc, const ItemLook& look, const QColor& clrText, bool bFocus)
{
    const int W = look.sizeThumb.width();
    const int H = look.sizeThumb.height();
    if (!look.picture.isNull())
        dc.drawImage(QRect(5, 5, W, H), look.picture);
    // The edge runs round (3, 3) to (W + 7, H + 7), right and bottom excluded.
    DrawEdge(dc, QRect(3, 3, W + 4, H + 4), EDGE_BUMP, BF_RECT);

    dc.setPen(clrText);
    PaintLines(dc, look, 8, W + 5, H + 11, look.sizeCell.height(), look.bCentred);

    if (bFocus)
        PaintFocus(dc, look, QRect(QPoint(0, 0), look.sizeCell));
}

// The picture is scaled to a 64 x 64 square whatever its own shape. For a tile 300 wide the text
// area runs from 64 to 300, with text starting at 67 and left aligned whatever the centring
// setting. The focus frame surrounds that area and leaves the picture out.
void CAlbumListDelegate::PaintTile(QPainter& dc, const ItemLook& look, const QColor& clrText, bool bFocus)
{
    if (!look.picture.isNull())
        dc.drawImage(QRect(0, 0, TILE_HEIGHT, TILE_HEIGHT), look.picture);

    const QRect rcText(TILE_HEIGHT, 0, std::max(0, look.sizeCell.width() - TILE_HEIGHT), TILE_HEIGHT);
    dc.setPen(clrText);
    PaintLines(dc, look, rcText.left() + 3, rcText.left() + rcText.width(), rcText.top() + 1, TILE_HEIGHT, false);

    if (bFocus)
        PaintFocus(dc, look, rcText);
}
