#pragma once
// Pictures of a few bytes that claim a huge size, made on the spot.

#include <QByteArray>

// An ordinary JPEG of w x h in one colour, to compare with.
QByteArray PlainJpeg(int w, int h);
// A 16x16 JPEG (4:2:0) whose frame header is patched to claim w x h.
QByteArray JpegClaiming(int w, int h, bool bProgressive);
// A PNG of w x h RGBA pixels, all zero: its data streamed through zlib,
// about 1/1000 of the pixels' bytes, but whole and valid.
QByteArray ZeroPng(int w, int h);
