/*
 * Decides whether a JPEG decodes without losing pixels, by running libjpeg over its data and
 * sorting the warnings it emits. JpegDecodesWhole installs two handlers and hands the work to
 * RunCheck: a fatal error jumps out of the decoder, while a warning that costs pixels sets a flag
 * and lets decoding go on. The picture passes when the last row is reached with that flag still
 * clear.
 */
#include "database/JpegDamage.h"
#include "database/PictureLimits.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

bool JpegWarningLosesPixels(jpeg_common_struct* pInfo)
{
    switch (pInfo->err->msg_code) {
    case JWRN_EXTRANEOUS_DATA:
        // Before the first scan the bytes lie between header segments.
        return !pInfo->is_decompressor || reinterpret_cast<j_decompress_ptr>(pInfo)->input_scan_number > 0;
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        // Notes on the header: an unknown JFIF revision, a bad ICC segment,
        // an unknown Adobe transform.
        return false;
    }
}

namespace {

struct CheckErrors {
    // Must stay the first member: the handlers get a pointer to mgr and cast it back to the whole
    // struct.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool bDamaged = false;
};

[[noreturn]] void OnCheckError(j_common_ptr pInfo)
{
    std::longjmp(reinterpret_cast<CheckErrors*>(pInfo->err)->jump, 1);
}

void OnCheckMessage(j_common_ptr pInfo, int nLevel)
{
    // libjpeg passes -1 for a warning and 0 or more for trace messages, which are ignored. Once
    // set, the flag stays set for the rest of the run.
    if (nLevel < 0 && JpegWarningLosesPixels(pInfo))
        reinterpret_cast<CheckErrors*>(pInfo->err)->bDamaged = true;
}

// No object with a destructor in this frame: the error handler jumps here.
bool RunCheck(jpeg_decompress_struct* pInfo, CheckErrors* pErr, const void* pData, std::size_t nSize,
              std::vector<JSAMPLE>* pvecRow)
{
    if (setjmp(pErr->jump))
        return false;
    jpeg_create_decompress(pInfo);
    jpeg_mem_src(pInfo, static_cast<const unsigned char*>(pData), static_cast<unsigned long>(nSize));
    if (jpeg_read_header(pInfo, TRUE) != JPEG_HEADER_OK || !JpegOverLimits(pInfo).empty())
        return false;
    pInfo->scale_num = 1;
    pInfo->scale_denom = 8;
    jpeg_start_decompress(pInfo);
    pvecRow->resize(static_cast<std::size_t>(pInfo->output_width) * static_cast<std::size_t>(pInfo->output_components));
    while (pInfo->output_scanline < pInfo->output_height) {
        JSAMPROW pRow = pvecRow->data();
        if (jpeg_read_scanlines(pInfo, &pRow, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(pInfo);
    return !pErr->bDamaged;
}

} // namespace

bool JpegDecodesWhole(const void* pData, std::size_t nSize)
{
    if (!pData || nSize < 4)
        return false;
    jpeg_decompress_struct info{};
    CheckErrors err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnCheckError;
    err.mgr.emit_message = OnCheckMessage;
    std::vector<JSAMPLE> vecRow;
    const bool bOk = RunCheck(&info, &err, pData, nSize, &vecRow);
    // Reached after a jump as well, so the decoder's memory is released on failure too.
    jpeg_destroy_decompress(&info);
    return bOk;
}
