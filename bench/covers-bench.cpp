// Covers at scale: the real programs over a library of N albums (default
// 10,000) of 3 tracks with a 500x500 JPEG cover each, half as folder.jpg,
// half embedded in the audio files.
//
// For each program build given (--before BIN for an older build, and this
// build's own bin folder), in turns, each in folders of its own:
//   build  sleevery-db build --library LIB --out DB: the time of its
//          "Scanning for artwork" stage and of the whole build, and the
//          build's CPU time (which varies less than the wall time when the
//          machine's speed does)
//   cold   sleevery --library LIB --open DB --screenshot with the thumbnail
//          cache emptied (after a first start that writes the settings): wall time until every cover is loaded and the
//          shot taken, and peak RSS
//   warm   the same again (the cache as the build or the last open left it)
//   warm2  the same at device pixel ratio 2 (QT_SCALE_FACTOR=2), twice;
//          the second run is reported
// For the opens also the time from the start of the process until the first
// screen of albums had all its pictures painted (the program prints that
// moment in screenshot runs), the stages "Loading treeview" and "Sorting" of
// the load (read through a preloaded library that echoes the activity log,
// so an older build is timed the same way) and the exit: from the moment the
// shot was written to the end of the process.
//
// --growth M also runs every build over a library of M albums (cold and warm
// opens at ratio 1) and gives the peak RSS growth per album beyond N.
//
// What the covers cost: every build also builds the same library's database
// without artwork (sleevery-db build --artwork "": no patterns, so the search
// finds no file and asks the host for no picture; the same albums with no
// AF_ARTWORK and no picture section) and opens it the same way, warm, right
// after the warm open with artwork; the two give the ratios of wall time and
// peak RSS. --large M does the same over a library of M albums (its
// databases built once per build and kept over the runs), warm opens only.
// --warm-only leaves out the empty-cache and ratio-2 opens.
//
//   sleevery-bench-covers [--albums N] [--growth M] [--large M] [--warm-only] [--dir DIR] [--before BIN]
//                         [--runs N]

#include "CoverPicture.h"
#include "LibraryMaker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

void WriteBytes(const fs::path& path, const std::string& str)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << str;
}

// The library with its covers; kept in DIR for later runs.
std::string MakeLibrary(const std::string& strDir, int nAlbums)
{
    const std::string strLib = strDir + "/library";
    const std::string strDone = strLib + "/.covers-" + std::to_string(nAlbums);
    if (fs::exists(strDone))
        return strLib;
    fs::remove_all(strLib);
    std::printf("covers: making %d albums of 3 tracks in %s\n", nAlbums, strLib.c_str());
    std::fflush(stdout);
    MkLibrary::Options options;
    options.nAlbums = nAlbums;
    options.nTracksPerAlbum = 3;
    options.nClipMs = 500;
    options.bDamaged = false;
    options.bOddNames = false;
    options.vecFormats = {"mp3"};
    const MkLibrary::Result result = MkLibrary::Make(strLib, options);
    std::map<int, std::vector<std::string>> mapTracks;
    for (const MkLibrary::Track& t : result.vecTracks)
        mapTracks[t.nAlbum].push_back(t.strPath);
    for (std::size_t i = 0; i < result.vecAlbums.size(); ++i) {
        const fs::path dir = fs::path(strLib) / result.vecAlbums[i].strFolder;
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::string strExt = entry.path().extension().string();
            for (char& c : strExt)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (strExt == ".jpg")
                fs::remove(entry.path());
        }
        const std::string strCover = Cover(static_cast<int>(i));
        const bool bEmbedded = i % 2 == 1;
        if (!bEmbedded)
            WriteBytes(dir / "folder.jpg", strCover);
        for (const std::string& strTrack : mapTracks[static_cast<int>(i)]) {
            TagLib::MPEG::File file((fs::path(strLib) / strTrack).c_str());
            TagLib::ID3v2::Tag* pTag = file.ID3v2Tag(true);
            pTag->removeFrames("APIC");
            if (bEmbedded) {
                auto* pPic = new TagLib::ID3v2::AttachedPictureFrame();
                pPic->setMimeType("image/jpeg");
                pPic->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
                pPic->setPicture(TagLib::ByteVector(strCover.data(), static_cast<unsigned>(strCover.size())));
                pTag->addFrame(pPic);
            }
            file.save();
        }
    }
    WriteBytes(strDone, "");
    return strLib;
}

