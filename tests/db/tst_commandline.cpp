// The command line, run as the built program in a subprocess: lumetra --tables [--password-stdin] FILE.
#include "tests/db/EngineFixtures.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace enginetest;

namespace {

struct Result {
    bool exited = false; // by exit(), not by a signal
    int code = -1;
    std::string out, err;
};

std::string drain(int fd)
{
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        s.append(buf, std::size_t(n));
    return s;
}

// Runs the program with args and the given standard input; stdout and stderr go to files so
// that neither pipe can fill up.
Result lumetra(const std::vector<std::string> &args, const std::string &input = {})
{
    const std::string program = testpaths::buildDir() + "/lumetra";
    const std::string dir = testpaths::scratchDir();
    const std::string inPath = dir + "/cl-in", outPath = dir + "/cl-out", errPath = dir + "/cl-err";
    {
        FILE *f = std::fopen(inPath.c_str(), "wb");
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open(inPath.c_str(), O_RDONLY), 0);
        dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.exited = WIFEXITED(status);
    r.code = r.exited ? WEXITSTATUS(status) : -1;
    const int out = open(outPath.c_str(), O_RDONLY), err = open(errPath.c_str(), O_RDONLY);
    r.out = drain(out);
    r.err = drain(err);
    close(out);
    close(err);
    return r;
}

int lines(const std::string &s)
{
    return int(std::count(s.begin(), s.end(), '\n'));
}

} // namespace

TEST(CommandLine, TablesPrintsOneNamePerLine)
{
    const Result r = lumetra({"--tables", textsDb()});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Odd]Name \"q\"\nTexts\n");
    EXPECT_EQ(r.err, "");
    const Result none = lumetra({"--tables", emptyDb()});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "");
}

TEST(CommandLine, PasswordComesFromStandardInputInAnyOptionOrder)
{
    for (const auto &args : std::vector<std::vector<std::string>> {{"--password-stdin", "--tables", passwordDb()},
                                                                    {"--tables", "--password-stdin", passwordDb()}}) {
        const Result r = lumetra(args, kPassword + "\n");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "Secret\n");
    }
}

TEST(CommandLine, FailuresAreOneLineOnStandardErrorAndExitCodeTwo)
{
    const std::string bad = testpaths::scratchDir() + "/not-a-db.mdb";
    {
        FILE *f = std::fopen(bad.c_str(), "wb");
        std::fputs("hello", f);
        std::fclose(f);
    }
    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    const std::vector<Case> cases = {
        {{"--tables", passwordDb()}, ""},                             // protected, no password
        {{"--tables", "--password-stdin", passwordDb()}, "Zq7-guess\n"}, // wrong password
        {{"--tables", testpaths::scratchDir() + "/missing.mdb"}, ""},
        {{"--tables", bad}, ""},
        {{"--tables"}, ""},                                           // no file
        {{"--tables", textsDb(), textsDb()}, ""},                     // two files
        {{"--password", "x", "--tables", textsDb()}, ""},             // a password is never an argument
        {{"--password-stdin", textsDb()}, ""},                        // no command
    };
    for (const Case &c : cases) {
        const Result r = lumetra(c.args, c.input);
        std::string joined;
        for (const std::string &a : c.args)
            joined += a + " ";
        EXPECT_TRUE(r.exited) << joined;
        EXPECT_EQ(r.code, 2) << joined;
        EXPECT_EQ(r.out, "") << joined;
        EXPECT_EQ(lines(r.err), 1) << joined << ": " << r.err;
        EXPECT_EQ(r.err.find("Zq7-guess"), std::string::npos) << r.err;
    }
}

TEST(CommandLine, HelpListsTheOptions)
{
    const Result r = lumetra({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char *option : {"--tables", "--password-stdin", "--help", "FILE"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}
