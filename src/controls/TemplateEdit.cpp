// The template edit box and the token menus.

#include "controls/TemplateEdit.h"

#include "controls/MenuCommand.h"
#include "tokens/TokenParser.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>

#include <memory>

namespace {

// The position in this table gives a token its menu identifier, counted from 1: "<Album>" is 1 and
// "<Year>", the last of 16, is 16.
constexpr const char* ALBUM_MENU_TOKENS[] = {
    "<Album>", "<AlbumPath>", "<Artist>", "<Bitrate>", "<Compilation>", "<Duration>",
    "<Favourite>", "<Genre>", "<New>", "<NewDate>", "<NumTracks>", "<NumTracksEx>",
    "<Rank>", "<RankEx>", "<Type>", "<Year>"};
// Numbered like the album table; the identifiers of the two menus overlap, so one means something
// only together with its own table.
constexpr const char* TRACK_MENU_TOKENS[] = {
    "<Album>", "<Artist>", "<Bitrate>", "<Custom1>", "<Custom2>", "<Custom3>", "<Duration>",
    "<FileDate>", "<Filename>", "<FileSize>", "<Genre>", "<LastPlayed>", "<Name>", "<Number>",
    "<NumberEx>", "<PlayCounter>", "<Rating>", "<Type>", "<Year>"};

// Built on first use and returned by reference, so that SetTokenMenuRunner can replace the one
// stored function. It starts out empty.
std::function<int(QMenu*)>& MenuRunner()
{
    static std::function<int(QMenu*)> fnRunner;
    return fnRunner;
}

// N is deduced from the table passed in, so the loop and the range check follow a table when
// entries are added or removed.
template <std::size_t N>
std::string ShowTokenMenu(const char* const (&aszTokens)[N], QWidget* pOwner, int x, int y)
{
    auto pMenu = std::make_unique<QMenu>(pOwner);
    for (std::size_t i = 0; i < N; ++i) {
        QAction* pAction = pMenu->addAction(QString::fromLatin1(aszTokens[i]));
        // Identifiers begin at 1 because 0 stands for no choice.
        pAction->setData(static_cast<int>(i + 1));
    }
    const int nChosen = ChooseMenuCommand(pMenu.get(), MenuRunner(), [x, y] { return QPoint(x, y); });
    // Refuses 0 as well as numbers outside the table, for example 17 for the 16 album tokens.
    if (nChosen < 1 || nChosen > static_cast<int>(N))
        return {};
    // The text of the item at position n - 1.
    const QList<QAction*> lstActions = pMenu->actions();
    // The runner is handed the menu itself, so the index is also checked against the items the
    // menu holds now.
    if (nChosen - 1 >= lstActions.size())
        return {};
    return lstActions[nChosen - 1]->text().toStdString();
}

// The length is passed explicitly, so a zero byte inside the template does not end it early.
// "a\r\nb" comes out as "a\nb".
QString ToBox(const std::string& strTemplate)
{
    QString str = QString::fromUtf8(strTemplate.data(), static_cast<qsizetype>(strTemplate.size()));
    str.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return str;
}

} // namespace

std::string ShowAlbumTokenMenu(QWidget* pOwner, int x, int y)
{
    return ShowTokenMenu(ALBUM_MENU_TOKENS, pOwner, x, y);
}

std::string ShowTrackTokenMenu(QWidget* pOwner, int x, int y)
{
    return ShowTokenMenu(TRACK_MENU_TOKENS, pOwner, x, y);
}

void SetTokenMenuRunner(std::function<int(QMenu*)> fnRunner)
{
    MenuRunner() = std::move(fnRunner);
}

// ---------------------------------------------------------------------------
// CTokenEdit

CTokenEdit::CTokenEdit(QWidget* pParent) : QPlainTextEdit(pParent)
{
    // Tab moves on to the next control and cannot be typed into a template.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Typing and setPlainText both raise textChanged, so either one refreshes the preview.
    connect(this, &QPlainTextEdit::textChanged, this, &CTokenEdit::UpdatePreview);
}

void CTokenEdit::SetTemplate(const std::string& strTemplate)
{
    // Both members must be set before setPlainText: its textChanged signal runs UpdatePreview,
    // which gets back to GetTemplate and compares the box with m_strSetShown.
    m_strSet = strTemplate;
    m_strSetShown = ToBox(strTemplate);
    setPlainText(m_strSetShown);
}

