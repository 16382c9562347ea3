#pragma once
// JPEG pictures decoded with libjpeg itself: from memory, at the smallest
// DCT scale that still covers the size wanted, straight into the picture's
// pixels, with every warning of the decoder (data it had to make up) seen
// where it happens rather than through the log.

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>
#include <optional>

// fnScaled gives the size wanted for the full size (an empty size, or one
// not smaller than the picture: the full size); the picture comes back at
// exactly that size. nullopt when the bytes are no JPEG this decoder takes
// (CMYK ones among them): the caller reads them another way. A null image
// when the JPEG cannot be decoded, or, with bWhole, when the decoder had to
// patch it up.
std::optional<QImage> DecodeJpeg(const QByteArray& baData, const std::function<QSize(QSize)>& fnScaled, bool bWhole);
