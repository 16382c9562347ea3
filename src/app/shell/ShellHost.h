#pragma once
// The host the shell provides to the plug-in, with the shell's own playback
// and rescan controls. CreateShellHost is the one place hosts are made.

#include "host/api/HostApi.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ShellOptions {
    std::vector<std::string> vecLibraries;  // --library, in order
    bool bMpd = false;                      // --mpd ADDRESS
    std::string strMpd;                     // "" = MPD_HOST / MPD_PORT
};

class CShellHost {
public:
    virtual ~CShellHost() = default;
    virtual MJHostPtr Host() = 0;
    // A short name for the status bar and title ("3 folders",
    // "MPD at HOST:PORT"); never a password.
    virtual std::string Describe() = 0;
    // Whether the library is brought up to date before the plug-in starts.
    virtual bool RescanAtStart() const { return true; }

    virtual void Previous() = 0;
    virtual void PlayPause() = 0;
    virtual void Stop() = 0;
    virtual void Next() = 0;
    virtual std::int32_t PlayState() = 0;  // 0 stopped, 1 paused, 2 playing
    virtual std::string LastPlaybackError() { return {}; }

    // Brings the library up to date; progress(seen, done) runs on the
    // calling thread. Returns a summary line. Throws HostError on failure.
    virtual std::string Rescan(const std::function<void(int, int)>& progress) = 0;
    // The status bar text of a running rescan from its progress figures.
    virtual std::string RescanProgress(int nSeen, int nDone)
    {
        return "Scanning: " + std::to_string(nDone) + " of " + std::to_string(nSeen) + " files";
    }
};

// Makes the host from the options; throws HostError with the reason when it
// cannot be opened ("Could not connect to MPD at HOST:PORT: reason"). The
// library is not scanned yet. An --mpd address that is no address throws
// HostError E_INVALIDARG; CheckShellOptions finds that first.
std::unique_ptr<CShellHost> CreateShellHost(const ShellOptions& options);

// "" when the options can make a host, else what is wrong with them (both
// --library and --mpd, an --mpd text that is no address).
std::string CheckShellOptions(const ShellOptions& options);
