#pragma once
// What one picture may cost to decode, decided from its header before a
// pixel is decoded: a picture of a few bytes may claim any size, and its
// decoder would take memory and time for all of it.

#include <cstddef>
#include <cstdint>
#include <string>

struct jpeg_decompress_struct;
class QImageReader;

// A JPEG may have at most 8192 x 8192 pixels: decoding at 1/8 scale still
// costs time for every block of the whole picture.
inline constexpr std::uint64_t kMaxJpegPixels = 8192ull * 8192;
// libjpeg's memory for one picture (its max_memory_to_use). A progressive
// (or other multi-scan) JPEG keeps every coefficient of the picture until
// its last scan, 128 bytes a block of each component, at any scale: one
// whose buffer would not fit is refused from its header.
inline constexpr long kJpegMemoryBytes = 128L << 20;
// Other formats decode at full size (PNG cannot be decoded smaller): the
// picture at 4 bytes a pixel may take at most this much
// (QImageReader::setAllocationLimit).
inline constexpr int kPictureAllocationMB = 256;

// After jpeg_read_header: sets the memory budget and returns "" when the
// JPEG may be decoded, else why not.
std::string JpegOverLimits(jpeg_decompress_struct* pInfo);
// Any picture's bytes, by their header alone: "" when the picture may be
// decoded (also when the header cannot be read: its decoder says no
// then), else why not, e.g. "it claims 40000x40000 pixels, more than
// 67108864".
std::string PictureOverLimits(const void* pData, std::size_t nSize);
// Qt's limit for the picture a reader allocates.
void LimitPictureReader(QImageReader& reader);
