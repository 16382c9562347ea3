// The artwork image lists, the default picture, the icon list and the
// picture loader.

#include "TestSupport.h"

#include "database/ActivityLog.h"
#include "database/Artwork.h"
#include "database/Database.h"
#include "database/Records.h"
#include "dialogs/Options.h"
#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkService.h"
#include "artwork/ArtworkState.h"
#include "artwork/ThumbnailCache.h"
#include "platform/FileSystem.h"
#include "plugin/PaneMain.h"
#include "core/RegSettings.h"
#include "plugin/SleeveryMain.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QCoreApplication>
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Compares the three colour channels one by one and ignores alpha. The default of 40 leaves room
// for JPEG loss and for blending at borders, while red, blue and white still differ by 255 in at
// least one channel. Tests that expect plain background pass 2 instead.
bool Near(QRgb a, QColor b, int nTolerance = 40)
{
    return std::abs(qRed(a) - b.red()) <= nTolerance && std::abs(qGreen(a) - b.green()) <= nTolerance &&
           std::abs(qBlue(a) - b.blue()) <= nTolerance;
}

const QColor RED(255, 0, 0), BLUE(0, 0, 255), WHITE(255, 255, 255);

// Black and white pixels in turn: any scaling turns it grey.
QImage Checkerboard(int n)
{
    // The sum x + y decides the colour, so (0, 0) is white, (1, 0) black and (1, 1) white again.
    // The tests convert to RGB32 before they compare with this image, because QImage equality also
    // looks at the pixel format.
    QImage image(n, n, QImage::Format_RGB32);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            image.setPixel(x, y, (x + y) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

// Share of horizontal neighbours in row y that differ strongly.
double Alternation(const QImage& image, int y, int x0, int x1)
{
    int nDiffer = 0;
    // x1 is exclusive and the last pair is (x1 - 2, x1 - 1), so there are x1 - x0 - 1 pairs. An
    // untouched checkerboard differs by 255 in each pair and gives 1.0; an evenly grey row gives
    // 0.0.
    for (int x = x0; x + 1 < x1; ++x)
        nDiffer += std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x + 1, y))) > 200;
    // The lower bound of 1 keeps an empty or one-pixel range from dividing by zero; such a range
    // gives 0.
    return static_cast<double>(nDiffer) / std::max(1, x1 - x0 - 1);
}

// Settings, hooks, tables, cache folder and ratio are global and outlive a test, so the fixture
// sets them all before each one and puts neutral values back afterwards. Each test thus begins
// with lists that hold just the default picture and with a thumbnail cache folder of its own.
class ArtworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tables, cache folder, settings, balloon options, hooks and ratio come first because
        // InitArtwork builds the lists from the state it finds. Something set after it would need
        // ApplyArtworkOptions to show, which is what the tests do when they change a setting.
        ClearTestTables();
        SetThumbnailCacheFolder(m_folder.Path("thumbnails"));
        ArtworkSettings().SetDefaults();
        SetBalloonArtworkOptions(BalloonArtworkOptions());
        ArtworkViewHooks hooks;
        // White tree background: the tests that probe for WHITE beside a picture depend on it.
        hooks.fnTreeBackColor = [] { return QColor(Qt::white); };
        // This hook and the next capture the fixture itself, so TearDown has to replace them
        // before the fixture is destroyed.
        hooks.fnEnableImageSizeSelector = [this](bool bEnable) { m_vecSelector.push_back(bEnable); };
        hooks.fnRefreshImages = [this] { ++m_nRefreshes; };
        SetArtworkViewHooks(hooks);
        g_dwDatabaseFlags = 0;
        // At ratio 1 a logical unit is one pixel, so the pixel positions used in the tests do not
        // depend on the screen of the machine.
        SetArtworkDevicePixelRatio(1.0);
        InitArtwork();
        // Delivers what the set-up left in the event queue before the two records are emptied. The
        // other way round, a late call from InitArtwork would be counted as the test's own, and
        // checks such as exactly one refresh would fail.
        QCoreApplication::processEvents();
        m_vecSelector.clear();
        m_nRefreshes = 0;
    }
    void TearDown() override
    {
        // Background work uses the albums in the test tables, so it gets up to 20 seconds to
        // finish before ClearTestTables takes them away further down.
        WaitBackgroundLoading(20000);
        QCoreApplication::processEvents();
        FreeArtwork();
        // A paging test may leave a limit of a single byte, which would push the next test's
        // pictures out of memory.
        SetArtworkMemoryLimit(0);
        SetThumbnailCacheFolder(std::string());
        SetArtworkDevicePixelRatio(0.0);
        ClearTestTables();
        // Empty hooks replace the lambdas that point to this fixture, so a call made after the
        // test cannot reach a destroyed object.
        SetArtworkViewHooks(ArtworkViewHooks());
        g_dwDatabaseFlags = 0;
    }

    // Rebuilds the lists at a forced ratio and waits for the loader.
    void Rebuild(qreal dRatio)
    {
        // The ratio is set before the lists are rebuilt, since they are made at the ratio in force
        // at that moment. The events are pumped last so that a refresh posted during the rebuild
        // has reached the hook when the caller counts it.
        SetArtworkDevicePixelRatio(dRatio);
        ApplyArtworkOptions();
        AskForEvery();
        QCoreApplication::processEvents();
    }

    // The loader's run over (no list shows a screen here), then every album
    // asked for.
    void AskForEvery()
    {
        // A failed ASSERT leaves only this function, not the test that called it. The caller
        // carries on, and its own checks on the image indexes then fail as well.
        ASSERT_TRUE(WaitBackgroundLoading(20000));
        ASSERT_TRUE(LoadEveryAlbumPicture());
    }

    void LoadAll()
    {
        // Starts the loader on the lists as they are, unlike Rebuild, which makes the lists again
        // first. Tests add their albums before calling this.
        StartBackgroundLoading();
        AskForEvery();
    }

    // The index a view gets once the service has served its request: the
    // GUI thread itself never loads.
    static int IndexWhenServed(CAlbum* pAlbum)
    {
        // A negative index means the picture is not in the lists yet; the call that returns it
        // also places the request. WaitIdle then lets the service's threads finish, the event loop
        // delivers what they posted, and the second call reads the result. If that is still
        // negative, the request was not served, which the test with the stopped loader relies on.
        if (GetAlbumImageIndex(pAlbum) < 0) {
            EXPECT_TRUE(ArtworkService::Instance().WaitIdle(20000));
        }
        QCoreApplication::processEvents();
        return GetAlbumImageIndex(pAlbum);
    }

    // Twelve albums with covers, loaded, then a memory limit of about three
    // pictures' thumbnails: the pictures each index gave before, and how many
    // are out of memory now.
    struct PagedOut {
        // Borrowed pointers: the albums belong to g_mapAlbums and are valid until the tables are
        // cleared.
        std::vector<CAlbum*> vecAlbums;
        // Entry i belongs to vecAlbums[i] and holds four pictures in the order of AllLists: large,
        // medium, small, balloon.
        std::vector<std::vector<QImage>> vecImages;
        std::size_t nLimit = 0;
        int nOut = 0;
    };
    PagedOut LoadAndPageOut();

    CTempFolder m_folder;
    CBoxRecorder m_messages;
    // One entry for each hook call, in order. A single run of the loader leaves false, then true.
    std::vector<bool> m_vecSelector;
    int m_nRefreshes = 0;
};

} // namespace

TEST(FitPicture, KeepsTheAspectInsideTheBox)
{
    // Box size, picture size, then the expected result. The smaller of the two scale factors wins:
    // for 300x150 in 60x60 they are 0.2 and 0.4, so 0.2 gives 60x30. For 100x100 in 120x90 they
    // are 1.2 and 0.9, so the result is 90x90. A picture without width gives 0x0, not a division
    // by zero.
    struct Case { int bw, bh, pw, ph, w, h; };
    const Case aCases[] = {
        {60, 60, 300, 150, 60, 30},   // wide: full width
        {60, 60, 150, 300, 30, 60},   // tall: full height
        {100, 100, 40, 40, 100, 100}, // small pictures grow to the box
        {120, 90, 100, 100, 90, 90},
        {64, 64, 0, 10, 0, 0},        // no picture size
    };
    for (const Case& c : aCases) {
        QSize size = FitPicture(c.bw, c.bh, c.pw, c.ph);
        EXPECT_EQ(size, QSize(c.w, c.h)) << c.bw << "x" << c.bh << " " << c.pw << "x" << c.ph;
    }
}

TEST(ShrinkPicture, WidePictureSitsCentredInsideTheEdge)
{
    // The picture is red on the left and blue on the right, so a probe shows both where the
    // picture lies and that it is not mirrored.
    QImage image = ShrinkPicture(TwoColourPicture(300, 150), QSize(64, 64), Qt::white, true);
    ASSERT_EQ(image.size(), QSize(64, 64));
    // 60x60 inside the 2-pixel edge; the picture is 60x30, 15 pixels down.
    EXPECT_TRUE(Near(image.pixel(32, 10), WHITE, 2));
    // With 2 pixels of edge and 15 of margin the picture covers rows 17 to 46. Row 16 is therefore
    // still background, row 18 is picture, and row 48 is background again.
    EXPECT_TRUE(Near(image.pixel(32, 16), WHITE, 2));
    EXPECT_TRUE(Near(image.pixel(10, 18), RED));
    EXPECT_TRUE(Near(image.pixel(55, 45), BLUE));
    EXPECT_TRUE(Near(image.pixel(32, 48), WHITE, 2));
    // The edge is not the background colour.
    EXPECT_FALSE(Near(image.pixel(0, 32), WHITE, 2));
    EXPECT_FALSE(Near(image.pixel(63, 32), WHITE, 2));
    // Without the edge the picture fills the width.
    QImage plain = ShrinkPicture(TwoColourPicture(300, 150), QSize(64, 64), Qt::white, false);
    // Now the full 64 columns are used: 300x150 becomes 64x32 in rows 16 to 47. Column 0, which
    // was edge before, is red, and row 10 is background.
    EXPECT_TRUE(Near(plain.pixel(0, 32), RED));
    EXPECT_TRUE(Near(plain.pixel(32, 10), WHITE, 2));
}

