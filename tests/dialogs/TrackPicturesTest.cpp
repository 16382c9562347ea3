// Track pictures: a track's embedded picture read through the embedded
// library host from a generated file, decoded off the GUI thread and
// handed over on it; cancelled and replaced requests never arrive.

#include "artwork/ArtworkLists.h"
#include "artwork/TrackPictures.h"
#include "host/local/LocalHost.h"
#include "support/DecodeCounter.h"
#include "support/TempDir.h"

#include "LibraryMaker.h"

#include <QtCore/QBuffer>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <cstdio>
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace {

// Runs picture requests from end to end against a small generated mp3 library. SetUp opens the
// local host on that library and picks one track with an embedded cover and one without. Each test
// then passes a PictureSource to a CTrackPictureRequest and records its Arrived signal with a spy.
// Arrivals waits for the background work before it reads the spy, so arrivals are counted after
// that wait. The artwork settings are shared by the whole process, so every test starts by
// resetting them.
class TrackPicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs and copes with a host
        // that was never opened.
        ASSERT_FALSE(m_dir.strPath.empty());
        ArtworkSettings().SetDefaults();
        MkLibrary::Options options;
        options.nAlbums = 6;
        options.nTracksPerAlbum = 1;
        options.nClipMs = 200;
        options.bDamaged = false;
        options.bOddNames = false;
        options.vecFormats = {"mp3"};
        const std::string strLibrary = m_dir.strPath + "/music";
        const MkLibrary::Result plan = MkLibrary::Make(strLibrary, options);
        LocalHostOptions host;
        host.strDataDir = m_dir.strPath + "/data";
        m_pHost = OpenLocalHost({strLibrary}, host);
        // Holds full paths, library root plus relative path, because they are compared as strings
        // with what FileGetFilename returns. A different spelling of the root would leave both
        // tracks unset.
        std::set<std::string> setEmbedded, setWithout;
        for (const MkLibrary::Track& t : plan.vecTracks)
            (t.bEmbeddedCover ? setEmbedded : setWithout).insert(strLibrary + "/" + t.strPath);
        const MJFileListPtr pList = HostSearch(m_pHost, "");
        for (std::int32_t i = 0; i < FileListGetCount(pList); ++i) {
            MJFilePtr p = FileListGetFile(pList, i);
            const std::string strPath = FileGetFilename(p);
            // The null check keeps the first match, so later tracks of the same kind do not
            // replace it.
            if (!m_pEmbedded && setEmbedded.count(strPath))
                m_pEmbedded = p;
            if (!m_pWithout && setWithout.count(strPath))
                m_pWithout = p;
        }
        ASSERT_TRUE(m_pEmbedded) << "the generated library has no embedded cover";
        ASSERT_TRUE(m_pWithout);
    }
    void TearDown() override
    {
        // Waits before the host is released, so no request is still reading through it. A timeout
        // fails the test but the host is still released.
        EXPECT_TRUE(WaitTrackPictures(10000));
        m_pHost.reset();
    }

    // The pictures that arrive at a request, in order.
    static std::vector<TrackPicture> Arrivals(QSignalSpy& spy)
    {
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. After a timeout the pictures that did arrive are returned.
        EXPECT_TRUE(WaitTrackPictures(10000));
        std::vector<TrackPicture> vec;
        // The spy is read but not emptied. A test that calls this twice on one spy has to clear it
        // in between, or the earlier pictures are returned again.
        for (const QList<QVariant>& args : spy)
            vec.push_back(args.at(0).value<TrackPicture>());
        return vec;
    }

    // The cover mklibrary embeds, decoded as a picture file of its bytes is.
    static QImage EmbeddedCover(QSize sizeMax = QSize())
    {
        // Colour and edge length must equal those the generator embeds. Decoding the same bytes
        // the same way allows an exact pixel comparison although JPEG is lossy.
        const std::string strJpeg = MkLibrary::MakeJpeg(0x3050c0, 96);
        return DecodePicture(QByteArray(strJpeg.data(), static_cast<qsizetype>(strJpeg.size())), sizeMax);
    }

    // PNG keeps colours exactly, so tests can compare single pixels with the fill colour.
    std::string WritePng(const std::string& strName, QColor clr, QSize size)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(clr);
        const std::string strPath = m_dir.strPath + "/" + strName;
        EXPECT_TRUE(img.save(QString::fromStdString(strPath), "PNG"));
        return strPath;
    }

    // The host's temporary picture files left behind.
    std::size_t TempPictures() const
    {
        // Counts the .jpg files directly in the system's temporary folder, whoever made them. Only
        // a comparison of before and after means something, not the number itself.
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
            n += entry.path().extension() == ".jpg";
        return n;
    }

    // Declared first and so destroyed last, after the file pointers and the host that use files
    // below it.
    TempDir m_dir{"sleevery-trackpictures"};
    std::shared_ptr<CLocalHost> m_pHost;
    MJFilePtr m_pEmbedded, m_pWithout;
};

