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
void addHeadEnd(Lines &lines)
{
    lines.add(generatorLine());
    lines.add(kStylesheetLink);
    lines.add("</head>");
    lines.add(commentLine());
    lines.add("<body>");
}

void addPageEnd(Lines &lines, const QString &stamp)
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

// One table's page, built in memory and written in one go once the table has been read: no
// file is open while the database is read, and a failure leaves no page in part.
void writeTablePage(const Job &job, int index, TADOQuery &qry, const Events &events, QStringList *fieldNames)
{
    const QString table = job.tables.at(index);
    const QString D = Escape(job.databaseName);
    const QString T = Escape(table);
    const QString path = ExportFiles::FolderPrefix(job.folder) + table + ".htm";
    // A table name that is no plain file name fails before the database is read.
    if (events.tableStarted)
        events.tableStarted(index, int(job.tables.size()), table);
    ExportFiles::CheckTableName(table, path);

    Lines lines;
    lines.add(kDocumentType);
    lines.add("<html>");
    lines.add("<head>");
    lines.add("<title>" + D + " - " + T + createdWith() + "</title>");
    lines.add(kContentType);
    lines.add("<meta name=\"description\" content=\" - " + T + createdWith() + "\">");
    addHeadEnd(lines);
    lines.add("<div class=\"title\"><a href=\"" + LinkTarget(job.databaseName + ".htm") + "\">" + D
              + "</a></div><br><div class=\"titleTab\">" + T + "</div><hr noshade>");
    lines.add("<table class=\"mainTable\">");

    if (fieldNames)
        fieldNames->clear();
    qry.Close();
    qry.SQL = SelectAll(table.toStdString());
    qry.Parameters.clear();
    qry.Open();
    const int m = qry.FieldCount();

    lines.add(" <tr>");
    for (int k = 0; k < m; ++k) {
        const QString name = QString::fromStdString(qry.Fields(k).FieldName);
        if (fieldNames)
            fieldNames->append(name);
        lines.add(" <td class=\"tdInt\">" + Escape(name) + "</td>");
    }
    events.processMessages(true);
    lines.add(" </tr>");

    const qint64 total = qry.AtEnd() ? 0 : qry.RecordCount() * m;
    qint64 c = 0;
    // Values stay UTF-8 as the engine gives them, one line buffer reused for every value.
    std::string valueLine;
    while (!qry.AtEnd()) {
        events.checkStop();
        lines.add(" <tr>");
        for (int k = 0; k < m; ++k) {
            ++c;
            lines.add("  <td class=\"tdField\">");
            valueLine.assign("   ");
            AppendEscaped(valueLine, qry.FieldText(k));
            lines.add(valueLine);
            lines.add("  </td>");
        }
        // The progress text stands after every value; showing it once per record, after the
        // record's last value, is what the status bar can show anyway.
        if (events.progress)
            events.progress(index, int(job.tables.size()), table, c, total);
        events.setStatus(progressText(index, int(job.tables.size()), c, total));
        lines.add(" </tr>");
        qry.NextRow();
        events.processMessages(false);
    }
    qry.Close();
    lines.add("</table>");
    addPageEnd(lines, ExportFiles::TimeStamp(events.currentTime()));

    events.setStatus("Exporting database to a HTML file ... (saving) ");
    events.processMessages(true);
    ExportFiles::SaveFile(path, lines, events);
    events.processMessages(true);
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

QByteArray IndexPage(const QString &databaseName, const QStringList &tables, const QString &stamp)
{
    const QString D = Escape(databaseName);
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
    for (const QString &table : tables)
        lines.add("  <li><a href=\"" + LinkTarget(table + ".htm") + "\">" + Escape(table) + "</a></li>");
    lines.add("  </ul>");
    addPageEnd(lines, stamp);
    return lines.bytes();
}

void WriteIndexPage(const Job &job, const Events &events)
{
    const QByteArray page = IndexPage(job.databaseName, job.tables, ExportFiles::TimeStamp(events.currentTime()));
    ExportFiles::SaveFile(ExportFiles::FolderPrefix(job.folder) + job.databaseName + ".htm", page);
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
    for (int i = 0; i < job.tables.size(); ++i) {
        events.checkStop();
        writeTablePage(job, i, qry, events, fieldNames);
    }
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
