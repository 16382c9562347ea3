/*
 * Sets up and tears down the process-wide state the widget tests share: the message box handler,
 * the record tables and the artwork service. The recorder and the folder undo their set-up in
 * their destructors, while albums stay in the table until it is cleared. The two waiting functions
 * run the calling thread's event loop, so work queued to it can finish.
 */
#include "TestSupport.h"

#include "artwork/ArtworkService.h"
#include "database/Records.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <functional>

CBoxRecorder::CBoxRecorder()
{
    // The answer is read at each call, so a test may change it between boxes. Nested recorders
    // must end in reverse order to restore the right handler.
    m_prev = MessageBox::SetHandler([this](const MessageBox::Request& request) {
        m_vecMessages.push_back(request);
        return m_nAnswer;
    });
}

CBoxRecorder::~CBoxRecorder()
{
    MessageBox::SetHandler(m_prev);
}

CTempFolder::CTempFolder()
{
    static std::atomic<int> s_nCount{0};
    const char* szBase = std::getenv("SLEEVERY_DATA_DIR");
    std::string strBase = szBase && *szBase ? szBase : QDir::tempPath().toStdString();
    // Process id and counter keep parallel runs apart: process 812 gets tmp-812-0, then tmp-812-1.
    m_strPath = strBase + "/tmp-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
                std::to_string(s_nCount++);
    QDir().mkpath(QString::fromStdString(m_strPath));
}

CTempFolder::~CTempFolder()
{
    QDir(QString::fromStdString(m_strPath)).removeRecursively();
}

QImage TwoColourPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h, QColor(255, 0, 0));
    // The right half takes the odd column: width 5 gives 2 red and 3 blue.
    p.fillRect(w / 2, 0, w - w / 2, h, QColor(0, 0, 255));
    return image;
}

void SavePicture(const QImage& image, const std::string& strPath)
{
    QString strName = QString::fromStdString(strPath);
    image.save(strName, strName.endsWith(QLatin1String(".png")) ? "PNG" : "JPEG", 95);
}

CAlbum* AddTestAlbum(int nId, const std::string& strImagePath)
{
    auto pAlbum = std::make_unique<CAlbum>();
    pAlbum->m_lId = nId;
    pAlbum->m_strName = "Album " + std::to_string(nId);
    pAlbum->m_strImagePath = strImagePath;
    if (!strImagePath.empty())
        pAlbum->m_dwFlags |= AF_ARTWORK;
    // Taken before the move empties pAlbum; reusing the id or clearing the table destroys the
    // album.
    CAlbum* p = pAlbum.get();
    g_mapAlbums[nId] = std::move(pAlbum);
    return p;
}

void ClearTestTables()
{
    g_mapAlbums.clear();
    g_mapTracks.clear();
    g_mapArtists.clear();
}

bool LoadEveryAlbumPicture(int nMs)
{
    for (auto& [lId, pAlbum] : g_mapAlbums)
        ArtworkService::Instance().Load(lId);
    const bool bServed = ArtworkService::Instance().WaitIdle(nMs);
    QCoreApplication::processEvents();
    return bServed;
}

bool PumpUntil(const std::function<bool()>& fnDone, int nMs)
{
    QElapsedTimer timer;
    timer.start();
    // Checked before the clock, so a condition that already holds succeeds even with nMs 0.
    while (!fnDone()) {
        if (timer.elapsed() > nMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return true;
}