TEST(ShrinkPicture, RatioTwoLaysOutInLogicalUnitsWithTwiceThePixels)
{
    // The 300x150 picture of the 64x64 edged list at ratio 2: 60x30 logical
    // at (2, 17), so 120x60 pixels at (4, 34) of a 128x128 image.
    QImage image = ShrinkPicture(TwoColourPicture(300, 150), QSize(64, 64), Qt::white, true, 2.0);
    ASSERT_EQ(image.size(), QSize(128, 128));
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(64, 64));
    struct Probe { int x, y; QColor clr; int nTolerance; };
    // The picture covers columns 4 to 123 and rows 34 to 93, and the colours meet at column 64.
    // The probes sit close to these borders: row 33 is still white, row 36 coloured, row 92
    // coloured and row 95 white, so a shift of a few pixels is noticed.
    const Probe aProbes[] = {
        {64, 32, WHITE, 2}, {64, 33, WHITE, 2}, {6, 36, RED, 40}, {60, 92, RED, 40},
        {68, 36, BLUE, 40}, {122, 92, BLUE, 40}, {64, 95, WHITE, 2},
    };
    for (const Probe& p : aProbes)
        EXPECT_TRUE(Near(image.pixel(p.x, p.y), p.clr, p.nTolerance)) << p.x << "," << p.y;
    // Each edge line is one logical pixel: two device pixels of one colour.
    for (int x : {0, 2})
        EXPECT_EQ(image.pixel(x, 64), image.pixel(x + 1, 64)) << x;
    // Columns 1 and 2 belong to different edge lines. If they were equal, the pairs checked above
    // could be one flat band and would prove nothing about the line width.
    EXPECT_NE(image.pixel(1, 64), image.pixel(2, 64));
    EXPECT_FALSE(Near(image.pixel(0, 64), WHITE, 2));
    // A picture already at the box's pixel size is placed, not resampled.
    QImage sharp = ShrinkPicture(Checkerboard(150), QSize(75, 75), Qt::white, false, 2.0);
    ASSERT_EQ(sharp.size(), QSize(150, 150));
    EXPECT_EQ(sharp.convertToFormat(QImage::Format_RGB32), Checkerboard(150));
}

TEST(ArtworkSettingsSize, IndexGivesTheLargeSize)
{
    struct Case { int nIndex, nCustomW, nCustomH; QSize size; };
    // Only index 6 takes the custom size; index 0 gives 75x75 although 110x110 is set. Index 9
    // lies outside the choices and falls back to 75x75.
    const Case aCases[] = {
        {0, 110, 110, QSize(75, 75)},   {3, 110, 110, QSize(150, 150)},
        {5, 110, 110, QSize(200, 200)}, {6, 120, 90, QSize(120, 90)},
        {9, 110, 110, QSize(75, 75)},
    };
    for (const Case& c : aCases) {
        CArtworkSettings s;
        s.m_nImageSizeIndex = c.nIndex;
        s.m_nCustomWidth = c.nCustomW;
        s.m_nCustomHeight = c.nCustomH;
        EXPECT_EQ(LargeImageSizeFor(s), c.size) << c.nIndex;
    }
}

TEST_F(ArtworkTest, ListsStartWithTheDefaultPicture)
{
    // The default picture takes index 0 and counts as an image, so the first cover added gets
    // index 1 and the count is the number of covers plus one. Many checks below build on this.
    EXPECT_EQ(GetDefaultImageIndex(), 0);
    EXPECT_EQ(GetArtworkImageCount(), 1);
    EXPECT_EQ(GetArtworkImageSize(ArtworkList::Large), QSize(75, 75));
    EXPECT_EQ(GetArtworkImageSize(ArtworkList::Medium), QSize(64, 64));
    EXPECT_EQ(GetArtworkImageSize(ArtworkList::Small), QSize(16, 16));
    EXPECT_TRUE(HasBalloonList());
    EXPECT_EQ(GetArtworkImageSize(ArtworkList::Balloon), QSize(64, 64));
    for (ArtworkList list : {ArtworkList::Large, ArtworkList::Medium, ArtworkList::Small, ArtworkList::Balloon})
        EXPECT_FALSE(GetArtworkImage(list, 0).isNull());
    // An index past the end gives a null image.
    EXPECT_TRUE(GetArtworkImage(ArtworkList::Large, 1).isNull());
}

TEST_F(ArtworkTest, BuiltInPictureIsAGreyNoteOnWhite)
{
    QImage picture;
    ASSERT_TRUE(LoadPictureFromResource(picture, "LISTVIEW_BACKGROUND", "IMAGES"));
    EXPECT_EQ(picture.size(), QSize(150, 150));
    // Two probes near opposite corners stand for the white ground; the loop then counts the grey
    // of the note.
    EXPECT_TRUE(Near(picture.pixel(2, 2), WHITE, 6));
    EXPECT_TRUE(Near(picture.pixel(147, 147), WHITE, 6));
    int nGrey = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 150; ++x) {
            QRgb c = picture.pixel(x, y);
            // Grey means red and blue nearly equal, at a medium brightness of 181 to 234. That
            // leaves out the white ground at 255 as well as dark or tinted pixels. More than 1500
            // of the 22500 pixels must match.
            if (qRed(c) > 180 && qRed(c) < 235 && std::abs(qRed(c) - qBlue(c)) < 8)
                ++nGrey;
        }
    EXPECT_GT(nGrey, 1500);
    QImage none;
    EXPECT_FALSE(LoadPictureFromResource(none, "NO_SUCH", "IMAGES"));
}

TEST_F(ArtworkTest, BalloonListOnlyWhenBalloonArtworkIsOn)
{
    struct Case { bool bEnabled, bShow; int w, h; bool bList; };
    // The list exists only if both switches are on and the size is not empty: a width of 0 is
    // enough to drop it. The last case shows that width and height are taken separately.
    const Case aCases[] = {
        {true, true, 64, 64, true}, {true, false, 64, 64, false}, {false, true, 64, 64, false},
        {true, true, 0, 64, false}, {true, true, 48, 32, true},
    };
    for (const Case& c : aCases) {
        BalloonArtworkOptions options;
        options.m_bEnabled = c.bEnabled;
        options.m_bShowArtwork = c.bShow;
        options.m_nWidth = c.w;
        options.m_nHeight = c.h;
        SetBalloonArtworkOptions(options);
        // Starts the lists afresh, so they hold only the default picture in each round. That is
        // why the picture added below gets index 1 in each of the five cases.
        ApplyArtworkOptions();
        EXPECT_EQ(HasBalloonList(), c.bList);
        if (c.bList) {
            EXPECT_EQ(GetArtworkImageSize(ArtworkList::Balloon), QSize(c.w, c.h));
        }
        // A picture goes to three lists without the balloon list.
        std::string strPath = m_folder.Path("b.png");
        SavePicture(TwoColourPicture(40, 40), strPath);
        int nIndex = AddPictureFromFile(strPath);
        EXPECT_EQ(nIndex, 1);
        EXPECT_FALSE(GetArtworkImage(ArtworkList::Small, nIndex).isNull());
        EXPECT_EQ(GetArtworkImage(ArtworkList::Balloon, nIndex).isNull(), !c.bList);
    }
}

