/*
 * Works out the gain in dB that a track plays at and settles the Auto mode for one playing-list
 * entry from its neighbours' album keys; both are pure functions of their arguments.
 */
#include "host/local/ReplayGain.h"

#include <algorithm>
#include <cmath>

double ReplayGainDb(ReplayGainMode mode, const ReplayGainTags& tags, double dPreAmpDb, bool bPreventClipping)
{
    if (mode == ReplayGainMode::Off || tags.Empty())
        return 0;
    const bool bAlbum = mode == ReplayGainMode::Album || mode == ReplayGainMode::Auto;
    // With either mode a missing gain falls back to the other one. Empty() has ruled out both
    // missing, so the dereference below always finds a value.
    const bool bUseAlbum = bAlbum ? tags.optAlbumGain.has_value() : !tags.optTrackGain.has_value();
    double dGain = (bUseAlbum ? *tags.optAlbumGain : *tags.optTrackGain) + dPreAmpDb;
    if (bPreventClipping) {
        const std::optional<double>& optPeak = bUseAlbum ? tags.optAlbumPeak : tags.optTrackPeak;
        const double dPeak = optPeak && *optPeak > 0 ? std::min(*optPeak, 1.0) : 1.0;
        // The headroom above the peak caps the gain: a peak of 0.5 allows about +6.02 dB, so a
        // gain of +8 becomes 6.02 while -3 stays.
        dGain = std::min(dGain, -20.0 * std::log10(dPeak));
    }
    return std::clamp(dGain, -60.0, 20.0);
}

ReplayGainMode ResolveReplayGainMode(ReplayGainMode mode, const std::string_view* pPrevious, std::string_view current,
                                     const std::string_view* pNext)
{
    if (mode != ReplayGainMode::Auto)
        return mode;
    if (!pPrevious && !pNext)
        return ReplayGainMode::Album;
    const bool bMate = (pPrevious && *pPrevious == current) || (pNext && *pNext == current);
    return bMate ? ReplayGainMode::Album : ReplayGainMode::Track;
}
