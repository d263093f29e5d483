// The command-line exports: arguments, exit codes, progress, kept files, passwords, and the CSV
// files of every real Access file compared table for table with what mdb-export reads.
#include "export/ExportCommand.h"
#include "export/ExportFiles.h"
#include "tests/export/ExportTestSupport.h"
#include "db/DatabaseAccess.h"
#include "tests/support/AceFacts.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <csignal>
#include <unistd.h>

using namespace exporttest;
using jetwriter::Type;
using ExportCommand::End;
using ExportCommand::Format;
using ExportCommand::Request;
using testprogram::runLumetra;
using testprogram::runLumetraOnTerminal;

namespace {

std::string scratch(const std::string &name)
{
    return testpaths::scratchDir() + "/" + name;
}

std::string salesDb()
{
    static const std::string path = writeDatabase(
        scratch("Sales.mdb"), {{"A", {{"N", Type::Long}, {"T", Type::Text}}, {{std::int64_t(1), std::string("1,5")}}},
                               {"B", {{"N", Type::Long}}, {}}});
    return path;
}

const std::string kPassword = "s\xc3\xa9same; \"open\"";

std::string protectedDb()
{
    static const std::string path =
        writeDatabase(scratch("Locked.mdb"), {{"Secret", {{"N", Type::Long}}, {{std::int64_t(7)}}}}, kPassword);
    return path;
}

// A run of the export on an open database, with everything it says kept; notices are written
// as the program writes them.
struct Captured {
    QString err;
    ExportCommand::Outcome outcome;
    // The failure's text, after the outcome's context.
    QString failure() const
    {
        if (!outcome.failure)
            return {};
        try {
            std::rethrow_exception(outcome.failure);
        } catch (const std::exception &e) {
            return (outcome.context.isEmpty() ? "" : outcome.context + " ") + QString::fromUtf8(e.what());
        } catch (...) {
            return "an error that is no std::exception";
        }
    }
};

Captured run(const Request &request, const std::string &password = {}, bool terminal = false)
{
    Captured out;
    ExportCommand::Io io;
    io.err = [&](const QString &text) { out.err += text; };
    io.notice = [&](const QString &text) { out.err += "lumetra: " + text + "\n"; };
    io.errIsTerminal = terminal;
    io.stylesheet = buildDir() + "/default.css";
    try {
        OpenDatabase db(request.database.toStdString(), password);
        out.outcome = ExportCommand::Run(request, db.connection, io);
    } catch (const DatabaseAccess::EDatabaseError &) {
        // Not opened: the program reports it before any export begins.
        out.outcome.end = End::Failed;
        out.outcome.failure = std::current_exception();
    }
    return out;
}

Request request(Format format, const QString &folder, const std::string &db)
{
    Request r;
    r.format = format;
    r.folder = folder;
    r.database = QString::fromStdString(db);
    return r;
}

// The last line an error run wrote, which must be its only error line.
QString lastLine(const QString &text)
{
    QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

// The program itself, without a terminal.
struct ProcessResult {
    int code = -1;
    QString out, err;
};

ProcessResult runProgram(const QStringList &args, const QByteArray &input = {})
{
    std::vector<std::string> list;
    for (const QString &a : args)
        list.push_back(a.toStdString());
    const testprogram::ProgramRun r = runLumetra(list, input.toStdString());
    return {r.exited ? r.code : -1, QString::fromStdString(r.out), QString::fromStdString(r.err)};
}

} // namespace

// ---- arguments ----------------------------------------------------------------------------

TEST(ExportCommandArguments, WrongCombinationsAreRefusedWithOneLineAndCodeTwo)
{
    const QString db = QString::fromStdString(salesDb());
    const QString folder = freshFolder("cli-arguments");
    const struct {
        QStringList args;
        const char *error;
    } cases[] = {
        {{"--overwrite", db}, "Nothing to do: give a command such as --tables (see --help)."},
        {{"--export-html", folder, "--overwrite", db}, "--overwrite goes with --export-csv; HTML pages are always replaced."},
        {{"--export-html", folder, "--export-csv", folder, db},
         "Give only one command: --tables, --schema, --search, --export-html, --export-csv or --export-sqlite."},
        {{"--export-csv", folder}, "Name exactly one database file, last."},
        {{"--export-csv", folder, db, db}, "Name exactly one database file, last."},
        {{"--export-csv=", db}, "The folder to export into is empty."},
    };
    for (const auto &c : cases) {
        const ProcessResult r = runProgram(c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, "lumetra: " + QString(c.error) + "\n") << c.args.join(' ').toStdString();
    }
    EXPECT_EQ(folderEntries(folder), QStringList());
}

TEST(ExportCommandArguments, EveryFormOfTheOptionsIsRead)
{
    const QString db = QString::fromStdString(salesDb());
    const struct {
        QStringList args;
        QStringList written;
    } cases[] = {
        {{"--export-html", "F", db}, {"A.htm", "B.htm", "Sales.mdb.htm", "default.css"}},
        {{"--export-csv", "F", db}, {"Sales.mdb - A.csv", "Sales.mdb - B.csv"}},
        {{"--export-csv", "F", "--overwrite", db}, {"Sales.mdb - A.csv", "Sales.mdb - B.csv"}},
        {{"--export-csv=F", "--password-stdin", db}, {"Sales.mdb - A.csv", "Sales.mdb - B.csv"}},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString folder = freshFolder("cli-forms-" + QString::number(++n));
        QStringList args = c.args;
        args.replaceInStrings(QRegularExpression("^(--export-csv=)?F$"), "\\1" + folder);
        const ProcessResult r = runProgram(args);
        EXPECT_EQ(r.code, 0) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_EQ(folderEntries(folder), c.written) << args.join(' ').toStdString();
    }
}

TEST(ExportCommandArguments, HelpDescribesEveryOptionAndNoneTakesAPassword)
{
    const ProcessResult r = runProgram({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char *option : {"--export-html <dir>", "--export-csv <dir>", "--overwrite", "--password-stdin"})
        EXPECT_TRUE(r.out.contains(option)) << option;
    // No option that names a password takes a value: it would be seen by every user of the machine.
    EXPECT_FALSE(r.out.contains(QRegularExpression("--[a-z-]*password[a-z-]* <"))) << r.out.toStdString();
}

// ---- runs ---------------------------------------------------------------------------------

TEST(ExportCommandRun, HtmlWritesTheSiteAndReportsProgressPerTable)
{
    const QString folder = freshFolder("cli-html");
    const Captured out = run(request(Format::Html, folder, salesDb()));
    EXPECT_EQ(out.outcome.end, End::Written);
    EXPECT_EQ(folderEntries(folder), QStringList({"A.htm", "B.htm", "Sales.mdb.htm", "default.css"}));
    EXPECT_EQ(out.err, "[1/2] A\n[2/2] B\nDatabase successfully exported in " + folder + " directory.\n");
}

TEST(ExportCommandRun, AMissingStylesheetIsAWarningOfWholeSentences)
{
    const QString folder = freshFolder("cli-no-css");
    ExportCommand::Io io;
    QString err;
    io.err = [&](const QString &text) { err += text; };
    io.notice = [&](const QString &text) { err += "lumetra: " + text + "\n"; };
    io.stylesheet = folder + "/nowhere.css";
    OpenDatabase db(salesDb());
    const ExportCommand::Outcome outcome = ExportCommand::Run(request(Format::Html, folder, salesDb()), db.connection, io);
    EXPECT_EQ(outcome.end, End::Written);
    EXPECT_TRUE(err.contains("lumetra: warning: Cannot copy \"" + folder +
                             "/nowhere.css\": No such file or directory. The pages are written without it.\n"))
        << err.toStdString();
    EXPECT_EQ(folderEntries(folder), QStringList({"A.htm", "B.htm", "Sales.mdb.htm"}));
}

TEST(ExportCommandRun, ATerminalGetsAProgressBar)
{
    const QString folder = freshFolder("cli-bar");
    const Captured out = run(request(Format::Csv, folder, salesDb()), {}, true);
    EXPECT_EQ(out.outcome.end, End::Written);
    EXPECT_TRUE(out.err.contains("\r[" + QString(30, '#') + "] 100% 1/2 A")) << out.err.toStdString();
    EXPECT_TRUE(out.err.contains("\r[" + QString(30, '-') + "]   0% 2/2 B")) << out.err.toStdString();
    EXPECT_TRUE(out.err.endsWith("\nDatabase successfully exported in \"" + folder + "\" subfolder.\n"));
}

TEST(ExportCommandRun, AnExistingCsvIsKeptAndReportedUnlessOverwriteIsGiven)
{
    const QString folder = freshFolder("cli-keep");
    ASSERT_EQ(run(request(Format::Csv, folder, salesDb())).outcome.end, End::Written);
    const QString a = folder + "/Sales.mdb - A.csv";
    EXPECT_EQ(readFile(a), QByteArray("1,\"1,5\"\r\n"));
    QFile changed(a);
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write("mine");
    changed.close();

    Captured out = run(request(Format::Csv, folder, salesDb()));
    // Nothing was written: the run says so, and never that the export succeeded.
    EXPECT_EQ(out.outcome.end, End::Kept);
    EXPECT_EQ(out.outcome.kept, 2);
    EXPECT_EQ(out.outcome.files, 2);
    EXPECT_FALSE(out.err.contains("successfully")) << out.err.toStdString();
    EXPECT_EQ(readFile(a), QByteArray("mine"));
    EXPECT_TRUE(out.err.contains("lumetra: kept the existing file \"" + a + "\" (--overwrite replaces it)\n"));
    EXPECT_TRUE(out.err.contains("lumetra: kept the existing file \"" + folder + "/Sales.mdb - B.csv\""));

    Request overwrite = request(Format::Csv, folder, salesDb());
    overwrite.overwrite = true;
    out = run(overwrite);
    EXPECT_EQ(out.outcome.end, End::Written);
    EXPECT_EQ(out.outcome.kept, 0);
    EXPECT_EQ(readFile(a), QByteArray("1,\"1,5\"\r\n"));
    EXPECT_FALSE(out.err.contains("kept"));
    EXPECT_EQ(folderEntries(folder), QStringList({"Sales.mdb - A.csv", "Sales.mdb - B.csv"}));
}

// A script must be able to tell that files were kept: a code of its own, and how many.
TEST(ExportCommandProcess, KeptFilesAreCountedAndExitSeven)
{
    const QString folder = freshFolder("cli-keep-process");
    const QString db = QString::fromStdString(salesDb());
    ASSERT_EQ(runProgram({"--export-csv", folder, db}).code, 0);
    QFile::remove(folder + "/Sales.mdb - B.csv");

    ProcessResult r = runProgram({"--export-csv", folder, db});
    EXPECT_EQ(r.code, 7) << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith("\nlumetra: 1 of 2 CSV files existed and was kept; --overwrite replaces it.\n"))
        << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(folder + "/Sales.mdb - B.csv"));

