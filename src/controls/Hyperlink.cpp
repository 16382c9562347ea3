// The link label.

#include "controls/Hyperlink.h"

#include "platform/Shell.h"

#include <QMouseEvent>

namespace {

// One opener serves every label: the static is built on first use and returned by reference, so
// SetUrlOpener can replace it in place.
CLinkLabel::UrlOpener& Opener()
{
    static CLinkLabel::UrlOpener fnOpener = [](const std::string& strUrl) { return Shell::OpenUrl(strUrl); };
    return fnOpener;
}

// A mail address has no "//" after its scheme, so "mailto:" needs its own test, and it counts only
// at the very start.
bool HasScheme(const std::string& s)
{
    return s.find("://") != std::string::npos || s.rfind("mailto:", 0) == 0;
}

} // namespace

CLinkLabel::UrlOpener CLinkLabel::SetUrlOpener(UrlOpener fnOpener)
{
    // Copied before the assignment below overwrites it. An empty fnOpener restores the default, so
    // OnClicked never calls an empty std::function, which would throw.
    UrlOpener previous = Opener();
    Opener() = fnOpener ? std::move(fnOpener)
                        : UrlOpener([](const std::string& strUrl) { return Shell::OpenUrl(strUrl); });
    return previous;
}

CLinkLabel::CLinkLabel(QWidget* pParent, int nId) : QLabel(pParent), m_nId(nId)
{
    // Must precede UpdateLook, which writes m_clrText back into the palette.
    m_clrText = palette().color(QPalette::WindowText);
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(true);
    UpdateLook();
}

CLinkLabel& CLinkLabel::SetTextColor(QColor clr)
{
    m_clrText = clr;
    UpdateLook();
    return *this;
}

CLinkLabel& CLinkLabel::SetText(const std::string& strText)
{
    m_strText = strText;
    // Only the shown text is decoded; LinkUrl builds on the bytes kept in m_strText.
    setText(QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size())));
    UpdateLook();
    return *this;
}

CLinkLabel& CLinkLabel::SetFontBold(bool bBold)
{
    m_bBold = bBold;
    UpdateLook();
    return *this;
}

CLinkLabel& CLinkLabel::SetFontUnderline(bool bUnderline)
{
    m_bUnderline = bUnderline;
    UpdateLook();
    return *this;
}

CLinkLabel& CLinkLabel::SetLink(bool bLink, bool bNotifyParent)
{
    // Shares m_nLinkType with SetMailLink, so the later call wins, and passing false to either
    // clears both kinds of link.
    m_nLinkType = bLink ? LINK_WEB : LINK_NONE;
    m_bNotifyParent = bNotifyParent;
    UpdateLook();
    return *this;
}

CLinkLabel& CLinkLabel::SetMailLink(bool bLink, bool bNotifyParent)
{
    m_nLinkType = bLink ? LINK_MAIL : LINK_NONE;
    m_bNotifyParent = bNotifyParent;
    UpdateLook();
    return *this;
}

CLinkLabel& CLinkLabel::SetLinkAddress(const std::string& strAddress)
{
    // Used by web links only; a mail link takes its address from the text.
    m_strLinkAddress = strAddress;
    return *this;
}

CLinkLabel& CLinkLabel::SetLinkCursor(const QCursor& cursor)
{
    m_cursorLink = cursor;
    setCursor(cursor);
    return *this;
}

CLinkLabel& CLinkLabel::SetTransparent(bool bTransparent)
{
    m_bTransparent = bTransparent;
    UpdateLook();
    return *this;
}

void CLinkLabel::UpdateLook()
{
    // Starting from the current font keeps its family and size.
    QFont fnt = font();
    fnt.setBold(m_bBold);
    fnt.setItalic(false);
    fnt.setUnderline(m_bUnderline);
    setFont(fnt);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, m_clrText);
    setPalette(pal);
    setAutoFillBackground(!m_bTransparent);
    update();
    // The parent under a transparent label shows through.
    if (parentWidget())
        parentWidget()->update(geometry());
}

std::string CLinkLabel::LinkUrl() const
{
    if (m_nLinkType == LINK_WEB) {
        std::string strUrl = m_strLinkAddress.empty() ? m_strText : m_strLinkAddress;
        // A bare host name is a web address, as the desktop shell takes it.
        if (!strUrl.empty() && !HasScheme(strUrl))
            strUrl = "http://" + strUrl;
        return strUrl;
    }
    if (m_nLinkType == LINK_MAIL)
        return "mailto:" + m_strText;
    return {};
}

void CLinkLabel::OnClicked()
{
    // Tested before the link type, so a label without a link can still report clicks; notifying
    // replaces opening the address.
    if (m_bNotifyParent) {
        emit Notify(m_nId, NOTIFY_CLICKED);
        return;
    }
    if (m_nLinkType == LINK_NONE)
        return;
    const std::string strUrl = LinkUrl();
    if (!strUrl.empty())
        Opener()(strUrl);
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* pEvent)
{
    // Releasing outside the label does not count as a click.
    if (pEvent->button() == Qt::LeftButton && rect().contains(pEvent->position().toPoint()) &&
        (m_nLinkType != LINK_NONE || m_bNotifyParent)) {
        pEvent->accept();
        OnClicked();
        return;
    }
    QLabel::mouseReleaseEvent(pEvent);
}
