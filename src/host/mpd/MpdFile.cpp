/*
 * Turns libmpdclient songs into plain MpdSongInfo records and fetches what a listing lacks
 * (comments, lyrics, stickers) when a file is first asked for it. Comments() and Sticker() keep
 * their answers in the file object under its mutex. Before the live view runs they query MPD on
 * the calling thread. Once it runs, they hand the same read functions to ReadInBackground, which
 * may come back empty while a detached thread is still reading. A later call picks up the result,
 * so callers must be ready to ask again.
 */
#include "host/mpd/MpdFile.h"

#include "platform/Text.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace Mpd {

namespace {

// A tag may occur several times, and libmpdclient answers null past the last index, which ends the
// loop. Two artists A and B become "A; B"; a song without the tag gives "".
std::string TagText(const mpd_song* pSong, mpd_tag_type type)
{
    std::string s;
    for (unsigned i = 0;; ++i) {
        const char* psz = mpd_song_get_tag(pSong, type, i);
        if (!psz)
            break;
        if (i > 0)
            s += "; ";
        s += psz;
    }
    return s;
}

} // namespace

// Everything is copied into strings because the returned tag pointers belong to pSong; the record
// can outlive the song. Date, track and disc take only their first value, since the file reads
// them as numbers later.
MpdSongInfo InfoOf(const mpd_song* pSong)
{
    MpdSongInfo info;
    const char* pszUri = mpd_song_get_uri(pSong);
    info.strUri = pszUri ? pszUri : "";
    info.strArtist = TagText(pSong, MPD_TAG_ARTIST);
    info.strAlbum = TagText(pSong, MPD_TAG_ALBUM);
    info.strTitle = TagText(pSong, MPD_TAG_TITLE);
    info.strGenre = TagText(pSong, MPD_TAG_GENRE);
    const char* psz = mpd_song_get_tag(pSong, MPD_TAG_DATE, 0);
    info.strDate = psz ? psz : "";
    psz = mpd_song_get_tag(pSong, MPD_TAG_TRACK, 0);
    info.strTrack = psz ? psz : "";
    info.strComment = TagText(pSong, MPD_TAG_COMMENT);
    info.strAlbumArtist = TagText(pSong, MPD_TAG_ALBUM_ARTIST);
    psz = mpd_song_get_tag(pSong, MPD_TAG_DISC, 0);
    info.strDisc = psz ? psz : "";
    // The library's duration is unsigned; the cap keeps the cast from turning negative.
    info.nDuration = static_cast<std::int32_t>(std::min<unsigned>(mpd_song_get_duration(pSong), 0x7FFFFFFF));
    info.nModified = static_cast<std::int64_t>(mpd_song_get_last_modified(pSong));
    // Only uncompressed PCM has a bitrate that follows from the format.
    std::string strType = FileType(info.strUri);
    const mpd_audio_format* pFormat = mpd_song_get_audio_format(pSong);
    // The bits check also shuts out the codes above 32 that libmpdclient uses for float and DSD
    // samples. The product is widened to 64 bits before multiplying, and 500 rounds to the nearest
    // kbit/s: 44100 * 16 * 2 = 1411200 gives 1411.
    if (pFormat && (strType == "WAV" || strType == "AIF" || strType == "AIFF") && pFormat->bits > 0 &&
        pFormat->bits <= 32)
        info.nBitrate = static_cast<std::int32_t>(
            (static_cast<std::uint64_t>(pFormat->sample_rate) * pFormat->bits * pFormat->channels + 500) / 1000);
    return info;
}

namespace {

// Pairs with other names leave pstr null and are skipped. Repeated comments or lyrics are joined
// in the order MPD sends them, one newline between two values.
CommentTexts ReadComments(CMpdCore& core, const std::string& strUri)
{
    return core.Session().Run("readcomments", true, [&](mpd_connection* pConn) {
        CommentTexts texts;
        mpd_send_read_comments(pConn, strUri.c_str());
        while (mpd_pair* pPair = mpd_recv_pair(pConn)) {
            std::string_view strName = pPair->name;
            std::string* pstr = nullptr;
            if (Text::EqualsNoCase(strName, "COMMENT") || Text::EqualsNoCase(strName, "DESCRIPTION"))
                pstr = &texts.strComment;
            else if (Text::EqualsNoCase(strName, "LYRICS") || Text::EqualsNoCase(strName, "UNSYNCEDLYRICS") ||
                     Text::EqualsNoCase(strName, "UNSYNCED LYRICS"))
                pstr = &texts.strLyrics;
            if (pstr) {
                if (!pstr->empty())
                    *pstr += "\n";
                *pstr += pPair->value;
            }
            // Each pair must be handed back before the next one is received, so its value is
            // copied first.
            mpd_return_pair(pConn, pPair);
        }
        mpd_response_finish(pConn);
        // A file MPD cannot read has no comments to show.
        if (mpd_connection_get_error(pConn) == MPD_ERROR_SERVER && mpd_connection_clear_error(pConn))
            return CommentTexts();
        return texts;
    });
}

// Gives the song's stickers as name and value pairs. Once stickers are known to be off, MPD is not
// asked at all.
StickerList ReadStickers(CMpdCore& core, const std::string& strUri)
{
    if (core.StickersOff())
        return {};
    return core.Session().Run("sticker list", true, [&](mpd_connection* pConn) {
        StickerList vec;
        mpd_send_sticker_list(pConn, "song", strUri.c_str());
        while (mpd_pair* pPair = mpd_recv_sticker(pConn)) {
            vec.emplace_back(pPair->name, pPair->value);
            mpd_return_sticker(pConn, pPair);
        }
        mpd_response_finish(pConn);
        if (mpd_connection_get_error(pConn) == MPD_ERROR_SERVER) {
            // "no such sticker" is this file; anything else (no sticker
            // database, no permission) holds for every file.
            if (mpd_connection_get_server_error(pConn) != MPD_SERVER_ERROR_NO_EXIST)
                core.SetStickersOff();
            // The server error code is read above because clearing the error discards it. Pairs
            // received before the refusal are dropped too.
            if (mpd_connection_clear_error(pConn))
                vec.clear();
        }
        return vec;
    });
}

} // namespace

