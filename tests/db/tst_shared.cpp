// The engine on real Access files (../shared/testdata), checked against mdb-export from
// Debian's mdbtools and the folder's README. Where mdb-export is wrong (the field kinds of ACE
// files it does not know, dates before 1900, characters outside the Basic Multilingual Plane)
// the values are checked against values established from the file itself; each test says how.
#include "tests/db/EngineFixtures.h"

#include "db/JetValue.h"
#include "tests/support/AceFacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace DatabaseAccess;
using namespace enginetest;

namespace {

using Table = std::vector<std::vector<std::string>>;

// Runs a peer command without a shell and returns what it printed; a failure to run or a
// non-zero exit fails the test.
std::string runPeer(std::vector<const char *> argv)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execvp(argv[0], const_cast<char *const *>(argv.data()));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0] << " failed on " << argv[argv.size() - 2];
    return out;
}

// The user tables mdb-tables lists (one per line): saved queries, which the engine lists too,
// are not among them.
std::set<std::string> peerTables(const std::string &file)
{
    const std::string out = runPeer({"mdb-tables", "-1", file.c_str()});
    std::set<std::string> names;
    for (std::size_t start = 0, end; start < out.size(); start = end + 1) {
        end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        if (end > start)
            names.insert(out.substr(start, end - start));
    }
    return names;
}

// Runs mdb-export without a shell: values split by \x1f, rows by \x1e, no quoting; the first
// row is the field names.
// Binary data is left out, or (binary "hex") printed in hex.
Table peerExport(const std::string &file, const std::string &table, const char *binary = "strip")
{
    const std::string out = runPeer({"mdb-export", "-Q", "-d", "\x1f", "-R", "\x1e", "-B", "-b", binary, "-T",
                                     "%Y-%m-%d %H:%M:%S", file.c_str(), table.c_str()});
    Table rows;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\x1e', start);
        const std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::vector<std::string> row;
        std::size_t s = 0;
        for (;;) {
            const std::size_t e = line.find('\x1f', s);
            row.push_back(line.substr(s, e == std::string::npos ? std::string::npos : e - s));
            if (e == std::string::npos)
                break;
            s = e + 1;
        }
        rows.push_back(std::move(row));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return rows;
}

// An attachment as mdb-export prints its stored data (hex, with -b hex): a flag (1: deflated) and
// the length (4 bytes each), then the header and the file; the file's bytes.
std::string inflatedAttachment(const std::string &hex)
{
    std::string stored;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        stored += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    if (stored.size() < 8)
        return "(cut short)";
    auto le32 = [](const std::string &s, std::size_t at) {
        return std::uint32_t(std::uint8_t(s[at]) | std::uint8_t(s[at + 1]) << 8 | std::uint8_t(s[at + 2]) << 16 |
                             std::uint32_t(std::uint8_t(s[at + 3])) << 24);
    };
    const std::uint32_t flag = le32(stored, 0), length = le32(stored, 4);
    std::string content(length, '\0');
    if (flag == 1) {
        uLongf size = length;
        if (uncompress(reinterpret_cast<Bytef *>(content.data()), &size,
                       reinterpret_cast<const Bytef *>(stored.data() + 8), uLong(stored.size() - 8)) != Z_OK)
            return "(not inflated)";
        content.resize(size);
    } else {
        content = stored.substr(8);
    }
    return content.substr(le32(content, 0), length - le32(content, 0));
}

std::string withoutTrailingZeros(std::string s)
{
    if (s.find('.') == std::string::npos)
        return s;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

// One value in a form both sides agree on, by the field's type. The peer prints every date
// before 1900 wrongly: such values are compared with nothing here (the writer-made fixtures
// check them against their stored day numbers).
std::string common(TFieldType type, const std::string &v, bool ours)
{
    if (v.empty())
        return v;
    switch (type) {
    case ftDateTime: {
        std::string full = v;
        if (ours && v.size() == 10)
            full += " 00:00:00";
        else if (ours && v.size() == 8)
            full = "1899-12-30 " + v;
        if (full.compare(0, 4, "1900") < 0 || full.find("-00") != std::string::npos)
            return "(before 1900)";
        return full;
    }
    case ftCurrency:
    case ftBCD: return withoutTrailingZeros(v);
    case ftSingle: return jet::formatSingle(std::strtof(v.c_str(), nullptr));
    case ftFloat: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.12g", std::strtod(v.c_str(), nullptr));
        return buf;
    }
    case ftBoolean: {
        std::string u = v;
        std::transform(u.begin(), u.end(), u.begin(), ::toupper);
        return u;
    }
    case ftBlob: {
        // mdb-export strips binary data; ours must be the length in the agreed form.
        if (ours)
            EXPECT_TRUE(v.rfind("(binary data, ", 0) == 0 && v.size() > 22 && v.substr(v.size() - 7) == " bytes)") << v;
        return {};
    }
    default: return v;
    }
}

