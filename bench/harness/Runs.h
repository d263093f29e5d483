// The measurements of lumetra_bench, one per process run (see bench/README.md). Each reports
// through Report.h and returns the process's exit status.
#pragma once

#include <QString>
#include <QStringList>

namespace bench {

struct Options {
    QString database;
    QString password;       // the database password, for an encrypted file
    QString table = "Benchmark";
    QString field = "Name"; // the field the ordered pages sort by
    QString text;           // what the searches look for
    qint64 expect = -1;     // hits, tables or rows the run must find; -1: not checked
    QString outDir;         // where the exports write
    qint64 page = 4000;     // the far page of the paging runs
    int pageSize = 200;
    QString step;           // the last step of a paging run
};

// The paging runs go through these steps in this order, each after the ones before it; the
// named step is the last one run.
inline const QStringList kPagingSteps = {"page1", "page", "ordered-first", "ordered-next", "page-list"};

// Through DatabaseAccess alone (no Qt but QtCore).
int enginePaging(const Options &options);
int engineScan(const Options &options);
int searchCore(const Options &options);
int csvCore(const Options &options);
int htmlCore(const Options &options);

// Through the real windows and their commands (a QApplication under the offscreen platform).
int windowOpen(const Options &options);
int windowPaging(const Options &options);
int searchWindow(const Options &options);
int csvWindow(const Options &options);
int htmlWindow(const Options &options);

} // namespace bench
