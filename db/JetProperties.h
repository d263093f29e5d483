// JetProperties: the properties Access keeps for an object in the LvProp field of its row of
// MSysObjects - a table's own ("Description") and those of each of its fields ("Format", and for
// a calculated field "Expression" and "ResultType").
//
// A block starts "MR2\0" (Jet 4, ACE) or "KKD\0" (Jet 3), then chunks, each its length (4 bytes,
// counting itself) and kind (2): kind 0x80 lists the property names (length in bytes, then the
// name); kinds 0 and 1 hold the properties of one object: a header (its length, 4; the object's
// name, its length 2 and text: empty for the table itself, else a field's name), then records of
// length (2, counting itself), a DDL flag (1), a type code (1), the name's index (2), the value's
// length (2) and the value.
#pragma once

#include "db/JetFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace DatabaseAccess::jet {

struct Property {
    std::string name;
    std::uint8_t type = 0; // a column type code (JetTypes.h)
    std::string value;     // the stored bytes
};

struct PropertySet {
    std::string object; // empty: the table itself; else the name of one of its fields
    std::vector<Property> properties;
};

// The sets of a block, as far as it is well formed (a record or chunk that runs past its chunk
// ends the reading there: properties are details no value depends on being complete).
std::vector<PropertySet> readProperties(const JetFile &file, const std::string &block);

// The value of a whole-number property (a byte, an integer or a long) of a field (or of the table,
// for an empty field name); nullopt when there is none.
std::optional<std::int64_t> integerProperty(const std::vector<PropertySet> &sets, const std::string &field,
                                            const std::string &property);

} // namespace DatabaseAccess::jet
