// The exports as the command line runs them, with no window and no display:
//
//     lumetra --export-html DIR FILE.mdb
//     lumetra --export-csv DIR [--overwrite] FILE.mdb
//
// They write exactly the files the main window's commands write (CSV columns in field order).
// Progress goes to standard error, as a bar when it is a terminal, and so does the success text.
// An existing CSV file is replaced only with --overwrite; otherwise it is kept and reported.
// The program's command line opens the database and reports how the run ended (Outcome): errors
// are not printed here.
#pragma once

#include "db/DatabaseAccess.h"

#include <QString>

#include <exception>
#include <functional>

namespace ExportCommand {

enum class Format { Html, Csv };

struct Request {
    Format format = Format::Html;
    QString folder;           // as messages name it
    QString database;         // the database's path: its file name names the files
    bool overwrite = false;   // CSV: replace existing files without asking
};

// Where a run speaks.
struct Io {
    std::function<void(const QString &text)> err; // to standard error, as it is (no line end added)
    bool errIsTerminal = false;
    // A notice for the user (a kept file, a missing stylesheet): one sentence, no line end, said
    // the way the program says its errors.
    std::function<void(const QString &text)> notice;
    // Asked between records and files; true stops the export (Ctrl+C).
    std::function<bool()> stopRequested;
    // The stylesheet copied beside the pages.
    QString stylesheet;
};

enum class End {
    Written,  // every file written; the success text has been said
    Kept,     // every file written but the existing ones kept (kept of files)
    NoTables, // the database has no table to export; nothing was written
    Stopped,  // stopped when asked; the files finished before stay
    Failed    // failure holds the error: the engine's EDatabaseError or an ExportFiles::ExportError
};

struct Outcome {
    End end = End::Written;
    int files = 0;             // the tables, one file each
    int kept = 0;              // CSV files that existed and were kept
    QString context;           // said before the failure's own text, or empty
    std::exception_ptr failure;
};

// The stylesheet beside the running program, where the build and the install put it.
QString StylesheetBesideProgram();

// Exports every table of the open connection.
Outcome Run(const Request &request, DatabaseAccess::TADOConnection &connection, const Io &io);

} // namespace ExportCommand
