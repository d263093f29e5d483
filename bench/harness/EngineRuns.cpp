// The measurements through the engine and the window-free cores: the same calls the windows and
// the command line make, without a widget in between.
#include "bench/harness/Report.h"
#include "bench/harness/Runs.h"

#include "db/DatabaseAccess.h"
#include "export/CsvExport.h"
#include "export/HtmlExport.h"
#include "search/SearchCore.h"
#include "widgets/AppUtils.h"

#include <QDir>
#include <QFileInfo>

#include <string>
#include <vector>

using namespace DatabaseAccess;

namespace bench {

namespace {

using Row = std::vector<std::string>;

// Shared by all connections made through connect() below. It ignores calls that arrive while no
// timed step is running, so the untimed work between steps never counts as a gap.
ProgressGaps progressGaps;

void connect(TADOConnection &connection, const Options &options)
{
    connection.ConnectionString = BuildConnectionString(options.database.toStdString(), options.password.toStdString());
    // Set before Open(), so that progress made while the file is being opened is counted too.
    connection.OnProgress = [] { progressGaps.progress(); };
    connection.Open();
}

// Runs fn timed; its "gap" is the longest the engine went without calling OnProgress.
void timedEngine(const QString &step, const std::function<void()> &fn)
{
    progressGaps.start();
    timed(step, fn);
    // stop() counts as a last call, so a step that never reported progress shows its whole length
    // as the gap.
    reportGap(step, progressGaps.stop());
}

// One page as a table window loads it: the table's records counted, then the statement run
// again, ordered when sortField is given, the rows before the page skipped and the page's rows
// read as text, field by field.
std::vector<Row> loadPage(TADOConnection &connection, const Options &options, const std::string &sortField,
                          qint64 page)
{
    const std::string table = options.table.toStdString();
    TADOQuery qry(connection);
    qry.SQL = SelectAll(table);
    qry.Open();
    const qint64 count = qry.RecordCount();
    // Taken from the first statement and used to read the rows of the second, so both must return
    // the same fields.
    const int fieldCount = qry.FieldCount();
    qry.Close();
    // The page must start inside the table. With 200 rows a page, page 4000 skips 3999 * 200 =
    // 799800 rows and needs at least 799801 records.
    check(page >= 1 && (page - 1) * options.pageSize < count,
          QString("page %1 lies beyond the %2 records of the table").arg(page).arg(count));

    qry.SQL = sortField.empty() ? SelectAll(table) : SelectOrdered(table, sortField, false);
    qry.Open();
    qry.SkipRows((page - 1) * options.pageSize);
    std::vector<Row> rows;
    while (!qry.AtEnd()) {
        Row &row = rows.emplace_back();
        for (int j = 0; j < fieldCount; ++j)
            row.push_back(qry.FieldText(j));
        // Leaving before NextRow() keeps the cost of fetching a row beyond the page out of the
        // measurement.
        if (int(rows.size()) >= options.pageSize)
            break;
        qry.NextRow();
    }
    qry.Close();
    // Only full pages pass. With 950 records and 200 rows a page, page 5 starts inside the table
    // but holds 150 rows, so it fails here. Callers can therefore use rows.front() and rows.back()
    // without testing for an empty page.
    check(int(rows.size()) == options.pageSize,
          QString("page %1 holds %2 rows, not %3").arg(page).arg(rows.size()).arg(options.pageSize));
    return rows;
}

// The ID (the first field) of a page's first row is where the page starts in storage order.
void checkFirstId(const std::vector<Row> &rows, qint64 page, int pageSize)
{
    // Page 3 of 200 rows must start at 2 * 200 + 1 = 401. This holds only for a table whose IDs
    // count up from 1 without gaps in storage order.
    const qint64 expected = (page - 1) * pageSize + 1;
    check(rows.front().front() == std::to_string(expected),
          QString("page %1 starts at ID %2, not %3").arg(page).arg(QString::fromStdString(rows.front().front())).arg(expected));
}

// Ordered without regard to case; the benchmark's names are plain ASCII, where that agrees with
// the engine's collation.
bool inOrder(const std::string &a, const std::string &b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) <= 0;
}

// Finds the position of the sort field in a row. The statement is opened only to look up the name,
// and an unknown field ends the run before any ordered step is timed.
int fieldColumn(TADOConnection &connection, const Options &options)
{
    TADOQuery qry(connection);
    qry.SQL = SelectAll(options.table.toStdString());
    qry.Open();
    const int index = qry.FieldIndex(options.field.toStdString());
    check(index >= 0, "the table has no field " + options.field);
    return index;
}

// Checks that neighbouring rows are in order, and that the page continues from before, the value
// in the last row of the preceding page. A null before means there is no such page. Equal values
// pass, so duplicate names do no harm, even across the page boundary.
void checkOrdered(const std::vector<Row> &rows, int column, const std::string *before)
{
    if (before)
        check(inOrder(*before, rows.front()[column]), "the next ordered page does not follow the first");
    for (std::size_t i = 1; i < rows.size(); ++i)
        check(inOrder(rows[i - 1][column], rows[i][column]),
              "ordered page out of order at " + QString::fromStdString(rows[i][column]));
}

} // namespace

