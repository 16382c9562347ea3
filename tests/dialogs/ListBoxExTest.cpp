// The editable list box: editing, deleting, moving, the header bar and the
// messages to the owner.

#include "controls/ListBoxEx.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Puts the list box, its header bar and a spare widget into a real window and drives them with
// simulated keys and mouse clicks. The rows are then compared with what is expected, and the two
// signals to the owner are collected in vectors. The window has to be shown and active first,
// because editing depends on the focus. The widgets are children of the window, which deletes
// them.
class ListBoxExTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window.resize(300, 200);
        m_pList = new CListBoxEx(&m_window);
        m_pHeader = new CListBoxExHeader(QStringLiteral("Directories:"), m_pList, &m_window);
        m_pHeader->setGeometry(0, 0, 300, 22);
        m_pList->setGeometry(0, 22, 300, 170);
        // Exists to take the focus away from an open editor.
        m_pOther = new QWidget(&m_window);
        m_pOther->setFocusPolicy(Qt::StrongFocus);
        m_pOther->setGeometry(0, 195, 10, 5);
        m_window.show();
        QApplication::setActiveWindow(&m_window);
        // Focus changes reach the widgets only in an active window, so the tests cannot start
        // before that.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        QObject::connect(m_pList, &CListBoxEx::editEnded, [this](int nRow, const std::string& strText) {
            m_vecEnded.emplace_back(nRow, strText);
        });
        // Plays the owner that answers a browse request by putting a path into the open editor.
        QObject::connect(m_pList, &CListBoxEx::browseRequested, [this](int nRow) {
            m_vecBrowse.push_back(nRow);
            m_pList->SetEditText("/picked/folder");
        });
    }

    void Fill() { m_pList->SetRows({"a", "b", "c"}); }
    std::vector<std::string> Rows() const { return m_pList->GetRows(); }
    void Select(int nRow)
    {
        m_pList->setCurrentRow(nRow);
        m_pList->setFocus();
    }
    // While a row is edited the key goes to the editor, otherwise to the list. The same call can
    // therefore start an edit and end it.
    void Key(int nKey, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* pTarget = m_pList->IsEditing() ? static_cast<QWidget*>(m_pList->Edit()) : m_pList;
        QTest::keyClick(pTarget, static_cast<Qt::Key>(nKey), mods);
    }

    QWidget m_window;
    CListBoxEx* m_pList = nullptr;
    CListBoxExHeader* m_pHeader = nullptr;
    QWidget* m_pOther = nullptr;
    std::vector<std::pair<int, std::string>> m_vecEnded;
    std::vector<int> m_vecBrowse;
};

} // namespace

TEST_F(ListBoxExTest, InsertTypeEnterAddsARow)
{
    Fill();
    Select(0);
    Key(Qt::Key_Insert);
    ASSERT_TRUE(m_pList->IsEditing());
    // The new row goes to the end and not beside the selected row 0: three rows take 0 to 2, so
    // the edit is at 3.
    EXPECT_EQ(m_pList->EditingRow(), 3);
    QTest::keyClicks(m_pList->Edit(), "new");
    Key(Qt::Key_Return);
    EXPECT_FALSE(m_pList->IsEditing());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b", "c", "new"}));
    EXPECT_EQ(m_pList->currentRow(), 3);
    ASSERT_EQ(m_vecEnded.size(), 1u);
    EXPECT_EQ(m_vecEnded[0], std::make_pair(3, std::string("new")));
}

TEST_F(ListBoxExTest, InsertThenEscapeRemovesTheEmptyRow)
{
    Fill();
    Select(1);
    Key(Qt::Key_Insert);
    ASSERT_TRUE(m_pList->IsEditing());
    Key(Qt::Key_Escape);
    EXPECT_FALSE(m_pList->IsEditing());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b", "c"}));
    // The owner hears of the cancelled edit too.
    ASSERT_EQ(m_vecEnded.size(), 1u);
    // The row number is that of the new row, although the row is gone again.
    EXPECT_EQ(m_vecEnded[0].first, 3);
}

TEST_F(ListBoxExTest, F2EditsAndEscapeKeepsTheOldText)
{
    Fill();
    Select(1);
    Key(Qt::Key_F2);
    ASSERT_TRUE(m_pList->IsEditing());
    EXPECT_EQ(m_pList->Edit()->text().toStdString(), "b");
    // The whole text is selected, so typing replaces it instead of adding to it.
    EXPECT_EQ(m_pList->Edit()->selectedText().toStdString(), "b");
    QTest::keyClicks(m_pList->Edit(), "zz");
    Key(Qt::Key_Escape);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ListBoxExTest, ClearingTheTextAndEscapeKeepsTheOldText)
{
    Fill();
    Select(1);
    Key(Qt::Key_F2);
    // An empty editor deletes the row when confirmed, so Escape has to be told apart from Enter
    // here.
    m_pList->Edit()->clear();
    Key(Qt::Key_Escape);
    EXPECT_FALSE(m_pList->IsEditing());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b", "c"}));
    // The owner still hears of the cancelled edit.
    ASSERT_EQ(m_vecEnded.size(), 1u);
    EXPECT_EQ(m_vecEnded[0].first, 1);
}

