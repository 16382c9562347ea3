#pragma once
// The GUI side of the host's list font: a logical-font description turned
// into a QFont. Header-only, so that the headless settings library stays
// free of Qt Gui.

#include "core/HostValues.h"

#include <QtGui/QFont>
#include <QtGui/QFontMetrics>

#include <algorithm>

// Above 0 the height is the cell height (the line height of the font):
// the largest pixel size whose line height fits is taken. Below 0 it is the
// character height in pixels; 0 keeps the default size.
inline QFont LogFontToQFont(const CLogFont& lf)
{
    QFont font;
    if (!lf.strFaceName.empty())
        font.setFamily(QString::fromStdString(lf.strFaceName));
    if (lf.nWeight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp(lf.nWeight, 1, 1000)));
    font.setItalic(lf.bItalic);
    font.setUnderline(lf.bUnderline);
    font.setStrikeOut(lf.bStrikeOut);
    if (lf.nQuality == 3)  // non-antialiased
        font.setStyleStrategy(QFont::NoAntialias);
    else if (lf.nQuality >= 4)  // antialiased, or its sub-pixel form
        font.setStyleStrategy(QFont::PreferAntialias);
    if (lf.nHeight < 0) {
        font.setPixelSize(std::min(-lf.nHeight, 1000));
    } else if (lf.nHeight > 0) {
        const int nCell = std::min(lf.nHeight, 1000);
        int nPixels = nCell;
        font.setPixelSize(nPixels);
        while (nPixels > 1 && QFontMetrics(font).height() > nCell) {
            --nPixels;
            font.setPixelSize(nPixels);
        }
    }
    return font;
}
