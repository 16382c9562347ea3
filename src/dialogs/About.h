#pragma once
// The About box: who to contact and which build runs, and the credits.

#include <QDialog>
#include <QWidget>

#include <string>

class QLabel;
class QPushButton;
class QTabWidget;
class CCreditsScroller;
class CLinkLabel;

// The contact addresses this build was given (SLEEVERY_SUPPORT_EMAIL and
// SLEEVERY_HOMEPAGE at configure time); "" when it has none, and the About
// box then leaves the line out.
struct AboutAddresses {
    std::string strEmail;
    std::string strWebsite;
};
AboutAddresses BuildAddresses();
// The credits of this product.
std::string CreditsText();

// "2, 00, 00" to "2.00.00".
std::string FormatProductVersion(const std::string& strVersion);

class CAboutContact : public QWidget {
    Q_OBJECT
public:
    explicit CAboutContact(QWidget* pParent = nullptr, const AboutAddresses& addresses = BuildAddresses());
    void OnSystemInformation();

    QLabel* m_picIcon = nullptr;
    QLabel* m_plblName = nullptr;       // 267
    QLabel* m_plblVersion = nullptr;    // 268
    QLabel* m_plblRights = nullptr;     // 272
    QLabel* m_plblCompiled = nullptr;   // 270
    CLinkLabel* m_plnkEmail = nullptr;  // 273
    CLinkLabel* m_plnkWeb = nullptr;    // 274
    QLabel* m_plblNotice = nullptr;     // 271
    QPushButton* m_pbtnSysInfo = nullptr;  // 269
};

class CAboutCredits : public QWidget {
    Q_OBJECT
public:
    explicit CAboutCredits(QWidget* pParent = nullptr);
    CCreditsScroller* m_pScroller = nullptr;  // 263
};

// The system information dialog of the "System Information ..." button:
// the toolkit, the system and the display this program runs on.
class CSystemInfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit CSystemInfoDialog(QWidget* pParent = nullptr);
    static QString InfoText();
};

class CAboutSheet : public QDialog {
    Q_OBJECT
public:
    explicit CAboutSheet(QWidget* pParent = nullptr, const AboutAddresses& addresses = BuildAddresses());
    QTabWidget* m_pTabs = nullptr;
    CAboutContact* m_pContact = nullptr;
    CAboutCredits* m_pCredits = nullptr;
    QPushButton* m_pbtnOK = nullptr;
};

// Runs the About box modally. Called by the frame.
void ShowAboutBox();
