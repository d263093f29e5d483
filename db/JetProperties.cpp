/*
 * Parses a property block into one set per object, and looks up whole-number values in the result.
 * readProperties walks the chunks in order and carries the latest name list forward, so that
 * records after it can turn their name index into text. A malformed length ends the walk or skips
 * a chunk, and the sets gathered so far are returned. integerProperty searches those sets without
 * going back to the file.
 */
#include "db/JetProperties.h"

#include "db/JetText.h"
#include "db/JetTypes.h"

#include <cstring>

namespace DatabaseAccess::jet {

namespace {

constexpr unsigned kNamesChunk = 0x80;
constexpr unsigned kTableChunk = 0x00, kFieldChunk = 0x01;

} // namespace

std::vector<PropertySet> readProperties(const JetFile &file, const std::string &block)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(block.data());
    const std::size_t n = block.size();
    std::vector<PropertySet> sets;
    // Four bytes are compared so that the terminating zero of each tag counts too.
    if (n < 4 || (std::memcmp(p, "MR2", 4) != 0 && std::memcmp(p, "KKD", 4) != 0))
        return sets;
    std::vector<std::string> names;
    for (std::size_t pos = 4; n - pos >= 6;) {
        const std::uint32_t length = u32(p + pos);
        const unsigned kind = u16(p + pos + 4);
        // A length of 0 would keep pos still for ever, and one past the end would make n - pos
        // wrap in the loop's test.
        if (length < 6 || length > n - pos)
            break;
        const std::uint8_t *chunk = p + pos + 6;
        const std::size_t size = length - 6;
        pos += length;
        if (kind == kNamesChunk) {
            names.clear();
            for (std::size_t at = 0; size - at >= 2;) {
                const std::size_t len = u16(chunk + at);
                if (len > size - at - 2)
                    break;
                names.push_back(file.decodeText(chunk + at + 2, len));
                at += 2 + len;
            }
            continue;
        }
        // pos has already moved on, so an unusable chunk is passed over and the next one is still
        // read.
        if ((kind != kTableChunk && kind != kFieldChunk) || size < 6 || u16(chunk + 4) > size - 6)
            continue;
        PropertySet &set = sets.emplace_back();
        const std::size_t nameLength = u16(chunk + 4);
        set.object = file.decodeText(chunk + 6, nameLength);
        for (std::size_t at = 6 + nameLength; size - at >= 8;) {
            const std::size_t recordLength = u16(chunk + at);
            const std::size_t valueLength = u16(chunk + at + 6);
            const unsigned index = u16(chunk + at + 4);
            // The value starts 8 bytes in: a record of 12 bytes holds a value of at most 4.
            if (recordLength < 8 || recordLength > size - at || valueLength > recordLength - 8)
                break;
            if (index < names.size())
                set.properties.push_back(
                    {names[index], chunk[at + 3], std::string(reinterpret_cast<const char *>(chunk + at + 8), valueLength)});
            at += recordLength;
        }
    }
    return sets;
}

std::optional<std::int64_t> integerProperty(const std::vector<PropertySet> &sets, const std::string &field,
                                            const std::string &property)
{
    for (const PropertySet &set : sets) {
        if (compareText(set.object, field) != 0)
            continue;
        for (const Property &p : set.properties) {
            if (compareText(p.name, property) != 0)
                continue;
            const auto *v = reinterpret_cast<const std::uint8_t *>(p.value.data());
            if (p.type == typeInfo(JetType::Byte).column && p.value.size() >= 1)
                return v[0];
            // The casts restore the sign: the bytes FF FF give -1 here, while a Byte of FF gives
            // 255.
            if (p.type == typeInfo(JetType::Integer).column && p.value.size() >= 2)
                return std::int16_t(u16(v));
            if (p.type == typeInfo(JetType::Long).column && p.value.size() >= 4)
                return std::int32_t(u32(v));
        }
    }
    return std::nullopt;
}

} // namespace DatabaseAccess::jet
