#include "artwork/TrackPictures.h"

#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkState.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>
#include <QtGui/QImageReader>

#include <atomic>
#include <mutex>
#include <unistd.h>

namespace {

// Two threads: a host may be slow to write a picture (MPD over the
// network), and the details pane shows two pictures at most.
constexpr int kPictureThreads = 2;

QThreadPool& PicturePool()
{
    static QThreadPool s_pool;
    static const bool s_bSized = (s_pool.setMaxThreadCount(kPictureThreads), true);
    (void)s_bSized;
    return s_pool;
}

// Requests asked for and not yet arrived or dropped.
std::atomic<int> g_nBusy{0};

// Counts one request from its start until its arrival is handled or
// dropped (the arrival's call goes with its owner unrun).
struct BusyMark {
    BusyMark() { ++g_nBusy; }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;
    ~BusyMark() { --g_nBusy; }
};

TrackPicture DecodeFileAt(const std::string& strPath, QSize sizeMax)
{
    if (strPath.empty())
        return {};
    QByteArray baData = ReadPictureFile(strPath);
    if (baData.isEmpty())
        return {};
    TrackPicture picture;
    picture.image = DecodePicture(baData, sizeMax);
    if (picture.image.isNull())
        return {};
    QBuffer buffer(&baData);
    buffer.open(QIODevice::ReadOnly);
    picture.sizeFull = QImageReader(&buffer).size();
    if (!picture.sizeFull.isValid() || picture.sizeFull.width() < picture.image.width() ||
        picture.sizeFull.height() < picture.image.height())
        picture.sizeFull = picture.image.size();
    return picture;
}

// What one request needs on its worker: the source, the size and the
// default picture's file as they were when it was asked.
struct Job {
    PictureSource source;
    QSize sizeMax;
    std::string strDefaultImage;
};

TrackPicture Serve(const Job& job)
{
    std::string strPath = job.source.strPath;
    std::string strTemp;
    if (job.source.pHostFile) {
        try {
            strTemp = FileGetImageFile(job.source.pHostFile, 2);
        } catch (const HostError&) {
            strTemp.clear();  // the host has none for us: as without a picture
        }
        if (strTemp.empty() && !job.source.bDefaultWithoutPicture)
            return {};
        strPath = strTemp;
    }
    TrackPicture picture = DecodeFileAt(strPath, job.sizeMax);
    if (!strTemp.empty())
        ::unlink(strTemp.c_str());
    if (!picture.image.isNull())
        return picture;
    if (!job.strDefaultImage.empty())
        return DecodeFileAt(job.strDefaultImage, job.sizeMax);
    QImage builtIn;
    if (!LoadPictureFromResource(builtIn, "LISTVIEW_BACKGROUND", "IMAGES"))
        return {};
    return {builtIn, builtIn.size()};
}

} // namespace

PictureSource PictureSource::File(std::string strPath)
{
    PictureSource source;
    source.strPath = std::move(strPath);
    return source;
}

PictureSource PictureSource::Embedded(MJFilePtr pFile, bool bDefaultWithoutPicture)
{
    PictureSource source;
    source.pHostFile = std::move(pFile);
    source.bDefaultWithoutPicture = bDefaultWithoutPicture;
    return source;
}

// Shared with the workers: the request's latest serial, and the request
// itself while it exists (its arrivals are posted to it under the lock, so
// it cannot go while one is being posted).
struct CTrackPictureRequest::State {
    std::mutex m_cs;
    CTrackPictureRequest* m_pOwner = nullptr;
    std::uint64_t m_nSerial = 0;

    bool IsCurrent(std::uint64_t nSerial)
    {
        std::lock_guard<std::mutex> lock(m_cs);
        return m_pOwner && m_nSerial == nSerial;
    }
};

CTrackPictureRequest::CTrackPictureRequest(QObject* pParent) : QObject(pParent), m_pState(std::make_shared<State>())
{
    m_pState->m_pOwner = this;
}

CTrackPictureRequest::~CTrackPictureRequest()
{
    std::lock_guard<std::mutex> lock(m_pState->m_cs);
    m_pState->m_pOwner = nullptr;
}

void CTrackPictureRequest::Cancel()
{
    std::lock_guard<std::mutex> lock(m_pState->m_cs);
    ++m_pState->m_nSerial;
    m_bPending = false;
}

void CTrackPictureRequest::Request(PictureSource source, QSize sizeMax)
{
    std::uint64_t nSerial = 0;
    {
        std::lock_guard<std::mutex> lock(m_pState->m_cs);
        nSerial = ++m_pState->m_nSerial;
    }
    m_bPending = true;
    Job job{std::move(source), sizeMax, ArtworkSettings().m_strDefaultImage};
    auto pBusy = std::make_shared<BusyMark>();
    PicturePool().start([pState = m_pState, nSerial, job = std::move(job), pBusy] {
        if (!pState->IsCurrent(nSerial))
            return;  // replaced or cancelled before its turn
        TrackPicture picture = Serve(job);
        std::lock_guard<std::mutex> lock(pState->m_cs);
        if (!pState->m_pOwner || pState->m_nSerial != nSerial)
            return;
        CTrackPictureRequest* pOwner = pState->m_pOwner;
        QMetaObject::invokeMethod(
            pOwner,
            [pOwner, pState, nSerial, picture = std::move(picture), pBusy] {
                // A later Request or Cancel on the GUI thread wins.
                {
                    std::lock_guard<std::mutex> lockNow(pState->m_cs);
                    if (pState->m_nSerial != nSerial)
                        return;
                }
                pOwner->m_bPending = false;
                emit pOwner->Arrived(picture);
            },
            Qt::QueuedConnection);
    });
}

bool TrackPicturesBusy()
{
    return g_nBusy > 0;
}

bool WaitTrackPictures(int nWaitMs)
{
    const bool bDone = PicturePool().waitForDone(nWaitMs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    return bDone;
}