TEST_F(ListBoxExTest, ClearingTheTextAndEnterDeletesTheRow)
{
    Fill();
    Select(1);
    Key(Qt::Key_F2);
    m_pList->Edit()->clear();
    // Confirming an empty text removes the row instead of leaving a blank one.
    Key(Qt::Key_Return);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(ListBoxExTest, DoubleClickEditsAndFocusElsewhereCommits)
{
    Fill();
    QRect rc = m_pList->visualItemRect(m_pList->item(2));
    // Item rectangles are in viewport coordinates, so the click must go to the viewport and not to
    // the list itself.
    QTest::mouseDClick(m_pList->viewport(), Qt::LeftButton, Qt::NoModifier, rc.center());
    ASSERT_TRUE(m_pList->IsEditing());
    EXPECT_EQ(m_pList->EditingRow(), 2);
    // The editor lies over the row: 5 in from the left, 30 from the right.
    QRect rcEdit = m_pList->Edit()->geometry();
    EXPECT_EQ(rcEdit.left(), rc.left() + 5);
    EXPECT_EQ(rcEdit.right(), rc.right() - 30);
    EXPECT_TRUE(m_pList->BrowseButton()->isVisible());
    m_pList->Edit()->setText("changed");
    // Moving the focus away confirms the edit just as Enter does.
    m_pOther->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(m_pList->IsEditing());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b", "changed"}));
}

TEST_F(ListBoxExTest, BrowseKeepsTheEditOpenWithTheOwnersAnswer)
{
    Fill();
    Select(0);
    Key(Qt::Key_F2);
    QTest::mouseClick(m_pList->BrowseButton(), Qt::LeftButton);
    ASSERT_EQ(m_vecBrowse, std::vector<int>{0});
    // The click on the button must not count as leaving the editor, or the edit would be closed
    // before the owner's answer arrives.
    ASSERT_TRUE(m_pList->IsEditing());
    EXPECT_EQ(m_pList->Edit()->text().toStdString(), "/picked/folder");
    Key(Qt::Key_Return);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"/picked/folder", "b", "c"}));
}

TEST_F(ListBoxExTest, DeleteAndAltArrowsMoveRows)
{
    Fill();
    struct Step { int nSelect; int nKey; Qt::KeyboardModifiers mods; std::vector<std::string> rows; int nCurrent; };
    // The steps build on each other: each starts from the rows the one before it left. Left works
    // like Up and Right like Down. A negative nCurrent means the current row is not checked.
    const Step aSteps[] = {
        {0, Qt::Key_Down, Qt::AltModifier, {"b", "a", "c"}, 1},
        {1, Qt::Key_Right, Qt::AltModifier, {"b", "c", "a"}, 2},
        {2, Qt::Key_Down, Qt::AltModifier, {"b", "c", "a"}, 2},  // last row stays
        {0, Qt::Key_Up, Qt::AltModifier, {"b", "c", "a"}, 0},    // first row stays
        {2, Qt::Key_Left, Qt::AltModifier, {"b", "a", "c"}, 1},
        {1, Qt::Key_Delete, Qt::NoModifier, {"b", "c"}, -2},
    };
    for (const Step& step : aSteps) {
        Select(step.nSelect);
        Key(step.nKey, step.mods);
        EXPECT_EQ(Rows(), step.rows) << "key " << step.nKey << " on row " << step.nSelect;
        if (step.nCurrent >= 0) {
            EXPECT_EQ(m_pList->currentRow(), step.nCurrent);
        }
    }
}

TEST_F(ListBoxExTest, SwappedRowsKeepTheirItemData)
{
    Fill();
    m_pList->item(0)->setData(Qt::UserRole, 100);
    m_pList->item(1)->setData(Qt::UserRole, 200);
    Select(0);
    // Row 0 trades places with row 1, and the values 100 and 200 must travel with their texts.
    Key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(m_pList->item(0)->data(Qt::UserRole).toInt(), 200);
    EXPECT_EQ(m_pList->item(1)->data(Qt::UserRole).toInt(), 100);
    EXPECT_EQ(m_pList->item(1)->text().toStdString(), "a");
}