TEST_F(ArtworkTest, DefaultImageSettingAndItsFallback)
{
    // Kept from before the setting is changed, to be compared pixel by pixel after the fallback at
    // the end.
    QImage builtIn = GetArtworkImage(ArtworkList::Large, 0);
    std::string strGreen = m_folder.Path("green.png");
    QImage green(30, 30, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    SavePicture(green, strGreen);

    ArtworkSettings().m_strDefaultImage = strGreen;
    ApplyArtworkOptions();
    // The 30x30 square grows to fill the 75x75 list picture, so its centre at (37, 37) must be
    // green.
    EXPECT_TRUE(Near(GetArtworkImage(ArtworkList::Large, GetDefaultImageIndex()).pixel(37, 37), QColor(0, 200, 0)));

    // A path to a file that does not exist must bring back the built-in picture under the same
    // index 0, not leave an empty slot or the green picture of the step before.
    ArtworkSettings().m_strDefaultImage = m_folder.Path("missing.jpg");
    ApplyArtworkOptions();
    EXPECT_EQ(GetDefaultImageIndex(), 0);
    EXPECT_EQ(GetArtworkImage(ArtworkList::Large, 0), builtIn);
}

TEST_F(ArtworkTest, LoaderFillsTheListsFromJpegAndPngFiles)
{
    std::string strJpeg = m_folder.Path("cover.jpg"), strPng = m_folder.Path("front.png");
    SavePicture(TwoColourPicture(500, 500), strJpeg);
    SavePicture(TwoColourPicture(200, 100), strPng);
    std::string strBroken = m_folder.Path("broken.jpg");
    QFile broken(QString::fromStdString(strBroken));
    // This file exists and can be read but does not decode, a different failure from the missing
    // file and the empty path of the other albums.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();

    CAlbum* pJpeg = AddTestAlbum(1, strJpeg);
    CAlbum* pPng = AddTestAlbum(2, strPng);
    CAlbum* pNone = AddTestAlbum(3, "");
    CAlbum* pMissing = AddTestAlbum(4, m_folder.Path("vanished.jpg"));
    CAlbum* pBroken = AddTestAlbum(5, strBroken);
    LoadAll();

    const int nDefault = GetDefaultImageIndex();
    EXPECT_GT(pJpeg->m_nImageIndex, nDefault);
    EXPECT_GT(pPng->m_nImageIndex, nDefault);
    EXPECT_NE(pJpeg->m_nImageIndex, pPng->m_nImageIndex);
    // No path, a missing file and an undecodable file all end at the default index, not at -1.
    // That marks the album as settled, where -1 would mean not loaded yet.
    EXPECT_EQ(pNone->m_nImageIndex, nDefault);
    EXPECT_EQ(pMissing->m_nImageIndex, nDefault);
    EXPECT_EQ(pBroken->m_nImageIndex, nDefault);
    // The default picture and the two covers that decoded. The three failed albums share index 0
    // and add no entries.
    EXPECT_EQ(GetArtworkImageCount(), 3);

    // One index in every list; the square cover fills the large picture.
    QImage large = GetArtworkImage(ArtworkList::Large, pJpeg->m_nImageIndex);
    // The 500x500 cover becomes 75x75 with the colours meeting in the middle, so column 5 is red
    // and column 70 blue.
    EXPECT_TRUE(Near(large.pixel(5, 37), RED));
    EXPECT_TRUE(Near(large.pixel(70, 37), BLUE));
    for (ArtworkList list : {ArtworkList::Medium, ArtworkList::Small, ArtworkList::Balloon}) {
        EXPECT_FALSE(GetArtworkImage(list, pJpeg->m_nImageIndex).isNull());
        EXPECT_FALSE(GetArtworkImage(list, pPng->m_nImageIndex).isNull());
    }
    // The 2:1 PNG sits centred in the 64x64 picture.
    QImage medium = GetArtworkImage(ArtworkList::Medium, pPng->m_nImageIndex);
    // Inside the 2-pixel edge of the medium list the 200x100 picture becomes 60x30 in rows 17 to
    // 46. Row 8 is background and row 32 runs through the picture.
    EXPECT_TRUE(Near(medium.pixel(32, 8), WHITE, 2));
    EXPECT_TRUE(Near(medium.pixel(10, 32), RED));
    // The index is kept: asking again adds nothing.
    EXPECT_EQ(GetAlbumImageIndex(pJpeg), pJpeg->m_nImageIndex);
    EXPECT_EQ(GetArtworkImageCount(), 3);

    // The loader disabled the size selector and enabled it again.
    ASSERT_EQ(m_vecSelector.size(), 2u);
    EXPECT_FALSE(m_vecSelector[0]);
    EXPECT_TRUE(m_vecSelector[1]);
}

TEST_F(ArtworkTest, ListsHoldRatioTimesTheLogicalPixels)
{
    // A 500x500 JPEG and a 150x150 checkerboard (the large list's pixels
    // at ratio 2) in every list, at ratio 1 and 2.
    std::string strJpeg = m_folder.Path("cover.jpg"), strChecker = m_folder.Path("checker.png");
    SavePicture(TwoColourPicture(500, 500), strJpeg);
    SavePicture(Checkerboard(150), strChecker);
    CAlbum* pJpeg = AddTestAlbum(1, strJpeg);
    CAlbum* pChecker = AddTestAlbum(2, strChecker);
    struct List { ArtworkList list; QSize size; };
    // Logical sizes, the same at both ratios; the pixel size is this times the ratio. With default
    // settings the large list is also the biggest, hence the decode box of 75x75 times n below.
    const List aLists[] = {
        {ArtworkList::Large, QSize(75, 75)}, {ArtworkList::Medium, QSize(64, 64)},
        {ArtworkList::Small, QSize(16, 16)}, {ArtworkList::Balloon, QSize(64, 64)},
    };
    for (qreal r : {1.0, 2.0}) {
        Rebuild(r);
        const int n = static_cast<int>(r);
        EXPECT_EQ(ArtworkDevicePixelRatio(), r);
        // One decode covers the biggest list in pixels.
        EXPECT_EQ(CurrentGeometry().DecodeBox(), QSize(75, 75) * n);
        ASSERT_GT(pJpeg->m_nImageIndex, GetDefaultImageIndex()) << r;
        for (const List& l : aLists) {
            EXPECT_EQ(GetArtworkImageSize(l.list), l.size);
            // The default picture is checked together with the covers, because it is made in
            // another way and could miss the ratio on its own.
            for (int nIndex : {GetDefaultImageIndex(), pJpeg->m_nImageIndex, pChecker->m_nImageIndex}) {
                const QImage image = GetArtworkImage(l.list, nIndex);
                EXPECT_EQ(image.size(), l.size * n) << r << " list " << int(l.list) << " index " << nIndex;
                EXPECT_EQ(image.devicePixelRatio(), r);
                EXPECT_EQ(image.deviceIndependentSize(), QSizeF(l.size));
            }
        }
        const QImage large = GetArtworkImage(ArtworkList::Large, pJpeg->m_nImageIndex);
        // Positions are logical ones times n: (5, 37) at ratio 1 becomes (10, 74) at ratio 2.
        EXPECT_TRUE(Near(large.pixel(5 * n, 37 * n), RED));
        EXPECT_TRUE(Near(large.pixel(70 * n, 37 * n), BLUE));
        // At ratio 2 the checkerboard keeps every pixel; at 1 it is halved.
        const QImage checker = GetArtworkImage(ArtworkList::Large, pChecker->m_nImageIndex);
        // At ratio 2 the list picture has 150 pixels, one for each in the file, so nearly all
        // neighbours differ. At ratio 1 each of the 75 pixels stands for a block of two black and
        // two white ones and comes out grey, so almost none do.
        const double dAlternation = Alternation(checker, 70, 0, checker.width());
        if (n == 2)
            EXPECT_GT(dAlternation, 0.95);
        else
            EXPECT_LT(dAlternation, 0.05);
    }
    // The built-in picture is painted at the pixel size, not scaled up from
    // its 150x150 resource.
    ArtworkSettings().m_nImageSizeIndex = 5;
    Rebuild(2.0);
    const QImage def = GetArtworkImage(ArtworkList::Large, GetDefaultImageIndex());
    ASSERT_EQ(def.size(), QSize(400, 400));
    // Index 5 is 200x200 logical, so 400 pixels at ratio 2. Painting at 400 directly and finding
    // the same pixels shows that the list did not enlarge a smaller picture.
    QImage painted = PaintDefaultPicture(400);
    painted.setDevicePixelRatio(2.0);
    EXPECT_EQ(def.convertToFormat(QImage::Format_RGB32), painted);
}

TEST_F(ArtworkTest, ANewRatioRebuildsTheListsOnce)
{
    std::string strPath = m_folder.Path("c.png");
    SavePicture(TwoColourPicture(100, 100), strPath);
    CAlbum* pAlbum = AddTestAlbum(1, strPath);
    LoadAll();
    ASSERT_EQ(GetArtworkImage(ArtworkList::Medium, pAlbum->m_nImageIndex).size(), QSize(64, 64));
    // The same ratio: nothing to do.
    EXPECT_FALSE(CheckArtworkDevicePixelRatio());
    EXPECT_EQ(m_nRefreshes, 0);

    SetArtworkDevicePixelRatio(2.0);
    // Returns true only when the ratio differs from the one the lists were built at, and rebuilds
    // them in that case. The second call further down finds them already at 2.0, returns false and
    // must not cause another refresh.
    EXPECT_TRUE(CheckArtworkDevicePixelRatio());
    AskForEvery();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_nRefreshes, 1);
    EXPECT_EQ(ArtworkDevicePixelRatio(), 2.0);
    // Still the default picture and one cover: the rebuild replaces the entries and does not
    // append to them.
    EXPECT_EQ(GetArtworkImageCount(), 2);
    EXPECT_EQ(GetArtworkImage(ArtworkList::Medium, pAlbum->m_nImageIndex).size(), QSize(128, 128));
    EXPECT_FALSE(CheckArtworkDevicePixelRatio());
    EXPECT_EQ(m_nRefreshes, 1);
}

TEST_F(ArtworkTest, RequestsAreRefusedWhileTheLoaderIsStopped)
{
    std::string strPath = m_folder.Path("c.png");
    SavePicture(TwoColourPicture(50, 50), strPath);
    CAlbum* pAlbum = AddTestAlbum(1, strPath);
    // The background loading setting is still on here, but the loader is stopped. A view's request
    // then leads to nothing, and the album keeps -1 and not the default index, so it can still be
    // loaded later.
    StopBackgroundLoading();
    EXPECT_EQ(IndexWhenServed(pAlbum), -1);
    EXPECT_EQ(pAlbum->m_nImageIndex, -1);
    // Without background loading, the service loads what views ask for,
    // never on the GUI thread.
    ArtworkSettings().m_bBackgroundLoading = false;
    // The first call only places the request and returns at once. IndexWhenServed on the next line
    // waits for it and gets 1, the first index after the default picture.
    EXPECT_EQ(GetAlbumImageIndex(pAlbum), -1);
    EXPECT_EQ(IndexWhenServed(pAlbum), 1);
    EXPECT_EQ(pAlbum->m_nImageIndex, 1);
}

TEST_F(ArtworkTest, ApplyArtworkOptionsRebuildsWithTheNewSize)
{
    std::string strPath = m_folder.Path("c.jpg");
    SavePicture(TwoColourPicture(300, 300), strPath);
    CAlbum* pAlbum = AddTestAlbum(1, strPath);
    LoadAll();
    ASSERT_EQ(pAlbum->m_nImageIndex, 1);

    // Index 3 stands for 150x150. Nothing changes until ApplyArtworkOptions is called.
    ArtworkSettings().m_nImageSizeIndex = 3;
    ApplyArtworkOptions();
    AskForEvery();
    QCoreApplication::processEvents();
    EXPECT_EQ(GetArtworkImageSize(ArtworkList::Large), QSize(150, 150));
    // The album was at 1 before and is at 1 again, because the new lists start over with the
    // default picture at 0. An index from before a rebuild is therefore not proof that the old
    // picture is still there.
    EXPECT_EQ(pAlbum->m_nImageIndex, 1);
    EXPECT_EQ(GetArtworkImageCount(), 2);
    QImage large = GetArtworkImage(ArtworkList::Large, 1);
    EXPECT_EQ(large.size(), QSize(150, 150));
    EXPECT_TRUE(Near(large.pixel(140, 75), BLUE));
    // One change of options leads to one refresh of the panes, not one for each list or cover.
    EXPECT_EQ(m_nRefreshes, 1);
}

