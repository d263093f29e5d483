// JetComplex: the values of a complex field (ACE: a multi-value field, an attachment field, an
// append-only memo's version history).
//
// A complex field stores in its row only a key (a long integer); its values are the rows of a
// hidden "flat" table (f_<GUID>_<field>) whose foreign-key field holds that key, in the order they
// are stored. MSysComplexColumns names, by the field's complex id (in its column definition), the
// flat table and a template table whose fields the flat table repeats; the template's fields say
// the kind: a memo and a date are a version history, a file's name, type and data an attachment,
// anything else a list of values. JetDatabase reads MSysComplexColumns and makes one ComplexField
// per complex field; JetValue decodes the values.
#pragma once

#include "db/JetTable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace DatabaseAccess::jet {

class ComplexField {
public:
    // flat: the flat table; templateColumns: the template table's fields. Throws EDatabaseError
    // when the flat table lacks the fields every flat table has.
    ComplexField(std::unique_ptr<JetTable> flat, const std::vector<Column> &templateColumns, const std::string &field);

    ComplexKind kind() const { return kind_; }
    const JetTable &flat() const { return *flat_; }
    // The flat table's fields that hold the values (those of the template), in its order.
    const std::vector<int> &valueColumns() const { return values_; }
    // Attachments: the fields of a file's name and its stored data (-1 when there is none).
    int fileName() const { return fileName_; }
    int fileData() const { return fileData_; }

    // The flat rows that hold the values of one field's key, in stored order. The first call
    // reads the whole flat table once.
    const std::vector<RowRef> &rowsOf(std::int64_t key) const;

private:
    std::unique_ptr<JetTable> flat_;
    ComplexKind kind_ = ComplexKind::Values;
    int foreignKey_ = -1;
    std::vector<int> values_;
    int fileName_ = -1, fileData_ = -1;
    mutable std::optional<std::unordered_map<std::int64_t, std::vector<RowRef>>> rowsByKey_;
};

// An attachment's data as stored (its FileData) to the file's bytes; throws EDatabaseError (the
// file damaged) when it is malformed, or would inflate past the length it states.
std::string attachedFile(const JetFile &file, const std::string &stored, const std::string &fileName);

} // namespace DatabaseAccess::jet
