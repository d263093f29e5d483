// The command line, run as the built program in a subprocess: lumetra --tables [--password-stdin] FILE.
#include "tests/db/EngineFixtures.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>


using namespace enginetest;

namespace {

int lines(const std::string &s)
{
    return int(std::count(s.begin(), s.end(), '\n'));
}

} // namespace

TEST(CommandLine, TablesPrintsOneNamePerLine)
{
    const ProgramRun r = runLumetra({"--tables", textsDb()});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Odd]Name \"q\"\nTexts\n");
    EXPECT_EQ(r.err, "");
    const ProgramRun none = runLumetra({"--tables", emptyDb()});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "");
}

TEST(CommandLine, PasswordComesFromStandardInputInAnyOptionOrder)
{
    for (const auto &args : std::vector<std::vector<std::string>> {{"--password-stdin", "--tables", passwordDb()},
                                                                    {"--tables", "--password-stdin", passwordDb()}}) {
        const ProgramRun r = runLumetra(args, kPassword + "\n");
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
        const ProgramRun r = runLumetra(c.args, c.input);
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
    const ProgramRun r = runLumetra({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char *option : {"--tables", "--password-stdin", "--help", "FILE"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}
