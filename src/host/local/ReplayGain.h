#pragma once
// The gain a track plays at, from its ReplayGain tags and the options.

#include "host/api/ReplayGain.h"

#include <optional>
#include <string_view>

struct ReplayGainTags {
    std::optional<double> optTrackGain, optTrackPeak;  // dB, linear peak
    std::optional<double> optAlbumGain, optAlbumPeak;
    bool Empty() const { return !optTrackGain && !optAlbumGain; }
};

// The gain in dB for a track played in mode (Off, Track or Album; Auto is
// resolved per entry first): the mode's gain, else the other one; a track
// without either plays at its level (0 dB, no pre-amp). Preventing clipping
// keeps gain + peak at or below 0 dBFS, a missing peak counting as full
// scale. The result stays within -60..+20 dB.
double ReplayGainDb(ReplayGainMode mode, const ReplayGainTags& tags, double dPreAmpDb, bool bPreventClipping);

// Auto for one entry of the playing list: Track when every neighbour it has
// is of another album, else Album (a whole album, or a track alone). The
// other modes come back as they are. Album keys compare as given.
ReplayGainMode ResolveReplayGainMode(ReplayGainMode mode, const std::string_view* pPrevious, std::string_view current,
                                     const std::string_view* pNext);
