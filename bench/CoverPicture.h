#pragma once
// The covers of the benches' generated libraries.

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <string>

// A photo-like 500x500 cover that differs per album: gradients, shapes and
// noise, so its decode costs what a real one does.
inline std::string Cover(int n)
{
    QImage image(500, 500, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient grad(0, 0, 500, 500);
    grad.setColorAt(0, QColor::fromHsv((n * 37) % 360, 200, 230));
    grad.setColorAt(1, QColor::fromHsv((n * 91 + 120) % 360, 180, 90));
    p.fillRect(image.rect(), grad);
    for (int k = 0; k < 12; ++k) {
        p.setBrush(QColor::fromHsv((n * 13 + k * 29) % 360, 150, 200, 160));
        p.drawEllipse(QPoint((n * 7 + k * 83) % 500, (n * 11 + k * 59) % 500), 30 + k * 6, 20 + k * 5);
    }
    p.end();
    unsigned r = static_cast<unsigned>(n) * 2654435761u;
    for (int y = 0; y < 500; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 500; ++x) {
            r = r * 1664525u + 1013904223u;
            const int d = static_cast<int>((r >> 24) & 15) - 8;
            const QRgb c = row[x];
            row[x] = qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                          std::clamp(qBlue(c) + d, 0, 255));
        }
    }
    QByteArray ba;
    QBuffer buffer(&ba);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return ba.toStdString();
}
