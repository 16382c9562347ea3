/*
 * Paints the items of the icon and tile views and works out the size of their cells; details rows
 * go to the base class. The paint call centres the cell in the view's rectangle, picks the
 * colours, moves the origin to the cell's corner and hands over to the icon or tile painter. Both
 * painters draw the picture, then expand the caption, split it into lines, lay these out and draw
 * them. View flags, sizes, fonts and the pending set are read from the control at each call, so a
 * change there shows at the next paint.
 */
#include "views/AlbumListDelegate.h"

#include "database/Records.h"
#include "artwork/ArtworkLists.h"
#include "core/SkinColours.h"
#include "views/PaneHost.h"
#include "controls/Widgets.h"
#include "core/SleeveryCore.h"
#include "database/DatabaseViews.h"
#include "tokens/TokenParser.h"
#include "views/AlbumListCtrl.h"
#include "views/CaptionBar.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFocusRect>

namespace {

// Raised outer and sunken inner edge on all four sides.
constexpr int EDGE_BUMP = 9;
constexpr int BF_RECT = 15;
// Serves as the tile's height and as the side of its square picture, so the text area begins at
// this x.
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

// A 150 by 150 picture with a caption height of 75 gives a cell of 160 by 240, and a spacing of
// 170 by 250.
QSize AlbumListGeometry::IconCell() const
{
    return {sizeThumb.width() + 10, sizeThumb.height() + nCaptionHeight + 15};
}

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

// With "A\r\nB" the search stops at CR and then at LF; the empty piece between them is skipped,
// leaving "A" and "B". As leading breaks vanish too, the first line with text is the one that
// later turns bold.
std::vector<std::string> SplitCaptionLines(const std::string& strCaption)
{
    std::vector<std::string> vecLines;
    std::size_t nStart = 0;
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

// The order of the tests matters: the host's scheme wins over focus, so under it a selected item
// looks the same with or without focus. Otherwise a fixed caption keeps the highlight even when
// the list has no focus.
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

// The control is also the QObject parent and deletes the delegate, so the plain pointer stays
// usable for the delegate's working life.
CAlbumListDelegate::CAlbumListDelegate(CAlbumListCtrl* pCtrl) : QStyledItemDelegate(pCtrl), m_pCtrl(pCtrl) {}

QSize CAlbumListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (m_pCtrl->m_bTileView)
        return m_pCtrl->Geometry().TileCell();
    if (m_pCtrl->m_bIconView)
        return m_pCtrl->CellSize();
    return QStyledItemDelegate::sizeHint(option, index);
}

QRect CAlbumListDelegate::CellRect(const QRect& rcItem) const
{
    const QSize cell = m_pCtrl->m_bTileView ? m_pCtrl->Geometry().TileCell() : m_pCtrl->CellSize();
    // The view's item rectangle is the grid cell; the item sits in its middle.
    const int dx = std::max(0, (rcItem.width() - cell.width()) / 2);
    // A 300 by 64 tile in a 330 by 71 grid cell moves by 15 and 3. A grid cell smaller than the
    // item gives 0, so the item starts at the corner instead of left of or above it.
    const int dy = std::max(0, (rcItem.height() - cell.height()) / 2);
    return QRect(rcItem.topLeft() + QPoint(dx, dy), cell);
}

std::string CAlbumListDelegate::CaptionFor(const CAlbum& album) const
{
    if (m_pCtrl->m_bFixedCaption)
        return m_pCtrl->m_strFixedCaption;
    const std::string& strTemplate =
        m_pCtrl->m_bTileView ? Core().m_strTileViewTokens : Core().m_strIconViewTokens;
    return ExpandAlbumTokens(strTemplate, album);
}

void CAlbumListDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    // Leaves before anything is drawn, details rows included.
    if (m_pCtrl->m_bSuspendDraw)
        return;
    if (!m_pCtrl->m_bIconView && !m_pCtrl->m_bTileView) {
        QStyledItemDelegate::paint(pPainter, option, index);
        return;
    }
    CAlbum* pAlbum = m_pCtrl->Model()->AlbumAt(index.row());
    if (!pAlbum)
        return;

    AlbumItemState state;
    state.bSelected = (option.state & QStyle::State_Selected) != 0;
    state.bHostScheme = Core().m_bSkinActive;
    state.bListFocused = m_pCtrl->ListHasFocus();
    state.bFixedCaption = m_pCtrl->m_bFixedCaption;
    const QColor clrListBack = option.widget ? option.widget->palette().color(QPalette::Base)
                                             : option.palette.color(QPalette::Base);
    const AlbumItemColours colours = AlbumItemColoursFor(state, clrListBack);
    const bool bFocus = state.bListFocused && (option.state & QStyle::State_HasFocus);

