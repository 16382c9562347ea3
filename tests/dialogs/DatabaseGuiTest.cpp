// The database worker on its thread: a build through a real host, the log
// lines in order, the view calls on the GUI thread, and Open / New refused
// while a worker runs.

#include "TestSupport.h"

#include "database/ActivityLog.h"
#include "database/Database.h"
#include "database/Records.h"
#include "controls/FileDialogs.h"
#include "controls/ListBoxEx.h"
#include "dialogs/WizardNewDatabase.h"
#include "host/listing/ListingHost.h"
#include "support/ScriptedHost.h"
#include "artwork/ArtworkLists.h"
#include "plugin/DatabaseGui.h"
#include "views/Pane.h"
#include "plugin/PaneMain.h"
#include "core/RegSettings.h"
#include "core/GeneralSettings.h"
#include "plugin/SleeveryMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QLineEdit>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

// A pane that records what reaches it and on which thread.
class CRecordingPane : public CPane {
public:
    // Both panes of the fixture hold a reference to the same vector, so their events land in one
    // list and the order between panes can be checked. The vector has to outlive the pane.
    CRecordingPane(std::int32_t nKey, std::vector<std::string>& vecEvents)
        : CPane(nullptr), m_nKey(nKey), m_vecEvents(vecEvents) {}
    void OnActivate(int) override { Record("show " + std::to_string(m_nKey)); }
    void Reset(unsigned nFlags) override { Record("reset " + std::to_string(m_nKey) + "/" + std::to_string(nFlags)); }

    // Set on the first call from another thread and not cleared again, so one check at the end of
    // a test covers every call before it.
    bool m_bOffGuiThread = false;

private:
    void Record(const std::string& strEvent)
    {
        // The application object lives on the GUI thread, so its thread is the one to compare
        // with. The vector below has no lock: the panes count on being called on that thread.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            m_bOffGuiThread = true;
        m_vecEvents.push_back(strEvent);
    }
    std::int32_t m_nKey;
    std::vector<std::string>& m_vecEvents;
};

// The listing host with a gate in Search, to hold a build halfway.
class CGatedHost : public MJHost {
public:
    // Everything is passed on to the inner host; Search alone waits at the gate first. The inner
    // host is shared, so the test can keep its own pointer to it.
    explicit CGatedHost(MJHostPtr pInner) : m_pInner(std::move(pInner)) {}
    MJPlaybackPtr GetPlayback() override { return m_pInner->GetPlayback(); }
    MJFileListPtr Search(const std::string& strCriteria) override
    {
        // The wait gives up the mutex while it sleeps, which lets Waiting() and Open() in from the
        // GUI thread. It holds the mutex again once woken, so those two block until the inner
        // search has returned.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bWaiting = true;
        // The predicate handles a spurious wake-up, and also a gate opened before the search came:
        // m_bOpen is then true already and the wait returns at once.
        m_cv.wait(lock, [this] { return m_bOpen; });
        return m_pInner->Search(strCriteria);
    }
    MJCurrentPlaylistPtr GetCurrentPlaylist() override { return m_pInner->GetCurrentPlaylist(); }
    MJFilePtr GetFileByName(const std::string& strPath) override { return m_pInner->GetFileByName(strPath); }
    void SkinSwitch(std::int32_t nOn) override { m_pInner->SkinSwitch(nOn); }
    std::int32_t SkinWindow(HostWindow h, std::int32_t n) override { return m_pInner->SkinWindow(h, n); }
    std::int32_t GetSkinColor(const std::string& a, const std::string& b) override
    {
        return m_pInner->GetSkinColor(a, b);
    }

    // Tells that a search has reached the gate. It stays true after the gate opens, because
    // nothing sets the flag back.
    bool Waiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bWaiting;
    }
    // Opens the gate for good: later searches pass straight through. A test has to call this
    // before it waits for the worker, or the build stays in Search until the wait's time limit.
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_cv.notify_all();
    }

private:
    MJHostPtr m_pInner;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bWaiting = false;
    bool m_bOpen = false;
};

