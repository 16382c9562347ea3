#pragma once
// Pictures from MPD ("albumart", "readpicture") with many commands in flight
// on a few connections of their own: over a network each command would
// otherwise cost a round trip. libmpdclient sends one command at a time, so
// these connections speak the protocol themselves.
//
// Every answer is bounded: a chunk must add bytes and stay within the
// announced size, a picture within 32 MiB, each answer within the deadline.
// A picture that breaks a bound is no picture, with a reason.

#include "host/mpd/MpdHost.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MpdPictureRequest {
    bool bAlbumArt = true;  // albumart (the folder's cover), else readpicture (embedded)
    std::string strUri;
};

struct MpdPictureAnswer {
    std::string strData;   // "" = no picture
    std::string strError;  // why there is none when asking failed; "" = MPD has none
};

class CMpdPictureFetcher {
public:
    // fnScrub removes the password from texts.
    CMpdPictureFetcher(const MpdAddress& address, unsigned nDeadlineMs, std::function<std::string(std::string)> fnScrub);

    // One answer per request, in order. nConnections connections, each with
    // up to nInFlight commands sent ahead of their answers.
    std::vector<MpdPictureAnswer> Fetch(const std::vector<MpdPictureRequest>& vecRequests, unsigned nConnections = 4,
                                        unsigned nInFlight = 16);

    std::uint64_t Connects() const { return m_nConnects.load(); }
    std::uint64_t Commands() const { return m_nCommands.load(); }

private:
    friend class CPictureConnection;

    MpdAddress m_address;
    std::string m_strDisplay;
    unsigned m_nDeadlineMs;
    std::function<std::string(std::string)> m_fnScrub;
    std::atomic<std::uint64_t> m_nConnects{0};
    std::atomic<std::uint64_t> m_nCommands{0};
};
