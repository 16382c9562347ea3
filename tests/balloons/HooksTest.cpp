// The global key hooks: the Hooks settings, the hotkey texts made from the
// host's playing file, the clipboard toggle, the media commands reaching
// the host, and installing without a display that can grab keys.

#include "platform/GlobalKeys.h"
#include "plugin/Hooks.h"
#include "plugin/PluginLinks.h"
#include "core/RegSettings.h"
#include "plugin/SleeveryMain.h"
#include "support/ScriptedHost.h"
#include "support/TempConfig.h"

#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Both defaults are spelled out here instead of being taken from the settings class, so a changed
// default fails the test. The two spaces before "[Time" belong to the template and turn up again
// in the finished text.
const char* const HOTKEY1_DEFAULT =
    "/me is playing: <Name> - <Album>  [Time: <Duration> | <Bitrate> kbps <Type> | <FileSize>]";
const char* const HOTKEY2_DEFAULT = "Listening To: <Name> from <Album> by <Artist> (<Bitrate> kbps <Type>)";

// Gives each test a scripted host with three files and a Control key that is a plain flag. The
// hook settings, the two shared texts, the toggle and the members of Main() outlive a test, so
// SetUp resets or replaces them and TearDown puts back what must not stay.
class HooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HooksSettings().SetDefaults();
        // UpdateHotkeyTexts does nothing when the playing file is the one it handled last. The
        // paths are the same in every test, so a file remembered from an earlier test would leave
        // the texts empty here.
        ForgetHotkeyFile();
        ResetHotkeyToggle();
        GlobalKeys::SetSharedText(0, "");
        GlobalKeys::SetSharedText(1, "");
        m_pHost = CScriptedHost::Create();
        Main().m_pMJHost = m_pHost;
        // Kept for TearDown: the replacement below captures this fixture and must not be called
        // once the fixture is gone.
        m_fnControlWas = Main().m_fnControlKeyDown;
        Main().m_fnControlKeyDown = [this] { return m_bControl; };
        // The number i goes into the path, name, duration and size, so a finished text shows which
        // file it came from: i = 2 gives "Song 2", "5:52" and "2.2 MB". Playlist positions count
        // from 0, so that file is at position 1.
        for (int i = 1; i <= 3; ++i) {
            CScriptedFileData data;
            data.strFilename = "/music/Queen/Opera/0" + std::to_string(i) + ".mp3";
            data.strArtist = "Queen";
            data.strAlbum = "A Night at the Opera";
            data.strName = "Song " + std::to_string(i);
            data.nBitrate = 320;
            data.strType = "MP3";
            data.strDurationText = "5:5" + std::to_string(i);
            data.strFileSizeText = std::to_string(i) + ".2 MB";
            m_pHost->AddFile(data);
            m_vecPaths.push_back(data.strFilename);
        }
    }
    void TearDown() override
    {
        // The hooks go first, while the host and the replaced Control function are still in place.
        RemoveHooks();
        Main().m_fnControlKeyDown = m_fnControlWas;
        Main().m_pMJHost.reset();
    }

    CScriptedHostPtr m_pHost;
    CTempConfig m_config;
    // What the replaced Control function answers. It starts as held down, so a test changes it
    // just for the events that need Control up.
    bool m_bControl = true;
    std::function<bool()> m_fnControlWas;
    std::vector<std::string> m_vecPaths;
};

std::string Clipboard()
{
    return QGuiApplication::clipboard()->text().toStdString();
}

} // namespace

// ---------------------------------------------------------------------------
// Settings

