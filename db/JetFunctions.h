// JetFunctions: the functions of Access SQL with Jet's meaning, in one table (kFunctions, in
// JetFunctions.cpp) that the translation of saved queries (AccessSql) and the registration on
// SQLite both walk: an Access function's name, the SQLite function it becomes, the number of its
// arguments and how each is passed, its result's type and its implementation are said once.
// The SQLite functions of the engine's own are named jet_*.
//
// Values arrive as the engine stores them (dates as chronological day numbers, see JetCalendar.h;
// yes/no as -1/0; currency as a real). Where the meaning depends on a value's Jet type (the text
// form of a date, Year() of a number), the translator passes the type's code after the value (the
// codes are JetTypes.h's).
#pragma once

#include "db/JetTypes.h"

#include <sqlite3.h>

#include <span>
#include <string>
#include <string_view>

namespace DatabaseAccess::jet {

// How a call is written in SQLite's SQL.
enum class CallForm : std::uint8_t {
    Call,      // the SQLite function over the arguments, passed as `args` says
    Aggregate, // an aggregate of one argument
    // Written out by the translator: IIf and Switch as CASE, Nz as coalesce, IsNull as IS NULL,
    // CVar as its argument, CStr as its text form, Str with its sign's blank, InStr with or
    // without its start.
    IIf,
    Switch,
    Nz,
    IsNull,
    CVar,
    CStr,
    Str,
    InStr,
};

// What decides the type of a call's result.
enum class ResultOf : std::uint8_t {
    Named,       // the row's `result`
    FirstNumber, // the first argument's type taken as a number (Abs, Int, Round)
    First,       // the first argument's type (Min, Max, First, Last)
    Sum,         // a whole-number type's sum is a Long, currency's currency, a date's a date
    Average,     // currency's average is currency, a date's a date
    Unified,     // the type that holds each value it may give (IIf, Switch, Nz)
};

using ScalarFunction = void (*)(sqlite3_context *, int, sqlite3_value **);
using FinalFunction = void (*)(sqlite3_context *);

struct JetFunction {
    const char *access;   // its name in Access SQL; null for a function of an operator's own
    const char *sqlite;   // the SQLite function it becomes; null when it is written out
    int minArgs, maxArgs; // in Access SQL; maxArgs -1: any number
    // How each argument is passed, a letter for each: v its value, t its text form, d its value
    // and its type's code, c its value compared as its type compares (text as Jet orders it),
    // * its value or * itself (Count(*)), - not at all. The last letter serves any further ones.
    const char *args;
    const char *lead;     // written before the arguments: "'yyyy'" makes Year a DatePart
    ResultOf resultOf;
    JetType result;       // when resultOf is Named
    CallForm form;
    ScalarFunction scalar; // null: SQLite's own (abs, sum), or the engine's with the tables (InStr)
    ScalarFunction step;   // an aggregate's
    FinalFunction final;
    bool deterministic;    // false: Now, which SQLite must call again for each statement
    // The call in plain SQLite's own functions, for a copy read without the engine: $1, $2... stand
    // for the arguments' SQL, and "|" separates the forms for different numbers of arguments (the
    // one whose highest $n is the number given serves). Null: plain SQLite cannot say it.
    const char *plain = nullptr;
};

// The function of that Access name (compared without regard to case, a final "$" dropped), or
// null when Access SQL has none the engine knows.
const JetFunction *accessFunction(std::string_view name);
// The whole table.
std::span<const JetFunction> jetFunctions();

// Registers every jet_* function of the table on db; throws EDatabaseError when SQLite refuses one.
void registerJetFunctions(sqlite3 *db);

// A date as Access writes it in #...# and CDate reads it ("1/31/95", "1995-01-31",
// "31-Jan-1995 10:30 PM", "10:30:15"), to the engine's chronological day number. False when the
// text is no date. Two-digit years 30-99 are 1930-1999, 00-29 are 2000-2029, as in Access.
bool parseDateText(std::string_view text, double &chrono);

// Jet's currency rounding: the exact value of the double to four decimals, halves to the even
// neighbour (as CCur rounds).
double roundCurrency(double value);

// VBA's Format() for a value of the type with that code (empty when the value is null).
std::string formatValue(sqlite3_value *value, char type, std::string_view format);

} // namespace DatabaseAccess::jet
