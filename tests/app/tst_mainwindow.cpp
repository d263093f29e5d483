// The main window: start-up, opening and closing a database, the password dialog, the Window
// menu (with "More Windows...") and the commands' enabling, full paths, and names shown as text,
// driven through the real windows.
#include "app/WindowChooser.h"
#include "app/frmMainUnit.h"
#include "app/frmPasswordUnit.h"
#include "browse/frmChildwinUnit.h"
#include "browse/frmInfoUnit.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestPaths.h"
#include "widgets/AppUtils.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QtTest>

namespace {

using A = TMainForm::Action;

// Gives the path of a file in the scratch directory. The fixtures take std::string, so their
// callers convert the result back.
QString scratch(const QString &name)
{
    return QString::fromStdString(testpaths::scratchDir()) + "/" + name;
}

// Answers the password dialog with password (or closes it when cancel is set) and presses OK on
// every message box, recording what each showed.
ModalAnswer::Handler passwordAnswer(const QString &password, bool cancel, QStringList *fileLabels)
{
    // The password and the cancel flag are copied into the handler, so they may be temporaries. Of
    // fileLabels only the pointer is copied: the list must outlive the ModalAnswer that uses the
    // handler.
    return [=](QWidget *dialog) {
        if (auto *form = qobject_cast<TfrmPassword *>(dialog)) {
            // The label is recorded before the cancel check, so cancelled runs can compare it too.
            // Callers that do not need it pass nullptr.
            if (fileLabels)
                *fileLabels << form->lblfile->text();
            if (cancel) {
                form->reject();
                return;
            }
            form->txtpass->setText(password);
            form->Button1->click();
            return;
        }
        // pressOk() returns a handler, which is called here at once for a dialog that is not the
        // password one.
        ModalAnswer::pressOk()(dialog);
    };
}

// Separators are written as "-", so tests can cut the menu into its groups by position.
QStringList windowMenuTexts(TMainForm &form)
{
    QStringList texts;
    for (QAction *action : form.windowMenu()->actions())
        texts << (action->isSeparator() ? QString("-") : action->text());
    return texts;
}

// Creation order follows the order of the tables and, unlike stacking order, does not change when
// a window is activated.
QStringList childNames(TMainForm &form)
{
    QStringList names;
    for (QMdiSubWindow *child : form.mdiArea()->subWindowList(QMdiArea::CreationOrder))
        names << child->objectName();
    return names;
}

} // namespace

// Drives a real TMainForm in each test. The database files are written once and shared, while
// every test builds its own window, so no open database carries over from one test to the next.
// Dialogs run modally inside the call that opens them, so a ModalAnswer has to be in place before
// that call.
class TestMainWindow : public QObject {
    Q_OBJECT

    QString threeTables;
    // A .mdb file with one table, Secrets, and the password "s3cret".
    QString protectedFile;
    QString encryptedFile; // an ACE file whose password is Office's (Agile encryption)
    QString emptyFile;

private slots:
    // Qt Test calls this once, ahead of the first test. The table "Beta & Co" is there to show how
    // an ampersand is handled in menus and titles, and Gamma, with no rows, to include an empty
    // table in the opening.
    void initTestCase()
    {
        threeTables = QString::fromStdString(fixtures::numberedTables(
            scratch("Three.mdb").toStdString(), {{"Alpha", 5}, {"Beta & Co", 3}, {"Gamma", 0}}));
        protectedFile = QString::fromStdString(
            fixtures::numberedTables(scratch("Locked.mdb").toStdString(), {{"Secrets", 2}}, "s3cret"));
        emptyFile = QString::fromStdString(fixtures::noTables(scratch("Empty.mdb").toStdString()));
        // Same table and password as the .mdb file, so password() can run the same four cases
        // against both kinds of protection.
        encryptedFile = QString::fromStdString(fixtures::numberedTables(scratch("Locked.accdb").toStdString(),
                                                                        {{"Secrets", 2}}, "s3cret",
                                                                        jetwriter::Format::Ace14,
                                                                        jetwriter::Encryption::Agile));
    }

    void startsCentredAndCaptioned()
    {
        TMainForm form;
        QCOMPARE(form.windowTitle(), QString("Lumetra 1.0"));
        QCOMPARE(form.minimumSize(), QSize(780, 580));
        QCOMPARE(form.size(), QSize(780, 580));
        QVERIFY(form.action(A::FileOpen1)->isEnabled());
        // These commands need an open database or a table window, so they start out disabled. The
        // opening test below expects the same set to become enabled.
        for (A id : {A::FileCloseItem, A::Search1, A::FileSaveAsItem, A::ExporttoCSVfile, A::ExportSqliteItem,
                      A::StructureItem, A::WindowCascadeItem, A::WindowTileItem, A::WindowTileItem2,
                      A::WindowMinimizeItem})
            QVERIFY2(!form.action(id)->isEnabled(), qPrintable(form.action(id)->objectName()));
    }

