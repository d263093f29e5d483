// A picture of a fixed size that answers a click, painted from a second picture of twice the
// size on HiDPI screens so that it stays sharp.
#pragma once

#include <QPixmap>
#include <QWidget>

class TLogoImage : public QWidget {
    Q_OBJECT
public:
    // normalFile is shown at its own size; doubledFile, twice as large, stands in for it where
    // a logical pixel is more than one device pixel.
    TLogoImage(const QString &normalFile, const QString &doubledFile, QWidget *parent = nullptr);

    // The picture painted at the widget's current device pixel ratio.
    QPixmap currentPixmap() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPixmap normal_;
    QPixmap doubled_;
    bool pressed_ = false;
};
