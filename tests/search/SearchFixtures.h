// The databases the search tests run on, written with the project's Jet 4 writer.
#pragma once

#include <string>

namespace searchfixtures {

// Tables, in the order the engine lists them:
//   Alpha (ID auto-increment, Name, City, Notes memo, Photo OLE, Amount long), four rows;
//   Beta  (Code, Place, Rank integer) without an auto-increment field, Code "K1" twice;
//   Gamma (ID auto-increment, Word) with line breaks in its values;
//   Wide  (ID auto-increment, C1 ... C10, Nothing): one record of 12 fields, Nothing null.
// "rome" is in Alpha's City (rows 1 and 3) and Notes (rows 1 and 4), in Beta's Place (the second
// and the fourth row) and in Alpha's Photo bytes, which never count.
std::string searchDatabase(const std::string &path);

// Tables One and Two, for a database opened after another.
std::string otherDatabase(const std::string &path);

// Tables A_First (a hit), B_Broken (a hit in Name in its first row; in its 252nd row, past the
// first page of a table window, a memo in Notes whose data page is damaged) and C_Third (a hit
// that is never reached).
std::string damagedDatabase(const std::string &path);

// Tables "Ärger" (ID auto-increment, Word "Rome") and "Arger" (ID auto-increment, Word "rome
// too"): names that differ only by an accent, and whose letter case ASCII rules cannot fold.
std::string namesDatabase(const std::string &path);

// searchDatabase's tables behind a database password.
std::string passwordDatabase(const std::string &path, const std::string &password);

} // namespace searchfixtures
