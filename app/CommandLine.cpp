#include "app/CommandLine.h"

#include "db/DatabaseAccess.h"
#include "export/ExportCommand.h"
#include "search/SearchCommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace CommandLine {

namespace {

constexpr int kFailure = 2;

// Anything that begins with "-" asks for the command line; a lone file name asks for the GUI.
bool wantsCommandLine(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && std::strcmp(argv[i], "-") != 0)
            return true;
    return false;
}

// One line on standard error, whatever the message holds.
void printNotice(const std::string &message)
{
    std::string line = message;
    for (char &c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::fprintf(stderr, "lumetra: %s\n", line.c_str());
}

int failWith(const std::string &message)
{
    printNotice(message);
    return kFailure;
}

// What a command gets: the parsed options and the database named last on the line.
struct Context {
    const QCommandLineParser &parser;
    std::string file;
    std::string password;

    // A connection opened on the file, with the password when one was given.
    void open(DatabaseAccess::TADOConnection &connection) const
    {
        connection.ConnectionString = DatabaseAccess::BuildConnectionString(file, password);
        connection.Open();
    }
};

int listTables(const Context &context)
{
    DatabaseAccess::TADOConnection connection;
    context.open(connection);
    std::vector<std::string> names;
    connection.ListTables(names);
    for (const std::string &name : names)
        std::cout << name << '\n';
    std::cout.flush();
    // Each saved query that is no view the engine can run, with the reason, for whoever wonders
    // why a query of the file is missing above.
    std::vector<DatabaseAccess::TLeftOutQuery> leftOut;
    connection.ListLeftOutQueries(leftOut);
    for (const DatabaseAccess::TLeftOutQuery &q : leftOut)
        printNotice("query \"" + q.Name + "\" is not listed: " + q.Reason);
    return std::cout ? 0 : failWith("cannot write the table names");
}

// --search TEXT [--table NAME]: the search window's search, one hit per line.
int searchText(const Context &context)
{
    std::optional<std::string> table;
    if (context.parser.isSet("table"))
        table = context.parser.value("table").toStdString();
    return search::runSearchCommand(context.file, context.password, context.parser.value("search").toStdString(),
                                    table);
}

// --export-html DIR / --export-csv DIR [--overwrite]: the main window's exports, without it.
int exportDatabase(const Context &context)
{
    QString error;
    const std::optional<ExportCommand::Request> request = ExportCommand::RequestFrom(context.parser, &error);
    if (!request)
        return failWith(error.toStdString());
    return ExportCommand::Run(*request, request->passwordStdin ? std::optional(context.password) : std::nullopt);
}

// A command is an option that needs a database file and a function that does the work. Adding
// one is adding an entry here.
struct Command {
    QCommandLineOption option;
    std::function<int(const Context &)> run;
};

std::vector<Command> commands()
{
    return {
        {QCommandLineOption("tables", "Print the names of the tables and views of FILE, one per line; on "
                                      "standard error, each saved query that is left out and why."),
         listTables},
        {QCommandLineOption("search",
                            "Print every field value of FILE that holds TEXT, one per line: number, table, "
                            "key, field and value, separated by tabs. Exits 0 when something was found, 1 "
                            "when nothing was.",
                            "TEXT"),
         searchText},
        {ExportCommand::HtmlOption(), exportDatabase},
        {ExportCommand::CsvOption(), exportDatabase},
    };
}

// The password for --password-stdin: the first line of standard input, without its line end.
std::string readPassword()
{
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

int runParsed(const QCommandLineParser &parser, const std::vector<Command> &list,
              const QCommandLineOption &passwordStdin)
{
    const Command *chosen = nullptr;
    for (const Command &c : list) {
        if (!parser.isSet(c.option))
            continue;
        if (chosen)
            return failWith("give only one of the commands");
        chosen = &c;
    }
    if (!chosen)
        return failWith("nothing to do: give a command such as --tables (see --help)");
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        return failWith(files.isEmpty() ? "no database file named" : "name only one database file, last");

    Context context {parser, files.front().toStdString(), {}};
    if (parser.isSet(passwordStdin))
        context.password = readPassword();
    return chosen->run(context);
}

} // namespace

int run(int argc, char *argv[])
{
    if (!wantsCommandLine(argc, argv))
        return -1;

    // QtCore only: the command line needs no display.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("lumetra");
    QCoreApplication::setApplicationVersion("1.0");

    QCommandLineParser parser;
    parser.setApplicationDescription("Lumetra 1.0: a viewer for Microsoft Access (.mdb) files.\n"
                                     "Without options, FILE is opened in the window.");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption passwordStdin(
        "password-stdin", "Read the database password from the first line of standard input.");
    parser.addOption(passwordStdin);
    parser.addOption(QCommandLineOption("table", "With --search: search only the table NAME.", "NAME"));
    parser.addOption(ExportCommand::OverwriteOption());
    const std::vector<Command> list = commands();
    for (const Command &c : list)
        parser.addOption(c.option);
    parser.addPositionalArgument("FILE", "The database file (.mdb), named last.");

    try {
        if (!parser.parse(QCoreApplication::arguments()))
            return failWith(parser.errorText().toStdString());
        if (parser.isSet(help)) {
            std::cout << parser.helpText().toStdString();
            return 0;
        }
        if (parser.isSet(version)) {
            std::cout << "lumetra 1.0\n";
            return 0;
        }
        return runParsed(parser, list, passwordStdin);
    } catch (const std::exception &e) {
        return failWith(e.what());
    } catch (...) {
        return failWith("unexpected error");
    }
}

} // namespace CommandLine
