// The command line, run as the built program in a subprocess: lumetra --tables [--password-stdin]
// FILE, and what every command shares - how the database is opened, how its password is asked
// for, the exit codes and the error line.
#include "tests/db/EngineFixtures.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TestPaths.h"
#include "tools/jetwriter/JetWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace enginetest;

namespace {

// Counts line breaks, not stretches of text: an error that lacks its final "\n" gives 0, so
// expecting 1 also proves that the line is ended.
int lines(const std::string &s)
{
    return int(std::count(s.begin(), s.end(), '\n'));
}

// For failure messages and traces only. Nothing is quoted, so an empty argument shows up merely as
// two spaces in a row.
std::string joined(const std::vector<std::string> &args)
{
    std::string all;
    for (const std::string &a : args)
        all += a + " ";
    return all;
}

// Only builds the path and creates nothing. The "missing.mdb" cases rely on that, so no test here
// may write a file of that name.
std::string scratch(const std::string &name)
{
    return testpaths::scratchDir() + "/" + name;
}

std::string writeBytes(const std::string &name, const std::string &bytes)
{
    const std::string path = scratch(name);
    // Binary mode keeps the bytes as given. The stream is a temporary that closes at the end of
    // this statement, so the file is complete before the path reaches a subprocess.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A copy of a good database with a few bytes more, so that it is no whole number of pages.
std::string cutShortDb()
{
    // The start of the file stays intact, so it is still recognised as a database and reported as
    // damaged, not as something else. With pages of 2048 or 4096 bytes the size leaves a remainder
    // of 100.
    static const std::string path = writeBytes("cut-short.mdb", readFile(textsDb()) + std::string(100, '\0'));
    return path;
}

// One folder for the whole process, made on first use.
// EveryCommandEndsAFailureWithTheSameCodeAndLine expects it to be empty, while the terminal tests
// further down export into it, so within one process they have to run after that test.
std::string outFolder()
{
    static const std::string path = [] {
        const std::string p = scratch("out");
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

// Every command that reads a database, as the words before FILE.
const std::vector<std::vector<std::string>> &everyCommand()
{
    // The first word of each entry is the command itself; tests look at it to decide on extra
    // options or accepted codes. The caller appends FILE last. Building the list calls
    // outFolder(), so the export folder exists before any command runs.
    static const std::vector<std::vector<std::string>> commands = {
        {"--tables"},
        {"--schema"},
        {"--search", "Rome"},
        {"--export-html", outFolder()},
        {"--export-csv", outFolder()},
        {"--export-sqlite", outFolder() + "/copy.sqlite"}};
    return commands;
}

} // namespace

TEST(CommandLine, TablesPrintsOneNamePerLine)
{
    const ProgramRun r = runLumetra({"--tables", textsDb()});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Odd]Name \"q\"\nTexts\n");
    EXPECT_EQ(r.err, "");
    // A database without tables is a success with empty output, not an error.
    const ProgramRun none = runLumetra({"--tables", emptyDb()});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "");
}

// A name with a line break would read as two names: names are escaped as --search escapes
// its columns.
TEST(CommandLine, TablesEscapesLineBreaksTabsAndBackslashesInNames)
{
    const std::string path = scratch("odd-names.mdb");
    {
        // The inner block destroys the writer before the program is started on the same file.
        jetwriter::Database db(path);
        for (const char *name : {"Two\r\nLines", "Tab\there", "Back\\slash", "Plain"})
            db.addTable(name, {{"ID", jetwriter::Type::Long}});
        db.finish();
    }
    const ProgramRun r = runLumetra({"--tables", path});
    EXPECT_EQ(r.code, 0) << r.err;
    // The tables were added as Two, Tab, Back, Plain, so this also pins the sorting by name. A
    // "\r\n" pair comes out as one escaped \n, and a single backslash is doubled.
    EXPECT_EQ(r.out, "Back\\\\slash\nPlain\nTab\\there\nTwo\\nLines\n");
}

TEST(CommandLine, PasswordComesFromStandardInputInAnyOptionOrder)
{
    for (const auto &args : std::vector<std::vector<std::string>> {{"--password-stdin", "--tables", passwordDb()},
                                                                    {"--tables", "--password-stdin", passwordDb()}}) {
        const ProgramRun r = runLumetra(args, kPassword + "\n");
        EXPECT_EQ(r.code, 0) << r.err;
        // The whole of standard output is compared, so no prompt or other remark may be mixed in
        // with the table names.
        EXPECT_EQ(r.out, "Secret\n");
    }
}

