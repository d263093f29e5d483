// Views: the saved select queries of a file, opened like tables. On writer-made databases whose
// stored query definitions cover each construct of Access SQL, and on Northwind, whose 18 views
// are checked against values worked out from its tables (tests/db/tst_views_northwind.cpp).
#include "tests/db/EngineFixtures.h"
#include "tests/db/tst_views_fixtures.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace DatabaseAccess;
using namespace enginetest;
using namespace viewtest;
using jetwriter::Currency;
using jetwriter::dateTime;
using jetwriter::Type;
using jetwriter::Value;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Member order matters: the query is built from the connection, so the connection is declared
// first, which also means it is destroyed last. Each test makes its own Opened, so an open result
// is not shared between tests.
struct Opened {
    TADOConnection connection;
    TADOQuery query {connection};
    explicit Opened(const std::string &path) { openDb(connection, path); }
    // Replaces the SQL and the parameters together, so values from an earlier call cannot stay
    // behind when the new statement takes none. The query remains the member after the call, which
    // lets a test ask it for field types; the next run replaces that result.
    Rows run(const std::string &sql, std::vector<TValue> parameters = {})
    {
        query.SQL = sql;
        query.Parameters = std::move(parameters);
        query.Open();
        return readAll(query);
    }
    // Gives the names in the order the engine lists them, because the listing test compares the
    // order as well as the names.
    std::vector<std::string> tables()
    {
        std::vector<std::string> names;
        connection.ListTables(names);
        return names;
    }
    // Keyed by query name so that a test can ask for one reason. Two entries of the same name
    // would fold into one, the later reason winning.
    std::map<std::string, std::string> leftOut()
    {
        std::vector<TLeftOutQuery> list;
        connection.ListLeftOutQueries(list);
        std::map<std::string, std::string> out;
        for (const TLeftOutQuery &q : list)
            out[q.Name] = q.Reason;
        return out;
    }
};

// Queries that are no views, or views the engine cannot run, each with the reason it gives.
struct LeftOutCase {
    // The key looked up in the map from leftOut, so it must match the saved query's name to the
    // letter.
    const char *name;
    // Compared as a whole text, so a change of wording in the engine, or of the character position
    // in a syntax error, has to be made here too.
    const char *reason;
};
// The complete list for the shop database: the listing test also compares the number of entries,
// so a new query there that is no view needs a row here. The loop pair shows that the reason
// depends on which query is met while the other is being resolved: Loop B closes the circle, and
// Loop A then fails because Loop B did.
const LeftOutCase kLeftOut[] = {
    {"Ask Start", "it takes parameters: [Start Date]"},
    // Names a file stores in brackets are shown in one pair of them.
    {"Ask Bracketed", "it takes parameters: [Start Date], [Forms!Dates!End]"},
    {"Form Filter", "it reads [Forms]![Order Form]![OrderID], a control on a form or report"},
    {"Undeclared", "it asks for the parameter [Discount Rate]"},
    {"Price Pivot", "it is a crosstab query, not a select query"},
    {"Raise Prices", "it is an update query, not a select query"},
    {"~sq_cOrders", "it is the record source of a form or report (its name begins with \"~\")"},
    {"Reads Ask Start", "it reads the query \"Ask Start\", which is left out"},
    {"Loop A", "it reads the query \"Loop B\", which is left out"},
    {"Loop B", "it reads the query \"Loop A\", which reads it in turn"},
    {"Unknown Function", "the function DLookup is not supported"},
    {"Broken", "its SQL cannot be read: \")\" expected, \"FROM\" found at character 24"},
    {"Ambiguous", "the field [Item] could be in [Orders] or in [Prices2]"},
    {"Elsewhere", "it reads [Remote] from another database (C:\\other.mdb)"},
};

// ---- expressions: one view per construct, over a table of one row ---------------------------

struct ExpressionCase {
    // Serves twice: after "E " it is the saved query's name, by which the test finds its view
    // again, and with its punctuation replaced it is part of the test's name. Keep it distinct
    // from the other rows.
    const char *name;
    // Access SQL, stored as it stands in the query's output column. If it mentions [V2], the
    // writer puts a column of that alias before it.
    const char *expression;
    // An empty text stands for null as well as for a text without characters, so a row expecting
    // "" does not tell the two apart.
    const char *text; // as FieldText gives it
    // Checked apart from the text because equal texts can hide different types: 7 may be a whole
    // number, a currency or a real. A null result has a type too, as in "1" + [Z], which is
    // expected to be ftFloat.
    TFieldType type;
};

