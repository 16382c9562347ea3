/*
 * Keeps a list of the albums that match a search text, and plays, appends or sorts them on
 * command. Text from the search box goes through OnCriteriaChanged to ApplySearch, which takes the
 * hits from Matches, hands them to the list when they differ from the last ones, and has
 * UpdateStatus write the caption. Commands from the context menu and the play key act on
 * m_dqSelection, so it is read from the list just before they run. The search keys, results and
 * album lists hold raw pointers or indexes that depend on g_mapAlbums. Refilter has to follow a
 * database load so that none of them outlives the old table.
 */
#include "views/PaneOverview.h"

#include "controls/MenuCommand.h"
#include "database/Records.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "database/DatabaseViews.h"
#include "views/PaneHost.h"
#include "core/SkinColoursQt.h"
#include "controls/Widgets.h"
#include "core/RegSettings.h"
#include "core/Services.h"
#include "core/SleeveryCore.h"
#include "views/AlbumListCtrl.h"
#include "views/BalloonTips.h"
#include "views/CaptionBar.h"
#include "views/MyEdit.h"
#include "views/PaneCommands.h"

#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace {

constexpr int CAPTION_HEIGHT = 33;
constexpr int SEARCH_HEIGHT = 30;
// Adjacent string literals are joined by the compiler, so SETTINGS_ROOT has to stay a macro that
// expands to a literal.
constexpr const char* SETTINGS_KEY = SETTINGS_ROOT "PaneOverview";
constexpr const char* MODULE = "PaneOverview";

// One runner shared by all overview panes. As a function-local static it is constructed on the
// first call, so SetMenuRunner works before any pane exists.
std::function<int(QMenu*)>& MenuRunner()
{
    static std::function<int(QMenu*)> fnRunner;
    return fnRunner;
}

using PaneCommands::BusyGuard;
using PaneCommands::FocusKeeper;
using PaneCommands::Format;
using PaneCommands::RunHostCommand;

} // namespace

void CPaneOverview::SetMenuRunner(std::function<int(QMenu*)> fnRunner)
{
    MenuRunner() = std::move(fnRunner);
}

CPaneOverview::CPaneOverview(QWidget* pParent) : CPane(pParent)
{
    setObjectName(QStringLiteral("PaneOverview"));
    hide();
    // Has to come before the children are made: the search text and the view style set on them
    // further down are read here.
    ReadSettings();

    const bool bScheme = Core().m_bSkinActive;
    m_pCaption = new CCaptionBar(this);
    m_pCaption->setObjectName(QStringLiteral("OverviewCaption"));
    if (bScheme) {
        m_pCaption->SetBackColour(SelectedBackColour());
        m_pCaption->SetTextColour(SelectedTextColour());
    }

    m_plvwDetails = new CAlbumListCtrl(this, IDC_OVERVIEW_LIST);
    m_plvwDetails->InitColumns();
    if (PaneHost().ListFont())
        m_plvwDetails->setFont(*PaneHost().ListFont());

    m_pedtCriteria = new CLabelEdit(this);
    m_pedtCriteria->setObjectName(QStringLiteral("OverviewCriteria"));
    if (!m_pedtCriteria->Create(QRect(0, 0, 0, 0), this, IDC_OVERVIEW_CRITERIA))
        AssertReport(MODULE, __LINE__, "m_pedtCriteria->GetSafeHwnd()");
    if (bScheme) {
        m_pedtCriteria->SetBackColour(SelectedBackColour());
        m_pedtCriteria->SetTextColour(SelectedTextColour());
    }
    m_pedtCriteria->SetLabel("   Search Criteria:  ");
    m_pedtCriteria->SetEditFont(m_plvwDetails->ListFont());
    // The saved text goes in before EditChanged is connected, so restoring it starts no search.
    m_pedtCriteria->SetEditText(m_strSearchCriteria);
    connect(m_pedtCriteria, &CLabelEdit::EditChanged, this, [this](int) { OnCriteriaChanged(); });

    connect(m_plvwDetails, &CAlbumListCtrl::RightClick, this, &CPaneOverview::OnListRightClick);
    connect(m_plvwDetails, &CAlbumListCtrl::DoubleClick, this, &CPaneOverview::OnListDoubleClick);
    // The key arrives without a context menu, which would otherwise have stored the selection, so
    // it is read here before the command that acts on it.
    connect(m_plvwDetails, &CAlbumListCtrl::PlayKey, this, [this](bool bAppend) {
        m_plvwDetails->GetSelectedAlbums(m_dqSelection);
        OnContextCommand(bAppend ? ID_CONTEXT_APPEND : ID_CONTEXT_PLAY);
    });
    connect(m_plvwDetails, &CAlbumListCtrl::ItemSelected, this, &CPaneOverview::OnListItemSelected);
    connect(m_plvwDetails, &CAlbumListCtrl::ListMouseMove, this,
            [this](QPoint pt) { BalloonMouseMoved(m_plvwDetails, pt, m_dwNextBalloon); });
    connect(m_plvwDetails, &CAlbumListCtrl::ListMouseWheel, this, [this](QPoint, int) { ResetBalloon(); });
    connect(m_plvwDetails, &CAlbumListCtrl::ListKeyDown, this, [this](int) { ResetBalloon(); });

    {
        RedrawLock::Guard lock(m_lockRedraw);
        m_plvwDetails->ClearItems();
    }
    // The list stays empty at this point, even when the search box shows a saved text. Refilter or
    // the first edit fills it.
    m_plvwDetails->SetView(m_nListviewStyle);
    m_plvwDetails->FocusList();
    Layout(width(), height());
    UpdateStatus(1);
    // Set last, because OnCriteriaChanged ignores edits until all children are in place.
    m_bReady = true;
}

