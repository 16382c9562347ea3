// The Options sheet: values, the sheet itself and what OK does.

#include "dialogs/Options.h"

#include "database/Database.h"
#include "dialogs/OptionsLinks.h"
#include "dialogs/WizardNewDatabase.h"
#include "platform/Text.h"
#include "artwork/ArtworkLists.h"
#include "views/PaneHost.h"
#include "core/Services.h"
#include "controls/Widgets.h"
#include "core/SleeveryCore.h"
#include "database/DatabaseViews.h"
#include "views/AlbumListCtrl.h"
#include "views/PaneOverview.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// The tile's picture, which the Tile View page leaves out of the width.
constexpr int TILE_PICTURE_WIDTH = 64;

// Holds the one installed set of effects and gives it by reference, so that SetOptionsEffects can
// replace it in place. Other files read the same object through OptionsEffects, which lets them
// call the effects but not change them.
COptionsEffects& Effects()
{
    // A function-local static is built on the first call, so the defaults are there for whoever
    // asks first and the order in which files initialise their statics does not matter.
    static COptionsEffects s_effects = DefaultOptionsEffects();
    return s_effects;
}

// Looks the pane up on each call and keeps no pointer to it. dynamic_cast gives null both for a
// missing pane and for a pane of another class, so the callers test the result before they touch a
// member.
CPaneOverview* Overview()
{
    return dynamic_cast<CPaneOverview*>(PaneHost().GetPane(PANE_OVERVIEW));
}

} // namespace

// ---------------------------------------------------------------------------
// Values

COptionsValues OptionsValuesFromSettings()
{
    // Members that are not assigned below keep the initialisers of COptionsValues. That matters
    // for the five search values, which are filled only when an overview pane exists.
    const CSleeveryCore& core = Core();
    COptionsValues v;
    v.m_bLoadLastAtStartup = DatabaseSettings().m_bLoadLastAtStartup;
    v.m_bSupportSkinning = core.m_bSupportSkinning;
    v.m_bSortTracksByLocation = core.m_bSortTracksByLocation;
    v.m_bDisableNotes = core.m_bDisableNotes;
    v.m_bMoveThe = core.m_bMoveThe;
    v.m_strArtistFirstNames = core.m_strArtistFirstNames;

    const CArtworkSettings& art = ArtworkSettings();
    v.m_bBackgroundLoading = art.m_bBackgroundLoading;
    // A number shown in an edit travels as text and is parsed again by ApplyOptionsValues: 120
    // becomes "120" here and 120 again on OK.
    v.m_strCustomHeight = std::to_string(art.m_nCustomHeight);
    v.m_strCustomWidth = std::to_string(art.m_nCustomWidth);
    v.m_strDefaultImage = art.m_strDefaultImage;
    v.m_nThumbnailCacheMB = art.m_nThumbnailCacheMB;

    const CBalloonOptionValues balloon = GetBalloonOptionValues();
    v.m_bBalloonEnabled = balloon.m_bEnabled;
    v.m_strBalloonDelay = std::to_string(balloon.m_nDelay);
    v.m_strHeadingTokens = balloon.m_strHeadingTokens;
    v.m_strTrackTokens = balloon.m_strTrackTokens;
    v.m_bBalloonShowArtwork = balloon.m_bShowArtwork;
    v.m_strBalloonWidth = std::to_string(balloon.m_nWidth);
    v.m_strBalloonHeight = std::to_string(balloon.m_nHeight);

    const CHooksOptionValues hooks = GetHooksOptionValues();
    v.m_bEnableMM = hooks.m_bEnableMM;
    v.m_bEnableHK = hooks.m_bEnableHK;
    v.m_strHotKey1Tokens = hooks.m_strHotKey1Tokens;
    v.m_strHotKey2Tokens = hooks.m_strHotKey2Tokens;

    v.m_nIconCaptionHeight = core.m_nIconCaptionHeight;
    v.m_bIconCaptionCentred = core.m_bIconCaptionCentred;
    v.m_strIconViewTokens = core.m_strIconViewTokens;

    // The search values live in the overview pane and not in the core, so an effect fetches them.
    // Its result is not needed here: without a pane v keeps its initial true for all five, and
    // fnWriteOverview stores nothing later.
    if (const COptionsEffects& fx = OptionsEffects(); fx.fnReadOverview)
        fx.fnReadOverview(v);

    // The stored width counts the picture and the page's width does not: a stored 364 is shown as
    // 300. ApplyOptionsValues adds the same constant back, so the two places must stay in step.
    v.m_nTileWidth = core.m_nTileWidth - TILE_PICTURE_WIDTH;
    v.m_strTileViewTokens = core.m_strTileViewTokens;
    return v;
}