TEST_F(ArtworkTest, SizeSelectorOfTheFrameRebuildsTheLists)
{
    SetArtworkViewHooks(ArtworkViewHooks());  // the frame's own selector
    std::string strPath = m_folder.Path("c.png");
    SavePicture(TwoColourPicture(100, 100), strPath);
    CAlbum* pAlbum = AddTestAlbum(1, strPath);
    // Set before the frame is made, but with no effect until the selector is moved to the custom
    // entry.
    ArtworkSettings().m_nCustomWidth = 120;
    ArtworkSettings().m_nCustomHeight = 90;

    QWidget window;
    CPaneMain frame(&window);
    ASSERT_NE(frame.m_pcboImageSize, nullptr);
    // The entries match the indexes LargeImageSizeFor takes: 0 to 5 for fixed sizes and 6 for the
    // custom one.
    ASSERT_EQ(frame.m_pcboImageSize->count(), 7);
    EXPECT_EQ(frame.m_pcboImageSize->itemText(6).toStdString(), "Custom");
    // Changing the combo box from code emits the same signal as a change by the user, so this runs
    // the frame's own path: store the index, then rebuild the lists.
    frame.m_pcboImageSize->setCurrentIndex(6);
    AskForEvery();
    QCoreApplication::processEvents();
    EXPECT_EQ(ArtworkSettings().m_nImageSizeIndex, 6);
    EXPECT_EQ(GetArtworkImageSize(ArtworkList::Large), QSize(120, 90));
    EXPECT_EQ(pAlbum->m_nImageIndex, 1);
    EXPECT_EQ(GetArtworkImage(ArtworkList::Large, 1).size(), QSize(120, 90));

    // Goes back from the custom size to a fixed one; 120x90 must no longer have any influence.
    frame.m_pcboImageSize->setCurrentIndex(1);
    AskForEvery();
    EXPECT_EQ(ArtworkSettings().m_nImageSizeIndex, 1);
    EXPECT_EQ(GetArtworkImageSize(ArtworkList::Large), QSize(100, 100));
}

TEST_F(ArtworkTest, PictureSectionBytesSurviveARebuild)
{
    // This database flag makes the pictures come from bytes held in the album record instead of
    // from image files.
    g_dwDatabaseFlags = 0x01;
    std::string strPath = m_folder.Path("c.jpg");
    SavePicture(TwoColourPicture(120, 120), strPath);
    QFile file(QString::fromStdString(strPath));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray ba = file.readAll();
    CAlbum* pAlbum = AddTestAlbum(1, "");
    // The whole encoded JPEG goes into the record, not decoded pixels, and m_dwImageSize has to
    // match its length.
    pAlbum->m_hGlobalThumbnail.assign(ba.begin(), ba.end());
    pAlbum->m_dwImageSize = static_cast<std::uint32_t>(ba.size());
    CAlbum* pWithout = AddTestAlbum(2, strPath);  // a path is not used with a picture section
    LoadAll();
    EXPECT_EQ(pAlbum->m_nImageIndex, 1);
    // The file behind this path is a good picture, so getting the default shows that the path was
    // ignored.
    EXPECT_EQ(pWithout->m_nImageIndex, GetDefaultImageIndex());

    ArtworkSettings().m_nImageSizeIndex = 2;
    ApplyArtworkOptions();
    AskForEvery();
    EXPECT_EQ(pAlbum->m_nImageIndex, 1);
    // Column 120 exists only if the large list has grown beyond its 75 pixels, so the probe checks
    // the new size along with the picture.
    EXPECT_TRUE(Near(GetArtworkImage(ArtworkList::Large, 1).pixel(120, 60), BLUE));
}

TEST_F(ArtworkTest, JpegIsDecodedAtAReducedSize)
{
    std::string strPath = m_folder.Path("big.jpg");
    SavePicture(TwoColourPicture(1600, 800), strPath);
    QFile file(QString::fromStdString(strPath));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Asked for a 200x200 box, a 1600x800 picture needs an eighth of each side, which is 200x100.
    // The checks allow a few pixels more but not fewer, since a picture smaller than the box would
    // have to be enlarged later.
    QImage image = DecodePicture(file.readAll(), QSize(200, 200));
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 200);
    EXPECT_LE(image.width(), 210);
    EXPECT_NEAR(image.height() * 2, image.width(), 4);
    EXPECT_TRUE(DecodePicture(QByteArray("junk"), QSize(64, 64)).isNull());
}

TEST(SharedIcons, TwentyFiveDistinctIcons)
{
    BuildSharedIconList();
    const CImageList& list = SharedIconList();
    ASSERT_EQ(list.GetImageCount(), SHARED_ICON_COUNT);
    ASSERT_EQ(SHARED_ICON_COUNT, 25);
    std::set<QByteArray> setSeen;
    for (int i = 0; i < SHARED_ICON_COUNT; ++i) {
        // One common format makes both the alpha values and the raw bytes below comparable between
        // icons.
        QImage icon = list.GetImage(i).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(icon.size(), QSize(16, 16));
        int nOpaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                nOpaque += qAlpha(icon.pixel(x, y)) > 128;
        // More than 6 opaque pixels means something was drawn; fewer than all 256 means the
        // background was left transparent.
        EXPECT_GT(nOpaque, 6) << "icon " << i;
        EXPECT_LT(nOpaque, 256) << "icon " << i << " has no transparent background";
        // QByteArray copies the bytes, which is needed because the icon is gone after this round.
        // A set keeps equal entries once, so two icons with the same pixels would leave fewer than
        // 25 at the end.
        setSeen.insert(QByteArray(reinterpret_cast<const char*>(icon.constBits()), icon.sizeInBytes()));
    }
    EXPECT_EQ(setSeen.size(), 25u);
    EXPECT_EQ(SHARED_ICON_RESOURCES[0], 205);
    EXPECT_EQ(SHARED_ICON_RESOURCES[24], 239);
    // The valid indexes are 0 to 24; the first one past them gives a null icon.
    EXPECT_TRUE(SharedIconAt(25).isNull());
}

TEST(SharedIcons, PaintedAtTheDevicePixelsAndOfferedAtOneAndTwo)
{
    for (int i = 0; i < SHARED_ICON_COUNT; ++i) {
        const QImage at1 = PaintSharedIcon(i, 1.0);
        const QImage at2 = PaintSharedIcon(i, 2.0);
        ASSERT_EQ(at1.size(), QSize(16, 16));
        ASSERT_EQ(at2.size(), QSize(32, 32));
        EXPECT_EQ(at2.devicePixelRatio(), 2.0);
        // Drawn again, not blown up: the 2x icon is not the 1x one doubled.
        EXPECT_NE(at2.convertToFormat(QImage::Format_ARGB32),
                  at1.scaled(32, 32).convertToFormat(QImage::Format_ARGB32)) << "icon " << i;
        const QIcon icon = SharedIconAt(i);
        // The size passed is logical and the pixmap's own size is in device pixels, so 16x16 at
        // ratio 2 must come out as 32x32.
        EXPECT_EQ(icon.pixmap(QSize(16, 16), 1.0).size(), QSize(16, 16));
        EXPECT_EQ(icon.pixmap(QSize(16, 16), 2.0).size(), QSize(32, 32)) << "icon " << i;
    }
}

namespace {

// A host file whose embedded picture is written to a new file on mode 2.
class CPictureFile : public MJFile {
public:
    explicit CPictureFile(std::string strSource) : m_strSource(std::move(strSource)) {}
    std::string GetImageFile(std::int32_t nMode) override
    {
        // Each request is recorded before the mode is looked at, so a test sees requests that got
        // no picture too.
        m_vecModes.push_back(nMode);
        if (nMode != 2)
            return {};
        // The running count gives each request a file name of its own, such as embedded.png.tmp1
        // and then .tmp2. This matters because QFile::copy does not overwrite an existing file.
        m_strLastTemp = m_strSource + ".tmp" + std::to_string(m_vecModes.size());
        QFile::copy(QString::fromStdString(m_strSource), QString::fromStdString(m_strLastTemp));
        // The file passes to the caller, who has to delete it once the picture is read;
        // m_strLastTemp lets a test check that.
        return m_strLastTemp;
    }
    // From here on fixed answers that only satisfy the interface; the artwork tests depend on
    // GetImageFile alone.
    std::string GetFilename() override { return "/m/1.mp3"; }
    std::string GetArtist() override { return {}; }
    std::string GetAlbum() override { return {}; }
    std::string GetName() override { return {}; }
    std::int32_t GetDuration() override { return 0; }
    std::string GetGenre() override { return {}; }
    std::int32_t GetYear() override { return 0; }
    std::string GetComment() override { return {}; }
    std::int32_t GetBitrate() override { return 0; }
    std::int32_t GetTrackNumber() override { return 1; }
    std::string GetCustom1() override { return {}; }
    std::string GetCustom2() override { return {}; }
    std::string GetCustom3() override { return {}; }
    std::int32_t GetPlayCounter() override { return 0; }
    std::int32_t GetRating() override { return 0; }
    std::string GetType() override { return "MP3"; }
    std::string GetLyrics() override { return {}; }
    std::string GetNotes() override { return {}; }
    std::string GetFileSizeText() override { return {}; }
    std::string GetFileDateText() override { return {}; }
    std::string GetDurationText() override { return {}; }
    std::string GetLastPlayedText() override { return {}; }

    std::string m_strSource, m_strLastTemp;
    std::vector<int> m_vecModes;
};

} // namespace

// Album 1 whose picture is inside its one track (id 7), the host's file.
static CAlbum* AddInternalPictureAlbum(const std::shared_ptr<CPictureFile>& pFile, const std::string& strAudio)
{
    auto pTrack = std::make_unique<CTrack>();
    pTrack->m_lId = 7;
    pTrack->m_pMJFile = pFile;
    pTrack->m_strFilename = strAudio;
    CAlbum* pAlbum = AddTestAlbum(1, "");
    // Both flags are set while the image path stays empty, so the picture can only come from the
    // host's file of the track.
    pAlbum->m_dwFlags |= AF_ARTWORK | AF_INTERNALIMAGE;
    pAlbum->m_mapTracks[7] = pTrack.get();
    pTrack->m_pAlbum = pAlbum;
    // Ownership goes to the global table last, because pTrack is still used above. The raw pointer
    // stored in the album stays valid, since moving a unique_ptr does not move the track itself.
    g_mapTracks[7] = std::move(pTrack);
    return pAlbum;
}

