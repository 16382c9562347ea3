/*
 * Supplies the long texts of one track and draws its picture, through two classes that share no
 * state. CTrackTextCache reads a text from the file when it is first asked for and keeps it until
 * Set or Clear. CPictureBox asks ArtworkService for a picture that fits the box in device pixels
 * and paints what OnArrived receives. When the box outgrows a picture that was decoded at reduced
 * size, it asks again and goes on showing the old one meanwhile.
 */
#include "views/TrackDetails.h"

#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkService.h"
#include "core/SleeveryCore.h"
#include "views/CaptionBar.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cstdio>

namespace {

// Index of a view code 2..7 in the cache, -1 otherwise.
int CacheIndex(int nCode)
{
    // Code 2 gives 0 and code 7 gives 5, so the codes must stay consecutive and both cache arrays
    // need a slot for each.
    return nCode >= TDV_COMMENTS && nCode <= TDV_CUSTOM3 ? nCode - TDV_COMMENTS : -1;
}

std::string DisabledText(const char* szWhat)
{
    char sz[256];
    // The pattern has to take exactly one string. A result longer than 255 characters is cut off
    // and still terminated.
    std::snprintf(sz, sizeof sz, CTrackTextCache::DISABLED_PATTERN, szWhat);
    return sz;
}

} // namespace

void CTrackTextCache::Set(CAlbum* pAlbum, MJFilePtr pMJFile)
{
    // Without this, the loaded flags of the previous file would make Text return that file's texts
    // for the new one.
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

// The reference is to the cache's own string, which Clear and Set empty. Without a file the slot
// is not marked as loaded, so a file set later is still read.
const std::string& CTrackTextCache::Text(int nCode)
{
    static const std::string s_strEmpty;
    const int i = CacheIndex(nCode);
    if (i < 0)
        return s_strEmpty;
    if (!m_pMJFile) {
        m_astrText[static_cast<std::size_t>(i)].clear();
        return m_astrText[static_cast<std::size_t>(i)];
    }
    std::string& str = m_astrText[static_cast<std::size_t>(i)];
    if (m_abLoaded[static_cast<std::size_t>(i)])
        return str;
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
    // Kept apart from the text, so an empty comment is not read from the file again. The notice
    // for disabled notes is cached as well: a change of that setting shows after the next Set or
    // Clear.
    m_abLoaded[static_cast<std::size_t>(i)] = true;
    return str;
}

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
    // Qt no longer erases the background, so paintEvent has to fill the whole widget before
    // anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_request, &CTrackPictureRequest::Arrived, this, &CPictureBox::OnArrived);
}

void CPictureBox::SetBackColour(const QColor& clr)
{
    m_clrBack = clr;
    update();
}

void CPictureBox::Clear()
{
    // Cancelled before the fields are emptied, or a late answer could fill the box again.
    m_request.Cancel();
    m_source = PictureSource();
    m_picture = QImage();
    m_sizePixels = QSize();
    update();
}

void CPictureBox::Request(PictureSource source)
{
    Clear();
    // Copied before source is moved from, because AskAgainWhenSmall needs it for later requests.
    m_source = source;
    ArtworkService::Instance().RequestTrackPicture(m_request, std::move(source), DeviceSize());
}

QSize CPictureBox::DeviceSize() const
{
    // A box of 200 by 100 at a pixel ratio of 1.5 asks for 300 by 150. The lower bound of 1 by 1
    // covers a box that has no size yet.
    return (QSizeF(size()) * devicePixelRatioF()).toSize().expandedTo(QSize(1, 1));
}

void CPictureBox::OnArrived(const TrackPicture& picture)
{
    m_picture = picture.image;
    // Our pictures carry pixel sizes already; the logical size is theirs.
    m_sizePixels = m_picture.isNull() ? QSize() : picture.sizeFull;
    update();
    AskAgainWhenSmall();  // the box may have grown meanwhile
}

void CPictureBox::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    // While a request is pending no second one is made; OnArrived compares the sizes when the
    // answer comes.
    if (!m_request.IsPending())
        AskAgainWhenSmall();
}

void CPictureBox::AskAgainWhenSmall()
{
    // A picture decoded smaller than it is and than the box now needs is
    // asked for again at the new size; the one shown stays until then.
    if (m_picture.isNull() || m_picture.size() == m_sizePixels)
        return;
    const QSize need = DeviceSize();
    const QSize fit = FitPicture(need.width(), need.height(), m_sizePixels.width(), m_sizePixels.height());
    // Say a picture of 1000 by 1000 was decoded at 300 by 300. If it now fits at 400 by 400 it is
    // requested again, at 250 by 250 it is not.
    if (fit.width() > m_picture.width() || fit.height() > m_picture.height())
        ArtworkService::Instance().RequestTrackPicture(m_request, m_source, need);
}

QRect CPictureBox::PictureRect() const
{
    if (m_picture.isNull())
        return {};
    const QRect rc = rect();
    // Uses the full size and not that of the decoded image, so a sharper copy arriving later does
    // not move the picture. A fit 200 wide in a box 300 wide starts at x 50.
    const QSize size = FitPicture(rc.width(), rc.height(), m_sizePixels.width(), m_sizePixels.height());
    const int w = size.width();
    const int h = size.height();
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
    // The frame takes 22 pixels each way, so a smaller rectangle would leave the image no width or
    // height.
    if (rc.width() <= 22 || rc.height() <= 22)
        return;
    dc.setRenderHint(QPainter::SmoothPixmapTransform);
    // For a rectangle 100 wide at x 0, the image covers 12 to 89 and the edge runs from 10 to 90,
    // since QRect counts its bottom right corner as inside.
    dc.drawImage(QRect(rc.x() + 12, rc.y() + 12, rc.width() - 22, rc.height() - 22), m_picture);
    // Bump edge: raised outer, sunken inner.
    DrawEdge(dc, QRect(QPoint(rc.x() + 10, rc.y() + 10), QPoint(rc.x() + rc.width() - 10, rc.y() + rc.height() - 10)),
             0x0001 | 0x0008, 0x000F);
}
