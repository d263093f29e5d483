#include "db/JetFile.h"

#include "db/JetCrypt.h"
#include "db/MappingGuard.h"

#include <glib.h> // before mdbtools.h, which includes it inside extern "C"
#include <mdbtools.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <mutex>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DatabaseAccess::jet {

using Reason = EDatabaseError::Reason;

namespace {

constexpr std::size_t kMagicEnd = 0x14;
constexpr std::uint8_t kJetMagic[kMagicEnd] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
                                               'r',  'd',  ' ',  'J',  'e', 't', ' ', 'D', 'B', 0};
constexpr std::uint8_t kAceMagic[kMagicEnd] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
                                               'r',  'd',  ' ',  'A',  'C', 'E', ' ', 'D', 'B', 0};

// The part of page 0 from 0x18 on is scrambled with RC4 under this fixed key.
constexpr std::uint8_t kHeaderKey[4] = {0xc7, 0xda, 0x39, 0x6b};
constexpr std::size_t kScrambledStart = 0x18;
constexpr std::size_t kCodePageOffset = 0x3c;
constexpr std::size_t kDbKeyOffset = 0x3e;
constexpr std::size_t kPasswordOffset = 0x42;
constexpr std::size_t kCreationDateOffset = 0x72;

// Writes c as UTF-8 at out; returns the end of what it wrote (1 to 4 bytes).
char *putUtf8(char *out, std::uint32_t c)
{
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xc0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        *out++ = char(0xe0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3f));
        *out++ = char(0x80 | (c & 0x3f));
    } else {
        *out++ = char(0xf0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3f));
        *out++ = char(0x80 | ((c >> 6) & 0x3f));
        *out++ = char(0x80 | (c & 0x3f));
    }
    return out;
}

void appendUtf8(std::string &out, std::uint32_t c)
{
    char buffer[4];
    out.append(buffer, putUtf8(buffer, c));
}

// Jet 4 text is a stream of UTF-16 code units; walkJet4Text() hands it to a sink as code points
// (sink.put) and runs of ASCII characters (sink.ascii, sink.asciiUcs2). Surrogates are paired over the whole stream,
// across the switches of compressed text, and a lone one becomes U+FFFD.
template <class Sink> class CodeUnits {
public:
    explicit CodeUnits(Sink &sink) : sink_(sink) {}
    void unit(std::uint32_t u)
    {
        if (u < 0xd800 || u >= 0xe000) {
            flush();
            sink_.put(u);
        } else if (u < 0xdc00) { // high: it waits for its low one
            flush();
            high_ = u;
        } else if (high_) {
            sink_.put(0x10000 + ((high_ - 0xd800) << 10) + (u - 0xdc00));
            high_ = 0;
        } else {
            sink_.put(0xfffd);
        }
    }
    void ascii(const std::uint8_t *run, std::size_t n)
    {
        flush();
        sink_.ascii(run, n);
    }
    // n ASCII characters as UCS-2: every other byte of run.
    void asciiUcs2(const std::uint8_t *run, std::size_t n)
    {
        flush();
        sink_.asciiUcs2(run, n);
    }
    // A high surrogate not followed by a low one.
    void flush()
    {
        if (high_) {
            sink_.put(0xfffd);
            high_ = 0;
        }
    }

private:
    Sink &sink_;
    std::uint32_t high_ = 0;
};

// Uncompressed: UCS-2 little-endian; an odd last byte is half a character and dropped. Runs of
// ASCII (a byte below 0x80, then 0x00) go to the sink whole.
template <class Sink> void walkUcs2(const std::uint8_t *p, std::size_t n, CodeUnits<Sink> &units)
{
    std::size_t i = 0;
    while (i + 1 < n) {
        std::size_t end = i;
        // Four characters at a time while all are ASCII (each: a byte below 0x80, then 0x00),
        // then one at a time.
        static_assert(std::endian::native == std::endian::little, "the mask reads UCS-2 as stored");
        for (std::uint64_t w; end + 8 <= n; end += 8) {
            std::memcpy(&w, p + end, 8);
            if (w & 0xff80ff80ff80ff80ull)
                break;
        }
        while (end + 1 < n && p[end + 1] == 0 && p[end] < 0x80)
            end += 2;
        if (end > i) {
            units.asciiUcs2(p + i, (end - i) / 2);
            i = end;
        } else {
            units.unit(u16(p + i));
            i += 2;
        }
    }
}