    void menuEntriesShortcutsAndHints()
    {
        TMainForm form;
        struct Case {
            A id;
            const char *name;
            const char *text;
            const char *shortcut;
            const char *tooltip;
        };
        // An empty shortcut string makes an empty QKeySequence, so those rows also check that the
        // command has no shortcut.
        const Case cases[] = {
            {A::FileOpen1, "FileOpen1", "&Open", "Ctrl+O", "Open"},
            {A::FileCloseItem, "FileCloseItem", "&Close", "Ctrl+Alt+C", "Close"},
            {A::Search1, "Search1", "&Search ...", "Ctrl+F", "Search"},
            {A::FileSaveAsItem, "FileSaveAsItem", "&Export to HTML files", "", "Export to HTML"},
            {A::ExporttoCSVfile, "ExporttoCSVfile", "Export to &CSV files", "", "Export to CSV"},
            {A::ExportSqliteItem, "ExportSqliteItem", "Export to SQLite &database...", "", "Export to SQLite"},
            {A::StructureItem, "StructureItem", "S&tructure...", "Ctrl+I", "Structure"},
            {A::FileExit1, "FileExit1", "E&xit", "F12", "Exit"},
            {A::WindowCascadeItem, "WindowCascadeItem", "&Cascade", "", "Cascade"},
            {A::WindowTileItem, "WindowTileItem", "Tile &Horizontally", "", "Tile Horizontally"},
            {A::WindowTileItem2, "WindowTileItem2", "Tile &Vertically", "", "Tile Vertically"},
            {A::WindowMinimizeItem, "WindowMinimizeItem", "&Minimize All", "", "Minimize All"},
            {A::Userguide1, "Userguide1", "&User guide ...", "", "Help"},
            {A::Reportabug1, "Reportabug1", "&Report a bug ...", "", "Bug"},
            {A::About1, "About1", "&About Lumetra ...", "", "About"},
        };
        // QVERIFY2 comes before the first use of the pointer, so a missing action fails with its
        // name instead of crashing the run.
        for (const Case &c : cases) {
            QAction *action = form.action(c.id);
            QVERIFY2(action, c.name);
            QCOMPARE(action->objectName(), QString(c.name));
            QCOMPARE(action->text(), QString(c.text));
            QCOMPARE(action->shortcut(), QKeySequence(c.shortcut));
            QCOMPARE(action->toolTip(), QString(c.tooltip));
            QVERIFY2(!action->icon().isNull(), c.name);
        }
        QCOMPARE(form.action(A::FileCloseItem)->statusTip(), QString("Close the current opened database"));
        QCOMPARE(form.action(A::ExporttoCSVfile)->statusTip(),
                 QString("Export database to an external Comma Separated Values file"));
        QCOMPARE(form.action(A::About1)->statusTip(), QString("About Lumetra 1.0"));
        QCOMPARE(form.action(A::FileExit1)->statusTip(), QString("Exit Lumetra"));
        QCOMPARE(form.action(A::Userguide1)->statusTip(), QString("Lumetra user guide"));
    }

    void startFileOpensWhenShown()
    {
        TMainForm form({threeTables});
        QCOMPARE(form.startFile(), threeTables);
        form.show();
        // The constructor only notes the start file, and opening waits until the window is shown.
        // QTRY_COMPARE keeps the event loop running until the tables are there or its time runs
        // out.
        QTRY_COMPARE(form.TableCount(), 3);
        QCOMPARE(form.statusText(), "File: " + threeTables + " ( 3 tables )");
    }

    void missingStartFileIsIgnored()
    {
        TMainForm form({scratch("does-not-exist.mdb")});
        QVERIFY(form.startFile().isEmpty());
        form.show();
        // Showing the window may start work through the event loop, so the loop gets a moment to
        // run. Without this wait the checks could pass before an unwanted opening had begun.
        QTest::qWait(50);
        QCOMPARE(form.TableCount(), 0);
        QVERIFY(form.statusText().isEmpty());
    }

