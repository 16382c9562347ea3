// Offscreen widget tests of the plug-in shell: the COM entry points and
// registration, the controller, the main pane frame and the log pane.

#include "RecordingHost.h"

#include "database/ActivityLog.h"
#include "database/Database.h"
#include "database/Records.h"
#include "controls/FileDialogs.h"
#include "plugin/DatabaseGui.h"
#include "platform/MessageBox.h"
#include "artwork/ArtworkLists.h"
#include "plugin/Com.h"
#include "plugin/Commands.h"
#include "plugin/Interface.h"
#include "plugin/PaneMain.h"
#include "plugin/PluginLinks.h"
#include "core/RegSettings.h"
#include "plugin/Registration.h"
#include "plugin/RegistryAccess.h"
#include "plugin/SleeveryMain.h"
#include "support/MenuItems.h"
#include "controls/TemplateEdit.h"
#include "dialogs/Options.h"
#include "views/BalloonTips.h"
#include "views/CaptionBar.h"
#include "views/MyEdit.h"
#include "views/AlbumListCtrl.h"
#include "views/PaneLog.h"
#include "views/PaneOverview.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

extern "C" {
// Declared by hand with C linkage, so the linker finds these functions by their plain names. C
// linkage carries no parameter types: a declaration that differs from its definition still links,
// so the two must be changed together.
HRESULT DllCanUnloadNow();
HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}

namespace {

// Message boxes raised since the last clear, oldest first. The handler installed in main fills it
// instead of showing a box. It is shared by the whole process, so a case outside PluginTest that
// counts messages has to clear it itself.
std::vector<MessageBox::Request> g_vecMessages;

// The plug-in activated in a window and started on a recording host.
class PluginTest : public ::testing::Test {
protected:
    // Takes the plug-in through the same steps as a host: class object, instance, activation in a
    // window, then Init. A failed ASSERT here skips the test body but not TearDown, which
    // therefore has to cope with a half-finished start.
    void SetUp() override
    {
        g_vecMessages.clear();
        // The log's nesting is process-wide; a case starts at level 0.
        while (LogIndentLevel() > 0)
            LogOutdent();
        // Kept by the fixture as well as handed to Init, so a case can prepare the library, the
        // playlist and the player state, and afterwards read which calls the plug-in made.
        m_pHost = std::make_shared<CRecordingHost>();
        IClassFactory* pFactory = nullptr;
        ASSERT_EQ(DllGetClassObject(CLSID_Interface, IID_IClassFactory,
                                    reinterpret_cast<void**>(&pFactory)), S_OK);
        ASSERT_EQ(pFactory->CreateInstance(nullptr, IID_IInterface,
                                           reinterpret_cast<void**>(&m_pInterface)), S_OK);
        // The object stays alive on its own reference once it is created. Of the references taken
        // here, only m_pInterface is kept; the factory and pInPlace are given back as soon as they
        // have served.
        pFactory->Release();
        IOleInPlaceObject* pInPlace = nullptr;
        ASSERT_EQ(m_pInterface->QueryInterface(IID_IOleInPlaceObject,
                                               reinterpret_cast<void**>(&pInPlace)), S_OK);
        m_window.resize(900, 600);
        ASSERT_EQ(pInPlace->InPlaceActivate(&m_window, &m_pControl), S_OK);
        pInPlace->Release();
        // The geometry checks count on this size: with a 900 by 600 control, a pane below the bar
        // is 900 wide and 600 - g_nBarHeight high.
        m_pControl->setGeometry(0, 0, 900, 600);
        m_window.show();
        // Every test starts on the activity log, whatever the last one left.
        RegCreateKey(Registry::Root::CurrentUser, SETTINGS_ROOT "General");
        // Has to be written before Init, which reads the stored pane and opens it.
        // FourPanesRegisteredAndLaidOut relies on finding the log as the current pane.
        RegSetNumber(Registry::Root::CurrentUser, SETTINGS_ROOT "General", "LastPane", PANE_LOG);
        // ... and opens no database of an earlier case.
        RegCreateKey(Registry::Root::CurrentUser, SETTINGS_ROOT "Database");
        RegSetString(Registry::Root::CurrentUser, SETTINGS_ROOT "Database", "LastUsed", "");
        ASSERT_EQ(m_pInterface->Init(m_pHost), S_OK);
        // Throws away the calls recorded during start-up, so that the next Take of a case returns
        // only what the case itself caused.
        m_pHost->Take();
    }

    // Also runs when SetUp stopped early; m_pInterface is then still null if the object was never
    // created. After TerminateDuringABuildWaitsForTheWorker this is the second Terminate in a row,
    // so Terminate has to accept being called again.
    void TearDown() override
    {
        if (m_pInterface) {
            m_pInterface->Terminate();
            m_pInterface->Release();
        }
    }

    // Dereferences the controller's frame pointer without a check, so it is for use between Init
    // and Terminate, while the panes are registered.
    CPaneMain& Frame() { return *Main().PaneMain(); }

    // Lets a started build or update finish and its albums reach the panes.
    static void WaitForDatabase()
    {
        // The order matters: first the worker has to end, then the loading it leaves to the
        // background, and last the events still queued for the GUI thread are run. A check made
        // before the last step could see lists that are not filled yet.
        while (IsDatabaseWorkerActive())
            WaitDatabaseWorker(1000);
        WaitBackgroundLoading(5000);
        QCoreApplication::processEvents();
    }

    // Destroyed with the fixture, which is after TearDown, so the plug-in has been terminated
    // before the window that holds its control goes away.
    QWidget m_window;
    std::shared_ptr<CRecordingHost> m_pHost;
    // The fixture's own reference: null until CreateInstance succeeds, and released once, in
    // TearDown. A case that queries further interfaces from it releases those itself.
    IInterface* m_pInterface = nullptr;
    QWidget* m_pControl = nullptr;
};

} // namespace

// ---- COM entry points -------------------------------------------------------

