// Views on the command line, run as the built program: --tables lists them and names on standard
// error each query left out with its reason; --export-csv writes a file per view.
#include "tests/db/EngineFixtures.h"
#include "tests/db/tst_views_fixtures.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace enginetest;

namespace {

std::vector<std::string> lines(const std::string &s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The records of a CSV file: a line break inside double quotes belongs to the value.
std::vector<std::vector<std::string>> csvRecords(const std::string &s)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string value;
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            if (c == '"' && i + 1 < s.size() && s[i + 1] == '"')
                value += s[++i];
            else if (c == '"')
                quoted = false;
            else
                value += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(std::move(value));
            value.clear();
        } else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            ++i;
            record.push_back(std::move(value));
            value.clear();
            records.push_back(std::move(record));
            record.clear();
        } else {
            value += c;
        }
    }
    return records;
}

} // namespace

TEST(ViewsCommandLine, TablesListsTablesAndViewsAndNamesEachQueryLeftOutOnStandardError)
{
    const std::string northwind = shared("northwind.mdb");
    SKIP_WITHOUT_SHARED(northwind);
    const ProgramRun r = runLumetra({"--tables", northwind});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> names = lines(r.out);
    EXPECT_EQ(names.size(), 26u);
    EXPECT_EQ(names.front(), "Alphabetical List of Products");
    EXPECT_EQ(names.back(), "Ten Most Expensive Products");
    const std::vector<std::string> leftOut = {
        "lumetra: query \"Employee Sales by Country\" is not listed: it takes parameters: [Beginning Date], "
        "[Ending Date]",
        "lumetra: query \"Invoices Filter\" is not listed: it reads [Forms]![Orders]![OrderID], a control on a form "
        "or report",
        "lumetra: query \"Quarterly Orders by Product\" is not listed: it is a crosstab query, not a select query",
        "lumetra: query \"Sales by Year\" is not listed: it takes parameters: [Forms!Sales by Year "
        "Dialog!BeginningDate], [Forms!Sales by Year Dialog!EndingDate]",
    };
    std::vector<std::string> err = lines(r.err);
    std::sort(err.begin(), err.end());
    EXPECT_EQ(err, leftOut);
}

TEST(ViewsCommandLine, TablesOfAFileWithoutQueriesSaysNothingMore)
{
    const ProgramRun r = runLumetra({"--tables", textsDb()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(ViewsCommandLine, CsvExportWritesEveryRecordOfAView)
{
    const std::string northwind = shared("northwind.mdb");
    SKIP_WITHOUT_SHARED(northwind);
    const std::string folder = testpaths::scratchDir() + "/views-csv";
    mkdir(folder.c_str(), 0700);
    const ProgramRun r = runLumetra({"--export-csv", folder, northwind});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto invoices = csvRecords(readFile(folder + "/northwind.mdb - Invoices.csv"));
    ASSERT_EQ(invoices.size(), 2155u);
    int lineBreaks = 0;
    for (const auto &record : invoices) {
        ASSERT_EQ(record.size(), 26u);
        lineBreaks += record[1].find("\r\n") != std::string::npos; // ShipAddress
    }
    EXPECT_GT(lineBreaks, 0);
    // Order 10249's tofu, with its dates and the computed price in their text forms.
    const auto tofu = std::find_if(invoices.begin(), invoices.end(),
                                   [](const auto &r) { return r[14] == "10249" && r[19] == "14"; });
    ASSERT_NE(tofu, invoices.end());
    EXPECT_EQ((std::vector<std::string>(tofu->begin() + 13, tofu->end())),
              (std::vector<std::string> {"Michael Suyama", "10249", "1994-08-05", "1994-09-16", "1994-08-10",
                                         "Speedy Express", "14", "Tofu", "18.6", "9", "0", "167.4", "11.61"}));
    // Computed columns in their text forms.
    const auto subtotals = csvRecords(readFile(folder + "/northwind.mdb - Order Subtotals.csv"));
    ASSERT_EQ(subtotals.size(), 830u);
    EXPECT_EQ(subtotals[0], (std::vector<std::string> {"10248", "440"}));
    const auto cities = csvRecords(readFile(folder + "/northwind.mdb - Customers and Suppliers by City.csv"));
    EXPECT_EQ(cities.size(), 120u);
    // Queries that are no views make no file.
    EXPECT_FALSE(std::filesystem::exists(folder + "/northwind.mdb - Invoices Filter.csv"));
}

TEST(ViewsCommandLine, HtmlExportWritesAPagePerViewLinkedFromTheIndex)
{
    const std::string folder = testpaths::scratchDir() + "/views-html";
    mkdir(folder.c_str(), 0700);
    const ProgramRun r = runLumetra({"--export-html", folder, viewtest::shopDb()});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string index = readFile(folder + "/shop-views.mdb.htm");
    EXPECT_NE(index.find("Customer%20Orders.htm"), std::string::npos) << index;
    // The view's page: a header row with its fields, then its six records in its order.
    const std::string page = readFile(folder + "/Customer Orders.htm");
    std::size_t rows = 0;
    for (std::size_t at = page.find("<tr>"); at != std::string::npos; at = page.find("<tr>", at + 1))
        ++rows;
    EXPECT_EQ(rows, 7u);
    const std::size_t alfreds = page.find("Alfreds"), ernst = page.find("Ernst");
    EXPECT_NE(page.find("<td class=\"tdInt\">OrderID</td>"), std::string::npos);
    EXPECT_NE(alfreds, std::string::npos);
    EXPECT_NE(ernst, std::string::npos);
    EXPECT_LT(alfreds, ernst);
    // Queries that are no views get no page.
    EXPECT_FALSE(std::filesystem::exists(folder + "/Ask Start.htm"));
    EXPECT_EQ(index.find("Ask%20Start"), std::string::npos);
}

TEST(ViewsCommandLine, SearchFindsHitsInViewsWithTheirKeys)
{
    const ProgramRun r = runLumetra({"--search", "Ernst", "--table", "Same City", viewtest::shopDb()});
    ASSERT_EQ(r.code, 0) << r.err;
    // The view has no counter field: its first field is its key.
    EXPECT_EQ(r.out, "1\tSame City\tFirst=Alfreds\tSecond\tErnst\n");
}

// A search of the whole database covers its tables, as the search window's does: the views show
// the same rows again. --table searches a view.
TEST(ViewsCommandLine, SearchOfTheWholeDatabaseCoversTheTablesAndTableNamesAView)
{
    const std::string northwind = shared("northwind.mdb");
    SKIP_WITHOUT_SHARED(northwind);
    const ProgramRun whole = runLumetra({"--search", "Seattle", northwind});
    ASSERT_EQ(whole.code, 0) << whole.err;
    std::vector<std::string> tables;
    for (const std::string &line : lines(whole.out)) {
        const std::string table = line.substr(line.find('\t') + 1, line.find('\t', line.find('\t') + 1) - line.find('\t') - 1);
        if (tables.empty() || tables.back() != table)
            tables.push_back(table);
    }
    EXPECT_EQ(tables, (std::vector<std::string> {"Customers", "Employees", "Orders"}));
    EXPECT_EQ(lines(whole.out).size(), 19u);

    const ProgramRun view = runLumetra({"--search", "Seattle", "--table", "Invoices", northwind});
    ASSERT_EQ(view.code, 0) << view.err;
    ASSERT_FALSE(lines(view.out).empty());
    for (const std::string &line : lines(view.out))
        EXPECT_NE(line.find("\tInvoices\t"), std::string::npos) << line;
}
