#include "host/mpd/MpdSearch.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// Songs per "search" window, later ones sized from the answers so far. MPD walks
// past the songs before a window for every window, so fewer windows are
// faster, but each answer must stay well below MPD's output buffer limit
// (8 MiB by default): aim at 1 MiB.
std::atomic<unsigned> g_nWindow{1000};  // the first window, or every window
std::atomic<bool> g_bGrow{true};
constexpr unsigned kMaxWindow = 8000;
constexpr std::size_t kWindowBytes = 1024 * 1024;
// The filter expression that matches every song.
constexpr const char* kEverything = "(base \"\")";

} // namespace

namespace Mpd {

namespace {

// About what a song takes in MPD's answer: every tag line and the rest.
std::size_t AnswerBytes(const mpd_song* pSong)
{
    const char* pszUri = mpd_song_get_uri(pSong);
    std::size_t n = 100 + (pszUri ? std::strlen(pszUri) : 0);
    for (int nType = 0; nType < MPD_TAG_COUNT; ++nType)
        for (unsigned i = 0;; ++i) {
            const char* psz = mpd_song_get_tag(pSong, static_cast<mpd_tag_type>(nType), i);
            if (!psz)
                break;
            n += 16 + std::strlen(psz);
        }
    return n;
}

} // namespace

std::shared_ptr<MpdIndex> CMpdCore::List(const std::string& strCriteria)
{
    const std::string strExpression = strCriteria.empty() ? std::string(kEverything) : strCriteria;
    CheckArgument(strExpression, "search criteria");
    std::weak_ptr<CMpdCore> pWeak = weak_from_this();
    auto pIndex = std::make_shared<MpdIndex>();
    // A database update between two windows shifts them: list again.
    for (int nAttempt = 0; nAttempt < 3; ++nAttempt) {
        pIndex = std::make_shared<MpdIndex>();
        pIndex->bWhole = strCriteria.empty();
        pIndex->nStamp = DbStamp();
        const bool bGrow = g_bGrow.load();
        unsigned nWindow = g_nWindow.load();
        std::size_t nBytes = 0;
        std::set<std::string> setUnreadable;
        for (unsigned nStart = 0;;) {
            std::size_t nWindowBytes = 0;
            auto WindowText = [&] { return std::to_string(nStart) + ":" + std::to_string(nStart + nWindow); };
            auto vecSongs = m_session.Run("search", true, [&](mpd_connection* pConn) {
                std::vector<MpdSongInfo> vec;
                nWindowBytes = 0;
                mpd_search_db_songs(pConn, false);
                mpd_search_add_expression(pConn, strExpression.c_str());
                mpd_search_add_window(pConn, nStart, nStart + nWindow);
                mpd_search_commit(pConn);
                while (mpd_song* pSong = mpd_recv_song(pConn)) {
                    vec.push_back(InfoOf(pSong));
                    nWindowBytes += AnswerBytes(pSong);
                    mpd_song_free(pSong);
                    // The rest is never read: the connection goes.
                    if (vec.size() > nWindow)
                        throw HostError(E_FAIL, m_session.Scrub("MPD at " + m_session.Display() +
                                                                " ignored the search window " + WindowText() +
                                                                ": it sent more than " + std::to_string(nWindow) +
                                                                " songs"));
                }
                mpd_response_finish(pConn);
                return vec;
            });
            nBytes += nWindowBytes;
            const std::size_t nBefore = pIndex->vecFiles.size() + setUnreadable.size();
            for (MpdSongInfo& info : vecSongs) {
                if (info.strUri.empty() || pIndex->mapByUri.count(info.strUri) || setUnreadable.count(info.strUri))
                    continue;
                // A file MPD lists but could not read (no length, no tag at
                // all) is left out, as the embedded host leaves it out.
                if (info.nDuration == 0 && info.strArtist.empty() && info.strAlbum.empty() && info.strTitle.empty() &&
                    info.strGenre.empty() && info.strDate.empty() && info.strTrack.empty() &&
                    info.strComment.empty() && info.strAlbumArtist.empty() && info.strDisc.empty()) {
                    setUnreadable.insert(std::move(info.strUri));
                    continue;
                }
                pIndex->vecFiles.push_back(std::make_shared<CMpdFile>(pWeak, std::move(info), m_strMusicDir));
                pIndex->mapByUri.emplace(pIndex->vecFiles.back()->Uri(), pIndex->vecFiles.size() - 1);
            }
            // Each window must bring new songs: a server that ignores
            // "window" would otherwise be asked for ever.
            if (!vecSongs.empty() && pIndex->vecFiles.size() + setUnreadable.size() == nBefore)
                throw HostError(E_FAIL, m_session.Scrub("MPD at " + m_session.Display() +
                                                        " sent no new song in the search window " + WindowText()));
            if (vecSongs.size() < nWindow)
                break;
            nStart += nWindow;
            if (bGrow) {
                std::size_t nAverage = std::max<std::size_t>(1, nBytes / nStart);
                nWindow = static_cast<unsigned>(std::clamp<std::size_t>(kWindowBytes / nAverage, 100, kMaxWindow));
            }
        }
        if (DbStamp() == pIndex->nStamp)
            break;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutexCovers);
        // A picture that could not be read is asked again from the next listing on.
        m_setFailed.clear();
        m_nStamp = pIndex->nStamp;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pIndex = pIndex;
    return pIndex;
}

} // namespace Mpd

void MpdSetSearchWindow(unsigned nSongs, bool bGrow)
{
    g_nWindow = std::max(1u, nSongs);
    g_bGrow = bGrow;
}
