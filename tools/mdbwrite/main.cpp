// mdbwrite: writes a Jet 4 .mdb file from a JSON description, or the benchmark table.
//
//   mdbwrite DESCRIPTION.json OUT.mdb
//   mdbwrite --generate-benchmark ROWS [--table NAME] [--password TEXT] OUT.mdb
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

int failWith(const QString &message)
{
    std::fprintf(stderr, "mdbwrite: %s\n", qPrintable(message));
    return 1;
}

int generateBenchmark(const QString &rowsText, const QString &table, const QString &password,
                      const QString &out)
{
    bool ok;
    const qlonglong rows = rowsText.toLongLong(&ok);
    if (!ok || rows < 0)
        return failWith("--generate-benchmark needs a number of rows, got \"" + rowsText + "\"");
    const auto start = std::chrono::steady_clock::now();
    // A fixed creation date as well: the same rows give the same file, byte for byte.
    jetwriter::Database db(out.toStdString(), {password.toStdString(), jetwriter::dateTime(2024, 6, 1)});
    try {
        mdbwrite::addBenchmarkTable(db, table.toStdString(), rows);
    } catch (...) {
        db.discard();
        throw;
    }
    db.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("wrote %lld rows of table %s to %s: %lld bytes in %.2f s\n", rows, qPrintable(table),
                qPrintable(out), static_cast<long long>(QFileInfo(out).size()), seconds);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("mdbwrite");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Writes a Jet 4 (Access 2000) .mdb file from a JSON description (see tools/README.md),\n"
        "or a table of generated rows for the benchmarks.");
    parser.addHelpOption();
    parser.addPositionalArgument("description", "The JSON description (not with --generate-benchmark).");
    parser.addPositionalArgument("out", "The .mdb file to write; an existing file is replaced.");
    const QCommandLineOption benchmark("generate-benchmark", "Write a table of ROWS generated rows.", "ROWS");
    const QCommandLineOption table("table", "The benchmark table's name (default: Benchmark).", "NAME", "Benchmark");
    const QCommandLineOption password("password", "A database password for the benchmark file.", "TEXT");
    parser.addOptions({benchmark, table, password});
    parser.process(app);
    const QStringList args = parser.positionalArguments();

    try {
        if (parser.isSet(benchmark)) {
            if (args.size() != 1)
                return failWith("--generate-benchmark takes one file name: the .mdb to write");
            return generateBenchmark(parser.value(benchmark), parser.value(table),
                                     parser.value(password), args[0]);
        }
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
