#include "support/BombPictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <zlib.h>

#include <cstdint>
#include <string>

namespace {

void PutBig32(QByteArray& ba, std::uint32_t n)
{
    for (int i = 3; i >= 0; --i)
        ba.append(static_cast<char>((n >> (8 * i)) & 0xFF));
}

void PngChunk(QByteArray& ba, const char* szType, const QByteArray& baData)
{
    PutBig32(ba, static_cast<std::uint32_t>(baData.size()));
    QByteArray baTyped = QByteArray(szType, 4) + baData;
    ba.append(baTyped);
    PutBig32(ba, static_cast<std::uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(baTyped.constData()), static_cast<uInt>(baTyped.size()))));
}

} // namespace

QByteArray PlainJpeg(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray ba;
    QBuffer buffer(&ba);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return ba;
}

QByteArray JpegClaiming(int w, int h, bool bProgressive)
{
    QImage image(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, qRgb(x * 16, y * 16, 128));
    QByteArray ba;
    QBuffer buffer(&ba);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(bProgressive);
    writer.setQuality(90);
    if (!writer.write(image))
        return {};
    // The frame header: FF C0 (baseline) or FF C2 (progressive), length,
    // precision, then height and width.
    const char cMarker = static_cast<char>(bProgressive ? 0xC2 : 0xC0);
    for (qsizetype i = 2; i + 9 < ba.size(); ++i) {
        if (ba[i] == static_cast<char>(0xFF) && ba[i + 1] == cMarker) {
            ba[i + 5] = static_cast<char>(h >> 8);
            ba[i + 6] = static_cast<char>(h & 0xFF);
            ba[i + 7] = static_cast<char>(w >> 8);
            ba[i + 8] = static_cast<char>(w & 0xFF);
            return ba;
        }
    }
    return {};
}

QByteArray ZeroPng(int w, int h)
{
    QByteArray ba("\x89PNG\r\n\x1a\n", 8);
    QByteArray baHeader;
    PutBig32(baHeader, static_cast<std::uint32_t>(w));
    PutBig32(baHeader, static_cast<std::uint32_t>(h));
    baHeader.append("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
    PngChunk(ba, "IHDR", baHeader);

    // Rows are a filter byte and the pixels, all zero. A block of rows
    // compressed once with a full flush stands alone, so the same bytes
    // repeated give the whole picture.
    const std::uint64_t nRow = static_cast<std::uint64_t>(w) * 4 + 1;
    int nRowsPerUnit = 1;
    while (nRowsPerUnit < 64 && h % (nRowsPerUnit * 2) == 0)
        nRowsPerUnit *= 2;
    const std::string strZeros(nRow * static_cast<std::uint64_t>(nRowsPerUnit), '\0');
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray baUnit(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(strZeros.size())) + 64), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(strZeros.data()));
    z.avail_in = static_cast<uInt>(strZeros.size());
    z.next_out = reinterpret_cast<Bytef*>(baUnit.data());
    z.avail_out = static_cast<uInt>(baUnit.size());
    deflate(&z, Z_FULL_FLUSH);
    baUnit.truncate(static_cast<qsizetype>(baUnit.size() - z.avail_out));
    // The zlib header comes with the first unit only.
    const QByteArray baRepeat = baUnit.mid(2);
    QByteArray baEnd(64, '\0');
    z.next_in = nullptr;
    z.avail_in = 0;
    z.next_out = reinterpret_cast<Bytef*>(baEnd.data());
    z.avail_out = static_cast<uInt>(baEnd.size());
    deflate(&z, Z_FINISH);
    baEnd.truncate(static_cast<qsizetype>(baEnd.size() - z.avail_out));
    deflateEnd(&z);
    // What deflate ended with is its empty final block and the check value
    // of one unit; the check of the whole is that of all its zero bytes.
    baEnd.chop(4);
    QByteArray baData = baUnit;
    for (int i = 1; i < h / nRowsPerUnit; ++i)
        baData.append(baRepeat);
    baData.append(baEnd);
    const std::uint64_t nTotal = nRow * static_cast<std::uint64_t>(h);
    // Adler-32 of zeros: A stays 1, B adds 1 for each byte.
    PutBig32(baData, static_cast<std::uint32_t>(((nTotal % 65521) << 16) | 1));
    PngChunk(ba, "IDAT", baData);
    PngChunk(ba, "IEND", QByteArray());
    return ba;
}
