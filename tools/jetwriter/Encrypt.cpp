/*
 * Prepares the encryption of an Access database: an encoder that encrypts pages in place, and the
 * description of the scheme that is stored in the header page. pageEncryption derives both from
 * the scheme, the password and the creation time, and putEncryption writes the database key and
 * the description into the header. Each encoder mixes the page number with the database key, so
 * pages differ in their key or, under Agile, in their initialization vector. The ciphers and
 * hashes come from one set of libcrypto objects that library() creates on first use, and failures
 * are reported as exceptions.
 */
#include "tools/jetwriter/Encrypt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace jetwriter {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Span = std::basic_string_view<std::uint8_t>;

// A library context of the writer's own, with the legacy provider for RC4.
struct Library {
    OSSL_LIB_CTX *context = OSSL_LIB_CTX_new();
    EVP_CIPHER *rc4 = nullptr, *aes128Ecb = nullptr, *aes128Cbc = nullptr, *aes256Cbc = nullptr;
    EVP_MD *sha1 = nullptr, *sha256 = nullptr, *sha512 = nullptr;
    Library()
    {
        // Loading a provider explicitly turns off libcrypto's automatic fallback to the default
        // one, so both are loaded by name: "legacy" has RC4, "default" has AES and SHA. On failure
        // the pointers stay null and library() reports it.
        if (!context || !OSSL_PROVIDER_load(context, "default") || !OSSL_PROVIDER_load(context, "legacy"))
            return;
        rc4 = EVP_CIPHER_fetch(context, "RC4", nullptr);
        aes128Ecb = EVP_CIPHER_fetch(context, "AES-128-ECB", nullptr);
        aes128Cbc = EVP_CIPHER_fetch(context, "AES-128-CBC", nullptr);
        aes256Cbc = EVP_CIPHER_fetch(context, "AES-256-CBC", nullptr);
        sha1 = EVP_MD_fetch(context, "SHA1", nullptr);
        sha256 = EVP_MD_fetch(context, "SHA256", nullptr);
        sha512 = EVP_MD_fetch(context, "SHA512", nullptr);
    }
};

// Creates the shared objects on the first call; C++ makes the initialization of a local static
// thread-safe. The constructor does not throw, so a failed setup is kept and every later call
// throws as well. Library has no destructor, so the pointers that AgileEncoder holds stay valid
// until the process ends.
const Library &library()
{
    static const Library lib;
    if (!lib.rc4 || !lib.aes128Ecb || !lib.aes128Cbc || !lib.aes256Cbc || !lib.sha1 || !lib.sha256 || !lib.sha512)
        throw std::runtime_error("libcrypto provides no RC4, AES or SHA");
    return lib;
}

// Encrypts or decrypts n bytes in place. For the AES modes n must be a multiple of 16, as padding
// is off and the output has to be as long as the input. iv may be null for RC4 and ECB, which use
// none.
void crypt(const EVP_CIPHER *cipher, const std::uint8_t *key, std::size_t keyLength, const std::uint8_t *iv,
           bool encrypt, std::uint8_t *data, std::size_t n)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    // The cipher is set first without a key, because the key length must be changed before the key
    // is read: RC4 assumes 16 bytes by default, while Jet's page keys have 4. If AES gets an
    // incomplete last block, libcrypto holds it back, written falls short of n and the call fails.
    // With whole blocks nothing is held back, so no final call is needed.
    const bool ok = ctx && EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, encrypt, nullptr) &&
                    EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(keyLength)) > 0 &&
                    EVP_CipherInit_ex2(ctx, nullptr, key, iv, encrypt, nullptr) && EVP_CIPHER_CTX_set_padding(ctx, 0) &&
                    EVP_CipherUpdate(ctx, data, &written, data, static_cast<int>(n)) &&
                    written == static_cast<int>(n);
    // Freed before the check so that the throw does not leak it; libcrypto accepts null here.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        throw std::runtime_error("libcrypto failed to encrypt");
}

// Hashes the parts one after another as if they were joined, which spares callers from building a
// buffer. The spans only borrow their bytes, so these must live until the call returns. After a
// failed step, ok keeps the remaining ones from running.
Bytes hash(const EVP_MD *md, std::initializer_list<Span> parts)
{
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex2(ctx, md, nullptr);
    for (Span p : parts)
        ok = ok && EVP_DigestUpdate(ctx, p.data(), p.size());
    ok = ok && EVP_DigestFinal_ex(ctx, out.data(), nullptr);
    EVP_MD_CTX_free(ctx);
    if (!ok)
        throw std::runtime_error("libcrypto failed to hash");
    return out;
}