CPaneOverview::~CPaneOverview()
{
    m_bReady = false;
}

// ---------------------------------------------------------------------------
// Settings

void CPaneOverview::ReadSettings()
{
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    // When the key cannot be selected, the initial values from the class stay in force: search box
    // shown at the top, all three fields searched, view style 3.
    if (!reg.SetKey(SETTINGS_KEY, false))
        return;
    m_bShowSearch = reg.ReadNumber("ShowSearch", 1) != 0;
    m_bSearchBoxTop = reg.ReadNumber("SearchBoxTop", 1) != 0;
    m_bSearchArtist = reg.ReadNumber("SearchArtist", 1) != 0;
    m_bSearchAlbum = reg.ReadNumber("SearchAlbum", 1) != 0;
    m_bSearchGenre = reg.ReadNumber("SearchGenre", 1) != 0;
    m_strSearchCriteria = reg.ReadString("SearchCriteria", "");
    m_nListviewStyle = reg.ReadNumber("ListviewStyle", 3, LVV_ICON, LVV_TILE);
}

void CPaneOverview::SaveSettings()
{
    // A text typed while a database worker runs is saved too, since OnCriteriaChanged stores it in
    // m_strSearchCriteria without searching.
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    if (!reg.SetKey(SETTINGS_KEY, true))
        return;
    reg.WriteFlag("ShowSearch", m_bShowSearch);
    reg.WriteFlag("SearchBoxTop", m_bSearchBoxTop);
    reg.WriteFlag("SearchArtist", m_bSearchArtist);
    reg.WriteFlag("SearchAlbum", m_bSearchAlbum);
    reg.WriteFlag("SearchGenre", m_bSearchGenre);
    reg.WriteString("SearchCriteria", m_strSearchCriteria);
    // Taken from the list and not from m_nListviewStyle, which keeps the value read at start-up
    // and does not follow SetViewStyle.
    reg.WriteNumber("ListviewStyle", m_plvwDetails->GetView());
}

// ---------------------------------------------------------------------------
// Pane operations

void CPaneOverview::OnActivate(int nShow)
{
    // The buttons belong to the main pane frame and not to this pane, so their state is set again
    // on each activation.
    PaneHost().EnableButton(ID_VIEW_ICONS, true);
    PaneHost().EnableButton(ID_VIEW_TILES, true);
    PaneHost().EnableButton(ID_FILE_SAVE, false);
    PaneHost().EnableButton(ID_VIEW_DETAILS, false);
    PaneHost().SetViewButtons(m_plvwDetails->GetView());
    m_plvwDetails->FocusList();
    CPane::OnActivate(nShow);
}

void CPaneOverview::RefreshImages(unsigned /*nFlags*/)
{
    // The rows are removed before the image lists are renewed and then put back from
    // m_dqQualified, so no new search is needed.
    m_plvwDetails->ClearItems();
    m_plvwDetails->RefreshImageLists();
    m_plvwDetails->SetAlbums(m_dqQualified);
}

