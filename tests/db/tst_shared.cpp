// The engine on real Access files (../shared/testdata), checked against mdb-export from
// Debian's mdbtools and the folder's README.
#include "tests/db/EngineFixtures.h"

#include "db/JetValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// Runs mdb-export without a shell: values split by \x1f, rows by \x1e, no quoting.
Table peerExport(const std::string &file, const std::string &table)
{
    const std::string out = runPeer({"mdb-export", "-H", "-Q", "-d", "\x1f", "-R", "\x1e", "-B", "-b", "strip", "-T",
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
        for (int i = 0; i < q.FieldCount(); ++i)
            types.push_back(q.Fields(i).DataType);
        std::vector<std::string> ours, theirs;
        for (const auto &row : readAll(q)) {
            std::vector<std::string> r;
            for (std::size_t i = 0; i < row.size(); ++i)
                r.push_back(common(types[i], row[i], true));
            ours.push_back(joined(r));
        }
        EXPECT_EQ(std::int64_t(ours.size()), count) << table;
        for (const auto &row : peerExport(path, table)) {
            ASSERT_EQ(row.size(), types.size()) << table;
            std::vector<std::string> r;
            for (std::size_t i = 0; i < row.size(); ++i)
                r.push_back(common(types[i], row[i], false));
            theirs.push_back(joined(r));
        }
        // Rows moved to other pages come back in another order from the peer.
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(ours, theirs) << c.file << ": " << table;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SharedFiles, ::testing::ValuesIn(fileCases()),
                         [](const auto &info) {
                             std::string name = info.param.file.substr(0, info.param.file.size() - 4);
                             std::replace(name.begin(), name.end(), '-', '_');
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
