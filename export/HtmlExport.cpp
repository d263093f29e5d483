#include "export/HtmlExport.h"

#include "product/ProductInfo.h"

#include <QScopeGuard>
#include <QUrl>

using namespace DatabaseAccess;
using ExportFiles::Events;
using ExportFiles::Lines;

namespace HtmlExport {

namespace {

const char kDocumentType[] = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                             "\"http://www.w3.org/TR/html4/loose.dtd\">";
const char kContentType[] = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
const char kStylesheetLink[] = "<link rel=stylesheet href=\"default.css\" type=\"text/css\">";

// "Created with" and the product's name and version, as titles and descriptions end.
QString createdWith()
{
    return QString(" - Created with ") + ProductInfo::ProductTitle;
}

QString generatorLine()
{
    return QString("<meta name=\"generator\" content=\"") + ProductInfo::ProductTitle + "\">";
}

QString commentLine()
{
    return QString("<!-- Page created with ") + ProductInfo::ProductTitle + " - " + ProductInfo::MakerSiteUrl + " -->";
}

// Taken when the line is built, so every page carries the time its own footer was made.
QString footerLine(const QString &stamp)
{
    return QString("<hr noshade><div class=\"copyright\" align=\"center\">Page created with <a href=\"")
           + ProductInfo::ProductPageUrl + "\" target=\"_new\">" + ProductInfo::ProductTitle + "</a> on " + Escape(stamp)
           + " <br><a href=\"" + ProductInfo::MakerSiteUrl + "\" target=\"_new\">" + ProductInfo::MakerSiteText
           + "</a></div>";
}

// Lines 7 to 11 of both kinds of page.
template <class Out> void addHeadEnd(Out &lines)
{
    lines.add(generatorLine());
    lines.add(kStylesheetLink);
    lines.add("</head>");
    lines.add(commentLine());
    lines.add("<body>");
}

template <class Out> void addPageEnd(Out &lines, const QString &stamp)
{
    lines.add(footerLine(stamp));
    lines.add("</body>");
    lines.add("</html>");
}

QString progressText(int table, int tableCount, qint64 done, qint64 total)
{
    return "Exporting database to a HTML file ... ( table " + QString::number(table + 1) + " \\ "
           + QString::number(tableCount) + " ; Field " + QString::number(done) + " \\ " + QString::number(total)
           + " )";
}

// A value as a cell shows it: escaped, and each line break (CR LF, CR or LF) shown as one; the
// break itself stays after the "<br>" so that the file still reads line by line.
void appendValue(std::string &out, std::string_view text)
{
    // Most values are ASCII with nothing to escape or break: one pass tells.
    static constexpr ExportFiles::ByteSet special("&<>\"\r\n", true);
    const std::size_t plain = special.spanOutside(text);
    if (plain == text.size()) {
        out += text;
        return;
    }
    std::string repaired;
    text = ExportFiles::ValidUtf8(text, repaired);
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        AppendEscaped(out, text.substr(run, i - run));
        const std::size_t breakLength = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        out += "<br>";
        out += text.substr(i, breakLength);
        i += breakLength - 1;
        run = i + 1;
    }
    AppendEscaped(out, text.substr(run));
}

// The way from one page of a table to the others: its place, then first, previous, next and last
// (text alone where the page itself would be the target).
QString navigation(const QStringList &pages, int page, qint64 firstRecord, qint64 lastRecord, qint64 records)
{
    auto link = [&pages, page](int target, const char *text) {
        if (target == page || target < 0 || target >= pages.size())
            return QString("<span class=\"off\">") + text + "</span>";
        return "<a href=\"" + LinkTarget(pages.at(target)) + "\">" + text + "</a>";
    };
    const int last = int(pages.size()) - 1;
    return "<div class=\"pages\">Page " + QString::number(page + 1) + " of " + QString::number(pages.size())
           + " (records " + QString::number(firstRecord) + " to " + QString::number(lastRecord) + " of "
           + QString::number(records) + ") " + link(0, "First") + " " + link(page - 1, "Previous") + " "
           + link(page + 1, "Next") + " " + link(last, "Last") + "</div>";
}

// One table's pages, each written as it is made into a temporary file that takes the page's name
// once the page is whole: a failure or a stop leaves no page in part.
void writeTablePages(const Job &job, int index, PageNames &names, TADOQuery &qry, const Events &events,
                     ExportFiles::FileWriter &writer, QStringList *fieldNames)
{
    const QString table = job.tables.at(index);
    const QString D = Escape(job.databaseName);
    const QString T = Escape(table);
    const QString folder = ExportFiles::FolderPrefix(job.folder);
    // A table name that is no plain file name fails before the database is read.
    if (events.tableStarted)
        events.tableStarted(index, int(job.tables.size()), table);
    ExportFiles::CheckTableName(table, folder + names.firstPage(index));

    if (fieldNames)
        fieldNames->clear();
    qry.Close();
    qry.SQL = SelectAll(table.toStdString());
    qry.Parameters.clear();
    qry.Open();
    const int m = qry.FieldCount();

    QStringList headerCells;
    // What a row's lines hold around its values: before the first, between each two, after the
    // last - one piece to copy for each value.
    std::vector<std::string> between(std::size_t(m) + 1);
    for (int k = 0; k <= m; ++k) {
        std::string &piece = between[std::size_t(k)];
        piece = k == 0 ? " <tr>\r\n" : "\r\n  </td>\r\n";
        if (k == m) {
            piece += " </tr>\r\n";
            break;
        }
        const TField &field = qry.Fields(k);
        const QString name = QString::fromStdString(field.FieldName);
        if (fieldNames)
            fieldNames->append(name);
        headerCells << " <td class=\"tdInt\">" + Escape(name) + "</td>";
        // Dates and times stay on one line: a narrow column would break them at their hyphens.
        piece += field.DataType == ftDateTime ? "  <td class=\"tdField tdDate\">" : "  <td class=\"tdField\">";
        piece += "\r\n   ";
    }
    events.processMessages(true);

    const qint64 records = qry.AtEnd() ? 0 : qry.RecordCount();
    const qint64 total = records * m;
    const qint64 perPage = std::max(job.rowsPerPage, 1);
    const int pageCount = int(std::max<qint64>(1, (records + perPage - 1) / perPage));
    const QStringList pages = names.pages(index, pageCount);
    const bool paged = pageCount > 1;

    qint64 c = 0;
    qint64 row = 0;
    // Values stay UTF-8 as the engine gives them, written into the page's buffer.
    std::string scratch;
    for (int page = 0; page < pageCount; ++page) {
        const bool lastPage = page == pageCount - 1;
        const qint64 firstRecord = row + 1;
        const qint64 lastRecord = lastPage ? records : std::min(records, row + perPage);
        const QString place = paged ? " - page " + QString::number(page + 1) + " of " + QString::number(pageCount)
                                    : QString();
        const QString nav = paged ? navigation(pages, page, firstRecord, lastRecord, records) : QString();

        ExportFiles::StreamFile lines(folder + pages.at(page), writer);
        lines.add(kDocumentType);
        lines.add("<html>");
        lines.add("<head>");
        lines.add("<title>" + D + " - " + T + place + createdWith() + "</title>");
        lines.add(kContentType);
        lines.add("<meta name=\"description\" content=\" - " + T + createdWith() + "\">");
        addHeadEnd(lines);
        lines.add("<div class=\"title\"><a href=\"" + LinkTarget(names.index()) + "\">" + D
                  + "</a></div><br><div class=\"titleTab\">" + T + "</div><hr noshade>");
        if (paged)
            lines.add(nav);
        lines.add("<table class=\"mainTable\">");
        lines.add(" <tr>");
        for (const QString &cell : std::as_const(headerCells))
            lines.add(cell);
        lines.add(" </tr>");

        // The last page takes whatever rows are left, should the count have been short.
        for (qint64 onPage = 0; !qry.AtEnd() && (lastPage || onPage < perPage); ++onPage) {
            events.checkStop();
            std::string &out = lines.text();
            out += between[0];
            for (int k = 0; k < m; ++k) {
                appendValue(out, qry.FieldText(k, scratch));
                out += between[std::size_t(k) + 1];
            }
            c += m;
            lines.written();
            // The progress text stands after every value; showing it once per record, after the
            // record's last value, is what the status bar can show anyway. Nobody shows it on
            // the command line: it is not even built there.
            if (events.progress)
                events.progress(index, int(job.tables.size()), table, c, total);
            if (events.status)
                events.setStatus(progressText(index, int(job.tables.size()), c, total));
            ++row;
            qry.NextRow();
            events.processMessages(false);
        }
        if (lastPage)
            qry.Close();
        lines.add("</table>");
        if (paged)
            lines.add(nav);
        addPageEnd(lines, ExportFiles::TimeStamp(events.currentTime()));

        events.setStatus("Exporting database to a HTML file ... (saving) ");
        events.processMessages(true);
        lines.commit();
        events.processMessages(true);
    }
}

} // namespace

