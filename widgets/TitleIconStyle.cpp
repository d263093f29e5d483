/*
 * Puts a proxy around a style newly made by name and remembers the icons it returns for the
 * title-bar images. Requests for other images, or with an option, go straight to the base style. A
 * changed palette has another cache key, so its icons are made afresh.
 */
#include "widgets/TitleIconStyle.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

TitleIconStyle::TitleIconStyle(const QString &key) : QProxyStyle(key) {}

QIcon TitleIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    switch (standardIcon) {
    case SP_TitleBarMenuButton:
    case SP_TitleBarMinButton:
    case SP_TitleBarMaxButton:
    case SP_TitleBarCloseButton:
    case SP_TitleBarNormalButton:
    case SP_TitleBarShadeButton:
    case SP_TitleBarUnshadeButton:
    case SP_TitleBarContextHelpButton:
        break;
    default:
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
    // An image asked for with options of its own is made for them.
    if (option)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    const std::pair<int, qint64> key(int(standardIcon), palette.cacheKey());
    auto it = icons_.constFind(key);
    if (it == icons_.constEnd())
        it = icons_.insert(key, QProxyStyle::standardIcon(standardIcon, option, widget));
    return *it;
}

void TitleIconStyle::install()
{
    const QString key = QApplication::style()->name();
    // A second call ends here, so proxies do not nest.
    if (key.isEmpty() || qobject_cast<TitleIconStyle *>(QApplication::style()))
        return;
    if (!QStyleFactory::keys().contains(key, Qt::CaseInsensitive))
        return;
    // setStyle() deletes the style it replaces, hence a proxy built from the name and not around
    // the live object.
    QApplication::setStyle(new TitleIconStyle(key));
}
