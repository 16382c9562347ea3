#pragma once
// The band at the top of the panes that shows the pane's status text and an
// optional small icon at its right end.

#include "controls/Widgets.h"

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

#include <string>
#include <vector>


class CCaptionBar : public QWidget {
    Q_OBJECT
public:
    explicit CCaptionBar(QWidget* pParent = nullptr);

    void SetText(const std::string& strText);
    const std::string& GetText() const { return m_strText; }
    void SetFont(const std::string& strFace, int nPixelHeight, bool bBold);
    // Small icons, not owned; resets the image index to -1.
    void SetImageList(const std::vector<QIcon>* pImageList);
    void SetImageIndex(int nIndex);  // no repaint
    int GetImageIndex() const { return m_nImageIndex; }
    void SetBackColour(const QColor& clr);
    void SetTextColour(const QColor& clr);
    QColor GetBackColour() const { return m_clrBack; }
    QColor GetTextColour() const { return m_clrText; }

    // The text as painted into a bar of the given width (elided as needed).
    QString ShownText(int nWidth) const;
    // Whether an icon is painted.
    bool ShowsImage() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QRect TextRect(const QRect& rcClient) const;

    QColor m_clrBack;
    QColor m_clrText;
    int m_nEdgeType = 9;
    int m_nEdgeSides = 10;
    QFont m_fnt;
    std::string m_strText;
    const std::vector<QIcon>* m_pImageList = nullptr;
    int m_nImageIndex = -1;
};

// Draws a platform-style edge (raised/sunken bits, side bits) round rc.
void DrawEdge(class QPainter& dc, const QRect& rc, int nEdgeType, int nEdgeSides);