// Gives the tab-separated text the listing host reads, a header line and then one line for each
// track. The three tracks make two albums, Harrowdene with two and Quill Songs with one, which is
// where the expected album count of 2 comes from.
std::string Listing(const std::string& strFolder)
{
    std::string s = "path\tartist\talbum\tname\tduration\tgenre\tyear\tbitrate\ttrack\ttype\n";
    // The columns here are path below the folder, artist, album and track number. The other fields
    // are the same for every row and are filled in while the line is put together.
    const char* aszRows[][4] = {
        {"Harrowdene/01.mp3", "Tobin Marrowby", "Harrowdene", "1"},
        {"Harrowdene/02.mp3", "Tobin Marrowby", "Harrowdene", "2"},
        {"Quill/01.mp3", "The Quillers", "Quill Songs", "1"},
    };
    for (auto& row : aszRows)
        s += strFolder + "/" + row[0] + "\t" + row[1] + "\t" + row[2] + "\tSong\t200\tFolk\t1999\t192\t" + row[3] +
             "\tMP3\n";
    return s;
}

// Gives each test a temporary folder, a listing host with two albums, recording panes and
// recorders for log and messages. The program's state is global, so SetUp points it at these
// members and TearDown has to take them out again before they are destroyed.
class DatabaseGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearTestTables();
        // The copy has to be taken before SetDefaults, since TearDown puts it back for the tests
        // that follow.
        m_savedSettings = DatabaseSettings();
        DatabaseSettings().SetDefaults();
        // Builds write to the file named here, so it must lie in the temporary folder. Several
        // tests later compare "LastUsed" with this same path.
        DatabaseSettings().m_strLastUsed = m_folder.Path("test.sl2");
        DatabaseSettings().m_strArtworkDirectories = "<AlbumPath>/folder.jpg";
        ArtworkSettings().SetDefaults();
        ArtworkViewHooks hooks;
        hooks.fnTreeBackColor = [] { return QColor(Qt::white); };
        hooks.fnEnableImageSizeSelector = [](bool) {};
        SetArtworkViewHooks(hooks);
        InitArtwork();
        // Only the Harrowdene folder gets a folder.jpg. Quill has none, so exactly one of the two
        // albums can find a picture.
        QDir().mkpath(QString::fromStdString(m_folder.Path("Harrowdene")));
        SavePicture(TwoColourPicture(120, 120), m_folder.Path("Harrowdene/folder.jpg"));
        m_pHost = CListingHost::FromText(Listing(m_folder.Root()));
        Main().m_pMJHost = m_pHost;
        // The previous sink is kept because m_log goes away with the fixture; TearDown puts the
        // old one back.
        m_pPrevSink = SetLogSink(&m_log);
        // The map holds plain pointers to fixture members. It owns nothing, and TearDown empties
        // it before the panes are gone.
        Main().m_mapPanes[PANE_OVERVIEW] = &m_paneOverview;
        Main().m_mapPanes[PANE_LOG] = &m_paneLog;
        Main().m_nLastPane = PANE_OVERVIEW;
        // The group the plug-in's start registers, for the settings file.
        RegisterSettingsGroup("Database", LoadDatabaseSettings, SaveDatabaseSettings);
    }
    // The order matters: first both background jobs end, then queued calls are delivered while the
    // panes still exist, and only then are the panes, host and log sink taken away. Emptying the
    // map earlier would let a late view call find no pane.
    void TearDown() override
    {
        WaitDatabaseWorker(30000);
        WaitBackgroundLoading(30000);
        QCoreApplication::processEvents();
        Main().m_mapPanes.clear();
        Main().m_pCurrentPane = nullptr;
        Main().m_pPaneMain = nullptr;
        Main().m_pMJHost.reset();
        SetLogSink(m_pPrevSink);
        ClearDatabase(false);
        FreeArtwork();
        SetArtworkViewHooks(ArtworkViewHooks());
        DatabaseSettings() = m_savedSettings;
    }

    // "LastUsed" as the settings file holds it.
    static std::string StoredLastUsed()
    {
        // Reads the settings again from their file, so the answer shows what was stored and not
        // just what is in memory. The two fallback texts tell a missing key from a missing value
        // when a comparison fails.
        Registry::Reload();
        CRegSettings reg;
        if (!reg.SetKey(SETTINGS_ROOT "Database\\", false))
            return "<no key>";
        return reg.ReadString("LastUsed", "<missing>");
    }

    // Log descriptions are indented with spaces to show nesting; this strips them so tests can
    // compare the bare text. Each line keeps its index, blank ones included, so a position found
    // here also fits m_log.Descriptions().
    std::vector<std::string> Descriptions() const
    {
        std::vector<std::string> vec;
        for (const std::string& s : m_log.Descriptions()) {
            std::size_t n = s.find_first_not_of(' ');
            vec.push_back(n == std::string::npos ? std::string() : s.substr(n));
        }
        return vec;
    }

    CTempFolder m_folder;
    CBoxRecorder m_messages;
    CLogRecorder m_log;
    ILogSink* m_pPrevSink = nullptr;
    std::shared_ptr<CListingHost> m_pHost;
    CDatabaseSettings m_savedSettings;
    // Must stay above the two panes: members are constructed in the order they are declared, and
    // the panes bind to this vector.
    std::vector<std::string> m_vecEvents;
    CRecordingPane m_paneOverview{PANE_OVERVIEW, m_vecEvents};
    CRecordingPane m_paneLog{PANE_LOG, m_vecEvents};
};

