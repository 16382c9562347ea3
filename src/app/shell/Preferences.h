#pragma once
// The shell's Preferences dialog: a list of pages on the left, the chosen
// page on the right, OK and Cancel. A page edits copies of its settings
// and applies them only on OK; the window adds the pages in
// CShellWindow::AddPreferencesPages.

#include "app/shell/ShellHost.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

class CPreferencesPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // The page's entry in the dialog's list.
    virtual QString Title() const = 0;
    // OK: a page whose values are not acceptable says why (a message box)
    // and returns false, which keeps the dialog open on it.
    virtual bool Validate() { return true; }
    // After every page validated: the page's values take effect.
    virtual void Apply() = 0;
};

class CPreferencesDialog : public QDialog {
    Q_OBJECT
public:
    explicit CPreferencesDialog(QWidget* pParent = nullptr);
    // The dialog owns the page; pages are listed in the order added.
    void AddPage(CPreferencesPage* pPage);
    // Shows the page with that title; false when there is none.
    bool ShowPage(const QString& strTitle);
    CPreferencesPage* Page(const QString& strTitle) const;
    QListWidget* PageList() const { return m_plstPages; }

    void accept() override;

private:
    QListWidget* m_plstPages = nullptr;
    QStackedWidget* m_pstkPages = nullptr;
    std::vector<CPreferencesPage*> m_vecPages;
};

// An MPD server's fields: host (or socket path), port, password, and the
// folder where its music can be read here.
class CMpdFields : public QWidget {
    Q_OBJECT
public:
    explicit CMpdFields(QWidget* pParent = nullptr);
    void SetValues(const std::string& strHost, unsigned nPort, const std::string& strPassword,
                   const std::string& strMusicDir);
    std::string Host() const;
    unsigned Port() const;
    std::string Password() const;
    std::string MusicDir() const;
    // "HOST:PORT", "[V6]:PORT" or the socket path; without the password.
    std::string Address() const;

    // Chooses a folder (a folder dialog); tests replace it. "" = cancelled.
    std::function<std::string(const std::string& strStart)> m_fnChooseFolder;

    QLineEdit* m_pedtHost = nullptr;
    QSpinBox* m_pspnPort = nullptr;
    QLineEdit* m_pedtPassword = nullptr;
    QLineEdit* m_pedtMusicDir = nullptr;
    QPushButton* m_pbtnMusicDir = nullptr;
};

// A folder dialog; "" when cancelled.
std::string ChooseFolder(QWidget* pParent, const QString& strTitle, const std::string& strStart);

// What the user chose on the Library page.
struct LibraryChoice {
    bool bMpd = false;
    std::vector<std::string> vecFolders;
    std::string strMpdHost = "localhost";
    unsigned nMpdPort = 6600;
    std::string strMpdPassword;
    std::string strMpdMusicDir;

    // The host options that open this library.
    ShellOptions Options() const;
    // "HOST:PORT" or the socket path.
    std::string MpdAddress() const;
};

// The Library page: the music folders of the embedded library, or an MPD
// server with its address, password and music folder.
class CLibraryPage : public CPreferencesPage {
    Q_OBJECT
public:
    // fnApply gets the choice when the dialog ends with OK.
    CLibraryPage(const LibraryChoice& current, std::function<void(const LibraryChoice&)> fnApply,
                 QWidget* pParent = nullptr);
    QString Title() const override { return QStringLiteral("Library"); }
    bool Validate() override;
    void Apply() override;
    LibraryChoice Choice() const;

    // Chooses a folder (a folder dialog); tests replace it. "" = cancelled.
    std::function<std::string(const std::string& strStart)> m_fnChooseFolder;

    QRadioButton* m_prdoFolders = nullptr;
    QRadioButton* m_prdoMpd = nullptr;
    QListWidget* m_plstFolders = nullptr;
    QPushButton* m_pbtnAdd = nullptr;
    QPushButton* m_pbtnRemove = nullptr;
    CMpdFields* m_pMpd = nullptr;

private:
    void UpdateEnabled();
    std::function<void(const LibraryChoice&)> m_fnApply;
};

// The Playback page: the "ReplayGain" setting with its pre-amp and
// "prevent clipping". With MPD only the mode applies (MPD's configuration
// holds the rest), and the page says so.
class CPlaybackPage : public CPreferencesPage {
    Q_OBJECT
public:
    // fnApply gets the values when the dialog ends with OK and they differ
    // from those the page opened with (an OK for another page chooses
    // nothing here).
    CPlaybackPage(const ReplayGainOptions& current, bool bMpd,
                  std::function<void(const ReplayGainOptions&)> fnApply, QWidget* pParent = nullptr);
    QString Title() const override { return QStringLiteral("Playback"); }
    void Apply() override;
    ReplayGainOptions Options() const;

    QComboBox* m_pcboReplayGain = nullptr;
    QDoubleSpinBox* m_pspnPreAmp = nullptr;
    QCheckBox* m_pchkPreventClipping = nullptr;

private:
    ReplayGainOptions m_shown;  // the values the page opened with
    std::function<void(const ReplayGainOptions&)> m_fnApply;
};
