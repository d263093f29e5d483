// Encrypted and encoded files on the command line: their password is asked for, taken from
// standard input and refused exactly as a Jet database password is; and, traced with strace,
// the program writes nothing decrypted anywhere but the output it was asked for.
#include "tests/db/EngineFixtures.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace enginetest;
using jetwriter::Encryption;

namespace {

std::string joined(const std::vector<std::string> &args)
{
    std::string all;
    for (const std::string &a : args)
        all += a + " ";
    return all;
}

// The encrypted files and their passwords: writer-made ones of each Office kind, and the real ones.
std::vector<std::pair<std::string, std::string>> encryptedFiles()
{
    std::vector<std::pair<std::string, std::string>> files = {
        {encryptedDb(Encryption::Agile), kCryptPassword},
        {encryptedDb(Encryption::Rc4CryptoApi), kCryptPassword},
        {encryptedDb(Encryption::Standard), kCryptPassword}};
    if (!shared("ace14-agile.accdb").empty()) {
        files.emplace_back(shared("ace14-agile.accdb"), "password");
        files.emplace_back(shared("ace14-rc4.accdb"), "password");
    }
    return files;
}

struct Traced {
    int code = -1;
    std::string out, log;
};

// Runs the program under strace, following every thread and child, with the paths of file
// descriptors shown (-y), recording every call that opens, creates, renames or writes.
Traced traced(const std::vector<std::string> &args, const std::string &input)
{
    const std::string dir = testpaths::scratchDir();
    const std::string in = dir + "/trace-in", out = dir + "/trace-out", log = dir + "/trace-log";
    std::ofstream(in, std::ios::binary) << input;
    std::vector<std::string> all = {"strace", "-f", "-qq", "-y", "-s", "0", "-o", log,
                                    "-e", "trace=open,openat,openat2,creat,memfd_create,rename,renameat,renameat2,"
                                          "link,linkat,symlink,symlinkat,truncate,ftruncate,mknod,mknodat,"
                                          "write,pwrite64,writev,pwritev,pwritev2,sendfile,copy_file_range,splice",
                                    testpaths::buildDir() + "/lumetra"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(open(in.c_str(), O_RDONLY), 0);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open("/dev/null", O_WRONLY), 2);
        execvp("strace", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Traced t;
    t.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    t.out = readFile(out);
    t.log = readFile(log);
    return t;
}

// The calls of the trace that could put bytes into a file other than those allowed: a write to
// any descriptor but a pipe, a socket, an eventfd or one of allowed; an open for writing or
// creating, a rename, a link, a truncation or an anonymous file of any path but those allowed.
std::vector<std::string> writesOutside(const std::string &log, const std::vector<std::string> &allowed)
{
    auto isAllowed = [&](const std::string &path) {
        for (const std::string &a : allowed)
            if (path.rfind(a, 0) == 0)
                return true;
        return path == "/dev/null" || path == "/dev/tty";
    };
    std::vector<std::string> found;
    std::istringstream lines(log);
    const std::regex writeCall(R"re(\b(write|pwrite64|writev|pwritev2?|sendfile|copy_file_range|splice)\(\d+<([^>]*)>)re");
    const std::regex openCall(R"re(\b(open|openat|openat2|creat)\((?:[^,]*, )?"([^"]*)".*(O_WRONLY|O_RDWR|O_CREAT|O_TMPFILE))re");
    const std::regex pathCall(R"re(\b(rename|renameat2?|link|linkat|symlink|symlinkat|truncate|mknod|mknodat)\()re");
    const std::regex ftruncateCall(R"re(\bftruncate\(\d+<([^>]*)>)re");
    // A name relative to a directory's descriptor (openat, renameat...) in full: "dir/name".
    const std::regex atDirectory(R"re(\d+<([^>]*)>, "([^"/][^"]*)")re");
    for (std::string line; std::getline(lines, line);) {
        line = std::regex_replace(line, atDirectory, "\"$1/$2\"");
        std::smatch m;
        if (std::regex_search(line, m, writeCall)) {
            const std::string target = m[2];
            if (target.rfind("pipe:", 0) != 0 && target.rfind("socket:", 0) != 0 &&
                target.rfind("anon_inode:", 0) != 0 && !isAllowed(target))
                found.push_back(line);
        } else if (std::regex_search(line, m, openCall)) {
            if (!isAllowed(m[2]))
                found.push_back(line);
        } else if (std::regex_search(line, m, ftruncateCall)) {
            if (!isAllowed(m[1]))
                found.push_back(line);
        } else if (std::regex_search(line, pathCall) || line.find("memfd_create(") != std::string::npos) {
            bool ok = false;
            for (const std::string &a : allowed)
                ok = ok || line.find("\"" + a) != std::string::npos;
            if (!ok)
                found.push_back(line);
        }
    }
    return found;
}

} // namespace

// As for a Jet database password: without a terminal the program says how to give it, a wrong
// one ends with code 4, the right one from standard input opens the file for every command.
TEST(EncryptedCommandLine, PasswordFromStandardInputAndItsErrors)
{
    for (const auto &[path, password] : encryptedFiles()) {
        const std::string q = "\"" + path + "\"";
        SCOPED_TRACE(path);
        ProgramRun r = runLumetra({"--tables", path});
        EXPECT_EQ(r.code, 4);
        EXPECT_EQ(r.err, "lumetra: " + q +
                             " is protected by a database password. Give the password on standard input with "
                             "--password-stdin.\n");
        r = runLumetra({"--tables", "--password-stdin", path}, "Zq7-guess\n");
        EXPECT_EQ(r.code, 4);
        EXPECT_EQ(r.err, "lumetra: The database password for " + q + " is wrong.\n");
        EXPECT_EQ(r.out, "");
        r = runLumetra({"--tables", "--password-stdin", path}, password + "\n");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_FALSE(r.out.empty());
    }
    const std::string agile = encryptedDb(Encryption::Agile);
    const ProgramRun search = runLumetra({"--search", "marker row 299", "--password-stdin", agile}, kCryptPassword + "\n");
    EXPECT_EQ(search.code, 0) << search.err;
    EXPECT_NE(search.out.find("plaintext-marker row 299"), std::string::npos) << search.out;
    // An encoded Jet file has no password: nothing is asked.
    const ProgramRun encoded = runLumetra({"--tables", encryptedDb(Encryption::JetRc4)});
    EXPECT_EQ(encoded.code, 0) << encoded.err;
    EXPECT_EQ(encoded.out, "Secret\n");
}

TEST(EncryptedCommandLine, ThePasswordIsAskedOnTheTerminal)
{
    const std::string agile = encryptedDb(Encryption::Agile);
    TerminalRun r = runLumetraOnTerminal({"--tables", agile}, {kCryptPassword});
    EXPECT_EQ(r.prompts, 1);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("Password for \"" + agile + "\": "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nSecret\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kCryptPassword), std::string::npos) << "the password was echoed";
    r = runLumetraOnTerminal({"--tables", agile}, {"wrong"});
    EXPECT_EQ(r.code, 4) << r.out;
    EXPECT_NE(r.out.find("lumetra: The database password for \"" + agile + "\" is wrong.\r\n"), std::string::npos);
    const std::string real = shared("ace14-agile-aes256.accdb");
    SKIP_WITHOUT_SHARED(real);
    r = runLumetraOnTerminal({"--tables", real}, {"1234"});
    EXPECT_EQ(r.prompts, 1);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\nCustomers\r\n"), std::string::npos) << r.out;
}

// Every call of the program that could put bytes into a file, traced while it reads encrypted
// files: nothing goes anywhere but standard output (and, for an export, the files asked for).
TEST(EncryptedCommandLine, NothingDecryptedReachesTheDisk)
{
    const std::string exportDir = testpaths::scratchDir() + "/crypt-export";
    // A block cipher and a stream cipher (each a program run per command under strace: a few).
    std::vector<std::pair<std::string, std::string>> files = {{encryptedDb(Encryption::Agile), kCryptPassword}};
    if (!shared("ace14-rc4.accdb").empty())
        files.emplace_back(shared("ace14-rc4.accdb"), "password");
    else
        files.emplace_back(encryptedDb(Encryption::Rc4CryptoApi), kCryptPassword);
    for (const auto &[path, password] : files) {
        SCOPED_TRACE(path);
        std::filesystem::remove_all(exportDir);
        std::filesystem::create_directories(exportDir);
        const std::string out = testpaths::scratchDir() + "/trace-out";
        const std::vector<std::vector<std::string>> commands = {
            {"--tables"}, {"--search", "e"}, {"--export-csv", exportDir}, {"--export-html", exportDir}};
        for (std::vector<std::string> args : commands) {
            const bool exports = args[0].rfind("--export", 0) == 0;
            args.push_back("--password-stdin");
            args.push_back(path);
            const Traced t = traced(args, password + "\n");
            ASSERT_NE(t.code, 127) << "strace could not be started";
            EXPECT_EQ(t.code, 0) << joined(args);
            // The trace saw the program write its output: it was tracing.
            const bool sawOutput = t.log.find("write(1<" + out + ">") != std::string::npos ||
                                   (exports && t.log.find("<" + exportDir + "/") != std::string::npos);
            ASSERT_TRUE(sawOutput) << joined(args) << "\n" << t.log.substr(0, 3000);
            std::vector<std::string> allowed = {out};
            if (exports)
                allowed.push_back(exportDir + "/");
            for (const std::string &line : writesOutside(t.log, allowed))
                ADD_FAILURE() << joined(args) << ": " << line;
        }
    }
}
