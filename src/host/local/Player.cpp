#include "host/local/Player.h"

#include "host/api/HostApi.h"

#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// How long a start or a seek waits for the pipeline to settle.
constexpr GstClockTime kSettleWait = 500 * GST_MSECOND;
// A seek, and a start from a place, which must preroll before it can seek,
// wait for the preroll longer: the place read after them must be the new
// one, also on a busy machine.
constexpr GstClockTime kPrerollWait = 5 * GST_SECOND;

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

// Whether the element that failed reads a URI and was given none (the
// decoder bin of a joined file, never the playbin, whose "uri" is the next).
bool FailedWithoutFile(GstMessage* pMsg, GstElement* pPlaybin)
{
    for (GstObject* p = GST_MESSAGE_SRC(pMsg); p && p != GST_OBJECT(pPlaybin); p = GST_OBJECT_PARENT(p)) {
        if (!G_IS_OBJECT(p) || !g_object_class_find_property(G_OBJECT_GET_CLASS(p), "uri"))
            continue;
        gchar* pszUri = nullptr;
        g_object_get(p, "uri", &pszUri, nullptr);
        const bool bNone = !pszUri || !*pszUri;
        g_free(pszUri);
        return bNone;
    }
    return false;
}

// Whether the pad's element is in PLAYING now (its current state, not the
// one it is going to).
bool PadOfPlayingElement(GstPad* pPad)
{
    GstElement* pElement = gst_pad_get_parent_element(pPad);
    if (!pElement)
        return false;
    GST_OBJECT_LOCK(pElement);
    const bool bPlaying = GST_STATE(pElement) == GST_STATE_PLAYING;
    GST_OBJECT_UNLOCK(pElement);
    gst_object_unref(pElement);
    return bPlaying;
}

void TakeGain(const GstTagList* pTags, const char* pszTag, std::optional<double>& opt)
{
    gdouble d = 0;
    if (gst_tag_list_get_double(pTags, pszTag, &d))
        opt = d;
}

} // namespace

// A bus message with the generation and stream it was posted in, on its way
// to the player's thread.
struct CPlayer::Posted {
    CPlayer* pPlayer;
    std::uint64_t nGeneration;
    std::uint64_t nStream;
    GstMessage* pMsg;
    bool bNoFile = false;  // an error of a decoder given no file, seen as it was posted
};