struct Run {
    double dSeconds = 0;
    double dScreen = -1;  // until the first screen had all its pictures
    double dExit = -1;    // from the shot's file written to the end
    long nMaxRssKb = 0;
    double dCpu = 0;  // user and system time of the process, less noisy than the wall
    int nExit = -1;
    std::string strOut;
};

double RealSeconds(const timespec& ts)
{
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs a program with extra environment; its wall time, peak RSS and output.
// strShot: the file the program writes last before it ends.
Run RunChild(const std::vector<std::string>& vecArgs, const std::map<std::string, std::string>& mapEnv,
             const std::string& strShot = std::string())
{
    if (!strShot.empty())
        fs::remove(strShot);
    Run run;
    const std::string strOut = fs::temp_directory_path() / ("covers-bench-" + std::to_string(getpid()) + ".out");
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [k, v] : mapEnv)
            setenv(k.c_str(), v.c_str(), 1);
        FILE* pOut = std::fopen(strOut.c_str(), "w");
        if (pOut) {
            dup2(fileno(pOut), 1);
            dup2(fileno(pOut), 2);
        }
        std::vector<char*> argv;
        for (const std::string& s : vecArgs)
            argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const double dStart = std::chrono::duration<double>(t0.time_since_epoch()).count();
    int nStatus = 0;
    rusage usage{};
    wait4(pid, &nStatus, 0, &usage);
    run.dSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    timespec tsEnd{};
    clock_gettime(CLOCK_REALTIME, &tsEnd);
    struct stat st {};
    if (!strShot.empty() && ::stat(strShot.c_str(), &st) == 0)
        run.dExit = RealSeconds(tsEnd) - RealSeconds(st.st_mtim);
    run.nMaxRssKb = usage.ru_maxrss;
    run.dCpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    std::ifstream in(strOut);
    std::stringstream ss;
    ss << in.rdbuf();
    run.strOut = ss.str();
    fs::remove(strOut);
    // steady_clock is the monotonic clock the program prints.
    const std::string strMark = "first screen with all its pictures at ";
    const std::size_t nAt = run.strOut.find(strMark);
    if (nAt != std::string::npos)
        run.dScreen = std::atof(run.strOut.c_str() + nAt + strMark.size()) - dStart;
    return run;
}

double ShotSeconds(const Run& run)
{
    return run.dExit >= 0 ? run.dSeconds - run.dExit : -1;
}

// The machine's load, printed with each run: the figures move with it.
std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string strOne, strFive, strFifteen;
    in >> strOne >> strFive >> strFifteen;
    return strOne + " " + strFive + " " + strFifteen;
}

// Seconds of one stage of the activity log: from its line to the next one.
double StageSeconds(const std::string& strLog, const std::string& strStage)
{
    std::istringstream in(strLog);
    std::string strLine;
    double dStart = -1;
    auto secondsOf = [](const std::string& s) {
        // "m:ss.mmm" or "ss.mmm" in the first column.
        const std::string strTime = s.substr(0, s.find('\t'));
        double d = 0;
        std::size_t nStart = 0;
        for (;;) {
            const std::size_t nColon = strTime.find(':', nStart);
            if (nColon == std::string::npos) {
                d = d * 60 + std::atof(strTime.c_str() + nStart);
                return d;
            }
            d = d * 60 + std::atof(strTime.substr(nStart, nColon - nStart).c_str());
            nStart = nColon + 1;
        }
    };
    while (std::getline(in, strLine)) {
        const std::size_t nTab = strLine.rfind('\t');
        const std::string strText = nTab == std::string::npos ? strLine : strLine.substr(nTab + 1);
        if (dStart >= 0 && strLine.find('\t') != std::string::npos)
            return secondsOf(strLine) - dStart;
        if (strText.find(strStage) != std::string::npos)
            dStart = secondsOf(strLine);
    }
    return -1;
}

