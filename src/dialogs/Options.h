#pragma once
// The Options sheet: eight pages over copies of the settings. Only OK
// writes the values back and applies what needs more than a new value
// (image lists rebuilt, captions and the overview laid out again).

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class CAlbumListCtrl;
class CTokenEdit;

// Every value the pages carry, as the pages hold them: numbers shown in an
// edit are decimal text; the tile width is without the 64-pixel picture.
struct COptionsValues {
    // General
    bool m_bLoadLastAtStartup = true;
    bool m_bSupportSkinning = true;
    bool m_bSortTracksByLocation = true;
    bool m_bDisableNotes = true;
    // Artist
    bool m_bMoveThe = true;
    std::string m_strArtistFirstNames;
    // Artwork
    bool m_bBackgroundLoading = true;
    std::string m_strCustomHeight;
    std::string m_strCustomWidth;
    std::string m_strDefaultImage;
    std::int32_t m_nThumbnailCacheMB = 0;
    // Balloons
    bool m_bBalloonEnabled = true;
    std::string m_strBalloonDelay;
    std::string m_strHeadingTokens;
    std::string m_strTrackTokens;
    bool m_bBalloonShowArtwork = true;
    std::string m_strBalloonWidth;
    std::string m_strBalloonHeight;
    // Hotkeys
    bool m_bEnableMM = false;
    bool m_bEnableHK = false;
    std::string m_strHotKey1Tokens;
    std::string m_strHotKey2Tokens;
    // Icon View
    std::int32_t m_nIconCaptionHeight = 50;
    bool m_bIconCaptionCentred = false;
    std::string m_strIconViewTokens;
    // Overview
    bool m_bShowSearch = true;
    bool m_bSearchBoxTop = true;
    bool m_bSearchArtist = true;
    bool m_bSearchAlbum = true;
    bool m_bSearchGenre = true;
    // Tile View
    std::int32_t m_nTileWidth = 300;
    std::string m_strTileViewTokens;
};

// The live settings as the pages show them.
COptionsValues OptionsValuesFromSettings();

// What OK changes besides the values; tests replace them.
struct COptionsEffects {
    std::function<void()> fnStopBackgroundLoading;
    std::function<void()> fnApplyArtworkOptions;
    // "Clear thumbnail cache": empties it and remakes the pictures in use.
    std::function<void()> fnClearThumbnailCache;
    // The album lists that show captions (the overview's, the details pane's).
    std::function<std::vector<CAlbumListCtrl*>()> fnAlbumLists;
    // The overview's five search values, and its layout.
    std::function<bool(COptionsValues&)> fnReadOverview;
    std::function<void(const COptionsValues&)> fnWriteOverview;
    std::function<void()> fnRepaintMain;
};
COptionsEffects DefaultOptionsEffects();
// Installs the effects (empty members: the defaults); returns the old set.
COptionsEffects SetOptionsEffects(COptionsEffects effects);
const COptionsEffects& OptionsEffects();

// OK: writes the values into the live settings and applies the changes.
void ApplyOptionsValues(const COptionsValues& values);

// The standard range message of an integer field.
std::string RangeMessage(int nMin, int nMax);

class COptionsSheet;

class COptionsPage : public QWidget {
    Q_OBJECT
public:
    COptionsPage(COptionsSheet* pSheet, int nTemplate, const char* szTitle);

    // Leaving the page or OK: false keeps the page (after a message).
    virtual bool Validate() { return true; }
    // OK: the controls into the values.
    virtual void SaveToValues() = 0;

    int Template() const { return m_nTemplate; }
    QString Title() const { return m_strTitle; }
    // A control of the page by its dialog id (property "ctrlId").
    QWidget* Control(int nId) const;

protected:
    COptionsValues& Values();
    QGroupBox* AddGroup(const char* szTitle);
    COptionsSheet* m_pSheet;
    int m_nTemplate;
    QString m_strTitle;
};

