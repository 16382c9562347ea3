// The thumbnail cache on disk: round trip, damage, the size limit, the
// blocks its entries take and two writers at once.

#include "TestSupport.h"

#include "artwork/ThumbnailCache.h"
#include "platform/FileSystem.h"
#include "support/FileBytes.h"
#include "support/FileSizeLimit.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Noise, so the pixels do not compress to nothing and every pixel counts.
QImage Noise(int w, int h, unsigned nSeed, bool bAlpha = false)
{
    QImage image(w, h, bAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // The sequence depends on the seed alone (unsigned arithmetic wraps), so a test can build the
    // expected picture again instead of keeping it.
    unsigned n = nSeed * 2654435761u + 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            n = n * 1664525u + 1013904223u;
            const int a = bAlpha ? static_cast<int>(n >> 24) : 255;
            // The premultiplied format needs colour channels no greater than alpha. With alpha 255
            // the call changes nothing, so one line serves both formats.
            image.setPixel(x, y, qPremultiply(qRgba((n >> 8) & 0xff, (n >> 16) & 0xff, n & 0xff, a)));
        }
    return image;
}

const ThumbnailSize LARGE{QSize(150, 150), false, 1.0};
const ThumbnailSize MEDIUM{QSize(64, 64), true, 1.0};

std::vector<Thumbnail> Thumbs(unsigned nSeed)
{
    QImage large = Noise(150, 100, nSeed);
    // The offsets centre each picture in its square: 150 x 100 in 150 x 150 leaves (150 - 100) / 2
    // = 25 above, and 60 x 40 in 64 x 64 leaves 2 at the left and 12 above.
    large.setOffset(QPoint(0, 25));
    QImage medium = Noise(60, 40, nSeed + 1, true);
    medium.setOffset(QPoint(2, 12));
    return {{LARGE, large}, {MEDIUM, medium}};
}

// The key comes from the bytes of the number itself, so the same n names the same entry in forked
// children and in their parent.
std::string Key(int n)
{
    return CThumbnailCache::KeyForBytes(&n, sizeof n);
}

// Sets access and modification time alike, to a whole second. A failing ASSERT here leaves only
// this helper; the calling test goes on.
void SetTime(const std::string& strPath, int nSeconds)
{
    timespec at[2] = {{nSeconds, 0}, {nSeconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, strPath.c_str(), at, 0), 0) << strPath;
}

// Writes a file and sets its time, as a cover written then and not since.
void WriteAt(const std::string& strPath, const char* szText, int nSeconds)
{
    std::ofstream(strPath) << szText;
    SetTime(strPath, nSeconds);
}

// Changes the lowest bit of a byte.
void Flip(std::string& s, std::size_t n)
{
    s.at(n) = static_cast<char>(s.at(n) ^ 1);
}

// Entry n is found with its own pixels, by this process and another.
void ExpectFoundWhole(CThumbnailCache& cache, int n)
{
    auto found = cache.Find(Key(n), {LARGE, MEDIUM});
    ASSERT_TRUE(found) << n;
    EXPECT_EQ((*found)[0], Thumbs(static_cast<unsigned>(n))[0].m_image) << n;
    EXPECT_EQ((*found)[1], Thumbs(static_cast<unsigned>(n))[1].m_image) << n;
    CThumbnailCache other(cache.Folder());
    EXPECT_TRUE(other.Find(Key(n), {LARGE})) << n << ", by another process too";
}

// The blocks of a folder and everything in it, as du counts them.
std::uint64_t DiskBytesUnder(const std::string& strPath)
{
    struct stat st;
    if (::lstat(strPath.c_str(), &st) != 0)
        return 0;
    std::uint64_t n = static_cast<std::uint64_t>(st.st_blocks) * 512;
    if (S_ISDIR(st.st_mode))
        if (DIR* pDir = opendir(strPath.c_str())) {
            while (dirent* p = readdir(pDir))
                if (std::strcmp(p->d_name, ".") != 0 && std::strcmp(p->d_name, "..") != 0)
                    n += DiskBytesUnder(strPath + "/" + p->d_name);
            closedir(pDir);
        }
    return n;
}

std::vector<std::string> NamesIn(const std::string& strFolder)
{
    std::vector<std::string> vec;
    if (DIR* pDir = opendir(strFolder.c_str())) {
        while (dirent* p = readdir(pDir))
            if (p->d_name[0] != '.')
                vec.push_back(p->d_name);
        closedir(pDir);
    }
    std::sort(vec.begin(), vec.end());
    return vec;
}

} // namespace

