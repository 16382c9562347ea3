#include "database/Artwork.h"

#include "tokens/FakeFile.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <dirent.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Encodes a plain one-colour picture in memory, so the tests need no image files of their own. A
// format Qt cannot write fails the expectation here, but the caller still gets whatever bytes
// there are.
std::string PictureBytes(const char* szFormat, int nWidth = 40, int nHeight = 30)
{
    QImage image(nWidth, nHeight, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, szFormat));
    return bytes.toStdString();
}

// Missing parent folders are made first. A failed ASSERT leaves only this helper, not the test
// that called it, so the test goes on without the file.
void WriteBytes(const std::string& strPath, const std::string& strBytes)
{
    fs::create_directories(fs::path(strPath).parent_path());
    std::ofstream out(strPath, std::ios::binary);
    out << strBytes;
    ASSERT_TRUE(out.good()) << strPath;
}

class ArtworkSearch : public testing::Test {
protected:
    void SetUp() override
    {
        std::string strTemplate = (fs::temp_directory_path() / "sleevery-artwork-XXXXXX").string();
        // mkdtemp writes the final name into strTemplate itself, which is why the root is taken
        // from it afterwards.
        ASSERT_TRUE(mkdtemp(strTemplate.data()));
        m_strRoot = strTemplate;
        m_strCovers = m_strRoot + "/Cover Art";
        fs::create_directories(m_strCovers);

        m_artist.m_strName = "Tobin Marrowby";
        m_album.m_lId = 1;
        m_album.m_strName = "Harrowdene";
        // Artist, album and track refer to each other by plain pointers to fixture members, so
        // they stay valid for the whole test.
        m_album.m_pArtist = &m_artist;
        SetAlbumPath(m_strRoot + "/music/Tobin Marrowby/Harrowdene");
        m_track.m_lId = 1;
        m_track.m_pAlbum = &m_album;
        m_track.m_pMJFile = m_pFile;
        m_album.m_mapTracks[1] = &m_track;
    }
    void TearDown() override { fs::remove_all(m_strRoot); }

    // Also creates the folder. A test that wants a path with no such folder behind it sets
    // m_strAlbumPath directly.
    void SetAlbumPath(const std::string& strPath)
    {
        m_album.m_strAlbumPath = strPath;
        fs::create_directories(strPath);
    }
    // The covers folder passed here is what <MJArtworkDir> stands for in the patterns.
    bool Search(const std::string& strPatterns = DEFAULT_ARTWORK_DIRECTORIES)
    {
        return SearchAlbumArtwork(m_album, strPatterns, m_strCovers);
    }
    std::string Folder() const { return m_album.m_strAlbumPath; }

    std::string m_strRoot, m_strCovers;
    CArtist m_artist;
    CAlbum m_album;
    CTrack m_track;
    std::shared_ptr<CFakeFile> m_pFile = std::make_shared<CFakeFile>();
};

TEST_F(ArtworkSearch, NothingFound)
{
    EXPECT_FALSE(Search());
    // A miss must leave both flags clear and the path empty.
    EXPECT_EQ(m_album.m_dwFlags & (AF_ARTWORK | AF_INTERNALIMAGE), 0u);
    EXPECT_EQ(m_album.m_strImagePath, "");
    // The host was asked once per candidate, mode 1 then mode 2.
    EXPECT_EQ(m_pFile->vecCalls, (std::vector<std::string>{"ImageFile1", "ImageFile2", "ImageFile1", "ImageFile2",
                                                            "ImageFile1", "ImageFile2"}));
}

TEST_F(ArtworkSearch, FolderPictureIgnoringCase)
{
    WriteBytes(Folder() + "/Folder.JPG", PictureBytes("JPG"));
    EXPECT_TRUE(Search());
    EXPECT_EQ(m_album.m_dwFlags, AF_ARTWORK);
    // The path carries the spelling found on disk, not that of the pattern, so it can be opened on
    // a file system that tells upper from lower case.
    EXPECT_EQ(m_album.m_strImagePath, Folder() + "/Folder.JPG");
}

TEST_F(ArtworkSearch, CoverArtFolderComesFirst)
{
    WriteBytes(Folder() + "/folder.jpg", PictureBytes("JPG"));
    WriteBytes(m_strCovers + "/Tobin Marrowby - Harrowdene.jpg", PictureBytes("JPG"));
    EXPECT_TRUE(Search());
    EXPECT_EQ(m_album.m_strImagePath, m_strCovers + "/Tobin Marrowby - Harrowdene.jpg");
    // A hit in the cover folder ends the search before the host is asked for anything.
    EXPECT_TRUE(m_pFile->vecCalls.empty());
}