TEST_F(ListBoxExTest, HeaderButtons)
{
    Fill();
    EXPECT_EQ(m_pHeader->GetButton(CListBoxExHeader::BTN_NEW)->toolTip().toStdString(), "New (Ins)");
    EXPECT_EQ(m_pHeader->GetButton(CListBoxExHeader::BTN_DELETE)->toolTip().toStdString(), "Delete (Del)");
    EXPECT_EQ(m_pHeader->GetButton(CListBoxExHeader::BTN_UP)->toolTip().toStdString(), "Move Up (Alt-Up)");
    EXPECT_EQ(m_pHeader->GetButton(CListBoxExHeader::BTN_DOWN)->toolTip().toStdString(), "Move Down (Alt-Dn)");
    EXPECT_EQ(m_pHeader->GetButton(CListBoxExHeader::BTN_NEW)->size(), QSize(22, 20));

    // Deleting the last row selects the new last row.
    Select(2);
    QTest::mouseClick(m_pHeader->GetButton(CListBoxExHeader::BTN_DELETE), Qt::LeftButton);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(m_pList->currentRow(), 1);
    EXPECT_TRUE(m_pList->item(1)->isSelected());

    // The delete left row 1 current, so "b" moves up over "a" and stays current at row 0. The next
    // click brings it back down.
    QTest::mouseClick(m_pHeader->GetButton(CListBoxExHeader::BTN_UP), Qt::LeftButton);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(m_pList->currentRow(), 0);
    QTest::mouseClick(m_pHeader->GetButton(CListBoxExHeader::BTN_DOWN), Qt::LeftButton);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b"}));

    QTest::mouseClick(m_pHeader->GetButton(CListBoxExHeader::BTN_NEW), Qt::LeftButton);
    ASSERT_TRUE(m_pList->IsEditing());
    EXPECT_EQ(m_pList->EditingRow(), 2);
    QTest::keyClicks(m_pList->Edit(), "x");
    Key(Qt::Key_Return);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b", "x"}));
}

TEST_F(ListBoxExTest, RowsThatAreNotUtf8StayBytes)
{
    // The byte 0xE9 alone at the end is not valid UTF-8. The length is 7 for "/music/", 3 for
    // "caf" and 1 for that byte, 11 in all.
    const std::string strOdd = std::string("/music/caf\xe9", 11);
    m_pList->SetRows({strOdd, "b"});
    Select(0);
    Key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"b", strOdd}));
    // An edit confirmed without typing keeps the bytes too.
    Select(1);
    // The editor shows text converted from the bytes. Writing that back unchanged could alter
    // them, so an edit without typing must leave the stored row alone.
    Key(Qt::Key_F2);
    Key(Qt::Key_Return);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"b", strOdd}));
}

TEST_F(ListBoxExTest, NothingIsEditedWhenNotEditable)
{
    Fill();
    m_pList->SetEditable(false);
    Select(0);
    Key(Qt::Key_F2);
    EXPECT_FALSE(m_pList->IsEditing());
    Key(Qt::Key_Insert);
    // Insert must not add a row either, as there would be no way to fill it.
    EXPECT_EQ(m_pList->count(), 3);
}

TEST_F(ListBoxExTest, DropMovesTheRowBeforeTheMarkedOne)
{
    struct Case { int nFrom, nBefore; std::vector<std::string> rows; int nCurrent; };
    // nBefore counts in the list as it was before the move. Moving 0 before 2 puts "a" in front of
    // "c", and as its old place closes up it lands at 1. The row count, 4, means the end. Moving 2
    // before 2 or 3 changes nothing, and 9 is out of range and ignored.
    const Case aCases[] = {
        {0, 2, {"b", "a", "c", "d"}, 1}, {0, 4, {"b", "c", "d", "a"}, 3}, {3, 0, {"d", "a", "b", "c"}, 0},
        {2, 2, {"a", "b", "c", "d"}, 2}, {2, 3, {"a", "b", "c", "d"}, 2}, {1, 9, {"a", "b", "c", "d"}, -1},
    };
    for (const Case& c : aCases) {
        m_pList->SetRows({"a", "b", "c", "d"});
        // Row 0 is current beforehand, so the check below shows that the moved row becomes
        // current. This holds for 2 before 2 as well, where the order stays the same.
        m_pList->setCurrentRow(0);
        m_pList->MoveRow(c.nFrom, c.nBefore);
        EXPECT_EQ(Rows(), c.rows) << c.nFrom << " before " << c.nBefore;
        if (c.nCurrent >= 0) {
            EXPECT_EQ(m_pList->currentRow(), c.nCurrent);
        }
    }
}

TEST_F(ListBoxExTest, HeaderTakesThePlaceOfAPlaceholder)
{
    auto* pPlaceholder = new QPushButton(QStringLiteral("Patterns:"), &m_window);
    pPlaceholder->setGeometry(10, 40, 250, 24);
    // The caption, place and parent are taken from the placeholder button, which is hidden
    // afterwards.
    CListBoxExHeader* pHeader = CListBoxExHeader::ReplacePlaceholder(pPlaceholder, m_pList);
    ASSERT_NE(pHeader, nullptr);
    EXPECT_EQ(pHeader->Caption().toStdString(), "Patterns:");
    EXPECT_EQ(pHeader->geometry(), QRect(10, 40, 250, 24));
    EXPECT_EQ(pHeader->parentWidget(), &m_window);
    EXPECT_TRUE(pPlaceholder->isHidden());
    // The buttons sit at the right edge.
    EXPECT_EQ(pHeader->GetButton(CListBoxExHeader::BTN_DOWN)->geometry().right(), 249);
}
