/*
 * Plays one file at a time by building a fresh playbin pipeline for each start and tearing down
 * the previous one. A bus watch on a private main context, run by the player's own thread, turns
 * end and error messages into calls of m_onEnd with the generation of their track. m_mtx guards
 * the pipeline, watch, generation and volume; m_onEnd is called without it, so the callback can
 * use the controls without deadlocking. The callback must not destroy the player, because the
 * destructor joins the thread it runs on.
 */
#include "host/local/Player.h"

#include "host/api/HostApi.h"

#include <gst/gst.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// How long a start or a seek waits for the pipeline to settle.
constexpr GstClockTime kSettleWait = 500 * GST_MSECOND;

void InitGstreamer()
{
    // The error text outlives the single attempt, so after a failure each later call throws the
    // same reason instead of trying again.
    static std::once_flag once;
    static std::string strError;
    std::call_once(once, [] {
        GError* pErr = nullptr;
        if (!gst_init_check(nullptr, nullptr, &pErr)) {
            strError = pErr ? pErr->message : "unknown error";
            if (pErr)
                g_error_free(pErr);
        }
    });
    if (!strError.empty())
        throw HostError(E_FAIL, "GStreamer does not start: " + strError);
}

// Takes ownership of pErr and frees it, so the caller must not touch it afterwards; null gives a
// generic text.
std::string Take(GError* pErr)
{
    std::string s = pErr ? pErr->message : "unknown error";
    if (pErr)
        g_error_free(pErr);
    return s;
}

} // namespace

struct CPlayer::Watch {
    CPlayer* pPlayer;
    std::uint64_t nGeneration;
};

CPlayer::CPlayer(std::string strSink, EndCallback onEnd) : m_strSink(std::move(strSink)), m_onEnd(std::move(onEnd))
{
    // This comes first because it can throw: nothing has been allocated yet that the destructor,
    // which would not run, had to release.
    InitGstreamer();
    if (m_strSink.empty()) {
        const char* psz = std::getenv("SLEEVERY_AUDIO_SINK");
        m_strSink = psz && *psz ? psz : "autoaudiosink";
    }
    m_pContext = g_main_context_new();
    m_pLoop = g_main_loop_new(m_pContext, FALSE);
    m_thread = std::thread([this] {
        g_main_context_push_thread_default(m_pContext);
        g_main_loop_run(m_pLoop);
        g_main_context_pop_thread_default(m_pContext);
    });
}

CPlayer::~CPlayer()
{
    {
        // The lock ends with this block, before the join: a callback waiting for m_mtx on the
        // player's thread could otherwise never finish.
        std::lock_guard lock(m_mtx);
        Drop();
    }
    // A quit before the loop runs would be lost; an idle source quits it
    // once it runs.
    GSource* pIdle = g_idle_source_new();
    g_source_set_callback(pIdle, [](gpointer p) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(p));
        return G_SOURCE_REMOVE;
    }, m_pLoop, nullptr);
    g_source_attach(pIdle, m_pContext);
    g_source_unref(pIdle);
    m_thread.join();
    g_main_loop_unref(m_pLoop);
    g_main_context_unref(m_pContext);
}

void CPlayer::Drop()
{
    // The watch goes first, so that no further message of the old pipeline is dispatched. Both
    // pointers end up null, so a second call does nothing.
    if (m_pWatch) {
        g_source_destroy(m_pWatch);
        g_source_unref(m_pWatch);
        m_pWatch = nullptr;
    }
    if (m_pPlaybin) {
        gst_element_set_state(m_pPlaybin, GST_STATE_NULL);
        gst_object_unref(m_pPlaybin);
        m_pPlaybin = nullptr;
    }
}