// Gives the position of the first match at or after nFrom, counted from the start of the vector,
// or -1 if there is none. A start beyond the end is cut back to the end: nFrom 5 in a list of 3
// searches nothing and gives -1.
std::ptrdiff_t IndexOf(const std::vector<std::string>& vec, const std::string& s, std::size_t nFrom = 0)
{
    auto it = std::find(vec.begin() + static_cast<std::ptrdiff_t>(std::min(nFrom, vec.size())), vec.end(), s);
    return it == vec.end() ? -1 : it - vec.begin();
}

} // namespace

TEST_F(DatabaseGuiTest, BuildOnTheWorkerThreadWritesTheLogInOrder)
{
    bool bEnded = false, bResult = false;
    // The callback writes to locals of this test through references, so it is taken out again
    // below before they go out of scope.
    SetDatabaseWorkerEndedCallback([&](bool bSuccess) {
        bEnded = true;
        bResult = bSuccess;
    });
    ASSERT_TRUE(StartDatabaseWorker(DBW_BUILD));
    EXPECT_TRUE(IsDatabaseWorkerActive());
    ASSERT_TRUE(WaitDatabaseWorker(30000));
    SetDatabaseWorkerEndedCallback(nullptr);
    // The picture loader goes on after the worker has ended. Its last log lines are checked below,
    // so it has to finish first.
    ASSERT_TRUE(WaitBackgroundLoading(30000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(bEnded);
    EXPECT_TRUE(bResult);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(DatabaseSettings().m_strLastUsed)));
    EXPECT_EQ(g_mapAlbums.size(), 2u);
    EXPECT_TRUE(m_messages.m_vecMessages.empty());

    std::vector<std::string> vec = Descriptions();
    ASSERT_FALSE(vec.empty());
    EXPECT_EQ(vec.front(), "Creating Database");
    std::ptrdiff_t nSearch = IndexOf(vec, "Performing a library search - (Selecting Everything)");
    std::ptrdiff_t nWriting = IndexOf(vec, "Writing Database");
    std::ptrdiff_t nLoading = IndexOf(vec, "Loading Database");
    std::ptrdiff_t nLoader = IndexOf(vec, "Beginning background loading of images");
    // A missing line has index -1. Asking for more than 0 here, and for more than the one before
    // in each check that follows, makes any missing line fail as well as a wrong order.
    EXPECT_GT(nSearch, 0);
    EXPECT_GT(nWriting, nSearch);
    EXPECT_GT(nLoading, nWriting);
    EXPECT_GT(nLoader, nLoading);
    // The build ends with its two "Finished" lines before the load starts,
    // and the load's come before the picture loader's.
    EXPECT_EQ(vec[static_cast<std::size_t>(nLoading - 1)], "Finished");
    EXPECT_EQ(vec[static_cast<std::size_t>(nLoading - 2)], "Finished");
    EXPECT_EQ(vec[static_cast<std::size_t>(nLoader - 1)], "Finished");
    EXPECT_EQ(vec[static_cast<std::size_t>(nLoader - 2)], "Finished");
    // The loader writes the last three lines of the log: with its first at index n, "Loading" is
    // at n + 1 and "Finished" at n + 2, which gives a size of n + 3. It is an ASSERT because the
    // next line indexes by it.
    ASSERT_EQ(static_cast<std::size_t>(nLoader + 3), vec.size());
    EXPECT_EQ(vec[static_cast<std::size_t>(nLoader + 1)], "Loading");
    EXPECT_EQ(vec.back(), "Finished");

    // The view calls reached the panes on the GUI thread, in order: the log
    // shown first, the remembered overview last.
    EXPECT_FALSE(m_paneOverview.m_bOffGuiThread);
    EXPECT_FALSE(m_paneLog.m_bOffGuiThread);
    ASSERT_FALSE(m_vecEvents.empty());
    EXPECT_EQ(m_vecEvents.back(), "show 1000");
    EXPECT_LT(IndexOf(m_vecEvents, "show 3000"), IndexOf(m_vecEvents, "show 1000"));
    EXPECT_EQ(Main().m_nLastPane, PANE_OVERVIEW);
    EXPECT_FALSE(g_bListBusy);

    // The album with folder.jpg gets its picture when asked for.
    ASSERT_TRUE(LoadEveryAlbumPicture());
    int nWithPicture = 0;
    for (auto& [lId, pAlbum] : g_mapAlbums)
        nWithPicture += pAlbum->m_nImageIndex > GetDefaultImageIndex();
    EXPECT_EQ(nWithPicture, 1);
}