    void openingBuildsWindowsAndMenuAndClosingUndoesIt()
    {
        TMainForm form;
        form.show();
        // The menu is saved before the opening. The same list must follow the table entries while
        // the file is open, and must be the whole menu again after the close.
        const QStringList before = windowMenuTexts(form);
        QStringList progress;
        // Collects each status text, because the intermediate ones have been replaced by the time
        // OpenDb returns.
        connect(&form, &TMainForm::statusTextChanged, this, [&](const QString &text) { progress << text; });

        form.OpenDb(threeTables);

        QCOMPARE(form.TableCount(), 3);
        QCOMPARE(*form.tableNames(), QStringList({"Alpha", "Beta & Co", "Gamma"}));
        QCOMPARE(form.fileName(), threeTables);
        QCOMPARE(childNames(form), QStringList({"child0", "child1", "child2"}));
        // The title shows the ampersand as it is. In the menu entries below it is doubled, since a
        // single & in a menu text marks an access key.
        QCOMPARE(form.mdiArea()->subWindowList(QMdiArea::CreationOrder).at(1)->windowTitle(),
                 QString("Three.mdb - Beta & Co"));
        const QStringList menu = windowMenuTexts(form);
        // The table entries come first, in table order, with a separator after them. The four
        // items checked here are three tables and that separator.
        QCOMPARE(menu.mid(0, 4), QStringList({"Three.mdb - Alpha", "Three.mdb - Beta && Co", "Three.mdb - Gamma", "-"}));
        QCOMPARE(menu.mid(4), before);
        QCOMPARE(progress.first(), QString("Opening database..."));
        QVERIFY(progress.contains("Opening database ( table 1 / 3 ) ..."));
        QVERIFY(progress.contains("Opening database ( table 3 / 3 ) ..."));
        QCOMPARE(form.statusText(), "File: " + threeTables + " ( 3 tables )");
        QVERIFY(!form.action(A::FileOpen1)->isEnabled());
        for (A id : {A::FileCloseItem, A::Search1, A::FileSaveAsItem, A::ExporttoCSVfile, A::ExportSqliteItem,
                      A::StructureItem, A::WindowCascadeItem, A::WindowTileItem, A::WindowTileItem2,
                      A::WindowMinimizeItem})
            QVERIFY2(form.action(id)->isEnabled(), qPrintable(form.action(id)->objectName()));
        // Each table window has loaded its first page.
        auto *alpha = qobject_cast<TMDIChild *>(form.mdiArea()->subWindowList(QMdiArea::CreationOrder).at(0));
        // Alpha was written with 5 rows, and as the first table its window carries the tag 0.
        QCOMPARE(alpha->lblno->text(), QString("5"));
        QCOMPARE(alpha->property("tag").toInt(), 0);

        form.action(A::FileCloseItem)->trigger();

        QVERIFY(form.mdiArea()->subWindowList().isEmpty());
        QCOMPARE(windowMenuTexts(form), before);
        QVERIFY(form.statusText().isEmpty());
        // tableNames() returns a pointer that is null while no database is open, so it must be
        // checked before it is dereferenced.
        QVERIFY(!form.tableNames());
        QVERIFY(form.action(A::FileOpen1)->isEnabled());
        for (A id : {A::FileCloseItem, A::Search1, A::FileSaveAsItem, A::ExporttoCSVfile, A::ExportSqliteItem,
                      A::StructureItem, A::WindowCascadeItem})
            QVERIFY2(!form.action(id)->isEnabled(), qPrintable(form.action(id)->objectName()));
    }

    void windowEntryBringsItsOwnWindowForward()
    {
        TMainForm form;
        form.show();
        form.OpenDb(threeTables);
        const auto children = form.mdiArea()->subWindowList(QMdiArea::CreationOrder);
        // Beta's window is minimised and Gamma's made active, so the menu entry has two things to
        // do: restore its window and activate it.
        children.at(1)->showMinimized();
        form.mdiArea()->setActiveSubWindow(children.at(2));
        QVERIFY(children.at(1)->isMinimized());

        // Table entries head the menu in table order, so index 1 belongs to the second child
        // window.
        form.windowMenu()->actions().at(1)->trigger();

        QVERIFY(!children.at(1)->isMinimized());
        QVERIFY(!children.at(1)->isMaximized());
        QCOMPARE(form.mdiArea()->activeSubWindow(), children.at(1));
        // The window list below the arrangement commands names the same windows.
        emit form.windowMenu()->aboutToShow();
        QStringList listed;
        // Only the window list entries are checkable. Their text starts with a numbered access
        // key, and section(' ', 1) drops that first word: "&2 Three.mdb - Beta && Co" becomes
        // "Three.mdb - Beta && Co".
        for (QAction *action : form.windowMenu()->actions())
            if (action->isCheckable())
                listed << action->text().section(' ', 1);
        QCOMPARE(listed, QStringList({"Three.mdb - Alpha", "Three.mdb - Beta && Co", "Three.mdb - Gamma"}));
    }

    // A table window stays for as long as its database is open. Closing it only minimises it, so
    // all three are still counted.
    void closingATableWindowMinimisesIt()
    {
        TMainForm form;
        form.show();
        form.OpenDb(threeTables);
        QMdiSubWindow *child = form.mdiArea()->subWindowList(QMdiArea::CreationOrder).at(0);
        child->close();
        QVERIFY(child->isMinimized());
        QCOMPARE(form.mdiArea()->subWindowList().size(), 3);
    }

