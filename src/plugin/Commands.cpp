/*
 * Builds a fresh table of commands on each call and uses it in two ways: copied out as plain
 * records for the shell's menus, or searched by id to run one entry. Each entry pairs its record
 * with closures that ask the live frame and panes, so the table itself keeps no state between
 * calls. Some closures go through Main().PaneMain() untested, so both entry points look for the
 * frame before calling them. The random album command picks from the same list that its enabled
 * test looks at.
 */
#include "plugin/Commands.h"

#include "artwork/ArtworkLists.h"
#include "plugin/PaneMain.h"
#include "plugin/PluginLinks.h"
#include "plugin/SleeveryMain.h"
#include "database/Records.h"
#include "views/AlbumListCtrl.h"
#include "views/MyEdit.h"
#include "views/PaneAlbumDetails.h"
#include "views/PaneOverview.h"

#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

#include <functional>

namespace {

// In the table, def carries only the fixed parts; PluginCommands fills bEnabled, bCheckable and
// bChecked from the closures.
struct Command {
    ShellCommand def;
    std::function<bool()> fnEnabled;
    // Left empty for a command that cannot be checked: PluginCommands derives bCheckable from
    // whether it is set.
    std::function<int()> fnChecked;  // -1: not checkable
    std::function<bool()> fnRun;
};

// Part of every command's enabled test, so disabling the frame through
// CDatabaseGuiViews::EnableMainWindow turns all of them off together.
bool FrameEnabled()
{
    CPaneMain* pFrame = Main().PaneMain();
    return pFrame && pFrame->isEnabled();
}

// Null when the pane is not there or is of another type, so callers test the result.
CPaneOverview* Overview()
{
    return dynamic_cast<CPaneOverview*>(Main().m_pPaneOverview);
}

// Ties a command to a button of the frame, whose own state and handler then serve the menu too.
// The closures outlive this call and so hold the button id by value. fnRun reports true whatever
// OnCommand did: S_OK means only that the command was passed on.
Command Button(const char* szId, const char* szMenu, const char* szText, const char* szShortcut, int nButton,
               bool bCheckable = false, bool bSeparatorBefore = false)
{
    Command c;
    c.def.strId = szId;
    c.def.strMenu = szMenu;
    c.def.strText = szText;
    c.def.strShortcut = szShortcut;
    c.def.bSeparatorBefore = bSeparatorBefore;
    c.fnEnabled = [nButton] { return FrameEnabled() && Main().PaneMain()->IsButtonEnabled(nButton); };
    if (bCheckable)
        c.fnChecked = [nButton] { return Main().PaneMain()->IsButtonChecked(nButton) ? 1 : 0; };
    c.fnRun = [nButton] {
        Main().PaneMain()->OnCommand(nButton);
        return true;
    };
    return c;
}

// The texts of the thumbnail sizes with a mnemonic each of its own.
constexpr const char* SIZE_TEXTS[IMAGE_SIZE_COUNT] = {"&75x75",   "&100x100", "12&5x125", "150x15&0",
                                                      "175&x175", "&200x200", "&Custom"};

struct GoTo {
    const char* szText;
    std::int32_t nKey;
};
constexpr GoTo GOTO_ITEMS[3] = {{"&Overview", PANE_OVERVIEW}, {"Album &Details", PANE_DETAILS}, {"Activity &Log", PANE_LOG}};

// The order of the pushes is the menu order, and ids must stay unique because RunPluginCommand
// stops at the first match.
std::vector<Command> Commands()
{
    std::vector<Command> vec;
    vec.push_back(Button(CMD_NEW_DATABASE, "&File", "&New Database...", "Ctrl+N", ID_FILE_NEW));
    vec.push_back(Button(CMD_OPEN_DATABASE, "&File", "&Open Database...", "Ctrl+O", ID_FILE_OPEN));
    vec.push_back(Button(CMD_UPDATE_DATABASE, "&File", "&Update Database", "F5", ID_FILE_UPDATE));
    // F5 belongs to the toolbar's button, which works without the shell too.
    vec.back().def.bKeyInPlugin = true;
    vec.push_back(Button(CMD_SAVE_LIST, "&File", "&Save List...", "Ctrl+S", ID_FILE_SAVE, false, true));

    vec.push_back(Button("view.icons", "&View", "&Icons", "", ID_VIEW_ICONS, true));
    vec.push_back(Button("view.tiles", "&View", "&Tiles", "", ID_VIEW_TILES, true));
    vec.push_back(Button("view.details", "&View", "&Details", "", ID_VIEW_DETAILS, true));
    // One index serves the size data, the texts and the combo box, so all three must keep the same
    // order: i = 0 is "&75x75" and selects entry 0.
    for (int i = 0; i < IMAGE_SIZE_COUNT; ++i) {
        Command c;
        c.def.strId = "view.size." + std::to_string(IMAGE_SIZE_DATA[i]);
        c.def.strMenu = "&View/Icon Image &Size";
        c.def.strText = SIZE_TEXTS[i];
        c.def.bSeparatorBefore = i == 0;
        c.fnEnabled = [] { return FrameEnabled() && Main().PaneMain()->m_pcboImageSize->isEnabled(); };
        c.fnChecked = [i] { return Main().PaneMain()->m_pcboImageSize->currentIndex() == i ? 1 : 0; };
        c.fnRun = [i] {
            Main().PaneMain()->m_pcboImageSize->setCurrentIndex(i);
            return true;
        };
        vec.push_back(std::move(c));
    }
    for (const GoTo& item : GOTO_ITEMS) {
        Command c;
        // A key other than the first two gets "log", so a further entry in GOTO_ITEMS needs its
        // own branch here to keep ids unique.
        c.def.strId = std::string("view.goto.") + (item.nKey == PANE_OVERVIEW ? "overview"
                                                   : item.nKey == PANE_DETAILS ? "details"
                                                                               : "log");
        c.def.strMenu = "&View/&Go To";
        c.def.strText = item.szText;
        const std::int32_t nKey = item.nKey;
        c.fnEnabled = [] { return FrameEnabled(); };
        // Without the first test, no current pane and a missing target pane would be two equal
        // nulls and show as checked.
        c.fnChecked = [nKey] { return Main().m_pCurrentPane && Main().m_pCurrentPane == Main().GetPane(nKey) ? 1 : 0; };
        c.fnRun = [nKey] {
            Main().SwitchPane(nKey);
            return true;
        };
        vec.push_back(std::move(c));
    }
    {
        Command c;
        c.def.strId = CMD_SEARCH;
        c.def.strMenu = "&View";
        c.def.strText = "Searc&h Albums";
        c.def.strShortcut = "Ctrl+F";
        c.def.bSeparatorBefore = true;
        c.fnEnabled = [] {
            CPaneOverview* pOverview = Overview();
            return FrameEnabled() && pOverview && pOverview->m_pedtCriteria && pOverview->m_bShowSearch;
        };
        c.fnRun = [] {
            CPaneOverview* pOverview = Overview();
            if (!pOverview || !pOverview->m_pedtCriteria)
                return false;
            // The pane comes into view before its field takes the focus; selecting the old text
            // lets typing replace it.
            Main().SwitchPane(PANE_OVERVIEW);
            QLineEdit* pEdit = pOverview->m_pedtCriteria->Edit();
            pEdit->setFocus(Qt::ShortcutFocusReason);
            pEdit->selectAll();
            return true;
        };
        vec.push_back(std::move(c));
    }
    {
        Command c;
        c.def.strId = CMD_PLAY_RANDOM_ALBUM;
        c.def.strMenu = "&Playback";
        c.def.strText = "Play &Random Album";
        c.def.bSeparatorBefore = true;
        c.fnEnabled = [] {
            CAlbumListCtrl* pList = ShownAlbumList();
            return FrameEnabled() && !PluginBusy() && pList && pList->GetItemCount() > 0;
        };
        c.fnRun = [] { return PlayRandomAlbum(); };
        vec.push_back(std::move(c));
    }
    vec.push_back(Button(CMD_OPTIONS, "&Settings", "&Options...", "Ctrl+,", ID_OPTIONS));
    vec.push_back(Button(CMD_ABOUT, "&Help", "&About Sleevery", "", ID_APP_ABOUT, false, true));
    return vec;
}

} // namespace

