// The shared icon list and the built-in default picture, painted here.

#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkState.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// A few colours the icons share.
const QColor clrOutline(64, 64, 64);
const QColor clrPaper(255, 255, 255);
const QColor clrNote(40, 40, 120);
const QColor clrGreen(30, 150, 40);
const QColor clrRed(200, 30, 30);
const QColor clrYellow(240, 200, 60);

// Expects a square rc: the gradient radius comes from the width alone, while both ellipses follow
// width and height. The gradient reaches its last stop exactly at the rim. The hub keeps the rim's
// pen and has a radius of 0.16 of the width, so a 14 unit disc gets a hub of radius 2.24.
void Disc(QPainter& p, QRectF rc)
{
    QRadialGradient grad(rc.center(), rc.width() / 2);
    grad.setColorAt(0.0, QColor(250, 250, 250));
    grad.setColorAt(0.5, QColor(200, 210, 230));
    grad.setColorAt(0.8, QColor(230, 200, 230));
    grad.setColorAt(1.0, QColor(170, 170, 180));
    p.setPen(QPen(QColor(110, 110, 120), 0.8));
    p.setBrush(grad);
    p.drawEllipse(rc);
    QPointF c = rc.center();
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(c, rc.width() * 0.16, rc.height() * 0.16);
}

void Person(QPainter& p, QPointF at, double s, QColor clrBody)
{
    p.setPen(QPen(clrOutline, 0.8));
    p.setBrush(QColor(240, 200, 160));
    p.drawEllipse(QPointF(at.x(), at.y() + 3.5 * s), 2.7 * s, 2.9 * s);
    QPainterPath body;
    body.moveTo(at.x() - 5.5 * s, at.y() + 15 * s);
    // Both control points sit at 8 * s, but a cubic only reaches three quarters of the way towards
    // them: the shoulders peak at 9.75 * s, below the head, which ends at 6.4 * s.
    body.cubicTo(at.x() - 5.5 * s, at.y() + 8 * s, at.x() + 5.5 * s, at.y() + 8 * s,
                 at.x() + 5.5 * s, at.y() + 15 * s);
    body.closeSubpath();
    p.setBrush(clrBody);
    p.drawPath(body);
}

// at is the corner of an unscaled mark whose triangle runs from 0.5 left of it to 7.5 right and
// 7.5 down. Callers pass (8, 8), which gives 7.5 to 15.5 across, and draw it last so it lies over
// the main picture.
void Exclamation(QPainter& p, QPointF at)
{
    // A yellow triangle with a black mark at the lower right.
    QPolygonF tri;
    tri << QPointF(at.x() + 3.5, at.y()) << QPointF(at.x() + 7.5, at.y() + 7.5) << QPointF(at.x() - 0.5, at.y() + 7.5);
    p.setPen(QPen(QColor(120, 80, 0), 0.8));
    p.setBrush(clrYellow);
    p.drawPolygon(tri);
    p.setPen(QPen(Qt::black, 1.2));
    p.drawLine(QPointF(at.x() + 3.5, at.y() + 2.3), QPointF(at.x() + 3.5, at.y() + 5));
    // A point takes the size of the pen, so the 1.2 wide pen of the stroke above also makes the
    // dot.
    p.drawPoint(QPointF(at.x() + 3.5, at.y() + 6.4));
}