TEST(ComEntry, ClassObjectLookup)
{
    EXPECT_EQ(DllGetClassObject(CLSID_Interface, IID_IClassFactory, nullptr), E_POINTER);

    // Starts with a value that is not null, so that clearing the pointer on failure can be seen;
    // from a null start the check below would pass without it.
    void* pv = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(DllGetClassObject(IID_IInterface, IID_IClassFactory, &pv), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(pv, nullptr) << "the out pointer is cleared first";

    IClassFactory* pFactory1 = nullptr;
    IClassFactory* pFactory2 = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_Interface, IID_IClassFactory, reinterpret_cast<void**>(&pFactory1)), S_OK);
    // Asking for IUnknown instead of IClassFactory gives the same address, and each lookup hands
    // out a reference of its own. That is why the factory is released twice at the end.
    ASSERT_EQ(DllGetClassObject(CLSID_Interface, IID_IUnknown, reinterpret_cast<void**>(&pFactory2)), S_OK);
    EXPECT_EQ(static_cast<void*>(pFactory1), static_cast<void*>(pFactory2)) << "one factory, reused";
    EXPECT_EQ(DllGetClassObject(CLSID_Interface, IID_IInterface, &pv), E_NOINTERFACE);

    // Two factory references are held at this point and the answer is still S_OK: references to
    // the factory alone do not keep the library loaded. Only live objects and server locks count.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    IInterface* pInterface = nullptr;
    ASSERT_EQ(pFactory1->CreateInstance(nullptr, IID_IInterface, reinterpret_cast<void**>(&pInterface)), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a live object keeps the library";
    void* pDispatch = nullptr;
    // A successful QueryInterface adds a reference although the address is the same. The object
    // therefore needs both Release calls below, and S_OK comes back only after the second one.
    EXPECT_EQ(pInterface->QueryInterface(IID_IDispatch, &pDispatch), S_OK);
    EXPECT_EQ(pDispatch, static_cast<void*>(pInterface));
    pInterface->Release();
    // A non-null outer object asks for aggregation, which the class refuses. The factory itself
    // serves as the outer pointer, since only its being non-null matters here.
    EXPECT_EQ(pFactory1->CreateInstance(reinterpret_cast<IUnknown*>(pFactory1), IID_IInterface, &pv),
              CLASS_E_NOAGGREGATION);
    pInterface->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // The lock is tested with no object alive, so the change to S_FALSE and back can come only
    // from the lock count.
    EXPECT_EQ(pFactory1->LockServer(true), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a server lock keeps the library";
    pFactory1->LockServer(false);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    pFactory1->Release();
    pFactory2->Release();
}

TEST(ComEntry, GuidText)
{
    // Writing gives upper-case digits inside braces, while reading below takes lower-case digits
    // as well. The two rejected texts are one whose last group has 11 digits instead of 12, and
    // one without the braces.
    EXPECT_EQ(GuidToString(CLSID_Interface), "{9E332664-A826-48D5-B2D6-ECD697CAD674}");
    auto guid = GuidFromString("{b38cec3b-f531-4d9c-b7ea-85373ee53d23}");
    ASSERT_TRUE(guid);
    EXPECT_TRUE(*guid == IID_IInterface);
    EXPECT_FALSE(GuidFromString("{B38CEC3B-F531-4D9C-B7EA-85373EE53D2}"));
    EXPECT_FALSE(GuidFromString("B38CEC3B-F531-4D9C-B7EA-85373EE53D23"));
}

TEST(ComEntry, InitWithoutHostEndsStartUpAndTerminateCleansUp)
{
    // Needed because this case does not use the fixture; messages left by an earlier case would
    // upset the count of one below.
    g_vecMessages.clear();
    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_Interface, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)), S_OK);
    IInterface* pInterface = nullptr;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, IID_IInterface, reinterpret_cast<void**>(&pInterface)), S_OK);
    pFactory->Release();
    IOleInPlaceObject* pInPlace = nullptr;
    ASSERT_EQ(pInterface->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&pInPlace)), S_OK);
    QWidget window;
    QWidget* pControl = nullptr;
    ASSERT_EQ(pInPlace->InPlaceActivate(&window, &pControl), S_OK);

    // The skin question needs the host: start-up ends with E_POINTER and
    // says so.
    EXPECT_EQ(pInterface->Init(nullptr), E_POINTER);
    ASSERT_EQ(g_vecMessages.size(), 1u);
    EXPECT_EQ(g_vecMessages[0].strCaption, "Sleevery 2.0");
    // The mask 0xF0 picks the icon out of the message box type; the low four bits, which choose
    // the buttons, are left out of the comparison.
    EXPECT_EQ(g_vecMessages[0].nType & 0xF0, unsigned(MessageBox::MB_ICONSTOP));
    EXPECT_TRUE(Main().m_mapPanes.empty());
    pControl->resize(500, 300);  // no panes registered: the size changes nothing
    // Terminate has to clean up after an Init that failed half-way as well: the combo font created
    // on the way is gone afterwards.
    EXPECT_EQ(pInterface->Terminate(), S_OK);
    EXPECT_EQ(Main().m_pfntCombo, nullptr);
    // Both references, pInPlace and pInterface, have to be given back before the library reports
    // that it can be unloaded.
    pInPlace->Release();
    pInterface->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(Controller, WaitCursorFollowsTheBusyFlag)
{
    QWidget window;
    window.show();
    // The flag belongs to the whole process, so the case sets a known start value before it checks
    // that BeginWaitCursor raises it.
    g_bListBusy = false;
    Main().BeginWaitCursor();
    EXPECT_TRUE(g_bListBusy);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Ending the wait only swaps the shape: an override cursor is still set, now an arrow, because
    // the busy flag is still up.
    Main().EndWaitCursor();
    EXPECT_TRUE(g_bListBusy) << "the caller clears the flag";
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    // The flag goes down first and the cursor is updated second. UpdateBusyCursor goes by the
    // flag, and only with the flag clear does it remove the override cursor.
    g_bListBusy = false;
    UpdateBusyCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// ---- Registration -----------------------------------------------------------

TEST(Registration, TwiceGivesOneCopyAndUnregisterKeepsHostKey)
{
    using Registry::Root;
    // The case registers twice and then compares whole lists of names, so a second registration
    // that added a key or a value would show up as an extra entry.
    const std::string strHostKey = HostPluginKeyPath();
    const std::string strClass = "CLSID\\{9E332664-A826-48D5-B2D6-ECD697CAD674}";
    ASSERT_EQ(DllRegisterServer(), S_OK);
    ASSERT_EQ(DllRegisterServer(), S_OK);

    // The registry lists names in case-insensitive order.
    EXPECT_EQ(RegValueNames(Root::CurrentUser, strHostKey),
              (std::vector<std::string>{"CLSID", "Company", "Copyright", "IVersion", "PluginMode", "URL",
                                        "Version"}));
    EXPECT_EQ(RegGetString(Root::CurrentUser, strHostKey, "CLSID"),
              std::optional<std::string>("{9E332664-A826-48D5-B2D6-ECD697CAD674}"));
    EXPECT_EQ(RegGetNumber(Root::CurrentUser, strHostKey, "IVersion"), std::optional<std::uint32_t>(1));
    EXPECT_EQ(RegGetNumber(Root::CurrentUser, strHostKey, "PluginMode"), std::optional<std::uint32_t>(1));
    EXPECT_EQ(RegGetString(Root::CurrentUser, strHostKey, "Company"), std::optional<std::string>("Tarnhollow"));
    EXPECT_EQ(RegGetString(Root::CurrentUser, strHostKey, "Version"), std::optional<std::string>("2.00.00"));

    const auto strLibrary = RegGetString(Root::ClassesRoot, strClass + "\\InprocServer32", "");
    ASSERT_TRUE(strLibrary);
    // Only the file name is compared, because the folder in front of it depends on where the
    // library was built.
    EXPECT_NE(strLibrary->find("libsleevery2.so"), std::string::npos);
    EXPECT_EQ(RegGetString(Root::ClassesRoot, strClass + "\\InprocServer32", "ThreadingModel"),
              std::optional<std::string>("Apartment"));
    EXPECT_EQ(RegGetString(Root::ClassesRoot, strClass + "\\MiscStatus\\1", ""),
              std::optional<std::string>("131473"));
    EXPECT_EQ(RegGetString(Root::ClassesRoot, "Sleevery2.Interface\\CurVer", ""),
              std::optional<std::string>("Sleevery2.Interface.1"));
    EXPECT_EQ(RegSubKeys(Root::CurrentUser, HOST_PLUGIN_KEY), (std::vector<std::string>{"Sleevery 2.0"}));
    const auto vecClassKeys = RegSubKeys(Root::ClassesRoot, strClass);
    EXPECT_EQ(std::count(vecClassKeys.begin(), vecClassKeys.end(), "InprocServer32"), 1);
    // The two values are the key's default value, which holds the library path, and
    // ThreadingModel.
    EXPECT_EQ(RegValueNames(Root::ClassesRoot, strClass + "\\InprocServer32").size(), 2u);

    // Unregistering removes the class key with its subkeys and both program names, but leaves the
    // host's key with the same seven values that were listed after registering.
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_FALSE(RegKeyExists(Root::ClassesRoot, strClass));
    EXPECT_FALSE(RegKeyExists(Root::ClassesRoot, strClass + "\\InprocServer32"));
    EXPECT_FALSE(RegKeyExists(Root::ClassesRoot, "Sleevery2.Interface"));
    EXPECT_FALSE(RegKeyExists(Root::ClassesRoot, "Sleevery2.Interface.1"));
    EXPECT_TRUE(RegKeyExists(Root::ClassesRoot, "CLSID")) << "the CLSID root stays";
    EXPECT_EQ(RegValueNames(Root::CurrentUser, strHostKey).size(), 7u) << "the host key stays whole";
}

// ---- Controller and frame ---------------------------------------------------

TEST_F(PluginTest, FourPanesRegisteredAndLaidOut)
{
    CSleeveryMain& main = Main();
    ASSERT_EQ(main.m_mapPanes.size(), 4u);
    EXPECT_EQ(g_hwndMain, m_pControl);
    // The frame takes the full width at the top, g_nBarHeight high. The three other panes share
    // one rectangle below it, since at most one of them is shown at a time.
    EXPECT_EQ(main.m_mapPanes.at(PANE_MAIN)->geometry(), QRect(0, 0, 900, g_nBarHeight));
    for (std::int32_t nKey : {PANE_OVERVIEW, PANE_DETAILS, PANE_LOG})
        EXPECT_EQ(main.m_mapPanes.at(nKey)->geometry(), QRect(0, g_nBarHeight, 900, 600 - g_nBarHeight));
    EXPECT_EQ(main.m_pCurrentPane, main.m_mapPanes.at(PANE_LOG));

    m_pControl->resize(0, 0);
    EXPECT_EQ(main.m_mapPanes.at(PANE_LOG)->geometry(), QRect(0, g_nBarHeight, 900, 600 - g_nBarHeight))
        << "a zero-sized control leaves the panes where they are";
}

TEST_F(PluginTest, ToolbarButtonsAndTooltips)
{
    QToolBar* ptbr = Frame().m_ptbrMain;
    const auto actions = ptbr->actions();
    // The button without a command is gone; the tooltips name the keys.
    const std::vector<std::pair<int, const char*>> expected = {
        {ID_FILE_OPEN, "Open a Sleevery database (Ctrl+O)"}, {ID_FILE_NEW, "Create a new Sleevery database (Ctrl+N)"},
        {ID_FILE_UPDATE, "Update Database (F5)"}, {0, nullptr}, {ID_FILE_SAVE, "Save the current listview contents (Ctrl+S)"},
        {0, nullptr}, {ID_VIEW_ICONS, "Icons"}, {ID_VIEW_TILES, "Tiles"},
        {ID_VIEW_DETAILS, "Details"}, {0, nullptr}, {ID_OPTIONS, "Options (Ctrl+,)"}, {0, nullptr},
        {ID_APP_ABOUT, "About Sleevery"}};
    // An ASSERT and not an EXPECT, because the loop below uses the same index for both lists and
    // would read past the end of the shorter one.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // A null tooltip in the table stands for a separator; its id of 0 is not compared.
        if (!expected[i].second) {
            EXPECT_TRUE(actions[i]->isSeparator());
            continue;
        }
        EXPECT_EQ(actions[i]->data().toInt(), expected[i].first);
        EXPECT_EQ(actions[i]->toolTip().toStdString(), expected[i].second);
        EXPECT_EQ(ptbr->widgetForAction(actions[i])->focusPolicy(), Qt::TabFocus) << "Tab does not reach it";
    }
    // Button returns null for an id that has no button on the bar, so a caller has to check the
    // result before using it.
    EXPECT_EQ(Frame().Button(ID_UNUSED_BUTTON), nullptr);
    EXPECT_EQ(Frame().Button(ID_FILE_UPDATE)->shortcut(), QKeySequence(Qt::Key_F5));

    QComboBox* pcboView = Frame().m_pcboView;
    ASSERT_EQ(pcboView->count(), 3);
    EXPECT_EQ(pcboView->itemText(0), "Overview");
    // The item data is the key of the pane an entry opens. ButtonStatesPerPane finds its entries
    // by this data, so the keys and the texts must stay paired.
    EXPECT_EQ(pcboView->itemData(1).toInt(), 2000);
    EXPECT_EQ(pcboView->itemText(2), "Activity Log");
    QComboBox* pcboSize = Frame().m_pcboImageSize;
    ASSERT_EQ(pcboSize->count(), 7);
    EXPECT_EQ(pcboSize->itemText(0), "75x75");
    EXPECT_EQ(pcboSize->itemText(6), "Custom");
    // Custom carries 0 since it names no fixed size. With this entry chosen the size comes from
    // the custom width and height settings, as ImageSizeSelectorStoresIndex checks.
    EXPECT_EQ(pcboSize->itemData(6).toInt(), 0);
    const auto labels = Frame().m_prbrMain->findChildren<QLabel*>();
    QStringList texts;
    for (QLabel* p : labels)
        texts << p->text();
    EXPECT_TRUE(texts.contains("Icon Image Size"));
    EXPECT_TRUE(texts.contains("Go To"));
}

