// The exported site as a browser reads it: headless Chromium loads the index page and every
// table page; every link of the index must reach a page that exists, and stored markup must
// arrive in the DOM as text, never as elements.
#include "export/HtmlExport.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFileInfo>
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
