// Damaged databases: files made from good ones by cutting them short, zero-filling a page and
// flipping bytes, each opened, listed and read in full. Each must either read or fail with an
// EDatabaseError that has a message - never crash, never hang, never print on standard error.
// Every case runs in a child process, so that a crash or a hang is reported with its seed and the
// others still run.
#include "tests/db/EngineFixtures.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

using namespace DatabaseAccess;
using namespace enginetest;

namespace {

// Exit codes of a case's child process.
constexpr int kRead = 0;      // the file read in full
constexpr int kRefused = 10;  // an EDatabaseError with a message
constexpr int kWrongError = 20;
constexpr auto kCaseTimeLimit = std::chrono::seconds(60);

int runCase(const std::string &path, const std::string &password, const std::string &errPath)
{
    // What the engine has to say goes into its errors; nothing may reach standard error (libmdb
    // prints its own complaints there unless the engine keeps it from them).
    if (!std::freopen(errPath.c_str(), "w", stderr))
        return kWrongError;
    try {
        readEverything(path, password);
        return kRead;
    } catch (const EDatabaseError &e) {
        return std::string(e.what()).empty() ? kWrongError : kRefused;
    } catch (...) {
        return kWrongError;
    }
}

struct Outcome {
    int read = 0, refused = 0;
    std::vector<std::string> failures;
};

// Runs one case in a child process, watching the clock.
void runIsolated(const std::string &path, const std::string &password, const std::string &label, Outcome &outcome)
{
    const std::string errPath = path + ".stderr";
    const ChildEnd end = runInChild([&] { return runCase(path, password, errPath); }, kCaseTimeLimit);
    const std::string err = readFile(errPath);
    if (!err.empty())
        outcome.failures.push_back(label + ": wrote to standard error: " + err.substr(0, err.find('\n')));
    if (end.hung)
        outcome.failures.push_back(label + ": hung");
    else if (end.signal)
        outcome.failures.push_back(label + ": killed by signal " + std::to_string(end.signal));
    else if (end.exitCode == kRead)
        ++outcome.read;
    else if (end.exitCode == kRefused)
        ++outcome.refused;
    else
        outcome.failures.push_back(label + ": exit code " + std::to_string(end.exitCode) +
                                   (end.exitCode == kWrongError ? " (an error that is no EDatabaseError)" : ""));
}

struct Source {
    std::string name;
    std::string path;
    std::string password;
    int cases;
    bool encrypted = false; // Office's description of the encryption on page 0 is damaged too
};

// LUMETRA_FUZZ_SCALE multiplies the number of cases and LUMETRA_FUZZ_SEED shifts the seeds, for
// a longer run by hand; the defaults are what CI runs.
int envNumber(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

void fuzz(Source source, unsigned seed)
{
    source.cases *= std::max(1, envNumber("LUMETRA_FUZZ_SCALE", 1));
    seed += unsigned(envNumber("LUMETRA_FUZZ_SEED", 0)) * 1000;
    const std::string good = readFile(source.path);
    ASSERT_GT(good.size(), 4096u);
    const std::size_t pageSize = good[0x14] == 0 ? 2048 : 4096;
    const std::size_t pages = good.size() / pageSize;
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };

    Outcome outcome;
    const std::string path = testpaths::scratchDir() + "/fuzz-" + source.name;
    for (int k = 0; k < source.cases; ++k) {
        std::string bad = good;
        std::string label = source.name + " case " + std::to_string(k) + " (seed " + std::to_string(seed) + "): ";
        switch (k % 4) {
        case 0: { // cut short, inside a page or at a page boundary
            const std::size_t at = k % 8 == 0 ? pick(pages) * pageSize : pick(good.size());
            bad.resize(at);
            label += "cut at " + std::to_string(at);
            break;
        }
        case 1: { // one page zero-filled (not the header, whose damage the header checks catch)
            const std::size_t pg = 1 + pick(pages - 1);
            std::fill(bad.begin() + std::ptrdiff_t(pg * pageSize), bad.begin() + std::ptrdiff_t((pg + 1) * pageSize), '\0');
            label += "page " + std::to_string(pg) + " zero-filled";
            break;
        }
        case 3:
            if (source.encrypted && k % 8 == 3) { // the description of the encryption and its verifier
                const std::size_t length = std::size_t(std::uint8_t(good[0x299]) | std::uint8_t(good[0x29a]) << 8);
                const int flips = 1 + int(pick(4));
                for (int f = 0; f < flips; ++f)
                    bad[0x299 + pick(std::min<std::size_t>(length + 2, pageSize - 0x299))] = char(rng());
                label += std::to_string(flips) + " bytes of the encryption's description changed";
                break;
            }
            [[fallthrough]];
        default: { // random bytes changed, in one page or all over
            const std::size_t pg = 1 + pick(pages - 1);
            const int flips = 1 + int(pick(40));
            for (int f = 0; f < flips; ++f) {
                const std::size_t at = k % 4 == 2 ? pg * pageSize + pick(pageSize) : pick(good.size());
                bad[at] = char(rng());
            }
            label += std::to_string(flips) + " bytes changed" + (k % 4 == 2 ? " in page " + std::to_string(pg) : "");
            break;
        }
        }
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bad.data(), std::streamsize(bad.size()));
        }
        runIsolated(path, source.password, label, outcome);
    }
    for (const std::string &f : outcome.failures)
        ADD_FAILURE() << f;
    // Both outcomes occur: the mutations are neither all harmless nor all caught at the door.
    EXPECT_GT(outcome.refused, 0) << source.name;
    std::printf("%s: %d cases read in full, %d refused with a message, %zu failed\n", source.name.c_str(),
                outcome.read, outcome.refused, outcome.failures.size());
}

} // namespace

