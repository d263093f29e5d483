// The export to an SQLite database: on every real file of ../shared/testdata the copy passes
// SQLite's own checks and holds every table's rows value for value; Northwind's keys, indexes,
// foreign keys and views are there and its views run in a plain SQLite; complex fields become
// child tables; and the file is written the safe way (never over an existing file unasked, never
// through a link, nothing left behind).
#include "tests/export/ExportTestSupport.h"

#include "db/JetSchema.h"
#include "db/JetValue.h"
#include "export/SqliteExport.h"
#include "tests/support/ProgramRun.h"
#include "tools/jetwriter/JetWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>

#include <unistd.h>

using namespace DatabaseAccess;
using namespace exporttest;

namespace {

struct Sqlite {
    sqlite3 *db = nullptr;
    explicit Sqlite(const QString &path)
    {
        // A plain SQLite: none of the engine's functions or collations.
        EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << path.toStdString();
    }
    ~Sqlite() { sqlite3_close(db); }

    // Every row of a statement, each value in the text form the engine gives the same value.
    std::vector<std::vector<std::string>> rows(const std::string &sql, bool *failed = nullptr) const
    {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            if (failed)
                *failed = true;
            else
                ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
            return out;
        }
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const char *decl = sqlite3_column_decltype(s, i);
                const bool date = decl && std::string(decl) == "DATETIME";
                switch (sqlite3_column_type(s, i)) {
                case SQLITE_NULL: row.emplace_back(); break;
                case SQLITE_INTEGER: row.push_back(std::to_string(sqlite3_column_int64(s, i))); break;
                case SQLITE_FLOAT: row.push_back(jet::formatDouble(sqlite3_column_double(s, i))); break;
                case SQLITE_BLOB: row.push_back(jet::blobText(sqlite3_column_bytes(s, i))); break;
                default: {
                    std::string t = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
                    // The copy writes every date in full; the engine leaves out a midnight.
                    if (date && t.size() == 19 && t.compare(10, 9, " 00:00:00") == 0)
                        t.resize(10);
                    row.push_back(t);
                }
                }
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(s);
        return out;
    }
    std::string one(const std::string &sql) const
    {
        const auto r = rows(sql);
        return r.empty() || r[0].empty() ? std::string() : r[0][0];
    }
};

// The engine's rows of a table, yes/no as the copy's 1/0.
std::vector<std::vector<std::string>> engineRows(TADOConnection &connection, const std::string &table)
{
    TADOQuery q(connection);
    q.SQL = SelectAll(table);
    q.Open();
    std::vector<std::vector<std::string>> out;
    for (; !q.AtEnd(); q.NextRow()) {
        std::vector<std::string> row;
        for (int i = 0; i < q.FieldCount(); ++i) {
            std::string t = q.FieldText(i);
            if (q.Fields(i).DataType == ftBoolean)
                t = t == "True" ? "1" : "0";
            // A time alone is on day 0 in the copy.
            if ((q.Fields(i).DataType == ftDateTime) && t.size() == 8 && t[2] == ':')
                t = "1899-12-30 " + t;
            row.push_back(t);
        }
        out.push_back(std::move(row));
    }
    return out;
}

QString exportTo(TADOConnection &connection, const QString &folder, sqlitecopy::Report *report = nullptr)
{
    const QString path = folder + "/copy.sqlite";
    const sqlitecopy::Report r = SqliteExport::Write(connection, path, false, {});
    if (report)
        *report = r;
    return path;
}

// Every openable real file: the copy is sound, and every table holds the engine's rows.
TEST(SqliteExport, EverySharedFileCopiesEveryTableValueForValue)
{
    const QString testdata = QString::fromStdString(sharedFile("northwind.mdb"));
    if (testdata.isEmpty())
        GTEST_SKIP() << "../shared/testdata is absent";
    const QDir dir = QFileInfo(testdata).dir();
    int copied = 0;
    for (const QString &name : dir.entryList({"*.mdb", "*.accdb"}, QDir::Files, QDir::Name)) {
        SCOPED_TRACE(name.toStdString());
        TADOConnection connection;
        connection.ConnectionString = BuildConnectionString(dir.filePath(name).toStdString());
        try {
            connection.Open();
        } catch (const EDatabaseError &) {
            continue; // protected or encrypted: other tests cover those
        }
        const QString folder = freshFolder("copy-" + name);
        const QString path = exportTo(connection, folder);
        const Sqlite copy(path);
        EXPECT_EQ(copy.one("PRAGMA integrity_check"), "ok");
        EXPECT_TRUE(copy.rows("PRAGMA foreign_key_check").empty());
        const schema::SchemaInfo info = schema::ReadSchema(connection);
        for (const schema::TableInfo &t : info.tables) {
            SCOPED_TRACE(t.name);
            auto mine = engineRows(connection, t.name);
            auto theirs = copy.rows("SELECT * FROM " + std::string("\"") + t.name + "\"");
            std::sort(mine.begin(), mine.end());
            std::sort(theirs.begin(), theirs.end());
            EXPECT_EQ(theirs, mine);
        }
        // Only the copy is in the folder: no temporary file, no journal.
        EXPECT_EQ(folderEntries(folder), QStringList {"copy.sqlite"});
        ++copied;
    }
    EXPECT_GE(copied, 15);
}