TEST_F(ArtworkTest, InternalPictureComesFromTheHostAndItsFileGoes)
{
    std::string strSource = m_folder.Path("embedded.png");
    SavePicture(TwoColourPicture(80, 80), strSource);
    auto pFile = std::make_shared<CPictureFile>(strSource);
    CAlbum* pAlbum = AddInternalPictureAlbum(pFile, "");

    LoadAll();
    EXPECT_EQ(pAlbum->m_nImageIndex, 1);
    // The host is asked exactly once and only with mode 2. A single decode has to serve all four
    // lists.
    EXPECT_EQ(pFile->m_vecModes, std::vector<int>{2});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pFile->m_strLastTemp)));
    // The name of the temporary file must not be stored in the album, because that file no longer
    // exists after the load.
    EXPECT_TRUE(pAlbum->m_strImagePath.empty());
    EXPECT_TRUE(Near(GetArtworkImage(ArtworkList::Large, 1).pixel(70, 37), BLUE));
}

TEST(ArtworkSettingsStore, SaveAndLoadRoundTripWithDefaultsFirst)
{
    CArtworkSettings& s = ArtworkSettings();
    s.SetDefaults();
    s.m_strDefaultImage = "/pictures/none.jpg";
    s.m_bBackgroundLoading = false;
    s.m_nCustomWidth = 120;
    s.m_nCustomHeight = 90;
    s.m_nImageSizeIndex = 6;
    s.m_nThumbnailCacheMB = 200;
    SaveArtworkSettings();
    // Wipes the values in memory, so what LoadArtworkSettings brings back can only come from the
    // store. The two checks that follow make sure the wipe took place.
    s.SetDefaults();
    EXPECT_EQ(s.m_nImageSizeIndex, 0);
    EXPECT_EQ(s.m_nThumbnailCacheMB, THUMBNAIL_CACHE_AUTOMATIC);
    LoadArtworkSettings();
    EXPECT_EQ(s.m_nThumbnailCacheMB, 200);
    EXPECT_EQ(s.m_strDefaultImage, "/pictures/none.jpg");
    EXPECT_FALSE(s.m_bBackgroundLoading);
    EXPECT_EQ(s.m_nCustomWidth, 120);
    EXPECT_EQ(s.m_nCustomHeight, 90);
    EXPECT_EQ(s.m_nImageSizeIndex, 6);
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    ASSERT_TRUE(reg.SetKey(SETTINGS_ROOT "Artwork\\", false));
    // The stored types are part of the format: the switch is binary, the numbers are DWORD and the
    // path is a string. A round trip alone would not notice a change of type, as writer and reader
    // would change together.
    EXPECT_EQ(reg.GetValueType("BackgroundLoading"), Registry::REG_BINARY);
    EXPECT_EQ(reg.GetValueType("CustomWidth"), Registry::REG_DWORD);
    EXPECT_EQ(reg.GetValueType("DefaultImage"), Registry::REG_SZ);
    // The settings object is global, so the values of this test are taken out again for the tests
    // that run after it.
    s.SetDefaults();
}

// A read that outlasts the stop wait (a slow network share) must not let
// the abandoned run reach the albums of the next load.
TEST_F(ArtworkTest, ARunThatOutlastsItsStopWaitLeavesTheAlbumsAlone)
{
    // Lets the test hold one file read for as long as it wants. The mutex guards all other
    // members; nBlocked tells the test that the read has arrived, and bOpen tells the read that it
    // may go on.
    struct Gate {
        std::mutex cs;
        std::condition_variable cv;
        bool bOpen = false;
        int nBlocked = 0;
        std::vector<std::string> vecReads;
    };
    // Shared with the lambda, so that a read still blocked when the test leaves early has a gate
    // that is alive.
    auto pGate = std::make_shared<Gate>();
    const std::string strSlow = m_folder.Path("slow.jpg"), strNew = m_folder.Path("new.jpg");
    SavePicture(TwoColourPicture(100, 100), strSlow);
    SavePicture(TwoColourPicture(100, 100), strNew);
    ArtworkState& st = Artwork();
    {
        // The reading function is also used from the service's threads, so it is exchanged only
        // under the lock of the artwork state.
        std::lock_guard<std::mutex> lock(st.m_cs);
        st.m_fnReadFile = [pGate, strSlow](const std::string& strPath) {
            std::unique_lock<std::mutex> lock(pGate->cs);
            pGate->vecReads.push_back(strPath);
            if (strPath == strSlow) {
                ++pGate->nBlocked;
                // Wakes the test, which waits for this moment before it stops the loader. The wait
                // on the next line gives up the mutex, so other reads and the test itself can use
                // the gate meanwhile.
                pGate->cv.notify_all();
                pGate->cv.wait(lock, [&] { return pGate->bOpen; });
            }
            // The real read runs without the gate's lock, so the cover of the next load is not
            // held up by it.
            lock.unlock();
            return ReadPictureFile(strPath);
        };
    }
    const int nStopWait = st.m_nStopWaitMs;
    // Short enough that the stop gives up while the read is still blocked, which is the situation
    // under test. The old value was saved above because the state is shared with other tests.
    st.m_nStopWaitMs = 50;
    SetLoaderThreads(1);

    AddTestAlbum(1, strSlow);
    AddTestAlbum(2, m_folder.Path("second.jpg"));
    StartBackgroundLoading();
    // One decoding thread: the second album waits behind the slow read.
    ArtworkService::Instance().Load(1);
    ArtworkService::Instance().Load(2);
    {
        std::unique_lock<std::mutex> lock(pGate->cs);
        // Stopping before the read has begun would test an ordinary stop, so the test waits until
        // the thread is really inside it.
        ASSERT_TRUE(pGate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return pGate->nBlocked == 1; }));
    }
    StopBackgroundLoading();
    // The slow read holds its thread; the next database gets another.
    SetLoaderThreads(2);

    // The records of the next load replace the old ones; the old albums are
    // kept here only to see whether the old run still writes to them.
    std::vector<std::unique_ptr<CAlbum>> vecOld;
    // The albums are moved, not deleted, so their indexes can still be read at the end. The map
    // holds only empty pointers after this loop and is cleared straight away.
    for (auto& [lId, pAlbum] : g_mapAlbums)
        vecOld.push_back(std::move(pAlbum));
    g_mapAlbums.clear();
    CAlbum* pNew = AddTestAlbum(10, strNew);
    LoadAll();
    // The new load must succeed while the old read is still blocked on its own thread.
    EXPECT_GT(pNew->m_nImageIndex, GetDefaultImageIndex());

    {
        std::lock_guard<std::mutex> lock(pGate->cs);
        // Changed under the lock and then notified, so the waiting read cannot miss it. The
        // abandoned run now gets its bytes and continues.
        pGate->bOpen = true;
        pGate->cv.notify_all();
    }
    // Given time, the old request would commit the slow picture and the
    // second album's would follow.
    PumpUntil([&] { return vecOld[0]->m_nImageIndex >= 0 || vecOld[1]->m_nImageIndex >= 0; }, 500);
    // Minus 1 is the untouched state. Even the default index would mean that the old run had
    // written to the album.
    EXPECT_EQ(vecOld[0]->m_nImageIndex, -1);
    EXPECT_EQ(vecOld[1]->m_nImageIndex, -1);
    {
        std::lock_guard<std::mutex> lock(pGate->cs);
        // The second request was still queued when the loader stopped. It must have been dropped,
        // so its path never reached the reading function.
        EXPECT_EQ(std::count(pGate->vecReads.begin(), pGate->vecReads.end(), m_folder.Path("second.jpg")), 0);
    }
    {
        std::lock_guard<std::mutex> lock(st.m_cs);
        st.m_fnReadFile = nullptr;
    }
    st.m_nStopWaitMs = nStopWait;
    SetLoaderThreads(0);
}

namespace {

// Counts the picture files the lists read (a cache hit reads none).
class CReadCounter {
public:
    CReadCounter()
    {
        // The lambda gets its own share of the counter, so a read that is still running when the
        // recorder goes away counts into memory that exists. The counter is atomic because reads
        // come from several threads.
        auto pCount = m_pCount;
        std::lock_guard<std::mutex> lock(Artwork().m_cs);
        Artwork().m_fnReadFile = [pCount](const std::string& strPath) {
            ++*pCount;
            return ReadPictureFile(strPath);
        };
    }
    ~CReadCounter()
    {
        std::lock_guard<std::mutex> lock(Artwork().m_cs);
        // Takes out the counting function under the same lock. There is one slot for it, so only
        // one recorder can be in use at a time.
        Artwork().m_fnReadFile = nullptr;
    }
    int Count() const { return *m_pCount; }

private:
    std::shared_ptr<std::atomic<int>> m_pCount = std::make_shared<std::atomic<int>>(0);
};

// The pictures of an index in every list, read as the service's threads
// read them: a paged-out one is read back at once (the GUI thread only
// asks for it).
std::vector<QImage> AllLists(int nIndex)
{
    std::vector<QImage> vec;
    // The join makes this a plain blocking call: the vector is written only by the helper thread
    // and read only after that has ended. The pictures come in the fixed order large, medium,
    // small, balloon, which callers use when they take element 0 as the large one.
    std::thread([&] {
        for (ArtworkList list : {ArtworkList::Large, ArtworkList::Medium, ArtworkList::Small, ArtworkList::Balloon})
            vec.push_back(GetArtworkImage(list, nIndex));
    }).join();
    return vec;
}

ArtworkTest::PagedOut ArtworkTest::LoadAndPageOut()
{
    PagedOut paged;
    for (int i = 1; i <= 12; ++i) {
        const std::string strPath = m_folder.Path(std::to_string(i).append(".png"));
        // The widths run from 101 to 112 at the same height, so the covers are not all alike and a
        // mixed-up index can show.
        SavePicture(TwoColourPicture(100 + i, 100), strPath);
        paged.vecAlbums.push_back(AddTestAlbum(i, strPath));
    }
    LoadAll();
    // The pictures are taken before the limit is set, as the reference for what each index has to
    // give after paging.
    for (CAlbum* p : paged.vecAlbums)
        paged.vecImages.push_back(AllLists(p->m_nImageIndex));
    const std::size_t nAll = ArtworkResidentBytes();
    EXPECT_GT(nAll, 0u);
    // A quarter of what twelve covers and the default picture take, so about three covers fit. It
    // is measured instead of fixed, because the bytes depend on the list sizes.
    paged.nLimit = nAll / 4;
    SetArtworkMemoryLimit(paged.nLimit);
    // Adds 1 for each cover that is no longer in memory.
    for (CAlbum* p : paged.vecAlbums)
        paged.nOut += !IsArtworkImageInMemory(p->m_nImageIndex);
    return paged;
}

} // namespace

