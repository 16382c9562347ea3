#pragma once
// The album details pane: four album trees with a view combo, the albums of
// the selected node, and for the selected album its information, its tracks
// or the host's playing list, beside the details of one track.

#include "host/api/HostApi.h"
#include "views/Pane.h"
#include "views/AlbumTree.h"
#include "views/TrackDetails.h"

#include <QtCore/QPoint>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class CAlbum;
class CAlbumListCtrl;
class CCaptionBar;
class CSplitterCtrl;
class QComboBox;
class QFrame;
class QMenu;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

// Child ids of the pane.
inline constexpr int IDC_DETAILS_VIEW = 2001;
inline constexpr int IDC_SPLIT_MAIN = 2002;
inline constexpr int IDC_SPLIT_DETAILS = 2003;
inline constexpr int IDC_SPLIT_TRACKS = 2004;
inline constexpr int IDC_DETAILS_LIST = 2009;
inline constexpr int IDC_ALBUM_INFO = 2010;
inline constexpr int IDC_ALBUM_TRACKS = 2011;
inline constexpr int IDC_PLAYING_NOW = 2013;
inline constexpr int IDC_ALBUM_INFO_COMBO = 2014;
inline constexpr int IDC_TRACK_DETAILS_COMBO = 2015;
inline constexpr int IDC_TRACK_DETAILS = 2017;

// Album context menu commands (attribute ids in views/AlbumInfo.h).
inline constexpr int ID_CONTEXT_FIRST_DETAILS = 10000;
inline constexpr int ID_CONTEXT_LAST_DETAILS = 10999;
inline constexpr int ID_CONTEXT_SORTBY_DETAILS = 10900;
inline constexpr int ID_CONTEXT_GOTODIR_DETAILS = 10996;
inline constexpr int ID_CONTEXT_APPEND_DETAILS = 10997;
inline constexpr int ID_CONTEXT_PLAY_DETAILS = 10998;

// Album region views (item data of m_pcboAlbumInfo).
inline constexpr int ARV_OVERVIEW = 0;
inline constexpr int ARV_TRACKS = 1;
inline constexpr int ARV_PLAYINGNOW = 2;

// Pane messages: user + 2 focuses the album list, user + 100 repaints.
inline constexpr int WM_DETAILS_FOCUSLIST = 1026;
inline constexpr int WM_DETAILS_REPAINT = 1124;

// The icon that marks the playing track.
inline constexpr int PLAYING_ICON = 6;

class CPaneAlbumDetails : public CPane {
    Q_OBJECT
public:
    explicit CPaneAlbumDetails(QWidget* pParent);
    ~CPaneAlbumDetails() override;

    // Pane operations.
    void OnActivate(int nShow) override;
    void Refresh() override;
    void RefreshImages(unsigned nFlags) override;
    void BalloonTick(QPoint ptCursor, bool bMoved) override;
    void SaveSettings() override;
    int GetViewStyle() override;
    void SetViewStyle(int nViewCode) override;
    void Reset(unsigned nFlags) override;

    // ---- Trees --------------------------------------------------------------
    void FillTrees(bool bPartial);
    bool AddAlbumToTree(CAlbumTree& tree, CAlbum& album, AlbumTreeItems& slot);
    bool AddAlbumToTree(CAlbumTree& tree, CAlbum& album, const AlbumTreeEntry& entry, AlbumTreeItems& slot);
    void ListNode(QTreeWidgetItem* pItem, int nDepth);
    void ShowView(int nViewCode);
    void UpdateStatus(long nIndex);
    // What selecting an item of the visible tree does.
    void OnTreeSelection(QTreeWidgetItem* pItem);
    CAlbumTree& CurrentTree() { return *m_pCurrentTree; }
    CAlbumTree* Tree(int nViewCode);
    // The album item of a tree whose icon or label lies under a point of
    // the tree (its own coordinates), for the balloon tips.
    static CAlbum* TreeAlbumAt(QTreeWidget* pTree, QPoint ptTree);

    // ---- Context menu ------------------------------------------------------
    // Builds the menu (the caller owns it) and stores the targets.
    QMenu* BuildContextMenu(CAlbum* pAlbum, bool bFromTree);
    void ShowContextMenu(CAlbum* pAlbum, QPoint pt, bool bFromTree);
    void OnMenuCommand(int nCommand);
    // Tests answer the menu: gets it, returns the chosen id (0: none).
    static void SetMenuRunner(std::function<int(QMenu*)> fnRunner);
    // Asks for a New date: YYYYMMDD, or 0 when cancelled. Defaults to the
    // date picker; tests replace it.
    std::function<std::int32_t()> m_fnPickDate;

