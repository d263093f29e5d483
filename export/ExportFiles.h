// What the HTML and the CSV export share: where their files go, how a file is written, the
// events an export reports while it runs, and the time stamp of the pages.
//
// Window-free: QtCore only, so that the main window's commands and the command line run the
// same code.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace ExportFiles {

// A file of the export could not be made. what() names the file and the reason, in UTF-8.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The export was asked to stop (the database is closing, the program is ending, Ctrl+C).
// Files finished before stay; the one being built is dropped, never written in part.
class ExportStopped : public std::runtime_error {
public:
    ExportStopped();
};

// What an export tells the code that runs it. Every member may be left empty.
struct Events {
    // A status text, exactly as the main window's status bar shows it.
    std::function<void(const QString &text)> status;
    // A table's file is begun: table is 0-based.
    std::function<void(int table, int tableCount, const QString &name)> tableStarted;
    // Where one file stands: table is 0-based, done and total count values (records times
    // fields); total is 0 for a table without records.
    std::function<void(int table, int tableCount, const QString &name, qint64 done, qint64 total)> progress;
    // Let pending events be processed. force: at the ends of a file, where the status bar and
    // the main window are repainted at once; otherwise the handler may keep to time slices (it is
    // called once per record).
    std::function<void(bool force)> pump;
    // Asked once per record and between files; true ends the export with ExportStopped.
    std::function<bool()> stopRequested;
    // The clock behind the pages' time stamps; the local time now when empty.
    std::function<QDateTime()> now;

    void setStatus(const QString &text) const;
    void processMessages(bool force) const;
    // Throws ExportStopped when a stop was asked for.
    void checkStop() const;
    QDateTime currentTime() const;
};

// F: the chosen folder with "/" appended unless it already ends in one.
QString FolderPrefix(const QString &folder);

// A table name is used in a file name only when it names no other folder and no special entry:
// not empty, no "/" (nor "\", the separator on the system the files may be copied to), no NUL,
// not "." or "..". Anything else would put a file outside the chosen folder or nowhere at all.
bool IsPlainName(const QString &tableName);

// Throws ExportError for path when tableName is not a plain name.
void CheckTableName(const QString &tableName, const QString &path);

// Whether path names an entry of its folder, a symbolic link counting as one (dangling or not):
// an export asks before it replaces any of them.
bool Exists(const QString &path);

// Creates a new temporary file in the open folder dir, named after name with a random ending
// (cut to fit a file name), with O_EXCL and O_NOFOLLOW so that no entry planted in the folder is
// followed. access is O_WRONLY or O_RDWR. Returns the descriptor and sets temp to the name, or
// returns -1 with errno set.
int CreateTemporary(int dir, const QByteArray &name, int access, QByteArray &temp);

// Writes bytes to path through a temporary file renamed into place, so that a failed write
// leaves an existing file as it was. Both are made in path's folder itself: a symbolic link at
// path is replaced, never written through. Throws ExportError naming path and the system's
// reason.
void SaveFile(const QString &path, const QByteArray &bytes);

class Lines;
// Writes lines to path the same way, one block at a time, letting events be processed between
// blocks: a page of hundreds of MB takes a while to write and flush to the disk.
void SaveFile(const QString &path, const Lines &lines, const Events &events);

// The thread that writes a series of export files one after another (the pages of an HTML
// export): each file's full buffers while the next fills, and a finished file's flush to the disk
// and rename while the next file is made - a page's flush waits for the disk, and the next page
// need not. The destructor completes whatever was handed over (a file whose commit was asked for
// is committed: it is whole); finish() must be called once the last file is committed, to know
// that every one is in place.
class FileWriter {
public:
    explicit FileWriter(bool flushOften = false);
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Waits until every file handed over is written and committed; throws the first failure
    // (ExportError naming its file).
    void finish();

    class Thread;

private:
    friend class StreamFile;
    std::unique_ptr<Thread> thread_;
};

// A file of an export written as it is produced: its bytes go to a temporary file in path's
// folder a buffer at a time, and commit() renames it into place. Until then nothing is at path
// but what was there before; a file never committed (a failure, a stop) is removed again. Memory
// stays one buffer whatever the file's size. (Files used to be built whole in memory and
// written in one go, which held a large table's whole file; what a user sees is the same - no
// file in part, an existing file untouched when the export fails - but the temporary file now
// fills while the table is read.)
class StreamFile {
public:
    static constexpr std::size_t kBufferSize = 1 << 20;

