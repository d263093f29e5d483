// Property blocks, as the LvProp column of MSysObjects holds them ("MR2" in Jet 4).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace jetwriter {

// Properties of one object (the block written is the object's own, not its columns').
class PropertyBlock {
public:
    void add(const std::string &name, const std::string &text);
    void add(const std::string &name, std::int32_t value);
    void add(const std::string &name, bool value);
    std::vector<std::uint8_t> bytes() const;

private:
    struct Property {
        std::string name;
        std::uint8_t type; // a column type code
        std::vector<std::uint8_t> value;
    };
    std::vector<Property> properties_;
};

} // namespace jetwriter