TEST_F(PluginTest, ButtonStatesPerPane)
{
    // One step of a walk through the panes: the key to switch to and the buttons that must then be
    // enabled. The overview comes first and again last, so its disabled buttons are also checked
    // after the details pane has enabled all four.
    struct Case {
        std::int32_t nKey;
        bool bSave, bIcons, bTiles, bDetails;
    };
    const Case cases[] = {
        {PANE_OVERVIEW, false, true, true, false},
        {PANE_LOG, true, false, false, false},
        {PANE_DETAILS, true, true, true, true},
        {PANE_OVERVIEW, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nKey);
        // Through the pane selector, as the user does it.
        QComboBox* pcbo = Frame().m_pcboView;
        // A combo box reports a change only when its index really changes. Each step works because
        // its pane differs from the one before, starting from the log that SetUp opens.
        pcbo->setCurrentIndex(pcbo->findData(c.nKey));
        EXPECT_EQ(Main().m_pCurrentPane, Main().GetPane(c.nKey));
        EXPECT_EQ(Main().m_nLastPane, c.nKey);
        EXPECT_EQ(Frame().IsButtonEnabled(ID_FILE_SAVE), c.bSave);
        EXPECT_EQ(Frame().IsButtonEnabled(ID_VIEW_ICONS), c.bIcons);
        EXPECT_EQ(Frame().IsButtonEnabled(ID_VIEW_TILES), c.bTiles);
        EXPECT_EQ(Frame().IsButtonEnabled(ID_VIEW_DETAILS), c.bDetails);
        for (std::int32_t nKey : {PANE_OVERVIEW, PANE_DETAILS, PANE_LOG})
            EXPECT_EQ(Main().GetPane(nKey)->isVisible(), nKey == c.nKey);
        EXPECT_TRUE(Frame().isVisible());
    }
}

TEST_F(PluginTest, SwitchPaneRules)
{
    CSleeveryMain& main = Main();
    main.SwitchPane(PANE_OVERVIEW);
    EXPECT_EQ(Frame().m_pcboView->currentData().toInt(), PANE_OVERVIEW);

    // Key 0 is never shown: every pane is hidden, the frame stays as it is.
    main.SwitchPane(PANE_MAIN);
    // Nothing is current after key 0, yet the key is still stored as the last pane. Code that uses
    // m_pCurrentPane has to allow for null.
    EXPECT_EQ(main.m_pCurrentPane, nullptr);
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(Frame().geometry(), QRect(0, 0, 900, g_nBarHeight));
    EXPECT_EQ(main.m_nLastPane, PANE_MAIN);

    // The details pane is shown first so that there is something to hide. The unknown key 4711
    // then hides it and leaves no current pane, just as key 0 does.
    main.SwitchPane(PANE_DETAILS);
    main.SwitchPane(4711);
    for (std::int32_t nKey : {PANE_OVERVIEW, PANE_DETAILS, PANE_LOG})
        EXPECT_FALSE(main.GetPane(nKey)->isVisible());
    EXPECT_EQ(main.m_pCurrentPane, nullptr);
    EXPECT_EQ(main.m_nLastPane, 4711) << "the key is stored although no pane has it";
    EXPECT_EQ(Frame().m_pcboView->currentData().toInt(), PANE_DETAILS) << "the selector keeps its entry";
}

TEST_F(PluginTest, ViewButtonsFollowViewCodes)
{
    Main().SwitchPane(PANE_DETAILS);
    struct Case {
        int nCode;
        int nChecked;
    };
    // The cases form a sequence and cannot be reordered freely: code 2 changes no button, so its
    // expected result is whatever the case before it, code 1, has checked.
    for (const Case& c : {Case{0, ID_VIEW_ICONS}, Case{3, ID_VIEW_TILES}, Case{1, ID_VIEW_DETAILS},
                          Case{2, ID_VIEW_DETAILS} /* 2 checks nothing: details stays */}) {
        SCOPED_TRACE(c.nCode);
        Frame().SetViewButtons(c.nCode);
        for (int nId : {ID_VIEW_ICONS, ID_VIEW_TILES, ID_VIEW_DETAILS})
            EXPECT_EQ(Frame().IsButtonChecked(nId), nId == c.nChecked);
    }
}

TEST_F(PluginTest, ImageSizeSelectorStoresIndex)
{
    QComboBox* pcbo = Frame().m_pcboImageSize;
    // Index 6 is the Custom entry, whose size is read from the two settings; index 1 is a fixed
    // entry and gives 100 by 100 whatever those settings hold.
    pcbo->setCurrentIndex(6);
    EXPECT_EQ(ArtworkSettings().m_nImageSizeIndex, 6);
    EXPECT_EQ(GetArtworkImageSize(ArtworkList::Large),
              QSize(ArtworkSettings().m_nCustomWidth, ArtworkSettings().m_nCustomHeight));
    pcbo->setCurrentIndex(1);
    EXPECT_EQ(ArtworkSettings().m_nImageSizeIndex, 1);
    EXPECT_EQ(GetArtworkImageSize(ArtworkList::Large), QSize(100, 100));
}

// A weak declaration: when no linked file defines the function its address is null, and the
// program still links. LastPaneSurvivesRestart tests that address to decide whether to skip; it
// does not call the function.
void LoadGeneralSettings() __attribute__((weak));

TEST_F(PluginTest, LastPaneSurvivesRestart)
{
    if (!&LoadGeneralSettings)
        GTEST_SKIP() << "the General settings group is not in this build";
    Main().SwitchPane(PANE_DETAILS);
    m_pInterface->Terminate();
    // Overwrites the value in memory between the two runs. The details pane can then come back
    // only if Terminate stored it and Init read it again.
    Main().m_nLastPane = PANE_LOG;
    ASSERT_EQ(m_pInterface->Init(m_pHost), S_OK);
    EXPECT_EQ(Main().m_nLastPane, PANE_DETAILS);
    EXPECT_EQ(Main().m_pCurrentPane, Main().GetPane(PANE_DETAILS));
}