TEST(CommandLine, FailuresAreOneLineOnStandardErrorWithTheCodeOfTheirCause)
{
    const std::string bad = writeBytes("not-a-db.mdb", "hello");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int code;
    };
    // Codes by cause: 2 for arguments that make no valid command line, 3 for a file that cannot be
    // opened or is no database, 4 for a password that is absent or wrong.
    const std::vector<Case> cases = {
        {{"--tables", passwordDb()}, "", 4},                                // protected, no password
        {{"--tables", "--password-stdin", passwordDb()}, "Zq7-guess\n", 4}, // wrong password
        {{"--tables", scratch("missing.mdb")}, "", 3},
        {{"--tables", bad}, "", 3},
        {{"--tables"}, "", 2},                                              // no file
        {{"--tables", textsDb(), textsDb()}, "", 2},                        // two files
        {{"--password", "x", "--tables", textsDb()}, "", 2},                // a password is never an argument
        {{"--password-stdin", textsDb()}, "", 2},                           // no command
    };
    for (const Case &c : cases) {
        const ProgramRun r = runLumetra(c.args, c.input);
        EXPECT_TRUE(r.exited) << joined(c.args);
        EXPECT_EQ(r.code, c.code) << joined(c.args) << ": " << r.err;
        EXPECT_EQ(r.out, "") << joined(c.args);
        EXPECT_EQ(lines(r.err), 1) << joined(c.args) << ": " << r.err;
        // A search backwards from position 0 can match only at 0, so this tests that the text
        // starts with the prefix.
        EXPECT_EQ(r.err.rfind("lumetra: ", 0), 0u) << r.err;
        // The rejected password must not be repeated in the error, where it could end up in a log.
        EXPECT_EQ(r.err.find("Zq7-guess"), std::string::npos) << r.err;
    }
}