TEST_F(DatabaseGuiTest, TreeFillWritesItsLineInTheLoadsPlace)
{
    // The album trees log while they fill on the GUI thread; the worker
    // waits for them, so the line stays under the load's "Loading treeview"
    // at its indent, before the load's "Finished" and the picture loader.
    SetDatabaseFillHooks([] { Log("Sorting"); }, {});
    ASSERT_TRUE(StartDatabaseWorker(DBW_BUILD));
    ASSERT_TRUE(WaitDatabaseWorker(30000));
    ASSERT_TRUE(WaitBackgroundLoading(30000));
    QCoreApplication::processEvents();
    SetDatabaseFillHooks({}, {});

    const std::vector<std::string> vecRaw = m_log.Descriptions();
    const std::vector<std::string> vec = Descriptions();
    const std::ptrdiff_t nTree = IndexOf(vec, "Loading treeview");
    ASSERT_GE(nTree, 0);
    const auto nAt = static_cast<std::size_t>(nTree);
    ASSERT_LT(nAt + 2, vec.size());
    EXPECT_EQ(vec[nAt + 1], "Sorting");
    // The text before the 'L' of "Loading treeview" is its indent. If the raw line starts with
    // four spaces, the line after it has to be four spaces and "Sorting". This works because
    // stripped and raw lists share their indexes.
    EXPECT_EQ(vecRaw[nAt + 1], vecRaw[nAt].substr(0, vecRaw[nAt].find('L')) + "Sorting");
    EXPECT_EQ(vec[nAt + 2], "Finished");
}

// The window closed while a build ran: the application was told to quit,
// after which every event loop ends at once. The wait still answers the
// worker's calls (its tree fill waits for this thread) until it ends.
TEST_F(DatabaseGuiTest, WaitingAfterAQuitStillLetsTheWorkerFinish)
{
    bool bFilled = false;
    SetDatabaseFillHooks([&bFilled] { bFilled = true; }, {});
    ASSERT_TRUE(StartDatabaseWorker(DBW_BUILD));
    // Comes after the start and before the wait, so the worker's calls to this thread have to be
    // answered with the quit already in force.
    QCoreApplication::exit(0);
    const bool bEnded = WaitDatabaseWorker(30000);
    // Undo the quit for the tests that follow: a loop that runs clears it.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    // A second chance with a working event loop, so that a failure here does not leave a worker
    // running into the next test. The result checked is still that of the first wait.
    if (!bEnded)
        WaitDatabaseWorker(30000);
    EXPECT_TRUE(bEnded);
    EXPECT_TRUE(bFilled);
    ASSERT_TRUE(WaitBackgroundLoading(30000));
    SetDatabaseFillHooks({}, {});
}