CPlayer::CPlayer(std::string strSink, Events events) : m_strSink(std::move(strSink)), m_events(std::move(events))
{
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
    // once it runs, after the messages still on their way.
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

void CPlayer::Build()
{
    GstElement* pPlaybin = gst_element_factory_make("playbin", nullptr);
    if (!pPlaybin)
        throw HostError(E_FAIL, "GStreamer has no playbin element");
    GError* pErr = nullptr;
    GstElement* pSink = gst_parse_bin_from_description(m_strSink.c_str(), TRUE, &pErr);
    if (!pSink) {
        gst_object_unref(pPlaybin);
        throw HostError(E_FAIL, "Cannot make the audio sink \"" + m_strSink + "\": " + Take(pErr));
    }
    if (pErr)
        g_error_free(pErr);
    // Audio only, with volume in software; the volume comes after the
    // audio filter, so it scales what the ReplayGain stage gives.
    g_object_set(pPlaybin, "audio-sink", pSink, "flags", 0x2 | 0x10, nullptr);
    m_pAudioSink = GST_ELEMENT(gst_object_ref(pSink));

    // rgvolume applies the gain; which gain is ours (ReplayGainDb): it gets
    // no gain tags and plays its fallback gain, set per stream. Left to its
    // own tags it would keep a track's gain into the next file of a joined
    // stream, as it forgets them only at the end of the whole stream.
    GstElement* pFilter = gst_parse_bin_from_description(
        "audioconvert ! rgvolume name=replaygain pre-amp=0 headroom=60 fallback-gain=0 ! audioconvert", TRUE, &pErr);
    if (pFilter) {
        GstElement* pReplayGain = gst_bin_get_by_name(GST_BIN(pFilter), "replaygain");
        {
            std::lock_guard gain(m_mtxGain);
            m_pReplayGain = pReplayGain;
        }
        GstPad* pPad = gst_element_get_static_pad(pReplayGain, "sink");
        gst_pad_add_probe(
            pPad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
            [](GstPad*, GstPadProbeInfo* pInfo, gpointer p) -> GstPadProbeReturn {
                return static_cast<CPlayer*>(p)->OnGainProbe(pInfo) ? GST_PAD_PROBE_HANDLED : GST_PAD_PROBE_OK;
            },
            this, nullptr);
        gst_object_unref(pPad);
        g_object_set(pPlaybin, "audio-filter", pFilter, nullptr);
    } else {
        std::fprintf(stderr, "GStreamer has no rgvolume element (gst-plugins-good): ReplayGain is not applied: %s\n",
                     Take(pErr).c_str());
    }

    g_signal_connect_swapped(pPlaybin, "about-to-finish",
                             G_CALLBACK(+[](CPlayer* pPlayer) { pPlayer->OnAboutToFinish(); }), this);

    // Each message is stamped, in the thread that posts it, with the
    // generation it belongs to: a Start stops the streams of the one before
    // it first, so nothing they post is taken for the new one.
    GstBus* pBus = gst_element_get_bus(pPlaybin);
    gst_bus_set_sync_handler(
        pBus,
        [](GstBus*, GstMessage* pMsg, gpointer p) -> GstBusSyncReply {
            auto* pPlayer = static_cast<CPlayer*>(p);
            const GstMessageType type = GST_MESSAGE_TYPE(pMsg);
            if (type != GST_MESSAGE_EOS && type != GST_MESSAGE_ERROR && type != GST_MESSAGE_STREAM_START)
                return GST_BUS_DROP;
            const std::uint64_t nGeneration = pPlayer->m_nGeneration.load();
            const std::uint64_t nStream =
                type == GST_MESSAGE_STREAM_START ? pPlayer->m_nStreams.fetch_add(1) : pPlayer->m_nStreams.load();
            auto* pPosted = new Posted{pPlayer, nGeneration, nStream, gst_message_ref(pMsg), false};
            if (type == GST_MESSAGE_ERROR) {
                GError* pE = nullptr;
                gst_message_parse_error(pMsg, &pE, nullptr);
                pPosted->bNoFile = pE && pE->domain == GST_RESOURCE_ERROR && pE->code == GST_RESOURCE_ERROR_NOT_FOUND &&
                                   FailedWithoutFile(pMsg, pPlayer->m_pPlaybin);
                if (pE)
                    g_error_free(pE);
                pPlayer->m_bFailed = true;
            }
            GSource* pSource = g_idle_source_new();
            g_source_set_priority(pSource, G_PRIORITY_DEFAULT);
            g_source_set_callback(
                pSource,
                [](gpointer pData) -> gboolean {
                    auto* pP = static_cast<Posted*>(pData);
                    pP->pPlayer->OnBusMessage(pP->nGeneration, pP->nStream, pP->pMsg, pP->bNoFile);
                    return G_SOURCE_REMOVE;
                },
                pPosted,
                [](gpointer pData) {
                    auto* pP = static_cast<Posted*>(pData);
                    gst_message_unref(pP->pMsg);
                    delete pP;
                });
            g_source_attach(pSource, pPlayer->m_pContext);
            g_source_unref(pSource);
            return GST_BUS_DROP;
        },
        this, nullptr);
    gst_object_unref(pBus);
    m_pPlaybin = pPlaybin;
}

void CPlayer::Drop()
{
    if (!m_pPlaybin)
        return;
    gst_element_set_state(m_pPlaybin, GST_STATE_NULL);
    GstBus* pBus = gst_element_get_bus(m_pPlaybin);
    gst_bus_set_sync_handler(pBus, nullptr, nullptr, nullptr);
    gst_object_unref(pBus);
    {
        std::lock_guard gain(m_mtxGain);
        if (m_pReplayGain)
            gst_object_unref(m_pReplayGain);
        m_pReplayGain = nullptr;
    }
    if (m_pSinkPad)
        gst_object_unref(m_pSinkPad);
    m_pSinkPad = nullptr;
    if (m_pAudioSink)
        gst_object_unref(m_pAudioSink);
    m_pAudioSink = nullptr;
    gst_object_unref(m_pPlaybin);
    m_pPlaybin = nullptr;
}

void CPlayer::OnAboutToFinish()
{
    // A start from a place prerolls before its seek, during which the
    // decoder may read to the end: the seek's flush starts it over, and it
    // asks again when it gets there.
    if (m_bHoldNext)
        return;
    const std::uint64_t nGeneration = m_nGeneration.load();
    std::string strPath;
    ReplayGainMode mode = ReplayGainMode::Off;
    if (!m_events.fnNext || !m_events.fnNext(nGeneration, strPath, mode))
        return;
    gchar* pszUri = g_filename_to_uri(strPath.c_str(), nullptr, nullptr);
    if (!pszUri)
        return;
    {
        std::lock_guard lock(m_mtxGain);
        m_dqModes.push_back(mode);
    }
    g_object_set(m_pPlaybin, "uri", pszUri, nullptr);
    g_free(pszUri);
}

void CPlayer::OnBusMessage(std::uint64_t nGeneration, std::uint64_t nStream, GstMessage* pMsg, bool bNoFile)
{
    switch (GST_MESSAGE_TYPE(pMsg)) {
    case GST_MESSAGE_STREAM_START:
        if (m_events.fnStarted)
            m_events.fnStarted(nGeneration, nStream);
        break;
    case GST_MESSAGE_EOS:
        if (m_events.fnEnd)
            m_events.fnEnd(nGeneration, std::string(), false);
        break;
    case GST_MESSAGE_ERROR: {
        GError* pE = nullptr;
        gst_message_parse_error(pMsg, &pE, nullptr);
        std::string s = Take(pE);
        if (m_events.fnEnd)
            m_events.fnEnd(nGeneration, s.empty() ? std::string("playback failed") : s, bNoFile);
        break;
    }
    default: break;
    }
}

// On the streaming thread, in step with the data: a new stream takes the
// next mode and forgets the tags of the one before; gain tags set the gain
// and go no further.
bool CPlayer::OnGainProbe(GstPadProbeInfo* pProbe)
{
    CPlayer* pPlayer = this;
    GstEvent* pEvent = GST_PAD_PROBE_INFO_EVENT(pProbe);
    if (GST_EVENT_TYPE(pEvent) == GST_EVENT_STREAM_START) {
        std::lock_guard lock(pPlayer->m_mtxGain);
        if (!pPlayer->m_dqModes.empty()) {
            pPlayer->m_modeNow = pPlayer->m_dqModes.front();
            pPlayer->m_dqModes.pop_front();
        }
        pPlayer->m_tagsNow = ReplayGainTags();
        pPlayer->ApplyGain();
    } else if (GST_EVENT_TYPE(pEvent) == GST_EVENT_TAG) {
        GstTagList* pTags = nullptr;
        gst_event_parse_tag(pEvent, &pTags);
        static const char* const apszGainTags[] = {GST_TAG_TRACK_GAIN, GST_TAG_TRACK_PEAK, GST_TAG_ALBUM_GAIN,
                                                   GST_TAG_ALBUM_PEAK, GST_TAG_REFERENCE_LEVEL};
        bool bAny = false;
        for (const char* pszTag : apszGainTags)
            bAny = bAny || gst_tag_list_get_tag_size(pTags, pszTag) > 0;
        if (!bAny)
            return false;
        {
            std::lock_guard lock(pPlayer->m_mtxGain);
            ReplayGainTags& tags = pPlayer->m_tagsNow;
            TakeGain(pTags, GST_TAG_TRACK_GAIN, tags.optTrackGain);
            TakeGain(pTags, GST_TAG_TRACK_PEAK, tags.optTrackPeak);
            TakeGain(pTags, GST_TAG_ALBUM_GAIN, tags.optAlbumGain);
            TakeGain(pTags, GST_TAG_ALBUM_PEAK, tags.optAlbumPeak);
            pPlayer->ApplyGain();
        }
        GstTagList* pRest = gst_tag_list_copy(pTags);
        for (const char* pszTag : apszGainTags)
            gst_tag_list_remove_tag(pRest, pszTag);
        gst_event_unref(pEvent);
        if (gst_tag_list_is_empty(pRest)) {
            gst_tag_list_unref(pRest);
            GST_PAD_PROBE_INFO_DATA(pProbe) = nullptr;
            return true;
        }
        GST_PAD_PROBE_INFO_DATA(pProbe) = gst_event_new_tag(pRest);
    }
    return false;
}

void CPlayer::ApplyGain()
{
    m_dGainDb = ReplayGainDb(m_modeNow, m_tagsNow, m_dPreAmpDb, m_bPreventClipping);
    if (m_pReplayGain)
        g_object_set(m_pReplayGain, "fallback-gain", m_dGainDb, nullptr);
}

void CPlayer::SetReplayGain(double dPreAmpDb, bool bPreventClipping, ReplayGainMode modeNow)
{
    std::lock_guard lock(m_mtxGain);
    m_dPreAmpDb = dPreAmpDb;
    m_bPreventClipping = bPreventClipping;
    m_modeNow = modeNow;
    ApplyGain();
}

double CPlayer::AppliedGainDb()
{
    std::lock_guard lock(m_mtxGain);
    return m_dGainDb;
}

void CPlayer::Start(const std::string& strPath, ReplayGainMode mode, std::int64_t nFromMs, std::uint64_t nGeneration)
{
    std::lock_guard lock(m_mtx);
    GError* pErr = nullptr;
    gchar* pszUri = g_filename_to_uri(strPath.c_str(), nullptr, &pErr);
    if (!pszUri)
        throw HostError(E_INVALIDARG, "Cannot play " + strPath + ": " + Take(pErr));
    // After an error the pipeline goes: playbin keeps the failed file's
    // group as the one to start with, and a new start on it decodes that
    // file again first, whose errors then count for the new file.
    if (m_bFailed.exchange(false))
        Drop();
    if (!m_pPlaybin) {
        try {
            Build();
        } catch (...) {
            g_free(pszUri);
            throw;
        }
    }
    // READY keeps the audio device open and waits for the streaming
    // threads of what played, so whatever they post is of the old
    // generation.
    gst_element_set_state(m_pPlaybin, GST_STATE_READY);
    WatchSink();
    SetSinkRunning(false);
    m_nGeneration = nGeneration;
    m_nStreams = 0;
    {
        std::lock_guard gain(m_mtxGain);
        m_dqModes.assign(1, mode);
    }
    g_object_set(m_pPlaybin, "uri", pszUri, "volume", m_nVolume / 100.0, nullptr);
    g_free(pszUri);
    if (nFromMs > 0) {
        m_bHoldNext = true;
        if (gst_element_set_state(m_pPlaybin, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
            gst_element_get_state(m_pPlaybin, nullptr, nullptr, kPrerollWait) == GST_STATE_CHANGE_SUCCESS) {
            gst_element_seek_simple(m_pPlaybin, GST_FORMAT_TIME,
                                    GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), nFromMs * GST_MSECOND);
            // The seek's flush has ended the decoding from the start: from
            // here the decoder reads from the place, and its question for
            // the next file, which may come before the preroll, is answered.
            m_bHoldNext = false;
            gst_element_get_state(m_pPlaybin, nullptr, nullptr, kPrerollWait);
        }
        m_bHoldNext = false;
    }
    if (gst_element_set_state(m_pPlaybin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        // A short wait for the preroll, so that length and place are known
        // to whoever asks next. A failure: the bus carries the reason.
        gst_element_get_state(m_pPlaybin, nullptr, nullptr, kSettleWait);
    }
}

void CPlayer::Pause()
{
    std::lock_guard lock(m_mtx);
    if (!m_pPlaybin)
        return;
    // Just after the sink went to PLAYING its streaming thread may still be
    // waking from the preroll; GStreamer's sink then takes the pause as
    // already prerolled and plays on regardless. The pause waits for that
    // thread (a buffer's time at most) so the sink stops where it is.
    if (m_pSinkPad && PadOfPlayingElement(m_pSinkPad)) {
        std::unique_lock sink(m_mtxSink);
        m_cvSink.wait_for(sink, std::chrono::nanoseconds(kSettleWait), [this] { return m_bSinkRunning; });
    }
    gst_element_set_state(m_pPlaybin, GST_STATE_PAUSED);
    SetSinkRunning(false);
}

void CPlayer::WatchSink()
{
    if (m_pSinkPad || !m_pAudioSink)
        return;
    // The innermost element that says it is a sink, past any bins
    // (autoaudiosink makes its own at READY).
    GstElement* pRender = nullptr;
    if (GST_IS_BIN(m_pAudioSink)) {
        GstIterator* pIt = gst_bin_iterate_recurse(GST_BIN(m_pAudioSink));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(pIt, &item) == GST_ITERATOR_OK) {
            auto* pElement = GST_ELEMENT(g_value_get_object(&item));
            if (!pRender && !GST_IS_BIN(pElement) && GST_OBJECT_FLAG_IS_SET(pElement, GST_ELEMENT_FLAG_SINK))
                pRender = GST_ELEMENT(gst_object_ref(pElement));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(pIt);
    } else if (GST_OBJECT_FLAG_IS_SET(m_pAudioSink, GST_ELEMENT_FLAG_SINK)) {
        pRender = GST_ELEMENT(gst_object_ref(m_pAudioSink));
    }
    if (!pRender)
        return;
    m_pSinkPad = gst_element_get_static_pad(pRender, "sink");
    gst_object_unref(pRender);
    if (!m_pSinkPad)
        return;
    gst_pad_add_probe(
        m_pSinkPad,
        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                        GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
        [](GstPad*, GstPadProbeInfo* pInfo, gpointer p) -> GstPadProbeReturn {
            static_cast<CPlayer*>(p)->OnSinkProbe(pInfo);
            return GST_PAD_PROBE_OK;
        },
        this, nullptr);
}

// On the sink's streaming thread, before the sink takes the data: data
// that comes while the sink is PLAYING has passed the preroll; a flush
// makes it preroll again.
void CPlayer::OnSinkProbe(GstPadProbeInfo* pProbe)
{
    if ((GST_PAD_PROBE_INFO_TYPE(pProbe) & GST_PAD_PROBE_TYPE_EVENT_BOTH) != 0) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(pProbe)) == GST_EVENT_FLUSH_STOP) {
            SetSinkRunning(false);
            return;
        }
    }
    if (PadOfPlayingElement(m_pSinkPad))
        SetSinkRunning(true);
}

void CPlayer::SetSinkRunning(bool bRunning)
{
    {
        std::lock_guard sink(m_mtxSink);
        m_bSinkRunning = bRunning;
    }
    if (bRunning)
        m_cvSink.notify_all();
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
    if (!m_pPlaybin)
        return;
    // NULL gives the audio device back.
    gst_element_set_state(m_pPlaybin, GST_STATE_NULL);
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
    gst_element_get_state(m_pPlaybin, nullptr, nullptr, kPrerollWait);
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
