#pragma once
// The New Database Wizard: six pages that edit copies of the Database
// settings a build reads; only Finish writes them back.

#include <QDialog>
#include <QWidget>

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class CListBoxEx;
class CListBoxExHeader;

// The values the pages carry, as the pages show them.
struct CNewDatabaseValues {
    std::string m_strLastUsed;
    std::string m_strLastSearchCriteria;
    std::string m_strExcludedTypes;
    std::string m_strExclusionList;
    bool m_bExcludeUnassigned = false;
    bool m_bUseAlbumArtist = true;
    std::string m_strMinTracksPerAlbum;   // decimal text
    // The build keeps the marks of the file it replaces; albums it did not
    // hold are marked New. Only when that file exists.
    bool m_bPreserve = false;
    bool m_bMarkNew = true;
    std::string m_strArtworkDirectories;  // patterns joined by tabs
};

// Reads a C-style decimal prefix ("3x" gives 3); anything unparsable is 0.
std::int32_t ParseDecimalPrefix(const std::string& strText);

class CWizardPropertySheet;

class CWizardPage : public QWidget {
    Q_OBJECT
public:
    CWizardPage(CWizardPropertySheet* pSheet, int nTemplate, const char* szHeader);

    // Called when the page becomes the shown one.
    virtual void OnSetActive() {}
    // Next pressed on this page: false keeps the page.
    virtual bool OnWizardNext() { return true; }

    int Template() const { return m_nTemplate; }
    const std::string& HeaderText() const { return m_strHeader; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    // A static text of the page, word-wrapped.
    QLabel* AddText(const char* szText, int nId);
    CNewDatabaseValues& Values();

    CWizardPropertySheet* m_pSheet;
    int m_nTemplate;
    std::string m_strHeader;
};

class CWizardWelcome : public CWizardPage {
    Q_OBJECT
public:
    explicit CWizardWelcome(CWizardPropertySheet* pSheet);
};

class CWizardGeneral : public CWizardPage {
    Q_OBJECT
public:
    explicit CWizardGeneral(CWizardPropertySheet* pSheet);
    void OnSetActive() override;
    bool OnWizardNext() override;
    void OnBrowse();

    QLineEdit* m_pedtPath = nullptr;          // 201
    QPushButton* m_pbtnBrowse = nullptr;      // 205
    QLineEdit* m_pedtCriteria = nullptr;      // 202
    QCheckBox* m_pchkAlbumArtist = nullptr;
    QCheckBox* m_pchkPreserve = nullptr;      // 211
    QCheckBox* m_pchkMarkNew = nullptr;

private:
    // The preserve box is enabled, and checked, while the named file
    // exists; the mark-new box follows the preserve box.
    void FollowPath();
    void FollowPreserve();
    int m_nPathExists = -1;  // -1 before the first look
};

class CWizardExclusions1 : public CWizardPage {
    Q_OBJECT
public:
    explicit CWizardExclusions1(CWizardPropertySheet* pSheet);
    void OnSetActive() override;
    bool OnWizardNext() override;
    void OnBrowse();

    QLineEdit* m_pedtTypes = nullptr;         // 204
    QLineEdit* m_pedtList = nullptr;          // 201
    QPushButton* m_pbtnBrowse = nullptr;      // 205
};

class CWizardExclusions2 : public CWizardPage {
    Q_OBJECT
public:
    explicit CWizardExclusions2(CWizardPropertySheet* pSheet);
    void OnSetActive() override;
    bool OnWizardNext() override;

    QCheckBox* m_pchkUnassigned = nullptr;    // 206
    QLineEdit* m_pedtMinTracks = nullptr;     // 207
};

class CWizardArtwork : public CWizardPage {
    Q_OBJECT
public:
    explicit CWizardArtwork(CWizardPropertySheet* pSheet);
    void OnSetActive() override;
    bool OnWizardNext() override;

    // Shows "Sample: " and the pattern expanded for the sample album.
    void ShowSample(const std::string& strPattern);
    void OnBrowse(int nRow);

    CListBoxEx* m_plstDirectories = nullptr;  // 208
    CListBoxExHeader* m_pHeader = nullptr;    // 209
    QLabel* m_plblSample = nullptr;           // 210
    QLabel* m_plblTokens = nullptr;           // 283

private:
    bool m_bFilled = false;
};

class CWizardCongratulations : public CWizardPage {
    Q_OBJECT
public:
    explicit CWizardCongratulations(CWizardPropertySheet* pSheet);
};

// The modal wizard sheet with Back, Next, Finish and Cancel.
class CWizardPropertySheet : public QDialog {
    Q_OBJECT
public:
    CWizardPropertySheet(const CNewDatabaseValues& values, QWidget* pParent);

    void AddPage(CWizardPage* pPage);
    int PageCount() const { return static_cast<int>(m_vecPages.size()); }
    int ActiveIndex() const { return m_nActive; }
    CWizardPage* Page(int nIndex) const;
    CWizardPage* ActivePage() const { return Page(m_nActive); }

    // Button states: Back enabled, Next shown, Finish shown.
    bool BackEnabled() const;
    bool NextShown() const;
    bool FinishShown() const;

    // Sets up the buttons for the first page and shows it (before exec).
    void Start();

    // The buttons, as pressed.
    void PressBack();
    void PressNext();
    void PressFinish();
    void PressCancel();

    bool Finished() const { return m_bFinished; }
    CNewDatabaseValues m_values;

    QPushButton* m_pbtnBack = nullptr;
    QPushButton* m_pbtnNext = nullptr;
    QPushButton* m_pbtnFinish = nullptr;
    QPushButton* m_pbtnCancel = nullptr;

protected:
    void reject() override;

private:
    enum { WIZB_BACK = 1, WIZB_NEXT = 2, WIZB_FINISH = 4 };
    void SetWizardButtons(unsigned nButtons);
    void SetActivePage(int nIndex);

    std::vector<CWizardPage*> m_vecPages;
    QStackedWidget* m_pStack = nullptr;
    int m_nActive = -1;
    bool m_bFinished = false;
};

// The current Database settings as the wizard shows them; after a build that
// failed, the values it was given.
CNewDatabaseValues NewDatabaseValuesFromSettings();
// Writes the wizard's values into settings (the Database settings unless
// others are given).
void WriteNewDatabaseValues(const CNewDatabaseValues& values, CDatabaseSettings& settings = DatabaseSettings());

// Builds the sheet with its six pages over the current settings.
CWizardPropertySheet* CreateNewDatabaseWizard(QWidget* pParent);

// Shows the wizard modally; on Finish returns the settings to build with
// (the current ones with the wizard's values), leaving the current ones
// alone. Cancel (or closing it) returns nothing.
std::optional<CDatabaseSettings> RunNewDatabaseWizard();