TEST_F(DatabaseGuiTest, OpenAndNewAreRefusedWhileAWorkerRuns)
{
    auto pGated = std::make_shared<CGatedHost>(m_pHost);
    Main().m_pMJHost = pGated;
    QWidget window;
    CPaneMain frame(&window);
    Main().m_pPaneMain = &frame;

    ASSERT_TRUE(StartDatabaseWorker(DBW_BUILD));
    // Once the worker stands at the gate the build is certain to be under way, and it stays so
    // until Open(). Without this the refusals below would depend on timing.
    ASSERT_TRUE(PumpUntil([&] { return pGated->Waiting(); }));
    PumpUntil([&] { return !frame.isEnabled(); }, 5000);
    // During the build: main pane disabled, busy flag set.
    EXPECT_FALSE(frame.isEnabled());
    EXPECT_TRUE(g_bListBusy);

    // A modal wizard would block here; fail instead of hanging.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* pModal = QApplication::activeModalWidget())
            pModal->close();
    });
    guard.start(2000);

    EXPECT_FALSE(OpenDatabase(m_folder.Path("other.sl2"), true));
    EXPECT_FALSE(OpenDatabase(m_folder.Path("other.sl2"), false));
    EXPECT_FALSE(NewDatabase());
    EXPECT_FALSE(StartDatabaseWorker(DBW_LOAD));
    // One message for each of the four refused calls, the direct StartDatabaseWorker included.
    ASSERT_EQ(m_messages.m_vecMessages.size(), 4u);
    for (const MessageBox::Request& request : m_messages.m_vecMessages) {
        EXPECT_EQ(request.strText, WORKER_BUSY_MESSAGE);
        // The mask keeps the icon bits of the message box type, so the check does not depend on
        // which buttons were asked for.
        EXPECT_EQ(request.nType & 0xF0u, unsigned(MessageBox::MB_ICONEXCLAMATION));
    }
    // A new image size meanwhile rebuilds the lists but leaves the albums
    // and the loader to the worker.
    ArtworkSettings().m_nImageSizeIndex = 2;
    ApplyArtworkOptions();
    EXPECT_EQ(GetArtworkImageSize(ArtworkList::Large), QSize(125, 125));
    EXPECT_FALSE(IsBackgroundLoading());

    // The refused Open did not touch "LastUsed".
    EXPECT_EQ(DatabaseSettings().m_strLastUsed, m_folder.Path("test.sl2"));

    // From here the build can go on. The wait below also has to see the pane enabled and the busy
    // flag cleared again.
    pGated->Open();
    ASSERT_TRUE(WaitDatabaseWorker(30000));
    EXPECT_TRUE(frame.isEnabled());
    EXPECT_FALSE(g_bListBusy);
    EXPECT_EQ(g_mapAlbums.size(), 2u);
    ASSERT_TRUE(WaitBackgroundLoading(30000));

    // Afterwards Open works again: it loads the file just built.
    m_messages.m_vecMessages.clear();
    ASSERT_TRUE(OpenDatabase(m_folder.Path("test.sl2"), true));
    ASSERT_TRUE(WaitDatabaseWorker(30000));
    EXPECT_TRUE(m_messages.m_vecMessages.empty());
    EXPECT_EQ(g_mapAlbums.size(), 2u);
    Main().m_pPaneMain = nullptr;
}

TEST_F(DatabaseGuiTest, OpenAsksForTheFileAndCancelDoesNothing)
{
    std::vector<FileDialogRequest> vecRequests;
    // Empty stands for a cancelled dialog. The handler reads it by reference on each call, so
    // giving it a path later changes the answer without a new handler.
    std::optional<std::string> answer;
    SetFileDialogHandler([&](const FileDialogRequest& request) {
        vecRequests.push_back(request);
        return answer;
    });
    EXPECT_FALSE(OpenDatabase(DatabaseSettings().m_strLastUsed, false));
    ASSERT_EQ(vecRequests.size(), 1u);
    EXPECT_EQ(vecRequests[0].strTitle, "Select the database to open");
    EXPECT_EQ(vecRequests[0].strFilter, "Database Files (*.sl2)|*.sl2|All Files (*.*)|*.*||");
    EXPECT_EQ(vecRequests[0].strInitial, m_folder.Path("test.sl2"));
    EXPECT_TRUE(vecRequests[0].bMustExist);
    EXPECT_TRUE(vecRequests[0].strDefaultExt.empty());
    EXPECT_FALSE(IsDatabaseWorkerActive());

    // A file that is no database: the load fails with the reader's message
    // (shown through the GUI thread) and the log stays in view.
    std::string strBad = m_folder.Path("bad.sl2");
    QFile bad(QString::fromStdString(strBad));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("garbage");
    bad.close();
    answer = strBad;
    ASSERT_TRUE(OpenDatabase(DatabaseSettings().m_strLastUsed, false));
    // Opening a file stores its name as soon as the load is started, even though this load then
    // fails. A build differs: it changes the name only when it succeeds.
    EXPECT_EQ(DatabaseSettings().m_strLastUsed, strBad);
    ASSERT_TRUE(WaitDatabaseWorker(30000));
    SetFileDialogHandler(nullptr);
    EXPECT_FALSE(m_messages.m_vecMessages.empty());
    EXPECT_TRUE(g_mapAlbums.empty());
    EXPECT_EQ(Main().m_nLastPane, PANE_LOG);
}

