#pragma once
// Inside the artwork module: the image lists, the loader state and the
// steps the service, the loader and the lists share.

#include "artwork/ArtworkLists.h"
#include "artwork/ThumbnailCache.h"

#include <QRect>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include <thread>

struct LoaderRun;

// One picture of the lists: its thumbnails (one per size class, see
// ListGeometry::Sizes) while they are in memory, and where to get them
// again once they were paged out.
struct ArtworkEntry {
    std::shared_ptr<const std::vector<QImage>> m_pThumbs;  // null = paged out
    // The cache key ("" = not in the cache) and the picture file, to decode
    // again if the cache lost it; with neither it stays in memory for good.
    std::string m_strKey;
    std::string m_strPath;
    std::size_t m_nBytes = 0;
    std::list<int>::iterator m_itUse;  // place in m_lstUse while in memory
    bool m_bLost = false;  // neither the cache nor its file has it any more
};

// A list picture as it was last composed for painting, and what it was
// made from: it is good only while the entry still holds those thumbnails
// and the list keeps its size, colour and ratio.
struct ComposedPicture {
    QImage m_image;
    std::weak_ptr<const std::vector<QImage>> m_wpThumbs;
    QSize m_size;
    QColor m_clrBk;
    qreal m_dRatio = 1.0;
    std::list<std::uint64_t>::iterator m_itUse;  // place in m_lstComposed
};

struct ArtworkState {
    // The artwork lock: held only to read or change this state, never while
    // a file is read or a picture decoded.
    std::mutex m_cs;
    // The lists' sizes and colours; their pictures are m_vecEntries.
    std::unique_ptr<CImageList> m_pimlArtworkLarge;
    std::unique_ptr<CImageList> m_pimlArtworkMedium;
    std::unique_ptr<CImageList> m_pimlArtworkSmall;
    std::unique_ptr<CImageList> m_pimlArtworkBalloon;
    std::vector<ArtworkEntry> m_vecEntries;  // index = image index
    std::list<int> m_lstUse;                 // in-memory entries, most recent first
    std::size_t m_nResidentBytes = 0;
    std::size_t m_nResidentLimit = 96u * 1024 * 1024;
    // Composed pictures of the items painted lately and the ones read ahead,
    // by list and index; at most m_nComposedCapacity, least recent out first.
    std::unordered_map<std::uint64_t, ComposedPicture> m_mapComposed;
    std::list<std::uint64_t> m_lstComposed;
    std::size_t m_nComposedCapacity = 0;
    int m_nDefaultIndex = -1;
    qreal m_dRatio = 1.0;          // device pixel ratio of the lists
    qreal m_dRatioOverride = 0.0;  // above 0: used instead of the screen's
    // Counts list rebuilds, so a picture shrunk for old lists is dropped.
    std::uint64_t m_nGeneration = 0;

    // Loader. m_bStop refuses requests while no loader runs; each run has
    // its own stop flag, which is never cleared, so a run that outlives its
    // stop wait cannot be revived by the next start.
    std::atomic<bool> m_bStop{false};
    // Counts stops (under the lock): a request made before the last stop
    // reaches no album.
    std::uint64_t m_nEpoch = 0;
    std::thread m_thread;   // changed only under m_csControl
    std::mutex m_csControl; // serialises starting, stopping and joining
    std::mutex m_csThread;  // guards m_pRun and the runs' m_bEnded
    std::condition_variable m_cvEnded;
    // The current run; changed under m_csControl and m_csThread.
    std::shared_ptr<LoaderRun> m_pRun;
    int m_nStopWaitMs = 5000;
    // Reads a picture file; tests put a slow reader in its place.
    std::function<QByteArray(const std::string&)> m_fnReadFile;
};

// One run of the background loader: it loads the pictures of the first
// screen, which the album lists hand over as they paint (see
// ArtworkScreenShown). The run touches its albums only through the service,
// whose requests reach an album only under the artwork lock in the epoch
// they were made in; the stop ends the epoch under that lock.
struct LoaderRun {
    std::atomic<bool> m_bStop{false};
    // Set under the artwork lock when the stop wait ran out; the run then
    // writes nothing more to the log or the views.
    bool m_bAbandoned = false;
    bool m_bEnded = false;  // under ArtworkState::m_csThread
    std::uint64_t m_nSerial = 0;
    // The first screen, guarded by m_cs: the albums handed over, how many of
    // them are in, and whether the views may still hand more.
    std::mutex m_cs;
    std::condition_variable m_cv;
    std::vector<std::int32_t> m_vecScreen;
    std::size_t m_nQueued = 0;  // of m_vecScreen, asked of the service
    std::size_t m_nDone = 0;
    bool m_bMoreToCome = true;
    std::uint64_t m_nChecks = 0;  // views' answers so far
};

// Never destroyed: a loader thread abandoned after its stop wait may still
// take the lock while the process exits.
ArtworkState& Artwork();
ArtworkViewHooks ArtworkHooks();

