#pragma once
// One track at a time through GStreamer's playbin, with a main loop thread
// of its own for the bus. Knows nothing of the playing list.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GstElement GstElement;
typedef struct _GSource GSource;

class CPlayer {
public:
    // onEnd(generation, error text) runs on the player's own thread when a
    // track started by Start() ends ("" = played to its end) or fails.
    using EndCallback = std::function<void(std::uint64_t, const std::string&)>;

    // strSink: a GStreamer description of the audio sink, "" for the default
    // (SLEEVERY_AUDIO_SINK, else autoaudiosink).
    CPlayer(std::string strSink, EndCallback onEnd);
    ~CPlayer();
    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;

    // Plays the file from its start; returns the generation that onEnd
    // reports for it. Throws HostError when the pipeline cannot be built.
    std::uint64_t Start(const std::string& strPath);
    void Pause();
    void Resume();
    void Stop();

    // Where the track is and how long it is, in milliseconds; -1 when there
    // is no track or the pipeline does not know yet.
    std::int64_t PositionMs();
    std::int64_t DurationMs();
    // Moves within the playing or paused track; false when there is none or
    // the pipeline refuses.
    bool Seek(std::int64_t nMs);
    // 0 to 100; kept for the tracks that follow.
    int Volume();
    void SetVolume(int nPercent);

private:
    struct Watch;
    void Drop();  // the current pipeline, under m_mtx
    std::int64_t QueryMs(bool bDuration);

    std::string m_strSink;
    EndCallback m_onEnd;
    std::mutex m_mtx;
    GMainContext* m_pContext = nullptr;
    GMainLoop* m_pLoop = nullptr;
    std::thread m_thread;
    GstElement* m_pPlaybin = nullptr;
    GSource* m_pWatch = nullptr;
    std::uint64_t m_nGeneration = 0;
    int m_nVolume = 100;
};
