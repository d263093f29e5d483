// The values of the shared ACE files (../shared/testdata/*.accdb) that mdb-export does not read
// right, established from each file itself: its README, Access's own text of a value in another
// field of the record, a calculated field's expression (its Expression property) computed from
// the record's ordinary fields, or the stored bytes read by hand. The engine's test (tst_shared)
// and the export's (tst_export_command) check what they read against these.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace acefacts {

// The fields mdb-export gets wrong, of a table of a file ("ace14-calc.accdb", "Table1"): a
// complex field's key, a calculated field's wrapper bytes, nothing for large numbers and
// extended dates, "??" for a character outside the Basic Multilingual Plane, dates before 1900.
const std::set<std::string> &peerWrongFields(const std::string &file, const std::string &table);

// One record as the program shows it, by field name. Returns what differs from the established
// values, one message each; empty when all agree (or the table has no such fields).
std::vector<std::string> checkRecord(const std::string &file, const std::string &table,
                                     const std::map<std::string, std::string> &record);

} // namespace acefacts
