#pragma once
// The artwork service: the one way the views get album pictures. A request
// returns at once; the service's threads serve it from memory, else from the
// thumbnail cache, else by decoding, and Arrived follows on the GUI thread
// once the album's index is set and its picture of that list is ready
// (GetArtworkImage then hands it out without reading anything). The GUI
// thread never reads or decodes a picture, and the artwork lock is never
// held while a thread does.

#include "artwork/ArtworkLists.h"
#include "artwork/TrackPictures.h"

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class ArtworkService : public QObject {
    Q_OBJECT
public:
    // Made on first use; it lives on the application's thread.
    static ArtworkService& Instance();

    // The album's picture of a list (the size class). Returns at once; a
    // request while loading is refused (see GetAlbumImageIndex) is dropped.
    void Request(std::int32_t lAlbumId, ArtworkList sizeClass);
    // The request is not wanted any more (scrolled away): it never arrives.
    // GUI thread.
    void Cancel(std::int32_t lAlbumId, ArtworkList sizeClass);
    // The album's index only, without an arrival; nRunSerial counts it for
    // the loader run of that serial when served.
    void Load(std::int32_t lAlbumId, std::uint64_t nRunSerial = 0);
    // Pictures a view is about to show, served after every request; a later
    // read-ahead replaces what is left of this one. Albums without an index
    // are loaded only with "BackgroundLoading" on; with a list, their
    // pictures of it are composed too.
    void ReadAhead(const std::vector<std::int32_t>& vecAlbumIds, std::optional<ArtworkList> optCompose);
    void ReadAheadIndexes(const std::vector<int>& vecIndexes, std::optional<ArtworkList> optCompose);
    // A paged-out picture read back into memory before any read-ahead.
    void ReadBack(int nIndex, ArtworkList list);

    // Until nothing is queued or served, at most nWaitMs; true when idle. A
    // request still in flight from before a stop counts as done: it changes
    // nothing any more.
    bool WaitIdle(int nWaitMs);
    bool IsIdle();
    // Whether requests (not read-ahead) are queued or being served: a view
    // is waiting for a picture (the screenshot run waits too).
    bool Serving();

    // A stop: every queued request goes, none in flight arrives.
    void DropAll();

    // A track details picture (a track's embedded picture, or a file) for
    // the place that shows it; it arrives through the request (see
    // CTrackPictureRequest), served by threads of its own, as a host may be
    // slow to hand over a track's picture.
    void RequestTrackPicture(CTrackPictureRequest& request, PictureSource source, QSize sizeMax)
    {
        request.Request(std::move(source), sizeMax);
    }

signals:
    void Arrived(std::int32_t lAlbumId, ArtworkList sizeClass);

private:
    struct Job {
        std::int32_t m_lAlbumId = -1;  // -1: an index read back or ahead
        int m_nIndex = -1;
        unsigned m_nLists = 0;    // lists requested (Arrived for each)
        unsigned m_nCompose = 0;  // lists to compose ahead, no arrival
        std::uint64_t m_nRun = 0;
        std::uint64_t m_nEpoch = 0;
        bool m_bAhead = false;
        // A read-ahead loads an album not loaded yet only with background
        // loading, as the setting was when it was asked for (the service's
        // threads never read the settings).
        bool m_bMayLoad = true;
    };

    ArtworkService();
    void Worker(int nWorker);
    void Serve(const Job& job);
    void Enqueue(Job job);
    bool TakeJob(Job& job);
    bool IdleLocked();
    void StartWorkers();

    std::mutex m_cs;
    std::condition_variable m_cv;      // a job came, or a worker may start
    std::condition_variable m_cvIdle;  // a job ended
    std::deque<Job> m_dqNow, m_dqAhead;
    std::set<std::int32_t> m_setInFlight;              // albums being served
    std::set<std::pair<std::int32_t, int>> m_setLive;  // requests to arrive
    std::multiset<std::uint64_t> m_msBusy;             // the epochs of jobs in flight
    int m_nRequestsInFlight = 0;                       // of them, not read-ahead
    int m_nWorkers = 0;
};
