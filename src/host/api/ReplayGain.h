#pragma once
// How ReplayGain tags set the level of what plays: the host shell's
// "ReplayGain" setting, handed to the host in use. The embedded host
// applies all of it; MPD takes only the mode and keeps pre-amp and clipping
// in its own configuration.

enum class ReplayGainMode { Off = 0, Track = 1, Album = 2, Auto = 3 };

struct ReplayGainOptions {
    // Auto: album gain, except for a track whose neighbours in the playing
    // list (those it has) are all of other albums, which gets track gain.
    ReplayGainMode mode = ReplayGainMode::Auto;
    double dPreAmpDb = 0;         // added to a tagged track's gain
    bool bPreventClipping = true; // the gain never lifts the tagged peak past full scale
};
