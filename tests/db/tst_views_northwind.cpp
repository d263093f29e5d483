// Northwind's saved queries: the 18 that are views open, the 4 others are left out, and each
// view's rows are those its SQL gives over the file's tables. The expected values were worked out
// from the tables (read with mdb-export) by a separate computation of each query, with the
// currency arithmetic Access uses: CCur(UnitPrice * Quantity * (1 - Discount) / 100) * 100.
//
// The sums of line prices were computed again when CCur stopped rounding the double product
// v * 10000 (which turned 30 of the 2,155 lines a cent too high or too low): a script took each
// line's stored values, did the double steps as IEEE doubles (the single 1 - Discount rounded to
// a float), rounded every currency step from the exact rational value of its double (Python's
// Fraction, halves to even) and added the lines exactly in ten-thousandths. With the old
// rounding the same script gives the totals pinned before (1,265,793.00 and 590,926.40).
#include "tests/db/EngineFixtures.h"

#include "db/JetText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace DatabaseAccess;
using namespace enginetest;

namespace {

using Rows = std::vector<std::vector<std::string>>;

class Northwind : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = shared("northwind.mdb");
        if (path_.empty())
            GTEST_SKIP() << "../shared/testdata is absent: this real-file test is skipped";
        openDb(connection_, path_);
    }
    Rows run(const std::string &sql, std::vector<TValue> parameters = {})
    {
        query_.SQL = sql;
        query_.Parameters = std::move(parameters);
        query_.Open();
        return readAll(query_);
    }
    std::vector<std::string> column(const Rows &rows, std::size_t index)
    {
        std::vector<std::string> out;
        for (const auto &r : rows)
            out.push_back(r[index]);
        return out;
    }
    // Sums amounts exactly, in ten-thousandths.
    static long long cents(const std::string &amount)
    {
        const std::size_t point = amount.find('.');
        std::string frac = point == std::string::npos ? "" : amount.substr(point + 1);
        frac.resize(4, '0');
        const long long whole = std::stoll(amount.substr(0, point));
        return whole * 10000 + (amount[0] == '-' ? -1 : 1) * std::stoll(frac);
    }

    std::string path_;
    TADOConnection connection_;
    TADOQuery query_ {connection_};
};

TEST_F(Northwind, EighteenViewsOpenWithTheirRowsAndTheFourOtherQueriesAreLeftOut)
{
    const std::map<std::string, std::int64_t> counts = {
        {"Alphabetical List of Products", 69}, {"Catalog", 69},
        {"Category Sales for 1995", 8},        {"Current Product List", 69},
        {"Customers and Suppliers by City", 120}, {"Invoices", 2155},
        {"Order Details Extended", 2155},      {"Order Subtotals", 830},
        {"Orders Qry", 830},                   {"Product Sales for 1995", 77},
        {"Products Above Average Price", 25},  {"Products by Category", 69},
        {"Quarterly Orders", 84},              {"Sales by Category", 77},
        {"Sales Totals by Amount", 61},        {"Summary of Sales by Quarter", 809},
        {"Summary of Sales by Year", 809},     {"Ten Most Expensive Products", 10},
    };
    std::vector<std::string> names;
    connection_.ListTables(names);
    EXPECT_EQ(names.size(), 8 + counts.size());
    for (const auto &[view, count] : counts) {
        SCOPED_TRACE(view);
        ASSERT_NE(std::find(names.begin(), names.end(), view), names.end());
        query_.SQL = SelectAll(view);
        query_.Open();
        EXPECT_EQ(query_.RecordCount(), count);
        EXPECT_EQ(std::int64_t(readAll(query_).size()), count);
    }
    std::vector<TLeftOutQuery> leftOut;
    connection_.ListLeftOutQueries(leftOut);
    std::vector<std::string> leftNames;
    for (const TLeftOutQuery &q : leftOut)
        leftNames.push_back(q.Name);
    std::sort(leftNames.begin(), leftNames.end());
    EXPECT_EQ(leftNames, (std::vector<std::string> {"Employee Sales by Country", "Invoices Filter",
                                                    "Quarterly Orders by Product", "Sales by Year"}));
}

