#include "export/ExportFiles.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>

namespace ExportFiles {

ExportError::ExportError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

ExportStopped::ExportStopped()
    : std::runtime_error("The export was stopped.")
{
}

void Events::setStatus(const QString &text) const
{
    if (status)
        status(text);
}

void Events::processMessages(bool force) const
{
    if (pump)
        pump(force);
}

void Events::checkStop() const
{
    if (stopRequested && stopRequested())
        throw ExportStopped();
}

QDateTime Events::currentTime() const
{
    return now ? now() : QDateTime::currentDateTime();
}

QString FolderPrefix(const QString &folder)
{
    return folder.endsWith('/') ? folder : folder + '/';
}

bool IsPlainName(const QString &tableName)
{
    if (tableName.isEmpty() || tableName == "." || tableName == "..")
        return false;
    for (QChar c : tableName)
        if (c == '/' || c == '\\' || c == QChar(0))
            return false;
    return true;
}

void CheckTableName(const QString &tableName, const QString &path)
{
    if (!IsPlainName(tableName))
        throw ExportError("Cannot create file \"" + path + "\": the table name \"" + tableName
                          + "\" cannot be used as a file name.");
}

void SaveFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Writing in place when the folder forbids a temporary file would give up the one promise
    // this function makes: an existing file survives a failed write.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw ExportError("Cannot create file \"" + path + "\": " + file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw ExportError("Cannot write file \"" + path + "\": " + reason);
    }
    if (!file.commit())
        throw ExportError("Cannot write file \"" + path + "\": " + file.errorString());
}

bool CopyFile(const QString &source, const QString &target, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = "Cannot copy \"" + source + "\": " + in.errorString();
        return false;
    }
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        if (error)
            *error = "Cannot copy \"" + source + "\": " + in.errorString();
        return false;
    }
    try {
        SaveFile(target, bytes);
    } catch (const ExportError &e) {
        if (error)
            *error = e.message();
        return false;
    }
    return true;
}

QString TimeStamp(const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() == QTime(0, 0))
        return date;
    return date + ' ' + locale.toString(when.time(), QLocale::LongFormat);
}

void Lines::add(const QString &line)
{
    bytes_ += line.toUtf8();
    bytes_ += "\r\n";
}

void Lines::add(const char *line)
{
    bytes_ += line;
    bytes_ += "\r\n";
}

} // namespace ExportFiles