// The leading :: picks the free function. Without it the name would find this two-argument member
// and the call would not compile.
void CPaneOverview::BalloonTick(QPoint ptCursor, bool bMoved)
{
    ::BalloonTick(m_plvwDetails, m_dwNextBalloon, ptCursor, bMoved);
}

int CPaneOverview::GetViewStyle()
{
    return m_plvwDetails->GetView();
}

void CPaneOverview::SetViewStyle(int nViewCode)
{
    m_plvwDetails->SetView(nViewCode);
    m_plvwDetails->FocusList();
}

// The flag bits name what to keep: 0x1 the rows, 0x4 the album data. Reset(0) drops both,
// Reset(0x4) empties just the list, and Reset(0x5) changes nothing. Reset(0x1) still empties the
// list, because rows cannot stay once the album data behind them is dropped.
void CPaneOverview::Reset(unsigned nFlags)
{
    RedrawLock::Guard lock(m_lockRedraw);
    if (!(nFlags & 0x1))
        m_plvwDetails->ClearItems();
    // These containers go together: results are indexes into the keys, and the others hold
    // pointers to albums. m_strSearchCriteria is kept, so Refilter can run the same search on the
    // next database.
    if (!(nFlags & 0x4)) {
        m_dqQualified.clear();
        m_dqSelection.clear();
        m_vecSearchKeys.clear();
        m_vecSearchResults.clear();
        m_vecAllAlbums.clear();
        m_plvwDetails->ClearItems();
    }
}

void CPaneOverview::OnPaneMessage(int nMessage)
{
    // update() only schedules a paint event, while repaint() paints before it returns. Other
    // message numbers are ignored.
    if (nMessage == WM_OVERVIEW_FOCUSLIST) {
        m_plvwDetails->FocusList();
    } else if (nMessage == WM_OVERVIEW_REPAINT) {
        update();
        repaint();
    }
}

// ---------------------------------------------------------------------------
// Layout

void CPaneOverview::resizeEvent(QResizeEvent* pEvent)
{
    CPane::resizeEvent(pEvent);
    Layout(pEvent->size().width(), pEvent->size().height());
}

// Does nothing until all three children exist, so a resize during construction is harmless. The
// search box is placed even in a pane too short for it, while the list height stops at 0.
void CPaneOverview::Layout(int cx, int cy)
{
    if (!m_pCaption || !m_plvwDetails || !m_pedtCriteria)
        return;
    FocusKeeper focus(this);
    RedrawLock::Guard lock(m_lockRedraw);
    m_pCaption->setGeometry(0, 0, cx, CAPTION_HEIGHT);
    // In a pane 400 wide and 300 high, a box at the top takes y 33 to 62 and the list starts at 63
    // with height 237. With the box at the bottom, the list starts at 33 with the same height and
    // the box at 270. Without a box the list gets 267.
    if (m_bShowSearch && m_bSearchBoxTop) {
        m_pedtCriteria->setGeometry(0, CAPTION_HEIGHT, cx, SEARCH_HEIGHT);
        m_plvwDetails->setGeometry(0, CAPTION_HEIGHT + SEARCH_HEIGHT, cx,
                                   std::max(0, cy - CAPTION_HEIGHT - SEARCH_HEIGHT));
        m_pedtCriteria->show();
    } else if (m_bShowSearch) {
        m_plvwDetails->setGeometry(0, CAPTION_HEIGHT, cx, std::max(0, cy - SEARCH_HEIGHT - CAPTION_HEIGHT));
        m_pedtCriteria->setGeometry(0, cy - SEARCH_HEIGHT, cx, SEARCH_HEIGHT);
        m_pedtCriteria->show();
    } else {
        m_pedtCriteria->hide();
        m_plvwDetails->setGeometry(0, CAPTION_HEIGHT, cx, std::max(0, cy - CAPTION_HEIGHT));
    }
    m_pCaption->update();
    m_pedtCriteria->update();
    m_plvwDetails->update();
}

// ---------------------------------------------------------------------------
// Search and status

void CPaneOverview::BuildSearchKeys()
{
    // Results go first, since their indexes would point at the wrong keys after a rebuild. Names
    // are lower-cased once here and the search text once per search, which makes the comparison
    // ignore case. An album without an artist gets an empty string, which no non-empty text
    // matches.
    m_vecSearchResults.clear();
    m_vecSearchKeys.clear();
    m_vecSearchKeys.reserve(g_mapAlbums.size());
    for (auto& [lId, pAlbum] : g_mapAlbums) {
        SearchKey key;
        key.pAlbum = pAlbum.get();
        key.strArtist = pAlbum->m_pArtist ? Text::ToLower(pAlbum->m_pArtist->m_strName) : std::string();
        key.strAlbum = Text::ToLower(pAlbum->m_strName);
        key.strGenre = Text::ToLower(pAlbum->m_strGenre);
        m_vecSearchKeys.push_back(std::move(key));
    }
}

