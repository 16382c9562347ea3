// The artwork service as the album lists use it: requests answered on the
// GUI thread, cancels, painting that never reads or decodes, and a first
// screen that is all the loader reads.

#include "ViewsListFixture.h"

#include "artwork/ArtworkService.h"
#include "artwork/ArtworkState.h"
#include "artwork/ThumbnailCache.h"
#include "views/AlbumListCtrl.h"
#include "support/ReadGate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Counts decodes on the GUI thread and elsewhere, and the cache keys read.
class CProbe {
public:
    CProbe()
    {
        auto p = m_p;
        ArtworkProbe probe;
        probe.fnDecode = [p] { ++(IsGuiThread() ? p->nGuiDecodes : p->nOtherDecodes); };
        probe.fnCacheRead = [p](const std::string& strKey) {
            std::lock_guard<std::mutex> lock(p->cs);
            p->vecKeys.push_back(strKey);
        };
        SetArtworkProbe(probe);
    }
    ~CProbe() { SetArtworkProbe(ArtworkProbe()); }
    int GuiDecodes() const { return p()->nGuiDecodes; }
    int OtherDecodes() const { return p()->nOtherDecodes; }
    std::vector<std::string> Keys() const
    {
        std::lock_guard<std::mutex> lock(p()->cs);
        return p()->vecKeys;
    }
    void Reset()
    {
        m_p->nGuiDecodes = m_p->nOtherDecodes = 0;
        std::lock_guard<std::mutex> lock(m_p->cs);
        m_p->vecKeys.clear();
    }

private:
    struct Counts {
        std::atomic<int> nGuiDecodes{0}, nOtherDecodes{0};
        mutable std::mutex cs;
        std::vector<std::string> vecKeys;
    };
    const Counts* p() const { return m_p.get(); }
    std::shared_ptr<Counts> m_p = std::make_shared<Counts>();
};

class ArtworkServiceTest : public ViewsListTest {
protected:
    void SetUp() override
    {
        ViewsListTest::SetUp();
        ArtworkViewHooks hooks;
        hooks.fnTreeBackColor = [] { return QColor(Qt::white); };
        hooks.fnEnableImageSizeSelector = [this](bool bEnable) { m_vecSelector.push_back(bEnable); };
        SetArtworkViewHooks(hooks);
        InitArtwork();
        m_connection = QObject::connect(&ArtworkService::Instance(), &ArtworkService::Arrived,
                                        [this](std::int32_t lId, ArtworkList list) {
                                            m_vecArrived.push_back({lId, list});
                                        });
    }
    void TearDown() override
    {
        QObject::disconnect(m_connection);
        m_pCtrl.reset();
        WaitBackgroundLoading(20000);
        ArtworkService::Instance().WaitIdle(20000);
        QCoreApplication::processEvents();
        SetArtworkViewHooks(ArtworkViewHooks());
        SetLoaderThreads(0);
        ViewsListTest::TearDown();
    }

    // An album whose cover is a JPEG of its own colour.
    CAlbum* AddCover(int n)
    {
        CAlbum* pAlbum = AddAlbum({"Album " + std::to_string(1000 + n), "Artist", "Rock", 2000, 1, AF_ARTWORK});
        QImage image(60, 60, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((n * 37) % 360, 200, 220));
        QPainter(&image).fillRect(0, 0, 30, 60, QColor::fromHsv((n * 91) % 360, 200, 120));
        pAlbum->m_strImagePath = m_dir.filePath(QStringLiteral("%1.jpg").arg(n)).toStdString();
        EXPECT_TRUE(image.save(QString::fromStdString(pAlbum->m_strImagePath), "JPEG", 95));
        return pAlbum;
    }

    // Requests are served again (an earlier test may have stopped them).
    static void StartAndWait()
    {
        StartBackgroundLoading();
        ASSERT_TRUE(WaitBackgroundLoading(20000));
    }

    static void Served()
    {
        ASSERT_TRUE(ArtworkService::Instance().WaitIdle(20000));
        QCoreApplication::processEvents();
    }

    CAlbumListCtrl& ShowList(const QSize& size)
    {
        m_pCtrl = std::make_unique<CAlbumListCtrl>(nullptr, IDC_OVERVIEW_LIST);
        m_pCtrl->InitColumns();
        m_pCtrl->resize(size);
        m_pCtrl->SetView(LVV_ICON);
        m_pCtrl->SetAlbums(AllAlbums());
        m_pCtrl->show();
        return *m_pCtrl;
    }

    int Arrivals(std::int32_t lId) const
    {
        return static_cast<int>(
            std::count_if(m_vecArrived.begin(), m_vecArrived.end(), [lId](const auto& a) { return a.first == lId; }));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CAlbumListCtrl> m_pCtrl;
    std::vector<std::pair<std::int32_t, ArtworkList>> m_vecArrived;
    std::vector<bool> m_vecSelector;
    QMetaObject::Connection m_connection;
};

std::vector<QImage> ListImages(int nIndex)
{
    std::vector<QImage> vec;
    for (ArtworkList list : {ArtworkList::Large, ArtworkList::Medium, ArtworkList::Small})
        vec.push_back(FindArtworkImage(list, nIndex));
    return vec;
}

} // namespace

