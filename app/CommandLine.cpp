#include "app/CommandLine.h"

#include "app/Terminal.h"
#include "db/DatabaseAccess.h"
#include "db/JetSchema.h"
#include "export/ExportCommand.h"
#include "export/ExportFiles.h"
#include "export/SqliteExport.h"
#include "product/ProductInfo.h"
#include "search/SearchCommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

using namespace DatabaseAccess;

namespace CommandLine {

namespace {

// What --help says of the exit codes, in the order it says it.
const struct {
    int code;
    const char *meaning;
} kExitCodes[] = {
    {ExitSuccess, "success"},
    {ExitNothingFound, "--search found nothing; an export found no table to write"},
    {ExitUsage, "the arguments are wrong"},
    {ExitCannotOpen, "FILE cannot be opened or is not an Access database"},
    {ExitPassword, "FILE has a database password: none was given, or a wrong one"},
    {ExitCannotRead, "the database is damaged or a table cannot be read"},
    {ExitCannotWrite, "an output file or folder cannot be written"},
    {ExitKeptFiles, "--export-csv kept existing files (see --overwrite); nothing else failed"},
    {ExitInterrupted, "interrupted by Ctrl+C (a TERM signal gives 143)"},
};

// Anything that begins with "-" asks for the command line; a lone file name asks for the GUI.
bool wantsCommandLine(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && std::strcmp(argv[i], "-") != 0)
            return true;
    return false;
}

// ---- reporting ----------------------------------------------------------------------------

// Every error and notice of every command: one line on standard error, whatever the message
// holds.
void say(std::string message)
{
    for (char &c : message)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::fflush(stdout);
    std::fprintf(stderr, "lumetra: %s\n", message.c_str());
    std::fflush(stderr);
}

// How a command ends when it cannot do what it was asked: thrown to run(), which says the
// message and exits with the code.
struct Failure {
    int code;
    std::string message;
};

[[noreturn]] void fail(int code, const std::string &message)
{
    throw Failure {code, message};
}

[[noreturn]] void usage(const std::string &message)
{
    fail(ExitUsage, message);
}

int codeFor(EDatabaseError::Reason reason)
{
    switch (reason) {
    case EDatabaseError::Reason::CannotOpen:
    case EDatabaseError::Reason::NotADatabase: return ExitCannotOpen;
    case EDatabaseError::Reason::PasswordNeeded:
    case EDatabaseError::Reason::WrongPassword: return ExitPassword;
    case EDatabaseError::Reason::Damaged:
    case EDatabaseError::Reason::Changed:
    case EDatabaseError::Reason::Other: break;
    }
    return ExitCannotRead;
}

// The failure an error stands for, the database named by its path in full.
Failure failureOf(std::exception_ptr error, const std::string &database)
{
    try {
        std::rethrow_exception(error);
    } catch (const Failure &f) {
        return f;
    } catch (const EDatabaseError &e) {
        return {codeFor(e.reason()), e.messageNaming(database)};
    } catch (const ExportFiles::ExportError &e) {
        return {ExitCannotWrite, e.what()};
    } catch (const std::bad_alloc &) {
        return {ExitCannotRead, "Not enough memory to read the database."};
    } catch (const std::exception &e) {
        return {ExitCannotRead, e.what()};
    } catch (...) {
        return {ExitCannotRead, "Unexpected error."};
    }
}

// Ends the command when Ctrl+C was pressed: with 128 + the signal, as a shell reports it.
void stopIfInterrupted(const std::string &what)
{
    if (const int signal = Terminal::interruptSignal())
        fail(128 + signal, what);
}

// The path as the user gave it, made absolute: messages name the file wherever the command was
// started from. Symbolic links and ".." are left as they are, so that it names the same file.
QString absolutePath(const QString &given)
{
    QString path = given;
    if (path.isEmpty() || path.startsWith('/'))
        return path;
    while (path.startsWith("./"))
        path.remove(0, 2);
    const QString current = QDir::currentPath();
    if (current.isEmpty())
        return given;
    return path.isEmpty() || path == "." ? current : current + '/' + path;
}

std::string quoted(const QString &path)
{
    return "\"" + path.toStdString() + "\"";
}

// ---- the database -------------------------------------------------------------------------

struct Context {
    const QCommandLineParser &parser;
    QString file; // absolute
    bool passwordStdin = false;
    TADOConnection connection;