std::string CTokenEdit::GetTemplate() const
{
    QString str = toPlainText();
    // An unchanged text gives back exactly what was set, so its bytes and
    // line breaks stay as they were.
    if (str == m_strSetShown)
        return m_strSet;
    // Reached only for edited text, where every break becomes CR LF. A template set as "a\nb"
    // comes back so while untouched, but as "a\r\nbc" once a "c" is typed.
    str.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return str.toUtf8().toStdString();
}

std::string CTokenEdit::PreviewText() const
{
    switch (m_nKind) {
    case KIND_ALBUM_TEXT:
    case KIND_ALBUM_LIST:
        return ExpandAlbumTokens(GetTemplate(), g_SampleAlbum);
    case KIND_TRACK_TEXT:
        return ExpandTrackTokens(GetTemplate(), g_SampleTrack1, TPF_SAMPLE);
    default:
        return {};
    }
}

void CTokenEdit::UpdatePreview()
{
    // The list kind hands its caption to the callback and stops here, even with no callback set;
    // m_pwndPreview plays no part in it.
    if (m_nKind == KIND_ALBUM_LIST) {
        if (m_fnListPreview)
            m_fnListPreview(PreviewText());
        return;
    }
    if (m_nKind != KIND_ALBUM_TEXT && m_nKind != KIND_TRACK_TEXT)
        return;
    if (!m_pwndPreview)
        return;
    // GetTemplate puts CR LF into edited text and the expansion keeps it, so the breaks are turned
    // back into LF for the widget.
    QString strText = ToBox(PreviewText());
    if (auto* pLabel = qobject_cast<QLabel*>(m_pwndPreview))
        pLabel->setText(strText);
    else if (auto* pEdit = qobject_cast<QPlainTextEdit*>(m_pwndPreview))
        pEdit->setPlainText(strText);
    else if (auto* pLine = qobject_cast<QLineEdit*>(m_pwndPreview))
        pLine->setText(strText);
    m_pwndPreview->update();
}

int CTokenEdit::CharFromPos(QPoint ptViewport) const
{
    const QTextDocument* pDoc = document();
    // Below the last line the nearest character is the end of that line.
    const QTextBlock last = pDoc->lastBlock();
    // The block's geometry is in content coordinates; contentOffset shifts it into the viewport's,
    // where the point is given.
    const QRectF rcLast = blockBoundingGeometry(last).translated(contentOffset());
    if (ptViewport.y() > rcLast.bottom())
        return last.position() + last.length() - 1;
    return cursorForPosition(ptViewport).position();
}

void CTokenEdit::OnTokenMenu(QPoint ptScreen, bool bFromKeyboard)
{
    if (!m_bTokenMenu)
        return;
    std::string strToken;
    if (m_nKind == KIND_ALBUM_TEXT || m_nKind == KIND_ALBUM_LIST)
        strToken = ShowAlbumTokenMenu(this, ptScreen.x(), ptScreen.y());
    else if (m_nKind == KIND_TRACK_TEXT)
        strToken = ShowTrackTokenMenu(this, ptScreen.x(), ptScreen.y());
    else
        return;
    if (strToken.empty())
        return;

    // From the keyboard the token goes where the text cursor stands.
    const int i = bFromKeyboard ? textCursor().position() : CharFromPos(viewport()->mapFromGlobal(ptScreen));
    QString strText = toPlainText();
    const QString strInsert = QString::fromStdString(strToken);
    // An index at or before the start puts the token in front, and one past the end appends it.
    if (i <= 0)
        strText = strInsert + strText;
    else if (i <= strText.size())
        strText.insert(i, strInsert);
    else
        strText += strInsert;
    // This replaces the whole document, which clears the undo history and sends the text cursor to
    // the start; the lines below put it back.
    setPlainText(strText);
    QTextCursor cursor = textCursor();
    // Places the cursor just behind the new token: "<Year>" inserted at 3 leaves it at 9.
    cursor.setPosition(std::min<int>(std::max(i, 0) + strInsert.size(), strText.size()));
    setTextCursor(cursor);
    UpdatePreview();
}

void CTokenEdit::contextMenuEvent(QContextMenuEvent* pEvent)
{
    // The platform's own edit menu is never shown.
    pEvent->accept();
    if (pEvent->reason() == QContextMenuEvent::Keyboard) {
        const QRect rcCursor = cursorRect();
        // cursorRect is in viewport coordinates while OnTokenMenu expects a screen point, so the
        // menu opens just under the text cursor.
        OnTokenMenu(viewport()->mapToGlobal(rcCursor.bottomLeft()), true);
    } else {
        OnTokenMenu(pEvent->globalPos(), false);
    }
}
