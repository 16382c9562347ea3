// The Playback page of the Preferences dialog and what the window does with
// the Playback group: the embedded host gets every value at start and after
// OK, MPD only the mode once the user has chosen one; and the window's
// MPRIS metadata follows the track heard across gapless joints.

#include "app/shell/Mpris.h"
#include "app/shell/Preferences.h"
#include "app/shell/ShellHost.h"
#include "app/shell/ShellSettings.h"
#include "app/shell/ShellWindow.h"
#include "host/local/LocalHost.h"
#include "platform/Registry.h"
#include "shell/IdleShellHost.h"
#include "shell/ShellTestLibrary.h"
#include "support/ToneTracks.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An MPD-like host: the library says MPD; the gain options sent are logged.
class CMpdLikeShellHost : public CIdleShellHost {
public:
    std::string Describe() override { return "MPD at nowhere:6600"; }
    ShellOptions Library() override
    {
        ShellOptions options;
        options.bMpd = true;
        return options;
    }
    void SetReplayGain(const ReplayGainOptions& options) override { vecSent.push_back(options.mode); }

    std::vector<ReplayGainMode> vecSent;
};

class PlaybackPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strMusic = m_dir.filePath("music").toStdString();
        // Each case starts with no Playback group.
        Registry::Reload();
        Registry::DeleteKey(Registry::Root::CurrentUser, SHELL_SETTINGS_ROOT "Playback");
        Registry::Flush();
    }
    void TearDown() override
    {
        if (m_bSink)
            ::unsetenv("SLEEVERY_AUDIO_SINK");
    }

    // A window on an embedded library of tone tracks, scanned; its playing
    // list holds the tracks in order.
    std::unique_ptr<CShellWindow> Window(int nTracks, int nSamples, const char* pszSink = nullptr)
    {
        if (pszSink) {
            ::setenv("SLEEVERY_AUDIO_SINK", pszSink, 1);
            m_bSink = true;
        }
        std::string strError;
        if (m_vecTracks.empty())
            m_vecTracks = MakeToneTracks(m_strMusic, std::vector<ToneTrack>(std::size_t(nTracks)), nSamples, strError);
        EXPECT_EQ(strError, "");
        auto pWindow = ShellWindowOn(m_strMusic);
        EXPECT_TRUE(RescanAndWait(*pWindow));
        MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(pWindow->Host().Host());
        PlaylistClear(pList);
        for (const std::string& strPath : m_vecTracks)
            EXPECT_TRUE(PlaylistAddFile(pList, strPath, -1));
        return pWindow;
    }
    static std::shared_ptr<CLocalHost> Local(CShellWindow& window)
    {
        return std::dynamic_pointer_cast<CLocalHost>(window.Host().Host());
    }
    static CPlaybackPage* Page(CPreferencesDialog& dialog)
    {
        return dynamic_cast<CPlaybackPage*>(dialog.Page(QStringLiteral("Playback")));
    }

    QTemporaryDir m_dir;
    std::string m_strMusic;
    std::vector<std::string> m_vecTracks;
    bool m_bSink = false;
};

} // namespace

TEST_F(PlaybackPageTest, OkKeepsTheValuesAndTheHostPlaysWithThem)
{
    auto pWindow = Window(1, kToneRate / 10);
    CShellWindow& window = *pWindow;
    // Nothing stored yet: Auto, 0 dB, clipping prevented.
    {
        CPreferencesDialog dialog(&window);
        window.AddPreferencesPages(dialog);
        CPlaybackPage* pPage = Page(dialog);
        ASSERT_NE(pPage, nullptr);
        EXPECT_EQ(pPage->m_pcboReplayGain->currentText(), QStringLiteral("Auto"));
        EXPECT_EQ(pPage->m_pspnPreAmp->value(), 0.0);
        EXPECT_TRUE(pPage->m_pchkPreventClipping->isChecked());
        EXPECT_TRUE(pPage->m_pspnPreAmp->isEnabled());
        pPage->m_pcboReplayGain->setCurrentIndex(pPage->m_pcboReplayGain->findText(QStringLiteral("Track")));
        pPage->m_pspnPreAmp->setValue(2.5);
        pPage->m_pchkPreventClipping->setChecked(false);
        dialog.accept();
    }
    ReplayGainOptions now = Local(window)->ReplayGain();
    EXPECT_EQ(now.mode, ReplayGainMode::Track);
    EXPECT_EQ(now.dPreAmpDb, 2.5);
    EXPECT_FALSE(now.bPreventClipping);

    // In the file, and given to the host of the next start.
    Registry::Reload();
    bool bStored = false;
    const ReplayGainOptions stored = ReadPlaybackSettings(&bStored);
    EXPECT_TRUE(bStored);
    EXPECT_EQ(stored.mode, ReplayGainMode::Track);
    EXPECT_EQ(stored.dPreAmpDb, 2.5);
    EXPECT_FALSE(stored.bPreventClipping);
    pWindow.reset();
    auto pNext = Window(1, kToneRate / 10);
    now = Local(*pNext)->ReplayGain();
    EXPECT_EQ(now.mode, ReplayGainMode::Track);
    EXPECT_EQ(now.dPreAmpDb, 2.5);
    EXPECT_FALSE(now.bPreventClipping);

    // Cancel changes nothing.
    CPreferencesDialog dialog(pNext.get());
    pNext->AddPreferencesPages(dialog);
    Page(dialog)->m_pcboReplayGain->setCurrentIndex(0);
    dialog.reject();
    EXPECT_EQ(Local(*pNext)->ReplayGain().mode, ReplayGainMode::Track);
}