TEST_F(DatabaseGuiTest, AnInvalidSearchTextKeepsTheWizardOnItsPageAndTheOpenDatabase)
{
    ASSERT_TRUE(StartDatabaseWorker(DBW_BUILD));
    ASSERT_TRUE(WaitDatabaseWorker(30000));
    ASSERT_EQ(g_mapAlbums.size(), 2u);
    const std::string strOpen = m_folder.Path("test.sl2");
    const std::string strNew = m_folder.Path("never.sl2");
    const std::string strBad = "artist:\"unbalanced";

    // The page checks the text with the host's parser and stays.
    int nPage = -1;
    // NewDatabase blocks in the wizard's own event loop, so the steps have to be queued
    // beforehand; the timer fires once that loop runs and the wizard is the active modal window.
    QTimer::singleShot(0, [&] {
        auto* pSheet = qobject_cast<CWizardPropertySheet*>(QApplication::activeModalWidget());
        ASSERT_NE(pSheet, nullptr);
        pSheet->PressNext();
        pSheet->ActivePage()->findChild<QLineEdit*>("edt201")->setText(QString::fromStdString(strNew));
        pSheet->ActivePage()->findChild<QLineEdit*>("edt202")->setText(QString::fromStdString(strBad));
        pSheet->PressNext();
        // The first Next led from page 0 to page 1. The second was refused, so the index is still
        // 1; a page that accepted the text would give 2.
        nPage = pSheet->ActiveIndex();
        pSheet->PressCancel();
    });
    EXPECT_FALSE(NewDatabase());
    EXPECT_EQ(nPage, 1);
    ASSERT_EQ(m_messages.m_vecMessages.size(), 1u);
    EXPECT_NE(m_messages.m_vecMessages[0].strText.find("search criteria"), std::string::npos)
        << m_messages.m_vecMessages[0].strText;
    EXPECT_EQ(m_messages.m_vecMessages[0].nType & 0xF0u, unsigned(MessageBox::MB_ICONEXCLAMATION));

    // A build that fails all the same (a host whose server reads the text)
    // changes no setting and loads the open database again.
    m_messages.m_vecMessages.clear();
    CDatabaseSettings build = DatabaseSettings();
    build.m_strLastUsed = strNew;
    build.m_strLastSearchCriteria = strBad;
    // The worker is given changed settings of its own while the current ones stay as they are.
    // That makes it possible to check below that a failed build leaves both memory and file alone.
    ASSERT_TRUE(StartDatabaseWorker(DBW_BUILD, &build));
    ASSERT_TRUE(WaitDatabaseWorker(30000));
    EXPECT_FALSE(m_messages.m_vecMessages.empty()) << "the failure is reported";
    EXPECT_EQ(DatabaseSettings().m_strLastUsed, strOpen);
    EXPECT_EQ(DatabaseSettings().m_strLastSearchCriteria, "");
    EXPECT_EQ(StoredLastUsed(), strOpen);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(strNew)));
    EXPECT_EQ(g_mapAlbums.size(), 2u) << "the open database is back";
}

TEST_F(DatabaseGuiTest, WizardFinishStartsTheBuild)
{
    std::string strNew = m_folder.Path("fresh.sl2");
    QTimer::singleShot(0, [&] {
        auto* pSheet = qobject_cast<CWizardPropertySheet*>(QApplication::activeModalWidget());
        ASSERT_NE(pSheet, nullptr);
        pSheet->PressNext();
        pSheet->ActivePage()->findChild<QLineEdit*>("edt201")->setText(QString::fromStdString(strNew));
        // One Next has already reached page 1, so four more lead to page 5, where Finish is
        // pressed.
        for (int i = 0; i < 4; ++i)
            pSheet->PressNext();
        pSheet->PressFinish();
    });
    const std::string strOld = DatabaseSettings().m_strLastUsed;
    EXPECT_TRUE(NewDatabase());
    // NewDatabase returns when the build has been started, not when it is done, so the results can
    // be checked only after the wait.
    EXPECT_TRUE(IsDatabaseWorkerActive());
    ASSERT_TRUE(WaitDatabaseWorker(30000));
    // "LastUsed" names the new database once it is built, in the file too.
    EXPECT_EQ(DatabaseSettings().m_strLastUsed, strNew);
    EXPECT_NE(strOld, strNew);
    EXPECT_EQ(StoredLastUsed(), strNew);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(strNew)));
    EXPECT_EQ(g_mapAlbums.size(), 2u);
    EXPECT_TRUE(m_messages.m_vecMessages.empty());
}