void CPaneOverview::Refilter()
{
    // Made again by the next search that has a text.
    m_vecSearchKeys.clear();
    // clear() keeps the capacity, so this asks for the memory back. ApplySearch notices stale keys
    // by the table size alone: if 500 albums are replaced by 500 others, the sizes agree and the
    // old pointers would be used. Dropping the keys and the album list here covers that case.
    m_vecSearchKeys.shrink_to_fit();
    m_vecSearchResults.clear();
    m_vecAllAlbums.clear();
    ApplySearch(m_strSearchCriteria);
}

// Returns indexes into m_vecSearchKeys in ascending order, so hits keep the order of the keys. The
// keys must be current before the call. The reference points into m_vecSearchResults and holds
// only until the next call or until the results are cleared.
const std::vector<std::uint32_t>& CPaneOverview::Matches(const std::string& strLower)
{
    // One bit per searched field: artist and genre without album give 1 + 4 = 5. Results found
    // with other fields are of no use, as switching a field on can add albums that a kept result
    // lacks.
    const unsigned nFlags = (m_bSearchArtist ? 1u : 0u) | (m_bSearchAlbum ? 2u : 0u) | (m_bSearchGenre ? 4u : 0u);
    if (nFlags != m_nResultFlags) {
        m_vecSearchResults.clear();
        m_nResultFlags = nFlags;
    }
    // A text seen lately: its result moves to the end, the newest.
    for (std::size_t i = 0; i < m_vecSearchResults.size(); ++i) {
        if (m_vecSearchResults[i].strLower == strLower) {
            // With kept texts ab, abc, x and a hit on ab, the rotation leaves abc, x, ab. The
            // order of the others does not change.
            std::rotate(m_vecSearchResults.begin() + static_cast<std::ptrdiff_t>(i),
                        m_vecSearchResults.begin() + static_cast<std::ptrdiff_t>(i) + 1, m_vecSearchResults.end());
            return m_vecSearchResults.back().vecMatches;
        }
    }
    // Every album that matches the text matches each part of it: the
    // smallest result of a text within this one holds them all.
    const SearchResult* pWider = nullptr;
    // The shorter text may sit anywhere, not just at the start. For "blue" with kept results "b"
    // (300 albums), "lu" (40) and "red" (10), "lu" is chosen and 40 keys are tested. "red" is not
    // part of the text, so its smaller result does not count.
    for (const SearchResult& result : m_vecSearchResults)
        if (strLower.find(result.strLower) != std::string::npos &&
            (!pWider || result.vecMatches.size() < pWider->vecMatches.size()))
            pWider = &result;
    auto matches = [&](const SearchKey& key) {
        return (m_bSearchArtist && key.strArtist.find(strLower) != std::string::npos) ||
               (m_bSearchAlbum && key.strAlbum.find(strLower) != std::string::npos) ||
               (m_bSearchGenre && key.strGenre.find(strLower) != std::string::npos);
    };
    // Built outside the vector, because pWider points into it: erasing or appending before the
    // loop has finished could leave that pointer invalid.
    SearchResult result;
    result.strLower = strLower;
    if (pWider) {
        for (std::uint32_t i : pWider->vecMatches)
            if (matches(m_vecSearchKeys[i]))
                result.vecMatches.push_back(i);
    } else {
        for (std::size_t i = 0; i < m_vecSearchKeys.size(); ++i)
            if (matches(m_vecSearchKeys[i]))
                result.vecMatches.push_back(static_cast<std::uint32_t>(i));
    }
    constexpr std::size_t KEPT_RESULTS = 32;
    // Hits move to the end, so the front entry is the one unused for longest. The 33rd different
    // text pushes it out.
    if (m_vecSearchResults.size() >= KEPT_RESULTS)
        m_vecSearchResults.erase(m_vecSearchResults.begin());
    m_vecSearchResults.push_back(std::move(result));
    return m_vecSearchResults.back().vecMatches;
}