TEST(Fuzz, WriterMadeDatabases)
{
    fuzz({"types.mdb", typesDb(), {}, 160}, 1);
    fuzz({"texts.mdb", textsDb(), {}, 80}, 2);
    fuzz({"password.mdb", passwordDb(), kPassword, 40}, 3);
    // ACE: calculated fields' wrappers, extended dates' text, complex fields' hidden tables and
    // MSysComplexColumns are read through the same checks.
    fuzz({"kinds.accdb", aceDb(), {}, 120}, 8);
}

// Encoded and encrypted pages: a changed byte garbles a whole page (a block of 16 bytes for
// Standard encryption), which the same checks must catch; and the description of the encryption
// on page 0 is damaged too.
TEST(Fuzz, WriterMadeEncryptedDatabases)
{
    fuzz({"encoded.mdb", encryptedDb(jetwriter::Encryption::JetRc4), {}, 32}, 11);
    fuzz({"rc4.accdb", encryptedDb(jetwriter::Encryption::Rc4CryptoApi), kCryptPassword, 32, true}, 12);
    fuzz({"standard.accdb", encryptedDb(jetwriter::Encryption::Standard), kCryptPassword, 16, true}, 13);
    fuzz({"agile.accdb", encryptedDb(jetwriter::Encryption::Agile), kCryptPassword, 32, true}, 14);
}

TEST(Fuzz, RealAccessFiles)
{
    const std::string jet3 = shared("jet3-types.mdb");
    SKIP_WITHOUT_SHARED(jet3);
    fuzz({"jet3-types.mdb", jet3, {}, 120}, 4);
    fuzz({"jet4-overflow.mdb", shared("jet4-overflow.mdb"), {}, 60}, 5);
    fuzz({"jet4-types.mdb", shared("jet4-types.mdb"), {}, 60}, 6);
    fuzz({"northwind.mdb", shared("northwind.mdb"), {}, 40}, 7);
    fuzz({"ace12-complex.accdb", shared("ace12-complex.accdb"), {}, 40}, 9);
    fuzz({"ace14-calc.accdb", shared("ace14-calc.accdb"), {}, 40}, 10);
}

TEST(Fuzz, RealEncryptedAccessFiles)
{
    const std::string encoded = shared("jet4-encoded.mdb");
    SKIP_WITHOUT_SHARED(encoded);
    fuzz({"jet4-encoded.mdb", encoded, {}, 16}, 15);
    fuzz({"ace14-rc4.accdb", shared("ace14-rc4.accdb"), "password", 16, true}, 16);
    // 100,000 rounds of SHA-512 for every case: fewer cases.
    fuzz({"ace14-agile.accdb", shared("ace14-agile.accdb"), "password", 8, true}, 17);
}