TEST(SqliteExport, NorthwindKeysIndexesForeignKeysAndViews)
{
    const std::string nw = sharedFile("northwind.mdb");
    if (nw.empty())
        GTEST_SKIP() << "../shared/testdata is absent";
    OpenDatabase db(nw);
    sqlitecopy::Report report;
    const QString path = exportTo(db.connection, freshFolder("northwind"), &report);
    const Sqlite copy(path);

    // The two-field primary key of Order Details, its index on OrderID (not unique) and its
    // foreign keys to Orders (cascading deletes) and Products.
    const auto columns = copy.rows("SELECT name, pk FROM pragma_table_info('Order Details') WHERE pk > 0 ORDER BY pk");
    EXPECT_EQ(columns, (std::vector<std::vector<std::string>> {{"OrderID", "1"}, {"ProductID", "2"}}));
    const auto indexes = copy.rows("SELECT name, \"unique\" FROM pragma_index_list('Order Details') WHERE origin = 'c' ORDER BY name");
    EXPECT_EQ(indexes, (std::vector<std::vector<std::string>> {{"Order Details_OrderID", "0"}, {"Order Details_ProductID", "0"}}));
    const auto keys = copy.rows("SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('Order Details') ORDER BY 1");
    EXPECT_EQ(keys, (std::vector<std::vector<std::string>> {{"Orders", "OrderID", "OrderID", "CASCADE"},
                                                             {"Products", "ProductID", "ProductID", "NO ACTION"}}));
    EXPECT_EQ(copy.one("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'Orders' AND sql LIKE '%\"OrderID\" INTEGER PRIMARY KEY%'"), "1");

    // Every view the engine runs is there, as a view or as a table of its rows, and gives the
    // engine's rows in a SQLite that has none of the engine's functions.
    std::vector<std::string> views;
    db.connection.ListViews(views);
    int asViews = 0;
    for (const std::string &v : views) {
        SCOPED_TRACE(v);
        const std::string type = copy.one("SELECT type FROM sqlite_master WHERE name = '" + v + "'");
        ASSERT_TRUE(type == "view" || type == "table") << type;
        asViews += type == "view";
        auto theirs = copy.rows("SELECT * FROM \"" + v + "\"");
        auto mine = engineRows(db.connection, v);
        EXPECT_EQ(theirs.size(), mine.size());
        if (type == "view") {
            // Numbers a view computes may come out as reals where the engine has whole ones.
            std::sort(mine.begin(), mine.end());
            std::sort(theirs.begin(), theirs.end());
            EXPECT_EQ(theirs, mine);
        }
    }
    EXPECT_EQ(asViews, report.views);
    EXPECT_EQ(int(views.size()), report.views + report.viewsAsTables);
    EXPECT_GE(report.views, 10);
    // Each view written as a table, and each query left out, is reported.
    int tableNotes = 0, leftOutNotes = 0;
    for (const std::string &n : report.notes) {
        tableNotes += n.find("is a table of its rows in the copy") != std::string::npos;
        leftOutNotes += n.find("is not copied") != std::string::npos;
    }
    EXPECT_EQ(tableNotes, report.viewsAsTables);
    EXPECT_EQ(leftOutNotes, 4);
}

