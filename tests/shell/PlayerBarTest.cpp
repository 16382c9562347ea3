// The player bar and the shell window against the scripted host: what the
// bar shows, that showing sends nothing back, a drag seeks once when let
// go, keys seek and set the volume, and Space toggles pause unless the
// focused widget takes it.

#include "app/shell/Mpris.h"
#include "app/shell/PlayerBar.h"
#include "app/shell/ShellWindow.h"
#include "support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionSlider>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The shell's host over the scripted host: the playing list and state are
// the scripted host's; place, length and volume are scripted here, and
// every command is logged.
class CScriptedShellHost : public CShellHost {
public:
    // The pHost member initialiser has already run here, so the body can fill it. The first of the
    // two tracks is current, which gives the bar a title from the start; the play state is left
    // for each test to set.
    CScriptedShellHost()
    {
        pHost->AddTrack("Rosa Ito", "Velvet Lights", 1, "Glass Horizon", "/music/01 Glass Horizon.mp3");
        pHost->AddTrack("Rosa Ito", "Velvet Lights", 2, "Scarlet Tides", "/music/02 Scarlet Tides.mp3");
        pHost->SetPlaylist({"/music/01 Glass Horizon.mp3", "/music/02 Scarlet Tides.mp3"}, 0);
    }

    // Hands out the same object the tests script, so a change made through pHost is what the
    // window reads next.
    MJHostPtr Host() override { return pHost; }
    std::string Describe() override { return "scripted"; }
    // Only logged: the current entry stays where it is, as it does for Next.
    void Previous() override { vecCalls.push_back("Previous"); }
    void PlayPause() override
    {
        // State 2 is playing and 1 paused. From 2 it goes to 1; from 1, and from stopped (0), it
        // goes to 2.
        vecCalls.push_back("PlayPause");
        pHost->SetState(pHost->State() == 2 ? 1 : 2);
    }
    void Stop() override
    {
        vecCalls.push_back("Stop");
        pHost->SetState(0);
    }
    void Next() override { vecCalls.push_back("Next"); }
    std::int32_t PlayState() override { return pHost->State(); }
    PlayerStatus Status() override
    {
        // Built anew on each call from the scripted fields, so a test changes a field and then
        // reads Status again to feed the bar or MPRIS.
        PlayerStatus status;
        status.nState = pHost->State();
        // Fills in the title and artist from the current playlist entry, whatever the state, so a
        // stopped player still names its track.
        ReadPlaylistEntry(pHost, status);
        // When stopped, the place and length keep the defaults of PlayerStatus, even if the
        // scripted fields still hold numbers.
        if (status.nState != 0) {
            status.nPositionMs = nPositionMs;
            status.nDurationMs = nDurationMs;
        }
        // Passed on even when negative: -1 stands for a player without a volume, and the bar then
        // disables its slider.
        status.nVolume = nVolume;
        // Set beside the other values and not in place of them, so a status from a silent player
        // still carries the scripted place and length.
        status.bUnknown = bUnknown;
        return status;
    }
    void Seek(std::int64_t nMs) override
    {
        // Tests compare this text word for word, and one cuts off the first five characters to get
        // the number, so the form "Seek 1234" must stay.
        vecCalls.push_back("Seek " + std::to_string(nMs));
        // The next Status reports the new place, as a player that obeyed would.
        nPositionMs = nMs;
    }
    void SetVolume(int nPercent) override
    {
        vecCalls.push_back("SetVolume " + std::to_string(nPercent));
        nVolume = nPercent;
    }
    std::string Rescan(const std::function<void(int, int)>&) override { return {}; }
    std::string EmbeddedPicture(const std::string& strFile) override
    {
        // A path the library does not know gives a null file, which becomes an empty picture and
        // no call on the file.
        MJFilePtr pFile = pHost->GetFileByName(strFile);
        return pFile ? FileGetImageFile(pFile, 2) : std::string();
    }

