// How a database is built (JetSchema): keys, indexes, relationships and properties read from
// the real files of ../shared/testdata, where Access wrote them, and --schema's JSON.
#include "tests/db/EngineFixtures.h"

#include "db/JetSchema.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace DatabaseAccess;
using namespace DatabaseAccess::schema;
using namespace enginetest;

namespace {

// The connection closes when this returns, so the tests work on the SchemaInfo alone, with no
// database open behind it.
SchemaInfo schemaOf(const std::string &path)
{
    TADOConnection connection;
    openDb(connection, path);
    return ReadSchema(connection);
}

// The result refers into s, so callers keep the SchemaInfo in a variable for as long as they use
// the table. Names are compared exactly, case included. A missing name throws, which fails the
// test with that name instead of reading past the end of the list.
const TableInfo &tableNamed(const SchemaInfo &s, const std::string &name)
{
    const auto it = std::find_if(s.tables.begin(), s.tables.end(), [&](const TableInfo &t) { return t.name == name; });
    if (it == s.tables.end())
        throw std::runtime_error("no table " + name);
    return *it;
}

// Works as tableNamed does, one level down: the field lives inside the table, and so inside the
// SchemaInfo. Exact case matters here too, since the Jet 3 file is asked for a field "A" in one
// table and "a" in another.
const FieldInfo &fieldNamed(const TableInfo &t, const std::string &name)
{
    const auto it = std::find_if(t.fields.begin(), t.fields.end(), [&](const FieldInfo &f) { return f.name == name; });
    if (it == t.fields.end())
        throw std::runtime_error("no field " + name);
    return *it;
}

const IndexInfo &indexNamed(const TableInfo &t, const std::string &name)
{
    const auto it = std::find_if(t.indexes.begin(), t.indexes.end(), [&](const IndexInfo &i) { return i.name == name; });
    if (it == t.indexes.end())
        throw std::runtime_error("no index " + name);
    return *it;
}

// Keeps the columns in the index's own order, so comparing the result with a list of names checks
// their sequence as well. The direction of each column is dropped and has to be checked on the
// IndexInfo.
std::vector<std::string> columnsOf(const IndexInfo &i)
{
    std::vector<std::string> out;
    for (const IndexColumn &c : i.columns)
        out.push_back(c.name);
    return out;
}

using Names = std::vector<std::string>;

TEST(Schema, NorthwindOrderDetailsKeyIndexesAndRelationships)
{
    const std::string path = shared("northwind.mdb");
    SKIP_WITHOUT_SHARED(path);
    const SchemaInfo s = schemaOf(path);
    const TableInfo &details = tableNamed(s, "Order Details");
    EXPECT_EQ(details.error, "");
    // The order of the names counts, as the two vectors are compared position by position.
    EXPECT_EQ(details.primaryKey, (Names {"OrderID", "ProductID"}));
    EXPECT_EQ(details.primaryKeyName, "PrimaryKey");
    // The index on OrderID alone is not unique: an order has many lines.
    const IndexInfo &byOrder = indexNamed(details, "OrderID");
    EXPECT_EQ(columnsOf(byOrder), Names {"OrderID"});
    EXPECT_FALSE(byOrder.unique);
    EXPECT_FALSE(byOrder.primary);
    const IndexInfo &key = indexNamed(details, "PrimaryKey");
    EXPECT_TRUE(key.primary);
    EXPECT_TRUE(key.unique);
    // Columns keep the key's order, so the first one is OrderID.
    EXPECT_FALSE(key.columns[0].descending);
    // Indexes Access makes for a relationship are not listed.
    EXPECT_EQ(details.indexes.size(), 3u);

    ASSERT_EQ(details.relationships.size(), 2u);
    // Collected and sorted before comparing, so the test doesn't depend on the order in which
    // relationships are read. Each pair ties a table to its cascade flag: deleting an order takes
    // its lines along, deleting a product doesn't.
    std::vector<std::pair<std::string, bool>> referenced;
    for (const RelationshipInfo &r : details.relationships) {
        EXPECT_EQ(r.table, "Order Details");
        EXPECT_TRUE(r.enforced) << r.name;
        // Both lists run in parallel, column by column. They are equal here because these keys
        // have the same names on both sides.
        EXPECT_EQ(r.columns, r.referencedColumns) << r.name;
        referenced.emplace_back(r.referencedTable, r.cascadeDeletes);
    }
    std::sort(referenced.begin(), referenced.end());
    EXPECT_EQ(referenced, (std::vector<std::pair<std::string, bool>> {{"Orders", true}, {"Products", false}}));

    // The other side lists it too.
    const TableInfo &orders = tableNamed(s, "Orders");
    // In the list of Orders the entry still has "Order Details" as its table: that member names
    // the side holding the foreign key, not the table whose list it is in.
    EXPECT_TRUE(std::any_of(orders.relationships.begin(), orders.relationships.end(),
                            [](const RelationshipInfo &r) { return r.table == "Order Details"; }));
    EXPECT_EQ(s.relationships.size(), 9u);
}

TEST(Schema, NorthwindFieldTypesAndProperties)
{
    const std::string path = shared("northwind.mdb");
    SKIP_WITHOUT_SHARED(path);
    const SchemaInfo s = schemaOf(path);
    const TableInfo &orders = tableNamed(s, "Orders");
    EXPECT_EQ(orders.description, "Customer name, order date, and freight charge for each order.");
    const FieldInfo &id = fieldNamed(orders, "OrderID");
    EXPECT_EQ(id.type, "AutoNumber");
    EXPECT_TRUE(id.autoIncrement);
    EXPECT_EQ(id.description, "Unique order number.");
    const FieldInfo &customer = fieldNamed(orders, "CustomerID");
    EXPECT_EQ(customer.type, "Text");
    EXPECT_EQ(customer.size, 5);
    EXPECT_FALSE(customer.autoIncrement);
    const FieldInfo &freight = fieldNamed(orders, "Freight");
    EXPECT_EQ(freight.type, "Currency");
    // The default is kept as text, as it is an expression in Access and not always a number.
    EXPECT_EQ(freight.defaultValue, "0");
    EXPECT_EQ(freight.format, "Currency");
    EXPECT_EQ(fieldNamed(orders, "OrderDate").type, "Date/Time");
    EXPECT_EQ(fieldNamed(orders, "OrderDate").format, "Medium Date");
    // Only asks that a description is present. A missing one is nullopt, which is not the same as
    // an empty text.
    EXPECT_FALSE(fieldNamed(orders, "ShipName").description == std::nullopt);
    const TableInfo &details = tableNamed(s, "Order Details");
    // ProductID and OrderID are both in the primary key, yet only one is required: the flag
    // reports the field's own property and isn't worked out from the key.
    EXPECT_TRUE(fieldNamed(details, "ProductID").required);
    EXPECT_FALSE(fieldNamed(details, "OrderID").required);
    EXPECT_EQ(fieldNamed(details, "Discount").type, "Single");
    EXPECT_EQ(fieldNamed(details, "Quantity").type, "Integer");
    // The same name is an AutoNumber in Orders. On this side of the relationship it is a plain
    // number, since the value is copied from the order and not generated.
    EXPECT_EQ(fieldNamed(details, "OrderID").type, "Long Integer");
    EXPECT_EQ(fieldNamed(tableNamed(s, "Employees"), "Photo").type, "OLE Object");
    EXPECT_EQ(fieldNamed(tableNamed(s, "Products"), "Discontinued").type, "Yes/No");
}

TEST(Schema, NorthwindViewsAndLeftOutQueries)
{
    const std::string path = shared("northwind.mdb");
    SKIP_WITHOUT_SHARED(path);
    const SchemaInfo s = schemaOf(path);
    const auto invoices = std::find_if(s.views.begin(), s.views.end(), [](const ViewInfo &v) { return v.name == "Invoices"; });
    // ASSERT ends the test here when the view is missing, so the lines below never dereference the
    // end iterator.
    ASSERT_NE(invoices, s.views.end());
    // rfind with position 0 can only match at the very start, so this checks that the text begins
    // with SELECT.
    EXPECT_EQ(invoices->accessSql.rfind("SELECT", 0), 0u) << invoices->accessSql;
    EXPECT_NE(invoices->engineSql, "");
    EXPECT_FALSE(invoices->fields.empty());
    // Every view that ListTables gives is there, none of the tables among them.
    std::vector<std::string> views;
    // The connection inside schemaOf is closed by now, so the views are listed through a second
    // one, and the two counts must agree.
    TADOConnection connection;
    openDb(connection, path);
    connection.ListViews(views);
    EXPECT_EQ(s.views.size(), views.size());
    const auto crosstab = std::find_if(s.leftOut.begin(), s.leftOut.end(),
                                       [](const TLeftOutQuery &q) { return q.Name == "Quarterly Orders by Product"; });
    // A query that can't be given as a view isn't dropped silently: it is listed with its name and
    // a reason.
    ASSERT_NE(crosstab, s.leftOut.end());
    EXPECT_NE(crosstab->Reason.find("crosstab"), std::string::npos);
}

// Jet 3 keeps its index blocks in a shorter layout of its own.
TEST(Schema, Jet3KeysAndIndexes)
{
    const std::string path = shared("jet3-types.mdb");
    SKIP_WITHOUT_SHARED(path);
    const SchemaInfo s = schemaOf(path);
    const TableInfo &t = tableNamed(s, "Table1");
    EXPECT_EQ(t.primaryKey, Names {"A"});
    EXPECT_EQ(columnsOf(indexNamed(t, "B")), Names {"B"});
    EXPECT_EQ(fieldNamed(t, "A").size, 50);
    const TableInfo &t3 = tableNamed(s, "Table3");
    EXPECT_EQ(fieldNamed(t3, "a").type, "AutoNumber");
}

TEST(Schema, AceCalculatedComplexAndDecimalFields)
{
    const std::string calc = shared("ace14-calc.accdb");
    SKIP_WITHOUT_SHARED(calc);
    const SchemaInfo calcSchema = schemaOf(calc);
    const TableInfo &t = tableNamed(calcSchema, "Table1");
    const FieldInfo &lastFirst = fieldNamed(t, "LastFirst");
    // The type of a calculated field wraps the type of its result, and its formula is kept as
    // Access text, quotes and brackets included.
    EXPECT_EQ(lastFirst.type, "Calculated (Text)");
    EXPECT_EQ(lastFirst.expression, "[LastName] & \", \" & [FirstName]");
    // A calculated text reports size 0, unlike an ordinary Text field, whose size is its limit.
    EXPECT_EQ(lastFirst.size, 0);
    EXPECT_EQ(fieldNamed(t, "LastFirstLen").type, "Calculated (Long Integer)");

    const SchemaInfo complexSchema = schemaOf(shared("ace12-complex.accdb"));
    const TableInfo &complex = tableNamed(complexSchema, "Table1");
    EXPECT_EQ(fieldNamed(complex, "attach-data").type, "Attachment");
    // For a multi-value field the type names what each single value is, then marks that there can
    // be several.
    EXPECT_EQ(fieldNamed(complex, "multi-value-data").type, "Text (multi-value)");
    // A memo's version history is no field of its own.
    EXPECT_EQ(complex.fields.size(), 5u);

    const SchemaInfo numericSchema = schemaOf(shared("jet4-numeric.mdb"));
    const TableInfo &numeric = tableNamed(numericSchema, "test");
    EXPECT_EQ(fieldNamed(numeric, "col2").type, "Decimal");
    // Decimal fields are described by precision, where Text fields have a size.
    EXPECT_EQ(fieldNamed(numeric, "col2").precision, 18);
}

// The schema is filled in by hand, so this runs without a database file and can hold characters
// that test the escaping.
TEST(SchemaJson, OneShapeKeysInOrderNullsAndEscapes)
{
    SchemaInfo s;
    TableInfo t;
    t.name = "T\"1\n";
    FieldInfo f;
    f.name = "a";
    f.type = "Text";
    f.size = 5;
    f.description = std::string("tab\there\x01");
    t.fields.push_back(f);
    t.primaryKey = {"a"};
    // The flags are set by position, so a member added in the middle of IndexInfo would shift
    // them. The third, the only false one, is ignoreNulls.
    t.indexes.push_back({"PrimaryKey", {{"a", true}}, true, true, false, true});
    s.tables.push_back(t);
    s.leftOut.push_back({"Q", "it takes parameters: [X]"});
    // In a raw string \" and \n are two characters each, just as the JSON must contain them.
    // Members left unset above show their empty forms: null for optional texts, [] for lists, 0
    // and false for the rest. The text starts directly with the brace and ends with one newline
    // after the last.
    const std::string expected = R"({
  "tables": [
    {
      "name": "T\"1\n",
      "description": null,
      "error": null,
      "columns": [
        {
          "name": "a",
          "type": "Text",
          "size": 5,
          "precision": 0,
          "scale": 0,
          "required": false,
          "allowZeroLength": false,
          "autoIncrement": false,
          "defaultValue": null,
          "description": "tab\there\u0001",
          "format": null,
          "expression": null
        }
      ],
      "primaryKey": [
        "a"
      ],
      "indexes": [
        {
          "name": "PrimaryKey",
          "columns": [
            {
              "name": "a",
              "descending": true
            }
          ],
          "primary": true,
          "unique": true,
          "ignoreNulls": false,
          "required": true
        }
      ],
      "relationships": []
    }
  ],
  "views": [],
  "relationships": [],
  "leftOut": [
    {
      "name": "Q",
      "reason": "it takes parameters: [X]"
    }
  ]
}
)";
    // Compared as whole text, so the order of the keys and the indentation are fixed too, not just
    // the values.
    EXPECT_EQ(SchemaJson(s), expected);
}

