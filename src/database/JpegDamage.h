#pragma once
// Which of libjpeg's warnings mean that pixels of the picture are missing.
// A decoder that meets stray bytes or an odd header segment still gives the
// whole picture, and every viewer shows it; only data missing or damaged
// inside a scan makes it patch the picture up.

#include <cstddef>

struct jpeg_common_struct;

// For the warning the decoder pInfo emits now (its err->msg_code): premature
// end of data, a bad Huffman or arithmetic code, a lost restart marker or a
// broken progression lose pixels; stray bytes do once a scan has begun
// (libjpeg reports stray bytes between segments and damage inside a scan
// with the same code, so the decoder's place tells them apart).
bool JpegWarningLosesPixels(jpeg_common_struct* pInfo);

// Runs libjpeg over a whole JPEG (at the smallest scale: every scan's data
// is still read) and tells whether it decodes with no such warning.
bool JpegDecodesWhole(const void* pData, std::size_t nSize);
