// A database file that another program shrinks or rewrites while it is open: the work under way
// ends with the "changed while it was being read" error, never with the program killed by
// SIGBUS, and a file replaced by a rename reads on. Cases that could kill the process run in a
// child process, so that a regression is reported as the signal it died of.
#include "tests/db/EngineFixtures.h"
#include "tests/support/TestPaths.h"

#include "db/JetFile.h"
#include "db/MappingGuard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace DatabaseAccess;
using namespace enginetest;

namespace {

constexpr int kAsExpected = 10, kNoError = 11, kOtherError = 12;
constexpr auto kLimit = std::chrono::seconds(60);

std::string scratch(const std::string &name) { return testpaths::scratchDir() + "/" + name; }

// The error of a file that changed, with the file's name.
bool isChangedError(const EDatabaseError &e, const std::string &name)
{
    return e.reason() == EDatabaseError::Reason::Changed &&
           std::string(e.what()) == "\"" + name + "\" changed while it was being read.";
}

void expectEnd(const ChildEnd &end, const std::string &what)
{
    EXPECT_FALSE(end.hung) << what;
    EXPECT_EQ(end.signal, 0) << what << ": killed by a signal";
    EXPECT_EQ(end.exitCode, kAsExpected) << what;
}

} // namespace

// The guard alone: a page of a guarded map lost to truncation reads as zeros and is noted; a
// fault in a map nobody guards keeps the default action and ends the process.
TEST(FileChanges, AFaultInAGuardedMapIsNotedAndAnyOtherKeepsTheDefaultAction)
{
    const std::string path = scratch("guarded.bin");
    for (const bool guarded : {true, false}) {
        SCOPED_TRACE(guarded ? "guarded" : "not guarded");
        const ChildEnd end = runInChild(
            [&] {
                const std::string bytes(64 * 1024, 'x');
                const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
                if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
                    return kOtherError;
                void *map = ::mmap(nullptr, bytes.size(), PROT_READ, MAP_PRIVATE, fd, 0);
                if (map == MAP_FAILED)
                    return kOtherError;
                const auto *p = static_cast<const volatile char *>(map);
                std::optional<jet::MappingGuard> guard;
                if (guarded)
                    guard.emplace(fd, map, bytes.size());
                if (p[60000] != 'x' || (guard && guard->lost()))
                    return kOtherError;
                if (::ftruncate(fd, 4096) != 0)
                    return kOtherError;
                const char lostByte = p[60000]; // SIGBUS: past the end of the file now
                const char keptByte = p[100];
                return guard && guard->lost() && guard->changed(true) && lostByte == 0 && keptByte == 'x'
                           ? kAsExpected
                           : kOtherError;
            },
            kLimit);
        EXPECT_FALSE(end.hung);
        if (guarded) {
            expectEnd(end, "a guarded map");
        } else {
#if defined(__SANITIZE_ADDRESS__)
            // The sanitizer's handler was there first: it reports the fault and ends the process.
            EXPECT_TRUE(end.signal == SIGBUS || (end.signal == 0 && end.exitCode != 0 && end.exitCode != kAsExpected &&
                                                 end.exitCode != kOtherError))
                << "a map nobody guards: exit code " << end.exitCode;
#else
            EXPECT_EQ(end.signal, SIGBUS) << "a map nobody guards: exit code " << end.exitCode;
#endif
        }
    }
}