TEST_F(ArtworkSearch, FrontWildcardIgnoringCase)
{
    WriteBytes(Folder() + "/back.jpg", PictureBytes("JPG"));
    WriteBytes(Folder() + "/Harrowdene-Front.JPG", PictureBytes("JPG"));
    WriteBytes(Folder() + "/Harrowdene-Front.png", PictureBytes("PNG"));
    EXPECT_TRUE(Search());
    // Of the three files the .JPG must win: neither back.jpg nor the .png of the same name may be
    // taken.
    EXPECT_EQ(m_album.m_strImagePath, Folder() + "/Harrowdene-Front.JPG");
}

TEST_F(ArtworkSearch, InternalPictureBeforeLaterCandidates)
{
    WriteBytes(Folder() + "/folder.jpg", PictureBytes("JPG"));
    std::string strTemp;
    // Mode 1 answers nothing, so the search goes on to mode 2, which writes its file only when
    // called. strTemp is captured by reference so that the test can look for that file afterwards.
    m_pFile->fnImageFile = [&](std::int32_t nMode) {
        if (nMode != 2)
            return std::string();
        strTemp = m_strRoot + "/embedded.jpg";
        WriteBytes(strTemp, PictureBytes("JPG"));
        return strTemp;
    };
    EXPECT_TRUE(Search());
    EXPECT_EQ(m_album.m_dwFlags, AF_ARTWORK | AF_INTERNALIMAGE);
    // A picture inside the music file has no lasting path: AF_INTERNALIMAGE marks it, and
    // folder.jpg, although present, is not used.
    EXPECT_EQ(m_album.m_strImagePath, "");
    EXPECT_FALSE(fs::exists(strTemp)) << "the temporary picture is deleted";
}

TEST_F(ArtworkSearch, HostPictureFileIsReplacedByALaterCandidate)
{
    const std::string strHostPicture = m_strRoot + "/host/cover.png";
    WriteBytes(strHostPicture, PictureBytes("PNG"));
    m_pFile->fnImageFile = [&](std::int32_t nMode) { return nMode == 1 ? strHostPicture : std::string(); };
    EXPECT_TRUE(Search());
    EXPECT_EQ(m_album.m_strImagePath, strHostPicture);
    // Mode 1 answers each time, so mode 2 is not asked. There is still one call for each of the
    // three candidates, which shows that a host picture file does not end the search as an
    // internal picture does.
    EXPECT_EQ(m_pFile->vecCalls, (std::vector<std::string>{"ImageFile1", "ImageFile1", "ImageFile1"}));

    // With the host's answer unchanged, a folder picture from a later candidate must now take its
    // place.
    WriteBytes(Folder() + "/FOLDER.jpg", PictureBytes("JPG"));
    EXPECT_TRUE(Search());
    EXPECT_EQ(m_album.m_strImagePath, Folder() + "/FOLDER.jpg");
}

TEST_F(ArtworkSearch, DamagedPictureKeepsArtworkFlagWithoutPath)
{
    std::string strBytes = PictureBytes("PNG");
    // A PNG starts with one byte above ASCII and then the letters PNG, so positions 1 to 3 are
    // those letters. The length stays the same.
    strBytes.replace(1, 3, "XYZ");  // the signature no decoder knows
    WriteBytes(Folder() + "/folder.jpg", strBytes);
    EXPECT_TRUE(Search());
    EXPECT_EQ(m_album.m_dwFlags, AF_ARTWORK);
    // The file is found by name, which sets the flag; the failed decoding shows only in the empty
    // path.
    EXPECT_EQ(m_album.m_strImagePath, "");
}

// A fifo under a default name and a cover that links to a device are named
// exactly, so they are found, but never read (the read would wait for ever
// or fill the memory): artwork that cannot be decoded, like a folder. The
// alarm ends a hung test.
TEST_F(ArtworkSearch, FifoAndDeviceAreFoundButNotRead)
{
    const std::string strCover = m_strCovers + "/Tobin Marrowby - Harrowdene.jpg", strFifo = Folder() + "/folder.jpg";
    // The link comes first in the search order, so the first search meets the device and the
    // second, once the link is gone, the fifo.
    ASSERT_EQ(symlink("/dev/zero", strCover.c_str()), 0);
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    alarm(20);
    EXPECT_TRUE(Search());
    EXPECT_EQ(m_album.m_dwFlags, AF_ARTWORK);
    EXPECT_EQ(m_album.m_strImagePath, "");
    fs::remove(strCover);
    EXPECT_TRUE(Search());
    EXPECT_EQ(m_album.m_dwFlags, AF_ARTWORK);
    EXPECT_EQ(m_album.m_strImagePath, "");
    // Cancels the pending alarm, which would otherwise end the process during a later test.
    alarm(0);
}