// Compressed ("FF FE" first): runs of one-byte characters (Latin-1) and of UCS-2 characters,
// each 0x00 byte switching between them, starting with one-byte characters. Half a UCS-2
// character at the end is damage, dropped.
template <class Sink> void walkCompressed(const std::uint8_t *p, std::size_t n, CodeUnits<Sink> &units)
{
    bool oneByte = true;
    std::size_t i = 2;
    while (i < n) {
        if (p[i] == 0) {
            oneByte = !oneByte;
            ++i;
        } else if (oneByte) {
            std::size_t end = i;
            while (end < n && p[end] != 0 && p[end] < 0x80)
                ++end;
            if (end > i) {
                units.ascii(p + i, end - i);
                i = end;
            } else {
                units.unit(p[i++]);
            }
        } else if (i + 1 < n) {
            units.unit(u16(p + i));
            i += 2;
        } else {
            break;
        }
    }
}

template <class Sink> void walkJet4Text(const std::uint8_t *p, std::size_t n, Sink &sink)
{
    CodeUnits<Sink> units(sink);
    if (n >= 2 && p[0] == 0xff && p[1] == 0xfe)
        walkCompressed(p, n, units);
    else
        walkUcs2(p, n, units);
    units.flush();
}

// The two sinks: the UTF-8 length of the text, and the UTF-8 bytes themselves.
struct Utf8Length {
    std::size_t bytes = 0;
    void ascii(const std::uint8_t *, std::size_t n) { bytes += n; }
    void asciiUcs2(const std::uint8_t *, std::size_t n) { bytes += n; }
    void put(std::uint32_t c) { bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }
};

struct Utf8Writer {
    char *out;
    void ascii(const std::uint8_t *run, std::size_t n)
    {
        std::memcpy(out, run, n);
        out += n;
    }
    void asciiUcs2(const std::uint8_t *run, std::size_t n)
    {
        for (std::size_t k = 0; k < n; ++k)
            out[k] = char(run[2 * k]);
        out += n;
    }
    void put(std::uint32_t c) { out = putUtf8(out, c); }
};

// Windows-1252's bytes 0x80-0x9f; the rest of it is Latin-1.
constexpr std::uint16_t kCp1252High[32] = {
    0x20ac, 0xfffd, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xfffd, 0x017d, 0xfffd, 0xfffd, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0xfffd, 0x017e, 0x0178};

std::string decodeCp1252(const std::uint8_t *p, std::size_t n)
{
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = p[i];
        appendUtf8(out, c >= 0x80 && c < 0xa0 ? kCp1252High[c - 0x80] : c);
    }
    return out;
}

// libmdb converts text to the character set MDBICONV names, and reads Jet 3 text in the one
// MDB_JET3_CHARSET names (by default UTF-8 and the header's code page). The engine wants UTF-8
// from the file's own code page whatever the environment says, as decodeText() gives it.
void useUtf8(MdbHandle *h, bool jet4, std::uint16_t codePage)
{
    mdb_iconv_close(h);
    const std::string stored = jet4 ? "UCS-2LE" : "CP" + std::to_string(codePage ? codePage : 1252);
    h->iconv_in = iconv_open("UTF-8", stored.c_str());
    h->iconv_out = iconv_open(stored.c_str(), "UTF-8");
    if (h->iconv_in == iconv_t(-1)) // a code page iconv does not know: the Western one, as decodeText()
        h->iconv_in = iconv_open("UTF-8", "CP1252");
}

} // namespace

void LibmdbCloser::operator()(LibmdbHandle *handle) const noexcept
{
    mdb_close(mdbHandle<MdbHandle>(handle));
}

void damaged(const std::string &fileName, const std::string &what)
{
    throw EDatabaseError::AboutFile(Reason::Damaged, "", fileName, " is damaged: " + what + ".");
}

std::string decodeJet4Text(const std::uint8_t *p, std::size_t n)
{
    // Two passes over the stored bytes, one to size the result and one to fill it: a memo is
    // decoded into exactly its own length, without growing or a buffer of code units between.
    Utf8Length length;
    walkJet4Text(p, n, length);
    std::string out(length.bytes, '\0');
    Utf8Writer writer {out.data()};
    walkJet4Text(p, n, writer);
    return out;
}

