// The command-line exports: arguments, exit codes, progress, kept files, passwords, and the CSV
// files of every real Access file compared table for table with what mdb-export reads.
#include "export/ExportCommand.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/TestPaths.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <unistd.h>

using namespace exporttest;
using jetwriter::Type;
using ExportCommand::Format;
using ExportCommand::Request;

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

// A run with everything it says kept.
struct Captured {
    QString err;
    QStringList passwordPrompts;
    int code = -1;
};

Captured run(const Request &request, std::optional<std::string> stdinPassword = std::nullopt,
             std::optional<std::string> terminalPassword = std::nullopt, bool terminal = false)
{
    Captured out;
    ExportCommand::Io io;
    io.err = [&](const QString &text) { out.err += text; };
    io.errIsTerminal = terminal;
    io.passwordFromStdin = [=] { return stdinPassword; };
    io.passwordFromTerminal = [&, terminalPassword](const QString &prompt) {
        out.passwordPrompts << prompt;
        return terminalPassword;
    };
    io.stylesheet = buildDir() + "/default.css";
    out.code = ExportCommand::Run(request, io);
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

} // namespace

// ---- arguments ----------------------------------------------------------------------------

TEST(ExportCommandArguments, ParsedIntoARequestOrRefusedWithOneLine)
{
    const struct {
        QStringList args;
        bool export_;       // a request comes back
        const char *error;  // or this error ("" for none: no export asked)
        Format format;
        bool overwrite;
        bool passwordStdin;
    } cases[] = {
        {{"--export-html", "/out", "a.mdb"}, true, "", Format::Html, false, false},
        {{"--export-csv", "/out", "a.mdb"}, true, "", Format::Csv, false, false},
        {{"--export-csv", "/out", "--overwrite", "a.mdb"}, true, "", Format::Csv, true, false},
        {{"--export-csv=/out", "--password-stdin", "a.mdb"}, true, "", Format::Csv, false, true},
        {{"a.mdb"}, false, "", Format::Html, false, false},
        {{"--overwrite", "a.mdb"}, false, "--overwrite goes with --export-csv.", Format::Html, false, false},
        {{"--export-html", "/out", "--overwrite", "a.mdb"}, false,
         "--overwrite goes with --export-csv; HTML pages are always replaced.", Format::Html, false, false},
        {{"--export-html", "/o", "--export-csv", "/o", "a.mdb"}, false,
         "Give either --export-html or --export-csv, not both.", Format::Html, false, false},
        {{"--export-csv", "/out"}, false, "Name exactly one database file to export.", Format::Csv, false, false},
        {{"--export-csv", "/out", "a.mdb", "b.mdb"}, false, "Name exactly one database file to export.", Format::Csv,
         false, false},
        {{"--export-csv=", "a.mdb"}, false, "The folder to export into is empty.", Format::Csv, false, false},
    };
    for (const auto &c : cases) {
        QCommandLineParser parser;
        ExportCommand::AddOptions(parser);
        ASSERT_TRUE(parser.parse(QStringList("lumetra") + c.args)) << c.args.join(' ').toStdString();
        QString error;
        const auto r = ExportCommand::RequestFrom(parser, &error);
        EXPECT_EQ(r.has_value(), c.export_) << c.args.join(' ').toStdString();
        EXPECT_EQ(error, QString(c.error)) << c.args.join(' ').toStdString();
        if (r) {
            EXPECT_EQ(r->format, c.format);
            EXPECT_EQ(r->folder, "/out");
            EXPECT_EQ(r->database, "a.mdb");
            EXPECT_EQ(r->overwrite, c.overwrite);
            EXPECT_EQ(r->passwordStdin, c.passwordStdin);
        }
    }
}

TEST(ExportCommandArguments, HelpDescribesEveryOptionAndNoneTakesAPassword)
{
    QCommandLineParser parser;
    ExportCommand::AddOptions(parser);
    const QString help = parser.helpText();
    for (const char *option : {"--export-html <dir>", "--export-csv <dir>", "--overwrite", "--password-stdin"})
        EXPECT_TRUE(help.contains(option)) << option;
    for (const QCommandLineOption &option : ExportCommand::Options())
        EXPECT_FALSE(option.names().join(' ').contains("password") && !option.valueName().isEmpty());
}

// ---- runs ---------------------------------------------------------------------------------

TEST(ExportCommandRun, HtmlWritesTheSiteAndReportsProgressPerTable)
{
    const QString folder = freshFolder("cli-html");
    const Captured out = run(request(Format::Html, folder, salesDb()));
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(folderEntries(folder), QStringList({"A.htm", "B.htm", "Sales.mdb.htm", "default.css"}));
    EXPECT_EQ(out.err, "[1/2] A\n[2/2] B\nDatabase successfully exported in " + folder + " directory.\n");
}

