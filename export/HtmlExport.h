// The HTML export: the whole open database as a small static web site in one folder - an index
// page D + ".htm" linking to one page T + ".htm" per table (continued on numbered pages when the
// table is long), and a copy of "default.css".
//
// Every text taken from the database or the file name is escaped for HTML and every link target
// percent-encoded, so stored data can add no markup or script to a page; the pages are UTF-8 and
// say so. Window-free: the main window's command and the command line both call this.
#pragma once

#include "db/DatabaseAccess.h"
#include "export/ExportFiles.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

namespace HtmlExport {

// "&", "<", ">" and '"' as character references; everything else unchanged.
QString Escape(const QString &text);
// The same for text as UTF-8 from the engine, appended to out (invalid UTF-8 repaired as
// ExportFiles::ValidUtf8 does).
void AppendEscaped(std::string &out, std::string_view text);
// A file name as a relative link target: every byte of its UTF-8 form outside the unreserved
// characters of RFC 3986 percent-encoded, so that "#", "?", "%" and blanks stay part of the name.
QString LinkTarget(const QString &fileName);

// A table's records go on pages of at most this many rows: T.htm holds the first ones, and
// numbered pages linked from it and from each other hold the rest, so that a browser can open
// every page of a table of any size.
inline constexpr int kRowsPerPage = 2000;

struct Job {
    QString folder;       // the folder as the user chose it
    QString databaseName; // D: the database file's name without its folder
    QStringList tables;   // one page each, in this order
    QStringList views;    // those of tables that are views: the index marks them
    int rowsPerPage = kRowsPerPage;
};

// The file names of the pages of one export. The index page is D + ".htm" and a table's first
// page T + ".htm", unless that name is taken (compared without regard to case, as the file
// systems the site may be copied to compare them): by the index page, for a table named like
// the database file, or by an earlier table; such a table's first page is "T (table).htm".
// Further pages are "T (page 2).htm" and on. Never two pages of one export share a name.
class PageNames {
public:
    PageNames(const QString &databaseName, const QStringList &tables);

    QString index() const { return index_; }
    QString firstPage(int table) const { return first_.at(table); }
    // Names pages 2 to count of table: the first entry is firstPage(table). Each call names new
    // pages, so it is called once per table, in table order.
    QStringList pages(int table, int count);

private:
    QString claim(const QString &base);
    bool isFree(const QString &name) const;

    QString index_;
    QStringList tables_;
    QStringList first_;
    QSet<QString> taken_; // case-folded
};

// The lines of the index page of database D listing the tables of job, with the time stamp stamp.
QByteArray IndexPage(const Job &job, const QString &stamp);

// Writes D + ".htm" into the folder. Throws ExportError when it cannot be written.
void WriteIndexPage(const Job &job, const ExportFiles::Events &events);

// Copies the stylesheet at source into the folder as "default.css", replacing an existing one.
// Returns false and sets *error when it cannot; the pages are still worth writing without it.
bool CopyStylesheet(const QString &source, const QString &folder, QString *error);

// Writes the pages of each table, in order, reading each through qry (closed first when open, and
// closed again at the end however the pages end). fieldNames, when given, holds the field names
// of the page being built. Throws on the first error (the engine's EDatabaseError or an
// ExportError); the pages written before stay and the page being built is dropped. Throws
// ExportStopped when events ask for a stop.
void WriteTablePages(const Job &job, DatabaseAccess::TADOQuery &qry, const ExportFiles::Events &events,
                     QStringList *fieldNames = nullptr);

// The status texts of the export.
QString StartStatus();   // "Exporting database to a HTML file ..."
QString SuccessStatus(const QString &folder);
QString ErrorStatus();   // "Error during the database export."

} // namespace HtmlExport