namespace {

// The third sink: the text when all of it is ASCII, else only that it is not.
struct AsciiOnly {
    std::string &out;
    bool allAscii = true;
    void ascii(const std::uint8_t *run, std::size_t n) { out.append(reinterpret_cast<const char *>(run), n); }
    void asciiUcs2(const std::uint8_t *run, std::size_t n)
    {
        const std::size_t at = out.size();
        out.resize(at + n);
        for (std::size_t k = 0; k < n; ++k)
            out[at + k] = char(run[2 * k]);
    }
    void put(std::uint32_t c)
    {
        if (c < 0x80)
            out += char(c);
        else
            allAscii = false;
    }
};

} // namespace

bool decodeJet4Ascii(const std::uint8_t *p, std::size_t n, std::string &out)
{
    out.clear();
    AsciiOnly sink {out};
    walkJet4Text(p, n, sink);
    return sink.allAscii;
}

std::string decodeCodePage(std::uint16_t codePage, const std::uint8_t *p, std::size_t n)
{
    if (codePage == 0 || codePage == 1252)
        return decodeCp1252(p, n);
    // One converter per thread, kept for the code page last asked for: a Jet 3 file asks for
    // the same one for every value.
    struct Converter {
        std::uint16_t codePage = 0;
        iconv_t cd = iconv_t(-1);
        ~Converter()
        {
            if (cd != iconv_t(-1))
                iconv_close(cd);
        }
    };
    thread_local Converter converter;
    if (converter.codePage != codePage) {
        if (converter.cd != iconv_t(-1))
            iconv_close(converter.cd);
        converter.cd = iconv_open("UTF-8", ("CP" + std::to_string(codePage)).c_str());
        converter.codePage = codePage;
    }
    iconv_t cd = converter.cd;
    if (cd == iconv_t(-1))
        return decodeCp1252(p, n); // an unknown code page: the Western one is the best guess
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // a fresh start: no shift state left over
    std::string out(n * 4 + 4, '\0');
    char *in = const_cast<char *>(reinterpret_cast<const char *>(p));
    std::size_t inLeft = n;
    char *dst = out.data();
    std::size_t dstLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &dstLeft) != std::size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // A byte the code page does not define: U+FFFD, then carry on after it.
        if (dstLeft < 3)
            break;
        std::memcpy(dst, "\xef\xbf\xbd", 3);
        dst += 3;
        dstLeft -= 3;
        ++in;
        --inLeft;
    }
    out.resize(out.size() - dstLeft);
    return out;
}

// The last pages page() decoded, each in a slot of its own; the one used longest ago makes room.
class JetFile::PageCache {
public:
    explicit PageCache(std::size_t pageSize)
        : pageSize_(pageSize), store_(kCachedPages * pageSize), pages_(kCachedPages, kNone), used_(kCachedPages, 0)
    {
    }
    // Page n as decode(slot) writes it, decoded only when it is not cached. check() runs
    // after a decoding (with the lock held) and may throw; the slot is then left empty.
    template <class Decode, class Check> const std::uint8_t *get(std::uint32_t n, Decode &&decode, Check &&check)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++clock_;
        std::size_t victim = 0;
        for (std::size_t i = 0; i < kCachedPages; ++i) {
            if (pages_[i] == n) {
                used_[i] = clock_;
                return &store_[i * pageSize_];
            }
            if (used_[i] < used_[victim])
                victim = i;
        }
        std::uint8_t *slot = &store_[victim * pageSize_];
        pages_[victim] = kNone;
        used_[victim] = 0;
        decode(slot);
        check(); // a page read from a file in flux is not kept
        pages_[victim] = n;
        used_[victim] = clock_;
        return slot;
    }

private:
    static constexpr std::uint32_t kNone = 0xffffffff;
    std::mutex mutex_;
    std::size_t pageSize_;
    std::vector<std::uint8_t> store_;
    std::vector<std::uint32_t> pages_;
    std::vector<std::uint64_t> used_;
    std::uint64_t clock_ = 0;
};