// The settings file as it is on disk now.
QByteArray SettingsFile()
{
    // Returns the raw bytes, or an empty array when the file cannot be opened, so a search in the
    // result simply finds nothing then.
    QFile file(QString::fromStdString(Registry::FilePath()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(PluginTest, OptionsOkWritesTheSettingsFileAtOnce)
{
    ASSERT_TRUE(HasOptionsDialog());
    // Cancel has to be tried before OK. Once OK has written the caption it stays in the file, and
    // a later Cancel round would find it there and fail.
    for (bool bOk : {false, true}) {
        SCOPED_TRACE(bOk);
        // Queued before the dialog exists, because ShowOptionsCommand does not return while the
        // modal sheet is open. The timer fires inside the sheet's own event loop, where the sheet
        // is the active modal widget.
        QTimer::singleShot(0, [bOk] {
            auto* pSheet = qobject_cast<COptionsSheet*>(QApplication::activeModalWidget());
            ASSERT_NE(pSheet, nullptr);
            pSheet->m_pTileView->m_pedtCaption->setPlainText(QStringLiteral("<Album> written"));
            (bOk ? pSheet->m_pbtnOK : pSheet->m_pbtnCancel)->click();
        });
        ShowOptionsCommand();
        // Read straight after the command returns, with no Terminate in between, so the text must
        // have been written by OK itself and not at shut-down.
        EXPECT_EQ(SettingsFile().contains("\"TileViewTokens\"=\"<Album> written\""), bOk);
    }
}

// Numbers of the Artwork, Database and Balloon groups from a damaged file.
TEST(Settings, NumbersOutsideTheirRangeFallBackToTheirDefaults)
{
    // One stored number, a function that reads the matching setting after loading, and the value
    // it must have. Both sides of a limit appear: image size index 6 is the last entry and is
    // kept, while 7 falls back to 0; a minimum of 4 tracks is kept, while 0 and -3 become 1.
    struct Value {
        const char* szGroup;
        const char* szName;
        std::int32_t nStored;
        std::function<std::int32_t()> fnRead;
        std::int32_t nExpected;
    } values[] = {
        {"Artwork", "ImageSizeIndex", 7, [] { return ArtworkSettings().m_nImageSizeIndex; }, 0},
        {"Artwork", "ImageSizeIndex", 6, [] { return ArtworkSettings().m_nImageSizeIndex; }, 6},
        {"Artwork", "CustomWidth", -20, [] { return ArtworkSettings().m_nCustomWidth; }, 110},
        {"Artwork", "CustomHeight", 5000, [] { return ArtworkSettings().m_nCustomHeight; }, 110},
        {"Database", "MinTracksPerAlbum", 0, [] { return DatabaseSettings().m_nMinTracksPerAlbum; }, 1},
        {"Database", "MinTracksPerAlbum", -3, [] { return DatabaseSettings().m_nMinTracksPerAlbum; }, 1},
        {"Database", "MinTracksPerAlbum", 4, [] { return DatabaseSettings().m_nMinTracksPerAlbum; }, 4},
        {"Balloon", "Delay", -1, [] { return BalloonSettings().m_nDelay; }, 2000},
        {"Balloon", "Delay", 10000, [] { return BalloonSettings().m_nDelay; }, 2000},
        {"Balloon", "Width", -64, [] { return BalloonSettings().m_nWidth; }, 64},
    };
    for (const Value& v : values) {
        SCOPED_TRACE(testing::Message() << v.szGroup << "\\" << v.szName << " " << v.nStored);
        {
            // The inner block closes this settings object before LoadAllSettings reads the same
            // key.
            CRegSettings reg;
            ASSERT_TRUE(reg.SetKey(std::string(SETTINGS_ROOT) + v.szGroup + "\\", true));
            ASSERT_TRUE(reg.WriteNumber(v.szName, v.nStored));
        }
        LoadAllSettings();
        EXPECT_EQ(v.fnRead(), v.nExpected);
        CRegSettings reg;
        ASSERT_TRUE(reg.SetKey(std::string(SETTINGS_ROOT) + v.szGroup + "\\", false));
        // Replaces the damaged number with the accepted one, since each further LoadAllSettings in
        // this loop, or in a later case, would otherwise read it again.
        reg.WriteNumber(v.szName, v.nExpected);
    }
}

TEST_F(PluginTest, SaveCommandExportsTheShownList)
{
    QTemporaryDir dir;
    const std::string strFile = dir.filePath("log.txt").toStdString();
    int nAsked = 0;
    std::string strDefault;
    // Stands in for the file dialog: it counts the calls, keeps the suggested name and answers
    // with a file in the temporary folder. It refers to local variables, so the previous handler
    // has to be put back before the case ends.
    FileDialogHandler previous = SetFileDialogHandler([&](const FileDialogRequest& request) {
        ++nAsked;
        strDefault = request.strInitial;
        return std::optional<std::string>(strFile);
    });
    CPaneLog* pLog = Main().PaneLog();
    pLog->Reset(0);
    // A line is given as time, progress and description with tabs between them; AddLine spreads
    // them over the list's three columns.
    pLog->AddLine("00:00.000\t \tReading tracks - 3");
    pLog->AddLine("00:00.005\t42%\t    Artwork");

    // The overview has nothing to save: no dialog, no file.
    Main().SwitchPane(PANE_OVERVIEW);
    // Sent directly to OnCommand because the Save button is disabled on the overview. The command
    // is still noted as the last one, although there is nothing to save.
    Frame().OnCommand(ID_FILE_SAVE);
    EXPECT_EQ(nAsked, 0);
    EXPECT_EQ(Frame().LastCommand(), ID_FILE_SAVE);

    Main().SwitchPane(PANE_LOG);
    Frame().Button(ID_FILE_SAVE)->trigger();
    EXPECT_EQ(nAsked, 1);
    EXPECT_NE(strDefault.find("SleeveryLog"), std::string::npos) << strDefault;
    std::ifstream in(strFile);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_NE(ss.str().find("Reading tracks - 3"), std::string::npos) << ss.str();
    EXPECT_NE(ss.str().find("42%"), std::string::npos) << ss.str();
    SetFileDialogHandler(previous);
}

TEST(Controller, EnableChildWindowsSkipsExceptionsButVisitsTheirChildren)
{
    QWidget parent;
    auto* pA = new QWidget(&parent);
    auto* pB = new QWidget(&parent);
    auto* pBChild = new QWidget(pB);
    auto* pAChild = new QWidget(pA);
    // B is the exception and so stays enabled. Its child ends up disabled under an enabled parent,
    // which can happen only if the walk goes on below an exception instead of stopping there.
    CSleeveryMain::EnableChildWindows(&parent, {pB}, false);
    EXPECT_FALSE(pA->isEnabled());
    EXPECT_FALSE(pAChild->isEnabled());
    EXPECT_TRUE(pB->isEnabled()) << "an exception keeps its state";
    EXPECT_FALSE(pBChild->isEnabled()) << "its children are still visited";
    CSleeveryMain::EnableChildWindows(&parent, {}, true);
    EXPECT_TRUE(pA->isEnabled());
    EXPECT_TRUE(pBChild->isEnabled());
    EXPECT_TRUE(parent.isEnabled()) << "the parent itself is not touched";
}

TEST(Controller, SortByMenuChecksTheCurrentColumn)
{
    QMenu menu;
    menu.addAction("Play");
    // The 1 is the index of the current column and 40000 the first command id. Each entry's id is
    // that base plus its column index, so Tracks, at index 2, gets 40002.
    QMenu* pSub = CSleeveryMain::BuildSortByMenu({"Album", "Artist", "Tracks"}, 1, &menu, 40000);
    ASSERT_NE(pSub, nullptr);
    EXPECT_EQ(pSub->title(), "Sort By");
    const auto actions = pSub->actions();
    ASSERT_EQ(actions.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(actions[i]->data().toInt(), 40000 + i);
        EXPECT_EQ(actions[i]->isChecked(), i == 1);
    }
    const auto top = menu.actions();
    // Three entries: Play, which was there before, a separator, and the submenu. The function
    // appends to the given menu and leaves the existing entries in place.
    ASSERT_EQ(top.size(), 3);
    EXPECT_TRUE(top[1]->isSeparator());
    EXPECT_EQ(top[2]->menu(), pSub);
}

TEST(Controller, SortByMenuLeavesTheOtherColumnsUnmarked)
{
    QMenu menu;
    QMenu* pSub = CSleeveryMain::BuildSortByMenu({"Album", "Artist", "Tracks", "Year"}, 1, &menu, 40000);
    const std::vector<MenuItem> items = Items(pSub);
    ASSERT_EQ(items.size(), 4u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].bChecked, i == 1) << items[i].strText;
        // A clear check box is drawn as an empty box; a clear radio mark is not drawn.
        EXPECT_NE(items[i].eMark, MenuMark::CheckBox) << items[i].strText;
    }

    // As drawn: the current row's mark starts left of where every other
    // row's first ink (its text) does.
    pSub->ensurePolished();
    pSub->adjustSize();
    // The image is measured in device pixels while the menu reports its geometry in logical ones,
    // hence the ratio: at a ratio of 2, a row starting at x = 1 starts at pixel 2.
    const QImage image = pSub->grab().toImage();
    const qreal dRatio = image.devicePixelRatio();
    // Inside the menu's one-pixel border, which the rows overlap.
    const QRect rcInside = pSub->rect().adjusted(1, 1, -1, -1);
    // Scans a row column by column from the left and gives the x of the first pixel that differs
    // from the row's top left corner, or -1 for a row with nothing drawn. The corner therefore has
    // to show plain background, which is why the menu's border is cut off first.
    const auto firstInk = [&](QAction* pAction) {
        const QRect rc = pSub->actionGeometry(pAction).intersected(rcInside);
        const QRect rcPixels(qRound(rc.left() * dRatio), qRound(rc.top() * dRatio), qRound(rc.width() * dRatio),
                             qRound(rc.height() * dRatio));
        const QRgb rgbBack = image.pixel(rcPixels.topLeft());
        for (int x = rcPixels.left(); x <= rcPixels.right(); ++x)
            for (int y = rcPixels.top(); y <= rcPixels.bottom(); ++y)
                if (image.pixel(x, y) != rgbBack)
                    return x;
        return -1;
    };
    const QList<QAction*> actions = pSub->actions();
    const int xMark = firstInk(actions[1]);
    ASSERT_GE(xMark, 0);
    // The comparison is strict, so a row that draws a mark of its own in the same place fails, and
    // so does an empty row, whose result of -1 is less than xMark.
    for (int i : {0, 2, 3})
        EXPECT_GT(firstInk(actions[i]), xMark) << actions[i]->text().toStdString();
}

TEST_F(PluginTest, TerminateDuringABuildWaitsForTheWorker)
{
    QTemporaryDir dir;
    // Slows the host's search down, so the worker is still running when Terminate is called;
    // without the delay a small build could be over by then and the case would test nothing.
    m_pHost->m_nSearchDelayMs = 300;
    ASSERT_TRUE(StartDatabaseCommand(dir.filePath("slow.sl2").toStdString(), true));
    EXPECT_TRUE(IsDatabaseWorkerActive());
    EXPECT_TRUE(PluginBusy());
    // Terminate may return only after the worker has ended, since the worker uses the host and the
    // panes that are torn down here.
    EXPECT_EQ(m_pInterface->Terminate(), S_OK);
    EXPECT_FALSE(IsDatabaseWorkerActive());
    EXPECT_TRUE(Main().m_mapPanes.empty());
}

namespace {
// A pane that notes its ticks.
class CTickPane : public CPane {
public:
    // Holds a reference to the caller's list and not a copy, so that several panes write into one
    // common order. The list has to outlive every pane that uses it.
    CTickPane(QWidget* pParent, std::vector<std::int32_t>& vecLog, std::int32_t nKey)
        : CPane(pParent), m_vecLog(vecLog), m_nKey(nKey) {}
    // The key goes into the shared list and shows the order between panes; the moved flag goes
    // into the pane's own list and shows what each tick told this pane.
    void BalloonTick(QPoint, bool bMoved) override
    {
        m_vecLog.push_back(m_nKey);
        m_vecMoved.push_back(bMoved);
    }
    std::vector<std::int32_t>& m_vecLog;
    std::int32_t m_nKey;
    std::vector<bool> m_vecMoved;
};
} // namespace

TEST_F(PluginTest, TimerTicksEveryPaneInKeyOrder)
{
    std::vector<std::int32_t> vecLog;
    CTickPane paneLow(m_pControl, vecLog, 500);
    CTickPane paneHigh(m_pControl, vecLog, 9000);
    // Inserted with the higher key first, so the order 500, 9000 in the result can come only from
    // the map's sorting and not from the order of registration.
    Main().m_mapPanes[9000] = &paneHigh;
    Main().m_mapPanes[500] = &paneLow;
    // The first tick only gives the frame a position to compare with. Its moved flag depends on
    // where the pointer was before, so the case checks just the second and third.
    QCursor::setPos(10, 10);
    Frame().OnTimer();
    QCursor::setPos(20, 10);
    Frame().OnTimer();
    Frame().OnTimer();
    // The two panes are local objects. They have to leave the map before they go out of scope, or
    // the controller would keep pointers to destroyed panes until Terminate.
    Main().m_mapPanes.erase(500);
    Main().m_mapPanes.erase(9000);
    EXPECT_EQ(vecLog, (std::vector<std::int32_t>{500, 9000, 500, 9000, 500, 9000}));
    ASSERT_EQ(paneLow.m_vecMoved.size(), 3u);
    EXPECT_TRUE(paneLow.m_vecMoved[1]) << "the pointer moved since the last tick";
    EXPECT_FALSE(paneLow.m_vecMoved[2]) << "it stayed where it was";
}

// ---- PlayAlbum ----------------------------------------------------------------

TEST_F(PluginTest, PlayAlbumCallSequences)
{
    // The host's playlist and player state before the call, the arguments of PlayAlbum, and the
    // exact host calls expected in order. The state is 0 for stopped, 1 for paused and 2 for
    // playing.
    struct Case {
        const char* szName;
        std::vector<std::string> vecPlaylist;
        std::int32_t nState;
        std::int32_t nOffset;
        bool bAppend, bStart, bControl;
        std::vector<std::string> vecCalls;
    };
    const std::vector<std::string> vecFive = {"p0", "p1", "p2", "p3", "p4"};
    // Without appending, the list is cleared, filled from index 0 and positioned at the offset. A
    // stopped player is then started even with bStart false, a paused one resumes only with
    // bStart, and a playing one gets no further call. When appending to five files, GetCount gives
    // 5, the new files go to 5, 6 and 7, and neither the position nor the player state is touched.
    const Case cases[] = {
        {"stopped, offset 2", vecFive, 0, 2, false, false, false,
         {"Clear", "GetCount", "AddFile(/a/1,0)", "AddFile(/a/2,1)", "AddFile(/a/3,2)", "SetPosition(2)",
          "GetState", "Play"}},
        {"paused without start", {}, 1, 0, false, false, false,
         {"Clear", "GetCount", "AddFile(/a/1,0)", "AddFile(/a/2,1)", "AddFile(/a/3,2)", "SetPosition(0)",
          "GetState"}},
        {"paused with start", {}, 1, 1, false, true, false,
         {"Clear", "GetCount", "AddFile(/a/1,0)", "AddFile(/a/2,1)", "AddFile(/a/3,2)", "SetPosition(1)",
          "GetState", "Resume"}},
        {"playing", {}, 2, 0, false, true, false,
         {"Clear", "GetCount", "AddFile(/a/1,0)", "AddFile(/a/2,1)", "AddFile(/a/3,2)", "SetPosition(0)",
          "GetState"}},
        {"append to five", vecFive, 2, 0, true, true, false,
         {"GetCount", "AddFile(/a/1,5)", "AddFile(/a/2,6)", "AddFile(/a/3,7)"}},
        {"Control held appends", vecFive, 0, 2, false, true, true,
         {"GetCount", "AddFile(/a/1,5)", "AddFile(/a/2,6)", "AddFile(/a/3,7)"}},
    };
    // Tracks entered out of order: the list follows ascending track id.
    CAlbum album;
    CTrack t1, t2, t3;
    t1.m_lId = 4; t1.m_strFilename = "/a/1";
    t2.m_lId = 9; t2.m_strFilename = "/a/2";
    t3.m_lId = 12; t3.m_strFilename = "/a/3";
    album.m_mapTracks[12] = &t3;
    album.m_mapTracks[4] = &t1;
    album.m_mapTracks[9] = &t2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        m_pHost->m_vecPlaylist = c.vecPlaylist;
        m_pHost->m_nState = c.nState;
        // An arbitrary position that no case uses as its offset, so the appending cases can show
        // that it was left alone.
        m_pHost->m_nPosition = 3;
        m_pHost->Take();
        const bool bControl = c.bControl;
        // Replaces the reading of the real keyboard, so the result does not depend on what is held
        // down while the tests run. Holding Control has the same effect as bAppend, and bStart and
        // the offset are then ignored.
        Main().m_fnControlKeyDown = [bControl] { return bControl; };
        Main().PlayAlbum(&album, c.nOffset, c.bAppend, c.bStart);
        EXPECT_EQ(m_pHost->Take(), c.vecCalls);
        if (c.bAppend || c.bControl) {
            EXPECT_EQ(m_pHost->m_nPosition, 3) << "appending leaves the position";
            // Five files were there and the album adds three, which makes eight.
            EXPECT_EQ(m_pHost->m_vecPlaylist.size(), 8u);
        }
    }
    Main().m_fnControlKeyDown = nullptr;
}