void AppendEscaped(std::string &out, std::string_view text)
{
    std::string repaired;
    text = ExportFiles::ValidUtf8(text, repaired);
    // The four characters are ASCII, and a UTF-8 sequence holds no ASCII byte: runs between
    // them are copied as they are.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char *reference = nullptr;
        switch (text[i]) {
        case '&':
            reference = "&amp;";
            break;
        case '<':
            reference = "&lt;";
            break;
        case '>':
            reference = "&gt;";
            break;
        case '"':
            reference = "&quot;";
            break;
        default:
            continue;
        }
        out += text.substr(run, i - run);
        out += reference;
        run = i + 1;
    }
    out += text.substr(run);
}

QString Escape(const QString &text)
{
    std::string escaped;
    AppendEscaped(escaped, text.toStdString());
    return ExportFiles::FromUtf8(escaped);
}

QString LinkTarget(const QString &fileName)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(fileName));
}

PageNames::PageNames(const QString &databaseName, const QStringList &tables)
    : tables_(tables)
{
    index_ = claim(databaseName);
    for (const QString &table : tables)
        first_ << (isFree(table + ".htm") ? claim(table) : claim(table + " (table)"));
}

bool PageNames::isFree(const QString &name) const
{
    return !taken_.contains(name.toCaseFolded());
}

