#pragma once
// A window's view of MPD's player: a copy of the player state and the queue
// that MPD's "idle" keeps up to date on a connection of its own (a push, not
// a poll), and a worker that sends the commands. Reads answer from the copy
// and commands return at once, so the thread that calls never waits for the
// network; a server that stops answering shows as trouble, not as a hang.

#include "host/mpd/MpdHost.h"

#include <mpd/client.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// How a command waits while MPD does not answer: in order with the others,
// or only the last of its kind (a volume, a seek).
enum class MpdCommandKind { Ordered, Volume, Seek };

struct MpdMirror {
    MpdPlayerStatus status;
    std::optional<int> pending;  // a position set while stopped or paused
    unsigned nQueueVersion = 0;
    // Shared, never changed in place: a copy of the mirror is cheap.
    std::shared_ptr<const std::vector<MJFilePtr>> pQueue = std::make_shared<std::vector<MJFilePtr>>();
    std::chrono::steady_clock::time_point tRead;  // when status.nElapsedMs was true

    // The entry a Play starts from or that plays; -1 none.
    int Position() const { return pending ? *pending : status.nSongPos; }
};

class CMpdLive : public std::enable_shared_from_this<CMpdLive> {
public:
    struct Links {
        std::string strDisplay;                                   // HOST:PORT
        std::function<mpd_connection*()> fnConnect;               // throws HostError
        std::function<MJFilePtr(const mpd_song*)> fnFile;         // null: the host is gone
        std::function<std::optional<int>(const mpd_status*)> fnPending;
        std::function<void()> fnChanged;                          // on the watch's or worker's thread
    };

    explicit CMpdLive(Links links);
    ~CMpdLive();
    CMpdLive(const CMpdLive&) = delete;
    CMpdLive& operator=(const CMpdLive&) = delete;

    void Start();
    // Ends the watch and the worker; queued commands are dropped, one being
    // sent finishes on its own (within its deadline) without holding the caller.
    void Stop();

    // The copy, with the elapsed time carried forward while playing. While
    // MPD does not answer, status.bUnknown is set and the time stands where
    // the trouble began.
    MpdMirror Mirror();
    // fnLocal changes the copy at once (what the command will do); fnCommand
    // runs on the worker. The copy follows MPD again once the commands are
    // done. While MPD does not answer the commands wait and go once it does,
    // in order; of a volume or a seek only the last waits. A command that
    // waited longer than the limit (30 s) is dropped with a line in
    // LastError.
    void Post(const std::function<void(MpdMirror&)>& fnLocal, std::function<void()> fnCommand,
              MpdCommandKind nKind = MpdCommandKind::Ordered);

    // "" while MPD answers; "MPD at HOST:PORT is not answering" when an answer
    // is two seconds late or no connection can be made.
    std::string Trouble();
    // The last command's failure, "" after one that worked. A failure for
    // want of an answer goes once MPD answers again.
    std::string LastError();
    // How long a command may wait for MPD before it is dropped (tests).
    static void SetCommandLimit(std::chrono::milliseconds limit);
    // True once the first copy has been read.
    bool Ready();

private:
    struct State;
    static void Watch(std::shared_ptr<State> pState);
    static void Work(std::shared_ptr<State> pState);
    static bool Refresh(State& state, mpd_connection* pConn);

    std::shared_ptr<State> m_pState;
};
