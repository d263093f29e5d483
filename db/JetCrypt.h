// JetCrypt: the ciphers of encoded and encrypted Access files, page by page.
//
// Jet 3 and Jet 4 "encode" a database with RC4: every page but the header, keyed by the header's
// key XOR the page number; no password is involved. ACE files with a database password are
// encrypted the Office way: page 0 keeps Office's description of the encryption (the
// EncryptionInfo of RC4 CryptoAPI, Standard or Agile encryption) and every other page is
// encrypted with a key derived from the password; a verifier in the description tells whether a
// password is right. The block key of a page is its number XOR the header's key.
//
// Every cipher and hash is libcrypto's, fetched from a library context of the engine's own with
// the default and legacy providers loaded (OpenSSL 3 keeps RC4 in the legacy one), so that no
// system configuration decides what is available.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace DatabaseAccess::jet {

class PageCodec {
public:
    virtual ~PageCodec() = default;
    // Decodes page n (n > 0) of size bytes from in to out (in == out is allowed, other overlaps
    // are not). Safe to call from several threads at once.
    virtual void decode(std::uint32_t n, const std::uint8_t *in, std::uint8_t *out, std::size_t size) const = 0;
};

// RC4 with a key of keyLen bytes over n bytes, in place (the header's scrambling).
void rc4InPlace(const std::uint8_t *key, std::size_t keyLen, std::uint8_t *data, std::size_t n);

// The RC4 encoding of Jet 3 and Jet 4 files with the header's key.
std::unique_ptr<PageCodec> jetPageCodec(std::uint32_t dbKey);

// The kind of Office encryption the description on page 0 names (at the offset the header
// keeps it), for messages: "Office agile encryption", ... ; supported tells whether
// officePageCodec() decrypts it.
struct OfficeEncryption {
    std::string name;
    bool supported = false;
};
OfficeEncryption officeEncryption(const std::uint8_t *page0, std::size_t pageSize);

// Checks password (UTF-8) with the verifier of the description on page 0 and returns the codec
// of the file's pages. Throws EDatabaseError: PasswordNeeded for an empty password,
// WrongPassword when the verifier refuses it, Damaged when the description is malformed,
// NotADatabase for a kind it does not decrypt. Every copy of the password and of the keys made
// from it but the page key is wiped before it returns.
std::unique_ptr<PageCodec> officePageCodec(const std::uint8_t *page0, std::size_t pageSize, std::uint32_t dbKey,
                                           const std::string &password, const std::string &fileName);

} // namespace DatabaseAccess::jet