std::string joined(const std::vector<std::string> &row)
{
    std::string s;
    for (const std::string &v : row)
        s += v + "\x1f";
    return s;
}

struct FileCase {
    std::string file;
    std::string password;
    std::map<std::string, int> rows; // the README's counts, where it gives them
};

void PrintTo(const FileCase &c, std::ostream *os) { *os << c.file; }

const std::vector<FileCase> &fileCases()
{
    static const std::vector<FileCase> cases = {
        {"northwind.mdb",
         {},
         {{"Categories", 8}, {"Customers", 91}, {"Employees", 9}, {"Order Details", 2155}, {"Orders", 830},
          {"Products", 77}, {"Shippers", 3}, {"Suppliers", 29}}},
        {"jet4-types.mdb", {}, {{"Table1", 2}}},
        {"jet3-types.mdb", {}, {{"Table1", 2}}},
        {"jet4-overflow.mdb", {}, {{"Table1", 7}}},
        {"jet4-numeric.mdb", {}, {}},
        {"jet4-deleted-column.mdb", {}, {}},
        {"jet4-six-tables.mdb", {}, {}},
        {"jet4-queries.mdb", {}, {}},
        {"jet4-no-tables.mdb", {}, {}},
        {"jet3-password.mdb", "access97", {{"Table1", 2}}},
        {"jet4-password.mdb", "password", {{"Table1", 3}}},
        {"jet4-no-password.mdb", {}, {{"Table1", 3}}},
        // libmdb decodes an encoded file itself, the engine through its own stream.
        {"jet4-encoded.mdb", {}, {{"Table1", 2}}},
        // mdb-export does not read ACE's new kinds of field (AceFacts.h); those are compared with
        // values established from each file.
        {"ace12-test.accdb", {}, {{"Table1", 2}, {"Table2", 0}, {"Table3", 0}, {"Table4", 0}}},
        {"ace12-complex.accdb", {}, {{"Table1", 4}}},
        {"ace12-old-dates.accdb", {}, {{"Table1", 4}}},
        {"ace12-overflow.accdb", {}, {{"Table1", 7}}},
        {"ace12-queries.accdb", {}, {{"Table1", 0}, {"Table2", 0}, {"Table3", 0}}},
        {"ace12-deleted-column.accdb", {}, {{"Table1", 1}}},
        {"ace12-attachments.accdb", {}, {{"Table1", 3}}},
        {"ace12-currency.accdb", {}, {{"Table", 1}}},
        {"ace12-longtext.accdb", {}, {{"Table1", 1}}},
        {"ace14-calc.accdb", {}, {{"Table1", 4}}},
        {"ace14-emoji.accdb", {}, {{"data", 80}}},
        {"ace16-bigint.accdb", {}, {{"Table", 1}}},
        {"ace17-extdate.accdb", {}, {{"Table1", 9}}},
    };
    return cases;
}

} // namespace

class SharedFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(SharedFiles, EveryTableMatchesMdbExport)
{
    const FileCase &c = GetParam();
    const std::string path = shared(c.file);
    SKIP_WITHOUT_SHARED(path);
    TADOConnection connection;
    openDb(connection, path, c.password);
    std::vector<std::string> names;
    connection.ListTables(names);
    for (const auto &[table, count] : c.rows)
        EXPECT_NE(std::find(names.begin(), names.end(), table), names.end()) << table;
    const std::set<std::string> tables = peerTables(path);
    for (const std::string &table : names) {
        if (!tables.count(table))
            continue; // a view: mdb-export reads tables only (tst_views checks the views)
        TADOQuery q(connection);
        q.SQL = SelectAll(table);
        q.Open();
        const std::int64_t count = q.RecordCount();
        if (auto it = c.rows.find(table); it != c.rows.end())
            EXPECT_EQ(count, it->second) << table;
        std::vector<TFieldType> types;
        std::vector<bool> compared;
        const std::set<std::string> &peerWrong = acefacts::peerWrongFields(c.file, table);
        for (int i = 0; i < q.FieldCount(); ++i) {
            types.push_back(q.Fields(i).DataType);
            compared.push_back(!peerWrong.count(q.Fields(i).FieldName));
        }
        std::vector<std::string> ours, theirs;
        for (const auto &row : readAll(q)) {
            std::vector<std::string> r;
            std::map<std::string, std::string> record;
            for (std::size_t i = 0; i < row.size(); ++i) {
                r.push_back(compared[i] ? common(types[i], row[i], true) : "");
                record[q.Fields(int(i)).FieldName] = row[i];
            }
            ours.push_back(joined(r));
            for (const std::string &problem : acefacts::checkRecord(c.file, table, record))
                ADD_FAILURE() << problem;
        }
        EXPECT_EQ(std::int64_t(ours.size()), count) << table;
        // The peer's fields by name: it also prints fields Access does not list (a memo's version
        // history), which the engine leaves out.
        Table peer = peerExport(path, table);
        ASSERT_FALSE(peer.empty()) << table;
        std::vector<std::size_t> at;
        for (int i = 0; i < q.FieldCount(); ++i) {
            const auto it = std::find(peer[0].begin(), peer[0].end(), q.Fields(i).FieldName);
            ASSERT_NE(it, peer[0].end()) << table << "." << q.Fields(i).FieldName;
            at.push_back(std::size_t(it - peer[0].begin()));
        }
        for (std::size_t k = 1; k < peer.size(); ++k) {
            const auto &row = peer[k];
            ASSERT_EQ(row.size(), peer[0].size()) << table;
            std::vector<std::string> r;
            for (std::size_t i = 0; i < types.size(); ++i)
                r.push_back(compared[i] ? common(types[i], row[at[i]], false) : "");
            theirs.push_back(joined(r));
        }
        // Rows moved to other pages come back in another order from the peer.
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(ours, theirs) << c.file << ": " << table;
    }
}

