// What MPRIS says about the place in a track, against a player whose own
// clock starts running a while after the track was made current (as a
// pipeline does once it has prerolled and opened its device).

#include "app/shell/Mpris.h"
#include "support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <algorithm>

namespace {

// Playing the first of two tracks; the player's place runs from nLateMs
// after the start on.
class CLateClockHost : public CShellHost {
public:
    explicit CLateClockHost(std::int64_t nLateMs) : m_nLateMs(nLateMs)
    {
        pHost->AddTrack("Rosa Ito", "Velvet Lights", 1, "Glass Horizon", "/music/01 Glass Horizon.mp3");
        pHost->AddTrack("Rosa Ito", "Velvet Lights", 2, "Scarlet Tides", "/music/02 Scarlet Tides.mp3");
        pHost->SetPlaylist({"/music/01 Glass Horizon.mp3", "/music/02 Scarlet Tides.mp3"}, 0);
        pHost->SetState(2);
        m_clock.start();
    }
    MJHostPtr Host() override { return pHost; }
    std::string Describe() override { return "late clock"; }
    void Previous() override {}
    void PlayPause() override { pHost->SetState(pHost->State() == 2 ? 1 : 2); }
    void Stop() override { pHost->SetState(0); }
    void Next() override {}
    std::int32_t PlayState() override { return pHost->State(); }
    PlayerStatus Status() override
    {
        PlayerStatus status;
        status.nState = pHost->State();
        ReadPlaylistEntry(pHost, status);
        status.nPositionMs = std::max<std::int64_t>(0, m_clock.elapsed() - m_nLateMs);
        status.nDurationMs = 200000;
        return status;
    }
    void Seek(std::int64_t) override {}
    void SetVolume(int) override {}
    std::string Rescan(const std::function<void(int, int)>&) override { return {}; }

    CScriptedHostPtr pHost = CScriptedHost::Create();

private:
    std::int64_t m_nLateMs;
    QElapsedTimer m_clock;
};

} // namespace

// The window reads the status every half second and MPRIS clients poll the
// place more often: the place they see never runs back within the track.
TEST(MprisClock, PositionNeverRunsBackWithinATrack)
{
    CLateClockHost host(250);
    CMpris mpris(host, MprisLinks{});
    mpris.Update(host.Status());
    QElapsedTimer clock;
    clock.start();
    qlonglong nLast = 0;
    std::vector<qlonglong> vecPolled;
    QElapsedTimer sinceUpdate;
    sinceUpdate.start();
    while (clock.elapsed() < 1600) {
        if (sinceUpdate.elapsed() >= 500) {
            mpris.Update(host.Status());
            sinceUpdate.restart();
        }
        const qlonglong n = mpris.Position();
        vecPolled.push_back(n);
        EXPECT_GE(n, nLast) << "polled " << vecPolled.size() << " at " << clock.elapsed() << " ms";
        nLast = std::max(nLast, n);
        QThread::msleep(100);
    }
    // And it is the player's: 1.6 s in, 1.35 s played.
    EXPECT_GT(nLast, 1'250'000);
    EXPECT_LT(nLast, 1'500'000);
}
