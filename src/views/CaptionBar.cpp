/*
 * Paints a one-line caption with an optional 16-pixel icon at the right and a Windows-style edge
 * around it. The setters store text, font, colours and images for paintEvent, which composes
 * everything in an off-screen image. TextRect is the shared layout: ShownText shortens the text to
 * its width, and the icon is placed from its right side. DrawEdge builds the border from two
 * nested one-pixel rings and can be used on its own.
 */
#include "views/CaptionBar.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPalette>

namespace {
// These are the bit values of the Windows DrawEdge flags. An outer and an inner bit combine into
// one edge type, and the BF_ bits choose the sides.
constexpr int BDR_RAISEDOUTER = 0x1;
constexpr int BDR_SUNKENOUTER = 0x2;
constexpr int BDR_RAISEDINNER = 0x4;
constexpr int BDR_SUNKENINNER = 0x8;
constexpr int BF_LEFT = 0x1;
constexpr int BF_TOP = 0x2;
constexpr int BF_RIGHT = 0x4;
constexpr int BF_BOTTOM = 0x8;

// Filled one-pixel rectangles, not lines: a 1-wide line straddles the pixel
// corner, so at a device pixel ratio of 2 it lands half a pixel up and left,
// over what the ring surrounds.
void DrawRing(QPainter& dc, const QRect& rc, const QColor& clrTopLeft,
              const QColor& clrBottomRight, int nSides)
{
    if (nSides & BF_TOP)
        dc.fillRect(QRect(rc.left(), rc.top(), rc.width(), 1), clrTopLeft);
    if (nSides & BF_LEFT)
        dc.fillRect(QRect(rc.left(), rc.top(), 1, rc.height()), clrTopLeft);
    // Bottom and right are filled after top and left, so the corner pixels they share take the
    // bottom-right colour.
    if (nSides & BF_BOTTOM)
        dc.fillRect(QRect(rc.left(), rc.bottom(), rc.width(), 1), clrBottomRight);
    if (nSides & BF_RIGHT)
        dc.fillRect(QRect(rc.right(), rc.top(), 1, rc.height()), clrBottomRight);
}
} // namespace

void DrawEdge(QPainter& dc, const QRect& rc, int nEdgeType, int nEdgeSides)
{
    const QPalette pal = QGuiApplication::palette();
    const QColor clrLight = pal.color(QPalette::Light);
    const QColor clrShadow = pal.color(QPalette::Dark);
    const QColor clrFace = pal.color(QPalette::Button);
    const QColor clrDark = pal.color(QPalette::Shadow);
    QRect rcOuter = rc;
    // If both outer bits are set, raised wins; the inner pair below follows the same order.
    if (nEdgeType & BDR_RAISEDOUTER)
        DrawRing(dc, rcOuter, clrFace, clrDark, nEdgeSides);
    else if (nEdgeType & BDR_SUNKENOUTER)
        DrawRing(dc, rcOuter, clrShadow, clrLight, nEdgeSides);
    // The inner ring moves in only on sides that have an edge. A 100 by 33 area gives 98 by 31
    // with all sides and 100 by 32 with the bottom alone.
    QRect rcInner = rcOuter.adjusted((nEdgeSides & BF_LEFT) ? 1 : 0, (nEdgeSides & BF_TOP) ? 1 : 0,
                                     (nEdgeSides & BF_RIGHT) ? -1 : 0,
                                     (nEdgeSides & BF_BOTTOM) ? -1 : 0);
    if (nEdgeType & BDR_RAISEDINNER)
        DrawRing(dc, rcInner, clrLight, clrShadow, nEdgeSides);
    else if (nEdgeType & BDR_SUNKENINNER)
        DrawRing(dc, rcInner, clrShadow, clrLight, nEdgeSides);
}

CCaptionBar::CCaptionBar(QWidget* pParent) : QWidget(pParent)
{
    const QPalette pal = QGuiApplication::palette();
    m_clrBack = pal.color(QPalette::Dark);
    m_clrText = pal.color(QPalette::Light);
    SetFont("Tahoma", 20, false);
    // Qt then skips erasing the background, so paintEvent must cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CCaptionBar::SetText(const std::string& strText)
{
    m_strText = strText;
    update();
}

void CCaptionBar::SetFont(const std::string& strFace, int nPixelHeight, bool bBold)
{
    m_fnt = PixelFont(strFace, nPixelHeight, bBold);
    update();
}

void CCaptionBar::SetImageList(const std::vector<QIcon>* pImageList)
{
    // The list is not copied or owned and must outlive its use here. The index is cleared because
    // it belonged to the previous list.
    m_pImageList = pImageList;
    m_nImageIndex = -1;
    update();
}

void CCaptionBar::SetImageIndex(int nIndex)
{
    m_nImageIndex = nIndex;
}

void CCaptionBar::SetBackColour(const QColor& clr)
{
    m_clrBack = clr;
    update();
}

void CCaptionBar::SetTextColour(const QColor& clr)
{
    m_clrText = clr;
    update();
}

bool CCaptionBar::ShowsImage() const
{
    // Tested against the list's present size at each paint, so an index past the end draws no
    // icon.
    return m_pImageList && m_nImageIndex >= 0
        && m_nImageIndex < static_cast<int>(m_pImageList->size());
}

QRect CCaptionBar::TextRect(const QRect& rcClient) const
{
    QRect rc = rcClient.adjusted(3, 3, -3, -3);
    // At a width of 200 the right side moves from 196 to 173. The icon then starts two pixels
    // further on, at 175, and ends at 190.
    if (m_pImageList && m_nImageIndex >= 0)
        rc.setRight(rc.right() - 23);
    return rc;
}

QString CCaptionBar::ShownText(int nWidth) const
{
    const QRect rc = TextRect(QRect(0, 0, nWidth, height() > 0 ? height() : 33));
    const QFontMetrics fm(m_fnt);
    // The 3 pixels match the left indent paintEvent gives the text; at a width of 200 without an
    // image, 191 remain in both places. The height has no influence on the result.
    return fm.elidedText(QString::fromStdString(m_strText), Qt::ElideRight, rc.width() - 3);
}

void CCaptionBar::paintEvent(QPaintEvent*)
{
    // Painted into an image first and copied in one go.
    const QRect rcClient = rect();
    // The image is sized in device pixels and then told its ratio, so drawing goes on in widget
    // coordinates while staying sharp: 200 by 33 at a ratio of 2 becomes 400 by 66.
    QImage img(rcClient.size() * devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(devicePixelRatio());
    {
        // The inner block ends this painter before the image is copied to the widget.
        QPainter dc(&img);
        dc.fillRect(rcClient, m_clrBack);
        const QRect rcText = TextRect(rcClient);
        dc.setFont(m_fnt);
        dc.setPen(m_clrText);
        const QRect rcDraw = rcText.adjusted(3, 0, 0, 0);
        dc.drawText(rcDraw, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                    ShownText(rcClient.width()));
        // Drawn after background and text, so neither can cover the border.
        DrawEdge(dc, rcClient, m_nEdgeType, m_nEdgeSides);
        if (ShowsImage()) {
            const QIcon& icon = (*m_pImageList)[static_cast<std::size_t>(m_nImageIndex)];
            // Centres the icon vertically; a height of 33 puts it at 8.
            const int y = rcClient.top() + (rcClient.height() - 16) / 2;
            icon.paint(&dc, QRect(rcText.right() + 2, y, 16, 16));
        }
    }
    QPainter dcWindow(this);
    dcWindow.drawImage(0, 0, img);
}