    // ---- Album region and track region -------------------------------------
    void ShowAlbumRegionView(int nCode);
    int AlbumRegionView() const;
    void FillAlbumTracks(CAlbum& album);
    void ShowTrack(MJFilePtr pMJFile, CAlbum* pAlbum, bool bFromPlayingNow);
    void SelectTrackDetailsView(int nCode);
    int TrackDetailsView() const;
    void ClearTrackDetails();
    // The playing-list part of the periodic update.
    void UpdatePlayingList();
    // The details list follows the current track's play count and last
    // played date, which change when it has been played (whenever the host
    // counts it: at its end, or as the next track starts).
    void RefreshPlayedRows();
    void OnPaneMessage(int nMessage);

    // What the album list, the track lists and the combos report.
    void OnListItemSelected(int nIndex);
    void OnAlbumTrackSelected(QTreeWidgetItem* pItem);
    void OnPlayingNowSelected(QTreeWidgetItem* pItem);
    void OnAlbumTrackDoubleClick(QTreeWidgetItem* pItem);
    void OnPlayingNowDoubleClick(QTreeWidgetItem* pItem);
    void OnListDoubleClick(QPoint ptList);
    void OnTreeDoubleClick(QTreeWidgetItem* pItem);

    // ---- Controls, in creation order ----------------------------------------
    QComboBox* m_pcboView = nullptr;
    QFrame* m_psepView = nullptr;
    QFrame* m_psepView2 = nullptr;
    CAlbumTree m_tvwLibrary;
    CAlbumTree m_tvwNew;
    CAlbumTree m_tvwFavourites;
    CAlbumTree m_tvwCompleted;
    std::array<CAlbumTree*, 4> m_apTrees{};
    CCaptionBar* m_pCaption = nullptr;
    CAlbumListCtrl* m_plvwDetails = nullptr;
    CCaptionBar* m_pCaptionAlbum = nullptr;
    QComboBox* m_pcboAlbumInfo = nullptr;
    QFrame* m_psepAlbumInfo = nullptr;
    QFrame* m_psepAlbumInfo2 = nullptr;
    QTreeWidget* m_plvwAlbumInfo = nullptr;
    QTreeWidget* m_plvwAlbumTracks = nullptr;
    QTreeWidget* m_plvwPlayingNow = nullptr;
    CCaptionBar* m_pCaptionTrack = nullptr;
    QComboBox* m_pcboTrackDetails = nullptr;
    QFrame* m_psepTrackDetails = nullptr;
    QFrame* m_psepTrackDetails2 = nullptr;
    CPictureBox* m_ppicTrackDetailsAlbumArtwork = nullptr;
    CPictureBox* m_ppicTrackDetailsArtwork = nullptr;
    QTextEdit* m_precTrackDetails = nullptr;
    QTreeWidget* m_plvwTrackDetails = nullptr;
    CSplitterCtrl* m_pSplitMain = nullptr;
    CSplitterCtrl* m_pSplitDetails = nullptr;
    CSplitterCtrl* m_pSplitTracks = nullptr;

    // ---- State --------------------------------------------------------------
    CAlbumTree* m_pCurrentTree = nullptr;
    std::deque<CAlbum*> m_dqListed;
    std::deque<CAlbum*> m_dqTargets;
    std::string m_strPath;
    std::string m_strAlbumCaption;
    bool m_bUpdating = false;
    bool m_bFromTree = false;
    CTrackTextCache m_cache;
    bool m_bAlbumImageLoaded = false;
    bool m_bTrackImageLoaded = false;
    // The balloon wait shared by the album list and the trees.
    std::uint32_t m_dwNextBalloon = 0;
    // Whether a balloon tip of this pane (album list or a tree) is shown.
    bool BalloonShown() const;

    // Settings.
    double m_dSplitMain = 50.0;
    double m_dSplitDetails = 50.0;
    double m_dSplitTracks = 50.0;
    std::int32_t m_nListviewStyle = 3;
    std::int32_t m_nTrackDetailsCombo = 0;

    // The "Playing Now" row with the playing icon, -1 when none.
    static int s_nPlayingRow;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    // The trees' keys (Enter plays, Ctrl+Enter appends, Menu and Shift+F10
    // open the current item's menu) and right button (the menu only).
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void ReadSettings();
    void CreateTree(CAlbumTree& tree, int nViewId);
    QTreeWidget* CreateReportList(int nId, const char* szName, bool bTracks);
    // Lays out from a level (1 main, 2 details, 3 tracks); the splitter of
    // the first level is placed anew unless it was the one moved.
    void Layout(int nFirstLevel, bool bPlaceFirst);
    void AdjustColumns();
    void OnSplitterMoved(int nId);
    void ClearAlbumLists();
    // Empties the album region and the track details of the listed album.
    void ClearShownAlbum();
    void OnTreeContextMenu(CAlbumTree& tree, QPoint pt);
    void OnListRightClick(QPoint ptList);
};