TEST_F(PlaybackPageTest, MpdGetsTheModeOnlyOnceChosen)
{
    auto pHost = std::make_unique<CMpdLikeShellHost>();
    CMpdLikeShellHost& host = *pHost;
    CShellWindow window(std::move(pHost));
    EXPECT_TRUE(host.vecSent.empty()) << "MPD's own mode stays until one is chosen";
    {
        // OK for another page chooses nothing here.
        CPreferencesDialog dialog(&window);
        window.AddPreferencesPages(dialog);
        dialog.accept();
        bool bStored = true;
        ReadPlaybackSettings(&bStored);
        EXPECT_FALSE(bStored);
        EXPECT_TRUE(host.vecSent.empty());
    }
    {
        CPreferencesDialog dialog(&window);
        window.AddPreferencesPages(dialog);
        CPlaybackPage* pPage = Page(dialog);
        ASSERT_NE(pPage, nullptr);
        EXPECT_FALSE(pPage->m_pspnPreAmp->isEnabled());
        EXPECT_FALSE(pPage->m_pchkPreventClipping->isEnabled());
        auto* plblNote = pPage->findChild<QLabel*>(QStringLiteral("PlaybackNote"));
        ASSERT_NE(plblNote, nullptr);
        EXPECT_TRUE(plblNote->text().contains(QStringLiteral("MPD's configuration"))) << plblNote->text().toStdString();
        pPage->m_pcboReplayGain->setCurrentIndex(pPage->m_pcboReplayGain->findText(QStringLiteral("Album")));
        dialog.accept();
    }
    EXPECT_EQ(host.vecSent, std::vector<ReplayGainMode>{ReplayGainMode::Album});
    // The next start sends the mode kept.
    auto pAgain = std::make_unique<CMpdLikeShellHost>();
    CMpdLikeShellHost& again = *pAgain;
    CShellWindow next(std::move(pAgain));
    EXPECT_EQ(again.vecSent, std::vector<ReplayGainMode>{ReplayGainMode::Album});
}

// Three half-second tracks behind a second of buffering: the window's MPRIS
// metadata names each track as it begins to be heard, a second after the
// decoder has asked for it.
TEST_F(PlaybackPageTest, MprisMetadataChangesAtTheJoint)
{
    constexpr int kSamples = kToneRate / 2;
    auto pWindow = Window(3, kSamples,
                          "queue max-size-buffers=0 max-size-bytes=0 max-size-time=1000000000 ! fakesink sync=true");
    CShellWindow& window = *pWindow;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the service without a bus
    window.StartMpris();
    ASSERT_NE(window.Mpris(), nullptr);
    auto trackNumber = [&] { return window.Mpris()->Metadata().value(QStringLiteral("xesam:trackNumber")).toInt(); };
    PlaybackPlay(HostGetPlayback(window.Host().Host()));
    window.UpdateStatus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return trackNumber() == 1; }, 5000));
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> vecAt;  // when tracks 2 and 3 showed
    int nShown = 1;
    while (window.Mpris()->PlaybackStatus() != QStringLiteral("Stopped") && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        const int n = trackNumber();
        if (n != nShown) {
            EXPECT_EQ(n, nShown + 1);
            vecAt.push_back(clock.elapsed());
            nShown = n;
        }
        QThread::msleep(2);
    }
    const qint64 nEnd = clock.elapsed();
    ASSERT_EQ(vecAt.size(), 2u);
    // The last track lasts 500 ms from its change, the one before 1000 ms.
    EXPECT_GT(nEnd - vecAt[1], 500 - 40);
    EXPECT_LT(nEnd - vecAt[1], 500 + 150);
    EXPECT_GT(nEnd - vecAt[0], 1000 - 40);
    EXPECT_LT(nEnd - vecAt[0], 1000 + 150);
}