QString PageNames::claim(const QString &base)
{
    QString name = base + ".htm";
    for (int n = 2; !isFree(name); ++n)
        name = base + " (" + QString::number(n) + ").htm";
    taken_.insert(name.toCaseFolded());
    return name;
}

QStringList PageNames::pages(int table, int count)
{
    QStringList names = {first_.at(table)};
    for (int page = 2; page <= count; ++page)
        names << claim(tables_.at(table) + " (page " + QString::number(page) + ")");
    return names;
}

QByteArray IndexPage(const Job &job, const QString &stamp)
{
    const PageNames names(job.databaseName, job.tables);
    const QString D = Escape(job.databaseName);
    Lines lines;
    lines.add(kDocumentType);
    lines.add("<html>");
    lines.add("<head>");
    lines.add("<title>" + D + " Index file" + createdWith() + "</title>");
    lines.add(kContentType);
    lines.add("<meta name=\"description\" content=\"" + D + createdWith() + "\">");
    addHeadEnd(lines);
    lines.add("<div class=\"title\" align=\"center\">" + D + "</div><hr noshade>");
    lines.add("  <ul type=\"disc\">");
    for (int i = 0; i < job.tables.size(); ++i) {
        const QString &table = job.tables.at(i);
        const QString link = "<a href=\"" + LinkTarget(names.firstPage(i)) + "\">" + Escape(table) + "</a>";
        if (job.views.contains(table))
            lines.add("  <li class=\"view\">" + link + " <span class=\"kind\">view</span></li>");
        else
            lines.add("  <li>" + link + "</li>");
    }
    lines.add("  </ul>");
    addPageEnd(lines, stamp);
    return lines.bytes();
}

void WriteIndexPage(const Job &job, const Events &events)
{
    const QByteArray page = IndexPage(job, ExportFiles::TimeStamp(events.currentTime()));
    ExportFiles::SaveFile(ExportFiles::FolderPrefix(job.folder) + PageNames(job.databaseName, job.tables).index(),
                          page);
}

bool CopyStylesheet(const QString &source, const QString &folder, QString *error)
{
    return ExportFiles::CopyFile(source, ExportFiles::FolderPrefix(folder) + "default.css", error);
}

void WriteTablePages(const Job &job, TADOQuery &qry, const Events &events, QStringList *fieldNames)
{
    // An earlier export that failed half way may have left it open; a failure here leaves it
    // closed, since nothing reads on from where it stopped.
    const auto closeQuery = qScopeGuard([&qry] {
        try {
            qry.Close();
        } catch (const std::exception &) {
            // Closing only releases the statement; the error that ended the pages is the one to show.
        }
    });
    qry.Close();
    PageNames names(job.databaseName, job.tables);
    // One thread writes every page and puts each in place while the next is made.
    ExportFiles::FileWriter writer(bool(events.pump));
    for (int i = 0; i < job.tables.size(); ++i) {
        events.checkStop();
        writeTablePages(job, i, names, qry, events, writer, fieldNames);
    }
    writer.finish();
}

QString StartStatus()
{
    return "Exporting database to a HTML file ...";
}

QString SuccessStatus(const QString &folder)
{
    return "Database successfully exported in " + folder + " directory.";
}

QString ErrorStatus()
{
    return "Error during the database export.";
}

} // namespace HtmlExport
