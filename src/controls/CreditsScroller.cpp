// The credits scroller.

#include "controls/CreditsScroller.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>

namespace {

// The size is in pixels, not points, so the text keeps its height against the pixel-based images
// whatever the screen's font resolution.
QFont CreditsFont(int nPixels, bool bBold)
{
    QFont fnt(QStringLiteral("Tahoma"));
    fnt.setPixelSize(nPixels);
    fnt.setBold(bBold);
    fnt.setStyleStrategy(QFont::PreferAntialias);
    return fnt;
}

} // namespace

CCreditsScroller::CCreditsScroller(QWidget* pParent) : QFrame(pParent)
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Sunken);
    m_timer.setInterval(INTERVAL_MS);
    connect(&m_timer, &QTimer::timeout, this, &CCreditsScroller::Step);
}

// Only stores the text; the picture of it is made in Start, so a call while scrolling shows
// nothing new until the next Start.
void CCreditsScroller::SetText(const std::string& strText)
{
    m_strText = strText;
}

// A null image stays null through the conversion, and Start then makes the gradient.
void CCreditsScroller::SetBackground(const QImage& image)
{
    m_imgBackground = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void CCreditsScroller::RenderText()
{
    // The image grows for a text longer than the usual height, so no line
    // is cut off. It is clear, so only the text covers the background when
    // the two are combined.
    int nNeeded = 0;
    // This pass must split the text just as the drawing loop below does: an empty text, or the end
    // after a trailing newline, still counts as one line.
    for (std::size_t nStart = 0;;) {
        std::size_t nEnd = m_strText.find('\n', nStart);
        const bool bTitle = nStart < m_strText.size() && m_strText[nStart] == '\t';
        nNeeded += QFontMetrics(CreditsFont(bTitle ? 30 : 14, true)).height();
        if (nEnd == std::string::npos)
            break;
        nStart = nEnd + 1;
    }
    m_imgText = QImage(TEXT_WIDTH, std::max(TEXT_HEIGHT, nNeeded), QImage::Format_ARGB32_Premultiplied);
    m_imgText.fill(Qt::transparent);
    QPainter dc(&m_imgText);
    int y = 0;
    std::size_t nStart = 0;
    while (nStart <= m_strText.size()) {
        std::size_t nEnd = m_strText.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = m_strText.size();
        std::string strLine = m_strText.substr(nStart, nEnd - nStart);
        QFont fnt;
        QColor clr;
        if (!strLine.empty() && strLine[0] == '\t') {
            fnt = CreditsFont(30, true);
            clr = QColor(255, 0, 0);
            // The marker only chooses the style; it is removed so that it isn't drawn as a
            // character.
            strLine.erase(0, 1);
        } else if (!strLine.empty() && strLine[0] == '\r') {
            fnt = CreditsFont(14, true);
            clr = QColor(255, 0, 0);
            strLine.erase(0, 1);
        } else {
            fnt = CreditsFont(14, false);
            clr = QColor(0, 0, 0);
        }
        dc.setFont(fnt);
        dc.setPen(clr);
        const QFontMetrics fm(fnt);
        const QString str = QString::fromUtf8(strLine.data(), static_cast<qsizetype>(strLine.size()));
        // Lines are neither wrapped nor shrunk: what goes past TEXT_WIDTH is clipped.
        dc.drawText(QRect(0, y, TEXT_WIDTH, fm.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, str);
        y += fm.height();
        if (nEnd == m_strText.size())
            break;
        nStart = nEnd + 1;
    }
}

void CCreditsScroller::Start()
{
    RenderText();
    if (m_imgBackground.isNull()) {
        // A quiet paper-coloured wash in place of a picture.
        m_imgBackground = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
        QPainter dc(&m_imgBackground);
        QLinearGradient grad(0, 0, 0, m_imgBackground.height());
        grad.setColorAt(0.0, QColor(250, 246, 232));
        grad.setColorAt(1.0, QColor(222, 214, 190));
        dc.fillRect(m_imgBackground.rect(), grad);
    }
    m_imgBuffer = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
    m_nY = height();
    // Set once the images exist; until then Step returns at once and resizeEvent makes no buffer.
    // Stop leaves it set, so a direct call of Step still moves the text.
    m_bPrepared = true;
    ComposeBuffer();
    m_timer.start();
}

void CCreditsScroller::Stop()
{
    m_timer.stop();
}

void CCreditsScroller::ComposeBuffer()
{
    if (m_imgBuffer.isNull())
        return;
    QPainter dc(&m_imgBuffer);
    // White goes first because the background is drawn unscaled from the corner and may be smaller
    // than the buffer or partly clear.
    dc.fillRect(m_imgBuffer.rect(), QColor(255, 255, 255));
    dc.drawImage(0, 0, m_imgBackground);
    dc.drawImage(TEXT_X, m_nY, m_imgText);
}

void CCreditsScroller::Step()
{
    if (!m_bPrepared)
        return;
    --m_nY;
    // With a text 500 pixels high, -499 still shows its last row; at -500 the sum is 0 and the
    // text returns to the bottom edge. In a widget 200 pixels high one round takes 700 ticks, 28
    // seconds at 40 ms.
    if (m_nY + m_imgText.height() <= 0)
        m_nY = height();
    ComposeBuffer();
    update();
}

void CCreditsScroller::resizeEvent(QResizeEvent* pEvent)
{
    QFrame::resizeEvent(pEvent);
    if (m_bPrepared)
        m_imgBuffer = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
}

void CCreditsScroller::paintEvent(QPaintEvent* pEvent)
{
    if (!m_imgBuffer.isNull()) {
        QPainter dc(this);
        dc.drawImage(0, 0, m_imgBuffer);
    }
    // The base class draws the frame last, since the buffer covers the whole widget and would hide
    // it.
    QFrame::paintEvent(pEvent);
}