TEST_F(ArtworkTest, PicturesFromTheCacheAreTheSamePixelsAsAFreshDecode)
{
    const std::string strJpeg = m_folder.Path("cover.jpg"), strPng = m_folder.Path("wide.png");
    SavePicture(TwoColourPicture(600, 600), strJpeg);
    SavePicture(TwoColourPicture(300, 170), strPng);
    ArtworkSettings().m_nImageSizeIndex = 3;  // 150x150, a 600 px cover shrinks by 4
    BalloonArtworkOptions balloon;
    balloon.m_nWidth = 90;  // a size class of its own
    SetBalloonArtworkOptions(balloon);
    CAlbum* pJpeg = AddTestAlbum(1, strJpeg);
    CAlbum* pPng = AddTestAlbum(2, strPng);
    for (qreal r : {1.0, 2.0}) {
        // A new recorder for each ratio, so the count starts at 0. At ratio 2 two reads are
        // expected again, since thumbnails stored for ratio 1 have too few pixels to serve there.
        CReadCounter reads;
        Rebuild(r);
        EXPECT_EQ(reads.Count(), 2) << "the first open decodes " << r;
        const std::vector<QImage> vecJpeg = AllLists(pJpeg->m_nImageIndex);
        const std::vector<QImage> vecPng = AllLists(pPng->m_nImageIndex);
        // The same ratio again: the lists are made anew, but the two files must not be read a
        // second time.
        Rebuild(r);
        EXPECT_EQ(reads.Count(), 2) << "the second open reads only the cache " << r;
        EXPECT_EQ(AllLists(pJpeg->m_nImageIndex), vecJpeg) << r;
        EXPECT_EQ(AllLists(pPng->m_nImageIndex), vecPng) << r;
        // A fresh decode of its own gives the same pixels too.
        QFile file(QString::fromStdString(strJpeg));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QImage picture = DecodePictureFor(file.readAll(), CurrentGeometry().Sizes());
        // Element 0 is the large list, which is composed without an edge, hence false. Comparing
        // with a decode done right here rules out that the cache and the lists agree on the same
        // wrong picture.
        EXPECT_EQ(ShrinkPicture(picture, QSize(150, 150), Qt::white, false, r), vecJpeg[0]) << r;
    }
}

TEST_F(ArtworkTest, OneResizeStraightFromTheDecodeKeepsCoversSharp)
{
    // A 600 px checkerboard of 4 px squares: decoded straight at 150 px, each
    // square is one pixel; a second resize would blur them grey.
    QImage checker(600, 600, QImage::Format_RGB32);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x)
            checker.setPixel(x, y, ((x / 4) + (y / 4)) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const std::string strPath = m_folder.Path("checker.jpg");
    // Quality 100 keeps the black and white squares nearly pure. With stronger compression the
    // contrast could drop below the 200 that Alternation asks for.
    checker.save(QString::fromStdString(strPath), "JPEG", 100);
    ArtworkSettings().m_nImageSizeIndex = 3;
    CAlbum* pAlbum = AddTestAlbum(1, strPath);
    Rebuild(1.0);
    const QImage large = GetArtworkImage(ArtworkList::Large, pAlbum->m_nImageIndex);
    ASSERT_EQ(large.size(), QSize(150, 150));
    // Row 75 between columns 10 and 139 gives 129 pairs, and more than nine in ten must still jump
    // between dark and light.
    EXPECT_GT(Alternation(large, 75, 10, 140), 0.9);
}