    // Shared with whoever calls Host(), and created before the constructor's body, which relies on
    // it.
    CScriptedHostPtr pHost = CScriptedHost::Create();
    std::int64_t nPositionMs = 0;
    std::int64_t nDurationMs = 0;
    int nVolume = 50;
    bool bUnknown = false;
    // Commands in the order they came. Tests compare the whole list, so they clear it, or note its
    // size, between steps.
    std::vector<std::string> vecCalls;
};

// A rescan that lasts until the test lets it end.
class CSlowScanShellHost : public CScriptedShellHost {
public:
    explicit CSlowScanShellHost(bool bCurrent) : bCurrent(bCurrent) {}
    // Fixed at construction. True lets an open go ahead during the rescan; false makes it wait as
    // a build does.
    bool ShowsBeforeRescan() const override { return bCurrent; }
    // Blocks its caller until Release, so it must run on another thread than the test's: the test
    // itself calls Release, and would otherwise wait for ever.
    std::string Rescan(const std::function<void(int, int)>&) override
    {
        std::unique_lock lock(mtx);
        bScanning = true;
        cv.notify_all();
        // The wait gives up the mutex, so ScanStarted and Release can take it meanwhile. The
        // condition is tested before sleeping, so a Release that came first is not lost.
        cv.wait(lock, [this] { return bRelease; });
        return "seen 2 files";
    }
    void Release()
    {
        std::lock_guard lock(mtx);
        // Stays set, so a later Rescan on this host would return at once.
        bRelease = true;
        cv.notify_all();
    }
    // Polled by the test while it keeps its event loop running. Once true, the scan stays parked
    // in Rescan until Release.
    bool ScanStarted()
    {
        std::lock_guard lock(mtx);
        return bScanning;
    }

    bool bCurrent;
    // Guards bScanning and bRelease, which the scanning thread and the test's thread share.
    std::mutex mtx;
    std::condition_variable cv;
    bool bScanning = false;
    bool bRelease = false;
};

// Rebuilds the style option from the slider's public getters and asks the style where it would
// draw the handle. The point is in the slider's own coordinates, as SendMouse expects, and holds
// only until the value or the size changes.
QPoint HandleCentre(QSlider* pSlider)
{
    QStyleOptionSlider opt;
    opt.initFrom(pSlider);
    opt.orientation = pSlider->orientation();
    opt.minimum = pSlider->minimum();
    opt.maximum = pSlider->maximum();
    opt.sliderPosition = pSlider->sliderPosition();
    opt.sliderValue = pSlider->value();
    opt.singleStep = pSlider->singleStep();
    opt.pageStep = pSlider->pageStep();
    opt.subControls = QStyle::SC_All;
    return pSlider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, pSlider).center();
}

// buttons are those held after the event: the left one for a press or a move, none for a release.
// The event's own button is none for a move, as Qt defines it. sendEvent returns after the widget
// has handled the event, so checks can follow directly.
void SendMouse(QWidget* pWidget, QEvent::Type type, QPoint pt, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pt), QPointF(pWidget->mapToGlobal(pt)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(pWidget, &event);
}

// A bar wide enough to drag on, showing the host's status.
void ShowPlayingBar(CPlayerBar& bar, CScriptedShellHost& host)
{
    // The size is set and the pending events run before the status is shown, so the layout is
    // settled when tests measure the handle.
    bar.resize(900, 40);
    bar.show();
    QApplication::processEvents();
    bar.ShowStatus(host.Status());
}

} // namespace

