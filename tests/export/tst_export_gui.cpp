// The main window's export commands, driven through the real windows: the folder question, the
// status texts, the "Overwrite?" question, the error boxes, and what may and may not happen while
// an export runs.
#include "app/frmMainUnit.h"
#include "browse/frmChildwinUnit.h"
#include "export/ExportRunner.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestPaths.h"
#include "widgets/AppUtils.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTableWidget>
#include <QProgressBar>
#include <QRegularExpression>
#include <QtTest>

using namespace exporttest;
using jetwriter::Type;
using A = TMainForm::Action;

namespace {

// Joins the name to the scratch directory. It creates nothing, so a test can also use it for a
// path that is meant not to exist.
QString scratch(const QString &name)
{
    return QString::fromStdString(testpaths::scratchDir()) + "/" + name;
}

// Sales.mdb: A (three records, one with a comma and one with a null), B (none).
QString salesDb()
{
    static const QString path = QString::fromStdString(writeDatabase(
        scratch("Sales.mdb").toStdString(),
        {{"A",
          {{"ID", Type::Long}, {"Name", Type::Text}, {"Note", Type::Text}},
          {{std::int64_t(1), std::string("Anna"), std::string("1,5")},
           {std::int64_t(2), std::string("Bruno"), std::monostate{}},
           {std::int64_t(3), std::string("Carla"), std::string("two\r\nlines")}}},
         {"B", {{"Code", Type::Text}}, {}}}));
    return path;
}

// Tables whose second is no plain file name.
QString slashDb()
{
    // The table order matters: A shows that what came before the failing table is kept, and D,
    // which could be exported without trouble, shows that nothing after it is begun.
    static const QString path = QString::fromStdString(writeDatabase(
        scratch("Slash.mdb").toStdString(), {{"A", {{"N", Type::Long}}, {{std::int64_t(1)}}},
                                             {"b/c", {{"N", Type::Long}}, {{std::int64_t(2)}}},
                                             {"D", {{"N", Type::Long}}, {{std::int64_t(3)}}}}));
    return path;
}

// A table big enough that the export is still running when the test steps in.
QString bigDb()
{
    std::vector<std::vector<jetwriter::Value>> rows;
    for (int i = 0; i < 400; ++i)
        rows.push_back({std::int64_t(i), std::string("row ") + std::to_string(i)});
    static const QString path = QString::fromStdString(
        writeDatabase(scratch("Stop.mdb").toStdString(), {{"A", {{"N", Type::Long}, {"T", Type::Text}}, {{std::int64_t(0), std::string("x")}}},
                                                          {"Big", {{"N", Type::Long}, {"T", Type::Text}}, rows},
                                                          {"C", {{"N", Type::Long}, {"T", Type::Text}}, {}}}));
    return path;
}

// Lists the table windows in the order they were created, whichever of them is active or on top,
// so that first() is the window of the first table. The cast drops subwindows of other kinds.
QList<TMDIChild *> tableWindows(const TMainForm &form)
{
    QList<TMDIChild *> windows;
    for (QMdiSubWindow *child : form.mdiArea()->subWindowList(QMdiArea::CreationOrder))
        if (auto *w = qobject_cast<TMDIChild *>(child))
            windows << w;
    return windows;
}

// Answers the folder question with folder and counts how often it was asked.
struct FolderAnswer {
    // The lambda keeps a pointer to this object, so the object must stay where it is and outlive
    // the exports it answers for. An empty folder stands for a cancelled question.
    explicit FolderAnswer(const QString &folder)
    {
        ExportRunner::SetFolderChooser([this, folder](const QString &start) {
            starts << start;
            return folder;
        });
    }
    // The chooser is set through a static call and shared by all forms, so it is cleared here;
    // otherwise it would keep a pointer to a destroyed object. It also means two FolderAnswers
    // must not overlap, since the end of one removes the answer of the other.
    ~FolderAnswer() { ExportRunner::SetFolderChooser({}); }
    // The folder each question was to start in, one entry per question, so its size is the number
    // of questions asked.
    QStringList starts;
};

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot whose name ends in _data
// supplies the rows for the slot of the same name. Each test opens its own form, so window state
// does not carry over, while the databases made by salesDb, slashDb and bigDb do.
class TestExportCommands : public QObject {
    Q_OBJECT

private slots:
    void htmlExportWritesTheSiteWithItsStatusTexts()
    {
        TMainForm form;
        form.show();
        form.OpenDb(salesDb());
        const QString folder = freshFolder("gui-html");
        FolderAnswer answer(folder);
        QStringList statuses;
        QList<bool> exportActionsEnabled;
        // Connected after OpenDb, so the texts of opening the database are not collected and the
        // first entry belongs to the export.
        connect(&form, &TMainForm::statusTextChanged, this, [&](const QString &text) {
            statuses << text;
            // Notes true if either of the two commands is enabled, whichever of them is running.
            // As the list must hold no true at all, the commands may come back only after the last
            // status text, the success message included.
            exportActionsEnabled << (form.action(A::FileSaveAsItem)->isEnabled() || form.action(A::ExporttoCSVfile)->isEnabled());
        });

        // The checks follow directly, so the export must be over when trigger() returns.
        form.action(A::FileSaveAsItem)->trigger();

        // The question is asked once and starts in the folder that holds the database.
        QCOMPARE(answer.starts, QStringList({QFileInfo(salesDb()).absolutePath()}));
        // The whole content of the folder is compared, so a leftover temporary file would fail the
        // test as much as a missing page.
        QCOMPARE(folderEntries(folder), QStringList({"A.htm", "B.htm", "Sales.mdb.htm", "default.css"}));
        QCOMPARE(statuses.first(), QString("Exporting database to a HTML file ..."));
        // The counts are in fields, not records: after the first of A's three records 3 fields of
        // 3 x 3 = 9 are done, and after the last one 9 of 9.
        QVERIFY(statuses.contains("Exporting database to a HTML file ... ( table 1 \\ 2 ; Field 3 \\ 9 )"));
        QVERIFY(statuses.contains("Exporting database to a HTML file ... ( table 1 \\ 2 ; Field 9 \\ 9 )"));
        QVERIFY(statuses.contains("Exporting database to a HTML file ... (saving) "));
        // B has no records: no counts for it.
        for (const QString &s : std::as_const(statuses))
            QVERIFY2(!s.contains("table 2 \\ 2 ; Field"), qPrintable(s));
        // The HTML text has the folder without quotes and ends in "directory."; the CSV export
        // puts it in quotes and says "subfolder."
        QCOMPARE(form.statusText(), "Database successfully exported in " + folder + " directory.");
        // Both export commands were off while the export ran, and are back.
        QVERIFY(!exportActionsEnabled.contains(true));
        QVERIFY(form.action(A::FileSaveAsItem)->isEnabled());
        QVERIFY(form.action(A::ExporttoCSVfile)->isEnabled());
        // The export must also give back what it used: the form is no longer busy and its query is
        // closed.
        QVERIFY(!form.work().busy());
        QVERIFY(!form.query().Active());
        QCOMPARE(*form.exportFieldNames(), QStringList({"Code"})); // the last page's fields
    }