TEST(ExportCommandRun, ATerminalGetsAProgressBar)
{
    const QString folder = freshFolder("cli-bar");
    const Captured out = run(request(Format::Csv, folder, salesDb()), {}, {}, true);
    EXPECT_EQ(out.code, 0);
    EXPECT_TRUE(out.err.contains("\r[" + QString(30, '#') + "] 100% 1/2 A")) << out.err.toStdString();
    EXPECT_TRUE(out.err.contains("\r[" + QString(30, '-') + "]   0% 2/2 B")) << out.err.toStdString();
    EXPECT_TRUE(out.err.endsWith("\nDatabase successfully exported in \"" + folder + "\" subfolder.\n"));
}

TEST(ExportCommandRun, AnExistingCsvIsKeptAndReportedUnlessOverwriteIsGiven)
{
    const QString folder = freshFolder("cli-keep");
    ASSERT_EQ(run(request(Format::Csv, folder, salesDb())).code, 0);
    const QString a = folder + "/Sales.mdb - A.csv";
    EXPECT_EQ(readFile(a), QByteArray("1,\"1,5\"\r\n"));
    QFile changed(a);
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write("mine");
    changed.close();

    Captured out = run(request(Format::Csv, folder, salesDb()));
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(readFile(a), QByteArray("mine"));
    EXPECT_TRUE(out.err.contains("lumetra: kept the existing file \"" + a + "\" (--overwrite replaces it)\n"));
    EXPECT_TRUE(out.err.contains("lumetra: kept the existing file \"" + folder + "/Sales.mdb - B.csv\""));

    Request overwrite = request(Format::Csv, folder, salesDb());
    overwrite.overwrite = true;
    out = run(overwrite);
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(readFile(a), QByteArray("1,\"1,5\"\r\n"));
    EXPECT_FALSE(out.err.contains("kept"));
    EXPECT_EQ(folderEntries(folder), QStringList({"Sales.mdb - A.csv", "Sales.mdb - B.csv"}));
}

TEST(ExportCommandRun, FailuresEndWithOneErrorLineAndANonZeroCode)
{
    const QString folder = freshFolder("cli-fail");
    const QString notAFolder = QString::fromStdString(salesDb());
    const struct {
        Request request;
        int code;
        const char *contains;
    } cases[] = {
        {request(Format::Csv, folder, scratch("missing.mdb")), ExportCommand::ExitUsage, "is not a database file"},
        {request(Format::Csv, folder + "/missing", salesDb()), ExportCommand::ExitUsage, "is not a folder"},
        {request(Format::Html, notAFolder, salesDb()), ExportCommand::ExitUsage, "is not a folder"},
        {request(Format::Csv, folder, writeDatabase(scratch("none.mdb"), {})), ExportCommand::ExitFailure,
         "has no tables."},
    };
    for (const auto &c : cases) {
        const Captured out = run(c.request);
        EXPECT_EQ(out.code, c.code) << c.contains;
        EXPECT_EQ(out.err.count('\n'), 1) << out.err.toStdString();
        EXPECT_TRUE(out.err.startsWith("lumetra: ")) << out.err.toStdString();
        EXPECT_TRUE(out.err.contains(c.contains)) << out.err.toStdString();
    }
    EXPECT_EQ(folderEntries(folder), QStringList());

    // Not a database at all.
    QFile junk(folder + "/junk.mdb");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(5000, 'x'));
    junk.close();
    const Captured out = run(request(Format::Html, folder, (folder + "/junk.mdb").toStdString()), std::nullopt,
                             std::nullopt);
    EXPECT_EQ(out.code, ExportCommand::ExitFailure);
    EXPECT_EQ(folderEntries(folder), QStringList({"junk.mdb"}));
}

TEST(ExportCommandRun, AProtectedFileTakesItsPasswordFromStdinOrTheTerminal)
{
    const QString folder = freshFolder("cli-password");
    Request fromStdin = request(Format::Csv, folder, protectedDb());
    fromStdin.passwordStdin = true;

    Captured out = run(fromStdin, kPassword);
    EXPECT_EQ(out.code, 0) << out.err.toStdString();
    EXPECT_EQ(readFile(folder + "/Locked.mdb - Secret.csv"), QByteArray("7\r\n"));
    EXPECT_TRUE(out.passwordPrompts.isEmpty());

    out = run(fromStdin, std::string("Guess-Number-1"));
    EXPECT_EQ(out.code, ExportCommand::ExitFailure);
    EXPECT_EQ(out.err.count('\n'), 1);
    EXPECT_FALSE(out.err.contains("Guess-Number-1")) << out.err.toStdString();

    out = run(fromStdin, std::nullopt);
    EXPECT_EQ(out.code, ExportCommand::ExitFailure);
    EXPECT_TRUE(out.err.contains("No password on standard input.")) << out.err.toStdString();

    Request asked = request(Format::Html, freshFolder("cli-password-tty"), protectedDb());
    out = run(asked, std::nullopt, kPassword);
    EXPECT_EQ(out.code, 0) << out.err.toStdString();
    EXPECT_EQ(out.passwordPrompts, QStringList({"Password for Locked.mdb: "}));
    EXPECT_FALSE(out.err.contains(QString::fromStdString(kPassword)));

    // No terminal to ask on: the error says how to give it.
    out = run(asked, std::nullopt, std::nullopt);
    EXPECT_EQ(out.code, ExportCommand::ExitFailure);
    EXPECT_TRUE(out.err.contains("--password-stdin")) << out.err.toStdString();

    // A file without a password never asks.
    out = run(request(Format::Csv, freshFolder("cli-no-password"), salesDb()), std::nullopt, std::nullopt);
    EXPECT_EQ(out.code, 0);
    EXPECT_TRUE(out.passwordPrompts.isEmpty());
}