TEST_F(Northwind, TenMostExpensiveProductsInDescendingPrice)
{
    const Rows expected = {{"C\xc3\xb4te de Blaye", "263.5"},       {"Th\xc3\xbcringer Rostbratwurst", "123.79"},
                           {"Mishi Kobe Niku", "97"},               {"Sir Rodney's Marmalade", "81"},
                           {"Carnarvon Tigers", "62.5"},            {"Raclette Courdavault", "55"},
                           {"Manjimup Dried Apples", "53"},         {"Tarte au sucre", "49.3"},
                           {"Ipoh Coffee", "46"},                   {"R\xc3\xb6ssle Sauerkraut", "45.6"}};
    EXPECT_EQ(run(SelectAll("Ten Most Expensive Products")), expected);
    EXPECT_EQ(query_.Fields(0).FieldName, "TenMostExpensiveProducts");
    EXPECT_EQ(query_.Fields(1).DataType, ftCurrency);
}

TEST_F(Northwind, OrderSubtotalsAreCurrencySumsOfTheRoundedLinePrices)
{
    const Rows rows = run(SelectAll("Order Subtotals"));
    EXPECT_EQ(query_.Fields(1).FieldName, "Subtotal");
    EXPECT_EQ(query_.Fields(1).DataType, ftCurrency);
    long long total = 0;
    for (const auto &r : rows)
        total += cents(r[1]);
    EXPECT_EQ(total, 12657930400LL); // 1,265,793.04 (see the top of the file)
    for (const auto &[order, subtotal] : std::vector<std::pair<std::int64_t, const char *>> {
             {10248, "440"}, {10249, "1863.4"}, {10250, "1552.6"}, {10251, "654.06"}})
        EXPECT_EQ(run(SelectEqual("Order Subtotals", "OrderID"), {order}), (Rows {{std::to_string(order), subtotal}}));
}

// CCur rounded the double product v * 10000, which lands on a half the exact value is not: 35.1 x
// 15 at 25 % off is 394.875, and 394.875 / 100 is the double 3.94874999999999980..., which is
// 394.87 after the * 100, not 394.88; order 10351's line for product 44 went the other way.
TEST_F(Northwind, ExtendedPricesRoundTheExactValueNotTheRoundedProduct)
{
    const std::pair<std::int64_t, std::pair<std::string, std::string>> cases[] = {
        {10284, {"27", "394.87"}}, {10351, {"44", "1133.83"}}, {10951, {"41", "55.01"}}, {10248, {"11", "168"}}};
    for (const auto &[order, line] : cases) {
        SCOPED_TRACE(order);
        const Rows rows = run(SelectEqual("Order Details Extended", "OrderID"), {order});
        ASSERT_EQ(query_.Fields(6).FieldName, "ExtendedPrice");
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return r[1] == line.first; });
        ASSERT_NE(it, rows.end());
        EXPECT_EQ((*it)[6], line.second);
    }
}

TEST_F(Northwind, CategorySalesFor1995SumAViewOnAView)
{
    std::map<std::string, std::string> sales;
    for (const auto &r : run(SelectAll("Category Sales for 1995")))
        sales[r[0]] = r[1];
    // Five of the sums moved by a cent or two with CCur's rounding (see the top of the file).
    const std::map<std::string, std::string> expected = {
        {"Beverages", "104737.68"},     {"Condiments", "50952.62"}, {"Confections", "78128.77"},
        {"Dairy Products", "117797.21"}, {"Grains/Cereals", "52902.37"}, {"Meat/Poultry", "80160.15"},
        {"Produce", "47491.57"},        {"Seafood", "62435.02"}};
    EXPECT_EQ(sales, expected);
}