TEST(ThumbnailCache, StoredThumbnailsComeBackPixelForPixel)
{
    CTempFolder folder;
    CThumbnailCache cache(folder.Path("thumbs"));
    const std::vector<Thumbnail> vec = Thumbs(1);
    ASSERT_TRUE(cache.Store(Key(1), vec));
    // Asked in another order, and with a size it has not: none.
    auto found = cache.Find(Key(1), {MEDIUM, LARGE});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[0], vec[1].m_image);
    // Comparing QImages does not look at their offsets, so these need checks of their own.
    EXPECT_EQ((*found)[0].offset(), QPoint(2, 12));
    EXPECT_EQ((*found)[1], vec[0].m_image);
    EXPECT_EQ((*found)[1].offset(), QPoint(0, 25));
    // LARGE is stored, but the other size differs in its last value (2.0 instead of 1.0). One size
    // that is not there makes the whole request fail; no partial list comes back.
    EXPECT_FALSE(cache.Find(Key(1), {LARGE, ThumbnailSize{QSize(64, 64), true, 2.0}}));
    EXPECT_FALSE(cache.Find(Key(2), {LARGE}));

    // A new size class joins the entry; the old ones stay.
    const ThumbnailSize SMALL{QSize(16, 16), true, 1.0};
    ASSERT_TRUE(cache.Store(Key(1), {{SMALL, Noise(12, 8, 5)}}));
    found = cache.Find(Key(1), {LARGE, MEDIUM, SMALL});
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)[2], Noise(12, 8, 5));
    // One size of the three: the others are passed by, not taken for it.
    for (std::size_t i = 0; i < 3; ++i) {
        const ThumbnailSize size = std::vector<ThumbnailSize>{LARGE, MEDIUM, SMALL}[i];
        found = cache.Find(Key(1), {size});
        ASSERT_TRUE(found) << i;
        ASSERT_EQ(found->size(), 1u);
        // Indexes 0 and 1 match the order in which Thumbs lists its pictures; index 2 is the one
        // added by the second Store.
        EXPECT_EQ((*found)[0], i == 2 ? Noise(12, 8, 5) : vec[i].m_image) << i;
    }
}

TEST(ThumbnailCache, KeysOfAFileChangeWithTheFile)
{
    CTempFolder folder;
    const std::string strPath = folder.Path("cover.jpg");
    WriteAt(strPath, "one", 1000000);
    const std::string strKey = CThumbnailCache::KeyForFile(strPath);
    ASSERT_FALSE(strKey.empty());
    EXPECT_EQ(CThumbnailCache::KeyForFile(strPath), strKey);
    SetTime(strPath, 1000001);
    EXPECT_NE(CThumbnailCache::KeyForFile(strPath), strKey);
    SetTime(strPath, 1000000);
    WriteAt(strPath, "three", 1000000);
    EXPECT_NE(CThumbnailCache::KeyForFile(strPath), strKey) << "another size";
    EXPECT_EQ(CThumbnailCache::KeyForFile(folder.Path("missing.jpg")), "");
    EXPECT_NE(CThumbnailCache::KeyForEmbedded(strPath), CThumbnailCache::KeyForFile(strPath));
    EXPECT_EQ(CThumbnailCache::KeyForFile(folder.Root()), "") << "a folder is no picture";
    EXPECT_NE(CThumbnailCache::KeyForBytes("ab", 2), CThumbnailCache::KeyForBytes("ba", 2));
}

// Another picture of the same size put in the cover's place, its time set
// back to the old one's: a new file (another inode) and, written in place,
// a new change time, which no one can set back.
TEST(ThumbnailCache, ACoverReplacedWithTheSameSizeAndTimeGetsANewKey)
{
    CTempFolder folder;
    const std::string strPath = folder.Path("cover.jpg");
    WriteAt(strPath, "one", 1000000);
    const std::string strKey = CThumbnailCache::KeyForFile(strPath);
    ASSERT_FALSE(strKey.empty());

    const std::string strOther = folder.Path("other.jpg");
    WriteAt(strOther, "two", 1000000);
    ASSERT_EQ(::rename(strOther.c_str(), strPath.c_str()), 0);
    const std::string strRenamed = CThumbnailCache::KeyForFile(strPath);
    EXPECT_NE(strRenamed, strKey) << "another file in its place";

    // Written in place: the change time moves once the clock's tick has.
    struct stat stBefore;
    ASSERT_EQ(::stat(strPath.c_str(), &stBefore), 0);
    struct stat stAfter = stBefore;
    for (int i = 0; i < 1000 && stAfter.st_ctim.tv_sec == stBefore.st_ctim.tv_sec
                    && stAfter.st_ctim.tv_nsec == stBefore.st_ctim.tv_nsec; ++i) {
        WriteAt(strPath, "six", 1000000);
        ASSERT_EQ(::stat(strPath.c_str(), &stAfter), 0);
    }
    ASSERT_EQ(stAfter.st_ino, stBefore.st_ino);
    ASSERT_EQ(stAfter.st_size, stBefore.st_size);
    ASSERT_EQ(stAfter.st_mtim.tv_sec, stBefore.st_mtim.tv_sec);
    EXPECT_NE(CThumbnailCache::KeyForFile(strPath), strRenamed) << "same size, time and inode, new content";
}

