/*
 * Presents MPD's queue as the current playlist, with the same two ways as the player: the live
 * view's copy with a posted change, or commands run at once. Posted edits replace the copy's queue
 * with a new vector instead of altering the old one, so a reader holding the old one is not
 * disturbed. Since the caller has gone on by the time MPD judges a posted change, arguments are
 * checked against the copy first. A position set while nothing plays is only remembered, for the
 * player to use later.
 */
#include "host/mpd/MpdQueue.h"

#include "host/mpd/MpdCommon.h"
#include "host/mpd/MpdFile.h"
#include "host/mpd/MpdPlayback.h"

#include <algorithm>
#include <cstddef>
#include <functional>

namespace Mpd {

namespace {

class CMpdPlaylist : public MJCurrentPlaylist, private CMpdView<CMpdPlaylist> {
public:
    CMpdPlaylist(std::shared_ptr<CMpdCore> pCore, bool bDirect = false) : CMpdView(std::move(pCore), bDirect) {}

    std::int32_t GetPosition() override
    {
        if (CMpdLive* pLive = Live())
            return std::max(-1, pLive->Mirror().Position());
        return m_pCore->Session().Run("status", true, [&](mpd_connection* pConn) {
            StatusView view = ReadStatus(*m_pCore, pConn);
            // The pending position hides MPD's own, so a caller reads back the position it has
            // just set.
            return view.pending ? *view.pending : (view.nSongPos < 0 ? -1 : view.nSongPos);
        });
    }

    void SetPosition(std::int32_t nIndex) override
    {
        if (CMpdLive* pLive = Live()) {
            const std::size_t nLength = pLive->Mirror().pQueue->size();
            // Checked before posting, so the caller gets the error itself. The text counts from 1:
            // index 5 in a queue of 5 gives "no entry 6 (it has 5)".
            if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= nLength)
                throw HostError(E_INVALIDARG, "MPD's queue has no entry " + std::to_string(nIndex + 1) + " (it has " +
                                                  std::to_string(nLength) + ")");
            pLive->Post(
                [nIndex](MpdMirror& mirror) {
                    // While playing, the choice takes effect at once and uses up any pending one.
                    // Paused or stopped, it waits for Resume or Play.
                    if (mirror.status.nState == 2) {
                        mirror.status.nSongPos = nIndex;
                        StartEntry(mirror);
                        mirror.pending.reset();
                    } else {
                        mirror.pending = nIndex;
                    }
                },
                Direct([nIndex](CMpdPlaylist& direct) { direct.SetPosition(nIndex); }));
            return;
        }
        // Yields the queue's length when the index is outside it, and nothing on success; the
        // error is thrown after Run has returned.
        std::optional<unsigned> nBadLength = m_pCore->Session().Run("play", false, [&](mpd_connection* pConn) {
            StatusView view = ReadStatus(*m_pCore, pConn);
            if (nIndex < 0 || static_cast<unsigned>(nIndex) >= view.nLength)
                return std::optional<unsigned>(view.nLength);
            if (view.state == MPD_STATE_PLAY) {
                m_pCore->ClearPending();
                mpd_run_play_pos(pConn, static_cast<unsigned>(nIndex));
            } else {
                // The queue version comes from the same status as the length, since an index has
                // meaning only for the queue it was checked against.
                m_pCore->SetPending(nIndex, view.nVersion);
            }
            return std::optional<unsigned>();
        });
        if (nBadLength)
            throw HostError(E_INVALIDARG, "MPD's queue has no entry " + std::to_string(nIndex + 1) + " (it has " +
                                              std::to_string(*nBadLength) + ")");
    }

    std::int32_t GetCount() override
    {
        // Held to the largest 32-bit value, as a longer queue would turn negative in the cast.
        if (CMpdLive* pLive = Live())
            return static_cast<std::int32_t>(std::min<std::size_t>(pLive->Mirror().pQueue->size(), 0x7FFFFFFF));
        return m_pCore->Session().Run("status", true, [&](mpd_connection* pConn) {
            return static_cast<std::int32_t>(std::min<unsigned>(ReadStatus(*m_pCore, pConn).nLength, 0x7FFFFFFF));
        });
    }

    MJFilePtr GetFile(std::int32_t nIndex) override
    {
        // Must come before the casts below, which would turn a negative index into a huge one.
        if (nIndex < 0)
            throw HostError(E_INVALIDARG, "queue index out of range");
        if (CMpdLive* pLive = Live()) {
            // One copy serves both the range check and the access; two calls to Mirror() could see
            // queues of different length.
            const MpdMirror mirror = pLive->Mirror();
            if (static_cast<std::size_t>(nIndex) >= mirror.pQueue->size())
                throw HostError(E_INVALIDARG, "queue index out of range");
            return (*mirror.pQueue)[static_cast<std::size_t>(nIndex)];
        }
        CMpdFilePtr pFile = m_pCore->QueueFile(static_cast<unsigned>(nIndex));
        if (!pFile)
            throw HostError(E_INVALIDARG, "queue index out of range");
        return pFile;
    }

