// The window-free exports on databases written with the project's writer: the exact lines of the
// pages and files, escaping and quoting, file names that are not plain names, and failures.
#include "export/CsvExport.h"
#include "export/HtmlExport.h"
#include "product/ProductInfo.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace exporttest;
using jetwriter::Type;
using jetwriter::Value;
using DatabaseAccess::EDatabaseError;
using ExportFiles::ExportError;
using ExportFiles::ExportStopped;

namespace {

// Stands for a database null in the record lists below. The exports show it as an empty value:
// nothing between the commas of a CSV line, three blanks and no more in an HTML cell.
const std::monostate null;

// Takes the bytes as they stand, so non-ASCII text has to be given as UTF-8. The string ends at
// the first zero byte, so a value with a zero inside cannot be made this way.
Value text(const char *s)
{
    return std::string(s);
}

Value number(std::int64_t n)
{
    return n;
}

// Joins the name on unchanged, so it may hold a subfolder, as in "like-file/Sales.mdb". Nothing is
// created here: the caller has to make such a subfolder before writing to it.
std::string scratch(const std::string &name)
{
    return testpaths::scratchDir() + "/" + name;
}

// Sales.mdb: A (ID, Name, Note) with two records, the second with markup and a null; B (Code,
// Price) with one record.
std::string salesDb()
{
    // The static makes the first call write the file and later calls return the same path. Tests
    // that use it share one database, so none of them may change it or write another file to this
    // path.
    static const std::string path = writeDatabase(
        scratch("Sales.mdb"),
        {{"A",
          {{"ID", Type::Long}, {"Name", Type::Text}, {"Note", Type::Text}},
          {{number(1), text("Anna"), text("first")}, {number(2), text("<b>x</b> & \"co\""), null}}},
         {"B", {{"Code", Type::Text}, {"Price", Type::Double}}, {{text("b-1"), 2.5}}}});
    return path;
}

// The footer line with its time stamp cut out; the stamp goes to *stamp.
QString footerWithoutStamp(const QString &line, QString *stamp)
{
    // The stamp is what stands between the last fitting " on " and " <br><a href=", whatever the
    // locale's format looks like. "... on 09.03.24 10:01:00 <br><a href=..." becomes "... on S
    // <br><a href=...". A line that does not match comes back unchanged with *stamp untouched, so
    // the comparison with expectedFooter() then fails and shows the whole line.
    static const QRegularExpression re("^(.* on )(.+)( <br><a href=.*)$");
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return line;
    *stamp = m.captured(2);
    return m.captured(1) + "S" + m.captured(3);
}

// Has the letter S where a real footer has its time, to match what footerWithoutStamp() returns.
// The time itself is checked apart from the text, with isStampBetween() or against a fixed clock.
QString expectedFooter()
{
    return QString("<hr noshade><div class=\"copyright\" align=\"center\">Page created with <a href=\"")
           + ProductInfo::ProductPageUrl + "\" target=\"_new\">Lumetra 1.0</a> on S <br><a href=\""
           + ProductInfo::MakerSiteUrl + "\" target=\"_new\">" + ProductInfo::MakerSiteText + "</a></div>";
}

const char *const kDocType = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                             "\"http://www.w3.org/TR/html4/loose.dtd\">";

// Gives the eleven lines every page starts with, at indexes 0 to 10: the title is at index 3, and
// the first line of the body's content is at 11. The tests below use these positions as plain
// numbers, so a line added here moves them too. Title and description go in as given, so a caller
// has to pass text that is already escaped.
QStringList headLines(const QString &title, const QString &description)
{
    return {kDocType,
            "<html>",
            "<head>",
            "<title>" + title + "</title>",
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
            "<meta name=\"description\" content=\"" + description + "\">",
            "<meta name=\"generator\" content=\"Lumetra 1.0\">",
            "<link rel=stylesheet href=\"default.css\" type=\"text/css\">",
            "</head>",
            QString("<!-- Page created with Lumetra 1.0 - ") + ProductInfo::MakerSiteUrl + " -->",
            "<body>"};
}

// S as the system's short date and long time formats write it, for some second in [from, to].
bool isStampBetween(const QString &stamp, const QDateTime &from, const QDateTime &to)
{
    const QLocale locale = QLocale::system();
    // A stamp has no milliseconds, so the search starts at the whole second. With from
    // 10:00:00.900 and to 10:00:01.200 it tries 10:00:00 and 10:00:01. Started at .900, the next
    // step would be 10:00:01.900, past the end, and a stamp of 10:00:01 would not be found.
    for (QDateTime t = from.addMSecs(-from.time().msec()); t <= to; t = t.addSecs(1)) {
        const QString expected = t.time() == QTime(0, 0)
                                     ? locale.toString(t.date(), QLocale::ShortFormat)
                                     : locale.toString(t.date(), QLocale::ShortFormat) + ' '
                                           + locale.toString(t.time(), QLocale::LongFormat);
        if (stamp == expected)
            return true;
    }
    return false;
}

// A clock that moves on a minute each time it is read.
std::function<QDateTime()> tickingClock(QDateTime start)
{
    // The time is held through a shared pointer because std::function copies what it holds: copies
    // of the events go on sharing one clock instead of each ticking on its own. The step comes
    // before the reading, so a start of 10:00 gives 10:01 first.
    auto t = std::make_shared<QDateTime>(start);
    return [t] {
        *t = t->addSecs(60);
        return *t;
    };
}

// Runs a whole export in a fixed order: index page, stylesheet, table pages. Tests of failures
// depend on it, because an error in a table page leaves the index and the stylesheet already in
// the folder. Without tablesOverride the tables are those the engine lists; with it, names the
// database does not have can be passed in.
void exportHtml(const std::string &db, const QString &folder, const ExportFiles::Events &events = {},
                const QStringList &tablesOverride = {})
{
    OpenDatabase open(db);
    QStringList tables = tablesOverride;
    std::vector<std::string> names;
    if (tables.isEmpty()) {
        open.connection.ListTables(names);
        for (const auto &n : names)
            tables << QString::fromStdString(n);
    }
    QStringList views;
    open.connection.ListViews(names);
    for (const auto &n : names)
        views << QString::fromStdString(n);
    const HtmlExport::Job job{folder, QFileInfo(QString::fromStdString(db)).fileName(), tables, views};
    HtmlExport::WriteIndexPage(job, events);
    QString error;
    // The result is not looked at here, so a failed copy does not end the export. It shows in the
    // tests that compare the folder's entries, where default.css would be absent.
    HtmlExport::CopyStylesheet(buildDir() + "/default.css", folder, &error);
    HtmlExport::WriteTablePages(job, open.qry, events);
}

} // namespace

// ---- texts --------------------------------------------------------------------------------