// The sizes and colours of the lists as they are now.
struct ListGeometry {
    QSize m_sizeLarge;
    QColor m_clrBk;
    QSize m_sizeBalloon;   // empty when there is no balloon list
    QColor m_clrBalloonBk;
    qreal m_dRatio = 1.0;
    std::uint64_t m_nGeneration = 0;
    // The box in pixels a decoder has to cover for every list.
    QSize DecodeBox() const;
    // The size classes of the thumbnails: lists of one size and edge share
    // one (Medium and Balloon at 64x64). m_vecSizes, when set, instead.
    std::vector<ThumbnailSize> Sizes() const;
    std::vector<ThumbnailSize> m_vecSizes;
    // The size class of a list, -1 for a list that does not exist.
    int SlotOf(ArtworkList list) const;
};
ListGeometry CurrentGeometry();

// One picture made ready for the lists.
struct ShrunkPicture {
    std::vector<QImage> m_vecThumbs;  // one per ListGeometry::Sizes()
    std::string m_strKey, m_strPath;  // see ArtworkEntry
    std::uint64_t m_nGeneration = 0;
    bool m_bOk = false;
};
ShrunkPicture ShrinkForLists(const QImage& picture, const ListGeometry& geo);
// The thumbnails of picture bytes or a picture file, from the cache when it
// has them, else decoded once and stored there. strKey "" = key of the bytes.
ShrunkPicture ThumbnailsFromBytes(const QByteArray& baData, const ListGeometry& geo, std::string strKey = {});
ShrunkPicture ThumbnailsFromFile(const std::string& strPath, const ListGeometry& geo);
// The thumbnails the cache has under a key; not ok when it has none.
ShrunkPicture ThumbnailsFromCache(const std::string& strKey, const ListGeometry& geo);
// Adds a new entry under the lock; -1 when the lists changed since the
// picture was shrunk.
int CommitShrunk(const ShrunkPicture& shrunk);

// The steps of a request, on the calling thread (the service's), taking the
// lock only around the state. Never on the GUI thread.
// The album's picture into the lists unless it has one: from the cache or a
// decode (with bLoad; else only the index it has). Its index; -1 when the
// epoch ended, loading is refused or the lists were rebuilt meanwhile.
int LoadAlbumPicture(std::int32_t lAlbumId, std::uint64_t nEpoch, bool bLoad = true);
// Sets an album's index (any thread; readers see it whole).
void SetAlbumImageIndex(CAlbum& album, std::int32_t nIndex);
// Adds a new entry; under the lock. See CommitShrunk.
int CommitLocked(ArtworkState& st, const ShrunkPicture& shrunk, bool bDefault = false);
// An entry's thumbnails, read back when paged out (the cache, else its
// file; the default's for a lost one); null when the lists changed
// meanwhile. They may be paged out again at once under a small limit.
std::shared_ptr<const std::vector<QImage>> PageInEntry(int nIndex);
// Composes and keeps the entry's picture of a list when it is in memory.
void ComposeAhead(ArtworkList list, int nIndex);
// The epoch requests are made in now; whether requests are refused now.
std::uint64_t CurrentEpoch();
bool RequestsRefused();
// The service learns of a stop: its queue is emptied.
void DropServiceRequests();
// A first-screen album of the run was served.
void NoteScreenServed(std::uint64_t nRunSerial);
// Stops the loader and the service before the album table goes at exit.
void StopAtExit();
// Counts decodes and cache reads for tests (ArtworkProbe).
void ProbeDecode();
void ProbeCacheRead(const std::string& strKey);

QByteArray ReadPictureFile(const std::string& strPath);
// ReadPictureFile, or the reader a test put in its place.
QByteArray ReadPicture(const std::string& strPath);
void MakeArtworkLists();
// The ratio a build of the lists would use now.
qreal WantedDevicePixelRatio();
// Connects the screen signals to CheckArtworkDevicePixelRatio (once per
// application); UnwatchDevicePixelRatio drops those connections.
void WatchDevicePixelRatio();
void UnwatchDevicePixelRatio();

// Shared between the files of the module; callers hold the artwork lock.
CImageList* ListOf(ArtworkState& st, ArtworkList list);
ListGeometry GeometryOf(const ArtworkState& st);
qreal WantedRatioOf(const ArtworkState& st);
// Puts thumbnails of an entry into memory, paging others out over the limit.
void MakeResident(ArtworkState& st, int nIndex, std::shared_ptr<const std::vector<QImage>> pThumbs);
// The thumbnails of an entry in memory (the default's for a lost one), null
// while it is paged out.
std::shared_ptr<const std::vector<QImage>> ResidentThumbs(ArtworkState& st, int nIndex);
// Forget the composed pictures of an entry, or all of them.
void DropComposedOf(ArtworkState& st, int nIndex);
void ClearComposed(ArtworkState& st);

// Where the picture goes inside a list picture: the logical box inside the
// edge, the fitted picture's place and its size in device pixels.
struct Placement {
    QRect rcInner;
    int xPx = 0, yPx = 0;
    QSize fitPx;
};
Placement Place(QSize sizePicture, QSize size, bool bEdge, qreal dRatio);
// A device pixel ratio of 0 or less counts as 1.
qreal SaneRatio(qreal dRatio);