    void progressBarCoversTheWholeExport_data()
    {
        QTest::addColumn<A>("action");
        QTest::newRow("html") << A::FileSaveAsItem;
        QTest::newRow("csv") << A::ExporttoCSVfile;
    }

    void progressBarCoversTheWholeExport()
    {
        QFETCH(A, action);
        TMainForm form;
        form.show();
        form.OpenDb(bigDb());
        // The row's tag is part of the folder name, so the HTML and CSV rows do not write into the
        // same folder.
        FolderAnswer answer(freshFolder(QString("progress-") + QTest::currentDataTag()));
        ModalAnswer yes(ModalAnswer::pressButton(QMessageBox::Yes));
        QList<int> values;
        connect(&form, &TMainForm::statusTextChanged, this, [&](const QString &text) {
            // The backslash picks out the texts that carry counts. A hidden bar is noted as -1, so
            // one list serves to check both that the bar is visible and how it moves.
            if (text.contains("\\"))
                values << (form.progressBar()->isVisible() ? form.progressBar()->value() : -1);
        });
        form.action(action)->trigger();
        QVERIFY(values.size() > 10);
        QVERIFY(!values.contains(-1));
        // Equal neighbours are allowed, but a bar that started again for each table, such as 0,
        // 100, 0, would not be sorted. The next check rules out a bar that stands still.
        QVERIFY(std::is_sorted(values.begin(), values.end()));
        QVERIFY(values.first() < values.last());
        QVERIFY(!form.progressBar()->isVisible());
    }