// A read of a file's values once the live view runs: it goes on a thread of
// its own and the caller waits only a moment (not at all while MPD is not
// answering); until it is there the value is empty. The thread owns what it
// uses, so nothing waits for it to end.
template <class T>
struct BackgroundRead {
    // Guards bDone and result. bDone is set after a failed read as well, so a waiter can tell
    // failure from a read still running.
    std::mutex mutex;
    std::condition_variable cv;
    bool bDone = false;
    std::optional<T> result;  // none: the read failed
};

namespace {

// The caller must hold the file's m_mutex, which guards pRead. The first call starts the thread;
// later calls find pRead set and wait on the same read. nullopt means either still running, with
// pRead kept, or failed, with pRead reset.
template <class T>
std::optional<T> ReadInBackground(std::shared_ptr<BackgroundRead<T>>& pRead, CMpdCore& core, const std::string& strUri,
                                  T (*fnRead)(CMpdCore&, const std::string&))
{
    if (!pRead) {
        pRead = std::make_shared<BackgroundRead<T>>();
        // The thread holds the core only weakly until it starts reading. If the core is gone by
        // then, it still reports done, with no result.
        std::thread([pRead, pWeak = core.weak_from_this(), strUri, fnRead] {
            std::optional<T> result;
            if (auto pCore = pWeak.lock()) {
                try {
                    result = fnRead(*pCore, strUri);
                } catch (const HostError&) {
                }
            }
            std::lock_guard<std::mutex> lock(pRead->mutex);
            pRead->result = std::move(result);
            pRead->bDone = true;
            pRead->cv.notify_all();
        }).detach();
    }
    const bool bWait = core.Live() && core.Live()->Trouble().empty();
    std::unique_lock<std::mutex> lock(pRead->mutex);
    // With 0 ms the predicate is still checked, so a finished result is collected without a pause.
    pRead->cv.wait_for(lock, std::chrono::milliseconds(bWait ? 150 : 0), [&] { return pRead->bDone; });
    if (!pRead->bDone)
        return std::nullopt;
    std::optional<T> result;
    result.swap(pRead->result);
    // Unlocked before the reset, which may destroy the mutex along with the last reference.
    lock.unlock();
    pRead.reset();  // a failed read is tried again next time
    return result;
}

} // namespace

// The reference stays valid as long as the file: m_comments is never replaced once it holds a
// value, and the fallback is static. If a direct read throws, m_comments stays unset and the next
// call tries again.
const CommentTexts& CMpdFile::Comments()
{
    static const CommentTexts none;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_comments)
        return *m_comments;
    CheckArgument(m_info.strUri, "file name");
    auto pCore = SharedCore();
    if (pCore->Live()) {
        m_comments = ReadInBackground(m_pCommentsRead, *pCore, m_info.strUri, &ReadComments);
        return m_comments ? *m_comments : none;
    }
    m_comments = ReadComments(*pCore, m_info.strUri);
    return *m_comments;
}

// The whole list is read once, so asking for a rating after a play count needs no second query.
// Names match without regard to case and the first match wins. "" can mean no such sticker,
// stickers off, or a list not read yet.
std::string CMpdFile::Sticker(std::string_view strName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_stickers) {
        auto pCore = SharedCore();
        if (pCore->StickersOff())
            return {};
        CheckArgument(m_info.strUri, "file name");
        if (pCore->Live())
            m_stickers = ReadInBackground(m_pStickersRead, *pCore, m_info.strUri, &ReadStickers);
        else
            m_stickers = ReadStickers(*pCore, m_info.strUri);
        // Unset means pending or failed. An empty list is a real answer and is kept.
        if (!m_stickers)
            return {};
    }
    for (const auto& [strKey, strValue] : *m_stickers)
        if (Text::EqualsNoCase(strKey, strName))
            return strValue;
    return {};
}

} // namespace Mpd
