#include "tools/jetwriter/Header.h"

#include "tools/jetwriter/Encrypt.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace jetwriter {

using namespace format;

namespace {

// Where Jet 4 keeps things on page 0.
constexpr int kVersionOffset = 0x14;
constexpr int kMaskedOffset = 0x18;   // the region masked with RC4 starts here...
constexpr int kMaskedLength = 128;    // ...and is this long in Jet 4
constexpr int kCodePageOffset = 0x3C;
constexpr int kDatabaseKeyOffset = 0x3E; // zero: the pages are not encoded
constexpr int kPasswordOffset = 0x42;
constexpr int kPasswordUnits = 20;       // 40 bytes of UTF-16
constexpr int kSortOrderOffset = 0x6E;
constexpr int kCreatedOffset = 0x72;
constexpr std::uint8_t kHeaderKey[] = {0xC7, 0xDA, 0x39, 0x6B}; // 0x6B39DAC7, little-endian

} // namespace

void rc4(const std::uint8_t *key, std::size_t keyLength, std::uint8_t *data, std::size_t length)
{
    rc4Crypt(key, keyLength, data, length);
}

Page databaseHeader(const std::u16string &password, double created, Format format, const PageEncryption *encryption)
{
    if (password.size() > static_cast<std::size_t>(kPasswordUnits))
        throw std::invalid_argument("a Jet 4 database password has at most 20 characters");
    if (format != Format::Jet4 && !password.empty())
        throw std::invalid_argument("an ACE database with a password is encrypted, which the writer does not do");
    Page page{};
    const std::uint8_t magic[] = {0x00, 0x01, 0x00, 0x00};
    std::memcpy(&page[0], magic, sizeof magic);
    // With its terminating zero; the version code: 1 for Jet 4, 2 to 6 for ACE 12 to 17.
    std::memcpy(&page[4], format == Format::Jet4 ? "Standard Jet DB" : "Standard ACE DB", 16);
    put32(&page[kVersionOffset], 1 + static_cast<std::uint32_t>(format));

    // Constant words every Jet 4 header carries at the start of the masked region.
    for (std::uint32_t i = 0; i < 6; ++i)
        put32(&page[kMaskedOffset + 4 * i], i == 0 ? 0x100 : i == 1 ? 0x101 : i);
    put16(&page[kCodePageOffset], 1252);
    put32(&page[kDatabaseKeyOffset], 0);
    put32(&page[kSortOrderOffset], kGeneralSortOrder);
    putDouble(&page[kCreatedOffset], created);
    if (encryption)
        putEncryption(page, *encryption);

    // The password is UTF-16, zero-padded, and mixed with the whole days of the creation date;
    // with no password the mask itself is stored.
    std::uint8_t mask[4];
    put32(mask, static_cast<std::uint32_t>(static_cast<std::int32_t>(created)));
    for (int i = 0; i < kPasswordUnits; ++i) {
        const char16_t unit = i < static_cast<int>(password.size()) ? password[i] : u'\0';
        page[kPasswordOffset + 2 * i] = static_cast<std::uint8_t>(unit) ^ mask[(2 * i) % 4];
        page[kPasswordOffset + 2 * i + 1] = static_cast<std::uint8_t>(unit >> 8) ^ mask[(2 * i + 1) % 4];
    }

    // Two more words Jet 4 writes after the masked region.
    put32(&page[0x98], 0x654);
    std::memcpy(&page[0x9C], "4.0", 4);

    rc4(kHeaderKey, sizeof kHeaderKey, &page[kMaskedOffset], kMaskedLength);
    return page;
}

} // namespace jetwriter
