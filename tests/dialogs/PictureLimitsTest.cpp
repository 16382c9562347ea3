// Pictures that claim a huge size in a few bytes, through each way the
// program decodes pictures: refused from their header, at a cost in memory
// this process reads from its own peak.

#include "artwork/ArtworkLists.h"
#include "database/Artwork.h"
#include "database/PictureLimits.h"
#include "support/BombPictures.h"

#include "TestSupport.h"


#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long StatusKb(const char* szField)
{
    std::ifstream f("/proc/self/status");
    std::string strLine;
    const std::size_t n = std::strlen(szField);
    while (std::getline(f, strLine))
        if (strLine.compare(0, n, szField) == 0 && strLine[n] == ':')
            return std::atol(strLine.c_str() + n + 1);
    return -1;
}

} // namespace

TEST(PictureLimits, HugeClaimsAreRefusedFromTheHeaderByEveryDecoder)
{
    CTempFolder folder;
    InstallArtworkBuildCheck();
    struct Bomb { const char* szName; QByteArray baBytes; };
    const Bomb aBombs[] = {
        {"progressive JPEG 40000x40000", JpegClaiming(40000, 40000, true)},
        {"baseline JPEG 40000x40000", JpegClaiming(40000, 40000, false)},
        {"PNG 30000x30000", ZeroPng(30000, 30000)},
    };
    struct Decoder { const char* szName; std::function<bool(const std::string&, const QByteArray&)> fn; };
    const Decoder aDecoders[] = {
        {"the build's check", [](const std::string& strPath, const QByteArray&) { return CheckPicture(strPath); }},
        {"a track's pictures", [](const std::string&, const QByteArray& ba) { return !DecodePicture(ba, QSize()).isNull(); }},
        {"the tools' check", [](const std::string&, const QByteArray& ba) {
             return LoadPictureFromMemory(ba.constData(), static_cast<std::size_t>(ba.size()));
         }}};
    const QByteArray baSmall = PlainJpeg(40, 30);
    const std::string strSmall = folder.Path("small.jpg");
    std::ofstream(strSmall, std::ios::binary).write(baSmall.constData(), baSmall.size());
    int n = 0;
    for (const Bomb& b : aBombs) {
        ASSERT_FALSE(b.baBytes.isEmpty()) << b.szName;
        EXPECT_NE(PictureOverLimits(b.baBytes.constData(), static_cast<std::size_t>(b.baBytes.size())), "")
            << b.szName;
        const std::string strPath = folder.Path("bomb" + std::to_string(n++));
        std::ofstream(strPath, std::ios::binary).write(b.baBytes.constData(), b.baBytes.size());
        for (const Decoder& d : aDecoders) {
            // In a child of its own, whose peak is reset once the decoders
            // have met an ordinary picture (their libraries loaded).
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                if (!d.fn(strSmall, baSmall))
                    _exit(10);
                std::ofstream("/proc/self/clear_refs") << "5";
                const long nBefore = StatusKb("VmHWM");
                const bool bDecoded = d.fn(strPath, b.baBytes);
                const long nGrowth = StatusKb("VmHWM") - nBefore;
                std::printf("%s through %s: peak grew %ld kB\n", b.szName, d.szName, nGrowth);
                std::fflush(stdout);
#ifdef SLEEVERY_SANITIZED
                // Shadow memory grows with what the decoder touches.
                constexpr bool bMeasure = false;
#else
                constexpr bool bMeasure = true;
#endif
                _exit(bDecoded ? 11 : bMeasure && nGrowth >= 16 * 1024 ? 12 : 0);
            }
            int nStatus = 0;
            ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
            ASSERT_TRUE(WIFEXITED(nStatus)) << b.szName << " through " << d.szName;
            EXPECT_NE(WEXITSTATUS(nStatus), 10) << d.szName << " refused an ordinary picture";
            EXPECT_NE(WEXITSTATUS(nStatus), 11) << b.szName << " through " << d.szName << " was decoded";
            EXPECT_NE(WEXITSTATUS(nStatus), 12) << b.szName << " through " << d.szName << " cost 16 MB or more";
        }
    }
}

// The limits themselves, by the header alone: the largest JPEG allowed,
// one pixel row more, and a progressive picture whose coefficients pass
// the budget while its pixels would not.
TEST(PictureLimits, JpegLimitsLieWhereTheyAreDocumented)
{
    auto Over = [](const QByteArray& ba) { return PictureOverLimits(ba.constData(), static_cast<std::size_t>(ba.size())); };
    EXPECT_EQ(Over(JpegClaiming(8192, 8192, false)), "");
    EXPECT_EQ(Over(JpegClaiming(8192, 8193, false)),
              "it claims 8192x8193 pixels, more than the 67108864 a JPEG may have");
    // 4:2:0: 128 bytes a block, 1.5 blocks per 64 pixels.
    EXPECT_EQ(Over(JpegClaiming(6400, 6400, true)), "");
    EXPECT_NE(Over(JpegClaiming(7200, 7200, true)).find("in several scans, whose 148 MB of coefficients are more than the 128 MB"),
              std::string::npos)
        << Over(JpegClaiming(7200, 7200, true));
    EXPECT_EQ(Over(ZeroPng(8192, 8192)), "");
    EXPECT_EQ(Over(ZeroPng(8192, 8193)), "it claims 8192x8193 pixels, more than the 256 MB a picture may take");
    EXPECT_EQ(Over(QByteArray("not a picture")), "") << "left to its decoder";
}