Span span(const Bytes &b) { return {b.data(), b.size()}; }

// The bytes are taken by shifting, lowest first, so block numbers and header fields come out the
// same whatever the byte order of the machine.
std::array<std::uint8_t, 4> le32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// Brings b to exactly n bytes: a longer value loses its end, a shorter one is filled up. A 20-byte
// SHA-1 hash fitted to 16 keeps its first 16 bytes, and fitted to 32 it gains 12 fill bytes.
Bytes fitted(Bytes b, std::size_t n, std::uint8_t fill)
{
    b.resize(n, fill);
    return b;
}

// s must not point into out, because the insertion may reallocate the buffer that s refers to.
void append(Bytes &out, Span s) { out.insert(out.end(), s.begin(), s.end()); }
void append32(Bytes &out, std::uint32_t v)
{
    const auto b = le32(v);
    out.insert(out.end(), b.begin(), b.end());
}

std::string base64(const Bytes &b)
{
    // EVP_EncodeBlock also writes a terminating zero, hence the + 1. It is not part of the
    // returned count, so the resize removes it: 16 bytes need 4 * 6 = 24 characters, in a buffer
    // of 25.
    std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), b.data(), static_cast<int>(b.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// ---- the encoders ----

class JetEncoder final : public PageEncoder {
public:
    explicit JetEncoder(std::uint32_t key) : key_(key) {}
    // The 4-byte RC4 key is the database key XORed with the page number, so each page starts a key
    // stream of its own. The password has no direct part in this key.
    void encode(std::uint32_t n, format::Page &page) const override
    {
        const auto key = le32(key_ ^ n);
        rc4Crypt(key.data(), key.size(), page.data(), page.size());
    }

private:
    std::uint32_t key_;
};

// RC4 with a key per block: SHA-1 over the base hash and the block number. The base hash is SHA-1
// of salt and password, computed once in pageEncryption, so a page costs one more hash and not a
// new derivation from the password.
class Rc4CryptoApiEncoder final : public PageEncoder {
public:
    Rc4CryptoApiEncoder(Bytes baseHash, std::size_t keyBytes, std::uint32_t dbKey)
        : baseHash_(std::move(baseHash)), keyBytes_(keyBytes), dbKey_(dbKey)
    {
    }
    // Public because pageEncryption needs the key of block 0 for the verifier. It takes the block
    // number as it stands; the XOR with the database key is done in encode.
    Bytes key(std::uint32_t block) const
    {
        const auto b = le32(block);
        Bytes k = hash(library().sha1, {span(baseHash_), {b.data(), b.size()}});
        // Keeps the first 16 of SHA-1's 20 bytes for a 128-bit key, or the first 5 for a 40-bit
        // key.
        k.resize(keyBytes_);
        if (keyBytes_ == 5) // a 40-bit key is used as 128 bits, the rest zeros
            k.resize(16, 0);
        return k;
    }
    void encode(std::uint32_t n, format::Page &page) const override
    {
        const Bytes k = key(n ^ dbKey_);
        rc4Crypt(k.data(), k.size(), page.data(), page.size());
    }

private:
    Bytes baseHash_;
    std::size_t keyBytes_;
    std::uint32_t dbKey_;
};

class StandardEncoder final : public PageEncoder {
public:
    StandardEncoder(Bytes iterated, std::uint32_t dbKey) : iterated_(std::move(iterated)), dbKey_(dbKey) {}
    // Derives an AES-128 key the way CryptoAPI does. The hash of block and password is XORed into
    // the start of two 64-byte blocks filled with 0x36 and 0x5c, both blocks are hashed, and the
    // first 16 of the resulting 40 bytes are the key.
    Bytes key(std::uint32_t block) const
    {
        const auto b = le32(block);
        const Bytes final = hash(library().sha1, {span(iterated_), {b.data(), b.size()}});
        Bytes x1(64, 0x36), x2(64, 0x5c);
        for (std::size_t i = 0; i < final.size(); ++i) {
            x1[i] ^= final[i];
            x2[i] ^= final[i];
        }
        Bytes k = hash(library().sha1, {span(x1)});
        append(k, span(hash(library().sha1, {span(x2)})));
        k.resize(16);
        return k;
    }
    // Changes the key from page to page, since ECB takes no initialization vector that could vary
    // instead. The page length must be a multiple of 16.
    void encode(std::uint32_t n, format::Page &page) const override
    {
        const Bytes k = key(n ^ dbKey_);
        crypt(library().aes128Ecb, k.data(), k.size(), nullptr, true, page.data(), page.size());
    }

private:
    Bytes iterated_;
    std::uint32_t dbKey_;
};

// Uses one key for all pages and varies the initialization vector, the reverse of the other
// encoders. The key is the random-looking secret from pageEncryption, not something derived from
// the password. cipher and md are borrowed from library().
class AgileEncoder final : public PageEncoder {
public:
    AgileEncoder(Bytes key, const EVP_CIPHER *cipher, const EVP_MD *md, Bytes salt, std::uint32_t dbKey)
        : key_(std::move(key)), cipher_(cipher), md_(md), salt_(std::move(salt)), dbKey_(dbKey)
    {
    }
    void encode(std::uint32_t n, format::Page &page) const override
    {
        const auto b = le32(n ^ dbKey_);
        // Both hashes in use are longer than 16 bytes, SHA-1 with 20 and SHA-512 with 64, so here
        // fitted only cuts.
        const Bytes iv = fitted(hash(md_, {span(salt_), {b.data(), b.size()}}), 16, 0x36);
        crypt(cipher_, key_.data(), key_.size(), iv.data(), true, page.data(), page.size());
    }

private:
    Bytes key_;
    const EVP_CIPHER *cipher_;
    const EVP_MD *md_;
    Bytes salt_;
    std::uint32_t dbKey_;
};

// Makes a password slow to test by chaining hashes: first salt and password, then spinCount rounds
// of the round number followed by the previous hash. The order of the parts matters, because a
// reader must repeat it exactly. A spinCount of 0 gives the plain salted hash.
Bytes iterateHash(const EVP_MD *md, const Bytes &salt, const Bytes &password, std::uint32_t spinCount)
{
    Bytes h = hash(md, {span(salt), span(password)});
    for (std::uint32_t i = 0; i < spinCount; ++i) {
        const auto b = le32(i);
        h = hash(md, {{b.data(), b.size()}, span(h)});
    }
    return h;
}

// The EncryptionHeader and EncryptionVerifier that RC4 CryptoAPI and Standard share.
Bytes cryptoApiInfo(bool aes, std::uint32_t keyBits, const Bytes &salt, const Bytes &verifier, const Bytes &verifierHash)
{
    const std::u16string csp = aes ? u"Microsoft Enhanced RSA and AES Cryptographic Provider"
                                   : u"Microsoft Enhanced Cryptographic Provider v1.0";
    Bytes header;
    // AES adds the bit 0x20 to the 0x04 that both schemes have. The same flags are written again
    // in front of the header, and the two copies have to agree.
    const std::uint32_t flags = aes ? 0x24 : 0x04;
    append32(header, flags);
    append32(header, 0);                          // sizeExtra
    append32(header, aes ? 0x660e : 0x6801);      // AES-128 or RC4
    append32(header, 0x8004);                     // SHA-1
    append32(header, keyBits);
    append32(header, aes ? 0x18 : 0x01);          // the provider type
    append32(header, 0);
    append32(header, 0);
    // The provider name is stored as UTF-16, low byte first, and ends with a two-byte zero that
    // counts towards the header size. For AES that makes 32 + 2 * 53 + 2 = 140 bytes.
    for (char16_t c : csp) {
        header.push_back(static_cast<std::uint8_t>(c));
        header.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    header.push_back(0);
    header.push_back(0);

    Bytes info;
    append32(info, 0x00020004); // version 4.2
    append32(info, flags);
    append32(info, static_cast<std::uint32_t>(header.size()));
    append(info, span(header));
    append32(info, 16);
    append(info, span(salt));
    append(info, span(verifier));
    // The length of the SHA-1 hash itself, also under AES, where the encrypted field that follows
    // is 32 bytes because it was filled up to whole blocks. With AES the full description has 12 +
    // 140 + 4 + 16 + 16 + 4 + 32 = 224 bytes.
    append32(info, 20);
    append(info, span(verifierHash));
    return info;
}

} // namespace

// RC4 XORs the data with a key stream, so the same call also decrypts. Each call starts the stream
// from the beginning, so data that belongs to one stream must be passed in one piece.
void rc4Crypt(const std::uint8_t *key, std::size_t keyLength, std::uint8_t *data, std::size_t length)
{
    crypt(library().rc4, key, keyLength, nullptr, true, data, length);
}

// Chooses the keys and salts, builds the encoder for the scheme and fills in the description a
// reader needs to check the password. Equal arguments give equal results, since nothing comes from
// a random source. spinCount is used by the two Agile schemes only. For None the result is
// returned as constructed, without an encoder.
PageEncryption pageEncryption(Encryption encryption, Format format, const std::u16string &password, double created,
                              std::uint32_t spinCount)
{
    PageEncryption out;
    if (encryption == Encryption::None)
        return out;
    // Every scheme but JetRc4 derives its keys from the password, so it needs one and an ACE
    // format. JetRc4 accepts an empty password, because there the password only feeds the seed.
    const bool office = encryption != Encryption::JetRc4;
    if (office && (format == Format::Jet4 || password.empty()))
        throw std::invalid_argument("Office encryption is for ACE files with a password");
    if (!office && format != Format::Jet4)
        throw std::invalid_argument("Jet's RC4 encoding is for Jet 4 files");

    // Everything that would be random, from one seed.
    Bytes pw;
    // The password as UTF-16 bytes, low byte first and without a terminator: "ab" becomes 61 00 62
    // 00. These bytes go into both the seed and the password hashes.
    for (char16_t c : password) {
        pw.push_back(static_cast<std::uint8_t>(c));
        pw.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    Bytes seed = pw;
    // With the scheme and the creation time in the seed, the same password leads to other salts
    // and keys in a file that differs in either.
    seed.push_back(static_cast<std::uint8_t>(encryption));
    std::uint8_t day[8];
    format::putDouble(day, created);
    seed.insert(seed.end(), day, day + 8);
    int draws = 0;
    // Each draw hashes a running number with the seed, so successive draws differ. They must keep
    // their order, or the same arguments produce another file. SHA-256 gives 32 bytes, and n is at
    // most 32 below, so the results are cut but not filled up.
    auto draw = [&](std::size_t n) {
        const auto d = le32(static_cast<std::uint32_t>(++draws));
        return fitted(hash(library().sha256, {{d.data(), d.size()}, span(seed)}), n, 0);
    };
    const Bytes keyBytes = draw(4);
    // Low byte first: 78 56 34 12 becomes 0x12345678. The top byte is converted before the shift,
    // since a value from 0x80 up would run into the sign bit of int.
    out.databaseKey = static_cast<std::uint32_t>(keyBytes[0] | keyBytes[1] << 8 | keyBytes[2] << 16) |
                      static_cast<std::uint32_t>(keyBytes[3]) << 24;
    // Zero is replaced because the encoders XOR this key with the page number, and zero would
    // leave the bare page number.
    if (out.databaseKey == 0)
        out.databaseKey = 0x5a5a5a5a;

    switch (encryption) {
    case Encryption::None: break;
    case Encryption::JetRc4: out.encoder = std::make_unique<JetEncoder>(out.databaseKey); break;
    case Encryption::Rc4CryptoApi:
    case Encryption::Rc4CryptoApi40: {
        const std::uint32_t keyBits = encryption == Encryption::Rc4CryptoApi ? 128 : 40;
        const Bytes salt = draw(16), verifier = draw(16);
        // Kept under its own type until key(0) has been called, because the PageEncoder it is
        // moved into below offers no key function here.
        auto encoder =
            std::make_unique<Rc4CryptoApiEncoder>(hash(library().sha1, {span(salt), span(pw)}), keyBits / 8, out.databaseKey);
        // The verifier and its hash are one RC4 stream under the key of block 0.
        Bytes stream = verifier;
        // 16 bytes of verifier and 20 of hash are encrypted as 36 bytes in one call, then split at
        // 16. Two calls would restart the key stream for the hash.
        append(stream, span(hash(library().sha1, {span(verifier)})));
        const Bytes k = encoder->key(0);
        rc4Crypt(k.data(), k.size(), stream.data(), stream.size());
        out.info = cryptoApiInfo(false, keyBits, salt, Bytes(stream.begin(), stream.begin() + 16),
                                 Bytes(stream.begin() + 16, stream.end()));
        out.encoder = std::move(encoder);
        break;
    }
    case Encryption::Standard: {
        const Bytes salt = draw(16);
        Bytes verifier = draw(16);
        // The round count is fixed at 50000 for this scheme. The description has no field for it,
        // so a reader has to assume the same number.
        auto encoder = std::make_unique<StandardEncoder>(iterateHash(library().sha1, salt, pw, 50000), out.databaseKey);
        // Taken before the verifier is encrypted in place two lines below; afterwards the plain
        // bytes are gone. The 12 zeros bring the 20-byte hash to two whole AES blocks.
        Bytes verifierHash = fitted(hash(library().sha1, {span(verifier)}), 32, 0);
        const Bytes k = encoder->key(0);
        crypt(library().aes128Ecb, k.data(), k.size(), nullptr, true, verifier.data(), verifier.size());
        crypt(library().aes128Ecb, k.data(), k.size(), nullptr, true, verifierHash.data(), verifierHash.size());
        out.info = cryptoApiInfo(true, 128, salt, verifier, verifierHash);
        out.encoder = std::move(encoder);
        break;
    }
    case Encryption::Agile:
    case Encryption::AgileAes128Sha1: {
        const bool strong = encryption == Encryption::Agile;
        const EVP_MD *md = strong ? library().sha512 : library().sha1;
        const EVP_CIPHER *cipher = strong ? library().aes256Cbc : library().aes128Cbc;
        const std::size_t keyLength = strong ? 32 : 16, hashSize = strong ? 64 : 20;
        // The secret encrypts the pages, and the password only encrypts the secret. Each salt has
        // its own place: dataSalt for the page vectors, keySalt for the password hash and for the
        // three encrypted values in the XML.
        const Bytes dataSalt = draw(16), keySalt = draw(16), secret = draw(keyLength), verifier = draw(16);
        const Bytes iterated = iterateHash(md, keySalt, pw, spinCount);
        // Encrypts one value for the XML under a key made from the password hash and a block
        // constant, so that the three values get three different keys. value is a copy: it can be
        // filled up with zeros and encrypted while the caller's bytes stay plain, which the hash
        // of the verifier below relies on. A 20-byte SHA-1 hash grows to 32, while 16, 32 and 64
        // bytes stay as they are.
        auto encrypted = [&](std::array<std::uint8_t, 8> block, Bytes value) {
            const Bytes k = fitted(hash(md, {span(iterated), {block.data(), block.size()}}), keyLength, 0x36);
            value.resize((value.size() + 15) / 16 * 16, 0);
            crypt(cipher, k.data(), k.size(), keySalt.data(), true, value.data(), value.size());
            return base64(value);
        };
        const std::string hashName = strong ? "SHA512" : "SHA1";
        const std::string bits = std::to_string(keyLength * 8), size = std::to_string(hashSize);
        // Shared by keyData and encryptedKey, so the pages and the password part always name the
        // same cipher and hash.
        const std::string common = "saltSize=\"16\" blockSize=\"16\" keyBits=\"" + bits + "\" hashSize=\"" + size +
                                   "\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"" +
                                   hashName + "\" ";
        const std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
            "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
            "<keyData " + common + "saltValue=\"" + base64(dataSalt) + "\"/>"
            "<keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
            "<p:encryptedKey spinCount=\"" + std::to_string(spinCount) + "\" " + common +
            "saltValue=\"" + base64(keySalt) + "\" encryptedVerifierHashInput=\"" +
            encrypted({0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79}, verifier) +
            "\" encryptedVerifierHashValue=\"" +
            encrypted({0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e}, hash(md, {span(verifier)})) +
            "\" encryptedKeyValue=\"" + encrypted({0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6}, secret) +
            "\"/></keyEncryptor></keyEncryptors></encryption>";
        append32(out.info, 0x00040004); // version 4.4
        append32(out.info, 0x40);       // reserved
        // The XML goes in without a terminator or a length of its own; putEncryption stores the
        // total length in front.
        out.info.insert(out.info.end(), xml.begin(), xml.end());
        out.encoder = std::make_unique<AgileEncoder>(secret, cipher, md, dataSalt, out.databaseKey);
        break;
    }
    }
    return out;
}

// Writes the database key and, if there is a description, its 16-bit length followed by its bytes.
// JetRc4 leaves info empty, so for that scheme the key is all that is stored.
void putEncryption(format::Page &header, const PageEncryption &encryption)
{
    constexpr std::size_t kDatabaseKeyOffset = 0x3e, kInfoOffset = 0x299;
    format::put32(&header[kDatabaseKeyOffset], encryption.databaseKey);
    if (encryption.info.empty())
        return;
    // Checked before the copy, counting the 2 bytes of the length: a description of 224 bytes ends
    // at 665 + 2 + 224 = 891. The Agile XML is longer and grows with the number of digits in the
    // spin count.
    if (kInfoOffset + 2 + encryption.info.size() > header.size())
        throw std::invalid_argument("the description of the encryption does not fit in the header");
    format::put16(&header[kInfoOffset], static_cast<std::uint16_t>(encryption.info.size()));
    std::memcpy(&header[kInfoOffset + 2], encryption.info.data(), encryption.info.size());
}

} // namespace jetwriter
