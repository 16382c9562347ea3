#pragma once
// Painting of icon and tile items, and the sizes of their cells.

#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QStyledItemDelegate>

#include <string>
#include <vector>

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

// Draws icon and tile items from the roles of CAlbumListModel alone; the
// details view's rows are the standard ones.
class CAlbumListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CAlbumListDelegate(QObject* pParent = nullptr);

    void paint(QPainter* pPainter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The item's cell inside the view's item rectangle (the grid cell).
    static QRect CellRect(const QRect& rcItem, const QModelIndex& index);

private:
    // What one item is drawn from, read from its roles.
    struct ItemLook {
        QImage picture;
        std::string strCaption;
        QSize sizeCell;
        QSize sizeThumb;
        bool bCentred = false;
        QFont fnt;
        QFont fntBold;
        const QWidget* pWidget = nullptr;  // the view painted, for its style
    };
    static void PaintIcon(QPainter& dc, const ItemLook& look, const QColor& clrText, bool bFocus);
    static void PaintTile(QPainter& dc, const ItemLook& look, const QColor& clrText, bool bFocus);
    static void PaintLines(QPainter& dc, const ItemLook& look, int xLeft, int xRight, int y, int yLimit,
                           bool bCentred);
    static void PaintFocus(QPainter& dc, const ItemLook& look, const QRect& rc);
};