// What libmdb reads through: the file's bytes as they would be unencoded, page 0 as it is.
struct JetFile::Stream {
    const JetFile *file;
    off64_t position = 0;
    std::vector<std::uint8_t> scratch; // a page read in part
    // The stream's buffer: one page, so that each read stdio makes of it is one whole page.
    std::vector<char> buffer;
};

JetFile::JetFile(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);

    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        const int err = errno;
        throw EDatabaseError::AboutFile(Reason::CannotOpen, "Cannot open ", name_,
                                        std::string(": ") + std::strerror(err) + ".");
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw EDatabaseError::AboutFile(Reason::CannotOpen, "Cannot open ", name_, ": it is not a regular file.");
    }
    size_ = std::size_t(st.st_size);
    if (size_ < 2048) {
        ::close(fd_);
        throw EDatabaseError::AboutFile(Reason::NotADatabase, "", name_,
                                        " is not an Access database (the file is too small).");
    }
    void *map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (map == MAP_FAILED) {
        const int err = errno;
        ::close(fd_);
        throw EDatabaseError::AboutFile(Reason::CannotOpen, "Cannot read ", name_,
                                        std::string(": ") + std::strerror(err) + ".");
    }
    data_ = static_cast<const std::uint8_t *>(map);
    try {
        guard_ = std::make_unique<MappingGuard>(fd_, data_, size_);
        readHeader();
        openLibmdb();
    } catch (...) {
        libmdb_.reset();
        guard_.reset();
        ::munmap(const_cast<std::uint8_t *>(data_), size_);
        ::close(fd_);
        throw;
    }
}

JetFile::~JetFile()
{
    libmdb_.reset(); // its stream reads the mapping
    guard_.reset();
    ::munmap(const_cast<std::uint8_t *>(data_), size_);
    ::close(fd_);
}

void JetFile::readHeader()
{
    const bool aceMagic = std::memcmp(data_, kAceMagic, kMagicEnd) == 0;
    if (!aceMagic && std::memcmp(data_, kJetMagic, kMagicEnd) != 0)
        throw EDatabaseError::AboutFile(Reason::NotADatabase, "", name_, " is not an Access database.");

    // The format's code, as libmdb knows them: 0 and 1 for Jet 3 and 4, 2 to 6 for ACE 12 (Access
    // 2007), 14, 15, 16 and 17 (Access 2019 and later).
    constexpr Version kVersions[] = {Version::Jet3,  Version::Jet4,  Version::Ace12, Version::Ace14,
                                     Version::Ace15, Version::Ace16, Version::Ace17};
    const std::uint8_t code = data_[kMagicEnd];
    if (code >= std::size(kVersions) || (code >= 2) != aceMagic)
        throw EDatabaseError::AboutFile(Reason::NotADatabase, "", name_,
                                        " is of an Access format this program does not know (code " +
                                            std::to_string(code) + ").");
    version_ = kVersions[code];
    pageSize_ = jet4() ? 4096 : 2048;
    if (size_ % pageSize_ != 0)
        damaged("the file is cut short (its size is not a whole number of pages)");
    if (size_ / pageSize_ > 0xffffff)
        damaged("the file is larger than any Access database can be");
    pageCount_ = std::uint32_t(size_ / pageSize_);
    if (pageCount_ < 3)
        damaged("the file is cut short (it has no table catalog)");

    std::array<std::uint8_t, 0x100> header;
    std::memcpy(header.data(), data_, header.size());
    rc4InPlace(kHeaderKey, sizeof kHeaderKey, header.data() + kScrambledStart, jet4() ? 128 : 126);

    codePage_ = u16(&header[kCodePageOffset]);
    // A key in the header: Jet encodes every other page with it; ACE has Office encrypt them
    // with a password (Office's description of how follows in the header).
    dbKey_ = u32(&header[kDbKeyOffset]);
    if (dbKey_ != 0) {
        encoded_ = true;
        cache_ = std::make_unique<PageCache>(pageSize_);
        if (ace()) {
            const OfficeEncryption kind = officeEncryption(data_, pageSize_);
            if (!kind.supported)
                throw EDatabaseError::AboutFile(Reason::NotADatabase, "", name_,
                                                " is encrypted (" + kind.name + "), which this program does not read.");
            encrypted_ = true;
            return; // the password is Office's, checked against its verifier
        }
        codec_ = jetPageCodec(dbKey_);
    }

    // The password is stored XOR-masked; Jet 4 mixes the creation date into the mask.
    const std::size_t pwLen = jet4() ? 40 : 20;
    std::array<std::uint8_t, 40> pw {};
    std::memcpy(pw.data(), &header[kPasswordOffset], pwLen);
    if (jet4()) {
        double created;
        std::memcpy(&created, &header[kCreationDateOffset], sizeof created);
        const double day = std::floor(created);
        const std::int32_t key = std::isfinite(day) && std::fabs(day) < 2e9 ? std::int32_t(day) : 0;
        std::uint8_t mask[4];
        for (int i = 0; i < 4; ++i)
            mask[i] = std::uint8_t(std::uint32_t(key) >> (8 * i));
        for (std::size_t i = 0; i < pwLen; ++i)
            pw[i] ^= mask[i % 4];
        std::size_t len = 0;
        while (len + 1 < pwLen && (pw[len] || pw[len + 1]))
            len += 2;
        password_ = decodeJet4Text(pw.data(), len);
    } else {
        std::size_t len = 0;
        while (len < pwLen && pw[len])
            ++len;
        password_ = decodeText(pw.data(), len);
    }
}