TEST_F(Northwind, SalesByCategoryIsOrderedByProduct)
{
    const Rows rows = run(SelectAll("Sales by Category"));
    ASSERT_EQ(rows.size(), 77u);
    EXPECT_EQ(rows[0], (std::vector<std::string> {"6", "Meat/Poultry", "Alice Mutton", "14123.85"}));
    EXPECT_EQ(rows[1], (std::vector<std::string> {"2", "Condiments", "Aniseed Syrup", "1544"}));
    long long total = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        total += cents(rows[i][3]);
        if (i) {
            EXPECT_LE(jet::compareText(rows[i - 1][2], rows[i][2]), 0) << rows[i][2];
        }
    }
    EXPECT_EQ(total, 5909264100LL); // 590,926.41 (see the top of the file)
}

TEST_F(Northwind, CustomersAndSuppliersByCityIsAUnionOrderedByCityAndName)
{
    const Rows rows = run(SelectAll("Customers and Suppliers by City"));
    ASSERT_EQ(rows.size(), 120u);
    EXPECT_EQ(query_.Fields(3).FieldName, "Relationship");
    EXPECT_EQ(rows[0], (std::vector<std::string> {"Aachen", "Drachenblut Delikatessen", "Sven Ottlieb", "Customers"}));
    EXPECT_EQ(rows[3],
              (std::vector<std::string> {"Ann Arbor", "Grandma Kelly's Homestead", "Regina Murphy", "Suppliers"}));
    int suppliers = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        suppliers += rows[i][3] == "Suppliers";
        if (i) {
            const int byCity = jet::compareText(rows[i - 1][0], rows[i][0]);
            EXPECT_TRUE(byCity < 0 || (byCity == 0 && jet::compareText(rows[i - 1][1], rows[i][1]) <= 0)) << i;
        }
    }
    EXPECT_EQ(suppliers, 29);
}

TEST_F(Northwind, QuarterlyOrdersKeepsEachCustomerOnceThoughDistinctRow)
{
    const Rows rows = run(SelectAll("Quarterly Orders"));
    ASSERT_EQ(rows.size(), 84u);
    std::vector<std::string> ids = column(rows, 0);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(ids.front(), "ALFKI");
}

TEST_F(Northwind, ProductsAboveAveragePriceUsesASubquery)
{
    const Rows rows = run(SelectAll("Products Above Average Price"));
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows.front(), (std::vector<std::string> {"C\xc3\xb4te de Blaye", "263.5"}));
    EXPECT_EQ(rows.back(), (std::vector<std::string> {"Uncle Bob's Organic Dried Pears", "30"}));
}

TEST_F(Northwind, InvoicesNamesTheFieldsTwoTablesShareAfterTheirTables)
{
    run(SelectEqual("Invoices", "OrderID"), {std::int64_t(10249)});
    std::vector<std::string> fields;
    for (int i = 0; i < query_.FieldCount(); ++i)
        fields.push_back(query_.Fields(i).FieldName);
    const std::vector<std::string> expected = {
        "ShipName",      "ShipAddress",   "ShipCity",     "ShipRegion",   "ShipPostalCode", "ShipCountry",
        "CustomerID",    "Customers.CompanyName", "Address", "City",     "Region",         "PostalCode",
        "Country",       "Salesperson",   "OrderID",      "OrderDate",    "RequiredDate",   "ShippedDate",
        "Shippers.CompanyName", "ProductID", "ProductName", "UnitPrice",  "Quantity",       "Discount",
        "ExtendedPrice", "Freight"};
    EXPECT_EQ(fields, expected);
    EXPECT_EQ(query_.Fields(15).DataType, ftDateTime);
    EXPECT_EQ(query_.Fields(23).DataType, ftSingle);
    EXPECT_EQ(query_.Fields(24).DataType, ftCurrency);
    // The search window finds a record again by the key field, the first counter field or the first.
    EXPECT_EQ(query_.Fields(14).DataType, ftAutoInc);
    Rows rows = run(SelectOrdered("Invoices", "ExtendedPrice", true));
    EXPECT_EQ(rows[0][20], "C\xc3\xb4te de Blaye");
    EXPECT_EQ(rows[0][24], "15810");
}