TEST(HtmlText, EscapeReplacesTheFourMarkupCharacters)
{
    // Text that already looks escaped is escaped again: "&amp;" must give "&amp;amp;", or the
    // browser would show a plain "&" where the data has five characters. The ampersands that the
    // replacements bring in must not be replaced in turn, or "<" would end as "&amp;lt;". The
    // apostrophe can stay because the pages put their attribute values in double quotes.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"plain", "plain"},
        {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a & b", "a &amp; b"},
        {"&amp;", "&amp;amp;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"it's", "it's"},
        {"", ""},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HtmlExport::Escape(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(HtmlText, LinkTargetsKeepOnlyUnreservedCharacters)
{
    // Each byte of the UTF-8 form is encoded by itself, so one letter can give two groups: the u
    // with two dots is C3 BC and becomes %C3%BC. A bare "#" or "?" would end the path, and "x:"
    // would be read as a URL scheme. The literal "B\xc3\xbc" "cher" is split because a hex escape
    // takes in all hex digits that follow, and "c" is one.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"Orders.htm", "Orders.htm"},
        {"Order Details.htm", "Order%20Details.htm"},
        {"a#b?c%d.htm", "a%23b%3Fc%25d.htm"},
        {"\"><script>.htm", "%22%3E%3Cscript%3E.htm"},
        {"x:y.htm", "x%3Ay.htm"},
        {"B\xc3\xbc" "cher.htm", "B%C3%BCcher.htm"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HtmlExport::LinkTarget(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(CsvText, OnlyValuesThatNeedItAreQuoted)
{
    // Only a comma, a quote, a CR or an LF calls for quotes; blanks at the ends and semicolons do
    // not. Inside quotes each quote is doubled, so say "hi" becomes "say ""hi""". The "&#54;" case
    // shows that values are not read as HTML: it comes out as it went in.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"1,5", "\"1,5\""},
        {"a,b,c", "\"a,b,c\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"lf\nonly", "\"lf\nonly\""},
        {"cr\ronly", "\"cr\ronly\""},
        {" blanks kept ", " blanks kept "},
        {"&#54;", "&#54;"},
        {"semi;colon", "semi;colon"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CsvExport::Field(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(ExportFileNames, PlainNamesOnly)
{
    // The names are QStrings rather than C strings because the last one holds a zero character,
    // which would end a C string early. Dots are refused only where they are the whole name, so
    // "..x" passes. A backslash is refused just as a slash is, even where the system would allow
    // it in a file name.
    const struct {
        QString name;
        bool plain;
    } cases[] = {
        {"Orders", true},
        {"Order Details", true},
        {"..x", true},
        {"a:b", true},
        {"caf\u00e9", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"/etc/passwd", false},
        {"a\\b", false},
        {QString("a") + QChar(0) + "b", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExportFiles::IsPlainName(c.name), c.plain) << c.name.toStdString();
}

TEST(ExportFileNames, FolderGetsOneDelimiter)
{
    // A slash is added only if there is none at the end. For the root folder this matters most:
    // "/" has to stay "/", so that a file in it is "/Sales.mdb - Orders.csv" and not "//Sales.mdb
    // - Orders.csv".
    EXPECT_EQ(ExportFiles::FolderPrefix("/tmp/out"), "/tmp/out/");
    EXPECT_EQ(ExportFiles::FolderPrefix("/tmp/out/"), "/tmp/out/");
    EXPECT_EQ(ExportFiles::FolderPrefix("/"), "/");
    EXPECT_EQ(CsvExport::FilePath("/", "Sales.mdb", "Orders"), "/Sales.mdb - Orders.csv");
    EXPECT_EQ(CsvExport::FilePath("/data", "Sales.mdb", "Orders"), "/data/Sales.mdb - Orders.csv");
}

TEST(TimeStamp, DateAndLongTimeButDateAloneAtMidnight)
{
    // The expected texts are made with the same system locale the export uses, so the test holds
    // under whatever date and time formats the machine has.
    const QLocale locale = QLocale::system();
    const QDate day(2024, 3, 9);
    EXPECT_EQ(ExportFiles::TimeStamp(QDateTime(day, QTime(0, 0))), locale.toString(day, QLocale::ShortFormat));
    const QTime afternoon(15, 4, 5);
    EXPECT_EQ(ExportFiles::TimeStamp(QDateTime(day, afternoon)),
              locale.toString(day, QLocale::ShortFormat) + ' ' + locale.toString(afternoon, QLocale::LongFormat));
    // A moment after midnight is not midnight.
    EXPECT_NE(ExportFiles::TimeStamp(QDateTime(day, QTime(0, 0, 0, 1))), locale.toString(day, QLocale::ShortFormat));
}

// ---- HTML pages ---------------------------------------------------------------------------

TEST(HtmlExport, SalesGivesIndexTwoPagesAndStylesheetLineByLine)
{
    const QString folder = freshFolder("html-sales");
    // The real clock is used here, so the exact stamp cannot be known beforehand. These two
    // readings enclose the export, and each page's stamp has to lie between them.
    const QDateTime before = QDateTime::currentDateTime();
    exportHtml(salesDb(), folder);
    const QDateTime after = QDateTime::currentDateTime();

    // The expected list is in character code order, with capitals before small letters, which is
    // why default.css comes last. The other folder lists in these tests keep the same order, where
    // a blank also sorts before a dot.
    EXPECT_EQ(folderEntries(folder), QStringList({"A.htm", "B.htm", "Sales.mdb.htm", "default.css"}));
    EXPECT_EQ(readFile(folder + "/default.css"), readFile(buildDir() + "/default.css"));

    QStringList index = crlfLines(folder + "/Sales.mdb.htm");
    // Eleven head lines and eight of the body: title, list start, two tables, list end, footer,
    // and the two closing tags. The footer is therefore at index 16. This has to be an ASSERT, as
    // the next statement would otherwise index a list that may be too short.
    ASSERT_EQ(index.size(), 19);
    QString stamp;
    index[16] = footerWithoutStamp(index[16], &stamp);
    QStringList expected = headLines("Sales.mdb Index file - Created with Lumetra 1.0",
                                     "Sales.mdb - Created with Lumetra 1.0");
    expected << "<div class=\"title\" align=\"center\">Sales.mdb</div><hr noshade>"
             << "  <ul type=\"disc\">"
             << "  <li><a href=\"A.htm\">A</a></li>"
             << "  <li><a href=\"B.htm\">B</a></li>"
             << "  </ul>" << expectedFooter() << "</body>"
             << "</html>";
    EXPECT_EQ(index, expected);
    EXPECT_TRUE(isStampBetween(stamp, before, after)) << stamp.toStdString();

    QStringList page = crlfLines(folder + "/A.htm");
    ASSERT_FALSE(page.isEmpty());
    // The number of lines depends on the records, so the footer is found from the end: it is the
    // third last line, before </body> and </html>.
    page[page.size() - 3] = footerWithoutStamp(page[page.size() - 3], &stamp);
    expected = headLines("Sales.mdb - A - Created with Lumetra 1.0", " - A - Created with Lumetra 1.0");
    expected << "<div class=\"title\"><a href=\"Sales.mdb.htm\">Sales.mdb</a></div><br><div class=\"titleTab\">A</div><hr noshade>"
             << "<table class=\"mainTable\">"
             << " <tr>"
             << " <td class=\"tdInt\">ID</td>"
             << " <td class=\"tdInt\">Name</td>"
             << " <td class=\"tdInt\">Note</td>"
             << " </tr>";
    for (const QStringList &record : {QStringList{"1", "Anna", "first"},
                                      QStringList{"2", "&lt;b&gt;x&lt;/b&gt; &amp; &quot;co&quot;", ""}}) {
        // A record takes two lines for its row and three for each field: the cell's start, the
        // value after three blanks, and the cell's end. The + binds tighter than <<, so blanks and
        // value are one list entry. For the null Note that entry is just the three blanks.
        expected << " <tr>";
        for (const QString &value : record)
            expected << "  <td class=\"tdField\">" << "   " + value << "  </td>";
        expected << " </tr>";
    }
    expected << "</table>" << expectedFooter() << "</body>"
             << "</html>";
    EXPECT_EQ(page, expected);
    EXPECT_TRUE(isStampBetween(stamp, before, after)) << stamp.toStdString();

    // B links back to the index too, and its title names both.
    const QStringList b = crlfLines(folder + "/B.htm");
    EXPECT_EQ(b[3], "<title>Sales.mdb - B - Created with Lumetra 1.0</title>");
    EXPECT_EQ(b[11], "<div class=\"title\"><a href=\"Sales.mdb.htm\">Sales.mdb</a></div><br><div class=\"titleTab\">B</div><hr noshade>");
    EXPECT_TRUE(b.contains("   b-1"));
    EXPECT_TRUE(b.contains("   2.5"));
}

TEST(HtmlExport, EveryFooterCarriesTheTimeItWasBuilt)
{
    const QString folder = freshFolder("html-times");
    ExportFiles::Events events;
    // Every reading is a minute later than the one before, so the stamps show both how often and
    // in what order the clock is read: 10:01 for the index, 10:02 for A, 10:03 for B. A second
    // reading within a page, or one time shared by all pages, would give other minutes.
    events.now = tickingClock(QDateTime(QDate(2024, 3, 9), QTime(10, 0)));
    exportHtml(salesDb(), folder, events);
    QStringList stamps;
    for (const char *file : {"Sales.mdb.htm", "A.htm", "B.htm"}) {
        const QStringList lines = crlfLines(folder + '/' + file);
        QString stamp;
        // Only the stamp is wanted here, so the returned line is dropped.
        footerWithoutStamp(lines[lines.size() - 3], &stamp);
        stamps << stamp;
    }
    const QLocale locale = QLocale::system();
    QStringList expected;
    for (int minute : {1, 2, 3})
        expected << locale.toString(QDate(2024, 3, 9), QLocale::ShortFormat) + ' '
                        + locale.toString(QTime(10, minute), QLocale::LongFormat);
    EXPECT_EQ(stamps, expected);
}

TEST(HtmlExport, NullIsThreeBlanksAndAnEmptyTableHasTheHeaderRowOnly)
{
    const std::string db = writeDatabase(scratch("nulls.mdb"),
                                         {{"Empty", {{"X", Type::Long}, {"Y", Type::Text}}, {}},
                                          {"Holes", {{"X", Type::Long}, {"Y", Type::Text}}, {{null, null}}}});
    const QString folder = freshFolder("html-nulls");
    std::vector<QString> statuses;
    ExportFiles::Events events;
    events.status = [&](const QString &s) { statuses.push_back(s); };
    exportHtml(db, folder, events);

    const QStringList empty = crlfLines(folder + "/Empty.htm");
    const int header = int(empty.indexOf("<table class=\"mainTable\">"));
    // indexOf() gives -1 if there is no such line, and the slice below would then say nothing
    // useful about the header.
    ASSERT_GE(header, 0);
    // Six lines cover the start of the table, the header row with its two cells, and the end of
    // the table. With </table> directly after the header's </tr> there is no room for a record.
    EXPECT_EQ(empty.mid(header, 6), QStringList({"<table class=\"mainTable\">", " <tr>", " <td class=\"tdInt\">X</td>",
                                                 " <td class=\"tdInt\">Y</td>", " </tr>", "</table>"}));

    const QStringList holes = crlfLines(folder + "/Holes.htm");
    // Counts lines that are exactly three blanks, not lines that contain them, so this is one line
    // for each of the two nulls.
    EXPECT_EQ(holes.count("   "), 2);
    // The table without records shows no counts; the other one's last count is 2 \ 2.
    for (const QString &s : statuses)
        EXPECT_FALSE(s.contains("table 1 \\ 2 ; Field")) << s.toStdString();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                        "Exporting database to a HTML file ... ( table 2 \\ 2 ; Field 2 \\ 2 )"),
              statuses.end());
}

TEST(HtmlExport, MarkupInNamesAndValuesStaysText)
{
    const std::string db = writeDatabase(
        scratch("R&D <1>.mdb"),
        {{"<i>T<i> & \"q\"",
          {{"<b>F</b>", Type::Text}, {"Memo", Type::Memo}},
          {{text("<script>alert(1)</script>"), text("a < b && c > \"d\"")}}}});
    const QString folder = freshFolder("html-markup");
    exportHtml(db, folder);

    // One name appears in three forms. The file on disk has it raw, a link has it percent-encoded,
    // and visible text has it with entities. The table's "<i>" is thus "%3Ci%3E" in the href and
    // "&lt;i&gt;" in the link's text. The raw names hold characters that Windows does not allow in
    // file names, so the test needs a file system that takes them.
    const QString index = QString::fromUtf8(readFile(folder + "/R&D <1>.mdb.htm"));
    EXPECT_TRUE(index.contains("<title>R&amp;D &lt;1&gt;.mdb Index file"));
    EXPECT_TRUE(index.contains("<li><a href=\"%3Ci%3ET%3Ci%3E%20%26%20%22q%22.htm\">&lt;i&gt;T&lt;i&gt; &amp; &quot;q&quot;</a></li>"));

    const QString page = QString::fromUtf8(readFile(folder + "/<i>T<i> & \"q\".htm"));
    EXPECT_TRUE(page.contains("<a href=\"R%26D%20%3C1%3E.mdb.htm\">R&amp;D &lt;1&gt;.mdb</a>"));
    EXPECT_TRUE(page.contains("<meta name=\"description\" content=\" - &lt;i&gt;T&lt;i&gt; &amp; &quot;q&quot; - Created"));
    EXPECT_TRUE(page.contains(" <td class=\"tdInt\">&lt;b&gt;F&lt;/b&gt;</td>"));
    EXPECT_TRUE(page.contains("   &lt;script&gt;alert(1)&lt;/script&gt;\r\n"));
    EXPECT_TRUE(page.contains("   a &lt; b &amp;&amp; c &gt; &quot;d&quot;\r\n"));
    // These two searches only work because the page has no such tags of its own. The closing
    // bracket in "<b>" matters, since "<body>" and "<br>" do occur.
    EXPECT_FALSE(page.contains("<script"));
    EXPECT_FALSE(page.contains("<b>"));
}

TEST(HtmlExport, NonAsciiIsUtf8WithoutByteOrderMark)
{
    const std::string db = writeDatabase(scratch("texts.mdb"),
                                         {{"B\xc3\xbc" "cher", {{"Titel", Type::Text}}, {{text("\xe2\x82\xac 5 \xe6\x97\xa5")}}}});
    const QString folder = freshFolder("html-utf8");
    exportHtml(db, folder);
    const QByteArray page = readFile(folder + "/B\u00fccher.htm");
    // The charset is given in the page's meta line, so the file has to start directly with the
    // doctype and not with the three bytes EF BB BF.
    EXPECT_FALSE(page.startsWith("\xef\xbb\xbf"));
    EXPECT_TRUE(page.contains("   \xe2\x82\xac 5 \xe6\x97\xa5\r\n"));
    // The same letter is written in two ways: as %C3%BC in the link's target and as its two UTF-8
    // bytes in the visible text.
    EXPECT_TRUE(readFile(folder + "/texts.mdb.htm").contains("<li><a href=\"B%C3%BCcher.htm\">B\xc3\xbc" "cher</a></li>"));
}

TEST(HtmlExport, APageIsWrittenAsItIsMadeAndTakesItsNameOnlyWhole)
{
    // About 6 MB of page: several of the buffers it is written in.
    std::vector<std::vector<Value>> rows;
    // The memos hold 2000 times 3000 characters. Those of the even records are all "<", which
    // escaping makes four times as long, so the escaped text outgrows the data. The record's
    // number in front of each memo makes every value different, so a record that is lost, doubled
    // or out of place is noticed.
    for (int i = 0; i < 2000; ++i)
        rows.push_back({number(i), Value(std::to_string(i) + std::string(3000, i % 2 ? 'a' : '<'))});
    const std::string db = writeDatabase(scratch("big-page.mdb"), {{"Big", {{"N", Type::Long}, {"M", Type::Memo}}, rows}});
    const QString folder = freshFolder("html-big");
    // While the records are read, the page grows in a temporary file beside it; the page's own
    // name appears only once the page is whole.
    qint64 largestPart = 0;
    bool pageSeenEarly = false;
    ExportFiles::Events events;
    // Looks into the folder while the export is running. "Big.htm" exactly is the finished page,
    // and a name that goes on after "Big.htm." is the temporary file. If no unforced call came
    // during the export, largestPart would stay 0 and the size check below would fail, so the test
    // cannot pass without having looked.
    events.pump = [&](bool force) {
        if (force)
            return;
        for (const QString &entry : folderEntries(folder)) {
            if (entry == "Big.htm")
                pageSeenEarly = true;
            else if (entry.startsWith("Big.htm."))
                largestPart = std::max(largestPart, QFileInfo(folder + '/' + entry).size());
        }
    };
    exportHtml(db, folder, events);

    EXPECT_FALSE(pageSeenEarly);
    // At least one full buffer has to be on disk before the page is complete. A page held in
    // memory and written in one go at the end would not reach this.
    EXPECT_GE(largestPart, qint64(ExportFiles::StreamFile::kBufferSize));
    const QByteArray page = readFile(folder + "/Big.htm");
    EXPECT_LT(largestPart, page.size()); // what was seen was a part
    EXPECT_FALSE(folderEntries(folder).join('|').contains("Big.htm.")) << "the temporary file is gone";
    const QStringList lines = crlfLines(folder + "/Big.htm");
    // Matches the whole line, so it finds the value 0 and not a longer one that starts with it.
    // The loop counts its positions from here.
    const int first = int(lines.indexOf("   0")); // the first record's N
    ASSERT_GE(first, 0);
    for (int i = 0; i < 2000; ++i) {
        const QString value = QString::number(i) + (i % 2 ? QString(3000, 'a') : QString(3000, '<').replace("<", "&lt;"));
        // Each record: <tr>, then three lines per field.
        ASSERT_EQ(lines.value(first + i * 8), "   " + QString::number(i)) << i;
        ASSERT_EQ(lines.value(first + i * 8 + 3), "   " + value) << i;
    }
    EXPECT_EQ(lines.last(), "</html>");
}

// Five tables T1..T5 of one record each.
std::string fiveTablesDb()
{
    std::vector<TableDescription> tables;
    for (int i = 1; i <= 5; ++i)
        tables.push_back({"T" + std::to_string(i), {{"N", Type::Long}}, {{number(i)}}});
    static const std::string path = writeDatabase(scratch("five.mdb"), tables);
    return path;
}

TEST(HtmlExport, AnErrorOnTheThirdOfFiveTablesKeepsTheIndexStylesheetAndFirstTwoPages)
{
    // The index page is written from the list of names alone, before any table is opened, so it
    // names "Gone" and the two tables after it as well. The engine's own error type has to come
    // through, not an ExportError, and no file for "Gone" may be left.
    const QString folder = freshFolder("html-third");
    // The third is a table the engine cannot open.
    const QStringList tables = {"T1", "T2", "Gone", "T4", "T5"};
    EXPECT_THROW(exportHtml(fiveTablesDb(), folder, {}, tables), EDatabaseError);
    EXPECT_EQ(folderEntries(folder), QStringList({"T1.htm", "T2.htm", "default.css", "five.mdb.htm"}));
    // The index still lists all five.
    EXPECT_EQ(crlfLines(folder + "/five.mdb.htm").filter("<li>").size(), 5);
}

TEST(HtmlExport, TableNamesThatAreNoPlainFileNamesWriteNothingOutsideTheFolder)
{
    const QString parent = freshFolder("html-escape");
    const QString folder = parent + "/out";
    // The subfolder has to exist so that "sub/../../y" is a path the system can follow: it leads
    // to the parent folder. The parent is a fresh folder that holds only "out", so a page that got
    // away would show up there.
    QDir().mkpath(folder + "/sub");
    for (const QString &name : QStringList{"../x", "a/b", "sub/../../y", "..", ".", "a\\b", "/tmp/abs"}) {
        // Each name is tried between two good ones. T1 has to be written and T2 must not be, which
        // shows that pages are made in order and that the first bad name ends the export.
        OpenDatabase open(fiveTablesDb());
        const HtmlExport::Job job{folder, "five.mdb", {"T1", name, "T2"}, {}};
        // EXPECT_THROW would not let the message be examined, so the exception is caught by hand.
        // The ADD_FAILURE is reached only if nothing was thrown.
        try {
            HtmlExport::WriteTablePages(job, open.qry, {});
            ADD_FAILURE() << "no error for " << name.toStdString();
        } catch (const ExportError &e) {
            EXPECT_TRUE(e.message().startsWith("Cannot create file \"")) << e.what();
        }
        EXPECT_EQ(folderEntries(parent), QStringList({"out"})) << name.toStdString();
        EXPECT_EQ(folderEntries(folder), QStringList({"T1.htm", "sub"})) << name.toStdString();
        EXPECT_EQ(folderEntries(folder + "/sub"), QStringList()) << name.toStdString();
        // Takes away the page this round wrote. Otherwise the next round would find a T1.htm in
        // the folder even if it had not written one.
        QFile::remove(folder + "/T1.htm");
    }
    EXPECT_FALSE(QFileInfo::exists("/tmp/abs.htm"));
}

// ---- page names, long tables, views, dates and line breaks -------------------------------------

struct PageNameCase {
    // Label for the failure message only. The firstPages below belong to the tables by position.
    const char *name;
    QString database;
    QStringList tables;
    QStringList firstPages;
};

// The index page keeps its name; a table's page takes another where its own is taken, without
// regard to case (the site may be copied where names are compared so).
TEST(HtmlPageNames, TheIndexPageIsNeverATablesPage)
{
    // In the last case the table "Orders" gives way to the index page and takes "Orders
    // (table).htm". That is the name the second table would have had, so it gets a further "
    // (table)". A name given to one table therefore counts as taken for the tables after it.
    const PageNameCase cases[] = {
        {"plain", "Sales.mdb", {"A", "B"}, {"A.htm", "B.htm"}},
        {"table named like the file", "Sales.mdb", {"A", "Sales.mdb"}, {"A.htm", "Sales.mdb (table).htm"}},
        {"file without extension", "Orders", {"Customers", "Orders"}, {"Customers.htm", "Orders (table).htm"}},
        {"other letter case", "Orders", {"ORDERS"}, {"ORDERS (table).htm"}},
        {"the other name taken as well", "Orders", {"Orders", "Orders (table)"},
         {"Orders (table).htm", "Orders (table) (table).htm"}},
    };
    for (const PageNameCase &c : cases) {
        SCOPED_TRACE(c.name);
        const HtmlExport::PageNames names(c.database, c.tables);
        EXPECT_EQ(names.index(), c.database + ".htm");
        QStringList first;
        for (int i = 0; i < c.tables.size(); ++i)
            first << names.firstPage(i);
        EXPECT_EQ(first, c.firstPages);
    }
}

TEST(HtmlPageNames, NumberedPagesTakeNoOtherPagesName)
{
    HtmlExport::PageNames names("db.mdb", {"X", "X (page 2)"});
    // The first pages of all tables are settled before any numbered page. Table X's second page
    // would be "X (page 2).htm", but that is the first page of the other table, so it takes "X
    // (page 2) (2).htm", while page 3 has its usual name. Asking again for one page of X still
    // gives "X.htm".
    EXPECT_EQ(names.pages(0, 3), QStringList({"X.htm", "X (page 2) (2).htm", "X (page 3).htm"}));
    EXPECT_EQ(names.pages(1, 2), QStringList({"X (page 2).htm", "X (page 2) (page 2).htm"}));
    EXPECT_EQ(names.pages(0, 1), QStringList({"X.htm"}));
}

// A table named like the database file gets a page of another name: the index page is not
// replaced by it, and links to it.
TEST(HtmlExport, ATableNamedLikeTheDatabaseFileLeavesTheIndexPageAlone)
{
    // Both forms can clash, since the index page is the full file name plus ".htm". The file
    // Sales.mdb clashes with a table "Sales.mdb", and the file Orders, without an extension, with
    // a table "Orders".
    for (const std::string &file : {std::string("Sales.mdb"), std::string("Orders")}) {
        SCOPED_TRACE(file);
        // A subfolder of its own keeps this Sales.mdb apart from the one salesDb() has written.
        // That path is remembered for the whole run, and overwriting the file would change what
        // the other tests read.
        QDir().mkpath(QString::fromStdString(scratch("like-file")));
        const std::string db = writeDatabase(scratch("like-file/" + file),
                                             {{"A", {{"N", Type::Long}}, {{number(1)}}},
                                              {file, {{"Name", Type::Text}}, {{text("kept")}}}});
        const QString folder = freshFolder("html-like-file");
        exportHtml(db, folder);
        const QString D = QString::fromStdString(file);
        const QString tablePage = D + " (table).htm";
        EXPECT_EQ(folderEntries(folder), QStringList({"A.htm", D + " (table).htm", D + ".htm", "default.css"}));
        const QStringList index = crlfLines(folder + "/" + D + ".htm");
        ASSERT_GT(index.size(), 15);
        EXPECT_EQ(index[3], "<title>" + D + " Index file - Created with Lumetra 1.0</title>");
        // The index shows the table under its real name, and only the link's target has the
        // changed one. The table's page in turn links to the plain name, which is the index.
        EXPECT_TRUE(index.contains("  <li><a href=\"" + HtmlExport::LinkTarget(tablePage) + "\">" + D + "</a></li>"));
        const QStringList page = crlfLines(folder + "/" + tablePage);
        ASSERT_GT(page.size(), 12);
        EXPECT_EQ(page[11], "<div class=\"title\"><a href=\"" + HtmlExport::LinkTarget(D + ".htm") + "\">" + D
                                + "</a></div><br><div class=\"titleTab\">" + D + "</div><hr noshade>");
        EXPECT_TRUE(page.contains("   kept"));
    }
}

// A table longer than a page continues on numbered pages, each with the header row and the way to
// the others; the records come in order across them. A table that fills one page exactly is
// written as before.
TEST(HtmlExport, ALongTableContinuesOnNumberedPages)
{
    std::vector<std::vector<Value>> rows;
    for (int i = 1; i <= 7; ++i)
        rows.push_back({number(i)});
    // With three records to a page, the seven of Long make pages of 3, 3 and 1. Short has exactly
    // three, the edge case: it has to stay a single page and not get an empty second one.
    const std::string db = writeDatabase(scratch("long.mdb"), {{"Long", {{"N", Type::Long}}, rows},
                                                               {"Short", {{"N", Type::Long}}, {{number(1)}, {number(2)}, {number(3)}}}});
    const QString folder = freshFolder("html-long");
    // The steps are called one by one because exportHtml() has no way to set rowsPerPage. The
    // stylesheet is not copied, so default.css is not in the folder list.
    OpenDatabase open(db);
    HtmlExport::Job job{folder, "long.mdb", {"Long", "Short"}, {}};
    job.rowsPerPage = 3;
    std::vector<std::pair<qint64, qint64>> progress;
    ExportFiles::Events events;
    events.progress = [&](int table, int, const QString &, qint64 done, qint64 total) {
        // Table numbers start at 0, so this keeps the progress of Long and leaves out that of
        // Short.
        if (table == 0)
            progress.push_back({done, total});
    };
    HtmlExport::WriteIndexPage(job, events);
    HtmlExport::WriteTablePages(job, open.qry, events);

    EXPECT_EQ(folderEntries(folder),
              QStringList({"Long (page 2).htm", "Long (page 3).htm", "Long.htm", "Short.htm", "long.mdb.htm"}));
    const QStringList pages = {"Long.htm", "Long (page 2).htm", "Long (page 3).htm"};
    QStringList links;
    for (const QString &p : pages)
        links << HtmlExport::LinkTarget(p);
    const QString off = "<span class=\"off\">%1</span>";
    // The two values have to be filled in by one arg() call. The links contain "%20", which a
    // second, chained arg() could take for a place marker of its own.
    const QString on = "<a href=\"%1\">%2</a>";
    // Page p starts at record (p - 1) * 3 + 1 and ends at p * 3 or at the last record: 1 to 3, 4
    // to 6, 7 to 7. Steps that lead nowhere are plain spans, as First and Previous on page 1 and
    // Next and Last on page 3. On page 2 First and Previous have the same target, and so do Next
    // and Last.
    const QStringList navigation = {
        "<div class=\"pages\">Page 1 of 3 (records 1 to 3 of 7) " + off.arg("First") + " " + off.arg("Previous") + " "
            + on.arg(links[1], "Next") + " " + on.arg(links[2], "Last") + "</div>",
        "<div class=\"pages\">Page 2 of 3 (records 4 to 6 of 7) " + on.arg(links[0], "First") + " "
            + on.arg(links[0], "Previous") + " " + on.arg(links[2], "Next") + " " + on.arg(links[2], "Last") + "</div>",
        "<div class=\"pages\">Page 3 of 3 (records 7 to 7 of 7) " + on.arg(links[0], "First") + " "
            + on.arg(links[1], "Previous") + " " + off.arg("Next") + " " + off.arg("Last") + "</div>"};
    QStringList values;
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(pages[p].toStdString());
        const QStringList lines = crlfLines(folder + "/" + pages[p]);
        ASSERT_GT(lines.size(), 20);
        EXPECT_EQ(lines[3], QString("<title>long.mdb - Long - page %1 of 3 - Created with Lumetra 1.0</title>").arg(p + 1));
        EXPECT_EQ(lines[11], "<div class=\"title\"><a href=\"long.mdb.htm\">long.mdb</a></div><br><div class=\"titleTab\">Long</div><hr noshade>");
        EXPECT_EQ(lines[12], navigation[p]);
        EXPECT_EQ(lines.mid(13, 4), QStringList({"<table class=\"mainTable\">", " <tr>", " <td class=\"tdInt\">N</td>", " </tr>"}));
        // Counted from the end: the second navigation line is followed by the footer and the two
        // closing tags, and has </table> directly before it.
        EXPECT_EQ(lines[lines.size() - 4], navigation[p]); // again below the records
        EXPECT_EQ(lines[lines.size() - 5], "</table>");
        // Picks the lines that are three blanks and digits, which only the N values are. Gathered
        // over the three pages they have to give 1 to 7, so no record is lost or repeated where a
        // page ends.
        values << lines.filter(QRegularExpression("^   \\d+$"));
    }
    EXPECT_EQ(values, QStringList({"   1", "   2", "   3", "   4", "   5", "   6", "   7"}));
    // The progress counts the table's values across its pages.
    ASSERT_EQ(progress.size(), 7u);
    EXPECT_EQ(progress.back(), std::make_pair(qint64(7), qint64(7)));

    const QStringList shortPage = crlfLines(folder + "/Short.htm");
    EXPECT_EQ(shortPage[3], "<title>long.mdb - Short - Created with Lumetra 1.0</title>");
    EXPECT_EQ(shortPage[12], "<table class=\"mainTable\">");
    EXPECT_TRUE(shortPage.filter("class=\"pages\"").isEmpty());
    // The index links each table's first page.
    const QStringList index = crlfLines(folder + "/long.mdb.htm");
    EXPECT_TRUE(index.contains("  <li><a href=\"Long.htm\">Long</a></li>"));
    // The search heeds letter case, so the "Page created with" of the head and the footer is not
    // found. Only a link to a numbered page would be.
    EXPECT_TRUE(index.filter("page").isEmpty());
}

// The index tells views from tables; a table's line is as it always was.
TEST(HtmlExport, TheIndexMarksTheViews)
{
    // IndexPage() returns the page as bytes and writes nothing, so the folder name does not
    // matter. Views are in both lists: the first gives the order of the lines, the second says
    // which of them are marked.
    HtmlExport::Job job{"unused", "shop.mdb", {"Orders", "Orders Qry", "<b>V</b>"}, {"Orders Qry", "<b>V</b>"}};
    const QStringList lines = QString::fromUtf8(HtmlExport::IndexPage(job, "S")).split("\r\n");
    EXPECT_TRUE(lines.contains("  <li><a href=\"Orders.htm\">Orders</a></li>"));
    EXPECT_TRUE(lines.contains("  <li class=\"view\"><a href=\"Orders%20Qry.htm\">Orders Qry</a> <span class=\"kind\">view</span></li>"));
    EXPECT_TRUE(lines.contains("  <li class=\"view\"><a href=\"%3Cb%3EV%3C%2Fb%3E.htm\">&lt;b&gt;V&lt;/b&gt;</a> <span class=\"kind\">view</span></li>"));
}

// A date stays on one line (its cells are marked for the stylesheet); a memo's line breaks show
// as line breaks.
TEST(HtmlExport, DatesAreMarkedAndLineBreaksShown)
{
    const std::string db = writeDatabase(
        scratch("dates.mdb"),
        {{"T",
          {{"When", Type::DateTime}, {"Memo", Type::Memo}},
          {{jetwriter::dateTime(2024, 6, 1, 14, 5, 0), text("one\r\ntwo\nthree\rfour & <five>")}}}});
    const QString folder = freshFolder("html-dates");
    exportHtml(db, folder);
    // The bytes are searched instead of split lines, because this memo holds a lone LF and a lone
    // CR of its own. The <br> goes in front of each break and the break itself stays. CR LF counts
    // as one break and gets one <br>. The tags are not escaped while the memo's "<five>" is, so
    // escaping must not touch the added tags.
    const QByteArray page = readFile(folder + "/T.htm");
    EXPECT_TRUE(page.contains("  <td class=\"tdField tdDate\">\r\n   2024-06-01 14:05:00\r\n  </td>\r\n"));
    EXPECT_TRUE(page.contains("  <td class=\"tdField\">\r\n   one<br>\r\ntwo<br>\nthree<br>\rfour &amp; &lt;five&gt;\r\n  </td>\r\n"))
        << page.toStdString();
    const QByteArray css = readFile(buildDir() + "/default.css");
    EXPECT_TRUE(css.contains(".tdDate {\n  white-space: nowrap;"));
}

TEST(HtmlExport, ExportingTwiceReplacesEveryFile)
{
    const QString folder = freshFolder("html-twice");
    ExportFiles::Events first;
    // The data is the same both times, so only the footer's time can make the two versions of
    // A.htm differ. Fixed clocks a year apart make sure that it does.
    first.now = [] { return QDateTime(QDate(2001, 1, 1), QTime(1, 1, 1)); };
    exportHtml(salesDb(), folder, first);
    const QByteArray before = readFile(folder + "/A.htm");
    // Both exports copy the same stylesheet, so an unchanged file would look just like a replaced
    // one. Other content is put in between to make the difference visible.
    QFile css(folder + "/default.css");
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    css.write("old");
    css.close();

    ExportFiles::Events second;
    second.now = [] { return QDateTime(QDate(2002, 2, 2), QTime(2, 2, 2)); };
    exportHtml(salesDb(), folder, second);
    EXPECT_NE(readFile(folder + "/A.htm"), before);
    EXPECT_NE(readFile(folder + "/default.css"), QByteArray("old"));
    EXPECT_EQ(folderEntries(folder), QStringList({"A.htm", "B.htm", "Sales.mdb.htm", "default.css"}));
}

TEST(HtmlExport, AnIndexPageThatCannotBeWrittenIsAnError)
{
    // The folder is one that does not exist. WriteIndexPage() has to report that as an error and
    // must not create the folder on the way.
    const HtmlExport::Job job{QString::fromStdString(scratch("no-such-folder")), "Sales.mdb", {"A"}, {}};
    EXPECT_THROW(HtmlExport::WriteIndexPage(job, {}), ExportError);
    EXPECT_FALSE(QFileInfo::exists(job.folder));
}

TEST(HtmlExport, AMissingStylesheetIsReportedAndThePagesStillWritten)
{
    const QString folder = freshFolder("html-nocss");
    QString error;
    // Unlike the pages, the stylesheet reports a failure by its return value and a message, not by
    // an exception. The caller can therefore go on, and the pages written below do not need the
    // file to be there.
    EXPECT_FALSE(HtmlExport::CopyStylesheet(QString::fromStdString(scratch("nowhere/default.css")), folder, &error));
    EXPECT_TRUE(error.contains("default.css")) << error.toStdString();
    EXPECT_EQ(folderEntries(folder), QStringList());

    OpenDatabase open(salesDb());
    HtmlExport::WriteTablePages({folder, "Sales.mdb", {"A", "B"}, {}}, open.qry, {});
    EXPECT_EQ(folderEntries(folder), QStringList({"A.htm", "B.htm"}));
}

TEST(HtmlExport, AStopDropsThePageBeingBuiltAndLeavesNoTemporaryFile)
{
    std::vector<std::vector<Value>> rows;
    for (int i = 0; i < 50; ++i)
        rows.push_back({number(i)});
    const std::string db = writeDatabase(scratch("stop.mdb"), {{"A", {{"N", Type::Long}}, {{number(1)}}},
                                                               {"Big", {{"N", Type::Long}}, rows}});
    const QString folder = freshFolder("html-stop");
    int asked = 0;
    ExportFiles::Events events;
    // A's one record and the check between pages pass; Big stops at its tenth record.
    events.stopRequested = [&] { return ++asked > 12; };
    OpenDatabase open(db);
    EXPECT_THROW(HtmlExport::WriteTablePages({folder, "stop.mdb", {"A", "Big"}, {}}, open.qry, events), ExportStopped);
    EXPECT_EQ(folderEntries(folder), QStringList({"A.htm"}));
    // The query has to be closed even though the export was left by an exception, so that it can
    // be used again.
    EXPECT_FALSE(open.qry.Active());
}

// ---- CSV files ----------------------------------------------------------------------------

namespace {

// Csv.mdb: Values (A, B, C texts) with the awkward values; Empty with none.
std::string csvDb()
{
    // The second record needs quotes for a comma and for a quote, the third for a line break. The
    // nulls are in the middle of one record and at the end of another. The file is written once
    // and shared, so tests may only read it.
    static const std::string path = writeDatabase(
        scratch("Csv.mdb"),
        {{"Values",
          {{"A", Type::Text}, {"B", Type::Memo}, {"C", Type::Long}},
          {{text("x"), null, number(3)},
           {text("1,5"), text("say \"hi\""), number(-4)},
           {text("two"), text("first line\r\nsecond line"), null}}},
         {"Empty", {{"A", Type::Text}}, {}}});
    return path;
}

CsvExport::Outcome writeCsv(OpenDatabase &open, const QString &folder, const QString &table,
                            const CsvExport::OverwriteQuestion &question = {}, const QStringList &columns = {})
{
    // The job holds a pointer to the query inside open, so open has to outlive the call. Without
    // columns the fields come in the table's own order. An empty question is enough as long as the
    // target file does not exist yet.
    const CsvExport::Job job{folder, "Csv.mdb", {{table, &open.qry, columns}}};
    return CsvExport::WriteTable(job, 0, {}, question);
}

} // namespace

TEST(CsvExport, ValuesAreQuotedOnlyWhenTheyHoldACommaQuoteOrLineBreak)
{
    const QString folder = freshFolder("csv-values");
    OpenDatabase open(csvDb());
    EXPECT_EQ(writeCsv(open, folder, "Values"), CsvExport::Outcome::Written);
    EXPECT_EQ(folderEntries(folder), QStringList({"Csv.mdb - Values.csv"}));
    // There is no header line, and the last record ends with CR LF like the others. A null is an
    // empty field, so the third record ends with a bare comma. The line break inside quotes is
    // data, which is why parseCsv() below still has to find three records.
    EXPECT_EQ(readFile(folder + "/Csv.mdb - Values.csv"),
              QByteArray("x,,3\r\n"
                         "\"1,5\",\"say \"\"hi\"\"\",-4\r\n"
                         "two,\"first line\r\nsecond line\",\r\n"));
    const auto records = parseCsv(readFile(folder + "/Csv.mdb - Values.csv"));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2], (std::vector<QString>{"two", "first line\r\nsecond line", ""}));
    EXPECT_FALSE(open.qry.Active());
}

TEST(CsvExport, TextIsWrittenAsTheEngineGivesItByteForByte)
{
    const std::string db = writeDatabase(
        scratch("Bytes.mdb"),
        {{"T",
          {{"A", Type::Text}, {"B", Type::Memo}},
          {{text("caf\xc3\xa9"), text("\xe2\x82\xac,5")},
           {text("\xf0\x9f\x98\x80 \"\xe6\x97\xa5\""), text("a\r\n\xc3\xbc")},
           // U+FEFF within a value is a character of it, not a byte-order mark to drop.
           {text("x\xef\xbb\xbfy"), text("\xef\xbf\xbd")}}}});
    const QString folder = freshFolder("csv-bytes");
    OpenDatabase open(db);
    const CsvExport::Job job{folder, "Bytes.mdb", {{"T", &open.qry, {}}}};
    EXPECT_EQ(CsvExport::WriteTable(job, 0, {}, {}), CsvExport::Outcome::Written);
    // The file is compared as raw bytes, because decoding it first could hide a changed or dropped
    // character. The values include one beyond the 16-bit range, which takes four bytes in UTF-8,
    // and U+FFFD, which is valid text here and not the sign of a failed conversion.
    EXPECT_EQ(readFile(folder + "/Bytes.mdb - T.csv").toStdString(),
              std::string("caf\xc3\xa9,\"\xe2\x82\xac,5\"\r\n"
                         "\"\xf0\x9f\x98\x80 \"\"\xe6\x97\xa5\"\"\",\"a\r\n\xc3\xbc\"\r\n"
                         "x\xef\xbb\xbfy,\xef\xbf\xbd\r\n"));
}

TEST(CsvExport, ATableWithoutRecordsGivesAnEmptyFileAndStillAsksBeforeReplacing)
{
    const QString folder = freshFolder("csv-empty");
    OpenDatabase open(csvDb());
    int questions = 0;
    // Counts the question and answers yes. The first write must not ask, as there is no file yet.
    // The second must, though the file it finds has no bytes: what counts is that it exists, not
    // its size.
    auto yes = [&](const QString &) { return ++questions, true; };
    EXPECT_EQ(writeCsv(open, folder, "Empty", yes), CsvExport::Outcome::Written);
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(QFileInfo(folder + "/Csv.mdb - Empty.csv").size(), 0);
    EXPECT_EQ(writeCsv(open, folder, "Empty", yes), CsvExport::Outcome::Written);
    EXPECT_EQ(questions, 1);
}

TEST(CsvExport, TheQuestionDecidesWhetherAnExistingFileIsReplaced)
{
    const QString folder = freshFolder("csv-question");
    const QString path = folder + "/Csv.mdb - Values.csv";
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();

    OpenDatabase open(csvDb());
    QStringList asked;
    // Notes the path and answers no; the comma operator makes false the result. The outcome is
    // then Kept, not an error, and the old file must be untouched.
    EXPECT_EQ(writeCsv(open, folder, "Values", [&](const QString &p) { return asked << p, false; }),
              CsvExport::Outcome::Kept);
    EXPECT_EQ(asked, QStringList({path}));
    EXPECT_EQ(readFile(path), QByteArray("old content"));
    EXPECT_EQ(CsvExport::OverwriteText(path), "Overwrite \"" + path + "\" ?");

    EXPECT_EQ(writeCsv(open, folder, "Values", [](const QString &) { return true; }), CsvExport::Outcome::Written);
    EXPECT_TRUE(readFile(path).startsWith("x,,3\r\n"));
    EXPECT_EQ(folderEntries(folder), QStringList({"Csv.mdb - Values.csv"}));
}

TEST(CsvExport, ColumnsComeInTheOrderOfTheCaptions)
{
    const QString folder = freshFolder("csv-columns");
    OpenDatabase open(csvDb());
    // The captions alone decide the order, so the second record, stored as 1,5 then say "hi" then
    // -4, has to come out with -4 first.
    writeCsv(open, folder, "Values", {}, {"C", "A", "B"});
    const auto records = parseCsv(readFile(folder + "/Csv.mdb - Values.csv"));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], (std::vector<QString>{"-4", "1,5", "say \"hi\""}));

    // Captions are matched as field names are, without regard to case.
    writeCsv(open, folder, "Values", [](const QString &) { return true; }, {"c", "a", "b"});
    EXPECT_EQ(parseCsv(readFile(folder + "/Csv.mdb - Values.csv"))[1][0], "-4");

    // A caption that names no field is an error, and the file is left as it was.
    const QByteArray before = readFile(folder + "/Csv.mdb - Values.csv");
    // The first caption is good, so the error comes only at the second. The user has agreed to the
    // overwriting by then, yet the old file must survive: a yes does not permit losing it to a
    // failed export.
    EXPECT_THROW(writeCsv(open, folder, "Values", [](const QString &) { return true; }, {"C", "Nope", "B"}),
                 ExportError);
    EXPECT_EQ(readFile(folder + "/Csv.mdb - Values.csv"), before);
    EXPECT_FALSE(open.qry.Active());
}

TEST(CsvExport, TableNamesThatAreNoPlainFileNamesWriteNothingOutsideTheFolder)
{
    const QString parent = freshFolder("csv-escape");
    const QString folder = parent + "/out";
    QDir().mkpath(folder);
    OpenDatabase open(csvDb());
    // The file name has the database's name in front, so even "." or an empty table name would
    // give a possible file, such as "Csv.mdb - .csv" for the empty one. They are refused all the
    // same, because the table's name is judged by itself.
    for (const QString &name : QStringList{"../x", "a/b", "..", ".", "a\\b", ""}) {
        EXPECT_THROW(writeCsv(open, folder, name), ExportError) << name.toStdString();
        EXPECT_EQ(folderEntries(parent), QStringList({"out"}));
        EXPECT_EQ(folderEntries(folder), QStringList());
    }
}

TEST(CsvExport, AnEngineErrorWritesNoFile)
{
    const QString folder = freshFolder("csv-engine");
    OpenDatabase open(csvDb());
    // The table's name is a good file name, so it is the engine that fails here. Its error comes
    // through as it is, and no empty file may stay behind.
    EXPECT_THROW(writeCsv(open, folder, "Gone"), EDatabaseError);
    EXPECT_EQ(folderEntries(folder), QStringList());
}

TEST(CsvExport, EveryTableInOrderWithProgressAndAStopBetweenRecords)
{
    const QString folder = freshFolder("csv-all");
    OpenDatabase open(csvDb());
    // Both tables use the same query object. That works because they are written one after the
    // other and the query is closed after each.
    CsvExport::Job job{folder, "Csv.mdb", {{"Empty", &open.qry, {}}, {"Values", &open.qry, {}}}};
    QStringList started;
    QStringList statuses;
    ExportFiles::Events events;
    events.tableStarted = [&](int i, int n, const QString &name) { started << QString("%1/%2 %3").arg(i).arg(n).arg(name); };
    events.status = [&](const QString &s) { statuses << s; };
    EXPECT_EQ(CsvExport::WriteTables(job, events, {}), CsvExport::Outcome::Written);
    EXPECT_EQ(started, QStringList({"0/2 Empty", "1/2 Values"}));
    // One report for each record, counted in values: three records of three fields give 3, 6 and 9
    // of 9. Empty has no records and so no report, though it was announced as started.
    EXPECT_EQ(statuses, QStringList({"Processing table Values (3 \\ 9)", "Processing table Values (6 \\ 9)",
                                     "Processing table Values (9 \\ 9)"}));

    const QString stopped = freshFolder("csv-stop");
    job.folder = stopped;
    // The list still holds the three reports of the first run, so the first record of Values in
    // this run makes it four and the next check stops. Clearing the list in between would move the
    // stop.
    events.stopRequested = [&] { return statuses.size() >= 4; };
    EXPECT_THROW(CsvExport::WriteTables(job, events, {}), ExportStopped);
    // Empty was written; Values stopped after one record and left nothing.
    EXPECT_EQ(folderEntries(stopped), QStringList({"Csv.mdb - Empty.csv"}));
}
