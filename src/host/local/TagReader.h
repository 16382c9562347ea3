#pragma once
// Reading tags and audio properties with TagLib (pictures: host/pictures).

#include "host/local/Track.h"

#include <string>
#include <string_view>

namespace LocalTagReader {

// True for the extensions the scanner picks up (letter case ignored).
bool IsAudioName(std::string_view strName);

// Reads one file; false when TagLib cannot open it as audio. pStamped, when
// given, gets the file's size and time as opened (else as it is now; 0 when
// it is gone).
bool Read(const std::string& strPath, LocalTags& tags, LocalTrack* pStamped = nullptr);

// POPM 0..255 to 0..5 stars.
int StarsFromPopm(int nPopm);
// A RATING text (0..5, 0..100, or 0.0..1.0) to 0..5 stars.
int StarsFromText(std::string_view s);

} // namespace LocalTagReader