// A row that breaks an enforced relationship in the file is copied as it is, and reported: one
// Order Details row of a Northwind copy made to name an order that does not exist.
TEST(SqliteExport, RowsBreakingARelationshipAreKeptAndReported)
{
    const std::string nw = sharedFile("northwind.mdb");
    if (nw.empty())
        GTEST_SKIP() << "../shared/testdata is absent";
    QByteArray bytes = readFile(QString::fromStdString(nw));
    // The row's fixed fields as stored: OrderID 10248, ProductID 11, little-endian. Index pages
    // keep their keys in another form, so the pattern is found in the data row alone.
    const QByteArray row("\x08\x28\x00\x00\x0b\x00\x00\x00", 8);
    const qsizetype at = bytes.indexOf(row);
    ASSERT_GE(at, 0);
    ASSERT_EQ(bytes.indexOf(row, at + 1), -1);
    bytes.replace(at, 4, QByteArray("\x01\x00\x00\x00", 4)); // OrderID 1: no such order
    const QString broken = freshFolder("broken-relationship") + "/northwind.mdb";
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();

    OpenDatabase db(broken.toStdString());
    sqlitecopy::Report report;
    const QString path = exportTo(db.connection, freshFolder("broken-relationship-copy"), &report);
    const Sqlite copy(path);
    EXPECT_EQ(copy.one("SELECT count(*) FROM \"Order Details\""), "2155");
    EXPECT_EQ(copy.one("SELECT ProductID FROM \"Order Details\" WHERE OrderID = 1"), "11");
    EXPECT_EQ(copy.rows("PRAGMA foreign_key_check"), (std::vector<std::vector<std::string>> {{"Order Details", "1", "Orders", "1"}}));
    EXPECT_EQ(copy.one("PRAGMA integrity_check"), "ok");
    const auto noted = std::count_if(report.notes.begin(), report.notes.end(), [](const std::string &n) {
        return n.find("1 row of \"Order Details\" refers to no row of \"Orders\"") != std::string::npos;
    });
    EXPECT_EQ(noted, 1);
}

TEST(SqliteExport, ComplexFieldsBecomeChildTables)
{
    const std::string file = sharedFile("ace12-complex.accdb");
    if (file.empty())
        GTEST_SKIP() << "../shared/testdata is absent";
    OpenDatabase db(file);
    const Sqlite copy(exportTo(db.connection, freshFolder("complex")));
    // Each value of a multi-value field is a row keyed to its row's rowid, in stored order.
    const auto values = copy.rows("SELECT t.\"id\", group_concat(v.\"value\", '; ') FROM \"Table1\" t JOIN "
                                  "\"Table1_multi-value-data\" v ON v.\"row\" = t.rowid GROUP BY t.rowid ORDER BY t.rowid");
    const auto joined = copy.rows("SELECT \"id\", \"multi-value-data\" FROM \"Table1\" WHERE \"multi-value-data\" <> '' ORDER BY rowid");
    EXPECT_EQ(values, joined);
    EXPECT_FALSE(values.empty());

    // The attached files with their bytes, as the record dialog offers them.
    db.qry.SQL = SelectAll("Table1");
    db.qry.Open();
    const int field = db.qry.FieldIndex("attach-data");
    std::vector<std::vector<std::string>> expected;
    for (int row = 1; !db.qry.AtEnd(); db.qry.NextRow(), ++row)
        for (const TAttachment &a : db.qry.FieldAttachments(field))
            expected.push_back({std::to_string(row), a.FileName, jet::blobText(std::int64_t(a.Data.size()))});
    db.qry.Close();
    EXPECT_EQ(copy.rows("SELECT \"row\", \"FileName\", \"FileData\" FROM \"Table1_attach-data\" ORDER BY rowid"), expected);
    EXPECT_FALSE(expected.empty());
}

// Relationships read from MSysRelationships (pairs in icolumn order, flags from grbit); one
// Access does not enforce, or one whose fields SQLite cannot refer to, is reported rather than
// written as a foreign key.
TEST(SqliteExport, RelationshipsThatCannotBeForeignKeysAreReported)
{
    using jetwriter::Type;
    const std::string path = (freshFolder("relations") + "/r.mdb").toStdString();
    {
        jetwriter::Database db(path);
        const int parent = db.addTable("Parent", {{"A", Type::Long}, {"B", Type::Long}});
        db.addRow(parent, {std::int64_t(1), std::int64_t(2)});
        const int child = db.addTable("Child", {{"X", Type::Long}, {"Y", Type::Long}});
        db.addRow(child, {std::int64_t(1), std::int64_t(2)});
        const int rel = db.systemTable("MSysRelationships");
        // szRelationship, grbit, ccolumn, icolumn, szObject, szColumn, szReferencedObject, szReferencedColumn
        auto pair = [&](const char *name, std::int64_t grbit, std::int64_t i, const char *column, const char *referenced) {
            db.addRow(rel, {std::string(name), grbit, std::int64_t(2), i, std::string("Child"), std::string(column),
                            std::string("Parent"), std::string(referenced)});
        };
        pair("Enforced", 0x00001100, 1, "Y", "B"); // cascading updates and deletes; its pairs stored backwards
        pair("Enforced", 0x00001100, 0, "X", "A");
        pair("Loose", 0x00000002, 0, "X", "A");
        db.finish();
    }
    OpenDatabase db(path);
    const schema::SchemaInfo info = schema::ReadSchema(db.connection);
    ASSERT_EQ(info.relationships.size(), 2u);
    const schema::RelationshipInfo &enforced = info.relationships[0];
    EXPECT_EQ(enforced.name, "Enforced");
    EXPECT_EQ(enforced.columns, (std::vector<std::string> {"X", "Y"}));
    EXPECT_EQ(enforced.referencedColumns, (std::vector<std::string> {"A", "B"}));
    EXPECT_TRUE(enforced.enforced && enforced.cascadeUpdates && enforced.cascadeDeletes);
    EXPECT_FALSE(info.relationships[1].enforced);

    sqlitecopy::Report report;
    const Sqlite copy(exportTo(db.connection, freshFolder("relations-copy"), &report));
    EXPECT_EQ(copy.one("SELECT count(*) FROM pragma_foreign_key_list('Child')"), "0");
    const std::vector<std::string> expected = {
        "The relationship \"Enforced\" of \"Child\" to \"Parent\" is not a foreign key in the copy: SQLite needs "
        "the fields it refers to to be unique.",
        "The relationship \"Loose\" of \"Child\" to \"Parent\" is not a foreign key in the copy: Access does not "
        "enforce it."};
    EXPECT_EQ(report.notes, expected);
}

