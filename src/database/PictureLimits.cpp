/*
 * Judges from the header alone whether decoding a picture would take too many pixels or too much
 * memory. PictureOverLimits sends data that starts with the JPEG marker through libjpeg's header
 * reader to JpegOverLimits, and other data to Qt, which reports the size without decoding. An
 * empty text means no objection, which includes data whose header cannot be read. JpegOverLimits
 * also serves callers that have a decoder of their own, and it must run after jpeg_read_header and
 * before decompression starts.
 */
#include "database/PictureLimits.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

std::string Claims(std::uint64_t w, std::uint64_t h)
{
    return "it claims " + std::to_string(w) + "x" + std::to_string(h) + " pixels";
}

struct HeaderErrors {
    // First member, so that OnHeaderError can cast the mgr pointer back to the whole struct.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void OnHeaderError(j_common_ptr pInfo)
{
    std::longjmp(reinterpret_cast<HeaderErrors*>(pInfo->err)->jump, 1);
}

// Replaces libjpeg's own handler, which would print warnings to stderr.
void OnHeaderMessage(j_common_ptr, int) {}

// No object with a destructor in this frame: the error handler jumps here.
bool ReadJpegHeader(jpeg_decompress_struct* pInfo, HeaderErrors* pErr, const void* pData, std::size_t nSize,
                    std::string* pstrWhy)
{
    if (setjmp(pErr->jump))
        return false;
    jpeg_create_decompress(pInfo);
    jpeg_mem_src(pInfo, static_cast<const unsigned char*>(pData), static_cast<unsigned long>(nSize));
    if (jpeg_read_header(pInfo, TRUE) != JPEG_HEADER_OK)
        return false;
    *pstrWhy = JpegOverLimits(pInfo);
    return true;
}

} // namespace

std::string JpegOverLimits(jpeg_decompress_struct* pInfo)
{
    // Set before the checks, so the budget also holds for a single-scan JPEG, which returns early
    // below.
    pInfo->mem->max_memory_to_use = kJpegMemoryBytes;
    const std::uint64_t w = pInfo->image_width, h = pInfo->image_height;
    if (w * h > kMaxJpegPixels)
        return Claims(w, h) + ", more than the " + std::to_string(kMaxJpegPixels) + " a JPEG may have";
    if (!jpeg_has_multiple_scans(pInfo))
        return {};
    // The whole-picture coefficient buffer, as libjpeg lays it out: each
    // component's blocks rounded up to its sampling factors.
    std::uint64_t nBytes = 0;
    for (int c = 0; c < pInfo->num_components; ++c) {
        const jpeg_component_info& comp = pInfo->comp_info[c];
        const std::uint64_t nH = static_cast<std::uint64_t>(std::max(1, comp.h_samp_factor));
        const std::uint64_t nV = static_cast<std::uint64_t>(std::max(1, comp.v_samp_factor));
        // Rounds up to a multiple of the sampling factor: 5 blocks at factor 2 give (5 + 1) / 2 *
        // 2 = 6.
        const std::uint64_t nWide = (comp.width_in_blocks + nH - 1) / nH * nH;
        const std::uint64_t nHigh = (comp.height_in_blocks + nV - 1) / nV * nV;
        nBytes += nWide * nHigh * sizeof(JBLOCK);
    }
    // A multi-scan picture of 4096x4096 with three components at full resolution needs 512 * 512 *
    // 128 * 3 bytes, 96 MB, and passes. At 8192x8192 it needs 384 MB and is refused, though its
    // pixel count is just within the limit.
    if (nBytes > static_cast<std::uint64_t>(kJpegMemoryBytes))
        return Claims(w, h) + " in several scans, whose " + std::to_string(nBytes >> 20)
            + " MB of coefficients are more than the " + std::to_string(kJpegMemoryBytes >> 20)
            + " MB a JPEG may take";
    return {};
}

std::string PictureOverLimits(const void* pData, std::size_t nSize)
{
    const auto* p = static_cast<const unsigned char*>(pData);
    if (!p || nSize < 4)
        return {};
    std::string strWhy;
    if (p[0] == 0xFF && p[1] == 0xD8) {
        jpeg_decompress_struct info{};
        HeaderErrors err;
        info.err = jpeg_std_error(&err.mgr);
        err.mgr.error_exit = OnHeaderError;
        err.mgr.emit_message = OnHeaderMessage;
        // The result is not needed: when the header cannot be read, strWhy stays empty.
        ReadJpegHeader(&info, &err, pData, nSize, &strWhy);
        jpeg_destroy_decompress(&info);
        return strWhy;
    }
    QBuffer buffer;
    buffer.setData(QByteArray::fromRawData(static_cast<const char*>(pData), static_cast<qsizetype>(nSize)));
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid())
        return {};
    const std::uint64_t w = static_cast<std::uint64_t>(size.width()), h = static_cast<std::uint64_t>(size.height());
    // 8192x8192 comes to exactly 256 MB and passes. Two sizes of the largest int still fit 64 bits
    // after the multiplication by 4.
    if (w * h * 4 > (static_cast<std::uint64_t>(kPictureAllocationMB) << 20))
        return Claims(w, h) + ", more than the " + std::to_string(kPictureAllocationMB)
            + " MB a picture may take";
    return {};
}

void LimitPictureReader(QImageReader& reader)
{
    reader.setAllocationLimit(kPictureAllocationMB);
}