std::vector<ShellCommand> PluginCommands()
{
    std::vector<ShellCommand> vec;
    const bool bFrame = Main().PaneMain() != nullptr;
    for (Command& c : Commands()) {
        // Moving the record out leaves the closures usable, since they capture plain values and
        // nothing of def.
        ShellCommand def = std::move(c.def);
        def.bEnabled = bFrame && c.fnEnabled && c.fnEnabled();
        def.bCheckable = static_cast<bool>(c.fnChecked);
        // The frame test must come first, as the check closures of the buttons and sizes
        // dereference the frame.
        def.bChecked = bFrame && def.bCheckable && c.fnChecked() == 1;
        vec.push_back(std::move(def));
    }
    return vec;
}

HRESULT RunPluginCommand(const std::string& strId)
{
    if (!Main().PaneMain())
        return S_FALSE;
    for (Command& c : Commands()) {
        if (c.def.strId != strId)
            continue;
        // The state is asked again here because it may have changed since the shell last listed
        // the commands.
        if (!c.fnEnabled || !c.fnEnabled())
            return S_FALSE;
        return c.fnRun() ? S_OK : S_FALSE;
    }
    return S_FALSE;
}

CAlbumListCtrl* ShownAlbumList()
{
    if (auto* pDetails = dynamic_cast<CPaneAlbumDetails*>(Main().m_pCurrentPane))
        if (pDetails->m_plvwDetails && pDetails->m_plvwDetails->GetItemCount() > 0)
            return pDetails->m_plvwDetails;
    CPaneOverview* pOverview = Overview();
    return pOverview ? pOverview->m_plvwDetails : nullptr;
}