// Reads g_mapAlbums without asking whether a worker is writing it, so callers must make sure that
// none is; OnCriteriaChanged does. A non-empty text with all three search fields off matches
// nothing and empties the list.
void CPaneOverview::ApplySearch(const std::string& strText)
{
    std::deque<CAlbum*> dqNew;
    if (strText.empty()) {
        // Every album: no keys needed, so a library that is never searched
        // never holds them. The table's nodes lie all over the heap; the
        // list of them is walked once per load.
        if (m_vecAllAlbums.size() != g_mapAlbums.size()) {
            m_vecAllAlbums.clear();
            m_vecAllAlbums.reserve(g_mapAlbums.size());
            for (auto& [lId, pAlbum] : g_mapAlbums)
                m_vecAllAlbums.push_back(pAlbum.get());
        }
        dqNew.assign(m_vecAllAlbums.begin(), m_vecAllAlbums.end());
    } else if (m_bSearchArtist || m_bSearchAlbum || m_bSearchGenre) {
        // Names never change while a database is loaded; the keys are made
        // once per load (a different table size means they are stale).
        if (m_vecSearchKeys.size() != g_mapAlbums.size())
            BuildSearchKeys();
        for (std::uint32_t i : Matches(Text::ToLower(strText)))
            dqNew.push_back(m_vecSearchKeys[i].pAlbum);
    }
    // Compares the album pointers in order. Another typed letter that rules out no album leaves
    // the rows as they are and costs no refill.
    if (dqNew != m_dqQualified) {
        m_dqQualified = std::move(dqNew);
        m_plvwDetails->SetAlbums(m_dqQualified);
    }
    UpdateStatus(1);
    // Refilter passes this very member as strText. The assignment is then to itself, which
    // std::string allows.
    m_strSearchCriteria = strText;
}

// Also refreshes m_dqSelection from the list. nPosition counts from 1 and is used only when
// exactly one album is selected. With 40 hits in a library of 500, the caption reads "Qualified
// Albums: 40 out of 500" for no selection, and "Multiple Selection: 2 of 40" for two selected
// albums.
void CPaneOverview::UpdateStatus(long nPosition)
{
    m_plvwDetails->GetSelectedAlbums(m_dqSelection);
    const long q = static_cast<long>(m_dqQualified.size());
    const long n = static_cast<long>(g_mapAlbums.size());
    std::string strText;
    if (m_dqSelection.size() >= 2)
        strText = Format("Multiple Selection: %ld of %ld", static_cast<long>(m_dqSelection.size()), q);
    else if (m_dqSelection.size() == 1)
        strText = Format("%s - %ld of %ld", Text::Shown(m_dqSelection.front()->m_strName).c_str(), nPosition, q);
    else if (q > 0)
        strText = Format("Qualified Albums: %ld out of %ld", q, n);
    else
        strText = "Nothing Qualified";
    m_pCaption->SetText(strText);
}

void CPaneOverview::OnCriteriaChanged()
{
    if (!m_bReady)
        return;
    ResetBalloon();
    // While a database is built or loaded its tables are being written;
    // the text waits for the Refilter that ends the load.
    if (PaneHost().DatabaseWorkerActive()) {
        m_strSearchCriteria = m_pedtCriteria->GetEditText();
        return;
    }
    ApplySearch(m_pedtCriteria->GetEditText());
}

void CPaneOverview::ResetBalloon()
{
    ::ResetBalloon(m_plvwDetails, m_dwNextBalloon);
}

// ---------------------------------------------------------------------------
// List notifications and the context menu

void CPaneOverview::OnListItemSelected(int nIndex)
{
    m_plvwDetails->EnsureVisible(nIndex);
    // Rows count from 0 and the caption from 1, so row 4 is shown as 5.
    UpdateStatus(nIndex + 1);
}

void CPaneOverview::OnListRightClick(QPoint ptList)
{
    const int nIndex = m_plvwDetails->HitTest(ptList);
    // A click beside the rows has no album to act on, so no menu opens.
    if (nIndex < 0)
        return;
    ShowContextMenu(m_plvwDetails->GetAlbumAt(nIndex), ptList);
}

void CPaneOverview::OnListDoubleClick(QPoint ptList)
{
    const int nIndex = m_plvwDetails->HitTest(ptList);
    if (nIndex < 0)
        return;
    CAlbum* pAlbum = m_plvwDetails->GetAlbumAt(nIndex);
    // Plays the album under the pointer whatever the selection holds: not appended, and started at
    // once.
    RunHostCommand([pAlbum] { PaneHost().PlayAlbum(pAlbum, 0, false, true); });
    // Queued, so the repaint runs from the event loop after this click has been handled. With the
    // pane as context object, Qt drops the call if the pane is destroyed first.
    QMetaObject::invokeMethod(this, [this] { OnPaneMessage(WM_OVERVIEW_REPAINT); }, Qt::QueuedConnection);
}

