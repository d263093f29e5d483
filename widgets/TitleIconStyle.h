// The application's style, with the images of sub-window title bars made once: Qt's styles make
// them anew for the system menu of every sub-window (decoding image data each time), which costs
// more than the rest of a table window's frame when a database of hundreds of tables opens.
// Everything else is the style's own.
#pragma once

#include <QHash>
#include <QIcon>
#include <QProxyStyle>

class TitleIconStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The style named key (a QStyleFactory key), its title-bar images kept.
    explicit TitleIconStyle(const QString &key);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

    // Makes it the application's style, around the style the application has; nothing when that
    // style cannot be made again by its name.
    static void install();

private:
    // By image and by the palette it was drawn for (a style may draw them in its colours).
    mutable QHash<std::pair<int, qint64>, QIcon> icons_;
};
