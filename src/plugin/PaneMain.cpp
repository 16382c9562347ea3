// The main pane frame: toolbar, thumbnail-size selector, pane selector and
// the 333 ms timer.

#include "plugin/PaneMain.h"

#include "artwork/ArtworkLists.h"
#include "plugin/PluginLinks.h"
#include "core/Services.h"
#include "plugin/SleeveryMain.h"

#include <QtCore/QTimerEvent>
#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QCursor>
#include <QtGui/QKeySequence>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolBar>

namespace {

// One toolbar entry as the constructor reads it. A row with nId 0 adds a separator and its other
// fields are ignored. bCheck also puts the button into the exclusive view group, and szTip serves
// as both text and tooltip.
struct ButtonDef {
    int nId;      // 0 = separator
    int nImage;
    bool bCheck;
    bool bEnabled;
    const char* szTip;
};

// The buttons' tooltips name their keys (the shell's menu bar gives them).
constexpr ButtonDef BUTTONS[] = {
    {ID_FILE_OPEN, 3, false, true, "Open a Sleevery database (Ctrl+O)"},
    {ID_FILE_NEW, 19, false, true, "Create a new Sleevery database (Ctrl+N)"},
    {ID_FILE_UPDATE, ICON_CIRCULARARROWS, false, true, "Update Database (F5)"},
    {0, 0, false, false, nullptr},
    {ID_FILE_SAVE, 9, false, true, "Save the current listview contents (Ctrl+S)"},
    {0, 0, false, false, nullptr},
    {ID_VIEW_ICONS, 15, true, true, "Icons"},
    {ID_VIEW_TILES, 17, true, true, "Tiles"},
    {ID_VIEW_DETAILS, 18, true, true, "Details"},
    {0, 0, false, false, nullptr},
    {ID_OPTIONS, 5, false, true, "Options (Ctrl+,)"},
    {0, 0, false, false, nullptr},
    {ID_APP_ABOUT, 1, false, true, "About Sleevery"},
};

struct ViewItem {
    const char* szText;
    std::int32_t nKey;
    int nImage;
};

// The pane key travels as item data and is found again with findData and itemData, so the order of
// these rows can change without breaking the selector.
constexpr ViewItem VIEW_ITEMS[3] = {
    {"Overview", PANE_OVERVIEW, 24},
    {"Album Details", PANE_DETAILS, 0},
    {"Activity Log", PANE_LOG, 22},
};

} // namespace

