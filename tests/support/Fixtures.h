// Small databases for the window tests, written with the project's Jet 4 and ACE writer.
#pragma once

#include "tools/jetwriter/JetWriter.h"

#include <string>
#include <vector>

namespace fixtures {

struct NumberedTable {
    std::string name;
    int rows;
};

// Tables of numbered records: ID (auto-increment), Name ("Name 1", "Name 2", ...), Amount (the
// record's number times 10, as a long integer), Note (a text, null on every third record).
// An ACE file with a password needs an Office encryption. Returns path.
std::string numberedTables(const std::string &path, const std::vector<NumberedTable> &tables,
                           const std::string &password = {}, jetwriter::Format format = jetwriter::Format::Jet4,
                           jetwriter::Encryption encryption = jetwriter::Encryption::None);

// A database with only the system tables.
std::string noTables(const std::string &path);

// One table "Pictures" with a long ID, a text Caption and an OLE field Photo, three records.
std::string withPictures(const std::string &path);

// One table "Notes" with a long ID and a memo Body whose values hold line breaks of each kind:
// "one\r\ntwo", "plain", "a\rb\nc".
std::string withLineBreaks(const std::string &path);

// An ACE 12 file with one table "Documents": ID (long), Title (text) and Files (attachments):
// record 1 holds `files`, record 2 none, record 3 "other.txt" ("other").
std::string withAttachments(const std::string &path, const std::vector<jetwriter::Attachment> &files);
// Tables "A" (3 numbered records) and "Numbers" (600, over several data pages), then one of
// Numbers' data pages - not its first - overwritten with 0xFF: the damage that lost rows without a
// word. Returns path; *page is the page overwritten.
std::string withOverwrittenPage(const std::string &path, int *page = nullptr);

// The error a read of that file ends with: the page named, and the table.
std::string overwrittenPageError(int page);

} // namespace fixtures