TEST_F(HooksTest, SettingsDefaultsAndRoundTrip)
{
    LoadHooksSettings();
    // A reference to the one settings object, not a copy, so the checks after the second load see
    // the new values through it.
    const CHooksSettings& s = HooksSettings();
    EXPECT_FALSE(s.m_bEnableMM);
    EXPECT_FALSE(s.m_bEnableHK);
    EXPECT_EQ(s.m_strHotKey1Tokens, HOTKEY1_DEFAULT);
    EXPECT_EQ(s.m_strHotKey2Tokens, HOTKEY2_DEFAULT);
    // The load makes the key.
    {
        CRegSettings probe;
        probe.SetRoot(Registry::Root::CurrentUser);
        // The false asks for an existing key without creating it. Success therefore shows that the
        // key was there before the probe.
        EXPECT_TRUE(probe.SetKey(SETTINGS_ROOT "Hooks\\", false));
    }

    HooksSettings().m_bEnableMM = true;
    HooksSettings().m_bEnableHK = true;
    HooksSettings().m_strHotKey1Tokens = "<Name>";
    // An empty template is a valid setting. It must come back empty and not be taken for a missing
    // value, which would bring the default text back.
    HooksSettings().m_strHotKey2Tokens = "";
    SaveHooksSettings();
    // Wipes the values in memory, so that what the checks find after the load can have come from
    // the store alone.
    HooksSettings().SetDefaults();
    LoadHooksSettings();
    EXPECT_TRUE(s.m_bEnableMM);
    EXPECT_TRUE(s.m_bEnableHK);
    EXPECT_EQ(s.m_strHotKey1Tokens, "<Name>");
    EXPECT_EQ(s.m_strHotKey2Tokens, "");

    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    ASSERT_TRUE(reg.SetKey(SETTINGS_ROOT "Hooks\\", false));
    // The fallbacks -1 and "?" differ from the values expected, so a value that was not stored
    // fails the check instead of passing by its fallback.
    EXPECT_EQ(reg.ReadNumber("EnableMM", -1), 1);
    EXPECT_EQ(reg.ReadNumber("EnableHK", -1), 1);
    EXPECT_EQ(reg.ReadString("HotKey1Tokens", "?"), "<Name>");
}

TEST_F(HooksTest, TheControllersSettingsLoadReadsTheHooksGroup)
{
    {
        // Only EnableHK is written. After the load the hotkeys are on, while m_bEnableMM has no
        // stored value and must keep its default of false.
        CRegSettings reg;
        reg.SetRoot(Registry::Root::CurrentUser);
        ASSERT_TRUE(reg.SetKey(SETTINGS_ROOT "Hooks\\", true));
        reg.WriteFlag("EnableHK", true);
    }
    LoadAllSettings();
    EXPECT_TRUE(HotkeysEnabled());
    EXPECT_FALSE(HooksSettings().m_bEnableMM);
}

// ---------------------------------------------------------------------------
// The texts

TEST_F(HooksTest, TextsFromThePlayingFile)
{
    m_pHost->SetPlaylist(m_vecPaths, 1);
    UpdateHotkeyTexts();
    // Each token is replaced by the file's own text and everything between the tokens is kept:
    // <Duration> becomes 5:52, <Bitrate> 320, <Type> MP3 and <FileSize> 2.2 MB.
    EXPECT_EQ(GlobalKeys::SharedText(0),
              "/me is playing: Song 2 - A Night at the Opera  [Time: 5:52 | 320 kbps MP3 | 2.2 MB]");
    EXPECT_EQ(GlobalKeys::SharedText(1),
              "Listening To: Song 2 from A Night at the Opera by Queen (320 kbps MP3)");

    // The same file again: nothing is remade, even after a template change.
    HooksSettings().m_strHotKey1Tokens = "<Name>";
    // With the log emptied, the count below covers the second update alone. No FileGetName call
    // means the update stopped at the file comparison, before reading any tags.
    m_pHost->ClearLog();
    UpdateHotkeyTexts();
    EXPECT_EQ(m_pHost->Log({"FileGetName"}).size(), 0u);
    EXPECT_EQ(GlobalKeys::SharedText(0).substr(0, 15), "/me is playing:");

    // Another file: both texts anew; an empty template gives an empty text.
    HooksSettings().m_strHotKey2Tokens = "";
    // Position 2 is a new path, so the templates are used as they stand now: "<Name>" gives "Song
    // 3".
    m_pHost->SetPlaylist(m_vecPaths, 2);
    UpdateHotkeyTexts();
    EXPECT_EQ(GlobalKeys::SharedText(0), "Song 3");
    EXPECT_EQ(GlobalKeys::SharedText(1), "");
}

TEST_F(HooksTest, WithoutAPlayingEntryTheTextsStay)
{
    GlobalKeys::SetSharedText(0, "kept");
    // Position -1 stands for a playlist without a current entry.
    m_pHost->SetPlaylist(m_vecPaths, -1);
    UpdateHotkeyTexts();
    EXPECT_EQ(GlobalKeys::SharedText(0), "kept");
    // Takes the playlist call away from the host altogether, a second way of having no playing
    // file. It is given back further down so that the last step can get as far as FileGetName.
    m_pHost->SetMissing("HostGetCurrentPlaylist");
    UpdateHotkeyTexts();
    EXPECT_EQ(GlobalKeys::SharedText(0), "kept");
    // A failing host read ends the update quietly.
    m_pHost->SetMissing("HostGetCurrentPlaylist", false);
    // No file has been handled since SetUp, so the update does not stop early and really meets the
    // failing FileGetName.
    m_pHost->SetPlaylist(m_vecPaths, 0);
    m_pHost->FailOn("FileGetName", E_FAIL);
    EXPECT_NO_THROW(UpdateHotkeyTexts());
    m_pHost->ClearFailures();
}