TEST_F(ArtworkSearch, WildcardsInTagValuesAreLiteral)
{
    // Were the question mark of the album name a wildcard, "Who?" would match "Whom" and the first
    // search would succeed. The second file has a real question mark and differs only in letter
    // case, so it is found.
    m_album.m_strName = "Who?";
    WriteBytes(m_strCovers + "/Tobin Marrowby - Whom.jpg", PictureBytes("JPG"));
    EXPECT_FALSE(Search("<MJArtworkDir>/<Artist> - <Album>.jpg"));
    WriteBytes(m_strCovers + "/TOBIN MARROWBY - WHO?.JPG", PictureBytes("JPG"));
    EXPECT_TRUE(Search("<MJArtworkDir>/<Artist> - <Album>.jpg"));
    EXPECT_EQ(m_album.m_strImagePath, m_strCovers + "/TOBIN MARROWBY - WHO?.JPG");

    // As a wildcard this name would match either cover already in the folder, so a miss proves
    // that it is taken literally.
    m_album.m_strName = "*";
    m_album.m_dwFlags = 0;
    EXPECT_FALSE(Search("<MJArtworkDir>/<Artist> - <Album>.jpg"));
    // The template's own wildcards still work around a value.
    EXPECT_TRUE(Search("<MJArtworkDir>/*<Artist>*"));
}

TEST_F(ArtworkSearch, QuestionMarkMatchesOneCharacter)
{
    WriteBytes(Folder() + "/cover\xC3\xA9.png", PictureBytes("PNG"));  // é is two bytes
    EXPECT_TRUE(Search("<AlbumPath>/cover?.png"));
    EXPECT_EQ(m_album.m_strImagePath, Folder() + "/cover\xC3\xA9.png");
    // The name has one character after "cover" but two bytes there, so two marks would match only
    // if bytes were counted.
    EXPECT_FALSE(Search("<AlbumPath>/cover??.png"));
}

TEST_F(ArtworkSearch, PathBytesAreKept)
{
    // The path must pass through the search unchanged: a conversion to Unicode text and back would
    // lose the lone byte, and the folder would not be found.
    SetAlbumPath(m_strRoot + "/music/caf\xE9");  // not valid UTF-8
    WriteBytes(Folder() + "/Folder.Jpg", PictureBytes("JPG"));
    EXPECT_TRUE(Search());
    EXPECT_EQ(m_album.m_strImagePath, Folder() + "/Folder.Jpg");
}

TEST_F(ArtworkSearch, EmptyPiecesSkippedAndTrailingSlash)
{
    // Patterns are separated by tabs, so the first search below has one real candidate between
    // empty pieces.
    WriteBytes(Folder() + "/art/Cover.jpg", PictureBytes("JPG"));
    // The wildcard search finds files only, so a folder named in another
    // letter case is no artwork.
    EXPECT_FALSE(Search("\t\t<AlbumPath>/ART/\t"));
    EXPECT_EQ(m_album.m_dwFlags, 0u);
    // Named exactly, it exists: artwork that cannot be decoded.
    EXPECT_TRUE(Search("<AlbumPath>/art/"));
    EXPECT_EQ(m_album.m_dwFlags, AF_ARTWORK);
    EXPECT_EQ(m_album.m_strImagePath, "");
    EXPECT_TRUE(Search("<AlbumPath>/art/*.jpg"));
    EXPECT_EQ(m_album.m_strImagePath, Folder() + "/art/Cover.jpg");
}