// Seconds of one stage of the echoed activity log of an open ("sleevery-log
// SECONDS\tTEXT" lines): from its line to the next one; -1 without it.
double EchoedStageSeconds(const std::string& strOut, const std::string& strStage)
{
    static const std::string strMark = "sleevery-log ";
    std::istringstream in(strOut);
    std::string strLine;
    double dStart = -1;
    while (std::getline(in, strLine)) {
        const std::size_t nAt = strLine.find(strMark);
        if (nAt == std::string::npos)
            continue;
        const double dAt = std::atof(strLine.c_str() + nAt + strMark.size());
        if (dStart >= 0)
            return dAt - dStart;
        const std::size_t nTab = strLine.find('\t', nAt);
        if (nTab != std::string::npos && strLine.compare(nTab + 1, std::string::npos, strStage) == 0)
            dStart = dAt;
    }
    return -1;
}

// The figures of one kind of open over the runs.
struct Opens {
    std::vector<double> vecSeconds, vecScreen, vecTree, vecSort, vecExit, vecShot;
    std::vector<long> vecRss;  // MB
    void Add(const Run& run);
};

struct Figures {
    std::vector<double> vecScan, vecBuild, vecBuildCpu, vecWarm2;
    std::vector<long> vecRssWarm2;
    Opens cold, warm;
    std::vector<long> vecRssGrowCold, vecRssGrowWarm;  // at the --growth size
    // Warm opens of the same library without artwork, at N, and of the
    // --large library with and without.
    Opens bare, largeWarm, largeBare;
};

template <typename T>
std::string List(const std::vector<T>& vec, const char* szFormat)
{
    std::string s;
    char buf[64];
    for (const T& v : vec) {
        std::snprintf(buf, sizeof buf, szFormat, v);
        s += (s.empty() ? "" : " / ") + std::string(buf);
    }
    return s;
}

// The sum of one set of times over another's; -1 when that sum is not positive.
double Ratio(const std::vector<double>& vecOver, const std::vector<double>& vecUnder)
{
    double dOver = 0, dUnder = 0;
    for (double d : vecOver)
        dOver += d;
    for (double d : vecUnder)
        dUnder += d;
    return dUnder > 0 ? dOver / dUnder : -1;
}

double Ratio(const std::vector<long>& vecOver, const std::vector<long>& vecUnder)
{
    return Ratio(std::vector<double>(vecOver.begin(), vecOver.end()),
                 std::vector<double>(vecUnder.begin(), vecUnder.end()));
}

void Opens::Add(const Run& run)
{
    vecSeconds.push_back(run.dSeconds);
    vecRss.push_back(run.nMaxRssKb / 1024);
    vecScreen.push_back(run.dScreen);
    vecTree.push_back(EchoedStageSeconds(run.strOut, "Loading treeview"));
    vecSort.push_back(EchoedStageSeconds(run.strOut, "Sorting"));
    vecExit.push_back(run.dExit);
    vecShot.push_back(ShotSeconds(run));
}