TEST_F(HooksTest, SharedTextsStayWithinTheirSize)
{
    // 9000 bytes are more than a slot holds. The text is cut to one byte less than
    // SHARED_TEXT_SIZE.
    GlobalKeys::SetSharedText(0, std::string(9000, 'x'));
    EXPECT_EQ(GlobalKeys::SharedText(0).size(), GlobalKeys::SHARED_TEXT_SIZE - 1);
    // A two-byte character across the limit goes whole.
    std::string str(GlobalKeys::SHARED_TEXT_SIZE - 2, 'a');
    // The a's leave one free byte below the limit, and the character needs two. A cut by bytes
    // alone would keep a lone \xC3, which is not valid UTF-8; instead the whole character and the
    // z's after it are dropped.
    str += "\xC3\xA9zz";
    GlobalKeys::SetSharedText(1, str);
    EXPECT_EQ(GlobalKeys::SharedText(1), std::string(GlobalKeys::SHARED_TEXT_SIZE - 2, 'a'));
    // The slots are 0 and 1. A write to any other index is dropped and a read from it gives an
    // empty text.
    GlobalKeys::SetSharedText(2, "ignored");
    EXPECT_EQ(GlobalKeys::SharedText(2), "");
}

// ---------------------------------------------------------------------------
// The clipboard hotkeys

TEST_F(HooksTest, EveryOtherEventWithControlAndAltCopies)
{
    GlobalKeys::SetSharedText(0, "text one");
    GlobalKeys::SetSharedText(1, "text two");
    // One call of KeybCallback: the key and modifiers going in, then the expected return value and
    // the clipboard text after the call.
    struct Event {
        int nKey;
        bool bAlt;
        bool bControl;
        bool bCopies;
        const char* szClipboard;
    };
    struct Case {
        const char* szName;
        std::vector<Event> vecEvents;
    };
    // Events that have Alt, Control and one of the two keys flip a toggle, and the flip from 0 to
    // 1 copies. Auto-repeat gives 1, 0, 1, 0 and so copies on the first and third event. In the
    // last case the second event lacks Control and leaves the toggle at 1; the F12 press then
    // takes it to 0 without a copy and the release copies. Both keys share the one toggle.
    const Case aCases[] = {
        {"one press", {{VK_F11, true, true, true, "text one"}, {VK_F11, true, true, false, "text one"}}},
        {"F12", {{VK_F12, true, true, true, "text two"}, {VK_F12, true, true, false, "text two"}}},
        {"auto-repeat",
         {{VK_F11, true, true, true, "text one"},
          {VK_F11, true, true, false, "text one"},
          {VK_F11, true, true, true, "text one"},
          {VK_F11, true, true, false, "text one"}}},
        {"without Alt", {{VK_F11, false, true, false, "before"}, {VK_F11, false, true, false, "before"}}},
        {"without Control", {{VK_F11, true, false, false, "before"}}},
        {"another key", {{0x7C, true, true, false, "before"}}},
        // Control let go first: the release leaves the toggle set, so the
        // next press copies on its release.
        {"modifier let go first",
         {{VK_F11, true, true, true, "text one"},
          {VK_F11, true, false, false, "text one"},
          {VK_F12, true, true, false, "text one"},
          {VK_F12, true, true, true, "text two"}}},
    };
    for (const Case& c : aCases) {
        // Every case starts with a clear toggle and a known clipboard text. The last case ends
        // with the toggle set, so nothing may carry over.
        ResetHotkeyToggle();
        QGuiApplication::clipboard()->setText("before");
        int i = 0;
        for (const Event& e : c.vecEvents) {
            // KeybCallback is called with three arguments here, so it asks the replaced function
            // whether Control is down.
            m_bControl = e.bControl;
            EXPECT_EQ(KeybCallback(0, e.nKey, e.bAlt), e.bCopies) << c.szName << " event " << i;
            EXPECT_EQ(Clipboard(), e.szClipboard) << c.szName << " event " << i;
            ++i;
        }
    }
    // Only the action code counts.
    ResetHotkeyToggle();
    // Alt is passed and m_bControl is still true from the last event, so the code 3 is the one
    // thing that can turn this event away. The toggle at 0 shows it was not counted either.
    EXPECT_FALSE(KeybCallback(3, VK_F11, true));
    EXPECT_EQ(HotkeyToggle(), 0);
}