TEST_F(TrackPicturesTest, TheEmbeddedPictureArrivesWithItsPixels)
{
    const std::size_t nTempBefore = TempPictures();
    CTrackPictureRequest request;
    QSignalSpy spy(&request, &CTrackPictureRequest::Arrived);
    std::vector<TrackPicture> vec;
    {
        // Lives only in this block, so the decode EmbeddedCover does on this thread further down
        // is not counted.
        const CDecodeCounter decodes;
        request.Request(PictureSource::Embedded(m_pEmbedded, false), QSize());
        EXPECT_TRUE(request.IsPending());
        // Delivery needs the event loop, which has not run since the request. A signal sent from
        // inside Request would show up here.
        EXPECT_EQ(spy.count(), 0) << "arrived before the request returned";
        vec = Arrivals(spy);
        EXPECT_EQ(decodes.OnGui(), 0);
        EXPECT_EQ(decodes.Elsewhere(), 1);
    }
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_FALSE(request.IsPending());
    const QImage expected = EmbeddedCover();
    ASSERT_EQ(expected.size(), QSize(96, 96));
    // Images of different formats never compare equal, so both sides are brought to one format
    // first.
    EXPECT_EQ(vec[0].image.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(vec[0].sizeFull, QSize(96, 96));
    // The host's temporary file is gone once read.
    EXPECT_EQ(TempPictures(), nTempBefore);

    // At a size: decoded smaller, its own size still told.
    spy.clear();
    request.Request(PictureSource::Embedded(m_pEmbedded, false), QSize(30, 30));
    vec = Arrivals(spy);
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_LT(vec[0].image.width(), 96);
    // A range, not exactly 30: the decoder may stop at a size somewhat above the one asked for.
    EXPECT_GE(vec[0].image.width(), 30);
    EXPECT_EQ(vec[0].sizeFull, QSize(96, 96));
}

// A picture decoded at a box's size keeps its own size, also one a
// little wider than high that decodes to a square.
TEST_F(TrackPicturesTest, APictureDecodedSmallerKeepsItsOwnSize)
{
    // At an eighth, for example, 1000 x 999 becomes 125 x 125, because 124.875 is rounded up. A
    // full size worked out from that square would come to 1000 x 1000, so it has to be taken from
    // the file.
    QImage img(1000, 999, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    const std::string strPath = m_dir.strPath + "/near-square.jpg";
    ASSERT_TRUE(img.save(QString::fromStdString(strPath), "JPEG", 90));
    CTrackPictureRequest request;
    QSignalSpy spy(&request, &CTrackPictureRequest::Arrived);
    request.Request(PictureSource::File(strPath), QSize(100, 100));
    const std::vector<TrackPicture> vec = Arrivals(spy);
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_LT(vec[0].image.width(), 1000);
    EXPECT_EQ(vec[0].sizeFull, QSize(1000, 999));
}

// What shows when there is no picture, or one that cannot be decoded.
TEST_F(TrackPicturesTest, WithoutAPictureNothingOrTheDefault)
{
    // Size and colour differ from the other pictures here, so the result shows which one arrived.
    const std::string strDefault = WritePng("default.png", Qt::green, QSize(12, 8));
    const std::string strBroken = m_dir.strPath + "/broken.jpg";
    {
        std::FILE* pFile = std::fopen(strBroken.c_str(), "wb");
        ASSERT_TRUE(pFile);
        std::fputs("not a picture", pFile);
        std::fclose(pFile);
    }
    // Loaded directly so that the table takes the expected size and centre colour from the picture
    // itself.
    QImage builtIn;
    ASSERT_TRUE(LoadPictureFromResource(builtIn, "LISTVIEW_BACKGROUND", "IMAGES"));
    struct Case {
        const char* szWhat;
        PictureSource source;
        std::string strDefaultImage;
        QSize sizeExpected;  // 0 x 0: no picture
        QRgb clrCentre;
    };
    // The first two rows differ only in the flag: with false the missing picture stays missing
    // although a default is set, with true the default stands in. The last row shows that a broken
    // default is not replaced by the built-in picture.
    const Case aCases[] = {
        {"a track without a picture", PictureSource::Embedded(m_pWithout, false), strDefault, QSize(0, 0), 0},
        {"the album's picture of a track without one", PictureSource::Embedded(m_pWithout, true), strDefault,
         QSize(12, 8), qRgb(0, 255, 0)},
        {"a file that is no picture", PictureSource::File(strBroken), strDefault, QSize(12, 8), qRgb(0, 255, 0)},
        {"no file", PictureSource::File(""), "", builtIn.size(), builtIn.pixel(builtIn.rect().center())},
        {"a default that is no picture either", PictureSource::File(strBroken), strBroken, QSize(0, 0), 0},
    };
    // Created after the built-in picture was loaded on this thread, so that load does not count as
    // a GUI decode.
    const CDecodeCounter decodes;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        ArtworkSettings().m_strDefaultImage = c.strDefaultImage;
        CTrackPictureRequest request;
        QSignalSpy spy(&request, &CTrackPictureRequest::Arrived);
        request.Request(c.source, QSize());
        const std::vector<TrackPicture> vec = Arrivals(spy);
        // A request without a picture still arrives exactly once, with an empty image, so the
        // receiver learns that it is over.
        ASSERT_EQ(vec.size(), 1u);
        EXPECT_EQ(vec[0].image.size(), c.sizeExpected);
        if (!c.sizeExpected.isEmpty()) {
            EXPECT_EQ(vec[0].image.pixel(vec[0].image.rect().center()), c.clrCentre);
        }
    }
    // Picture, default and built-in alike decoded off the GUI thread.
    EXPECT_EQ(decodes.OnGui(), 0);
    EXPECT_GE(decodes.Elsewhere(), 4);
}

TEST_F(TrackPicturesTest, ACancelledOrReplacedRequestNeverArrives)
{
    // The two sizes are mirrored, 20 x 10 and 10 x 20, so the size alone tells which file arrived.
    const std::string strRed = WritePng("red.png", Qt::red, QSize(20, 10));
    const std::string strBlue = WritePng("blue.png", Qt::blue, QSize(10, 20));
    CTrackPictureRequest request;
    QSignalSpy spy(&request, &CTrackPictureRequest::Arrived);

    request.Request(PictureSource::Embedded(m_pEmbedded, false), QSize());
    // Cancelled before the event loop runs, so no result can have been delivered yet. IsPending
    // turns false at once, without waiting for the work.
    request.Cancel();
    EXPECT_FALSE(request.IsPending());
    EXPECT_TRUE(Arrivals(spy).empty());
    EXPECT_FALSE(TrackPicturesBusy());

    // Three asked in a row: only the last arrives, whichever finishes first.
    request.Request(PictureSource::Embedded(m_pEmbedded, false), QSize());
    request.Request(PictureSource::File(strRed), QSize());
    request.Request(PictureSource::File(strBlue), QSize());
    // The cancelled request left the spy empty, so the single signal counted here belongs to the
    // three requests above.
    std::vector<TrackPicture> vec = Arrivals(spy);
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_EQ(vec[0].image.size(), QSize(10, 20));
    EXPECT_EQ(vec[0].image.pixel(5, 10), qRgb(0, 0, 255));

    // A request whose owner goes before its picture is done: nothing
    // arrives anywhere and nothing is left counted.
    {
        // Destroyed at the end of the block, right after asking. The wait that follows must still
        // end, so the work may not depend on its owner to be counted out.
        CTrackPictureRequest gone;
        gone.Request(PictureSource::Embedded(m_pEmbedded, false), QSize());
    }
    EXPECT_TRUE(WaitTrackPictures(10000));
    EXPECT_FALSE(TrackPicturesBusy());
}

} // namespace
