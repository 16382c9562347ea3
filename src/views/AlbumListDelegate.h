#pragma once
// Painting of icon and tile items, and the sizes of their cells.

#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QStyledItemDelegate>

#include <string>
#include <vector>

class CAlbum;
class CAlbumListCtrl;

// Cell and spacing sizes of the icon and tile views. sizeThumb is the large
// artwork list's picture size (W by H).
struct AlbumListGeometry {
    QSize sizeThumb;
    int nCaptionHeight = 75;
    int nTileWidth = 300;

    // Icon cell (W + 10, H + h + 15) and its spacing (cell + 10 each way).
    QSize IconCell() const;
    QSize IconSpacing() const;
    // Tile item (w, 64) and its spacing (w + 30, 71).
    QSize TileCell() const;
    QSize TileSpacing() const;
};

// The caption split at every CR and LF, empty lines dropped.
std::vector<std::string> SplitCaptionLines(const std::string& strCaption);

// One caption line as drawn: its shown text (elided when too wide), whether
// it is in the bold font, and its rectangle in cell coordinates.
struct CaptionLine {
    QString strText;
    bool bBold = false;
    QRect rc;
};
// Lays the lines out top-down from y inside [xLeft, xRight): the first in
// the bold font, each one text line high, the next starting where the
// previous ended; lines starting at or below yLimit are left out.
std::vector<CaptionLine> LayoutCaptionLines(const std::vector<std::string>& vecLines, const QFont& fntNormal,
                                            const QFont& fntBold, int xLeft, int xRight, int y, int yLimit,
                                            bool bCentred);

// Colours of an item by its state.
struct AlbumItemColours {
    QColor clrBack;
    QColor clrText;
};
struct AlbumItemState {
    bool bSelected = false;
    bool bHostScheme = false;   // the host's colour scheme is in use
    bool bListFocused = false;
    bool bFixedCaption = false;
};
// clrListBack is the list's own background colour.
AlbumItemColours AlbumItemColoursFor(const AlbumItemState& state, const QColor& clrListBack);

class CAlbumListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CAlbumListDelegate(CAlbumListCtrl* pCtrl);

    void paint(QPainter* pPainter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The cell inside the view's item rectangle (the grid cell).
    QRect CellRect(const QRect& rcItem) const;
    // The caption an album shows now (fixed caption or its template).
    std::string CaptionFor(const CAlbum& album) const;

private:
    void PaintIcon(QPainter& dc, const CAlbum& album, const QColor& clrText, bool bFocus) const;
    void PaintTile(QPainter& dc, const CAlbum& album, const QColor& clrText, bool bFocus) const;
    void PaintLines(QPainter& dc, const std::vector<std::string>& vecLines, int xLeft, int xRight,
                   int y, int yLimit, bool bCentred) const;

    CAlbumListCtrl* m_pCtrl;
};
