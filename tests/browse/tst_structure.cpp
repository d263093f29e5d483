// The structure window through the real windows: File, "Structure..." on Northwind's
// "Order Details" shows its two-field key, its indexes and its relationships, whose "Open table"
// brings the other table's window forward; a view shows its SQL; names are plain text. And the
// File menu's SQLite export writes the copy the command line writes.
#include "app/frmMainUnit.h"
#include "browse/frmChildwinUnit.h"
#include "browse/frmStructureUnit.h"
#include "export/ExportRunner.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestPaths.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

namespace {

using A = TMainForm::Action;

// Reads the top-level items from top to bottom, column c only; child items are not visited, and a
// list with no items gives an empty result. The tests compare the result in this order, so a check
// that should not depend on order has to sort it first.
QStringList column(QTreeWidget *list, int c)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(c);
    return out;
}

// Looks for an exact match of TableName; subwindows of another type drop out at the cast. Without
// a match the active window stays as it was and nothing is reported, so a wrong name shows up only
// in the checks that follow.
void activate(TMainForm &form, const QString &table)
{
    for (QMdiSubWindow *child : form.mdiArea()->subWindowList())
        if (auto *w = qobject_cast<TMDIChild *>(child); w && w->TableName == table)
            form.mdiArea()->setActiveSubWindow(child);
}

// An empty string stands both for no active subwindow and for one that is not a table window,
// since qobject_cast turns either into null.
QString activeTable(TMainForm &form)
{
    auto *w = qobject_cast<TMDIChild *>(form.mdiArea()->activeSubWindow());
    return w ? w->TableName : QString();
}

} // namespace

class TestStructure : public QObject {
    Q_OBJECT
private slots:
    void orderDetailsShowsKeyIndexesAndRelationships()
    {
        const QString nw = QString::fromStdString(testpaths::sharedFile("northwind.mdb"));
        if (nw.isEmpty())
            QSKIP("../shared/testdata is absent");
        TMainForm form;
        form.show();
        form.OpenDb(nw);
        QVERIFY(form.action(A::StructureItem)->isEnabled());
        QCOMPARE(form.action(A::StructureItem)->shortcut(), QKeySequence("Ctrl+I"));
        activate(form, "Order Details");

        // These are filled by the handler while the dialog is open and compared after it has
        // closed. They are declared before the answerer because its handler holds references to
        // them.
        QStringList names, types, key, indexNames, relationshipTables, tabs;
        bool plain = true;
        ModalAnswer answer([&](QWidget *dialog) {
            auto *s = qobject_cast<TfrmStructure *>(dialog);
            // Any other dialog that opens gets its OK pressed instead, so an unexpected box cannot
            // hold trigger() up for good.
            if (!s)
                return ModalAnswer::pressOk()(dialog);
            names = column(s->fields, 0);
            types = column(s->fields, 1);
            key << s->primaryKey->text();
            indexNames = column(s->indexes, 0);
            relationshipTables = column(s->relationships, 3);
            for (int i = 0; i < s->tabs->count(); ++i)
                tabs << s->tabs->tabText(i);
            // The flag is accumulated over all the labels: one rich text label turns it false and
            // no later label can turn it back.
            for (QLabel *l : s->findChildren<QLabel *>())
                plain = plain && l->textFormat() != Qt::RichText;
            // The relationship to Products leads to its window.
            for (int i = 0; i < s->relationships->topLevelItemCount(); ++i)
                if (s->relationships->topLevelItem(i)->text(3) == "Products")
                    s->relationships->setCurrentItem(s->relationships->topLevelItem(i));
            // The button is checked and clicked only after the row for Products has been made
            // current, because that row tells the dialog which table to open.
            QVERIFY(s->openButton->isEnabled());
            s->openButton->click();
        });
        form.action(A::StructureItem)->trigger();
        QCOMPARE(answer.answered, 1);
        QCOMPARE(names, QStringList({"OrderID", "ProductID", "UnitPrice", "Quantity", "Discount"}));
        QCOMPARE(types, QStringList({"Long Integer", "Long Integer", "Currency", "Integer", "Single"}));
        QCOMPARE(key, QStringList {"Primary key: OrderID, ProductID"});
        QCOMPARE(indexNames, QStringList({"OrderID", "PrimaryKey", "ProductID"}));
        // Sorted because the order of the relationships is not part of the check; the field and
        // index names above are compared in the order shown.
        relationshipTables.sort();
        QCOMPARE(relationshipTables, QStringList({"Orders", "Products"}));
        QCOMPARE(tabs, QStringList({"&Fields", "&Keys and indexes", "&Relationships", "Queries &left out"}));
        QVERIFY(plain);
        // "Order Details" was active before the menu entry was triggered, so only the dialog's
        // button can have brought Products forward.
        QCOMPARE(activeTable(form), QString("Products"));
    }