TEST_F(ArtworkServiceTest, ARequestServedFromTheCacheGivesTheSamePixelsAsAFreshDecode)
{
    StartAndWait();
    CAlbum* pAlbum = AddCover(1);
    CProbe probe;
    {
        // The read is held: the request has returned while its picture is
        // still being read.
        CReadGate gate(pAlbum->m_strImagePath);
        ArtworkService::Instance().Request(pAlbum->m_lId, ArtworkList::Large);
        ASSERT_TRUE(gate.WaitBlocked());
        EXPECT_LT(AlbumImageIndexNow(pAlbum), 0) << "a request returns at once";
        EXPECT_EQ(Arrivals(pAlbum->m_lId), 0);
    }
    Served();
    ASSERT_EQ(Arrivals(pAlbum->m_lId), 1);
    EXPECT_EQ(m_vecArrived.front().second, ArtworkList::Large);
    ASSERT_GT(pAlbum->m_nImageIndex, GetDefaultImageIndex());
    EXPECT_TRUE(IsArtworkImageComposed(ArtworkList::Large, pAlbum->m_nImageIndex)) << "ready to paint";
    EXPECT_EQ(probe.OtherDecodes(), 1) << "a fresh decode";
    EXPECT_EQ(probe.GuiDecodes(), 0);
    const std::vector<QImage> vecDecoded = ListImages(pAlbum->m_nImageIndex);

    // New lists: the same cover now comes from the thumbnail cache.
    ApplyArtworkOptions();
    ASSERT_TRUE(WaitBackgroundLoading(20000));
    ASSERT_LT(pAlbum->m_nImageIndex, 0);
    probe.Reset();
    m_vecArrived.clear();
    ArtworkService::Instance().Request(pAlbum->m_lId, ArtworkList::Medium);
    Served();
    ASSERT_EQ(Arrivals(pAlbum->m_lId), 1);
    EXPECT_EQ(probe.OtherDecodes() + probe.GuiDecodes(), 0) << "served from the cache";
    EXPECT_EQ(probe.Keys(), std::vector<std::string>{CThumbnailCache::KeyForFile(pAlbum->m_strImagePath)});
    EXPECT_EQ(ListImages(pAlbum->m_nImageIndex), vecDecoded);
}

TEST_F(ArtworkServiceTest, ACancelledRequestNeverArrives)
{
    StartAndWait();
    CAlbum* pSlow = AddCover(1);
    CAlbum* pQueued = AddCover(2);
    CAlbum* pWanted = AddCover(3);
    // One decoding thread, held in the slow cover's read.
    CReadGate gate(pSlow->m_strImagePath);
    SetLoaderThreads(1);
    ArtworkService& service = ArtworkService::Instance();
    service.Request(pSlow->m_lId, ArtworkList::Large);
    ASSERT_TRUE(gate.WaitBlocked());
    service.Request(pQueued->m_lId, ArtworkList::Large);
    service.Request(pWanted->m_lId, ArtworkList::Large);
    // One cancelled while it is being served, one while it waits.
    service.Cancel(pSlow->m_lId, ArtworkList::Large);
    service.Cancel(pQueued->m_lId, ArtworkList::Large);
    gate.Open();
    Served();
    EXPECT_EQ(Arrivals(pSlow->m_lId), 0);
    EXPECT_EQ(Arrivals(pQueued->m_lId), 0);
    EXPECT_EQ(Arrivals(pWanted->m_lId), 1);
    // The picture being read when it was cancelled is in the lists all the
    // same; the one still waiting was never read.
    EXPECT_GT(pSlow->m_nImageIndex, GetDefaultImageIndex());
    EXPECT_LT(pQueued->m_nImageIndex, 0);
}

