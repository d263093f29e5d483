/*
 * Fills a new Jet database with a made-up bookshop by drawing names, dates, prices and texts from
 * fixed word lists. writeBookshop opens the Database, seeds one Random and passes both to the add
 * functions, which create their tables and fill them row by row. Tables refer to one another only
 * by number: a foreign key is drawn from 1 to the row count of the other table, so the row
 * constants tie the functions together. The generator is shared state, and adding, removing or
 * moving a draw changes what is generated after it.
 */
#include "tools/demo/Bookshop.h"

#include "tools/common/Random.h"
#include "tools/jetwriter/JetWriter.h"

#include <vector>

namespace demo {

using namespace jetwriter;
using tools::Random;

namespace {

// Rows per table, and also the upper ends of the foreign keys drawn in addBooks and addOrders.
// kPublishers must not exceed the 24 entries of kPublisherNames, because addPublishers walks that
// list by index instead of drawing from it.
constexpr int kPublishers = 24;
constexpr int kAuthors = 150;
constexpr int kBooks = 640;
constexpr int kCustomers = 420;
constexpr int kOrders = 1250;

const char *const kPublisherNames[] = {
    "Harbour Lane Press", "Meridian House", "Blackthorn & Sons", "Kestrel Publishing",
    "Éditions du Quai", "Verlag Lindenbaum", "Old Mill Books", "Lantern Street",
    "Northgate & Hale", "Ravenscroft Press", "Bluebell Editions", "Copper Kettle Books",
    "Tideway Publishing", "Saltmarsh Press", "Editorial Alameda", "Foxglove House",
    "Wrenfield Books", "Half Moon Press", "Stonebridge, Lyle & Co.", "Aurora Borealis Förlag",
    "Greenhaven Publishers", "Paper Lantern", "Thistle & Rose", "Quayside Editions"};
// Parallel to kCountries: one index picks a city and its country, for example 6 gives München and
// Germany. An entry added to or removed from one list needs the same change at the same position
// in the other.
const char *const kCities[] = {
    "London", "Edinburgh", "Dublin", "Paris", "Lyon", "Berlin", "München", "Wien", "Zürich",
    "Amsterdam", "København", "Stockholm", "Oslo", "Madrid", "Sevilla", "Lisboa", "Roma",
    "Kraków", "Praha", "New York", "Boston", "Toronto", "Melbourne", "Wellington"};
// Countries repeat because the list follows kCities entry by entry. Where addAuthors draws from it
// alone, the repeats act as weights: the United Kingdom has 2 chances in 24, Ireland 1.
const char *const kCountries[] = {
    "United Kingdom", "United Kingdom", "Ireland", "France", "France", "Germany", "Germany",
    "Austria", "Switzerland", "Netherlands", "Denmark", "Sweden", "Norway", "Spain", "Spain",
    "Portugal", "Italy", "Poland", "Czech Republic", "USA", "USA", "Canada", "Australia",
    "New Zealand"};
// First and last names are drawn independently, so "Иван O'Neill" is possible and two people can
// share a full name; only the ID tells them apart.
const char *const kFirstNames[] = {
    "Alice", "Ben", "Clara", "Daniel", "Eleanor", "Felix", "Grace", "Henry", "Isla", "Jack",
    "Karin", "Liam", "Maria", "Noah", "Olivia", "Pavel", "Quentin", "Rosa", "Samuel", "Tessa",
    "Ulla", "Victor", "Wanda", "Xavier", "Yasmin", "Zoë", "José", "Søren", "François", "Jürgen",
    "Małgorzata", "Ólafur", "Ayşe", "Antonín", "Siobhán", "Иван", "Αλέξανδρος", "Hiroshi"};
// The apostrophe, the names with blanks and the Greek entry put values into the Text columns that
// simple quoting, splitting or a Western code page would get wrong.
const char *const kLastNames[] = {
    "Abbott", "Brennan", "Castillo", "Dvořák", "Eriksen", "Fontaine", "García Márquez", "Hughes",
    "Ivanova", "Jansen", "Kowalski", "Lindqvist", "Moreau", "Nakamura", "O'Neill", "Petrov",
    "Quinn", "Rossi", "Schmidt", "Tanaka", "Underwood", "Varga", "Whitfield", "Yilmaz",
    "Zimmermann", "de la Cruz", "MacLeod", "Novák", "Þórsdóttir", "Παπαδόπουλος"};
const char *const kAdjectives[] = {
    "Quiet", "Silver", "Hidden", "Last", "Northern", "Forgotten", "Winter", "Golden", "Broken",
    "Distant", "Crimson", "Little", "Secret", "Long", "Bright", "Drowned", "Painted", "Wild"};
const char *const kNouns[] = {
    "Harbour", "Garden", "Orchard", "Lighthouse", "River", "Letters", "Island", "Map", "Clock",
    "Library", "Bridge", "Voyage", "Kingdom", "Summer", "Station", "Promise", "Mirror", "Tide"};
const char *const kPlaces[] = {
    "Lisbon", "the Fens", "Kraków", "Salt Street", "the North", "Rue Cler", "Galway",
    "the Old Town", "Brighton", "the Marsh"};
// Paperback is listed twice to double its weight: 2 draws in 5 against 1 in 5 for the other
// formats.
const char *const kFormats[] = {"Hardcover", "Paperback", "Paperback", "E-book", "Audiobook"};
const char *const kStreets[] = {"Rose Lane", "High Street", "Mill Road", "Church Walk",
                                "Station Road", "Rue des Lilas", "Hauptstraße", "Calle Mayor",
                                "Park Avenue", "Harbour View"};
const char *const kCarriers[] = {"Royal Mail", "DHL", "UPS", "Collect in shop", "Courier"};
const char *const kThemes[] = {
    "memory and loss", "the sea", "small-town life", "war, exile and return", "family secrets",
    "first love", "the history of science", "food, travel and friendship", "crime in a quiet town"};

// Picks one entry with equal chance. N is deduced from the array, so a list can grow or shrink
// without a count to update, but the argument must be a real array and not a pointer. Returning
// std::string lets callers join the result with + to literals.
template <std::size_t N>
std::string any(Random &r, const char *const (&items)[N])
{
    return items[r.below(N)];
}

// A random date between the two years, both included. The day stops at 28 so that it exists in
// every month, February included, and no month lengths are needed.
DateTime dayNumber(Random &r, int fromYear, int toYear)
{
    return dateTime(r.between(fromYear, toYear), r.between(1, 12), r.between(1, 28));
}

// DateTime counts in days, so adding a whole number moves the date and keeps the time of day: an
// order placed at 14:30 gets a shipping time of 14:30.
DateTime plusDays(DateTime d, double days) { return {d.days + days}; }

// Builds a title from one of six equally likely patterns. Nothing prevents duplicates: the last
// pattern, for one, has only as many titles as kNouns has entries, 18. Code that needs one
// particular book has to go by BookID.
std::string title(Random &r)
{
    switch (r.below(6)) {
    case 0: return "The " + any(r, kAdjectives) + " " + any(r, kNouns);
    case 1: return any(r, kNouns) + " of " + any(r, kPlaces);
    case 2: return "A " + any(r, kNouns) + " for " + any(r, kPlaces);
    case 3: return any(r, kAdjectives) + " " + any(r, kNouns) + ", " + any(r, kAdjectives) + " " + any(r, kNouns);
    // The quotes are part of the title itself, and addBooks puts the title in quotes once more
    // inside the description.
    case 4: return "\"" + any(r, kAdjectives) + "\" and Other Stories";
    default: return "The " + any(r, kNouns) + " Keeper's Daughter";
    }
}

// Text with the things an export must survive: commas, double quotes and line breaks.
std::string biography(Random &r, const std::string &name, const std::string &country)
{
    std::string text = name + " was born in " + country + " and writes about " + any(r, kThemes) + ".";
    // The three additions are drawn independently of one another. The first sentence stands alone
    // in about 0.4 * 0.5 * 0.7 = 14% of the biographies, and the longest ones run over several
    // lines with an empty line before the prizes.
    if (r.chance(60))
        text += " Best known for \"The " + any(r, kAdjectives) + " " + any(r, kNouns) +
                "\", a novel that critics called \"" + any(r, kAdjectives) + ", " +
                any(r, kAdjectives) + " and unforgettable\".";
    if (r.chance(50))
        text += "\r\nBefore writing full time, " + name + " worked as a teacher, a translator and, briefly, a ferry pilot.";
    if (r.chance(30))
        text += "\r\n\r\nPrizes: " + any(r, kAdjectives) + " Pen Award; " + any(r, kCities) + " Book Prize.";
    return text;
}

// Makes a 13-digit ISBN with a valid check digit, written with hyphens in groups of 3, 1, 3, 5 and
// 1. That is 13 digits and 4 hyphens, exactly the 17 characters of the ISBN column.
std::string isbn(Random &r)
{
    // The lower bounds 100 and 10000 keep each group at its full width without padding, so there
    // are always 3 + 1 + 3 + 5 = 12 digits. The loop and the substr positions below depend on
    // that.
    std::string digits = "978" + std::to_string(r.between(0, 1)) + std::to_string(r.between(100, 999)) +
                         std::to_string(r.between(10000, 99999));
    int sum = 0;
    // Weights alternate 1, 3, 1, 3 from the left. For 978030640615 the sum is 9 + 21 + 8 + 0 + 3 +
    // 0 + 6 + 12 + 0 + 18 + 1 + 15 = 93.
    for (std::size_t i = 0; i < 12; ++i)
        sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
    // The check digit raises the sum to a multiple of 10: 93 gives 10 - 3 = 7, hence
    // 978-0-306-40615-7. The outer % 10 is for a sum that already ends in 0, where 10 - 0 would
    // not be a single digit.
    digits += static_cast<char>('0' + (10 - sum % 10) % 10);
    return digits.substr(0, 3) + "-" + digits.substr(3, 1) + "-" + digits.substr(4, 3) + "-" +
           digits.substr(7, 5) + "-" + digits.substr(12);
}

// Adds one row for each name in list order, so the names are distinct while city, country and
// founding date are drawn. The order of the values in addRow has to match the order of the
// columns, as in the other add functions.
void addPublishers(Database &db, Random &r)
{
    const int t = db.addTable("Publishers", {{"PublisherID", Type::AutoLong},
                                             {"Name", Type::Text, 80},
                                             {"City", Type::Text, 50},
                                             {"Country", Type::Text, 50},
                                             {"Website", Type::Text, 120},
                                             {"Founded", Type::DateTime}});
    for (int i = 0; i < kPublishers; ++i) {
        // Keep the index, not the city, because the same index is needed for the country.
        const std::size_t place = r.below(std::size(kCities));
        const std::string name = kPublisherNames[i];
        std::string site;
        // Reduces the name to a host name of lower-case letters and digits: "Blackthorn & Sons"
        // becomes blackthornsons. In the default C locale the bytes of UTF-8 letters such as É
        // fail isalnum and drop out. The casts to unsigned char are required, since isalnum and
        // tolower are undefined for negative values.
        for (char c : name)
            if (std::isalnum(static_cast<unsigned char>(c)))
                site += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The monostate leaves the AutoLong column to the writer. An empty Value{} stands for no
        // value, so about one publisher in five has no website.
        db.addRow(t, {std::monostate{}, name, std::string(kCities[place]), std::string(kCountries[place]),
                      r.chance(80) ? Value{"https://www." + site + ".example"} : Value{},
                      dayNumber(r, 1820, 2005)});
    }
}

void addAuthors(Database &db, Random &r)
{
    const int t = db.addTable("Authors", {{"AuthorID", Type::AutoLong},
                                          {"FirstName", Type::Text, 50},
                                          {"LastName", Type::Text, 50},
                                          {"Born", Type::DateTime},
                                          {"Country", Type::Text, 50},
                                          {"Biography", Type::Memo}});
    for (int i = 0; i < kAuthors; ++i) {
        const std::string first = any(r, kFirstNames), last = any(r, kLastNames);
        // Drawn before the row because it is used twice: in the Country column and in the
        // biography, which must agree.
        const std::string country = any(r, kCountries);
        // The calls inside the conditionals run only when their chance succeeds, so a row without
        // a birth date or biography also uses fewer draws from the generator.
        db.addRow(t, {std::monostate{}, first, last,
                      r.chance(90) ? Value{dayNumber(r, 1840, 1995)} : Value{}, country,
                      r.chance(85) ? Value{biography(r, first + " " + last, country)} : Value{}});
    }
}

// Adds the books, each pointing at one author and one publisher. The keys run from 1 to kAuthors
// and kPublishers, which relies on AutoLong numbering those rows from 1 without gaps.
void addBooks(Database &db, Random &r)
{
    const int t = db.addTable("Books", {{"BookID", Type::AutoLong},
                                        {"Title", Type::Text, 150},
                                        {"AuthorID", Type::Long},
                                        {"PublisherID", Type::Long},
                                        {"ISBN", Type::Text, 17},
                                        {"Published", Type::DateTime},
                                        {"Format", Type::Text, 20},
                                        {"Edition", Type::Byte},
                                        {"Pages", Type::Integer},
                                        {"WeightKg", Type::Double},
                                        {"Price", Type::Currency},
                                        {"InStock", Type::Boolean},
                                        {"Rating", Type::Single},
                                        {"Description", Type::Memo}});
    for (int i = 0; i < kBooks; ++i) {
        const std::string name = title(r);
        // Drawn ahead of the row because the weight is computed from it as well.
        const int pages = r.between(48, 1200);
        std::string description = "\"" + name + "\" is a story of " + any(r, kThemes) + ", set in " +
                                  any(r, kPlaces) + ".";
        // A bare \n here, where biographies use \r\n, so the exported memos contain both kinds of
        // line break.
        if (r.chance(40))
            description += "\nReaders say: \"I could not put it down.\"";
        // Weight follows the page count: 300 pages give 0.1 + 0.33 = 0.43 kg. Currency counts
        // ten-thousandths, so a price in hundredths is multiplied by 100: 299 becomes 29900, or
        // 2.99. Ratings go from 1.0 to 5.0 in steps of 0.1, and editions stop at 12, well within a
        // Byte.
        db.addRow(t, {std::monostate{}, name, std::int64_t{r.between(1, kAuthors)},
                      std::int64_t{r.between(1, kPublishers)}, r.chance(95) ? Value{isbn(r)} : Value{},
                      dayNumber(r, 1890, 2024), any(r, kFormats), std::int64_t{r.chance(80) ? 1 : r.between(2, 12)},
                      std::int64_t{pages}, r.chance(90) ? Value{0.1 + pages * 0.0011} : Value{},
                      Currency{r.between(299, 4999) * 100},
                      r.chance(75), r.chance(80) ? Value{r.between(10, 50) / 10.0} : Value{},
                      r.chance(90) ? Value{description} : Value{}});
    }
}

// Adds customers whose city and country belong together, through a shared index as in
// addPublishers, while street, post code and phone number are drawn without regard to the place.
void addCustomers(Database &db, Random &r)
{
    const int t = db.addTable("Customers", {{"CustomerID", Type::AutoLong},
                                            {"FirstName", Type::Text, 50},
                                            {"LastName", Type::Text, 50},
                                            {"Email", Type::Text, 100},
                                            {"Phone", Type::Text, 30},
                                            {"Street", Type::Text, 100},
                                            {"City", Type::Text, 50},
                                            {"PostCode", Type::Text, 12},
                                            {"Country", Type::Text, 50},
                                            {"Joined", Type::DateTime},
                                            {"Newsletter", Type::Boolean},
                                            {"Notes", Type::Memo}});
    for (int i = 0; i < kCustomers; ++i) {
        const std::string first = any(r, kFirstNames), last = any(r, kLastNames);
        const std::size_t place = r.below(std::size(kCities));
        std::string street = std::to_string(r.between(1, 240)) + " " + any(r, kStreets);
        if (r.chance(25))
            street += ", Flat " + std::to_string(r.between(1, 30));
        std::string notes;
        // The second chance is drawn only if the first fails, so 8% get the first note and 5% of
        // the remaining 92%, about 4.6%, the second.
        if (r.chance(8))
            notes = "Prefers \"signed copies\" where possible.";
        else if (r.chance(5))
            notes = "Deliver to the side door.\r\nCall before delivery, please.";
        const DateTime joined = dateTime(r.between(2010, 2023), r.between(1, 12), r.between(1, 28),
                                         r.between(8, 20), r.between(0, 59), r.between(0, 59));
        // The number in the address is i + 1, the CustomerID the row should get, which makes every
        // address unique. An empty note is stored as no value instead of as an empty string.
        db.addRow(t, {std::monostate{}, first, last,
                      "customer" + std::to_string(i + 1) + "@mail.example",
                      r.chance(70) ? Value{"+44 " + std::to_string(r.between(1000, 9999)) + " " +
                                           std::to_string(r.between(100000, 999999))}
                                   : Value{},
                      street, std::string(kCities[place]),
                      r.chance(90) ? Value{std::to_string(r.between(1000, 99999))} : Value{},
                      std::string(kCountries[place]), joined, r.chance(40),
                      notes.empty() ? Value{} : Value{notes}});
    }
}

// Fills two tables in step: each order row is followed by its one to four item rows. The items use
// the loop counter as OrderID, so it has to start at 1 and advance once per order row to agree
// with the AutoLong numbers.
void addOrders(Database &db, Random &r)
{
    const int orders = db.addTable("Orders", {{"OrderID", Type::AutoLong},
                                              {"CustomerID", Type::Long},
                                              {"OrderDate", Type::DateTime},
                                              {"ShippedDate", Type::DateTime},
                                              {"ShipVia", Type::Text, 30},
                                              {"Freight", Type::Currency},
                                              {"Paid", Type::Boolean},
                                              {"Comments", Type::Memo}});
    // A table name with a blank, and a key (OrderID, BookID) whose first field repeats.
    const int items = db.addTable("Order Items", {{"OrderID", Type::Long},
                                                  {"BookID", Type::Long},
                                                  {"Quantity", Type::Integer},
                                                  {"UnitPrice", Type::Currency},
                                                  {"Discount", Type::Single}});
    for (int order = 1; order <= kOrders; ++order) {
        const DateTime placed = dateTime(r.between(2019, 2024), r.between(1, 12), r.between(1, 28),
                                         r.between(7, 22), r.between(0, 59), r.between(0, 59));
        // Orders 1210 to 1250 are never shipped, so there are always 41 open orders at the end; of
        // the earlier ones about 93% are shipped. For those last orders && skips the draw.
        const bool shipped = order < kOrders - 40 && r.chance(93);
        std::string comment;
        if (r.chance(6))
            comment = "Gift wrap, please; card reads: \"Happy birthday, Mum!\"";
        else if (r.chance(4))
            comment = "Customer called: change address.\nNew address confirmed by email.";
        // A shipped order is always marked as paid; an order not shipped is paid in half of the
        // cases. ShippedDate falls 1 to 10 days after the order date and is left without a value
        // for open orders.
        db.addRow(orders, {std::monostate{}, std::int64_t{r.between(1, kCustomers)}, placed,
                           shipped ? Value{plusDays(placed, r.between(1, 10))} : Value{},
                           any(r, kCarriers), Currency{r.between(0, 2500) * 100},
                           shipped || r.chance(50), comment.empty() ? Value{} : Value{comment}});
        const int lines = r.between(1, 4);
        // UnitPrice is drawn separately and does not repeat the Price of the book. Four lines in
        // five have no discount, the others 5% to 25% in steps of 5.
        for (int line = 0; line < lines; ++line)
            db.addRow(items, {std::int64_t{order}, std::int64_t{r.between(1, kBooks)},
                              std::int64_t{r.chance(85) ? 1 : r.between(2, 5)},
                              Currency{r.between(299, 4999) * 100},
                              r.chance(80) ? 0.0 : 0.05 * r.between(1, 5)});
    }
}

} // namespace

void writeBookshop(const std::string &path)
{
    // The creation time is a fixed date instead of the clock, which would make the file differ
    // from run to run.
    Database db(path, Options{{}, dateTime(2024, 6, 1, 9, 30, 0)});
    try {
        // The fixed seed makes the draws repeatable. The calls below must keep their order, since
        // each continues the sequence where the one before stopped.
        Random random(1979);
        addPublishers(db, random);
        addAuthors(db, random);
        addBooks(db, random);
        addCustomers(db, random);
        addOrders(db, random);
    } catch (...) {
        // Give up the unfinished database before passing the error on, so that a failure while
        // filling the tables does not go on to finish().
        db.discard();
        throw;
    }
    db.finish();
}

} // namespace demo
