#pragma once
// The link label: a static text with its own colour, font and background
// that can act as a web or mail link.

#include <QColor>
#include <QCursor>
#include <QLabel>

#include <functional>
#include <optional>
#include <string>

class CLinkLabel : public QLabel {
    Q_OBJECT
public:
    enum LinkType { LINK_NONE = 0, LINK_WEB = 1, LINK_MAIL = 2 };
    // The notification code a click sends to the parent with notify on.
    static constexpr int NOTIFY_CLICKED = 33280;

    explicit CLinkLabel(QWidget* pParent = nullptr, int nId = 0);

    // Setters; each returns the label so calls can be chained.
    CLinkLabel& SetTextColor(QColor clr);
    CLinkLabel& SetText(const std::string& strText);
    CLinkLabel& SetFontBold(bool bBold);
    CLinkLabel& SetFontUnderline(bool bUnderline);
    CLinkLabel& SetLink(bool bLink, bool bNotifyParent);
    CLinkLabel& SetMailLink(bool bLink, bool bNotifyParent);
    CLinkLabel& SetLinkAddress(const std::string& strAddress);
    CLinkLabel& SetLinkCursor(const QCursor& cursor);
    CLinkLabel& SetTransparent(bool bTransparent);

    int GetDlgCtrlID() const { return m_nId; }
    LinkType GetLinkType() const { return m_nLinkType; }
    bool Transparent() const { return m_bTransparent; }
    // The address a click opens now ("" for no link).
    std::string LinkUrl() const;

    // What a click does.
    void OnClicked();

    // Every address a link opens goes through this opener; the default is
    // Shell::OpenUrl. Tests record instead. Returns the previous opener.
    using UrlOpener = std::function<bool(const std::string&)>;
    static UrlOpener SetUrlOpener(UrlOpener fnOpener);

signals:
    // The parent's notification: id and code NOTIFY_CLICKED.
    void Notify(int nId, int nCode);

protected:
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    void UpdateLook();

    int m_nId;
    QColor m_clrText;
    bool m_bBold = false;
    bool m_bUnderline = false;
    bool m_bTransparent = false;
    LinkType m_nLinkType = LINK_NONE;
    bool m_bNotifyParent = false;
    std::string m_strText;
    std::string m_strLinkAddress;
    std::optional<QCursor> m_cursorLink;
};