    r = runProgram({"--export-csv", folder, db});
    EXPECT_EQ(r.code, 7);
    EXPECT_TRUE(r.err.endsWith("\nlumetra: 2 of 2 CSV files existed and were kept; --overwrite replaces them.\n"))
        << r.err.toStdString();

    r = runProgram({"--export-csv", folder, "--overwrite", db});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("kept"));
}

// Links planted in the export folder, to a file elsewhere or dangling, are never written through:
// both exports leave everything outside the folder as it was, and a link where a CSV file goes
// is an existing file (kept without --overwrite, replaced itself with it).
TEST(ExportCommandProcess, NothingIsWrittenOutsideTheFolderThroughALink)
{
    const QString folder = freshFolder("cli-links/export");
    const QString outside = freshFolder("cli-links/outside");
    const QString db = QString::fromStdString(salesDb());
    QFile victim(outside + "/victim.txt");
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("precious");
    victim.close();
    auto plant = [&](const QString &entry, const QString &target) {
        QFile::remove(folder + "/" + entry);
        ASSERT_TRUE(QFile::link(target, folder + "/" + entry)) << entry.toStdString();
    };
    auto nothingOutside = [&] {
        EXPECT_EQ(readFile(outside + "/victim.txt"), QByteArray("precious"));
        EXPECT_EQ(folderEntries(outside), QStringList({"victim.txt"}));
    };

    plant("Sales.mdb.htm", outside + "/victim.txt");
    plant("default.css", outside + "/stylesheet.css");
    plant("A.htm", outside + "/A.htm");
    ProcessResult r = runProgram({"--export-html", folder, db});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    nothingOutside();
    for (const QString &page : {"Sales.mdb.htm", "default.css", "A.htm"})
        EXPECT_FALSE(QFileInfo(folder + "/" + page).isSymLink()) << page.toStdString();
    EXPECT_TRUE(readFile(folder + "/Sales.mdb.htm").contains("A.htm"));

    plant("Sales.mdb - A.csv", outside + "/A.csv");
    r = runProgram({"--export-csv", folder, db});
    EXPECT_EQ(r.code, 7) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("kept the existing file \"" + folder + "/Sales.mdb - A.csv\"")) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/Sales.mdb - A.csv").isSymLink());
    nothingOutside();

    r = runProgram({"--export-csv", folder, "--overwrite", db});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo(folder + "/Sales.mdb - A.csv").isSymLink());
    EXPECT_EQ(readFile(folder + "/Sales.mdb - A.csv"), QByteArray("1,\"1,5\"\r\n"));
    nothingOutside();
}

