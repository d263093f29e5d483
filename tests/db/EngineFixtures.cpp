/*
 * Builds the databases the engine tests read, each written on first request and found again by its
 * path. A call such as typesDb() hands a file name and a write function to once(), which runs the
 * writer into the scratch folder and remembers the path; encryptedDb() and numbersDb() keep maps
 * of their own because their files depend on an argument. A write function creates a Database,
 * adds tables, then rows, and calls finish() last. The remaining helpers open, copy and read such
 * files, and runInChild() forks so that a crash or hang reaches the test as a result.
 */
#include "tests/db/EngineFixtures.h"

#include "db/JetSchema.h"
#include "tests/support/TestPaths.h"
#include "tools/jetwriter/JetWriter.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace jetwriter;

namespace enginetest {

namespace {

// Writes each fixture once per process.
std::string once(const std::string &name, void (*write)(const std::string &))
{
    // Keyed by the file name alone, so two writers must not share a name: the second would get the
    // first one's file. There is no lock, so the fixtures are to be requested from one thread.
    static std::map<std::string, std::string> made;
    auto it = made.find(name);
    if (it != made.end())
        return it->second;
    const std::string path = testpaths::scratchDir() + "/" + name;
    write(path);
    // The path is recorded after write() has returned. If the writer throws, nothing is remembered
    // and the next call writes the file again.
    return made[name] = path;
}

// Each row starts with a null Value() for the ID, which the writer numbers itself, so the order of
// the addRow() calls decides the IDs.
void writeTypes(const std::string &path)
{
    Database db(path);
    // The order of the fields here is the order in which every addRow() below must give its
    // thirteen values.
    const int t = db.addTable("Types", {{"ID", Type::AutoLong},
                                        {"Flag", Type::Boolean},
                                        {"Small", Type::Byte},
                                        {"Int", Type::Integer},
                                        {"Big", Type::Long},
                                        {"Sng", Type::Single},
                                        {"Dbl", Type::Double},
                                        {"Money", Type::Currency},
                                        {"When", Type::DateTime},
                                        {"Name", Type::Text, 100},
                                        {"Notes", Type::Memo},
                                        {"Pic", Type::Ole},
                                        {"Raw", Type::Binary, 16}});
    const std::string longMemo = [] {
        std::string s;
        // The size is tested before a line is added, so the memo ends on a whole line a little
        // past 100000 bytes. The three umlauts take two bytes each: the first line is 11
        // characters but 14 bytes.
        for (int i = 0; s.size() < 100000; ++i)
            s += "line " + std::to_string(i) + " \xc3\xa4\xc3\xb6\xc3\xbc\n";
        return s;
    }();
    // 1: ordinary values.
    db.addRow(t, {Value(), true, std::int64_t(200), std::int64_t(-1234), std::int64_t(2000000000), 3.25,
                  0.1, Currency {123456}, dateTime(1998, 7, 14, 13, 45, 30), std::string("Hello"),
                  std::string("short memo"), Bytes(5000, 7), Bytes {1, 2, 3, 4}});
    // 2: nulls everywhere a null can be.
    db.addRow(t, {Value(), false, Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(), Value(),
                  Value(), Value()});
    // 3: before 1900, negative money, text beyond Latin-1, a memo far past one page.
    db.addRow(t, {Value(), false, std::int64_t(0), std::int64_t(-32768), std::int64_t(-2147483647 - 1), -1.5e-7,
                  1e300, Currency {-50}, dateTime(1800, 1, 1, 6, 0, 0),
                  std::string("\xc3\x84rger \xce\xa9mega \xe6\x97\xa5\xe6\x9c\xac"), longMemo, Bytes(1, 0),
                  Bytes {}});
    // 4: a time without a date, and a date after 2100.
    db.addRow(t, {Value(), true, std::int64_t(1), std::int64_t(1), std::int64_t(1), 1.0, 2.5, Currency {0},
                  DateTime {0.5}, std::string(""), std::string(""), Value(), Value()});
    // Row 5 has the date after 2100, at the last second of its day.
    db.addRow(t, {Value(), true, std::int64_t(2), std::int64_t(2), std::int64_t(2), 2.0, -2.5,
                  Currency {922337203685477LL}, dateTime(2150, 6, 30, 23, 59, 59), std::string("x"),
                  Value(), Value(), Value()});
    // 6: midnight, and a day before 1899-12-30 at noon.
    db.addRow(t, {Value(), false, std::int64_t(3), std::int64_t(3), std::int64_t(3), 3.0, 3.0, Currency {10000},
                  dateTime(2000, 2, 29), std::string("y"), Value(), Value(), Value()});
    // A day number before the epoch has a negative whole part, but its fraction still counts
    // forward in the day: this date is -1.5, one day back from 1899-12-30 and then half a day on.
    db.addRow(t, {Value(), false, std::int64_t(4), std::int64_t(4), std::int64_t(4), 4.0, 4.0, Currency {10001},
                  dateTime(1899, 12, 29, 12, 0, 0), std::string("z"), Value(), Value(), Value()});
    db.finish();
}

// Gives each word a memo derived from it, so that a row read in any order can be checked against
// itself. The twelve words get the IDs 1 to 12 and the row of nulls 13.
void writeTexts(const std::string &path)
{
    Database db(path);
    const int t = db.addTable("Texts", {{"ID", Type::AutoLong}, {"Word", Type::Text, 100}, {"Memo", Type::Memo}});
    for (const std::string &w : textWords())
        db.addRow(t, {Value(), w, std::string("memo of ") + w});
    db.addRow(t, {Value(), Value(), Value()}); // a null sorts first ascending, last descending
    // A closing bracket, a space and double quotes in the names: SQL that quotes them must double
    // the bracket or the quote, or the name ends too early.
    const int odd = db.addTable("Odd]Name \"q\"", {{"Fi]eld", Type::Text, 20}, {"N", Type::Long}});
    db.addRow(odd, {std::string("v1"), std::int64_t(1)});
    db.addRow(odd, {std::string("v2"), std::int64_t(2)});
    db.finish();
}

void writePassword(const std::string &path)
{
    // The password travels in the options given to the constructor, so it is known before the
    // first table is added.
    Options options;
    options.password = kPassword;
    Database db(path, options);
    const int t = db.addTable("Secret", {{"ID", Type::AutoLong}, {"Data", Type::Text, 20}});
    for (const char *s : {"one", "two", "three"})
        db.addRow(t, {Value(), std::string(s)});
    db.finish();
}

// An ACE 17 file with a field of every kind ACE adds (see aceDb()).
void writeAce(const std::string &path)
{
    Options options;
    options.format = Format::Ace17;
    // A constant creation date keeps this input the same from run to run.
    options.created = dateTime(2024, 3, 1);
    Database db(path, options);
    // Each row gives fourteen values in the order of aceColumns(). The values of calculated fields
    // are worked out by hand and count on the IDs 1 to 4: row 3 has the label "3!" and 300 times
    // "m". Moving a row, or changing an expression there, means changing these values too. Row 4's
    // ratio is null because its price and its double are both 0.
    const int t = db.addTable("Kinds", aceColumns());
    // Attachments: a deflated text, a stored JPEG-named file, one of no bytes.
    const Attachments files {{{"notes.txt", Bytes {'h', 'e', 'l', 'l', 'o', '\n'}},
                              {"photo.jpg", Bytes(3000, 0xab)},
                              {"empty.dat", Bytes {}}}};
    // The calculated fields hold what their expressions give (Access stores the results).
    const DateTime day = dateTime(1700, 5, 6, 7, 8, 9);
    // 1: ordinary values; the calculated memo is long enough for a long-value page.
    db.addRow(t, {Value(), std::int64_t(9007199254740993), extendedDateTime(2021, 6, 14, 22, 45, 12, 3456789),
                  Currency {123400}, Currency {246800}, std::string("1!"), true, std::string(100, 'm'), 0.5, day,
                  std::int64_t(9007199254740993), files,
                  MultiValues {{std::string("red"), std::string("gr\xc3\xbcn \xf0\x9f\x98\x80")}},
                  MultiValues {{std::int64_t(3), std::int64_t(-1)}}});
    // 2: nulls everywhere; a calculated yes/no is never null (No).
    db.addRow(t, {Value(), Value(), Value(), Value(), Value(), std::string("2!"), false, std::string(200, 'm'), Value(),
                  day, Value(), Value(), Value(), Value()});
    // 3: the extremes.
    db.addRow(t, {Value(), std::int64_t(INT64_MIN), extendedDateTime(1, 1, 1), Currency {-1}, Currency {-2},
                  std::string("3!"), false, std::string(300, 'm'), 0.5, day, std::int64_t(INT64_MIN),
                  Attachments {{{"one.txt", Bytes {'1'}}}}, MultiValues {}, MultiValues {{std::int64_t(2147483647)}}});
    // 4: the neighbour of row 1's large number, which a double cannot tell from it.
    db.addRow(t, {Value(), std::int64_t(9007199254740992), extendedDateTime(9999, 12, 31, 23, 59, 59, 9999999),
                  Currency {0}, Currency {0}, std::string("4!"), false, std::string(400, 'm'), Value(), day,
                  std::int64_t(9007199254740992), Attachments {}, MultiValues {{std::string("blue")}}, Value()});
    db.finish();
}

// JetRc4 keeps the default format and gets no password; the other kinds need the ACE 14 format and
// kCryptPassword, so a test must open the file accordingly.
void writeEncrypted(const std::string &path, jetwriter::Encryption kind)
{
    Options options;
    options.encryption = kind;
    options.created = dateTime(2024, 5, 1);
    if (kind != jetwriter::Encryption::JetRc4) {
        options.format = Format::Ace14;
        options.password = kCryptPassword;
        // The spin count is how often the password hash is repeated to derive a key, so 1000
        // rounds cost about a hundredth of that work at each opening.
        options.spinCount = 1000; // Access uses 100,000; the real files test that
    }
    Database db(path, options);
    const int t = db.addTable("Secret", {{"ID", Type::AutoLong}, {"Data", Type::Text, 50}, {"Notes", Type::Memo}});
    // row[0] is left out because it is the ID as text. The writer numbers the rows from 1 in this
    // same order, so the two agree.
    for (const auto &row : cryptRows())
        db.addRow(t, {Value(), row[1], row[2]});
    db.finish();
}

// Calls finish() without adding a table, which still gives a complete file.
void writeEmpty(const std::string &path)
{
    Database db(path);
    db.finish();
}

} // namespace

const std::vector<std::string> &textWords()
{
    // Upper and lower case, accents, digits, quotes and a bracket are mixed so that sorting and
    // escaping both matter. The same list is written by writeTexts(), so a change here changes the
    // file and the expected values together.
    static const std::vector<std::string> words = {
        "banana", "Apple", "cherry", "apple pie", "\xc3\x84pfel", "zebra", "Zulu", "'; DROP TABLE x; --",
        "a \"]\" inside", "100 apples", "Ch\xc3\xa9rie", "b",
    };
    return words;
}

std::string typesDb() { return once("types.mdb", writeTypes); }

// Both the rows writeEncrypted() stores and the rows a test can compare with, ID first and all as
// text.
const std::vector<std::vector<std::string>> &cryptRows()
{
    static const std::vector<std::vector<std::string>> rows = [] {
        std::vector<std::vector<std::string>> r;
        for (int i = 1; i <= 300; ++i) {
            const std::string n = std::to_string(i);
            // Row 7's memo lies on a chain of long-value pages.
            std::string memo = i == 7 ? std::string() : "memo " + n;
            // The test on i lets the loop run for row 7 alone. It adds pieces until the memo has
            // at least 9000 bytes, more than two pages of 4096 bytes can hold.
            for (int k = 0; i == 7 && memo.size() < 9000; ++k)
                memo += "plaintext-marker " + std::to_string(k) + " ";
            // The fixed marker at the start of each text is something to search for in the raw
            // bytes of a file.
            r.push_back({n, "plaintext-marker row " + n, memo});
        }
        return r;
    }();
    return rows;
}

// Does not go through once(), whose write function receives a path but no kind. The number of the
// kind serves as the key and as part of the file name, so each kind has its own file.
std::string encryptedDb(jetwriter::Encryption kind)
{
    static std::map<int, std::string> made;
    auto it = made.find(int(kind));
    if (it != made.end())
        return it->second;
    const std::string path = testpaths::scratchDir() + "/encrypted" + std::to_string(int(kind)) +
                             (kind == jetwriter::Encryption::JetRc4 ? ".mdb" : ".accdb");
    writeEncrypted(path, kind);
    return made[int(kind)] = path;
}
std::string textsDb() { return once("texts.mdb", writeTexts); }
std::string passwordDb() { return once("password.mdb", writePassword); }
std::string emptyDb() { return once("empty.mdb", writeEmpty); }
std::string aceDb() { return once("kinds.accdb", writeAce); }

// The initialisers go by position: name, type, size, expression, type of the single values. A
// field with an expression must therefore give a size too, and a multi-value field an empty
// expression.
std::vector<jetwriter::Column> aceColumns()
{
    return {{"ID", Type::AutoLong},
            {"Big", Type::BigInt},
            {"Stamp", Type::DateTimeExtended},
            {"Price", Type::Currency},
            {"Twice", Type::Currency, 50, "[Price]*2"},
            {"Label", Type::Text, 60, "[ID] & \"!\""},
            {"Rich", Type::Boolean, 50, "[Price]>10"},
            {"Notes", Type::Memo, 50, "String([ID]*100,\"m\")"},
            {"Ratio", Type::Double, 50, "[Price]/[Twice]"},
            {"Day", Type::DateTime, 50, "#1700-05-06 07:08:09#"},
            {"BigCalc", Type::BigInt, 50, "[Big]"},
            {"Files", Type::Attachment},
            {"Tags", Type::MultiValue, 50, "", Type::Text},
            {"Nums", Type::MultiValue, 50, "", Type::Long}};
}

// Keeps one file per row count. 7919 is prime, so unless rows is a multiple of it the values are 0
// to rows - 1 in mixed order, each once: with 10 rows, IDs 1, 2 and 3 get 9, 8 and 7. The product
// is taken in 64 bits because an int would overflow from ID 271182 on. With no rows the loop, and
// so the division, is not reached.
std::string numbersDb(int rows)
{
    static std::map<int, std::string> made;
    if (auto it = made.find(rows); it != made.end())
        return it->second;
    const std::string path = testpaths::scratchDir() + "/numbers" + std::to_string(rows) + ".mdb";
    Database db(path);
    const int t = db.addTable("Numbers", {{"ID", Type::AutoLong}, {"Value", Type::Long}, {"Label", Type::Text, 30}});
    for (int i = 1; i <= rows; ++i)
        db.addRow(t, {Value(), std::int64_t(std::int64_t(i) * 7919 % rows), std::string("Row ") + std::to_string(i)});
    db.finish();
    return made[rows] = path;
}

std::string shared(const std::string &name) { return testpaths::sharedFile(name); }

// Reads from the current row to the end and leaves the query there, so the caller opens it first
// and a second call gives no rows.
std::vector<std::vector<std::string>> readAll(DatabaseAccess::TADOQuery &query)
{
    std::vector<std::vector<std::string>> rows;
    for (; !query.AtEnd(); query.NextRow()) {
        std::vector<std::string> row;
        for (int i = 0; i < query.FieldCount(); ++i)
            row.push_back(query.FieldText(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

void openDb(DatabaseAccess::TADOConnection &connection, const std::string &path, const std::string &password)
{
    connection.ConnectionString = DatabaseAccess::BuildConnectionString(path, password);
    connection.Open();
}

std::string copyToScratch(const std::string &from, const std::string &name)
{
    const std::string to = testpaths::scratchDir() + "/" + name;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // The copy can take over a read-only mode from its source, which would stop a test from
    // changing it and a later call from overwriting it. The other permission bits stay as they
    // are.
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return to;
}

// Drops all it reads: what counts is that every step ends, and an exception goes to the caller.
void readEverything(const std::string &path, const std::string &password)
{
    DatabaseAccess::TADOConnection c;
    c.ConnectionString = DatabaseAccess::BuildConnectionString(path, password);
    std::vector<std::string> names;
    c.ListTables(names);
    for (const std::string &table : names) {
        DatabaseAccess::TADOQuery q(c);
        q.SQL = DatabaseAccess::SelectAll(table);
        q.Open();
        q.RecordCount();
        for (; !q.AtEnd(); q.NextRow())
            for (int i = 0; i < q.FieldCount(); ++i)
                q.FieldText(i);
        // The ordering goes by the first field, so a table without fields is passed over.
        if (q.FieldCount() > 0) {
            q.SQL = DatabaseAccess::SelectOrdered(table, q.Fields(0).FieldName, true);
            q.Open();
            q.SkipRows(50);
        }
    }
    // How it is built: the index blocks, the property blocks and MSysRelationships.
    DatabaseAccess::schema::SchemaJson(DatabaseAccess::schema::ReadSchema(c));
}

ChildEnd runInChild(const std::function<int()> &fn, std::chrono::seconds limit)
{
    // The child inherits a copy of unwritten stdio buffers, and freopen() would write them out a
    // second time.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {}
        // _exit() skips the exit handlers and static destructors inherited from the test process.
        // The parent sees the low 8 bits of fn's result, so 256 would arrive as 0.
        _exit(fn());
    }
    ChildEnd end;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG, waitpid() gives 0 while the child still runs, so the loop looks again every 2
    // ms until the child ends or the deadline passes.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Waits for the killed child so that it does not remain as a zombie. signal stays 0 in
            // this case, so callers should look at hung first.
            waitpid(pid, &status, 0);
            end.hung = true;
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Either signal or exitCode is set, and the other keeps its 0.
    if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    else
        end.exitCode = WEXITSTATUS(status);
    return end;
}

std::string readFile(const std::string &path)
{
    // Binary mode keeps every byte as stored. When the file cannot be opened, nothing is copied
    // and the text stays empty.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace enginetest
