// Database build and load over a synthetic library of 100,000 tracks in
// 10,000 albums, served by the listing host. Prints the time of every stage
// of the build (from the activity log's lines), the load alone and the
// memory the tables take.
//
//   sleevery-db-bench [--tracks N] [--albums N] [--dir DIR] [--runs N] [--shuffle]
//                     [--write-listing FILE]   (only writes the listing, for timing sleevery-db)

#include "database/ActivityLog.h"
#include "database/Database.h"
#include "database/Records.h"
#include "host/listing/ListingHost.h"
#include "platform/MessageBox.h"
#include "core/SleeveryCore.h"

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Resident and peak resident memory in kB.
long StatusKb(const char* szField)
{
    // The kernel writes one field per line, such as "VmRSS:", then blanks, the number and " kB".
    std::ifstream f("/proc/self/status");
    std::string strLine;
    // The field name must include its colon. With "VmRSS:" n is 6, so the number is read from
    // index 7, past the separator; atol skips further blanks and stops at the unit. A field that
    // is not there gives -1.
    const std::size_t n = std::strlen(szField);
    while (std::getline(f, strLine))
        if (strLine.compare(0, n, szField) == 0)
            return std::atol(strLine.c_str() + n + 1);
    return -1;
}

// Bytes of the heap in use.
std::size_t HeapInUse()
{
    // uordblks counts what is in use inside malloc's arenas, hblkhd the blocks it mapped
    // separately. Large buffers such as the listing's string usually fall in the second group, so
    // either figure alone would miss much of the memory.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void ResetPeak()
{
    // Writing 5 sets the kernel's peak (VmHWM) back to the current resident size. Without it the
    // peak read after the build could still be that of making and parsing the listing.
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

// Stamps each log line with the time it was written.
class CTimedLog : public ILogSink {
public:
    struct Line {
        Clock::time_point t;
        std::string strText;
    };
    void AddLine(const std::string& strLine) override
    {
        // The initialisers run left to right, so the time is taken before the line is split and
        // the heap sampled; that work counts towards the stage the line opens. Only the third part
        // of the split line is kept.
        m_vecLines.push_back({Clock::now(), SplitLogLine(strLine)[2]});
        if (m_bSampleHeap)  // slow: only in the run that measures memory
            m_nPeakHeap = std::max(m_nPeakHeap, HeapInUse());
    }
    // Progress texts open no stage, so they are dropped and leave no mark.
    void SetProgressText(const std::string&) override {}
    std::vector<Line> m_vecLines;
    bool m_bSampleHeap = false;
    // The highest of the samples taken at log lines; a peak between two lines is not seen.
    std::size_t m_nPeakHeap = 0;
};

// In folder order, as a library scan delivers it; with bShuffle in a
// deterministic random order (every host lookup then misses the caches).
std::string MakeListing(int nTracks, int nAlbums, bool bShuffle)
{
    // Holds the track numbers 0 to nTracks - 1. Only their order changes below; what a track
    // contains depends on its number alone, so both orders describe the same library.
    std::vector<int> vecOrder(static_cast<std::size_t>(nTracks));
    for (int i = 0; i < nTracks; ++i)
        vecOrder[static_cast<std::size_t>(i)] = i;
    // Fixed seed of a xorshift generator, so that each run shuffles alike. It must not be zero,
    // since the shifts and xors would then yield zero forever.
    std::uint64_t x = 88172645463325252ull;
    // A Fisher-Yates shuffle from the end: x % i picks a slot from 0 to i - 1, and slot i - 1 is
    // then final. Without bShuffle the loop ends before its first step.
    for (std::size_t i = vecOrder.size(); bShuffle && i > 1; --i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::swap(vecOrder[i - 1], vecOrder[x % i]);
    }
    // These two must match nPerAlbum and nArtists below, or the sort would group by other folders
    // than the paths name. The inner max avoids a division by zero, the outer one a zero divisor
    // later on.
    const int nPerAlbumOrder = std::max(1, nTracks / std::max(1, nAlbums));
    const int nArtistsOrder = std::max(1, nAlbums / 5);
    if (!bShuffle) {
        // Sorts by artist folder, then by track number, which also keeps albums and their tracks
        // in order. With the defaults there are 2000 artists, so albums 0, 2000, 4000, 6000 and
        // 8000 come first, all of artist 0.
        std::sort(vecOrder.begin(), vecOrder.end(), [&](int a, int b) {
            const int na = a / nPerAlbumOrder, nb = b / nPerAlbumOrder;
            if (na % nArtistsOrder != nb % nArtistsOrder)
                return na % nArtistsOrder < nb % nArtistsOrder;
            return a < b;
        });
    }
    // The last entry is empty on purpose of the data: albums whose number leaves 7 when divided by
    // 8 have no genre.
    static const char* kGenres[] = {"Folk", "Jazz", "Rock", "Ambient", "Classical", "Electronic", "Blues", ""};
    const int nPerAlbum = std::max(1, nTracks / std::max(1, nAlbums));
    const int nArtists = std::max(1, nAlbums / 5);
    // The column names must stay in the order of the fields in the format string below.
    std::string s = "path\tartist\talbum\tname\tduration\tgenre\tyear\tbitrate\ttrack\ttype\n";
    s.reserve(static_cast<std::size_t>(nTracks) * 120);
    char sz[512];
    for (int i : vecOrder) {
        // With the defaults, track 72 is in album 7 as track 3, by artist 7. As 7 % 50 is 7, the
        // album is a compilation and the track's artist becomes (7 + 3) % 2000 = 10, while its
        // path stays under Artist 0007. When nTracks is no multiple of nAlbums, the rest spills
        // into further albums.
        const int nAlbum = i / nPerAlbum;
        const int nTrack = i % nPerAlbum + 1;
        const int nArtist = nAlbum % nArtists;
        // Every 50th album is a compilation with a different artist per track.
        const int nTrackArtist = (nAlbum % 50 == 7) ? (nArtist + nTrack) % nArtists : nArtist;
        // Track 72 gets 192 seconds, 1967 and 192 kbit. In albums divisible by 3 the bitrate
        // varies: 192 for odd tracks, 128 for even ones. The type column can say FLAC although
        // each path ends in .mp3.
        std::snprintf(sz, sizeof sz,
                      "/srv/music/Artist %04d/Album %05d/%02d Song %d.mp3\tArtist %04d\tAlbum %05d\tSong %d\t%d\t%s\t%d\t%d\t%d\t%s\n",
                      nArtist, nAlbum, nTrack, i, nTrackArtist, nAlbum, i, 120 + i % 240, kGenres[nAlbum % 8],
                      1960 + nAlbum % 60, nAlbum % 3 ? 192 : 128 + 64 * (nTrack % 2), nTrack,
                      nAlbum % 97 == 3 ? "FLAC" : "MP3");
        s += sz;
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int nTracks = 100000, nAlbums = 10000, nRuns = 3;
    bool bShuffle = false;
    std::string strDir = "/tmp";
    std::string strWriteListing;
    for (int i = 1; i < argc; ++i) {
        // The one option without a value, so it is handled before the check that a value follows.
        if (!std::strcmp(argv[i], "--shuffle")) {
            bShuffle = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        if (!std::strcmp(argv[i], "--tracks"))
            nTracks = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--albums"))
            nAlbums = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir"))
            strDir = argv[i + 1];
        else if (!std::strcmp(argv[i], "--runs"))
            nRuns = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--write-listing"))
            strWriteListing = argv[i + 1];
        // Steps over the value; the loop's own increment then moves to the next option.
        ++i;
    }
    MessageBox::SetHandler(MessageBox::StderrHandler);
    // The process id keeps benches running at the same time in one folder from sharing a file.
    const std::string strDb = strDir + "/sleevery-db-bench-" + std::to_string(::getpid()) + ".sl2";

    auto t0 = Clock::now();
    const std::string strListing = MakeListing(nTracks, nAlbums, bShuffle);
    auto t1 = Clock::now();
    // Leaves before a host is made or a database built.
    if (!strWriteListing.empty()) {
        std::ofstream out(strWriteListing, std::ios::binary | std::ios::trunc);
        out.write(strListing.data(), static_cast<std::streamsize>(strListing.size()));
        return out ? 0 : 1;
    }
    auto pHost = CListingHost::FromText(strListing, "synthetic");
    auto t2 = Clock::now();
    std::printf("library: %d tracks, %d albums, %s (listing %.1f MB made in %.0f ms, parsed by the host in %.0f ms)\n",
                nTracks, nAlbums, bShuffle ? "shuffled host order" : "host order by folder", strListing.size() / 1e6, Ms(t1 - t0), Ms(t2 - t1));
    Core().m_pMJHost = pHost;
    // The defaults come first so that they cannot replace the path set next, which is also the
    // file loaded, measured and removed further down.
    DatabaseSettings().SetDefaults();
    DatabaseSettings().m_strLastUsed = strDb;

    // Matched as prefixes of the log lines. No entry is the start of another, so a line gives at
    // most one mark.
    const char* kStages[] = {"Performing an MJ search", "Linking tracks to MJ", "Sorting tracks",
                             "Scanning for albums", "Applying any additional filters on data",
                             "Scanning for artwork", "Scanning for complete artists/albums", "Writing Database",
                             "Writing tracks", "Writing albums", "Writing artists", "Loading Database",
                             "Reading tracks", "Reading albums", "Reading artists", "Loading treeview"};

    double dBestBuild = 1e18, dBestLoad = 1e18;
    long nPeakKb = 0, nBaseKb = 0, nLoadedKb = 0;
    std::size_t nHeapBase = 0, nHeapPeak = 0, nHeapLoaded = 0;
    // Run 0 measures memory (sampling the heap at every log line is slow);
    // the runs after it are timed.
    for (int nRun = 0; nRun <= nRuns; ++nRun) {
        // Empties the tables the previous run's load left, so that each build starts alike.
        ClearDatabase(false);
        CTimedLog log;
        log.m_bSampleHeap = nRun == 0;
        // The base is taken with the host and listing already in memory, so subtracting it leaves
        // what the build adds.
        if (nRun == 0) {
            nBaseKb = StatusKb("VmRSS:");
            nHeapBase = HeapInUse();
            ResetPeak();
        }
        ILogSink* pOld = SetLogSink(&log);
        const auto tStart = Clock::now();
        const bool bOk = DatabaseWorker(DBW_BUILD);
        const auto tEnd = Clock::now();
        // The log lives only for this pass of the loop, so the old sink must be back before any
        // return or continue below.
        SetLogSink(pOld);
        if (nRun == 0) {
            nLoadedKb = StatusKb("VmRSS:");
            nPeakKb = StatusKb("VmHWM:");
            nHeapLoaded = HeapInUse();
            // The tables may have grown after the last log line, so the final heap counts as a
            // sample too.
            nHeapPeak = std::max(log.m_nPeakHeap, nHeapLoaded);
        }
        if (!bOk) {
            std::fprintf(stderr, "build failed\n");
            return 1;
        }
        if (nRun == 0)
            continue;
        dBestBuild = std::min(dBestBuild, Ms(tEnd - tStart));

        std::printf("\nrun %d: whole build %.1f ms (%zu albums, %zu artists after load)\n", nRun, Ms(tEnd - tStart),
                    g_mapAlbums.size(), g_mapArtists.size());
        // A stage lasts from its line to the next stage's line.
        std::vector<std::pair<std::string, Clock::time_point>> vecMarks;
        bool bAfterArtists = false;
        for (const auto& line : log.m_vecLines) {
            std::string strText = line.strText;
            // Indented sub-stages match like the others. A blank line becomes empty and gives no
            // mark.
            strText.erase(0, strText.find_first_not_of(' '));
            for (const char* sz : kStages)
                if (strText.rfind(sz, 0) == 0)
                    vecMarks.emplace_back(sz, line.t);
            // The save's own "Finished" comes once the file is synced and
            // renamed; the clearing of the build's records follows.
            if (strText.rfind("Writing artists", 0) == 0)
                bAfterArtists = true;
            else if (bAfterArtists && strText == "Finished") {
                // Ends the "Writing artists" row here. The flag is cleared so that a later
                // "Finished" adds no second mark.
                vecMarks.emplace_back("clearing the build's records", line.t);
                bAfterArtists = false;
            }
        }
        // Gives the last stage an end; the loop below prints a row for each mark but this one.
        vecMarks.emplace_back("end", tEnd);
        for (std::size_t i = 0; i + 1 < vecMarks.size(); ++i) {
            std::string strName = vecMarks[i].first;
            if (strName == "Loading Database")
                strName += " (reading the file)";
            else if (strName == "Writing artists")
                strName += ", sync, rename";
            // Each row runs to the next mark, even that of a sub-stage: "Writing Database" lasts
            // only until "Writing tracks". The rows therefore don't overlap, and can be added up.
            std::printf("  %-42s %8.1f ms\n", strName.c_str(), Ms(vecMarks[i + 1].second - vecMarks[i].second));
        }
        std::printf("  (the first stage is the host's search and count)\n");

        // The load alone, as opening an existing database does it.
        const auto tClear = Clock::now();
        // The build ended with its tables loaded; they are cleared, and timed apart, so that the
        // load below starts empty.
        ClearDatabase(false);
        std::printf("  clearing the loaded tables                 %8.1f ms\n", Ms(Clock::now() - tClear));
        const auto tLoad = Clock::now();
        const bool bLoaded = LoadDatabase(strDb);
        // Taken before the result is checked, so that nothing else is in the time.
        const double dLoad = Ms(Clock::now() - tLoad);
        if (!bLoaded) {
            std::fprintf(stderr, "load failed\n");
            return 1;
        }
        dBestLoad = std::min(dBestLoad, dLoad);
        std::printf("  load alone                                 %8.1f ms\n", dLoad);
    }

    // Opened at its end, so tellg gives the file's size.
    std::ifstream f(strDb, std::ios::binary | std::ios::ate);
    const double dFileMb = static_cast<double>(f.tellg()) / 1e6;
    std::printf("\nbest of %d: whole build %.1f ms (target 400), load alone %.1f ms (target 150)\n", nRuns,
                dBestBuild, dBestLoad);
    // The heap sizes are unsigned, so they are turned into doubles before the subtraction; a
    // result below the base would otherwise wrap to a huge number.
    std::printf("memory: heap in use %.1f MB before the build (host and listing); the build's tables and "
                "working data peak at %.1f MB above that (target 150), the loaded tables take %.1f MB; "
                "process peak resident %.1f MB\n",
                nHeapBase / 1048576.0, (static_cast<double>(nHeapPeak) - static_cast<double>(nHeapBase)) / 1048576.0,
                (static_cast<double>(nHeapLoaded) - static_cast<double>(nHeapBase)) / 1048576.0, nPeakKb / 1024.0);
    (void)nBaseKb;
    (void)nLoadedKb;
    std::printf("database file: %.1f MB\n", dFileMb);

    ClearDatabase(false);
    Core().m_pMJHost.reset();
    std::remove(strDb.c_str());
    return 0;
}