// The fourth argument of KeybCallback is the Control state the event was made with. When given, it
// outranks the state asked for at the time of handling, in both directions.
TEST_F(HooksTest, ControlAsTheEventHadItCountsWhenTheKeyIsAlreadyUp)
{
    GlobalKeys::SetSharedText(0, "text one");
    GlobalKeys::SetSharedText(1, "text two");
    QGuiApplication::clipboard()->setText("before");
    // A quick Ctrl+Alt+F11 then Ctrl+Alt+F12: Control is up by the time the
    // events are handled, but every event was made with it down.
    m_bControl = false;
    // The four events take the toggle through 1, 0, 1, 0, so each press copies its own text. Were
    // the current state used instead, all four would be ignored.
    EXPECT_TRUE(KeybCallback(0, VK_F11, true, true));
    EXPECT_EQ(Clipboard(), "text one");
    EXPECT_FALSE(KeybCallback(0, VK_F11, true, true));
    EXPECT_EQ(HotkeyToggle(), 0);
    EXPECT_TRUE(KeybCallback(0, VK_F12, true, true));
    EXPECT_EQ(Clipboard(), "text two");
    EXPECT_FALSE(KeybCallback(0, VK_F12, true, true));
    // An event made without Control copies nothing, whatever is down now.
    m_bControl = true;
    EXPECT_FALSE(KeybCallback(0, VK_F11, true, false));
    EXPECT_EQ(Clipboard(), "text two");
    EXPECT_EQ(HotkeyToggle(), 0);
}

// ---------------------------------------------------------------------------
// The media keys

TEST_F(HooksTest, MediaCommandsThroughTheHostInterface)
{
    // The states are 0 for stopped, 1 for paused and 2 for playing. bMedia is the return value:
    // whether the command counts as a media command, even if nothing could be done.
    struct Case {
        const char* szName;
        int nCommand;
        std::int32_t nPosition;
        std::int32_t nState;
        bool bMedia;
        std::vector<std::string> vecCalls;  // PlaylistSetPosition, PlaybackPlay, PlaybackResume
        std::int32_t nPositionAfter;
    };
    // Moving to another entry also starts playback unless the host is stopped, so a paused host
    // plays on from the new entry. At either end of the list no call is made, yet the command
    // still counts as handled.
    const Case aCases[] = {
        {"next while playing", APPCOMMAND_MEDIA_NEXTTRACK, 1, 2, true,
         {"PlaylistSetPosition(2)", "PlaybackPlay()"}, 2},
        {"next while stopped", APPCOMMAND_MEDIA_NEXTTRACK, 0, 0, true, {"PlaylistSetPosition(1)"}, 1},
        {"next at the end", APPCOMMAND_MEDIA_NEXTTRACK, 2, 2, true, {}, 2},
        {"previous while paused", APPCOMMAND_MEDIA_PREVIOUSTRACK, 2, 1, true,
         {"PlaylistSetPosition(1)", "PlaybackPlay()"}, 1},
        {"previous at the start", APPCOMMAND_MEDIA_PREVIOUSTRACK, 0, 2, true, {}, 0},
        {"play when stopped", APPCOMMAND_MEDIA_PLAY_PAUSE, 0, 0, true, {"PlaybackPlay()"}, 0},
        {"resume when paused", APPCOMMAND_MEDIA_PLAY_PAUSE, 0, 1, true, {"PlaybackResume()"}, 0},
        {"stop", APPCOMMAND_MEDIA_STOP, 0, 2, true, {}, 0},
        {"volume is not forwarded", 10, 0, 2, false, {}, 0},
        {"nor is 15", 15, 0, 2, false, {}, 0},
    };
    for (const Case& c : aCases) {
        m_pHost->SetPlaylist(m_vecPaths, c.nPosition);
        m_pHost->SetState(c.nState);
        m_pHost->ClearLog();
        EXPECT_EQ(MMCallback(c.nCommand), c.bMedia) << c.szName;
        // PlaylistClear is watched although no case expects it, so a command that emptied the
        // playlist would fail.
        EXPECT_EQ(m_pHost->Log({"PlaylistSetPosition", "PlaybackPlay", "PlaybackResume", "PlaylistClear"}),
                  c.vecCalls)
            << c.szName;
        EXPECT_EQ(m_pHost->Position(), c.nPositionAfter) << c.szName;
    }
}

