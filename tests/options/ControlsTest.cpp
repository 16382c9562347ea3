// The token menus, the template edit box, the link label and the credits
// scroller.

#include "Recorders.h"

#include "controls/CreditsScroller.h"
#include "controls/Hyperlink.h"
#include "controls/TemplateEdit.h"
#include "artwork/ArtworkLists.h"
#include "views/AlbumListCtrl.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Answers every token menu with a fixed item and keeps the menus' texts.
class CMenuAnswer {
public:
    // The runner keeps a pointer to this object, so the object must stay alive and in place for as
    // long as the runner is set.
    explicit CMenuAnswer(int nChoice) : m_nChoice(nChoice)
    {
        SetTokenMenuRunner([this](QMenu* pMenu) {
            ++m_nShown;
            // Cleared on each showing, so the list describes the latest menu while m_nShown counts
            // them all.
            m_lstTexts.clear();
            for (QAction* pAction : pMenu->actions())
                m_lstTexts << pAction->text();
            // The choice is the item's position counted from 1, and 0 stands for a dismissed menu.
            // It is read at each showing, so a test can change m_nChoice between menus.
            return m_nChoice;
        });
    }
    // Removes the runner whoever set it. Two of these objects alive at once would therefore
    // disturb each other: the first to go takes away the other's answers.
    ~CMenuAnswer() { SetTokenMenuRunner(nullptr); }
    int m_nChoice;
    int m_nShown = 0;
    QStringList m_lstTexts;
};

} // namespace

// Choice 5 returns the fifth text. Both 0, for a dismissed menu, and 17, one past the sixteen
// items, return an empty string.
TEST(TokenMenu, AlbumMenuOffersSixteenTokensAndReturnsTheChosenOne)
{
    CMenuAnswer answer(5);
    EXPECT_EQ(ShowAlbumTokenMenu(nullptr, 0, 0), "<Compilation>");
    ASSERT_EQ(answer.m_lstTexts.size(), 16);
    EXPECT_EQ(answer.m_lstTexts.front(), "<Album>");
    EXPECT_EQ(answer.m_lstTexts.back(), "<Year>");
    answer.m_nChoice = 0;
    EXPECT_EQ(ShowAlbumTokenMenu(nullptr, 0, 0), "");
    answer.m_nChoice = 17;
    EXPECT_EQ(ShowAlbumTokenMenu(nullptr, 0, 0), "");
}

// Choices count from 1 but the list of texts from 0: choice 13 is "<Name>", while index 14 is the
// fifteenth item.
TEST(TokenMenu, TrackMenuOffersNineteenTokens)
{
    CMenuAnswer answer(13);
    EXPECT_EQ(ShowTrackTokenMenu(nullptr, 0, 0), "<Name>");
    ASSERT_EQ(answer.m_lstTexts.size(), 19);
    EXPECT_EQ(answer.m_lstTexts[14], "<NumberEx>");
    EXPECT_EQ(answer.m_lstTexts.back(), "<Year>");
}

// A shown window with a template box and a preview label. The window owns both children, so the
// raw pointers are valid until the fixture destroys it. The window has to be shown and the box
// sized, since the tests turn character positions into points.
class TokenEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pWindow = std::make_unique<QWidget>();
        m_pWindow->resize(400, 300);
        m_pEdit = new CTokenEdit(m_pWindow.get());
        m_pEdit->setGeometry(10, 10, 300, 150);
        m_pPreview = new QLabel(m_pWindow.get());
        m_pPreview->setGeometry(10, 200, 300, 60);
        // Set before any template, so that the first SetTemplate() already fills the preview.
        m_pEdit->m_pwndPreview = m_pPreview;
        m_pWindow->show();
    }

    // Right-clicks at a point of the box's viewport.
    void RightClick(QPoint ptViewport)
    {
        // The event goes to the viewport, the child widget that receives mouse events in a
        // scrolling text box, and its position is in viewport coordinates.
        QWidget* pViewport = m_pEdit->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, ptViewport, pViewport->mapToGlobal(ptViewport));
        QCoreApplication::sendEvent(pViewport, &event);
    }
    // Gives the middle of the text cursor when it stands before character nIndex, in viewport
    // coordinates as RightClick() takes them.
    QPoint PointOfChar(int nIndex)
    {
        QTextCursor cursor(m_pEdit->document());
        cursor.setPosition(nIndex);
        return m_pEdit->cursorRect(cursor).center();
    }

    std::unique_ptr<QWidget> m_pWindow;
    CTokenEdit* m_pEdit = nullptr;
    QLabel* m_pPreview = nullptr;
};