    void aCancelledFolderQuestionDoesNothing_data()
    {
        QTest::addColumn<A>("command");
        QTest::newRow("html") << A::FileSaveAsItem;
        QTest::newRow("csv") << A::ExporttoCSVfile;
    }

    void aCancelledFolderQuestionDoesNothing()
    {
        QFETCH(A, command);
        TMainForm form;
        form.show();
        form.OpenDb(salesDb());
        const QString before = form.statusText();
        // Braces are needed here: with round brackets, the line would declare a function instead
        // of an object. The null string is the answer of a cancelled question.
        FolderAnswer answer{QString()};
        int changes = 0;
        // Counts the signals as well as comparing the text later, so a status that changed and was
        // then put back would also be noticed.
        connect(&form, &TMainForm::statusTextChanged, this, [&] { ++changes; });
        form.action(command)->trigger();
        QCOMPARE(answer.starts.size(), 1);
        QCOMPARE(changes, 0);
        QCOMPARE(form.statusText(), before);
        QVERIFY(form.action(command)->isEnabled());
    }

    void anErrorInATablePageShowsErrorBoxAndKeepsEarlierPages()
    {
        TMainForm form;
        form.show();
        form.OpenDb(slashDb());
        const QString folder = freshFolder("gui-html-error");
        FolderAnswer folderAnswer(folder);
        ModalAnswer boxes(ModalAnswer::pressOk());
        QString statusWhileBoxShown;
        connect(&form, &TMainForm::statusTextChanged, this, [&] { statusWhileBoxShown = form.statusText(); });

        form.action(A::FileSaveAsItem)->trigger();

        QCOMPARE(boxes.messages.size(), 1);
        // The slash would make "b" a folder, so the name is refused, and the message gives the
        // full path and the reason. An error in a table's page has its own box titled "Error",
        // unlike the errors that reach the default box titled "Lumetra".
        QCOMPARE(boxes.messages.first(), "Cannot create file \"" + folder
                                             + "/b/c.htm\": the table name \"b/c\" cannot be used as a file name.");
        QCOMPARE(boxes.titles.first(), QString("Error"));
        QCOMPARE(form.statusText(), QString("Error during the database export."));
        // The pages finished before the error stay, as do the index and the style sheet. D.htm is
        // missing because the export ends at the first table that fails.
        QCOMPARE(folderEntries(folder), QStringList({"A.htm", "Slash.mdb.htm", "default.css"}));
        QVERIFY(form.action(A::FileSaveAsItem)->isEnabled());
    }

    void anIndexPageThatCannotBeWrittenGoesToTheDefaultErrorBox()
    {
        TMainForm form;
        form.show();
        form.OpenDb(salesDb());
        // This folder is not created by the test, and the check at the end makes sure that the
        // export does not create it either.
        const QString folder = scratch("gui-no-such-folder");
        FolderAnswer folderAnswer(folder);
        ModalAnswer boxes(ModalAnswer::pressOk());

        form.action(A::FileSaveAsItem)->trigger();

        QCOMPARE(boxes.messages.size(), 1);
        QVERIFY2(boxes.messages.first().startsWith("Cannot create file \"" + folder + "/Sales.mdb.htm\""),
                 qPrintable(boxes.messages.first()));
        QCOMPARE(boxes.titles.first(), QString("Lumetra"));
        // The status stays at the opening text: this error skips the text "Error during the
        // database export." that a failing table page sets.
        QCOMPARE(form.statusText(), QString("Exporting database to a HTML file ..."));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(form.action(A::FileSaveAsItem)->isEnabled());
        QVERIFY(!form.work().busy());
    }

