// mdbwrite: writes a Jet 4 .mdb or ACE .accdb file from a JSON description, or the benchmark table.
//
//   mdbwrite DESCRIPTION.json OUT.mdb
//   mdbwrite --generate-benchmark ROWS [--table NAME] [--tables N] [--memo-length N] [--password TEXT]
//            [--format jet4|ace12|ace14|ace15|ace16|ace17] [--encryption KIND] OUT.mdb
#include "tools/jetwriter/JetWriter.h"
#include "tools/mdbwrite/Benchmark.h"
#include "tools/mdbwrite/Description.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <exception>

namespace {

// Returns 1, the exit code for failure, so that callers can report and leave in one statement.
int failWith(const QString &message)
{
    std::fprintf(stderr, "mdbwrite: %s\n", qPrintable(message));
    return 1;
}

// The option values as typed, unchecked. main fills them by position and all are QString, so a
// changed order here would compile and mix up the values.
struct BenchmarkRequest {
    QString rows, table, tables, memoLength, password, format, encryption, out;
};

// The name of table t (from 0) of count: NAME itself when there is one, else NAME001, NAME002...
QString benchmarkTableName(const QString &name, int t, int count)
{
    if (count == 1)
        return name;
    // The number is padded to the digits of `count`, so names sort in table order: 12 tables end
    // in 01 to 12, 100 in 001 to 100.
    return name + QString::number(t + 1).rightJustified(int(QString::number(count).size()), '0');
}

// Turns the option texts into numbers and choices, fills the tables and reports size and time. The
// options are checked before the Database is made, so one refused here ends the run with nothing
// written.
int generateBenchmark(const BenchmarkRequest &request)
{
    bool ok;
    const qlonglong rows = request.rows.toLongLong(&ok);
    if (!ok || rows < 0)
        return failWith("--generate-benchmark needs a number of rows, got \"" + request.rows + "\"");
    const int tables = request.tables.toInt(&ok);
    if (!ok || tables < 1 || tables > 10000)
        return failWith("--tables needs a number from 1 to 10000, got \"" + request.tables + "\"");
    mdbwrite::BenchmarkOptions options;
    // toInt() gives 0 for text that is no number, and 0 is a valid length, so `ok` must be tested
    // as well as the range.
    options.memoLength = request.memoLength.toInt(&ok);
    if (!ok || options.memoLength < 0 || options.memoLength > 1000000)
        return failWith("--memo-length needs a number from 0 to 1000000, got \"" + request.memoLength + "\"");

    // The position in this list is cast to jetwriter::Format below, so its order must follow the
    // enumerators from 0 up.
    static const QStringList formats = {"jet4", "ace12", "ace14", "ace15", "ace16", "ace17"};
    const qsizetype format = formats.indexOf(request.format);
    if (format < 0)
        return failWith("--format needs one of " + formats.join(", ") + ", got \"" + request.format + "\"");

    const auto encryption = mdbwrite::encryptionNames().find(request.encryption);
    if (encryption == mdbwrite::encryptionNames().end())
        return failWith("--encryption needs one of " + QStringList(mdbwrite::encryptionNames().keys()).join(", ") +
                        ", got \"" + request.encryption + "\"");

    // Timing starts after the checks and stops after finish(), so it takes in opening, filling and
    // finishing the database.
    const auto start = std::chrono::steady_clock::now();
    // A fixed creation date as well: the same rows give the same file, byte for byte.
    jetwriter::Options dbOptions {request.password.toStdString(), jetwriter::dateTime(2024, 6, 1),
                                  jetwriter::Format(format)};
    dbOptions.encryption = encryption.value();
    jetwriter::Database db(request.out.toStdString(), dbOptions);
    // Each table gets the first seed plus its index, so with the default seed the tables use
    // 20240601, 20240602 and so on. Their rows differ, and asking for more tables leaves the seeds
    // of the earlier ones as they were.
    const std::uint64_t firstSeed = options.seed;
    try {
        for (int t = 0; t < tables; ++t) {
            options.seed = firstSeed + std::uint64_t(t);
            mdbwrite::addBenchmarkTable(db, benchmarkTableName(request.table, t, tables).toStdString(), rows, options);
        }
    } catch (...) {
        // A database left half filled is given up before the error goes on to main, which prints
        // it.
        db.discard();
        throw;
    }
    db.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const QString what = tables == 1 ? "table " + request.table : QString::number(tables) + " tables";
    // Counts the rows of all tables together, 3 tables of 1000 rows giving 3000. The size is read
    // from disk, so this has to follow finish().
    std::printf("wrote %lld rows of %s to %s: %lld bytes in %.2f s\n", rows * tables, qPrintable(what),
                qPrintable(request.out), static_cast<long long>(QFileInfo(request.out).size()), seconds);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("mdbwrite");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Writes a Jet 4 (Access 2000) .mdb or an ACE (Access 2007 and later) .accdb file from a JSON\n"
        "description (see tools/README.md), or a table of generated rows for the benchmarks.");
    parser.addHelpOption();
    parser.addPositionalArgument("description", "The JSON description (not with --generate-benchmark).");
    parser.addPositionalArgument("out", "The .mdb file to write; an existing file is replaced.");
    const QCommandLineOption benchmark("generate-benchmark", "Write a table of ROWS generated rows.", "ROWS");
    const QCommandLineOption table("table", "The benchmark table's name (default: Benchmark).", "NAME", "Benchmark");
    const QCommandLineOption tables("tables", "N benchmark tables, NAME001 to NAME<N> (default: 1).", "N", "1");
    const QCommandLineOption memoLength("memo-length", "Memos of exactly N characters (default: 180 to 220).", "N", "0");
    const QCommandLineOption password("password", "A database password for the benchmark file.", "TEXT");
    const QCommandLineOption format("format", "The benchmark file's format: jet4 (default), ace12 to ace17.", "FORMAT",
                                    "jet4");
    const QCommandLineOption encryption(
        "encryption",
        "How the benchmark file's pages are stored: none (default), jet-rc4 (Jet 4), or with --password for ACE: "
        "rc4-cryptoapi, rc4-cryptoapi-40, standard, agile, agile-aes128.",
        "KIND", "none");
    parser.addOptions({benchmark, table, tables, memoLength, password, format, encryption});
    // Handles --help and unknown options itself by ending the program, so what follows sees only
    // options declared above.
    parser.process(app);
    const QStringList args = parser.positionalArguments();

    // Errors from both ways of writing arrive at the handler below as std::exception,
    // DescriptionError among them, and become a message and exit code 1.
    try {
        if (parser.isSet(benchmark)) {
            if (args.size() != 1)
                return failWith("--generate-benchmark takes one file name: the .mdb to write");
            return generateBenchmark({parser.value(benchmark), parser.value(table), parser.value(tables),
                                      parser.value(memoLength), parser.value(password), parser.value(format),
                                      parser.value(encryption), args[0]});
        }
        // The other options are read only for the benchmark; a description brings its own
        // password, format and encryption.
        if (args.size() != 2)
            return failWith("usage: mdbwrite DESCRIPTION.json OUT.mdb (see --help)");
        QFile file(args[0]);
        if (!file.open(QIODevice::ReadOnly))
            return failWith("cannot read " + args[0] + ": " + file.errorString());
        mdbwrite::writeDescription(file.readAll(), args[1].toStdString());
    } catch (const std::exception &e) {
        return failWith(QString::fromStdString(e.what()));
    }
    return 0;
}
