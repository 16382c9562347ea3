// The cost of a picture that claims a huge size in a few bytes: runs
// `sleevery-db build` over a library of one album whose folder.jpg is such
// a picture (and, for comparison, an ordinary 600x600 cover), and prints
// each build's peak resident memory and CPU time, read from the finished
// process. With --before, an older sleevery-db runs each case too, in turns.
//
//   sleevery-bench-pictures [--db PATH] [--before PATH] [--dir DIR] [--runs N]

#include "support/BombPictures.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Cost {
    long nPeakKb = 0;
    double dCpu = 0;
    bool bOk = false;
};

void Write(const std::string& strPath, const QByteArray& ba)
{
    std::ofstream(strPath, std::ios::binary | std::ios::trunc).write(ba.constData(), ba.size());
}

Cost Build(const std::string& strBin, const std::string& strDir, const std::string& strName, const QByteArray& baCover)
{
    const std::string strAlbum = strDir + "/" + strName;
    mkdir(strAlbum.c_str(), 0700);
    Write(strAlbum + "/folder.jpg", baCover);
    const std::string strListing = strAlbum + ".tsv";
    std::string strText = "path\tartist\talbum\ttrack\ttype\tduration\tbitrate\tgenre\tyear\n";
    strText.append(strAlbum).append("/01.mp3\tTobin Marrowby\t").append(strName).append("\t1\tMP3\t300\t192\t\t0\n");
    Write(strListing, QByteArray::fromStdString(strText));
    const std::string strDb = strAlbum + ".sl2";
    // A cache of its own each time: nothing is found there from before.
    const std::string strCache = strAlbum + ".cache";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        setenv("XDG_CACHE_HOME", strCache.c_str(), 1);
        execl(strBin.c_str(), strBin.c_str(), "build", "--listing", strListing.c_str(), "--out", strDb.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int nStatus = 0;
    rusage usage{};
    Cost cost;
    if (wait4(pid, &nStatus, 0, &usage) != pid)
        return cost;
    cost.bOk = WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
    cost.nPeakKb = usage.ru_maxrss;
    cost.dCpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return cost;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string strDb = QCoreApplication::applicationDirPath().toStdString() + "/sleevery-db";
    std::string strBefore;
    std::string strDir = "/tmp/sleevery-bench-pictures";
    int nRuns = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string strArg = argv[i];
        if (strArg == "--db")
            strDb = argv[i + 1];
        else if (strArg == "--before")
            strBefore = argv[i + 1];
        else if (strArg == "--dir")
            strDir = argv[i + 1];
        else if (strArg == "--runs")
            nRuns = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: sleevery-bench-pictures [--db PATH] [--before PATH] [--dir DIR] [--runs N]\n");
            return 2;
        }
    }
    std::system(std::string("rm -rf '").append(strDir).append("'").c_str());
    mkdir(strDir.c_str(), 0700);

    struct Case { const char* szName; QByteArray baBytes; };
    const std::vector<Case> vecCases = {
        {"ordinary 600x600 JPEG", PlainJpeg(600, 600)},
        {"progressive JPEG claiming 40000x40000", JpegClaiming(40000, 40000, true)},
        {"baseline JPEG claiming 40000x40000", JpegClaiming(40000, 40000, false)},
        {"PNG of 30000x30000 zero pixels", ZeroPng(30000, 30000)},
    };
    std::printf("%-40s %-8s %10s %12s %8s\n", "cover", "build", "bytes", "peak RSS MB", "CPU s");
    int nCase = 0;
    for (const Case& c : vecCases) {
        for (int nRun = 0; nRun < nRuns; ++nRun) {
            for (const std::string& strBin : {strBefore, strDb}) {
                if (strBin.empty())
                    continue;
                const Cost cost = Build(strBin, strDir, std::string("c").append(std::to_string(nCase++)), c.baBytes);
                std::printf("%-40s %-8s %10lld %12.1f %8.2f%s\n", c.szName, strBin == strDb ? "this" : "before",
                            static_cast<long long>(c.baBytes.size()), cost.nPeakKb / 1024.0, cost.dCpu,
                            cost.bOk ? "" : "  (failed)");
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