    void csvExportWritesOneFilePerWindowAndAsksBeforeReplacing()
    {
        TMainForm form;
        form.show();
        form.OpenDb(salesDb());
        const QString folder = freshFolder("gui-csv");
        FolderAnswer folderAnswer(folder);
        QStringList statuses;
        QList<bool> windowsHeld;
        connect(&form, &TMainForm::statusTextChanged, this, [&](const QString &text) {
            statuses << text;
            // Stays true only while no window allows a reload; a single window that does turns the
            // entry false.
            bool held = true;
            for (TMDIChild *w : tableWindows(form))
                held = held && !w->reloadAllowed();
            windowsHeld << held;
        });

        form.action(A::ExporttoCSVfile)->trigger();

        const QString a = folder + "/Sales.mdb - A.csv";
        const QString b = folder + "/Sales.mdb - B.csv";
        QCOMPARE(folderEntries(folder), QStringList({"Sales.mdb - A.csv", "Sales.mdb - B.csv"}));
        // There is no heading line. A value with a comma or a line break is quoted, so 1,5 becomes
        // "1,5"; Bruno's null leaves nothing after the last comma; and each record, the last one
        // too, ends in CR LF.
        QCOMPARE(readFile(a), QByteArray("1,Anna,\"1,5\"\r\n2,Bruno,\r\n3,Carla,\"two\r\nlines\"\r\n"));
        // A table without records still gets its file, with nothing in it.
        QCOMPARE(QFileInfo(b).size(), 0);
        // One text per record of A, counted in fields (3, 6, 9 of 9), none for the empty B, and
        // then the success text.
        QCOMPARE(statuses, QStringList({"Processing table A (3 \\ 9)", "Processing table A (6 \\ 9)",
                                        "Processing table A (9 \\ 9)",
                                        "Database successfully exported in \"" + folder + "\" subfolder."}));
        // One entry for each of the four status texts: the windows are still held when the success
        // text appears, and released after it.
        QCOMPARE(windowsHeld, QList<bool>({true, true, true, true}));
        for (TMDIChild *w : tableWindows(form))
            QVERIFY(w->reloadAllowed());

        // Again, answering No to every question: every file stays, and the export succeeds.
        QFile::remove(b);
        // B's export is an empty file, so some content is put in its place to tell a file that was
        // left alone from one that was written again.
        QFile marked(b);
        QVERIFY(marked.open(QIODevice::WriteOnly));
        marked.write("mine");
        marked.close();
        const QByteArray aBefore = readFile(a);
        statuses.clear();
        {
            ModalAnswer no(ModalAnswer::pressButton(QMessageBox::No));
            form.action(A::ExporttoCSVfile)->trigger();
            // One question per file, in table order. The second one shows that a No skips just
            // that file and does not end the export.
            QCOMPARE(no.titles, QStringList({"Overwrite?", "Overwrite?"}));
            QCOMPARE(no.messages, QStringList({"Overwrite \"" + a + "\" ?", "Overwrite \"" + b + "\" ?"}));
        }
        QCOMPARE(readFile(a), aBefore);
        QCOMPARE(readFile(b), QByteArray("mine"));
        QCOMPARE(form.statusText(), "Database successfully exported in \"" + folder + "\" subfolder.");

        // Yes replaces.
        {
            ModalAnswer yes(ModalAnswer::pressButton(QMessageBox::Yes));
            form.action(A::ExporttoCSVfile)->trigger();
            QCOMPARE(yes.answered, 2);
        }
        // The content "mine" is gone, as B's export is empty again.
        QCOMPARE(QFileInfo(b).size(), 0);
    }

