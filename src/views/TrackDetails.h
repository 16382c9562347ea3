#pragma once
// The track region of the details pane: the texts of the current track,
// read from the host at most once each, and the picture box that shows the
// album's or the track's picture.

#include "artwork/TrackPictures.h"
#include "host/api/HostApi.h"

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <array>
#include <string>

class CAlbum;

// Codes of the track details views (the combo's item data).
enum TrackDetailsCode {
    TDV_ALBUMIMAGE = 0,
    TDV_TRACKIMAGE = 1,
    TDV_COMMENTS = 2,
    TDV_NOTES = 3,
    TDV_LYRICS = 4,
    TDV_CUSTOM1 = 5,
    TDV_CUSTOM2 = 6,
    TDV_CUSTOM3 = 7,
    TDV_DETAILS = 8
};

class CTrackTextCache {
public:
    static constexpr const char* DISABLED_PATTERN =
        "***  %s disabled for performance reasons  ***\n***  Use Options/General to re-enable support  ***";

    void Set(CAlbum* pAlbum, MJFilePtr pMJFile);
    void Clear();
    CAlbum* Album() const { return m_pAlbum; }
    const MJFilePtr& File() const { return m_pMJFile; }

    // The text of a view code 2..7; read from the host the first time.
    // With "DisableNotes" on, notes and lyrics are the disabled message.
    const std::string& Text(int nCode);
    // The text of a row of the track details list (6, 7, 8, 11, 12, 13).
    std::string RowText(int nRow);

private:
    CAlbum* m_pAlbum = nullptr;
    MJFilePtr m_pMJFile;
    std::array<std::string, 6> m_astrText;
    std::array<bool, 6> m_abLoaded{};
};

// A plain child window showing one picture fitted into it, inside a bump
// edge, over the background colour. It asks the artwork layer for its
// picture and shows it when it arrives.
class CPictureBox : public QWidget {
    Q_OBJECT
public:
    explicit CPictureBox(QWidget* pParent);

    // Drops the current picture and asks for this one; what cannot be read
    // or decoded gives the Artwork "DefaultImage", or else the built-in
    // picture (see PictureSource).
    void Request(PictureSource source);
    // Drops the picture; one asked for and not yet arrived never shows.
    void Clear();
    bool IsLoading() const { return m_request.IsPending(); }
    bool HasPicture() const { return !m_picture.isNull(); }
    // The picture's own size in pixels, and the size it was decoded at
    // (smaller when the box needs less).
    QSize PictureSize() const { return m_sizePixels; }
    QSize DecodedSize() const { return m_picture.size(); }
    // The rectangle the picture is drawn into for the current size.
    QRect PictureRect() const;
    void SetBackColour(const QColor& clr);
    QColor BackColour() const { return m_clrBack; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    // The box's size in device pixels: what a decode needs to fill it.
    QSize DeviceSize() const;
    void OnArrived(const TrackPicture& picture);
    void AskAgainWhenSmall();

    CTrackPictureRequest m_request;
    PictureSource m_source;  // asked for last, to ask again when the box grows
    QImage m_picture;
    QSize m_sizePixels;
    QColor m_clrBack;
};
