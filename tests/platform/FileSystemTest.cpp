#include "platform/FileSystem.h"
#include "support/TempConfig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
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
}

TEST(FileSystem, WriteFileAtomicReplacesWholeOrNothing)
{
    CTempConfig dir;
    const std::string strPath = dir.Dir() + "/data.bin";
    ASSERT_TRUE(FileSystem::WriteFileAtomic(strPath, std::string("one\0two", 7)));
    EXPECT_EQ(FileSystem::ReadFile(strPath).value_or(""), std::string("one\0two", 7));
    EXPECT_EQ(FileSystem::FileSize(strPath).value_or(0), 7u);
    ASSERT_EQ(chmod(strPath.c_str(), 0640), 0);
    ASSERT_TRUE(FileSystem::WriteFileAtomic(strPath, "new"));
    EXPECT_EQ(FileSystem::ReadFile(strPath).value_or(""), "new");
    struct stat st;
    ASSERT_EQ(stat(strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // permissions kept

    // A folder that does not exist: an error, and no stray files.
    std::string strError;
    EXPECT_FALSE(FileSystem::WriteFileAtomic(dir.Dir() + "/no/such/file", "x", &strError));
    EXPECT_FALSE(strError.empty());
    EXPECT_EQ(FileSystem::FindFilesNoCase(dir.Dir(), "*"), std::vector<std::string>{"data.bin"});
    EXPECT_FALSE(FileSystem::ReadFile(dir.Dir()).has_value());  // a folder is no file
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

} // namespace