// Each entry records its key: two entries swapped by name are not taken
// for each other (two albums would show each other's covers).
TEST(ThumbnailCache, EntriesSwappedByNameAreMisses)
{
    CTempFolder folder;
    // A limit this small gives each entry a pack of its own.
    CThumbnailCache cache(folder.Path("thumbs"), 400 << 10);
    ASSERT_TRUE(cache.Store(Key(1), Thumbs(1)));
    ASSERT_TRUE(cache.Store(Key(2), Thumbs(2)));
    const std::string strOne = cache.EntryPath(Key(1)), strTwo = cache.EntryPath(Key(2));
    ASSERT_NE(strOne, strTwo);
    const std::string strSwap = folder.Path("swap");
    ASSERT_EQ(::rename(strOne.c_str(), strSwap.c_str()), 0);
    ASSERT_EQ(::rename(strTwo.c_str(), strOne.c_str()), 0);
    ASSERT_EQ(::rename(strSwap.c_str(), strTwo.c_str()), 0);
    EXPECT_FALSE(cache.Find(Key(1), {LARGE}));
    EXPECT_FALSE(cache.Find(Key(2), {LARGE, MEDIUM}));
    // Made again, each is its own.
    ASSERT_TRUE(cache.Store(Key(1), Thumbs(1)));
    auto found = cache.Find(Key(1), {LARGE});
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)[0], Thumbs(1)[0].m_image);
}

