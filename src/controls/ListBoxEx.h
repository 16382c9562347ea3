#pragma once
// An editable list box of strings: rows are added, retitled, deleted and
// reordered by keyboard, mouse or the four-button header bar above it. A
// row under edit gets an edit box laid over it and, optionally, a "..."
// button asking the owner to browse for a value.
//
// Row texts are kept as bytes (item data) so paths that are not valid UTF-8
// survive unedited; the shown text is their decoded form.

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QWidget>

#include <string>
#include <vector>

class CListBoxEx;

// The in-place editor (child id 1).
class CInPlaceEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CInPlaceEdit(CListBoxEx* pList);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    CListBoxEx* m_pList;
};

// The "..." browse button (child id 2).
class CInPlaceButton : public QToolButton {
    Q_OBJECT
public:
    explicit CInPlaceButton(CListBoxEx* pList);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    CListBoxEx* m_pList;
};

class CListBoxEx : public QListWidget {
    Q_OBJECT
public:
    explicit CListBoxEx(QWidget* pParent = nullptr);
    ~CListBoxEx() override;

    // Rows as bytes.
    void SetRows(const std::vector<std::string>& vecRows);
    std::vector<std::string> GetRows() const;
    std::string GetRowText(int nRow) const;

    // Starts editing a row; an index at or past the end appends an empty
    // row first. False when editing is not possible.
    bool BeginEdit(int nRow);
    void EndEdit(bool bCancel);
    // While the edit box shows: replaces its text (bytes) and focuses it.
    void SetEditText(const std::string& strText);

    bool IsEditing() const { return m_nEditingRow >= 0; }
    int EditingRow() const { return m_nEditingRow; }
    int CurrentRow() const { return m_nCurrentRow; }
    CInPlaceEdit* Edit() const { return m_pEdit; }
    CInPlaceButton* BrowseButton() const { return m_pButton; }

    void SetBrowseOption(bool bBrowse) { m_bBrowse = bBrowse; }
    void SetEditable(bool bEditable) { m_bEditable = bEditable; }
    void SetDragEnabled(bool bDrag);

    // Row commands shared by the keyboard and the header bar.
    void DeleteSelectedRow(bool bSelectNext);
    void MoveSelectedRow(bool bUp);
    // Moves row nFrom to stand before row nBefore (count() = the end) and
    // selects it; what a drop does.
    void MoveRow(int nFrom, int nBefore);
    // The row a drop would go before (-1: no drag over the list).
    int DropRow() const { return m_nDropRow; }

    // Overridable reactions.
    virtual bool CanEdit(int nRow);
    // Default: emits editEnded (BL_MESSAGE_ENDEDIT) and returns 1. A value
    // above 0 commits an edit ended with Enter.
    virtual int OnEndEdit(int nRow, const std::string& strText, bool bCancel);
    // Default: emits browseRequested (BL_MESSAGE_BROWSE).
    virtual void OnBrowse(int nRow);

    // Called by the edit box and the button.
    void OnEditKey(int nKey);
    void OnBrowseClicked();

signals:
    // "BL_MESSAGE_ENDEDIT": an edit ended (also when cancelled).
    void editEnded(int nRow, const std::string& strText);
    // "BL_MESSAGE_BROWSE": the user asked to browse for the row's value.
    void browseRequested(int nRow);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;
    void dragMoveEvent(QDragMoveEvent* pEvent) override;
    void dragLeaveEvent(QDragLeaveEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    void OnFocusChanged(QWidget* pOld, QWidget* pNow);
    void SwapRows(int nRow1, int nRow2);
    void PlaceEditor();
    std::string EditBytes() const;

    CInPlaceEdit* m_pEdit = nullptr;
    CInPlaceButton* m_pButton = nullptr;
    bool m_bBrowse = true;
    bool m_bEditable = true;
    bool m_bDragEnabled = true;
    int m_nCurrentRow = -1;
    int m_nEditingRow = -1;
    int m_nDropRow = -1;
    bool m_bEnding = false;
    // Bytes last put into the edit box by SetEditText, kept while its text
    // is unchanged.
    std::string m_strEditBytes;
    QString m_strEditShown;
};

// The header bar: the caption at the left and the buttons New, Delete,
// Move Up and Move Down (22 x 20) at the right.
class CListBoxExHeader : public QWidget {
    Q_OBJECT
public:
    CListBoxExHeader(const QString& strCaption, CListBoxEx* pList, QWidget* pParent = nullptr);
    // Takes the place of a placeholder button of a dialog: its parent,
    // geometry and text (the caption); the button is hidden.
    static CListBoxExHeader* ReplacePlaceholder(QAbstractButton* pPlaceholder, CListBoxEx* pList);

    enum Button { BTN_NEW = 0, BTN_DELETE, BTN_UP, BTN_DOWN, BTN_COUNT };
    QToolButton* GetButton(Button nButton) const { return m_apButtons[nButton]; }
    QString Caption() const { return m_strCaption; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void OnButton(Button nButton);

    QString m_strCaption;
    CListBoxEx* m_pList;
    QToolButton* m_apButtons[BTN_COUNT] = {};
};