TEST(ExportCommandProcess, FailuresEndWithOneErrorLineAndTheCodeOfTheirCause)
{
    const QString folder = freshFolder("cli-fail");
    const QString notAFolder = QString::fromStdString(salesDb());
    const QString db = QString::fromStdString(salesDb());
    const QString none = QString::fromStdString(writeDatabase(scratch("none.mdb"), {}));
    const struct {
        QStringList args;
        int code;
        QString line;
    } cases[] = {
        {{"--export-csv", folder, QString::fromStdString(scratch("missing.mdb"))}, 3,
         "Cannot open \"" + QString::fromStdString(scratch("missing.mdb")) + "\": No such file or directory."},
        {{"--export-csv", folder + "/missing", db}, 6, "\"" + folder + "/missing\" is not a folder that exists."},
        {{"--export-html", notAFolder, db}, 6, "\"" + notAFolder + "\" is not a folder that exists."},
        {{"--export-csv", folder, none}, 1, "\"" + none + "\" has no tables."},
    };
    for (const auto &c : cases) {
        const ProcessResult r = runProgram(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, "lumetra: " + c.line + "\n");
    }
    EXPECT_EQ(folderEntries(folder), QStringList());

    // Not a database at all.
    QFile junk(folder + "/junk.mdb");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(5000, 'x'));
    junk.close();
    const ProcessResult r = runProgram({"--export-html", folder, folder + "/junk.mdb"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "lumetra: \"" + folder + "/junk.mdb\" is not an Access database.\n");
    EXPECT_EQ(folderEntries(folder), QStringList({"junk.mdb"}));
}

