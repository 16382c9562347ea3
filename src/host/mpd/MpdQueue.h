#pragma once
// The host's current playlist: MPD's queue, from the live view's copy once it
// runs, else from MPD at once.

#include "host/mpd/MpdCore.h"

#include <memory>

namespace Mpd {

MJCurrentPlaylistPtr MakeQueue(std::shared_ptr<CMpdCore> pCore, bool bDirect = false);

} // namespace Mpd