// One: N 7, D 2.5, S 0.15 (single), C 14.45 (currency), T " Hello World ", Dt 1996-07-04 15:30,
// B yes, Z null.
const ExpressionCase kExpressions[] = {
    {"date literal", "#7/4/96#", "1996-07-04", ftDateTime},
    {"two-digit year 30 is 1930", "#1/1/30#", "1930-01-01", ftDateTime},
    {"two-digit year 29 is 2029", "#1/1/29#", "2029-01-01", ftDateTime},
    {"date literal with time", "#1996-07-04 3:30:00 PM#", "1996-07-04 15:30:00", ftDateTime},
    {"Yes", "Yes", "True", ftBoolean},
    {"No", "No", "False", ftBoolean},
    {"True", "True", "True", ftBoolean},
    {"False", "False", "False", ftBoolean},
    {"yes/no field equals True", "[B] = True", "True", ftBoolean},
    {"comparison is yes/no", "[N] > 5", "True", ftBoolean},
    {"Not of yes/no", "Not [B]", "False", ftBoolean},
    {"Not of a number is bitwise", "Not 0", "-1", ftSmallint},
    {"And", "[N] > 5 And [B]", "True", ftBoolean},
    {"Or with null", "[Z] > 5 Or [N] = 7", "True", ftBoolean},
    {"& takes null as empty", "\"a\" & [Z] & \"b\"", "ab", ftString},
    {"& of nulls is null", "[Z] & [Z]", "", ftString},
    {"& of a number", "[T] & [N]", " Hello World 7", ftString},
    {"& of currency", "[C] & \"\"", "14.45", ftString},
    {"& of a date", "[Dt] & \"\"", "1996-07-04 15:30:00", ftString},
    {"& of yes/no", "[B] & \"\"", "True", ftString},
    {"+ joins texts", "\"1\" + \"2\"", "12", ftString},
    {"+ of text and null is null", "\"1\" + [Z]", "", ftFloat},
    {"+ adds a number and a text", "1 + \"2\"", "3", ftFloat},
    {"Between", "[N] Between 5 And 10", "True", ftBoolean},
    {"Not Between", "[N] Not Between 5 And 10", "False", ftBoolean},
    {"In", "[N] In (1, 7)", "True", ftBoolean},
    {"In without regard to case", "\"HELLO\" In (\"hello\", \"x\")", "True", ftBoolean},
    {"= without regard to case", "\"abc\" = \"ABC\"", "True", ftBoolean},
    {"Like *", "[T] Like \"*hello*\"", "True", ftBoolean},
    {"Like ?", "\"abc\" Like \"a?c\"", "True", ftBoolean},
    {"Like #", "\"a1c\" Like \"a#c\"", "True", ftBoolean},
    {"Like # needs a digit", "\"abc\" Like \"a#c\"", "False", ftBoolean},
    {"Like range", "\"b\" Like \"[a-c]\"", "True", ftBoolean},
    {"Like negated range", "\"d\" Like \"[!a-c]\"", "True", ftBoolean},
    {"Like bracketed star", "\"a*c\" Like \"a[*]c\"", "True", ftBoolean},
    {"Like beyond ASCII", "\"C\xc3\xb4te\" Like \"c\xc3\x94*\"", "True", ftBoolean},
    {"Not Like", "\"abc\" Not Like \"x*\"", "True", ftBoolean},
    {"Is Null", "[Z] Is Null", "True", ftBoolean},
    {"Is Not Null", "[N] Is Not Null", "True", ftBoolean},
    {"IIf", "IIf([N] > 5, \"big\", \"small\")", "big", ftString},
    {"IIf on null takes the false part", "IIf([Z] > 5, 1, 2)", "2", ftSmallint},
    {"Switch", "Switch([N] < 5, \"low\", [N] < 10, \"mid\")", "mid", ftString},
    {"Nz with a default", "Nz([Z], 0)", "0", ftInteger},
    {"Nz without one gives empty text", "Nz([Z])", "", ftUnknown},
    {"Nz of a value", "Nz([N], 0)", "7", ftInteger},
    {"CCur rounds to four places", "CCur(1.23456)", "1.2346", ftCurrency},
    {"CCur of a negative", "CCur(-1.23454)", "-1.2345", ftCurrency},
    {"CLng rounds a half to even", "CLng(2.5)", "2", ftInteger},
    {"CLng rounds 3.5 to 4", "CLng(3.5)", "4", ftInteger},
    {"CInt of a negative half", "CInt(-2.5)", "-2", ftSmallint},
    {"CDbl of a text", "CDbl(\"1.5\")", "1.5", ftFloat},
    {"CStr of a date", "CStr([Dt])", "1996-07-04 15:30:00", ftString},
    {"CStr of yes/no", "CStr([B])", "True", ftString},
    {"CDate of a text", "CDate(\"7/4/1996\")", "1996-07-04", ftDateTime},
    {"CDate of a day number", "CDate(35250)", "1996-07-04", ftDateTime},
    {"Year", "Year([Dt])", "1996", ftSmallint},
    {"Month", "Month([Dt])", "7", ftSmallint},
    {"Day", "Day([Dt])", "4", ftSmallint},
    {"Hour", "Hour([Dt])", "15", ftSmallint},
    {"DatePart quarter", "DatePart(\"q\", [Dt])", "3", ftSmallint},
    {"DatePart week", "DatePart(\"ww\", [Dt])", "27", ftSmallint},
    {"DatePart weekday", "DatePart(\"w\", [Dt])", "5", ftSmallint},
    {"DatePart weekday from Monday", "DatePart(\"w\", [Dt], 2)", "4", ftSmallint},
    {"DatePart day of year", "DatePart(\"y\", [Dt])", "186", ftSmallint},
    {"DateAdd to a month's end", "DateAdd(\"m\", 1, #1/31/96#)", "1996-02-29", ftDateTime},
    {"DateDiff in days", "DateDiff(\"d\", #1/1/96#, [Dt])", "185", ftInteger},
    {"DateSerial carries over", "DateSerial(1996, 14, 0)", "1997-01-31", ftDateTime},
    {"Format yyyy", "Format([Dt], \"yyyy\")", "1996", ftString},
    {"Format month name", "Format([Dt], \"mmm d, yyyy\")", "Jul 4, 1996", ftString},
    {"Format weekday name", "Format([Dt], \"dddd\")", "Thursday", ftString},
    {"Format time of day", "Format([Dt], \"hh:nn AM/PM\")", "03:30 PM", ftString},
    {"Format m after h is minutes", "Format([Dt], \"h:mm\")", "15:30", ftString},
    {"Format Short Date", "Format([Dt], \"Short Date\")", "7/4/1996", ftString},
    {"Format Long Date", "Format([Dt], \"Long Date\")", "Thursday, July 4, 1996", ftString},
    {"Format Currency", "Format([C], \"Currency\")", "$14.45", ftString},
    {"Format negative Currency", "Format(-1234.5, \"Currency\")", "($1,234.50)", ftString},
    {"Format thousands", "Format(1234.567, \"#,##0.00\")", "1,234.57", ftString},
    {"Format percent", "Format(0.256, \"0.0%\")", "25.6%", ftString},
    {"Format leading zeros", "Format(5, \"000\")", "005", ftString},
    {"Format rounds a half away from zero", "Format(2.5, \"0\")", "3", ftString},
    {"Format Yes/No", "Format([B], \"Yes/No\")", "Yes", ftString},
    {"Format of null", "Format([Z], \"0\")", "", ftString},
    {"Left", "Left([T], 3)", " He", ftString},
    {"Right", "Right([T], 3)", "ld ", ftString},
    {"Mid", "Mid([T], 2, 5)", "Hello", ftString},
    {"Mid to the end", "Mid([T], 8)", "World ", ftString},
    {"Left of a number", "Left([N] * 1000, 2)", "70", ftString},
    {"Len", "Len([T])", "13", ftInteger},
    {"Len of null", "Len([Z])", "", ftInteger},
    {"Trim", "Trim([T])", "Hello World", ftString},
    {"LTrim", "LTrim([T])", "Hello World ", ftString},
    {"RTrim", "RTrim([T])", " Hello World", ftString},
    {"UCase", "UCase(\"stra\xc3\x9f" "e\")", "STRASSE", ftString},
    {"LCase", "LCase(\"\xc3\x84" "B\")", "\xc3\xa4" "b", ftString},
    {"InStr without regard to case", "InStr([T], \"world\")", "8", ftInteger},
    {"InStr from a start", "InStr(7, [T], \"o\")", "9", ftInteger},
    {"/ never divides whole numbers", "[N] / 2", "3.5", ftFloat},
    {"\\ divides whole numbers", "[N] \\ 2", "3", ftInteger},
    {"Mod", "[N] Mod 4", "3", ftInteger},
    {"^", "2 ^ 10", "1024", ftFloat},
    {"minus sign", "-[N]", "-7", ftInteger},
    {"currency times a whole number is currency", "[C] * 2", "28.9", ftCurrency},
    {"currency times a single is currency", "[C] * [S]", "2.1675", ftCurrency},
    {"double times a whole number", "[D] * 2", "5", ftFloat},
    {"date plus days", "[Dt] + 1", "1996-07-05 15:30:00", ftDateTime},
    {"date minus date is days", "#7/4/96# - #7/1/96#", "3", ftFloat},
    {"one minus a single is a single", "1 - [S]", "0.85", ftSingle},
    {"Round to even", "Round(2.5)", "2", ftFloat},
    {"a quote in a text", "\"it's\"", "it's", ftString},
    {"an alias used by the next column", "[V2] + 1", "15", ftInteger},
    // Each of the other functions once, as its name, its arguments and its result type meet.
    {"Str of a positive number has a leading blank", "Str([N])", " 7", ftString},
    {"Str of a negative", "Str(-[D])", "-2.5", ftString},
    {"DateValue", "DateValue([Dt])", "1996-07-04", ftDateTime},
    {"DateValue of a text", "DateValue(\"7/4/1996 10:00\")", "1996-07-04", ftDateTime},
    {"TimeValue", "TimeValue([Dt])", "15:30:00", ftDateTime},
    {"Now is today", "Int(Now()) = Date()", "True", ftBoolean},
    {"Time is a time of day", "Time() < 1", "True", ftBoolean},
    {"Minute", "Minute([Dt])", "30", ftSmallint},
    {"Second", "Second([Dt])", "0", ftSmallint},
    {"Weekday", "Weekday([Dt])", "5", ftSmallint},
    {"Weekday from Monday", "Weekday([Dt], 2)", "4", ftSmallint},
    {"TimeSerial carries over", "TimeSerial(15, 90, 0)", "16:30:00", ftDateTime},
    {"DateDiff in weeks begun", "DateDiff(\"ww\", #7/1/96#, [Dt], 2)", "0", ftInteger},
    {"CVar keeps the type", "CVar([C])", "14.45", ftCurrency},
    {"CSng", "CSng([D])", "2.5", ftSingle},
    {"CByte", "CByte(254.5)", "254", ftByte},
    {"CBool", "CBool([N])", "True", ftBoolean},
    {"CVDate", "CVDate(\"7/4/1996\")", "1996-07-04", ftDateTime},
    {"CDec", "CDec(\"1.25\")", "1.25", ftFloat},
    {"IsNull", "IsNull([Z])", "True", ftBoolean},
    {"Space", "\"[\" & Space(3) & \"]\"", "[   ]", ftString},
    {"String", "String(3, \"ab\")", "aaa", ftString},
    {"Replace", "Replace([T], \"o\", \"0\")", " Hell0 W0rld ", ftString},
    {"StrComp", "StrComp(\"a\", \"B\")", "-1", ftSmallint},
    {"StrComp with a way to compare", "StrComp(\"b\", \"A\", 1)", "1", ftSmallint},
    {"Asc", "Asc(\"A\")", "65", ftSmallint},
    {"Chr", "Chr(65)", "A", ftString},
    {"Val", "Val(\"12 34abc\")", "1234", ftFloat},
    {"Abs", "Abs(-[N])", "7", ftInteger},
    {"Int rounds down", "Int(-[D])", "-3", ftFloat},
    {"Fix rounds toward zero", "Fix(-[D])", "-2", ftFloat},
    {"Sgn", "Sgn(-[D])", "-1", ftSmallint},
    {"Sqr", "Sqr(16)", "4", ftFloat},
    {"Round to places keeps the type", "Round([C], 1)", "14.4", ftCurrency},
    {"Left$", "Left$([T], 3)", " He", ftString},
    {"Format's first day of week is left to the default", "Format([Dt], \"ww\", 2)", "27", ftString},
    {"InStr with a way to compare", "InStr(1, [T], \"WORLD\", 1)", "8", ftInteger},
    {"Switch without a match is null", "Switch([N] > 100, 1)", "", ftSmallint},
    {"Sum of currency is currency", "Sum([C])", "14.45", ftCurrency},
    {"Count leaves out nulls", "Count([Z])", "0", ftInteger},
    {"Max of a text", "Max([T])", " Hello World ", ftString},
    {"First", "First([N])", "7", ftInteger},
    {"StDevP", "StDevP([D])", "0", ftFloat},
    {"StDev of one value is null", "StDev([D])", "", ftFloat},
    {"VarP", "VarP([D])", "0", ftFloat},
    {"Var of one value is null", "Var([D])", "", ftFloat},
};