// A table with rows on an overwritten page is damaged for every command that reads its rows:
// exit 5 and the error naming the table and the page, never success while rows are missing.
TEST(CommandLine, LostRowsAreDamageForEveryCommandThatReadsThem)
{
    // Filled in by withOverwrittenPage, so the expected line can be put together only after that
    // call.
    int page = 0;
    const std::string db = fixtures::withOverwrittenPage(scratch("overwritten.mdb"), &page);
    // The last line; the HTML export puts its own words before the error.
    const std::string line = "\"" + db + "\" is damaged: " + fixtures::overwrittenPageError(page) + "\n";
    const std::string folder = scratch("lost-rows-out");
    std::filesystem::create_directories(folder);
    for (const std::vector<std::string> &command :
         std::vector<std::vector<std::string>> {{"--search", "Name"}, {"--export-csv", folder}, {"--export-html", folder}}) {
        std::vector<std::string> args = command;
        args.push_back(db);
        const ProgramRun r = runLumetra(args);
        SCOPED_TRACE(joined(args));
        EXPECT_EQ(r.code, 5);
        // The size is compared first because the subtraction is unsigned: with an error shorter
        // than the expected line it would wrap to a huge position and compare() would throw.
        EXPECT_TRUE(r.err.size() >= line.size() && r.err.compare(r.err.size() - line.size(), line.size(), line) == 0) << r.err;
        // Checks that the last line begins with the prefix. The right side skips the final line
        // break and finds the one before it; the next character starts the last line. After
        // "Working\n" both sides give 8. With a single line, rfind gives npos, and npos + 1 wraps
        // to 0, which is where the prefix then stands.
        EXPECT_EQ(r.err.rfind("lumetra: ", r.err.size() - line.size()), r.err.rfind('\n', r.err.size() - 2) + 1) << r.err;
        EXPECT_EQ(r.err.find("successfully"), std::string::npos) << r.err;
    }
    // No incomplete table may be left behind. A file that is absent passes under whatever name is
    // asked for, so these names have to follow the exporters' naming: database file and table for
    // CSV, table alone for HTML.
    EXPECT_FALSE(std::filesystem::exists(folder + "/overwritten.mdb - Numbers.csv"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/Numbers.htm"));
}

// The same cause gives the same exit code and the same line whichever command meets it; the
// file is named by its full path, also when it was given relative to the current folder.
TEST(CommandLine, EveryCommandEndsAFailureWithTheSameCodeAndLine)
{
    const std::string missing = scratch("missing.mdb");
    // The expected message puts the current folder in front of this path without resolving "..":
    // from /a/b, a file in /a/c is reported as /a/b/../c/missing.mdb.
    const std::string relativeMissing = std::filesystem::relative(missing).string();
    // Were the path absolute, the relative case would merely repeat the one before it, so the test
    // stops here.
    ASSERT_NE(relativeMissing.front(), '/');
    // Long enough to get past the size check and be refused for its content; the five bytes of
    // tiny.mdb are refused for their size, with a different message.
    const std::string junk = writeBytes("junk.mdb", std::string(5000, 'x'));
    const std::string tiny = writeBytes("tiny.mdb", "hello");
    const std::string folder = outFolder();
    const std::string q = "\"";
    struct Case {
        const char *cause;
        std::vector<std::string> before; // arguments before the command
        std::string file;
        std::string input;
        int code;
        std::string message; // the whole line after "lumetra: "
    } cases[] = {
        {"missing", {}, missing, "", 3, "Cannot open " + q + missing + q + ": No such file or directory."},
        {"missing, named relatively", {}, relativeMissing, "", 3,
         "Cannot open " + q + std::filesystem::current_path().string() + "/" + relativeMissing + q +
             ": No such file or directory."},
        {"a folder", {}, folder, "", 3, "Cannot open " + q + folder + q + ": it is not a regular file."},
        {"not a database", {}, junk, "", 3, q + junk + q + " is not an Access database."},
        {"too small", {}, tiny, "", 3, q + tiny + q + " is not an Access database (the file is too small)."},
        {"damaged", {}, cutShortDb(), "", 5,
         q + cutShortDb() + q + " is damaged: the file is cut short (its size is not a whole number of pages)."},
        {"password, no terminal", {}, passwordDb(), "", 4,
         q + passwordDb() + q +
             " is protected by a database password. Give the password on standard input with --password-stdin."},
        {"password, empty standard input", {"--password-stdin"}, passwordDb(), "", 4,
         q + passwordDb() + q + " is protected by a database password. No password on standard input."},
        {"wrong password", {"--password-stdin"}, passwordDb(), "Zq7-guess\n", 4,
         "The database password for " + q + passwordDb() + q + " is wrong."},
        {"two files", {textsDb()}, textsDb(), "", 2, "Name exactly one database file, last."},
        {"an unknown option", {"--verbose"}, textsDb(), "", 2, "Unknown option 'verbose'."},
    };
    // Eleven causes with six commands make 66 runs. A new command added to everyCommand() is
    // covered here without further changes.
    for (const Case &c : cases) {
        for (const std::vector<std::string> &command : everyCommand()) {
            // For the wrong password and --search this gives --password-stdin --search Rome FILE.
            // In the "two files" case the part before the command is itself a file name, which
            // makes two files in all.
            std::vector<std::string> args = c.before;
            args.insert(args.end(), command.begin(), command.end());
            args.push_back(c.file);
            const ProgramRun r = runLumetra(args, c.input);
            SCOPED_TRACE(std::string(c.cause) + ": " + joined(args));
            EXPECT_TRUE(r.exited);
            EXPECT_EQ(r.code, c.code);
            // Standard error is compared as a whole, so these failures must come before a command
            // prints any progress of its own.
            EXPECT_EQ(r.err, "lumetra: " + c.message + "\n");
            EXPECT_EQ(r.out, "");
        }
    }
    // Looked at once, after all the runs. It covers the SQLite export too, whose target lies in
    // the same folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "an export wrote although it failed";
}

// Arguments a command cannot use are refused before anything is opened, with code 2.
TEST(CommandLine, ArgumentsThatGoWithAnotherCommandAreUsageErrors)
{
    // The database named here is a good one, so only the arguments can be at fault. An option
    // without its command has its own message, but with no command at all, as in --overwrite FILE,
    // the absent command is what gets reported.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--tables", "--search", "x", textsDb()}, "Give only one command: --tables, --schema, --search, --export-html, --export-csv or --export-sqlite."},
        {{"--export-html", outFolder(), "--export-csv", outFolder(), textsDb()},
         "Give only one command: --tables, --schema, --search, --export-html, --export-csv or --export-sqlite."},
        {{"--tables", "--table", "Texts", textsDb()}, "--table goes with --search."},
        {{"--tables", "--overwrite", textsDb()}, "--overwrite goes with --export-csv or --export-sqlite."},
        {{"--overwrite", textsDb()}, "Nothing to do: give a command such as --tables (see --help)."},
        {{"--export-html", outFolder(), "--overwrite", textsDb()},
         "--overwrite goes with --export-csv; HTML pages are always replaced."},
        {{"--export-csv=", textsDb()}, "The folder to export into is empty."},
        {{"--search", "", textsDb()}, "You must type the string to search."},
        {{"--search", "x", "--table", "Nowhere", textsDb()},
         "No table named \"Nowhere\" in \"" + textsDb() + "\"."},
    };
    for (const auto &c : cases) {
        const ProgramRun r = runLumetra(c.args);
        EXPECT_EQ(r.code, 2) << joined(c.args);
        EXPECT_EQ(r.err, "lumetra: " + c.message + "\n") << joined(c.args);
    }
}

TEST(CommandLine, HelpListsTheOptionsAndEveryExitCode)
{
    const ProgramRun r = runLumetra({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char *option : {"--tables", "--search <TEXT>", "--table <NAME>", "--export-html <dir>",
                               "--export-csv <dir>", "--overwrite", "--password-stdin", "--help", "FILE"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    // If the heading is absent, find() gives npos and min() turns that into the length of the
    // text. The result is then an empty string and the checks below fail normally, where
    // substr(npos) would throw.
    const std::string status = r.out.substr(std::min(r.out.size(), r.out.find("Exit status:")));
    // The line break and indent in front and the space behind keep "1" from being found inside
    // "130" or in running text.
    for (const char *code : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  5 ", "\n  6 ", "\n  7 ",
                             "\n  130 "})
        EXPECT_NE(status.find(code), std::string::npos) << "exit code" << code << "is not listed";
    // The longer form of help must not show options that --help leaves out.
    EXPECT_EQ(runLumetra({"--help-all"}).out, r.out);

    // The man page lists the same codes, in the same order.
    std::vector<std::string> helpCodes, manCodes;
    std::istringstream helpLines(status);
    // A code is a line with exactly two spaces and then a digit: "  130 text" gives "130", the
    // characters from position 2 up to the next space. Continuation lines with a deeper indent are
    // passed over.
    for (std::string line; std::getline(helpLines, line);)
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && std::isdigit(static_cast<unsigned char>(line[2])))
            helpCodes.push_back(line.substr(2, line.find(' ', 2) - 2));
    const std::string man = readFile(std::string(LUMETRA_SOURCE_DIR) + "/app/desktop/lumetra.1");
    // The second search starts one character on, or it would find the same heading again. If no
    // section follows, the second position is npos and substr() simply runs to the end of the
    // page.
    const std::size_t from = man.find(".SH EXIT STATUS"), to = man.find(".SH", from + 1);
    // Has to stay ahead of the substr() below, which would throw on npos.
    ASSERT_NE(from, std::string::npos);
    std::istringstream manLines(man.substr(from, to - from));
    // Only a .B line directly after .TP is the label of an entry; bold text elsewhere in the
    // section is not collected. ".B 130" gives "130".
    for (std::string line, previous; std::getline(manLines, line); previous = line)
        if (previous == ".TP" && line.compare(0, 3, ".B ") == 0)
            manCodes.push_back(line.substr(3));
    EXPECT_EQ(manCodes, helpCodes);
    // Two empty lists would also be equal, so the number is fixed as well: 0 to 7 and 130. A new
    // exit code needs a change here, in the help and in the man page.
    EXPECT_EQ(helpCodes.size(), 9u);
}

// ---- on a terminal ----------------------------------------------------------------------------

// A password is asked for only when the file has one: on a terminal, no command stops at a
// prompt for a file without a password, whatever else is wrong with it.
TEST(CommandLineOnATerminal, NoCommandAsksForAPasswordAFileDoesNotHave)
{
    const std::string junk = writeBytes("terminal-junk.mdb", std::string(5000, 'x'));
    // A negative code is a marker, not an exit status: the file is good, and the command may end
    // with 0 or, for --search, also with 1.
    const struct {
        std::string file;
        int code;
    } files[] = {{textsDb(), -2}, {junk, 3}, {scratch("missing.mdb"), 3}, {cutShortDb(), 5}};
    for (const auto &f : files) {
        for (const std::vector<std::string> &command : everyCommand()) {
            std::vector<std::string> args = command;
            // The targets may already exist from an earlier run. The HTML export is left out
            // because it refuses --overwrite with code 2.
            if (args.front() == "--export-csv" || args.front() == "--export-sqlite")
                args.push_back("--overwrite");
            args.push_back(f.file);
            // No answers are supplied, so a command that did stop at a prompt would have nothing
            // to go on with.
            const TerminalRun r = runLumetraOnTerminal(args, {}, std::chrono::seconds(30));
            SCOPED_TRACE(joined(args) + "\n" + r.out);
            EXPECT_TRUE(r.exited) << "it waited";
            EXPECT_EQ(r.prompts, 0);
            if (f.code >= 0)
                EXPECT_EQ(r.code, f.code);
            else
                EXPECT_TRUE(r.code == 0 || (command.front() == "--search" && r.code == 1)) << r.code;
        }
    }
}

// A protected file asks for its password on the terminal, for every command.
TEST(CommandLineOnATerminal, AProtectedFileAsksForItsPasswordOnTheTerminal)
{
    for (const std::vector<std::string> &command : everyCommand()) {
        std::vector<std::string> args = command;
        if (args.front() == "--export-csv")
            args.push_back("--overwrite");
        args.push_back(passwordDb());
        const TerminalRun r = runLumetraOnTerminal(args, {kPassword});
        SCOPED_TRACE(joined(args) + "\n" + r.out);
        // Exactly one prompt: a correct password is not asked for a second time, however often the
        // command needs the file.
        EXPECT_EQ(r.prompts, 1);
        EXPECT_NE(r.out.find("Password for \"" + passwordDb() + "\": "), std::string::npos);
        // Typed without echo: the password never shows.
        EXPECT_EQ(r.out.find(kPassword), std::string::npos);
        EXPECT_TRUE(r.code == 0 || (command.front() == "--search" && r.code == 1)) << r.code;
    }
    const TerminalRun tables = runLumetraOnTerminal({"--tables", passwordDb()}, {kPassword});
    // A terminal turns "\n" into "\r\n" on output. The line break in front demands that the name
    // starts on a fresh line, not right behind the prompt.
    EXPECT_NE(tables.out.find("\nSecret\r\n"), std::string::npos) << tables.out;
}

TEST(CommandLineOnATerminal, AWrongAnswerEndsWithCodeFourAndCtrlCWith130)
{
    for (const char *command : {"--tables", "--search"}) {
        std::vector<std::string> args = {command};
        // --search takes a text of its own; without one, the file name would be taken as the text.
        if (args.front() == "--search")
            args.push_back("x");
        args.push_back(passwordDb());
        TerminalRun r = runLumetraOnTerminal(args, {"Zq7-guess"});
        // A wrong answer ends the program; there is no second try.
        EXPECT_EQ(r.prompts, 1) << r.out;
        EXPECT_EQ(r.code, 4) << r.out;
        EXPECT_NE(r.out.find("lumetra: The database password for \"" + passwordDb() + "\" is wrong.\r\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Zq7-guess"), std::string::npos) << r.out;

        // Ctrl+C typed at the prompt (the terminal sends the program SIGINT).
        r = runLumetraOnTerminal(args, {"\x03"});
        EXPECT_EQ(r.prompts, 1) << r.out;
        // 130 is the shell convention of 128 plus the signal number, and SIGINT is 2.
        EXPECT_EQ(r.code, 130) << r.out;
        EXPECT_NE(r.out.find("lumetra: Stopped.\r\n"), std::string::npos) << r.out;
    }
}

// The real protected Access files, under their own passwords.
TEST(CommandLineOnATerminal, TheRealProtectedFilesAskAndOpen)
{
    const std::string jet4 = shared("jet4-password.mdb");
    SKIP_WITHOUT_SHARED(jet4);
    TerminalRun r = runLumetraOnTerminal({"--tables", jet4}, {"password"});
    EXPECT_EQ(r.prompts, 1);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\nTable1\r\n"), std::string::npos) << r.out;

    // The table is listed as Table1 but asked for as table1, so the name must be matched without
    // regard to case. Code 1 is accepted because the test is about opening the file, not about
    // what it contains; the check for an error line rules out a real failure.
    r = runLumetraOnTerminal({"--search", "a", "--table", "table1", jet4}, {"password"});
    EXPECT_EQ(r.prompts, 1);
    EXPECT_TRUE(r.code == 0 || r.code == 1) << r.out;
    EXPECT_EQ(r.out.find("lumetra:"), std::string::npos) << r.out;

    const std::string jet3 = shared("jet3-password.mdb");
    r = runLumetraOnTerminal({"--tables", jet3}, {"access97"});
    EXPECT_EQ(r.prompts, 1);
    EXPECT_EQ(r.code, 0) << r.out;
}
