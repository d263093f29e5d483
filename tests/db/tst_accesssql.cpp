// The parts of views without a database file: the SQL rebuilt from MSysQueries rows, the
// translation's reasons for leaving a query out and the types it gives, and the Jet functions
// run on a bare SQLite connection.
#include "db/AccessSql.h"
#include "db/JetFunctions.h"
#include "db/JetTypes.h"
#include "db/SavedQueries.h"

#include <gtest/gtest.h>

#include <memory>
#include <sqlite3.h>
#include <strings.h>

using namespace DatabaseAccess;
using accesssql::Column;
using accesssql::JetType;
using queries::QueryRow;
using queries::SavedQuery;

namespace {

// ---- the SQL of a saved query, rebuilt from its rows ------------------------------------------

SavedQuery query(std::vector<QueryRow> rows, std::uint32_t objectFlags = 0)
{
    // With the default flags of 0 the kind comes from the row of attribute 1, and without such a
    // row the query is a SELECT, as many of the cases below rely on.
    SavedQuery q;
    q.name = "Q";
    q.objectFlags = objectFlags;
    q.rows = std::move(rows);
    return q;
}

// The attribute tells what a row stands for in these tests: 1 the kind of query, 2 a parameter, 3
// the options, 5 a source, 6 an output field, 7 a join, 9 a grouping, 10 the HAVING condition and
// 11 an ordering. What the names, the expression and the flag mean depends on it. The last member
// is 0 throughout.
QueryRow row(int attribute, std::string name1 = {}, std::string name2 = {}, std::string expression = {}, int flag = 0)
{
    return {attribute, std::move(name1), std::move(name2), std::move(expression), flag, 0};
}

// D is in no join, so it stands alone in the FROM clause. A and B are combined first by the LEFT
// JOIN (flag 2), and that tree becomes the left side of the INNER JOIN (flag 1) with C. The second
// row for B and C starts no new join but adds its condition with AND.
TEST(RebuiltSql, JoinsCombineIntoNestedTreesAndRepeatedPairsAddConditions)
{
    const SavedQuery q = query({row(1, {}, {}, {}, 1), row(5, "A"), row(5, "B"), row(5, "C"), row(5, "D"),
                                row(6, {}, {}, "A.x"), row(7, "A", "B", "A.x = B.x", 2), row(7, "B", "C", "B.y = C.y", 1),
                                row(7, "B", "C", "B.z = C.z", 1)});
    EXPECT_EQ(queries::rebuildSql(q),
              "SELECT A.x\nFROM [D], ([A] LEFT JOIN [B] ON A.x = B.x) INNER JOIN [C] ON ((B.y = C.y) AND (B.z = C.z))");
}

TEST(RebuiltSql, ContradictoryJoinsAndUnknownKindsAreRefused)
{
    // Two rows for one pair may add conditions when their flags agree; here one says 1 and the
    // other 2, so no single join could stand for both.
    const SavedQuery contradicting = query({row(1, {}, {}, {}, 1), row(5, "A"), row(5, "B"), row(6, {}, {}, "A.x"),
                                            row(7, "A", "B", "A.x = B.x", 1), row(7, "A", "B", "A.y = B.y", 2)});
    EXPECT_THROW(queries::rebuildSql(contradicting), EDatabaseError);
    const SavedQuery unknownKind =
        query({row(1, {}, {}, {}, 1), row(5, "A"), row(5, "B"), row(6, {}, {}, "A.x"), row(7, "A", "B", "A.x = B.x", 7)});
    EXPECT_THROW(queries::rebuildSql(unknownKind), EDatabaseError);
}

TEST(RebuiltSql, SelectWordsAliasesOrderAndParameters)
{
    struct Case {
        const char *what;
        std::vector<QueryRow> rows;
        std::string sql;
    };
    // The flag of an attribute 3 row is a set of bits: 1 adds the star, 8 is DISTINCTROW, 16 is
    // TOP with its count in the first name, and 32 makes that count a percentage. Of the
    // parameters, "[a]]b" does not end in a bracket, so it is no bracketed name: it is taken whole
    // and each closing bracket in it doubled, which gives [[a]]]]b].
    const std::vector<Case> cases = {
        {"DISTINCTROW with TOP", {row(3, "10", {}, {}, 8 | 16), row(5, "T"), row(6, {}, {}, "T.a")},
         "SELECT DISTINCTROW TOP 10 T.a\nFROM [T]"},
        {"TOP PERCENT", {row(3, "5", {}, {}, 16 | 32), row(5, "T"), row(6, {}, {}, "T.a")},
         "SELECT TOP 5 PERCENT T.a\nFROM [T]"},
        {"all fields besides the listed ones", {row(3, {}, {}, {}, 1), row(5, "T"), row(6, {}, {}, "T.a")},
         "SELECT T.a, *\nFROM [T]"},
        {"aliases of tables and columns", {row(5, "Order Details", "OD"), row(6, "Total", {}, "Sum(OD.q)")},
         "SELECT Sum(OD.q) AS [Total]\nFROM [Order Details] AS [OD]"},
        {"group, having and descending order",
         {row(5, "T"), row(6, {}, {}, "T.a"), row(9, {}, {}, "T.a"), row(10, {}, {}, "Count(*) > 1"),
          row(11, "D", {}, "T.a"), row(11, {}, {}, "T.b")},
         "SELECT T.a\nFROM [T]\nGROUP BY T.a\nHAVING Count(*) > 1\nORDER BY T.a DESC, T.b"},
        {"parameters", {row(2, "Start", {}, {}, 8), row(5, "T"), row(6, {}, {}, "T.a")},
         "PARAMETERS [Start] Value;\nSELECT T.a\nFROM [T]"},
        // A file may keep a parameter's name in brackets: they are not a part of the name.
        {"parameters stored in brackets",
         {row(2, "[Start]", {}, {}, 8), row(2, "[Forms]![F]![To]", {}, {}, 8), row(2, "[a]]b", {}, {}, 8),
          row(5, "T"), row(6, {}, {}, "T.a")},
         "PARAMETERS [Start] Value, [Forms!F!To] Value, [[a]]]]b] Value;\nSELECT T.a\nFROM [T]"},
        {"a subquery in FROM", {row(5, {}, "S", "SELECT x FROM T;"), row(6, {}, {}, "S.x")},
         "SELECT S.x\nFROM (SELECT x FROM T) AS [S]"},
        {"a name with a bracket", {row(5, "odd]name"), row(6, {}, {}, "[odd]]name].a")},
         "SELECT [odd]]name].a\nFROM [odd]]name]"},
    };
    for (const Case &c : cases) {
        // Adds the case's description to a failure, since the cases share one EXPECT line.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(queries::rebuildSql(query(c.rows)), c.sql);
    }
}

TEST(RebuiltSql, UnionKeepsItsHalvesAndTellsUnionFromUnionAll)
{
    // Each half is a whole statement in the expression of an attribute 5 row. One ends in a line
    // break and the other in a semicolon; both endings must go, or the joined text would not be
    // one statement.
    std::vector<QueryRow> rows = {row(1, {}, {}, {}, 9), row(3, {}, {}, {}, 3),
                                  row(5, {}, "X7YZ_____1", "SELECT a FROM T\r\n"), row(5, {}, "X7YZ_____2", "SELECT b FROM U;"),
                                  row(11, {}, {}, "a")};
    EXPECT_EQ(queries::rebuildSql(query(rows, 128)), "SELECT a FROM T\nUNION SELECT b FROM U\nORDER BY a");
    // rows[1] is the options row. Going from 3 to 1 clears the bit of value 2, and without that
    // bit the union keeps its duplicates.
    rows[1].flag = 1;
    EXPECT_EQ(queries::rebuildSql(query(rows, 128)), "SELECT a FROM T\nUNION ALL SELECT b FROM U\nORDER BY a");
    // Index 3 is the second half. A union left with one part is refused rather than written as a
    // plain SELECT.
    rows.erase(rows.begin() + 3);
    EXPECT_THROW(queries::rebuildSql(query(rows, 128)), EDatabaseError);
}

TEST(RebuiltSql, KindFromTheCatalogFlagsOrTheTypeRow)
{
    EXPECT_EQ(queries::kindOf(query({row(1, {}, {}, {}, 1)}, 0)), queries::QueryKind::Select);
    EXPECT_EQ(queries::kindOf(query({row(1, {}, {}, {}, 6)}, 0)), queries::QueryKind::Crosstab);
    // Flags other than 0 win over the type row, which on its own would make this a SELECT.
    EXPECT_EQ(queries::kindOf(query({row(1, {}, {}, {}, 1)}, 48)), queries::QueryKind::Update);
    // The flags are enough when there are no rows at all.
    EXPECT_EQ(queries::kindOf(query({}, 112)), queries::QueryKind::PassThrough);
    EXPECT_THROW(queries::rebuildSql(query({row(1, {}, {}, {}, 5)}, 32)), EDatabaseError);
}

// ---- translation: what it refuses, and the types it gives ---------------------------------------

class FakeCatalog : public accesssql::Catalog {
public:
    // Finds a table whatever the case of its name and writes the spelling of the catalog to
    // canonical. The pointer goes into tables_, so it holds as long as the catalog lives; for an
    // unknown name the result is null and canonical is left alone.
    const std::vector<Column> *find(const std::string &name, std::string &canonical) const override
    {
        for (const auto &[table, columns] : tables_)
            if (strcasecmp(table.c_str(), name.c_str()) == 0) {
                canonical = table;
                return &columns;
            }
        return nullptr;
    }

private:
    // ID and Name are in both tables, which the ambiguous field and the qualified result names
    // need. T has one field for each type the type rules below work with.
    std::vector<std::pair<std::string, std::vector<Column>>> tables_ = {
        {"T",
         {{"ID", JetType::AutoLong},
          {"Name", JetType::Text},
          {"Price", JetType::Currency},
          {"When", JetType::DateTime},
          {"Qty", JetType::Integer},
          {"Rate", JetType::Single}}},
        {"U", {{"ID", JetType::Long}, {"Name", JetType::Text}}},
    };
};

// Turns the outcome into a text that can be compared: the reason of a refusal, or "(translated)".
// Another kind of exception is not caught and fails the test.
std::string reason(const std::string &sql)
{
    try {
        accesssql::translate(sql, FakeCatalog());
    } catch (const accesssql::Unsupported &e) {
        return e.what();
    }
    return "(translated)";
}

TEST(Translation, ReasonsAQueryIsLeftOut)
{
    // Reasons are compared word for word, so changing a message means changing it here. Positions
    // count from 1: "SELECT ID FROM T WHERE" has 22 characters, so its end is character 23. A bare
    // name no table has counts as a parameter, while one that two tables have is an ambiguity.
    const std::pair<const char *, const char *> cases[] = {
        {"PARAMETERS [a] Long, [b] Text (10); SELECT ID FROM T", "it takes parameters: [a], [b]"},
        {"SELECT ID FROM T WHERE ID = [Which]", "it asks for the parameter [Which]"},
        {"SELECT ID FROM T WHERE ID = ?", "it asks for a parameter (?)"},
        {"SELECT ID FROM T WHERE ID = Forms!F!C", "it reads [Forms]![F]![C], a control on a form or report"},
        {"SELECT T.Nope FROM T", "it asks for the parameter [T].[Nope] ([T] has no field [Nope])"},
        {"SELECT Name FROM T, U", "the field [Name] could be in [T] or in [U]"},
        {"SELECT x FROM Missing", "it reads [Missing], which is no table or query of the database"},
        {"SELECT ID FROM T AS A, U AS A", "it names two tables [A] in one FROM clause"},
        {"SELECT ID INTO Copy FROM T", "it makes a table (SELECT ... INTO [Copy])"},
        {"TRANSFORM Sum(Price) SELECT Name FROM T GROUP BY Name PIVOT Qty", "it is a crosstab query (TRANSFORM)"},
        {"SELECT DLookup(\"a\", \"b\") FROM T", "the function DLookup is not supported"},
        {"SELECT Left(Name) FROM T", "the function Left is given 1 argument(s)"},
        {"SELECT Sum(Sum(Price)) FROM T", "it nests the aggregate Sum in another"},
        {"SELECT Count(DISTINCT Name) FROM T", "an aggregate over DISTINCT values is not supported"},
        {"SELECT [x] + 1 AS x FROM T", "the alias [x] refers to itself"},
        {"SELECT ID FROM T UNION SELECT ID, Name FROM U", "the parts of its union have different numbers of fields"},
        {"SELECT ID FROM T UNION SELECT ID FROM U ORDER BY Name", "its union is ordered by [Name], which is none of its fields"},
        {"SELECT (SELECT ID, Name FROM U) FROM T", "a subquery that stands for a value must select one field"},
        {"SELECT ID AS A, Name AS A FROM T", "two of its output fields are named [A]"},
        {"SELECT #13/45/96# FROM T", "#13/45/96# is no date it can read"},
        {"SELECT ID FROM T IN 'other.mdb'", "it reads [T] from another database (other.mdb)"},
        {"SELECT ID FROM T WHERE", "its SQL cannot be read: an expression expected, the end found at character 23"},
        {"SELECT 'open FROM T", "its SQL cannot be read: an unterminated text at character 8"},
        {"SELECT ID FROM T; SELECT 1", "its SQL cannot be read: the end of the statement expected, \"SELECT\" found at character 19"},
    };
    for (const auto &[sql, why] : cases)
        EXPECT_EQ(reason(sql), why) << sql;
}

TEST(Translation, NestingTooDeepIsRefusedNotACrash)
{
    // Four shapes of nesting are tried, since each can deepen the recursion in its own way:
    // brackets here, then a prefix operator, a chain of additions and a chain of joins. Unlimited
    // recursion could use up the stack and end the whole test program.
    const std::string deep = "SELECT " + std::string(5000, '(') + "1" + std::string(5000, ')') + " FROM T";
    EXPECT_EQ(reason(deep), "its SQL is nested too deeply");
    std::string nots = "SELECT ID FROM T WHERE ";
    for (int i = 0; i < 5000; ++i)
        nots += "NOT ";
    EXPECT_EQ(reason(nots + "ID"), "its SQL is nested too deeply");
    std::string sum = "SELECT 1";
    // The text has no brackets, but addition groups to the left, so each further term puts the
    // tree one level deeper.
    for (int i = 0; i < 100000; ++i)
        sum += " + 1";
    EXPECT_EQ(reason(sum + " FROM T"), "its SQL is nested too deeply");
    std::string joins = "SELECT T.ID FROM T";
    // Each join takes all the joins before it as its left side. The aliases differ so that a
    // repeated name cannot be the reason for the refusal.
    for (int i = 0; i < 5000; ++i)
        joins += " INNER JOIN U AS U" + std::to_string(i) + " ON T.ID = U" + std::to_string(i) + ".ID";
    EXPECT_EQ(reason(joins), "its SQL is nested too deeply");
}

TEST(Translation, ResultFieldsAreNamedAndTypedAsAccessDoes)
{
    const accesssql::Translation t = accesssql::translate(
        "SELECT U.ID, Price * Qty, Price * 1.5, Price / 2, When + 1, When - When, Sum(Rate), Avg(Price), "
        "T.Name & T.ID AS Label, IIf(Qty > 1, Price, Null), T.*, U.Name FROM T INNER JOIN U ON T.ID = U.ID GROUP BY T.ID",
        FakeCatalog());
    // An unnamed expression is called Expr and 1000 plus its position from 0. Label stands at
    // position 8 and uses up its number, so the IIf after it is Expr1009. ID and Name come from
    // both tables and keep the table's name in front, while Price stays bare. Currency times an
    // integer remains currency, but times 1.5 or divided it becomes a double; a date plus a number
    // is a date, and the difference of two dates a number.
    const std::vector<std::pair<std::string, JetType>> expected = {
        {"U.ID", JetType::Long},       {"Expr1001", JetType::Currency}, {"Expr1002", JetType::Double},
        {"Expr1003", JetType::Double}, {"Expr1004", JetType::DateTime}, {"Expr1005", JetType::Double},
        {"Expr1006", JetType::Double}, {"Expr1007", JetType::Currency}, {"Label", JetType::Text},
        {"Expr1009", JetType::Currency}, {"T.ID", JetType::AutoLong},   {"T.Name", JetType::Text},
        {"Price", JetType::Currency},  {"When", JetType::DateTime},    {"Qty", JetType::Integer},
        {"Rate", JetType::Single},     {"U.Name", JetType::Text}};
    // Stops the test on a different count, because the loop would otherwise index past the shorter
    // list.
    ASSERT_EQ(t.columns.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(t.columns[i].name, expected[i].first) << i;
        EXPECT_EQ(t.columns[i].type, expected[i].second) << t.columns[i].name;
    }
}

// The function table drives both the translation and the registration: every Access function,
// with each number of arguments it takes, must become SQL that SQLite can run with the functions
// registered, and a count it does not take must be refused with the reason.
TEST(Translation, EveryFunctionOfTheTableTranslatesToRegisteredFunctions)
{
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    // Takes over the connection once the opening is known to have worked, so every later way out
    // of the test closes it.
    const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> db(raw, sqlite3_close_v2);
    jet::registerJetFunctions(db.get());
    // The engine registers InStr with the tables; here it need only exist.
    for (int argc : {2, 3})
        sqlite3_create_function_v2(db.get(), "InStr", argc, SQLITE_UTF8, nullptr,
                                   [](sqlite3_context *c, int, sqlite3_value **) { sqlite3_result_int(c, 0); },
                                   nullptr, nullptr, nullptr);
    // The columns are those of T in FakeCatalog. When is a keyword of SQLite and has to be quoted.
    // No rows are needed, as the statements are prepared but not run.
    ASSERT_EQ(sqlite3_exec(db.get(), "CREATE TABLE T(ID, Name, Price, \"When\", Qty, Rate)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    int named = 0;
    for (const jet::JetFunction &f : jet::jetFunctions()) {
        // An entry without an Access name cannot be written in a query, so there is nothing to
        // translate.
        if (!f.access)
            continue;
        ++named;
        // The form with a dollar sign must lead to the very same entry, hence the comparison of
        // addresses.
        EXPECT_EQ(jet::accessFunction(std::string(f.access) + "$"), &f) << f.access;
        // A negative maxArgs means no upper limit, and then a few counts above the least are
        // tried. The loop goes one past most: a function of exactly 2 arguments is called with 0,
        // 1, 2 and 3, and all but 2 must be refused.
        const int most = f.maxArgs < 0 ? f.minArgs + 2 : f.maxArgs;
        for (int n = 0; n <= most + 1; ++n) {
            std::string call = f.access + std::string("(");
            for (int i = 0; i < n; ++i)
                call += i ? ", Qty" : "Qty";
            const std::string sql = "SELECT " + call + ") FROM T";
            // Switch takes pairs of a condition and a value, so an odd count is wrong even within
            // the limits.
            const bool takes = n >= f.minArgs && (f.maxArgs < 0 || n <= f.maxArgs) &&
                               (f.form != jet::CallForm::Switch || n % 2 == 0);
            if (!takes) {
                // Any reason will do here; the wording is checked in ReasonsAQueryIsLeftOut.
                EXPECT_NE(reason(sql), "(translated)") << sql;
                continue;
            }
            const accesssql::Translation t = accesssql::translate(sql, FakeCatalog());
            sqlite3_stmt *stmt = nullptr;
            // Preparing is enough: SQLite looks up each function by name and number of arguments
            // at this point and reports one that is not registered.
            EXPECT_EQ(sqlite3_prepare_v2(db.get(), t.sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
                << sql << " -> " << t.sql << ": " << sqlite3_errmsg(db.get());
            // After a failed prepare stmt is still null, which sqlite3_finalize() accepts.
            sqlite3_finalize(stmt);
        }
    }
    // Without this an empty table, or one without Access names, would pass because the loop had
    // nothing to check.
    EXPECT_GT(named, 0);
    for (const char *name : {"Sum", "IIf", "InStr", "Year", "Now", "Format", "StDevP"})
        EXPECT_NE(jet::accessFunction(name), nullptr) << name;
    EXPECT_EQ(jet::accessFunction("cCuR"), jet::accessFunction("CCur"));
    EXPECT_EQ(jet::accessFunction("DLookup"), nullptr);
}

TEST(Translation, SourcesIncludeSubqueriesAndJoinsButNotOtherDatabases)
{
    // The comparison includes the order: sources come as they stand in the text, with those of the
    // subqueries after the outer FROM clause.
    EXPECT_EQ(accesssql::sourcesOf("SELECT a FROM (X INNER JOIN Y ON X.a = Y.a), Z WHERE a IN (SELECT b FROM W) "
                                   "AND EXISTS (SELECT * FROM V)"),
              (std::vector<std::string> {"X", "Y", "Z", "W", "V"}));
    EXPECT_TRUE(accesssql::sourcesOf("SELECT a FROM Remote IN 'c:\\x.mdb'").empty());
}

// ---- the Jet functions on SQLite -----------------------------------------------------------------

struct SqliteCloser {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};

// Every test gets a new connection in memory, so a table one test creates does not exist in the
// next.
class JetFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        db_.reset(raw);
        jet::registerJetFunctions(db_.get());
    }
    // The text of the one value `expression` gives ("NULL" for null), or "error: ...".
    std::string eval(const std::string &expression)
    {
        // The expression is put straight after SELECT, so it may bring its own FROM clause, as the
        // aggregate tests do. Values are read as SQLite's text, which shows their type: "2.0" is a
        // real number and "4" an integer. Of several rows the first counts.
        sqlite3_stmt *stmt = nullptr;
        const std::string sql = "SELECT " + expression;
        // The prefix "prepare: " keeps a wrong name or syntax in a test apart from an error a
        // function raises while it runs.
        if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            return "prepare: " + std::string(sqlite3_errmsg(db_.get()));
        std::string out;
        // The type is asked first because the text of a null is a null pointer, which a
        // std::string cannot be made from. The text is copied into out before the statement that
        // owns it is finalized.
        if (sqlite3_step(stmt) == SQLITE_ROW)
            out = sqlite3_column_type(stmt, 0) == SQLITE_NULL
                      ? "NULL"
                      : reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        else
            out = "error: " + std::string(sqlite3_errmsg(db_.get()));
        sqlite3_finalize(stmt);
        return out;
    }
    std::unique_ptr<sqlite3, SqliteCloser> db_;
};

// A date's day number for the tests: 1996-07-04 15:30 and 1995-01-01.
constexpr const char *kJuly4 = "35250.645833333336";
// Day numbers count from 1899-12-30 and the fraction is the part of the day: 15:30 is 15.5 / 24 =
// 0.6458. The ".0" makes SQLite pass a real number, not an integer.
constexpr const char *kNewYear95 = "34700.0";

TEST_F(JetFunctions, FormatOfDates)
{
    // The letter after the value tells its type: D a date, T a text, F a number, B a yes/no.
    // Minutes are nn, since mm is the month. July 4 is day 186 because 1996 is a leap year, and it
    // lies in week 27 counted from Sundays, with January 1 in week 1.
    const std::pair<std::string, std::string> cases[] = {
        {"dd/mm/yyyy", "04/07/1996"},
        {"d-mmm-yy", "4-Jul-96"},
        {"mmmm", "July"},
        {"ddd", "Thu"},
        {"q", "3"},
        {"y", "186"},
        {"ww", "27"},
        {"h:nn:ss AM/PM", "3:30:00 PM"},
        {"hh\\h nn", "15h 30"},
        {"\"Day\" d", "Day 4"},
        {"a/p", "p"},
        {"General Date", "7/4/1996 3:30:00 PM"},
        {"Medium Date", "04-Jul-96"},
        {"Short Time", "15:30"},
        {"Long Time", "3:30:00 PM"},
    };
    for (const auto &[format, text] : cases)
        EXPECT_EQ(eval("jet_format(" + std::string(kJuly4) + ", 'D', '" + format + "')"), text) << format;
    // Day 0 stands for no date, so the time is shown alone; in the next check a whole day shows no
    // time.
    EXPECT_EQ(eval("jet_format(0.5, 'D', 'General Date')"), "12:00:00 PM");
    EXPECT_EQ(eval("jet_format(" + std::string(kNewYear95) + ", 'D', 'General Date')"), "1/1/1995");
    // A text that holds a date is formatted as one; any other text is shown as it is.
    EXPECT_EQ(eval("jet_format('1995-01-31', 'T', 'mmm yyyy')"), "Jan 1995");
    EXPECT_EQ(eval("jet_format('soon', 'T', 'yyyy')"), "soon");
}

TEST_F(JetFunctions, FormatOfNumbersAndTexts)
{
    // Sections between semicolons are for positive, negative and zero values. A negative section
    // brings its own sign, so -5 gives "(5)", and a value that rounds to zero loses its minus. The
    // double 1.005 lies a little below the half and must still give 1.01: unlike jet_cur, rounding
    // here goes by the decimal digits.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"1234567.891", "#,##0.00", "1,234,567.89"},
        {"-5", "0;(0)", "(5)"},
        {"0", "0.0;-0.0;\"zero\"", "zero"},
        {"-0.004", "0.00", "0.00"},
        {"0.5", "#.##", ".5"},
        {"12345.678", "0.00E+00", "1.23E+04"},
        {"0.000123", "0.0E-0", "1.2E-4"},
        {"42", "\"No. \"000", "No. 042"},
        {"1234.5", "Fixed", "1234.50"},
        {"0.125", "Percent", "12.50%"},
        {"1.005", "0.00", "1.01"},
        {"999.996", "0.00", "1000.00"},
        {"7", "", "7"},
    };
    for (const auto &[value, format, text] : cases)
        EXPECT_EQ(eval("jet_format(" + value + ", 'F', '" + format + "')"), text) << value << " " << format;
    EXPECT_EQ(eval("jet_format('abc', 'T', '>')"), "ABC");
    // Each @ is a place for one character, filled from the right: three letters in five places get
    // two spaces in front. An exclamation mark fills from the left instead.
    EXPECT_EQ(eval("jet_format('abc', 'T', '@@@@@')"), "  abc");
    EXPECT_EQ(eval("jet_format('abc', 'T', '!@@@@@')"), "abc  ");
    EXPECT_EQ(eval("jet_format('5551234', 'T', '@@@-@@@@')"), "555-1234");
    EXPECT_EQ(eval("jet_format(0, 'B', 'True/False')"), "False");
    EXPECT_EQ(eval("jet_format(NULL, 'F', '0')"), "NULL");
}

TEST_F(JetFunctions, DatesReadFromText)
{
    const std::pair<std::string, std::string> cases[] = {
        {"7/4/96", "1996-07-04"},
        {"1996-07-04", "1996-07-04"},
        {"4-Jul-1996", "1996-07-04"},
        {"July 4, 1996", "1996-07-04"},
        {"7/4/1996 3:30 PM", "1996-07-04 15:30:00"},
        {"12:00 AM", "00:00:00"},
        {"23:59:59", "23:59:59"},
        {"2/29/1900", "none"}, // 1900 was no leap year
        {"2/29/2000", "2000-02-29"},
        {"1/1/0099", "none"},
        {"13/1/96", "none"},
        {"25:00", "none"},
        {"7/4", "none"},
    };
    for (const auto &[text, expected] : cases) {
        double chrono = 0;
        // chrono counts only when the result is true, so a failed parse is compared as "none"
        // without formatting.
        const bool ok = jet::parseDateText(text, chrono);
        // The length of the expected text tells what was given: 8 characters are a time, shown on
        // day 0, and 10 are a date, shown at midnight. std::to_string() keeps six decimals of a
        // day, an error of up to 0.04 seconds, so the formatting has to round to the nearest
        // second for 15:30:00 to come back.
        EXPECT_EQ(ok ? eval("jet_format(" + std::to_string(chrono) + ", 'D', 'yyyy-mm-dd hh:nn:ss')") : "none",
                  expected == "none" ? "none"
                  : expected.size() == 8 ? "1899-12-30 " + expected
                  : expected.size() == 10 ? expected + " 00:00:00"
                                          : expected)
            << text;
    }
}

TEST_F(JetFunctions, DateArithmetic)
{
    // The next year has no February 29, so the day is cut to the last of the month and does not
    // run over into March.
    EXPECT_EQ(eval("jet_format(jet_dateadd('yyyy', 1, '2/29/96', 'T'), 'D', 'yyyy-mm-dd')"), "1997-02-28");
    EXPECT_EQ(eval("jet_format(jet_dateadd('q', -1, '3/31/96', 'T'), 'D', 'yyyy-mm-dd')"), "1995-12-31");
    EXPECT_EQ(eval("jet_format(jet_dateadd('h', 36, '1/1/96', 'T'), 'D', 'yyyy-mm-dd hh:nn')"), "1996-01-02 12:00");
    // Differences count the boundaries crossed, not the time gone by: one day apart is a year here
    // and a month in the next check.
    EXPECT_EQ(eval("jet_datediff('yyyy', '12/31/95', 'T', '1/1/96', 'T')"), "1");
    EXPECT_EQ(eval("jet_datediff('m', '1/31/96', 'T', '2/1/96', 'T')"), "1");
    EXPECT_EQ(eval("jet_datediff('ww', '1/6/96', 'T', '1/7/96', 'T')"), "1"); // Saturday to Sunday
    // Unlike "ww", which counts the Sundays passed, "w" counts whole spans of seven days, and one
    // day is none.
    EXPECT_EQ(eval("jet_datediff('w', '1/6/96', 'T', '1/7/96', 'T')"), "0");
    EXPECT_EQ(eval("jet_datediff('n', '1/1/96 10:00', 'T', '1/1/96 9:30', 'T')"), "-30");
    // Weeks of the year by the first day of the week and the rule for week 1.
    EXPECT_EQ(eval("jet_datepart('ww', '1/1/99', 'T', 1, 1)"), "1");  // a Friday
    // The fourth argument is the first day of the week, here Monday, and the fifth the rule for
    // week 1, here the first week with at least four days in the year. The week from December 28
    // has three days in 1999, so January 1 still belongs to week 53 of 1998.
    EXPECT_EQ(eval("jet_datepart('ww', '1/1/99', 'T', 2, 2)"), "53"); // week 1 starts on Monday the 4th
    EXPECT_EQ(eval("jet_datepart('ww', '1/4/99', 'T', 2, 2)"), "1");
    EXPECT_EQ(eval("jet_datepart('ww', '1/3/99', 'T', 1, 3)"), "1");  // the first full week starts on Sunday the 3rd
    EXPECT_EQ(eval("jet_datepart('x', '1/3/99', 'T')"), "error: Invalid procedure call: \"x\" is no date interval.");
    EXPECT_EQ(eval("jet_datepart('d', 'soon', 'T')"), "error: Type mismatch: \"soon\" is not a date.");
    // A year past what a date can hold is out of range, not a year of the calendar's wrapping.
    EXPECT_EQ(eval("jet_dateserial(40000, 1, 1)"), "error: The date is out of range.");
    // Month 13 runs over into January 10000, so the range has to be checked after the months are
    // carried.
    EXPECT_EQ(eval("jet_dateserial(9999, 12 + 1, 1)"), "error: The date is out of range.");
    // 95 is read as 1995, month 14 runs on to February 1996, and day 0 is the day before its
    // first: January 31.
    EXPECT_EQ(eval("jet_format(jet_dateserial(95, 14, 0), 'D', 'yyyy-mm-dd')"), "1996-01-31");
    // A number given for a date is Jet's day number: -1.25 is 1899-12-29 06:00.
    EXPECT_EQ(eval("jet_format(jet_cdate(-1.25, 'F'), 'D', 'yyyy-mm-dd hh:nn')"), "1899-12-29 06:00");
}

TEST_F(JetFunctions, ConversionsRoundAndCheckRanges)
{
    EXPECT_EQ(eval("jet_cur(2.00005)"), "2.0"); // 2.00005 is a little below the half in binary
    EXPECT_EQ(eval("jet_cur('12.34567')"), "12.3457");
    // Currency is a 64-bit count of ten-thousandths, so it ends a little above 922 trillion.
    EXPECT_EQ(eval("jet_cur(1e16)"), "error: Overflow: the amount is too large for currency.");
    EXPECT_EQ(eval("jet_cint(32767.4)"), "32767");
    // The range is checked after rounding: 32767.4 goes down and fits, while 32767.5 goes to
    // 32768, one more than 16 bits with a sign can hold.
    EXPECT_EQ(eval("jet_cint(32767.5)"), "error: Overflow: 32767.5 is out of range.");
    EXPECT_EQ(eval("jet_cbyte(-1)"), "error: Overflow: -1 is out of range.");
    EXPECT_EQ(eval("jet_clng('x')"), "error: Type mismatch: \"x\" is not a number.");
    EXPECT_EQ(eval("jet_cbool('True')"), "-1");
    // 0.1 is cut to single precision and widened again, so the error of the single shows up in the
    // digits of the double.
    EXPECT_EQ(eval("jet_sng(0.1)"), "0.100000001490116");
    // 0.125 and 0.375 are exact in binary, so both are true halves: one goes down to 0.12 and the
    // other up to 0.38.
    EXPECT_EQ(eval("jet_round(0.125, 2)"), "0.12"); // halves to even
    EXPECT_EQ(eval("jet_round(0.375, 2)"), "0.38");
    EXPECT_EQ(eval("jet_round(-2.5)"), "-2.0");
    EXPECT_EQ(eval("jet_intdiv(7.5, 2)"), "4"); // 7.5 rounds to 8 first
    // The remainder takes the sign of the first operand, so it is -1 and not 2.
    EXPECT_EQ(eval("jet_mod(-7, 3)"), "-1");
    EXPECT_EQ(eval("jet_div(1, 0)"), "NULL");
    // Blanks are skipped even between digits, and reading stops at the first character that is no
    // part of a number.
    EXPECT_EQ(eval("jet_val(' 12 34.5abc')"), "1234.5");
    EXPECT_EQ(eval("jet_text(35250.0, 'D')"), "1996-07-04");
    EXPECT_EQ(eval("jet_text(35250, 'D')"), "1996-07-04"); // a whole date SQLite keeps as an integer
    EXPECT_EQ(eval("jet_text(-1, 'B')"), "True");
    // Marked as a single, the value is shown with the few digits a single holds, not with those of
    // the check of jet_sng above.
    EXPECT_EQ(eval("jet_text(0.1, 'S')"), "0.1");
    EXPECT_EQ(eval("jet_concat(NULL, NULL)"), "NULL");
    // Nulls count as empty text as long as one part is not null; the check before has nothing but
    // nulls and stays null.
    EXPECT_EQ(eval("jet_concat(NULL, 'a', NULL, 'b')"), "ab");
}

// CCur rounded the double product v * 10000, which can land on a half the exact value is not:
// 394.875 / 100 is the double 3.94874999999999980..., whose product rounds up to 39487.5 and
// went to the even 3.9488. The exact value decides; only a true half goes to the even side.
TEST_F(JetFunctions, CurrencyRoundsTheExactValueOfTheDoubleNotItsRoundedProduct)
{
    // The even side can lie up or down: 0.03125 is 312.5 ten-thousandths and goes down to 312,
    // 0.09375 is 937.5 and goes up to 938. Negative amounts mirror the positive ones.
    const std::pair<const char *, const char *> cases[] = {
        {"394.875 / 100", "3.9487"},   // just below the half (Northwind's order 10284, product 27)
        {"-394.875 / 100", "-3.9487"},
        {"1133.825 / 100", "11.3383"}, // just above it (order 10351, product 44)
        {"0.03125", "0.0312"},         // 312.5 ten-thousandths exactly: a true half, to the even side
        {"0.09375", "0.0938"},
        {"-0.03125", "-0.0312"},
        {"2.00005", "2.0"},            // no half at all: below it in binary
    };
    for (const auto &[value, rounded] : cases)
        EXPECT_EQ(eval(std::string("jet_cur(") + value + ")"), rounded) << value;
}

TEST_F(JetFunctions, TextsByCharactersNotBytes)
{
    // The three letters take two bytes each, so the two asked for are four bytes. Cutting by bytes
    // would give one letter here and could split a letter elsewhere.
    EXPECT_EQ(eval("jet_left('\xc3\xa4\xc3\xb6\xc3\xbc', 2)"), "\xc3\xa4\xc3\xb6");
    EXPECT_EQ(eval("jet_right('\xc3\xa4\xc3\xb6\xc3\xbc', 1)"), "\xc3\xbc");
    EXPECT_EQ(eval("jet_mid('\xc3\xa4\xc3\xb6\xc3\xbc', 2, 1)"), "\xc3\xb6");
    // A start past the end gives an empty text, while a start below 1 is an error.
    EXPECT_EQ(eval("jet_mid('abc', 5)"), "");
    EXPECT_EQ(eval("jet_mid('abc', 0)"), "error: Invalid procedure call: Mid starts at 1.");
    EXPECT_EQ(eval("jet_left('abc', -1)"), "error: Invalid procedure call: a length below 0.");
    EXPECT_EQ(eval("jet_len('\xe6\x97\xa5\xe6\x9c\xac')"), "2");
    EXPECT_EQ(eval("jet_replace('a-b-c', '-', '+')"), "a+b+c");
    // Only the first character of the text is repeated.
    EXPECT_EQ(eval("jet_string(3, 'xy')"), "xxx");
    EXPECT_EQ(eval("jet_strcomp('abc', 'ABC')"), "0");
    // Code 233 becomes two bytes of UTF-8, and jet_asc must turn them back into the one code.
    EXPECT_EQ(eval("jet_chr(233)"), "\xc3\xa9");
    EXPECT_EQ(eval("jet_asc('\xc3\xa9')"), "233");
}

TEST_F(JetFunctions, LikePatterns)
{
    // A pattern has to cover the whole text, so "ab" does not match "abc". Brackets take the
    // special meaning from *, ? and #, and a hyphen at the end of a list stands for itself. Case
    // is ignored beyond ASCII too. "*X*X*" needs the first star to stop at an early X so that a
    // second one is left.
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"abc", "*", "1"},         {"", "*", "1"},           {"", "?", "0"},          {"abc", "a*c", "1"},
        {"abc", "*b", "0"},        {"a*b", "a[*]b", "1"},    {"a?b", "a[?]b", "1"},   {"a#b", "a[#]b", "1"},
        {"b", "[!a]", "1"},        {"-", "[a-]", "1"},       {"ÄBC", "äb*", "1"},     {"aXbXc", "*X*X*", "1"},
        {"abc", "[a-b]*", "1"},    {"123", "###", "1"},      {"12a", "###", "0"},     {"abc", "ab", "0"},
    };
    for (const auto &[text, pattern, match] : cases)
        EXPECT_EQ(eval(std::string("jet_like('") + text + "', '" + pattern + "')"), match) << text << " " << pattern;
    EXPECT_EQ(eval("jet_like(NULL, 'a')"), "NULL");
    EXPECT_EQ(eval("jet_like('a', '[ab')"), "error: Invalid pattern string: a \"[\" is not closed.");
}

TEST_F(JetFunctions, AggregatesFirstLastAndSpread)
{
    // The eight numbers have the sum 40 and the mean 5. Their squared distances add up to 32, so
    // the variance is 32 / 8 = 4 and the deviation 2. Counting the null as a ninth value would
    // change both.
    ASSERT_EQ(sqlite3_exec(db_.get(), "CREATE TABLE v(x); INSERT INTO v VALUES (NULL), (2), (4), (4), (4), (5), (5), (7), (9);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(eval("jet_first(x) FROM v"), "NULL"); // the first row's value, null or not
    EXPECT_EQ(eval("jet_last(x) FROM v"), "9");
    EXPECT_EQ(eval("jet_stdevp(x) FROM v"), "2.0");
    EXPECT_EQ(eval("jet_varp(x) FROM v"), "4.0");
    EXPECT_EQ(eval("jet_stdev(x) FROM v WHERE x = 9"), "NULL"); // a sample of one has no spread
    // An aggregate without GROUP BY gives one row even when no row was read, so the functions must
    // give null without having seen a value.
    EXPECT_EQ(eval("jet_first(x) FROM v WHERE 0"), "NULL");
}

} // namespace