CPaneMain::CPaneMain(QWidget* pParent) : CPane(pParent)
{
    setObjectName(QStringLiteral("PaneMain"));
    CSleeveryMain& main = Main();

    // The rebar holds the three bands side by side.
    m_prbrMain = new QWidget(this);
    m_prbrMain->setObjectName(QStringLiteral("Rebar"));
    m_prbrMain->setAutoFillBackground(true);
    auto* pBands = new QHBoxLayout(m_prbrMain);
    pBands->setContentsMargins(2, 0, 2, 1);
    pBands->setSpacing(6);

    m_pcboView = new QComboBox(m_prbrMain);
    m_pcboView->setObjectName(QStringLiteral("GoTo"));
    m_pcboView->setMinimumWidth(140);
    m_pcboView->setIconSize(QSize(16, 16));
    for (const ViewItem& item : VIEW_ITEMS)
        m_pcboView->addItem(SharedIconAt(item.nImage), QString::fromUtf8(item.szText), item.nKey);
    m_bSelecting = true;
    m_pcboView->setCurrentIndex(m_pcboView->findData(PANE_LOG));
    m_bSelecting = false;
    if (main.m_pfntCombo)
        m_pcboView->setFont(*main.m_pfntCombo);

    m_pcboImageSize = new QComboBox(m_prbrMain);
    m_pcboImageSize->setObjectName(QStringLiteral("ImageSize"));
    m_pcboImageSize->setMinimumWidth(100);
    for (int i = 0; i < IMAGE_SIZE_COUNT; ++i)
        m_pcboImageSize->addItem(QString::fromUtf8(IMAGE_SIZE_TEXTS[i]), IMAGE_SIZE_DATA[i]);
    // A stored index outside the list falls back to the first entry: both -1 and IMAGE_SIZE_COUNT
    // select 0. The stored setting itself is not corrected here.
    int nSizeIndex = ArtworkSettings().m_nImageSizeIndex;
    if (nSizeIndex < 0 || nSizeIndex >= IMAGE_SIZE_COUNT)
        nSizeIndex = 0;
    m_pcboImageSize->setCurrentIndex(nSizeIndex);
    if (main.m_pfntCombo)
        m_pcboImageSize->setFont(*main.m_pfntCombo);

    m_ptbrMain = new QToolBar(m_prbrMain);
    m_ptbrMain->setObjectName(QStringLiteral("Toolbar"));
    m_ptbrMain->setIconSize(QSize(16, 16));
    m_ptbrMain->setMovable(false);
    m_ptbrMain->setFloatable(false);
    m_ptbrMain->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Exclusive, so checking one of the view buttons unchecks the one checked before. Buttons that
    // are not checkable stay out of the group.
    auto* pViewGroup = new QActionGroup(this);
    pViewGroup->setExclusive(true);
    for (const ButtonDef& def : BUTTONS) {
        if (def.nId == 0) {
            m_ptbrMain->addSeparator();
            continue;
        }
        QAction* pAction = m_ptbrMain->addAction(SharedIconAt(def.nImage), QString());
        pAction->setData(def.nId);
        pAction->setEnabled(def.bEnabled);
        if (def.szTip) {
            pAction->setText(QString::fromUtf8(def.szTip));
            pAction->setToolTip(QString::fromUtf8(def.szTip));
        }
        if (def.bCheck) {
            pAction->setCheckable(true);
            pViewGroup->addAction(pAction);
        }
        // Without the dialog's module the command would do nothing, so its button is shown
        // disabled.
        if ((def.nId == ID_OPTIONS && !HasOptionsDialog()) || (def.nId == ID_APP_ABOUT && !HasAboutBox()))
            pAction->setEnabled(false);
        // Only this button gets a shortcut of its own here. Its text becomes the short name, while
        // the tooltip set above keeps the longer wording.
        if (def.nId == ID_FILE_UPDATE) {
            pAction->setText(QStringLiteral("Update Database"));
            pAction->setShortcut(QKeySequence(Qt::Key_F5));
            pAction->setShortcutContext(Qt::WindowShortcut);
        }
        // Captured by value, so the handler keeps its own command id after the loop has moved on.
        const int nId = def.nId;
        connect(pAction, &QAction::triggered, this, [this, nId] { OnCommand(nId); });
        m_mapButtons[def.nId] = pAction;
        // Tab reaches the buttons.
        if (QWidget* pButton = m_ptbrMain->widgetForAction(pAction))
            pButton->setFocusPolicy(Qt::TabFocus);
    }

    pBands->addWidget(m_ptbrMain);
    auto* plblSize = new QLabel(QStringLiteral("Icon Image Size"), m_prbrMain);
    pBands->addWidget(plblSize);
    pBands->addWidget(m_pcboImageSize);
    auto* plblGoTo = new QLabel(QStringLiteral("Go To"), m_prbrMain);
    pBands->addWidget(plblGoTo);
    pBands->addWidget(m_pcboView);
    pBands->addStretch(1);

    // Both selectors are connected after their first entries are set, so building the frame
    // neither switches the pane nor applies an image size. Later m_bSelecting mutes the changes
    // SelectView makes; a negative index means no entry is selected.
    connect(m_pcboView, &QComboBox::currentIndexChanged, this, [this](int nIndex) {
        if (m_bSelecting || nIndex < 0)
            return;
        Main().SwitchPane(m_pcboView->itemData(nIndex).toInt());
    });
    connect(m_pcboImageSize, &QComboBox::currentIndexChanged, this,
            [this](int nIndex) { OnImageSizeChanged(nIndex); });

    m_nBarHeight = g_bWinXP ? 32 : 29;
    // The ticks arrive in timerEvent, about three a second while the event loop runs.
    m_timer.start(333, this);
    show();
}

CPaneMain::~CPaneMain()
{
    m_timer.stop();
}

// Code 3 becomes ID_VIEW_TILES, whose button is then checked while the group unchecks the others.
// setChecked emits toggled but not triggered, so OnCommand does not run and the view style is not
// set a second time. The id of a button that cannot be checked is passed over.
void CPaneMain::SetViewButtons(int nViewCode)
{
    int nId = nViewCode;
    switch (nViewCode) {
    case 0: nId = ID_VIEW_ICONS; break;
    case 1: nId = ID_VIEW_DETAILS; break;
    case 3: nId = ID_VIEW_TILES; break;
    default: break;
    }
    if (QAction* pAction = Button(nId); pAction && pAction->isCheckable())
        pAction->setChecked(true);
}

// Null for an id without a button, such as a separator's 0; the state methods rely on that and
// treat the button as disabled and unchecked.
QAction* CPaneMain::Button(int nCommandId) const
{
    auto it = m_mapButtons.find(nCommandId);
    return it == m_mapButtons.end() ? nullptr : it->second;
}