class COptionsGeneral : public COptionsPage {
    Q_OBJECT
public:
    explicit COptionsGeneral(COptionsSheet* pSheet);
    void SaveToValues() override;
    QCheckBox* m_pchkLoadLast = nullptr;      // 214
    QCheckBox* m_pchkSkinning = nullptr;      // 215
    QCheckBox* m_pchkSortTracks = nullptr;    // 216
    QCheckBox* m_pchkDisableNotes = nullptr;  // 217
};

class COptionsArtist : public COptionsPage {
    Q_OBJECT
public:
    explicit COptionsArtist(COptionsSheet* pSheet);
    void SaveToValues() override;
    void OnBrowse();
    QCheckBox* m_pchkMoveThe = nullptr;       // 229
    QLineEdit* m_pedtFirstNames = nullptr;    // 230
    QPushButton* m_pbtnBrowse = nullptr;      // 205
};

class COptionsArtwork : public COptionsPage {
    Q_OBJECT
public:
    explicit COptionsArtwork(COptionsSheet* pSheet);
    void SaveToValues() override;
    void OnBrowse();
    void OnClearCache();
    // Counts the cache folder again into the usage line; after a clear
    // with the bytes it held before.
    void ShowCacheUsage(std::optional<std::uint64_t> optCleared = std::nullopt);
    // The same line, counted on a pool thread while the page already shows.
    void ShowCacheUsageLater();
    QCheckBox* m_pchkBackground = nullptr;    // 218
    QLineEdit* m_pedtCustomHeight = nullptr;  // 219
    QLineEdit* m_pedtCustomWidth = nullptr;   // 220
    QLineEdit* m_pedtDefaultImage = nullptr;  // 221
    QPushButton* m_pbtnBrowse = nullptr;      // 205
    QSpinBox* m_pspnCacheSize = nullptr;      // 222
    QPushButton* m_pbtnClearCache = nullptr;  // 223
    QLabel* m_plblCacheUsage = nullptr;       // 224
};

// The usage line of the thumbnail cache for a byte count, and what a clear
// removed.
std::string ThumbnailCacheUsageText(std::uint64_t nBytes, std::optional<std::uint64_t> optCleared = std::nullopt);

class COptionsBalloon : public COptionsPage {
    Q_OBJECT
public:
    explicit COptionsBalloon(COptionsSheet* pSheet);
    void SaveToValues() override;
    void OnEnableClicked();
    void OnShowArtworkClicked();
    QGroupBox* m_pGroup = nullptr;
    QCheckBox* m_pchkEnabled = nullptr;       // 245
    QLineEdit* m_pedtDelay = nullptr;         // 217
    CTokenEdit* m_pedtHeading = nullptr;      // 249
    QLabel* m_plblHeadingSample = nullptr;    // 256
    CTokenEdit* m_pedtTrack = nullptr;        // 251
    QLabel* m_plblTrackSample = nullptr;      // 257
    QCheckBox* m_pchkShowArtwork = nullptr;   // 255
    QLineEdit* m_pedtWidth = nullptr;         // 253
    QLineEdit* m_pedtHeight = nullptr;        // 254
    QLabel* m_plblImageSize = nullptr;
    QLabel* m_plblBy = nullptr;
    QLabel* m_plblPixels = nullptr;

private:
    void UpdateImageSizeControls();
};

class COptionsHotkeys : public COptionsPage {
    Q_OBJECT
public:
    explicit COptionsHotkeys(COptionsSheet* pSheet);
    void SaveToValues() override;
    void OnEnableHotkeysClicked();
    void OnHotkeyChanged(int nIndex);
    QGroupBox* m_pGroup = nullptr;
    QCheckBox* m_pchkEnableMM = nullptr;      // 239
    QCheckBox* m_pchkEnableHK = nullptr;      // 240
    QComboBox* m_pcboHotkey = nullptr;        // 280
    CTokenEdit* m_pedtTokens = nullptr;       // 247
    QLabel* m_plblSample = nullptr;           // 243

private:
    std::string& Template(int nIndex);
    int m_nShown = 1;
    std::string m_strHotKey1;
    std::string m_strHotKey2;
};