// The lambdas capture nothing and look up the panes and the main window only when they run. The
// set can therefore be built before any of those exist.
COptionsEffects DefaultOptionsEffects()
{
    COptionsEffects fx;
    fx.fnStopBackgroundLoading = [] { StopBackgroundLoading(); };
    fx.fnApplyArtworkOptions = [] { ApplyArtworkOptions(); };
    fx.fnClearThumbnailCache = [] { ClearThumbnailCache(); };
    // findChildren searches at any depth, so a list nested deep inside a pane is found too. A
    // missing pane is passed over and the result may be empty. The pointers are borrowed from the
    // panes: use them at once and do not keep them.
    fx.fnAlbumLists = [] {
        std::vector<CAlbumListCtrl*> vecLists;
        for (CPane* pPane : {PaneHost().GetPane(PANE_OVERVIEW), PaneHost().GetPane(PANE_ALBUMDETAILS)}) {
            if (!pPane)
                continue;
            for (CAlbumListCtrl* pList : pPane->findChildren<CAlbumListCtrl*>())
                vecLists.push_back(pList);
        }
        return vecLists;
    };
    // False means that there was no overview pane and v was left as it came.
    fx.fnReadOverview = [](COptionsValues& v) {
        CPaneOverview* pPane = Overview();
        if (!pPane)
            return false;
        v.m_bShowSearch = pPane->m_bShowSearch;
        v.m_bSearchBoxTop = pPane->m_bSearchBoxTop;
        v.m_bSearchArtist = pPane->m_bSearchArtist;
        v.m_bSearchAlbum = pPane->m_bSearchAlbum;
        v.m_bSearchGenre = pPane->m_bSearchGenre;
        return true;
    };
    // The values are stored before the event is sent, since the pane is to lay itself out by the
    // new ones.
    fx.fnWriteOverview = [](const COptionsValues& v) {
        CPaneOverview* pPane = Overview();
        if (!pPane)
            return;
        pPane->m_bShowSearch = v.m_bShowSearch;
        pPane->m_bSearchBoxTop = v.m_bSearchBoxTop;
        pPane->m_bSearchArtist = v.m_bSearchArtist;
        pPane->m_bSearchAlbum = v.m_bSearchAlbum;
        pPane->m_bSearchGenre = v.m_bSearchGenre;
        // The pane lays itself out again at its current size.
        QResizeEvent event(pPane->size(), pPane->size());
        // sendEvent delivers before it returns, which is why an event on the stack will do;
        // postEvent would need one on the heap. Old and new size are equal, so the pane itself
        // does not change size.
        QApplication::sendEvent(pPane, &event);
    };
    fx.fnRepaintMain = [] {
        // There may be no main window. window() widens the repaint from g_hwndMain to the
        // top-level window around it, and update() only queues it for the event loop.
        if (g_hwndMain)
            g_hwndMain->window()->update();
    };
    return fx;
}