void CPaneMain::EnableButton(int nCommandId, bool bEnable)
{
    if (QAction* pAction = Button(nCommandId))
        pAction->setEnabled(bEnable);
}

bool CPaneMain::IsButtonEnabled(int nCommandId) const
{
    QAction* pAction = Button(nCommandId);
    return pAction && pAction->isEnabled();
}

bool CPaneMain::IsButtonChecked(int nCommandId) const
{
    QAction* pAction = Button(nCommandId);
    return pAction && pAction->isChecked();
}

void CPaneMain::OnCommand(int nCommandId)
{
    // Stored before the command runs and also for ids the switch does not know, so LastCommand
    // already gives the new id while a dialog of this command is open.
    m_nLastCommand = nCommandId;
    CSleeveryMain& main = Main();
    switch (nCommandId) {
    case ID_FILE_NEW:
        NewDatabaseCommand();
        break;
    case ID_FILE_OPEN:
        OpenDatabaseCommand(LastUsedDatabase(), false);
        break;
    case ID_FILE_UPDATE:
        UpdateDatabaseCommand();
        break;
    // The style numbers 0, 3 and 1 in these three cases are the same view codes that
    // SetViewButtons takes. Without a current pane nothing happens.
    case ID_VIEW_ICONS:
        if (main.m_pCurrentPane)
            main.m_pCurrentPane->SetViewStyle(0);
        break;
    case ID_VIEW_TILES:
        if (main.m_pCurrentPane)
            main.m_pCurrentPane->SetViewStyle(3);
        break;
    case ID_VIEW_DETAILS:
        if (main.m_pCurrentPane)
            main.m_pCurrentPane->SetViewStyle(1);
        break;
    case ID_FILE_SAVE:
        // Only the album details and the log are exported; with another pane shown nothing is
        // saved, but the current pane is still repainted.
        if (main.m_nLastPane == PANE_DETAILS || main.m_nLastPane == PANE_LOG)
            ExportListCommand(main.m_nLastPane);
        if (main.m_pCurrentPane)
            main.m_pCurrentPane->update();
        break;
    case ID_OPTIONS:
        ShowOptionsCommand();
        break;
    case ID_APP_ABOUT:
        AboutCommand();
        if (main.m_pCurrentPane)
            main.m_pCurrentPane->update();
        break;
    default:
        break;
    }
}

// setCurrentIndex emits currentIndexChanged, whose handler would call Main().SwitchPane. The flag
// stops that, so the selector can follow a pane switch without starting another one.
void CPaneMain::SelectView(std::int32_t nKey)
{
    const int nIndex = m_pcboView->findData(nKey);
    if (nIndex < 0)
        return;
    m_bSelecting = true;
    m_pcboView->setCurrentIndex(nIndex);
    m_bSelecting = false;
}

void CPaneMain::OnImageSizeChanged(int nIndex)
{
    if (nIndex < 0)
        return;
    ArtworkSettings().m_nImageSizeIndex = nIndex;
    ApplyArtworkOptions();
}

void CPaneMain::resizeEvent(QResizeEvent* pEvent)
{
    CPane::resizeEvent(pEvent);
    const QSize size = pEvent->size();
    // A zero width or height leaves the bar as it was. Otherwise it spans the full width at its
    // fixed height: a frame 800 wide with m_nBarHeight 29 gets a bar of 800 by 29.
    if (size.width() != 0 && size.height() != 0 && m_prbrMain) {
        RedrawLock::Guard guard(m_lockRedraw);
        m_prbrMain->setGeometry(0, 0, size.width(), m_nBarHeight);
    }
}

void CPaneMain::timerEvent(QTimerEvent* pEvent)
{
    // Timers other than the frame's own go to the base class, which would otherwise never see
    // their ticks.
    if (pEvent->timerId() == m_timer.timerId())
        OnTimer();
    else
        CPane::timerEvent(pEvent);
}

void CPaneMain::OnTimer()
{
    const QPoint pt = QCursor::pos();
    const bool bMoved = pt != m_ptLastCursor;
    // Copy: a tick may switch or rebuild panes.
    const auto mapPanes = Main().m_mapPanes;
    for (auto& [nKey, pPane] : mapPanes)
        pPane->BalloonTick(pt, bMoved);
    if (HotkeysEnabled())
        UpdateHotkeyTexts();
    // Replaced only after the loop, so each pane sees the same position and the same bMoved within
    // a tick. It starts at (0, 0), so the first tick counts as a move unless the cursor is exactly
    // there.
    m_ptLastCursor = pt;
    UpdateBusyCursor();
}
