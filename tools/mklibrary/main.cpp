// sleevery-mklibrary DIR --albums N [--tracks-per-album M] [--seed S] [--clip-ms MS]
#include "LibraryMaker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// Returns the exit status for a bad command line, so that callers can write "return Usage()".
int Usage()
{
    std::fprintf(stderr,
        "usage: sleevery-mklibrary DIR --albums N [--tracks-per-album M] [--seed S]\n"
        "                          [--clip-ms MS] [--threads T] [--formats mp3,flac,...]\n"
        "                          [--no-damaged] [--no-odd-names] [--album-tags]\n"
        "                          [--album-tag-cases]\n"
        "  --album-tags       tag album artists and compilations\n"
        "  --album-tag-cases  add albums tagged by album artist, compilation and disc\n"
        "                     (in Tagged/, first format)\n");
    return 2;
}

// Accepts psz only when the whole string is one decimal number from nMin to nMax. strtol leaves
// pEnd at the first character it can't use, so "12x" fails on the 'x', and "" fails because pEnd
// never moves from psz. n is overwritten even when the result is false.
bool ParseInt(const char* psz, long nMin, long nMax, long& n)
{
    char* pEnd = nullptr;
    n = std::strtol(psz, &pEnd, 10);
    return pEnd && *pEnd == '\0' && pEnd != psz && n >= nMin && n <= nMax;
}

} // namespace

int main(int argc, char** argv)
{
    MkLibrary::Options options;
    std::string strDir;
    bool bAlbums = false;
    for (int i = 1; i < argc; ++i) {
        std::string strArg = argv[i];
        // Reads the number after the current option and steps i past it, so the loop doesn't take
        // it for a directory. A missing or bad number ends the program with status 2, so the
        // branches below can use n unchecked.
        auto value = [&](long nMin, long nMax, long& n) {
            if (i + 1 >= argc || !ParseInt(argv[i + 1], nMin, nMax, n)) {
                std::fprintf(stderr, "sleevery-mklibrary: %s needs a number from %ld to %ld\n",
                             strArg.c_str(), nMin, nMax);
                std::exit(2);
            }
            ++i;
        };
        long n = 0;
        if (strArg == "--albums") {
            value(0, 1000000, n);
            options.nAlbums = static_cast<int>(n);
            // Needed because nAlbums has a default: its value alone can't show whether the option
            // was given, and 0 is a valid count.
            bAlbums = true;
        } else if (strArg == "--tracks-per-album") {
            value(1, 99, n);
            options.nTracksPerAlbum = static_cast<int>(n);
        } else if (strArg == "--seed") {
            value(0, 4294967295L, n);
            options.nSeed = static_cast<std::uint32_t>(n);
        } else if (strArg == "--clip-ms") {
            value(50, 600000, n);
            options.nClipMs = static_cast<int>(n);
        } else if (strArg == "--threads") {
            value(1, 256, n);
            options.nThreads = static_cast<int>(n);
        } else if (strArg == "--formats") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "sleevery-mklibrary: --formats needs a list like mp3,flac\n");
                return 2;
            }
            std::string strList = argv[++i];
            std::size_t nStart = 0;
            // Empty items are skipped: in "mp3,,flac" the commas at 3 and 4 give "mp3" and then
            // nothing, the end at 9 gives "flac", and nStart becomes 10, which ends the loop.
            // Repeated --formats options add to the same list.
            while (nStart <= strList.size()) {
                std::size_t nComma = strList.find(',', nStart);
                // Without this, npos + 1 would wrap to 0 and the scan would start again.
                if (nComma == std::string::npos)
                    nComma = strList.size();
                if (nComma > nStart)
                    options.vecFormats.push_back(strList.substr(nStart, nComma - nStart));
                nStart = nComma + 1;
            }
        } else if (strArg == "--no-damaged") {
            options.bDamaged = false;
        } else if (strArg == "--no-odd-names") {
            options.bOddNames = false;
        } else if (strArg == "--album-tags") {
            options.bAlbumTags = true;
        } else if (strArg == "--album-tag-cases") {
            options.bAlbumTagCases = true;
        } else if (strArg == "-h" || strArg == "--help") {
            // Drops the status 2 from Usage, since asking for help is no error.
            Usage();
            return 0;
        } else if (!strArg.empty() && strArg[0] == '-') {
            // Must come after the known options. A directory name that starts with '-' ends up
            // here too, and needs a form like "./-name".
            std::fprintf(stderr, "sleevery-mklibrary: unknown option %s\n", strArg.c_str());
            return Usage();
        } else if (strDir.empty()) {
            strDir = strArg;
        } else {
            return Usage();
        }
    }
    if (strDir.empty() || !bAlbums)
        return Usage();

    auto tStart = std::chrono::steady_clock::now();
    try {
        MkLibrary::Result result = MkLibrary::Make(strDir, options);
        double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
        std::printf("sleevery-mklibrary: %zu albums, %zu tracks, %zu damaged files in %s (%.1f s)\n",
                    result.vecAlbums.size(), result.vecTracks.size(), result.vecDamaged.size(),
                    strDir.c_str(), dSeconds);
    } catch (const std::exception& e) {
        // Status 1 means that making the library failed, 2 that the command line was wrong.
        std::fprintf(stderr, "sleevery-mklibrary: %s\n", e.what());
        return 1;
    }
    return 0;
}