std::uint64_t CPlayer::Start(const std::string& strPath)
{
    std::lock_guard lock(m_mtx);
    Drop();
    // Counted before anything can fail, so a failed start uses up a number too: the first track
    // gets 1, and if the second fails, the third gets 3.
    const std::uint64_t nGeneration = ++m_nGeneration;

    GError* pErr = nullptr;
    gchar* pszUri = g_filename_to_uri(strPath.c_str(), nullptr, &pErr);
    if (!pszUri)
        throw HostError(E_INVALIDARG, "Cannot play " + strPath + ": " + Take(pErr));
    GstElement* pPlaybin = gst_element_factory_make("playbin", nullptr);
    if (!pPlaybin) {
        g_free(pszUri);
        throw HostError(E_FAIL, "GStreamer has no playbin element");
    }
    // TRUE exposes the unlinked pad of the description on the bin, for playbin to connect to. An
    // error can accompany a usable bin, hence the separate release below.
    GstElement* pSink = gst_parse_bin_from_description(m_strSink.c_str(), TRUE, &pErr);
    if (!pSink) {
        g_free(pszUri);
        gst_object_unref(pPlaybin);
        throw HostError(E_FAIL, "Cannot make the audio sink \"" + m_strSink + "\": " + Take(pErr));
    }
    if (pErr)
        g_error_free(pErr);
    // Audio only, with volume in software.
    g_object_set(pPlaybin, "uri", pszUri, "audio-sink", pSink, "flags", 0x2 | 0x10, "volume", m_nVolume / 100.0,
                 nullptr);
    g_free(pszUri);

    GstBus* pBus = gst_element_get_bus(pPlaybin);
    GSource* pWatch = gst_bus_create_watch(pBus);
    gst_object_unref(pBus);
    auto* pData = new Watch{this, nGeneration};
    GstBusFunc pfnBus = [](GstBus*, GstMessage* pMsg, gpointer p) -> gboolean {
        const Watch* pW = static_cast<const Watch*>(p);
        if (GST_MESSAGE_TYPE(pMsg) == GST_MESSAGE_EOS) {
            pW->pPlayer->m_onEnd(pW->nGeneration, std::string());
        } else if (GST_MESSAGE_TYPE(pMsg) == GST_MESSAGE_ERROR) {
            GError* pE = nullptr;
            gst_message_parse_error(pMsg, &pE, nullptr);
            std::string s = Take(pE);
            // An empty text means played to the end, so an error without a message gets a
            // substitute.
            pW->pPlayer->m_onEnd(pW->nGeneration, s.empty() ? std::string("playback failed") : s);
        }
        return G_SOURCE_CONTINUE;
    };
    g_source_set_callback(pWatch, G_SOURCE_FUNC(pfnBus), pData, [](gpointer p) { delete static_cast<Watch*>(p); });
    g_source_attach(pWatch, m_pContext);

    m_pPlaybin = pPlaybin;
    m_pWatch = pWatch;
    // m_mtx stays held during the wait, so other controls may block for half a second, and m_onEnd
    // may already have run for this generation when Start returns.
    if (gst_element_set_state(pPlaybin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        // A short wait for the preroll, so that length and place are known
        // to whoever asks next. A failure: the bus carries the reason and the
        // watch reports it as an error.
        gst_element_get_state(pPlaybin, nullptr, nullptr, kSettleWait);
    }
    return nGeneration;
}

void CPlayer::Pause()
{
    std::lock_guard lock(m_mtx);
    if (m_pPlaybin)
        gst_element_set_state(m_pPlaybin, GST_STATE_PAUSED);
}

void CPlayer::Resume()
{
    std::lock_guard lock(m_mtx);
    if (m_pPlaybin)
        gst_element_set_state(m_pPlaybin, GST_STATE_PLAYING);
}

void CPlayer::Stop()
{
    std::lock_guard lock(m_mtx);
    Drop();
}

std::int64_t CPlayer::QueryMs(bool bDuration)
{
    std::lock_guard lock(m_mtx);
    gint64 nNs = 0;
    if (!m_pPlaybin)
        return -1;
    const gboolean bOk = bDuration ? gst_element_query_duration(m_pPlaybin, GST_FORMAT_TIME, &nNs)
                                   : gst_element_query_position(m_pPlaybin, GST_FORMAT_TIME, &nNs);
    // Whole milliseconds, rounded down: 2,345,678,901 ns gives 2345.
    return bOk && nNs >= 0 ? nNs / GST_MSECOND : -1;
}

std::int64_t CPlayer::PositionMs()
{
    return QueryMs(false);
}

std::int64_t CPlayer::DurationMs()
{
    return QueryMs(true);
}

bool CPlayer::Seek(std::int64_t nMs)
{
    std::lock_guard lock(m_mtx);
    if (!m_pPlaybin)
        return false;
    if (!gst_element_seek_simple(m_pPlaybin, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH,
                                 std::max<std::int64_t>(0, nMs) * GST_MSECOND))
        return false;
    // The flushing seek prerolls again; the place is right once it has.
    gst_element_get_state(m_pPlaybin, nullptr, nullptr, kSettleWait);
    return true;
}

int CPlayer::Volume()
{
    std::lock_guard lock(m_mtx);
    return m_nVolume;
}

void CPlayer::SetVolume(int nPercent)
{
    std::lock_guard lock(m_mtx);
    // Clamped first, so 130 is stored as 100 and set as 1.0; without a track the value waits for
    // the next Start.
    m_nVolume = std::clamp(nPercent, 0, 100);
    if (m_pPlaybin)
        g_object_set(m_pPlaybin, "volume", m_nVolume / 100.0, nullptr);
}
