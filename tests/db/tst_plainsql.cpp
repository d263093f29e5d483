// Saved queries translated for a plain SQLite (the SQLite copy's views): each Access function
// and operator in SQLite's own terms, run on a bare SQLite that holds a table in the copy's
// forms (dates as ISO text, yes as 1), and the constructs plain SQLite cannot say refused with
// a reason.
#include "db/AccessSql.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>

using namespace DatabaseAccess;
using accesssql::Column;
using accesssql::JetType;

namespace {

// The column types given here steer the translation, because the table in Bare can't supply them:
// there price has no declared type and active is a plain INTEGER. Only this list says that one is
// currency and the other a yes/no, which is why '' & [active] has to give True rather than 1. The
// names must stay in step with the CREATE TABLE in Bare.
struct OneTable : accesssql::Catalog {
    std::vector<Column> columns {{"id", JetType::Long},     {"name", JetType::Text},   {"born", JetType::DateTime},
                                 {"price", JetType::Currency}, {"active", JetType::Boolean}, {"nick", JetType::Text}};
    // The pointer returned points into this object, so the catalog has to outlive its use. For a
    // name other than the two spellings of T the result is null and canonical is left as it was.
    const std::vector<Column> *find(const std::string &name, std::string &canonical) const override
    {
        if (name != "T" && name != "t")
            return nullptr;
        canonical = "T";
        return &columns;
    }
};

struct Bare {
    sqlite3 *db = nullptr;
    Bare()
    {
        sqlite3_open(":memory:", &db);
        // Each row is there for its edge cases: row 1 has a null nick, a date before 1900 and a
        // time of exactly midnight, while row 2 has a time that must be kept and a price with four
        // decimals.
        sqlite3_exec(db,
                     "CREATE TABLE T (id INTEGER, name TEXT, born DATETIME, price, active INTEGER, nick TEXT);"
                     "INSERT INTO T VALUES (1, 'Ann', '1890-03-04 00:00:00', 2.5, 1, NULL);"
                     "INSERT INTO T VALUES (2, 'bob', '1999-12-31 23:59:58', 0.0013, 0, 'B');",
                     nullptr, nullptr, nullptr);
    }
    ~Bare() { sqlite3_close(db); }
    // The first column of each row, as text ("NULL" for null).
    std::string run(const std::string &sql) const
    {
        sqlite3_stmt *s = nullptr;
        // A statement that doesn't compile comes back as text instead of throwing, so the
        // comparison in the test fails and shows SQLite's own message. No statement exists then,
        // so there is nothing to finalize.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            return std::string("error: ") + sqlite3_errmsg(db);
        std::string out;
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
            // SQLite's text pointer holds only until the next step, so it is copied into a string
            // at once.
            out += (out.empty() ? "" : "|") + std::string(t ? t : "NULL");
        }
        // This has to come before the destructor's sqlite3_close, which refuses to close a
        // connection that still has statements open.
        sqlite3_finalize(s);
        return out;
    }
};