TEST(ExportCommandProcess, AProtectedFileTakesItsPasswordFromStdinOrTheTerminal)
{
    const QString folder = freshFolder("cli-password");
    const QString db = QString::fromStdString(protectedDb());
    const QStringList fromStdin = {"--export-csv", folder, "--password-stdin", db};

    ProcessResult r = runProgram(fromStdin, QByteArray::fromStdString(kPassword) + "\n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(readFile(folder + "/Locked.mdb - Secret.csv"), QByteArray("7\r\n"));

    r = runProgram(fromStdin, "Guess-Number-1\n");
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err.count('\n'), 1);
    EXPECT_FALSE(r.err.contains("Guess-Number-1")) << r.err.toStdString();

    r = runProgram(fromStdin);
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(r.err.contains("No password on standard input.")) << r.err.toStdString();

    const QString asked = freshFolder("cli-password-tty");
    testprogram::TerminalRun t = runLumetraOnTerminal({"--export-html", asked.toStdString(), protectedDb()}, {kPassword});
    EXPECT_EQ(t.code, 0) << t.out;
    EXPECT_EQ(t.prompts, 1);
    EXPECT_NE(t.out.find("Password for \"" + protectedDb() + "\": "), std::string::npos) << t.out;
    EXPECT_EQ(t.out.find(kPassword), std::string::npos) << t.out;
    EXPECT_TRUE(QFile::exists(asked + "/Secret.htm"));

    // No terminal to ask on: the error says how to give it.
    r = runProgram({"--export-html", asked, db});
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(r.err.contains("--password-stdin")) << r.err.toStdString();

    // A file without a password never asks.
    t = runLumetraOnTerminal({"--export-csv", freshFolder("cli-no-password").toStdString(), salesDb()});
    EXPECT_EQ(t.code, 0) << t.out;
    EXPECT_EQ(t.prompts, 0);
}

TEST(ExportCommandRun, AnErrorInATablePageNamesTheExportErrorAndKeepsEarlierPages)
{
    const std::string db = writeDatabase(scratch("slash.mdb"), {{"A", {{"N", Type::Long}}, {}},
                                                                {"b/c", {{"N", Type::Long}}, {}},
                                                                {"D", {{"N", Type::Long}}, {}}});
    const QString folder = freshFolder("cli-slash");
    const Captured out = run(request(Format::Html, folder, db));
    EXPECT_EQ(out.outcome.end, End::Failed);
    EXPECT_TRUE(out.failure().startsWith("Error during the database export. Cannot create file")) << out.failure().toStdString();
    EXPECT_EQ(folderEntries(folder), QStringList({"A.htm", "default.css", "slash.mdb.htm"}));

    // The program says it as its last line, as a file it cannot write.
    const QString again = freshFolder("cli-slash-process");
    const ProcessResult r = runProgram({"--export-html", again, QString::fromStdString(db)});
    EXPECT_EQ(r.code, 6);
    EXPECT_TRUE(lastLine(r.err).startsWith("lumetra: Error during the database export. Cannot create file"))
        << r.err.toStdString();
    EXPECT_EQ(folderEntries(again), QStringList({"A.htm", "default.css", "slash.mdb.htm"}));
}