TEST_F(Northwind, SummaryOfSalesByYearIsOrderedByShippingDate)
{
    const Rows rows = run(SelectAll("Summary of Sales by Year"));
    ASSERT_EQ(rows.size(), 809u);
    EXPECT_EQ(rows[0], (std::vector<std::string> {"1994-08-10", "10249", "1863.4"}));
    for (std::size_t i = 1; i < rows.size(); ++i)
        ASSERT_LE(rows[i - 1][0], rows[i][0]); // ISO dates order as their text
}

// A view read to the end keeps its rows for the next statements: every later read (again, a page
// of it, ordered by a field) must give exactly the rows running its SQL gives.
TEST_F(Northwind, AViewReadAgainGivesTheRowsItsFirstRunGave)
{
    std::vector<std::string> names;
    connection_.ListTables(names);
    for (const std::string &view : {std::string("Invoices"), std::string("Order Subtotals"),
                                    std::string("Sales Totals by Amount"), std::string("Quarterly Orders")}) {
        SCOPED_TRACE(view);
        ASSERT_NE(std::find(names.begin(), names.end(), view), names.end());
        const Rows first = run(SelectAll(view));
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(run(SelectAll(view)), first);

        query_.SQL = SelectAll(view);
        query_.Parameters.clear();
        query_.Open();
        EXPECT_EQ(query_.RecordCount(), std::int64_t(first.size()));
        const std::string firstField = query_.Fields(0).FieldName;
        const std::size_t skip = first.size() / 2;
        query_.SkipRows(std::int64_t(skip));
        const Rows tail = readAll(query_);
        EXPECT_EQ(tail, Rows(first.begin() + std::ptrdiff_t(skip), first.end()));

        // Ordered by its first field descending: the same rows, in that field's order.
        const Rows ordered = run(SelectOrdered(view, firstField, true));
        EXPECT_EQ(ordered.size(), first.size());
        EXPECT_TRUE(std::is_permutation(ordered.begin(), ordered.end(), first.begin(), first.end()));
    }
}

// The exports of the window and of the command line must give the same bytes: a view's rows must
// come in the same order whatever the connection has read before (the main window has read every
// table, sorted some, before its CSV export reads the views; the command line reads them in name
// order). Fault pinned: the plan of a view's joins followed the row counts of the tables read so
// far, so "Invoices" came in another order once its tables had been read.
TEST_F(Northwind, AViewsRowsComeInOneOrderWhateverWasReadBefore)
{
    std::vector<std::string> names;
    connection_.ListTables(names);
    std::vector<std::string> views;
    connection_.ListViews(views);
    ASSERT_EQ(views.size(), 18u);

    std::map<std::string, Rows> fresh;
    for (const std::string &view : views) {
        TADOConnection first;
        openDb(first, path_);
        TADOQuery q(first);
        q.SQL = SelectAll(view);
        q.Open();
        fresh[view] = readAll(q);
    }

    // As the main window does before an export: every table and view read, the page of each,
    // and a few sorted as header clicks sort them.
    for (const std::string &name : names) {
        run(SelectAll(name));
        if (std::find(views.begin(), views.end(), name) == views.end())
            run(SelectOrdered(name, query_.FieldCount() > 1 ? query_.Fields(1).FieldName : query_.Fields(0).FieldName,
                              true));
    }
    for (const std::string &view : views) {
        SCOPED_TRACE(view);
        EXPECT_EQ(run(SelectAll(view)), fresh[view]);
    }
}

} // namespace