// pAlbum only supplies the label; the commands use the selection stored here. With one album
// selected the entry reads "Play: " and its name, with three it reads "Play: All". A null pAlbum
// gives an empty name.
QMenu* CPaneOverview::BuildContextMenu(CAlbum* pAlbum)
{
    m_plvwDetails->GetSelectedAlbums(m_dqSelection);
    const std::size_t s = m_dqSelection.size();
    const std::string strLabel = s < 2 ? (pAlbum ? pAlbum->m_strName : std::string()) : std::string("All");

    auto* pMenu = new QMenu(this);
    pMenu->setObjectName(QStringLiteral("OverviewContextMenu"));
    auto add = [pMenu](const std::string& strText, int nId) {
        QAction* pAction = pMenu->addAction(QString::fromStdString(strText));
        pAction->setData(nId);
        return pAction;
    };
    add("Play: " + strLabel, ID_CONTEXT_PLAY);
    add("Append To Playlist: " + strLabel, ID_CONTEXT_APPEND);
    BuildSortByMenu(m_plvwDetails->ColumnHeadings(), m_plvwDetails->m_nSortColumn, pMenu,
                                   ID_CONTEXT_SORTBY);
    pMenu->addSeparator();
    // A folder can be opened for one album at a time, so two or more selected albums disable the
    // entry.
    add("Go To Directory", ID_CONTEXT_GOTODIR)->setEnabled(s <= 1);
    return pMenu;
}

void CPaneOverview::ShowContextMenu(CAlbum* pAlbum, QPoint ptList)
{
    QMenu* pMenu = BuildContextMenu(pAlbum);
    const int nCommand =
        ChooseMenuCommand(pMenu, MenuRunner(), [this, ptList] { return m_plvwDetails->mapToGlobal(ptList); });
    // The choice is a plain number by now, so the menu can go before the command runs. The range
    // check below filters out 0, the answer when nothing was chosen.
    delete pMenu;
    if (nCommand >= ID_CONTEXT_FIRST && nCommand <= ID_CONTEXT_LAST)
        OnContextCommand(nCommand);
}

// Works on m_dqSelection as it stands, so the caller must have filled it: BuildContextMenu does
// for the menu, the PlayKey handler for the keyboard.
void CPaneOverview::OnContextCommand(int nCommand)
{
    BusyGuard busy;
    // The column is carried in the id: 10903 sorts by column 3. The range ends at 10920, well
    // below the other commands, which begin at 10996.
    if (nCommand >= ID_CONTEXT_SORTBY && nCommand <= ID_CONTEXT_SORTBY + 20) {
        m_plvwDetails->SortByColumn(nCommand - ID_CONTEXT_SORTBY);
        return;
    }
    switch (nCommand) {
    case ID_CONTEXT_GOTODIR:
        // front() on an empty deque is undefined, so an empty selection is reported and ends here.
        // Append needs no such test, as its loop then does nothing.
        if (m_dqSelection.empty()) {
            AssertReport(MODULE, __LINE__, "!m_dqSelection.empty()");
            break;
        }
        PaneCommands::GoToAlbumFolder(m_dqSelection.front()->m_strAlbumPath);
        break;
    case ID_CONTEXT_APPEND:
        RunHostCommand([this] {
            for (CAlbum* pAlbum : m_dqSelection)
                PaneHost().PlayAlbum(pAlbum, 0, true, false);
        });
        break;
    case ID_CONTEXT_PLAY:
        if (m_dqSelection.empty()) {
            AssertReport(MODULE, __LINE__, "!m_dqSelection.empty()");
            break;
        }
        // For albums A, B and C, A is sent with append off and start on, then B and C with append
        // on and start off. The later albums thus join the list that A began without restarting
        // playback.
        RunHostCommand([this] {
            bool bFirst = true;
            for (CAlbum* pAlbum : m_dqSelection) {
                PaneHost().PlayAlbum(pAlbum, 0, !bFirst, bFirst);
                bFirst = false;
            }
        });
        OnPaneMessage(WM_OVERVIEW_FOCUSLIST);
        break;
    default:
        break;
    }
}