// Builds one table with one row and then a saved query for each case. With a query apiece, an
// expression the engine cannot run leaves out its own view, and its test reports the reason.
void writeExpressions(const std::string &path)
{
    jetwriter::Database db(path);
    // The returned number names the table when its row is added. The order of the columns here is
    // the order in which addRow takes its values.
    const int one = db.addTable("One", {{"N", Type::Long},
                                        {"D", Type::Double},
                                        {"S", Type::Single},
                                        {"C", Type::Currency},
                                        {"T", Type::Text, 50},
                                        {"Dt", Type::DateTime},
                                        {"B", Type::Boolean},
                                        {"Z", Type::Long}});
    // Currency counts ten-thousandths, so 144500 is 14.45. The empty Value at the end is the null
    // in Z on which the null cases rest.
    db.addRow(one, {std::int64_t(7), 2.5, 0.15, Currency {144500}, std::string(" Hello World "),
                    dateTime(1996, 7, 4, 15, 30), true, Value()});
    for (const ExpressionCase &c : kExpressions) {
        QueryDef q = expressionQuery(std::string("E ") + c.name, c.expression, "One");
        // V2 goes in front of the tested column and is [N] * 2, thus 14, which makes [V2] + 1 come
        // out as 15. It also moves the tested column to second place, so the test must not count
        // on its position.
        if (std::string(c.expression).find("[V2]") != std::string::npos)
            q.columns.insert(q.columns.begin(), {"[N] * 2", "V2"});
        addQuery(db, q);
    }
    // Comes last, after the table, its row and the queries have been added, and before anything
    // opens the path.
    db.finish();
}

