#pragma once
// The pictures of the track details: a track's embedded picture read
// through the host, or a picture file, read and decoded on worker threads
// and handed to the GUI thread. Each place that shows a picture has one
// request object: a newer request replaces the one before it, and a
// cancelled or replaced request never arrives.

#include "host/api/HostApi.h"

#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <cstdint>
#include <memory>
#include <string>

// Where a picture comes from.
struct PictureSource {
    // A picture file (a bytes path); unused with a host file.
    std::string strPath;
    // A track whose embedded picture the host writes to a temporary file
    // (FileGetImageFile, mode 2); the file is read and removed.
    MJFilePtr pHostFile;
    // When the host has no picture for the track: nothing shows (false) or
    // the default picture (true). A picture that cannot be read or decoded
    // always gives the default: the Artwork "DefaultImage", or the built-in
    // picture when that is empty.
    bool bDefaultWithoutPicture = false;

    static PictureSource File(std::string strPath);
    static PictureSource Embedded(MJFilePtr pFile, bool bDefaultWithoutPicture);
};

// A picture as it arrives.
struct TrackPicture {
    QImage image;    // null: nothing to show
    QSize sizeFull;  // the picture's own size, before a decode at a smaller size
};

Q_DECLARE_METATYPE(TrackPicture)

class CTrackPictureRequest : public QObject {
    Q_OBJECT
public:
    explicit CTrackPictureRequest(QObject* pParent = nullptr);
    ~CTrackPictureRequest() override;

    // Asks for the picture, decoded at no less than its fit into sizeMax
    // (pixels; empty: whole). Returns at once; Arrived follows on the GUI
    // thread unless Request or Cancel is called again first. GUI thread.
    void Request(PictureSource source, QSize sizeMax);
    // The request asked last never arrives.
    void Cancel();
    // A request asked for has not arrived yet.
    bool IsPending() const { return m_bPending; }

signals:
    void Arrived(const TrackPicture& picture);

private:
    struct State;
    std::shared_ptr<State> m_pState;
    bool m_bPending = false;
};

// Whether a picture asked for is still being read, decoded or handed over.
bool TrackPicturesBusy();
// Waits until no picture is being read or decoded, then delivers the
// arrivals due (GUI thread); true when it got there within nWaitMs. For
// tests and screenshot runs.
bool WaitTrackPictures(int nWaitMs);
