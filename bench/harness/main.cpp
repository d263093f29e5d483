// lumetra_bench: one measurement of bench/run per process, so that the process's peak memory is
// that measurement's.
//
//   lumetra_bench MEASUREMENT --db FILE.mdb [options]
//
// Window measurements need a display; bench/run runs them under QT_QPA_PLATFORM=offscreen.
#include "bench/harness/Report.h"
#include "bench/harness/Runs.h"

#include "app/LumetraApplication.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <exception>
#include <map>
#include <memory>

namespace {

// One row of the table that ties a measurement's name to its code. The name picks a row before an
// application object exists, the row's flag picks the kind of application, and its function then
// receives the parsed options and returns the exit status.
struct Measurement {
    int (*run)(const bench::Options &);
    bool windows; // needs a QApplication
};

// Built on the first call and kept until the process ends, so the pointers chosen() hands out stay
// valid. The map orders its keys, so the usage message lists the names alphabetically.
const std::map<QString, Measurement> &measurements()
{
    static const std::map<QString, Measurement> all = {
        {"engine-paging", {bench::enginePaging, false}}, {"engine-scan", {bench::engineScan, false}},
        {"search-core", {bench::searchCore, false}},     {"csv-core", {bench::csvCore, false}},
        {"html-core", {bench::htmlCore, false}},         {"window-open", {bench::windowOpen, true}},
        {"window-paging", {bench::windowPaging, true}},  {"search-window", {bench::searchWindow, true}},
        {"csv-window", {bench::csvWindow, true}},        {"html-window", {bench::htmlWindow, true}},
    };
    return all;
}

// The measurement named first on the command line, before any application object exists: it
// decides which one to make.
const Measurement *chosen(int argc, char **argv)
{
    if (argc < 2)
        return nullptr;
    // The match is exact and looks at the first argument alone: "csv-core --help" reaches the
    // option parser, while "--help" on its own finds no row and ends in the usage message.
    const auto it = measurements().find(QString::fromLocal8Bit(argv[1]));
    return it == measurements().end() ? nullptr : &it->second;
}

bench::Options parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("One measurement of bench/run; see bench/README.md.");
    parser.addHelpOption();
    // Declared for the help text; the value itself was already taken from argv by chosen().
    parser.addPositionalArgument("measurement", "What to measure.");
    const QCommandLineOption db("db", "The database file.", "FILE");
    const QCommandLineOption password("password", "The database password (engine and core measurements).", "TEXT");
    const QCommandLineOption table("table", "The table (default Benchmark).", "NAME", "Benchmark");
    const QCommandLineOption field("field", "The field the ordered pages sort by (default Name).", "NAME", "Name");
    const QCommandLineOption text("text", "The text the searches look for.", "TEXT");
    const QCommandLineOption expect("expect", "Hits, tables or rows the run must find.", "N", "-1");
    const QCommandLineOption out("out", "The folder the exports write into.", "DIR");
    const QCommandLineOption page("page", "The far page of the paging runs (default 4000).", "N", "4000");
    const QCommandLineOption traceGaps("trace-gaps", "Write the stack whenever the event loop stalls longer than MS.",
                                       "MS");
    const QCommandLineOption step("step", "The last step of a paging run: page1, page, ordered-first, ordered-next.",
                                  "STEP", "page1");
    parser.addOptions({db, password, table, field, text, expect, out, page, step, traceGaps});
    // Ends the process itself for --help, --version-style requests it knows, or an unknown option,
    // so nothing below runs then.
    parser.process(app);
    if (parser.isSet(traceGaps))
        bench::traceGapsLongerThan(std::max(10, parser.value(traceGaps).toInt()));

    bench::Options options;
    options.database = parser.value(db);
    options.password = parser.value(password);
    options.table = parser.value(table);
    options.field = parser.value(field);
    options.text = parser.value(text);
    options.expect = parser.value(expect).toLongLong();
    options.outDir = parser.value(out);
    options.page = parser.value(page).toLongLong();
    options.step = parser.value(step);
    // Checked after process(), so that --help works without a database. An omitted --db and an
    // empty one both arrive here as an empty string.
    bench::check(!options.database.isEmpty(), "--db FILE is required");
    return options;
}

} // namespace

int main(int argc, char *argv[])
{
    const Measurement *measurement = chosen(argc, argv);
    if (!measurement) {
        QStringList names;
        for (const auto &[name, _] : measurements())
            names << name;
        // This call must not return: measurement is null here and is dereferenced below.
        bench::fail("usage: lumetra_bench MEASUREMENT --db FILE [options]; MEASUREMENT is one of " + names.join(", "));
    }
    // The engine measurements carry no GUI: their peak memory is the engine's and the core's.
    std::unique_ptr<QCoreApplication> app;
    if (measurement->windows)
        app = std::make_unique<LumetraApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    bench::sampleMemory();
    try {
        // The options are parsed inside the try, so an exception from parsing is reported the same
        // way as one from the run.
        const int status = measurement->run(parseOptions(*app));
        // Reached whatever status the run returned, but skipped when it throws.
        bench::reportMemory();
        return status;
    } catch (const std::exception &e) {
        bench::fail(QString::fromUtf8(e.what()));
    }
}