// ---- Caption bar and labelled edit -------------------------------------------

TEST(CaptionBar, TextElisionAndIcon)
{
    CCaptionBar bar;
    bar.resize(600, 33);
    bar.SetText("Activity Log");
    EXPECT_EQ(bar.GetText(), "Activity Log");
    EXPECT_EQ(bar.ShownText(600), "Activity Log");

    const std::string strLong(200, 'W');
    bar.SetText(strLong);
    // Text too wide for the space given is cut and ends in the single ellipsis character U+2026,
    // not in three full stops.
    const QString strShown = bar.ShownText(300);
    EXPECT_TRUE(strShown.endsWith(QChar(0x2026))) << strShown.toStdString();
    EXPECT_LT(strShown.size(), 200);

    // No image list: no icon even with an index, and the text gets the
    // full width.
    bar.SetImageIndex(3);
    EXPECT_FALSE(bar.ShowsImage());
    const QString strFull = bar.ShownText(300);
    // The icons are all empty, so ShowsImage goes by the list and the index alone and not by
    // whether there is anything to draw.
    std::vector<QIcon> vecIcons(25, QIcon());
    bar.SetImageList(&vecIcons);
    // Because a new list resets the index to -1, callers have to set the list first and the index
    // after it.
    EXPECT_EQ(bar.GetImageIndex(), -1) << "a new image list resets the index";
    bar.SetImageIndex(3);
    EXPECT_TRUE(bar.ShowsImage());
    EXPECT_LT(bar.ShownText(300).size(), strFull.size()) << "the icon takes 23 pixels of the text";
}

TEST(CaptionBar, PaintsBackgroundAndText)
{
    CCaptionBar bar;
    bar.resize(300, 33);
    bar.SetBackColour(QColor(10, 20, 200));
    bar.SetTextColour(QColor(255, 255, 0));
    bar.SetText("XXXX");
    const QImage img = bar.grab().toImage();
    // Sampled near the right edge, well past the four letters, so the pixel shows the background
    // alone.
    EXPECT_EQ(QColor(img.pixel(290, 16)), QColor(10, 20, 200));
    bool bTextPainted = false;
    // Looks for any pixel in the text area with a red part above 128. The background has red 10
    // and the text 255, so even a partly smoothed letter edge counts while the bare background
    // cannot.
    for (int x = 3; x < 80 && !bTextPainted; ++x)
        for (int y = 5; y < 28 && !bTextPainted; ++y)
            bTextPainted = QColor(img.pixel(x, y)).red() > 128;
    EXPECT_TRUE(bTextPainted);
}

TEST(LabelEdit, LayoutAndChangeNotification)
{
    QWidget parent;
    CLabelEdit edit;
    ASSERT_TRUE(edit.Create(QRect(0, 0, 400, 30), &parent, 1002));
    EXPECT_EQ(edit.Edit()->geometry(), QRect(0, 4, 396, 20)) << "an empty label leaves the width minus 4";
    edit.SetLabel("   Search Criteria:  ");
    EXPECT_GT(edit.LabelWidth(), 0);
    // The label's width depends on the font in use, so the layout is checked relative to it: the
    // edit starts where the label ends and stops 4 pixels before the right edge.
    EXPECT_EQ(edit.Edit()->x(), edit.LabelWidth());
    EXPECT_EQ(edit.Edit()->width(), 400 - edit.LabelWidth() - 4);

    QSignalSpy spy(&edit, &CLabelEdit::EditChanged);
    QTest::keyClicks(edit.Edit(), "ab");
    // One signal for each typed character, and each carries the id given to Create, by which a
    // parent can tell several edits apart.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1002);
    EXPECT_EQ(edit.GetEditText(), "ab");
}

// ---- Activity log -------------------------------------------------------------