// Through the engine: a file cut short while a statement reads it ends the statement with the
// error, and so does every read after it; the connection closes as usual.
TEST(FileChanges, AFileCutShortWhileItIsReadEndsTheReadingWithAnError)
{
    // A plain file, and one whose pages are decrypted as they are read.
    struct Case {
        std::string path, table, password;
    };
    const Case cases[] = {
        {copyToScratch(numbersDb(3000), "shrinking.mdb"), "Numbers", ""},
        {copyToScratch(encryptedDb(jetwriter::Encryption::Agile), "shrinking.accdb"), "Secret", kCryptPassword}};
    for (const Case &c : cases) {
        const std::string name = c.path.substr(c.path.find_last_of('/') + 1);
        const ChildEnd end = runInChild(
            [&] {
                TADOConnection connection;
                openDb(connection, c.path, c.password);
                TADOQuery query(connection);
                query.SQL = SelectAll(c.table);
                query.Open();
                for (int i = 0; i < 10; ++i)
                    query.NextRow();
                if (::truncate(c.path.c_str(), 3 * 4096) != 0)
                    return kOtherError;
                int result = kNoError;
                try {
                    for (; !query.AtEnd(); query.NextRow())
                        query.FieldText(2);
                } catch (const EDatabaseError &e) {
                    result = isChangedError(e, name) ? kAsExpected : kOtherError;
                    std::fprintf(stderr, "%s\n", e.what());
                }
                // The next statement says it too, at once.
                try {
                    query.SQL = SelectAll(c.table);
                    query.Open();
                    result = kNoError;
                } catch (const EDatabaseError &e) {
                    if (!isChangedError(e, name))
                        result = kOtherError;
                }
                query.Close();
                connection.Close();
                return result;
            },
            kLimit);
        expectEnd(end, "cut while read: " + name);
    }
}

// A page read through the engine after the file shrank under it: the read itself completes
// (zeros), and the next page read or row step throws instead of using them.
TEST(FileChanges, APageLostUnderTheEngineIsNeverUsed)
{
    const std::string path = copyToScratch(numbersDb(3000), "lost-page.mdb");
    const ChildEnd end = runInChild(
        [&] {
            jet::JetFile file(path);
            const std::uint32_t last = file.pageCount() - 1;
            const volatile std::uint8_t *page = file.page(last);
            if (::truncate(path.c_str(), 4 * 4096) != 0)
                return kOtherError;
            if (page[0] != 0) // SIGBUS, answered with a page of zeros
                return kOtherError;
            try {
                file.page(1);
                return kNoError;
            } catch (const EDatabaseError &e) {
                return isChangedError(e, "lost-page.mdb") ? kAsExpected : kOtherError;
            }
        },
        kLimit);
    expectEnd(end, "a lost page");
}

// Rewritten in place (the same size, a new time): the next statement refuses to read on.
TEST(FileChanges, AFileRewrittenInPlaceEndsTheNextStatement)
{
    const std::string path = copyToScratch(numbersDb(50), "rewritten.mdb");
    TADOConnection connection;
    openDb(connection, path);
    TADOQuery query(connection);
    query.SQL = SelectAll("Numbers");
    query.Open();
    EXPECT_EQ(readAll(query).size(), 50u);
    const std::string bytes = readFile(path);
    {
        std::FILE *f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f); // the same bytes: only the time changes
        std::fclose(f);
    }
    timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    try {
        query.SQL = SelectAll("Numbers");
        query.Open();
        readAll(query);
        ADD_FAILURE() << "read on after the file changed";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(isChangedError(e, "rewritten.mdb")) << e.what();
    }
    connection.Close();
}

// Replaced by a rename (how editors and downloads save): the open file is still the old one,
// whole and unchanged, and reads on as before.
TEST(FileChanges, AFileReplacedByARenameReadsOn)
{
    const std::string path = copyToScratch(numbersDb(3000), "replaced.mdb");
    TADOConnection connection;
    openDb(connection, path);
    TADOQuery query(connection);
    query.SQL = SelectAll("Numbers");
    query.Open();
    const std::string other = copyToScratch(numbersDb(50), "replacement.mdb");
    std::filesystem::rename(other, path);
    EXPECT_EQ(readAll(query).size(), 3000u);
    query.SQL = SelectOrdered("Numbers", "Value", false);
    query.Open();
    EXPECT_EQ(readAll(query).size(), 3000u);
}
