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
};

class CShellHost {
public:
    virtual ~CShellHost() = default;
    virtual MJHostPtr Host() = 0;
    // A short name for the status bar ("3 folders", ...).
    virtual std::string Describe() = 0;

    virtual void Previous() = 0;
    virtual void PlayPause() = 0;
    virtual void Stop() = 0;
    virtual void Next() = 0;
    virtual std::int32_t PlayState() = 0;  // 0 stopped, 1 paused, 2 playing
    virtual std::string LastPlaybackError() { return {}; }

    // Brings the library up to date; progress(seen, done) runs on the
    // calling thread. Returns a summary line. Throws HostError on failure.
    virtual std::string Rescan(const std::function<void(int, int)>& progress) = 0;
};

// Makes the host from the options; throws HostError with the reason when it
// cannot be opened. The library is not scanned yet.
std::unique_ptr<CShellHost> CreateShellHost(const ShellOptions& options);
