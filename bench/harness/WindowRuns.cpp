// The measurements through the real windows: the main window, its table windows and the search
// window, driven by the same calls their menu entries, buttons and header clicks make.
#include "bench/harness/Report.h"
#include "bench/harness/Runs.h"

#include "app/frmMainUnit.h"
#include "browse/frmChildwinUnit.h"
#include "export/CsvExport.h"
#include "export/ExportRunner.h"
#include "export/HtmlExport.h"
#include "search/HitListModel.h"
#include "search/frmSearchUnit.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <memory>

namespace bench {

namespace {

// A shown main window; dialogs fail the run.
std::unique_ptr<TMainForm> mainWindow()
{
    // Creating and showing the window happens before any step is timed.
    auto form = std::make_unique<TMainForm>();
    form->resize(1024, 768);
    form->show();
    watchForDialogs();
    return form;
}

void openDatabase(TMainForm &form, const Options &options)
{
    form.OpenDb(options.database);
    // OpenDb's outcome is read from what the window shows: at least one table, and a status line
    // that names the file.
    check(form.TableCount() > 0 && form.statusText().startsWith("File: "),
          "the database did not open: " + form.statusText());
}

QList<TMDIChild *> tableWindows(TMainForm &form)
{
    QList<TMDIChild *> windows;
    // Creation order makes the result predictable. Sub-windows of another kind fail the cast and
    // are left out.
    for (QMdiSubWindow *child : form.mdiArea()->subWindowList(QMdiArea::CreationOrder))
        if (auto *window = qobject_cast<TMDIChild *>(child))
            windows << window;
    return windows;
}

// The first page of a window is loaded: as many rows as a page holds, or the whole table.
void checkFirstPage(const TMDIChild &window)
{
    // With 200 rows a page, a table of 950 records must show 200 rows and one of 120 records all
    // 120. An empty table fails the check below.
    const qint64 expected = std::min<qint64>(window.RecordCount, window.PageSize);
    check(window.RecordCount > 0 && window.lista->rowCount() == expected,
          QString("%1 shows %2 rows of %3").arg(window.TableName).arg(window.lista->rowCount()).arg(window.RecordCount));
}

QString cell(const TMDIChild &window, int row, int column)
{
    return window.cellValue(row, column);
}

void checkPage(const TMDIChild &window, qint64 page)
{
    // The page must be full, so a shorter last page does not pass, just as in the engine runs.
    check(window.PageNo == page && window.lista->rowCount() == window.PageSize,
          QString("page %1 of %2 rows expected, the window shows page %3 with %4 rows")
              .arg(page).arg(window.PageSize).arg(window.PageNo).arg(window.lista->rowCount()));
}

void checkFirstId(const TMDIChild &window, qint64 page)
{
    // The same rule as in the engine runs: the first column must count up from 1 without gaps.
    // Page 4000 of 200 rows starts at 799801.
    const QString expected = QString::number((page - 1) * window.PageSize + 1);
    check(cell(window, 0, 0) == expected,
          QString("page %1 starts at ID %2, not %3").arg(page).arg(cell(window, 0, 0), expected));
}

void checkOrdered(const TMDIChild &window, int column, const QString *before)
{
    // before is the value from the last row of the preceding page, null when there is none. Equal
    // values count as ordered.
    if (before)
        check(before->compare(cell(window, 0, column), Qt::CaseInsensitive) <= 0,
              "the next ordered page does not follow the first");
    for (int row = 1; row < window.lista->rowCount(); ++row)
        check(cell(window, row - 1, column).compare(cell(window, row, column), Qt::CaseInsensitive) <= 0,
              "ordered page out of order at " + cell(window, row, column));
}

// Chooses a page in the window's page box and presses "Refresh ...", as a user does.
void showPage(TMDIChild &window, qint64 page)
{
    // Pages count from 1 and the box's entries from 0, so page 2 is entry 1.
    window.cbpage->setCurrentIndex(int(page - 1));
    window.SpeedButton1->click();
}

} // namespace

int windowOpen(const Options &options)
{
    auto form = mainWindow();
    // The time covers opening the file and whatever table windows that brings up.
    timedWithGaps("open", [&] { openDatabase(*form, options); });
    const QList<TMDIChild *> windows = tableWindows(*form);
    // Here expect is a number of tables, one window for each.
    check(options.expect < 0 || windows.size() == options.expect,
          QString("%1 table windows opened, not %2").arg(windows.size()).arg(options.expect));
    for (const TMDIChild *window : windows)
        checkFirstPage(*window);
    reportInfo("windows", QString::number(windows.size()));
    return 0;
}

int windowPaging(const Options &options)
{
    check(kPagingSteps.contains(options.step), "unknown step " + options.step);
    auto form = mainWindow();
    timedWithGaps("page1", [&] { openDatabase(*form, options); });
    const QList<TMDIChild *> windows = tableWindows(*form);
    // With a single table, page1 times the loading of one window, and front() is sure to be the
    // window that the later steps drive.
    check(windows.size() == 1, "the paging runs need a database of one table");
    TMDIChild &window = *windows.front();
    checkPage(window, 1);
    checkFirstId(window, 1);
    if (options.step == "page1")
        return 0;

    // Follows page 1 directly and returns, because it changes the page size to 1, which would
    // upset the other steps.
    if (options.step == "page-list") {
        // One record a page: as many pages as records. The list opens showing ten of them.
        window.txtnel->setText("1");
        window.SpeedButton1->click();
        // Shows that the refresh took the new page size, so the popup timed next really has an
        // entry for each record.
        check(window.cbpage->count() == window.RecordCount,
              QString("%1 pages listed for %2 records").arg(window.cbpage->count()).arg(window.RecordCount));
        timedWithGaps("page-list", [&] {
            window.cbpage->showPopup();
            // Showing the popup leaves painting to the event loop. Handling the pending events
            // here brings that work into the measured time.
            QCoreApplication::processEvents();
        });
        const QAbstractItemView *list = window.cbpage->view();
        // The limit is ten rows and two pixels over: at 20 pixels a row, the visible part may be
        // 202 pixels high.
        check(list->isVisible() && list->viewport()->height() <= 10 * list->sizeHintForRow(0) + 2,
              "the page list does not show ten entries at most");
        window.cbpage->hidePopup();
        return 0;
    }

    if (options.step == "page") {
        timedWithGaps("page", [&] { showPage(window, options.page); });
        checkPage(window, options.page);
        checkFirstId(window, options.page);
        return 0;
    }

    // The position in FieldNames is used both as the header section to click and as the grid
    // column to check, so the two must run in the same order.
    const int column = int(window.FieldNames.indexOf(options.field));
    check(column >= 0, "the table has no field " + options.field);
    // A header click turns the order round; set so, the click sorts ascending.
    window.SortDir = TMDIChild::sdDescending;
    // Emitting the header's signal stands in for the mouse click. The checks follow at once, so
    // the sorting and reloading must be complete when the emit returns.
    timedWithGaps("ordered-first", [&] { emit window.lista->horizontalHeader()->sectionClicked(column); });
    check(window.SortField == options.field && window.SortDir == TMDIChild::sdAscending,
          "the header click did not sort by " + options.field + " ascending");
    // Sorting has to lead back to the first page.
    checkPage(window, 1);
    checkOrdered(window, column, nullptr);
    if (options.step == "ordered-first")
        return 0;

    // Taken before page 2 replaces the contents of the grid.
    const QString lastOfFirst = cell(window, window.lista->rowCount() - 1, column);
    timedWithGaps("ordered-next", [&] { showPage(window, 2); });
    checkPage(window, 2);
    checkOrdered(window, column, &lastOfFirst);
    return 0;
}

int searchWindow(const Options &options)
{
    auto form = mainWindow();
    openDatabase(*form, options);
    form->action(TMainForm::Action::Search1)->trigger();
    // Fetched only after the menu action has run, since that is what should open the window.
    TfrmSearch *search = form->searchWindow();
    check(search != nullptr, "File, Search opened no search window");
    search->txtsearch->setText(options.text);
    search->cbTable->setCurrentIndex(0); // [whole database]
    // The hits are read right after click() returns, so the search must run to its end inside the
    // click. The time includes filling the hit list, which the engine's search run leaves out.
    timedWithGaps("search", [&] { search->Button1->click(); });
    const qint64 hits = search->hits().rowCount();
    reportInfo("hits", QString::number(hits));
    check(options.expect < 0 || hits == options.expect,
          QString("the search window lists %1 hits, not %2").arg(hits).arg(options.expect));
    return 0;
}

int csvWindow(const Options &options)
{
    auto form = mainWindow();
    openDatabase(*form, options);
    // The size reported below is that of one table's file, so there must be no other table to
    // export.
    check(tableWindows(*form).size() == 1, "the CSV run needs a database of one table");
    // Answers the folder question without a dialog, which watchForDialogs() would treat as a
    // failure. The function refers to options, so options must live as long as it can be called.
    ExportRunner::SetFolderChooser([&options](const QString &) { return options.outDir; });
    timedWithGaps("csv", [&] { form->action(TMainForm::Action::ExporttoCSVfile)->trigger(); });
    // The menu command returns no result; success is recognised by the exact status text for this
    // folder.
    check(form->statusText() == CsvExport::SuccessStatus(options.outDir), "the export ended: " + form->statusText());
    // Built from the options, so options.table must name the one table in the database.
    const QString path = CsvExport::FilePath(options.outDir, QFileInfo(options.database).fileName(), options.table);
    reportInfo("csv-bytes", QString::number(QFileInfo(path).size()));
    return 0;
}

int htmlWindow(const Options &options)
{
    auto form = mainWindow();
    openDatabase(*form, options);
    // As in the CSV run, the folder is given without a dialog.
    ExportRunner::SetFolderChooser([&options](const QString &) { return options.outDir; });
    timedWithGaps("html", [&] { form->action(TMainForm::Action::FileSaveAsItem)->trigger(); });
    // The status text is the only evidence used here; the written pages are looked at in htmlCore.
    check(form->statusText() == HtmlExport::SuccessStatus(options.outDir), "the export ended: " + form->statusText());
    return 0;
}

} // namespace bench