TEST_F(ArtworkTest, AChangedCoverFileIsPickedUpOnTheNextOpen)
{
    const std::string strPath = m_folder.Path("folder.jpg");
    SavePicture(TwoColourPicture(200, 200), strPath);
    CAlbum* pAlbum = AddTestAlbum(1, strPath);
    LoadAll();
    EXPECT_TRUE(Near(GetArtworkImage(ArtworkList::Large, pAlbum->m_nImageIndex).pixel(5, 37), RED));

    QImage green(200, 200, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    // The new picture has the same path and the same dimensions as the old one, so neither of them
    // can reveal the change.
    SavePicture(green, strPath);
    Rebuild(1.0);
    EXPECT_TRUE(Near(GetArtworkImage(ArtworkList::Large, pAlbum->m_nImageIndex).pixel(5, 37), QColor(0, 200, 0)));
}

TEST_F(ArtworkTest, ADamagedCacheEntryIsMadeAgain)
{
    const std::string strPath = m_folder.Path("folder.jpg");
    SavePicture(TwoColourPicture(200, 200), strPath);
    CAlbum* pAlbum = AddTestAlbum(1, strPath);
    LoadAll();
    const std::vector<QImage> vecBefore = AllLists(pAlbum->m_nImageIndex);
    const std::string strKey = CThumbnailCache::KeyForFile(strPath);
    const std::string strEntry = ThumbnailCache().EntryPath(strKey);
    // Makes sure the entry is where the test looks for it; otherwise nothing would be damaged and
    // the test would prove nothing.
    ASSERT_TRUE(FileSystem::Exists(strEntry));
    // Cuts the entry to 100 bytes: the file is still found under its name, but its content is
    // incomplete.
    ASSERT_EQ(truncate(strEntry.c_str(), 100), 0);

    CReadCounter reads;
    Rebuild(1.0);
    EXPECT_EQ(reads.Count(), 1) << "decoded again";
    EXPECT_EQ(AllLists(pAlbum->m_nImageIndex), vecBefore);
    // The new entry has to hold all sizes of the current lists, so the next open needs no decode.
    EXPECT_TRUE(ThumbnailCache().Find(strKey, CurrentGeometry().Sizes())) << "and stored whole";
}

TEST_F(ArtworkTest, PicturesBeyondTheMemoryLimitArePagedOutAndBack)
{
    const PagedOut paged = LoadAndPageOut();
    ASSERT_GT(paged.nLimit, 0u);
    EXPECT_LE(ArtworkResidentBytes(), paged.nLimit);
    // Of twelve covers about three fit, so at least eight must be out.
    EXPECT_GE(paged.nOut, 8);
    // Every index still gives its own picture, read back from the cache.
    CReadCounter reads;
    for (std::size_t i = 0; i < paged.vecAlbums.size(); ++i)
        EXPECT_EQ(AllLists(paged.vecAlbums[i]->m_nImageIndex), paged.vecImages[i]) << i;
    // The reference pictures came back without touching a cover file, so they were read from the
    // thumbnail cache.
    EXPECT_EQ(reads.Count(), 0);
    // Reading all twelve back must not raise memory use for good: pictures have to leave again as
    // others return.
    EXPECT_LE(ArtworkResidentBytes(), paged.nLimit);
    // The default picture is never paged out.
    EXPECT_TRUE(IsArtworkImageInMemory(GetDefaultImageIndex()));

    // Read ahead: a view about to scroll asks for pictures before it paints.
    const int nFirst = paged.vecAlbums[0]->m_nImageIndex;
    // The loop above ended with the last album, so the first one is out again. Without this the
    // read-ahead would have nothing to do.
    ASSERT_FALSE(IsArtworkImageInMemory(nFirst));
    // Returns before the picture is there. PumpUntil keeps the event loop running for up to 5
    // seconds while it waits.
    PrefetchArtworkImages({nFirst});
    EXPECT_TRUE(PumpUntil([&] { return IsArtworkImageInMemory(nFirst); }, 5000));
}

// Without a cache (none set, a full disk) the memory limit holds all the
// same: a picture that has its file is paged out and read back from it.
TEST_F(ArtworkTest, WithoutACachePicturesBeyondTheMemoryLimitAreReadBackFromTheirFiles)
{
    // A cache folder under a plain file: nothing can be stored.
    const std::string strFile = m_folder.Path("not-a-folder");
    SavePicture(TwoColourPicture(4, 4), strFile);
    // Has to come before the albums are loaded, so that no thumbnail of theirs is stored in the
    // fixture's usual folder.
    SetThumbnailCacheFolder(strFile + "/thumbnails");
    const PagedOut paged = LoadAndPageOut();
    ASSERT_EQ(ThumbnailCache().CountBytes(), 0u) << "no cache to store in";
    ASSERT_GT(paged.nLimit, 0u);
    EXPECT_LE(ArtworkResidentBytes(), paged.nLimit);
    EXPECT_GE(paged.nOut, 8);
    CReadCounter reads;
    for (std::size_t i = 0; i < paged.vecAlbums.size(); ++i)
        EXPECT_EQ(AllLists(paged.vecAlbums[i]->m_nImageIndex), paged.vecImages[i]) << i;
    // Each picture that was out costs at least one read. It can be more, since a picture read back
    // may push out another that is asked for later in the loop.
    EXPECT_GE(reads.Count(), paged.nOut) << "read back from the files";
    EXPECT_LE(ArtworkResidentBytes(), paged.nLimit);
    EXPECT_TRUE(IsArtworkImageInMemory(GetDefaultImageIndex()));
}

TEST_F(ArtworkTest, APictureWithABrokenBodyGetsTheDefaultAndALogLine)
{
    // The header is whole, the picture data is not.
    const std::string strGood = m_folder.Path("good.jpg"), strBroken = m_folder.Path("broken.jpg");
    SavePicture(TwoColourPicture(300, 300), strGood);
    QFile good(QString::fromStdString(strGood));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    QByteArray ba = good.readAll();
    // Overwrites everything from the first third on except the last two bytes, where a JPEG has
    // its end marker. With 9000 bytes that is 3000 to 8997. The file thus looks complete at both
    // ends and fails only while the picture data is decoded.
    for (qsizetype i = ba.size() / 3; i < ba.size() - 2; ++i)
        ba[i] = static_cast<char>(0xFF);
    QFile broken(QString::fromStdString(strBroken));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(ba);
    broken.close();
    CAlbum* pAlbum = AddTestAlbum(1, strBroken);
    CLogRecorder log;
    // The recorder is a local object, so the earlier sink is put back right after the load, before
    // any check can leave the test.
    ILogSink* pOld = SetLogSink(&log);
    LoadAll();
    SetLogSink(pOld);
    EXPECT_EQ(pAlbum->m_nImageIndex, GetDefaultImageIndex());
    const std::vector<std::string> vecLines = log.Descriptions();
    // One line names the file, not one for each of the four lists or for each attempt.
    EXPECT_EQ(std::count_if(vecLines.begin(), vecLines.end(),
                            [&](const std::string& s) { return s.find(strBroken) != std::string::npos; }),
              1);
}

TEST_F(ArtworkTest, TheBuildMakesTheThumbnailsSoTheFirstOpenDecodesNothing)
{
    const std::string strFolder = m_folder.Path("Album");
    ASSERT_EQ(mkdir(strFolder.c_str(), 0700), 0);
    SavePicture(TwoColourPicture(500, 500), strFolder + "/folder.jpg");
    CAlbum* pAlbum = AddTestAlbum(1, "");
    pAlbum->m_strAlbumPath = strFolder;
    // The placeholder stands for m_strAlbumPath, so the pattern leads to the file saved above. The
    // search also stores the thumbnails, which is what the load below depends on.
    ASSERT_TRUE(SearchAlbumArtwork(*pAlbum, "<AlbumPath>/folder.jpg", m_folder.Root()));
    EXPECT_EQ(pAlbum->m_strImagePath, strFolder + "/folder.jpg");

    // Created after the search, so that only reads made by the load itself are counted.
    CReadCounter reads;
    LoadAll();
    EXPECT_GT(pAlbum->m_nImageIndex, GetDefaultImageIndex());
    EXPECT_EQ(reads.Count(), 0);
    EXPECT_TRUE(Near(GetArtworkImage(ArtworkList::Large, pAlbum->m_nImageIndex).pixel(70, 37), BLUE));
}

// An embedded picture is found in the cache by its audio file, so a warm
// open does not ask the host to read the file's tags; a changed audio file
// is asked again.
TEST_F(ArtworkTest, EmbeddedPicturesComeFromTheCacheByTheirAudioFile)
{
    const std::string strSource = m_folder.Path("embedded.png");
    SavePicture(TwoColourPicture(80, 80), strSource);
    const std::string strAudio = m_folder.Path("01.mp3");
    QFile audio(QString::fromStdString(strAudio));
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    // The audio file only has to exist, as its state identifies the cached picture. The picture
    // itself comes from CPictureFile.
    audio.write("not really audio");
    audio.close();
    auto pFile = std::make_shared<CPictureFile>(strSource);
    CAlbum* pAlbum = AddInternalPictureAlbum(pFile, strAudio);

    LoadAll();
    // The first load finds nothing in the cache and asks the host once.
    EXPECT_EQ(pFile->m_vecModes, std::vector<int>{2});
    const std::vector<QImage> vecFirst = AllLists(pAlbum->m_nImageIndex);
    Rebuild(1.0);
    EXPECT_EQ(pFile->m_vecModes, std::vector<int>{2}) << "the warm open asks the host nothing";
    EXPECT_EQ(AllLists(pAlbum->m_nImageIndex), vecFirst);

    // Appending changes the size of the file as well as its time, so the stored thumbnails no
    // longer belong to it. The host's picture stays the same; just the second request matters
    // here.
    ASSERT_TRUE(audio.open(QIODevice::Append));
    audio.write(" retagged");
    audio.close();
    Rebuild(1.0);
    EXPECT_EQ(pFile->m_vecModes, (std::vector<int>{2, 2}));
}

// The one picture read takes only regular files: a fifo or a link to a
// device gives no bytes at once, and a file over 256 MB is refused by its
// size, unread. The alarm ends a read that waits or runs away.
TEST(PictureFile, OnlyRegularFilesUpToTheLimitAreRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    const std::string strFifo = d + "/folder.jpg", strZero = d + "/cover.jpg", strHuge = d + "/huge.jpg",
                      strSmall = d + "/small.jpg";
    // Nobody opens the other end, so a plain blocking open for reading would wait without end.
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    // A link with a harmless name to a device that delivers bytes without end. Judging by the
    // name, or reading to the end of the file, would not work here.
    ASSERT_EQ(symlink("/dev/zero", strZero.c_str()), 0);
    QFile huge(QString::fromStdString(strHuge));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // One byte over the limit: 256 * 1024 * 1024 + 1 = 268435457. Only the size is set, so the
    // test needs hardly any disk space.
    ASSERT_TRUE(huge.resize(256ll * 1024 * 1024 + 1));  // sparse: nothing is written
    huge.close();
    QFile small(QString::fromStdString(strSmall));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write("bytes");
    small.close();
    // If a read hangs, the signal ends the whole test process after 20 seconds. The call with 0
    // below cancels it, as it would otherwise strike in a later test.
    alarm(20);
    EXPECT_TRUE(ReadPictureFile(strFifo).isEmpty());
    EXPECT_TRUE(ReadPictureFile(strZero).isEmpty());
    EXPECT_TRUE(ReadPictureFile(strHuge).isEmpty());
    // The counterpart to the three refusals: an ordinary file does give its bytes, so the empty
    // results above are not a general failure to read.
    EXPECT_EQ(ReadPictureFile(strSmall), QByteArray("bytes"));
    alarm(0);
}

// A view asking for a picture the loader has not reached adds it to the
// lists and leaves the pictures already there alone.
TEST_F(ArtworkTest, APictureAskedForOnDemandJoinsTheListsAlreadyFilled)
{
    const std::string strFirst = m_folder.Path("first.jpg"), strLater = m_folder.Path("later.png");
    SavePicture(TwoColourPicture(120, 120), strFirst);
    SavePicture(TwoColourPicture(100, 50), strLater);
    CAlbum* pFirst = AddTestAlbum(1, strFirst);
    LoadAll();
    const int nFirst = pFirst->m_nImageIndex;
    ASSERT_GT(nFirst, GetDefaultImageIndex());
    const std::vector<QImage> vecFirst = AllLists(nFirst);

    // Switched off only after the first load, so the second album can come into the lists just by
    // being asked for.
    ArtworkSettings().m_bBackgroundLoading = false;
    CAlbum* pLater = AddTestAlbum(2, strLater);
    const int nLater = IndexWhenServed(pLater);
    EXPECT_GT(nLater, nFirst);
    // The default picture, the first cover and the later one. A rebuild in place of an addition
    // could also give 3, which is why the first album's index and pixels are compared too.
    EXPECT_EQ(GetArtworkImageCount(), 3);
    EXPECT_EQ(pFirst->m_nImageIndex, nFirst);
    EXPECT_EQ(AllLists(nFirst), vecFirst);
    EXPECT_TRUE(Near(GetArtworkImage(ArtworkList::Medium, nLater).pixel(10, 32), RED));
}

namespace {

// Albums of a database's picture section, one per picture: once paged out
// of memory, their thumbnails are in the cache alone.
std::vector<CAlbum*> PictureSectionAlbums(const CTempFolder& folder, const std::vector<QImage>& vecPictures)
{
    // Selects the picture section as the source and stays set until TearDown clears it.
    g_dwDatabaseFlags = 0x01;
    std::vector<CAlbum*> vecAlbums;
    for (const QImage& picture : vecPictures) {
        const std::string strPath = folder.Path(std::to_string(vecAlbums.size()) + ".png");
        SavePicture(picture, strPath);
        QFile file(QString::fromStdString(strPath));
        // ASSERT cannot be used in a function that returns a value, so a failure gives an empty
        // vector. Callers check the size before they use the elements.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray ba = file.readAll();
        // The ids start at 1 while the file names start at 0, because the vector is still empty
        // for the first picture.
        CAlbum* pAlbum = AddTestAlbum(static_cast<int>(vecAlbums.size()) + 1, "");
        pAlbum->m_hGlobalThumbnail.assign(ba.begin(), ba.end());
        pAlbum->m_dwImageSize = static_cast<std::uint32_t>(ba.size());
        vecAlbums.push_back(pAlbum);
    }
    return vecAlbums;
}

QImage Plain(QColor clr)
{
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(clr);
    return image;
}

} // namespace

TEST_F(ArtworkTest, ClearingTheCacheMakesTheCoversInUseAgain)
{
    const std::vector<CAlbum*> vecAlbums = PictureSectionAlbums(m_folder, {TwoColourPicture(120, 120), Plain(QColor(0, 200, 0))});
    ASSERT_EQ(vecAlbums.size(), 2u);
    LoadAll();
    std::vector<std::vector<QImage>> vecBefore;
    for (CAlbum* p : vecAlbums) {
        // A cover that failed to load would share the default picture, and the comparison after
        // the clear would then be meaningless.
        ASSERT_NE(p->m_nImageIndex, GetDefaultImageIndex());
        vecBefore.push_back(AllLists(p->m_nImageIndex));
    }
    // With a limit of one byte the covers leave memory. Their thumbnails are then in the cache
    // only, and clearing it takes away the last ready-made copy.
    SetArtworkMemoryLimit(1);
    ASSERT_FALSE(IsArtworkImageInMemory(vecAlbums[0]->m_nImageIndex));
    ASSERT_GT(ThumbnailCache().CountBytes(), 0u);

    // The button of the Artwork options page, as a user presses it.
    m_nRefreshes = 0;
    {
        COptionsSheet sheet(OptionsValuesFromSettings(), nullptr);
        sheet.m_pArtwork->m_pbtnClearCache->click();
        EXPECT_TRUE(sheet.m_pArtwork->m_plblCacheUsage->text().contains("cleared"));
        // The clear takes effect when the button is pressed; leaving the sheet with Cancel does
        // not undo it.
        sheet.PressCancel();
    }
    AskForEvery();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_nRefreshes, 1) << "the panes show the lists made again";
    for (std::size_t i = 0; i < vecAlbums.size(); ++i) {
        // Asked for again, since the lists were made anew and an index noted before the clear need
        // not hold.
        const int nIndex = GetAlbumImageIndex(vecAlbums[i]);
        EXPECT_NE(nIndex, GetDefaultImageIndex()) << i;
        EXPECT_EQ(AllLists(nIndex), vecBefore[i]) << i;
    }
    EXPECT_GT(ThumbnailCache().CountBytes(), 0u) << "stored again as they were made";
}

