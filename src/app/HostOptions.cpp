/*
 * Turns command-line words into one opened library host. A tool first runs its arguments through
 * TakeHostOption(), which only records them in a CHostOptions, then passes the record to
 * MakeHost(), which checks the combination before opening anything. Errors from the checks and any
 * HostError from opening come back as text in strError, for the tool to print. Warnings and the
 * scan summary go straight to stderr, which leaves stdout to the tool's own output.
 */
#include "app/HostOptions.h"

#include "host/listing/ListingHost.h"
#include "host/local/LocalHost.h"
#include "host/mpd/MpdHost.h"

#include <cstdio>

// True means that the word was a host option, even when its value is missing, so the caller must
// also look at strError. It is never cleared here and has to be empty on entry. The word after an
// option is taken as its value whatever it looks like. A repeated option replaces the earlier
// value, except --library, which adds a folder.
bool TakeHostOption(const std::vector<std::string>& vecArgs, std::size_t& i, CHostOptions& options,
                    std::string& strError)
{
    const std::string& strArg = vecArgs[i];
    if (strArg == "--listing") {
        if (i + 1 >= vecArgs.size()) {
            strError = "--listing needs a file";
            ++i;
            return true;
        }
        options.m_strListing = vecArgs[i + 1];
        i += 2;
        return true;
    }
    if (strArg == "--mpd") {
        if (i + 1 >= vecArgs.size()) {
            strError = "--mpd needs an address (HOST[:PORT] or a socket path)";
            ++i;
            return true;
        }
        // The flag is kept apart from the address because an empty address is a valid choice.
        options.m_bMpd = true;
        options.m_strMpd = vecArgs[i + 1];
        i += 2;
        return true;
    }
    if (strArg == "--mpd-music-dir") {
        if (i + 1 >= vecArgs.size()) {
            strError = "--mpd-music-dir needs a folder (\"\" forgets the one kept)";
            ++i;
            return true;
        }
        options.m_optMpdMusicDir = vecArgs[i + 1];
        i += 2;
        return true;
    }
    if (strArg == "--library") {
        if (i + 1 >= vecArgs.size()) {
            strError = "--library needs a folder";
            ++i;
            return true;
        }
        options.m_vecLibrary.push_back(vecArgs[i + 1]);
        i += 2;
        return true;
    }
    return false;
}

MJHostPtr MakeHost(const CHostOptions& options, std::string& strError)
{
    // Counts kinds of host, not options: two --library folders count as one, and an empty
    // --listing value as none.
    int nHosts = 0;
    nHosts += options.m_strListing.empty() ? 0 : 1;
    nHosts += options.m_vecLibrary.empty() ? 0 : 1;
    nHosts += options.m_bMpd ? 1 : 0;
    if (nHosts == 0) {
        strError = "no host given (use --library DIR, --listing FILE or --mpd HOST[:PORT])";
        return nullptr;
    }
    if (nHosts > 1) {
        strError = "give only one host";
        return nullptr;
    }
    if (options.m_optMpdMusicDir && !options.m_bMpd) {
        strError = "--mpd-music-dir goes with --mpd";
        return nullptr;
    }
    if (options.m_bMpd) {
        MpdAddress address;
        if (!ParseMpdAddress(options.m_strMpd, address, strError)) {
            strError = "--mpd: " + strError;
            return nullptr;
        }
        try {
            const auto& given = options.m_optMpdMusicDir;
            MJHostPtr pHost = OpenMpdHost(address, given ? *given : MpdStoredMusicDir());
            // The folder is stored only after the host has opened, so a failed attempt leaves the
            // kept one alone. What is stored is the folder the host reports, or nothing when an
            // empty value was given.
            if (given)
                MpdStoreMusicDir(given->empty() ? std::string() : MpdMusicDir(pHost));
            return pHost;
        } catch (const HostError& e) {
            strError = e.what();
            return nullptr;
        }
    }
    // Only HostError becomes text in strError; other exceptions pass through to the caller.
    if (!options.m_vecLibrary.empty()) {
        try {
            ScanSummary summary;
            auto pHost = OpenLocalHost(options.m_vecLibrary, LocalHostOptions(), {}, &summary);
            for (const std::string& strUnreadable : summary.vecUnreadable)
                std::fprintf(stderr, "warning: cannot read %s\n", strUnreadable.c_str());
            std::fprintf(stderr, "scan: %s\n", FormatScanSummary(summary).c_str());
            return pHost;
        } catch (const HostError& e) {
            strError = e.what();
            return nullptr;
        }
    }
    // Reached only when a listing is the one host given, since the checks above have ruled out the
    // other cases.
    try {
        auto pHost = CListingHost::FromFile(options.m_strListing);
        for (const std::string& strDiagnostic : pHost->Diagnostics())
            std::fprintf(stderr, "warning: %s\n", strDiagnostic.c_str());
        return pHost;
    } catch (const HostError& e) {
        strError = e.what();
        return nullptr;
    }
}

// Each line ends in a newline, so the text fits between two sections of a tool's help.
const char* HostOptionsHelp()
{
    return "  --library DIR       a folder of audio files (repeatable); scanned first\n"
           "  --listing FILE      library listing (TAB-separated text, first line names the columns)\n"
           "  --mpd HOST[:PORT]   a Music Player Daemon; also a socket path, PASSWORD@ in front,\n"
           "                      or \"\" for MPD_HOST and MPD_PORT\n"
           "  --mpd-music-dir DIR where MPD's music folder is read here (this machine or a mount of\n"
           "                      the server's share); kept for later runs, \"\" forgets it\n";
}