void JetFile::openLibmdb()
{
    // fmemopen() in mode "r" never writes to the buffer, so the read-only mapping serves.
    MdbHandle *h = mdb_open_buffer(const_cast<std::uint8_t *>(data_), size_, MDB_NOFLAGS);
    if (!h)
        throw EDatabaseError::AboutFile(Reason::CannotOpen, "Cannot read ", name_,
                                        ": the database reader could not be started.");
    libmdb_.reset(reinterpret_cast<LibmdbHandle *>(h));
    useUtf8(h, jet4(), codePage_);
    // libmdb has read the header (page 0, never encoded); every later page it reads through the
    // decoding stream.
    if (encoded_)
        streamDecodedPages();
}

void JetFile::streamDecodedPages()
{
    // Lambdas of a member function: they may use the file's codec.
    cookie_io_functions_t io {};
    io.read = [](void *cookie, char *buffer, std::size_t n) -> ssize_t {
        auto &s = *static_cast<Stream *>(cookie);
        const JetFile &f = *s.file;
        if (!f.codec_) { // no page of an encrypted file without its password
            errno = EACCES;
            return -1;
        }
        const auto size = off64_t(f.size_), pageSize = off64_t(f.pageSize_);
        std::size_t done = 0;
        try {
            while (done < n && s.position < size) {
                const auto pg = std::uint32_t(s.position / pageSize);
                const auto offset = std::size_t(s.position % pageSize);
                const std::size_t take = std::min({std::size_t(pageSize) - offset, n - done, std::size_t(size - s.position)});
                const std::uint8_t *stored = f.data_ + std::size_t(pg) * f.pageSize_;
                auto *out = reinterpret_cast<std::uint8_t *>(buffer) + done;
                if (pg != 0)
                    f.decoded_.fetch_add(1, std::memory_order_relaxed);
                if (pg == 0) {
                    std::memcpy(out, stored + offset, take);
                } else if (offset == 0 && take == f.pageSize_) { // libmdb reads whole pages
                    f.codec_->decode(pg, stored, out, f.pageSize_);
                } else {
                    s.scratch.resize(f.pageSize_);
                    f.codec_->decode(pg, stored, s.scratch.data(), f.pageSize_);
                    std::memcpy(out, s.scratch.data() + offset, take);
                }
                done += take;
                s.position += off64_t(take);
            }
        } catch (...) { // nothing may pass through libmdb; it sees a failed read
            errno = EIO;
            return -1;
        }
        return ssize_t(done);
    };
    io.seek = [](void *cookie, off64_t *offset, int whence) -> int {
        auto &s = *static_cast<Stream *>(cookie);
        const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.position : off64_t(s.file->size_);
        if (*offset < -base) {
            errno = EINVAL;
            return -1;
        }
        s.position = base + *offset;
        *offset = s.position;
        return 0;
    };
    io.close = [](void *cookie) -> int {
        delete static_cast<Stream *>(cookie);
        return 0;
    };
    auto stream = std::make_unique<Stream>();
    stream->file = this;
    stream->buffer.resize(pageSize_);
    FILE *decoded = fopencookie(stream.get(), "r", io);
    if (!decoded)
        throw EDatabaseError::AboutFile(Reason::CannotOpen, "Cannot read ", name_,
                                        ": the database reader could not be started.");
    // A cookie stream fills its buffer through io.read: unbuffered, it would ask for one byte at
    // a time (a page decoded per byte); with a buffer of one page, libmdb's read of a page (it
    // seeks to the page first) is one call that decodes that page once.
    std::setvbuf(decoded, stream->buffer.data(), _IOFBF, stream->buffer.size());
    stream.release(); // closed with the stream
    MdbHandle *h = mdbHandle<MdbHandle>(libmdb_.get());
    std::fclose(h->f->stream);
    h->f->stream = decoded;
    // libmdb would RC4-decode every page again with the header's key.
    h->f->db_key = 0;
}

