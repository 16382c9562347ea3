// Album listening on the embedded host: tracks cut from one tone play
// through one pipeline without a gap, the track heard follows the sink, and
// ReplayGain sets the level (measured on the samples a file sink receives).

#include "host/api/HostApi.h"
#include "host/local/LocalHost.h"
#include "host/local/ReplayGain.h"
#include "support/TempDir.h"
#include "support/ToneTracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A sink that holds a second of sound before the clock-synchronised one, as
// a sound server does: the decoder runs ahead of what is heard.
const char* const kBufferedSink =
    "queue max-size-buffers=0 max-size-bytes=0 max-size-time=1000000000 ! fakesink sync=true";

class GaplessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.strPath.empty());
        m_strTemp = m_dir.strPath;
    }
    void TearDown() override
    {
        if (m_pHost)
            m_pHost->OnChange({});
        m_pHost.reset();
    }

    // The tracks in a folder of their own, scanned by a new host whose
    // playing list holds them in order.
    std::vector<std::string> Open(const std::vector<ToneTrack>& vecTracks, int nSamples, const std::string& strSink,
                                  const std::string& strFormat = "flac")
    {
        m_pHost.reset();
        const std::string strRun = m_strTemp + "/run" + std::to_string(++m_nRuns);
        std::string strError;
        std::vector<std::string> vecPaths =
            MakeToneTracks(strRun + "/music", vecTracks, nSamples, strError, strFormat);
        EXPECT_EQ(strError, "");
        LocalHostOptions options;
        options.strDataDir = strRun + "/data";
        options.strAudioSink = strSink;
        m_pHost = OpenLocalHost({strRun + "/music"}, options);
        MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
        for (const std::string& strPath : vecPaths)
            EXPECT_TRUE(PlaylistAddFile(pList, strPath, -1)) << strPath;
        return vecPaths;
    }

    // bAppend: a start of the pipeline (a join missed on a busy machine)
    // adds to the file instead of emptying it.
    std::string FileSink(const std::string& strFile, bool bAppend = false) const
    {
        return std::string("audioconvert ! audio/x-raw,format=S16LE,channels=1 ! filesink ") +
               (bAppend ? "append=true " : "") + "location=" + strFile;
    }

    // What the host said each time it changed by itself.
    struct Change {
        Clock::time_point t;
        std::int32_t nEntry;
        std::int32_t nState;
        std::string strFile;  // of the track heard, "" stopped
    };
    void Record()
    {
        m_bRecording = true;
        m_pHost->OnChange([this] {
            Change change{Clock::now(), PlaylistGetPosition(HostGetCurrentPlaylist(m_pHost)), m_pHost->PlayState(),
                          {}};
            if (MJFilePtr p = m_pHost->NowPlaying())
                change.strFile = FileGetFilename(p);
            std::lock_guard lock(m_mtx);
            m_vecChanges.push_back(change);
            m_cv.notify_all();
        });
    }
    // Plays from the first entry until the host stops by itself.
    bool PlayToTheEnd()
    {
        PlaylistSetPosition(HostGetCurrentPlaylist(m_pHost), 0);
        PlaybackPlay(HostGetPlayback(m_pHost));
        return WaitForStop();
    }
    // Until the host stops by itself (and, when recording, has said so).
    bool WaitForStop()
    {
        const auto tEnd = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < tEnd) {
            if (m_pHost->PlayState() == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::unique_lock lock(m_mtx);
        return m_cv.wait_until(lock, tEnd, [this] {
            return !m_bRecording || (!m_vecChanges.empty() && m_vecChanges.back().nState == 0);
        });
    }
    std::vector<Change> Changes()
    {
        std::lock_guard lock(m_mtx);
        return m_vecChanges;
    }

    TempDir m_dir{"sleevery-gapless"};  // outlives the host
    std::string m_strTemp;
    int m_nRuns = 0;
    std::shared_ptr<CLocalHost> m_pHost;
    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::vector<Change> m_vecChanges;
    bool m_bRecording = false;
};