// The database is written at the first call and shared by the expression tests of this process,
// which only read it. Writing it anew for each of them would repeat the whole table of cases every
// time.
std::string expressionsDb()
{
    // A static local is initialised once, even with several threads calling. If the writing
    // throws, it stays uninitialised and the next call tries again.
    static const std::string path = [] {
        const std::string p = testpaths::scratchDir() + "/expression-views.mdb";
        writeExpressions(p);
        return p;
    }();
    return path;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExpressionCase. Without it, a parameter would be printed as the raw bytes of the struct.
void PrintTo(const ExpressionCase &c, std::ostream *os)
{
    *os << c.expression;
}

// Needs no set-up of its own: the parameter is the case, and the database comes from
// expressionsDb.
class ViewExpression : public ::testing::TestWithParam<ExpressionCase> {};

// Looks first for a reason why the view was left out, then reads the view and compares text and
// type. That order makes an unsupported expression fail with the engine's own explanation instead
// of an error about an unknown table.
TEST_P(ViewExpression, GivesAccessValueInItsTextFormAndType)
{
    const ExpressionCase &c = GetParam();
    Opened db(expressionsDb());
    const std::map<std::string, std::string> leftOut = db.leftOut();
    const std::string name = std::string("E ") + c.name;
    // The streamed part is evaluated only when the assertion fails, that is, when the name is in
    // the map. Evaluated at any other time, at() would throw.
    ASSERT_EQ(leftOut.count(name), 0u) << leftOut.at(name);
    const Rows rows = db.run(SelectAll(name));
    // The table has one row, so a plain expression and an aggregate such as Sum([C]) both give one
    // row. The assertion stops the test before rows[0] is read from an empty result.
    ASSERT_EQ(rows.size(), 1u);
    // Found by name, since a case that uses [V2] has that column first and V second. The check
    // that follows keeps a negative index from being cast to a huge unsigned one.
    const int v = db.query.FieldIndex("V");
    ASSERT_GE(v, 0);
    EXPECT_EQ(rows[0][std::size_t(v)], c.text) << c.expression;
    // The query is still open on the result that run has just read, so its fields describe this
    // view.
    EXPECT_EQ(db.query.Fields(v).DataType, c.type) << c.expression;
}

// GoogleTest wants names of letters, digits and underscores, and no two alike. "Like *" and "Like
// ?" both turn into "Like__", so the index is appended: "Like___28" and "Like___29". Inserting a
// case therefore renames those after it.
std::string caseName(const ::testing::TestParamInfo<ExpressionCase> &info)
{
    std::string out;
    // The cast matters for bytes above 127: where char is signed they would be negative, and
    // isalnum is undefined for such values.
    for (const char *p = info.param.name; *p; ++p)
        out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return out + "_" + std::to_string(info.index);
}

// Makes one test of each row in kExpressions, so a new row needs no further registration.
INSTANTIATE_TEST_SUITE_P(Constructs, ViewExpression, ::testing::ValuesIn(kExpressions), caseName);

// ---- the shape of a query: joins, DISTINCTROW, TOP, grouping, unions, subqueries ------------

TEST(ViewJoins, LeftJoinKeepsEveryRowOfItsLeftSideWithNullsForTheOther)
{
    Opened db(shopDb());
    // The rows are compared in order. The empty cells of Chop-suey and Du monde are nulls in their
    // text form: these customers have no order.
    const Rows expected = {{"Alfreds", "10"}, {"Alfreds", "11"}, {"B\xc3\xb3lido", "12"},
                           {"Chop-suey", ""}, {"Du monde", ""},  {"Ernst", "14"}};
    // Order 13 is absent because it matches no customer, and a left join drops unmatched rows of
    // its right side.
    EXPECT_EQ(db.run(SelectAll("Customer Orders")), expected);
}

TEST(ViewJoins, RightJoinKeepsEveryRowOfItsRightSide)
{
    Opened db(shopDb());
    // The counterpart of the left join: order 13 stays, with a null name, while Chop-suey and Du
    // monde disappear.
    const Rows expected = {{"10", "Alfreds"}, {"11", "Alfreds"}, {"12", "B\xc3\xb3lido"}, {"13", ""}, {"14", "Ernst"}};
    EXPECT_EQ(db.run(SelectAll("Orders And Customers")), expected);
}

TEST(ViewJoins, JoinsNestedInParentheses)
{
    Opened db(shopDb());
    // Only rows matched through both joins remain, so order 13 and the two customers without
    // orders are missing.
    const Rows expected = {{"Alfreds", "10", "10"}, {"Alfreds", "11", "20"}, {"B\xc3\xb3lido", "12", "30"},
                           {"Ernst", "14", "20"}};
    EXPECT_EQ(db.run(SelectAll("Order Items")), expected);
}

TEST(ViewJoins, SelfJoinThroughAliasesMatchesTextWithoutRegardToCase)
{
    Opened db(shopDb());
    // Alfreds is in Berlin and Ernst in BERLIN, so the pair exists only if case is ignored. A
    // single row also shows that the query neither pairs a customer with itself nor gives the pair
    // a second time the other way round.
    const Rows expected = {{"Alfreds", "Ernst"}};
    EXPECT_EQ(db.run(SelectAll("Same City")), expected);
}

TEST(ViewDistinct, DistinctRowDropsRepeatedRowsOfTheSupplyingTableDistinctRepeatedValues)
{
    Opened db(shopDb());
    // These queries are compared without relying on the order of their rows. The sort goes by
    // bytes, which puts BERLIN before Berlin and both before Madrid.
    auto sorted = [](Rows r) {
        std::sort(r.begin(), r.end());
        return r;
    };
    // Orders 10, 11 (Alfreds, Berlin), 12 (Bólido, Madrid) and 14 (Ernst, BERLIN).
    EXPECT_EQ(sorted(db.run(SelectAll("Cities Plain"))), (Rows {{"BERLIN"}, {"Berlin"}, {"Berlin"}, {"Madrid"}}));
    // One row per customer with orders: Alfreds once, though with two orders.
    EXPECT_EQ(sorted(db.run(SelectAll("Cities DistinctRow"))), (Rows {{"BERLIN"}, {"Berlin"}, {"Madrid"}}));
    // One row per city; Berlin and BERLIN are the same text to Jet.
    const Rows distinct = sorted(db.run(SelectAll("Cities Distinct")));
    // Which spelling of Berlin survives is left open, so the test checks the count and the other
    // city. Either spelling sorts before Madrid, which is therefore at index 1.
    ASSERT_EQ(distinct.size(), 2u);
    EXPECT_EQ(distinct[1], (std::vector<std::string> {"Madrid"}));
}

TEST(ViewTop, TopKeepsRowsTiedWithTheLastAndPercentRoundsUp)
{
    Opened db(shopDb());
    EXPECT_EQ(db.run(SelectAll("Top Prices")), (Rows {{"D", "30"}, {"B", "20"}, {"C", "20"}}));
    // 50 percent of 5 rows is 3 rows, and C ties with B.
    EXPECT_EQ(db.run(SelectAll("Top Half")), (Rows {{"E", "5"}, {"A", "10"}, {"B", "20"}, {"C", "20"}}));
    // Only the number of rows is checked here, not which two they are.
    EXPECT_EQ(db.run(SelectAll("First Two")).size(), 2u);
}

TEST(ViewGrouping, AggregatesGroupByAndHaving)
{
    Opened db(shopDb());
    // Alfreds has orders 10 and 11, of 100.1 and 200, which sum to 300.1. Ernst has order 14 and
    // yet no row: the query's conditions leave that group out.
    const Rows expected = {{"Alfreds", "2", "300.1", "2", "1995-02-01", "1995-03-01"},
                           {"B\xc3\xb3lido", "1", "50.05", "2", "1996-01-10", "1996-01-10"}};
    EXPECT_EQ(db.run(SelectAll("Customer Totals")), expected);
    // Types are read before the next run, which replaces the result. A sum of currency stays
    // currency, and the earliest of several dates stays a date.
    EXPECT_EQ(db.query.Fields(2).DataType, ftCurrency);
    EXPECT_EQ(db.query.Fields(4).DataType, ftDateTime);

    // An aggregate without grouping makes one row of the whole table. The five orders sum to
    // 445.15, and 445.15 / 5 is the average of 89.03.
    const Rows extremes = {{"A", "C", "2", "445.15", "89.03", "first", "rush"}};
    EXPECT_EQ(db.run(SelectAll("Order Extremes")), extremes);
}

TEST(ViewOnView, ReadsTheViewItIsBuiltOn)
{
    Opened db(shopDb());
    EXPECT_EQ(db.run(SelectAll("Big Customers")), (Rows {{"Alfreds", "300.1"}}));
    // The currency type has to pass through both views; a total read as a plain number could show
    // the same text.
    EXPECT_EQ(db.query.Fields(1).DataType, ftCurrency);
}

TEST(ViewUnion, UnionDropsRepeatsWithoutRegardToCaseUnionAllKeepsThem)
{
    Opened db(shopDb());
    // Five one-letter names and five customers, merged into one sorted list rather than one set
    // after the other.
    const Rows names = {{"A"}, {"Alfreds"}, {"B"}, {"B\xc3\xb3lido"}, {"C"}, {"Chop-suey"},
                        {"D"}, {"Du monde"}, {"E"}, {"Ernst"}};
    EXPECT_EQ(db.run(SelectAll("Names")), names);
    // Ten rows, since UNION ALL keeps repeated cities and nulls. Only the counts are compared for
    // the two city views, which leaves open the spelling kept for Berlin.
    EXPECT_EQ(db.run(SelectAll("All Cities")).size(), 10u);
    // Berlin and BERLIN are one city; a null city is one more.
    EXPECT_EQ(db.run(SelectAll("Distinct Cities")).size(), 4u);
}

TEST(ViewSubqueries, ScalarInAndCorrelatedExists)
{
    Opened db(shopDb());
    // The average order is 89.03.
    EXPECT_EQ(db.run(SelectAll("Above Average Orders")), (Rows {{"10"}, {"11"}}));
    // The lists of customers with and without orders must divide the five customers between them:
    // 1, 2 and 5 here, 3 and 4 in the next check.
    EXPECT_EQ(db.run(SelectAll("Customers With Orders")), (Rows {{"1"}, {"2"}, {"5"}}));
    EXPECT_EQ(db.run(SelectAll("Customers Without Orders")), (Rows {{"3"}, {"4"}}));
}

TEST(ViewAliases, AnOutputAliasServesOtherColumnsAndWhere)
{
    Opened db(shopDb());
    // The second column doubles the amount and the third adds 1 to the second by its alias: 100.1
    // gives 200.2 and then 201.2. Order 12 would give 100.1 and does not pass the condition.
    EXPECT_EQ(db.run(SelectAll("Doubled")), (Rows {{"10", "200.2", "201.2"}, {"11", "400", "401"}}));
    EXPECT_EQ(db.query.Fields(1).DataType, ftCurrency);
}

TEST(ViewListing, TablesAndViewsSortedTogether)
{
    Opened db(shopDb());
    // The tables Customers, Orders and Prices stand among the views in one alphabetical order.
    // Queries that are left out, such as "Ask Start", must not appear.
    const std::vector<std::string> expected = {
        "Above Average Orders", "All Cities",   "Big Customers",  "Cities Distinct", "Cities DistinctRow",
        "Cities Plain",         "Customer Orders", "Customer Totals", "Customers",     "Customers With Orders",
        "Customers Without Orders", "Distinct Cities", "Doubled", "Everything", "First Two", "Names",
        "Order Extremes", "Order Items", "Orders", "Orders And Customers", "Prices", "Same City", "Top Half",
        "Top Prices"};
    EXPECT_EQ(db.tables(), expected);
}

TEST(ViewListing, QueriesLeftOutWithTheirReasons)
{
    Opened db(shopDb());
    const std::map<std::string, std::string> leftOut = db.leftOut();
    for (const LeftOutCase &c : kLeftOut) {
        SCOPED_TRACE(c.name);
        // Guards the at() below, which would throw on a missing name. Being an assertion, it ends
        // the test at the first name not found.
        ASSERT_EQ(leftOut.count(c.name), 1u);
        EXPECT_EQ(leftOut.at(c.name), c.reason);
    }
    // Together with the lookups above, equal sizes prove that no query was left out beyond those
    // expected.
    EXPECT_EQ(leftOut.size(), std::size(kLeftOut));
}

// ---- a view is read as a table is: sorted by a column, searched, a row found by its key ------

TEST(ViewAsTable, SortingByAColumnOrdersTheViewsResultByItsType)
{
    Opened db(shopDb());
    // The last argument asks for descending order. As amounts 300.1 comes before 50.05; as texts
    // "50.05" would come first, so Alfreds in front shows that the type decides.
    const Rows byTotal = db.run(SelectOrdered("Customer Totals", "Total", true));
    ASSERT_EQ(byTotal.size(), 2u);
    EXPECT_EQ(byTotal[0][0], "Alfreds");
    // Dates order by time, not by their text; nulls come first ascending.
    const Rows byFirst = db.run(SelectOrdered("Orders And Customers", "Name", false));
    // Order 13 has no customer, so its null name leads the ascending order.
    EXPECT_EQ(byFirst.front(), (std::vector<std::string> {"13", ""}));
    const Rows all = db.run(SelectOrdered("Everything", "Price", true));
    // Again numbers and not texts: a text comparison would rank "5" above "30".
    EXPECT_EQ(all.front(), (std::vector<std::string> {"D", "30"}));
}

TEST(ViewAsTable, SortingByABinaryFieldIsRefusedClearly)
{
    jetwriter::Database db(testpaths::scratchDir() + "/views-ole.mdb");
    const int t = db.addTable("Pics", {{"ID", Type::AutoLong}, {"Pic", Type::Ole}});
    // The empty Value leaves the counter to the writer, which numbers the row 1, as the result
    // below shows.
    db.addRow(t, {Value(), jetwriter::Bytes {1, 2, 3}});
    addQuery(db, selectQuery("Pictures", {{"Pics", ""}}, {{"Pics.ID", ""}, {"Pics.Pic", ""}}));
    db.finish();
    Opened opened(testpaths::scratchDir() + "/views-ole.mdb");
    // Reading the view unsorted must work first, so that the error expected below can only come
    // from the sort. The binary field is shown by its size, not its content.
    EXPECT_EQ(opened.run(SelectAll("Pictures")), (Rows {{"1", "(binary data, 3 bytes)"}}));
    try {
        opened.run(SelectOrdered("Pictures", "Pic", false));
        // Reached only if no exception came. It reports the failure and returns; it does not
        // throw, so the handler below is not involved.
        FAIL() << "sorting by an OLE field succeeded";
    } catch (const EDatabaseError &e) {
        // Wrapped in a string so that the texts are compared; with two char pointers EXPECT_EQ
        // would compare addresses.
        EXPECT_EQ(std::string(e.what()), "Cannot sort by the field \"Pic\": it holds binary data (an OLE object).");
    }
}

TEST(ViewAsTable, SearchFindsADateOrAnAmountByItsTextForm)
{
    Opened db(shopDb());
    // The parameter is part of a date's text: "1996-01" occurs in 1996-01-10, while the first date
    // of Alfreds, 1995-02-01, does not contain it.
    const Rows byDate = db.run(SelectContaining("Customer Totals", "FirstDate"), {std::string("1996-01")});
    EXPECT_EQ(byDate, (Rows {{"B\xc3\xb3lido", "1", "50.05", "2", "1996-01-10", "1996-01-10"}}));
    // An amount is searched in the form it is shown in, without trailing zeros: 300.1.
    const Rows byAmount = db.run(SelectContaining("Customer Totals", "Total"), {std::string("300.1")});
    ASSERT_EQ(byAmount.size(), 1u);
    EXPECT_EQ(byAmount[0][0], "Alfreds");
}

TEST(ViewAsTable, KeyIsTheFirstCounterFieldAndFindsItsRowAgain)
{
    Opened db(shopDb());
    // "Customer Orders" reads Orders.OrderID, a counter, as its second field.
    db.run(SelectAll("Customer Orders"));
    EXPECT_EQ(db.query.Fields(0).DataType, ftString);
    // The counter type survives the left join and the view, which lets the field serve as a key
    // although a text field comes before it.
    EXPECT_EQ(db.query.Fields(1).DataType, ftAutoInc);
    // A field read straight from a counter stays one.
    db.run(SelectAll("Customers With Orders"));
    EXPECT_EQ(db.query.Fields(0).DataType, ftAutoInc);

    // Set up by hand instead of through run, because the test needs the query to stand on a
    // particular row rather than have the whole result read.
    db.query.SQL = SelectAll("Order Items");
    db.query.Parameters.clear();
    db.query.Open();
    // Open leaves the query on the first row, so one step leads to the second, the one with order
    // 11.
    db.query.NextRow();
    // Taken as a value of its own, because the run below replaces the SQL and result of this same
    // query.
    const TValue key = db.query.FieldValue(1);
    EXPECT_EQ(db.run(SelectEqual("Order Items", "OrderID"), {key}), (Rows {{"Alfreds", "11", "20"}}));
    // And by a text key, without regard to case.
    EXPECT_EQ(db.run(SelectEqual("Names", "Name"), {std::string("alfreds")}), (Rows {{"Alfreds"}}));
}

TEST(ViewAsTable, PagingCountsAndSkipsInTheViewsOrder)
{
    Opened db(shopDb());
    db.query.SQL = SelectAll("Names");
    db.query.Parameters.clear();
    db.query.Open();
    // The count is asked for before any row is skipped and must leave the query on its first row,
    // from which the skip below is measured.
    EXPECT_EQ(db.query.RecordCount(), 10);
    db.query.SkipRows(9); // past the step limit: the statement runs again from that row
    // Nine rows on from the first is the tenth and last, so the end is not reached yet.
    ASSERT_FALSE(db.query.AtEnd());
    // Ernst closes the sorted list of names, so this also shows that the order is kept after the
    // skip.
    EXPECT_EQ(db.query.FieldText(0), "Ernst");
}

} // namespace