// Links planted where our files go next (the names of packs and of a
// process's temporary files are guessable) are never written through:
// their targets stay as they were.
TEST(ThumbnailCache, LinksAtTheTemporaryNamesAreNotFollowed)
{
    CTempFolder folder;
    // Small packs: every store begins a new one.
    CThumbnailCache cache(folder.Path("thumbs"), 400 << 10);
    ASSERT_TRUE(cache.Store(Key(9), Thumbs(9)));
    const std::string strVictim = folder.Path("victim.txt");
    std::ofstream(strVictim) << "the user's own file";
    std::vector<std::string> vecLinks = {cache.Folder() + "/sizes.tmp" + std::to_string(getpid())};
    for (int i = 0; i < 64; ++i)
        vecLinks.push_back(cache.Folder() + "/sizes.tmp" + std::to_string(getpid()) + "." + std::to_string(i));
    // The next packs, and the index of the one after them.
    for (const char* sz : {"00000002.pack", "00000003.pack", "00000004.pack", "00000004.idx", "00000005.idx"})
        vecLinks.push_back(cache.Folder() + "/" + sz);
    for (const std::string& strLink : vecLinks)
        ASSERT_EQ(::symlink(strVictim.c_str(), strLink.c_str()), 0) << strLink;
    for (int i = 0; i < 8; ++i)
        cache.Store(Key(1), Thumbs(static_cast<unsigned>(i)));
    cache.RememberSizes({LARGE, MEDIUM});
    cache.RememberSizes({MEDIUM});
    std::ifstream in(strVictim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own file");
    EXPECT_TRUE(cache.Find(Key(1), {LARGE})) << "written beside the links";
    EXPECT_TRUE(CThumbnailCache(cache.Folder()).Find(Key(1), {LARGE})) << "and found by another process";
    EXPECT_EQ(cache.SizesInUse(), (std::vector<ThumbnailSize>{MEDIUM}));
    const std::string strEntry = cache.EntryPath(Key(1));
    for (const std::string& strFile : {strEntry, strEntry.substr(0, strEntry.size() - 5) + ".idx", cache.Folder() + "/lock"}) {
        struct stat st;
        ASSERT_EQ(::lstat(strFile.c_str(), &st), 0) << strFile;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << strFile;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << strFile;
    }
}

// A cache folder that others can write (or that is not the user's) is not
// used: nothing is read from it or written into it.
TEST(ThumbnailCache, AFolderOthersCanWriteTurnsTheCacheOff)
{
    CTempFolder folder;
    struct Case { const char* szWhat; std::string strFolder; std::string strOpen; mode_t nMode; };
    const Case aCases[] = {
        {"the cache folder itself", folder.Path("open/thumbs"), folder.Path("open/thumbs"), 0777},
        {"a folder above it", folder.Path("shared/sleevery/thumbs"), folder.Path("shared"), 0777},
        {"group write", folder.Path("group/thumbs"), folder.Path("group"), 0770},
    };
    for (const Case& c : aCases) {
        ASSERT_TRUE(FileSystem::CreateDirectories(c.strFolder)) << c.szWhat;
        CThumbnailCache good(c.strFolder);
        ASSERT_TRUE(good.Store(Key(1), Thumbs(1))) << c.szWhat;
        ASSERT_EQ(::chmod(c.strOpen.c_str(), c.nMode), 0);
        if (c.nMode == 0770) {
            // Group write is another's only when the group is not the
            // user's own; only root may hand the folder to another group.
            if (::getuid() != 0)
                continue;
            ASSERT_EQ(::chown(c.strOpen.c_str(), static_cast<uid_t>(-1), ::getgid() == 0 ? 1 : 0), 0);
        }
        CThumbnailCache cache(c.strFolder);
        EXPECT_FALSE(cache.Usable()) << c.szWhat;
        EXPECT_FALSE(cache.Find(Key(1), {LARGE})) << c.szWhat;
        const std::vector<std::string> vecBefore = NamesIn(c.strFolder);
        EXPECT_FALSE(cache.Store(Key(2), Thumbs(2))) << c.szWhat;
        EXPECT_EQ(cache.EntryPath(Key(1)), "") << c.szWhat;
        cache.TrimTo(0);
        EXPECT_FALSE(cache.Clear()) << c.szWhat;
        EXPECT_EQ(NamesIn(c.strFolder), vecBefore) << c.szWhat << ": nothing written or removed there";
        EXPECT_TRUE(FileSystem::Exists(good.EntryPath(Key(1)))) << c.szWhat;
    }
}

// Damage to the pack or to its index: the entry is a miss for the process
// that wrote it and for any other, and once stored again it is found whole.
TEST(ThumbnailCache, DamagedEntriesAreDroppedNeverTrusted)
{
    struct Damage { const char* szWhat; bool bIndex; std::function<void(std::string&)> fn; };
    const Damage aDamages[] = {
        {"empty", false, [](std::string& s) { s.clear(); }},
        {"cut after the header", false, [](std::string& s) { s.resize(12); }},
        {"cut in the pixels", false, [](std::string& s) { s.resize(s.size() / 2); }},
        {"last byte gone", false, [](std::string& s) { s.pop_back(); }},
        {"a pixel byte changed", false, [](std::string& s) { Flip(s, s.size() / 2); }},
        {"another magic", false, [](std::string& s) { Flip(s, 0); }},
        {"the index cut in its record", true, [](std::string& s) { s.resize(s.size() - 10); }},
        {"the index's offset changed", true, [](std::string& s) { Flip(s, 16); }},
        {"the index's length changed", true, [](std::string& s) { Flip(s, 12); }},
        {"the index of another format", true, [](std::string& s) { Flip(s, 0); }},
    };
    // Asking for the second image only passes the first one's bytes by
    // unread, where most of the damage lies: the entry is refused all the same.
    for (const std::vector<ThumbnailSize>& vecAsked : {std::vector<ThumbnailSize>{LARGE, MEDIUM},
                                                       std::vector<ThumbnailSize>{MEDIUM}}) {
        for (const Damage& d : aDamages) {
            SCOPED_TRACE(std::string(d.szWhat) + ", sizes asked " + std::to_string(vecAsked.size()));
            CTempFolder folder;
            CThumbnailCache cache(folder.Path("thumbs"));
            ASSERT_TRUE(cache.Store(Key(1), Thumbs(1)));
            const std::string strPack = cache.EntryPath(Key(1));
            const std::string strFile = d.bIndex ? strPack.substr(0, strPack.size() - 5) + ".idx" : strPack;
            std::string strBytes = ReadFileBytes(strFile);
            ASSERT_GT(strBytes.size(), d.bIndex ? 90u : 1000u);
            d.fn(strBytes);
            WriteFileBytes(strFile, strBytes);

            CThumbnailCache other(cache.Folder());
            EXPECT_FALSE(other.Find(Key(1), vecAsked)) << "another process";
            if (!d.bIndex) {
                EXPECT_FALSE(cache.Find(Key(1), vecAsked)) << "the writer";
            }
            ASSERT_TRUE(other.Store(Key(1), Thumbs(1)));
            auto found = other.Find(Key(1), vecAsked);
            ASSERT_TRUE(found);
            EXPECT_EQ(found->back(), Thumbs(1)[1].m_image);
            found = CThumbnailCache(cache.Folder()).Find(Key(1), vecAsked);
            ASSERT_TRUE(found) << "stored again, found by a third";
            EXPECT_EQ(found->back(), Thumbs(1)[1].m_image);
        }
    }
}

// Many entries in one pack: a byte changed in one of them, or the pack cut
// short in the last, loses just those; every other still gives its own
// pixels, and the lost ones are made again.
TEST(ThumbnailCache, ATornOrDamagedPackLosesOnlyTheEntriesConcerned)
{
    CTempFolder folder;
    CThumbnailCache cache(folder.Path("thumbs"));
    constexpr int N = 12;
    for (int i = 0; i < N; ++i)
        ASSERT_TRUE(cache.Store(Key(i), Thumbs(static_cast<unsigned>(i))));
    const std::string strPack = cache.EntryPath(Key(0));
    for (int i = 1; i < N; ++i)
        ASSERT_EQ(cache.EntryPath(Key(i)), strPack) << "one pack";
    std::string strBytes = ReadFileBytes(strPack);
    // Each entry records its key near its start.
    const std::size_t nDamaged = strBytes.find(Key(4));
    ASSERT_NE(nDamaged, std::string::npos);
    strBytes[nDamaged + 5000] ^= 0x10;
    const std::size_t nLast = strBytes.find(Key(N - 1));
    ASSERT_NE(nLast, std::string::npos);
    strBytes.resize(nLast + 3000);
    WriteFileBytes(strPack, strBytes);

    for (CThumbnailCache* p : {&cache, new CThumbnailCache(cache.Folder())}) {
        for (int i = 0; i < N; ++i) {
            auto found = p->Find(Key(i), {LARGE, MEDIUM});
            if (i == 4 || i == N - 1) {
                EXPECT_FALSE(found) << i;
                continue;
            }
            ASSERT_TRUE(found) << i;
            EXPECT_EQ((*found)[0], Thumbs(static_cast<unsigned>(i))[0].m_image) << i;
            EXPECT_EQ((*found)[1], Thumbs(static_cast<unsigned>(i))[1].m_image) << i;
        }
        if (p != &cache)
            delete p;
    }
    // Stored again after the torn end, all are found by the next process.
    ASSERT_TRUE(cache.Store(Key(4), Thumbs(4)));
    ASSERT_TRUE(cache.Store(Key(N - 1), Thumbs(N - 1)));
    CThumbnailCache next(cache.Folder());
    for (int i = 0; i < N; ++i) {
        auto found = next.Find(Key(i), {LARGE});
        ASSERT_TRUE(found) << i;
        EXPECT_EQ((*found)[0], Thumbs(static_cast<unsigned>(i))[0].m_image) << i;
    }
}

// Entries of a cover's usual size take about their bytes on disk, not a
// whole number of blocks each.
TEST(ThumbnailCache, SmallEntriesTakeAboutTheirBytesOnDisk)
{
    CTempFolder folder;
    CThumbnailCache cache(folder.Path("thumbs"));
    constexpr int N = 300;
    // Noise does not compress: each entry is its pixels and a few headers.
    constexpr std::uint64_t nPixels = 75 * 56 * 3;
    for (int i = 0; i < N; ++i)
        ASSERT_TRUE(cache.Store(Key(i), {{LARGE, Noise(75, 56, static_cast<unsigned>(i))}}));
    const std::uint64_t nDisk = DiskBytesUnder(cache.Folder());
    EXPECT_LE(nDisk, N * (nPixels + 256) / 10 * 11 + (64 << 10))
        << nDisk / N << " bytes on disk per entry of about " << nPixels;
    EXPECT_GE(nDisk, N * nPixels / 10 * 9);
    EXPECT_LE(cache.CountBytes(), nDisk);
    EXPECT_GE(cache.CountBytes(), N * nPixels / 10 * 9);
}

// Entries of the one-file-per-entry layout (a file each, in folders named by the
// key's first two digits) are not read: the first walk removes them and
// their folders, and nothing else of the folder.
TEST(ThumbnailCache, EntriesOfTheOldLayoutAreRemovedNotRead)
{
    CTempFolder folder;
    const std::string strFolder = folder.Path("thumbs");
    const std::string strSub = strFolder + "/" + Key(1).substr(0, 2);
    ASSERT_TRUE(FileSystem::CreateDirectories(strSub));
    WriteFileBytes(strSub + "/" + Key(1) + ".thm", std::string(20000, 'x'));
    WriteFileBytes(strSub + "/" + Key(1) + ".thm.tmp123.0", "half");
    WriteFileBytes(strFolder + "/notes.txt", "the user's");
    ASSERT_TRUE(FileSystem::CreateDirectories(strFolder + "/zz"));
    CThumbnailCache cache(strFolder);
    EXPECT_GE(cache.CountBytes(), 20000u) << "counted while it is there";
    EXPECT_FALSE(cache.Find(Key(1), {LARGE}));
    ASSERT_TRUE(cache.Store(Key(2), Thumbs(2)));
    EXPECT_FALSE(FileSystem::Exists(strSub));
    EXPECT_TRUE(FileSystem::Exists(strFolder + "/notes.txt"));
    EXPECT_TRUE(FileSystem::Exists(strFolder + "/zz")) << "not a folder of entries";
    EXPECT_TRUE(cache.Find(Key(2), {LARGE}));
    EXPECT_LT(cache.CountBytes(), 20000u + 60000u);
}

TEST(ThumbnailCache, TheLimitEvictsTheLeastRecentlyUsed)
{
    CTempFolder folder;
    CThumbnailCache cache(folder.Path("thumbs"));
    ASSERT_TRUE(cache.Store(Key(0), Thumbs(0)));
    const std::uint64_t nEntry = cache.CountBytes();
    ASSERT_GT(nEntry, 0u);
    // Room for forty entries, a few to a pack; filled near the limit.
    cache.SetLimit(nEntry * 40);
    for (int i = 1; i < 41; ++i)
        ASSERT_TRUE(cache.Store(Key(i), Thumbs(static_cast<unsigned>(i))));
    // Entry 0 is the oldest written but the most recently used.
    ASSERT_TRUE(cache.Find(Key(0), {LARGE}));
    for (int i = 41; i < 60; ++i)
        ASSERT_TRUE(cache.Store(Key(i), Thumbs(static_cast<unsigned>(i))));
    EXPECT_LE(cache.CountBytes(), cache.Limit());
    auto found = cache.Find(Key(0), {LARGE});
    ASSERT_TRUE(found) << "used lately";
    EXPECT_EQ((*found)[0], Thumbs(0)[0].m_image);
    EXPECT_TRUE(cache.Find(Key(59), {LARGE})) << "written last";
    EXPECT_FALSE(cache.Find(Key(1), {LARGE})) << "the least recently used goes first";
    EXPECT_FALSE(cache.Find(Key(2), {LARGE}));
    // The same seen by another process.
    CThumbnailCache other(cache.Folder());
    EXPECT_TRUE(other.Find(Key(0), {LARGE}));
    EXPECT_FALSE(other.Find(Key(1), {LARGE}));
}

// A process appending to an older pack (another one, with a smaller
// limit, found it full and began the next) trims it: the entries it keeps
// move out of it, not into it again.
TEST(ThumbnailCache, AKeptEntryLeavesThePackItsWriterStillAppendsTo)
{
    CTempFolder folder;
    CThumbnailCache cache(folder.Path("thumbs"));
    ASSERT_TRUE(cache.Store(Key(1), Thumbs(1)));
    ASSERT_TRUE(cache.Store(Key(3), Thumbs(3)));
    const std::string strFirst = cache.EntryPath(Key(1));
    // Packs of 64 KB, smaller than the two entries, but a folder far below
    // its own limit: it begins the next pack and trims nothing.
    CThumbnailCache other(cache.Folder(), 1 << 20);
    ASSERT_TRUE(other.Store(Key(2), Thumbs(2)));
    ASSERT_NE(other.EntryPath(Key(2)), strFirst);
    ASSERT_EQ(cache.EntryPath(Key(1)), strFirst);
    cache.Keep(Key(1));
    cache.TrimTo(0);
    EXPECT_FALSE(FileSystem::Exists(strFirst));
    EXPECT_FALSE(cache.Find(Key(3), {LARGE}));
    ExpectFoundWhole(cache, 1);
}

// A full disk while a trim moves the entries kept in use: they cannot
// move, so their pack stays, and they are still found.
TEST(ThumbnailCache, AKeptEntryThatCannotMoveKeepsItsPack)
{
    CTempFolder folder;
    CThumbnailCache probe(folder.Path("probe"));
    ASSERT_TRUE(probe.Store(Key(0), Thumbs(0)));
    // Packs of one and a half entries: 1 and 2 share the first, 3 begins
    // the next; far below the limit, so no store trims.
    CThumbnailCache cache(folder.Path("thumbs"), probe.CountBytes() * 3 / 2 * 16);
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(cache.Store(Key(i), Thumbs(static_cast<unsigned>(i))));
    const std::string strFirst = cache.EntryPath(Key(1));
    ASSERT_EQ(cache.EntryPath(Key(2)), strFirst);
    ASSERT_NE(cache.EntryPath(Key(3)), strFirst);
    cache.Keep(Key(1));
    WithFileSizeLimit(1024, [&] {
        cache.TrimTo(0);
        return 0;
    });
    EXPECT_TRUE(FileSystem::Exists(strFirst));
    EXPECT_FALSE(cache.Find(Key(3), {LARGE})) << "nothing kept in its pack";
    ExpectFoundWhole(cache, 1);
}

// Under the limit, entries in use are found where they are: a folder in
// use whole is not written again at every open.
TEST(ThumbnailCache, HitsBelowTheLimitWriteNothing)
{
    CTempFolder folder;
    CThumbnailCache cache(folder.Path("thumbs"));
    ASSERT_TRUE(cache.Store(Key(0), Thumbs(0)));
    cache.SetLimit(cache.CountBytes() * 30);
    for (int i = 1; i < 24; ++i)
        ASSERT_TRUE(cache.Store(Key(i), Thumbs(static_cast<unsigned>(i))));
    const std::uint64_t nBefore = cache.CountBytes();
    for (int nOpen = 0; nOpen < 3; ++nOpen)
        for (int i = 0; i < 24; ++i)
            ASSERT_TRUE(cache.Find(Key(i), {LARGE, MEDIUM})) << i;
    EXPECT_EQ(cache.CountBytes(), nBefore);
}

// Two processes of two threads each storing the same sources at once:
// every entry found is whole and is one of the writers' versions; no
// temporary file is left. Under the default limit all are found; under a
// small one packs are begun and trimmed while the others write.
TEST(ThumbnailCache, TwoProcessesFillingOneCacheLeaveItReadable)
{
    for (const std::uint64_t nLimit : {std::uint64_t(0), std::uint64_t(2) << 20}) {
        SCOPED_TRACE(nLimit);
        CTempFolder folder;
        const std::string strFolder = folder.Path("thumbs");
        constexpr int N = 60;
        pid_t aPid[2];
        for (int w = 0; w < 2; ++w) {
            aPid[w] = fork();
            ASSERT_GE(aPid[w], 0);
            if (aPid[w] == 0) {
                CThumbnailCache cache(strFolder, nLimit);
                std::atomic<bool> bOk{true};
                auto fnStore = [&](int nFirst) {
                    for (int i = nFirst; i < N; i += 2)
                        if (!cache.Store(Key(i), Thumbs(static_cast<unsigned>(i * 2 + w))))
                            bOk = false;
                };
                std::thread thread(fnStore, 1);
                fnStore(0);
                thread.join();
                _exit(bOk ? 0 : 1);
            }
        }
        for (pid_t pid : aPid) {
            int nStatus = 0;
            ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
            EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
        }
        CThumbnailCache cache(strFolder, nLimit);
        int nFound = 0;
        for (int i = 0; i < N; ++i) {
            auto found = cache.Find(Key(i), {LARGE, MEDIUM});
            if (nLimit != 0 && !found)
                continue;
            ASSERT_TRUE(found) << i;
            ++nFound;
            const QImage& large = (*found)[0];
            const int w = large == Thumbs(static_cast<unsigned>(i * 2))[0].m_image ? 0 : 1;
            EXPECT_EQ(large, Thumbs(static_cast<unsigned>(i * 2 + w))[0].m_image) << i;
            EXPECT_EQ((*found)[1], Thumbs(static_cast<unsigned>(i * 2 + w))[1].m_image) << i << ": of the same writer";
        }
        EXPECT_GE(nFound, nLimit ? 10 : N);
        if (nLimit) {
            EXPECT_LE(cache.CountBytes(), nLimit + (1 << 20));
        }
        for (const std::string& strFile : NamesIn(strFolder))
            EXPECT_EQ(strFile.find(".tmp"), std::string::npos) << strFile;
    }
}

TEST(ThumbnailCache, TemporaryFilesOfDeadWritersAreRemoved)
{
    CTempFolder folder;
    CThumbnailCache cache(folder.Path("thumbs"));
    ASSERT_TRUE(cache.Store(Key(1), Thumbs(1)));
    pid_t pidDead = fork();
    if (pidDead == 0)
        _exit(0);
    waitpid(pidDead, nullptr, 0);
    // Entries are appended to packs, so only the remembered sizes are
    // written to temporary files.
    const std::string strDead = cache.Folder() + "/sizes.tmp" + std::to_string(pidDead) + ".1.0123abcd";
    const std::string strDeadSizes = cache.Folder() + "/sizes.tmp" + std::to_string(pidDead) + ".2.0123abcd";
    const std::string strLive = cache.Folder() + "/sizes.tmp" + std::to_string(getpid()) + ".99.0123abcd";
    for (const std::string& str : {strDead, strDeadSizes, strLive})
        std::ofstream(str) << "half";
    // Under the limit a store walks nothing more; the next build's walk
    // takes them.
    ASSERT_TRUE(cache.Store(Key(2), Thumbs(2)));
    EXPECT_TRUE(FileSystem::Exists(strDead));
    cache.StartBuild();
    for (const std::string& str : {strDead, strDeadSizes})
        EXPECT_FALSE(FileSystem::Exists(str)) << str;
    EXPECT_TRUE(FileSystem::Exists(strLive)) << "a running writer's file stays";
    EXPECT_TRUE(cache.Find(Key(1), {LARGE}));
    EXPECT_TRUE(cache.Find(Key(2), {LARGE}));
}

// Entries in use that only the cache holds may keep it over a small limit
// all along: the folder is then walked once per pass (an open, a build),
// not at every store.
TEST(ThumbnailCache, ASmallLimitWalksTheFolderAtMostOncePerPass)
{
    CTempFolder folder;
    // 20 MB of kept entries, written by another process.
    {
        CThumbnailCache writer(folder.Path("thumbs"));
        for (int i = 10000; i < 10006; ++i)
            ASSERT_TRUE(writer.Store(Key(i), {{LARGE, Noise(1100, 1000, static_cast<unsigned>(i))}}));
    }
    CThumbnailCache cache(folder.Path("thumbs"), 16u << 20);
    for (int i = 10000; i < 10006; ++i)
        cache.Keep(Key(i));
    for (int nPass = 0; nPass < 3; ++nPass) {
        const std::uint64_t nWalks = cache.Walks();
        if (nPass == 2)
            cache.StartBuild();
        else if (nPass == 1)
            cache.NewPass();
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(cache.Store(Key(nPass * 100 + i), Thumbs(static_cast<unsigned>(i))));
        EXPECT_EQ(cache.Walks() - nWalks, 1u) << "pass " << nPass;
        for (int i = 10000; i < 10006; ++i)
            EXPECT_NE(cache.EntryPath(Key(i)), "") << "kept " << i;
    }
    EXPECT_GT(cache.CountBytes(), cache.Limit()) << "over the limit by what is kept";
    auto found = cache.Find(Key(10003), {LARGE});
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)[0], Noise(1100, 1000, 10003));
}

