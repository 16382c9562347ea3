// JPEG pictures decoded with libjpeg: the size asked for, the kinds of JPEG
// it takes and leaves to Qt, and pictures with broken data.

#include "artwork/JpegDecoder.h"
#include "database/Artwork.h"
#include "database/JpegDamage.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Four coloured quarters, so a picture decoded at the wrong place or in
// the wrong byte order shows.
QImage Quarters(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, QColor(220, 30, 30));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(30, 200, 40));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(30, 40, 210));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(240, 240, 240));
    return image;
}

QByteArray Jpeg(const QImage& image, bool bProgressive = false)
{
    QByteArray ba;
    QBuffer buffer(&ba);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    writer.setProgressiveScanWrite(bProgressive);
    EXPECT_TRUE(writer.write(image));
    return ba;
}

bool Near(QRgb a, QColor b)
{
    return std::abs(qRed(a) - b.red()) < 24 && std::abs(qGreen(a) - b.green()) < 24
        && std::abs(qBlue(a) - b.blue()) < 24;
}

std::function<QSize(QSize)> Wanting(QSize size)
{
    return [size](QSize) { return size; };
}

} // namespace

TEST(JpegDecoder, GivesTheSizeAskedForWithTheColoursInPlace)
{
    struct Case {
        const char* szName;
        QImage image;
        bool bProgressive;
        QSize sizeWanted, sizeGot;
    };
    QImage gray = Quarters(400, 300).convertToFormat(QImage::Format_Grayscale8);
    const Case cases[] = {
        {"baseline, shrunk", Quarters(500, 500), false, QSize(75, 75), QSize(75, 75)},
        {"baseline, not square", Quarters(400, 300), false, QSize(100, 75), QSize(100, 75)},
        {"progressive", Quarters(400, 300), true, QSize(100, 75), QSize(100, 75)},
        {"full size asked for", Quarters(160, 120), false, QSize(), QSize(160, 120)},
        {"larger than the picture", Quarters(160, 120), false, QSize(320, 240), QSize(160, 120)},
        {"grayscale", gray, false, QSize(200, 150), QSize(200, 150)},
    };
    for (const Case& c : cases) {
        const std::optional<QImage> image = DecodeJpeg(Jpeg(c.image, c.bProgressive), Wanting(c.sizeWanted), true);
        ASSERT_TRUE(image.has_value()) << c.szName;
        ASSERT_EQ(image->size(), c.sizeGot) << c.szName;
        EXPECT_EQ(image->format(), QImage::Format_RGB32) << c.szName;
        const int w = image->width(), h = image->height();
        const QRgb aCorners[4] = {image->pixel(w / 4, h / 4), image->pixel(3 * w / 4, h / 4),
                                  image->pixel(w / 4, 3 * h / 4), image->pixel(3 * w / 4, 3 * h / 4)};
        for (int i = 0; i < 4; ++i) {
            const QColor expected = c.image.pixelColor(i % 2 ? 3 * c.image.width() / 4 : c.image.width() / 4,
                                                       i / 2 ? 3 * c.image.height() / 4 : c.image.height() / 4);
            EXPECT_TRUE(Near(aCorners[i], expected)) << c.szName << " quarter " << i;
            EXPECT_EQ(qAlpha(aCorners[i]), 255) << c.szName;
        }
    }
}

TEST(JpegDecoder, LeavesOtherPicturesToTheCallerAndRefusesBrokenOnes)
{
    QByteArray baPng;
    QBuffer buffer(&baPng);
    buffer.open(QIODevice::WriteOnly);
    Quarters(40, 40).save(&buffer, "PNG");
    EXPECT_FALSE(DecodeJpeg(baPng, Wanting(QSize()), true).has_value());

    // Cut short: patched up with grey by the decoder, so no whole picture;
    // shown as far as it goes where a whole one is not needed.
    const QByteArray baJpeg = Jpeg(Quarters(400, 300));
    const QByteArray baCut = baJpeg.left(baJpeg.size() * 2 / 3);
    const std::optional<QImage> whole = DecodeJpeg(baCut, Wanting(QSize(100, 75)), true);
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(whole->isNull());
    const std::optional<QImage> shown = DecodeJpeg(baCut, Wanting(QSize(100, 75)), false);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->size(), QSize(100, 75));

    // A JPEG start and nothing a decoder can use: an error, no picture.
    static const char szJunk[] = "\xff\xd8\xff\xe0 not a picture";
    const std::optional<QImage> junk =
        DecodeJpeg(QByteArray(szJunk, sizeof szJunk - 1), Wanting(QSize()), false);
    ASSERT_TRUE(junk.has_value());
    EXPECT_TRUE(junk->isNull());
}

