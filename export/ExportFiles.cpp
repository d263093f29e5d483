#include "export/ExportFiles.h"

#include <QFile>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

WriteFunction writeFunction = nullptr; // the system's write() when null

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// One file of an export, written into its folder and nowhere else. The folder is opened once (it
// may itself be a symbolic link: the user chose it); the temporary file is created inside it with
// O_EXCL and O_NOFOLLOW, so that no link planted in the folder, dangling or not, is followed; and
// the rename that puts the file in place stays inside the folder and replaces whatever entry has
// the name - a file, or a link, which is replaced itself and never written through. Until then
// the entry is left as it was, and the temporary file is removed when the write fails or stops.
class FolderFile {
public:
    FolderFile(const FolderFile &) = delete;
    FolderFile &operator=(const FolderFile &) = delete;

public:
    explicit FolderFile(const QString &path) : path_(path)
    {
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash).toLocal8Bit();
        name_ = path.mid(slash + 1).toLocal8Bit();
        dir_ = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir_ < 0)
            fail("Cannot create file", errno);
        // An existing file's permissions are kept, as an editor saving it would; a link's are not
        // looked at.
        struct stat existing {};
        const bool keepMode = ::fstatat(dir_, name_.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISREG(existing.st_mode);
        fd_ = CreateTemporary(dir_, name_, O_WRONLY, temp_);
        if (fd_ < 0)
            fail("Cannot create file", errno);
        if (keepMode)
            ::fchmod(fd_, existing.st_mode & 07777);
    }

    ~FolderFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_ && !temp_.isEmpty() && dir_ >= 0)
            ::unlinkat(dir_, temp_.constData(), 0);
        if (dir_ >= 0)
            ::close(dir_);
    }

    void write(const char *data, std::size_t size)
    {
        const WriteFunction put = writeFunction ? writeFunction : ::write;
        while (size > 0) {
            const ssize_t n = put(fd_, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail("Cannot write file", n < 0 ? errno : ENOSPC);
            data += n;
            size -= std::size_t(n);
        }
    }

    // On the disk before the rename, so that a crash cannot leave an empty file in place of the
    // old one. That flush takes time in proportion to what is not yet on the disk (about 0.2 s
    // for 300 MB measured): flushing block by block keeps each stall short. Failures there are
    // left to commit(), which flushes again.
    void flush() { ::fdatasync(fd_); }

    void commit()
    {
        if (::fdatasync(fd_) != 0)
            fail("Cannot write file", errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            fail("Cannot write file", errno);
        if (::renameat(dir_, temp_.constData(), dir_, name_.constData()) != 0)
            fail("Cannot write file", errno);
        committed_ = true;
    }

private:
    [[noreturn]] void fail(const char *what, int error)
    {
        throw ExportError(QString(what) + " \"" + path_ + "\": " + reasonOf(error));
    }

    QString path_;
    QByteArray name_, temp_;
    int dir_ = -1, fd_ = -1;
    bool committed_ = false;
};

} // namespace

void SetWriteFunctionForTests(WriteFunction write)
{
    writeFunction = write;
}

int CreateTemporary(int dir, const QByteArray &name, int access, QByteArray &temp)
{
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        char ending[8];
        std::snprintf(ending, sizeof ending, ".%06x", unsigned(random()) & 0xffffffu);
        temp = name.left(NAME_MAX - 7) + ending;
        const int fd = ::openat(dir, temp.constData(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST || attempt == 100)
            return fd;
    }
}