// A build that fails keeps the settings as they were, but the next wizard
// starts with what was typed for it; once a build succeeds the wizard shows
// the settings again.
TEST_F(DatabaseGuiTest, AFailedBuildLeavesItsValuesToTheNextWizard)
{
    const std::string strExclusions = m_folder.Path("exclusions.txt");
    {
        // The inner block closes the file before the wizard is given its name, so the line is on
        // disk by then.
        QFile file(QString::fromStdString(strExclusions));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Nobody\n");
    }
    // No folder of that name: the database cannot be saved.
    const std::string strUnwritable = m_folder.Path("no such folder/new.sl2");
    const CDatabaseSettings before = DatabaseSettings();
    QTimer::singleShot(0, [&] {
        auto* pSheet = qobject_cast<CWizardPropertySheet*>(QApplication::activeModalWidget());
        ASSERT_NE(pSheet, nullptr);
        pSheet->PressNext();
        pSheet->ActivePage()->findChild<QLineEdit*>("edt201")->setText(QString::fromStdString(strUnwritable));
        pSheet->ActivePage()->findChild<QLineEdit*>("edt202")->setText("genre:Folk");
        pSheet->PressNext();
        pSheet->ActivePage()->findChild<QLineEdit*>("edt204")->setText("OGG,MP?");
        // Control names repeat from page to page: edt201 was the database file on page 1 and is
        // the exclusion list here. The search therefore has to start from the active page and not
        // from the sheet.
        pSheet->ActivePage()->findChild<QLineEdit*>("edt201")->setText(QString::fromStdString(strExclusions));
        pSheet->PressNext();
        // The opposite of the current setting, so the value found in the next wizard can only have
        // come from what was entered here.
        pSheet->ActivePage()->findChild<QCheckBox*>("chk206")->setChecked(!before.m_bExcludeUnassigned);
        pSheet->ActivePage()->findChild<QLineEdit*>("edt207")->setText("2");
        pSheet->PressNext();
        auto* pList = pSheet->ActivePage()->findChild<CListBoxEx*>("lst208");
        // Editing at the index one past the last row adds a new entry. Return commits it, and the
        // list is later joined with tabs: "<AlbumPath>/folder.jpg", a tab, then
        // "<AlbumPath>/cover.png".
        pList->BeginEdit(pList->count());
        pList->SetEditText("<AlbumPath>/cover.png");
        pList->OnEditKey(Qt::Key_Return);
        pSheet->PressNext();
        pSheet->PressFinish();
    });
    ASSERT_TRUE(NewDatabase());
    ASSERT_TRUE(WaitDatabaseWorker(30000));
    EXPECT_FALSE(m_messages.m_vecMessages.empty()) << "the failure is reported";
    EXPECT_EQ(DatabaseSettings().m_strLastUsed, before.m_strLastUsed);
    EXPECT_EQ(DatabaseSettings().m_strArtworkDirectories, before.m_strArtworkDirectories);
    EXPECT_EQ(DatabaseSettings().m_nMinTracksPerAlbum, before.m_nMinTracksPerAlbum);

    // The wizard is created but not shown; its starting values can be read straight away. The
    // reference v below points into it and is not to be used after the reset.
    std::unique_ptr<CWizardPropertySheet> pNext(CreateNewDatabaseWizard(nullptr));
    const CNewDatabaseValues& v = pNext->m_values;
    EXPECT_EQ(v.m_strLastUsed, strUnwritable);
    EXPECT_EQ(v.m_strLastSearchCriteria, "genre:Folk");
    EXPECT_EQ(v.m_strExcludedTypes, "OGG,MP?");
    EXPECT_EQ(v.m_strExclusionList, strExclusions);
    EXPECT_EQ(v.m_bExcludeUnassigned, !before.m_bExcludeUnassigned);
    EXPECT_EQ(v.m_strMinTracksPerAlbum, "2");
    EXPECT_EQ(v.m_strArtworkDirectories, before.m_strArtworkDirectories + "\t<AlbumPath>/cover.png");
    pNext.reset();

    // A build that succeeds: its settings are the current ones and the
    // wizard shows them.
    m_messages.m_vecMessages.clear();
    ASSERT_TRUE(StartDatabaseWorker(DBW_BUILD));
    ASSERT_TRUE(WaitDatabaseWorker(30000));
    EXPECT_TRUE(m_messages.m_vecMessages.empty());
    pNext.reset(CreateNewDatabaseWizard(nullptr));
    EXPECT_EQ(pNext->m_values.m_strLastUsed, before.m_strLastUsed);
    EXPECT_EQ(pNext->m_values.m_strArtworkDirectories, before.m_strArtworkDirectories);
}