int PickRandomAlbum(int nCount, int nExcluded, std::mt19937& rng)
{
    if (nCount <= 0)
        return -1;
    // A lone entry is returned even when it is the excluded one; the draw further down would
    // otherwise get the invalid range 0 to -1.
    if (nCount == 1)
        return 0;
    if (nExcluded < 0 || nExcluded >= nCount)
        return std::uniform_int_distribution<int>(0, nCount - 1)(rng);
    // One of the others, each as likely: draw among nCount - 1 and step
    // over the excluded one.
    const int n = std::uniform_int_distribution<int>(0, nCount - 2)(rng);
    // With 5 entries and 2 excluded, n runs from 0 to 3: 0 and 1 stay, 2 becomes 3 and 3 becomes
    // 4.
    return n >= nExcluded ? n + 1 : n;
}

// Seeded once, on first use; the reference lets a caller reseed the one generator that later draws
// continue from.
std::mt19937& RandomAlbumGenerator()
{
    static std::mt19937 s_rng{std::random_device{}()};
    return s_rng;
}

bool PlayRandomAlbum()
{
    CAlbumListCtrl* pList = ShownAlbumList();
    // Tested here as well, for callers that do not come through the command's enabled test.
    if (!pList || PluginBusy())
        return false;
    const int nCount = pList->GetItemCount();
    int nExcluded = -1;
    // A last played id of 0 skips the search and excludes nothing. The album is matched by id, and
    // rows without an album are passed over.
    for (int i = 0; i < nCount && Main().m_lLastPlayedAlbum; ++i)
        if (const CAlbum* pAlbum = pList->GetAlbumAt(i); pAlbum && pAlbum->m_lId == Main().m_lLastPlayedAlbum) {
            nExcluded = i;
            break;
        }
    const int nPick = PickRandomAlbum(nCount, nExcluded, RandomAlbumGenerator());
    CAlbum* pAlbum = nPick >= 0 ? pList->GetAlbumAt(nPick) : nullptr;
    // Covers both an empty list and a picked row that has no album; RunPluginCommand turns the
    // false into S_FALSE.
    if (!pAlbum)
        return false;
    Main().PlayAlbum(pAlbum, 0, false, true);
    return true;
}
