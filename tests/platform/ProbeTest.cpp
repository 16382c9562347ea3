// Behaviour told by what the code asks of the system rather than by a
// clock: this binary counts every operator new and watches every fsync.

#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "support/TempConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<std::uint64_t> g_nAllocated{0};

// What each fsync flushed, and what the watched file held at that moment.
struct FsyncCall {
    std::string strPath;
    std::string strWatched;
};
std::mutex g_csFsync;
std::string g_strWatch;  // "" when nothing is watched
std::vector<FsyncCall> g_vecFsync;

std::string FdPath(int fd)
{
    char szLink[64], szPath[4096];
    std::snprintf(szLink, sizeof szLink, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(szLink, szPath, sizeof szPath);
    return n > 0 ? std::string(szPath, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

extern "C" int fsync(int fd)
{
    {
        std::lock_guard<std::mutex> lock(g_csFsync);
        if (!g_strWatch.empty()) {
            std::ifstream in(g_strWatch, std::ios::binary);
            std::string strNow((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            g_vecFsync.push_back({FdPath(fd), strNow});
        }
    }
    using Fn = int (*)(int);
    static const Fn s_fnReal = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fsync"));
    return s_fnReal(fd);
}

void* operator new(std::size_t n)
{
    g_nAllocated.fetch_add(n, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// A binary value as exported settings hold it: 25 bytes a line, each line
// but the last ending in '\'.
TEST(Probe, ContinuedHexLinesAreReadInLinearWork)
{
    CTempConfig config;
    constexpr int kLines = 4000;
    std::string strValue, strText = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Test]\r\n"
                                    "\"Blob\"=hex:";
    for (int nLine = 0; nLine < kLines; ++nLine) {
        if (nLine > 0)
            strText += "  ";
        for (int i = 0; i < 25; ++i) {
            const auto c = static_cast<unsigned char>((nLine * 25 + i) * 7);
            strValue += static_cast<char>(c);
            char sz[4];
            std::snprintf(sz, sizeof sz, "%02x", c);
            strText += sz;
            if (nLine + 1 < kLines || i + 1 < 25)
                strText += ',';
        }
        strText += nLine + 1 < kLines ? "\\\r\n" : "\r\n";
    }
    strText += "\"After\"=dword:00000007\r\n";
    {
        std::ofstream out(config.RegistryFile(), std::ios::binary);
        out << strText;
    }
    Registry::Reload();
    const std::uint64_t nBefore = g_nAllocated.load();
    std::string data;
    Registry::Type nType = 0;
    ASSERT_EQ(Registry::QueryBytes(Registry::Root::CurrentUser, "Software\\Test", "Blob", &nType, &data),
              Registry::ERROR_SUCCESS);
    const std::uint64_t nAllocated = g_nAllocated.load() - nBefore;
    EXPECT_EQ(nType, Registry::REG_BINARY);
    EXPECT_EQ(data, strValue);
    std::string after;
    ASSERT_EQ(Registry::QueryBytes(Registry::Root::CurrentUser, "Software\\Test", "After", &nType, &after),
              Registry::ERROR_SUCCESS);
    EXPECT_EQ(nType, Registry::REG_DWORD);
    EXPECT_EQ(after, std::string("\x07\0\0\0", 4));
    // Linear work allocates a few times the file; joining the lines by
    // copying the growing value again for every line allocates the file's
    // size times the number of lines.
    EXPECT_LT(nAllocated, 64 * strText.size()) << "bytes allocated for a file of " << strText.size();
}

// A replaced file survives a crash: the new data is flushed before the
// rename, and the folder, which holds the rename, after it.
TEST(Probe, ReplacingAFileFlushesItThenItsFolder)
{
    CTempConfig dir;
    const std::string strPath = dir.Dir() + "/db.sl2";
    ASSERT_TRUE(FileSystem::WriteFileAtomic(strPath, "old"));
    {
        std::lock_guard<std::mutex> lock(g_csFsync);
        g_strWatch = strPath;
        g_vecFsync.clear();
    }
    ASSERT_TRUE(FileSystem::WriteFileAtomic(strPath, "new"));
    std::vector<FsyncCall> vecCalls;
    {
        std::lock_guard<std::mutex> lock(g_csFsync);
        g_strWatch.clear();
        vecCalls.swap(g_vecFsync);
    }
    ASSERT_EQ(vecCalls.size(), 2u);
    EXPECT_EQ(vecCalls[0].strPath.rfind(strPath + ".tmp" + std::to_string(getpid()) + ".", 0), 0u)
        << vecCalls[0].strPath;
    EXPECT_EQ(vecCalls[0].strWatched, "old") << "the data is flushed before the rename";
    char szReal[4096];
    ASSERT_TRUE(realpath(dir.Dir().c_str(), szReal));
    EXPECT_EQ(vecCalls[1].strPath, szReal);
    EXPECT_EQ(vecCalls[1].strWatched, "new") << "the folder is flushed after the rename";
}

} // namespace