namespace {

// Gives the whole file as bytes, or an empty string if it cannot be opened. The length is passed
// along because a picture contains zero bytes, at which a plain C string would end.
std::string FileBytes(const std::string& strPath)
{
    QFile file(QString::fromStdString(strPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray ba = file.readAll();
    return std::string(ba.constData(), static_cast<std::size_t>(ba.size()));
}

} // namespace

TEST_F(DatabaseGuiTest, ScriptedHostBuildTakesEmbeddedPicturesThroughTheLoader)
{
    auto pHost = CScriptedHost::Create();
    std::string strPicture = m_folder.Path("embedded.png");
    SavePicture(TwoColourPicture(64, 64), strPicture);
    for (int n = 1; n <= 2; ++n) {
        CScriptedFileData data;
        data.strFilename = m_folder.Path("Inner/0" + std::to_string(n) + ".mp3");
        data.strArtist = "Tobin Marrowby";
        data.strAlbum = "Inner Sleeve";
        data.nTrackNumber = n;
        data.strEmbeddedImage = FileBytes(strPicture);
        pHost->AddFile(data);
    }
    // This track has no embedded picture, so its album has to keep the default image.
    pHost->AddTrack("The Quillers", "Bare", 1, "Song", m_folder.Path("Bare/01.mp3"));
    Main().m_pMJHost = pHost;

    ASSERT_TRUE(StartDatabaseWorker(DBW_BUILD));
    ASSERT_TRUE(WaitDatabaseWorker(30000));
    ASSERT_TRUE(WaitBackgroundLoading(30000));
    ASSERT_TRUE(LoadEveryAlbumPicture());
    EXPECT_TRUE(m_messages.m_vecMessages.empty());
    // The whole build makes a single search, and with no criteria set the host gets an empty text.
    EXPECT_EQ(pHost->Log({"HostSearch"}), std::vector<std::string>{"HostSearch()"});
    ASSERT_EQ(g_mapAlbums.size(), 2u);
    for (auto& [lId, pAlbum] : g_mapAlbums) {
        if (pAlbum->m_strName == "Inner Sleeve") {
            EXPECT_TRUE(pAlbum->m_dwFlags & AF_INTERNALIMAGE);
            EXPECT_GT(pAlbum->m_nImageIndex, GetDefaultImageIndex());
            EXPECT_TRUE(pAlbum->m_strImagePath.empty());
        } else {
            EXPECT_EQ(pAlbum->m_nImageIndex, GetDefaultImageIndex());
        }
    }
    // Every temporary picture the host wrote is gone again.
    EXPECT_FALSE(pHost->TempFilesMade().empty());
    for (const std::string& strTemp : pHost->TempFilesMade())
        EXPECT_FALSE(QFile::exists(QString::fromStdString(strTemp))) << strTemp;
}

TEST_F(DatabaseGuiTest, HostFailureEndsTheBuildWithTheLogInView)
{
    auto pHost = CScriptedHost::Create();
    pHost->AddTrack("Tobin Marrowby", "Harrowdene", 1);
    pHost->FailOn("HostSearch", E_FAIL);
    Main().m_pMJHost = pHost;
    // Starts as true, so the false expected below can only come from the callback.
    bool bResult = true;
    SetDatabaseWorkerEndedCallback([&](bool bSuccess) { bResult = bSuccess; });
    ASSERT_TRUE(StartDatabaseWorker(DBW_BUILD));
    ASSERT_TRUE(WaitDatabaseWorker(30000));
    SetDatabaseWorkerEndedCallback(nullptr);
    EXPECT_FALSE(bResult);
    EXPECT_TRUE(g_mapAlbums.empty());
    EXPECT_EQ(Main().m_nLastPane, PANE_LOG);
    // Searches from the back for the last "show" event and passes over any "reset" after it. The
    // rfind with position 0 is a test for the prefix.
    auto itShow = std::find_if(m_vecEvents.rbegin(), m_vecEvents.rend(),
                               [](const std::string& s) { return s.rfind("show", 0) == 0; });
    ASSERT_NE(itShow, m_vecEvents.rend());
    EXPECT_EQ(*itShow, "show 3000");
    EXPECT_FALSE(g_bListBusy);
    EXPECT_FALSE(IsBackgroundLoading());
    // The failure was told, on the GUI thread (the recorder is not locked).
    EXPECT_FALSE(m_messages.m_vecMessages.empty());
    std::vector<std::string> vec = Descriptions();
    // The failed build ends before any load is started, so the load's first log line must be
    // missing.
    EXPECT_EQ(IndexOf(vec, "Loading Database"), -1);
}