LibmdbPtr JetFile::cloneLibmdb() const
{
    MdbHandle *h = mdb_clone_handle(mdbHandle<MdbHandle>(libmdb_.get()));
    if (!h)
        throw std::bad_alloc();
    LibmdbPtr clone(reinterpret_cast<LibmdbHandle *>(h));
    // The clone has opened libmdb's own converters, which for a Jet 4 file are already UTF-8 and
    // UCS-2LE unless MDBICONV names another charset: opening them again would cost as much again.
    const bool libmdbUtf8 = jet4() && std::strcmp(mdb_target_charset(h), "UTF-8") == 0 &&
                            h->iconv_in != iconv_t(-1) && h->iconv_out != iconv_t(-1);
    if (!libmdbUtf8)
        useUtf8(h, jet4(), codePage_);
    return clone;
}

void JetFile::checkPassword(const std::string &password)
{
    if (encrypted_) {
        // The verifier decides; the right password gives the key of every page.
        if (!codec_)
            codec_ = officePageCodec(data_, pageSize_, dbKey_, password, name_);
        return;
    }
    if (password_.empty())
        return;
    // A plain comparison: the password lies, merely masked, in the header of the file the user
    // holds, so hiding how long a comparison takes would protect nothing. The check keeps a
    // protected file from opening as if it were not, as Jet does.
    if (password == password_)
        return;
    if (password.empty())
        throw EDatabaseError::AboutFile(Reason::PasswordNeeded, "", name_,
                                        " is protected by a database password.");
    throw EDatabaseError::AboutFile(Reason::WrongPassword, "The database password for ", name_,
                                    " is wrong.");
}

void JetFile::damaged(const std::string &what) const
{
    checkUnchanged(true);
    jet::damaged(name_, what);
}

void JetFile::checkUnchanged(bool lookNow) const
{
    if (guard_ && guard_->changed(lookNow))
        throw EDatabaseError::AboutFile(Reason::Changed, "", name_, " changed while it was being read.");
}

const std::uint8_t *JetFile::page(std::uint32_t n) const
{
    checkUnchanged();
    if (n >= pageCount_)
        damaged("page " + std::to_string(n) + " lies outside the file");
    if (!encoded_ || n == 0)
        return data_ + std::size_t(n) * pageSize_;
    return decodedPage(n);
}

const std::uint8_t *JetFile::decodedPage(std::uint32_t n) const
{
    if (!codec_)
        throw EDatabaseError::AboutFile(Reason::PasswordNeeded, "", name_, " is protected by a database password.");
    return cache_->get(
        n,
        [&](std::uint8_t *out) {
            decoded_.fetch_add(1, std::memory_order_relaxed);
            codec_->decode(n, data_ + std::size_t(n) * pageSize_, out, pageSize_);
        },
        [&] { checkUnchanged(); });
}

const std::uint8_t *JetFile::page(std::uint32_t n, PageType type, const char *what) const
{
    const std::uint8_t *p = page(n);
    if (n == 0 || p[0] != type)
        damaged(std::string(what) + " page " + std::to_string(n) + " is not of the right kind");
    return p;
}

std::string JetFile::decodeText(const std::uint8_t *p, std::size_t n) const
{
    return jet4() ? decodeJet4Text(p, n) : decodeCodePage(codePage_, p, n);
}

} // namespace DatabaseAccess::jet
