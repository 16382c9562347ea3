#pragma once
// Inside the artwork module: the image lists, the loader state and the
// steps shared by on-demand and background loading.

#include "artwork/ArtworkLists.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <thread>

struct ArtworkState {
    std::recursive_mutex m_cs;  // the artwork lock
    std::unique_ptr<CImageList> m_pimlArtworkLarge;
    std::unique_ptr<CImageList> m_pimlArtworkMedium;
    std::unique_ptr<CImageList> m_pimlArtworkSmall;
    std::unique_ptr<CImageList> m_pimlArtworkBalloon;
    int m_nDefaultIndex = -1;
    qreal m_dRatio = 1.0;          // device pixel ratio of the lists
    qreal m_dRatioOverride = 0.0;  // above 0: used instead of the screen's
    // Counts list rebuilds, so a picture shrunk for old lists is dropped.
    std::uint64_t m_nGeneration = 0;

    // Loader
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;   // changed only under m_csControl
    std::mutex m_csControl; // serialises starting, stopping and joining
    std::mutex m_csThread;  // guards m_bRunning
    std::condition_variable m_cvEnded;
    bool m_bRunning = false;

    // A loader still running at exit leaves at its next album.
    ~ArtworkState()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
};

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
};
ListGeometry CurrentGeometry();

// One picture shrunk for every list.
struct ShrunkPicture {
    QImage m_imgLarge, m_imgMedium, m_imgSmall, m_imgBalloon;
    std::uint64_t m_nGeneration = 0;
    bool m_bOk = false;
};
ShrunkPicture ShrinkForLists(const QImage& picture, const ListGeometry& geo);
// Appends to every list under the lock; -1 when the lists changed since the
// picture was shrunk.
int CommitShrunk(const ShrunkPicture& shrunk);

QByteArray ReadPictureFile(const std::string& strPath);
void MakeArtworkLists();
// The ratio a build of the lists would use now.
qreal WantedDevicePixelRatio();
// Connects the screen signals to CheckArtworkDevicePixelRatio (once).
void WatchDevicePixelRatio();
