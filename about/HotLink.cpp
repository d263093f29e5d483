#include "about/HotLink.h"

#include "widgets/AppUtils.h"

#include <QEnterEvent>
#include <QMouseEvent>

THotLink::THotLink(const QString &text, const QString &url, QWidget *parent)
    : QLabel(text, parent)
    , url_(url)
{
    // The text is shown as it is, never read as markup.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setToolTip(url);
    // The palette's link colour is blue in the light palettes and stays readable in dark ones.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Link));
    setPalette(pal);
}

void THotLink::setUnderlined(bool underlined)
{
    QFont f = font();
    f.setUnderline(underlined);
    setFont(f);
}

void THotLink::enterEvent(QEnterEvent *event)
{
    setUnderlined(true);
    QLabel::enterEvent(event);
}

void THotLink::leaveEvent(QEvent *event)
{
    setUnderlined(false);
    QLabel::leaveEvent(event);
}

void THotLink::mousePressEvent(QMouseEvent *event)
{
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void THotLink::mouseReleaseEvent(QMouseEvent *event)
{
    // Like a button: the press and the release both on the link, so that a press dragged away
    // opens nothing.
    const bool open = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (open)
        AppUtils::ShellOpen(url_);
}
