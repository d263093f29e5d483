// The exports from the command line, for scripts and servers, with no window and no display:
//
//     lumetra --export-html DIR FILE.mdb
//     lumetra --export-csv DIR [--overwrite] FILE.mdb
//
// They write exactly the files the main window's commands write (CSV columns in field order).
// Progress goes to standard error, as a bar when it is a terminal. An existing CSV file is
// replaced only with --overwrite; otherwise it is kept and reported. A protected file's password
// is asked on the terminal without echo, or read from standard input with --password-stdin; it
// is never taken as an argument.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QCommandLineOption;
class QCommandLineParser;

namespace ExportCommand {

enum ExitCode {
    ExitSuccess = 0,
    ExitFailure = 1, // the database could not be read or a file could not be written
    ExitUsage = 2,   // the arguments ask for nothing that can be done
    ExitStopped = 130
};

enum class Format { Html, Csv };

struct Request {
    Format format = Format::Html;
    QString folder;
    QString database;
    bool overwrite = false;     // CSV: replace existing files without asking
    bool passwordStdin = false; // the password is the first line of standard input
};

// The options the exports add to the program's parser: --export-html DIR, --export-csv DIR,
// --overwrite and --password-stdin (the last may be shared with other commands: add it once).
QCommandLineOption HtmlOption();
QCommandLineOption CsvOption();
QCommandLineOption OverwriteOption();
QCommandLineOption PasswordStdinOption();
QList<QCommandLineOption> Options(); // all four
void AddOptions(QCommandLineParser &parser);

// The export a parsed command line asks for, or nullopt when it asks for none. An export with
// a wrong combination of arguments sets *error (one line) and returns nullopt.
std::optional<Request> RequestFrom(const QCommandLineParser &parser, QString *error);

// Where a run speaks and listens; Terminal() is the process's own.
struct Io {
    std::function<void(const QString &text)> err; // to standard error, as it is (no line end added)
    bool errIsTerminal = false;
    // The password from standard input / asked on the terminal without echo; nullopt when there
    // is none to read (end of input, no terminal).
    std::function<std::optional<std::string>()> passwordFromStdin;
    std::function<std::optional<std::string>(const QString &prompt)> passwordFromTerminal;
    // Asked between records and files; true stops the export (Ctrl+C).
    std::function<bool()> stopRequested;
    // The stylesheet copied beside the pages.
    QString stylesheet;
};
Io Terminal();

// Runs the export and returns the exit code. Errors end in one line "lumetra: ..." on err.
int Run(const Request &request, const Io &io);
// Run with Terminal(), Ctrl+C stopping the export between records. stdinPassword, when given,
// is the password standard input held (for a caller that has read it already).
int Run(const Request &request, std::optional<std::string> stdinPassword = std::nullopt);

} // namespace ExportCommand