    void Clear() override
    {
        if (CMpdLive* pLive = Live()) {
            pLive->Post(
                [](MpdMirror& mirror) {
                    // A new empty vector, not clear(), because the old one may still be held
                    // through another copy of the mirror.
                    mirror.pQueue = std::make_shared<std::vector<MJFilePtr>>();
                    mirror.pending.reset();
                    mirror.status.nSongPos = -1;
                    mirror.status.nState = 0;
                    // -1 marks time and length as unknown, now that there is no song.
                    mirror.status.nElapsedMs = mirror.status.nDurationMs = -1;
                },
                Direct([](CMpdPlaylist& direct) { direct.Clear(); }));
            return;
        }
        // The direct branch drops the core's stored queue before the command, so it cannot outlast
        // the change.
        m_pCore->ForgetQueue();
        m_pCore->Session().Run("clear", false, [&](mpd_connection* pConn) {
            m_pCore->ClearPending();
            mpd_run_clear(pConn);
        });
    }

    bool AddFile(const std::string& strName, std::int32_t nIndex) override
    {
        CheckArgument(strName, "file name");
        const std::string strPath = m_pCore->UriOf(strName);
        if (CMpdLive* pLive = Live()) {
            // Known from the last listing, or sent for MPD to judge; a
            // file the whole database lacks is refused here.
            bool bWhole = false;
            // bWhole is set by the call. No file with bWhole true means the listing covers the
            // database and lacks it; with false, nothing is known and MPD has to decide.
            MJFilePtr pFile = m_pCore->ListedFile(strPath, bWhole);
            if (!pFile && bWhole)
                return false;
            // Stands in the copy's queue with nothing but its path.
            if (!pFile) {
                MpdSongInfo info;
                info.strUri = strPath;
                pFile = std::make_shared<CMpdFile>(m_pCore, std::move(info), m_pCore->MusicDir());
            }
            pLive->Post(
                [pFile, nIndex](MpdMirror& mirror) {
                    auto pQueue = std::make_shared<std::vector<MJFilePtr>>(*mirror.pQueue);
                    // A negative index appends, and one past the end is cut to the end: 10 in a
                    // queue of 3 inserts at 3.
                    const std::size_t nAt = nIndex >= 0 ? std::min<std::size_t>(nIndex, pQueue->size()) : pQueue->size();
                    pQueue->insert(pQueue->begin() + static_cast<std::ptrdiff_t>(nAt), pFile);
                    // An entry put at or before the current song moves it back by one: with the
                    // song at 2, inserting at 2 makes it 3.
                    if (mirror.status.nSongPos >= 0 && nAt <= static_cast<std::size_t>(mirror.status.nSongPos))
                        ++mirror.status.nSongPos;
                    mirror.pQueue = std::move(pQueue);
                },
                Direct([strPath, nIndex](CMpdPlaylist& direct) {
                    // The caller has already been told true, so a refusal by MPD can only be
                    // reported as an exception here.
                    if (!direct.AddFile(strPath, nIndex))
                        throw HostError(E_INVALIDARG, "MPD does not know " + strPath);
                }));
            // Means accepted into the copy and posted, not yet confirmed by MPD.
            return true;
        }
        m_pCore->ForgetQueue();
        return m_pCore->Session().Run("addid", false, [&](mpd_connection* pConn) {
            // Both calls return the new entry's id, or a negative number on failure.
            int nId = nIndex >= 0 ? mpd_run_add_id_to(pConn, strPath.c_str(), static_cast<unsigned>(nIndex))
                                  : mpd_run_add_id(pConn, strPath.c_str());
            // Gives the direct branch the same rule as the copy, where an index past the end
            // appends. Only an argument error leads to this second try.
            if (nId < 0 && nIndex >= 0 && MpdTakeAck(pConn, MPD_SERVER_ERROR_ARG))
                nId = mpd_run_add_id(pConn, strPath.c_str());  // past the end: append
            // Judges the second try as well as the first, so an unknown file gives false in either
            // case.
            if (nId < 0 && MpdTakeAck(pConn, MPD_SERVER_ERROR_NO_EXIST))
                return false;  // MPD does not know the file
            return nId >= 0;
        });
    }
};

} // namespace

MJCurrentPlaylistPtr MakeQueue(std::shared_ptr<CMpdCore> pCore, bool bDirect)
{
    return std::make_shared<CMpdPlaylist>(std::move(pCore), bDirect);
}

} // namespace Mpd
