// The exported site as a browser reads it: headless Chromium loads the index page and every
// table page; every link of the index must reach a page that exists, and stored markup must
// arrive in the DOM as text, never as elements.
#include "export/HtmlExport.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace exporttest;
using jetwriter::Type;

namespace {

QString chromium()
{
    for (const char *name : {"chromium", "chromium-browser"}) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// The DOM Chromium builds from a local page, serialised.
QString dumpDom(const QString &browser, const QString &page)
{
    QTemporaryDir profile; // a fresh profile each time: nothing carries over between loads
    QProcess p;
    p.start(browser, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                      "--disable-component-update", "--no-first-run", "--user-data-dir=" + profile.path(),
                      "--dump-dom", QUrl::fromLocalFile(page).toString(QUrl::FullyEncoded)});
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "chromium did not finish on " << page.toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList hrefs(const QString &dom)
{
    static const QRegularExpression re("<a [^>]*href=\"([^\"]*)\"");
    QStringList links;
    for (auto it = re.globalMatch(dom); it.hasNext();)
        links << it.next().captured(1);
    return links;
}

// The local file a relative link of page leads to, the way the browser resolves it.
QString target(const QString &page, const QString &href)
{
    const QUrl resolved = QUrl::fromLocalFile(page).resolved(QUrl(href, QUrl::StrictMode));
    return resolved.isLocalFile() ? resolved.toLocalFile() : QString();
}

} // namespace

TEST(ExportedSiteInABrowser, LinksResolveAndStoredMarkupStaysText)
{
    const QString browser = chromium();
    if (browser.isEmpty())
        GTEST_SKIP() << "chromium is not installed (tools/deps.sh lists it among the test packages)";

    const std::vector<std::string> awkwardNames = {"Order Details", "50% #1?", "B\xc3\xbc" "cher",
                                                   "\"><img src=x onerror=alert(1)>", "a&b;c"};
    std::vector<TableDescription> tables = {
        {"Markup",
         {{"<b>F</b>", Type::Text}, {"Memo", Type::Memo}},
         {{std::string("<b>x</b>"), std::string("<script>document.title='owned'</script>")},
          {std::string("a & b < c"), std::string("\"quoted\" & 'single'")}}}};
    for (const std::string &name : awkwardNames)
        tables.push_back({name, {{"N", Type::Long}}, {{std::int64_t(1)}}});
    const std::string db = writeDatabase(testpaths::scratchDir() + "/Site & <Co>.mdb", tables);

    const QString folder = freshFolder("browser-site");
    OpenDatabase open(db);
    std::vector<std::string> names;
    open.connection.ListTables(names);
    QStringList tableNames;
    for (const auto &n : names)
        tableNames << QString::fromStdString(n);
    const HtmlExport::Job job{folder, "Site & <Co>.mdb", tableNames, {}};
    HtmlExport::WriteIndexPage(job, {});
    HtmlExport::WriteTablePages(job, open.qry, {});

    const QString index = folder + "/Site & <Co>.mdb.htm";
    const QString indexDom = dumpDom(browser, index);
    ASSERT_FALSE(indexDom.isEmpty());
    EXPECT_TRUE(indexDom.contains("<title>Site &amp; &lt;Co&gt;.mdb Index file")) << indexDom.left(600).toStdString();
    EXPECT_FALSE(indexDom.contains("<img"));

    QStringList pages;
    for (const QString &href : hrefs(indexDom)) {
        if (href.startsWith("http"))
            continue;
        const QString page = target(index, href);
        EXPECT_TRUE(QFileInfo(page).isFile()) << href.toStdString() << " -> " << page.toStdString();
        pages << page;
    }
    QStringList expectedPages;
    for (const QString &t : tableNames)
        expectedPages << folder + '/' + t + ".htm";
    EXPECT_EQ(pages, expectedPages);

    for (const QString &page : std::as_const(pages)) {
        SCOPED_TRACE(page.toStdString());
        const QString dom = dumpDom(browser, page);
        ASSERT_FALSE(dom.isEmpty());
        // The way back to the index resolves too.
        QStringList back;
        for (const QString &href : hrefs(dom))
            if (!href.startsWith("http"))
                back << target(page, href);
        EXPECT_EQ(back, QStringList({index}));
        // No element came from the data: the only elements are those of the page itself.
        EXPECT_FALSE(dom.contains("<script"));
        EXPECT_FALSE(dom.contains("<img"));
        EXPECT_FALSE(dom.contains("<b>"));
    }

    const QString markup = dumpDom(browser, folder + "/Markup.htm");
    EXPECT_TRUE(markup.contains("&lt;b&gt;x&lt;/b&gt;")) << markup.toStdString();
    EXPECT_TRUE(markup.contains("&lt;script&gt;document.title='owned'&lt;/script&gt;")) << markup.toStdString();
    EXPECT_TRUE(markup.contains("&lt;b&gt;F&lt;/b&gt;"));
    EXPECT_TRUE(markup.contains("a &amp; b &lt; c"));
    EXPECT_TRUE(markup.contains("<title>Site &amp; &lt;Co&gt;.mdb - Markup - Created with Lumetra 1.0</title>"));
}

// A long table's numbered pages as a browser reads them: from the first page, "Next" leads
// through every page to the last, "Previous" back, and each shows its share of the records.
TEST(ExportedSiteInABrowser, NumberedPagesLinkToEachOther)
{
    const QString browser = chromium();
    if (browser.isEmpty())
        GTEST_SKIP() << "chromium is not installed (tools/deps.sh lists it among the test packages)";
    std::vector<std::vector<jetwriter::Value>> rows;
    for (int i = 1; i <= 7; ++i)
        rows.push_back({std::int64_t(i), std::string("row ") + std::to_string(i)});
    const std::string db = writeDatabase(testpaths::scratchDir() + "/Paged.mdb",
                                         {{"Orders", {{"N", Type::Long}, {"Label", Type::Text}}, rows}});
    const QString folder = freshFolder("browser-pages");
    OpenDatabase open(db);
    HtmlExport::Job job{folder, "Paged.mdb", {"Orders"}, {}};
    job.rowsPerPage = 3;
    HtmlExport::WriteIndexPage(job, {});
    HtmlExport::WriteTablePages(job, open.qry, {});

    // The link a page gives for one of the words of its way to the others, resolved.
    static const QRegularExpression linkRe("<a href=\"([^\"]*)\">(First|Previous|Next|Last)</a>");
    auto links = [](const QString &page, const QString &dom) {
        QMap<QString, QString> found;
        for (auto it = linkRe.globalMatch(dom); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            found.insert(m.captured(2), target(page, m.captured(1)));
        }
        return found;
    };
    QStringList visited;
    QStringList labels;
    QString page = folder + "/Orders.htm";
    QString last;
    for (int step = 0; step < 5 && !page.isEmpty(); ++step) {
        SCOPED_TRACE(page.toStdString());
        ASSERT_TRUE(QFileInfo(page).isFile());
        visited << QFileInfo(page).fileName();
        const QString dom = dumpDom(browser, page);
        static const QRegularExpression labelRe("row \\d");
        for (auto it = labelRe.globalMatch(dom); it.hasNext();)
            labels << it.next().captured(0);
        const QMap<QString, QString> way = links(page, dom);
        if (visited.size() == 1) {
            EXPECT_FALSE(way.contains("First"));
            EXPECT_FALSE(way.contains("Previous"));
            last = way.value("Last");
        } else {
            EXPECT_EQ(way.value("First"), folder + "/Orders.htm");
            EXPECT_EQ(way.value("Previous"), folder + "/" + visited.at(visited.size() - 2));
        }
        page = way.value("Next");
    }
    EXPECT_EQ(visited, QStringList({"Orders.htm", "Orders (page 2).htm", "Orders (page 3).htm"}));
    EXPECT_EQ(last, folder + "/Orders (page 3).htm");
    // Each page shows its rows once, above and below the table's way to the others.
    EXPECT_EQ(labels, QStringList({"row 1", "row 2", "row 3", "row 4", "row 5", "row 6", "row 7"}));
}

// The stylesheet as a browser applies it, measured by a script added to a copy of the page: a
// table wider than the window widens the page, so that the footer's rule runs under all of it;
// a date stays on one line in a narrow column; a memo's line breaks show.
TEST(ExportedSiteInABrowser, WideTablesDatesAndLineBreaksKeepTheirShape)
{
    const QString browser = chromium();
    if (browser.isEmpty())
        GTEST_SKIP() << "chromium is not installed (tools/deps.sh lists it among the test packages)";
    std::vector<jetwriter::Column> columns = {{"When", Type::DateTime}, {"Memo", Type::Memo}};
    std::vector<jetwriter::Value> row = {jetwriter::dateTime(2024, 6, 1, 14, 5, 0), std::string("one\r\ntwo\r\nthree")};
    for (int i = 0; i < 30; ++i) {
        columns.push_back({"Column" + std::to_string(i), Type::Text, 60});
        row.push_back("value_without_breaks_" + std::to_string(i));
    }
    const std::string db = writeDatabase(testpaths::scratchDir() + "/Shapes.mdb", {{"Wide", columns, {row}}});
    const QString folder = freshFolder("browser-shapes");
    OpenDatabase open(db);
    const HtmlExport::Job job{folder, "Shapes.mdb", {"Wide"}, {}};
    HtmlExport::WriteTablePages(job, open.qry, {});
    ASSERT_TRUE(QFile::copy(buildDir() + "/default.css", folder + "/default.css"));

    QByteArray page = readFile(folder + "/Wide.htm");
    page.replace("</body>",
                 "<script>var hr = document.getElementsByTagName('hr'); var t = document.querySelector('.mainTable');"
                 "var cells = t.rows[1].cells; var r = document.createRange(); r.selectNodeContents(cells[0]);"
                 "var tops = {}; for (var rect of r.getClientRects()) if (rect.width > 0) tops[Math.round(rect.top)] = 1;"
                 "document.title = [t.offsetWidth, hr[hr.length - 1].offsetWidth, window.innerWidth,"
                 " Object.keys(tops).length, cells[1].innerText.split('\\n').length,"
                 " cells[0].innerText.trim()].join(';');</script></body>");
    QFile probe(folder + "/probe.htm");
    ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
    probe.write(page);
    probe.close();

    QTemporaryDir profile;
    QProcess p;
    p.start(browser, {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--user-data-dir=" + profile.path(),
                      "--window-size=300,600", "--dump-dom", QUrl::fromLocalFile(folder + "/probe.htm").toString()});
    ASSERT_TRUE(p.waitForFinished(120000));
    static const QRegularExpression titleRe("<title>([^<]*)</title>");
    const QStringList m = titleRe.match(QString::fromUtf8(p.readAllStandardOutput())).captured(1).split(';');
    ASSERT_EQ(m.size(), 6) << m.join(';').toStdString();
    const int tableWidth = m[0].toInt();
    EXPECT_GT(tableWidth, m[2].toInt()); // wider than the window
    EXPECT_GE(m[1].toInt(), tableWidth) << "the footer's rule runs under the whole table";
    EXPECT_EQ(m[5], "2024-06-01 14:05:00");
    EXPECT_EQ(m[3].toInt(), 1) << "the date's text lies on one line";
    EXPECT_EQ(m[4].toInt(), 3) << "the memo's three lines";
}

