/*
 * Draws the program's images with plain painter calls on a 24 by 24 canvas and wraps them in an
 * icon engine that scales the canvas to the rectangle asked for. icon() gives a QIcon a new engine
 * that holds just the id. A request for a pixmap is answered from the application-wide
 * QPixmapCache, or else painted through paint() and paintIcon() and put there. The shape helpers
 * leave their pen and brush set on the painter, so the order of calls within an image matters, and
 * paint() restores the caller's state at the end.
 */
#include "widgets/Icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

namespace Icons {

namespace {

const QColor kInk(0x33, 0x3d, 0x4a);
const QColor kBlue(0x2f, 0x6f, 0xbf);
const QColor kLightBlue(0xd7, 0xe6, 0xf7);
const QColor kFolder(0xf2, 0xc1, 0x4e);
const QColor kFolderDark(0xc8, 0x93, 0x1c);
const QColor kRed(0xc8, 0x3a, 0x3a);
const QColor kGreen(0x2e, 0x8b, 0x57);
const QColor kPaper(0xfb, 0xfb, 0xf8);

// The width is in canvas units and is scaled with the shapes: 1.4 becomes 2.8 pixels in a 48 x 48
// image.
QPen pen(const QColor &color, qreal width = 1.4)
{
    QPen p(color, width);
    p.setJoinStyle(Qt::RoundJoin);
    p.setCapStyle(Qt::RoundCap);
    return p;
}

void drawFolder(QPainter &p)
{
    QPainterPath back;
    back.moveTo(2.5, 6);
    back.lineTo(9, 6);
    back.lineTo(11, 8);
    back.lineTo(21.5, 8);
    back.lineTo(21.5, 19.5);
    back.lineTo(2.5, 19.5);
    back.closeSubpath();
    p.setPen(pen(kFolderDark));
    p.setBrush(kFolder.darker(110));
    p.drawPath(back);
    QPainterPath front;
    front.moveTo(2.5, 19.5);
    front.lineTo(5, 11);
    front.lineTo(23, 11);
    front.lineTo(21.5, 19.5);
    front.closeSubpath();
    p.setBrush(kFolder);
    p.drawPath(front);
}

void drawPage(QPainter &p, const QRectF &r)
{
    QPainterPath page;
    page.moveTo(r.left(), r.top());
    // The top right corner is cut by 4 units, so r must be wider and higher than that.
    page.lineTo(r.right() - 4, r.top());
    page.lineTo(r.right(), r.top() + 4);
    page.lineTo(r.right(), r.bottom());
    page.lineTo(r.left(), r.bottom());
    page.closeSubpath();
    p.setPen(pen(kInk, 1.2));
    p.setBrush(kPaper);
    p.drawPath(page);
}

void drawWindow(QPainter &p, const QRectF &r)
{
    p.setPen(pen(kInk, 1.2));
    p.setBrush(kPaper);
    p.drawRect(r);
    p.setBrush(kBlue);
    p.drawRect(QRectF(r.left(), r.top(), r.width(), 3));
}

void drawMagnifier(QPainter &p, QPointF centre, qreal radius)
{
    p.setPen(pen(kInk, 2.2));
    // The handle goes first, so that the lens covers its inner end. It starts on the rim, as 0.7
    // of the radius both ways is about 0.99 of it along the diagonal.
    p.drawLine(centre + QPointF(radius * 0.7, radius * 0.7), centre + QPointF(radius * 1.9, radius * 1.9));
    p.setPen(pen(kInk, 1.6));
    p.setBrush(kLightBlue);
    p.drawEllipse(centre, radius, radius);
}

void drawCross(QPainter &p, QPointF centre, qreal size, const QColor &color)
{
    p.setPen(pen(color, 2.4));
    p.drawLine(centre + QPointF(-size, -size), centre + QPointF(size, size));
    p.drawLine(centre + QPointF(-size, size), centre + QPointF(size, -size));
}

void drawDatabase(QPainter &p, const QRectF &r, const QColor &body)
{
    const qreal capH = r.height() / 4;
    p.setPen(pen(kInk, 1.2));
    p.setBrush(body);
    QPainterPath cyl;
    cyl.moveTo(r.left(), r.top() + capH / 2);
    cyl.lineTo(r.left(), r.bottom() - capH / 2);
    // Angles run counter-clockwise from the right, so this goes from the left edge through the
    // bottom to the right edge. The top of the path stays open; the ellipse drawn afterwards
    // covers it.
    cyl.arcTo(QRectF(r.left(), r.bottom() - capH, r.width(), capH), 180, 180);
    cyl.lineTo(r.right(), r.top() + capH / 2);
    p.drawPath(cyl);
    p.setBrush(body.lighter(125));
    p.drawEllipse(QRectF(r.left(), r.top(), r.width(), capH));
    p.setBrush(Qt::NoBrush);
    for (int band = 1; band <= 2; ++band) {
        // The bands divide the side into thirds. For a height of 18 from y = 3, capH is 4.5 and
        // the arcs lie at 7.5 and 12; a third step would give 16.5, the bottom cap itself.
        const qreal y = r.top() + band * (r.height() - capH) / 3;
        p.drawArc(QRectF(r.left(), y, r.width(), capH), 180 * 16, 180 * 16);
    }
}

void drawCircleSymbol(QPainter &p, const QColor &fill, const QString &symbol)
{
    p.setPen(pen(fill.darker(130), 1.2));
    p.setBrush(fill);
    p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
    QFont font("DejaVu Sans");
    font.setBold(true);
    // A pixel size counts in canvas units and so scales with the circle; a point size would also
    // depend on the device's resolution.
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(2.5, 2.5, 19, 19), Qt::AlignCenter, symbol);
}

// Draws one image on a 24 x 24 canvas.
void paintIcon(QPainter &p, Id id)
{
    // There is no default: an Id without a case leaves the canvas empty.
    switch (id) {
    case Id::Open:
        drawFolder(p);
        p.setPen(pen(kGreen, 2));
        p.drawLine(QPointF(16, 2), QPointF(16, 7));
        p.drawLine(QPointF(13.5, 4.5), QPointF(16, 2));
        p.drawLine(QPointF(18.5, 4.5), QPointF(16, 2));
        break;
    case Id::Close:
        drawDatabase(p, QRectF(3, 3, 14, 18), kLightBlue);
        drawCross(p, QPointF(18, 17), 3.5, kRed);
        break;
    case Id::Search:
        drawPage(p, QRectF(3, 2.5, 13, 17));
        drawMagnifier(p, QPointF(13, 12), 4.5);
        break;
    case Id::ExportHtml: {
        drawPage(p, QRectF(4, 2.5, 16, 19));
        p.setPen(pen(kBlue, 1.8));
        p.drawPolyline(QPolygonF({QPointF(10, 9), QPointF(7, 12), QPointF(10, 15)}));
        p.drawPolyline(QPolygonF({QPointF(14, 9), QPointF(17, 12), QPointF(14, 15)}));
        break;
    }
    case Id::ExportCsv: {
        drawPage(p, QRectF(4, 2.5, 16, 19));
        p.setPen(pen(kGreen, 1.2));
        for (int row = 0; row < 4; ++row)
            p.drawLine(QPointF(7, 8 + row * 3.2), QPointF(17, 8 + row * 3.2));
        p.drawLine(QPointF(11, 7), QPointF(11, 18));
        p.drawLine(QPointF(14.5, 7), QPointF(14.5, 18));
        break;
    }
    case Id::Exit:
        p.setPen(pen(kInk, 1.4));
        p.setBrush(kPaper);
        p.drawRect(QRectF(3, 3, 11, 18));
        p.setPen(pen(kRed, 2));
        p.drawLine(QPointF(9, 12), QPointF(21, 12));
        p.drawPolyline(QPolygonF({QPointF(17.5, 8.5), QPointF(21, 12), QPointF(17.5, 15.5)}));
        break;
    case Id::Cascade:
        // Back to front: each later window covers part of the one before it.
        drawWindow(p, QRectF(2.5, 2.5, 12, 10));
        drawWindow(p, QRectF(6, 6.5, 12, 10));
        drawWindow(p, QRectF(9.5, 10.5, 12, 10));
        break;
    case Id::TileHorizontal:
        drawWindow(p, QRectF(2.5, 3, 19, 8));
        drawWindow(p, QRectF(2.5, 13, 19, 8));
        break;
    case Id::TileVertical:
        drawWindow(p, QRectF(2.5, 3, 8.5, 18));
        drawWindow(p, QRectF(13, 3, 8.5, 18));
        break;
    case Id::MinimizeAll:
        drawWindow(p, QRectF(2.5, 3, 19, 12));
        p.setPen(pen(kInk, 2));
        p.drawLine(QPointF(5, 20), QPointF(11, 20));
        p.drawLine(QPointF(13, 20), QPointF(19, 20));
        break;
    case Id::Help:
        drawCircleSymbol(p, kBlue, "?");
        break;
    case Id::About:
        drawCircleSymbol(p, kGreen, "i");
        break;
    case Id::Bug: {
        p.setPen(pen(kInk, 1.3));
        // The leg pairs cross at y = 10, 13.5 and 17. The body is painted over the crossings, so
        // that just the ends stick out.
        for (int leg = 0; leg < 3; ++leg) {
            const qreal y = 10 + leg * 3.5;
            p.drawLine(QPointF(5, y - 1.5), QPointF(19, y + 1.5));
            p.drawLine(QPointF(5, y + 1.5), QPointF(19, y - 1.5));
        }
        p.drawLine(QPointF(10, 5), QPointF(8, 2.5));
        p.drawLine(QPointF(14, 5), QPointF(16, 2.5));
        p.setBrush(kRed);
        p.drawEllipse(QRectF(7.5, 7, 9, 14));
        p.setBrush(kInk);
        p.drawEllipse(QRectF(9, 4, 6, 5));
        p.drawLine(QPointF(12, 9), QPointF(12, 21));
        break;
    }
    case Id::Table: {
        drawWindow(p, QRectF(2.5, 3.5, 19, 17));
        p.setPen(pen(kInk.lighter(160), 1));
        // The lines lie at y = 10, 13.5 and 17, evenly spaced between the title bar's lower edge
        // at 6.5 and the frame's at 20.5.
        for (int row = 1; row < 4; ++row)
            p.drawLine(QPointF(2.5, 6.5 + row * 3.5), QPointF(21.5, 6.5 + row * 3.5));
        p.drawLine(QPointF(9, 6.5), QPointF(9, 20.5));
        p.drawLine(QPointF(15, 6.5), QPointF(15, 20.5));
        break;
    }
    }
}

// Paints at whatever size and device pixel ratio is asked, so no image is ever scaled up.
class PaintedIconEngine : public QIconEngine {
public:
    explicit PaintedIconEngine(Id id)
        : id_(id)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // Scaling comes after the move, so that the corner stays in the caller's units. The two
        // axes scale apart, and a rectangle that is not square stretches the image. The divisor is
        // a floating-point number because 16 / 24 in integers would be 0.
        painter->scale(rect.width() / 24.0, rect.height() / 24.0);
        // The opacity applies to each shape as it is drawn, so overlapping shapes show through one
        // another in a disabled image.
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.35);
        paintIcon(*painter, id_);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The key holds whatever changes the picture; the state is left out because paint()
        // ignores it. Search at 16 x 16, normal mode and scale 2 ends in "2-16x16-0-2". A new
        // input to the drawing must be added here, or stale images come back.
        const QString key = QString("lumetra-icon-%1-%2x%3-%4-%5")
                                .arg(int(id_))
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(mode))
                                .arg(scale);
        QPixmap cached;
        if (QPixmapCache::find(key, &cached))
            return cached;
        QPixmap pm(size * scale);
        // Set before the painter opens, so that painting uses logical units: a size of 16 x 16 at
        // scale 2 has 32 x 32 pixels but is still painted into a 16 x 16 rectangle.
        pm.setDevicePixelRatio(scale);
        // A new pixmap's content is undefined until it is filled.
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        // The painter must let go of the pixmap before it is copied into the cache.
        painter.end();
        QPixmapCache::insert(key, pm);
        return pm;
    }

    QIconEngine *clone() const override { return new PaintedIconEngine(id_); }

private:
    Id id_;
};

} // namespace

QIcon icon(Id id)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new PaintedIconEngine(id));
}

} // namespace Icons
