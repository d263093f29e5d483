#include "export/ExportCommand.h"

#include "db/DatabaseAccess.h"
#include "export/CsvExport.h"
#include "export/HtmlExport.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace DatabaseAccess;

namespace ExportCommand {

namespace {

const char kHtmlOption[] = "export-html";
const char kCsvOption[] = "export-csv";
const char kOverwriteOption[] = "overwrite";
const char kPasswordStdinOption[] = "password-stdin";

// Engine and file errors may run over several lines; a script reads one.
QString oneLine(QString text)
{
    text.replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ');
    return text.trimmed();
}

// ---- the terminal -------------------------------------------------------------------------

// A line without its line end; nullopt at the end of input before any character.
std::optional<std::string> readLine(FILE *in)
{
    std::string line;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line += char(c);
    }
    if (!any)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Restores the terminal's echo however the reading ends.
class EchoOff {
public:
    explicit EchoOff(int fd)
        : fd_(fd)
    {
        if (tcgetattr(fd_, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff()
    {
        if (active_)
            tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};

// Asked on the controlling terminal, so that standard input and output stay free for scripts.
std::optional<std::string> askOnTerminal(const QString &prompt)
{
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::unique_ptr<FILE, FileCloser> tty(fdopen(fd, "r+"));
    if (!tty) {
        close(fd);
        return std::nullopt;
    }
    std::optional<std::string> password;
    {
        // Echo goes off before the prompt shows, so that nothing typed after it is seen.
        EchoOff quiet(fd);
        std::fputs(prompt.toLocal8Bit().constData(), tty.get());
        std::fflush(tty.get());
        password = readLine(tty.get());
    }
    std::fputs("\n", tty.get());
    std::fflush(tty.get());
    return password;
}

volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int)
{
    interrupted = 1;
}

// Ctrl+C (or a TERM) ends the export between records, so that no file is left half-written;
// a second one ends the program at once.
class InterruptScope {
public:
    InterruptScope()
    {
        interrupted = 0;
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &savedInt_);
        sigaction(SIGTERM, &action, &savedTerm_);
    }
    ~InterruptScope()
    {
        sigaction(SIGINT, &savedInt_, nullptr);
        sigaction(SIGTERM, &savedTerm_, nullptr);
    }
    InterruptScope(const InterruptScope &) = delete;
    InterruptScope &operator=(const InterruptScope &) = delete;

private:
    struct sigaction savedInt_ {};
    struct sigaction savedTerm_ {};
};

// The folder of the running program, where default.css lies beside it. Read from /proc, since
// the command line runs before any application object could tell.
QString programFolder()
{
    const QFileInfo self("/proc/self/exe");
    const QString target = self.canonicalFilePath();
    return target.isEmpty() ? QString() : QFileInfo(target).absolutePath() + '/';
}

// ---- progress -----------------------------------------------------------------------------

// Progress on standard error: on a terminal a bar redrawn in place (at most ten times a
// second), elsewhere one line per table.
class Progress {
public:
    explicit Progress(const Io &io)
        : io_(io)
    {
    }

    void tableStarted(int table, int tableCount, const QString &name)
    {
        finishBar();
        table_ = table;
        tableCount_ = tableCount;
        name_ = name;
        if (io_.errIsTerminal)
            drawBar(0, 0);
        else
            say(QString("[%1/%2] %3\n").arg(table + 1).arg(tableCount).arg(name));
    }

    void progress(qint64 done, qint64 total)
    {
        if (!io_.errIsTerminal || (sinceDraw_.isValid() && sinceDraw_.elapsed() < 100 && done < total))
            return;
        drawBar(done, total);
    }

    // Ends the bar's line before anything else is written.
    void finishBar()
    {
        if (barShown_)
            say("\n");
        barShown_ = false;
    }

    void say(const QString &text) const
    {
        if (io_.err)
            io_.err(text);
    }

private:
    void drawBar(qint64 done, qint64 total)
    {
        constexpr int kWidth = 30;
        const int filled = total > 0 ? int(done * kWidth / total) : 0;
        const int percent = total > 0 ? int(done * 100 / total) : 0;
        const QString bar = QString(filled, '#') + QString(kWidth - filled, '-');
        // "\033[K" clears what a longer earlier line left on the right.
        say(QString("\r[%1] %2% %3/%4 %5\033[K").arg(bar).arg(percent, 3).arg(table_ + 1).arg(tableCount_).arg(name_));
        barShown_ = true;
        sinceDraw_.start();
    }

    const Io &io_;
    int table_ = 0;
    int tableCount_ = 0;
    QString name_;
    bool barShown_ = false;
    QElapsedTimer sinceDraw_;
};

// ---- the run ------------------------------------------------------------------------------

int fail(Progress &progress, const QString &message, int code = ExitFailure)
{
    progress.finishBar();
    progress.say("lumetra: " + oneLine(message) + "\n");
    return code;
}

// Opens the database the way the main window does: first without a password, then with the
// one the user gives. Returns an empty text on success, the reason otherwise.
QString openDatabase(TADOConnection &connection, const Request &request, const Io &io)
{
    const std::string path = request.database.toStdString();
    connection.ConnectionString = BuildConnectionString(path);
    QString firstError;
    try {
        connection.Open();
        return {};
    } catch (const std::exception &e) {
        firstError = QString::fromUtf8(e.what());
    }
    connection.Close();

    std::optional<std::string> password;
    if (request.passwordStdin) {
        if (io.passwordFromStdin)
            password = io.passwordFromStdin();
        if (!password)
            return firstError + " No password on standard input.";
    } else {
        if (io.passwordFromTerminal)
            password = io.passwordFromTerminal("Password for " + QFileInfo(request.database).fileName() + ": ");
        if (!password)
            return firstError + " Give the password on standard input with --password-stdin.";
    }
    try {
        connection.ConnectionString = BuildConnectionString(path, *password);
        connection.Open();
        return {};
    } catch (const std::exception &e) {
        connection.Close();
        return QString::fromUtf8(e.what());
    }
}

ExportFiles::Events eventsFor(Progress &progress, const Io &io)
{
    ExportFiles::Events events;
    events.tableStarted = [&progress](int table, int count, const QString &name) {
        progress.tableStarted(table, count, name);
    };
    events.progress = [&progress](int, int, const QString &, qint64 done, qint64 total) {
        progress.progress(done, total);
    };
    events.stopRequested = io.stopRequested;
    return events;
}

int exportHtml(const Request &request, TADOQuery &qry, const QStringList &tables, const Io &io, Progress &progress)
{
    const ExportFiles::Events events = eventsFor(progress, io);
    const HtmlExport::Job job{request.folder, QFileInfo(request.database).fileName(), tables};
    try {
        HtmlExport::WriteIndexPage(job, events);
    } catch (const std::exception &e) {
        return fail(progress, QString::fromUtf8(e.what()));
    }
    QString error;
    if (!HtmlExport::CopyStylesheet(io.stylesheet, request.folder, &error))
        progress.say("lumetra: warning: " + oneLine(error) + " The pages are written without it.\n");
    try {
        HtmlExport::WriteTablePages(job, qry, events);
    } catch (const ExportFiles::ExportStopped &) {
        return fail(progress, "The export was stopped; the pages written before stay.", ExitStopped);
    } catch (const std::exception &e) {
        return fail(progress, HtmlExport::ErrorStatus() + " " + QString::fromUtf8(e.what()));
    }
    progress.finishBar();
    progress.say(HtmlExport::SuccessStatus(request.folder) + "\n");
    return ExitSuccess;
}

int exportCsv(const Request &request, TADOQuery &qry, const QStringList &tables, const Io &io, Progress &progress)
{
    const ExportFiles::Events events = eventsFor(progress, io);
    CsvExport::Job job{request.folder, QFileInfo(request.database).fileName(), {}};
    for (const QString &table : tables)
        job.tables.push_back({table, &qry, {}});
    // Without --overwrite an existing file is kept, as when the user answers No.
    const CsvExport::OverwriteQuestion overwrite = [&](const QString &path) {
        if (request.overwrite)
            return true;
        progress.finishBar();
        progress.say("lumetra: kept the existing file \"" + path + "\" (--overwrite replaces it)\n");
        return false;
    };
    int last = 0;
    try {
        if (CsvExport::WriteTables(job, events, overwrite, &last) == CsvExport::Outcome::Missing)
            return fail(progress, CsvExport::MissingFileText() + ": \""
                                      + CsvExport::FilePath(job.folder, job.databaseName, tables.at(last))
                                      + "\" is not there after it was written.");
    } catch (const ExportFiles::ExportStopped &) {
        return fail(progress, "The export was stopped; the files written before stay.", ExitStopped);
    } catch (const std::exception &e) {
        return fail(progress, QString::fromUtf8(e.what()));
    }
    progress.finishBar();
    progress.say(CsvExport::SuccessStatus(request.folder) + "\n");
    return ExitSuccess;
}

} // namespace

QCommandLineOption HtmlOption()
{
    return QCommandLineOption(kHtmlOption,
                              "Export every table of FILE to HTML pages in <dir>: an index page, one page per "
                              "table and the stylesheet. Exits 0 on success, 1 when the export fails, 2 when an "
                              "argument is wrong.",
                              "dir");
}

QCommandLineOption CsvOption()
{
    return QCommandLineOption(kCsvOption,
                              "Export every table of FILE to one CSV file per table in <dir>. Files that "
                              "exist are kept and reported unless --overwrite is given. Exits 0 on success, "
                              "1 when the export fails, 2 when an argument is wrong.",
                              "dir");
}

QCommandLineOption OverwriteOption()
{
    return QCommandLineOption(kOverwriteOption, "With --export-csv: replace CSV files that already exist.");
}

QCommandLineOption PasswordStdinOption()
{
    return QCommandLineOption(kPasswordStdinOption, "Read the database password from the first line of standard "
                                                    "input instead of asking for it on the terminal.");
}

QList<QCommandLineOption> Options()
{
    return {HtmlOption(), CsvOption(), OverwriteOption(), PasswordStdinOption()};
}

void AddOptions(QCommandLineParser &parser)
{
    parser.addOptions(Options());
}

std::optional<Request> RequestFrom(const QCommandLineParser &parser, QString *error)
{
    const bool html = parser.isSet(kHtmlOption);
    const bool csv = parser.isSet(kCsvOption);
    auto refuse = [error](const QString &why) -> std::optional<Request> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!html && !csv) {
        if (parser.isSet(kOverwriteOption))
            return refuse("--overwrite goes with --export-csv.");
        return std::nullopt;
    }
    if (html && csv)
        return refuse("Give either --export-html or --export-csv, not both.");
    if (html && parser.isSet(kOverwriteOption))
        return refuse("--overwrite goes with --export-csv; HTML pages are always replaced.");
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        return refuse("Name exactly one database file to export.");