    // Full buffers are written by a thread of the file's own while the next one fills: the
    // kernel's copying of the bytes takes a quarter of an export's time, and the second core
    // does it. A write's failure is thrown by the next call that writes or by commit().
    //
    // Creates the temporary file; throws ExportError naming path when it cannot. flushOften:
    // events wait between the writes (a GUI), so the file is flushed to the disk as it goes
    // rather than all at once in commit(), keeping each stall there short.
    explicit StreamFile(const QString &path, bool flushOften = false);
    // One of a series of files written by writer's thread, which also commits it: see FileWriter.
    StreamFile(const QString &path, FileWriter &writer);
    ~StreamFile();
    StreamFile(const StreamFile &) = delete;
    StreamFile &operator=(const StreamFile &) = delete;

    // Bytes appended here are the file's next ones; written() passes them on once there are
    // enough of them, so that a line can be built in place.
    std::string &text() { return buffer_; }
    void written()
    {
        if (buffer_.size() >= kBufferSize)
            drain();
    }
    void add(std::string_view line) // UTF-8, followed by CR LF
    {
        buffer_ += line;
        buffer_ += "\r\n";
        written();
    }
    void add(const char *line) { add(std::string_view(line)); }
    void add(const QString &line);
    qint64 size() const { return done_ + qint64(buffer_.size()); }
    // Writes what is left, flushes the file to the disk and renames it into place. Throws
    // ExportError naming path. A file of a FileWriter's series is committed by its thread:
    // commit() returns at once, and a failure is thrown by the series' next hand-over or by
    // FileWriter::finish().
    void commit();

    class File;

private:
    void drain();

    std::unique_ptr<FileWriter> ownWriter_; // unless the file is one of a series
    FileWriter::Thread &writer_;
    std::unique_ptr<File> file_; // until handed over to be committed
    std::string buffer_;
    qint64 done_ = 0;
};

// Copies a file, replacing the target the same way SaveFile does. Returns false and sets
// *error when the source cannot be read or the target cannot be written.
bool CopyFile(const QString &source, const QString &target, QString *error);

// The system's write(), which a test replaces to make a write fail as a full disk does; null
// gives the system's back.
using WriteFunction = ssize_t (*)(int fd, const void *data, std::size_t size);
void SetWriteFunctionForTests(WriteFunction write);

// S: the date in the system's short date format, a blank, the time in its long time format;
// at exactly midnight the date alone.
QString TimeStamp(const QDateTime &when);

// Bytes a value's scan stops at: the characters an export must treat apart (given as ASCII) and,
// where asked, every byte of a UTF-8 sequence. One table look-up per byte: the scan runs over
// every byte of an export.
class ByteSet {
public:
    constexpr ByteSet(std::string_view ascii, bool nonAscii)
    {
        for (unsigned char c : ascii)
            in_[c] = true;
        for (std::size_t c = 0x80; c < 0x100 && nonAscii; ++c)
            in_[c] = true;
    }
    // The length of text's beginning that holds no byte of the set.
    constexpr std::size_t spanOutside(std::string_view text) const
    {
        std::size_t i = 0;
        while (i < text.size() && !in_[static_cast<unsigned char>(text[i])])
            ++i;
        return i;
    }

private:
    bool in_[256] = {};
};

// UTF-8 from the engine as a file can hold it: text unchanged when it is valid UTF-8, as the
// engine's text always should be; otherwise each invalid sequence replaced by U+FFFD the way
// Qt's decoder replaces it, written into repaired and returned from there.
std::string_view ValidUtf8(std::string_view text, std::string &repaired);

// UTF-8 to text, each invalid sequence replaced by U+FFFD. Unlike QString::fromUtf8 it keeps a
// leading U+FEFF: that is part of a value here, not a byte-order mark.
QString FromUtf8(std::string_view bytes);

// The lines of one small file (an index page), each ending in CR LF, as UTF-8 without a
// byte-order mark, built in memory before the file is written; table files go through
// StreamFile. Held in blocks of a few MB filled in order: what is held is
// never moved or copied again as the file grows (a single growing buffer spent a third of a large
// export copying itself and faulting in each larger copy), and peak memory stays near the
// file's size.
class Lines {
public:
    static constexpr std::size_t kBlockSize = 4 << 20;

    // Tests use small blocks to cross their boundaries cheaply.
    explicit Lines(std::size_t blockSize = kBlockSize);

    void add(std::string_view line); // UTF-8
    void add(const char *line) { add(std::string_view(line)); }
    void add(const QString &line);
    void clear() { blocks_.clear(); }

    qint64 size() const;
    // The bytes in order, block by block: every block but the last is full.
    std::size_t blockCount() const { return blocks_.size(); }
    std::string_view block(std::size_t index) const;
    // All of it in one array; for pages small enough to copy.
    QByteArray bytes() const;

private:
    struct Free {
        void operator()(char *p) const;
    };
    struct Block {
        std::unique_ptr<char[], Free> data;
        std::size_t size = 0;
    };

    void append(std::string_view bytes);

    std::size_t blockSize_;
    std::vector<Block> blocks_;
};

} // namespace ExportFiles