    void csvHasEveryRecordUnorderedWhateverTheWindowShows()
    {
        TMainForm form;
        form.show();
        form.OpenDb(salesDb());
        TMDIChild *a = tableWindows(form).first();
        // One record per page, sorted by Name descending, showing page 2.
        a->txtnel->setText("1");
        // The two clicks stand on either side of the page choice: the first sorts by Name, the
        // second turns the order round, and page 2 must still be showing afterwards. Index 1 of
        // the page box is page 2.
        a->listaColumnClick(1);
        a->cbpage->setCurrentIndex(1);
        a->listaColumnClick(1);
        QCOMPARE(a->SortField, QString("Name"));
        QCOMPARE(a->PageNo, qint64(2));
        QCOMPARE(a->lista->rowCount(), 1);
        // The grid's columns shown in another order: the file follows the grid.
        a->lista->horizontalHeader()->moveSection(2, 0);

        const QString folder = freshFolder("gui-csv-order");
        FolderAnswer folderAnswer(folder);
        form.action(A::ExporttoCSVfile)->trigger();
        // All three records are there although the window shows one, and they stand in stored
        // order 1, 2, 3, not Carla, Bruno, Anna as sorted. Bruno's line starts with a comma
        // because his null Note is now the first field.
        QCOMPARE(readFile(folder + "/Sales.mdb - A.csv"),
                 QByteArray("\"1,5\",1,Anna\r\n,2,Bruno\r\n\"two\r\nlines\",3,Carla\r\n"));
        // The window's own page is as it was.
        QCOMPARE(a->lista->rowCount(), 1);
    }

    void aCsvFileThatCannotBeCreatedStopsTheExportWithTheDefaultErrorBox()
    {
        TMainForm form;
        form.show();
        form.OpenDb(slashDb());
        const QString folder = freshFolder("gui-csv-error");
        FolderAnswer folderAnswer(folder);
        ModalAnswer boxes(ModalAnswer::pressOk());

        form.action(A::ExporttoCSVfile)->trigger();

        QCOMPARE(boxes.messages.size(), 1);
        QVERIFY2(boxes.messages.first().startsWith("Cannot create file"), qPrintable(boxes.messages.first()));
        QCOMPARE(boxes.titles.first(), QString("Lumetra"));
        // A's file was finished before "b/c" failed and is kept; D was not begun.
        QCOMPARE(folderEntries(folder), QStringList({"Slash.mdb - A.csv"}));
        // The last text is the one for A's single record of one field. The CSV export sets no
        // error text of its own.
        QCOMPARE(form.statusText(), QString("Processing table A (1 \\ 1)"));
        // The windows must be released on the way out through an error too, or they could not be
        // reloaded afterwards.
        for (TMDIChild *w : tableWindows(form))
            QVERIFY(w->reloadAllowed());
        QVERIFY(form.action(A::ExporttoCSVfile)->isEnabled());
    }

    // A database file that another program shortened while it was open ends either export with
    // the "changed" error in the default error box, never the success text; no file is written
    // for the table, and the database still closes.
    void aFileShortenedWhileOpenEndsTheExportWithTheError_data()
    {
        QTest::addColumn<A>("export_");
        QTest::addColumn<QString>("tableFile");
        QTest::newRow("html") << A::FileSaveAsItem << "Numbers.htm";
        QTest::newRow("csv") << A::ExporttoCSVfile << "Shrunk.mdb - Numbers.csv";
    }