bool Exists(const QString &path)
{
    struct stat st {};
    return ::fstatat(AT_FDCWD, path.toLocal8Bit().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void SaveFile(const QString &path, const QByteArray &bytes)
{
    FolderFile file(path);
    file.write(bytes.constData(), std::size_t(bytes.size()));
    file.commit();
}

void SaveFile(const QString &path, const Lines &lines, const Events &events)
{
    FolderFile file(path);
    // Flushing block by block only pays when events wait between the blocks.
    const bool flushEachBlock = bool(events.pump);
    for (std::size_t i = 0; i < lines.blockCount(); ++i) {
        const std::string_view block = lines.block(i);
        file.write(block.data(), block.size());
        if (flushEachBlock)
            file.flush();
        events.processMessages(false);
    }
    file.commit();
}

class StreamFile::File : public FolderFile {
public:
    using FolderFile::FolderFile;
};

// One block at a time: a hand-over gives a full buffer and takes back an empty one, waiting only
// while the block before is still being written. A block may end its file: the thread then also
// flushes the file and renames it into place, and closes it.
class FileWriter::Thread {
public:
    explicit Thread(bool flushOften) : flushOften_(flushOften), thread_([this] { run(); }) {}
    ~Thread()
    {
        wait();
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Swaps buffer with the block being written once that is done; rethrows a failure of any
    // block or commit handed over before. With last, the thread takes the file and commits it.
    void write(StreamFile::File *file, std::string &buffer, std::unique_ptr<StreamFile::File> last = nullptr)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !busy_; });
        if (error_)
            std::rethrow_exception(error_);
        file_ = file;
        block_.swap(buffer);
        buffer.clear();
        committing_ = std::move(last);
        busy_ = true;
        changed_.notify_all();
    }
    // Waits until everything handed over is done; rethrows a failure.
    void finish()
    {
        wait();
        std::lock_guard lock(mutex_);
        if (error_)
            std::rethrow_exception(error_);
    }
    // Waits until the thread holds no block and no file.
    void wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !busy_; });
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return stop_ || busy_; });
            if (!busy_)
                return;
            lock.unlock();
            std::exception_ptr error;
            try {
                file_->write(block_.data(), block_.size());
                // A flush costs time in proportion to what is not yet on the disk: a few MB at a time.
                unflushed_ += block_.size();
                if (flushOften_ && unflushed_ >= 4 * StreamFile::kBufferSize) {
                    file_->flush();
                    unflushed_ = 0;
                }
                if (committing_) {
                    committing_->commit();
                    unflushed_ = 0;
                }
            } catch (...) {
                error = std::current_exception();
            }
            // Closed here once in place; one that failed to commit is removed, its temporary file
            // with it.
            committing_.reset();
            lock.lock();
            file_ = nullptr;
            error_ = error;
            busy_ = false;
            changed_.notify_all();
            if (error_)
                return;
        }
    }

    const bool flushOften_;
    StreamFile::File *file_ = nullptr;
    std::string block_;
    std::unique_ptr<StreamFile::File> committing_;
    std::size_t unflushed_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool busy_ = false, stop_ = false;
    std::exception_ptr error_;
    std::thread thread_; // last: it starts once the rest is ready
};

FileWriter::FileWriter(bool flushOften) : thread_(std::make_unique<Thread>(flushOften)) {}

FileWriter::~FileWriter() = default;

void FileWriter::finish()
{
    thread_->finish();
}

StreamFile::StreamFile(const QString &path, bool flushOften)
    : ownWriter_(std::make_unique<FileWriter>(flushOften))
    , writer_(*ownWriter_->thread_)
    , file_(std::make_unique<File>(path))
{
    buffer_.reserve(kBufferSize + (kBufferSize >> 2));
}

StreamFile::StreamFile(const QString &path, FileWriter &writer)
    : writer_(*writer.thread_)
    , file_(std::make_unique<File>(path))
{
    buffer_.reserve(kBufferSize + (kBufferSize >> 2));
}

// A file not handed over to be committed is removed, once the writer is done with it.
StreamFile::~StreamFile()
{
    if (file_)
        writer_.wait();
}

