/*
 * Draws a label and keeps a line edit in the space to its right. The label's text and font
 * determine its measured size, the size determines where the edit goes, and a change to either
 * runs Measure, LayoutEdit and a repaint in that order. The inner edit exists only after Create,
 * so the methods that touch it do nothing, or return an empty text, before then.
 */
#include "views/MyEdit.h"

#include "core/Services.h"
#include "views/CaptionBar.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>

CLabelEdit::CLabelEdit(QWidget* pParent) : QWidget(pParent)
{
    const QPalette pal = QGuiApplication::palette();
    m_clrBack = pal.color(QPalette::Dark);
    m_clrText = pal.color(QPalette::Light);
    // Runs before Create; LayoutEdit returns early because there is no edit yet, and only the font
    // and label size are set.
    SetFont("Tahoma", 12, false);
}

bool CLabelEdit::Create(const QRect& rcWindow, QWidget* pParent, int nEditId)
{
    if (pParent)
        setParent(pParent);
    setGeometry(rcWindow);
    m_nEditId = nEditId;
    m_pedtCaption = new QLineEdit(this);
    if (!m_pedtCaption) {
        AssertReport("MyEdit", __LINE__, "m_pedtCaption");
        return false;
    }
    m_pedtCaption->setObjectName(QStringLiteral("edit%1").arg(nEditId));
    m_pedtCaption->setFrame(true);
    // The lambda reads the identifier when the text changes, so the signal carries the current
    // m_nEditId.
    connect(m_pedtCaption, &QLineEdit::textChanged, this,
            [this](const QString&) { emit EditChanged(m_nEditId); });
    LayoutEdit();
    show();
    return true;
}

void CLabelEdit::SetLabel(const std::string& strLabel)
{
    m_strLabel = strLabel;
    Measure();
    LayoutEdit();
    update();
}

void CLabelEdit::SetFont(const std::string& strFace, int nPixelHeight, bool bBold)
{
    m_fnt = PixelFont(strFace, nPixelHeight, bBold);
    Measure();
    LayoutEdit();
    update();
}

void CLabelEdit::SetEditFont(const QFont& fnt)
{
    if (m_pedtCaption)
        m_pedtCaption->setFont(fnt);
}

void CLabelEdit::SetEditText(const std::string& strText)
{
    if (m_pedtCaption)
        m_pedtCaption->setText(QString::fromStdString(strText));
}

std::string CLabelEdit::GetEditText() const
{
    return m_pedtCaption ? m_pedtCaption->text().toStdString() : std::string();
}

void CLabelEdit::SetBackColour(const QColor& clr)
{
    m_clrBack = clr;
    update();
}

void CLabelEdit::SetTextColour(const QColor& clr)
{
    m_clrText = clr;
    update();
}

// An empty label measures 0 by 0, which lets the edit start at the left border.
void CLabelEdit::Measure()
{
    const QFontMetrics fm(m_fnt);
    const QString strLabel = QString::fromStdString(m_strLabel);
    m_nLabelWidth = m_strLabel.empty() ? 0 : fm.horizontalAdvance(strLabel);
    m_nLabelHeight = m_strLabel.empty() ? 0 : fm.height();
}

void CLabelEdit::LayoutEdit()
{
    if (!m_pedtCaption)
        return;
    // The margins leave room for the edge.
    const int nMargin = m_nEdgeType ? 4 : 0;
    // With the edge on, a 200 by 30 widget and a label 60 wide put the edit at 60, 4 with a size
    // of 136 by 20.
    m_pedtCaption->setGeometry(m_nLabelWidth, nMargin, width() - m_nLabelWidth - nMargin,
                               height() - (m_nEdgeType ? 10 : 0));
}

void CLabelEdit::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    LayoutEdit();
}

void CLabelEdit::paintEvent(QPaintEvent*)
{
    const QRect rcClient = rect();
    // The picture is made in device pixels and tagged with the ratio, so drawing still uses widget
    // coordinates and stays sharp on scaled screens.
    QImage img(rcClient.size() * devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(devicePixelRatio());
    {
        QPainter dc(&img);
        dc.fillRect(rcClient, m_clrBack);
        QRect rcLabel(0, 0, m_nLabelWidth, m_nLabelHeight);
        // Centres the label vertically; a label taller than the widget stays at the top.
        if (rcClient.height() > m_nLabelHeight)
            rcLabel.moveTop((rcClient.height() - m_nLabelHeight) / 2);
        dc.setFont(m_fnt);
        dc.setPen(m_clrText);
        dc.drawText(rcLabel.adjusted(3, 0, 3, 0),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                    QString::fromStdString(m_strLabel));
        DrawEdge(dc, rcClient, m_nEdgeType, m_nEdgeSides);
    }
    QPainter dcWindow(this);
    dcWindow.drawImage(0, 0, img);
}
