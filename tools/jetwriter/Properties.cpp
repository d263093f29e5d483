/*
 * Collects named, typed values and serialises them as one block of chunks. The list starts with an
 * unnamed chunk for the object itself; field() opens another, and add() appends to the latest one,
 * so the order of calls decides whose property a value becomes. bytes() goes over the chunks
 * twice, first to gather the names and then to write values that refer to them.
 */
#include "tools/jetwriter/Properties.h"

#include "tools/jetwriter/Format.h"
#include "tools/jetwriter/Text.h"

#include <algorithm>

namespace jetwriter {

using namespace format;

namespace {
constexpr std::uint16_t kNamesChunk = 0x0080;
constexpr std::uint16_t kObjectChunk = 0x0000;
constexpr std::uint16_t kFieldChunk = 0x0001;
} // namespace

void PropertyBlock::add(Property property)
{
    chunks_.back().properties.push_back(std::move(property));
}

void PropertyBlock::add(const std::string &name, const std::string &text)
{
    add({name, kText, text::utf16Bytes(text::fromUtf8(text, "property " + name))});
}

void PropertyBlock::add(const std::string &name, std::int32_t value)
{
    std::vector<std::uint8_t> bytes(4);
    put32(bytes.data(), static_cast<std::uint32_t>(value));
    add({name, kLong, bytes});
}

void PropertyBlock::add(const std::string &name, bool value)
{
    add({name, kBool, {static_cast<std::uint8_t>(value ? 0xFF : 0x00)}});
}

void PropertyBlock::addByte(const std::string &name, std::uint8_t value)
{
    add({name, kByte, {value}});
}

void PropertyBlock::field(const std::string &name)
{
    chunks_.push_back({name, {}});
}

bool PropertyBlock::empty() const
{
    // The first chunk exists from the start and a field may have been opened without properties,
    // so the properties are tested, not the chunks.
    return std::all_of(chunks_.begin(), chunks_.end(), [](const Chunk &c) { return c.properties.empty(); });
}

// "MR2\0", a chunk of names, then a chunk of values per object that refer to the names by index.
// Every chunk starts with its length (4 bytes, counting itself) and its type (2 bytes); a chunk of
// values then names its object (its length, 4; the name's length, 2; the name).
std::vector<std::uint8_t> PropertyBlock::bytes() const
{
    // A name is kept once, in order of first use: three fields that all have the same two
    // properties give two names, with indexes 0 and 1.
    std::vector<std::string> names;
    for (const Chunk &c : chunks_)
        for (const Property &p : c.properties)
            if (std::find(names.begin(), names.end(), p.name) == names.end())
                names.push_back(p.name);
    std::vector<std::uint8_t> nameBytes;
    for (const std::string &n : names) {
        const auto name = text::utf16Bytes(text::fromUtf8(n, "a property name"));
        append16(nameBytes, static_cast<std::uint16_t>(name.size()));
        nameBytes.insert(nameBytes.end(), name.begin(), name.end());
    }
    std::vector<std::uint8_t> out{'M', 'R', '2', 0};
    const auto chunk = [&](std::uint16_t type, const std::vector<std::uint8_t> &body) {
        // The 6 bytes are the length field and the type, so a body of 10 bytes gives a length of
        // 16.
        append32(out, static_cast<std::uint32_t>(6 + body.size()));
        append16(out, type);
        out.insert(out.end(), body.begin(), body.end());
    };
    chunk(kNamesChunk, nameBytes);
    for (const Chunk &c : chunks_) {
        // A field without properties is left out, but the object's own chunk is written even when
        // empty.
        if (c.properties.empty() && !c.object.empty())
            continue;
        const auto object = text::utf16Bytes(text::fromUtf8(c.object, "a field name"));
        std::vector<std::uint8_t> values;
        append32(values, static_cast<std::uint32_t>(6 + object.size()));
        append16(values, static_cast<std::uint16_t>(object.size()));
        values.insert(values.end(), object.begin(), object.end());
        for (const Property &p : c.properties) {
            // The 8 bytes are this length (2), the flag, the type, the name's index (2) and the
            // value's length (2); a 4-byte value gives 12.
            append16(values, static_cast<std::uint16_t>(8 + p.value.size()));
            values.push_back(0); // not a DDL property
            values.push_back(p.type);
            // The search cannot fail, as the first pass took its names from these same chunks.
            const auto index = std::find(names.begin(), names.end(), p.name) - names.begin();
            append16(values, static_cast<std::uint16_t>(index));
            append16(values, static_cast<std::uint16_t>(p.value.size()));
            values.insert(values.end(), p.value.begin(), p.value.end());
        }
        chunk(c.object.empty() ? kObjectChunk : kFieldChunk, values);
    }
    return out;
}

} // namespace jetwriter