// Runs page 1 and then either the far page or the ordered pages: "page" returns before the ordered
// steps, and these do not load the far page first. All steps share one connection, so the later
// ones run on a file that is already open. The checks stand outside the timed calls and add
// nothing to the figures.
int enginePaging(const Options &options)
{
    const qsizetype last = kPagingSteps.indexOf(options.step);
    check(last >= 0, "unknown step " + options.step);
    TADOConnection connection;

    // Page 1 includes opening the connection: it is what the user waits for after choosing the file.
    std::vector<Row> rows;
    timedEngine("page1", [&] {
        connect(connection, options);
        rows = loadPage(connection, options, {}, 1);
    });
    checkFirstId(rows, 1, options.pageSize);
    if (last == 0)
        return 0;

    if (options.step == "page") {
        timedEngine("page", [&] { rows = loadPage(connection, options, {}, options.page); });
        checkFirstId(rows, options.page, options.pageSize);
        return 0;
    }

    const int column = fieldColumn(connection, options);
    const std::string field = options.field.toStdString();
    timedEngine("ordered-first", [&] { rows = loadPage(connection, options, field, 1); });
    checkOrdered(rows, column, nullptr);
    if (options.step == "ordered-first")
        return 0;
    // A copy, because the next step replaces rows and the first page would be gone.
    const std::string lastOfFirst = rows.back()[column];
    timedEngine("ordered-next", [&] { rows = loadPage(connection, options, field, 2); });
    checkOrdered(rows, column, &lastOfFirst);
    return 0;
}

// Reads the whole table once as text, holding no more than the running totals, so the memory
// figures are not swelled by collected rows.
int engineScan(const Options &options)
{
    TADOConnection connection;
    connect(connection, options);
    qint64 rows = 0, bytes = 0;
    timedEngine("scan", [&] {
        // Declared inside the timed function, so creating and destroying the query belong to the
        // scan's time.
        TADOQuery qry(connection);
        qry.SQL = SelectAll(options.table.toStdString());
        qry.Open();
        const int fieldCount = qry.FieldCount();
        for (; !qry.AtEnd(); qry.NextRow()) {
            for (int j = 0; j < fieldCount; ++j)
                bytes += qint64(qry.FieldText(j).size());
            ++rows;
        }
    });
    // Printed before the check, so a run that fails on the count still shows what it read.
    reportInfo("rows", QString::number(rows));
    reportInfo("text-bytes", QString::number(bytes));
    check(options.expect < 0 || rows == options.expect,
          QString("the scan read %1 rows, not %2").arg(rows).arg(options.expect));
    return 0;
}

int searchCore(const Options &options)
{
    TADOConnection connection;
    connect(connection, options);
    // The tables are listed before the clock starts; the figure covers the search alone.
    std::vector<std::string> tables;
    connection.ListTables(tables);
    TADOQuery qry(connection);
    search::Callbacks callbacks;
    qint64 hits = 0;
    // Hits are counted and dropped, which leaves the cost of storing or showing them out of the
    // figure.
    callbacks.hit = [&hits](const search::Hit &) { ++hits; };
    // Never asks to stop, so the search goes through to its end.
    callbacks.stopRequested = [] { return false; };
    search::Outcome outcome;
    timedEngine("search", [&] { outcome = search::run(qry, options.text.toStdString(), tables, true, callbacks); });
    check(outcome.end == search::End::Finished, "the search failed: " + QString::fromStdString(outcome.error));
    reportInfo("hits", QString::number(hits));
    check(options.expect < 0 || hits == options.expect,
          QString("the search found %1 hits, not %2").arg(hits).arg(options.expect));
    return 0;
}

int csvCore(const Options &options)
{
    TADOConnection connection;
    connect(connection, options);
    TADOQuery qry(connection);
    // The job holds a pointer to qry, so qry is declared first and outlives it.
    const CsvExport::Job job{options.outDir, QFileInfo(options.database).fileName(),
                             {CsvExport::Table{options.table, &qry, {}}}};
    // Starts as something other than Written, so the check below passes only on what WriteTable
    // returned.
    CsvExport::Outcome outcome = CsvExport::Outcome::Missing;
    timedEngine("csv", [&] {
        outcome = CsvExport::WriteTable(job, 0, ExportFiles::Events{}, [](const QString &) { return true; });
    });
    check(outcome == CsvExport::Outcome::Written, "the CSV file was not written");
    // The path is built from the same folder, database name and table as the job. QFileInfo gives
    // size 0 for a file that does not exist.
    reportInfo("csv-bytes", QString::number(QFileInfo(CsvExport::FilePath(job.folder, job.databaseName, options.table)).size()));
    return 0;
}

int htmlCore(const Options &options)
{
    TADOConnection connection;
    connect(connection, options);
    std::vector<std::string> names;
    connection.ListTables(names);
    HtmlExport::Job job{options.outDir, QFileInfo(options.database).fileName(), {}, {}};
    for (const std::string &name : names)
        job.tables << QString::fromStdString(name);
    TADOQuery qry(connection);
    // Index page, stylesheet and table pages are timed together as one export.
    timedEngine("html", [&] {
        const ExportFiles::Events events;
        HtmlExport::WriteIndexPage(job, events);
        QString error;
        check(HtmlExport::CopyStylesheet(AppUtils::AppDir() + "default.css", job.folder, &error),
              "the stylesheet was not copied: " + error);
        HtmlExport::WriteTablePages(job, qry, events);
    });
    qint64 bytes = 0;
    // Built from the same database name and table list as the export, so that index i here names
    // the first page of the table at index i in the job.
    const HtmlExport::PageNames pages(job.databaseName, job.tables);
    for (int i = 0; i < job.tables.size(); ++i) {
        const QFileInfo page(ExportFiles::FolderPrefix(job.folder) + pages.firstPage(i));
        check(page.exists(), "no page was written for " + job.tables.at(i));
    }
    // A long table continues on numbered pages: all of them count.
    for (const QFileInfo &page : QDir(job.folder).entryInfoList({"*.htm"}, QDir::Files))
        bytes += page.size();
    // The sum takes in every .htm file in the folder, so it is the size of this export only if the
    // folder held none before.
    reportInfo("html-bytes", QString::number(bytes));
    return 0;
}

} // namespace bench
