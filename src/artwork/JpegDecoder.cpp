#include "artwork/JpegDecoder.h"

#include "database/JpegDamage.h"
#include "database/PictureLimits.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace {

// Pictures bigger than this are left to Qt's reader, which has its own
// limit for what one picture may cost.
constexpr qint64 MAX_PICTURE_BYTES = 256ll * 1024 * 1024;

struct ErrorManager {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    int nWarnings = 0;  // warnings that mean pixels are missing
};

[[noreturn]] void OnError(j_common_ptr pInfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(pInfo->err)->jump, 1);
}

void OnMessage(j_common_ptr pInfo, int nLevel)
{
    // Below 0: a warning; above: trace output.
    if (nLevel < 0 && JpegWarningLosesPixels(pInfo))
        ++reinterpret_cast<ErrorManager*>(pInfo->err)->nWarnings;
}

struct Job {
    const QByteArray* pData = nullptr;
    const std::function<QSize(QSize)>* pfnScaled = nullptr;
    QImage image;
    QSize sizeWanted;
    bool bHandled = true;
};

// One side at scale nNum/8, as libjpeg rounds it.
unsigned int ScaledSide(unsigned int nSide, unsigned int nNum)
{
    return static_cast<unsigned int>((static_cast<unsigned long long>(nSide) * nNum + 7) / 8);
}

// Holds no object that needs a destructor in its own frame: the error
// handler jumps back here from inside libjpeg.
bool RunDecode(jpeg_decompress_struct* pInfo, ErrorManager* pErr, Job* pJob)
{
    if (setjmp(pErr->jump))
        return false;
    jpeg_create_decompress(pInfo);
    jpeg_mem_src(pInfo, reinterpret_cast<const unsigned char*>(pJob->pData->constData()),
                 static_cast<unsigned long>(pJob->pData->size()));
    if (jpeg_read_header(pInfo, TRUE) != JPEG_HEADER_OK)
        return false;
    // A size the few bytes cannot hold is refused before a block is decoded.
    if (!JpegOverLimits(pInfo).empty())
        return false;
    // CMYK and YCCK pictures need a conversion Qt's reader has.
    if (pInfo->jpeg_color_space != JCS_GRAYSCALE && pInfo->jpeg_color_space != JCS_YCbCr
        && pInfo->jpeg_color_space != JCS_RGB) {
        pJob->bHandled = false;
        return false;
    }
    const QSize sizeFull(static_cast<int>(pInfo->image_width), static_cast<int>(pInfo->image_height));
    QSize sizeWanted = (*pJob->pfnScaled)(sizeFull);
    if (sizeWanted.isEmpty() || sizeWanted.width() > sizeFull.width() || sizeWanted.height() > sizeFull.height())
        sizeWanted = sizeFull;
    unsigned int nNum = 8;
    while (nNum > 1 && ScaledSide(pInfo->image_width, nNum - 1) >= static_cast<unsigned int>(sizeWanted.width())
           && ScaledSide(pInfo->image_height, nNum - 1) >= static_cast<unsigned int>(sizeWanted.height()))
        --nNum;
    pInfo->scale_num = nNum;
    pInfo->scale_denom = 8;
    // The byte order of QImage::Format_RGB32, alpha filled in as 0xFF.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    pInfo->out_color_space = JCS_EXT_BGRA;
#else
    pInfo->out_color_space = JCS_EXT_ARGB;
#endif
    jpeg_calc_output_dimensions(pInfo);
    if (static_cast<qint64>(pInfo->output_width) * pInfo->output_height * 4 > MAX_PICTURE_BYTES) {
        pJob->bHandled = false;
        return false;
    }
    jpeg_start_decompress(pInfo);
    pJob->image = QImage(static_cast<int>(pInfo->output_width), static_cast<int>(pInfo->output_height),
                         QImage::Format_RGB32);
    if (pJob->image.isNull())
        return false;
    while (pInfo->output_scanline < pInfo->output_height) {
        JSAMPROW pRow = pJob->image.scanLine(static_cast<int>(pInfo->output_scanline));
        if (jpeg_read_scanlines(pInfo, &pRow, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(pInfo);
    pJob->sizeWanted = sizeWanted;
    return true;
}

} // namespace

std::optional<QImage> DecodeJpeg(const QByteArray& baData, const std::function<QSize(QSize)>& fnScaled, bool bWhole)
{
    if (baData.size() < 4 || static_cast<unsigned char>(baData[0]) != 0xFF
        || static_cast<unsigned char>(baData[1]) != 0xD8)
        return std::nullopt;
    jpeg_decompress_struct info{};
    ErrorManager err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnError;
    err.mgr.emit_message = OnMessage;
    Job job;
    job.pData = &baData;
    job.pfnScaled = &fnScaled;
    const bool bOk = RunDecode(&info, &err, &job);
    jpeg_destroy_decompress(&info);
    if (!job.bHandled)
        return std::nullopt;
    if (!bOk || (bWhole && err.nWarnings > 0))
        return QImage();
    if (job.image.size() != job.sizeWanted)
        return job.image.scaled(job.sizeWanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return std::move(job.image);
}