    Request request;
    request.format = html ? Format::Html : Format::Csv;
    request.folder = parser.value(html ? kHtmlOption : kCsvOption);
    request.database = files.first();
    request.overwrite = parser.isSet(kOverwriteOption);
    request.passwordStdin = parser.isSet(kPasswordStdinOption);
    if (request.folder.isEmpty())
        return refuse("The folder to export into is empty.");
    return request;
}

Io Terminal()
{
    Io io;
    io.err = [](const QString &text) {
        std::fputs(text.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    };
    io.errIsTerminal = isatty(STDERR_FILENO) == 1;
    io.passwordFromStdin = [] { return readLine(stdin); };
    io.passwordFromTerminal = askOnTerminal;
    io.stylesheet = programFolder() + "default.css";
    return io;
}

int Run(const Request &request, const Io &io)
{
    Progress progress(io);
    const QFileInfo database(request.database);
    if (!database.isFile())
        return fail(progress, "\"" + request.database + "\" is not a database file that exists.", ExitUsage);
    if (!QFileInfo(request.folder).isDir())
        return fail(progress, "\"" + request.folder + "\" is not a folder that exists.", ExitUsage);

    TADOConnection connection;
    const QString openError = openDatabase(connection, request, io);
    if (!openError.isEmpty())
        return fail(progress, openError);

    QStringList tables;
    try {
        std::vector<std::string> names;
        connection.ListTables(names);
        for (const std::string &name : names)
            tables << QString::fromStdString(name);
    } catch (const std::exception &e) {
        return fail(progress, QString::fromUtf8(e.what()));
    }
    if (tables.isEmpty())
        return fail(progress, request.database + " has no tables.");

    TADOQuery qry(connection);
    return request.format == Format::Html ? exportHtml(request, qry, tables, io, progress)
                                          : exportCsv(request, qry, tables, io, progress);
}

int Run(const Request &request, std::optional<std::string> stdinPassword)
{
    const InterruptScope interrupts;
    Io io = Terminal();
    if (stdinPassword)
        io.passwordFromStdin = [password = std::move(stdinPassword)] { return password; };
    io.stopRequested = [] { return interrupted != 0; };
    return Run(request, io);
}

} // namespace ExportCommand
