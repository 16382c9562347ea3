/*
 * Fetches the texts of one track on demand and draws one picture fitted into a widget. Setting a
 * track empties the cache; a text is then requested from the host once and kept until the next
 * track or a clear. Rows of the details list go through the same cache as the view codes. The
 * picture box decodes when a path is loaded, trying a fallback picture on failure, and painting
 * uses only the decoded image and its stored size.
 */
#include "views/TrackDetails.h"

#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkState.h"
#include "core/SleeveryCore.h"
#include "views/CaptionBar.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cstdio>

namespace {

// Index of a view code 2..7 in the cache, -1 otherwise.
int CacheIndex(int nCode)
{
    // Comments (2) land in slot 0 and the third custom text (7) in slot 5, the last of the six;
    // codes 0, 1 and 8 have no text and give -1.
    return nCode >= TDV_COMMENTS && nCode <= TDV_CUSTOM3 ? nCode - TDV_COMMENTS : -1;
}

std::string DisabledText(const char* szWhat)
{
    char sz[256];
    // The pattern has one %s, and snprintf cuts a longer result at 255 characters.
    std::snprintf(sz, sizeof sz, CTrackTextCache::DISABLED_PATTERN, szWhat);
    return sz;
}

QImage DecodeFile(const std::string& strPath)
{
    // A null image is how failure reaches Load, which then turns to its fallback.
    if (strPath.empty())
        return {};
    const QByteArray baData = ReadPictureFile(strPath);
    if (baData.isEmpty())
        return {};
    return DecodePicture(baData, QSize());
}

} // namespace

void CTrackTextCache::Set(CAlbum* pAlbum, MJFilePtr pMJFile)
{
    // Without this the loaded flags of the previous track would make Text return its old strings.
    Clear();
    m_pAlbum = pAlbum;
    m_pMJFile = std::move(pMJFile);
}

void CTrackTextCache::Clear()
{
    m_pAlbum = nullptr;
    m_pMJFile.reset();
    for (std::string& str : m_astrText)
        str.clear();
    m_abLoaded.fill(false);
}

const std::string& CTrackTextCache::Text(int nCode)
{
    // Text returns a reference, so the answer for a code without a slot must outlive the call.
    static const std::string s_strEmpty;
    const int i = CacheIndex(nCode);
    if (i < 0)
        return s_strEmpty;
    if (!m_pMJFile) {
        m_astrText[static_cast<std::size_t>(i)].clear();
        return m_astrText[static_cast<std::size_t>(i)];
    }
    std::string& str = m_astrText[static_cast<std::size_t>(i)];
    // An empty text counts as loaded too, so a track without lyrics is not asked for them again.
    if (m_abLoaded[static_cast<std::size_t>(i)])
        return str;
    // Read only while a slot is filled: a slot already loaded keeps its text when the option
    // changes, until Set or Clear.
    const bool bDisabled = Core().m_bDisableNotes;
    switch (nCode) {
    case TDV_COMMENTS: str = FileGetComment(m_pMJFile); break;
    case TDV_NOTES: str = bDisabled ? DisabledText("Notes") : FileGetNotes(m_pMJFile); break;
    case TDV_LYRICS: str = bDisabled ? DisabledText("Lyrics") : FileGetLyrics(m_pMJFile); break;
    case TDV_CUSTOM1: str = FileGetCustom1(m_pMJFile); break;
    case TDV_CUSTOM2: str = FileGetCustom2(m_pMJFile); break;
    case TDV_CUSTOM3: str = FileGetCustom3(m_pMJFile); break;
    default: break;
    }
    m_abLoaded[static_cast<std::size_t>(i)] = true;
    return str;
}

// Rows do not follow code order: row 7 is lyrics (code 4), row 8 notes (code 3).
std::string CTrackTextCache::RowText(int nRow)
{
    switch (nRow) {
    case 6: return Text(TDV_COMMENTS);
    case 7: return Text(TDV_LYRICS);
    case 8: return Text(TDV_NOTES);
    case 11: return Text(TDV_CUSTOM1);
    case 12: return Text(TDV_CUSTOM2);
    case 13: return Text(TDV_CUSTOM3);
    default: return {};
    }
}

// ---------------------------------------------------------------------------

CPictureBox::CPictureBox(QWidget* pParent) : QWidget(pParent)
{
    m_clrBack = QApplication::palette().color(QPalette::Button);
    // Qt no longer erases the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPictureBox::SetBackColour(const QColor& clr)
{
    m_clrBack = clr;
    update();
}

void CPictureBox::Clear()
{
    m_picture = QImage();
    m_sizePixels = QSize();
    update();
}

void CPictureBox::Load(const std::string& strPath)
{
    Clear();
    QImage picture = DecodeFile(strPath);
    if (picture.isNull()) {
        const std::string& strDefault = ArtworkSettings().m_strDefaultImage;
        // The built-in picture is tried only when no default path is set; a default that does not
        // decode leaves the box empty.
        if (!strDefault.empty())
            picture = DecodeFile(strDefault);
        else
            LoadPictureFromResource(picture, "LISTVIEW_BACKGROUND", "IMAGES");
    }
    if (picture.isNull())
        return;
    m_picture = std::move(picture);
    // Our pictures carry pixel sizes already; the logical size is theirs.
    m_sizePixels = m_picture.size();
}

QRect CPictureBox::PictureRect() const
{
    if (m_picture.isNull())
        return {};
    const QRect rc = rect();
    const QSize size = FitPicture(rc.width(), rc.height(), m_sizePixels.width(), m_sizePixels.height());
    const int w = size.width();
    const int h = size.height();
    // Centres a narrower picture: 100 pixels in a 200-pixel box start at x 50.
    const int x = w < rc.width() ? rc.left() + (rc.width() - w) / 2 : rc.left();
    const int y = h < rc.height() ? rc.top() + (rc.height() - h) / 2 : rc.top();
    return {x, y, w, h};
}

void CPictureBox::paintEvent(QPaintEvent*)
{
    // QWidget painting is double-buffered already.
    QPainter dc(this);
    dc.fillRect(rect(), m_clrBack);
    if (m_picture.isNull())
        return;
    const QRect rc = PictureRect();
    // The margins below take 22 pixels, so a smaller rectangle would leave no room for the
    // picture.
    if (rc.width() <= 22 || rc.height() <= 22)
        return;
    dc.setRenderHint(QPainter::SmoothPixmapTransform);
    // With a 122-pixel-wide rectangle at x 0, the picture covers columns 12 to 111 and the edge
    // rectangle spans 10 to 112, just outside it.
    dc.drawImage(QRect(rc.x() + 12, rc.y() + 12, rc.width() - 22, rc.height() - 22), m_picture);
    // Bump edge: raised outer, sunken inner.
    DrawEdge(dc, QRect(QPoint(rc.x() + 10, rc.y() + 10), QPoint(rc.x() + rc.width() - 10, rc.y() + rc.height() - 10)),
             0x0001 | 0x0008, 0x000F);
}
