// Facts of the Jet 4 file format (which ACE keeps) the writer relies on, and little-endian byte
// helpers. Every multi-byte number in a Jet file is little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace jetwriter::format {

constexpr int kPageSize = 4096;
using Page = std::array<std::uint8_t, kPageSize>;

// Page types (the first byte of every page but page 0).
constexpr std::uint8_t kPageData = 0x01;
constexpr std::uint8_t kPageTableDefinition = 0x02;
constexpr std::uint8_t kPageUsageMap = 0x05;

// Data and long-value pages: type, 0x01, free space (2), owner (4), unknown (4), row count (2),
// then one 2-byte offset per row; rows fill the page from its end towards the offsets.
constexpr int kDataHeaderSize = 14;
constexpr int kRowCountOffset = 12;
// A row pointer is page << 8 | row, so a page holds at most 256 rows; Jet stops at 255.
constexpr int kMaxRowsPerPage = 255;
constexpr int kMaxRowSize = kPageSize - kDataHeaderSize - 2;
// Long-value pages carry the word "LVAL" where data pages name their table definition.
constexpr std::uint32_t kLongValueOwner = 0x4C41564C; // "LVAL" read little-endian

// A memo or OLE value in its row: length and flags (4), row pointer (4), unknown (4).
constexpr int kLongValueHeaderSize = 12;
constexpr std::uint32_t kLongValueInline = 0x80000000;   // the value follows the 12 bytes
constexpr std::uint32_t kLongValueOnePage = 0x40000000;  // one row of a long-value page
// Access keeps at most 64 bytes of a long value in its row; longer ones go to long-value pages.
constexpr std::size_t kMaxInlineLongValue = 64;
// One long-value row; in a chain each row starts with the pointer to the next one.
constexpr std::size_t kMaxLongValueChunk = kMaxRowSize - 4;
// The length field keeps its top two bits for the flags.
constexpr std::size_t kMaxLongValueLength = 0x3FFFFFFF;
// Jet 4 compresses memo text only up to this many characters.
constexpr std::size_t kMaxCompressedMemoChars = 1024;

// Usage maps: a 69-byte row. Type 0 holds the start page and a bitmap of 512 pages; type 1
// holds 17 pointers to map pages, each a bitmap of 4092 * 8 pages - enough for a 2 GB file.
constexpr int kUsageMapRowSize = 69;
constexpr int kUsageMapInlinePages = (kUsageMapRowSize - 5) * 8;
constexpr int kUsageMapPagesPerMapPage = (kPageSize - 4) * 8;
constexpr int kUsageMapPointers = (kUsageMapRowSize - 1) / 4;

// Jet 4 files end at 2 GB.
constexpr std::uint32_t kMaxPages = 0x80000000u / kPageSize;

// Table definitions.
constexpr std::uint32_t kTableNumberMagic = 1625; // written after the length and in each column
constexpr std::uint8_t kUserTable = 0x4E;
constexpr std::uint8_t kSystemTable = 0x53;
constexpr int kTableDefinitionHeaderSize = 63;
constexpr int kColumnEntrySize = 25;
constexpr std::uint16_t kGeneralSortOrder = 0x0409;

// Column type codes.
enum TypeCode : std::uint8_t {
    kBool = 0x01, kByte = 0x02, kInt = 0x03, kLong = 0x04, kMoney = 0x05, kFloat = 0x06,
    kDouble = 0x07, kDateTime = 0x08, kBinary = 0x09, kText = 0x0A, kOle = 0x0B, kMemo = 0x0C,
    kComplex = 0x12, kBigInt = 0x13, kDateTimeExtended = 0x14 // ACE
};
// Column flags.
constexpr std::uint8_t kColumnFixed = 0x01;
constexpr std::uint8_t kColumnUpdatable = 0x02; // set on every column Access writes
constexpr std::uint8_t kColumnAutoLong = 0x04;
constexpr std::uint8_t kColumnSystem = 0x10;    // columns of the system tables
constexpr std::uint8_t kColumnCompressedText = 0x01; // in the second flags byte
constexpr std::uint8_t kColumnCalculated = 0xC0;     // in the second flags byte (ACE)
// A complex field's flags, always these three (fixed, updatable, auto-increment).
constexpr std::uint8_t kComplexColumnFlags = 0x07;

// ACE's calculated fields are variable-length; a value is wrapped in 16 bytes of zeros, its
// length (4), the value and 3 bytes of zeros. Access gives a fixed-size result a length of 39.
constexpr int kCalculatedHeader = 20;
constexpr int kCalculatedTrailer = 3;
constexpr std::uint16_t kCalculatedFixedLength = 39;

// Date/Time Extended values are text: days (19 digits), ":", ticks (19 digits), ":7", NUL.
constexpr int kDateTimeExtendedSize = 42;

// Little-endian stores into a buffer.
inline void put16(std::uint8_t *at, std::uint16_t v)
{
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t *at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put64(std::uint8_t *at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void putDouble(std::uint8_t *at, double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put64(at, bits);
}
inline void putFloat(std::uint8_t *at, float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put32(at, bits);
}

// Appends to a growing byte buffer.
inline void append16(std::vector<std::uint8_t> &out, std::uint16_t v)
{
    out.resize(out.size() + 2);
    put16(out.data() + out.size() - 2, v);
}
inline void append32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    out.resize(out.size() + 4);
    put32(out.data() + out.size() - 4, v);
}

// A row pointer: the page and the row on it.
inline std::uint32_t rowPointer(std::uint32_t page, int row)
{
    return page << 8 | static_cast<std::uint32_t>(row);
}

} // namespace jetwriter::format