TEST_F(TokenEditTest, RightClickAtTheStartInsertsBeforeTheFirstCharacter)
{
    m_pEdit->SetTemplate("abc");
    CMenuAnswer answer(1);
    QPoint pt = PointOfChar(0);
    // Moves the point to the far left, before the first letter, where the token must go in front
    // of the text.
    pt.setX(1);
    RightClick(pt);
    EXPECT_EQ(answer.m_nShown, 1);
    EXPECT_EQ(m_pEdit->GetTemplate(), "<Album>abc");
    EXPECT_EQ(m_pPreview->text().toStdString(), "Harrowdeneabc");
}

TEST_F(TokenEditTest, RightClickInsertsAtTheCharacterClicked)
{
    m_pEdit->SetTemplate("ab - cd");
    CMenuAnswer answer(16);
    // In "ab - cd" the c has index 5, so the point lies on the border between the blank and the c.
    // Item 16 is "<Year>", which lands between them.
    RightClick(PointOfChar(5) - QPoint(1, 0));
    EXPECT_EQ(m_pEdit->GetTemplate(), "ab - <Year>cd");
}

TEST_F(TokenEditTest, RightClickBelowTheLastLineInsertsAtItsEnd)
{
    m_pEdit->SetTemplate("first line\r\nab");
    CMenuAnswer answer(3);
    // The point is near the left edge, far below the text. The token must still go to the end of
    // the last line, not to its start, and the CR LF between the lines must survive.
    RightClick(QPoint(2, m_pEdit->viewport()->height() - 3));
    EXPECT_EQ(m_pEdit->GetTemplate(), "first line\r\nab<Artist>");
}

TEST_F(TokenEditTest, DismissedMenuOrNoMenuLeavesTextAndPreview)
{
    m_pEdit->SetTemplate("<Album>");
    const QString strPreview = m_pPreview->text();
    {
        // The inner block ends this answer before the next one is created; its destructor would
        // otherwise remove the runner of the second.
        CMenuAnswer answer(0);
        RightClick(PointOfChar(0));
        EXPECT_EQ(answer.m_nShown, 1);
    }
    EXPECT_EQ(m_pEdit->GetTemplate(), "<Album>");
    EXPECT_EQ(m_pPreview->text(), strPreview);

    CMenuAnswer answer(1);
    // Two ways to have no menu: the flag switched off, and a kind that has no token list. The
    // answer would insert "<Album>" if a menu came up, so a count of 0 and the unchanged text
    // prove that none did.
    m_pEdit->m_bTokenMenu = false;
    RightClick(PointOfChar(0));
    m_pEdit->m_bTokenMenu = true;
    m_pEdit->m_nKind = 7;
    RightClick(PointOfChar(0));
    EXPECT_EQ(answer.m_nShown, 0);
    EXPECT_EQ(m_pEdit->GetTemplate(), "<Album>");
}

TEST_F(TokenEditTest, TrackKindOffersTrackTokensAndKeyboardMenuInsertsAtTheCursor)
{
    // The kind is set before the template, because it decides both the menu's tokens and the
    // sample that fills the preview.
    m_pEdit->m_nKind = CTokenEdit::KIND_TRACK_TEXT;
    m_pEdit->SetTemplate("ab");
    QTextCursor cursor = m_pEdit->textCursor();
    cursor.setPosition(1);
    m_pEdit->setTextCursor(cursor);
    CMenuAnswer answer(14);
    // A keyboard request carries the point (0, 0), which says nothing about where to insert. The
    // token must go to the text cursor at position 1, between a and b.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(0, 0), m_pEdit->mapToGlobal(QPoint(0, 0)));
    QCoreApplication::sendEvent(m_pEdit, &event);
    EXPECT_EQ(answer.m_lstTexts.size(), 19);
    EXPECT_EQ(m_pEdit->GetTemplate(), "a<Number>b");
    EXPECT_EQ(m_pPreview->text().toStdString(), "a1b");
}