    // Two kinds of file times four answers give eight rows. "S3cret" differs from the real
    // password only in the case of one letter, so the check must be case-sensitive.
    void password_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("opens");
        for (const bool encrypted : {false, true}) {
            const QString file = encrypted ? "encrypted .accdb, " : ".mdb, ";
            QTest::newRow(qPrintable(file + "right password")) << encrypted << "s3cret" << false << true;
            QTest::newRow(qPrintable(file + "wrong password")) << encrypted << "S3cret" << false << false;
            QTest::newRow(qPrintable(file + "empty password")) << encrypted << "" << false << false;
            QTest::newRow(qPrintable(file + "dialog closed")) << encrypted << "s3cret" << true << false;
        }
    }

    void password()
    {
        QFETCH(bool, encrypted);
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        QFETCH(bool, opens);
        const QString file = encrypted ? encryptedFile : protectedFile;
        TMainForm form;
        form.show();
        QStringList fileLabels;
        // OpenDb does not return until the password dialog has been answered, so the handler must
        // be installed first.
        ModalAnswer answer(passwordAnswer(typed, cancel, &fileLabels));

        form.OpenDb(file);

        // The dialog shows the bare file name without its folder. A list of exactly one label also
        // proves that a wrong password is not followed by a second prompt.
        QCOMPARE(fileLabels, QStringList({encrypted ? "File: Locked.accdb" : "File: Locked.mdb"}));
        if (opens) {
            QCOMPARE(form.TableCount(), 1);
            QCOMPARE(form.statusText(), "File (protected): " + file + " ( 1 tables )");
            QVERIFY(answer.messages.isEmpty());
        } else {
            QCOMPARE(form.statusText(), QString("Error while opening the database."));
            QCOMPARE(answer.messages.size(), 1);
            QCOMPARE(answer.titles.first(), QString("Lumetra"));
            // The error text must not reveal the real password or the one that was typed, so both
            // spellings are looked for.
            QVERIFY(!answer.messages.first().contains("s3cret"));
            QVERIFY(!answer.messages.first().contains("S3cret"));
            // A failed opening has to leave the window as it was before: no table windows, Open
            // enabled and Close disabled.
            QVERIFY(form.mdiArea()->subWindowList().isEmpty());
            QVERIFY(form.action(A::FileOpen1)->isEnabled());
            QVERIFY(!form.action(A::FileCloseItem)->isEnabled());
        }
    }

    void unprotectedFileAfterProtectedOneShowsPlainStatus()
    {
        TMainForm form;
        form.show();
        {
            // The inner block ends this handler's life before the next one is installed, so the
            // second opening is watched by noDialog alone.
            ModalAnswer answer(passwordAnswer("s3cret", false, nullptr));
            form.OpenDb(protectedFile);
        }
        QVERIFY(form.statusText().startsWith("File (protected): "));
        form.CloseDb();
        ModalAnswer noDialog(ModalAnswer::pressOk());
        form.OpenDb(threeTables);
        // No dialog may appear for the plain file: neither the earlier password nor the protected
        // state may carry over.
        QCOMPARE(noDialog.answered, 0);
        QCOMPARE(form.statusText(), "File: " + threeTables + " ( 3 tables )");
    }

    void fileWithoutTables()
    {
        TMainForm form;
        form.show();
        ModalAnswer answer(ModalAnswer::pressOk());
        form.OpenDb(emptyFile);
        // The box names the file by its full path and is the only one shown.
        QCOMPARE(answer.messages, QStringList({emptyFile + " has no tables."}));
        QVERIFY(form.statusText().isEmpty());
        // The file did open before it turned out to have no tables, so the connection has to be
        // closed again.
        QVERIFY(!form.connection().Connected());
        QVERIFY(form.action(A::FileOpen1)->isEnabled());
        QVERIFY(!form.action(A::FileCloseItem)->isEnabled());
        QVERIFY(form.mdiArea()->subWindowList().isEmpty());
    }

    void notADatabaseAsksPasswordThenReportsTheError()
    {
        const QString bogus = scratch("bogus.mdb");
        QFile file(bogus);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is a text file, not a database\n");
        file.close();
        TMainForm form;
        form.show();
        QStringList fileLabels;
        ModalAnswer answer(passwordAnswer("", false, &fileLabels));
        form.OpenDb(bogus);
        // A file that cannot be read as a database first brings up the password dialog, once. The
        // empty password given there then leads to the single error box checked below.
        QCOMPARE(fileLabels.size(), 1);
        QCOMPARE(form.statusText(), QString("Error while opening the database."));
        QCOMPARE(answer.messages.size(), 1);
        QVERIFY(!answer.messages.first().isEmpty());
    }

    void closeRequestedDuringOpeningWaitsForIt()
    {
        TMainForm form;
        form.show();
        bool asked = false;
        // The status signal is emitted from inside OpenDb, so this lambda runs in the middle of
        // the opening. The asked flag makes the request happen only once.
        connect(&form, &TMainForm::statusTextChanged, this, [&](const QString &text) {
            if (!asked && text == "Opening database ( table 1 / 3 ) ...") {
                asked = true;
                form.FileCloseItemClick();
            }
        });
        form.OpenDb(threeTables);
        QVERIFY(asked);
        // The opening ran to its end; the close follows once it has.
        QCOMPARE(form.TableCount(), 3);
        // The close is carried out some time after OpenDb has returned, so the test waits for it
        // instead of checking at once.
        QTRY_VERIFY(form.mdiArea()->subWindowList().isEmpty());
        QVERIFY(form.action(A::FileOpen1)->isEnabled());
    }

    // Unlike a close, an exit cuts the opening short: only the window of the table being opened at
    // the time exists afterwards, and then the main window goes away.
    void exitDuringOpeningEndsTheOpeningFirst()
    {
        TMainForm form;
        form.show();
        bool asked = false;
        connect(&form, &TMainForm::statusTextChanged, this, [&](const QString &text) {
            if (!asked && text == "Opening database ( table 1 / 3 ) ...") {
                asked = true;
                form.FileExit1Execute();
            }
        });
        form.OpenDb(threeTables);
        QVERIFY(asked);
        // No further table window was made after the request.
        QCOMPARE(form.mdiArea()->subWindowList().size(), 1);
        QTRY_VERIFY(!form.isVisible());
    }

    // An exit asked for during an opening is not undone by a close of the database asked for
    // after it: the window still closes once the opening has stopped.
    void closeAfterExitDuringOpeningStillExits()
    {
        TMainForm form;
        form.show();
        bool asked = false;
        connect(&form, &TMainForm::statusTextChanged, this, [&](const QString &text) {
            if (!asked && text == "Opening database ( table 1 / 3 ) ...") {
                asked = true;
                // The order matters: the exit is asked for first, and the later close must not
                // replace it as the pending request.
                form.FileExit1Execute();
                form.FileCloseItemClick();
            }
        });
        form.OpenDb(threeTables);
        QVERIFY(asked);
        QTRY_VERIFY(!form.isVisible());
    }

    void secondOpeningDuringAnOpeningIsRefused()
    {
        TMainForm form;
        form.show();
        bool asked = false;
        connect(&form, &TMainForm::statusTextChanged, this, [&](const QString &text) {
            if (!asked && text == "Opening database ( table 2 / 3 ) ...") {
                asked = true;
                // OpenDb is re-entered while the outer call is still at table 2. The protected
                // file is used because opening it would bring up the password dialog; no dialog
                // answered means the call was turned away before that.
                form.OpenDb(protectedFile);
            }
        });
        ModalAnswer answer(ModalAnswer::pressOk());
        form.OpenDb(threeTables);
        QVERIFY(asked);
        QCOMPARE(answer.answered, 0);
        // The outer opening goes on undisturbed and ends with its own three tables.
        QCOMPARE(form.TableCount(), 3);
        QCOMPARE(childNames(form), QStringList({"child0", "child1", "child2"}));
    }

    void arrangementCommandsFollowTheChildWindows()
    {
        TMainForm form;
        form.show();
        form.OpenDb(threeTables);
        form.action(A::WindowTileItem)->trigger();
        const auto children = form.mdiArea()->subWindowList(QMdiArea::CreationOrder);
        // Tiling horizontally stacks the windows from top to bottom, each starting at the left
        // edge. QRect::bottom() is the last row inside the rectangle, so >= also accepts windows
        // that touch.
        QCOMPARE(children.at(0)->geometry().left(), 0);
        QVERIFY(children.at(1)->geometry().top() >= children.at(0)->geometry().bottom());
        form.action(A::WindowTileItem2)->trigger();
        // Vertical tiling puts them side by side, so the comparison moves to the left and right
        // edges.
        QVERIFY(children.at(1)->geometry().left() >= children.at(0)->geometry().right());
        form.action(A::WindowMinimizeItem)->trigger();
        for (QMdiSubWindow *child : children)
            QVERIFY(child->isMinimized());
        form.CloseDb();
        QTRY_VERIFY(!form.action(A::WindowCascadeItem)->isEnabled());
    }

    void helpOpensFilesBesideTheProgram()
    {
        QStringList opened;
        // The replaced opener records the targets, so no browser or help viewer is started by the
        // test.
        AppUtils::SetShellOpener([&](const QString &target) { opened << target; });
        TMainForm form;
        form.action(A::Userguide1)->trigger();
        form.action(A::Reportabug1)->trigger();
        // The lambda refers to the local list, so it is let go before the list goes out of scope.
        // It is done ahead of QCOMPARE, which would leave the slot on a failure.
        AppUtils::SetShellOpener({});
        QCOMPARE(opened, QStringList({AppUtils::AppDir() + "help.html", AppUtils::AppDir() + "bug.htm"}));
    }

    void progressBarShowsWhileOpening()
    {
        TMainForm form;
        form.show();
        QList<int> seen;
        connect(&form, &TMainForm::statusTextChanged, this, [&](const QString &text) {
            if (text.startsWith("Opening database ( table"))
                seen << (form.progressBar()->isVisible() ? form.progressBar()->value() : -1);
        });
        form.OpenDb(threeTables);
        QCOMPARE(seen.size(), 3);
        QVERIFY(seen.first() > 0);
        // Three values are recorded, one for each table, and the bar must have moved forward
        // between the first and the last.
        QVERIFY(seen.first() < seen.last());
        QVERIFY(!form.progressBar()->isVisible());
        // Also when the opening fails.
        form.CloseDb();
        // A file without tables ends the opening early, and the bar must be hidden on that path as
        // well.
        ModalAnswer answer(ModalAnswer::pressOk());
        form.OpenDb(emptyFile);
        QVERIFY(!form.progressBar()->isVisible());
    }

    void droppedDatabaseOpens()
    {
        TMainForm form;
        form.show();
        // Sends the pair of events a real drag makes and tells whether the window accepted it. The
        // drop follows only an accepted enter, as Qt does it. The mime data is a local that
        // outlives both events, which only point to it.
        auto drop = [&](const QList<QUrl> &urls) {
            QMimeData data;
            data.setUrls(urls);
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&form, &enter);
            if (!enter.isAccepted())
                return false;
            QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&form, &dropEvent);
            return true;
        };
        // Not a database file: refused at the door.
        QVERIFY(!drop({QUrl::fromLocalFile(scratch("notes.txt"))}));
        // The suffix is right, but the address is not a local file, so it is refused.
        QVERIFY(!drop({QUrl("https://example.org/x.mdb")}));
        QVERIFY(drop({QUrl::fromLocalFile(threeTables)}));
        // The opening need not be finished when the drop event returns, so the test waits for the
        // tables.
        QTRY_COMPARE(form.TableCount(), 3);
        QCOMPARE(form.fileName(), threeTables);
        // While a database is open a drop does nothing.
        QVERIFY(!drop({QUrl::fromLocalFile(protectedFile)}));
        QCOMPARE(form.fileName(), threeTables);
    }

    // Access 2007 and later files (.accdb) open from the Open dialog, whose filter lists both
    // kinds, and when dropped.
    void aceFilesOpenFromTheDialogAndWhenDropped()
    {
        const QString ace = QString::fromStdString(
            fixtures::numberedTables(scratch("Newer.accdb").toStdString(), {{"Alpha", 4}}, {}, jetwriter::Format::Ace16));
        TMainForm form;
        form.show();
        QStringList filters;
        // The handler plays the user in the file dialog: it notes the filters, selects the file
        // and accepts.
        ModalAnswer answer([&](QWidget *dialog) {
            auto *files = qobject_cast<QFileDialog *>(dialog);
            if (!files)
                return;
            filters = files->nameFilters();
            files->selectFile(ace);
            // QFileDialog declares accept() protected, so it is called by name through the
            // meta-object system.
            QMetaObject::invokeMethod(files, "accept");
        });
        form.action(A::FileOpen1)->trigger();
        // One filter covers both suffixes, so the user need not switch it to see the newer files.
        QCOMPARE(filters, QStringList({"Access database (*.mdb *.accdb)"}));
        QTRY_COMPARE(form.TableCount(), 1);
        QCOMPARE(form.fileName(), ace);
        form.CloseDb();

        // The same file is dropped after the close, to show that the drag check accepts the .accdb
        // suffix as well.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(ace)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &dropEvent);
        QTRY_COMPARE(form.TableCount(), 1);
    }

    void exitClosesTheWindow()
    {
        TMainForm form;
        form.show();
        form.OpenDb(threeTables);
        // A table window answers a close by minimising itself. Exit must still close the main
        // window while such windows are open and one of them is active.
        form.mdiArea()->setActiveSubWindow(form.mdiArea()->subWindowList().at(1));
        form.action(A::FileExit1)->trigger();
        QVERIFY(!form.isVisible());
    }

    // A relative path on the command line is named in full: in the status bar and the record
    // dialog.
    void relativePathIsShownInFull()
    {
        const QString before = QDir::currentPath();
        // The current directory belongs to the whole process. The guard restores it even when a
        // failing check returns early, so later tests are not affected.
        const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });
        const QString full = QFileInfo(threeTables).absoluteFilePath();
        QVERIFY(QDir::setCurrent(QFileInfo(threeTables).absolutePath()));
        TMainForm form({"Three.mdb"});
        // The path is made absolute in the constructor already, before the window is shown, so a
        // later change of directory cannot alter which file is meant.
        QCOMPARE(form.startFile(), full);
        form.show();
        QTRY_COMPARE(form.TableCount(), 3);
        QCOMPARE(form.fileName(), full);
        QCOMPARE(form.statusText(), "File: " + full + " ( 3 tables )");

        auto *alpha = form.findChild<TMDIChild *>("child0");
        // The double-click slot is called directly below, without a mouse press that would select
        // a row, so the row is chosen first.
        alpha->lista->selectRow(0);
        QString shownFile;
        ModalAnswer answer([&](QWidget *dialog) {
            // The dialog is modal and gone once the slot returns, so its label is copied while it
            // is up. The click then closes it.
            if (auto *info = qobject_cast<TfrmInfo *>(dialog)) {
                shownFile = info->lfile->text();
                info->BitBtn1->click();
            }
        });
        alpha->listaDblClick();
        QCOMPARE(shownFile, full);

        // OpenDb given a relative path names the file in full as well.
        form.CloseDb();
        // The current directory is still the file's folder here, so the bare name resolves to the
        // same full path.
        form.OpenDb("Three.mdb");
        QCOMPARE(form.fileName(), full);
    }

    // The Window menu lists the first nine windows (the active one among them), then "More
    // Windows...", which lists them all to choose from.
    void windowListShowsNineWindowsThenMore()
    {
        std::vector<fixtures::NumberedTable> tables;
        // Numbers are padded to two digits, giving T01 to T12.
        for (int i = 1; i <= 12; ++i)
            tables.push_back({QString("T%1").arg(i, 2, 10, QChar('0')).toStdString(), 2});
        const QString twelve = QString::fromStdString(fixtures::numberedTables(scratch("Twelve.mdb").toStdString(), tables));
        TMainForm form;
        form.show();
        form.OpenDb(twelve);
        QCOMPARE(form.TableCount(), 12);
        const QList<QMdiSubWindow *> windows = form.mdiArea()->subWindowList(QMdiArea::CreationOrder);
        // Index 10 is T11, which lies beyond the first nine windows, so the list has to make room
        // for it.
        form.mdiArea()->setActiveSubWindow(windows.at(10));

        // The window list is refreshed when the menu is about to show. Emitting the signal does
        // that without popping the menu up.
        emit form.windowMenu()->aboutToShow();
        QStringList texts = windowMenuTexts(form);
        QCOMPARE(texts.mid(0, 12).size(), 12); // the table entries stay
        // The window list is the group after the last separator. It holds nine windows and "More
        // Windows...", so ten entries.
        const QStringList list = texts.mid(texts.lastIndexOf("-") + 1);
        QCOMPARE(list.size(), 10);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(list.at(i), QString("&%1 Twelve.mdb - T%2").arg(i + 1).arg(i + 1, 2, 10, QChar('0')));
        // The active window takes the ninth place, which T09 would have had otherwise. The eight
        // entries before it are T01 to T08 in order.
        QCOMPARE(list.at(8), QString("&9 Twelve.mdb - T11"));
        QCOMPARE(list.at(9), QString("M&ore Windows..."));
        // Each access key of the menu leads to one entry.
        QStringList keys;
        for (const QString &text : std::as_const(texts)) {
            // Doubled ampersands stand for a literal & and are removed first, so what is left
            // marks an access key. Table entries at the top of the menu have none and are skipped.
            const qsizetype amp = QString(text).replace("&&", "").indexOf('&');
            if (amp >= 0)
                keys << QString(text).replace("&&", "").mid(amp + 1, 1).toLower();
        }
        // A set drops duplicates, so equal sizes mean that no key is used twice. "M&ore
        // Windows..." takes the o because "&Minimize All" already has the m.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());

        // T04 is minimised so that choosing it has to restore it as well as activate it. T11 is
        // then made active again, because minimising a window can move the activation.
        windows.at(3)->showMinimized();
        form.mdiArea()->setActiveSubWindow(windows.at(10));
        QStringList offered;
        QString current;
        {   // the chooser answered: a window chosen
            ModalAnswer answer([&](QWidget *dialog) {
                auto *chooser = qobject_cast<WindowChooser *>(dialog);
                if (!chooser) {
                    ModalAnswer::pressOk()(dialog);
                    return;
                }
                for (int i = 0; i < chooser->list->count(); ++i)
                    offered << chooser->list->item(i)->text();
                // The chooser opens with the active window selected. That text is read before the
                // next line moves the selection to row 3, which is T04.
                current = chooser->list->currentItem()->text();
                chooser->list->setCurrentRow(3);
                chooser->accept();
            });
            QAction *more = form.windowMenu()->findChild<QAction *>("MoreWindows");
            QVERIFY(more);
            more->trigger();
            // The chooser may come up only after trigger() has returned, so the test waits until
            // one dialog has been answered.
            QTRY_COMPARE(answer.answered, 1);
            QCOMPARE(offered.size(), 12);
            QCOMPARE(offered.last(), QString("Twelve.mdb - T12"));
            QCOMPARE(current, QString("Twelve.mdb - T11"));
            QCOMPARE(form.mdiArea()->activeSubWindow(), windows.at(3));
            QVERIFY(!windows.at(3)->isMinimized());
        }

        // Cancelled, it changes nothing.
        ModalAnswer cancel([](QWidget *dialog) { qobject_cast<QDialog *>(dialog)->reject(); });
        // The active window has changed to T04, so the list is refreshed and the entry looked up
        // again instead of keeping the earlier pointer.
        emit form.windowMenu()->aboutToShow();
        form.windowMenu()->findChild<QAction *>("MoreWindows")->trigger();
        QTRY_COMPARE(cancel.answered, 1);
        // T04, chosen in the block above, must still be the active window.
        QCOMPARE(form.mdiArea()->activeSubWindow(), windows.at(3));

        // Nine windows or fewer need no "More Windows...".
        form.CloseDb();
        form.OpenDb(threeTables);
        emit form.windowMenu()->aboutToShow();
        texts = windowMenuTexts(form);
        // With three windows the list simply ends at its third entry.
        QCOMPARE(texts.last(), QString("&3 Three.mdb - Gamma"));
        QVERIFY(!texts.contains("M&ore Windows..."));
    }

    // A file named like markup is named as the text it is: in the status bar, the password
    // dialog and the error boxes.
    void namesAreShownAsPlainText()
    {
        // If this were drawn as rich text, the tags would vanish and the rest would appear large
        // and red. It holds no slash, so it can be part of a file name.
        const QString markup = "<font color=red size=7>HUGE";
        const QString tables = QString::fromStdString(
            fixtures::numberedTables(scratch(markup + ".mdb").toStdString(), {{"<b>T</b>", 1}}));
        const QString locked = QString::fromStdString(
            fixtures::numberedTables(scratch(markup + "-locked.mdb").toStdString(), {{"T", 1}}, "pw"));
        const QString empty = QString::fromStdString(fixtures::noTables(scratch(markup + "-empty.mdb").toStdString()));

        TMainForm form;
        form.show();
        form.OpenDb(tables);
        QLabel *status = form.findChild<QLabel *>("StatusBar");
        QCOMPARE(status->textFormat(), Qt::PlainText);
        QCOMPARE(status->text(), "File: " + tables + " ( 1 tables )");
        // The height must equal that of an ordinary one-line label. Text rendered at size 7 would
        // make the status bar taller.
        QCOMPARE(status->sizeHint().height(), QLabel("File: x").sizeHint().height());
        form.CloseDb();

        QList<Qt::TextFormat> formats;
        QStringList texts;
        // Notes the format and text of both kinds of dialog in the order they appear. The password
        // dialog is rejected, which leads on to the error box.
        ModalAnswer answer([&](QWidget *dialog) {
            if (auto *password = qobject_cast<TfrmPassword *>(dialog)) {
                formats << password->lblfile->textFormat();
                texts << password->lblfile->text();
                password->reject();
                return;
            }
            if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                formats << box->textFormat();
                texts << box->text();
            }
            ModalAnswer::pressOk()(dialog);
        });
        form.OpenDb(locked);  // the password dialog, then the error
        form.OpenDb(empty);   // "... has no tables."
        // The locked file gives two entries, the password dialog and the error, and the empty file
        // gives one, so three in all.
        QTRY_COMPARE(formats.size(), 3);
        QCOMPARE(formats, QList<Qt::TextFormat>({Qt::PlainText, Qt::PlainText, Qt::PlainText}));
        // The password dialog shows only the file name, while the message for the empty file gives
        // its full path. Both must contain the tag characters unchanged.
        QCOMPARE(texts.at(0), "File: " + markup + "-locked.mdb");
        QCOMPARE(texts.at(2), empty + " has no tables.");
    }
};

// These tests need widgets, so the main function has to create a full QApplication.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