TEST_F(HooksTest, MediaCommandsGoToTheHostWindowsControls)
{
    QMainWindow window;
    // The module is handed no pointer to this window. The object name is what marks it as the
    // host's.
    window.setObjectName(HOST_WINDOW_NAME);
    QToolBar* pBar = window.addToolBar("Player");
    std::vector<std::string> vecTriggered;
    for (const char* sz : {"Previous", "Play/Pause", "Stop", "Next"}) {
        const std::string str = sz;
        // The text is captured by value, because the action keeps the lambda after the loop pass
        // that owns it has ended.
        QAction* pAction = pBar->addAction(QString::fromLatin1(sz), [&vecTriggered, str] { vecTriggered.push_back(str); });
        // The object name, made from the command, is how a control is found. The caption serves
        // just to pick the command here, with "Next" as the last branch.
        pAction->setObjectName(QString::fromLatin1(HostControlName(
            str == "Previous" ? APPCOMMAND_MEDIA_PREVIOUSTRACK : str == "Play/Pause" ? APPCOMMAND_MEDIA_PLAY_PAUSE
            : str == "Stop" ? APPCOMMAND_MEDIA_STOP : APPCOMMAND_MEDIA_NEXTTRACK)));
    }
    // A caption alone does not make a control.
    pBar->addAction(QStringLiteral("Next"), [&vecTriggered] { vecTriggered.push_back("decoy"); });
    // The middle entry of a playing list: next and previous could both be carried out through the
    // host interface. That makes the empty log at the end mean something.
    m_pHost->SetPlaylist(m_vecPaths, 1);
    m_pHost->SetState(2);
    m_pHost->ClearLog();
    for (int nCommand : {APPCOMMAND_MEDIA_NEXTTRACK, APPCOMMAND_MEDIA_PREVIOUSTRACK, APPCOMMAND_MEDIA_STOP,
                         APPCOMMAND_MEDIA_PLAY_PAUSE, 9})
        MMCallback(nCommand);
    // Five commands give four entries, since 9 has no control. "Next" and not "decoy" shows that
    // the action without an object name was passed over.
    EXPECT_EQ(vecTriggered, (std::vector<std::string>{"Next", "Previous", "Stop", "Play/Pause"}));
    // The host window did it all; the plug-in moved nothing itself.
    EXPECT_TRUE(m_pHost->Log({"PlaylistSetPosition", "PlaybackPlay", "PlaybackResume"}).empty());
}

TEST_F(HooksTest, HostFailuresEndTheCommandQuietly)
{
    // Position 0 of three leaves room to move, so the command does reach the failing call.
    m_pHost->SetPlaylist(m_vecPaths, 0);
    m_pHost->FailOn("PlaylistSetPosition", E_FAIL);
    // The failure does not change the answer: the key still counts as a media key, as it does
    // below with no host at all.
    EXPECT_TRUE(MMCallback(APPCOMMAND_MEDIA_NEXTTRACK));
    Main().m_pMJHost.reset();
    EXPECT_TRUE(MMCallback(APPCOMMAND_MEDIA_NEXTTRACK));
}

// ---------------------------------------------------------------------------
// Installing

TEST_F(HooksTest, InstallingWithoutXcbGrabsNothingAndDoesNoHarm)
{
    // With a display that can grab keys, the rest would take real keys from the desktop, so the
    // test stops here in that case.
    ASSERT_FALSE(GlobalKeys::Available());  // the tests run offscreen
    for (bool bOn : {false, true}) {
        HooksSettings().m_bEnableMM = bOn;
        HooksSettings().m_bEnableHK = bOn;
        InstallHooks();
        EXPECT_FALSE(IsMMHookInstalled());
        EXPECT_FALSE(IsHKHookInstalled());
        // Called twice on purpose: removing hooks that are not installed must do nothing.
        RemoveHooks();
        RemoveHooks();
    }
    // 0 means that nothing was grabbed, so the empty callback is not called. Remove must also put
    // up with a number that was not handed out.
    EXPECT_EQ(GlobalKeys::Install({Qt::Key_F11}, Qt::ControlModifier, {}), 0);
    GlobalKeys::Remove(42);
    // The controller's links reach the module.
    HooksSettings().m_bEnableHK = true;
    // The flag checked afterwards is the user's setting, not the state of a grab, so it stays true
    // after the removal.
    InstallKeyHooks();
    RemoveKeyHooks();
    EXPECT_TRUE(HotkeysEnabled());
}
