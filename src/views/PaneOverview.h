#pragma once
// The overview pane: every album that matches the search text as icons,
// tiles or details, a caption bar with the status and the search box.

#include "views/Pane.h"

#include <QtCore/QPoint>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class CAlbum;
class CAlbumListCtrl;
class CCaptionBar;
class CLabelEdit;
class QMenu;

// Identifiers of the pane's children.
inline constexpr int IDC_OVERVIEW_PANE = 2000;
inline constexpr int IDC_OVERVIEW_CRITERIA = 1002;

// Context commands of the album menus.
inline constexpr int ID_CONTEXT_FIRST = 10000;
inline constexpr int ID_CONTEXT_LAST = 10999;
inline constexpr int ID_CONTEXT_SORTBY = 10900;
inline constexpr int ID_CONTEXT_GOTODIR = 10996;
inline constexpr int ID_CONTEXT_APPEND = 10997;
inline constexpr int ID_CONTEXT_PLAY = 10998;

// Pane messages of the overview.
inline constexpr int WM_OVERVIEW_FOCUSLIST = 1026;  // WM_USER + 2
inline constexpr int WM_OVERVIEW_REPAINT = 1124;    // WM_USER + 100

class CPaneOverview : public CPane {
    Q_OBJECT
public:
    explicit CPaneOverview(QWidget* pParent);
    ~CPaneOverview() override;

    // Pane operations.
    void OnActivate(int nShow) override;
    void RefreshImages(unsigned nFlags) override;
    void BalloonTick(QPoint ptCursor, bool bMoved) override;
    void SaveSettings() override;
    int GetViewStyle() override;
    void SetViewStyle(int nViewCode) override;
    void Reset(unsigned nFlags) override;

    // After a database load: the saved search again.
    void Refilter();
    void ApplySearch(const std::string& strText);
    void UpdateStatus(long nPosition);
    // The pane's own messages (1026 focuses the list, 1124 repaints).
    void OnPaneMessage(int nMessage);

    // Builds the context menu for an album (its name labels the entries
    // when fewer than two are selected); the caller owns the menu. Stores
    // the selection the commands act on.
    QMenu* BuildContextMenu(CAlbum* pAlbum);
    // Opens the context menu for the album at pt (list coordinates).
    void ShowContextMenu(CAlbum* pAlbum, QPoint ptList);
    // Every command from 10000 to 10999.
    void OnContextCommand(int nCommand);
    // What a double click at pt (list coordinates) does.
    void OnListDoubleClick(QPoint ptList);

    // Members, in the order the behaviour lists them.
    CCaptionBar* m_pCaption = nullptr;
    CLabelEdit* m_pedtCriteria = nullptr;
    CAlbumListCtrl* m_plvwDetails = nullptr;
    std::deque<CAlbum*> m_dqQualified;
    std::deque<CAlbum*> m_dqSelection;
    bool m_bReady = false;
    std::uint32_t m_dwNextBalloon = 0;
    bool m_bShowSearch = true;
    bool m_bSearchBoxTop = true;
    bool m_bSearchArtist = true;
    bool m_bSearchAlbum = true;
    bool m_bSearchGenre = true;
    std::string m_strSearchCriteria;
    std::int32_t m_nListviewStyle = 3;

    // Tests answer the context menu instead of a user: gets the menu, returns
    // the chosen command id (0: none). Null runs the menu modally.
    static void SetMenuRunner(std::function<int(QMenu*)> fnRunner);

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void ReadSettings();
    void Layout(int cx, int cy);
    void OnCriteriaChanged();
    void OnListRightClick(QPoint ptList);
    void OnListItemSelected(int nIndex);
    void ResetBalloon();
    void BuildSearchKeys();

    // Lower-cased artist, album and genre of every album, in album id order.
    struct SearchKey {
        CAlbum* pAlbum;
        std::string strArtist;
        std::string strAlbum;
        std::string strGenre;
    };
    std::vector<SearchKey> m_vecSearchKeys;
    // Results of the latest searches (lower-cased text, indexes of the keys
    // that match), newest last: a text that contains an earlier one only
    // looks through that one's result, and a text seen again is not
    // searched at all. Dropped with the keys and when the flags change.
    struct SearchResult {
        std::string strLower;
        std::vector<std::uint32_t> vecMatches;
    };
    std::vector<SearchResult> m_vecSearchResults;
    std::vector<CAlbum*> m_vecAllAlbums;  // the album table in id order
    unsigned m_nResultFlags = 0;
    const std::vector<std::uint32_t>& Matches(const std::string& strLower);
};