TEST(PlainSql, FunctionsAndOperatorsInSqlitesOwnTerms)
{
    const struct {
        const char *name;
        const char *expression;
        const char *rows; // over rows 1 and 2
    } cases[] = {
        {"iif_as_case", "IIf([price] > 1, 'dear', 'cheap')", "dear|cheap"},
        {"nz_as_coalesce", "Nz([nick], 'none')", "none|B"},
        {"concat_treats_null_as_empty", "[name] & '-' & [nick]", "Ann-|bob-B"},
        {"true_is_the_copys_1", "IIf([active] = True, 'yes', 'no')", "yes|no"},
        {"year_of_a_date_before_1900", "Year([born])", "1890|1999"},
        {"month_and_day", "Month([born]) * 100 + Day([born])", "304|1231"},
        {"date_literal_compares_with_iso_text", "IIf([born] < #1/1/1900#, 'old', 'new')", "old|new"},
        {"date_as_text_drops_midnight", "'on ' & [born]", "on 1890-03-04|on 1999-12-31 23:59:58"},
        {"like_with_access_wildcards", "IIf([name] Like 'a*', 1, 0)", "1|0"},
        {"like_single_character", "IIf([name] Like '?ob', 1, 0)", "0|1"},
        {"left_mid_len_ucase", "UCase(Left([name], 2)) & Mid([name], 2) & Len([name])", "ANnn3|BOob3"},
        {"currency_rounds_halves_to_even", "CCur([price] / 1000)", "0.0025|0.0"},
        {"division_is_real", "[id] / 4", "0.25|0.5"},
        {"integer_division_and_mod", "([id] + 5) \\ 2 & ',' & ([id] + 5) Mod 4", "3,2|3,3"},
        {"boolean_as_text", "'' & [active]", "True|False"},
        {"instr_ignores_case", "InStr([name], 'B')", "0|1"},
        {"int_of_negative", "Int(-[price])", "-3|-1"},
    };
    const OneTable catalog;
    const Bare bare;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without ORDER BY id SQLite would be free to return the rows in another order, and the
        // expected texts list row 1 first.
        const std::string access = std::string("SELECT ") + c.expression + " AS x FROM T ORDER BY id";
        const accesssql::Translation t = accesssql::translate(access, catalog, accesssql::Dialect::PlainSqlite);
        EXPECT_EQ(t.sql.find("jet_"), std::string::npos) << t.sql;
        EXPECT_EQ(t.sql.find("JETTEXT"), std::string::npos) << t.sql;
        EXPECT_EQ(bare.run(t.sql), c.rows) << t.sql;
    }
}

TEST(PlainSql, WhatPlainSqliteCannotSayIsRefusedWithItsReason)
{
    // Several of these sit just beyond a form the test above accepts: InStr translates with two
    // arguments but not with a start position, and Like translates with the literal 'a*' but not
    // with '#*' or a pattern taken from a column.
    const struct {
        const char *name;
        const char *expression;
        const char *reason;
    } cases[] = {
        {"format", "Format([born], 'yyyy')", "plain SQLite has no form of the function Format"},
        {"date_arithmetic", "[born] + 1", "plain SQLite cannot compute with dates as Access does"},
        {"power", "[id] ^ 2", "plain SQLite has no power operator"},
        {"like_pattern_not_written", "IIf([name] Like [nick], 1, 0)", "plain SQLite cannot match Like against a pattern"},
        {"like_digit_wildcard", "IIf([name] Like '#*', 1, 0)", "plain SQLite's LIKE has no form of the pattern"},
        {"mid_is_fine_but_dateadd_is_not", "DateAdd('d', 1, [born])", "plain SQLite has no form of the function DateAdd"},
        {"instr_with_start", "InStr(2, [name], 'b')", "plain SQLite's instr has no start position"},
    };
    const OneTable catalog;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string access = std::string("SELECT ") + c.expression + " AS x FROM T";
        try {
            accesssql::translate(access, catalog, accesssql::Dialect::PlainSqlite);
            // Reached only if translate returned. It records a failure without leaving the loop,
            // so the remaining cases still run. An exception other than Unsupported isn't caught
            // here and ends the test.
            ADD_FAILURE() << "translated";
        } catch (const accesssql::Unsupported &e) {
            // The reason needs to be only a part of the message, so the translator may add words
            // around it.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        // The engine itself runs each of them.
        EXPECT_NO_THROW(accesssql::translate(access, catalog));
    }
}

TEST(PlainSql, AggregatesOfCurrencyAndTextOrder)
{
    const OneTable catalog;
    const Bare bare;
    const accesssql::Translation sum =
        accesssql::translate("SELECT Sum([price]) AS s FROM T", catalog, accesssql::Dialect::PlainSqlite);
    // 2.5 + 0.0013, with all four decimals of the currency kept in the sum.
    EXPECT_EQ(bare.run(sum.sql), "2.5013");
    // Texts order without regard to case, as Jet orders them.
    const accesssql::Translation ordered =
        accesssql::translate("SELECT [name] FROM T ORDER BY [name] DESC", catalog, accesssql::Dialect::PlainSqlite);
    EXPECT_EQ(bare.run(ordered.sql), "bob|Ann");
    EXPECT_THROW(accesssql::translate("SELECT First([name]) AS f FROM T", catalog, accesssql::Dialect::PlainSqlite),
                 accesssql::Unsupported);
}

} // namespace