// A test replaces one effect, leaves the others empty and later passes the returned set in again
// to restore everything. Because empty members are filled from the defaults, every member is
// callable afterwards. To switch an effect off, pass a function that does nothing.
COptionsEffects SetOptionsEffects(COptionsEffects effects)
{
    // Copied before the assignment at the end, which overwrites the only instance.
    COptionsEffects previous = Effects();
    const COptionsEffects defaults = DefaultOptionsEffects();
    if (!effects.fnStopBackgroundLoading)
        effects.fnStopBackgroundLoading = defaults.fnStopBackgroundLoading;
    if (!effects.fnApplyArtworkOptions)
        effects.fnApplyArtworkOptions = defaults.fnApplyArtworkOptions;
    if (!effects.fnClearThumbnailCache)
        effects.fnClearThumbnailCache = defaults.fnClearThumbnailCache;
    if (!effects.fnAlbumLists)
        effects.fnAlbumLists = defaults.fnAlbumLists;
    if (!effects.fnReadOverview)
        effects.fnReadOverview = defaults.fnReadOverview;
    if (!effects.fnWriteOverview)
        effects.fnWriteOverview = defaults.fnWriteOverview;
    if (!effects.fnRepaintMain)
        effects.fnRepaintMain = defaults.fnRepaintMain;
    // The assignment keeps the object and changes its contents, so a reference taken earlier from
    // OptionsEffects stays valid but now shows the new set.
    Effects() = std::move(effects);
    return previous;
}

const COptionsEffects& OptionsEffects()
{
    return Effects();
}

// Both ends belong to the range, as COptionsCaptionPage::Validate accepts them: 50 and 300 give
// "Please enter an integer between 50 and 300."
std::string RangeMessage(int nMin, int nMax)
{
    return "Please enter an integer between " + std::to_string(nMin) + " and " + std::to_string(nMax) + ".";
}

