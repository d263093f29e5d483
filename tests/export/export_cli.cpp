// The command-line exports as a program of their own, parsed the way the program's command line
// parses them, so that the tests can run them as a separate process (exit codes, standard
// input and error) whatever else the program's command line holds.
#include "export/ExportCommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    ExportCommand::AddOptions(parser);
    parser.addPositionalArgument("FILE", "The database file (.mdb).");
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "lumetra: %s\n", qPrintable(parser.errorText()));
        return ExportCommand::ExitUsage;
    }
    QString error;
    const std::optional<ExportCommand::Request> request = ExportCommand::RequestFrom(parser, &error);
    if (!request) {
        std::fprintf(stderr, "lumetra: %s\n", qPrintable(error.isEmpty() ? "no export asked for" : error));
        return ExportCommand::ExitUsage;
    }
    return ExportCommand::Run(*request);
}
