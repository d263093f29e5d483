// Property blocks, as the LvProp column of MSysObjects holds them ("MR2" in Jet 4 and ACE).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace jetwriter {

// Properties of one object: its own, then those of its fields (a table's columns), each field's
// in a chunk of its own.
class PropertyBlock {
public:
    void add(const std::string &name, const std::string &text);
    void add(const std::string &name, std::int32_t value);
    void add(const std::string &name, bool value);
    void addByte(const std::string &name, std::uint8_t value);
    // The properties added from here on are the named field's.
    void field(const std::string &name);
    bool empty() const;
    std::vector<std::uint8_t> bytes() const;

private:
    struct Property {
        std::string name;
        std::uint8_t type; // a column type code
        std::vector<std::uint8_t> value;
    };
    struct Chunk {
        std::string object; // empty: the object's own
        std::vector<Property> properties;
    };
    void add(Property property);
    std::vector<Chunk> chunks_{Chunk{}};
};

} // namespace jetwriter