// Under the limit, the first store counts the folder and no store after it
// walks it.
TEST(ThumbnailCache, StoresUnderTheLimitWalkTheFolderOnce)
{
    CTempFolder folder;
    CThumbnailCache cache(folder.Path("thumbs"));
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(cache.Store(Key(i), Thumbs(static_cast<unsigned>(i))));
    cache.NewPass();
    for (int i = 30; i < 60; ++i)
        ASSERT_TRUE(cache.Store(Key(i), Thumbs(static_cast<unsigned>(i))));
    EXPECT_EQ(cache.Walks(), 1u);
}

TEST(ThumbnailCache, TheAutomaticLimitHoldsTheDatabaseWithinTheDisk)
{
    constexpr std::uint64_t KB = 1024, MB = KB * KB, GB = KB * MB;
    struct Case {
        const char* szName;
        std::uint64_t nAlbums, nEntryBytes, nHeld, nFree, nLimit;
    };
    const Case aCases[] = {
        {"no database", 0, 16 * KB, 0, 500 * GB, CThumbnailCache::DEFAULT_LIMIT},
        {"a small one", 10000, 16 * KB, 0, 500 * GB, CThumbnailCache::DEFAULT_LIMIT},
        {"100,000 albums", 100000, 16 * KB, 0, 500 * GB, 100000 * 16 * KB / 4 * 5},
        {"larger entries", 100000, 40 * KB, 0, 500 * GB, 100000 * 40 * KB / 4 * 5},
        {"the disk is nearly full", 100000, 16 * KB, 300 * MB, 200 * MB, 500 * MB},
        {"the disk is full", 100000, 16 * KB, 0, 0, 16 * MB},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(CThumbnailCache::AutomaticLimit(c.nAlbums, c.nEntryBytes, c.nHeld, c.nFree), c.nLimit) << c.szName;

    // The folder's own entries give their mean size once there are enough.
    CTempFolder folder;
    CThumbnailCache cache(folder.Path("thumbs"));
    EXPECT_GE(cache.AutomaticLimit(200000), 200000 * CThumbnailCache::ENTRY_ESTIMATE / 4 * 5);
    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE(cache.Store(Key(i), Thumbs(static_cast<unsigned>(i))));
    const std::uint64_t nMean = cache.CountBytes() / 120;
    const std::uint64_t nNeeded = 60000 * nMean / 4 * 5;
    ASSERT_GT(nNeeded, CThumbnailCache::DEFAULT_LIMIT);
    const std::uint64_t nLimit = cache.AutomaticLimit(60000);
    struct statvfs st;
    ASSERT_EQ(statvfs(folder.Path("thumbs").c_str(), &st), 0);
    if (static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize > 2 * nNeeded)
        EXPECT_EQ(nLimit, nNeeded) << "mean entry " << nMean;
    else
        EXPECT_LE(nLimit, nNeeded) << "a disk with little room";
}