    void aFileShortenedWhileOpenEndsTheExportWithTheError()
    {
        QFETCH(A, export_);
        QFETCH(QString, tableFile);
        // Written anew for each row instead of being shared, because the test damages the file.
        const QString path = scratch("Shrunk.mdb");
        fixtures::numberedTables(path.toStdString(), {{"Numbers", 600}});
        TMainForm form;
        form.show();
        form.OpenDb(path);
        QCOMPARE(tableWindows(form).size(), 1);
        // Cut after OpenDb has succeeded, so that the damage is met by the export while it reads
        // the records, not by the opening.
        QVERIFY(QFile::resize(path, 4 * 4096));
        const QString folder = freshFolder(QString("gui-shrunk-") + QTest::currentDataTag());
        FolderAnswer folderAnswer(folder);
        ModalAnswer boxes(ModalAnswer::pressOk());

        AppUtils::Guarded([&] { form.action(export_)->trigger(); }); // as the event loop runs it

        QCOMPARE(boxes.messages.size(), 1);
        QVERIFY2(boxes.messages.first().endsWith("Shrunk.mdb\" changed while it was being read."),
                 qPrintable(boxes.messages.first()));
        QVERIFY2(!form.statusText().contains("successfully"), qPrintable(form.statusText()));
        // Just the table's own file is checked, since the HTML export may already have written
        // other files by then.
        QVERIFY(!QFileInfo::exists(folder + "/" + tableFile));
        QVERIFY(form.action(A::FileCloseItem)->isEnabled());
        // Closing must work although the file behind the connection is damaged: the windows go and
        // the connection ends.
        form.CloseDb();
        QVERIFY(tableWindows(form).isEmpty());
        QVERIFY(!form.connection().Connected());
    }

    // Closing the database or the main window while an export runs waits for the export, which
    // stops at the next record and leaves no file half-written.
    void closingDuringAnExportStopsItFirst_data()
    {
        QTest::addColumn<A>("export_");
        QTest::addColumn<A>("close");
        QTest::newRow("html, close database") << A::FileSaveAsItem << A::FileCloseItem;
        QTest::newRow("html, exit") << A::FileSaveAsItem << A::FileExit1;
        QTest::newRow("csv, close database") << A::ExporttoCSVfile << A::FileCloseItem;
        QTest::newRow("csv, exit") << A::ExporttoCSVfile << A::FileExit1;
    }

    void closingDuringAnExportStopsItFirst()
    {
        QFETCH(A, export_);
        QFETCH(A, close);
        TMainForm form;
        form.show();
        form.OpenDb(bigDb());
        const QString folder = freshFolder("gui-close");
        FolderAnswer folderAnswer(folder);
        // The handler sets flags that are checked after the export, because a failed QVERIFY
        // inside the lambda would leave just the lambda and not the test.
        bool closeAsked = false;
        bool secondExportRan = false;
        connect(&form, &TMainForm::statusTextChanged, this, [&](const QString &text) {
            // In the middle of the Big table (CSV statuses name it, HTML ones count tables),
            // another export and the close are asked for.
            const bool inBig = text.startsWith("Processing table Big (") || text.contains("table 2 \\ 3 ; Field");
            if (closeAsked || !inBig)
                return;
            // Set before the actions are triggered, since they may send status texts that enter
            // this handler again; more texts of Big can follow as well.
            closeAsked = true;
            form.action(export_)->trigger();
            // The running export has asked for its folder once, so a second entry would mean that
            // the export command started again. It is disabled at this point, and triggering a
            // disabled action does nothing.
            secondExportRan = folderAnswer.starts.size() > 1;
            form.action(close)->trigger();
        });

        form.action(export_)->trigger();
        QVERIFY(closeAsked);
        QVERIFY(!secondExportRan);
        // The close was asked for in the middle of the export and may be carried out later from
        // the event loop, so this waits for either result before the exact one is checked.
        QTRY_VERIFY(!form.tableNames() || !form.isVisible());
        if (close == A::FileCloseItem) {
            QVERIFY(!form.tableNames());
            QVERIFY(form.mdiArea()->subWindowList().isEmpty());
        } else {
            QVERIFY(!form.isVisible());
        }
        // A's file is there; Big's was dropped whole and C's never begun; no temporary file is left.
        const QStringList expected = export_ == A::FileSaveAsItem ? QStringList({"A.htm", "Stop.mdb.htm", "default.css"})
                                                                 : QStringList({"Stop.mdb - A.csv"});
        QCOMPARE(folderEntries(folder), expected);
    }

