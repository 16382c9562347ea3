// The editable list box and its header bar.

#include "controls/ListBoxEx.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>

namespace {

// Role for a row's raw bytes. It stands one past Qt::UserRole, which stays free for other data on
// the item; SwapRows moves that data as well.
constexpr int ROLE_BYTES = Qt::UserRole + 1;

// For display only: bytes that don't decode may be lost here, so Encode can't be relied on to give
// the same bytes back. That is why the bytes are stored beside the text.
QString Decode(const std::string& s)
{
    return QFile::decodeName(QByteArray(s.data(), static_cast<qsizetype>(s.size())));
}

// Needed for text the user has typed, which has no stored bytes behind it.
std::string Encode(const QString& s)
{
    QByteArray ba = QFile::encodeName(s);
    return std::string(ba.constData(), static_cast<std::size_t>(ba.size()));
}

// A null item gives an empty string. Callers can therefore pass item(n) unchecked, since
// QListWidget returns null for a row out of range.
std::string ItemBytes(const QListWidgetItem* pItem)
{
    if (!pItem)
        return std::string();
    QByteArray ba = pItem->data(ROLE_BYTES).toByteArray();
    return std::string(ba.constData(), static_cast<std::size_t>(ba.size()));
}

// Bytes and shown text are written together. Changing the text alone would leave GetRows and
// GetRowText answering with the old bytes.
void SetItemBytes(QListWidgetItem* pItem, const std::string& s)
{
    pItem->setData(ROLE_BYTES, QByteArray(s.data(), static_cast<qsizetype>(s.size())));
    pItem->setText(Decode(s));
}

// Rows: highlight or window colour, the text 8 pixels in, vertically
// centred, and a focus rectangle on the selected row.
class CRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QPalette& pal = option.palette;
        bool bSelected = option.state & QStyle::State_Selected;
        p->fillRect(option.rect, bSelected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
        p->setPen(bSelected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
        QRect rcText = option.rect.adjusted(8, 0, 0, 0);
        QString strText = index.data(Qt::DisplayRole).toString();
        p->drawText(rcText, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    option.fontMetrics.elidedText(strText, Qt::ElideNone, rcText.width()));
        if (bSelected) {
            QStyleOptionFocusRect focus;
            focus.rect = option.rect;
            focus.palette = pal;
            focus.state = QStyle::State_FocusAtBorder;
            focus.backgroundColor = pal.color(QPalette::Highlight);
            // The delegate's parent is the list box that created it, so the frame is drawn in that
            // widget's style; the application's style stands in if the parent is no widget.
            QWidget* pWidget = qobject_cast<QWidget*>(parent());
            QStyle* pStyle = pWidget ? pWidget->style() : QApplication::style();
            pStyle->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, pWidget);
        }
    }

    // The height depends on the font alone, not on the row: a font 15 pixels high gives rows of
    // 21. The list's uniform item sizes rely on this.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(option.fontMetrics.height() + 6);
        return size;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// CInPlaceEdit, CInPlaceButton

CInPlaceEdit::CInPlaceEdit(CListBoxEx* pList) : QLineEdit(pList->viewport()), m_pList(pList)
{
    // The box is a child of the viewport, so it shares the coordinates visualItemRect gives to
    // PlaceEditor. It stays hidden until BeginEdit shows it.
    setObjectName(QStringLiteral("inPlaceEdit"));
    setProperty("ctrlId", 1);
    setFrame(true);
    setTextMargins(2, 0, 0, 0);
    hide();
}

void CInPlaceEdit::keyPressEvent(QKeyEvent* pEvent)
{
    // These keys stop here and don't reach the base class. Passed on, Enter could press a dialog's
    // default button and Escape could close the dialog, instead of just ending the edit.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter || pEvent->key() == Qt::Key_Escape) {
        m_pList->OnEditKey(pEvent->key());
        return;
    }
    QLineEdit::keyPressEvent(pEvent);
}

