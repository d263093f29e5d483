/*
 * Writes a small Jet database whose stored queries are put row by row into the system tables, for
 * tests that read them back as views. A caller describes a query in a QueryDef, and addQuery turns
 * it into a catalog entry and the MSysQueries rows that hang on its id. shopDb drives the whole
 * sequence on its first call: the three tables with their rows, the queries meant to work as
 * views, those meant to be left out, then finish(). Rows and queries are matched to each other, so
 * a changed amount, city or key can alter what several queries return.
 */
#include "tests/db/tst_views_fixtures.h"

#include "tests/support/TestPaths.h"

namespace viewtest {

using jetwriter::Currency;
using jetwriter::dateTime;
using jetwriter::Type;
using jetwriter::Value;

namespace {

// An empty string is stored as null, so the defaulted arguments of row() and an empty alias or TOP
// leave their column without a value.
Value text(const std::string &s) { return s.empty() ? Value() : Value(s); }

// ObjectId, Attribute, Order, Name1, Name2, Expression, Flag, LvExtra.
void row(jetwriter::Database &db, std::int32_t id, int attribute, const std::string &name1 = {},
         const std::string &name2 = {}, const std::string &expression = {}, Value flag = {})
{
    // The Order column is null in every row, so the sequence of output columns, joins and sort
    // fields is kept only by the order in which rows are added.
    db.addRow(db.systemTable("MSysQueries"),
              {std::int64_t(id), std::int64_t(attribute), Value(), text(name1), text(name2), text(expression), flag,
               Value()});
}

} // namespace

// Each table is paired with its alias and each column expression with its output name; an empty
// second half means none. All other QueryDef fields keep their defaults until the caller sets
// them.
QueryDef selectQuery(const std::string &name, std::vector<std::pair<std::string, std::string>> tables,
                     std::vector<std::pair<std::string, std::string>> columns)
{
    QueryDef q;
    q.name = name;
    q.tables = std::move(tables);
    q.columns = std::move(columns);
    return q;
}

QueryDef expressionQuery(const std::string &name, const std::string &expression, const std::string &table)
{
    QueryDef q;
    q.name = name;
    q.tables = {{table, ""}};
    q.columns = {{expression, "V"}};
    return q;
}

// The catalog entry comes first because its id keys every row that follows. Rows go in by
// ascending attribute, from 0 to the closing 255, and optional clauses add no row when empty. The
// definition is written out before the call returns, so callers can change the same QueryDef and
// add it again.
void addQuery(jetwriter::Database &db, const QueryDef &q)
{
    jetwriter::CatalogEntry entry;
    entry.name = q.name;
    entry.flags = q.objectFlags;
    const std::int32_t id = db.addCatalogEntry(entry);
    row(db, id, 0, {}, {}, {}, std::int64_t(0));
    row(db, id, 1, {}, {}, {}, std::int64_t(q.type));
    for (const std::string &p : q.parameters)
        row(db, id, 2, p, {}, {}, std::int64_t(10));
    // Written even without TOP: the select flags need this row, and an empty top just leaves its
    // name column null.
    row(db, id, 3, q.top, {}, {}, std::int64_t(q.selectFlags));
    if (!q.remoteDatabase.empty())
        row(db, id, 4, q.remoteDatabase);
    for (const auto &[table, alias] : q.tables)
        row(db, id, 5, table, alias);
    // Union parts share attribute 5 with the tables but carry SELECT text in the expression
    // column. The first part gets the name ending in 1 and every later one the name ending in 2,
    // so a third part would repeat the second's name.
    for (std::size_t i = 0; i < q.unionParts.size(); ++i)
        row(db, id, 5, {}, i == 0 ? "X7YZ_____1" : "X7YZ_____2", q.unionParts[i]);
    // The alias goes in the first name column here, whereas a table row has its alias in the
    // second.
    for (const auto &[expression, alias] : q.columns)
        row(db, id, 6, alias, {}, expression, std::int64_t(0));
    for (const Join &j : q.joins)
        row(db, id, 7, j.left, j.right, j.on, std::int64_t(j.kind));
    if (!q.where.empty())
        row(db, id, 8, {}, {}, q.where);
    for (const std::string &g : q.groupBy)
        row(db, id, 9, {}, {}, g, std::int64_t(0));
    if (!q.having.empty())
        row(db, id, 10, {}, {}, q.having);
    // Descending is marked by "D" in the first name column; ascending passes an empty string and
    // so stores null.
    for (const auto &[expression, descending] : q.orderBy)
        row(db, id, 11, descending ? "D" : "", {}, expression);
    row(db, id, 255);
}

// ---- the shop: customers, orders and prices, with views of each shape ----------------------

namespace {

// Shared by the queries that need join kind 1; the first two queries below use the same condition
// with kinds 2 and 3.
const Join kCustomerOrders {"Customers", "Orders", "Customers.ID = Orders.CustomerID", 1};

void addShopQueries(jetwriter::Database &db)
{
    QueryDef q = selectQuery("Customer Orders", {{"Customers", ""}, {"Orders", ""}},
                             {{"Customers.Name", ""}, {"Orders.OrderID", ""}});
    // Kind 2 keeps customers that have no order: four orders find their customer, and Chop-suey
    // and Du monde add a row each, which makes the six records the HTML export test counts.
    q.joins = {{"Customers", "Orders", "Customers.ID = Orders.CustomerID", 2}};
    q.orderBy = {{"Customers.Name", false}, {"Orders.OrderID", false}};
    addQuery(db, q);

    q = selectQuery("Orders And Customers", {{"Customers", ""}, {"Orders", ""}},
                    {{"Orders.OrderID", ""}, {"Customers.Name", ""}});
    q.joins = {{"Customers", "Orders", "Customers.ID = Orders.CustomerID", 3}};
    q.orderBy = {{"Orders.OrderID", false}};
    addQuery(db, q);

    // Two joins nested in parentheses: (Customers JOIN Orders) JOIN Prices.
    q = selectQuery("Order Items", {{"Customers", ""}, {"Orders", ""}, {"Prices", ""}},
                    {{"Customers.Name", ""}, {"Orders.OrderID", ""}, {"Prices.Price", ""}});
    q.joins = {kCustomerOrders, {"Orders", "Prices", "Orders.Item = Prices.Item", 1}};
    q.orderBy = {{"Orders.OrderID", false}};
    addQuery(db, q);

    // Only the select flags differ. The matching orders give Berlin twice for Alfreds, Madrid once
    // and BERLIN for Ernst: four rows. Dropping equal values leaves two, while dropping repeated
    // customers leaves three, so the data can tell the variants apart.
    for (const auto &[name, flags] : std::vector<std::pair<std::string, int>>{
             {"Cities Plain", 0}, {"Cities Distinct", 2}, {"Cities DistinctRow", 8}}) {
        q = selectQuery(name, {{"Customers", ""}, {"Orders", ""}}, {{"Customers.City", ""}});
        q.selectFlags = flags;
        q.joins = {kCustomerOrders};
        addQuery(db, q);
    }

    q = selectQuery("Top Prices", {{"Prices", ""}}, {{"Prices.Item", ""}, {"Prices.Price", ""}});
    q.selectFlags = 16;
    // Sorted downwards the prices are 30, 20, 20, 10 and 5, so second place falls on the tie
    // between B and C. Access keeps ties in TOP, which makes three rows.
    q.top = "2";
    q.orderBy = {{"Prices.Price", true}};
    addQuery(db, q);
    q.name = "Top Half";
    q.selectFlags = 16 | 32;
    // Half of five rows is 2.5, so the share has to be rounded. Tables and columns carry over from
    // the query before.
    q.top = "50";
    q.orderBy = {{"Prices.Price", false}};
    addQuery(db, q);
    q.name = "First Two";
    q.selectFlags = 16;
    q.top = "2";
    // The sort of "Top Half" is still in q and has to go, since this query covers TOP without any
    // order.
    q.orderBy.clear();
    addQuery(db, q);

    q = selectQuery("Customer Totals", {{"Customers", ""}, {"Orders", ""}},
                    {{"Customers.Name", ""},
                {"Count(*)", "Orders"},
                {"Sum(Orders.Amount)", "Total"},
                {"Avg(Orders.Qty)", "AvgQty"},
                {"Min(Orders.OrderDate)", "FirstDate"},
                {"Max(Orders.OrderDate)", "LastDate"}});
    q.joins = {kCustomerOrders};
    q.groupBy = {"Customers.Name"};
    // Alfreds totals 300.10, Bólido 50.05 and Ernst 20, so the condition drops Ernst alone. "Big
    // Customers" then reads this result and keeps Alfreds, the one total above 100.
    q.having = "Sum(Orders.Amount) > 30";
    q.orderBy = {{"Customers.Name", false}};
    addQuery(db, q);

    // A view on a view.
    q = selectQuery("Big Customers", {{"Customer Totals", ""}},
                    {{"[Customer Totals].Name", ""}, {"[Customer Totals].Total", ""}});
    q.where = "[Customer Totals].Total > 100";
    addQuery(db, q);

    // Aggregates without GROUP BY give a single row. Only orders 10 and 12 have a note, so Notes
    // is 2 of five orders, while Total is 445.15 and Average 89.03.
    addQuery(db, selectQuery("Order Extremes", {{"Orders", ""}},
                             {{"First(Orders.Item)", "FirstItem"},
                              {"Last(Orders.Item)", "LastItem"},
                              {"Count(Orders.Note)", "Notes"},
                              {"Sum(Orders.Amount)", "Total"},
                              {"Avg(Orders.Amount)", "Average"},
                              {"Min(Orders.Note)", "LowNote"},
                              {"Max(Orders.Note)", "HighNote"}}));

    // Starts from an empty definition, since a union has its SELECT texts in unionParts and must
    // not inherit tables or columns from the query before.
    q = {};
    q.name = "Names";
    q.type = 9;
    q.objectFlags = 128;
    q.selectFlags = 2;
    q.unionParts = {"SELECT Name FROM Customers", "SELECT Item FROM Prices"};
    q.orderBy = {{"Name", false}};
    addQuery(db, q);
    q.name = "All Cities";
    q.selectFlags = 0;
    // Both parts read the same five cities: ten rows with duplicates kept, four without them
    // (Berlin, Madrid, Bern and null).
    q.unionParts = {"SELECT City FROM Customers", "SELECT City FROM Customers"};
    q.orderBy.clear();
    addQuery(db, q);
    q.name = "Distinct Cities";
    q.selectFlags = 2;
    addQuery(db, q);

    q = selectQuery("Above Average Orders", {{"Orders", ""}}, {{"Orders.OrderID", ""}});
    // The average is 89.03, which orders 10 and 11 exceed with 100.10 and 200.
    q.where = "Orders.Amount > (SELECT Avg(Amount) FROM Orders)";
    q.orderBy = {{"Orders.OrderID", false}};
    addQuery(db, q);
    q = selectQuery("Customers With Orders", {{"Customers", ""}}, {{"Customers.ID", ""}});
    q.where = "Customers.ID In (SELECT CustomerID FROM Orders)";
    q.orderBy = {{"Customers.ID", false}};
    addQuery(db, q);
    q.name = "Customers Without Orders";
    // The inner query refers to the outer Customers row, so it has to be evaluated per customer.
    // The sort by ID is kept from the query before.
    q.where = "Not Exists (SELECT * FROM Orders WHERE Orders.CustomerID = Customers.ID)";
    addQuery(db, q);

    // An output alias used by another column and by WHERE, as Access allows.
    q = selectQuery("Doubled", {{"Orders", ""}},
                    {{"Orders.OrderID", ""}, {"[Amount]*2", "Twice"}, {"[Twice]+1", "More"}});
    // Order 13 sits exactly on the limit, 75 * 2 = 150, and is excluded; orders 10 and 11 remain.
    q.where = "[Twice] > 150";
    q.orderBy = {{"Orders.OrderID", false}};
    addQuery(db, q);

    q = selectQuery("Same City", {{"Customers", "C1"}, {"Customers", "C2"}},
                    {{"C1.Name", "First"}, {"C2.Name", "Second"}});
    q.joins = {{"C1", "C2", "C1.City = C2.City", 1}};
    // Comparing the ids stops a customer from pairing with itself and lists each pair once. What
    // remains is Alfreds with Ernst, the row the search test expects.
    q.where = "C1.ID < C2.ID";
    addQuery(db, q);

    // With no columns given, addQuery writes no column rows; the fields have to come from the
    // table itself.
    q = selectQuery("Everything", {{"Prices", ""}}, {});
    q.selectFlags = 1;
    addQuery(db, q);
}

// Each query has its own obstacle, such as a parameter, a form control, a query type or an
// unreadable expression. "Ask Start" must stay under that name: "Reads Ask Start" depends on it
// and the HTML export test looks for it.
void addLeftOutQueries(jetwriter::Database &db)
{
    QueryDef q = selectQuery("Ask Start", {{"Orders", ""}}, {{"Orders.OrderID", ""}});
    q.parameters = {"Start Date"};
    q.where = "Orders.OrderDate > [Start Date]";
    addQuery(db, q);
    q.name = "Ask Bracketed";
    q.parameters = {"[Start Date]", "[Forms]![Dates]![End]"};
    q.where = "Orders.OrderDate Between [Start Date] And [Forms]![Dates]![End]";
    addQuery(db, q);
    q = selectQuery("Form Filter", {{"Orders", ""}}, {{"Orders.OrderID", ""}});
    q.where = "Orders.OrderID = [Forms]![Order Form]![OrderID]";
    addQuery(db, q);
    // [Discount Rate] is neither a field of Orders nor a declared parameter, so it shows up only
    // when the names in the expression are resolved.
    addQuery(db, selectQuery("Undeclared", {{"Orders", ""}}, {{"Orders.Amount * [Discount Rate]", "Cut"}}));
    q = selectQuery("Price Pivot", {{"Prices", ""}}, {{"Prices.Item", ""}});
    // The kind of query is recorded twice, as type in its MSysQueries row and as objectFlags in
    // the catalog entry, so both are set together.
    q.type = 6;
    q.objectFlags = 16;
    addQuery(db, q);
    q = selectQuery("Raise Prices", {{"Prices", ""}}, {{"Prices.Price * 2", ""}});
    q.type = 4;
    q.objectFlags = 48;
    addQuery(db, q);
    addQuery(db, selectQuery("~sq_cOrders", {{"Orders", ""}}, {{"Orders.OrderID", ""}}));
    // Sound in itself, but its source is a query that takes a parameter, so the obstacle is
    // inherited.
    addQuery(db, selectQuery("Reads Ask Start", {{"Ask Start", ""}}, {{"[Ask Start].OrderID", ""}}));
    // The two loops read each other, so following sources without remembering the path would never
    // end.
    addQuery(db, selectQuery("Loop A", {{"Loop B", ""}}, {{"[Loop B].X", ""}}));
    addQuery(db, selectQuery("Loop B", {{"Loop A", ""}}, {{"[Loop A].X", ""}}));
    addQuery(db, selectQuery("Unknown Function", {{"Orders", ""}}, {{"DLookup(\"Price\", \"Prices\")", "P"}}));
    addQuery(db, selectQuery("Broken", {{"Orders", ""}}, {{"((Orders.Amount", ""}}));
    // Orders and Prices both have an Item field, so the bare [Item] could mean either.
    q = selectQuery("Ambiguous", {{"Orders", ""}, {"Prices", "Prices2"}}, {{"[Item]", ""}, {"Prices2.Price", ""}});
    addQuery(db, q);
    q = selectQuery("Elsewhere", {{"Remote", ""}}, {{"Remote.X", ""}});
    q.remoteDatabase = "C:\\other.mdb";
    addQuery(db, q);
}

void writeShop(const std::string &path)
{
    jetwriter::Database db(path);
    const int customers = db.addTable("Customers", {{"ID", Type::AutoLong},
                                                    {"Name", Type::Text, 50},
                                                    {"City", Type::Text, 50},
                                                    {"Since", Type::DateTime},
                                                    {"Active", Type::Boolean},
                                                    {"Credit", Type::Currency}});
    // Currency is given in ten-thousandths, so 10005000 is 1000.50. The null ID leaves numbering
    // to the AutoLong column, and the orders below refer to customers by number, so the sequence
    // of these rows matters.
    db.addRow(customers, {Value(), std::string("Alfreds"), std::string("Berlin"), dateTime(1995, 1, 15), true,
                          Currency {10005000}});
    db.addRow(customers, {Value(), std::string("B\xc3\xb3lido"), std::string("Madrid"), dateTime(1996, 6, 30), false,
                          Currency {0}});
    db.addRow(customers, {Value(), std::string("Chop-suey"), std::string("Bern"), dateTime(1995, 12, 31, 10, 30), true,
                          Currency {2502500}});
    // City, Since and Credit are null, but Active is false because a Jet Yes/No field cannot hold
    // null.
    db.addRow(customers, {Value(), std::string("Du monde"), Value(), Value(), false, Value()});
    // The same city in other letters: Jet compares text without regard to case.
    db.addRow(customers, {Value(), std::string("Ernst"), std::string("BERLIN"), dateTime(1996, 2, 29), true,
                          Currency {100000}});

    const int orders = db.addTable("Orders", {{"OrderID", Type::AutoLong},
                                              {"CustomerID", Type::Long},
                                              {"OrderDate", Type::DateTime},
                                              {"Amount", Type::Currency},
                                              {"Qty", Type::Integer},
                                              {"Rate", Type::Single},
                                              {"Item", Type::Text, 10},
                                              {"Note", Type::Memo}});
    auto order = [&](std::int64_t id, std::int64_t customer, jetwriter::DateTime when, std::int64_t amount,
                     std::int64_t qty, double rate, const char *item, Value note) {
        // The id is passed explicitly although OrderID is an AutoLong, so order numbers start at
        // 10 and cannot be mistaken for customer ids.
        db.addRow(orders, {id, customer, when, Currency {amount}, qty, rate, std::string(item), note});
    };
    order(10, 1, dateTime(1995, 2, 1), 1001000, 3, 0.15, "A", std::string("first"));
    order(11, 1, dateTime(1995, 3, 1), 2000000, 1, 0, "B", Value());
    order(12, 2, dateTime(1996, 1, 10), 500500, 2, 0.05, "D", std::string("rush"));
    order(13, 9, dateTime(1996, 2, 1), 750000, 1, 0, "E", Value()); // its customer does not exist
    order(14, 5, dateTime(1996, 3, 15), 200000, 4, 0, "C", Value());

    const int prices = db.addTable("Prices", {{"Item", Type::Text, 10}, {"Price", Type::Currency}});
    for (const auto &[item, price] : std::vector<std::pair<const char *, std::int64_t>>{
             {"A", 100000}, {"B", 200000}, {"C", 200000}, {"D", 300000}, {"E", 50000}})
        db.addRow(prices, {std::string(item), Currency {price}});

    addShopQueries(db);
    addLeftOutQueries(db);
    db.finish();
}



} // namespace

std::string shopDb()
{
    // The static is initialised once per process, so the file is written on the first call and
    // every later caller shares it; a test that changed it would affect the others. If writing
    // throws, the next call tries again.
    static const std::string path = [] {
        const std::string p = testpaths::scratchDir() + "/shop-views.mdb";
        writeShop(p);
        return p;
    }();
    return path;
}

} // namespace viewtest
