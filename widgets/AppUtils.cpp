#include "widgets/AppUtils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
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

void ErrorBox(const QString &text)
{
    QMessageBox::critical(QApplication::activeWindow(), QObject::tr("Error"), text);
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
    QMessageBox::critical(QApplication::activeWindow(), ApplicationTitle, text);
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