CInPlaceButton::CInPlaceButton(CListBoxEx* pList) : QToolButton(pList->viewport()), m_pList(pList)
{
    setObjectName(QStringLiteral("inPlaceButton"));
    setProperty("ctrlId", 2);
    setText(QStringLiteral("..."));
    // The button can take the focus by click or Tab; OnFocusChanged knows it as part of the
    // editor, so moving to it doesn't end the edit.
    setFocusPolicy(Qt::StrongFocus);
    hide();
    connect(this, &QToolButton::clicked, this, [this] { m_pList->OnBrowseClicked(); });
}

void CInPlaceButton::keyPressEvent(QKeyEvent* pEvent)
{
    // Escape cancels the edit from the button too. Other keys keep their normal meaning, so Space
    // still clicks.
    if (pEvent->key() == Qt::Key_Escape) {
        m_pList->OnEditKey(Qt::Key_Escape);
        return;
    }
    QToolButton::keyPressEvent(pEvent);
}

// ---------------------------------------------------------------------------
// CListBoxEx

CListBoxEx::CListBoxEx(QWidget* pParent) : QListWidget(pParent)
{
    setObjectName(QStringLiteral("listBoxEx"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the view measure one row for all; valid because the delegate gives them the same
    // height.
    setUniformItemSizes(true);
    // Qt's own item editor is turned off, as BeginEdit lays the list's own box over the row.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new CRowDelegate(this));
    SetDragEnabled(true);
    m_pEdit = new CInPlaceEdit(this);
    m_pButton = new CInPlaceButton(this);
    // The application-wide signal names the widget that receives the focus, which OnFocusChanged
    // needs to tell a move between box and button from leaving the editor.
    connect(qApp, &QApplication::focusChanged, this, &CListBoxEx::OnFocusChanged);
    // A change to -1 is ignored, so m_nCurrentRow keeps the last real row when the view has no
    // current one.
    connect(this, &QListWidget::currentRowChanged, this, [this](int nRow) {
        if (nRow >= 0)
            m_nCurrentRow = nRow;
    });
    // textEdited comes from the user's typing but not from setText, so SetEditText can store bytes
    // without this handler clearing them again.
    connect(m_pEdit, &QLineEdit::textEdited, this, [this] { m_strEditBytes.clear(); });
}

CListBoxEx::~CListBoxEx()
{
    // ~QWidget clears the focus and so emits focusChanged once more, when
    // this is no longer a CListBoxEx.
    QObject::disconnect(qApp, nullptr, this, nullptr);
}

void CListBoxEx::SetDragEnabled(bool bDrag)
{
    m_bDragEnabled = bDrag;
    setDragEnabled(bDrag);
    setDragDropMode(bDrag ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // The insertion marker is our own (see paintEvent).
    setDropIndicatorShown(false);
}

void CListBoxEx::SetRows(const std::vector<std::string>& vecRows)
{
    // The edit must end before clear(), while m_nEditingRow still names an existing row.
    if (IsEditing())
        EndEdit(true);
    clear();
    for (const std::string& strRow : vecRows) {
        auto* pItem = new QListWidgetItem();
        SetItemBytes(pItem, strRow);
        addItem(pItem);
    }
    // Reset by hand, because the row-change handler skips -1.
    m_nCurrentRow = -1;
}

std::vector<std::string> CListBoxEx::GetRows() const
{
    std::vector<std::string> vecRows;
    for (int i = 0; i < count(); ++i)
        vecRows.push_back(ItemBytes(item(i)));
    return vecRows;
}

std::string CListBoxEx::GetRowText(int nRow) const
{
    return ItemBytes(item(nRow));
}

// The default allows any row. BeginEdit asks after a new row has been appended, so an override
// gets the index of a row that exists.
bool CListBoxEx::CanEdit(int)
{
    return true;
}

bool CListBoxEx::BeginEdit(int nRow)
{
    // Only one edit runs at a time: a second call fails and leaves the first one as it is.
    if (!m_bEditable || IsEditing() || nRow < 0)
        return false;
    // Any index past the end means one new row. With 3 rows, BeginEdit(7) appends row 3 and edits
    // that.
    if (nRow >= count()) {
        auto* pItem = new QListWidgetItem();
        SetItemBytes(pItem, std::string());
        addItem(pItem);
        nRow = count() - 1;
    }
    if (!CanEdit(nRow))
        return false;
    setCurrentRow(nRow);
    m_nCurrentRow = nRow;
    // From here IsEditing() is true. PlaceEditor does nothing without it, so this must come before
    // that call.
    m_nEditingRow = nRow;
    // Scrolling comes before PlaceEditor, since the row's rectangle depends on the scroll
    // position.
    scrollToItem(item(nRow));
    // Keeping the row's bytes lets an edit confirmed without typing store exactly what was there,
    // even if the text doesn't decode cleanly.
    m_strEditBytes = GetRowText(nRow);
    m_pEdit->setText(item(nRow)->text());
    m_strEditShown = m_pEdit->text();
    PlaceEditor();
    m_pEdit->show();
    if (m_bBrowse)
        m_pButton->show();
    m_pEdit->selectAll();
    m_pEdit->setFocus();
    return true;
}

// Also called on each resize, hence the check for a running edit.
void CListBoxEx::PlaceEditor()
{
    if (!IsEditing())
        return;
    QRect rc = visualItemRect(item(m_nEditingRow));
    // The box is 2 pixels taller than the row at top and bottom. For a row from x 0 to 199 with
    // the browse button, the box covers 5 to 169 and the button 170 to 194; without it the box
    // runs to 194.
    QRect rcEdit(QPoint(rc.left() + 5, rc.top() - 2),
                 QPoint(rc.right() - (m_bBrowse ? 30 : 5), rc.bottom() + 2));
    m_pEdit->setGeometry(rcEdit);
    if (m_bBrowse)
        m_pButton->setGeometry(QRect(QPoint(rcEdit.right() + 1, rcEdit.top()),
                                     QPoint(rc.right() - 5, rcEdit.bottom())));
}

// Returns the kept bytes only while the box still shows the text set with them. Typing clears
// them, and the comparison also catches text replaced by other code.
std::string CListBoxEx::EditBytes() const
{
    // The browse answer keeps its bytes until the user types.
    if (!m_strEditBytes.empty() && m_pEdit->text() == m_strEditShown)
        return m_strEditBytes;
    return Encode(m_pEdit->text());
}

// Closes the editor and settles the row without calling OnEndEdit; OnEditKey does that first. Does
// nothing when no edit is running.
void CListBoxEx::EndEdit(bool bCancel)
{
    if (!IsEditing())
        return;
    // Row and text are taken now, because the next lines end the editing state.
    int nRow = m_nEditingRow;
    std::string strText = EditBytes();
    // Cleared before the widgets are hidden: hiding them can move the focus, and OnFocusChanged
    // must then find no edit to end.
    m_nEditingRow = -1;
    // Read before hiding, which takes the focus away. The list gets the focus back only if the
    // editor had it, so another widget the user went to keeps it.
    bool bHadFocus = m_pEdit->hasFocus() || m_pButton->hasFocus();
    m_pEdit->hide();
    m_pButton->hide();
    // A cancelled edit gives the row its old text back; only a row that had
    // none (a new one) goes. An empty text confirmed removes the row.
    if (bCancel) {
        // The row's stored bytes are untouched during the edit, so there is nothing to restore.
        if (GetRowText(nRow).empty())
            delete takeItem(nRow);
    } else if (strText.empty()) {
        delete takeItem(nRow);
    } else {
        SetItemBytes(item(nRow), strText);
        setCurrentRow(nRow);
    }
    m_strEditBytes.clear();
    if (bHadFocus)
        setFocus();
    viewport()->update();
}

void CListBoxEx::SetEditText(const std::string& strText)
{
    if (!IsEditing())
        return;
    // The exact bytes are kept beside the decoded text, so EditBytes can return a path that
    // doesn't survive decoding.
    m_strEditBytes = strText;
    m_pEdit->setText(Decode(strText));
    // Read back from the box, not from the decoded string, because a line edit may alter what it
    // is given, for example by cutting it to its maximum length.
    m_strEditShown = m_pEdit->text();
    m_pEdit->setFocus();
}

int CListBoxEx::OnEndEdit(int nRow, const std::string& strText, bool)
{
    emit editEnded(nRow, strText);
    return 1;
}

void CListBoxEx::OnBrowse(int nRow)
{
    emit browseRequested(nRow);
}

// Ends the edit for Escape (cancel) or any other key (confirm). OnEndEdit runs first, while the
// row still has its old text and the editor is open; EndEdit then applies the result.
void CListBoxEx::OnEditKey(int nKey)
{
    // m_bEnding stops a second ending from inside the first, such as when an OnEndEdit handler
    // moves the focus.
    if (!IsEditing() || m_bEnding)
        return;
    m_bEnding = true;
    int nRow = m_nEditingRow;
    if (nKey == Qt::Key_Escape) {
        // The return value is ignored here: a cancel can't be refused.
        OnEndEdit(nRow, EditBytes(), true);
        EndEdit(true);
    } else {
        // A result of 0 or less turns the confirmation into a cancel, so an existing row keeps its
        // old text and a new empty one is removed.
        bool bCommit = OnEndEdit(nRow, EditBytes(), false) > 0;
        EndEdit(!bCommit);
    }
    m_bEnding = false;
}

void CListBoxEx::OnBrowseClicked()
{
    if (IsEditing())
        OnBrowse(m_nEditingRow);
}

void CListBoxEx::OnFocusChanged(QWidget*, QWidget* pNow)
{
    if (!IsEditing() || m_bEnding)
        return;
    // Moving between the edit box and its button stays within the edit.
    if (pNow == m_pEdit || pNow == m_pButton)
        return;
    // A dialog the owner opens to browse (no focus widget of ours yet, or a
    // modal window) does not end the edit.
    if (!pNow || pNow->window() != window())
        return;
    // Leaving the editor counts as pressing Enter, so OnEndEdit can still refuse the text.
    OnEditKey(Qt::Key_Return);
}

// Exchanges the contents of two rows while the items stay in place, so the selection doesn't
// follow; MoveSelectedRow moves it afterwards. Equal or out-of-range rows are ignored.
void CListBoxEx::SwapRows(int nRow1, int nRow2)
{
    if (nRow1 < 0 || nRow2 < 0 || nRow1 >= count() || nRow2 >= count() || nRow1 == nRow2)
        return;
    setUpdatesEnabled(false);
    QListWidgetItem* p1 = item(nRow1);
    QListWidgetItem* p2 = item(nRow2);
    std::string str1 = ItemBytes(p1), str2 = ItemBytes(p2);
    // Data an owner keeps under Qt::UserRole travels with its text. Data under further roles would
    // stay with the old row and must be added here if used.
    QVariant data1 = p1->data(Qt::UserRole), data2 = p2->data(Qt::UserRole);
    SetItemBytes(p1, str2);
    p1->setData(Qt::UserRole, data2);
    SetItemBytes(p2, str1);
    p2->setData(Qt::UserRole, data1);
    setUpdatesEnabled(true);
}

void CListBoxEx::DeleteSelectedRow(bool bSelectNext)
{
    int nRow = currentRow();
    // A current row need not be selected; without a selection nothing is deleted.
    if (nRow < 0 || !item(nRow) || !item(nRow)->isSelected())
        return;
    // takeItem hands the item over to the caller, so it must be deleted here.
    delete takeItem(nRow);
    if (bSelectNext && count() > 0) {
        // The row that moved up takes the selection, or the new last one. Of 5 rows, deleting row
        // 1 selects row 1 again; deleting row 4 selects min(4, 3) = 3.
        int nSelect = std::min(nRow, count() - 1);
        setCurrentRow(nSelect);
        m_nCurrentRow = nSelect;
    }
}

void CListBoxEx::MoveSelectedRow(bool bUp)
{
    int nRow = currentRow();
    if (nRow < 0 || !item(nRow) || !item(nRow)->isSelected())
        return;
    int nOther = bUp ? nRow - 1 : nRow + 1;
    // The first row can't move up nor the last one down; there is no wrapping round.
    if (nOther < 0 || nOther >= count())
        return;
    SwapRows(nRow, nOther);
    setCurrentRow(nOther);
    m_nCurrentRow = nOther;
}

void CListBoxEx::keyPressEvent(QKeyEvent* pEvent)
{
    // The row commands are off during an edit, since they could shift or remove rows while
    // m_nEditingRow holds a plain index.
    if (IsEditing()) {
        QListWidget::keyPressEvent(pEvent);
        return;
    }
    bool bAlt = pEvent->modifiers() & Qt::AltModifier;
    switch (pEvent->key()) {
    case Qt::Key_Delete:
        DeleteSelectedRow(false);
        return;
    case Qt::Key_Insert:
        // count() is one past the last row, which makes BeginEdit append a new one.
        BeginEdit(count());
        return;
    case Qt::Key_F2:
        if (currentRow() >= 0 && item(currentRow())->isSelected())
            BeginEdit(currentRow());
        return;
    case Qt::Key_Up:
    case Qt::Key_Left:
        // With Alt, Left works like Up and Right like Down. Without it the key falls through to
        // the base class and moves the selection.
        if (bAlt) {
            MoveSelectedRow(true);
            return;
        }
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        if (bAlt) {
            MoveSelectedRow(false);
            return;
        }
        break;
    default:
        break;
    }
    QListWidget::keyPressEvent(pEvent);
}

void CListBoxEx::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    QListWidgetItem* pItem = itemAt(pEvent->position().toPoint());
    if (pItem) {
        BeginEdit(row(pItem));
        return;
    }
    QListWidget::mouseDoubleClickEvent(pEvent);
}

void CListBoxEx::resizeEvent(QResizeEvent* pEvent)
{
    QListWidget::resizeEvent(pEvent);
    // The row's width follows the viewport, so an open editor is laid out again after the base
    // class has resized.
    PlaceEditor();
}

void CListBoxEx::MoveRow(int nFrom, int nBefore)
{
    // nBefore may equal count(), meaning behind the last row, while nFrom must be an existing row.
    if (nFrom < 0 || nFrom >= count() || nBefore < 0 || nBefore > count())
        return;
    // Taking the row out shifts those after it up by one. Moving row 1 before row 4 inserts at 3;
    // moving row 3 before row 1 inserts at 1. Before itself or its next row, it stays put.
    int nTo = nBefore > nFrom ? nBefore - 1 : nBefore;
    if (nTo != nFrom) {
        // The item itself is moved, so its data in all roles goes along.
        QListWidgetItem* pItem = takeItem(nFrom);
        insertItem(nTo, pItem);
    }
    setCurrentRow(nTo);
    m_nCurrentRow = nTo;
}

void CListBoxEx::dragMoveEvent(QDragMoveEvent* pEvent)
{
    // Only drags begun in this list are taken, and none while a row is under edit.
    if (IsEditing() || !m_bDragEnabled || pEvent->source() != this) {
        pEvent->ignore();
        return;
    }
    QListWidget::dragMoveEvent(pEvent);  // scrolls near the edges
    QPoint pt = pEvent->position().toPoint();
    QModelIndex index = indexAt(pt);
    // Below the last row there is no index; count() then stands for the end, as MoveRow expects.
    int nRow = index.isValid() ? index.row() : count();
    // Repaints only when the target changes, as move events come far more often than that.
    if (nRow != m_nDropRow) {
        m_nDropRow = nRow;
        viewport()->update();
    }
    // Set after the base class has handled the event, so that this answer is the one that counts.
    pEvent->setDropAction(Qt::MoveAction);
    pEvent->accept();
}

void CListBoxEx::dragLeaveEvent(QDragLeaveEvent* pEvent)
{
    // -1 makes paintEvent leave out the insertion marker.
    m_nDropRow = -1;
    viewport()->update();
    QListWidget::dragLeaveEvent(pEvent);
}

void CListBoxEx::dropEvent(QDropEvent* pEvent)
{
    // The target is saved and cleared first, so the marker disappears even if the drop is refused
    // below.
    int nBefore = m_nDropRow;
    m_nDropRow = -1;
    viewport()->update();
    if (IsEditing() || !m_bDragEnabled || pEvent->source() != this || nBefore < 0) {
        pEvent->ignore();
        return;
    }
    // With single selection the dragged row is the current one.
    MoveRow(currentRow(), nBefore);
    // The move is done here; the drag source must not remove anything.
    pEvent->setDropAction(Qt::IgnoreAction);
    pEvent->accept();
}

void CListBoxEx::paintEvent(QPaintEvent* pEvent)
{
    // The rows are painted first so that the marker lies on top of them.
    QListWidget::paintEvent(pEvent);
    if (m_nDropRow < 0)
        return;
    // A halftone bar along the top of the row under the mouse, with taller
    // ends; past the last row it lies along that row's bottom.
    int y = 0;
    if (m_nDropRow < count())
        y = visualItemRect(item(m_nDropRow)).top();
    else if (count() > 0)
        y = visualItemRect(item(count() - 1)).bottom() + 1;
    QPainter p(viewport());
    QBrush brush(palette().color(QPalette::Text), Qt::Dense4Pattern);
    // In a viewport 200 wide the bar runs from x 5 up to 195, 4 pixels high. Its ends are 3 wide
    // and 12 high, starting 4 pixels above the bar.
    int nLeft = 5, nRight = viewport()->width() - 5;
    p.fillRect(QRect(nLeft, y, nRight - nLeft, 4), brush);
    p.fillRect(QRect(nLeft, y - 4, 3, 12), brush);
    p.fillRect(QRect(nRight - 3, y - 4, 3, 12), brush);
}

// ---------------------------------------------------------------------------
// CListBoxExHeader

namespace {

// The four 16 x 16 button images.
QIcon HeaderImage(int nButton)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor clrLine(60, 60, 60);
    switch (nButton) {
    case CListBoxExHeader::BTN_NEW: {
        // A page with a star.
        p.setPen(QPen(clrLine, 0.8));
        p.setBrush(Qt::white);
        // With antialiasing, half coordinates centre a line within a pixel: the 0.8 pen at x 2.5
        // covers 2.1 to 2.9 and stays sharp.
        p.drawRect(QRectF(2.5, 3.5, 9, 11));
        p.setPen(QPen(QColor(200, 150, 0), 1.2));
        p.drawLine(QPointF(12.5, 0.5), QPointF(12.5, 6.5));
        p.drawLine(QPointF(9.5, 3.5), QPointF(15.5, 3.5));
        break;
    }
    case CListBoxExHeader::BTN_DELETE:
        p.setPen(QPen(QColor(200, 30, 30), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case CListBoxExHeader::BTN_UP:
    case CListBoxExHeader::BTN_DOWN: {
        bool bUp = nButton == CListBoxExHeader::BTN_UP;
        QPainterPath path;
        if (bUp) {
            path.moveTo(8, 2); path.lineTo(14, 9); path.lineTo(10.5, 9); path.lineTo(10.5, 14);
            path.lineTo(5.5, 14); path.lineTo(5.5, 9); path.lineTo(2, 9);
        } else {
            // The up arrow mirrored top to bottom: each y becomes 16 - y, so the tip moves from 2
            // to 14.
            path.moveTo(8, 14); path.lineTo(14, 7); path.lineTo(10.5, 7); path.lineTo(10.5, 2);
            path.lineTo(5.5, 2); path.lineTo(5.5, 7); path.lineTo(2, 7);
        }
        path.closeSubpath();
        p.setPen(QPen(QColor(20, 70, 20), 0.8));
        p.setBrush(QColor(50, 160, 60));
        p.drawPath(path);
        break;
    }
    default:
        break;
    }
    // Painting must be finished before the image is turned into a pixmap.
    p.end();
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

CListBoxExHeader::CListBoxExHeader(const QString& strCaption, CListBoxEx* pList, QWidget* pParent)
    : QWidget(pParent), m_strCaption(strCaption), m_pList(pList)
{
    setObjectName(QStringLiteral("listBoxExHeader"));
    static const char* const aszTips[BTN_COUNT] = {"New (Ins)", "Delete (Del)", "Move Up (Alt-Up)",
                                                   "Move Down (Alt-Dn)"};
    static const char* const aszNames[BTN_COUNT] = {"btnNew", "btnDelete", "btnUp", "btnDown"};
    // The index serves as the Button value, the place in both name tables and the position in the
    // bar, so the tables must keep the order of the enum.
    for (int i = 0; i < BTN_COUNT; ++i) {
        auto* pButton = new QToolButton(this);
        pButton->setObjectName(QString::fromLatin1(aszNames[i]));
        pButton->setAutoRaise(true);
        pButton->setFixedSize(22, 20);
        pButton->setIconSize(QSize(16, 16));
        pButton->setIcon(HeaderImage(i));
        pButton->setToolTip(QString::fromLatin1(aszTips[i]));
        // A click leaves the focus where it is, so pressing a button doesn't by itself end a
        // running edit through OnFocusChanged.
        pButton->setFocusPolicy(Qt::NoFocus);
        connect(pButton, &QToolButton::clicked, this, [this, i] { OnButton(static_cast<Button>(i)); });
        m_apButtons[i] = pButton;
    }
    setMinimumHeight(22);
}

CListBoxExHeader* CListBoxExHeader::ReplacePlaceholder(QAbstractButton* pPlaceholder, CListBoxEx* pList)
{
    if (!pPlaceholder)
        return nullptr;
    // The new header belongs to the placeholder's parent, which deletes it. The placeholder is
    // only hidden and keeps existing.
    auto* pHeader = new CListBoxExHeader(pPlaceholder->text(), pList, pPlaceholder->parentWidget());
    pHeader->setGeometry(pPlaceholder->geometry());
    pHeader->setProperty("ctrlId", pPlaceholder->property("ctrlId"));
    pPlaceholder->hide();
    // A child added to a parent that is already visible stays hidden until it is shown.
    pHeader->show();
    return pHeader;
}

QSize CListBoxExHeader::sizeHint() const
{
    return QSize(200, 22);
}

void CListBoxExHeader::resizeEvent(QResizeEvent*)
{
    // The four buttons take 88 pixels at the right edge. A bar 300 wide and 22 high puts them at x
    // 212, 234, 256 and 278, with y 1.
    int x = width() - BTN_COUNT * 22;
    for (int i = 0; i < BTN_COUNT; ++i)
        m_apButtons[i]->move(x + i * 22, (height() - 20) / 2);
}

void CListBoxExHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(QApplication::font());
    // The right margin keeps the caption's area clear of the buttons.
    p.drawText(rect().adjusted(5, 0, -BTN_COUNT * 22, 0), Qt::AlignLeft | Qt::AlignVCenter, m_strCaption);
}

void CListBoxExHeader::OnButton(Button nButton)
{
    // Without a list the buttons do nothing.
    if (!m_pList)
        return;
    switch (nButton) {
    case BTN_NEW:
        m_pList->BeginEdit(m_pList->count());
        // Returns early because BeginEdit has put the focus in the edit box; the setFocus below
        // would take it away and so end the new edit.
        return;
    case BTN_DELETE:
        // Unlike the Delete key, the button asks for the next row to be selected, so repeated
        // clicks delete one row after another.
        m_pList->DeleteSelectedRow(true);
        break;
    case BTN_UP:
        m_pList->MoveSelectedRow(true);
        break;
    case BTN_DOWN:
        m_pList->MoveSelectedRow(false);
        break;
    default:
        break;
    }
    m_pList->setFocus();
}
