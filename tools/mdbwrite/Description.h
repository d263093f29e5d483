// Writes a database from a JSON description (the format is documented in tools/README.md).
#pragma once

#include "tools/jetwriter/JetWriter.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <stdexcept>
#include <string>

namespace mdbwrite {

// The names of the kinds of page encryption ("none", "jet-rc4", "rc4-cryptoapi",
// "rc4-cryptoapi-40", "standard", "agile", "agile-aes128"), for the description's "encryption"
// and mdbwrite's --encryption.
const QMap<QString, jetwriter::Encryption> &encryptionNames();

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
