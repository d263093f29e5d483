#include "tools/jetwriter/Properties.h"

#include "tools/jetwriter/Format.h"
#include "tools/jetwriter/Text.h"

namespace jetwriter {

using namespace format;

namespace {
constexpr std::uint16_t kNamesChunk = 0x0080;
constexpr std::uint16_t kObjectChunk = 0x0000;
} // namespace

void PropertyBlock::add(const std::string &name, const std::string &text)
{
    properties_.push_back({name, kText, text::utf16Bytes(text::fromUtf8(text, "property " + name))});
}

void PropertyBlock::add(const std::string &name, std::int32_t value)
{
    std::vector<std::uint8_t> bytes(4);
    put32(bytes.data(), static_cast<std::uint32_t>(value));
    properties_.push_back({name, kLong, bytes});
}

void PropertyBlock::add(const std::string &name, bool value)
{
    properties_.push_back({name, kBool, {static_cast<std::uint8_t>(value ? 0xFF : 0x00)}});
}

// "MR2\0", a chunk of names, then a chunk of values that refer to the names by index. Every
// chunk starts with its length (4 bytes, counting itself) and its type (2 bytes).
std::vector<std::uint8_t> PropertyBlock::bytes() const
{
    std::vector<std::uint8_t> names;
    for (const Property &p : properties_) {
        const auto name = text::utf16Bytes(text::fromUtf8(p.name, "a property name"));
        append16(names, static_cast<std::uint16_t>(name.size()));
        names.insert(names.end(), name.begin(), name.end());
    }
    std::vector<std::uint8_t> values;
    append32(values, 6); // the object's own block: a header of 6 bytes with an empty name
    append16(values, 0);
    for (std::size_t i = 0; i < properties_.size(); ++i) {
        const Property &p = properties_[i];
        append16(values, static_cast<std::uint16_t>(8 + p.value.size()));
        values.push_back(0); // not a DDL property
        values.push_back(p.type);
        append16(values, static_cast<std::uint16_t>(i));
        append16(values, static_cast<std::uint16_t>(p.value.size()));
        values.insert(values.end(), p.value.begin(), p.value.end());
    }
    std::vector<std::uint8_t> out{'M', 'R', '2', 0};
    for (auto [type, body] : {std::pair{kNamesChunk, &names}, std::pair{kObjectChunk, &values}}) {
        append32(out, static_cast<std::uint32_t>(6 + body->size()));
        append16(out, type);
        out.insert(out.end(), body->begin(), body->end());
    }
    return out;
}

} // namespace jetwriter