// The database file cut short by another program while the export reads it: the export ends
// with the "changed" error and exit 5, never killed by SIGBUS; the file finished before stays
// whole and nothing is left half-written.
TEST(ExportCommandProcess, AFileCutWhileItIsExportedEndsWithTheChangedError)
{
    std::vector<std::vector<jetwriter::Value>> rows;
    for (int i = 0; i < 30000; ++i)
        rows.push_back({std::int64_t(i), std::string("record number ") + std::to_string(i)});
    const QString db = QString::fromStdString(writeDatabase(
        scratch("Cut.mdb"), {{"A", {{"N", Type::Long}}, {{std::int64_t(1)}}}, {"Big", {{"N", Type::Long}, {"T", Type::Text}}, rows}}));
    const QString folder = freshFolder("cli-cut");

    QProcess program;
    program.setReadChannel(QProcess::StandardError);
    program.start(buildDir() + "/lumetra", {"--export-csv", folder, db});
    ASSERT_TRUE(program.waitForStarted());
    // Cut while Big is read: the program is held still while it is cut, so that it is surely
    // still reading then.
    QByteArray err;
    while (!err.contains("[2/2] Big") && program.state() == QProcess::Running)
        if (program.waitForReadyRead(10000))
            err += program.readAllStandardError();
    ASSERT_TRUE(err.contains("[2/2] Big")) << err.toStdString();
    ::kill(pid_t(program.processId()), SIGSTOP);
    ASSERT_TRUE(QFile::resize(db, 4 * 4096));
    ::kill(pid_t(program.processId()), SIGCONT);
    ASSERT_TRUE(program.waitForFinished(120000));
    err += program.readAllStandardError();

    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "killed by a signal";
    EXPECT_EQ(program.exitCode(), 5) << err.toStdString();
    EXPECT_TRUE(err.endsWith("\"" + db.toUtf8() + "\" changed while it was being read.\n")) << err.toStdString();
    EXPECT_FALSE(err.contains("successfully")) << err.toStdString();
    EXPECT_EQ(folderEntries(folder), QStringList({"Cut.mdb - A.csv"}));
    EXPECT_EQ(readFile(folder + "/Cut.mdb - A.csv"), QByteArray("1\r\n"));
}

// ---- as a process -------------------------------------------------------------------------

TEST(ExportCommandProcess, ExitCodesStandardInputAndNoDisplay)
{
    const QString folder = freshFolder("cli-process");
    const QString db = QString::fromStdString(protectedDb());
    ProcessResult r = runProgram({"--export-csv", folder, "--password-stdin", db},
                                 QByteArray::fromStdString(kPassword) + "\n");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(readFile(folder + "/Locked.mdb - Secret.csv"), QByteArray("7\r\n"));

    // Without a terminal and without --password-stdin it fails at once instead of waiting.
    r = runProgram({"--export-html", folder, db});
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(r.err.startsWith("lumetra: ")) << r.err.toStdString();

    r = runProgram({"--export-html", folder, "--overwrite", db});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.count('\n'), 1);

    r = runProgram({"--help"});
    EXPECT_EQ(r.code, 0);
}

TEST(ExportCommandProcess, CtrlCStopsBetweenRecordsAndLeavesNoPartFile)
{
    std::vector<std::vector<jetwriter::Value>> rows;
    for (int i = 0; i < 60000; ++i)
        rows.push_back({std::int64_t(i), std::string("a value long enough to take some time ") + std::to_string(i)});
    const std::string db = writeDatabase(scratch("Long.mdb"), {{"A", {{"N", Type::Long}}, {{std::int64_t(1)}}},
                                                               {"Long", {{"N", Type::Long}, {"T", Type::Text, 100}}, rows},
                                                               {"Z", {{"N", Type::Long}}, {}}});
    const QString folder = freshFolder("cli-interrupt");
    QProcess process;
    process.setChildProcessModifier([] { setsid(); });
    // waitForReadyRead waits for the read channel: the progress lines come on standard error.
    process.setReadChannel(QProcess::StandardError);
    process.start(buildDir() + "/lumetra", {"--export-csv", folder, QString::fromStdString(db)});
    ASSERT_TRUE(process.waitForStarted());
    // Taken once, while the child surely runs: once it has ended processId() is 0, and a signal
    // to 0 would go to this test's own process group (CTest included).
    const pid_t child = pid_t(process.processId());
    ASSERT_GT(child, 0);
    QString err;
    // Interrupted as soon as it says it has begun the long table.
    while (!err.contains("[2/3] Long\n") && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(1000);
        err += QString::fromUtf8(process.readAllStandardError());
    }
    ASSERT_TRUE(err.contains("[2/3] Long\n")) << err.toStdString();
    // Still running (not yet reaped: child is its pid and no other process's), or the export was
    // too quick to be interrupted and the test proves nothing.
    ASSERT_EQ(process.state(), QProcess::Running) << "the export ended before it could be interrupted";
    ASSERT_EQ(::kill(child, SIGINT), 0);
    ASSERT_TRUE(process.waitForFinished(120000));
    err += QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 130) << err.toStdString();
    EXPECT_TRUE(lastLine(err).startsWith("lumetra: The export was stopped")) << err.toStdString();
    EXPECT_EQ(folderEntries(folder), QStringList({"Long.mdb - A.csv"}));
}

