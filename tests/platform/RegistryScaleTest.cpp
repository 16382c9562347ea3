// The settings reader's work grows with the file, not with its square. The
// work is told by the bytes allocated, not by a clock: this binary counts
// every operator new.

#include "platform/Registry.h"
#include "support/TempConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

namespace {

std::atomic<std::uint64_t> g_nAllocated{0};

} // namespace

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
TEST(RegistryScale, ContinuedHexLinesAreReadInLinearWork)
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

} // namespace