TEST(SchemaCommand, PrintsJsonOfNorthwind)
{
    const std::string path = shared("northwind.mdb");
    SKIP_WITHOUT_SHARED(path);
    const ProgramRun run = runLumetra({"--schema", path});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("{\n  \"tables\": [", 0), 0u);
    // A relationship's name, which here is the names of its two tables run together.
    EXPECT_NE(run.out.find("\"name\": \"OrdersOrder Details\""), std::string::npos);
    // The same text the engine gives: the command adds nothing of its own.
    EXPECT_EQ(run.out, SchemaJson(schemaOf(path)));
}

TEST(SchemaCommand, FailsAsEveryCommandDoes)
{
    // This half needs no shared file, so it comes before the skip check and runs everywhere.
    const ProgramRun missing = runLumetra({"--schema", "/nonexistent/x.mdb"});
    EXPECT_EQ(missing.code, 3);
    // Output stays empty on failure, so a program reading the JSON never gets part of a document.
    EXPECT_EQ(missing.out, "");
    const std::string locked = shared("jet4-password.mdb");
    SKIP_WITHOUT_SHARED(locked);
    const ProgramRun noPassword = runLumetra({"--schema", "--password-stdin", locked});
    // A database whose password isn't supplied has an exit code of its own, 4, so a caller can
    // tell it from a missing file, which gives 3.
    EXPECT_EQ(noPassword.code, 4);
    EXPECT_EQ(noPassword.out, "");
}

} // namespace
