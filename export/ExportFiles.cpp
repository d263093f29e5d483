#include "export/ExportFiles.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>
#include <sys/mman.h>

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

// QSaveFile writes into a temporary file beside path and renames it into place on commit;
// until then, and when it is destroyed uncommitted, path is left as it was.
void openTarget(QSaveFile &file, const QString &path)
{
    // Writing in place when the folder forbids a temporary file would give up the one promise
    // SaveFile makes: an existing file survives a failed write.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw ExportError("Cannot create file \"" + path + "\": " + file.errorString());
}

void writeTarget(QSaveFile &file, const QString &path, const char *data, qint64 size)
{
    if (file.write(data, size) != size) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw ExportError("Cannot write file \"" + path + "\": " + reason);
    }
}

// commit() flushes the temporary file to the disk before it renames it, so that a crash cannot
// leave an empty file in place of the old one. That flush takes time in proportion to what is
// not yet on the disk (about 0.2 s for 300 MB measured, with the data already written back):
// flushing block by block keeps each stall short, for a little more time in all. Failures are
// left to commit(), which flushes again.
void flushBlock(QSaveFile &file)
{
    if (file.flush())
        ::fdatasync(file.handle());
}

void commitTarget(QSaveFile &file, const QString &path)
{
    if (!file.commit())
        throw ExportError("Cannot write file \"" + path + "\": " + file.errorString());
}

} // namespace

void SaveFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    openTarget(file, path);
    writeTarget(file, path, bytes.constData(), bytes.size());
    commitTarget(file, path);
}

void SaveFile(const QString &path, const Lines &lines, const Events &events)
{
    QSaveFile file(path);
    openTarget(file, path);
    // Flushing block by block only pays when events wait between the blocks.
    const bool flushEachBlock = bool(events.pump);
    for (std::size_t i = 0; i < lines.blockCount(); ++i) {
        const std::string_view block = lines.block(i);
        writeTarget(file, path, block.data(), qint64(block.size()));
        if (flushEachBlock)
            flushBlock(file);
        events.processMessages(false);
    }
    commitTarget(file, path);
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