    // The same database gives the same bytes from the windows and from the command line, however
    // the windows are sorted and paged (the views included, whose rows the connection keeps once
    // read). The pages differ only in the time stamps of their footers.
    void windowsAndCommandLineWriteTheSameBytes()
    {
        const QString northwind = QString::fromStdString(sharedFile("northwind.mdb"));
        if (northwind.isEmpty() || !QFileInfo::exists(northwind))
            QSKIP("the shared test data (northwind.mdb) is not here");
        TMainForm form;
        form.show();
        form.OpenDb(northwind);
        // Makes sure the comparison covers a real number of tables before any time is spent on the
        // exports.
        QVERIFY(form.TableCount() > 20);
        // As a user leaves them: some windows sorted, a view on another page.
        for (TMDIChild *window : tableWindows(form)) {
            if (window->TableName == "Orders" || window->TableName == "Order Details"
                || window->TableName == "Alphabetical List of Products")
                window->listaColumnClick(1);
            if (window->TableName == "Invoices") {
                window->cbpage->setCurrentIndex(3);
                window->SpeedButton1Click();
                window->listaColumnClick(4);
            }
        }

        const QString guiCsv = freshFolder("same-gui-csv");
        const QString guiHtml = freshFolder("same-gui-html");
        {
            // Each answer has its own block, as the first must be gone before the second is set:
            // its destructor clears the shared chooser.
            FolderAnswer answer(guiCsv);
            form.action(A::ExporttoCSVfile)->trigger();
        }
        {
            FolderAnswer answer(guiHtml);
            form.action(A::FileSaveAsItem)->trigger();
        }
        const QString cliCsv = freshFolder("same-cli-csv");
        const QString cliHtml = freshFolder("same-cli-html");
        for (const auto &[option, folder] : {std::pair<const char *, QString>{"--export-csv", cliCsv},
                                             std::pair<const char *, QString>{"--export-html", cliHtml}}) {
            // The program reads the database while the form still has it open, so both exports
            // start from the same file.
            const testprogram::ProgramRun run = testprogram::runLumetra({option, folder.toStdString(), northwind.toStdString()});
            QVERIFY2(run.code == 0, run.err.c_str());
        }

        // The two groups keep the text around the time stamp and the stamp itself becomes "S", so
        // pages written at different moments compare equal while any other difference still shows.
        static const QRegularExpression stamp("(Lumetra 1.0</a> on ).*( <br><a href=)");
        auto comparable = [](QByteArray bytes) {
            return QString::fromUtf8(bytes).replace(stamp, "\\1S\\2");
        };
        for (const auto &[gui, cli] : {std::pair{guiCsv, cliCsv}, std::pair{guiHtml, cliHtml}}) {
            const QStringList files = folderEntries(gui);
            QCOMPARE(files, folderEntries(cli));
            // At least one file per table or view; the HTML folder also holds the index and the
            // style sheet.
            QVERIFY(files.size() >= form.TableCount());
            for (const QString &file : files) {
                const QByteArray a = readFile(gui + "/" + file);
                const QByteArray b = readFile(cli + "/" + file);
                // Pages are compared with the stamp replaced. The CSV files and the style sheet
                // have no stamp and must match byte for byte.
                if (file.endsWith(".htm"))
                    QVERIFY2(comparable(a) == comparable(b), qPrintable(file));
                else
                    QVERIFY2(a == b, qPrintable(file));
            }
        }
        // The index tells the views from the tables.
        const QByteArray index = readFile(guiHtml + "/northwind.mdb.htm");
        // A view's entry has a class and a "view" label, while a table's entry is a plain link.
        QVERIFY(index.contains("  <li class=\"view\"><a href=\"Invoices.htm\">Invoices</a> <span class=\"kind\">view</span></li>"));
        QVERIFY(index.contains("  <li><a href=\"Orders.htm\">Orders</a></li>"));
    }
};

// Supplies main() with the application object that the windows need. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestExportCommands)
#include "tst_export_gui.moc"