namespace {

// Where the segment that starts at nAt ends (its marker and length included).
int SegmentEnd(const QByteArray& ba, int nAt)
{
    return nAt + 2 + (static_cast<unsigned char>(ba[nAt + 2]) << 8) + static_cast<unsigned char>(ba[nAt + 3]);
}

} // namespace

// Covers as they come: stray bytes between header segments and segments no
// decoder knows keep the whole picture; data cut short or damaged inside the
// scan do not. Both readers judge alike: libjpeg here, and Qt's reader, which
// the build's own check and pictures libjpeg does not take go through.
TEST(JpegDecoder, OnlyWarningsAboutMissingPixelsRefuseAPicture)
{
    // Grain over the quarters: scan data that damage cannot pass through
    // unnoticed, as flat colour would.
    QImage picture = Quarters(300, 300);
    unsigned int nSeed = 1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            nSeed = nSeed * 1103515245u + 12345u;
            const int d = static_cast<int>((nSeed >> 16) % 17) - 8;
            const QRgb rgb = picture.pixel(x, y);
            picture.setPixel(x, y, qRgb(std::clamp(qRed(rgb) + d, 0, 255), std::clamp(qGreen(rgb) + d, 0, 255),
                                        std::clamp(qBlue(rgb) + d, 0, 255)));
        }
    const QByteArray baJpeg = Jpeg(picture);
    const int nApp0 = static_cast<int>(baJpeg.indexOf("\xff\xe0"));
    const int nScan = static_cast<int>(baJpeg.indexOf("\xff\xda"));
    ASSERT_GT(nApp0, 0);
    ASSERT_GT(nScan, nApp0);
    const int nAfterApp0 = SegmentEnd(baJpeg, nApp0);
    const int nScanData = SegmentEnd(baJpeg, nScan);
    const int nMiddle = (nScanData + static_cast<int>(baJpeg.size()) - 2) / 2;
    QByteArray baNoise;
    for (int i = 0; i < 20; ++i)
        baNoise += "\x12\x34\x56";
    struct Case {
        const char* szName;
        QByteArray baData;
        bool bWhole;
    };
    const Case cases[] = {
        {"as written", baJpeg, true},
        {"two stray bytes after APP0", QByteArray(baJpeg).insert(nAfterApp0, QByteArray(2, '\0')), true},
        {"stray bytes before the scan header", QByteArray(baJpeg).insert(nScan, "\x01\x02\x03"), true},
        {"an unknown APP9 segment", QByteArray(baJpeg).insert(nAfterApp0, QByteArray("\xff\xe9\x00\x08" "ABCDEF", 10)),
         true},
        {"cut inside the scan", baJpeg.left(nMiddle), false},
        {"bytes put into the scan", QByteArray(baJpeg).insert(nMiddle, baNoise), false},
        {"bytes taken out of the scan", QByteArray(baJpeg).remove(nMiddle, 64), false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int nFile = 0;
    for (const Case& c : cases) {
        const std::optional<QImage> image = DecodeJpeg(c.baData, Wanting(QSize()), true);
        ASSERT_TRUE(image.has_value()) << c.szName;
        EXPECT_EQ(!image->isNull(), c.bWhole) << c.szName;
        if (c.bWhole && !image->isNull()) {
            ASSERT_EQ(image->size(), picture.size()) << c.szName;
            EXPECT_TRUE(Near(image->pixel(75, 75), picture.pixelColor(75, 75))) << c.szName;
            EXPECT_TRUE(Near(image->pixel(225, 225), picture.pixelColor(225, 225))) << c.szName;
        }
        const QString strFile = dir.filePath(QStringLiteral("cover%1.jpg").arg(++nFile));
        QFile file(strFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.baData);
        file.close();
        EXPECT_EQ(LoadPictureFromFile(strFile.toStdString()), c.bWhole) << c.szName << " (Qt's reader)";
        EXPECT_EQ(JpegDecodesWhole(c.baData.constData(), static_cast<std::size_t>(c.baData.size())), c.bWhole)
            << c.szName;
    }
}