// A stop asked for while the copy is written ends it with nothing left in the folder.
TEST(SqliteExport, StopLeavesNothingBehind)
{
    const std::string nw = sharedFile("northwind.mdb");
    if (nw.empty())
        GTEST_SKIP() << "../shared/testdata is absent";
    OpenDatabase db(nw);
    const QString folder = freshFolder("stopped");
    int asked = 0;
    ExportFiles::Events events;
    events.stopRequested = [&] { return ++asked > 5; };
    EXPECT_THROW(SqliteExport::Write(db.connection, folder + "/s.sqlite", false, events), ExportFiles::ExportStopped);
    EXPECT_GT(asked, 5);
    EXPECT_EQ(folderEntries(folder), QStringList());
}

// The command line: refuses to replace a file unasked, replaces a link rather than writing
// through it, and leaves nothing behind when it cannot write.
TEST(SqliteExportCommand, WritesSafely)
{
    const std::string nw = sharedFile("northwind.mdb");
    if (nw.empty())
        GTEST_SKIP() << "../shared/testdata is absent";
    const QString folder = freshFolder("command");
    const std::string out = (folder + "/nw.sqlite").toStdString();

    const testprogram::ProgramRun first = testprogram::runLumetra({"--export-sqlite", out, nw});
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, "");
    EXPECT_NE(first.err.find("lumetra: The query \"Employee Sales by Country\" is not copied: it takes parameters"),
              std::string::npos)
        << first.err;
    const QByteArray written = readFile(QString::fromStdString(out));
    EXPECT_TRUE(written.startsWith("SQLite format 3"));

    // An existing file is kept.
    const testprogram::ProgramRun again = testprogram::runLumetra({"--export-sqlite", out, nw});
    EXPECT_EQ(again.code, 6);
    EXPECT_EQ(again.err, "lumetra: The file \"" + out + "\" exists. --overwrite replaces it.\n");
    EXPECT_EQ(readFile(QString::fromStdString(out)), written);

    // A link at the target, dangling or not, is never written through: without --overwrite it
    // counts as an existing file; with it, the link itself is replaced.
    const QString victim = folder + "/victim.txt";
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep me");
    v.close();
    const std::string link = (folder + "/link.sqlite").toStdString();
    ASSERT_EQ(::symlink(victim.toLocal8Bit().constData(), link.c_str()), 0);
    EXPECT_EQ(testprogram::runLumetra({"--export-sqlite", link, nw}).code, 6);
    const testprogram::ProgramRun replaced = testprogram::runLumetra({"--export-sqlite", link, "--overwrite", nw});
    EXPECT_EQ(replaced.code, 0) << replaced.err;
    EXPECT_EQ(readFile(victim), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(QString::fromStdString(link)).isSymLink());
    EXPECT_TRUE(readFile(QString::fromStdString(link)).startsWith("SQLite format 3"));

    // A folder that does not exist; a database that cannot be opened: nothing is written.
    EXPECT_EQ(testprogram::runLumetra({"--export-sqlite", (folder + "/no/such.sqlite").toStdString(), nw}).code, 6);
    const testprogram::ProgramRun missing =
        testprogram::runLumetra({"--export-sqlite", (folder + "/x.sqlite").toStdString(), "/nonexistent.mdb"});
    EXPECT_EQ(missing.code, 3);
    EXPECT_EQ(folderEntries(folder), (QStringList {"link.sqlite", "nw.sqlite", "victim.txt"}));
}

} // namespace
