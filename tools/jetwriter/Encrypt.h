// Encoding and encryption of the pages the writer writes: Jet 4's RC4 encoding (no password) and
// Office's encryption of ACE files with a password (RC4 CryptoAPI, Standard, Agile), all with
// libcrypto. The header carries the key that says a file is encoded (written here into the
// header's masked region) and, for ACE, Office's description of the encryption.
//
// The salts and keys come from a hash of the password, the kind and the creation date, not from
// a random source: the writer makes test files and benchmarks, and the same description gives
// the same file every time.
#pragma once

#include "tools/jetwriter/Format.h"
#include "tools/jetwriter/JetWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace jetwriter {

class PageEncoder {
public:
    virtual ~PageEncoder() = default;
    // Encodes page n (n > 0) in place.
    virtual void encode(std::uint32_t n, format::Page &page) const = 0;
};

struct PageEncryption {
    std::uint32_t databaseKey = 0;   // the header's key; 0: not encoded
    std::vector<std::uint8_t> info;  // Office's EncryptionInfo (ACE), kept at 0x299 with its length
    std::unique_ptr<PageEncoder> encoder;
};

// What `encryption` needs for a file of `format` with `password` (UTF-16), made on day created.
// Throws std::invalid_argument when they do not go together.
PageEncryption pageEncryption(Encryption encryption, Format format, const std::u16string &password, double created,
                              std::uint32_t spinCount);

// Writes the header's part of the encryption into page 0 (before its region is masked).
void putEncryption(format::Page &header, const PageEncryption &encryption);

// RC4 with libcrypto (the same call encrypts and decrypts).
void rc4Crypt(const std::uint8_t *key, std::size_t keyLength, std::uint8_t *data, std::size_t length);

} // namespace jetwriter