// Where a change needs more than a store, the new value is compared with the live one first, the
// answer goes into a flag, and the work follows after the stores so that it meets the new values.
// Moving a store above its comparison would hide the change. Nothing here checks ranges; that is
// done by the pages' Validate before OK saves.
void ApplyOptionsValues(const COptionsValues& v)
{
    const COptionsEffects& fx = OptionsEffects();
    CSleeveryCore& core = Core();

    // 1. General, Artist, Hooks and Database values as they are.
    DatabaseSettings().m_bLoadLastAtStartup = v.m_bLoadLastAtStartup;
    core.m_bSupportSkinning = v.m_bSupportSkinning;
    core.m_bSortTracksByLocation = v.m_bSortTracksByLocation;
    core.m_bDisableNotes = v.m_bDisableNotes;
    core.m_bMoveThe = v.m_bMoveThe;
    core.m_strArtistFirstNames = v.m_strArtistFirstNames;
    // Starting from the current values means that a member added to the struct later keeps its
    // live setting until it is assigned here.
    CHooksOptionValues hooks = GetHooksOptionValues();
    hooks.m_bEnableMM = v.m_bEnableMM;
    hooks.m_bEnableHK = v.m_bEnableHK;
    hooks.m_strHotKey1Tokens = v.m_strHotKey1Tokens;
    hooks.m_strHotKey2Tokens = v.m_strHotKey2Tokens;
    SetHooksOptionValues(hooks);

    // 2. The overview's search values and layout.
    if (fx.fnWriteOverview)
        fx.fnWriteOverview(v);

    // 3. Artwork.
    bool bImageChange = false;
    // This is a reference to the live settings, so the comparison below has to come before the
    // four assignments, or nothing would ever differ. Background loading is stored but does not
    // count as an image change.
    CArtworkSettings& art = ArtworkSettings();
    // Parsed once for both uses. The numbers are compared and not the texts, so only a really
    // different size makes the image lists again.
    const std::int32_t nCustomHeight = ParseDecimalPrefix(v.m_strCustomHeight);
    const std::int32_t nCustomWidth = ParseDecimalPrefix(v.m_strCustomWidth);
    // A path that differs only in upper and lower case is not taken for a new image, though the
    // new spelling is still stored. The flag is only ever raised: the balloon step may raise it
    // too, and step 6 then acts once for all of them.
    if (!Text::EqualsNoCase(art.m_strDefaultImage, v.m_strDefaultImage) || art.m_nCustomHeight != nCustomHeight ||
        art.m_nCustomWidth != nCustomWidth)
        bImageChange = true;
    art.m_bBackgroundLoading = v.m_bBackgroundLoading;
    art.m_nCustomHeight = nCustomHeight;
    art.m_nCustomWidth = nCustomWidth;
    art.m_strDefaultImage = v.m_strDefaultImage;
    // A smaller limit trims the cache now, not at the next store.
    if (art.m_nThumbnailCacheMB != v.m_nThumbnailCacheMB)
        SetThumbnailCacheSize(v.m_nThumbnailCacheMB);

    // 4. Balloons.
    CBalloonOptionValues balloon = GetBalloonOptionValues();
    // The artwork lists also make the balloon list, so switching balloons or their pictures, or a
    // new picture size, counts as an image change. A width going from 64 to 80 rebuilds the lists;
    // a delay going from 2000 to 500, or a new token text, is only stored.
    if (balloon.m_bEnabled != v.m_bBalloonEnabled)
        bImageChange = true;
    else if (balloon.m_bShowArtwork != v.m_bBalloonShowArtwork)
        bImageChange = true;
    balloon.m_bEnabled = v.m_bBalloonEnabled;
    balloon.m_nDelay = ParseDecimalPrefix(v.m_strBalloonDelay);
    balloon.m_bShowArtwork = v.m_bBalloonShowArtwork;
    const std::int32_t nBalloonWidth = ParseDecimalPrefix(v.m_strBalloonWidth);
    const std::int32_t nBalloonHeight = ParseDecimalPrefix(v.m_strBalloonHeight);
    if (balloon.m_nWidth != nBalloonWidth || balloon.m_nHeight != nBalloonHeight)
        bImageChange = true;
    balloon.m_nWidth = nBalloonWidth;
    balloon.m_nHeight = nBalloonHeight;
    balloon.m_strHeadingTokens = v.m_strHeadingTokens;
    balloon.m_strTrackTokens = v.m_strTrackTokens;
    // This also passes the picture options on to the artwork lists, so it has to come before the
    // rebuild in step 6.
    SetBalloonOptionValues(balloon);

    // 5. Captions.
    const std::int32_t nTileWidth = v.m_nTileWidth + TILE_PICTURE_WIDTH;
    // The width is compared in the stored measure: 300 from the page is tested as 364 against the
    // core. All comparisons precede the stores below.
    const bool bCaptions = core.m_strTileViewTokens != v.m_strTileViewTokens || core.m_nTileWidth != nTileWidth ||
                           core.m_strIconViewTokens != v.m_strIconViewTokens ||
                           core.m_nIconCaptionHeight != v.m_nIconCaptionHeight;
    // Kept apart from bCaptions because a new centring needs neither the loader stopped nor the
    // sizes set again.
    const bool bCentred = core.m_bIconCaptionCentred != v.m_bIconCaptionCentred;
    core.m_strTileViewTokens = v.m_strTileViewTokens;
    core.m_nTileWidth = nTileWidth;
    core.m_strIconViewTokens = v.m_strIconViewTokens;
    core.m_nIconCaptionHeight = v.m_nIconCaptionHeight;
    core.m_bIconCaptionCentred = v.m_bIconCaptionCentred;
    if (bCaptions || bCentred) {
        // Fetched once and used only inside this block, as the lists belong to their panes. With
        // no lists the loops do nothing, and the new values are in the core all the same.
        const std::vector<CAlbumListCtrl*> vecLists = fx.fnAlbumLists ? fx.fnAlbumLists()
                                                                      : std::vector<CAlbumListCtrl*>();
        if (bCaptions) {
            // The loader stays stopped until the lists are rebuilt or a
            // database is loaded.
            if (fx.fnStopBackgroundLoading)
                fx.fnStopBackgroundLoading();
            for (CAlbumListCtrl* pList : vecLists) {
                pList->SetIconCaptionHeight(v.m_nIconCaptionHeight);
                pList->SetTileWidth(nTileWidth);
            }
        }
        // A new centring counts also when the sizes changed with it.
        if (bCentred) {
            for (CAlbumListCtrl* pList : vecLists)
                pList->SetCaptionCentred(v.m_bIconCaptionCentred);
        }
        // Runs for either kind of change, also when only a token text is new and the sizes are the
        // same as before. Qt merges several update() calls into one paint.
        for (CAlbumListCtrl* pList : vecLists)
            pList->update();
    }

    // 6. Image lists.
    if (bImageChange && fx.fnApplyArtworkOptions)
        fx.fnApplyArtworkOptions();
}