    std::string path() const { return file.toStdString(); }
};

// The password of a protected file: from standard input with --password-stdin, else asked on
// the terminal. Never from an argument, where other users could read it.
std::string passwordFor(const Context &context, const EDatabaseError &needed)
{
    const std::string protectedFile = needed.messageNaming(context.path());
    if (context.passwordStdin) {
        std::optional<std::string> line = Terminal::readStdinLine();
        if (!line)
            fail(ExitPassword, protectedFile + " No password on standard input.");
        return *line;
    }
    std::string password;
    const Terminal::Asked asked = Terminal::askPassword("Password for " + quoted(context.file) + ": ", password);
    stopIfInterrupted("Stopped.");
    switch (asked) {
    case Terminal::Asked::Answered: break;
    case Terminal::Asked::NoTerminal:
        fail(ExitPassword, protectedFile + " Give the password on standard input with --password-stdin.");
    case Terminal::Asked::NoAnswer: fail(ExitPassword, protectedFile + " No password was given.");
    }
    return password;
}

// Opens the database the way the main window does, first without a password; asks for one only
// when the file has one.
void openDatabase(Context &context)
{
    context.connection.ConnectionString = BuildConnectionString(context.path());
    std::optional<EDatabaseError> needed;
    try {
        context.connection.Open();
    } catch (const EDatabaseError &e) {
        if (e.reason() != EDatabaseError::Reason::PasswordNeeded)
            throw;
        needed = e;
    }
    if (needed) {
        context.connection.Close();
        context.connection.ConnectionString = BuildConnectionString(context.path(), passwordFor(context, *needed));
        context.connection.Open();
    }
    stopIfInterrupted("Stopped.");
}

void writeOut(const std::string &what)
{
    std::cout.flush();
    if (!std::cout)
        fail(ExitCannotWrite, "Cannot write the " + what + " to the standard output.");
}

// ---- the commands -------------------------------------------------------------------------

int listTables(Context &context)
{
    openDatabase(context);
    std::vector<std::string> names;
    context.connection.ListTables(names);
    // Each saved query that is no view the engine can run, with the reason, for whoever wonders
    // why a query of the file is missing from the list.
    std::vector<TLeftOutQuery> leftOut;
    context.connection.ListLeftOutQueries(leftOut);
    stopIfInterrupted("Stopped.");
    // One name a line whatever it holds: a line break, a tab or a backslash escaped as --search
    // escapes its columns.
    for (const std::string &name : names)
        std::cout << search::escapeColumn(name) << '\n';
    writeOut("table names");
    for (const TLeftOutQuery &q : leftOut)
        say("query \"" + q.Name + "\" is not listed: " + q.Reason);
    return ExitSuccess;
}

// --schema: how every table and view is built, as JSON.
int printSchema(Context &context)
{
    openDatabase(context);
    const schema::SchemaInfo info = schema::ReadSchema(context.connection);
    stopIfInterrupted("Stopped.");
    std::cout << schema::SchemaJson(info);
    writeOut("schema");
    return ExitSuccess;
}

// --search TEXT [--table NAME]: the search window's search, one hit per line.
int searchText(Context &context)
{
    const std::string text = context.parser.value("search").toStdString();
    if (text.empty())
        usage("You must type the string to search.");
    openDatabase(context);
    std::vector<std::string> tables;
    context.connection.ListTables(tables);
    const bool wholeDatabase = !context.parser.isSet("table");
    if (!wholeDatabase) {
        const std::string name = context.parser.value("table").toStdString();
        const std::optional<std::string> found = search::findTable(tables, name);
        if (!found)
            usage("No table named \"" + name + "\" in " + quoted(context.file) + ".");
        tables = {*found};
    } else {
        // The whole database is its tables, as in the search window; --table searches a view.
        std::vector<std::string> views;
        context.connection.ListViews(views);
        std::erase_if(tables, [&views](const std::string &t) { return std::find(views.begin(), views.end(), t) != views.end(); });
    }
    const search::Outcome outcome = search::printHits(context.connection, text, tables, wholeDatabase, std::cout,
                                                      [] { return Terminal::interruptSignal() != 0; });
    writeOut("hits");
    switch (outcome.end) {
    case search::End::Finished: break;
    case search::End::Stopped: stopIfInterrupted("The search was stopped; the hits printed before stay."); break;
    case search::End::Failed:
        throw Failure(outcome.failure ? failureOf(outcome.failure, context.path())
                                      : Failure {ExitCannotRead, outcome.error});
    }
    return outcome.hits > 0 ? ExitSuccess : ExitNothingFound;
}

std::string keptText(int kept, int files)
{
    if (files == 1)
        return "The CSV file existed and was kept; --overwrite replaces it.";
    return std::to_string(kept) + " of " + std::to_string(files) + " CSV files existed and " +
           (kept == 1 ? "was kept; --overwrite replaces it." : "were kept; --overwrite replaces them.");
}

// --export-html DIR / --export-csv DIR [--overwrite]: the main window's exports, without it.
int exportDatabase(Context &context)
{
    const bool html = context.parser.isSet("export-html");
    ExportCommand::Request request;
    request.format = html ? ExportCommand::Format::Html : ExportCommand::Format::Csv;
    request.folder = context.parser.value(html ? "export-html" : "export-csv");
    request.database = context.file;
    request.overwrite = context.parser.isSet("overwrite");
    if (request.folder.isEmpty())
        usage("The folder to export into is empty.");
    if (html && request.overwrite)
        usage("--overwrite goes with --export-csv; HTML pages are always replaced.");
    request.folder = absolutePath(request.folder);
    // Before the database is opened, so that no password is asked for an export that cannot be written.
    if (!QFileInfo(request.folder).isDir())
        fail(ExitCannotWrite, quoted(request.folder) + " is not a folder that exists.");

    openDatabase(context);
    ExportCommand::Io io;
    io.err = [](const QString &text) {
        std::fputs(text.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    };
    io.errIsTerminal = Terminal::stderrIsTerminal();
    io.notice = [](const QString &text) { say(text.toStdString()); };
    io.stopRequested = [] { return Terminal::interruptSignal() != 0; };
    io.stylesheet = ExportCommand::StylesheetBesideProgram();
    const ExportCommand::Outcome outcome = ExportCommand::Run(request, context.connection, io);

    switch (outcome.end) {
    case ExportCommand::End::Written: return ExitSuccess;
    case ExportCommand::End::Kept: say(keptText(outcome.kept, outcome.files)); return ExitKeptFiles;
    case ExportCommand::End::NoTables: say(quoted(context.file) + " has no tables."); return ExitNothingFound;
    case ExportCommand::End::Stopped:
        stopIfInterrupted(html ? "The export was stopped; the pages written before stay."
                               : "The export was stopped; the files written before stay.");
        return ExitInterrupted;
    case ExportCommand::End::Failed: break;
    }
    Failure failure = failureOf(outcome.failure, context.path());
    if (!outcome.context.isEmpty())
        failure.message = outcome.context.toStdString() + " " + failure.message;
    throw failure;
}

// --export-sqlite OUT [--overwrite]: the whole database as one SQLite file; what could not be
// carried over as it is, one notice a line.
int exportSqlite(Context &context)
{
    const QString given = context.parser.value("export-sqlite");
    if (given.isEmpty())
        usage("The SQLite file to write is empty.");
    const QString out = absolutePath(given);
    const bool overwrite = context.parser.isSet("overwrite");
    // Before the database is opened, so that no password is asked for an export that cannot be written.
    if (!overwrite && ExportFiles::Exists(out))
        fail(ExitCannotWrite, SqliteExport::ExistsText(out).toStdString() + " --overwrite replaces it.");
    if (!QFileInfo(QFileInfo(out).path()).isDir())
        fail(ExitCannotWrite, quoted(QFileInfo(out).path()) + " is not a folder that exists.");
    openDatabase(context);
    ExportFiles::Events events;
    events.stopRequested = [] { return Terminal::interruptSignal() != 0; };
    sqlitecopy::Report report;
    try {
        report = SqliteExport::Write(context.connection, out, overwrite, events);
    } catch (const ExportFiles::ExportStopped &) {
        stopIfInterrupted("The export was stopped; nothing was written.");
        return ExitInterrupted;
    }
    for (const std::string &note : report.notes)
        say(note);
    return ExitSuccess;
}

// A command is an option that needs a database file and a function that does the work. Adding
// one is adding an entry here.
struct Command {
    QCommandLineOption option;
    std::function<int(Context &)> run;
};

std::vector<Command> commands()
{
    return {
        {QCommandLineOption("tables", "Print the names of the tables and views of FILE, one per line (escaped "
                                      "as --search escapes values); on standard error, each saved query that "
                                      "is left out and why."),
         listTables},
        {QCommandLineOption("schema", "Print how FILE is built as JSON: every table's columns with their Access "
                                      "types and properties, its primary key, indexes and relationships; every "
                                      "view's columns and SQL; the saved queries left out and why. Every key is always "
                                      "there, in a fixed order (the shape: man lumetra)."),
         printSchema},
        {QCommandLineOption("search",
                            "Print every field value of FILE that holds TEXT, one per line: number, table, "
                            "key, field and value, separated by tabs. The tables are searched; a view only "
                            "with --table.",
                            "TEXT"),
         searchText},
        {QCommandLineOption("export-html",
                            "Export every table of FILE to HTML pages in <dir>: an index page, one page per "
                            "table and the stylesheet.",
                            "dir"),
         exportDatabase},
        {QCommandLineOption("export-csv",
                            "Export every table of FILE to one CSV file per table in <dir>. Files that exist "
                            "are kept and reported unless --overwrite is given.",
                            "dir"),
         exportDatabase},
        {QCommandLineOption("export-sqlite",
                            "Copy FILE into the SQLite database <file>: every table with its types, "
                            "primary key, indexes and foreign keys, complex fields as child tables, views "
                            "as SQLite views (or tables of their rows). What cannot be carried over as it "
                            "is goes to standard error. An existing <file> is kept unless --overwrite is given.",
                            "file"),
         exportSqlite},
    };
}

QString helpText(const QCommandLineParser &parser)
{
    QString text = parser.helpText() + "\nExit status:\n";
    for (const auto &e : kExitCodes)
        text += QString("  %1%2\n").arg(e.code, -5).arg(e.meaning);
    text += "\nErrors are one line on standard error, beginning \"lumetra: \".\n";
    return text;
}

int runParsed(const QCommandLineParser &parser, const std::vector<Command> &list)
{
    const Command *chosen = nullptr;
    for (const Command &c : list) {
        if (!parser.isSet(c.option))
            continue;
        if (chosen)
            usage("Give only one command: --tables, --schema, --search, --export-html, --export-csv or --export-sqlite.");
        chosen = &c;
    }
    if (!chosen)
        usage("Nothing to do: give a command such as --tables (see --help).");
    if (parser.isSet("table") && !parser.isSet("search"))
        usage("--table goes with --search.");
    if (parser.isSet("overwrite") && !parser.isSet("export-csv") && !parser.isSet("export-html") &&
        !parser.isSet("export-sqlite"))
        usage("--overwrite goes with --export-csv or --export-sqlite.");
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1 || files.front().isEmpty())
        usage("Name exactly one database file, last.");

    Context context {parser, absolutePath(files.front()), parser.isSet("password-stdin"), {}};
    try {
        return chosen->run(context);
    } catch (...) {
        throw failureOf(std::current_exception(), context.path());
    }
}

} // namespace

