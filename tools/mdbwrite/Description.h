// Writes a database from a JSON description (the format is documented in tools/README.md).
#pragma once

#include <QByteArray>
#include <stdexcept>
#include <string>

namespace mdbwrite {

// A description that cannot be written; what() names the place, e.g.
// "tables[0].rows[3][2]: expected a decimal string for a currency column".
class DescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws DescriptionError for a bad description, std::runtime_error when the file cannot be
// written. Nothing is left at `path` on failure.
void writeDescription(const QByteArray &json, const std::string &path);

} // namespace mdbwrite