TEST(ExportCommandRun, AnErrorInATablePageNamesTheExportErrorAndKeepsEarlierPages)
{
    const std::string db = writeDatabase(scratch("slash.mdb"), {{"A", {{"N", Type::Long}}, {}},
                                                                {"b/c", {{"N", Type::Long}}, {}},
                                                                {"D", {{"N", Type::Long}}, {}}});
    const QString folder = freshFolder("cli-slash");
    const Captured out = run(request(Format::Html, folder, db));
    EXPECT_EQ(out.code, ExportCommand::ExitFailure);
    EXPECT_TRUE(lastLine(out.err).startsWith("lumetra: Error during the database export. Cannot create file"))
        << out.err.toStdString();
    EXPECT_EQ(folderEntries(folder), QStringList({"A.htm", "default.css", "slash.mdb.htm"}));
}

// ---- as a process -------------------------------------------------------------------------

namespace {

struct ProcessResult {
    int code = -1;
    QString err;
};

ProcessResult runProgram(const QStringList &args, const QByteArray &input = {})
{
    QProcess process;
    // A session of its own has no controlling terminal, so the program can never stop to ask
    // on the terminal of whoever runs the tests.
    process.setChildProcessModifier([] { setsid(); });
    process.setProgram(buildDir() + "/lumetra");
    process.setArguments(args);
    process.start();
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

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
    EXPECT_EQ(r.code, ExportCommand::ExitFailure);
    EXPECT_TRUE(r.err.startsWith("lumetra: ")) << r.err.toStdString();

    r = runProgram({"--export-html", folder, "--overwrite", db});
    EXPECT_EQ(r.code, ExportCommand::ExitUsage);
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
    process.start(buildDir() + "/lumetra", {"--export-csv", folder, QString::fromStdString(db)});
    QString err;
    // Interrupted as soon as it says it has begun the long table.
    while (!err.contains("[2/3] Long\n") && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(1000);
        err += QString::fromUtf8(process.readAllStandardError());
    }
    ASSERT_TRUE(err.contains("[2/3] Long\n")) << err.toStdString();
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(120000));
    err += QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), ExportCommand::ExitStopped) << err.toStdString();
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

Records mdbExport(const std::string &file, const QString &table)
{
    QProcess p;
    p.start("mdb-export", {"-H", "-B", "-b", "hex", "-T", "%Y-%m-%d %H:%M:%S", QString::fromStdString(file), table});
    p.waitForFinished(120000);
    return parseCsv(p.readAllStandardOutput());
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
// unordered read is each reader's own (rows that moved to overflow pages come elsewhere).
void compareTable(const std::string &file, const QString &csvPath, const QString &table)
{
    SCOPED_TRACE(file + " / " + table.toStdString());
    Records ours = parseCsv(readFile(csvPath));
    Records theirs = mdbExport(file, table);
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

const char *const kPasswords[][2] = {{"jet4-password.mdb", "password"}, {"jet3-password.mdb", "access97"}};

} // namespace

TEST(ExportCommandVersusMdbExport, EveryRealFileGivesTheRecordsMdbExportReads)
{
    const std::string dir = sharedFile("");
    if (dir.empty())
        GTEST_SKIP() << "../shared/testdata is absent: the comparison with mdb-export is skipped";
    const QStringList files = QDir(QString::fromStdString(dir)).entryList({"*.mdb"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    for (const QString &name : files) {
        const std::string file = sharedFile(name.toStdString());
        const QString folder = freshFolder("vs-mdb-export/" + name);
        Request csv = request(Format::Csv, folder, file);
        std::optional<std::string> password;
        for (const auto &entry : kPasswords)
            if (name == entry[0]) {
                password = entry[1];
                csv.passwordStdin = true;
            }
        const Captured out = run(csv, password);
        const QStringList tables = mdbTables(file);
        if (tables.isEmpty()) {
            EXPECT_EQ(out.code, ExportCommand::ExitFailure) << name.toStdString();
            continue;
        }
        ASSERT_EQ(out.code, 0) << name.toStdString() << ": " << out.err.toStdString();
        for (const QString &table : tables)
            compareTable(file, folder + '/' + name + " - " + table + ".csv", table);
    }
}

TEST(ExportCommandVersusMdbExport, NorthwindKeepsEveryOrderDetailAndTheNotesLineBreaks)
{
    const std::string file = sharedFile("northwind.mdb");
    if (file.empty())
        GTEST_SKIP() << "../shared/testdata is absent: northwind.mdb is skipped";
    const QString folder = freshFolder("northwind-csv");
    const Captured out = run(request(Format::Csv, folder, file));
    ASSERT_EQ(out.code, 0) << out.err.toStdString();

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