std::vector<std::int16_t> ReadSamples(const std::string& strFile)
{
    std::ifstream in(strFile, std::ios::binary);
    std::string str((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> vec(str.size() / 2);
    std::memcpy(vec.data(), str.data(), vec.size() * 2);
    return vec;
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

// Twenty quarter-second tracks of one tone, heard through a clock-driven
// sink behind a second of buffering: every joint lasts what the audio lasts,
// and the track heard changes as the sink reaches the next file (the decoder
// is a second ahead, where the next file is asked for).
TEST_F(GaplessTest, AnAlbumPlaysInItsOwnLengthAndTheTrackFollowsTheSink)
{
    constexpr int kTracks = 20;
    constexpr int kSamples = kToneRate / 4;
    constexpr double kTrackMs = 1000.0 * kSamples / kToneRate;
    const std::vector<std::string> vecPaths = Open(std::vector<ToneTrack>(kTracks), kSamples, kBufferedSink);
    ASSERT_EQ(vecPaths.size(), std::size_t(kTracks));
    Record();
    ASSERT_TRUE(PlayToTheEnd());
    const Clock::time_point tEnd = Clock::now();
    EXPECT_EQ(m_pHost->LastPlaybackError(), "");

    const std::vector<Change> vec = Changes();
    ASSERT_EQ(vec.size(), std::size_t(kTracks)) << "one change per joint and one at the end";
    for (int k = 1; k < kTracks; ++k) {
        EXPECT_EQ(vec[k - 1].nEntry, k);
        EXPECT_EQ(vec[k - 1].nState, 2);
        EXPECT_EQ(vec[k - 1].strFile, vecPaths[std::size_t(k)]);
    }
    EXPECT_EQ(vec.back().nState, 0);
    EXPECT_EQ(vec.back().nEntry, kTracks - 1);
    const Clock::time_point tStopped = vec.back().t;
    EXPECT_LE(Ms(tEnd - tStopped), 100);

    // The joints, 18 apart: each track took its own length.
    const double dGapMs = (Ms(vec[kTracks - 2].t - vec[0].t) / (kTracks - 2)) - kTrackMs;
    std::printf("mean gap per joint %.2f ms over %d joints\n", dGapMs, kTracks - 2);
    EXPECT_LT(std::abs(dGapMs), 3.0) << "per joint";
    // Each change came as its track began to be heard: the rest of the
    // album after it lasts as long as its tracks (a change when the decoder
    // asked for the file would come about a second early). The sink takes
    // the new stream after the last buffer of the one before, up to a
    // buffer early.
    double dWorst = 0;
    for (int k = 1; k < kTracks; ++k) {
        const double dLead = Ms(tStopped - vec[k - 1].t) - (kTracks - k) * kTrackMs;
        dWorst = std::max(dWorst, std::abs(dLead));
        EXPECT_GT(dLead, -30) << "track " << k + 1;
        EXPECT_LT(dLead, 150) << "track " << k + 1;
    }
    std::printf("largest lead of a change before its joint %.1f ms\n", dWorst);
    for (const std::string& strPath : vecPaths)
        EXPECT_EQ(FileGetPlayCounter(HostGetFileByName(m_pHost, strPath)), 1) << strPath;
}

// A file sink receives every sample of every track, once and in order: the
// sum of the tracks' lengths, and a tone without a step at any joint. (MP3
// does not join so: GStreamer 1.22 keeps LAME's delay and padding, see the
// embedded host's guide.)
TEST_F(GaplessTest, AFileSinkGetsTheSumOfTheTracksSamples)
{
    constexpr int kTracks = 6;
    constexpr int kSamples = 7777;  // no multiple of any block size
    for (const char* pszFormat : {"flac", "wav"}) {
        SCOPED_TRACE(pszFormat);
        const std::string strOut = m_strTemp + "/out." + pszFormat + ".raw";
        ASSERT_EQ(Open(std::vector<ToneTrack>(kTracks), kSamples, FileSink(strOut), pszFormat).size(),
                  std::size_t(kTracks));
        ASSERT_TRUE(PlayToTheEnd());
        EXPECT_EQ(m_pHost->LastPlaybackError(), "");
        const std::vector<std::int16_t> vec = ReadSamples(strOut);
        EXPECT_EQ(vec.size(), std::size_t(kTracks) * kSamples);
        // 440 Hz at a quarter of full scale moves at most 2*pi*440/44100*8192
        // (513) from one sample to the next.
        int nWorst = 0;
        for (std::size_t i = 1; i < vec.size(); ++i)
            nWorst = std::max(nWorst, std::abs(int(vec[i]) - int(vec[i - 1])));
        EXPECT_LE(nWorst, 520);
    }
}

// The list changes while a joined file waits for its turn: what the list
// says is what plays. A file gone from the disk, or one that does not
// decode, is passed over with a note.
TEST_F(GaplessTest, ListChangesAndFailingFilesWhileJoined)
{
    constexpr int kSamples = kToneRate / 2;
    std::vector<std::string> vecPaths = Open(std::vector<ToneTrack>(4), kSamples, kBufferedSink);
    ASSERT_EQ(vecPaths.size(), 4u);
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    // Play 1 2 3, then put 4 in before 2 while 1 plays (2 is joined by then:
    // the decoder is a second ahead).
    PlaylistClear(pList);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(PlaylistAddFile(pList, vecPaths[std::size_t(i)], -1));
    Record();
    PlaybackPlay(HostGetPlayback(m_pHost));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE(PlaylistAddFile(pList, vecPaths[3], 1));
    ASSERT_TRUE(WaitForStop());
    std::vector<std::string> vecHeard;
    for (const Change& c : Changes())
        if (!c.strFile.empty())
            vecHeard.push_back(c.strFile);
    EXPECT_EQ(vecHeard, (std::vector<std::string>{vecPaths[3], vecPaths[1], vecPaths[2]}));
    for (const std::string& strPath : vecPaths)
        EXPECT_EQ(FileGetPlayCounter(HostGetFileByName(m_pHost, strPath)), 1) << strPath;

    // 1, a vanished 2, a damaged 3, 4: 1 and 4 play.
    {
        std::lock_guard lock(m_mtx);
        m_vecChanges.clear();
    }
    PlaylistClear(pList);
    for (const std::string& strPath : vecPaths)
        ASSERT_TRUE(PlaylistAddFile(pList, strPath, -1));
    fs::remove(vecPaths[1]);
    {
        std::fstream damaged(vecPaths[2], std::ios::in | std::ios::out | std::ios::binary);
        damaged.seekp(0);
        damaged.write("not audio at all, these bytes", 29);
    }
    ASSERT_TRUE(PlayToTheEnd());
    vecHeard.clear();
    for (const Change& c : Changes())
        if (!c.strFile.empty())
            vecHeard.push_back(c.strFile);
    EXPECT_EQ(vecHeard, std::vector<std::string>{vecPaths[3]});
    EXPECT_EQ(FileGetPlayCounter(HostGetFileByName(m_pHost, vecPaths[0])), 2);
    EXPECT_EQ(FileGetPlayCounter(HostGetFileByName(m_pHost, vecPaths[1])), 1);
    EXPECT_EQ(FileGetPlayCounter(HostGetFileByName(m_pHost, vecPaths[2])), 1);
    EXPECT_EQ(FileGetPlayCounter(HostGetFileByName(m_pHost, vecPaths[3])), 2);
    EXPECT_EQ(m_pHost->LastPlaybackError().rfind(vecPaths[2], 0), 0u) << m_pHost->LastPlaybackError();
}

// A seek while the next file is joined moves in the track heard, and the
// album goes on from there.
TEST_F(GaplessTest, SeekWhileTheNextFileIsJoined)
{
    constexpr int kSamples = kToneRate;  // a second each
    std::vector<std::string> vecPaths = Open(std::vector<ToneTrack>(2), kSamples, kBufferedSink);
    Record();
    PlaybackPlay(HostGetPlayback(m_pHost));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock::time_point tSeek = Clock::now();
    ASSERT_TRUE(m_pHost->Seek(600));
    EXPECT_EQ(FileGetFilename(m_pHost->NowPlaying()), vecPaths[0]);
    // The sink's place, between two readings of the clock: since the seek
    // it can have gone on no faster than the clock.
    const Clock::time_point tBefore = Clock::now();
    const std::int64_t nAt = m_pHost->PositionMs();
    const Clock::time_point tAfter = Clock::now();
    EXPECT_GE(nAt, 550);
    EXPECT_LE(nAt, 600 + Ms(tAfter - tSeek) + 20);
    ASSERT_TRUE(WaitForStop());
    const std::vector<Change> vec = Changes();
    ASSERT_EQ(vec.size(), 2u);
    EXPECT_EQ(vec[0].strFile, vecPaths[1]);
    // The rest of the first track, then the whole second: from the reading
    // of the place, the end comes no sooner than what is left of both
    // (however late a busy machine tells it).
    EXPECT_GE(Ms(vec[1].t - tBefore), double(2 * kSamples * 1000 / kToneRate - nAt) - 50);
}

// The place never runs back within a track between seeks, joints included.
TEST_F(GaplessTest, PositionOnlyGoesForwardWithinATrack)
{
    std::vector<std::string> vecPaths = Open(std::vector<ToneTrack>(3), kToneRate / 2, kBufferedSink);
    PlaybackPlay(HostGetPlayback(m_pHost));
    std::int64_t nLast = -1;
    std::int32_t nEntry = 0;
    int nBack = 0;
    while (m_pHost->PlayState() != 0) {
        const std::int32_t nNow = PlaylistGetPosition(HostGetCurrentPlaylist(m_pHost));
        const std::int64_t nMs = m_pHost->PositionMs();
        // A reading that a change of track came between (the place may be
        // the new track's) belongs to neither track.
        if (PlaylistGetPosition(HostGetCurrentPlaylist(m_pHost)) == nNow) {
            if (nNow != nEntry)
                nEntry = nNow, nLast = -1;
            else if (nMs >= 0 && nMs < nLast)
                ++nBack;
            nLast = std::max(nLast, nMs);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(nBack, 0);
}

// The level of a track tagged with album gain -12 dB and track gain -6 dB,
// by mode and playing list, and the volume applied after the gain.
TEST_F(GaplessTest, ReplayGainLevels)
{
    constexpr int kSamples = kToneRate / 5;
    ToneTrack tagged;
    tagged.optAlbumGain = -12;
    tagged.optTrackGain = -6;
    ToneTrack untagged;
    auto on = [](ToneTrack t, const char* pszAlbum) {
        t.strAlbum = pszAlbum;
        return t;
    };
    struct Case {
        const char* pszName;
        ReplayGainMode mode;
        std::vector<ToneTrack> vecTracks;
        std::vector<double> vecGainDb;  // each track's, expected
        int nVolume = 100;
        double dPreAmp = 0;
        bool bPreventClipping = true;
    };
    ToneTrack loud;  // +6 dB with no peak known
    loud.optAlbumGain = 6;
    const Case aCases[] = {
        {"album mode, an album", ReplayGainMode::Album, {tagged, tagged}, {-12, -12}},
        {"auto, an album", ReplayGainMode::Auto, {tagged, tagged, tagged}, {-12, -12, -12}},
        {"auto, one track alone", ReplayGainMode::Auto, {tagged}, {-12}},
        {"auto, singles of other albums", ReplayGainMode::Auto,
         {on(tagged, "A"), on(tagged, "B"), on(tagged, "C")}, {-6, -6, -6}},
        {"auto, a single before an album", ReplayGainMode::Auto,
         {on(tagged, "A"), on(tagged, "B"), on(tagged, "B")}, {-6, -12, -12}},
        {"off", ReplayGainMode::Off, {tagged, tagged}, {0, 0}},
        {"track mode", ReplayGainMode::Track, {tagged, tagged}, {-6, -6}},
        {"a track without gain after one with it", ReplayGainMode::Album, {tagged, untagged, tagged}, {-12, 0, -12}},
        {"volume after the gain", ReplayGainMode::Album, {tagged}, {-12 + 20 * std::log10(0.5)}, 50},
        {"pre-amp", ReplayGainMode::Album, {tagged, untagged}, {-9, 0}, 100, 3},
        {"clipping prevented", ReplayGainMode::Album, {loud}, {0}},
        {"clipping allowed", ReplayGainMode::Album, {loud}, {6}, 100, 0, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        const std::string strOut = m_strTemp + "/gain" + std::to_string(m_nRuns) + ".raw";
        // The levels, not the joints: every track's samples reach the file
        // however it was started.
        ASSERT_EQ(Open(c.vecTracks, kSamples, FileSink(strOut, true)).size(), c.vecTracks.size());
        ReplayGainOptions options;
        options.mode = c.mode;
        options.dPreAmpDb = c.dPreAmp;
        options.bPreventClipping = c.bPreventClipping;
        m_pHost->SetReplayGain(options);
        m_pHost->SetVolume(c.nVolume);
        ASSERT_TRUE(PlayToTheEnd());
        EXPECT_EQ(m_pHost->LastPlaybackError(), "");
        const std::vector<std::int16_t> vec = ReadSamples(strOut);
        ASSERT_EQ(vec.size(), c.vecTracks.size() * kSamples);
        for (std::size_t i = 0; i < c.vecTracks.size(); ++i) {
            const double dDb = RmsDbfs(vec.data() + i * kSamples, kSamples) - kToneRmsDbfs;
            EXPECT_NEAR(dDb, c.vecGainDb[i], 0.1) << "track " << i + 1;
        }
    }
}

TEST(ReplayGainTest, GainByModeTagsPreAmpAndClipping)
{
    ReplayGainTags both;
    both.optTrackGain = -6;
    both.optTrackPeak = 0.5;
    both.optAlbumGain = -12;
    both.optAlbumPeak = 0.9;
    ReplayGainTags trackOnly;
    trackOnly.optTrackGain = 4;
    trackOnly.optTrackPeak = 0.5;  // room for 6.02 dB
    ReplayGainTags albumOnly;
    albumOnly.optAlbumGain = 8;    // no peak: full scale
    const struct {
        ReplayGainMode mode;
        const ReplayGainTags* pTags;
        double dPreAmp;
        bool bClip;
        double dExpected;
    } aCases[] = {
        {ReplayGainMode::Album, &both, 0, true, -12},
        {ReplayGainMode::Track, &both, 0, true, -6},
        {ReplayGainMode::Off, &both, 5, true, 0},
        {ReplayGainMode::Album, &trackOnly, 0, true, 4},   // the other gain when the mode's is missing
        {ReplayGainMode::Track, &albumOnly, 0, false, 8},
        {ReplayGainMode::Track, &albumOnly, 0, true, 0},   // no peak: no lift past full scale
        {ReplayGainMode::Track, &trackOnly, 4, true, 20 * std::log10(2.0)},
        {ReplayGainMode::Track, &trackOnly, 4, false, 8},
        {ReplayGainMode::Album, &both, -3, true, -15},
        {ReplayGainMode::Album, nullptr, 6, true, 0},      // no tags: its own level, no pre-amp
    };
    const ReplayGainTags none;
    for (const auto& c : aCases)
        EXPECT_NEAR(ReplayGainDb(c.mode, c.pTags ? *c.pTags : none, c.dPreAmp, c.bClip), c.dExpected, 1e-9)
            << int(c.mode) << " " << c.dPreAmp << " " << c.bClip;
}

TEST(ReplayGainTest, AutoLooksAtTheNeighboursAnEntryHas)
{
    const std::string_view a = "a", b = "b";
    const struct {
        const std::string_view* pPrevious;
        std::string_view current;
        const std::string_view* pNext;
        ReplayGainMode expected;
    } aCases[] = {
        {nullptr, a, nullptr, ReplayGainMode::Album},  // alone
        {nullptr, a, &a, ReplayGainMode::Album},
        {&a, a, nullptr, ReplayGainMode::Album},
        {&b, a, &b, ReplayGainMode::Track},
        {nullptr, a, &b, ReplayGainMode::Track},
        {&b, a, nullptr, ReplayGainMode::Track},
        {&b, a, &a, ReplayGainMode::Album},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(ResolveReplayGainMode(ReplayGainMode::Auto, c.pPrevious, c.current, c.pNext), c.expected);
    EXPECT_EQ(ResolveReplayGainMode(ReplayGainMode::Off, &b, a, &b), ReplayGainMode::Off);
    EXPECT_EQ(ResolveReplayGainMode(ReplayGainMode::Track, &a, a, &a), ReplayGainMode::Track);
}