// Painting asks for the same list pictures again and again; the composed
// ones are kept, and never outlive what they were made from.
TEST_F(ArtworkTest, KeptListPicturesFollowEveryChangeOfTheCoverOrTheLook)
{
    const std::string strPath = m_folder.Path("wide.png");
    QColor clrTree(Qt::white);
    ArtworkViewHooks hooks;
    hooks.fnTreeBackColor = [&clrTree] { return clrTree; };
    SetArtworkViewHooks(hooks);
    QImage green(300, 150, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    // A change to make and a probe that recognises its effect. All cases share one check: a kept
    // picture from before the change must not be returned after it.
    struct Case {
        const char* szName;
        std::function<void()> fnChange;
        std::function<bool(const QImage&)> fnShowsIt;
    };
    const Case aCases[] = {
        {"cover replaced, paged out and read again",
         [&] {
             SavePicture(green, strPath);
             // The cache is emptied before the limit pushes the picture out, so it cannot come
             // back from the old thumbnails and has to be read from the new file.
             ThumbnailCache().Clear();
             SetArtworkMemoryLimit(1);
         },
         [](const QImage& image) { return Near(image.pixel(18, 37), QColor(0, 200, 0)); }},
        {"cover replaced, lists made again",
         [&] {
             SavePicture(green, strPath);
             Rebuild(1.0);
         },
         [](const QImage& image) { return Near(image.pixel(18, 37), QColor(0, 200, 0)); }},
        {"background colour",
         [&] {
             // The hook looks at this variable whenever it is called, so the assignment is enough
             // to change the background for the lists made next. The probe at (37, 2) lies above
             // the 2:1 picture and sees only background.
             clrTree = QColor(255, 255, 0);
             Rebuild(1.0);
         },
         [](const QImage& image) { return Near(image.pixel(37, 2), QColor(255, 255, 0), 0); }},
        {"size",
         [&] {
             ArtworkSettings().m_nImageSizeIndex = 1;
             Rebuild(1.0);
         },
         [](const QImage& image) { return image.size() == QSize(100, 100); }},
        {"ratio", [&] { Rebuild(2.0); },
         [](const QImage& image) { return image.size() == QSize(150, 150) && image.devicePixelRatio() == 2.0; }},
    };
    for (const Case& c : aCases) {
        // Each case starts from the same state, whatever the one before it changed: no albums,
        // white background, 75x75, no tiny limit and the two-colour cover. Rebuild(1.0) below also
        // takes back the ratio, so the order of the cases does not matter.
        ClearTestTables();
        clrTree = Qt::white;
        ArtworkSettings().m_nImageSizeIndex = 0;
        SetArtworkMemoryLimit(0);
        SavePicture(TwoColourPicture(300, 150), strPath);
        CAlbum* pAlbum = AddTestAlbum(1, strPath);
        Rebuild(1.0);
        const QImage before = GetArtworkImage(ArtworkList::Large, pAlbum->m_nImageIndex);
        ASSERT_TRUE(Near(before.pixel(18, 37), RED)) << c.szName;
        ASSERT_TRUE(IsArtworkImageComposed(ArtworkList::Large, pAlbum->m_nImageIndex)) << c.szName;
        // Copies of a QImage share their data and have the same cacheKey, while a newly composed
        // image gets another one even with equal pixels. Equal keys therefore show that the kept
        // picture was returned.
        EXPECT_EQ(GetArtworkImage(ArtworkList::Large, pAlbum->m_nImageIndex).cacheKey(), before.cacheKey())
            << "kept, not composed again: " << c.szName;

        c.fnChange();
        const int nIndex = GetAlbumImageIndex(pAlbum);
        // Read on a helper thread, so a picture that was paged out is there at once. Element 0 is
        // the large list.
        const QImage after = AllLists(nIndex)[0];
        EXPECT_TRUE(c.fnShowsIt(after)) << c.szName;
        // A fresh composition from the cover as it is now gives the same.
        EXPECT_EQ(after, ComposeThumbnail(FitThumbnail(QImage(QString::fromStdString(strPath)), after.size() /
                                                        after.devicePixelRatio(), false, after.devicePixelRatio()),
                                          after.size() / after.devicePixelRatio(), clrTree, false,
                                          after.devicePixelRatio()))
            << c.szName;
    }
}

TEST_F(ArtworkTest, ReadAheadComposesThePicturesAndTheKeptOnesStayBounded)
{
    // 130 small pictures, more than the 96 kept without a read-ahead.
    std::vector<int> vecIndexes;
    for (int i = 0; i < 130; ++i) {
        QImage image(8, 8, QImage::Format_RGB32);
        // The hues run from 0 to 258 in steps of 2, so no two of the 130 pictures are the same.
        image.fill(QColor::fromHsv(i * 2, 200, 200));
        QByteArray ba;
        QBuffer buffer(&ba);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // Added straight to the lists from encoded bytes; no album is involved, only the index
        // that comes back.
        vecIndexes.push_back(AddPictureFromMemory(ba));
        ASSERT_GE(vecIndexes.back(), 0);
    }
    for (int nIndex : vecIndexes)
        GetArtworkImage(ArtworkList::Medium, nIndex);
    // With 130 asked for and 96 kept, the 34 asked for first have gone.
    EXPECT_EQ(ArtworkComposedCount(), 96u);
    EXPECT_FALSE(IsArtworkImageComposed(ArtworkList::Medium, vecIndexes.front())) << "the least recent went";
    EXPECT_TRUE(IsArtworkImageComposed(ArtworkList::Medium, vecIndexes.back()));

    // A view reads 40 ahead: those are composed off the GUI thread, and
    // three such pages are kept.
    const std::vector<int> vecAhead(vecIndexes.begin(), vecIndexes.begin() + 40);
    PrefetchArtworkImages(vecAhead, ArtworkList::Large);
    EXPECT_TRUE(PumpUntil([&] { return IsArtworkImageComposed(ArtworkList::Large, vecAhead.back()); }, 5000));
    // The service's threads serve side by side: the last one composed need
    // not be the last one asked for.
    ASSERT_TRUE(ArtworkService::Instance().WaitIdle(20000));
    // Checks all 40, not just the last one, which may have been finished before some of the
    // others.
    for (int nIndex : vecAhead)
        EXPECT_TRUE(IsArtworkImageComposed(ArtworkList::Large, nIndex)) << nIndex;
    // What was composed ahead is the picture a fresh shrink gives.
    QImage seventh(8, 8, QImage::Format_RGB32);
    seventh.fill(QColor::fromHsv(7 * 2, 200, 200));
    // Index 7 was filled with hue 14, so the same square is made here and shrunk afresh. A mix-up
    // between the pictures composed side by side would show as another colour.
    EXPECT_EQ(GetArtworkImage(ArtworkList::Large, vecAhead[7]), ShrinkPicture(seventh, QSize(75, 75), Qt::white, false));
    for (int nIndex : vecIndexes)
        GetArtworkImage(ArtworkList::Small, nIndex);
    // Three pages of 40 are 120, more than the 96 kept before. The 130 small pictures fill that
    // room completely, and the count stops there.
    EXPECT_EQ(ArtworkComposedCount(), 120u);
}

TEST_F(ArtworkTest, TrimmingPassesByPicturesThatOnlyTheCacheHolds)
{
    const std::vector<CAlbum*> vecAlbums = PictureSectionAlbums(m_folder, {TwoColourPicture(120, 120), Plain(QColor(0, 200, 0))});
    ASSERT_EQ(vecAlbums.size(), 2u);
    LoadAll();
    std::vector<std::vector<QImage>> vecBefore;
    for (CAlbum* p : vecAlbums)
        vecBefore.push_back(AllLists(p->m_nImageIndex));
    // Leaves the album covers in the cache alone, so an entry lost by trimming could not be
    // replaced from memory.
    SetArtworkMemoryLimit(1);
    // 30 MB of entries stored after the albums' (noise does not compress).
    QImage noise(1000, 1000, QImage::Format_RGB32);
    // Start value of a simple number sequence. Unsigned arithmetic wraps around by definition, and
    // the lowest 8 bits are dropped because they are the least random ones in such a sequence.
    unsigned n = 1;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, (n = n * 1664525u + 1013904223u) >> 8);
    for (int i = 0; i < 10; ++i) {
        // Changes one pixel for each entry, and the key is made from the number i, so ten separate
        // entries are stored.
        noise.setPixel(0, 0, static_cast<QRgb>(i));
        ASSERT_TRUE(ThumbnailCache().Store(CThumbnailCache::KeyForBytes(&i, sizeof i),
                                           {{ThumbnailSize{QSize(1000, 1000), false, 1.0}, noise}}));
    }
    ASSERT_GT(ThumbnailCache().CountBytes(), 25u << 20);

    // The album entries are the oldest, so trimming by age alone would remove them first. They
    // have to be passed over and the newer noise removed instead.
    SetThumbnailCacheSize(16);
    // Allows 1 MB above the limit of 16 for the entries that are kept because the lists still need
    // them.
    EXPECT_LE(ThumbnailCache().CountBytes(), 17u << 20) << "trimmed to the limit but for what is kept";
    for (std::size_t i = 0; i < vecAlbums.size(); ++i)
        EXPECT_EQ(AllLists(vecAlbums[i]->m_nImageIndex), vecBefore[i]) << "still its own picture " << i;
    // A clear takes them too: the lists are made again.
    EXPECT_TRUE(ThumbnailCache().Clear());
}