// An MPD host's album path is relative to MPD's music folder: a picture of
// that name in the working folder is not the album's, the host's own is.
TEST_F(ArtworkSearch, RelativeAlbumPathIsNotLookedUpOnDisk)
{
    // The working folder belongs to the whole process. It is put back before the checks, since
    // TearDown deletes the root it points to meanwhile.
    const fs::path pathOld = fs::current_path();
    fs::current_path(m_strRoot);
    m_album.m_strAlbumPath = "Tobin Marrowby/Harrowdene";
    WriteBytes(m_strRoot + "/Tobin Marrowby/Harrowdene/folder.jpg", PictureBytes("JPG"));
    WriteBytes(m_strRoot + "/Tobin Marrowby/Harrowdene/Harrowdene front.jpg", PictureBytes("JPG"));
    // Flags and calls of the first search are copied because the second one overwrites them; the
    // checks wait until the working folder is restored.
    const bool bNone = Search();
    const std::uint32_t dwNoneFlags = m_album.m_dwFlags;
    const std::vector<std::string> vecNoneCalls = m_pFile->vecCalls;

    const std::string strHostPicture = m_strRoot + "/cache/cover.png";
    WriteBytes(strHostPicture, PictureBytes("PNG"));
    m_pFile->vecCalls.clear();
    m_pFile->fnImageFile = [&](std::int32_t nMode) { return nMode == 1 ? strHostPicture : std::string(); };
    const bool bHost = Search();
    fs::current_path(pathOld);

    EXPECT_FALSE(bNone) << m_album.m_strImagePath;
    EXPECT_EQ(dwNoneFlags & AF_ARTWORK, 0u);
    EXPECT_EQ(vecNoneCalls.size(), 6u) << "the host is still asked for each candidate";
    EXPECT_TRUE(bHost);
    EXPECT_EQ(m_album.m_strImagePath, strHostPicture);
}