// ---- compared with mdb-export -------------------------------------------------------------

namespace {

using Records = std::vector<std::vector<QString>>;

QStringList mdbTables(const std::string &file)
{
    QProcess p;
    p.start("mdb-tables", {"-1", QString::fromStdString(file)});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// mdb-export's records, the first of them its field names.
Records mdbExport(const std::string &file, const QString &table)
{
    QProcess p;
    p.start("mdb-export", {"-B", "-b", "hex", "-T", "%Y-%m-%d %H:%M:%S", QString::fromStdString(file), table});
    p.waitForFinished(120000);
    return parseCsv(p.readAllStandardOutput());
}

// The field names of a table as the program lists them (the CSV files have no header line).
std::vector<QString> fieldNames(const std::string &file, const QString &table, const std::string &password)
{
    DatabaseAccess::TADOConnection connection;
    connection.ConnectionString = DatabaseAccess::BuildConnectionString(file, password);
    DatabaseAccess::TADOQuery query(connection);
    query.SQL = DatabaseAccess::SelectAll(table.toStdString());
    query.Open();
    std::vector<QString> names;
    for (int i = 0; i < query.FieldCount(); ++i)
        names.push_back(QString::fromStdString(query.Fields(i).FieldName));
    return names;
}

// mdb-export's text forms mapped onto the program's: "YYYY-MM-DD 00:00:00" is the date alone and
// "1899-12-30 HH:MM:SS" the time alone; TRUE/FALSE are True/False; numbers carry trailing zeros
// ("14.0000"); single-precision values have eight significant digits ("0.050000001"), where the
// program writes the shortest text that reads back as the same single; OLE and binary values are
// hex, where the program names their size.
bool sameValue(const QString &ours, const QString &theirs)
{
    if (ours == theirs)
        return true;
    static const QRegularExpression dateTime("^(\\d{4}-\\d\\d-\\d\\d) (\\d\\d:\\d\\d:\\d\\d)$");
    if (const auto m = dateTime.match(theirs); m.hasMatch()) {
        if (m.captured(2) == "00:00:00" && ours == m.captured(1))
            return true;
        if (m.captured(1) == "1899-12-30" && ours == m.captured(2))
            return true;
        return false;
    }
    if (theirs == "TRUE" || theirs == "FALSE")
        return ours.toUpper() == theirs && (ours == "True" || ours == "False");
    static const QRegularExpression decimal("^-?\\d+\\.\\d*$");
    if (decimal.match(theirs).hasMatch()) {
        QString trimmed = theirs;
        while (trimmed.endsWith('0'))
            trimmed.chop(1);
        if (trimmed.endsWith('.'))
            trimmed.chop(1);
        if (ours == trimmed)
            return true;
        bool oursNumber = false;
        bool theirsNumber = false;
        const float a = ours.toFloat(&oursNumber);
        const float b = theirs.toFloat(&theirsNumber);
        const QString digits = QString(theirs).remove('-').remove('.');
        const qsizetype first = digits.indexOf(QRegularExpression("[1-9]"));
        const qsizetype significant = first < 0 ? 0 : digits.size() - first;
        return oursNumber && theirsNumber && a == b && significant >= 8 && ours.size() < theirs.size();
    }
    static const QRegularExpression binary("^\\(binary data, (\\d+) bytes\\)$");
    if (const auto m = binary.match(ours); m.hasMatch())
        return m.captured(1).toLongLong() * 2 == theirs.size();
    return false;
}

QString showRecord(const std::vector<QString> &record)
{
    QStringList values;
    for (const QString &v : record)
        values << v.left(40);
    return values.join(" | ");
}

// The records of one table, compared as a whole: both read every record, but the order of an
// unordered read is each reader's own (rows that moved to overflow pages come elsewhere). The
// peer's fields are matched by name: it also lists a memo's version history, which Access does
// not. The fields of ACE files it does not read are compared with the values established from
// each file (AceFacts.h) instead.
void compareTable(const std::string &file, const QString &csvPath, const QString &table, const std::string &password = {})
{
    SCOPED_TRACE(file + " / " + table.toStdString());
    const std::string base = QFileInfo(QString::fromStdString(file)).fileName().toStdString();
    const std::vector<QString> names = fieldNames(file, table, password);
    const std::set<std::string> &peerWrong = acefacts::peerWrongFields(base, table.toStdString());
    Records ours = parseCsv(readFile(csvPath));
    Records peer = mdbExport(file, table);
    ASSERT_FALSE(peer.empty());
    std::vector<std::size_t> at;
    for (const QString &name : names) {
        const auto it = std::find(peer[0].begin(), peer[0].end(), name);
        ASSERT_NE(it, peer[0].end()) << name.toStdString();
        at.push_back(std::size_t(it - peer[0].begin()));
    }
    Records theirs;
    for (std::size_t r = 1; r < peer.size(); ++r) {
        std::vector<QString> record;
        for (std::size_t c = 0; c < names.size(); ++c)
            record.push_back(peerWrong.count(names[c].toStdString()) ? QString() : peer[r].at(at[c]));
        theirs.push_back(std::move(record));
    }
    for (auto &record : ours) {
        ASSERT_EQ(record.size(), names.size());
        std::map<std::string, std::string> byName;
        for (std::size_t c = 0; c < names.size(); ++c)
            byName[names[c].toStdString()] = record[c].toStdString();
        for (const std::string &problem : acefacts::checkRecord(base, table.toStdString(), byName))
            ADD_FAILURE() << problem;
        for (std::size_t c = 0; c < names.size(); ++c)
            if (peerWrong.count(names[c].toStdString()))
                record[c].clear();
    }
    ASSERT_EQ(ours.size(), theirs.size());
    auto byFirstValues = [](const std::vector<QString> &a, const std::vector<QString> &b) { return a < b; };
    std::sort(ours.begin(), ours.end(), byFirstValues);
    std::sort(theirs.begin(), theirs.end(), byFirstValues);
    int reported = 0;
    for (size_t r = 0; r < ours.size(); ++r) {
        ASSERT_EQ(ours[r].size(), theirs[r].size()) << showRecord(ours[r]).toStdString();
        for (size_t c = 0; c < ours[r].size(); ++c) {
            if (sameValue(ours[r][c], theirs[r][c]))
                continue;
            if (++reported <= 5)
                ADD_FAILURE() << "column " << c << ": ours \"" << ours[r][c].left(80).toStdString() << "\", mdb-export \""
                              << theirs[r][c].left(80).toStdString() << "\" in " << showRecord(ours[r]).toStdString();
        }
    }
}

// Refused at opening as a kind of file the program does not read.
bool refusedAsUnread(const Captured &out)
{
    if (out.outcome.end != End::Failed || !out.outcome.failure)
        return false;
    try {
        std::rethrow_exception(out.outcome.failure);
    } catch (const DatabaseAccess::EDatabaseError &e) {
        return e.reason() == DatabaseAccess::EDatabaseError::Reason::NotADatabase &&
               std::string(e.what()).find("which this program does not read") != std::string::npos;
    } catch (...) {
    }
    return false;
}

const char *const kPasswords[][2] = {{"jet4-password.mdb", "password"},        {"jet3-password.mdb", "access97"},
                                     {"ace14-rc4.accdb", "password"},          {"ace14-agile.accdb", "password"},
                                     {"ace14-agile-aes128.accdb", "Test123"}, {"ace14-agile-aes256.accdb", "1234"}};

} // namespace

TEST(ExportCommandVersusMdbExport, EveryRealFileGivesTheRecordsMdbExportReads)
{
    const std::string dir = sharedFile("");
    if (dir.empty())
        GTEST_SKIP() << "../shared/testdata is absent: the comparison with mdb-export is skipped";
    const QStringList files = QDir(QString::fromStdString(dir)).entryList({"*.mdb", "*.accdb"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    for (const QString &name : files) {
        const std::string file = sharedFile(name.toStdString());
        const QString folder = freshFolder("vs-mdb-export/" + name);
        const Request csv = request(Format::Csv, folder, file);
        std::string password;
        for (const auto &entry : kPasswords)
            if (name == entry[0])
                password = entry[1];
        const Captured out = run(csv, password);
        // Every file is read: encoded and encrypted ones with their password.
        EXPECT_FALSE(refusedAsUnread(out)) << name.toStdString();
        const QStringList tables = mdbTables(file);
        if (tables.isEmpty() && !password.empty() && name.endsWith(".accdb")) {
            // mdbtools reads no Office-encrypted file (tests/db/tst_crypt.cpp checks their values
            // against the README): the program exports them.
            EXPECT_EQ(out.outcome.end, End::Written) << name.toStdString() << ": " << out.failure().toStdString();
            continue;
        }
        if (tables.isEmpty()) {
            // mdb-tables lists nothing: the file has no tables, or cannot be read at all.
            EXPECT_TRUE(out.outcome.end == End::NoTables || out.outcome.end == End::Failed) << name.toStdString();
            continue;
        }
        ASSERT_EQ(out.outcome.end, End::Written) << name.toStdString() << ": " << out.failure().toStdString();
        for (const QString &table : tables) {
            if (table.startsWith('~')) // a temporary object Access left behind, which the program leaves out
                continue;
            compareTable(file, folder + '/' + name + " - " + table + ".csv", table, password);
        }
    }
}

// The ACE files' HTML pages show every value as their CSV files do (which the test above compares
// with mdb-export and with the values established from each file): large numbers, extended dates,
// calculated, multi-value and attachment fields, emoji and dates before 1900 alike.
TEST(ExportCommandVersusMdbExport, AceFilesHtmlCellsHoldTheirCsvValues)
{
    const std::string dir = sharedFile("");
    if (dir.empty())
        GTEST_SKIP() << "../shared/testdata is absent";
    int files = 0, cells = 0;
    for (const QString &name : QDir(QString::fromStdString(dir)).entryList({"*.accdb"}, QDir::Files, QDir::Name)) {
        if (name.startsWith("ace14-agile") || name.startsWith("ace14-rc4"))
            continue;
        SCOPED_TRACE(name.toStdString());
        const std::string file = sharedFile(name.toStdString());
        const QString csvFolder = freshFolder("ace-html/csv/" + name);
        const QString htmlFolder = freshFolder("ace-html/html/" + name);
        const Captured csv = run(request(Format::Csv, csvFolder, file));
        const Captured html = run(request(Format::Html, htmlFolder, file));
        ASSERT_EQ(csv.outcome.end, End::Written) << csv.failure().toStdString();
        ASSERT_EQ(html.outcome.end, End::Written) << html.failure().toStdString();
        const QString prefix = name + " - ";
        for (const QString &csvName : QDir(csvFolder).entryList({"*.csv"}, QDir::Files, QDir::Name)) {
            const QString table = csvName.mid(prefix.size()).chopped(4);
            SCOPED_TRACE(table.toStdString());
            const QString page = htmlFolder + "/" + table + ".htm";
            ASSERT_TRUE(QFileInfo::exists(page));
            std::vector<QString> expected;
            for (const auto &record : parseCsv(readFile(csvFolder + "/" + csvName)))
                expected.insert(expected.end(), record.begin(), record.end());
            // A cell: its value on a line of its own, a line break shown as "<br>" before it.
            const QString text = QString::fromUtf8(readFile(page));
            static const QRegularExpression cell(
                R"(<td class="tdField[^"]*">\r?\n   (.*?)\r?\n  </td>)", QRegularExpression::DotMatchesEverythingOption);
            std::vector<QString> shown;
            for (auto it = cell.globalMatch(text); it.hasNext();) {
                QString value = it.next().captured(1);
                value.replace("<br>", "").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
                shown.push_back(value.replace("&amp;", "&"));
            }
            ASSERT_EQ(shown.size(), expected.size());
            for (std::size_t i = 0; i < shown.size(); ++i)
                EXPECT_EQ(shown[i].toStdString(), expected[i].toStdString()) << "cell " << i;
            cells += int(shown.size());
        }
        ++files;
    }
    EXPECT_GE(files, 13);
    EXPECT_GT(cells, 400);
}

TEST(ExportCommandVersusMdbExport, NorthwindKeepsEveryOrderDetailAndTheNotesLineBreaks)
{
    const std::string file = sharedFile("northwind.mdb");
    if (file.empty())
        GTEST_SKIP() << "../shared/testdata is absent: northwind.mdb is skipped";
    const QString folder = freshFolder("northwind-csv");
    const Captured out = run(request(Format::Csv, folder, file));
    ASSERT_EQ(out.outcome.end, End::Written) << out.failure().toStdString();

    EXPECT_EQ(parseCsv(readFile(folder + "/northwind.mdb - Order Details.csv")).size(), 2155u);

    const Records employees = parseCsv(readFile(folder + "/northwind.mdb - Employees.csv"));
    ASSERT_EQ(employees.size(), 9u);
    // Address (field 8) holds line breaks, Notes (field 16) long texts with double quotes; each
    // stays one value of one record.
    int addressesWithLineBreaks = 0;
    int notesWithQuotes = 0;
    for (const auto &record : employees) {
        ASSERT_EQ(record.size(), 17u);
        addressesWithLineBreaks += record[7].contains("\r\n");
        notesWithQuotes += record[15].contains('"');
    }
    EXPECT_GT(addressesWithLineBreaks, 0);
    EXPECT_GT(notesWithQuotes, 0);
    compareTable(file, folder + "/northwind.mdb - Employees.csv", "Employees");
}