    void viewShowsItsSqlAndThePopupOffersIt()
    {
        const QString nw = QString::fromStdString(testpaths::sharedFile("northwind.mdb"));
        if (nw.isEmpty())
            QSKIP("../shared/testdata is absent");
        TMainForm form;
        form.show();
        form.OpenDb(nw);
        activate(form, "Ten Most Expensive Products");
        auto *window = qobject_cast<TMDIChild *>(form.mdiArea()->activeSubWindow());
        QVERIFY(window);
        QString accessSql, title;
        ModalAnswer answer([&](QWidget *dialog) {
            auto *s = qobject_cast<TfrmStructure *>(dialog);
            if (!s)
                return ModalAnswer::pressOk()(dialog);
            title = s->windowTitle();
            // For a view the second tab is the SQL text. With any other widget there the cast
            // gives null, accessSql stays empty and the startsWith check below fails.
            if (auto *sql = qobject_cast<QPlainTextEdit *>(s->tabs->widget(1)))
                accessSql = sql->toPlainText();
            s->accept();
        });
        // The table window's popup menu entry.
        emit window->structureRequested();
        // The dialog has opened and closed within the emit, so the results can be compared at once
        // without waiting.
        QCOMPARE(answer.answered, 1);
        QCOMPARE(title, QString("Structure of Ten Most Expensive Products"));
        QVERIFY2(accessSql.startsWith("SELECT DISTINCTROW TOP 10"), qPrintable(accessSql));
    }

    void fileMenuExportsToSqlite()
    {
        const QString nw = QString::fromStdString(testpaths::sharedFile("northwind.mdb"));
        if (nw.isEmpty())
            QSKIP("../shared/testdata is absent");
        const QString out = QString::fromStdString(testpaths::scratchDir()) + "/window.sqlite";
        TMainForm form;
        form.show();
        form.OpenDb(nw);
        QString suggested;
        // Stands in for the file dialog: it notes the name the window proposes and returns the
        // scratch path, so the export never writes beside the shared database.
        ExportRunner::SetSqliteFileChooser([&](const QString &s) {
            suggested = s;
            return out;
        });
        ModalAnswer answer(ModalAnswer::pressOk());
        form.action(A::ExportSqliteItem)->trigger();
        // The chooser holds references to locals of this test, so it is taken out again before
        // they go out of scope.
        ExportRunner::SetSqliteFileChooser({});
        QVERIFY(suggested.endsWith("/northwind.sqlite"));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The header of an SQLite file is this text and a closing null byte, 16 bytes in all.
        // Reading 15 leaves the null out, so the bytes equal the literal.
        QVERIFY(file.read(15) == "SQLite format 3");
        // The notes (views written as tables, queries left out) are shown once, at the end.
        QCOMPARE(answer.answered, 1);
        QVERIFY(form.statusText().startsWith("Database exported to"));
        QVERIFY(form.action(A::ExportSqliteItem)->isEnabled());
    }
};

// Supplies main() with a QApplication, which the windows need. The .moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestStructure)
#include "tst_structure.moc"