// The last folder must be CD, Disc or Disk in any letter case, then an optional blank, underscore
// or hyphen, then digits and nothing more. "disc_3/" passes despite its slash, "CD 1 bonus" does
// not. A disc folder directly under the root, or with no parent in its path, gives an empty
// string.
TEST(DiscFolder, NamesOfDiscFoldersGiveTheirParent)
{
    struct Case { const char* szPath; const char* szParent; };
    const Case aCases[] = {
        {"/m/Album/CD1", "/m/Album"},      {"/m/Album/cd 2", "/m/Album"},
        {"/m/Album/Disc 01", "/m/Album"},  {"/m/Album/DISK2", "/m/Album"},
        {"/m/Album/disc_3/", "/m/Album"},  {"/m/Album/Disc-4", "/m/Album"},
        {"/m/Album", ""},                  {"/m/Album/CDs", ""},
        {"/m/Album/Disco 1", ""},          {"/m/Album/CD", ""},
        {"/m/Album/CD 1 bonus", ""},       {"/m/Album/1 CD", ""},
        {"/CD1", ""},                      {"CD1", ""},
        {"", ""},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(DiscFolderParent(c.szPath), c.szParent) << c.szPath;
}

TEST_F(ArtworkSearch, DiscFolderTakesTheParentsCoverOnlyWithoutItsOwn)
{
    // Copied first, because Folder() follows the album path, which changes to the disc folder
    // below.
    const std::string strAlbum = Folder();
    WriteBytes(strAlbum + "/Folder.jpg", PictureBytes("JPG"));
    SetAlbumPath(strAlbum + "/CD1");
    EXPECT_TRUE(Search());
    EXPECT_EQ(m_album.m_dwFlags, AF_ARTWORK);
    EXPECT_EQ(m_album.m_strImagePath, strAlbum + "/Folder.jpg");
    // The host was asked for the disc folder's candidates only.
    EXPECT_EQ(m_pFile->vecCalls.size(), 6u);

    // A disc with a cover of its own keeps it.
    WriteBytes(Folder() + "/disc-front.jpg", PictureBytes("JPG"));
    EXPECT_TRUE(Search());
    EXPECT_EQ(m_album.m_strImagePath, Folder() + "/disc-front.jpg");

    // A folder that is no disc folder does not look at its parent.
    SetAlbumPath(strAlbum + "/Extras");
    EXPECT_FALSE(Search());
    EXPECT_EQ(m_album.m_strImagePath, "");
}

// Albums of artist "A" for SearchArtwork, each with one track of a host file
// without pictures.
struct ArtworkAlbums {
    CArtist artist;
    CAlbumTable mapAlbums;
    std::vector<std::unique_ptr<CTrack>> vecTracks;
    ArtworkAlbums() { artist.m_strName = "A"; }
    CAlbum& Add(std::int32_t lId, const std::string& strName, const std::string& strPath)
    {
        auto pAlbum = std::make_unique<CAlbum>();
        pAlbum->m_lId = lId;
        pAlbum->m_strName = strName;
        pAlbum->m_pArtist = &artist;
        pAlbum->m_strAlbumPath = strPath;
        vecTracks.push_back(std::make_unique<CTrack>());
        vecTracks.back()->m_pMJFile = std::make_shared<CFakeFile>();
        pAlbum->m_mapTracks[static_cast<std::int32_t>(vecTracks.size())] = vecTracks.back().get();
        CAlbum& album = *pAlbum;
        mapAlbums[lId] = std::move(pAlbum);
        return album;
    }
};

TEST(ArtworkTable, CountsAndProgress)
{
    std::string strTemplate = (fs::temp_directory_path() / "sleevery-artwork-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(strTemplate.data()));
    const std::string strRoot = strTemplate;

    ArtworkAlbums table;
    CAlbumTable& mapAlbums = table.mapAlbums;
    for (int i = 1; i <= 3; ++i)
        fs::create_directories(table.Add(i * 10, "Album " + std::to_string(i), strRoot + "/" + std::to_string(i))
                                   .m_strAlbumPath);
    WriteBytes(strRoot + "/1/folder.jpg", PictureBytes("JPG"));
    WriteBytes(strRoot + "/3/x-front-y.jpg", PictureBytes("JPG"));

    std::vector<std::pair<int, int>> vecProgress;
    const std::int32_t n = SearchArtwork(mapAlbums, DEFAULT_ARTWORK_DIRECTORIES, strRoot + "/none",
                                         [&](std::int32_t i, std::int32_t nAll) { vecProgress.emplace_back(i, nAll); });
    EXPECT_EQ(n, 2);
    EXPECT_EQ(vecProgress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
    EXPECT_EQ(mapAlbums[10]->m_strImagePath, strRoot + "/1/folder.jpg");
    EXPECT_EQ(mapAlbums[20]->m_dwFlags & AF_ARTWORK, 0u);
    EXPECT_EQ(mapAlbums[30]->m_strImagePath, strRoot + "/3/x-front-y.jpg");

    EXPECT_EQ(SearchArtwork(CAlbumTable(), DEFAULT_ARTWORK_DIRECTORIES, strRoot), 0);
    fs::remove_all(strRoot);
}

TEST(ArtworkTable, FoldersThatAreNotThereBesideOnesThatAre)
{
    // Missing folders, under missing parents too, beside real ones and a
    // file where a folder is named: what is missing is asked about once per
    // folder, and nothing real is taken for missing.
    std::string strTemplate = (fs::temp_directory_path() / "sleevery-artwork-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(strTemplate.data()));
    const std::string strRoot = strTemplate;
    fs::create_directories(strRoot + "/art");
    fs::create_directories(strRoot + "/real/b");
    WriteBytes(strRoot + "/real/b/folder.jpg", PictureBytes("JPG"));
    WriteBytes(strRoot + "/real/file", "not a folder");
    WriteBytes(strRoot + "/art/A - Album 4.jpg", PictureBytes("JPG"));
    const char* const aszFolders[] = {"/gone/a", "/real/b", "/gone/deeper/c", "/real/file", "/gone/d", "/real/none"};

    ArtworkAlbums table;
    CAlbumTable& mapAlbums = table.mapAlbums;
    for (int i = 1; i <= 6; ++i)
        table.Add(i, "Album " + std::to_string(i), strRoot + aszFolders[i - 1]);
    EXPECT_EQ(SearchArtwork(mapAlbums, DEFAULT_ARTWORK_DIRECTORIES, strRoot + "/art"), 2);
    EXPECT_EQ(mapAlbums[2]->m_strImagePath, strRoot + "/real/b/folder.jpg");
    // The cover-art folder is there for an album whose own folder is not.
    EXPECT_EQ(mapAlbums[4]->m_strImagePath, strRoot + "/art/A - Album 4.jpg");
    for (int i : {1, 3, 5, 6})
        EXPECT_EQ(mapAlbums[i]->m_dwFlags & AF_ARTWORK, 0u) << i;
    fs::remove_all(strRoot);
}

// Many albums in one folder: once a search has listed it, a name it does
// not hold is not asked of the disk again, and what it holds is still
// found: the exact name, a name in other letter case, a folder of that name
// (there, not a picture), a link to a picture.
TEST(ArtworkTable, AFolderListedOnceStillFindsWhatIsThere)
{
    std::string strTemplate = (fs::temp_directory_path() / "sleevery-artwork-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(strTemplate.data()));
    const std::string strShared = std::string(strTemplate) + "/shared";
    fs::create_directories(strShared + "/Album 3.jpg");
    WriteBytes(strShared + "/Album 1.jpg", PictureBytes("JPG"));
    WriteBytes(strShared + "/ALBUM 2.JPG", PictureBytes("JPG"));
    fs::create_symlink(strShared + "/Album 1.jpg", strShared + "/Album 4.jpg");
    ArtworkAlbums table;
    for (int i = 1; i <= 40; ++i)
        table.Add(i, "Album " + std::to_string(i), strShared);
    // The first pattern lists the folder for every album; the second names a file.
    EXPECT_EQ(SearchArtwork(table.mapAlbums, "<AlbumPath>/*back*.jpg\t<AlbumPath>/<Album>.jpg", ""), 4);
    CAlbumTable& mapAlbums = table.mapAlbums;
    EXPECT_EQ(mapAlbums[1]->m_strImagePath, strShared + "/Album 1.jpg");
    EXPECT_EQ(mapAlbums[2]->m_strImagePath, strShared + "/ALBUM 2.JPG");
    EXPECT_NE(mapAlbums[3]->m_dwFlags & AF_ARTWORK, 0u);
    EXPECT_EQ(mapAlbums[3]->m_strImagePath, "");
    EXPECT_EQ(mapAlbums[4]->m_strImagePath, strShared + "/Album 4.jpg");
    for (int i = 5; i <= 40; ++i)
        EXPECT_EQ(mapAlbums[i]->m_dwFlags & AF_ARTWORK, 0u) << i;
    fs::remove_all(strTemplate);
}

// A folder that may be passed through but not listed (mode 311): its
// listing fails, so a name it does not list may still be there: the file
// is asked of the disk.
TEST(ArtworkTable, AFolderThatCannotBeListedStillFindsWhatIsThere)
{
    std::string strTemplate = (fs::temp_directory_path() / "sleevery-artwork-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(strTemplate.data()));
    const std::string strShut = strTemplate + "/shut";
    fs::create_directories(strShut);
    WriteBytes(strShut + "/cover.jpg", PictureBytes("JPG"));
    ASSERT_EQ(::chmod(strShut.c_str(), 0311), 0);
    ArtworkAlbums table;
    for (int i = 1; i <= 3; ++i)
        table.Add(i, "Album " + std::to_string(i), strShut);
    // The search runs in a child without the rights to read any folder
    // (which root has), so the folder's mode holds for it.
    const pid_t pid = fork();
    if (pid == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct aData[2] = {};
        if (syscall(SYS_capget, &header, aData) != 0)
            _exit(3);
        for (int nCap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            aData[nCap / 32].effective &= ~(1u << (nCap % 32));
        if (syscall(SYS_capset, &header, aData) != 0 || opendir(strShut.c_str()))
            _exit(3);
        // The first pattern lists the folder; the second names the file.
        const std::int32_t n =
            SearchArtwork(table.mapAlbums, "<AlbumPath>/*back*.jpg\t<AlbumPath>/cover.jpg", "");
        bool bFound = n == 3;
        for (auto& [lId, pAlbum] : table.mapAlbums)
            bFound = bFound && pAlbum->m_strImagePath == strShut + "/cover.jpg";
        _exit(bFound ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "1: a cover was missed; 3: the folder stayed readable";
    ::chmod(strShut.c_str(), 0755);
    fs::remove_all(strTemplate);
}

TEST(TestDecode, RealPicturesAndDamagedOnes)
{
    for (const char* szFormat : {"JPG", "PNG"}) {
        const std::string strBytes = PictureBytes(szFormat, 300, 150);
        EXPECT_TRUE(LoadPictureFromMemory(strBytes.data(), strBytes.size())) << szFormat;
        // A picture cut after its header cannot be decoded.
        EXPECT_FALSE(LoadPictureFromMemory(strBytes.data(), 40)) << szFormat;
    }
    const std::string strText = "not a picture at all";
    EXPECT_FALSE(LoadPictureFromMemory(strText.data(), strText.size()));
    // No data, an empty path and a missing file must all give a plain false.
    EXPECT_FALSE(LoadPictureFromMemory(nullptr, 0));
    EXPECT_FALSE(LoadPictureFromFile(""));
    EXPECT_FALSE(LoadPictureFromFile("/nonexistent/sleevery/picture.jpg"));
}

} // namespace
