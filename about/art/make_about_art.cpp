// Draws the About dialog's logo (250 x 50 and its 500 x 100 twin for HiDPI screens) and the
// dialog's icon at the usual icon sizes. The results are committed in about/images/; run this
// only to change the artwork:
//
//   cmake --build <build> --target lumetra_about_art
//   QT_QPA_PLATFORM=offscreen <build>/lumetra_about_art about/images
//
// Everything is drawn as vectors on a 250 x 50 (or 64 x 64) canvas and scaled, so both logo
// sizes are sharp. The lettering uses DejaVu Sans (Debian: fonts-dejavu-core).
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

const QColor kNavy(0x0b, 0x23, 0x3f);
const QColor kDeepBlue(0x12, 0x4a, 0x78);
const QColor kAmber(0xf5, 0xa6, 0x23);
const QColor kAmberLight(0xff, 0xd5, 0x73);
const QColor kAmberDark(0xc7, 0x76, 0x0c);

// The mark: a database drum of three discs, lit from its upper left by a ray of light. Drawn
// into box, which should be about 5:6 (width:height).
void drawMark(QPainter &p, const QRectF &box)
{
    const qreal w = box.width();
    const qreal h = box.height();
    const qreal ry = h * 0.13;    // half height of a disc's elliptic top
    const qreal left = box.left();
    const qreal top = box.top() + ry;
    const qreal band = (h - 2 * ry) / 3.0;

    QLinearGradient side(left, 0, left + w, 0);
    side.setColorAt(0.0, kAmberLight);
    side.setColorAt(0.45, kAmber);
    side.setColorAt(1.0, kAmberDark);

    // Bottom disc first so that each upper one overlaps the one below.
    for (int i = 2; i >= 0; --i) {
        const qreal y = top + i * band;
        QPainterPath body;
        body.moveTo(left, y);
        body.lineTo(left, y + band * 0.78);
        body.arcTo(QRectF(left, y + band * 0.78 - ry, w, 2 * ry), 180, 180);
        body.lineTo(left + w, y);
        body.arcTo(QRectF(left, y - ry, w, 2 * ry), 0, -180);
        body.closeSubpath();
        p.setPen(QPen(kAmberDark.darker(130), w * 0.035));
        p.setBrush(side);
        p.drawPath(body);
    }

    // The top face, lit.
    QRadialGradient face(QPointF(left + w * 0.35, top - ry * 0.3), w * 0.7);
    face.setColorAt(0.0, QColor(0xff, 0xf4, 0xd6));
    face.setColorAt(1.0, kAmberLight);
    p.setBrush(face);
    p.drawEllipse(QRectF(left, top - ry, w, 2 * ry));

    // A soft glow and a four-pointed spark above the drum: the light the name speaks of.
    const QPointF spark(left + w * 0.86, box.top() + h * 0.02);
    QRadialGradient glow(spark, w * 0.55);
    glow.setColorAt(0.0, QColor(255, 255, 255, 150));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(spark, w * 0.55, w * 0.55);

    const qreal r = w * 0.26;
    const qreal k = r * 0.18;
    QPainterPath star;
    star.moveTo(spark.x(), spark.y() - r);
    star.quadTo(spark.x() + k, spark.y() - k, spark.x() + r, spark.y());
    star.quadTo(spark.x() + k, spark.y() + k, spark.x(), spark.y() + r);
    star.quadTo(spark.x() - k, spark.y() + k, spark.x() - r, spark.y());
    star.quadTo(spark.x() - k, spark.y() - k, spark.x(), spark.y() - r);
    p.setBrush(Qt::white);
    p.drawPath(star);
}

QFont font(qreal pixelSize, int weight)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(QFont::Weight(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// The logo on a 250 x 50 canvas, scaled by factor.
QImage drawLogo(int factor)
{
    QImage img(250 * factor, 50 * factor, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    p.scale(factor, factor);

    QLinearGradient bg(0, 0, 250, 50);
    bg.setColorAt(0.0, kNavy);
    bg.setColorAt(1.0, kDeepBlue);
    p.fillRect(QRectF(0, 0, 250, 50), bg);

    // Faint rays fanning out from the mark give the banner depth without stealing the eye.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        QPainterPath ray;
        ray.moveTo(30, 8);
        ray.lineTo(250, -20 + i * 22);
        ray.lineTo(250, -12 + i * 22);
        ray.closeSubpath();
        p.setBrush(QColor(255, 255, 255, 10));
        p.drawPath(ray);
    }

    drawMark(p, QRectF(11, 9, 28, 34));

    p.setPen(Qt::white);
    p.setFont(font(25, QFont::Bold));
    p.drawText(QPointF(50, 29), QStringLiteral("Lumetra"));

    p.setPen(QColor(0xa9, 0xc8, 0xe8));
    p.setFont(font(9.5, QFont::Normal));
    p.drawText(QPointF(51.5, 42.5), QStringLiteral("Access database viewer"));

    // The version in an amber badge at the right.
    const QRectF badge(196, 14, 42, 21);
    QLinearGradient fill(badge.topLeft(), badge.bottomLeft());
    fill.setColorAt(0.0, kAmberLight);
    fill.setColorAt(1.0, kAmber);
    p.setBrush(fill);
    p.setPen(QPen(kAmberDark, 0.8));
    p.drawRoundedRect(badge, 5, 5);
    p.setPen(kNavy);
    p.setFont(font(14, QFont::Bold));
    p.drawText(badge, Qt::AlignCenter, QStringLiteral("1.0"));
    return img;
}

// The icon: the mark on a rounded navy tile, drawn on a 64 x 64 canvas scaled to size.
QImage drawIcon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.scale(size / 64.0, size / 64.0);

    QLinearGradient bg(0, 0, 64, 64);
    bg.setColorAt(0.0, kDeepBlue);
    bg.setColorAt(1.0, kNavy);
    p.setBrush(bg);
    p.setPen(QPen(kNavy.darker(150), 1.5));
    p.drawRoundedRect(QRectF(1.5, 1.5, 61, 61), 12, 12);
    // The spark's glow stays on the tile.
    QPainterPath tile;
    tile.addRoundedRect(QRectF(2.5, 2.5, 59, 59), 11, 11);
    p.setClipPath(tile);
    drawMark(p, QRectF(15, 12, 34, 41));
    return img;
}

bool save(const QImage &img, const QString &path, const char *format, int quality)
{
    if (img.save(path, format, quality))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = save(drawLogo(1), out.filePath("lumetra-logo.jpg"), "JPEG", 95);
    ok = save(drawLogo(2), out.filePath("lumetra-logo@2x.jpg"), "JPEG", 95) && ok;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        ok = save(drawIcon(size), out.filePath(QStringLiteral("lumetra-%1.png").arg(size)), "PNG", -1) && ok;
    return ok ? 0 : 1;
}
