/*
 * Builds a centred box offering two ways to name a music library and hands the outcome to a single
 * callback. The folder button runs a replaceable chooser and reports at once, while the MPD button
 * only uncovers the server fields and a connect button, whose click gathers them. Either path
 * fills a fresh LibraryChoice, so nothing from an earlier click carries over.
 */
#include "app/shell/FirstStart.h"

#include "app/shell/Preferences.h"
#include "app/shell/ShellHost.h"

#include <QtGui/QFont>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

CFirstStartPage::CFirstStartPage(std::function<void(const LibraryChoice&)> fnChosen, QWidget* pParent)
    : QWidget(pParent), m_fnChosen(std::move(fnChosen))
{
    setObjectName(QStringLiteral("FirstStart"));
    // Looked up at click time, so a replacement assigned after construction is the one that runs.
    m_fnChooseFolder = [this] {
        return ChooseFolder(this, QStringLiteral("Choose your music folder"), DefaultMusicFolder());
    };
    auto* pOuter = new QVBoxLayout(this);
    // Stretch 1 above against 2 below puts the box about a third of the way down: of 300 spare
    // pixels, 100 go above it.
    pOuter->addStretch(1);
    auto* pBox = new QWidget(this);
    pBox->setFixedWidth(520);
    pBox->setMinimumHeight(320);
    auto* pLayout = new QVBoxLayout(pBox);
    auto* plblTitle = new QLabel(QStringLiteral("Welcome to Sleevery"), pBox);
    QFont fnt = plblTitle->font();
    fnt.setPointSizeF(fnt.pointSizeF() * 1.6);
    fnt.setBold(true);
    plblTitle->setFont(fnt);
    pLayout->addWidget(plblTitle);
    auto* plblText = new QLabel(
        QString::fromStdString("Sleevery shows your music as albums with their covers. It found no music folder ("
                               + DefaultMusicFolder()
                               + " is not there). Choose the folder that holds your music, or the MPD server that "
                                 "plays it; Sleevery then reads the library and builds its album database."),
        pBox);
    plblText->setWordWrap(true);
    pLayout->addWidget(plblText);
    m_pbtnFolder = new QPushButton(QString::fromUtf8("&Choose your music folder\u2026"), pBox);
    m_pbtnFolder->setObjectName(QStringLiteral("ChooseMusicFolder"));
    m_pbtnMpd = new QPushButton(QString::fromUtf8("C&onnect to an MPD server\u2026"), pBox);
    m_pbtnMpd->setObjectName(QStringLiteral("ConnectMpd"));
    pLayout->addWidget(m_pbtnFolder);
    pLayout->addWidget(m_pbtnMpd);
    // The fields and the connect button stay hidden until the MPD button is clicked; hidden
    // widgets take no room in the layout.
    m_pMpd = new CMpdFields(pBox);
    m_pMpd->hide();
    pLayout->addWidget(m_pMpd);
    m_pbtnConnect = new QPushButton(QStringLiteral("Co&nnect"), pBox);
    m_pbtnConnect->setObjectName(QStringLiteral("Connect"));
    m_pbtnConnect->hide();
    pLayout->addWidget(m_pbtnConnect);
    pLayout->addStretch(1);
    auto* pRow = new QHBoxLayout;
    pRow->addStretch(1);
    pRow->addWidget(pBox);
    pRow->addStretch(1);
    pOuter->addLayout(pRow);
    pOuter->addStretch(2);

    connect(m_pbtnFolder, &QPushButton::clicked, this, [this] {
        // An unset chooser yields the same empty string as a cancelled dialog, and both leave the
        // page as it was.
        const std::string strFolder = m_fnChooseFolder ? m_fnChooseFolder() : std::string();
        if (strFolder.empty())
            return;
        LibraryChoice choice;
        choice.vecFolders = {strFolder};
        // Called without a test for empty, so the constructor must be given a callable function.
        m_fnChosen(choice);
    });
    connect(m_pbtnMpd, &QPushButton::clicked, this, [this] {
        m_pMpd->show();
        m_pbtnConnect->show();
        m_pMpd->m_pedtHost->setFocus();
    });
    connect(m_pbtnConnect, &QPushButton::clicked, this, [this] {
        LibraryChoice choice;
        choice.bMpd = true;
        choice.strMpdHost = m_pMpd->Host();
        choice.nMpdPort = m_pMpd->Port();
        choice.strMpdPassword = m_pMpd->Password();
        choice.strMpdMusicDir = m_pMpd->MusicDir();
        m_fnChosen(choice);
    });
}
