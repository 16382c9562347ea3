#include "platform/FileSystem.h"
#include "support/TempConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(FileSystem, WildcardMatchIgnoresCase)
{
    struct Row {
        const char* szName;
        const char* szPattern;
        bool bMatch;
    };
    const Row rows[] = {
        {"Cover.JPG", "*.jpg", true},
        {"cover.jpg", "COVER.*", true},
        {"folder.jpeg", "*.jpg", false},
        {"AlbumArt_{X}_Large.jpg", "AlbumArt*Large.jpg", true},
        {"a.jpg", "?.jpg", true},
        {"ab.jpg", "?.jpg", false},
        {"ä.jpg", "?.JPG", true},   // '?' is one character, not one byte
        {"Äpfel.png", "äPFEL.PNG", true},
        {"x", "*", true},
        {"", "*", true},
        {"abc", "a*b*c*", true},
        {"abc", "a*d", false},
        {"mississippi", "*sip*", true},
        {"Straße.jpg", "STRASSE.jpg", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FileSystem::WildcardMatchNoCase(row.szName, row.szPattern), row.bMatch)
            << row.szName << " ~ " << row.szPattern;
}

TEST(FileSystem, FindFilesListsMatchingFilesInByteOrder)
{
    CTempConfig dir;
    const std::string d = dir.Dir();
    for (const char* sz : {"b.JPG", "A.jpg", "c.png", "folder.jpg", "\xff-raw.jpg"})
        ASSERT_TRUE(FileSystem::WriteFileAtomic(d + "/" + sz, "x"));
    ASSERT_EQ(mkdir((d + "/sub.jpg").c_str(), 0700), 0);  // a folder is not listed
    ASSERT_EQ(symlink((d + "/c.png").c_str(), (d + "/link.jpg").c_str()), 0);
    ASSERT_EQ(symlink((d + "/nowhere").c_str(), (d + "/dangling.jpg").c_str()), 0);
    EXPECT_EQ(FileSystem::FindFilesNoCase(d, "*.jpg"),
              (std::vector<std::string>{"A.jpg", "b.JPG", "folder.jpg", "link.jpg", "\xff-raw.jpg"}));
    EXPECT_EQ(FileSystem::FindFilesNoCase(d, "*").size(), 6u);
    EXPECT_TRUE(FileSystem::FindFilesNoCase(d + "/missing", "*").empty());
    // Every name of the folder, of any kind, whatever the pattern.
    std::optional<std::vector<std::string>> vecAll;
    EXPECT_EQ(FileSystem::FindFilesNoCase(d, "*.png", &vecAll), std::vector<std::string>{"c.png"});
    ASSERT_TRUE(vecAll);
    std::sort(vecAll->begin(), vecAll->end());
    EXPECT_EQ(*vecAll, (std::vector<std::string>{"A.jpg", "b.JPG", "c.png", "dangling.jpg", "folder.jpg",
                                                 "link.jpg", "sub.jpg", "\xff-raw.jpg"}));
    // A folder that cannot be read gives no names rather than none at all.
    EXPECT_TRUE(FileSystem::FindFilesNoCase(d + "/missing", "*", &vecAll).empty());
    EXPECT_FALSE(vecAll);
}

// A file whose size said less than it holds (here one of /proc, which says
// 0) is read to its end, but never past the limit.
TEST(FileSystem, ReadFileGoesToTheEndButNotPastTheLimit)
{
    const std::optional<std::string> status = FileSystem::ReadFile("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status.has_value());
    EXPECT_GT(status->size(), 200u);
    EXPECT_EQ(status->compare(0, 5, "Name:"), 0);
    EXPECT_NE(status->find("\nPid:"), std::string::npos);
    std::string strWhy;
    EXPECT_FALSE(FileSystem::ReadFile("/proc/self/status", 100, &strWhy).has_value());
    EXPECT_EQ(strWhy, "grew larger than 100 bytes while being read");
}

TEST(FileSystem, WriteFileAtomicReplacesWholeOrNothing)
{
    CTempConfig dir;
    const std::string strPath = dir.Dir() + "/data.bin";
    ASSERT_TRUE(FileSystem::WriteFileAtomic(strPath, std::string("one\0two", 7)));
    EXPECT_EQ(FileSystem::ReadFile(strPath, 1024).value_or(""), std::string("one\0two", 7));
    EXPECT_EQ(FileSystem::FileSize(strPath).value_or(0), 7u);
    ASSERT_EQ(chmod(strPath.c_str(), 0640), 0);
    ASSERT_TRUE(FileSystem::WriteFileAtomic(strPath, "new"));
    EXPECT_EQ(FileSystem::ReadFile(strPath, 1024).value_or(""), "new");
    struct stat st;
    ASSERT_EQ(stat(strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // permissions kept

    // A folder that does not exist: an error, and no stray files.
    std::string strError;
    EXPECT_FALSE(FileSystem::WriteFileAtomic(dir.Dir() + "/no/such/file", "x", &strError));
    EXPECT_FALSE(strError.empty());
    EXPECT_EQ(FileSystem::FindFilesNoCase(dir.Dir(), "*"), std::vector<std::string>{"data.bin"});
    EXPECT_FALSE(FileSystem::ReadFile(dir.Dir(), 1024).has_value());  // a folder is no file
    EXPECT_FALSE(FileSystem::FileSize(dir.Dir()).has_value());
}

TEST(FileSystem, TempFilesAndFolders)
{
    const std::string str1 = FileSystem::MakeTempFile(".jpg");
    const std::string str2 = FileSystem::MakeTempFile(".jpg");
    ASSERT_FALSE(str1.empty());
    EXPECT_NE(str1, str2);
    EXPECT_EQ(str1.substr(str1.size() - 4), ".jpg");
    struct stat st;
    ASSERT_EQ(stat(str1.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    unlink(str1.c_str());
    unlink(str2.c_str());

    EXPECT_EQ(FileSystem::DirName("/a/b/c.mp3"), "/a/b");
    EXPECT_EQ(FileSystem::DirName("c.mp3"), "");
    CTempConfig dir;
    EXPECT_TRUE(FileSystem::CreateDirectories(dir.Dir() + "/x/y/z"));
    EXPECT_TRUE(FileSystem::Exists(dir.Dir() + "/x/y/z"));
    EXPECT_TRUE(FileSystem::CreateDirectories(dir.Dir() + "/x/y/z"));
    ASSERT_TRUE(FileSystem::WriteFileAtomic(dir.Dir() + "/file", "x"));
    EXPECT_FALSE(FileSystem::CreateDirectories(dir.Dir() + "/file/sub"));
}

// Outside files are read only when they are regular files (a link to one is
// fine), without waiting on a fifo or device, and never past the limit of
// their kind. A read that blocks or runs away ends the test by the alarm.
TEST(FileSystem, ReadTakesOnlyRegularFilesUpToTheLimit)
{
    CTempConfig dir;
    const std::string d = dir.Dir();
    ASSERT_TRUE(FileSystem::WriteFileAtomic(d + "/cover.jpg", "0123456789"));
    ASSERT_TRUE(FileSystem::WriteFileAtomic(d + "/big.jpg", std::string(1025, 'x')));
    ASSERT_EQ(symlink((d + "/cover.jpg").c_str(), (d + "/link.jpg").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (d + "/zero.jpg").c_str()), 0);
    ASSERT_EQ(mkfifo((d + "/folder.jpg").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((d + "/sub.jpg").c_str(), 0700), 0);
    struct Case {
        const char* szName;
        bool bRead;
        const char* szWhy;
    };
    const Case cases[] = {
        {"cover.jpg", true, ""},
        {"link.jpg", true, ""},
        {"zero.jpg", false, "not a regular file"},
        {"folder.jpg", false, "not a regular file"},
        {"sub.jpg", false, "a folder, not a file"},
        {"big.jpg", false, "larger than 1024 bytes"},
        {"missing.jpg", false, "No such file or directory"},
    };
    alarm(20);
    for (const Case& c : cases) {
        std::string strWhy;
        const std::optional<std::string> text = FileSystem::ReadFile(d + "/" + c.szName, 1024, &strWhy);
        EXPECT_EQ(text.has_value(), c.bRead) << c.szName;
        EXPECT_EQ(text.value_or(""), c.bRead ? "0123456789" : "") << c.szName;
        EXPECT_EQ(strWhy, c.szWhy) << c.szName;
    }
    // The limit is checked before anything is read: a sparse file just over
    // the picture limit costs nothing to refuse.
    const std::string strHuge = d + "/huge.jpg";
    const int fd = open(strHuge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(FileSystem::kMaxPictureBytes) + 1), 0);
    close(fd);
    std::string strWhy;
    std::uint64_t nSize = 0;
    EXPECT_EQ(FileSystem::OpenRegularFile(strHuge, FileSystem::kMaxPictureBytes, nSize, &strWhy), -1);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(strWhy, "larger than 256 MB");
    alarm(0);
}

// A save first removes the temporary files that killed writers left in its
// folder: our name pattern, a process that no longer runs. Others stay.
TEST(FileSystem, StaleTemporaryFilesGoAtTheNextSave)
{
    CTempConfig dir;
    const std::string d = dir.Dir();
    ASSERT_TRUE(FileSystem::WriteFileAtomic(d + "/db.sl2", "old"));
    const pid_t pidDead = fork();
    ASSERT_GE(pidDead, 0);
    if (pidDead == 0)
        _exit(0);
    ASSERT_EQ(waitpid(pidDead, nullptr, 0), pidDead);
    const std::string strDead = std::to_string(pidDead), strLive = std::to_string(getppid());
    const std::vector<std::string> vecStale = {
        "db.sl2.tmp" + strDead + ".0.1a2b3c4d",
        "other.sl2.tmp" + strDead + ".12.CAFEbabe",  // beside another file of ours
    };
    const std::vector<std::string> vecKept = {
        "db.sl2.tmp" + strLive + ".3.deadbeef",  // its writer still runs
        "db.sl2.tmp" + strDead,                  // not our pattern
        "db.sl2.tmp" + strDead + ".0.1a2b3c4",
        "db.sl2.tmp" + strDead + ".0.1a2b3c4g",
        "db.sl2.tmp" + strDead + "..1a2b3c4d",
        "notes.tmp" + strDead + ".1.cafebabe.txt",
        "db.sl2.tmp-AbCdEf",
    };
    // Written as another process writes them, not through our saves.
    for (const auto* pvec : {&vecStale, &vecKept})
        for (const std::string& strName : *pvec)
            std::ofstream(d + "/" + strName) << std::string(4096, 'x');
    ASSERT_TRUE(FileSystem::WriteFileAtomic(d + "/db.sl2", "new"));
    std::vector<std::string> vecExpected = vecKept;
    vecExpected.push_back("db.sl2");
    std::sort(vecExpected.begin(), vecExpected.end());
    EXPECT_EQ(FileSystem::FindFilesNoCase(d, "*"), vecExpected);
    EXPECT_EQ(FileSystem::ReadFile(d + "/db.sl2", 1024).value_or(""), "new");
}


// Without HOME the home is the password database's, never the working
// folder; the settings follow it.
TEST(FileSystem, AMissingHomeComesFromThePasswordDatabase)
{
    const std::string strSaved = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string strConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    const std::string strPasswd = getpwuid(getuid()) ? getpwuid(getuid())->pw_dir : "";
    ASSERT_FALSE(strPasswd.empty());
    for (const char* szHome : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        if (szHome)
            setenv("HOME", szHome, 1);
        else
            unsetenv("HOME");
        unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(FileSystem::HomeFolder(), strPasswd) << (szHome ? szHome : "unset");
        EXPECT_EQ(FileSystem::UserFolder("XDG_CONFIG_HOME", "/.config"),
                  (strPasswd == "/" ? "" : strPasswd) + "/.config");
        setenv("XDG_CONFIG_HOME", "not/absolute", 1);
        EXPECT_EQ(FileSystem::UserFolder("XDG_CONFIG_HOME", "/.config").front(), '/');
    }
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_CONFIG_HOME", "/elsewhere", 1);
    EXPECT_EQ(FileSystem::HomeFolder(), "/home/someone");
    EXPECT_EQ(FileSystem::UserFolder("XDG_CONFIG_HOME", "/.config"), "/elsewhere");
    setenv("HOME", strSaved.c_str(), 1);
    if (strConfig.empty())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", strConfig.c_str(), 1);
}

TEST(FileSystem, PrivateFoldersAreTheUsersOwnAndClosedToOthers)
{
    CTempConfig dir;
    const std::string strOwn = dir.Dir() + "/own";
    ASSERT_EQ(mkdir(strOwn.c_str(), 0700), 0);
    EXPECT_TRUE(FileSystem::FolderIsPrivate(strOwn));
    EXPECT_TRUE(FileSystem::FolderChainIsPrivate(strOwn + "/not/made/yet"));
    std::string strWhy;
    ASSERT_EQ(chmod(strOwn.c_str(), 0755), 0);
    EXPECT_FALSE(FileSystem::FolderIsPrivate(strOwn, &strWhy));
    EXPECT_NE(strWhy.find("mode 0755"), std::string::npos) << strWhy;
    EXPECT_TRUE(FileSystem::FolderChainIsPrivate(strOwn)) << "others may read, not write";
    ASSERT_EQ(chmod(strOwn.c_str(), 0777), 0);
    EXPECT_FALSE(FileSystem::FolderChainIsPrivate(strOwn + "/sub", &strWhy));
    EXPECT_NE(strWhy.find("written by others"), std::string::npos) << strWhy;
    // /tmp's sticky bit keeps others from replacing what is ours in it.
    EXPECT_TRUE(FileSystem::FolderChainIsPrivate("/tmp/sleevery-not-there/x"));
    const std::string strLink = dir.Dir() + "/link";
    ASSERT_EQ(symlink(strOwn.c_str(), strLink.c_str()), 0);
    ASSERT_EQ(chmod(strOwn.c_str(), 0700), 0);
    EXPECT_FALSE(FileSystem::FolderIsPrivate(strLink, &strWhy)) << "a link, not a folder";
    EXPECT_FALSE(FileSystem::FolderIsPrivate(dir.Dir() + "/missing"));
}

} // namespace