void StreamFile::add(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    add(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void StreamFile::drain()
{
    done_ += qint64(buffer_.size());
    writer_.write(file_.get(), buffer_);
    if (buffer_.capacity() < kBufferSize)
        buffer_.reserve(kBufferSize + (kBufferSize >> 2));
}

void StreamFile::commit()
{
    if (!file_)
        return;
    done_ += qint64(buffer_.size());
    File *file = file_.get();
    writer_.write(file, buffer_, std::move(file_));
    if (ownWriter_)
        ownWriter_->finish();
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

namespace {

// The length of the valid UTF-8 sequence at the start of s (RFC 3629: shortest form, no
// surrogates, nothing above U+10FFFF), or 0 when it is not one.
std::size_t validSequence(std::string_view s)
{
    const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto continuation = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xc0) == 0x80; };
    const unsigned char b = byte(0);
    if (b < 0x80)
        return 1;
    if (b >= 0xc2 && b <= 0xdf)
        return continuation(1) ? 2 : 0;
    if (b >= 0xe0 && b <= 0xef) {
        if (!continuation(1) || !continuation(2))
            return 0;
        if ((b == 0xe0 && byte(1) < 0xa0) || (b == 0xed && byte(1) >= 0xa0))
            return 0; // overlong, or a surrogate
        return 3;
    }
    if (b >= 0xf0 && b <= 0xf4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        if ((b == 0xf0 && byte(1) < 0x90) || (b == 0xf4 && byte(1) >= 0x90))
            return 0; // overlong, or above U+10FFFF
        return 4;
    }
    return 0;
}

bool isAscii(std::string_view s)
{
    unsigned char any = 0;
    for (char c : s)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

bool isValidUtf8(std::string_view s)
{
    if (isAscii(s))
        return true;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = validSequence(s.substr(i));
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

} // namespace

std::string_view ValidUtf8(std::string_view text, std::string &repaired)
{
    if (isValidUtf8(text))
        return text;
    const QByteArray bytes = FromUtf8(text).toUtf8();
    repaired.assign(bytes.constData(), std::size_t(bytes.size()));
    return repaired;
}

QString FromUtf8(std::string_view bytes)
{
    // Stateless: a sequence cut short at the end is replaced too, not kept for more input.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

namespace {

constexpr std::size_t kHugePage = 2 << 20;

// A block of whole huge pages asks for them: on the virtual machines measured, faulting in
// hundreds of MB of fresh memory 4 kB at a time cost several times what filling it did. The
// advice is only a hint; without it the block works the same in small pages.
char *allocateBlock(std::size_t size)
{
    void *p = size % kHugePage == 0 ? std::aligned_alloc(kHugePage, size) : std::malloc(size);
    if (!p)
        throw std::bad_alloc();
    if (size % kHugePage == 0)
        madvise(p, size, MADV_HUGEPAGE);
    return static_cast<char *>(p);
}

} // namespace

void Lines::Free::operator()(char *p) const
{
    std::free(p);
}

Lines::Lines(std::size_t blockSize)
    : blockSize_(std::max<std::size_t>(blockSize, 1))
{
}

void Lines::add(std::string_view line)
{
    append(line);
    append("\r\n");
}

void Lines::add(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    add(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void Lines::append(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (blocks_.empty() || blocks_.back().size == blockSize_)
            blocks_.push_back({std::unique_ptr<char[], Free>(allocateBlock(blockSize_)), 0});
        Block &block = blocks_.back();
        const std::size_t n = std::min(bytes.size(), blockSize_ - block.size);
        std::memcpy(block.data.get() + block.size, bytes.data(), n);
        block.size += n;
        bytes.remove_prefix(n);
    }
}

std::string_view Lines::block(std::size_t index) const
{
    const Block &b = blocks_.at(index);
    return {b.data.get(), b.size};
}

qint64 Lines::size() const
{
    qint64 total = 0;
    for (const Block &b : blocks_)
        total += qint64(b.size);
    return total;
}

QByteArray Lines::bytes() const
{
    QByteArray all;
    all.reserve(size());
    for (const Block &b : blocks_)
        all.append(b.data.get(), qsizetype(b.size));
    return all;
}

} // namespace ExportFiles