TEST_F(TokenEditTest, TypingUpdatesThePreviewAtOnce)
{
    struct Case {
        int nKind;
        const char* szTyped;
        const char* szPreview;
    };
    const Case aCases[] = {
        {CTokenEdit::KIND_ALBUM_TEXT, "<Year>", "1975"},
        {CTokenEdit::KIND_ALBUM_TEXT, "<artist> / <RankEx>", "Tobin Marrowby / Rank 1"},
        {CTokenEdit::KIND_TRACK_TEXT, "<Number>", "1"},
        {CTokenEdit::KIND_TRACK_TEXT, "<Name> (<Duration>)", "Part One (19:22)"},
    };
    for (const Case& c : aCases) {
        // The kind is a plain member and takes effect with the next change of text. Clearing the
        // box first keeps one case's text out of the next.
        m_pEdit->m_nKind = c.nKind;
        m_pEdit->clear();
        m_pEdit->setFocus();
        QTest::keyClicks(m_pEdit, QString::fromLatin1(c.szTyped));
        // Compared right after the keys without handling further events, so a preview that updates
        // on a delay would fail. The "<artist>" case shows that token names ignore case.
        EXPECT_EQ(m_pPreview->text().toStdString(), c.szPreview) << c.szTyped;
    }
}

TEST_F(TokenEditTest, ListKindSetsTheFixedCaptionOfTheSampleList)
{
    // A local object with the window as parent: it is destroyed first and leaves its parent's list
    // of children, so the window does not delete it again.
    CAlbumListCtrl list(m_pWindow.get(), 236);
    m_pEdit->m_nKind = CTokenEdit::KIND_ALBUM_LIST;
    // In this kind the box hands the expanded caption to a function instead of a label. The
    // function refers to the local list, so the template must not change once the test body has
    // ended.
    m_pEdit->m_fnListPreview = [&list](const std::string& strCaption) {
        list.SetFixedCaption(true, strCaption);
    };
    m_pEdit->SetTemplate("<Album> - <Year>\r\n<Genre>");
    EXPECT_TRUE(list.m_bFixedCaption);
    EXPECT_EQ(list.m_strFixedCaption, "Harrowdene - 1975\r\nNew Age");
}

// ---------------------------------------------------------------------------
// Link label

