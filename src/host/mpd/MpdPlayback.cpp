/*
 * Reads and changes the player's state in two ways. With a live view, reads come from its copy,
 * and a change is posted as a pair: an edit of the copy and the same call for a direct object.
 * Without one, each call runs MPD commands in the session, starting from a fresh status. A pending
 * position, chosen while MPD was not playing, is used up by the next Resume or Play.
 */
#include "host/mpd/MpdPlayback.h"

#include <cstdint>
#include <functional>

namespace Mpd {

StatusView ReadStatus(CMpdCore& core, mpd_connection* pConn)
{
    StatusView view;
    mpd_status* pStatus = mpd_run_status(pConn);
    // MpdCheck goes first so that its more exact error wins; the throw after it keeps a null
    // status from being read.
    if (!pStatus) {
        MpdCheck(pConn);
        throw MpdFailure{false, MPD_SERVER_ERROR_UNK, "no status"};
    }
    view.state = mpd_status_get_state(pStatus);
    view.nSongPos = mpd_status_get_song_pos(pStatus);
    view.nLength = mpd_status_get_queue_length(pStatus);
    view.nVersion = mpd_status_get_queue_version(pStatus);
    // Has to come before the status is freed, as it reads from it.
    view.pending = core.PendingFor(pStatus);
    mpd_status_free(pStatus);
    return view;
}

// A song the copy now plays from its start: its length is the queue
// entry's, until MPD's status says.
void StartEntry(MpdMirror& mirror)
{
    mirror.status.nElapsedMs = 0;
    const int nPos = mirror.status.nSongPos;
    // The queue gives seconds, the copy holds milliseconds: 215 becomes 215000, widened before the
    // multiplication. Without a valid position the length is -1.
    mirror.status.nDurationMs = nPos >= 0 && static_cast<std::size_t>(nPos) < mirror.pQueue->size()
        ? std::int64_t((*mirror.pQueue)[static_cast<std::size_t>(nPos)]->GetDuration()) * 1000
        : -1;
}

namespace {

class CMpdPlayback : public MJPlayback, private CMpdView<CMpdPlayback> {
public:
    // bDirect: always ask MPD (the live view's worker does).
    CMpdPlayback(std::shared_ptr<CMpdCore> pCore, bool bDirect = false) : CMpdView(std::move(pCore), bDirect) {}

    // 0 is stopped or unknown, 1 paused, 2 playing; the edits of the copy use the same numbers.
    std::int32_t GetState() override
    {
        if (CMpdLive* pLive = Live())
            return pLive->Mirror().status.nState;
        return m_pCore->Session().Run("status", true, [&](mpd_connection* pConn) {
            switch (ReadStatus(*m_pCore, pConn).state) {
            case MPD_STATE_PAUSE: return 1;
            case MPD_STATE_PLAY: return 2;
            default: return 0;
            }
        });
    }

    void Resume() override
    {
        if (CMpdLive* pLive = Live()) {
            pLive->Post(
                [](MpdMirror& mirror) {
                    // Only a paused player resumes; a stopped one is left alone, as in the direct
                    // branch below.
                    if (mirror.status.nState != 1)
                        return;
                    mirror.status.nState = 2;
                    // A song chosen during the pause starts from its beginning instead of the
                    // paused one going on.
                    if (mirror.pending) {
                        mirror.status.nSongPos = *mirror.pending;
                        StartEntry(mirror);
                    }
                    mirror.pending.reset();
                },
                Direct([](CMpdPlayback& direct) { direct.Resume(); }));
            return;
        }
        m_pCore->Session().Run("pause", false, [&](mpd_connection* pConn) {
            StatusView view = ReadStatus(*m_pCore, pConn);
            if (view.state != MPD_STATE_PAUSE)
                return;
            if (view.pending) {
                // view.pending is a copy, so it can still be used after the core has forgotten its
                // own.
                m_pCore->ClearPending();
                mpd_run_play_pos(pConn, static_cast<unsigned>(*view.pending));
            } else {
                mpd_run_pause(pConn, false);
            }
        });
    }

    void Play() override
    {
        if (CMpdLive* pLive = Live()) {
            pLive->Post(
                [](MpdMirror& mirror) {
                    if (mirror.pQueue->empty())
                        return;
                    // The pending entry goes first, then the current one, then the first of the
                    // queue.
                    if (mirror.pending)
                        mirror.status.nSongPos = *mirror.pending;
                    else if (mirror.status.nSongPos < 0)
                        mirror.status.nSongPos = 0;
                    mirror.pending.reset();
                    mirror.status.nState = 2;
                    StartEntry(mirror);
                },
                Direct([](CMpdPlayback& direct) { direct.Play(); }));
            return;
        }
        m_pCore->Session().Run("play", false, [&](mpd_connection* pConn) {
            StatusView view = ReadStatus(*m_pCore, pConn);
            m_pCore->ClearPending();
            // The pending position decides; without one MPD picks the song itself, and an empty
            // queue gets no command.
            if (view.pending)
                mpd_run_play_pos(pConn, static_cast<unsigned>(*view.pending));
            else if (view.nLength > 0)
                mpd_run_play(pConn);
        });
    }
};

} // namespace

MJPlaybackPtr MakePlayback(std::shared_ptr<CMpdCore> pCore, bool bDirect)
{
    return std::make_shared<CMpdPlayback>(std::move(pCore), bDirect);
}

} // namespace Mpd
