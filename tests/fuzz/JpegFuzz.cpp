// The JPEG decoder: any bytes give no answer (not a JPEG it takes), a null
// picture (broken) or a picture of exactly the size asked for, whole or not.

#include "FuzzSupport.h"

#include "artwork/JpegDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const QByteArray ba = QByteArray::fromRawData(reinterpret_cast<const char*>(pData), static_cast<qsizetype>(nSize));
    for (const bool bWhole : {true, false}) {
        QSize sizeAsked;
        // A third of each side, as a list's thumbnail would ask of a cover.
        const std::optional<QImage> image = DecodeJpeg(
            ba,
            [&sizeAsked](QSize sizeFull) {
                sizeAsked = QSize(std::max(1, sizeFull.width() / 3), std::max(1, sizeFull.height() / 3));
                return sizeAsked;
            },
            bWhole);
        if (!image || image->isNull())
            continue;
        FUZZ_CHECK(image->size() == sizeAsked);
        FUZZ_CHECK(image->format() == QImage::Format_RGB32);
    }
    return 0;
}
