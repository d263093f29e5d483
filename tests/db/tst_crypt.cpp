// Encoded Jet files and encrypted ACE files: opened with their password (none for an encoded
// Jet file) and read as written, refused without it or with a wrong one, kinds the program does
// not decrypt named, damaged descriptions of the encryption refused with a message.
#include "tests/db/EngineFixtures.h"

#include "db/JetDatabase.h"
#include "db/JetFile.h"
#include "db/JetValue.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace DatabaseAccess;
using namespace enginetest;
using jetwriter::Encryption;

namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::vector<Encryption> kOfficeKinds = {Encryption::Rc4CryptoApi, Encryption::Rc4CryptoApi40,
                                              Encryption::Standard, Encryption::Agile, Encryption::AgileAes128Sha1};

std::string kindName(Encryption kind)
{
    switch (kind) {
    case Encryption::None: return "none";
    case Encryption::JetRc4: return "Jet RC4";
    case Encryption::Rc4CryptoApi: return "RC4 CryptoAPI";
    case Encryption::Rc4CryptoApi40: return "RC4 CryptoAPI 40-bit";
    case Encryption::Standard: return "Standard";
    case Encryption::Agile: return "Agile";
    case Encryption::AgileAes128Sha1: return "Agile AES-128 SHA-1";
    }
    return "?";
}

Rows tableRows(TADOConnection &connection, const std::string &table)
{
    TADOQuery q(connection);
    q.SQL = SelectAll(table);
    q.Open();
    Rows rows = readAll(q);
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return std::stoi(a[0]) < std::stoi(b[0]); });
    return rows;
}