int run(int argc, char *argv[])
{
    if (!wantsCommandLine(argc, argv))
        return -1;

    // QtCore only: the command line needs no display.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("lumetra");
    QCoreApplication::setApplicationVersion(ProductInfo::ProductVersion);

    QCommandLineParser parser;
    parser.setApplicationDescription(QString(ProductInfo::ProductTitle) +
                                     ": a viewer for Microsoft Access (.mdb) files.\n"
                                     "Without options, FILE is opened in the window.");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOption(QCommandLineOption("password-stdin",
                                        "Read the database password from the first line of standard input "
                                        "instead of asking for it on the terminal."));
    parser.addOption(QCommandLineOption("table", "With --search: search only the table or view NAME.", "NAME"));
    parser.addOption(QCommandLineOption("overwrite", "With --export-csv: replace CSV files that already exist; with "
                                                     "--export-sqlite: replace the file."));
    const std::vector<Command> list = commands();
    for (const Command &c : list)
        parser.addOption(c.option);
    parser.addPositionalArgument("FILE", "The database file (.mdb), named last.");

    // Ctrl+C stops a command where it can stop cleanly: between records, never inside a file.
    const Terminal::InterruptScope interrupts;
    try {
        if (!parser.parse(QCoreApplication::arguments()))
            usage(parser.errorText().toStdString());
        // --help-all (added with --help) would add the window's Qt options, which no command takes.
        if (parser.isSet(help) || parser.isSet("help-all")) {
            std::cout << helpText(parser).toStdString();
            return ExitSuccess;
        }
        if (parser.isSet(version)) {
            std::cout << "lumetra " << ProductInfo::ProductVersion << '\n';
            return ExitSuccess;
        }
        return runParsed(parser, list);
    } catch (const Failure &f) {
        say(f.message);
        return f.code;
    } catch (...) {
        const Failure f = failureOf(std::current_exception(), {});
        say(f.message);
        return f.code;
    }
}

} // namespace CommandLine