namespace {

// Copies the three columns of every row into plain strings, so the cases can compare and print
// them without going back to the widget.
std::vector<std::array<std::string, 3>> Rows(QTreeWidget* plvw)
{
    std::vector<std::array<std::string, 3>> vec;
    for (int i = 0; i < plvw->topLevelItemCount(); ++i) {
        QTreeWidgetItem* p = plvw->topLevelItem(i);
        vec.push_back({p->text(0).toStdString(), p->text(1).toStdString(), p->text(2).toStdString()});
    }
    return vec;
}

} // namespace

TEST_F(PluginTest, LogLinesTimesIndentAndProgress)
{
    CPaneLog* pLog = Main().PaneLog();
    ASSERT_NE(pLog, nullptr);
    EXPECT_EQ(pLog->m_pCaption->GetText(), "Activity Log");
    EXPECT_EQ(pLog->m_lvwLog->headerItem()->text(0), "Time");
    EXPECT_EQ(pLog->m_lvwLog->headerItem()->text(1), "Progress");
    EXPECT_EQ(pLog->m_lvwLog->headerItem()->text(2), "Description");
    EXPECT_EQ(pLog->m_lvwLog->columnWidth(0), 100);
    EXPECT_EQ(pLog->m_lvwLog->columnWidth(1), 75);
    pLog->Reset(0);
    while (LogIndentLevel() > 0)
        LogOutdent();

    // The log reads this variable as its clock, so the times are exact. LogStart takes the current
    // value as zero: 1234 ms later a line is stamped 00:01.234.
    std::int64_t nNow = 1000000;
    SetLogClock([&nNow] { return nNow; });
    LogStart();
    Log("Reading %s - %d", "albums", 200);
    LogProgress(0, 5);        // 0 equals the reset value: nothing
    nNow += 1234;
    // Each level puts four spaces in front of the description, so two levels give the eight spaces
    // expected before Artwork.
    LogIndent();
    LogIndent();
    Log("Artwork");
    LogProgress(1, 3);
    // Progress goes into the row of the latest line and adds no row of its own. The percentage is
    // cut off, not rounded: 2 of 3 is 200 / 3 = 66.
    LogProgress(2, 3);
    LogProgress(2, 3);
    LogOutdent();
    LogOutdent();
    LogOutdent();             // stays at 0
    // Brings the clock to 61 minutes after the start. The time shows only minutes, seconds and
    // milliseconds, and the minutes start again after an hour, so the stamp is 01:00.000.
    nNow += 61 * 60 * 1000 - 1234;
    // Only the text before the first tab reaches the description column. A line made of tabs alone
    // still gives a row, with an empty description.
    Log("late\tsecond\tthird\tdropped");
    Log("\t\t");
    // The clock function refers to the local nNow, so it has to be taken out before the case
    // returns.
    SetLogClock(nullptr);

    const auto rows = Rows(pLog->m_lvwLog);
    const std::vector<std::array<std::string, 3>> expected = {
        {"00:00.000", " ", "Reading albums - 200"},
        {"00:01.234", "66%", "        Artwork"},
        {"01:00.000", " ", "late"},
        {"01:00.000", " ", ""},
    };
    EXPECT_EQ(rows.size(), expected.size());
    // Goes only as far as the shorter list, so a wrong number of rows is reported together with
    // the rows that differ and nothing is read past the end.
    for (std::size_t i = 0; i < std::min(rows.size(), expected.size()); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i][0], expected[i][0]);
        EXPECT_EQ(rows[i][1], expected[i][1]);
        EXPECT_EQ(rows[i][2], expected[i][2]);
    }
    EXPECT_EQ(LogIndentLevel(), 0);

    pLog->Reset(1);
    EXPECT_EQ(pLog->m_lvwLog->topLevelItemCount(), 4) << "bit 0 keeps the lines";
    pLog->Reset(0);
    EXPECT_EQ(pLog->m_lvwLog->topLevelItemCount(), 0);
}

TEST_F(PluginTest, LogFromWorkerThreadKeepsOrder)
{
    CPaneLog* pLog = Main().PaneLog();
    pLog->Reset(0);
    LogStart();
    Log("first from the GUI thread");
    // The worker only queues its lines. It is joined before any events run, so all 300 lines are
    // still waiting when the row count is checked.
    std::thread worker([] {
        for (int i = 0; i < 300; ++i) {
            Log("line %d", i);
            LogProgress(i % 7 + 1, 7);
        }
    });
    worker.join();
    EXPECT_EQ(pLog->m_lvwLog->topLevelItemCount(), 1) << "worker lines wait for the GUI thread";
    // Written while the worker's lines are still queued. It must nevertheless come out after them,
    // so a line from the GUI thread may not overtake the queue.
    Log("last from the GUI thread");
    QCoreApplication::processEvents();
    const auto rows = Rows(pLog->m_lvwLog);
    ASSERT_EQ(rows.size(), 302u);
    EXPECT_EQ(rows.front()[2], "first from the GUI thread");
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(rows[i + 1][2], "line " + std::to_string(i));
        // The same whole-number division as in the log: for i = 2 it is 3 * 100 / 7 = 42, so the
        // row must show 42%.
        const int nPercent = (i % 7 + 1) * 100 / 7;
        ASSERT_EQ(rows[i + 1][1], std::to_string(nPercent) + "%");
    }
    EXPECT_EQ(rows.back()[2], "last from the GUI thread");
}

// ---- The host shell -------------------------------------------------------

// The program as a user starts it: registration, the plug-in loaded with
// dlopen, a database built from a small generated library, a screenshot of
// the activity log.
// The folder of sleevery and sleevery-mklibrary; "" when they are not built.
QString ShellBin()
{
    // The environment variable is taken first and the folder of the test program otherwise. Both
    // programs have to be there, since the shell cases need the second to make a library for the
    // first.
    QString strBin = qEnvironmentVariable("SLEEVERY_TEST_BIN");
    if (strBin.isEmpty())
        strBin = QCoreApplication::applicationDirPath();
    if (strBin.isEmpty() || !QFile::exists(strBin + "/sleevery") || !QFile::exists(strBin + "/sleevery-mklibrary"))
        return {};
    return strBin;
}

void MakeLibrary(const QString& strBin, const QString& strLibrary, int nAlbums)
{
    QProcess make;
    // An ASSERT here leaves only this function, not the calling test. That is why the callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE, which stops them as well.
    make.start(strBin + "/sleevery-mklibrary", {strLibrary, "--albums", QString::number(nAlbums), "--no-damaged"});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
}