std::string fileName(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

// The error opening path with password gives; fails the test when it opens.
EDatabaseError openError(const std::string &path, const std::string &password)
{
    TADOConnection connection;
    connection.ConnectionString = BuildConnectionString(path, password);
    try {
        connection.Open();
    } catch (const EDatabaseError &e) {
        return e;
    }
    ADD_FAILURE() << path << " opened with \"" << password << "\"";
    return EDatabaseError("opened");
}

void expectRefused(const std::string &path, const std::string &password, EDatabaseError::Reason reason,
                   const std::string &message)
{
    const EDatabaseError e = openError(path, password);
    EXPECT_EQ(int(e.reason()), int(reason)) << path << " with \"" << password << "\": " << e.what();
    EXPECT_EQ(std::string(e.what()), message) << path << " with \"" << password << "\"";
}

// A copy of path in which `from` (on page 0, in Office's description of the encryption) is
// replaced by `to`, the description's length adjusted.
std::string patched(const std::string &path, const std::string &name, const std::string &from, const std::string &to)
{
    std::string bytes = readFile(path);
    const std::size_t at = bytes.find(from);
    EXPECT_TRUE(at != std::string::npos && at < 4096) << from;
    if (at == std::string::npos)
        return path;
    bytes.replace(at, from.size(), to);
    const long delta = long(to.size()) - long(from.size());
    if (delta != 0) {
        // The page keeps its size: what follows the description shifts inside page 0.
        if (delta > 0)
            bytes.erase(4096, std::size_t(delta));
        else
            bytes.insert(4096 + std::size_t(delta), std::size_t(-delta), '\0');
        const unsigned length = unsigned(std::uint8_t(bytes[0x299]) | std::uint8_t(bytes[0x29a]) << 8) + unsigned(delta);
        bytes[0x299] = char(length & 0xff);
        bytes[0x29a] = char(length >> 8);
    }
    const std::string out = testpaths::scratchDir() + "/" + name;
    std::ofstream(out, std::ios::binary | std::ios::trunc) << bytes;
    return out;
}

std::string patchedAt(const std::string &path, const std::string &name, std::size_t at, const std::string &bytesAt)
{
    std::string bytes = readFile(path);
    bytes.replace(at, bytesAt.size(), bytesAt);
    const std::string out = testpaths::scratchDir() + "/" + name;
    std::ofstream(out, std::ios::binary | std::ios::trunc) << bytes;
    return out;
}

std::string utf16(const std::string &ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

} // namespace

// Every kind the writer makes reads back as written, and the stored file holds none of it.
TEST(EncryptedFiles, EveryKindReadsAsWrittenAndIsStoredUnreadable)
{
    std::vector<Encryption> kinds = kOfficeKinds;
    kinds.push_back(Encryption::JetRc4);
    for (Encryption kind : kinds) {
        SCOPED_TRACE(kindName(kind));
        const std::string path = encryptedDb(kind);
        TADOConnection connection;
        openDb(connection, path, kind == Encryption::JetRc4 ? "" : kCryptPassword);
        EXPECT_EQ(tableRows(connection, "Secret"), cryptRows());
        // The values are in the file only encrypted: neither Jet 4's compressed text (one byte
        // a character) nor UTF-16 shows.
        const std::string stored = readFile(path);
        EXPECT_EQ(stored.find("plaintext-marker"), std::string::npos);
        EXPECT_EQ(stored.find(utf16("plaintext-marker")), std::string::npos);
        EXPECT_EQ(stored.find(utf16("Secret")), std::string::npos);
    }
}

// The real encrypted files (written by Access; ../shared/testdata), each under its password, with
// the rows the README lists; and the encoded Jet file, which needs none.
TEST(SharedEncryptedFiles, OpenWithTheirPasswordAndGiveTheirRows)
{
    struct Case {
        const char *file, *password, *table;
        Rows rows;
    };
    const Rows oneTwoThree = {{"1", "One"}, {"2", "Two"}, {"3", "Three"}};
    const std::vector<Case> cases = {
        {"jet4-encoded.mdb", "", "Table1", {{"1", "hello", "0"}, {"2", "world", "42"}}},
        {"ace14-rc4.accdb", "password", "Table1", oneTwoThree},
        {"ace14-agile.accdb", "password", "Table1", oneTwoThree},
        {"ace14-agile-aes128.accdb", "Test123", "Table1", {{"1", "foo"}}},
        {"ace14-agile-aes256.accdb",
         "1234",
         "Customers",
         {{"1", "Test"}, {"2", "Test2"}, {"3", "a"}, {"4", ""}, {"5", "c"}, {"6", "d"}, {"7", "f"}}},
    };
    for (const Case &c : cases) {
        const std::string path = shared(c.file);
        SKIP_WITHOUT_SHARED(path);
        TADOConnection connection;
        openDb(connection, path, c.password);
        std::vector<std::string> names;
        connection.ListTables(names);
        EXPECT_EQ(names, std::vector<std::string> {c.table}) << c.file;
        EXPECT_EQ(tableRows(connection, c.table), c.rows) << c.file;
        if (std::string(c.file) == "ace14-agile-aes256.accdb") { // the README's null
            TADOQuery q(connection);
            q.SQL = "SELECT COUNT(*) FROM [Customers] WHERE [Field1] IS NULL";
            q.Open();
            EXPECT_EQ(readAll(q), Rows {{"1"}});
        }
    }
}

// Without the password, or with a wrong one, nothing opens and the message is the one a Jet
// database password gives; it never holds the password tried.
TEST(EncryptedFiles, RefusedWithoutTheirPasswordOrWithAWrongOne)
{
    std::vector<std::pair<std::string, std::string>> files; // path, right password
    for (Encryption kind : kOfficeKinds)
        files.emplace_back(encryptedDb(kind), kCryptPassword);
    for (const auto &[file, password] : std::vector<std::pair<const char *, const char *>> {
             {"ace14-rc4.accdb", "password"},
             {"ace14-agile.accdb", "password"},
             {"ace14-agile-aes128.accdb", "Test123"},
             {"ace14-agile-aes256.accdb", "1234"}})
        if (!shared(file).empty())
            files.emplace_back(shared(file), password);
    for (const auto &[path, right] : files) {
        const std::string q = "\"" + fileName(path) + "\"";
        expectRefused(path, "", EDatabaseError::Reason::PasswordNeeded, q + " is protected by a database password.");
        std::string upper = right;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        for (const std::string &wrong : {upper, right + " ", right.substr(1), std::string("Zq7-guess"), right + right}) {
            if (wrong == right) // "1234" has no upper case
                continue;
            const EDatabaseError e = openError(path, wrong);
            EXPECT_EQ(int(e.reason()), int(EDatabaseError::Reason::WrongPassword)) << path << ": " << e.what();
            EXPECT_EQ(std::string(e.what()), "The database password for " + q + " is wrong.");
        }
    }
    // An encoded Jet file has no password: it opens with none, and with any (as an unprotected
    // file does).
    for (const std::string &password : {"", "whatever"}) {
        TADOConnection connection;
        EXPECT_NO_THROW(openDb(connection, encryptedDb(Encryption::JetRc4), password));
    }
}

// The page layer reads no page of an encrypted file before the right password was given.
TEST(EncryptedFiles, NoPageIsReadBeforeThePassword)
{
    const std::string path = encryptedDb(Encryption::Agile);
    jet::JetFile file(path);
    for (std::uint32_t page : {1u, 2u, file.pageCount() - 1}) {
        try {
            file.page(page);
            ADD_FAILURE() << "page " << page << " read without the password";
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(int(e.reason()), int(EDatabaseError::Reason::PasswordNeeded));
        }
    }
    EXPECT_THROW(file.checkPassword("wrong"), EDatabaseError);
    EXPECT_THROW(file.page(2), EDatabaseError);
    file.checkPassword(kCryptPassword);
    EXPECT_EQ(file.page(2)[0], 0x02); // the catalog's table definition
}

// Pages are decoded as they are read, each a few times at most over a whole read - never the
// whole file at once, never a page per byte libmdb asks for.
TEST(EncryptedFiles, EachPageIsDecodedAFewTimesOverAWholeRead)
{
    const std::string path = encryptedDb(Encryption::Agile);
    jet::JetDatabase db(path, kCryptPassword);
    const std::uint64_t atOpening = db.file().decodedPages();
    EXPECT_GT(atOpening, 0u);
    std::size_t rows = 0;
    for (jet::TableEntry &entry : db.tables())
        rows += db.rows(entry).size();
    EXPECT_EQ(rows, cryptRows().size());
    // Reading every row again: its pages once more.
    for (jet::TableEntry &entry : db.tables()) {
        jet::JetTable &table = db.table(entry);
        std::vector<jet::FieldSpan> fields;
        for (const jet::RowRef &r : db.rows(entry)) {
            table.crack(r, fields);
            for (std::size_t i = 0; i < fields.size(); ++i)
                jet::decodeField(table, table.columns()[i], table.rowData(r), fields[i]);
        }
    }
    EXPECT_GT(db.file().decodedPages(), atOpening);
    EXPECT_LE(db.file().decodedPages(), 6u * db.file().pageCount()) << db.file().pageCount() << " pages";
}

// Kinds of encryption the program does not decrypt are named, whether or not a password is
// given, and never read as garbage.
TEST(EncryptedFiles, KindsNotDecryptedAreNamed)
{
    const std::string agile = encryptedDb(Encryption::Agile), rc4 = encryptedDb(Encryption::Rc4CryptoApi);
    struct Case {
        std::string path, kind;
    };
    const std::vector<Case> cases = {
        {patchedAt(agile, "extensible.accdb", 0x29b, std::string("\x04\x00\x03\x00", 4)), "Office extensible encryption"},
        {patchedAt(agile, "extensible3.accdb", 0x29b, std::string("\x03\x00\x03\x00", 4)), "Office extensible encryption"},
        {patchedAt(agile, "binaryrc4.accdb", 0x29b, std::string("\x01\x00\x01\x00", 4)), "Office RC4 encryption"},
        {patchedAt(agile, "future.accdb", 0x29b, std::string("\x05\x00\x05\x00", 4)), "of an unknown kind"},
        // Flags without the CryptoAPI one.
        {patchedAt(rc4, "noapi.accdb", 0x29f, std::string("\x00\x00\x00\x00", 4)), "of an unknown kind"},
        // Agile, its key encrypted for a certificate only.
        {patched(agile, "certificate.accdb", "keyEncryptor/password\"><p:encryptedKey",
                 "keyEncryptor/certificate\"><p:encryptedKey"),
         "Office agile encryption without a password"},
        {patched(agile, "camellia.accdb", "cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"Camellia\""),
         "Office agile encryption with Camellia, ChainingModeCBC"},
        {patched(agile, "whirlpool.accdb", "hashAlgorithm=\"SHA512\"", "hashAlgorithm=\"WHIRLPOOL\""),
         "Office agile encryption with the hash WHIRLPOOL"},
    };
    for (const Case &c : cases) {
        const std::string message =
            "\"" + fileName(c.path) + "\" is encrypted (" + c.kind + "), which this program does not read.";
        // The kinds told by the version are refused before a password is asked for.
        const bool byVersion = c.kind.find("agile") == std::string::npos;
        if (byVersion)
            expectRefused(c.path, "", EDatabaseError::Reason::NotADatabase, message);
        expectRefused(c.path, kCryptPassword, EDatabaseError::Reason::NotADatabase, message);
    }
}

// A damaged description of the encryption, or a damaged verifier, ends in an error with a
// message at once: never a crash, never hours of hashing, never pages read with a wrong key.
TEST(EncryptedFiles, DamagedDescriptionsEndInAnError)
{
    const std::string agile = encryptedDb(Encryption::Agile), rc4 = encryptedDb(Encryption::Rc4CryptoApi),
                      standard = encryptedDb(Encryption::Standard);
    using R = EDatabaseError::Reason;
    struct Case {
        std::string path;
        R reason;
    };
    const std::string verifierHash = "encryptedVerifierHashValue=\"";
    const std::string agileBytes = readFile(agile);
    const std::size_t hashAt = agileBytes.find(verifierHash) + verifierHash.size();
    const char flipped = agileBytes[hashAt] == 'A' ? 'B' : 'A';
    const std::vector<Case> cases = {
        {patched(agile, "spin.accdb", "spinCount=\"1000\"", "spinCount=\"99000000\""), R::Damaged},
        {patched(agile, "nokeydata.accdb", "<keyData ", "<keyDatum "), R::Damaged},
        {patched(agile, "badxml.accdb", "</encryption>", "</encryptio>"), R::Damaged},
        {patched(agile, "base64.accdb", "saltValue=\"", "saltValue=\"!!"), R::Damaged},
        {patched(agile, "keybits.accdb", "keyBits=\"256\"", "keyBits=\"257\""), R::Damaged},
        {patchedAt(agile, "verifier.accdb", hashAt, std::string(1, flipped)), R::WrongPassword},
        {patchedAt(agile, "infolength.accdb", 0x299, std::string("\xff\x0f", 2)), R::NotADatabase},
        {patchedAt(agile, "reserved.accdb", 0x29f, std::string("\x41", 1)), R::Damaged},
        {patchedAt(rc4, "saltsize.accdb", 0x29b + 12 + 0x7e, std::string("\x0f", 1)), R::Damaged},
        {patchedAt(rc4, "headersize.accdb", 0x29b + 8, std::string("\xff\xff\x00\x00", 4)), R::Damaged},
        {patchedAt(rc4, "rc4verifier.accdb", 0x29b + 12 + 0x7e + 4 + 16, std::string("\x00\x01", 2)), R::WrongPassword},
        {patchedAt(rc4, "keysize.accdb", 0x29b + 12 + 16, std::string("\x00\x02\x00\x00", 4)), R::Damaged},
        {patchedAt(standard, "aesalg.accdb", 0x29b + 12 + 8, std::string("\x10\x66", 2)), R::Damaged},
        {patchedAt(standard, "stdverifier.accdb", 0x29b + 12 + 0x8c + 4 + 16 + 3, std::string("\x55", 1)),
         R::WrongPassword},
    };
    for (const Case &c : cases) {
        const EDatabaseError e = openError(c.path, kCryptPassword);
        EXPECT_EQ(int(e.reason()), int(c.reason)) << fileName(c.path) << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find(fileName(c.path)), std::string::npos) << e.what();
    }
}

// libmdb decodes an encoded Jet file itself: mdb-export reads the writer's encoding as the engine
// does, an independent check of both.
TEST(EncryptedFiles, MdbExportReadsTheWritersEncodedJetFile)
{
    const std::string path = encryptedDb(Encryption::JetRc4);
    const std::string command = "mdb-export -H -d '\\t' -R '\\n' -Q '" + path + "' Secret";
    FILE *peer = popen(command.c_str(), "r");
    ASSERT_NE(peer, nullptr);
    std::string out;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, peer)) > 0;)
        out.append(buf, n);
    ASSERT_EQ(pclose(peer), 0) << command;
    Rows rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> row;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            row.push_back(field);
        while (row.size() < 3)
            row.emplace_back(); // an empty last field
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return std::stoi(a[0]) < std::stoi(b[0]); });
    EXPECT_EQ(rows, cryptRows());
}