// ---------------------------------------------------------------------------
// COptionsSheet

COptionsSheet::COptionsSheet(const COptionsValues& values, QWidget* pParent) : QDialog(pParent), m_values(values)
{
    setObjectName(QStringLiteral("OptionsSheet"));
    setWindowTitle(QStringLiteral("Sleevery 2.0 - Options"));
    setModal(true);
    auto* pLayout = new QVBoxLayout(this);
    m_pTabs = new QTabWidget(this);
    m_pTabs->setObjectName(QStringLiteral("OptionsTabs"));
    pLayout->addWidget(m_pTabs);
    // This layout has no parent yet; addLayout below hands it to pLayout, which belongs to the
    // sheet, as the other widgets here do.
    auto* pButtons = new QHBoxLayout();
    pButtons->addStretch(1);
    m_pbtnOK = new QPushButton(QStringLiteral("OK"), this);
    m_pbtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pbtnOK->setObjectName(QStringLiteral("btnOK"));
    m_pbtnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_pbtnOK->setDefault(true);
    // An auto-default button takes over the Enter key while it has the focus. Turned off here, so
    // that OK stays the default.
    m_pbtnCancel->setAutoDefault(false);
    pButtons->addWidget(m_pbtnOK);
    pButtons->addWidget(m_pbtnCancel);
    pLayout->addLayout(pButtons);
    connect(m_pbtnOK, &QPushButton::clicked, this, [this] { PressOK(); });
    connect(m_pbtnCancel, &QPushButton::clicked, this, &COptionsSheet::PressCancel);

    // The order here is the tab order. Each page reads m_values in its constructor, which works
    // because the initialiser list has already filled it. The typed pointers and m_vecPages name
    // the same objects.
    AddPage(m_pGeneral = new COptionsGeneral(this));
    AddPage(m_pArtist = new COptionsArtist(this));
    AddPage(m_pArtwork = new COptionsArtwork(this));
    AddPage(m_pBalloon = new COptionsBalloon(this));
    AddPage(m_pHotkeys = new COptionsHotkeys(this));
    AddPage(m_pIconView = new COptionsIconView(this));
    AddPage(m_pOverview = new COptionsOverview(this));
    AddPage(m_pTileView = new COptionsTileView(this));
    // Connected only after the pages are in: the tab widget reports a change when its first tab is
    // added, and OnTabChanged would then run on a half-built sheet.
    connect(m_pTabs, &QTabWidget::currentChanged, this, &COptionsSheet::OnTabChanged);
    m_nShown = 0;
}

// Vector and tab widget both get the page at the end, so a position in m_vecPages is also the tab
// index; Page and OnTabChanged rely on that. The page is built without a parent, and addTab gives
// it to the tab widget, which then deletes it.
void COptionsSheet::AddPage(COptionsPage* pPage)
{
    m_vecPages.push_back(pPage);
    m_pTabs->addTab(pPage, pPage->Title());
    // winId() gives the page a native window of its own, so it is asked for only when a skin is
    // active.
    if (Core().m_bSkinActive) {
        try {
            HostSkinWindow(Core().m_pMJHost, static_cast<HostWindow>(pPage->winId()), 1);
        } catch (const HostError&) {
            // The page simply stays unskinned.
        }
    }
}

