#pragma once
// The playing list's files through one GStreamer playbin, joined without a
// gap: as the decoder nears the end of a file it asks for the next one
// (about-to-finish), and the file heard changes when the next stream starts
// at the sink. Bus messages are handled on a main loop thread of its own.
// Knows nothing of the playing list.

#include "host/local/ReplayGain.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;
typedef struct _GstPad GstPad;
typedef struct _GstPadProbeInfo GstPadProbeInfo;

class CPlayer {
public:
    struct Events {
        // On a streaming thread, as the decoder nears the end of the last
        // file it was given: the file to join next and its gain mode (Off,
        // Track or Album); false for none. Must not call the player.
        std::function<bool(std::uint64_t nGeneration, std::string& strPath, ReplayGainMode& mode)> fnNext;
        // On the player's thread: stream nStream of a Start is heard now
        // (0 its own file, 1, 2, ... the files fnNext gave, in order).
        std::function<void(std::uint64_t nGeneration, std::uint64_t nStream)> fnStarted;
        // On the player's thread: the last stream played to its end
        // (strError ""), or playback failed. Files are decoded one after
        // the other, so the one failing is the last given. bNoFile: its
        // decoder started without the file to read, which playbin's switch
        // to a joined file can do when short files follow each other.
        std::function<void(std::uint64_t nGeneration, const std::string& strError, bool bNoFile)> fnEnd;
    };

    // strSink: a GStreamer description of the audio sink, "" for the default
    // (SLEEVERY_AUDIO_SINK, else autoaudiosink).
    CPlayer(std::string strSink, Events events);
    ~CPlayer();
    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;

    // Plays the file from nFromMs (0: its start), ending what played
    // before; the events for it and for the files joined to it report
    // nGeneration. Throws HostError when the pipeline cannot be built.
    void Start(const std::string& strPath, ReplayGainMode mode, std::int64_t nFromMs, std::uint64_t nGeneration);
    void Pause();
    void Resume();
    void Stop();

    // Where the stream heard is and how long it is, in milliseconds; -1
    // when there is none or the pipeline does not know yet.
    std::int64_t PositionMs();
    std::int64_t DurationMs();
    // Moves within the playing or paused stream; false when there is none
    // or the pipeline refuses.
    bool Seek(std::int64_t nMs);
    // 0 to 100, applied after the ReplayGain stage; kept for what follows.
    int Volume();
    void SetVolume(int nPercent);

    // Pre-amp and clipping for every stream, and the mode of the one heard
    // now (the others keep the mode they were given).
    void SetReplayGain(double dPreAmpDb, bool bPreventClipping, ReplayGainMode modeNow);
    // The gain the ReplayGain stage applies now, in dB.
    double AppliedGainDb();

private:
    struct Posted;
    void Build();  // under m_mtx; throws HostError
    void Drop();   // under m_mtx: the pipeline stops and goes
    void OnAboutToFinish();
    void OnBusMessage(std::uint64_t nGeneration, std::uint64_t nStream, GstMessage* pMsg, bool bNoFile);
    // True when the event was taken (it carried gain tags only).
    bool OnGainProbe(GstPadProbeInfo* pProbe);
    void ApplyGain();  // under m_mtxGain
    std::int64_t QueryMs(bool bDuration);
    // Under m_mtx: watches the element that renders (inside the sink's
    // bin, made by READY), once.
    void WatchSink();
    void OnSinkProbe(GstPadProbeInfo* pProbe);
    void SetSinkRunning(bool bRunning);

    std::string m_strSink;
    Events m_events;
    // Guards the pipeline's state changes; never taken on a streaming
    // thread, which state changes wait for.
    std::mutex m_mtx;
    GMainContext* m_pContext = nullptr;
    GMainLoop* m_pLoop = nullptr;
    std::thread m_thread;
    GstElement* m_pPlaybin = nullptr;
    GstElement* m_pReplayGain = nullptr;  // rgvolume, null when GStreamer lacks it
    // Read by the bus's sync handler and the streaming threads.
    std::atomic<std::uint64_t> m_nGeneration{0};
    std::atomic<std::uint64_t> m_nStreams{0};  // stream starts of this generation
    std::atomic<bool> m_bFailed{false};        // an error was posted since the last Start
    std::atomic<bool> m_bHoldNext{false};      // a start from a place has not sought yet
    int m_nVolume = 100;
    GstElement* m_pAudioSink = nullptr;  // the sink's bin, as given to the playbin
    GstPad* m_pSinkPad = nullptr;        // of the element that renders, once watched

    // Whether the rendering element's streaming thread has run on in
    // PLAYING since it last prerolled: a pause before that is taken by
    // GStreamer's sink as already prerolled, and the sink plays on.
    std::mutex m_mtxSink;
    std::condition_variable m_cvSink;
    bool m_bSinkRunning = false;

    // The ReplayGain stage's state, kept by the streaming thread in step
    // with the stream; m_mtxGain is never held across a state change.
    std::mutex m_mtxGain;
    std::deque<ReplayGainMode> m_dqModes;  // of the streams not started yet
    ReplayGainMode m_modeNow = ReplayGainMode::Off;
    ReplayGainTags m_tagsNow;
    double m_dPreAmpDb = 0;
    bool m_bPreventClipping = true;
    double m_dGainDb = 0;
};