// "with S s / RSS MB, without S s / RSS MB: ratios wall W (to the shot T), RSS R"
void PrintArtworkCost(const char* szWhat, const Opens& with, const Opens& without)
{
    if (without.vecSeconds.empty())
        return;
    std::printf("  %s: with artwork %s s, peak RSS %s MB; without %s s, peak RSS %s MB\n", szWhat,
                List(with.vecSeconds, "%.2f").c_str(), List(with.vecRss, "%ld").c_str(),
                List(without.vecSeconds, "%.2f").c_str(), List(without.vecRss, "%ld").c_str());
    std::printf("    with / without artwork: wall %.2f (until the shot %.2f), peak RSS %.2f\n",
                Ratio(with.vecSeconds, without.vecSeconds), Ratio(with.vecShot, without.vecShot),
                Ratio(with.vecRss, without.vecRss));
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);  // the covers are painted with Qt
    int nAlbums = 10000, nRuns = 2, nGrowth = 0, nLarge = 0;
    bool bWarmOnly = false;
    std::string strDir = (fs::temp_directory_path() / "sleevery-covers-bench").string();
    std::string strBefore;
    const std::string strOwn = fs::canonical("/proc/self/exe").parent_path().string();
    const std::string strLogEcho = strOwn + "/../lib/libsleevery-bench-logecho.so";
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (strArg == "--albums")
            nAlbums = std::atoi(next().c_str());
        else if (strArg == "--growth")
            nGrowth = std::atoi(next().c_str());
        else if (strArg == "--large")
            nLarge = std::atoi(next().c_str());
        else if (strArg == "--warm-only")
            bWarmOnly = true;
        else if (strArg == "--dir")
            strDir = next();
        else if (strArg == "--before")
            strBefore = next();
        else if (strArg == "--runs")
            nRuns = std::atoi(next().c_str());
        else {
            std::fprintf(stderr, "usage: sleevery-bench-covers [--albums N] [--growth M] [--large M] [--warm-only] "
                                 "[--dir DIR] [--before BIN] [--runs N]\n");
            return 2;
        }
    }
    fs::create_directories(strDir);
    const std::string strLib = MakeLibrary(strDir, nAlbums);
    const std::string strGrowthLib = nGrowth > 0 ? MakeLibrary(strDir + "/growth", nGrowth) : std::string();
    const std::string strLargeLib = nLarge > 0 ? MakeLibrary(strDir + "/large", nLarge) : std::string();

    std::vector<std::pair<std::string, std::string>> vecBuilds;
    if (!strBefore.empty())
        vecBuilds.push_back({"before", strBefore});
    vecBuilds.push_back({"after", strOwn});
    std::map<std::string, Figures> mapFigures;

    for (int nRun = 0; nRun < nRuns; ++nRun) {
        for (const auto& [strName, strBin] : vecBuilds) {
            const std::string strWork = strDir + "/" + strName;
            auto envFor = [](const std::string& strFolder) {
                fs::create_directories(strFolder + "/runtime");
                fs::permissions(strFolder + "/runtime", fs::perms::owner_all);
                return std::map<std::string, std::string>{
                    {"HOME", strFolder + "/home"},
                    {"XDG_CONFIG_HOME", strFolder + "/xdgconfig"},
                    {"XDG_DATA_HOME", strFolder + "/share"},
                    {"XDG_CACHE_HOME", strFolder + "/cache"},
                    {"XDG_RUNTIME_DIR", strFolder + "/runtime"},
                    {"SLEEVERY_CONFIG_DIR", strFolder + "/config"},
                    {"SLEEVERY_DATA_DIR", strFolder + "/data"},
                    {"QT_QPA_PLATFORM", "offscreen"},
                };
            };
            fs::remove_all(strWork);
            const std::map<std::string, std::string> env = envFor(strWork);
            const std::string strDb = strWork + "/covers.sl2";
            const std::string strBareDb = strWork + "/covers-bare.sl2";
            Figures& f = mapFigures[strName];

            // bArtwork false: the same albums without artwork (no patterns).
            auto buildOf = [&](const std::string& strLibrary, const std::string& strOut, bool bArtwork,
                               const std::map<std::string, std::string>& envBuild) {
                std::vector<std::string> vecArgs = {
                    strBin + "/sleevery-db", "build", "--library", strLibrary, "--out", strOut};
                if (!bArtwork) {
                    vecArgs.push_back("--artwork");
                    vecArgs.push_back("");
                }
                const Run run = RunChild(vecArgs, envBuild);
                if (run.nExit != 0) {
                    std::fprintf(stderr, "covers: %s build of %s failed:\n%s\n", strName.c_str(), strOut.c_str(),
                                 run.strOut.c_str());
                    std::exit(1);
                }
                return run;
            };
            const Run build = buildOf(strLib, strDb, true, env);
            f.vecBuild.push_back(build.dSeconds);
            f.vecBuildCpu.push_back(build.dCpu);
            f.vecScan.push_back(StageSeconds(build.strOut, "Scanning for artwork"));
            buildOf(strLib, strBareDb, false, env);

            auto openIn = [&](const std::string& strFolder, const std::map<std::string, std::string>& envFolder,
                              const std::string& strLibrary, const std::string& strDatabase, bool bEmptyCache,
                              const char* szScale) {
                if (bEmptyCache)
                    fs::remove_all(strFolder + "/cache/sleevery");
                auto envOpen = envFolder;
                if (szScale)
                    envOpen["QT_SCALE_FACTOR"] = szScale;
                envOpen["LD_PRELOAD"] = strLogEcho;
                const std::string strShot = strFolder + "/shot.png";
                const Run run = RunChild({strBin + "/sleevery", "--library", strLibrary, "--open", strDatabase, "--screenshot",
                                          strShot, "--pane", "overview", "--size", "1280x800"},
                                         envOpen, strShot);
                if (run.nExit != 0)
                    std::fprintf(stderr, "covers: %s open failed (%d):\n%s\n", strName.c_str(), run.nExit,
                                 run.strOut.c_str());
                return run;
            };
            auto openOf = [&](const std::string& strLibrary, const std::string& strDatabase, bool bEmptyCache,
                              const char* szScale) {
                return openIn(strWork, env, strLibrary, strDatabase, bEmptyCache, szScale);
            };
            auto open = [&](bool bEmptyCache, const char* szScale) { return openOf(strLib, strDb, bEmptyCache, szScale); };
            // The first start writes the settings and shows another pane
            // first; the runs timed start as a user's later ones do.
            open(!bWarmOnly, nullptr);
            if (!bWarmOnly)
                f.cold.Add(open(true, nullptr));
            // The database without artwork is opened once first, so both are
            // timed with their files in the page cache.
            openOf(strLib, strBareDb, false, nullptr);
            f.warm.Add(open(false, nullptr));
            f.bare.Add(openOf(strLib, strBareDb, false, nullptr));
            if (!bWarmOnly) {
                open(false, "2");
                const Run warm2 = open(false, "2");
                f.vecWarm2.push_back(warm2.dSeconds);
                f.vecRssWarm2.push_back(warm2.nMaxRssKb / 1024);
            }
            if (!strGrowthLib.empty()) {
                const std::string strGrowthDb = strWork + "/growth.sl2";
                buildOf(strGrowthLib, strGrowthDb, true, env);
                f.vecRssGrowCold.push_back(openOf(strGrowthLib, strGrowthDb, true, nullptr).nMaxRssKb);
                f.vecRssGrowWarm.push_back(openOf(strGrowthLib, strGrowthDb, false, nullptr).nMaxRssKb);
            }
            if (!strLargeLib.empty()) {
                // Built once per build; its folder stays over the runs.
                const std::string strLarge = strDir + "/large-" + strName;
                const std::string strLargeDb = strLarge + "/large.sl2";
                const std::string strLargeBareDb = strLarge + "/large-bare.sl2";
                if (nRun == 0)
                    fs::remove_all(strLarge);
                const std::map<std::string, std::string> envLarge = envFor(strLarge);
                if (nRun == 0) {
                    buildOf(strLargeLib, strLargeDb, true, envLarge);
                    buildOf(strLargeLib, strLargeBareDb, false, envLarge);
                    openIn(strLarge, envLarge, strLargeLib, strLargeDb, false, nullptr);
                }
                openIn(strLarge, envLarge, strLargeLib, strLargeBareDb, false, nullptr);
                f.largeWarm.Add(openIn(strLarge, envLarge, strLargeLib, strLargeDb, false, nullptr));
                f.largeBare.Add(openIn(strLarge, envLarge, strLargeLib, strLargeBareDb, false, nullptr));
            }
            std::printf("covers: run %d %s done, load average %s\n", nRun + 1, strName.c_str(),
                        LoadAverage().c_str());
            std::fflush(stdout);
        }
    }

    std::printf("\n%d albums, 3 tracks each, 500x500 JPEG covers (half folder.jpg, half embedded); runs in turns\n",
                nAlbums);
    for (const auto& [strName, strBin] : vecBuilds) {
        const Figures& f = mapFigures[strName];
        std::printf("\n%s (%s)\n", strName.c_str(), strBin.c_str());
        std::printf("  build: Scanning for artwork %s s; whole build %s s, CPU time %s s\n",
                    List(f.vecScan, "%.2f").c_str(), List(f.vecBuild, "%.2f").c_str(),
                    List(f.vecBuildCpu, "%.1f").c_str());
        if (!f.cold.vecSeconds.empty())
            std::printf("  open, empty cache:  %s s, peak RSS %s MB\n", List(f.cold.vecSeconds, "%.2f").c_str(),
                        List(f.cold.vecRss, "%ld").c_str());
        std::printf("  open, warm cache:   %s s, peak RSS %s MB\n", List(f.warm.vecSeconds, "%.2f").c_str(),
                    List(f.warm.vecRss, "%ld").c_str());
        if (!f.vecWarm2.empty())
            std::printf("  open, ratio 2 warm: %s s, peak RSS %s MB\n", List(f.vecWarm2, "%.2f").c_str(),
                        List(f.vecRssWarm2, "%ld").c_str());
        std::printf("  first screen with all pictures: empty cache %s s, warm %s s\n",
                    List(f.cold.vecScreen, "%.2f").c_str(), List(f.warm.vecScreen, "%.2f").c_str());
        std::printf("  \"Loading treeview\": empty cache %s s, warm %s s; \"Sorting\": %s s, warm %s s\n",
                    List(f.cold.vecTree, "%.3f").c_str(), List(f.warm.vecTree, "%.3f").c_str(),
                    List(f.cold.vecSort, "%.3f").c_str(), List(f.warm.vecSort, "%.3f").c_str());
        std::printf("  exit (shot written to the end): empty cache %s s, warm %s s\n",
                    List(f.cold.vecExit, "%.3f").c_str(), List(f.warm.vecExit, "%.3f").c_str());
        const double dScreenRatio = Ratio(f.warm.vecScreen, f.cold.vecScreen);
        if (dScreenRatio > 0)
            std::printf("  first screen warm / empty cache: %.2f\n", dScreenRatio);
        for (std::size_t i = 0; i < std::min(f.vecRssGrowWarm.size(), f.cold.vecRss.size()); ++i) {
            // ru_maxrss is in KB; growth per album from N to M albums.
            const double dCold = double(f.vecRssGrowCold[i] - f.cold.vecRss[i] * 1024) / (nGrowth - nAlbums);
            const double dWarm = double(f.vecRssGrowWarm[i] - f.warm.vecRss[i] * 1024) / (nGrowth - nAlbums);
            std::printf("  %d albums: peak RSS %ld MB empty cache, %ld MB warm; growth %.2f / %.2f KB per album\n",
                        nGrowth, f.vecRssGrowCold[i] / 1024, f.vecRssGrowWarm[i] / 1024, dCold, dWarm);
        }
        const double dOpenRatio = Ratio(f.warm.vecSeconds, f.cold.vecSeconds);
        if (dOpenRatio > 0)
            std::printf("  warm / cold open: %.2f\n", dOpenRatio);
        const std::string strAt = std::to_string(nAlbums) + " albums, warm";
        PrintArtworkCost(strAt.c_str(), f.warm, f.bare);
        const std::string strAtLarge = std::to_string(nLarge) + " albums, warm";
        PrintArtworkCost(strAtLarge.c_str(), f.largeWarm, f.largeBare);
    }
    return 0;
}
