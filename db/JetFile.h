// JetFile: one Access file (.mdb, Jet 3 or 4; .accdb, ACE), mapped read-only, its header
// checked, and libmdb opened over the map.
//
// libmdb (mdbtools 1.0) reads the file: mdb_open_buffer() puts it on an fmemopen() stream of the
// read-only mapping (MDB_NOFLAGS: it never writes), and every reader gets a handle of its own
// from cloneLibmdb() - its own page buffer - so several cursors walk the file at once.
//
// libmdb trusts much of what it reads: a damaged file can make it loop for ever, allocate without
// bound or hand back garbage as data. So the engine checks each structure before libmdb reads it
// (JetTable and JetDatabase say what), through page(): a page number outside the file is an
// EDatabaseError, never an out-of-bounds read. The header and the database password are checked
// here, before anything else is read. The mapping is PROT_READ and MAP_PRIVATE, so nothing this
// process does can reach the file; a MappingGuard keeps another program that shrinks the file
// from ending this one, and checkUnchanged() turns that into an error.
//
// An encoded Jet file or an encrypted ACE file (JetCrypt) is decoded page by page as it is read,
// in memory only: libmdb reads through a stream of the engine's own that decodes each page it
// asks for straight into libmdb's page buffer (and libmdb's own decoding is switched off, so a
// page is decoded once), and page() keeps the pages it decoded in a small cache of a fixed number
// of pages. The file is never decoded whole, and nothing decoded is written anywhere. An
// encrypted file reads no page until checkPassword() has been given the right password.
#pragma once

#include "db/DatabaseAccess.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace DatabaseAccess::jet {

// ACE (Access 2007 and later, .accdb) keeps Jet 4's pages, rows and text; its versions differ in
// the field kinds they add (complex and calculated fields, large numbers, extended dates).
enum class Version { Jet3, Jet4, Ace12, Ace14, Ace15, Ace16, Ace17 };

// Little-endian reads from a byte pointer; callers have checked the range.
inline std::uint16_t u16(const std::uint8_t *p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t u24(const std::uint8_t *p) { return p[0] | (p[1] << 8) | (std::uint32_t(p[2]) << 16); }
inline std::uint32_t u32(const std::uint8_t *p)
{
    return p[0] | (p[1] << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// Page types (the first byte of a page).
enum PageType : std::uint8_t {
    pgData = 0x01,
    pgTableDef = 0x02,
    pgUsageMap = 0x05,
};

// libmdb's MdbHandle. Its header brings glib in, so it stays out of the engine's headers: the
// files that call libmdb include <glib.h> and <mdbtools.h> and write mdbHandle<MdbHandle>(h).
class MappingGuard;
class PageCodec;

struct LibmdbHandle;
struct LibmdbCloser {
    void operator()(LibmdbHandle *handle) const noexcept; // mdb_close
};
using LibmdbPtr = std::unique_ptr<LibmdbHandle, LibmdbCloser>;
template <class MdbHandleType> MdbHandleType *mdbHandle(LibmdbHandle *handle)
{
    return reinterpret_cast<MdbHandleType *>(handle);
}

// Throws the error for a damaged file: "<file> is damaged: <what>".
[[noreturn]] void damaged(const std::string &fileName, const std::string &what);

class JetFile {
public:
    // Maps path and checks the header; throws EDatabaseError with a clear message when the file
    // is missing, unreadable, not an Access database (Jet 3, Jet 4 or ACE), encrypted in a way
    // this program does not decrypt, or cut short.
    explicit JetFile(const std::string &path);
    ~JetFile();
    JetFile(const JetFile &) = delete;
    JetFile &operator=(const JetFile &) = delete;

    // Throws unless password is the database password (an unprotected file takes any). For an
    // encrypted file, the stored verifier decides, and the right password unlocks its pages.
    void checkPassword(const std::string &password);
    bool hasPassword() const { return !password_.empty() || encrypted_; }
    // Encoded (Jet) or encrypted (ACE): the pages are decoded as they are read.
    bool encoded() const { return encoded_; }
    // How many pages have been decoded so far, by libmdb's reads and page()'s.
    std::uint64_t decodedPages() const { return decoded_.load(std::memory_order_relaxed); }

    Version version() const { return version_; }
    // Jet 4's layout of pages, rows and text, which ACE keeps.
    bool jet4() const { return version_ != Version::Jet3; }
    bool ace() const { return version_ >= Version::Ace12; }
    std::uint32_t pageSize() const { return pageSize_; }
    std::uint32_t pageCount() const { return pageCount_; }
    std::uint16_t codePage() const { return codePage_; }
    // The file name without its folder, for error messages.
    const std::string &name() const { return name_; }

    // The page's bytes (pageSize() of them); throws when n lies outside the file, or when the
    // file changed while it was read. Of an encoded file, a decoded copy that stays valid until
    // kCachedPages other pages have been asked for.
    const std::uint8_t *page(std::uint32_t n) const;
    static constexpr std::size_t kCachedPages = 32;
    // Like page(), and the page must be of the given type.
    const std::uint8_t *page(std::uint32_t n, PageType type, const char *what) const;

    // Throws the error for a damaged file; or, when the file changed while it was read (which
    // is what made it look damaged), the error that says so.
    [[noreturn]] void damaged(const std::string &what) const;
    // Throws "<file> changed while it was being read." when the file shrank or changed since it
    // was opened (see MappingGuard): called where pages are read and rows stepped, so that
    // nothing read from a file in flux is used. lookNow where a piece of work begins.
    void checkUnchanged(bool lookNow = false) const;

    // Text stored in the file (names, text and memo values) to UTF-8: Jet 4 UCS-2, compressed
    // or not; Jet 3 in the code page of the header.
    std::string decodeText(const std::uint8_t *p, std::size_t n) const;

    // The file's own libmdb handle (the catalog is read with it) and new ones for readers.
    LibmdbHandle *libmdb() const { return libmdb_.get(); }
    LibmdbPtr cloneLibmdb() const;

private:
    class PageCache;
    struct Stream;

    void readHeader();
    void openLibmdb();
    void streamDecodedPages();
    const std::uint8_t *decodedPage(std::uint32_t n) const;

    std::string name_;
    int fd_ = -1;
    const std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
    std::unique_ptr<MappingGuard> guard_;
    Version version_ = Version::Jet4;
    std::uint32_t pageSize_ = 4096;
    std::uint32_t pageCount_ = 0;
    std::uint16_t codePage_ = 1252;
    std::string password_; // as stored in the header, UTF-8; empty when the file has none
    bool encoded_ = false;   // pages are decoded as they are read
    bool encrypted_ = false; // by Office, with a password: codec_ is made by checkPassword()
    std::uint32_t dbKey_ = 0;
    std::unique_ptr<PageCodec> codec_;
    std::unique_ptr<PageCache> cache_;
    mutable std::atomic<std::uint64_t> decoded_ {0};
    LibmdbPtr libmdb_;
};

// Jet 4 text: UCS-2, or "compressed" (0xFF 0xFE, then runs of one-byte characters and of UCS-2
// characters, switched by 0x00 bytes). To UTF-8.
std::string decodeJet4Text(const std::uint8_t *p, std::size_t n);
// The same into out when every character is ASCII (a search can then compare the bytes);
// false, with out of no use, when one is not.
bool decodeJet4Ascii(const std::uint8_t *p, std::size_t n, std::string &out);
// Single-byte or multi-byte text of a Windows code page to UTF-8 (invalid bytes become U+FFFD).
std::string decodeCodePage(std::uint16_t codePage, const std::uint8_t *p, std::size_t n);

} // namespace DatabaseAccess::jet
