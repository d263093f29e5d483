#include "widgets/AppUtils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QToolTip>
#include <QUrl>

namespace AppUtils {

namespace {
ShellOpener &shellOpener()
{
    static ShellOpener opener;
    return opener;
}
} // namespace

QString AppDir()
{
    QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty())
        dir = QDir::currentPath();
    return dir.endsWith('/') ? dir : dir + '/';
}

namespace {

void showError(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void ErrorBox(const QString &text)
{
    showError(QObject::tr("Error"), text);
}

void ShellOpen(const QString &target)
{
    if (shellOpener()) {
        shellOpener()(target);
        return;
    }
    // A local path goes through fromLocalFile so that blanks, "#" and "?" stay part of the name.
    const bool isAddress = QUrl(target, QUrl::StrictMode).isValid() && !QUrl(target).scheme().isEmpty()
                           && QUrl(target).scheme().size() > 1;
    QDesktopServices::openUrl(isAddress ? QUrl(target) : QUrl::fromLocalFile(target));
}

void SetShellOpener(ShellOpener opener)
{
    shellOpener() = std::move(opener);
}

void ShowDefaultError(const QString &text)
{
    showError(ApplicationTitle, text);
}

QString PlainToolTip(const QString &text, qsizetype maxLength)
{
    if (text.isEmpty())
        return {};
    QString shown = text.left(maxLength);
    shown.replace("\r\n", "\n").replace('\r', '\n');
    // Escaped rich text, so that nothing in the text is markup. A text whose lines fit keeps
    // them as they are; a longer one wraps at about 80 characters (the width the toolkit gives
    // a wrapped tip), rather than running one line off the screen.
    const QFontMetrics metrics(QToolTip::font());
    int widest = 0;
    for (const QString &line : shown.split('\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const char *whiteSpace = widest <= metrics.averageCharWidth() * 80 ? "pre" : "pre-wrap";
    return QString("<p style=\"white-space:%1\">").arg(whiteSpace) + shown.toHtmlEscaped().replace('\n', "<br>")
           + "</p>";
}

void Guarded(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        ShowDefaultError(QString::fromUtf8(e.what()));
    }
}

} // namespace AppUtils
