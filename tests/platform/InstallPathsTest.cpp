// Where a copy finds its plug-in and data files: relative to the module
// that asks, in the layout the install rules lay down.

#include "platform/InstallPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

TEST(InstallPaths, BundledPluginLiesInLibSleeveryBesideBin)
{
    const struct {
        const char* szProgramFolder;
        const char* szPlugin;
    } aCases[] = {
        {"/usr/bin", "/usr/lib/sleevery/libsleevery2.so"},
        {"/opt/sleevery/bin/", "/opt/sleevery/lib/sleevery/libsleevery2.so"},
        {"/home/u/build/./bin", "/home/u/build/lib/sleevery/libsleevery2.so"},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(InstallPaths::BundledPlugin(c.szProgramFolder), c.szPlugin) << c.szProgramFolder;
}

// This test program lies in the build folder's bin/, as a program does
// under the prefix.
TEST(InstallPaths, AProgramFindsTheDataFolderOneAboveItsOwn)
{
    const char* szBin = std::getenv("SLEEVERY_TEST_BIN");
    ASSERT_TRUE(szBin && *szBin);
    const std::filesystem::path bin = std::filesystem::canonical(szBin);
    EXPECT_EQ(std::filesystem::canonical(InstallPaths::ModuleFile()).parent_path(), bin);
    EXPECT_EQ(std::filesystem::canonical(InstallPaths::Prefix()), bin.parent_path());
    EXPECT_EQ(std::filesystem::canonical(InstallPaths::DataFolder()), bin.parent_path() / "share/sleevery");
    EXPECT_TRUE(std::filesystem::exists(InstallPaths::DataFolder() + "/Sample Names.txt"));
}
