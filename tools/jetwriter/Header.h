// Page 0, the database definition page.
#pragma once

#include "tools/jetwriter/Format.h"
#include "tools/jetwriter/JetWriter.h"

#include <string>

namespace jetwriter {

// The header of a Jet 4 or ACE file created on day `created` (Jet's day number), with the
// database password `password` (at most 20 UTF-16 units; empty for none; Jet 4 only), and the
// header's part of the pages' encoding or encryption when there is one.
struct PageEncryption;
format::Page databaseHeader(const std::u16string &password, double created, Format format = Format::Jet4,
                            const PageEncryption *encryption = nullptr);

// RC4, the stream cipher Jet masks part of the header with (the same call encrypts and decrypts).
void rc4(const std::uint8_t *key, std::size_t keyLength, std::uint8_t *data, std::size_t length);

} // namespace jetwriter