// A whole table is read without a statement (TADOQuery::ReadsWholeTable); the same table read
// through SQLite ("WHERE 1" keeps the statement from being read directly) must give the same
// fields, rows, texts and values, and FieldContains must say what InStr says, for search texts
// of letters, digits, date and number characters, yes/no words and pieces of the table's own
// values.
TEST_P(SharedFiles, WholeTableReadsAsItsStatementDoes)
{
    const FileCase &c = GetParam();
    const std::string path = shared(c.file);
    SKIP_WITHOUT_SHARED(path);
    TADOConnection connection;
    openDb(connection, path, c.password);
    std::vector<std::string> names;
    connection.ListTables(names);
    const std::set<std::string> tables = peerTables(path);
    for (const std::string &table : names) {
        SCOPED_TRACE(c.file + ": " + table);
        TADOQuery direct(connection), statement(connection);
        direct.SQL = SelectAll(table);
        direct.Open();
        ASSERT_EQ(direct.ReadsWholeTable(), tables.count(table) == 1) << "only a table is read directly";
        if (!direct.ReadsWholeTable())
            continue;
        statement.SQL = SelectAll(table) + " WHERE 1";
        statement.Open();
        ASSERT_FALSE(statement.ReadsWholeTable());
        ASSERT_EQ(direct.FieldCount(), statement.FieldCount());
        std::string columns;
        for (int i = 0; i < direct.FieldCount(); ++i) {
            EXPECT_EQ(direct.Fields(i).FieldName, statement.Fields(i).FieldName);
            EXPECT_EQ(direct.Fields(i).DataType, statement.Fields(i).DataType);
            columns += (i ? ", InStr(" : "InStr(") + QuoteName(direct.Fields(i).FieldName) + ", ?) > 0";
        }

        std::vector<std::string> needles = {"", "a", "E", "1", "0", "9", "-", ".", ":", "/", " ", "True", "rue",
                                            "FALSE", "Yes", "1.5", "00:", "e+", "inf", "é", "xylophone"};
        std::int64_t rows = 0;
        for (; !direct.AtEnd(); direct.NextRow(), statement.NextRow(), ++rows) {
            ASSERT_FALSE(statement.AtEnd());
            if (rows == 0) // on a row: refused for what it is, not for want of a row
                EXPECT_THROW(statement.FieldContains(0, "a"), EDatabaseError);
            for (int i = 0; i < direct.FieldCount(); ++i) {
                const std::string text = direct.FieldText(i);
                EXPECT_EQ(text, statement.FieldText(i)) << "row " << rows << ", " << direct.Fields(i).FieldName;
                EXPECT_EQ(direct.FieldValue(i), statement.FieldValue(i)) << "row " << rows << ", " << direct.Fields(i).FieldName;
                if (rows < 3 && text.size() >= 3)
                    needles.push_back(text.substr(text.size() / 2 - 1, 3));
            }
        }
        EXPECT_TRUE(statement.AtEnd());
        EXPECT_EQ(rows, direct.RecordCount());

        for (const std::string &needle : needles) {
            TADOQuery found(connection);
            found.SQL = "SELECT " + columns + " FROM " + QuoteName(table);
            found.Parameters.assign(std::size_t(direct.FieldCount()), needle);
            found.Open();
            direct.Open();
            for (std::int64_t row = 0; !direct.AtEnd(); direct.NextRow(), found.NextRow(), ++row) {
                ASSERT_FALSE(found.AtEnd());
                for (int i = 0; i < direct.FieldCount(); ++i)
                    EXPECT_EQ(direct.FieldContains(i, needle), found.FieldValue(i) == TValue(std::int64_t(1)))
                        << "row " << row << ", " << direct.Fields(i).FieldName << ", \"" << needle << "\"";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SharedFiles, ::testing::ValuesIn(fileCases()),
                         [](const auto &info) {
                             std::string name = info.param.file;
                             if (name.ends_with(".mdb"))
                                 name.resize(name.size() - 4);
                             std::replace(name.begin(), name.end(), '-', '_');
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST(SharedPasswords, OpenOnlyWithTheirPassword)
{
    struct Case {
        const char *file;
        std::string password;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"jet4-password.mdb", "password", true},  {"jet4-password.mdb", "", false},
        {"jet4-password.mdb", "Password", false}, {"jet3-password.mdb", "access97", true},
        {"jet3-password.mdb", "", false},         {"jet3-password.mdb", "ACCESS97", false},
        {"jet4-no-password.mdb", "", true},       {"jet4-no-password.mdb", "password", true},
    };
    for (const Case &c : cases) {
        const std::string path = shared(c.file);
        SKIP_WITHOUT_SHARED(path);
        TADOConnection connection;
        connection.ConnectionString = BuildConnectionString(path, c.password);
        if (c.opens) {
            EXPECT_NO_THROW(connection.Open()) << c.file << " with '" << c.password << "'";
            continue;
        }
        try {
            connection.Open();
            ADD_FAILURE() << c.file << " opened with '" << c.password << "'";
        } catch (const EDatabaseError &e) {
            if (!c.password.empty())
                EXPECT_EQ(std::string(e.what()).find(c.password), std::string::npos) << e.what();
        }
    }
}

TEST(SharedListing, TablesAndViewsNeverOtherQueriesOrSystemTables)
{
    const std::string northwind = shared("northwind.mdb");
    SKIP_WITHOUT_SHARED(northwind);
    TADOConnection c;
    openDb(c, northwind);
    std::vector<std::string> names;
    c.ListTables(names);
    // The 8 tables and the 18 saved queries that are views, sorted together.
    EXPECT_EQ(names, (std::vector<std::string> {"Alphabetical List of Products",
                                                "Catalog",
                                                "Categories",
                                                "Category Sales for 1995",
                                                "Current Product List",
                                                "Customers",
                                                "Customers and Suppliers by City",
                                                "Employees",
                                                "Invoices",
                                                "Order Details",
                                                "Order Details Extended",
                                                "Order Subtotals",
                                                "Orders",
                                                "Orders Qry",
                                                "Product Sales for 1995",
                                                "Products",
                                                "Products Above Average Price",
                                                "Products by Category",
                                                "Quarterly Orders",
                                                "Sales by Category",
                                                "Sales Totals by Amount",
                                                "Shippers",
                                                "Summary of Sales by Quarter",
                                                "Summary of Sales by Year",
                                                "Suppliers",
                                                "Ten Most Expensive Products"}));
    TADOConnection none;
    openDb(none, shared("jet4-no-tables.mdb"));
    none.ListTables(names);
    EXPECT_TRUE(names.empty());
    TADOConnection queries;
    openDb(queries, shared("jet4-queries.mdb"));
    queries.ListTables(names);
    EXPECT_EQ(names, (std::vector<std::string> {"SelectQuery", "Table1", "Table2", "Table3"}));
}

TEST(SharedNorthwind, Orderings)
{
    const std::string path = shared("northwind.mdb");
    SKIP_WITHOUT_SHARED(path);
    TADOConnection c;
    openDb(c, path);
    TADOQuery q(c);

    q.SQL = SelectOrdered("Products", "UnitPrice", true);
    q.Open();
    EXPECT_EQ(q.FieldText("ProductName"), "C\xc3\xb4te de Blaye");
    EXPECT_EQ(q.FieldText("UnitPrice"), "263.5");
    double previous = 1e300;
    for (; !q.AtEnd(); q.NextRow()) {
        const double price = std::stod(q.FieldText("UnitPrice"));
        EXPECT_LE(price, previous);
        previous = price;
    }

    q.SQL = SelectOrdered("Customers", "CompanyName", false);
    q.Open();
    std::vector<std::string> names;
    for (; !q.AtEnd(); q.NextRow())
        names.push_back(q.FieldText("CompanyName"));
    ASSERT_EQ(names.size(), 91u);
    EXPECT_EQ(names.front(), "Alfreds Futterkiste");
    for (std::size_t i = 1; i < names.size(); ++i) {
        std::string a = names[i - 1], b = names[i];
        std::transform(a.begin(), a.end(), a.begin(), ::tolower);
        std::transform(b.begin(), b.end(), b.begin(), ::tolower);
        // Plain byte order agrees with the collation wherever both names are ASCII.
        const auto ascii = [](const std::string &s) {
            return std::all_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
        };
        if (ascii(a) && ascii(b))
            EXPECT_LE(a, b) << names[i - 1] << " before " << names[i];
    }

    q.SQL = SelectOrdered("Employees", "Photo", false);
    try {
        q.Open();
        ADD_FAILURE() << "ordering by Photo did not fail";
    } catch (const EDatabaseError &e) {
        EXPECT_NE(std::string(e.what()).find("Photo"), std::string::npos) << e.what();
    }
}

TEST(SharedNorthwind, KeyLookupAndSearch)
{
    const std::string path = shared("northwind.mdb");
    SKIP_WITHOUT_SHARED(path);
    TADOConnection c;
    openDb(c, path);
    TADOQuery q(c);
    q.SQL = SelectEqual("Orders", "OrderID");
    q.Parameters = {std::string("10400")};
    q.Open();
    ASSERT_FALSE(q.AtEnd());
    EXPECT_EQ(q.FieldText("CustomerID"), "EASTC");
    EXPECT_EQ(q.RecordCount(), 1);

    q.SQL = SelectContaining("Employees", "Notes");
    q.Parameters = {std::string("TOASTMASTERS")};
    q.Open();
    EXPECT_GE(q.RecordCount(), 1);
    for (; !q.AtEnd(); q.NextRow())
        EXPECT_NE(q.FieldText("Notes").find("Toastmasters"), std::string::npos);
}

// ---- ACE files: the field kinds mdb-export does not read ------------------------------------

namespace {

std::vector<std::string> fieldNames(TADOQuery &q)
{
    std::vector<std::string> names;
    for (int i = 0; i < q.FieldCount(); ++i)
        names.push_back(q.Fields(i).FieldName);
    return names;
}

Table tableOf(const std::string &file, const std::string &table, std::vector<std::string> *names = nullptr)
{
    TADOConnection c;
    openDb(c, file);
    TADOQuery q(c);
    q.SQL = SelectAll(table);
    q.Open();
    if (names)
        *names = fieldNames(q);
    return readAll(q);
}

// One column of a table, in storage order.
std::vector<std::string> column(const Table &rows, std::size_t i)
{
    std::vector<std::string> out;
    for (const auto &r : rows)
        out.push_back(r.at(i));
    return out;
}

} // namespace

TEST(SharedAce, ListsUserTablesAndViewsNeverTheTablesOfComplexFields)
{
    struct Case {
        const char *file;
        std::vector<std::string> names;
    };
    // The README's tables; MSysCompactError has ordinary flags (mdb-tables lists it too); the
    // one select query of ace12-queries is a view, its other eight queries are not.
    const std::vector<Case> cases = {
        {"ace12-complex.accdb", {"Table1"}},
        {"ace12-attachments.accdb", {"Table1"}},
        {"ace12-queries.accdb", {"MSysCompactError", "SelectQuery", "Table1", "Table2", "Table3"}},
        {"ace12-deleted-column.accdb", {"Table1"}},
        {"ace14-calc.accdb", {"Table1"}},
        {"ace17-extdate.accdb", {"Table1"}},
    };
    for (const Case &c : cases) {
        const std::string path = shared(c.file);
        SKIP_WITHOUT_SHARED(path);
        TADOConnection connection;
        openDb(connection, path);
        std::vector<std::string> names;
        connection.ListTables(names);
        EXPECT_EQ(names, c.names) << c.file;
    }
}

TEST(SharedAce, ComplexFieldsShowTheirValuesAndFileNames)
{
    const std::string path = shared("ace12-complex.accdb");
    SKIP_WITHOUT_SHARED(path);
    std::vector<std::string> names;
    const Table rows = tableOf(path, "Table1", &names);
    // The version history (VersionHistory_F5F8918F-...) is a field of the file that Access does
    // not list; the append-only memo shows its current text. The values are the README's: the
    // memo texts as mdb-export prints them, the multi-value field's values and the attachments'
    // names in the order their rows are stored in the hidden tables (read with a hex dump:
    // f_FCC66D28..._multi-value-data rows with key 2: value1, value4; key 3: value1 to value4).
    EXPECT_EQ(names, (std::vector<std::string> {"id", "memo-data", "append-memo-data", "multi-value-data", "attach-data"}));
    EXPECT_EQ(rows, (Table {{"row1", "", "", "", ""},
                            {"row2", "row2-memo", "row2-memo", "value1; value4", "test_data.txt; test_data2.txt"},
                            {"row3", "row3-memo", "row3-memo-again", "value1; value2; value3; value4", ""},
                            {"row4", "row4-memo", "row4-memo", "", "test_data2.txt"}}));

    const std::string attachments = shared("ace12-attachments.accdb");
    EXPECT_EQ(tableOf(attachments, "Table1"),
              (Table {{"1", "0 Attachments", ""},
                      {"2", "1 Attachment", "attachment1.txt"},
                      {"3", "3 Attachments", "attachment1.txt; attachment2.txt; attachment3.txt"}}));
}

TEST(SharedAce, ComplexFieldsAreSearchedAndOrderedByTheirText)
{
    const std::string path = shared("ace12-complex.accdb");
    SKIP_WITHOUT_SHARED(path);
    TADOConnection c;
    openDb(c, path);
    TADOQuery q(c);
    q.SQL = SelectContaining("Table1", "multi-value-data");
    q.Parameters = {std::string("VALUE4")};
    q.Open();
    EXPECT_EQ(column(readAll(q), 0), (std::vector<std::string> {"row2", "row3"}));
    q.SQL = SelectContaining("Table1", "attach-data");
    q.Parameters = {std::string("data2.txt")};
    q.Open();
    EXPECT_EQ(column(readAll(q), 0), (std::vector<std::string> {"row2", "row4"}));
    q.SQL = SelectEqual("Table1", "attach-data");
    q.Parameters = {std::string("test_data2.txt")};
    q.Open();
    EXPECT_EQ(column(readAll(q), 0), (std::vector<std::string> {"row4"}));
    // Nulls first, then the texts: "test_data.txt; ..." before "test_data2.txt".
    q.SQL = SelectOrdered("Table1", "attach-data", false);
    q.Parameters.clear();
    q.Open();
    EXPECT_EQ(column(readAll(q), 0), (std::vector<std::string> {"row1", "row3", "row2", "row4"}));
}

TEST(SharedAce, ExtendedDatesOrderedChronologicallyAndFoundByTheirText)
{
    const std::string path = shared("ace17-extdate.accdb");
    SKIP_WITHOUT_SHARED(path);
    // Years 100 to 2021 (the README), the null first.
    TADOConnection c;
    openDb(c, path);
    TADOQuery q(c);
    q.SQL = SelectOrdered("Table1", "DateExt", false);
    q.Open();
    EXPECT_EQ(column(readAll(q), 0), (std::vector<std::string> {"5", "8", "9", "7", "1", "2", "4", "3", "6"}));
    q.SQL = SelectContaining("Table1", "DateExt");
    q.Parameters = {std::string("12:45:00.1234567")};
    q.Open();
    EXPECT_EQ(column(readAll(q), 0), (std::vector<std::string> {"8"}));
}

TEST(SharedAce, SavedQueriesAsInTheSameMdbFile)
{
    // ace12-queries.accdb and jet4-queries.mdb hold the same tables and the same nine queries
    // (the README): the ACE file's query catalog reads as the Jet 4 file's does.
    const std::string ace = shared("ace12-queries.accdb"), jet = shared("jet4-queries.mdb");
    SKIP_WITHOUT_SHARED(ace);
    TADOConnection a, j;
    openDb(a, ace);
    openDb(j, jet);
    std::vector<std::string> aceNames, jetNames;
    a.ListTables(aceNames);
    j.ListTables(jetNames);
    aceNames.erase(std::remove(aceNames.begin(), aceNames.end(), "MSysCompactError"), aceNames.end());
    EXPECT_EQ(aceNames, jetNames);
    std::vector<TLeftOutQuery> aceLeft, jetLeft;
    a.ListLeftOutQueries(aceLeft);
    j.ListLeftOutQueries(jetLeft);
    // In the order of each file's catalog.
    auto sorted = [](const std::vector<TLeftOutQuery> &list) {
        std::set<std::pair<std::string, std::string>> out;
        for (const TLeftOutQuery &q : list)
            out.emplace(q.Name, q.Reason);
        return out;
    };
    EXPECT_EQ(aceLeft.size(), 8u);
    EXPECT_EQ(sorted(aceLeft), sorted(jetLeft));
    TADOQuery qa(a), qj(j);
    qa.SQL = qj.SQL = SelectAll("SelectQuery");
    qa.Open();
    qj.Open();
    std::vector<std::string> aceFields, jetFields;
    for (int i = 0; i < qa.FieldCount(); ++i)
        aceFields.push_back(qa.Fields(i).FieldName);
    for (int i = 0; i < qj.FieldCount(); ++i)
        jetFields.push_back(qj.Fields(i).FieldName);
    EXPECT_EQ(aceFields, jetFields);
    EXPECT_EQ(qa.RecordCount(), qj.RecordCount());
}

TEST(SharedAce, AttachedFilesAsTheirStoredBytesInflate)
{
    // Each file's bytes read independently: mdb-export's hex of the hidden table's FileData (its
    // name from mdb-tables -S), inflated here with zlib, its header (its length first) skipped.
    struct Case {
        const char *file, *table, *valuesTable;
    };
    const Case cases[] = {{"ace12-attachments.accdb", "Table1", "f_F42896D510474144890B9076E2CD27D9_Field1"},
                          {"ace12-complex.accdb", "Table1", "f_3B07F994AD0A4B56A3A1E13B3A1D3B70_attach-data"}};
    for (const Case &k : cases) {
        const std::string path = shared(k.file);
        SKIP_WITHOUT_SHARED(path);
        std::map<std::string, std::string> expected; // by name: the files of a name are alike here
        const Table peer = peerExport(path, k.valuesTable, "hex");
        const std::vector<std::string> &header = peer.at(0);
        const std::size_t data = std::size_t(std::find(header.begin(), header.end(), "FileData") - header.begin()),
                          name = std::size_t(std::find(header.begin(), header.end(), "FileName") - header.begin());
        ASSERT_LT(data, header.size());
        for (std::size_t r = 1; r < peer.size(); ++r)
            expected[peer[r].at(name)] = inflatedAttachment(peer[r].at(data));
        ASSERT_FALSE(expected.empty());

        TADOConnection c;
        openDb(c, path);
        TADOQuery q(c);
        q.SQL = SelectAll(k.table);
        q.Open();
        const int field = q.FieldCount() - 1; // the attachment field is the last
        ASSERT_EQ(q.Fields(field).DataType, ftAttachment);
        int seen = 0;
        for (; !q.AtEnd(); q.NextRow()) {
            std::string names;
            for (const TAttachment &f : q.FieldAttachments(field)) {
                names += (names.empty() ? "" : "; ") + f.FileName;
                EXPECT_EQ(f.Data, expected[f.FileName]) << f.FileName;
                EXPECT_FALSE(f.Data.empty());
                ++seen;
            }
            EXPECT_EQ(names, q.FieldText(field));
        }
        EXPECT_EQ(seen, int(peer.size()) - 1) << k.file;
    }
}
