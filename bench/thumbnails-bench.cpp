// The thumbnail cache on disk at scale: `sleevery-db build --listing` over
// N albums, each a folder with a 500x500 photo-like folder.jpg (64 distinct
// covers, hard-linked, so the library stays small while each album has a
// file, and so a key, of its own), into an empty cache at the default
// (automatic) size; then the disk bytes the cache folder takes (st_blocks x
// 512 summed over it, as du counts), its apparent bytes and its files, and
// the build's wall time. With --before BIN (an older build's bin folder)
// that build runs each case too, in the same run, before this one.
//
//   sleevery-bench-thumbnails [--albums N[,N...]] [--before BIN] [--dir DIR]

#include "CoverPicture.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int COVERS = 64;

struct Usage {
    std::uint64_t nDisk = 0, nApparent = 0, nFiles = 0;
};

Usage UsageOf(const std::string& strFolder)
{
    Usage u;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(strFolder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st;
        if (lstat(it->path().c_str(), &st) != 0)
            continue;
        u.nDisk += static_cast<std::uint64_t>(st.st_blocks) * 512;
        if (S_ISREG(st.st_mode)) {
            u.nApparent += static_cast<std::uint64_t>(st.st_size);
            ++u.nFiles;
        }
    }
    return u;
}

// The albums' folders and the listing of their tracks; kept for later runs.
std::string MakeLibrary(const std::string& strDir, int nAlbums)
{
    const std::string strCovers = strDir + "/covers";
    fs::create_directories(strCovers);
    for (int i = 0; i < COVERS; ++i) {
        const std::string strCover = strCovers + "/" + std::to_string(i) + ".jpg";
        if (!fs::exists(strCover))
            std::ofstream(strCover, std::ios::binary) << Cover(i);
    }
    const std::string strLib = strDir + "/library-" + std::to_string(nAlbums);
    const std::string strListing = strLib + ".tsv";
    if (fs::exists(strListing))
        return strListing;
    std::printf("thumbnails: making %d albums in %s\n", nAlbums, strLib.c_str());
    std::fflush(stdout);
    fs::remove_all(strLib);
    std::string strText = "path\tartist\talbum\ttrack\ttype\tduration\tbitrate\tgenre\tyear\n";
    char szName[16];
    for (int i = 0; i < nAlbums; ++i) {
        std::snprintf(szName, sizeof szName, "/%06d", i);
        const std::string strAlbum = strLib + szName;
        fs::create_directories(strAlbum);
        fs::create_hard_link(strCovers + "/" + std::to_string(i % COVERS) + ".jpg", strAlbum + "/folder.jpg");
        strText.append(strAlbum).append("/01.mp3\tArtist ").append(std::to_string(i % 997)).append("\tAlbum ");
        strText.append(std::to_string(i)).append("\t1\tMP3\t300\t192\t\t0\n");
    }
    const std::string strTemp = strListing + ".part";
    std::ofstream(strTemp, std::ios::binary) << strText;
    fs::rename(strTemp, strListing);
    return strListing;
}

// The wall seconds of the build, or a negative number when it failed.
double Build(const std::string& strBin, const std::string& strListing, const std::string& strWork)
{
    fs::remove_all(strWork);
    fs::create_directories(strWork + "/runtime");
    fs::permissions(strWork + "/runtime", fs::perms::owner_all);
    const auto tStart = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const std::map<std::string, std::string> env = {
            {"HOME", strWork + "/home"},          {"XDG_CONFIG_HOME", strWork + "/xdgconfig"},
            {"XDG_DATA_HOME", strWork + "/share"}, {"XDG_CACHE_HOME", strWork + "/cache"},
            {"XDG_RUNTIME_DIR", strWork + "/runtime"}, {"SLEEVERY_CONFIG_DIR", strWork + "/config"},
            {"SLEEVERY_DATA_DIR", strWork + "/data"}};
        for (const auto& [strName, strValue] : env)
            setenv(strName.c_str(), strValue.c_str(), 1);
        if (freopen("/dev/null", "w", stdout) == nullptr)
            _exit(126);
        const std::string strDb = strWork + "/thumbnails.sl2";
        execl((strBin + "/sleevery-db").c_str(), "sleevery-db", "build", "--listing", strListing.c_str(), "--out",
              strDb.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    const double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0 ? d : -1;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);  // the covers are painted with Qt
    std::vector<int> vecAlbums;
    std::string strBefore, strDir = (fs::temp_directory_path() / "sleevery-thumbnails-bench").string();
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (strArg == "--albums") {
            const std::string strList = next();
            for (std::size_t nPos = 0; nPos < strList.size();) {
                std::size_t nEnd = strList.find(',', nPos);
                if (nEnd == std::string::npos)
                    nEnd = strList.size();
                vecAlbums.push_back(std::atoi(strList.substr(nPos, nEnd - nPos).c_str()));
                nPos = nEnd + 1;
            }
        } else if (strArg == "--before") {
            strBefore = next();
        } else if (strArg == "--dir") {
            strDir = next();
        } else {
            std::fprintf(stderr, "usage: sleevery-bench-thumbnails [--albums N[,N...]] [--before BIN] [--dir DIR]\n");
            return 2;
        }
    }
    if (vecAlbums.empty())
        vecAlbums = {10000, 100000};
    std::vector<std::pair<std::string, std::string>> vecBuilds;
    if (!strBefore.empty())
        vecBuilds.push_back({"before", strBefore});
    vecBuilds.push_back({"after", fs::canonical("/proc/self/exe").parent_path().string()});

    std::printf("%-7s %8s %9s %12s %14s %16s %8s\n", "build", "albums", "build s", "disk MB", "disk/album KB",
                "apparent/album", "files");
    std::fflush(stdout);  // not again by the children
    for (const int nAlbums : vecAlbums) {
        const std::string strListing = MakeLibrary(strDir, nAlbums);
        for (const auto& [strName, strBin] : vecBuilds) {
            const std::string strWork = strDir + "/work-" + strName;
            const double dBuild = Build(strBin, strListing, strWork);
            if (dBuild < 0) {
                std::fprintf(stderr, "thumbnails: the %s build of %d albums failed\n", strName.c_str(), nAlbums);
                return 1;
            }
            const Usage u = UsageOf(strWork + "/cache/sleevery/thumbnails");
            std::printf("%-7s %8d %9.2f %12.1f %14.2f %16.2f %8llu\n", strName.c_str(), nAlbums, dBuild,
                        u.nDisk / 1048576.0, u.nDisk / 1024.0 / nAlbums, u.nApparent / 1024.0 / nAlbums,
                        static_cast<unsigned long long>(u.nFiles));
            std::fflush(stdout);
            // Two caches of 100,000 albums need not stay side by side.
            fs::remove_all(strWork);
        }
    }
    return 0;
}
