#pragma once
// The one place where command-line tools choose their host. Each host
// option names one kind of host; exactly one must be given.

#include "host/api/HostApi.h"

#include <optional>
#include <string>
#include <vector>

struct CHostOptions {
    std::string m_strListing;   // --listing FILE
    bool m_bMpd = false;        // --mpd ADDRESS
    std::string m_strMpd;       // "" = MPD_HOST / MPD_PORT
    std::optional<std::string> m_optMpdMusicDir;  // --mpd-music-dir DIR; none: the stored one
    std::vector<std::string> m_vecLibrary;  // --library DIR, repeatable
};

// When args[i] is a host option, takes it and its value (advancing i past
// them) and returns true; a missing value sets strError. Otherwise false.
bool TakeHostOption(const std::vector<std::string>& vecArgs, std::size_t& i, CHostOptions& options,
                    std::string& strError);

// The host the options name; null with strError set when none or more than
// one was given, or the host could not be opened.
MJHostPtr MakeHost(const CHostOptions& options, std::string& strError);

// Help lines for the host options, one per option.
const char* HostOptionsHelp();
