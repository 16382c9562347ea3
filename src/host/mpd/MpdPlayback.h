#pragma once
// The host's player: from the live view's copy once it runs, else from MPD
// at once.

#include "host/mpd/MpdCore.h"

#include <mpd/client.h>

#include <memory>
#include <optional>

namespace Mpd {

struct StatusView {
    mpd_state state = MPD_STATE_UNKNOWN;
    int nSongPos = -1;
    unsigned nLength = 0;
    unsigned nVersion = 0;
    std::optional<int> pending;
};

StatusView ReadStatus(CMpdCore& core, mpd_connection* pConn);

// A song the copy now plays from its start: its length is the queue
// entry's, until MPD's status says.
void StartEntry(MpdMirror& mirror);

// bDirect: always ask MPD (the live view's worker does).
MJPlaybackPtr MakePlayback(std::shared_ptr<CMpdCore> pCore, bool bDirect = false);

} // namespace Mpd