TEST(PlayerBar, ShowsTrackTimesAndVolumeAndSendsNothingBack)
{
    CScriptedShellHost host;
    CPlayerBar bar(host);
    struct Case {
        // 2 is playing, 1 paused, 0 stopped.
        std::int32_t nState;
        std::int64_t nPositionMs, nDurationMs;
        int nVolume;
        const char* szElapsed;
        const char* szTotal;
        bool bSeek;
        std::int64_t nMax;  // of the seek slider
    };
    // 65'000 ms is 1:05, and 3'723'000 ms is 3600 + 120 + 3 seconds, so hours appear as 1:02:03.
    // Minutes are padded only behind hours. A stopped player shows dashes and offers no seek, and
    // volume -1 disables just the volume slider.
    const Case cases[] = {
        {2, 65'000, 187'000, 40, "1:05", "3:07", true, 187'000},
        {1, 3'723'000, 7'384'000, 100, "1:02:03", "2:03:04", true, 7'384'000},
        {0, 0, 0, 0, "-:--", "-:--", false, 0},
        {2, 1'000, 200'000, -1, "0:01", "3:20", true, 200'000},
        // The player does not know the length yet: the library's (3:01).
        {2, 5'000, -1, 50, "0:05", "3:01", true, 181'000},
    };
    // One bar goes through all the cases, so each also checks that nothing of the case before is
    // left, such as the two-hour range when the player stops.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.szElapsed) + " of " + c.szTotal);
        host.pHost->SetState(c.nState);
        host.nPositionMs = c.nPositionMs;
        host.nDurationMs = c.nDurationMs;
        host.nVolume = c.nVolume;
        bar.ShowStatus(host.Status());
        // The same in every case, the stopped one included: the title comes from the playing list
        // and not from the state.
        EXPECT_EQ(bar.TrackLabel()->text(), QString::fromUtf8("Glass Horizon \u2014 Rosa Ito"));
        EXPECT_EQ(bar.ElapsedLabel()->text(), QString::fromLatin1(c.szElapsed));
        EXPECT_EQ(bar.TotalLabel()->text(), QString::fromLatin1(c.szTotal));
        EXPECT_EQ(bar.SeekSlider()->isEnabled(), c.bSeek);
        if (c.bSeek) {
            EXPECT_EQ(bar.SeekSlider()->maximum(), c.nMax);
            EXPECT_EQ(bar.SeekSlider()->value(), c.nPositionMs);
        }
        EXPECT_EQ(bar.VolumeSlider()->isEnabled(), c.nVolume >= 0);
        if (c.nVolume >= 0) {
            EXPECT_EQ(bar.VolumeSlider()->value(), c.nVolume);
        }
        // Setting the sliders from a status must not come back as a Seek or a SetVolume. The
        // message is evaluated only on failure, when the list has a front.
        EXPECT_TRUE(host.vecCalls.empty()) << "showing the status sent " << host.vecCalls.front();
        host.vecCalls.clear();
    }
    // No current entry: no title.
    host.pHost->SetPlaylist({}, -1);
    // The state is still 2 from the last case, so the empty title comes from the missing entry
    // alone.
    bar.ShowStatus(host.Status());
    EXPECT_EQ(bar.TrackLabel()->text(), QString());
}

// A file without title and artist tags plays as its file name: in the
// player bar and in the status bar (no empty artist before it).
TEST(ShellWindow, AnUntaggedFileShowsItsFileName)
{
    auto pOwned = std::make_unique<CScriptedShellHost>();
    // Taken before the pointer moves into the window. It stays good while the window keeps the
    // host, so the host must not be used after the window is gone.
    CScriptedShellHost& host = *pOwned;
    CScriptedFileData data;
    data.strFilename = "/music/Loose/untitled take.mp3";
    host.pHost->AddFile(data);
    host.pHost->SetPlaylist({data.strFilename}, 0);
    host.pHost->SetState(2);
    host.nDurationMs = 100'000;
    PlayerStatus status = host.Status();
    // The fallback is already in the status, with folder and extension cut off, so both displays
    // checked below get the same name.
    EXPECT_EQ(status.strTitle, "untitled take");
    CShellWindow window(std::move(pOwned));
    window.show();
    QApplication::processEvents();
    window.UpdateStatus();
    auto* plblStatus = window.findChild<QLabel*>(QStringLiteral("PlayingTrack"));
    ASSERT_NE(plblStatus, nullptr);
    EXPECT_EQ(plblStatus->text(), QStringLiteral("Playing: untitled take"));
    // Declared after the window and so destroyed before it, while the host it refers to still
    // exists.
    CPlayerBar bar(host);
    bar.ShowStatus(status);
    EXPECT_TRUE(bar.TrackLabel()->text().startsWith(QStringLiteral("untitled take"))) << bar.TrackLabel()->text().toStdString();
}

// A player that does not answer (MPD away): the bar keeps the last time,
// greyed, and offers no seek; MPRIS says Stopped with the place standing.
// Once it answers both show it again.
TEST(PlayerBar, APlayerThatDoesNotAnswerShowsItsLastTimeGreyedAndStoppedOverMpris)
{
    CScriptedShellHost host;
    CPlayerBar bar(host);
    // Fed by hand with the same statuses as the bar, with no window in between.
    CMpris mpris(host, MprisLinks{});
    host.pHost->SetState(2);
    host.nPositionMs = 65'000;
    host.nDurationMs = 187'000;
    bar.ShowStatus(host.Status());
    mpris.Update(host.Status());
    EXPECT_TRUE(bar.ElapsedLabel()->isEnabled());
    EXPECT_EQ(mpris.PlaybackStatus(), QStringLiteral("Playing"));

    // Only the flag changes. Place, length and state 2 are still in the status, so the greying and
    // "Stopped" come from bUnknown.
    host.bUnknown = true;
    bar.ShowStatus(host.Status());
    mpris.Update(host.Status());
    EXPECT_EQ(bar.ElapsedLabel()->text(), QStringLiteral("1:05"));
    EXPECT_EQ(bar.TotalLabel()->text(), QStringLiteral("3:07"));
    EXPECT_FALSE(bar.ElapsedLabel()->isEnabled());
    EXPECT_FALSE(bar.TotalLabel()->isEnabled());
    EXPECT_FALSE(bar.SeekSlider()->isEnabled());
    EXPECT_EQ(mpris.PlaybackStatus(), QStringLiteral("Stopped"));
    EXPECT_FALSE(mpris.CanSeek());
    // MPRIS counts in microseconds: 65'000 ms is 65'000'000.
    const qlonglong nPosition = mpris.Position();
    EXPECT_EQ(nPosition, 65'000'000);
    // Long enough to show a position still running on a clock: it would have moved by about
    // 250'000.
    QTest::qWait(250);
    EXPECT_EQ(mpris.Position(), nPosition) << "the place ran on without the player";

    host.bUnknown = false;
    bar.ShowStatus(host.Status());
    mpris.Update(host.Status());
    EXPECT_TRUE(bar.ElapsedLabel()->isEnabled());
    EXPECT_TRUE(bar.SeekSlider()->isEnabled());
    EXPECT_EQ(mpris.PlaybackStatus(), QStringLiteral("Playing"));
    EXPECT_TRUE(host.vecCalls.empty());
}

TEST(PlayerBar, DraggingTheSeekHandleSeeksOnceWhenLetGo)
{
    CScriptedShellHost host;
    host.pHost->SetState(2);
    host.nPositionMs = 30'000;
    host.nDurationMs = 200'000;
    CPlayerBar bar(host);
    ShowPlayingBar(bar, host);
    QSlider* psld = bar.SeekSlider();
    // The handle starts at 30'000 of 200'000, or 15 percent. At 150 pixels that is about 22, and a
    // drag of 100 more still ends inside the slider.
    ASSERT_GT(psld->width(), 150);

    // Measured once, before the press, because the handle moves during the drag and the later
    // points are offsets from its start.
    const QPoint ptStart = HandleCentre(psld);
    SendMouse(psld, QEvent::MouseButtonPress, ptStart, Qt::LeftButton);
    ASSERT_TRUE(psld->isSliderDown()) << "the press missed the handle";
    // Ten separate moves, so a bar that seeks on every change of value would log several commands
    // before the release.
    for (int dx = 10; dx <= 100; dx += 10)
        SendMouse(psld, QEvent::MouseMove, ptStart + QPoint(dx, 0), Qt::LeftButton);
    // Read back and not computed, since the exact value depends on the style's handle and groove
    // sizes. The check below asks only for a clear move: 100 pixels on a bar of 900 are at least
    // some 22'000 ms.
    const int nDragged = psld->value();
    EXPECT_GT(nDragged, 30'000 + 10'000);
    EXPECT_EQ(bar.ElapsedLabel()->text(), PlayerTimeText(nDragged)) << "the time follows the handle";
    // A status read while the handle is held leaves it where the user has it.
    host.nPositionMs = 31'000;
    bar.ShowStatus(host.Status());
    EXPECT_EQ(psld->value(), nDragged);
    EXPECT_TRUE(host.vecCalls.empty()) << "no seek before the handle is let go";

    // Released where the last move ended, so the value sought must be the one already shown.
    SendMouse(psld, QEvent::MouseButtonRelease, ptStart + QPoint(100, 0), Qt::NoButton);
    EXPECT_EQ(host.vecCalls, std::vector<std::string>{"Seek " + std::to_string(nDragged)});
    EXPECT_EQ(host.nPositionMs, nDragged);
}

// A click on the groove seeks to the point clicked, not by a page.
TEST(PlayerBar, AClickOnTheSeekGrooveSeeksToThePointClicked)
{
    CScriptedShellHost host;
    host.pHost->SetState(2);
    host.nPositionMs = 10'000;
    host.nDurationMs = 200'000;
    CPlayerBar bar(host);
    ShowPlayingBar(bar, host);
    QSlider* psld = bar.SeekSlider();
    const QPoint ptHandle = HandleCentre(psld);
    // Three quarters along the groove at the handle's height, so about 150'000 of 200'000 ms. The
    // tolerance of 12'000, 6 percent of the range, leaves room for the handle's width and the
    // style's margins.
    const QPoint ptClick(psld->width() * 3 / 4, ptHandle.y());
    SendMouse(psld, QEvent::MouseButtonPress, ptClick, Qt::LeftButton);
    SendMouse(psld, QEvent::MouseButtonRelease, ptClick, Qt::NoButton);
    ASSERT_EQ(host.vecCalls.size(), 1u);
    // Skips the five characters of "Seek ".
    const int nMs = std::stoi(host.vecCalls[0].substr(5));
    EXPECT_NEAR(nMs, 150'000, 12'000) << "the click did not put the handle where it was";
    EXPECT_EQ(host.nPositionMs, nMs);
}

TEST(PlayerBar, KeysSeekAndSetTheVolume)
{
    CScriptedShellHost host;
    host.pHost->SetState(2);
    host.nPositionMs = 50'000;
    host.nDurationMs = 100'000;
    host.nVolume = 40;
    CPlayerBar bar(host);
    bar.show();
    bar.ShowStatus(host.Status());

    // One page forward from 50'000. The expected value takes the step from the slider, so the test
    // holds if the page size changes.
    QTest::keyClick(bar.SeekSlider(), Qt::Key_PageUp);
    EXPECT_EQ(host.vecCalls, std::vector<std::string>{"Seek " + std::to_string(50'000 + bar.SeekSlider()->pageStep())});
    host.vecCalls.clear();
    QTest::keyClick(bar.VolumeSlider(), Qt::Key_Right);
    QTest::keyClick(bar.VolumeSlider(), Qt::Key_End);
    // Right adds one to 40 and End goes to the maximum, each key sending its own command. The
    // outer parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(host.vecCalls, (std::vector<std::string>{"SetVolume 41", "SetVolume 100"}));
    EXPECT_EQ(host.nVolume, 100);
}

TEST(ShellWindow, SpaceTogglesPauseUnlessTheFocusedWidgetTakesIt)
{
    auto pOwned = std::make_unique<CScriptedShellHost>();
    CScriptedShellHost& host = *pOwned;
    host.pHost->SetState(2);
    host.nDurationMs = 100'000;
    CShellWindow window(std::move(pOwned));
    window.show();
    QApplication::processEvents();
    // Brings the action's text in line with state 2 before it is checked.
    window.UpdateStatus();
    EXPECT_EQ(window.PlayPauseAction()->text(), QStringLiteral("Pause"));

    // A widget that does nothing with Space passes it up to the window.
    auto* plbl = new QLabel(QStringLiteral("x"), window.centralWidget());
    plbl->show();
    QTest::keyClick(plbl, Qt::Key_Space);
    EXPECT_EQ(host.vecCalls, std::vector<std::string>{"PlayPause"});
    EXPECT_EQ(host.pHost->State(), 1);
    // The test does not call UpdateStatus again, so the window has to refresh the action itself
    // after the command.
    EXPECT_EQ(window.PlayPauseAction()->text(), QStringLiteral("Resume"));

    // With a modifier Space is not the pause key.
    QTest::keyClick(plbl, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(host.vecCalls.size(), 1u);

    // The focus in a list, a tree or a slider, or in text that cannot be
    // edited: Space pauses. A button, a check box and a text box keep it.
    auto* plst = new QListWidget(window.centralWidget());
    plst->addItems({QStringLiteral("one"), QStringLiteral("two")});
    auto* ptvw = new QTreeWidget(window.centralWidget());
    ptvw->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("root")}));
    auto* psld = new QSlider(Qt::Horizontal, window.centralWidget());
    auto* prec = new QTextEdit(window.centralWidget());
    prec->setReadOnly(true);
    auto* pbtn = new QPushButton(QStringLiteral("Press"), window.centralWidget());
    int nPressed = 0;
    // Counts clicks, so the end of the test can tell a button that used its Space from one that
    // merely kept it from the window.
    QObject::connect(pbtn, &QPushButton::clicked, [&] { ++nPressed; });
    auto* pchk = new QCheckBox(QStringLiteral("Check"), window.centralWidget());
    auto* pedt = new QLineEdit(window.centralWidget());
    struct Case {
        QWidget* pWidget;
        bool bPauses;
    };
    // Each pausing widget flips the state between 1 and 2, so the loop checks that the log grows
    // by one and not which state results.
    for (const Case c : {Case{plst, true}, Case{ptvw, true}, Case{psld, true}, Case{prec, true},
                         Case{pbtn, false}, Case{pchk, false}, Case{pedt, false}}) {
        SCOPED_TRACE(c.pWidget->metaObject()->className());
        c.pWidget->show();
        c.pWidget->setFocus();
        QApplication::processEvents();
        // Without the focus on the widget the case would prove nothing, so the test stops here.
        ASSERT_EQ(QApplication::focusWidget(), c.pWidget);
        const std::size_t nBefore = host.vecCalls.size();
        QTest::keyClick(c.pWidget, Qt::Key_Space);
        EXPECT_EQ(host.vecCalls.size(), nBefore + (c.bPauses ? 1 : 0));
    }
    // An unchanged log would also fit a Space that got lost, so these three check that each widget
    // that keeps the key acted on it.
    EXPECT_EQ(nPressed, 1) << "the focused button did not take its Space";
    EXPECT_TRUE(pchk->isChecked()) << "the check box did not take its Space";
    EXPECT_EQ(pedt->text(), QStringLiteral(" ")) << "the text box did not take its Space";
}

// Without a database the cover of a track is its embedded picture, on a
// file of the window's that goes when the next track's comes and when the
// window closes.
TEST(ShellWindow, EmbeddedPictureFilesLiveUntilTheNextTrack)
{
    auto pOwned = std::make_unique<CScriptedShellHost>();
    CScriptedShellHost& host = *pOwned;
    for (int i = 1; i <= 3; ++i) {
        CScriptedFileData data;
        data.strFilename = "/music/embedded/0" + std::to_string(i) + ".mp3";
        data.strName = "Track " + std::to_string(i);
        // The third track has no picture, to show that moving to it still clears away the second
        // one's file.
        data.strEmbeddedImage = i == 3 ? std::string() : "picture " + std::to_string(i);
        host.pHost->AddFile(data);
    }
    // A file that cannot be opened reads as an empty string, so a missing picture fails the
    // comparison.
    auto read = [](const std::string& strPath) {
        std::ifstream in(strPath, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    // Declared outside the block, so the path outlives the window whose closing is tested.
    std::string strKept;
    {
        CShellWindow window(std::move(pOwned));
        const std::string strFirst = window.PictureOf("/music/embedded/01.mp3");
        ASSERT_FALSE(strFirst.empty());
        EXPECT_EQ(read(strFirst), "picture 1");
        const std::string strSecond = window.PictureOf("/music/embedded/02.mp3");
        ASSERT_FALSE(strSecond.empty());
        EXPECT_NE(strSecond, strFirst) << "a new track's picture needs a new name";
        EXPECT_EQ(read(strSecond), "picture 2");
        EXPECT_FALSE(std::filesystem::exists(strFirst)) << "the last track's picture file stays behind";
        // No picture gives no path, yet the call counts as a change of track, so the second file
        // must go.
        EXPECT_EQ(window.PictureOf("/music/embedded/03.mp3"), "");
        EXPECT_FALSE(std::filesystem::exists(strSecond));
        EXPECT_EQ(window.PictureOf("/music/not-in-the-library.mp3"), "");
        // Going back to the first track makes a file again although its earlier one was deleted.
        strKept = window.PictureOf("/music/embedded/01.mp3");
        // The file must exist now, or the check after the window closes would pass without proving
        // anything.
        ASSERT_TRUE(std::filesystem::exists(strKept));
    }
    EXPECT_FALSE(std::filesystem::exists(strKept)) << "closing the window leaves the picture file";
}

// An open or a plain start shows the window and loads the plug-in while the
// library's rescan still runs, and shows the scan's line when it ends; a
// build waits for the scanned library, and so does any start on a catalogue
// not scanned from the folders used now.
TEST(ShellWindow, OnlyABuildOrAStaleCatalogueWaitsForTheRescanAtStart)
{
    struct Case {
        bool bBuild, bCurrent, bWaits;
    };
    // The start waits if it is a build or if the catalogue is stale; only an open on a current
    // catalogue goes ahead.
    for (const Case c : {Case{false, true, false}, Case{true, true, true}, Case{false, false, true}}) {
        const bool bBuild = c.bBuild;
        SCOPED_TRACE(std::string(bBuild ? "build" : "open") + (c.bCurrent ? "" : ", stale catalogue"));
        auto pOwned = std::make_unique<CSlowScanShellHost>(c.bCurrent);
        CSlowScanShellHost& host = *pOwned;
        CShellWindow window(std::move(pOwned));
        window.show();
        std::vector<std::string> vecSteps;
        // The first callback is the start itself and the second the end of the scan. Both add to
        // vecSteps, so their order can be checked.
        window.Start(
            bBuild,
            [&](bool bScanOk) {
                // Notes the window's state at the moment of the call, which tells a start during
                // the scan from one after it.
                vecSteps.push_back(std::string("start ") + (bScanOk ? "ok" : "failed") +
                                   (window.isVisible() ? " shown" : " hidden") +
                                   (window.Scanning() ? " scanning" : " scanned"));
            },
            [&] { vecSteps.push_back("scanned"); });
        auto* plblScan = window.findChild<QLabel*>(QStringLiteral("ScanProgress"));
        ASSERT_NE(plblScan, nullptr);
        // From here the scan is held inside Rescan, so what is checked before Release cannot
        // change because the scan finished.
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.ScanStarted(); }, 5000));
        // Time enough for a start that wrongly goes ahead of a build's scan.
        QTest::qWait(100);
        if (c.bWaits) {
            EXPECT_TRUE(vecSteps.empty()) << vecSteps.front();
        } else {
            EXPECT_EQ(vecSteps, std::vector<std::string>{"start ok shown scanning"});
        }
        EXPECT_EQ(plblScan->text(), QStringLiteral("Scanning..."));
        host.Release();
        // "scanned" must come last in every case, after a start that waited as well as after one
        // that did not.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vecSteps.empty() && vecSteps.back() == "scanned"; }, 5000));
        // A start that waited already finds Scanning() false, though it runs before the scanned
        // callback.
        EXPECT_EQ(vecSteps.front(), c.bWaits ? "start ok shown scanned" : "start ok shown scanning");
        EXPECT_EQ(vecSteps.size(), 2u);
        // The text after "Library: " is the line Rescan returned.
        EXPECT_EQ(plblScan->text(), QStringLiteral("Library: seen 2 files"));
    }
}