// The Icon View and Tile View pages: a size edit, a caption, "&Reset" and
// a one-album sample list.
class COptionsCaptionPage : public COptionsPage {
    Q_OBJECT
public:
    COptionsCaptionPage(COptionsSheet* pSheet, int nTemplate, const char* szTitle);
    bool Validate() override;
    void OnReset();
    void OnSizeChanged();
    QLineEdit* m_pedtSize = nullptr;          // 284 (icon) / 276 (tile)
    CTokenEdit* m_pedtCaption = nullptr;      // 231
    QPushButton* m_pbtnReset = nullptr;       // 238
    CAlbumListCtrl* m_plvwSample = nullptr;   // 236

protected:
    // Lays out the size row, caption, reset button and sample; the icon
    // page adds its check box to the size row.
    void Build(const char* szSizeLabel, int nSizeId, QWidget* pExtra);
    void FillSample(int nView, const std::string& strCaption);
    virtual void ApplySizeToSample(int nValue) = 0;
    int m_nMin = 0;
    int m_nMax = 0;
    std::string m_strOpened;
};

class COptionsIconView : public COptionsCaptionPage {
    Q_OBJECT
public:
    explicit COptionsIconView(COptionsSheet* pSheet);
    void SaveToValues() override;
    QCheckBox* m_pchkCentre = nullptr;        // 285

protected:
    void ApplySizeToSample(int nValue) override;
};

class COptionsOverview : public COptionsPage {
    Q_OBJECT
public:
    explicit COptionsOverview(COptionsSheet* pSheet);
    void SaveToValues() override;
    void OnShowSearchClicked();
    QGroupBox* m_pGroup = nullptr;
    QCheckBox* m_pchkShowSearch = nullptr;    // 217
    QCheckBox* m_pchkSearchTop = nullptr;     // 218
    QCheckBox* m_pchkSearchArtist = nullptr;  // 219
    QCheckBox* m_pchkSearchAlbum = nullptr;   // 220
    QCheckBox* m_pchkSearchGenre = nullptr;   // 221
};

class COptionsTileView : public COptionsCaptionPage {
    Q_OBJECT
public:
    explicit COptionsTileView(COptionsSheet* pSheet);
    void SaveToValues() override;

protected:
    void ApplySizeToSample(int nValue) override;
};

// The modal sheet: "Sleevery 2.0 - Options", OK and Cancel, no Apply.
class COptionsSheet : public QDialog {
    Q_OBJECT
public:
    COptionsSheet(const COptionsValues& values, QWidget* pParent);

    int PageCount() const { return static_cast<int>(m_vecPages.size()); }
    COptionsPage* Page(int nIndex) const;
    int ActiveIndex() const;
    // Shows a page as a tab click does: the page left is validated first.
    bool SetActivePage(int nIndex);

    // OK: every page validated and saved; false keeps the sheet open.
    bool PressOK();
    void PressCancel();
    bool Accepted() const { return m_bAccepted; }

    COptionsValues m_values;
    QTabWidget* m_pTabs = nullptr;
    QPushButton* m_pbtnOK = nullptr;
    QPushButton* m_pbtnCancel = nullptr;

    COptionsGeneral* m_pGeneral = nullptr;
    COptionsArtist* m_pArtist = nullptr;
    COptionsArtwork* m_pArtwork = nullptr;
    COptionsBalloon* m_pBalloon = nullptr;
    COptionsHotkeys* m_pHotkeys = nullptr;
    COptionsIconView* m_pIconView = nullptr;
    COptionsOverview* m_pOverview = nullptr;
    COptionsTileView* m_pTileView = nullptr;

protected:
    void reject() override;

private:
    void AddPage(COptionsPage* pPage);
    void OnTabChanged(int nIndex);
    std::vector<COptionsPage*> m_vecPages;
    int m_nShown = 0;
    bool m_bSwitching = false;
    bool m_bAccepted = false;
};

// Runs the sheet modally; OK writes the values back and gives true.
// Called by the frame.
bool ShowOptions();
