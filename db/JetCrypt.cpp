/*
 * Turns encrypted database pages back into plain ones through libcrypto, and for Office encryption
 * checks the password before a codec is handed out. jetPageCodec needs only the header's key;
 * officePageCodec reads the encryption description on page 0, converts the password to UTF-16LE
 * and passes both to the routine for that kind. That routine derives a key, decrypts the stored
 * verifier and compares hashes, throwing on a mismatch. The codecs hold just the derived secret
 * and settings, and make each page's key or IV from its number, so pages can be decoded in any
 * order. Algorithms come from one process-wide Library.
 */
#include "db/JetCrypt.h"

#include "db/DatabaseError.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <expat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <iconv.h>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace DatabaseAccess::jet {

using Reason = EDatabaseError::Reason;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A buffer that is wiped when it goes: passwords and the keys made from them.
struct Secret {
    Bytes bytes;
    Secret() = default;
    explicit Secret(Bytes b) : bytes(std::move(b)) {}
    // Copying is barred, so a secret travels by move or by reference and no second buffer of it
    // comes about unnoticed.
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    // The moved-from vector is left empty, so the source's destructor finds nothing to wipe and
    // the bytes stay with the new owner.
    Secret(Secret &&other) noexcept : bytes(std::move(other.bytes)) {}
    Secret &operator=(Secret &&other) noexcept
    {
        // The old bytes must be wiped before the assignment, which may free their buffer without
        // clearing it.
        wipe();
        bytes = std::move(other.bytes);
        return *this;
    }
    ~Secret() { wipe(); }
    void wipe()
    {
        // OPENSSL_cleanse is used because a compiler may drop an ordinary memset on memory that is
        // about to be freed.
        if (!bytes.empty())
            OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

// The engine's own library context: the default provider (AES, SHA) and the legacy one (RC4).
struct Library {
    OSSL_LIB_CTX *context = nullptr;
    EVP_CIPHER *rc4 = nullptr;
    // Indexed by key size: 0 for 16 bytes, 1 for 24, 2 for 32. StandardCodec::algorithm and
    // cipherNamed compute the index, so the order here must match the name lists in the
    // constructor.
    EVP_CIPHER *aesCbc[3] = {}, *aesEcb[3] = {}; // 128, 192, 256 bits
    EVP_MD *sha1 = nullptr, *sha256 = nullptr, *sha384 = nullptr, *sha512 = nullptr;
    // Stays false when the constructor returns early or a fetch gives null; the constructor itself
    // does not throw, and library() turns this into an error.
    bool ready = false;

    Library()
    {
        context = OSSL_LIB_CTX_new();
        if (!context)
            return;
        // Loaded by name from OpenSSL's own module folder; nothing of openssl.cnf is read for
        // a context made here.
        if (!OSSL_PROVIDER_load(context, "default") || !OSSL_PROVIDER_load(context, "legacy"))
            return;
        // The fetches must name this context: the providers were loaded into it and not into
        // OpenSSL's default one, where RC4 may be missing.
        rc4 = EVP_CIPHER_fetch(context, "RC4", nullptr);
        const char *cbc[] = {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC"};
        const char *ecb[] = {"AES-128-ECB", "AES-192-ECB", "AES-256-ECB"};
        for (int i = 0; i < 3; ++i) {
            aesCbc[i] = EVP_CIPHER_fetch(context, cbc[i], nullptr);
            aesEcb[i] = EVP_CIPHER_fetch(context, ecb[i], nullptr);
        }
        sha1 = EVP_MD_fetch(context, "SHA1", nullptr);
        sha256 = EVP_MD_fetch(context, "SHA256", nullptr);
        sha384 = EVP_MD_fetch(context, "SHA384", nullptr);
        sha512 = EVP_MD_fetch(context, "SHA512", nullptr);
        ready = rc4 && sha1 && sha256 && sha384 && sha512 &&
                std::all_of(std::begin(aesCbc), std::end(aesCbc), [](auto *c) { return c; }) &&
                std::all_of(std::begin(aesEcb), std::end(aesEcb), [](auto *c) { return c; });
    }
    // Kept for the process: the ciphers are shared by every open file.
};

// The static is built on first use, and only once even when several threads arrive together. A
// failed set-up is not tried again: every later call throws the same error.
const Library &library()
{
    static const Library lib;
    if (!lib.ready)
        throw EDatabaseError("The cryptography library (libcrypto) could not provide RC4, AES and SHA.");
    return lib;
}

// Frees the context on every way out of cipher(), the throwing one included. The allocation may
// give null, which cipher() checks and EVP_CIPHER_CTX_free accepts.
struct CipherContext {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// One pass of a cipher without padding; in == out is allowed. Throws when libcrypto refuses.
void cipher(const EVP_CIPHER *algorithm, const std::uint8_t *key, std::size_t keyLen, const std::uint8_t *iv,
            bool encrypt, const std::uint8_t *in, std::uint8_t *out, std::size_t n)
{
    CipherContext c;
    int written = 0;
    // The order matters: the algorithm is set first without a key, then the key length, then the
    // key and IV. RC4 takes keys of varying length, and libcrypto would otherwise read its default
    // number of bytes from the key.
    bool ok = c.ctx && EVP_CipherInit_ex2(c.ctx, algorithm, nullptr, nullptr, encrypt ? 1 : 0, nullptr) &&
              EVP_CIPHER_CTX_set_key_length(c.ctx, int(keyLen)) > 0 &&
              EVP_CipherInit_ex2(c.ctx, nullptr, key, iv, encrypt ? 1 : 0, nullptr) &&
              EVP_CIPHER_CTX_set_padding(c.ctx, 0);
    for (std::size_t done = 0; ok && done < n;) { // EVP takes int lengths
        // A full chunk is 2^30 bytes, a multiple of the 16-byte AES block, and the context carries
        // the CBC chain or RC4 stream on to the next chunk.
        const int chunk = int(std::min<std::size_t>(n - done, 1 << 30));
        // Demanding written == chunk makes AES input that is no whole number of blocks an error:
        // with 20 bytes, only 16 would come out. No final call is needed, as there is no padding
        // to remove.
        ok = EVP_CipherUpdate(c.ctx, out + done, &written, in + done, chunk) && written == chunk;
        done += std::size_t(chunk);
    }
    if (!ok)
        throw EDatabaseError("The cryptography library (libcrypto) failed to decrypt the file.");
}

// RC4 XORs the data with a key stream, so the same call encrypts and decrypts and the direction
// passed on does not matter.
void rc4(const std::uint8_t *key, std::size_t keyLen, const std::uint8_t *in, std::uint8_t *out, std::size_t n)
{
    cipher(library().rc4, key, keyLen, nullptr, false, in, out, n);
}

// Hashes the parts one after another as if they were a single buffer, which spares the callers
// from joining salts, secrets and block numbers in temporary memory. The result is as long as the
// digest: 20 bytes for SHA-1, 64 for SHA-512.
Bytes hash(const EVP_MD *md, std::initializer_list<std::basic_string_view<std::uint8_t>> parts)
{
    Bytes out(std::size_t(EVP_MD_get_size(md)));
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned len = 0;
    bool ok = ctx && EVP_DigestInit_ex2(ctx, md, nullptr);
    for (const auto &p : parts)
        ok = ok && EVP_DigestUpdate(ctx, p.data(), p.size());
    ok = ok && EVP_DigestFinal_ex(ctx, out.data(), &len);
    // Freed before the check, so that a failed digest does not leak the context.
    EVP_MD_CTX_free(ctx);
    if (!ok)
        throw EDatabaseError("The cryptography library (libcrypto) failed to hash.");
    return out;
}

std::basic_string_view<std::uint8_t> view(const Bytes &b) { return {b.data(), b.size()}; }

// Lowest byte first whatever the machine's byte order, since the bytes go into hashes and keys:
// 0x12345678 gives 78 56 34 12.
std::array<std::uint8_t, 4> le32(std::uint32_t v)
{
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// The upper two bytes are widened to unsigned first; a byte of 0x80 or more shifted by 24 as an
// int would not fit the int.
std::uint32_t readU32(const std::uint8_t *p) { return p[0] | (p[1] << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t readU16(const std::uint8_t *p) { return std::uint16_t(p[0] | (p[1] << 8)); }

// b cut or grown to n bytes, grown with fill.
Bytes fitted(Bytes b, std::size_t n, std::uint8_t fill)
{
    b.resize(n, fill);
    return b;
}

// The password as Office hashes it: UTF-16LE, at most 255 code units. Empty when it is no UTF-8.
Secret utf16Password(const std::string &password)
{
    Secret out;
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    if (cd == iconv_t(-1))
        return out;
    // More than enough room: a byte of UTF-8 never needs more than two bytes of UTF-16, so iconv
    // cannot stop for lack of space.
    out.bytes.assign(password.size() * 4 + 4, 0);
    char *in = const_cast<char *>(password.data());
    std::size_t inLeft = password.size();
    char *dst = reinterpret_cast<char *>(out.bytes.data());
    std::size_t dstLeft = out.bytes.size();
    const bool ok = iconv(cd, &in, &inLeft, &dst, &dstLeft) != std::size_t(-1);
    iconv_close(cd);
    const std::size_t used = out.bytes.size() - dstLeft;
    // 510 bytes are the 255 code units. A failed conversion takes 0 bytes, and officePageCodec
    // reports the empty result as a wrong password.
    Secret result(Bytes(out.bytes.begin(), out.bytes.begin() + long(ok ? std::min<std::size_t>(used, 510) : 0)));
    return result;
}

// ---- the codecs ---------------------------------------------------------------------------------

// The RC4 key of page n for Jet's encoding: the header's key XOR the page number.
class JetCodec final : public PageCodec {
public:
    explicit JetCodec(std::uint32_t key) : key_(key) {}
    void decode(std::uint32_t n, const std::uint8_t *in, std::uint8_t *out, std::size_t size) const override
    {
        // With the key 0x12345678, page 3 gives 0x1234567b, so the RC4 key is the four bytes 7b 56
        // 34 12.
        const auto key = le32(key_ ^ n);
        rc4(key.data(), key.size(), in, out, size);
    }

private:
    std::uint32_t key_;
};

// RC4 CryptoAPI: the key of a block is SHA-1(H0 + block key), cut to the key size (a 40-bit
// key is then padded with zeros to 128 bits).
class Rc4CryptoApiCodec final : public PageCodec {
public:
    Rc4CryptoApiCodec(Secret baseHash, std::size_t keyBytes, std::uint32_t dbKey)
        : baseHash_(std::move(baseHash)), keyBytes_(keyBytes), dbKey_(dbKey)
    {
    }
    // Takes the block number as it is: decode passes the page number XOR the database key, while
    // the password check in rc4CryptoApi asks for plain block 0.
    Secret key(std::uint32_t block) const
    {
        const auto b = le32(block);
        Secret k(hash(library().sha1, {view(baseHash_.bytes), {b.data(), b.size()}}));
        k.bytes.resize(keyBytes_);
        // Five bytes mean a 40-bit key. The 11 zeros added are part of the key RC4 sees, and a
        // bare 5-byte key would give a different stream.
        if (keyBytes_ == 5)
            k.bytes.resize(16, 0);
        return k;
    }
    void decode(std::uint32_t n, const std::uint8_t *in, std::uint8_t *out, std::size_t size) const override
    {
        const Secret k = key(n ^ dbKey_);
        rc4(k.bytes.data(), k.bytes.size(), in, out, size);
    }

private:
    Secret baseHash_;
    std::size_t keyBytes_;
    std::uint32_t dbKey_;
};

// Standard encryption: AES-ECB, the key of a block derived as CryptDeriveKey does from SHA-1.
class StandardCodec final : public PageCodec {
public:
    StandardCodec(Secret iterated, std::size_t keyBytes, std::uint32_t dbKey)
        : iterated_(std::move(iterated)), keyBytes_(keyBytes), dbKey_(dbKey)
    {
    }
    // Like its RC4 counterpart, takes block 0 for the password check and the page number XOR the
    // database key for pages.
    Secret key(std::uint32_t block) const
    {
        const Library &lib = library();
        const auto b = le32(block);
        Secret final(hash(lib.sha1, {view(iterated_.bytes), {b.data(), b.size()}}));
        std::array<std::uint8_t, 64> x1, x2;
        x1.fill(0x36);
        x2.fill(0x5c);
        // Only the first 20 bytes of each 64-byte buffer, the length of a SHA-1 digest, are
        // changed; the rest keep their fill of 0x36 or 0x5c and are hashed with them.
        for (std::size_t i = 0; i < final.bytes.size(); ++i) {
            x1[i] ^= final.bytes[i];
            x2[i] ^= final.bytes[i];
        }
        Secret k(hash(lib.sha1, {{x1.data(), x1.size()}}));
        Secret k2(hash(lib.sha1, {{x2.data(), x2.size()}}));
        OPENSSL_cleanse(x1.data(), x1.size());
        OPENSSL_cleanse(x2.data(), x2.size());
        // The two digests joined are 40 bytes, enough for the longest key of 32; a 128-bit key is
        // simply the first 16 bytes of the first digest.
        k.bytes.insert(k.bytes.end(), k2.bytes.begin(), k2.bytes.end());
        k.bytes.resize(keyBytes_);
        return k;
    }
    // 16, 24 and 32 bytes give the indexes 0, 1 and 2. The index is in range because readCryptoApi
    // accepts no other AES key sizes.
    const EVP_CIPHER *algorithm() const { return library().aesEcb[(keyBytes_ - 16) / 8]; }
    void decode(std::uint32_t n, const std::uint8_t *in, std::uint8_t *out, std::size_t size) const override
    {
        const Secret k = key(n ^ dbKey_);
        cipher(algorithm(), k.bytes.data(), k.bytes.size(), nullptr, false, in, out, size);
    }

private:
    Secret iterated_;
    std::size_t keyBytes_;
    std::uint32_t dbKey_;
};

// Agile encryption: AES-CBC with the file's secret key; the IV of a page is the hash of the
// key data's salt and the block key, cut or padded (0x36) to the block size.
class AgileCodec final : public PageCodec {
public:
    // The cipher and digest pointers belong to Library, which lasts as long as the process, so
    // they are neither copied nor freed here.
    AgileCodec(Secret key, const EVP_CIPHER *algorithm, const EVP_MD *md, Bytes salt, std::size_t blockSize,
               std::uint32_t dbKey)
        : key_(std::move(key)), algorithm_(algorithm), md_(md), salt_(std::move(salt)), blockSize_(blockSize),
          dbKey_(dbKey)
    {
    }
    void decode(std::uint32_t n, const std::uint8_t *in, std::uint8_t *out, std::size_t size) const override
    {
        const auto b = le32(n ^ dbKey_);
        // The key is the same for all pages and only the IV differs. Since the block size is 16
        // and the shortest digest that hashNamed offers is 20 bytes, the digest is cut here.
        const Bytes iv = fitted(hash(md_, {view(salt_), {b.data(), b.size()}}), blockSize_, 0x36);
        cipher(algorithm_, key_.bytes.data(), key_.bytes.size(), iv.data(), false, in, out, size);
    }

private:
    Secret key_;
    const EVP_CIPHER *algorithm_;
    const EVP_MD *md_;
    Bytes salt_;
    std::size_t blockSize_;
    std::uint32_t dbKey_;
};

// ---- the description on page 0 --------------------------------------------------------------------

constexpr std::size_t kInfoOffset = 0x299;
constexpr std::uint32_t kFlagCryptoApi = 0x04, kFlagExternal = 0x10, kFlagAes = 0x20;
constexpr std::uint32_t kAlgRc4 = 0x6801, kAlgAes128 = 0x660e, kAlgAes192 = 0x660f, kAlgAes256 = 0x6610;
constexpr std::uint32_t kHashSha1 = 0x8004;
// Office allows no more; a damaged count must not keep the program hashing for hours.
constexpr std::uint32_t kMaxSpinCount = 10'000'000;

// Other covers both descriptions that are not recognised and kinds that are recognised by name but
// not decrypted.
enum class Kind { Rc4CryptoApi, Standard, Agile, Other };

struct Info {
    Kind kind = Kind::Other;
    std::string name;
    // Points into the caller's page 0, so an Info must not outlive that buffer.
    const std::uint8_t *data = nullptr; // from its version on
    std::size_t size = 0;
};

// Tells the kind from the version pair and flags, and does not throw: an absent or unusable
// description comes back as Other, with a name that fits into the error message. The page must
// hold at least 667 bytes (0x299 + 2), because the length is read before it is compared with
// pageSize.
Info readInfo(const std::uint8_t *page0, std::size_t pageSize)
{
    Info info;
    info.name = "of an unknown kind";
    const std::size_t length = readU16(page0 + kInfoOffset);
    // Eight bytes are the least that the version pair and the flags read below take up.
    if (length < 8 || kInfoOffset + 2 + length > pageSize)
        return info;
    info.data = page0 + kInfoOffset + 2;
    info.size = length;
    const unsigned major = readU16(info.data), minor = readU16(info.data + 2);
    const std::uint32_t flags = readU32(info.data + 4);
    if (major == 4 && minor == 4) {
        info.kind = Kind::Agile;
        info.name = "Office agile encryption";
    } else if ((major == 3 || major == 4) && minor == 3) {
        info.name = "Office extensible encryption";
    } else if (major == 1 && minor == 1) {
        info.name = "Office RC4 encryption";
    } else if (major >= 2 && major <= 4 && minor == 2 && (flags & kFlagCryptoApi) && !(flags & kFlagExternal)) {
        // Versions 2.2, 3.2 and 4.2 are shared by two kinds, and only the AES flag tells them
        // apart.
        info.kind = flags & kFlagAes ? Kind::Standard : Kind::Rc4CryptoApi;
        info.name = flags & kFlagAes ? "Office standard encryption, AES" : "Office RC4 CryptoAPI encryption";
    }
    return info;
}

// For descriptions that contradict themselves or are cut off; a sound description of an
// unsupported kind goes to notDecrypted instead.
[[noreturn]] void malformed(const std::string &fileName)
{
    throw EDatabaseError::AboutFile(Reason::Damaged, "", fileName,
                                    " is damaged: the description of its encryption is malformed.");
}

[[noreturn]] void wrongPassword(const std::string &fileName)
{
    throw EDatabaseError::AboutFile(Reason::WrongPassword, "The database password for ", fileName, " is wrong.");
}

// The text in what completes the sentence in parentheses, so callers pass a noun phrase such as
// the name from Info.
[[noreturn]] void notDecrypted(const std::string &fileName, const std::string &what)
{
    throw EDatabaseError::AboutFile(Reason::NotADatabase, "", fileName,
                                    " is encrypted (" + what + "), which this program does not read.");
}

// Compares without an early exit: how long it takes tells nothing of the verifier.
bool sameBytes(const std::uint8_t *a, const std::uint8_t *b, std::size_t n)
{
    return CRYPTO_memcmp(a, b, n) == 0;
}

// The EncryptionHeader and EncryptionVerifier of RC4 CryptoAPI and Standard encryption.
struct CryptoApiHeader {
    std::uint32_t algorithm = 0, hashAlgorithm = 0, keyBits = 0;
    // These point into page 0 as well, and are set only after readCryptoApi has checked that the
    // bytes are there.
    const std::uint8_t *salt = nullptr, *verifier = nullptr, *verifierHash = nullptr;
    std::uint32_t verifierHashSize = 0;
};

// Checks each length before anything behind it is read, fills in the defaults for fields left at
// 0, and returns only combinations that the two codecs can use.
CryptoApiHeader readCryptoApi(const Info &info, bool aes, const std::string &fileName)
{
    const std::uint8_t *p = info.data;
    const std::size_t n = info.size;
    if (n < 12)
        malformed(fileName);
    const std::uint32_t headerSize = readU32(p + 8);
    // The fixed fields take 32 bytes and the provider's name follows them. The subtraction cannot
    // wrap, because n is at least 12 by now.
    if (headerSize < 32 || headerSize > n - 12)
        malformed(fileName);
    const std::uint8_t *h = p + 12;
    CryptoApiHeader c;
    const std::uint32_t flags = readU32(h);
    c.algorithm = readU32(h + 8);
    c.hashAlgorithm = readU32(h + 12);
    c.keyBits = readU32(h + 16);
    // Must come before the key size is defaulted, which depends on the algorithm: an AES header
    // with both fields 0 ends up as AES-128 with 128 bits.
    if (c.algorithm == 0)
        c.algorithm = aes ? kAlgAes128 : kAlgRc4;
    if (c.hashAlgorithm == 0)
        c.hashAlgorithm = kHashSha1;
    if (c.hashAlgorithm != kHashSha1 || (flags & kFlagExternal))
        notDecrypted(fileName, "Office encryption with a hash other than SHA-1");
    if (c.keyBits == 0) {
        if (aes) {
            c.keyBits = c.algorithm == kAlgAes256 ? 256 : c.algorithm == kAlgAes192 ? 192 : 128;
        } else {
            // The default of the cryptographic provider named: 40 bits for a "Base" one (or
            // none named), 128 for the others.
            std::string csp;
            // The name is UTF-16LE, so taking every second byte keeps the low halves, which is
            // enough to find an ASCII word. The bound stops a name without a terminator at the end
            // of the header.
            for (std::size_t i = 32; i + 1 < headerSize && h[i]; i += 2)
                csp += char(std::tolower(h[i]));
            // A lower-cased name containing " base " gives 40 bits, hence a 5-byte key that
            // Rc4CryptoApiCodec::key pads to 16.
            c.keyBits = csp.empty() || csp.find(" base ") != std::string::npos ? 40 : 128;
        }
    }
    // A SHA-1 digest has 20 bytes. RC4 stores it at that length, while AES needs whole blocks and
    // stores 32.
    const std::size_t verifierHashLength = aes ? 32 : 20;
    const std::size_t at = 12 + headerSize;
    // Needs 60 bytes after the header for RC4 and 72 for AES: salt size, salt, verifier, hash size
    // and hash. The salt size must be 16, as the offsets below rest on it.
    if (n - at < 4 + 16 + 16 + 4 + verifierHashLength || readU32(p + at) != 16)
        malformed(fileName);
    c.salt = p + at + 4;
    c.verifier = c.salt + 16;
    c.verifierHashSize = readU32(c.verifier + 16);
    c.verifierHash = c.verifier + 20;
    if (c.verifierHashSize != 20)
        malformed(fileName);
    // Algorithm and key size must agree for AES, and RC4 takes whole bytes from 5 to 16.
    // StandardCodec::algorithm relies on this for its array index.
    if (aes ? !((c.algorithm == kAlgAes128 && c.keyBits == 128) || (c.algorithm == kAlgAes192 && c.keyBits == 192) ||
                (c.algorithm == kAlgAes256 && c.keyBits == 256))
            : (c.algorithm != kAlgRc4 || c.keyBits < 40 || c.keyBits > 128 || c.keyBits % 8 != 0))
        malformed(fileName);
    return c;
}

// The salted password is hashed just once here, unlike in standard(). The codec is made before the
// check because its own key(0) decrypts the verifier; it is returned only if the check passes.
std::unique_ptr<PageCodec> rc4CryptoApi(const Info &info, std::uint32_t dbKey, const Secret &password,
                                        const std::string &fileName)
{
    const CryptoApiHeader c = readCryptoApi(info, false, fileName);
    Secret base(hash(library().sha1, {{c.salt, 16}, view(password.bytes)}));
    auto codec = std::make_unique<Rc4CryptoApiCodec>(std::move(base), c.keyBits / 8, dbKey);
    // The verifier and its hash are one RC4 stream under the key of block 0.
    const Secret k = codec->key(0);
    // Both pieces go into one 36-byte buffer because the hash continues the key stream at byte 16;
    // decrypting it by a separate call would start the stream anew and yield garbage.
    Secret stream(Bytes(36));
    std::memcpy(stream.bytes.data(), c.verifier, 16);
    std::memcpy(stream.bytes.data() + 16, c.verifierHash, 20);
    rc4(k.bytes.data(), k.bytes.size(), stream.bytes.data(), stream.bytes.data(), 36);
    const Bytes expected = hash(library().sha1, {{stream.bytes.data(), 16}});
    if (!sameBytes(expected.data(), stream.bytes.data() + 16, 20))
        wrongPassword(fileName);
    return codec;
}

// H0 = H(salt + password), then H(i + H) spinCount times.
Secret iterateHash(const EVP_MD *md, const std::uint8_t *salt, std::size_t saltSize, const Secret &password,
                   std::uint32_t spinCount)
{
    // The salt goes before the password; a different order would give another key for the same
    // password.
    Secret h(hash(md, {{salt, saltSize}, view(password.bytes)}));
    // One context for all the rounds: a fresh one each time would cost more than the hash.
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = ctx != nullptr;
    unsigned len = 0;
    for (std::uint32_t i = 0; ok && i < spinCount; ++i) {
        const auto b = le32(i);
        // The digest buffer is input and output at once, which works because the update has taken
        // in the old value before the final call writes the new one. The round number goes in
        // first, starting from 0.
        ok = EVP_DigestInit_ex2(ctx, md, nullptr) && EVP_DigestUpdate(ctx, b.data(), b.size()) &&
             EVP_DigestUpdate(ctx, h.bytes.data(), h.bytes.size()) && EVP_DigestFinal_ex(ctx, h.bytes.data(), &len);
    }
    EVP_MD_CTX_free(ctx);
    if (!ok)
        throw EDatabaseError("The cryptography library (libcrypto) failed to hash.");
    return h;
}

std::unique_ptr<PageCodec> standard(const Info &info, std::uint32_t dbKey, const Secret &password,
                                    const std::string &fileName)
{
    const CryptoApiHeader c = readCryptoApi(info, true, fileName);
    // The round count is fixed at 50000 for this kind and not read from the file, unlike the agile
    // spinCount.
    auto codec = std::make_unique<StandardCodec>(iterateHash(library().sha1, c.salt, 16, password, 50000),
                                                 c.keyBits / 8, dbKey);
    const Secret k = codec->key(0);
    Secret plain(Bytes(48));
    // ECB treats each block on its own, so the verifier and its hash can be decrypted by separate
    // calls, which the RC4 variant cannot do.
    cipher(codec->algorithm(), k.bytes.data(), k.bytes.size(), nullptr, false, c.verifier, plain.bytes.data(), 16);
    cipher(codec->algorithm(), k.bytes.data(), k.bytes.size(), nullptr, false, c.verifierHash, plain.bytes.data() + 16,
           32);
    const Bytes expected = hash(library().sha1, {{plain.bytes.data(), 16}});
    // Of the 32 decrypted bytes only the first 20 are the digest; the other 12 fill up the second
    // block and are ignored.
    if (!sameBytes(expected.data(), plain.bytes.data() + 16, 20))
        wrongPassword(fileName);
    return codec;
}

// ---- Agile: the XML descriptor --------------------------------------------------------------------

constexpr const char *kEncryptionNs = "http://schemas.microsoft.com/office/2006/encryption";
constexpr const char *kPasswordNs = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";

// What the Expat handlers gather: the attributes of the two elements by name, still as text. An
// empty map means that the element was not met, or had no attributes.
struct AgileXml {
    std::map<std::string, std::string> keyData, passwordKey;
    int inPasswordEncryptor = 0; // inside a keyEncryptor for a password
};

// The key data, and the key encrypted with the password: the encryptedKey inside the
// keyEncryptor whose uri names the password kind (another may hold it for a certificate).
void XMLCALL onStart(void *user, const XML_Char *name, const XML_Char **attributes)
{
    auto &x = *static_cast<AgileXml *>(user);
    const std::string_view n(name);
    std::map<std::string, std::string> *target = nullptr;
    // With the separator given to XML_ParserCreateNS, Expat reports an element as its namespace, a
    // bar and its local name, so the prefixes used in the file do not matter. Attributes without a
    // prefix arrive by plain name.
    if (n == std::string(kEncryptionNs) + "|keyEncryptor") {
        for (int i = 0; attributes[i] && attributes[i + 1]; i += 2)
            if (std::string_view(attributes[i]) == "uri" && std::string_view(attributes[i + 1]) == kPasswordNs)
                ++x.inPasswordEncryptor;
        return;
    }
    if (n == std::string(kEncryptionNs) + "|keyData")
        target = &x.keyData;
    else if (n == std::string(kPasswordNs) + "|encryptedKey" && x.inPasswordEncryptor > 0)
        target = &x.passwordKey;
    if (!target)
        return;
    // Expat passes names and values alternately, ended by a null. They are copied because the
    // strings belong to the parser.
    for (int i = 0; attributes[i] && attributes[i + 1]; i += 2)
        (*target)[attributes[i]] = attributes[i + 1];
}

// Leaving the element ends the stretch in which an encryptedKey counts. The test for a positive
// count keeps the end of another kind of keyEncryptor from driving it below zero.
void XMLCALL onEnd(void *user, const XML_Char *name)
{
    auto &x = *static_cast<AgileXml *>(user);
    if (std::string_view(name) == std::string(kEncryptionNs) + "|keyEncryptor" && x.inPasswordEncryptor > 0)
        --x.inPasswordEncryptor;
}

// Drops white space, then decodes in groups of four characters. A 16-byte salt is written as 24
// characters ending in two padding signs: the decoder counts 18 bytes, and taking off two leaves
// 16.
Bytes base64(const std::string &text, const std::string &fileName)
{
    std::string s;
    for (char ch : text)
        if (!std::isspace(static_cast<unsigned char>(ch)))
            s += ch;
    // The limit of 65536 characters also keeps the length within the int that EVP_DecodeBlock
    // takes.
    if (s.empty() || s.size() % 4 != 0 || s.size() > 1 << 16)
        malformed(fileName);
    Bytes out(s.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(s.data()), int(s.size()));
    if (n < 0)
        malformed(fileName);
    // EVP_DecodeBlock counts the padding's zero bytes too.
    std::size_t len = std::size_t(n);
    for (std::size_t i = s.size(); i > 0 && s[i - 1] == '='; --i)
        --len;
    out.resize(len);
    return out;
}

// Accepts digits only, so a sign or a space counts as damage. With at most nine digits the largest
// value is 999999999, which fits an unsigned, and stoul has no cause to throw.
unsigned number(const std::map<std::string, std::string> &m, const char *key, const std::string &fileName)
{
    const auto it = m.find(key);
    if (it == m.end() || it->second.empty() || it->second.size() > 9 ||
        !std::all_of(it->second.begin(), it->second.end(), [](char c) { return c >= '0' && c <= '9'; }))
        malformed(fileName);
    return unsigned(std::stoul(it->second));
}

std::string text(const std::map<std::string, std::string> &m, const char *key, const std::string &fileName)
{
    const auto it = m.find(key);
    if (it == m.end())
        malformed(fileName);
    return it->second;
}

// An unlisted name is reported as an unsupported kind and not as damage, since the file may be
// sound.
const EVP_MD *hashNamed(const std::string &name, const std::string &fileName)
{
    const Library &lib = library();
    if (name == "SHA1")
        return lib.sha1;
    if (name == "SHA256")
        return lib.sha256;
    if (name == "SHA384")
        return lib.sha384;
    if (name == "SHA512")
        return lib.sha512;
    notDecrypted(fileName, "Office agile encryption with the hash " + name);
}

// AES-CBC of the key size keyBits; anything else is a kind the program does not decrypt.
const EVP_CIPHER *cipherNamed(const std::map<std::string, std::string> &m, unsigned keyBits, unsigned blockSize,
                              const std::string &fileName)
{
    const std::string algorithm = text(m, "cipherAlgorithm", fileName), chaining = text(m, "cipherChaining", fileName);
    if (algorithm != "AES" || chaining != "ChainingModeCBC")
        notDecrypted(fileName, "Office agile encryption with " + algorithm + ", " + chaining);
    if ((keyBits != 128 && keyBits != 192 && keyBits != 256) || blockSize != 16)
        malformed(fileName);
    // 128, 192 and 256 bits give the indexes 0, 1 and 2; the check above keeps others out.
    return library().aesCbc[(keyBits - 128) / 64];
}

// Works in three stages: parse the XML, check every value taken from it, then derive keys. The
// password opens only the verifier and the stored data key; it is that data key which decrypts the
// pages.
std::unique_ptr<PageCodec> agile(const Info &info, std::uint32_t dbKey, const Secret &password,
                                 const std::string &fileName)
{
    // The version pair takes the first four bytes and this fixed value the next four; the XML
    // fills the rest of the description.
    if (info.size < 8 || readU32(info.data + 4) != 0x40)
        malformed(fileName);
    AgileXml x;
    XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
    if (!parser)
        throw std::bad_alloc();
    XML_SetUserData(parser, &x);
    XML_SetElementHandler(parser, onStart, onEnd);
    const bool parsed =
        XML_Parse(parser, reinterpret_cast<const char *>(info.data + 8), int(info.size - 8), 1) != XML_STATUS_ERROR;
    XML_ParserFree(parser);
    if (!parsed || x.keyData.empty())
        malformed(fileName);
    // This happens, for example, when the file's key is encrypted only for a certificate.
    if (x.passwordKey.empty())
        notDecrypted(fileName, "Office agile encryption without a password");

    const auto &kd = x.keyData, &pk = x.passwordKey;
    const unsigned dataKeyBits = number(kd, "keyBits", fileName), dataBlock = number(kd, "blockSize", fileName);
    const unsigned keyBits = number(pk, "keyBits", fileName), block = number(pk, "blockSize", fileName);
    const unsigned hashSize = number(pk, "hashSize", fileName);
    const std::uint32_t spinCount = number(pk, "spinCount", fileName);
    const EVP_CIPHER *dataCipher = cipherNamed(kd, dataKeyBits, dataBlock, fileName);
    const EVP_CIPHER *keyCipher = cipherNamed(pk, keyBits, block, fileName);
    const EVP_MD *dataMd = hashNamed(text(kd, "hashAlgorithm", fileName), fileName);
    const EVP_MD *keyMd = hashNamed(text(pk, "hashAlgorithm", fileName), fileName);
    const Bytes dataSalt = base64(text(kd, "saltValue", fileName), fileName);
    const Bytes keySalt = base64(text(pk, "saltValue", fileName), fileName);
    const Bytes hashInput = base64(text(pk, "encryptedVerifierHashInput", fileName), fileName);
    const Bytes hashValue = base64(text(pk, "encryptedVerifierHashValue", fileName), fileName);
    const Bytes keyValue = base64(text(pk, "encryptedKeyValue", fileName), fileName);
    // The later steps lean on these limits: cipher() needs multiples of 16, the verifier is hashed
    // over the salt's length, hashSize bytes are compared, and the data key is cut from keyValue,
    // so each must be long enough. The spin count is checked before any rounds are run.
    if (spinCount > kMaxSpinCount || hashSize != unsigned(EVP_MD_get_size(keyMd)) || keySalt.size() < 16 ||
        dataSalt.size() < 16 || hashInput.size() % 16 || hashValue.size() % 16 || keyValue.size() % 16 ||
        hashInput.size() < keySalt.size() || hashValue.size() < hashSize || keyValue.size() < dataKeyBits / 8)
        malformed(fileName);

    const Secret iterated = iterateHash(keyMd, keySalt.data(), keySalt.size(), password, spinCount);
    // All three values are decrypted from this same IV; only their keys differ.
    const Bytes iv = fitted(keySalt, 16, 0x36);
    // Each of the three values has a key of its own: the hash of the iterated one and a block
    // constant, cut or padded (0x36) to the key size.
    auto decryptWith = [&](std::array<std::uint8_t, 8> blockKey, const Bytes &encrypted) {
        // For a 256-bit key, a SHA-512 digest is cut from 64 to 32 bytes, while a SHA-1 digest of
        // 20 gets 12 bytes of 0x36.
        Secret k(fitted(hash(keyMd, {view(iterated.bytes), {blockKey.data(), blockKey.size()}}), keyBits / 8, 0x36));
        Secret plain(Bytes(encrypted.size()));
        cipher(keyCipher, k.bytes.data(), k.bytes.size(), iv.data(), false, encrypted.data(), plain.bytes.data(),
               encrypted.size());
        return plain;
    };
    const Secret verifier = decryptWith({0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79}, hashInput);
    const Secret verifierHash = decryptWith({0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e}, hashValue);
    // The verifier is as long as the salt, so anything decrypted beyond that is block padding and
    // must stay out of the hash.
    const Bytes expected = hash(keyMd, {{verifier.bytes.data(), keySalt.size()}});
    if (!sameBytes(expected.data(), verifierHash.bytes.data(), hashSize))
        wrongPassword(fileName);
    Secret key = decryptWith({0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6}, keyValue);
    // Removes the block padding: a 192-bit key has 24 bytes but is stored in two blocks, 32 bytes.
    key.bytes.resize(dataKeyBits / 8);
    return std::make_unique<AgileCodec>(std::move(key), dataCipher, dataMd, dataSalt, dataBlock, dbKey);
}

} // namespace

// Serves to encrypt as well as decrypt, and throws when libcrypto fails. The data is overwritten,
// so a second call with the same key restores it.
void rc4InPlace(const std::uint8_t *key, std::size_t keyLen, std::uint8_t *data, std::size_t n)
{
    rc4(key, keyLen, data, data, n);
}

std::unique_ptr<PageCodec> jetPageCodec(std::uint32_t dbKey)
{
    library(); // fails here, when the file is opened, if RC4 is not to be had
    return std::make_unique<JetCodec>(dbKey);
}

// Needs no password and does not throw for an unsupported kind: the second member says whether
// officePageCodec has a routine for it.
OfficeEncryption officeEncryption(const std::uint8_t *page0, std::size_t pageSize)
{
    const Info info = readInfo(page0, pageSize);
    return {info.name, info.kind != Kind::Other};
}

// Page 0 is needed only during the call, as the codecs keep copies of what they take from it. The
// result is a codec whose password has been verified; every failure is an exception.
std::unique_ptr<PageCodec> officePageCodec(const std::uint8_t *page0, std::size_t pageSize, std::uint32_t dbKey,
                                           const std::string &password, const std::string &fileName)
{
    const Info info = readInfo(page0, pageSize);
    // Comes before the password test, so nobody is asked for a password to a file that could not
    // be read with it anyway.
    if (info.kind == Kind::Other)
        notDecrypted(fileName, info.name);
    if (password.empty())
        throw EDatabaseError::AboutFile(Reason::PasswordNeeded, "", fileName, " is protected by a database password.");
    const Secret utf16 = utf16Password(password);
    if (utf16.bytes.empty())
        wrongPassword(fileName);
    switch (info.kind) {
    case Kind::Rc4CryptoApi: return rc4CryptoApi(info, dbKey, utf16, fileName);
    case Kind::Standard: return standard(info, dbKey, utf16, fileName);
    case Kind::Agile: return agile(info, dbKey, utf16, fileName);
    case Kind::Other: break;
    }
    notDecrypted(fileName, info.name);
}

} // namespace DatabaseAccess::jet
