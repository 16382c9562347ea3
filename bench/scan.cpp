// sleevery-bench-scan DATADIR LIBRARY [--readers N] [--rescans N]
// Scans LIBRARY into a new catalogue in DATADIR, then rescans it unchanged,
// and prints one line of figures per scan.
#include "host/local/LocalHost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: sleevery-bench-scan DATADIR LIBRARY [--readers N] [--rescans N]\n");
        return 2;
    }
    LocalHostOptions options;
    options.strDataDir = argv[1];
    options.bScan = false;
    int nRescans = 1;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string strArg = argv[i];
        if (strArg == "--readers")
            options.nReaders = std::atoi(argv[i + 1]);
        else if (strArg == "--rescans")
            nRescans = std::atoi(argv[i + 1]);
    }
    std::error_code ec;
    std::filesystem::remove_all(options.strDataDir, ec);
    try {
        auto pHost = OpenLocalHost({argv[2]}, options);
        const ScanSummary cold = pHost->Scan();
        std::printf("cold: %s, %.0f files/s\n", FormatScanSummary(cold).c_str(),
                    cold.dSeconds > 0 ? cold.nSeen / cold.dSeconds : 0.0);
        for (int i = 0; i < nRescans; ++i) {
            const ScanSummary again = pHost->Scan();
            std::printf("rescan: %s\n", FormatScanSummary(again).c_str());
        }
        // A fresh process opening the catalogue: load plus an unchanged rescan.
        pHost.reset();
        LocalHostOptions reopen = options;
        reopen.bScan = true;
        ScanSummary summary;
        const auto tStart = std::chrono::steady_clock::now();
        pHost = OpenLocalHost({}, reopen, {}, &summary);
        const double dOpen = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
        std::printf("open+rescan: %s, %.2f seconds with loading\n", FormatScanSummary(summary).c_str(), dOpen);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sleevery-bench-scan: %s\n", e.what());
        return 1;
    }
    return 0;
}