TEST(Shell, BuildsADatabaseAndTakesAScreenshot)
{
    const QString strBin = ShellBin();
    if (strBin.isEmpty())
        GTEST_SKIP() << "sleevery and sleevery-mklibrary are not built";
    QTemporaryDir dir;
    const QString strLibrary = dir.filePath("library");
    ASSERT_NO_FATAL_FAILURE(MakeLibrary(strBin, strLibrary, 6));

    // The child gets the current environment with its configuration and data folders moved into
    // the temporary folder, so it starts with no registration and leaves the user's own settings
    // alone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SLEEVERY_CONFIG_DIR", dir.filePath("config"));
    env.insert("SLEEVERY_DATA_DIR", dir.filePath("data"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("xdg"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString strPng = dir.filePath("log.png");
    QProcess shell;
    shell.setProcessEnvironment(env);
    shell.start(strBin + "/sleevery", {"--library", strLibrary, "--new", dir.filePath("demo.sl2"),
                                       "--screenshot", strPng, "--pane", "log", "--size", "640x400"});
    // The shell has to end by itself once the screenshot is taken; the limit of 90 seconds turns a
    // hanging start into a failure.
    ASSERT_TRUE(shell.waitForFinished(90000));
    ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("demo.sl2")));

    const QImage img(strPng);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(640, 400));
    // Not blank: the list shows dark text on its light background.
    int nDark = 0;
    // Takes every second pixel of every second row from y = 70 down, which is 165 rows of 320
    // samples for a 640 by 400 image. More than 100 dark samples among these 52800 are enough to
    // show that text was drawn.
    for (int y = 70; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            nDark += qGray(img.pixel(x, y)) < 100;
    EXPECT_GT(nDark, 100);

    const QString strRegistry = QFile(dir.filePath("config/registry.reg")).exists()
        ? dir.filePath("config/registry.reg") : QString();
    ASSERT_FALSE(strRegistry.isEmpty());
    QFile reg(strRegistry);
    ASSERT_TRUE(reg.open(QIODevice::ReadOnly));
    const QByteArray baReg = reg.readAll();
    EXPECT_TRUE(baReg.contains("Plugins\\Interface\\Sleevery 2.0]")) << "registered at the first start";
    EXPECT_TRUE(baReg.contains("\"LastUsed\"")) << "the settings were written at shut-down";
}

// A settings file that cannot be written (a folder in its place, or a
// configuration folder that is a file) keeps no registration; the program
// says so and starts all the same with the bundled plug-in.
TEST(Shell, StartsWhenTheSettingsCannotBeWritten)
{
    const QString strBin = ShellBin();
    if (strBin.isEmpty())
        GTEST_SKIP() << "sleevery and sleevery-mklibrary are not built";
    QTemporaryDir dir;
    const QString strLibrary = dir.filePath("library");
    ASSERT_NO_FATAL_FAILURE(MakeLibrary(strBin, strLibrary, 2));

    struct Case {
        const char* szWhat;
        QString strConfigDir;
        QString strSettingsFile;
    };
    // Creates a folder with the settings file's own name, so opening that path as a file for
    // writing has to fail.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("a/registry.reg")));
    QFile plain(dir.filePath("b"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const Case cases[] = {
        {"the settings file is a folder", dir.filePath("a"), dir.filePath("a/registry.reg")},
        {"the configuration folder is a file", dir.filePath("b"), dir.filePath("b/registry.reg")},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SLEEVERY_CONFIG_DIR", c.strConfigDir);
        env.insert("SLEEVERY_DATA_DIR", dir.filePath("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const QString strPng = dir.filePath("start.png"), strDb = dir.filePath("demo.sl2");
        // Both cases use the same output paths. Without removing the files first, the second case
        // could pass on what the first one left behind.
        QFile::remove(strPng);
        QFile::remove(strDb);
        QProcess shell;
        shell.setProcessEnvironment(env);
        shell.start(strBin + "/sleevery",
                    {"--library", strLibrary, "--new", strDb, "--screenshot", strPng, "--pane", "log"});
        ASSERT_TRUE(shell.waitForFinished(90000)) << c.szWhat;
        const std::string strErr = shell.readAllStandardError().toStdString();
        EXPECT_EQ(shell.exitCode(), 0) << c.szWhat << "\n" << strErr;
        EXPECT_NE(strErr.find("The settings cannot be saved to '" + c.strSettingsFile.toStdString() +
                              "'. Sleevery starts all the same, but changes made now are not kept."),
                  std::string::npos)
            << c.szWhat << "\n" << strErr;
        // With no registration stored, the shell still has to find and load the plug-in; this
        // message would mean that it did not.
        EXPECT_EQ(strErr.find("could not be loaded"), std::string::npos) << c.szWhat << "\n" << strErr;
        EXPECT_TRUE(QFile::exists(strPng)) << c.szWhat;
        EXPECT_TRUE(QFile::exists(strDb)) << c.szWhat << ": the plug-in ran and built the database";
    }
}

TEST_F(PluginTest, BuildWritesTheLogInOrderAndReturnsToThePane)
{
    QTemporaryDir dir;
    m_pHost->m_vecLibrary = {
        {"/m/a/1.mp3", "Ann", "First", "One", 1}, {"/m/a/2.mp3", "Ann", "First", "Two", 2},
        {"/m/b/1.mp3", "Bob", "Second", "Uno", 1}, {"/m/b/2.mp3", "Bob", "Second", "Dos", 2},
    };
    // Starts on a pane other than the log, so that the return to it after the build can be told
    // apart from simply staying on the log.
    Main().SwitchPane(PANE_OVERVIEW);
    Main().PaneLog()->Reset(0);
    const std::string strDb = dir.filePath("four.sl2").toStdString();
    ASSERT_TRUE(StartDatabaseCommand(strDb, true));
    WaitForDatabase();

    std::vector<std::string> vecDescriptions;
    for (const auto& row : Rows(Main().PaneLog()->m_lvwLog)) {
        // Strips the indentation the log adds for nested stages, so the stages can be compared by
        // their text at any depth. A description of nothing but blanks becomes an empty string.
        const std::size_t n = row[2].find_first_not_of(' ');
        vecDescriptions.push_back(n == std::string::npos ? std::string() : row[2].substr(n));
    }
    // The stages appear in this order (others may come between them).
    const std::vector<std::string> vecStages = {
        "Creating Database", "Performing a library search - (Selecting Everything)", "Entries in the library - 4",
        "Scanning for albums", "Writing Database", "Writing tracks - 4", "Writing albums - 2",
        "Loading Database", "Reading tracks - 4", "Reading albums - 2", "Finished"};
    // Where the next search begins. After a hit it moves to the row behind it, so each stage has
    // to come later than the one before, while unrelated rows between them are skipped.
    std::size_t nAt = 0;
    for (const std::string& strStage : vecStages) {
        auto it = std::find(vecDescriptions.begin() + static_cast<std::ptrdiff_t>(nAt), vecDescriptions.end(), strStage);
        ASSERT_NE(it, vecDescriptions.end()) << "missing or out of order: " << strStage;
        nAt = static_cast<std::size_t>(it - vecDescriptions.begin()) + 1;
    }
    EXPECT_TRUE(QFile::exists(QString::fromStdString(strDb)));
    EXPECT_EQ(Main().m_pCurrentPane, Main().GetPane(PANE_OVERVIEW)) << "the build returns to the pane it left";
    EXPECT_TRUE(Frame().isEnabled());
    EXPECT_FALSE(g_bListBusy);
    // The text after the comparison is evaluated only when the check fails. The list then holds at
    // least one message, so calling front on it is valid.
    EXPECT_TRUE(g_vecMessages.empty()) << g_vecMessages.front().strText;
}

// Update Database (F5) builds the open database again without the wizard:
// the marks stay, an album added since is New, and the build's settings are
// the Database settings of the last build.
TEST_F(PluginTest, UpdateDatabaseKeepsTheMarksWithoutTheWizard)
{
    QTemporaryDir dir;
    m_pHost->m_vecLibrary = {{"/m/a/1.mp3", "Ann", "First", "One", 1}, {"/m/a/2.mp3", "Ann", "First", "Two", 2}};
    const std::string strDb = dir.filePath("update.sl2").toStdString();
    // The build takes this minimum over as its own. The later update has to apply it again, which
    // is what keeps the album with a single track out.
    DatabaseSettings().m_nMinTracksPerAlbum = 2;
    ASSERT_TRUE(StartDatabaseCommand(strDb, true));
    WaitForDatabase();
    ASSERT_EQ(g_mapAlbums.size(), 1u);
    CAlbum* pFirst = g_mapAlbums.begin()->second.get();
    pFirst->m_lRank = 4;
    pFirst->m_dwFlags |= AF_FAVOURITE;
    // Stores the rank and the flag in the database file. The update builds the album objects anew,
    // so marks set only in memory would prove nothing about what is kept.
    ASSERT_TRUE(UpdateAlbumsInDatabase({pFirst}));

    m_pHost->m_vecLibrary.push_back({"/m/b/1.mp3", "Bob", "Second", "Uno", 1});
    m_pHost->m_vecLibrary.push_back({"/m/b/2.mp3", "Bob", "Second", "Dos", 2});
    m_pHost->m_vecLibrary.push_back({"/m/c/1.mp3", "Cy", "Single", "Solo", 1});
    // The key, as a user presses it: no dialog comes up.
    m_window.activateWindow();
    // A shortcut is handled only in the active window, so the key press has to wait until the
    // window system has activated it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    QTest::keyClick(&m_window, Qt::Key_F5);
    EXPECT_TRUE(IsDatabaseWorkerActive());
    WaitForDatabase();
    for (QWidget* p : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QDialog*>(p) && p->isVisible()) << p->windowTitle().toStdString();
    // The library now holds three albums; Single has one track, below the minimum of 2, so First
    // and Second remain.
    ASSERT_EQ(g_mapAlbums.size(), 2u) << "the one-track album is left out as the last build said";
    for (auto& [lId, pAlbum] : g_mapAlbums) {
        SCOPED_TRACE(pAlbum->m_strName);
        if (pAlbum->m_strName == "First") {
            EXPECT_EQ(pAlbum->m_lRank, 4);
            // Masks both flags but expects only the favourite one, which also shows that an album
            // already known is not marked as new.
            EXPECT_EQ(pAlbum->m_dwFlags & (AF_FAVOURITE | AF_NEW), AF_FAVOURITE);
        } else {
            EXPECT_EQ(pAlbum->m_strName, "Second");
            EXPECT_EQ(pAlbum->m_lRank, 0);
            EXPECT_EQ(pAlbum->m_dwFlags & (AF_FAVOURITE | AF_NEW), AF_NEW);
            EXPECT_EQ(pAlbum->m_lNewDate, TodayNewDate());
        }
    }
    EXPECT_EQ(DatabaseSettings().m_strLastUsed, strDb);
    EXPECT_TRUE(g_vecMessages.empty()) << g_vecMessages.front().strText;

    // Without a database there is nothing to update; it says so.
    DatabaseSettings().m_strLastUsed.clear();
    EXPECT_FALSE(UpdateDatabaseCommand());
    ASSERT_EQ(g_vecMessages.size(), 1u);
    EXPECT_NE(g_vecMessages[0].strText.find("no database to update"), std::string::npos);
    // Puts the minimum back in memory and in the stored settings. Later cases build albums with a
    // single track, which a minimum of 2 would leave out.
    DatabaseSettings().SetDefaults();
    SaveDatabaseSettings();
}

// What the shell's MPRIS Play asks on an empty playing list: the album
// selected in the list shown, else the list's first, as a double-click.
TEST_F(PluginTest, PlayBrowserAlbumTakesTheSelectedOrTheFirstAlbum)
{
    IShellAutomation* pAuto = nullptr;
    ASSERT_EQ(m_pInterface->QueryInterface(IID_IShellAutomation, reinterpret_cast<void**>(&pAuto)), S_OK);
    std::string strError;
    EXPECT_EQ(pAuto->PlayBrowserAlbum(strError), S_FALSE) << "no database, no album";

    QTemporaryDir dir;
    m_pHost->m_vecLibrary = {
        {"/m/b/1.mp3", "Bob", "Second", "Uno", 1}, {"/m/b/2.mp3", "Bob", "Second", "Dos", 2},
        {"/m/a/1.mp3", "Ann", "First", "One", 1}, {"/m/a/2.mp3", "Ann", "First", "Two", 2},
        {"/m/c/1.mp3", "Cy", "Third", "Eins", 1},
    };
    ASSERT_TRUE(StartDatabaseCommand(dir.filePath("three.sl2").toStdString(), true));
    WaitForDatabase();
    auto* pOverview = dynamic_cast<CPaneOverview*>(Main().m_pPaneOverview);
    ASSERT_TRUE(pOverview);
    CAlbumListCtrl* pList = pOverview->m_plvwDetails;
    ASSERT_EQ(pList->GetItemCount(), 3);
    // Lists an album's files in ascending track id, the order in which PlayAlbum adds them to the
    // playlist, so the two lists can be compared directly.
    auto filesOf = [](const CAlbum* pAlbum) {
        std::vector<std::string> vec;
        for (const auto& [lId, pTrack] : pAlbum->m_mapTracks)
            vec.push_back(pTrack->m_strFilename);
        return vec;
    };

    struct Case {
        const char* szName;
        std::int32_t nPane;
        int nSelect;  // -1: nothing selected
        int nPlayed;  // item of the overview's list
    };
    const Case cases[] = {
        {"nothing selected: the first", PANE_OVERVIEW, -1, 0},
        {"the selected one", PANE_OVERVIEW, 2, 2},
        {"the log shown: the overview's choice", PANE_LOG, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        Main().SwitchPane(c.nPane);
        // The selection outlasts a change of pane and of case, so it is cleared before each one;
        // otherwise the case with nothing selected would depend on its place in the table.
        pList->ClearSelection();
        if (c.nSelect >= 0)
            pList->SelectItem(c.nSelect, false);
        m_pHost->m_vecPlaylist.clear();
        m_pHost->m_nState = 0;
        m_pHost->Take();
        EXPECT_EQ(pAuto->PlayBrowserAlbum(strError), S_OK) << strError;
        EXPECT_EQ(m_pHost->m_vecPlaylist, filesOf(pList->GetAlbumAt(c.nPlayed)));
        const std::vector<std::string> vecCalls = m_pHost->Take();
        EXPECT_EQ(vecCalls.back(), "Play") << "as a double-click, playback starts";
    }
    // The host listed Second first, so First at index 0 shows that the list is sorted and does not
    // follow the library's order.
    EXPECT_EQ(pList->GetAlbumAt(0)->m_strName, "First") << "the list is in album order";
    // Filled beforehand, so the check can show that the text is emptied when there is no picture.
    std::string strPicture = "x";
    EXPECT_EQ(pAuto->GetAlbumPicture("/m/a/1.mp3", strPicture), S_FALSE) << "no cover was found";
    EXPECT_EQ(strPicture, "");
    pAuto->Release();
}

// Play Random Album draws from the albums the list in view shows (here
// after a search), each as likely, never the one played just before.
TEST(RandomAlbum, PickIsUniformAndNeverTheExcludedOne)
{
    struct Case {
        int nCount, nExcluded;
        unsigned nSeed;
    };
    for (const Case c : {Case{0, -1, 1}, Case{1, 0, 2}, Case{2, 0, 3}, Case{2, 1, 4}, Case{4, 1, 5}, Case{4, -1, 6},
                         Case{7, 6, 42}, Case{7, 0, 1000}}) {
        SCOPED_TRACE(std::to_string(c.nCount) + " albums, excluded " + std::to_string(c.nExcluded) + ", seed " +
                     std::to_string(c.nSeed));
        // A fixed seed makes the draws repeatable: the same seed gives the same hits in each run,
        // so the tolerance below cannot fail at random.
        std::mt19937 rng(c.nSeed);
        if (c.nCount == 0) {
            EXPECT_EQ(PickRandomAlbum(0, -1, rng), -1);
            continue;
        }
        const int nDraws = 700 * c.nCount;
        std::vector<int> vecHits(static_cast<std::size_t>(c.nCount));
        for (int i = 0; i < nDraws; ++i) {
            const int n = PickRandomAlbum(c.nCount, c.nExcluded, rng);
            ASSERT_GE(n, 0);
            ASSERT_LT(n, c.nCount);
            ++vecHits[static_cast<std::size_t>(n)];
        }
        // The excluded album leaves the draw only if there is another one to take. With 1 album
        // and 0 excluded, that album is still the only choice and gets all 700 draws.
        const int nChoices = c.nCount > 1 && c.nExcluded >= 0 ? c.nCount - 1 : c.nCount;
        for (int n = 0; n < c.nCount; ++n) {
            if (n == c.nExcluded && c.nCount > 1) {
                EXPECT_EQ(vecHits[static_cast<std::size_t>(n)], 0) << "the album just played came again";
                continue;
            }
            // Each of the others about as often: within a fifth of the mean.
            EXPECT_NEAR(vecHits[static_cast<std::size_t>(n)], nDraws / nChoices, nDraws / nChoices / 5) << n;
        }
    }
}

TEST_F(PluginTest, PlayRandomAlbumPicksFromTheListInView)
{
    IShellCommands* pCommands = nullptr;
    ASSERT_EQ(m_pInterface->QueryInterface(IID_IShellCommands, reinterpret_cast<void**>(&pCommands)), S_OK);
    QTemporaryDir dir;
    m_pHost->m_vecLibrary = {
        {"/m/a/1.mp3", "Ann", "First", "One", 1},  {"/m/b/1.mp3", "Bob", "Second", "Uno", 1},
        {"/m/c/1.mp3", "Cy", "Third", "Eins", 1},  {"/m/d/1.mp3", "Dee", "Fourth", "Un", 1},
        {"/m/e/1.mp3", "Eve", "Fifth", "Yksi", 1},
    };
    ASSERT_TRUE(StartDatabaseCommand(dir.filePath("five.sl2").toStdString(), true));
    WaitForDatabase();
    auto* pOverview = dynamic_cast<CPaneOverview*>(Main().m_pPaneOverview);
    ASSERT_TRUE(pOverview);
    Main().SwitchPane(PANE_OVERVIEW);
    // Narrows the five albums to three, so that a draw from the whole database instead of the list
    // in view would sooner or later play a file outside setInView.
    pOverview->ApplySearch("f");
    CAlbumListCtrl* pList = pOverview->m_plvwDetails;
    ASSERT_EQ(pList->GetItemCount(), 3) << "the search shows First, Fourth and Fifth";
    std::set<std::string> setInView;
    for (int i = 0; i < pList->GetItemCount(); ++i)
        setInView.insert(pList->GetAlbumAt(i)->m_mapTracks.begin()->second->m_strFilename);

    for (unsigned nSeed : {1u, 7u, 42u, 2027u}) {
        SCOPED_TRACE(nSeed);
        // Sets the plug-in's own generator to a known state, which makes the 30 draws below
        // repeatable for each seed.
        RandomAlbumGenerator().seed(nSeed);
        std::string strLast;
        std::set<std::string> setPlayed;
        for (int i = 0; i < 30; ++i) {
            std::string strError;
            ASSERT_EQ(pCommands->RunCommand(CMD_PLAY_RANDOM_ALBUM, strError), S_OK) << strError;
            // Each album here has one track, so the single file in the playlist tells which album
            // was drawn. A size of 1 also shows that the list is replaced each time and not
            // appended to.
            ASSERT_EQ(m_pHost->m_vecPlaylist.size(), 1u);
            const std::string strPlayed = m_pHost->m_vecPlaylist.front();
            EXPECT_EQ(setInView.count(strPlayed), 1u) << strPlayed << " is not in the list in view";
            EXPECT_NE(strPlayed, strLast) << "the album just played came again";
            strLast = strPlayed;
            setPlayed.insert(strPlayed);
        }
        EXPECT_EQ(setPlayed, setInView) << "30 draws left an album of three out";
    }
    // Shows all albums again before the interface is released, so the search does not stay active
    // when the plug-in shuts down.
    pOverview->ApplySearch("");
    pCommands->Release();
}

TEST_F(PluginTest, LogResetFromWorkerKeepsItsPlaceInTheQueue)
{
    CPaneLog* pLog = Main().PaneLog();
    pLog->Reset(0);
    // A worker logs, asks the GUI thread to reset the panes, and logs on.
    std::thread worker([] {
        Log("old build line");
        // The reset goes through the same queue as the log lines. It has to clear the old line,
        // which was queued before it, and leave the new one, which was queued after it; carried
        // out too early it would leave two rows, and too late none.
        DatabaseGuiViews().ResetPanes(0);
        Log("new build line");
        LogProgress(1, 2);
    });
    worker.join();
    QCoreApplication::processEvents();
    const auto rows = Rows(pLog->m_lvwLog);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "new build line");
    EXPECT_EQ(rows[0][1], "50%");
}

int main(int argc, char** argv)
{
    // Without the test environment (discovery, a run by hand) the tests
    // still run offscreen and never touch the user's own settings.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Lives until main returns, so the folders named in the environment exist for the whole run
    // and are removed with it. Variables that are already set keep their values.
    QTemporaryDir dirHome;
    for (const char* szName : {"SLEEVERY_CONFIG_DIR", "SLEEVERY_DATA_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        if (qEnvironmentVariableIsEmpty(szName))
            qputenv(szName, dirHome.filePath(szName).toLocal8Bit());
    // Built only after the environment is complete, because Qt chooses its platform plug-in in
    // this constructor.
    QApplication app(argc, argv);
    // Records each request and answers No at once. A real box would wait for a click that never
    // comes and hold up the whole run.
    MessageBox::SetHandler([](const MessageBox::Request& request) {
        g_vecMessages.push_back(request);
        return int(MessageBox::IDNO);
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
