#pragma once
// What the panes, lists and dialogs ask of the controller and the main pane
// frame above them: playing an album, the toolbar buttons, the other panes,
// the fonts and whether a database worker runs. The controller registers
// the one implementation; until then a do-nothing host answers, so a pane
// also works alone.

#include <QtGui/QFont>

#include <cstdint>
#include <string>

class CAlbum;
class CPane;
class QPainter;
class QWidget;

// Toolbar command ids.
enum : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_VIEW_ICONS = 57602,
    ID_FILE_SAVE = 57603,
    ID_VIEW_TILES = 57604,
    ID_VIEW_DETAILS = 57605,
    ID_OPTIONS = 57606,
    ID_FILE_UPDATE = 57607,
    ID_APP_ABOUT = 57664,
    ID_UNUSED_BUTTON = 6,
};

class IPaneHost {
public:
    virtual ~IPaneHost() = default;

    // Puts the album's tracks into the host's playing list and starts
    // playback. Host failures propagate as HostError.
    virtual void PlayAlbum(CAlbum* /*pAlbum*/, std::int32_t /*nOffset*/, bool /*bAppend*/,
                           bool /*bStart*/) {}

    // The pane of a key (PANE_OVERVIEW, ...), null when there is none.
    virtual CPane* GetPane(std::int32_t /*nKey*/) { return nullptr; }

    // The main pane frame's toolbar: the view buttons for a view code
    // (0 icons, 1 details, 3 tiles) and the state of a button.
    virtual void SetViewButtons(int /*nViewCode*/) {}
    virtual void EnableButton(int /*nCommandId*/, bool /*bEnable*/) {}
    virtual bool IsButtonChecked(int /*nCommandId*/) { return false; }
    virtual void CheckButton(int /*nCommandId*/) {}
    // Repaints the main pane frame and its children (a pane was activated).
    virtual void RepaintFrame() {}

    // True from the start of a database worker until its end has reached
    // the GUI thread.
    virtual bool DatabaseWorkerActive() { return false; }

    // The controller's fonts; null before it has made them.
    virtual const QFont* ListFont() { return nullptr; }
    virtual const QFont* ListBoldFont() { return nullptr; }
    virtual const QFont* ComboFont() { return nullptr; }

    // The wizard page header band: etched bottom edge, icon 1, the caption.
    virtual void DrawPageHeader(QWidget* /*pWindow*/, QPainter& /*dc*/, const std::string& /*strText*/) {}
};

// The host in use; never null.
IPaneHost& PaneHost();
// Installs the host (null restores the do-nothing one).
void SetPaneHost(IPaneHost* pHost);