TEST_F(ArtworkServiceTest, PaintingAnAlbumNotLoadedGivesThePlaceholderAndDecodesNothingOnTheGuiThread)
{
    StartAndWait();
    for (int n = 1; n <= 6; ++n)
        AddCover(n);
    CProbe probe;
    // The service's reads wait: painting must not.
    CReadGate gate;
    CAlbumListCtrl& list = ShowList(QSize(900, 600));
    list.ClearSelection();
    CAlbum* pFirst = list.GetAlbumAt(0);
    const QImage placeholder = GetArtworkPlaceholder(ArtworkList::Large).convertToFormat(QImage::Format_RGB32);
    auto drawn = [&] {
        const QRect rc = list.GetItemRect(0);
        return list.grab(rc)
            .toImage()
            .copy(5, 5, placeholder.width(), placeholder.height())
            .convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_EQ(drawn(), placeholder);
    EXPECT_TRUE(list.HasPendingPicture(pFirst));
    // The model's own picture of the details view: the placeholder too.
    list.SetView(LVV_DETAILS);
    const QVariant decoration = list.Model()->data(list.Model()->index(0, 0), Qt::DecorationRole);
    EXPECT_EQ(decoration.value<QImage>(), GetArtworkPlaceholder(ArtworkList::Small));
    list.SetView(LVV_ICON);
    EXPECT_EQ(probe.GuiDecodes(), 0);

    // The pictures arrive, decoded on the service's threads, and the item is
    // drawn again with its own.
    ASSERT_TRUE(gate.WaitBlocked());
    gate.Open();
    Served();
    EXPECT_FALSE(list.HasPendingPicture(pFirst));
    EXPECT_GT(Arrivals(pFirst->m_lId), 0);
    const QImage cover = drawn();
    const QImage own = FindArtworkImage(ArtworkList::Large, pFirst->m_nImageIndex);
    EXPECT_NE(cover, placeholder);
    for (const QPoint& pt : {QPoint(10, 50), QPoint(90, 50)})
        EXPECT_LE(std::abs(qGreen(cover.pixel(pt)) - qGreen(own.pixel(pt))) +
                      std::abs(qRed(cover.pixel(pt)) - qRed(own.pixel(pt))),
                  40);
    EXPECT_EQ(probe.GuiDecodes(), 0);
    EXPECT_GE(probe.OtherDecodes(), 1);
}

TEST_F(ArtworkServiceTest, TheLoaderReadsTheFirstScreenAndAlbumsNeverShownAreNeverRead)
{
    StartAndWait();
    std::map<std::string, CAlbum*> mapByKey;
    for (int n = 1; n <= 240; ++n) {
        CAlbum* pAlbum = AddCover(n);
        mapByKey[CThumbnailCache::KeyForFile(pAlbum->m_strImagePath)] = pAlbum;
    }
    CProbe probe;
    CAlbumListCtrl& list = ShowList(QSize(700, 500));
    QCoreApplication::processEvents();
    m_vecSelector.clear();

    // The database is open: the loader fetches what the list shows.
    StartBackgroundLoading();
    ASSERT_TRUE(WaitBackgroundLoading(20000));
    QCoreApplication::processEvents();
    std::set<int> setShown;
    for (int r = 0; r < list.GetItemCount(); ++r)
        if (list.GetItemRect(r).intersects(list.rect()))
            setShown.insert(r);
    ASSERT_FALSE(setShown.empty());
    const int nScreen = static_cast<int>(setShown.size());
    ASSERT_LT(nScreen * 4, list.GetItemCount()) << "the list must reach beyond what is read ahead";
    for (int r : setShown)
        EXPECT_GT(list.GetAlbumAt(r)->m_nImageIndex, GetDefaultImageIndex()) << "shown row " << r;
    // The size selector was off only while that screen loaded.
    EXPECT_EQ(m_vecSelector, (std::vector<bool>{false, true}));

    // Once the screen is painted whole, what comes after it, two screens at
    // most, is read ahead; nothing else is read, from the cache or a file.
    Served();  // the last pictures arrive and are painted
    Served();  // the read-ahead that paint asked for
    const int nLastShown = *setShown.rbegin();
    int nRead = 0;
    for (const std::string& strKey : probe.Keys()) {
        auto it = mapByKey.find(strKey);
        ASSERT_NE(it, mapByKey.end());
        const int nRow = list.FindAlbum(it->second);
        EXPECT_LE(nRow, nLastShown + 2 * nScreen) << "read, never shown nor next to it";
        ++nRead;
    }
    EXPECT_GT(nRead, nScreen) << "the next screens are read ahead";
    for (int r = nLastShown + 2 * nScreen + 1; r < list.GetItemCount(); ++r)
        EXPECT_LT(list.GetAlbumAt(r)->m_nImageIndex, 0) << "row " << r;
    EXPECT_EQ(probe.GuiDecodes(), 0);
}

TEST_F(ArtworkServiceTest, WithoutBackgroundLoadingOnlyWhatIsDrawnIsLoaded)
{
    StartAndWait();
    for (int n = 1; n <= 240; ++n)
        AddCover(n);
    ArtworkSettings().m_bBackgroundLoading = false;
    CAlbumListCtrl& list = ShowList(QSize(700, 500));
    QCoreApplication::processEvents();
    m_vecSelector.clear();
    // No loader run: the selector stays as it is, and nothing is busy.
    StartBackgroundLoading();
    EXPECT_FALSE(IsBackgroundLoading());
    list.grab();
    Served();  // the pictures drawn arrive and are painted
    Served();  // and what that paint read ahead
    int nShown = 0, nLoaded = 0;
    for (int r = 0; r < list.GetItemCount(); ++r) {
        const bool bShown = list.GetItemRect(r).intersects(list.rect());
        nShown += bShown;
        nLoaded += list.GetAlbumAt(r)->m_nImageIndex >= 0;
        if (bShown) {
            EXPECT_GT(list.GetAlbumAt(r)->m_nImageIndex, GetDefaultImageIndex()) << "shown row " << r;
        }
    }
    EXPECT_EQ(nLoaded, nShown) << "read ahead only what is loaded already";
    EXPECT_TRUE(m_vecSelector.empty());
}
