/*
 * Shows one of two files, picked at each paint by the device pixel ratio, and emits clicked() when
 * a left press and its release both fall inside.
 */
#include "about/LogoImage.h"

#include <QMouseEvent>
#include <QPainter>

TLogoImage::TLogoImage(const QString &normalFile, const QString &doubledFile, QWidget *parent)
    : QWidget(parent)
    , normal_(normalFile)
    , doubled_(doubledFile)
{
    // At ratio 2 a 500 x 100 picture measures 250 x 50 logical pixels.
    doubled_.setDevicePixelRatio(2.0);
    setFixedSize(normal_.size());
    setCursor(Qt::PointingHandCursor);
}

QPixmap TLogoImage::currentPixmap() const
{
    // A doubled file that failed to load is null, so the normal picture then serves every ratio.
    return devicePixelRatioF() > 1.0 && !doubled_.isNull() ? doubled_ : normal_;
}

void TLogoImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Only at ratios between 1 and 2 (or above 2) is the picture scaled; smooth it then.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), currentPixmap());
}

void TLogoImage::mousePressEvent(QMouseEvent *event)
{
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void TLogoImage::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click)
        emit clicked();
}