// Null for an index outside the pages, which includes the -1 that a tab widget gives for no
// current tab.
COptionsPage* COptionsSheet::Page(int nIndex) const
{
    if (nIndex < 0 || nIndex >= PageCount())
        return nullptr;
    return m_vecPages[static_cast<std::size_t>(nIndex)];
}

int COptionsSheet::ActiveIndex() const
{
    return m_pTabs->currentIndex();
}

// The switch goes through the tab widget, so OnTabChanged validates the page being left and may
// turn back before setCurrentIndex returns. Comparing the index afterwards is how a refusal shows.
// Asking for the page already shown gives true.
bool COptionsSheet::SetActivePage(int nIndex)
{
    if (!Page(nIndex))
        return false;
    m_pTabs->setCurrentIndex(nIndex);
    return m_pTabs->currentIndex() == nIndex;
}

// The tab has already changed when this runs, so a failed check can only undo the change. m_nShown
// is the last page let through. Leaving Icon View (5) for Overview (6) with a wrong height shows
// the message, sets the tab back to 5 and leaves m_nShown at 5.
void COptionsSheet::OnTabChanged(int nIndex)
{
    // Setting the tab back raises the same signal again; that nested call ends here.
    if (m_bSwitching)
        return;
    COptionsPage* pLeft = Page(m_nShown);
    if (pLeft && nIndex != m_nShown && !pLeft->Validate()) {
        // The page that fails its check stays.
        m_bSwitching = true;
        m_pTabs->setCurrentIndex(m_nShown);
        m_bSwitching = false;
        return;
    }
    // Moved only once the page left has passed, so m_nShown and the visible tab agree whenever
    // this method is done.
    m_nShown = nIndex;
}

// Every check comes before the first save, so a refused OK leaves m_values exactly as it was, not
// half updated.
bool COptionsSheet::PressOK()
{
    // The shown page is checked first, then the others.
    if (COptionsPage* pShown = Page(m_nShown); pShown && !pShown->Validate())
        return false;
    for (int i = 0; i < PageCount(); ++i) {
        if (i != m_nShown && !Page(i)->Validate()) {
            // Brings the page with the wrong entry to the front. The shown page has just passed
            // its check, so OnTabChanged lets the switch through.
            SetActivePage(i);
            return false;
        }
    }
    for (COptionsPage* pPage : m_vecPages)
        pPage->SaveToValues();
    // Set before accept(), as ShowOptions reads it once exec() has returned.
    m_bAccepted = true;
    accept();
    return true;
}

void COptionsSheet::PressCancel()
{
    reject();
}

// Escape and the window's close button arrive here as well, since QDialog sends both through
// reject().
void COptionsSheet::reject()
{
    m_bAccepted = false;
    QDialog::reject();
}

// ---------------------------------------------------------------------------

bool ShowOptions()
{
    // The top-level window becomes the owner, so the sheet belongs to the whole frame. Without a
    // main window the sheet has no owner.
    QWidget* pOwner = g_hwndMain ? g_hwndMain->window() : nullptr;
    auto pSheet = std::make_unique<COptionsSheet>(OptionsValuesFromSettings(), pOwner);
    pSheet->exec();
    // Kept in a local because the sheet is gone by the time it is returned.
    const bool bAccepted = pSheet->Accepted();
    if (bAccepted)
        ApplyOptionsValues(pSheet->m_values);
    // The sheet is destroyed before the repaint is asked for. The repaint follows Cancel as well
    // as OK.
    pSheet.reset();
    if (const COptionsEffects& fx = OptionsEffects(); fx.fnRepaintMain)
        fx.fnRepaintMain();
    return bAccepted;
}
