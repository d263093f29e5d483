// JetFunctions: the functions of Access SQL with Jet's meaning, registered on SQLite for the
// translated statements of saved queries (AccessSql). All are named jet_*.
//
// Values arrive as the engine stores them (dates as chronological day numbers, see JetValue.h;
// yes/no as -1/0; currency as a real). Where the meaning depends on a value's Jet type (the text
// form of a date, Year() of a number), the translator passes the type as a one-letter code:
//   B yes/no, Y byte, I integer, L long, C currency, S single, F double, D date/time,
//   T text, O binary, G replication id, N decimal, V not known, 0 null.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace DatabaseAccess::jet {

// Registers every jet_* function on db; throws EDatabaseError when SQLite refuses one.
void registerJetFunctions(sqlite3 *db);

// A date as Access writes it in #...# and CDate reads it ("1/31/95", "1995-01-31",
// "31-Jan-1995 10:30 PM", "10:30:15"), to the engine's chronological day number. False when the
// text is no date. Two-digit years 30-99 are 1930-1999, 00-29 are 2000-2029, as in Access.
bool parseDateText(std::string_view text, double &chrono);

// Jet's currency rounding: the exact value of the double to four decimals, halves to the even
// neighbour (as CCur rounds).
double roundCurrency(double value);

// VBA's Format() for a value of the given type code (empty when the value is null).
std::string formatValue(sqlite3_value *value, char type, std::string_view format);

} // namespace DatabaseAccess::jet