void Note(QPainter& p, QPointF at, double s, QColor clr)
{
    // A single quaver: head at the bottom left, stem and flag.
    p.setPen(Qt::NoPen);
    p.setBrush(clr);
    // Saved so that the shift and tilt apply to the head alone; stem and flag below are again
    // measured from at.
    p.save();
    p.translate(at.x() + 2.2 * s, at.y() + 9 * s);
    p.rotate(-20);
    p.drawEllipse(QPointF(0, 0), 2.2 * s, 1.6 * s);
    p.restore();
    p.setPen(QPen(clr, 1.1 * s, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(at.x() + 4.1 * s, at.y() + 8.6 * s), QPointF(at.x() + 4.1 * s, at.y()));
    QPainterPath flag;
    flag.moveTo(at.x() + 4.1 * s, at.y());
    flag.cubicTo(at.x() + 5 * s, at.y() + 2.5 * s, at.x() + 7.5 * s, at.y() + 3 * s, at.x() + 6.5 * s, at.y() + 6 * s);
    // The flag is an open curve. With a brush set, drawPath would close and fill it, turning the
    // stroke into a solid blob.
    p.setBrush(Qt::NoBrush);
    p.drawPath(flag);
}

void Page(QPainter& p, QRectF rc)
{
    QPainterPath path;
    path.moveTo(rc.left(), rc.top());
    // The top right corner is cut by 3 units whatever the size of rc, and the two lines at the end
    // draw the fold inside that cut. rc therefore has to be larger than 3 units both ways.
    path.lineTo(rc.right() - 3, rc.top());
    path.lineTo(rc.right(), rc.top() + 3);
    path.lineTo(rc.right(), rc.bottom());
    path.lineTo(rc.left(), rc.bottom());
    path.closeSubpath();
    p.setPen(QPen(clrOutline, 0.8));
    p.setBrush(clrPaper);
    p.drawPath(path);
    p.drawLine(QPointF(rc.right() - 3, rc.top()), QPointF(rc.right() - 3, rc.top() + 3));
    p.drawLine(QPointF(rc.right() - 3, rc.top() + 3), QPointF(rc.right(), rc.top() + 3));
}

void Speaker(QPainter& p, QPointF at, double s)
{
    QPolygonF poly;
    poly << QPointF(at.x(), at.y() + 3 * s) << QPointF(at.x() + 2.5 * s, at.y() + 3 * s)
         << QPointF(at.x() + 5.5 * s, at.y()) << QPointF(at.x() + 5.5 * s, at.y() + 9 * s)
         << QPointF(at.x() + 2.5 * s, at.y() + 6 * s) << QPointF(at.x(), at.y() + 6 * s);
    p.setPen(QPen(clrOutline, 0.8));
    p.setBrush(QColor(150, 150, 160));
    p.drawPolygon(poly);
}

void Arrow(QPainter& p, QPointF from, QPointF to, QColor clr, double w)
{
    p.setPen(QPen(clr, w, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    // Runs backwards, from the tip to the tail, so both barbs start at the tip and open towards
    // the tail. For an arrow pointing right the angle is 180, and the barbs lie at 215 and 145
    // degrees. Their length stays 3.2 however long the shaft is.
    QLineF line(to, from);
    QLineF a = line; a.setLength(3.2); a.setAngle(line.angle() + 35);
    QLineF b = line; b.setLength(3.2); b.setAngle(line.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

// Drawn lying along the x axis with the point at the origin, then turned so that it rises to the
// upper right from tip. The wooden point takes the first 2.5 units, so len must exceed that for
// the shaft to have any length. Tip (8.5, 9) with len 9 puts the far end near (14.9, 2.6).
void Pencil(QPainter& p, QPointF tip, double len)
{
    p.save();
    p.translate(tip);
    p.rotate(-45);
    p.setPen(QPen(clrOutline, 0.7));
    p.setBrush(QColor(240, 170, 40));
    p.drawRect(QRectF(2.5, -1.3, len - 2.5, 2.6));
    QPolygonF point;
    point << QPointF(0, 0) << QPointF(2.5, -1.3) << QPointF(2.5, 1.3);
    p.setBrush(QColor(240, 220, 180));
    p.drawPolygon(point);
    p.restore();
}

// Fills an n by n grid row by row: with n 3, i 5 lands in column 2 of row 1. Colours repeat after
// four, so clr must hold four entries once n is 2 or more. The grid spans n * size + (n - 1) *
// gap, for example 3 * 3.5 + 2 * 1.5 = 13.5, which from origin 1.25 ends at 14.75.
void Squares(QPainter& p, const QColor* clr, int n, double size, double gap, QPointF origin)
{
    p.setPen(QPen(clrOutline, 0.6));
    for (int i = 0; i < n * n; ++i) {
        p.setBrush(clr[i % 4]);
        double x = origin.x() + (i % n) * (size + gap);
        double y = origin.y() + (i / n) * (size + gap);
        p.drawRect(QRectF(x, y, size, size));
    }
}

// Paints icon n in 16x16 units; the caller sets up scaling and antialiasing. Later shapes cover
// earlier ones, so the order within a case matters. The helpers leave their own pen and brush
// behind, so a case must set both again before drawing anything itself after a helper. An unknown
// n paints nothing.
void Paint(QPainter& p, int n)
{
    const QColor aclrSquares[4] = {QColor(220, 50, 40), QColor(60, 170, 60), QColor(50, 100, 220), QColor(240, 200, 40)};
    // Four equal entries because Squares always cycles through four colours.
    const QColor aclrBlue[4] = {QColor(80, 120, 200), QColor(80, 120, 200), QColor(80, 120, 200), QColor(80, 120, 200)};
    switch (n) {
    case ICON_CD:
        Disc(p, QRectF(1, 1, 14, 14));
        break;
    case ICON_SQUARES:
        Squares(p, aclrSquares, 2, 6, 1.5, QPointF(1.25, 1.25));
        break;
    case ICON_PERSON:
        Person(p, QPointF(8, 0.5), 1.0, QColor(60, 100, 190));
        break;
    case ICON_OPENFOLDER: {
        p.setPen(QPen(QColor(130, 100, 20), 0.8));
        p.setBrush(QColor(220, 180, 70));
        // Left open on purpose of the outline: the fill closes along a diagonal from the last
        // point to the first, which gets no stroke and is hidden by the front panel drawn next.
        QPainterPath back;
        back.moveTo(1, 13.5); back.lineTo(1, 3); back.lineTo(5, 3); back.lineTo(6.5, 4.5);
        back.lineTo(12.5, 4.5); back.lineTo(12.5, 7);
        p.drawPath(back);
        QPolygonF front;
        front << QPointF(1, 13.5) << QPointF(4, 7) << QPointF(15.5, 7) << QPointF(12.5, 13.5);
        p.setBrush(clrYellow);
        p.drawPolygon(front);
        break;
    }
    case ICON_PAGESNOTE:
        // The rear page comes first, so the front one, offset by 4 left and 3 down, hides the
        // overlap.
        Page(p, QRectF(5, 0.5, 10, 12));
        Page(p, QRectF(1, 3.5, 10, 12));
        Note(p, QPointF(3, 5.5), 0.8, clrNote);
        break;
    case ICON_TICKPEN:
        p.setPen(QPen(clrOutline, 0.8));
        p.setBrush(clrPaper);
        p.drawRect(QRectF(0.5, 2.5, 11, 11));
        p.setPen(QPen(clrGreen, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF() << QPointF(2.5, 8) << QPointF(5, 10.5) << QPointF(9.5, 4.5));
        Pencil(p, QPointF(8.5, 9), 9);
        break;
    case ICON_SPEAKERARROW:
        Speaker(p, QPointF(0.5, 3.5), 1.0);
        Arrow(p, QPointF(8, 8), QPointF(15, 8), clrGreen, 1.8);
        break;
    case ICON_CIRCULARARROWS: {
        p.setPen(QPen(clrGreen, 1.8, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        QRectF rc(2.5, 2.5, 11, 11);
        // drawArc counts in sixteenths of a degree, counterclockwise from three o'clock. The arcs
        // cover 30 to 170 and 210 to 350 degrees, leaving two gaps of 40 degrees for the
        // arrowheads.
        p.drawArc(rc, 30 * 16, 140 * 16);
        p.drawArc(rc, 210 * 16, 140 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(clrGreen);
        p.drawPolygon(QPolygonF() << QPointF(13.6, 3.5) << QPointF(15.8, 8.3) << QPointF(10.7, 7.6));
        // The first arrowhead turned by half a circle about (8, 8): each point is 16 minus its
        // counterpart, so 13.6, 3.5 becomes 2.4, 12.5. Change both together to keep the icon
        // symmetric.
        p.drawPolygon(QPolygonF() << QPointF(2.4, 12.5) << QPointF(0.2, 7.7) << QPointF(5.3, 8.4));
        break;
    }
    case ICON_ORANGEDOT:
        p.setPen(QPen(QColor(170, 90, 0), 0.8));
        p.setBrush(QColor(250, 150, 30));
        p.drawEllipse(QPointF(8, 8), 3, 3);
        break;
    case ICON_DISKDRIVE:
        p.setPen(QPen(clrOutline, 0.8));
        p.setBrush(QColor(190, 190, 195));
        p.drawRoundedRect(QRectF(0.5, 4.5, 15, 8), 1.5, 1.5);
        p.setBrush(QColor(90, 90, 95));
        p.drawRect(QRectF(3, 7.5, 7, 1.5));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 210, 60));
        p.drawEllipse(QPointF(12.8, 10), 1, 1);
        break;
    case ICON_AZARROW: {
        QFont font("DejaVu Sans");
        // A pixel size is in logical units here, so the letters grow with the device pixel ratio
        // like the shapes do and fit their boxes of 8 units.
        font.setPixelSize(7);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(30, 60, 150));
        p.drawText(QRectF(0, 0, 9, 8), Qt::AlignCenter, "A");
        p.drawText(QRectF(0, 8, 9, 8), Qt::AlignCenter, "Z");
        Arrow(p, QPointF(12.5, 1.5), QPointF(12.5, 14.5), clrOutline, 1.3);
        break;
    }
    case ICON_REDCROSS:
        p.setPen(QPen(QColor(130, 0, 0), 0.8));
        p.setBrush(clrRed);
        p.drawEllipse(QPointF(8, 8), 7, 7);
        p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
        break;
    case ICON_PAGENOTE:
        Page(p, QRectF(2.5, 0.5, 11, 15));
        Note(p, QPointF(5, 3.5), 1.0, clrNote);
        break;
    case ICON_CDEXCLAIM:
        Disc(p, QRectF(0.5, 0.5, 12, 12));
        Exclamation(p, QPointF(8, 8));
        break;
    case ICON_PERSONEXCLAIM:
        Person(p, QPointF(6.5, 0.5), 0.9, QColor(60, 100, 190));
        Exclamation(p, QPointF(8, 8));
        break;
    case ICON_LARGEICONS:
        Squares(p, aclrBlue, 2, 6, 2, QPointF(1, 1));
        break;
    case ICON_SMALLICONS:
        Squares(p, aclrBlue, 3, 3.5, 1.5, QPointF(1.25, 1.25));
        break;
    case ICON_LIST:
        for (int i = 0; i < 4; ++i) {
            p.setPen(QPen(clrOutline, 0.6));
            p.setBrush(QColor(80, 120, 200));
            p.drawRect(QRectF(1.5, 1.5 + i * 3.5, 2.5, 2.5));
            p.setPen(QPen(clrOutline, 1.0));
            // 2.75 is the middle of the first square, 1.5 + 2.5 / 2, which keeps each line level
            // with its square.
            p.drawLine(QPointF(6, 2.75 + i * 3.5), QPointF(14.5, 2.75 + i * 3.5));
        }
        break;
    case ICON_DETAILS:
        p.setPen(QPen(clrOutline, 0.8));
        p.setBrush(clrPaper);
        p.drawRect(QRectF(0.5, 1.5, 15, 13));
        p.setBrush(QColor(200, 200, 205));
        p.drawRect(QRectF(0.5, 1.5, 15, 3));
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(2, 7 + i * 2.7), QPointF(14, 7 + i * 2.7));
        p.drawLine(QPointF(7, 1.5), QPointF(7, 14.5));
        break;
    case ICON_NEWPAGE: {
        Page(p, QRectF(1.5, 2.5, 10, 13));
        p.setPen(QPen(clrYellow.darker(120), 1.0));
        QPointF c(12.5, 3.5);
        // Four rays and their opposites make eight, 45 degrees apart. setAngle turns a line about
        // its first point and keeps its length, so they all start at c and are 3 long.
        for (int i = 0; i < 4; ++i) {
            QLineF ray(c, c + QPointF(3, 0));
            ray.setAngle(i * 45.0);
            QLineF back = ray; back.setAngle(ray.angle() + 180);
            p.drawLine(ray);
            p.drawLine(back);
        }
        break;
    }
    case ICON_PENNANT:
        p.setPen(QPen(QColor(90, 60, 30), 1.2));
        p.drawLine(QPointF(3, 1), QPointF(3, 15.5));
        p.setPen(QPen(QColor(130, 0, 0), 0.7));
        p.setBrush(clrRed);
        p.drawPolygon(QPolygonF() << QPointF(3.5, 1.5) << QPointF(14.5, 5) << QPointF(3.5, 8.5));
        break;
    case ICON_BOOKSSPEAKER: {
        const QColor aclr[3] = {QColor(170, 40, 40), QColor(40, 90, 160), QColor(50, 130, 60)};
        p.setPen(QPen(clrOutline, 0.6));
        for (int i = 0; i < 3; ++i) {
            p.setBrush(aclr[i]);
            // The middle book starts 1 unit lower and is 1 unit shorter, so all three still stand
            // on the same line at y 14.5.
            p.drawRect(QRectF(0.5 + i * 3, 1.5 + (i == 1 ? 1 : 0), 2.5, 13 - (i == 1 ? 1 : 0)));
        }
        Speaker(p, QPointF(9.5, 5.5), 0.85);
        break;
    }
    case ICON_NOTEPAD:
        p.setPen(QPen(clrOutline, 0.8));
        p.setBrush(QColor(255, 250, 200));
        p.drawRect(QRectF(1.5, 2.5, 10, 13));
        p.setBrush(QColor(200, 60, 60));
        p.drawRect(QRectF(1.5, 1, 10, 2));
        p.setPen(QPen(QColor(120, 140, 200), 0.8));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(3, 6 + i * 2.4), QPointF(10, 6 + i * 2.4));
        Pencil(p, QPointF(9, 12), 8);
        break;
    case ICON_NOTEPLAY:
        Note(p, QPointF(1, 2.5), 1.1, clrNote);
        p.setPen(QPen(QColor(0, 90, 0), 0.7));
        p.setBrush(clrGreen);
        p.drawPolygon(QPolygonF() << QPointF(9, 6) << QPointF(15.5, 10) << QPointF(9, 14));
        break;
    case ICON_GLOBENOTE: {
        // Centred up and to the left of the globe's own centre (7.5, 8), which makes the light
        // seem to fall from there.
        QRadialGradient grad(QPointF(6, 6), 8);
        grad.setColorAt(0, QColor(150, 200, 250));
        grad.setColorAt(1, QColor(40, 100, 190));
        p.setPen(QPen(QColor(20, 60, 130), 0.8));
        p.setBrush(grad);
        p.drawEllipse(QPointF(7.5, 8), 6.5, 6.5);
        p.setPen(QPen(QColor(60, 150, 70), 1.6));
        p.drawArc(QRectF(3, 4, 6, 6), 60 * 16, 180 * 16);
        p.setPen(QPen(QColor(230, 240, 255), 0.6));
        // Without this the meridian ellipse would be filled with the gradient and paint over part
        // of the green arc.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(7.5, 8), 2.8, 6.5);
        Note(p, QPointF(9, 4), 0.75, QColor(20, 20, 20));
        break;
    }
    default:
        break;
    }
}

// g_imlIcons is filled under this flag by BuildSharedIconList. Read it through SharedIconList,
// which makes sure that has happened.
std::once_flag g_onceIcons;
CImageList g_imlIcons;

} // namespace

// Returns a transparent picture, not a null one, for an index out of range. The test on the ratio
// is written as a negation so that NaN falls back to 1.0 along with zero and negative values.
QImage PaintSharedIcon(int nIndex, qreal dRatio)
{
    if (!(dRatio > 0))
        dRatio = 1.0;
    // Drawn in 16x16 logical units on a ratio image: crisp at any ratio.
    QImage image(DevicePixelSize(QSize(16, 16), dRatio), QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter is opened: it is what lets Paint work in 16x16 units whatever
    // the real pixel count.
    image.setDevicePixelRatio(dRatio);
    // A new QImage holds undefined pixels, and the icons leave much of their area unpainted.
    image.fill(Qt::transparent);
    if (nIndex < 0 || nIndex >= SHARED_ICON_COUNT)
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    Paint(p, nIndex);
    return image;
}

// Runs its body once; threads arriving meanwhile wait for it to finish. The ratio is read on that
// first run and kept, so a later change of screen does not repaint the list. Icons are added in
// index order, so that list positions match the ICON_ values.
void BuildSharedIconList()
{
    std::call_once(g_onceIcons, [] {
        const qreal dRatio = WantedDevicePixelRatio();
        g_imlIcons = CImageList(QSize(16, 16), Qt::transparent, 0, 4, dRatio);
        for (int i = 0; i < SHARED_ICON_COUNT; ++i)
            g_imlIcons.Add(PaintSharedIcon(i, dRatio));
    });
}

const CImageList& SharedIconList()
{
    BuildSharedIconList();
    return g_imlIcons;
}

// The first call that gets past the null check builds the icons for the whole list; later calls
// just copy one out. The final lookup does no range check of its own and relies on the null image
// to turn away a bad nIndex.
QIcon SharedIconAt(int nIndex)
{
    QImage image = SharedIconList().GetImage(nIndex);
    if (image.isNull())
        return QIcon();
    // 1x and 2x besides the list's own, so a window moved to another
    // screen still finds a sharp one.
    static std::vector<QIcon> s_vecIcons;
    if (s_vecIcons.empty())
        for (int i = 0; i < SHARED_ICON_COUNT; ++i) {
            QIcon icon(QPixmap::fromImage(SharedIconList().GetImage(i)));
            for (qreal dRatio : {1.0, 2.0})
                if (dRatio != SharedIconList().DevicePixelRatio())
                    icon.addPixmap(QPixmap::fromImage(PaintSharedIcon(i, dRatio)));
            s_vecIcons.push_back(icon);
        }
    return s_vecIcons[static_cast<std::size_t>(nIndex)];
}

// Paints an opaque square picture; sizes below 1 become 1, since an empty image could not be
// painted on. For 300 pixels the scale is 2, so the head at (47, 112) is centred on pixel (94,
// 224).
QImage PaintDefaultPicture(int nPixels)
{
    nPixels = std::max(1, nPixels);
    QImage image(nPixels, nPixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 150x150 grid, scaled to the size asked for.
    p.scale(nPixels / 150.0, nPixels / 150.0);
    const QColor clrGrey(212, 212, 212);
    // Two beamed quavers.
    p.setPen(Qt::NoPen);
    p.setBrush(clrGrey);
    // Restores the painter after each head, so the tilt does not carry over to the other head or
    // the stems.
    auto head = [&](QPointF c) {
        p.save();
        p.translate(c);
        p.rotate(-22);
        p.drawEllipse(QPointF(0, 0), 15, 10.5);
        p.restore();
    };
    head(QPointF(47, 112));
    head(QPointF(105, 100));
    p.setPen(QPen(clrGrey, 6, Qt::SolidLine, Qt::FlatCap));
    // The stems are 6 wide, so their outer edges lie at 56.5 and 120.5, exactly the ends of the
    // beam below. Move stems and beam together. The beam also covers the flat stem tops, and as
    // all parts share one opaque grey the overlaps do not show.
    p.drawLine(QPointF(59.5, 109), QPointF(59.5, 38));
    p.drawLine(QPointF(117.5, 97), QPointF(117.5, 26));
    p.setPen(Qt::NoPen);
    QPolygonF beam;
    beam << QPointF(56.5, 38) << QPointF(120.5, 24) << QPointF(120.5, 41) << QPointF(56.5, 55);
    p.drawPolygon(beam);
    return image;
}

// The vector is built on the first call, when C++ guarantees a single initialisation even with
// several threads, and lives until the program ends, so the reference can be kept. Positions match
// the shared icon indexes.
const std::vector<QIcon>& SharedIcons()
{
    static std::vector<QIcon> s_vecIcons = [] {
        std::vector<QIcon> vec;
        for (int i = 0; i < SHARED_ICON_COUNT; ++i)
            vec.push_back(SharedIconAt(i));
        return vec;
    }();
    return s_vecIcons;
}