TEST(LinkLabel, ClicksOpenTheirAddressThroughTheShell)
{
    struct Case {
        bool bMail;
        const char* szText;
        const char* szAddress;
        const char* szOpened;
    };
    const Case aCases[] = {
        {false, "https://www.example.com/", "", "https://www.example.com/"},
        {false, "Our web site", "https://example.org/x", "https://example.org/x"},
        {false, "www.example.org", "", "http://www.example.org"},
        {true, "help@example.com", "", "mailto:help@example.com"},
    };
    for (const Case& c : aCases) {
        // A new recorder for each case, so that exactly one address is expected every time.
        COpenedUrls urls;
        QWidget parent;
        auto* pLink = new CLinkLabel(&parent, 273);
        pLink->SetText(c.szText).SetLinkAddress(c.szAddress);
        if (c.bMail)
            pLink->SetMailLink(true, false);
        else
            pLink->SetLink(true, false);
        pLink->resize(200, 20);
        parent.show();
        QTest::mouseClick(pLink, Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_EQ(urls.m_vec.size(), 1u) << c.szText;
        EXPECT_EQ(urls.m_vec[0], c.szOpened);
    }
}

TEST(LinkLabel, NotifyParentReportsTheClickInsteadOfOpening)
{
    COpenedUrls urls;
    QWidget parent;
    auto* pLink = new CLinkLabel(&parent, 274);
    // The second argument of SetLink() chooses the signal instead of opening the address.
    pLink->SetText("https://www.example.com/").SetLink(true, true);
    pLink->resize(200, 20);
    QSignalSpy spy(pLink, &CLinkLabel::Notify);
    parent.show();
    QTest::mouseClick(pLink, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(urls.m_vec.empty());
    ASSERT_EQ(spy.count(), 1);
    // The signal carries the label's id first, so that a parent with several links can tell them
    // apart, and then the code for a click.
    EXPECT_EQ(spy[0][0].toInt(), 274);
    EXPECT_EQ(spy[0][1].toInt(), CLinkLabel::NOTIFY_CLICKED);
}

// Blue underlined text alone does not make a link: without SetLink() or SetMailLink() a click
// opens nothing and the address is empty.
TEST(LinkLabel, PlainLabelOpensNothingAndSettersChangeTheLook)
{
    COpenedUrls urls;
    QWidget parent;
    auto* pLink = new CLinkLabel(&parent, 1);
    pLink->SetText("plain").SetTextColor(QColor(0, 0, 255)).SetFontUnderline(true).SetFontBold(true).SetTransparent(true);
    pLink->resize(100, 20);
    parent.show();
    QTest::mouseClick(pLink, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(urls.m_vec.empty());
    EXPECT_TRUE(pLink->font().underline());
    EXPECT_TRUE(pLink->font().bold());
    EXPECT_FALSE(pLink->font().italic());
    EXPECT_EQ(pLink->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_FALSE(pLink->autoFillBackground());
    EXPECT_EQ(pLink->LinkUrl(), "");
}

// ---------------------------------------------------------------------------
// Credits scroller

TEST(CreditsScroller, StepsUpOnePixelAndRestartsFromTheBottom)
{
    CCreditsScroller scroller;
    scroller.resize(300, 200);
    scroller.SetText("\tTitle\n\rHeading:\nA name\n\n\nlast line");
    scroller.Start();
    EXPECT_TRUE(scroller.IsRunning());
    // The text starts just below the visible area: its top is at 200, the height of the widget.
    EXPECT_EQ(scroller.TextY(), 200);
    EXPECT_EQ(scroller.TextHeight(), CCreditsScroller::TEXT_HEIGHT);
    // Stop() ends the running but keeps the position, and Step() still works by hand. Two steps
    // lead from 200 to 198, undisturbed by any automatic step.
    scroller.Stop();
    scroller.Step();
    scroller.Step();
    EXPECT_EQ(scroller.TextY(), 198);
    // Until the whole text has left the top, then from the bottom again.
    const int nSteps = 198 + scroller.TextHeight() - 1;
    // From 198 down to -(height - 1) takes 198 + height - 1 steps, with one pixel row still to
    // leave. The step after that would reach -height, so the text starts again at 200.
    for (int i = 0; i < nSteps; ++i)
        scroller.Step();
    EXPECT_EQ(scroller.TextY(), -scroller.TextHeight() + 1);
    scroller.Step();
    EXPECT_EQ(scroller.TextY(), 200);
}

TEST(CreditsScroller, DrawsHeadingsRedAndTextBlackOverTheBackground)
{
    CCreditsScroller scroller;
    scroller.resize(300, 600);
    QImage background(300, 600, QImage::Format_RGB32);
    background.fill(QColor(0, 200, 0));
    scroller.SetBackground(background);
    scroller.SetText("\rHeading\nplain text");
    // Start() places the text at the bottom and Stop() leaves the stepping to the loop. From 600,
    // the widget's height, 580 steps bring the top of the text to 20.
    scroller.Start();
    scroller.Stop();
    // Scroll the text into view.
    for (int i = 0; i < 580; ++i)
        scroller.Step();
    const QImage& buffer = scroller.BackBuffer();
    const int y = scroller.TextY();
    int nRed = 0, nBlack = 0;
    // Looks at the 40 rows from the top of the text, cut to the buffer, and the first 120 columns
    // of it. That covers the heading and the plain line below.
    for (int yy = std::max(0, y); yy < std::min(buffer.height(), y + 40); ++yy)
        for (int x = CCreditsScroller::TEXT_X; x < CCreditsScroller::TEXT_X + 120; ++x) {
            const QColor clr = buffer.pixelColor(x, yy);
            // The limits are wide because smoothed letter edges blend with the green background;
            // more than ten pixels of each colour are enough.
            if (clr.red() > 200 && clr.green() < 100)
                ++nRed;
            if (clr.red() < 60 && clr.green() < 60 && clr.blue() < 60)
                ++nBlack;
        }
    EXPECT_GT(nRed, 10);
    EXPECT_GT(nBlack, 10);
    // Beside the text the background shows.
    EXPECT_EQ(buffer.pixelColor(290, 5), QColor(0, 200, 0));
}

// As long as the text is unchanged, GetTemplate() returns the very string that was set. After an
// edit the text is read from the box and all line ends become CR LF, including the one that was a
// bare LF before.
TEST_F(TokenEditTest, UnchangedTemplateComesBackAsItWasSet)
{
    // A hand-edited template with a bare LF is not rewritten by a visit.
    m_pEdit->SetTemplate("a\nb");
    EXPECT_EQ(m_pEdit->GetTemplate(), "a\nb");
    m_pEdit->appendPlainText(QStringLiteral("c"));
    EXPECT_EQ(m_pEdit->GetTemplate(), "a\r\nb\r\nc");
}