    // The backing store is the off-screen bitmap; the clip cuts what falls
    // outside the cell.
    const QRect rcCell = CellRect(option.rect);
    pPainter->save();
    // Intersecting keeps the clip the view has already set. The clip must come before the
    // translation because rcCell is in the view's coordinates; everything after it counts from (0,
    // 0).
    pPainter->setClipRect(rcCell, Qt::IntersectClip);
    pPainter->translate(rcCell.topLeft());
    pPainter->fillRect(QRect(QPoint(0, 0), rcCell.size()), colours.clrBack);
    if (m_pCtrl->m_bTileView)
        PaintTile(*pPainter, *pAlbum, colours.clrText, bFocus);
    else
        PaintIcon(*pPainter, *pAlbum, colours.clrText, bFocus);
    // Takes back clip, origin, pen and font, which would otherwise carry over to the next item.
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
        // Shortened before centring, so that the width measured below is that of the text really
        // shown.
        line.strText =
            fm.elidedText(QString::fromStdString(vecLines[i]), Qt::ElideRight, nWidth, Qt::TextSingleLine);
        int x = xLeft;
        // Between 8 and 155 there are 147 pixels; a text 47 wide moves by 50 to x 58. The
        // rectangle then starts at the text, which is why PaintLines can draw centred lines
        // left-aligned.
        if (bCentred)
            x += std::max(0, (nWidth - fm.horizontalAdvance(line.strText)) / 2);
        line.rc = QRect(x, y, std::max(0, xRight - x), nHeight);
        vecOut.push_back(std::move(line));
        y += nHeight;
    }
    return vecOut;
}

void CAlbumListDelegate::PaintLines(QPainter& dc, const std::vector<std::string>& vecLines, int xLeft,
                                    int xRight, int y, int yLimit, bool bCentred) const
{
    // Layout and drawing must use the same two fonts, or the elided texts would no longer fit
    // their rectangles.
    const QFont fntNormal = m_pCtrl->ListFont();
    const QFont fntBold = m_pCtrl->ListBoldFont();
    for (const CaptionLine& line :
         LayoutCaptionLines(vecLines, fntNormal, fntBold, xLeft, xRight, y, yLimit, bCentred)) {
        dc.setFont(line.bBold ? fntBold : fntNormal);
        dc.drawText(line.rc, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line.strText);
    }
}

void CAlbumListDelegate::PaintIcon(QPainter& dc, const CAlbum& album, const QColor& clrText, bool bFocus) const
{
    const QSize thumb = m_pCtrl->Geometry().sizeThumb;
    const int W = thumb.width();
    const int H = thumb.height();
    CAlbum* pAlbum = const_cast<CAlbum*>(&album);
    // An album without its own picture is noted in the control's pending set here, as a side
    // effect of painting. A null image leaves the area in the background colour, and edge and
    // caption are still drawn.
    const QImage image = AlbumListPicture(pAlbum, ArtworkList::Large, m_pCtrl->PendingSet());
    if (!image.isNull())
        dc.drawImage(QRect(5, 5, W, H), image);
    // The edge runs round (3, 3) to (W + 7, H + 7), right and bottom excluded.
    DrawEdge(dc, QRect(3, 3, W + 4, H + 4), EDGE_BUMP, BF_RECT);

    dc.setPen(clrText);
    PaintLines(dc, SplitCaptionLines(CaptionFor(album)), 8, W + 5, H + 11, m_pCtrl->m_nCellHeight,
               m_pCtrl->m_bCaptionCentred);

    if (bFocus) {
        QStyleOptionFocusRect opt;
        // The focus frame surrounds the whole cell here, whereas a tile has it round the text area
        // only.
        opt.rect = QRect(0, 0, m_pCtrl->m_nCellWidth, m_pCtrl->m_nCellHeight);
        opt.backgroundColor = QColor();
        m_pCtrl->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &dc, m_pCtrl);
    }
}

void CAlbumListDelegate::PaintTile(QPainter& dc, const CAlbum& album, const QColor& clrText, bool bFocus) const
{
    CAlbum* pAlbum = const_cast<CAlbum*>(&album);
    const QImage image = AlbumListPicture(pAlbum, ArtworkList::Medium, m_pCtrl->PendingSet());
    if (!image.isNull())
        dc.drawImage(QRect(0, 0, TILE_HEIGHT, TILE_HEIGHT), image);

    const QRect rcText(TILE_HEIGHT, 0, std::max(0, m_pCtrl->m_nTileWidth - TILE_HEIGHT), TILE_HEIGHT);
    dc.setPen(clrText);
    // The right limit is left plus width because QRect::right() is one less: a tile 300 wide has
    // text from 67 up to 300, excluded. Tile captions are never centred, whatever the control's
    // setting.
    PaintLines(dc, SplitCaptionLines(CaptionFor(album)), rcText.left() + 3, rcText.left() + rcText.width(),
               rcText.top() + 1, TILE_HEIGHT, false);

    if (bFocus) {
        QStyleOptionFocusRect opt;
        opt.rect = rcText;
        m_pCtrl->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &dc, m_pCtrl);
    }
}
