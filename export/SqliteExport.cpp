/*
 * Copies an open database into a single SQLite file that takes its final name only as the last
 * step. Write checks the target, opens the source, lets copyDatabase fill the handle owned by
 * TemporaryCopy while passing on progress and stop requests, and then calls commit. An exception
 * from the copy or from commit unwinds through the destructor, which deletes the temporary file
 * and leaves the target name untouched.
 */
#include "export/SqliteExport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SqliteExport {

using DatabaseAccess::sqlitecopy::Report;

namespace {

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The copy's file while it is written: made in the target's folder with O_EXCL and O_NOFOLLOW
// under a random name, opened by SQLite with SQLITE_OPEN_NOFOLLOW, and renamed onto the target
// only once complete (without replacing an entry that appeared meanwhile, unless overwriting).
// Removed when anything fails or the export stops.
class TemporaryCopy {
public:
    explicit TemporaryCopy(const QString &path) : path_(path)
    {
        const qsizetype slash = path.lastIndexOf('/');
        // "copy.db" gives the folder ".", "/copy.db" gives "/" and "/tmp/copy.db" gives "/tmp".
        folder_ = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash).toLocal8Bit();
        name_ = path.mid(slash + 1).toLocal8Bit();
        dir_ = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir_ < 0)
            fail("Cannot create file", errno);
        fd_ = ExportFiles::CreateTemporary(dir_, name_, O_RDWR, temp_);
        if (fd_ < 0)
            fail("Cannot create file", errno);
        const QByteArray full = folder_ + "/" + temp_;
        sqlite3 *db = nullptr;
        // Without SQLITE_OPEN_CREATE, SQLite can only open the file just made, not create another.
        const int rc = sqlite3_open_v2(full.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
        db_ = db;
        if (rc != SQLITE_OK)
            throw ExportFiles::ExportError("Cannot create file \"" + path_ + "\": " + QString::fromUtf8(sqlite3_errmsg(db)));
    }

    // commit clears db_ and fd_ as it closes them, so nothing is closed twice here. The folder
    // goes last because unlinkat works relative to it.
    ~TemporaryCopy()
    {
        if (db_)
            sqlite3_close(db_);
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_ && !temp_.isEmpty() && dir_ >= 0)
            ::unlinkat(dir_, temp_.constData(), 0);
        if (dir_ >= 0)
            ::close(dir_);
    }

    sqlite3 *db() const { return db_; }

    void commit(bool overwrite)
    {
        // sqlite3_close refuses while statements are unfinalized, which counts as a failed write.
        // Its result is no errno value, so EIO supplies the reason text.
        if (sqlite3_close(db_) != SQLITE_OK)
            fail("Cannot write file", EIO);
        db_ = nullptr;
        // The data must reach the disk before the rename, or a crash could leave the target name
        // on an incomplete file.
        if (::fdatasync(fd_) != 0)
            fail("Cannot write file", errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            fail("Cannot write file", errno);
        // RENAME_NOREPLACE checks and renames in one step, so an entry made since the check in
        // Write gives EEXIST and the same message.
        const int rc = overwrite ? ::renameat(dir_, temp_.constData(), dir_, name_.constData())
                                 : ::renameat2(dir_, temp_.constData(), dir_, name_.constData(), RENAME_NOREPLACE);
        if (rc != 0) {
            if (errno == EEXIST)
                throw ExportFiles::ExportError(ExistsText(path_));
            fail("Cannot write file", errno);
        }
        committed_ = true;
    }

private:
    [[noreturn]] void fail(const char *what, int error)
    {
        throw ExportFiles::ExportError(QString(what) + " \"" + path_ + "\": " + reasonOf(error));
    }

    QString path_;
    QByteArray folder_, name_, temp_;
    int dir_ = -1, fd_ = -1;
    sqlite3 *db_ = nullptr;
    bool committed_ = false;
};

} // namespace

QString ExistsText(const QString &path)
{
    return "The file \"" + path + "\" exists.";
}

QString SuccessStatus(const QString &path, const Report &report)
{
    // Views copied as tables count as views: 3 views and 2 viewsAsTables show as 5.
    return QString("Database exported to \"%1\": %2 tables, %3 views.")
        .arg(path)
        .arg(report.tables)
        .arg(report.views + report.viewsAsTables);
}

Report Write(DatabaseAccess::TADOConnection &connection, const QString &path, bool overwrite,
             const ExportFiles::Events &events)
{
    if (!overwrite && ExportFiles::Exists(path))
        throw ExportFiles::ExportError(ExistsText(path));
    // Opened before the temporary file is made, so a source that fails to open leaves no file
    // behind.
    connection.Open();
    TemporaryCopy copy(path);
    DatabaseAccess::sqlitecopy::Events copyEvents;
    copyEvents.progress = [&](const std::string &object, int index, int count, std::int64_t done, std::int64_t total) {
        const QString name = ExportFiles::FromUtf8(object);
        if (done == 0 && events.tableStarted)
            events.tableStarted(index, count, name);
        if (events.progress)
            events.progress(index, count, name, done, total);
        // With a total of 500, the calls at 0 and 500 force event processing and the one at 250
        // does not.
        events.processMessages(done == 0 || done == total);
    };
    copyEvents.stopRequested = [&] { return events.stopRequested && events.stopRequested(); };
    Report report;
    // Engine errors from reading the source pass through unchanged.
    try {
        report = DatabaseAccess::sqlitecopy::copyDatabase(connection, copy.db(), copyEvents);
    } catch (const DatabaseAccess::sqlitecopy::Stopped &) {
        throw ExportFiles::ExportStopped();
    } catch (const DatabaseAccess::sqlitecopy::WriteError &e) {
        throw ExportFiles::ExportError("Cannot write file \"" + path + "\": " + QString::fromUtf8(e.what()));
    }
    copy.commit(overwrite);
    return report;
}

} // namespace SqliteExport
