// Views in the main window: each gets a table window as a table does, pages, sorts by a header
// click and shows a record. (The search window's test searches Northwind's views.)
#include "app/frmMainUnit.h"
#include "browse/frmChildwinUnit.h"
#include "browse/frmInfoUnit.h"
#include "tests/db/tst_views_fixtures.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestPaths.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

using namespace jetwriter;

namespace {

// Numbers 1 to 450, and views over them: every even one (225 records, two pages of 200) and
// the square of each, computed.
QString numbersWithViews()
{
    // The ID goes in as an empty Value() for the writer to number; the page and square checks
    // below count on it running from 1 to 450 in the order the rows are added.
    const std::string path = testpaths::scratchDir() + "/numbers-views.mdb";
    Database db(path);
    const int t = db.addTable("Numbers", {{"ID", Type::AutoLong}, {"Label", Type::Text, 20}});
    for (int i = 1; i <= 450; ++i)
        db.addRow(t, {Value(), std::string("n") + std::to_string(i)});
    viewtest::QueryDef evens =
        viewtest::selectQuery("Evens", {{"Numbers", ""}}, {{"Numbers.ID", ""}, {"Numbers.Label", ""}});
    evens.where = "Numbers.ID Mod 2 = 0";
    viewtest::addQuery(db, evens);
    viewtest::addQuery(db, viewtest::selectQuery("Squares", {{"Numbers", ""}},
                                                 {{"Numbers.Label", ""}, {"Numbers.ID * Numbers.ID", "Square"}}));
    db.finish();
    return QString::fromStdString(path);
}

} // namespace

// The two databases are written once and shared by the tests, while each test gets a new main
// form, so no open window, page or sort order carries over. The form owns the windows its tests
// look up, so a pointer from window() is good only until cleanup().
class TestViewWindows : public QObject {
    Q_OBJECT

    QString shop;
    QString numbers;
    std::unique_ptr<TMainForm> form;

    // Finds a window by its object name, "child" plus the position of name in the form's table
    // list. Gives null for a name that is not listed, which is how a test shows that a query got
    // no window.
    TMDIChild *window(const QString &name)
    {
        const int index = int(form->tableNames()->indexOf(name));
        return index < 0 ? nullptr : form->findChild<TMDIChild *>("child" + QString::number(index));
    }
    // The row counts from 0 within the page shown, and the column is looked up by field name, so a
    // misspelt field is passed on as column -1.
    QString cell(TMDIChild *child, int row, const QString &field)
    {
        return child->cellValue(row, int(child->FieldNames.indexOf(field)));
    }

private slots:
    void initTestCase()
    {
        shop = QString::fromStdString(viewtest::shopDb());
        numbers = numbersWithViews();
    }

    void init()
    {
        form = std::make_unique<TMainForm>();
        form->show();
    }

    void cleanup() { form.reset(); }

    void everyViewGetsAWindowBesideTheTables()
    {
        form->OpenDb(shop);
        QCOMPARE(form->TableCount(), 24); // 3 tables and 21 views
        TMDIChild *child = window("Customer Orders");
        // QVERIFY leaves the test when the window is missing, before the next lines use the
        // pointer.
        QVERIFY(child);
        QCOMPARE(child->FieldNames, QStringList({"Name", "OrderID"}));
        QCOMPARE(child->lblno->text(), QString("6"));
        QCOMPARE(cell(child, 0, "Name"), QString("Alfreds"));
        QCOMPARE(cell(child, 3, "OrderID"), QString()); // the LEFT join's null side
        QVERIFY(!window("Ask Start")); // a query with parameters is no view
    }

    void viewPagesAndSortsByAHeaderClick()
    {
        form->OpenDb(numbers);
        TMDIChild *evens = window("Evens");
        QCOMPARE(evens->lblno->text(), QString("225"));
        QCOMPARE(evens->cbpage->count(), 2);
        QCOMPARE(evens->lista->rowCount(), 200);
        // The box counts from 0, so this picks the second page, and the button then shows it. The
        // first page holds the even numbers 2 to 400, which leaves 225 - 200 = 25 rows starting at
        // 402.
        evens->cbpage->setCurrentIndex(1);
        evens->SpeedButton1Click();
        QCOMPARE(evens->lista->rowCount(), 25);
        QCOMPARE(cell(evens, 0, "ID"), QString("402"));

        // A computed column sorts by its value, not its text: 10000 after 9801.
        TMDIChild *squares = window("Squares");
        // The first click sorts descending, so 450 * 450 = 202500 leads; sorted as text, 99856
        // would. The second click turns the order round, and row 99, the hundredth, holds 100 *
        // 100.
        squares->listaColumnClick(1);
        QCOMPARE(cell(squares, 0, "Square"), QString("202500"));
        squares->listaColumnClick(1);
        QCOMPARE(cell(squares, 0, "Square"), QString("1"));
        QCOMPARE(cell(squares, 99, "Square"), QString("10000"));
    }

    void doubleClickShowsTheViewsRecord()
    {
        form->OpenDb(shop);
        TMDIChild *child = window("Customer Totals");
        child->lista->selectRow(0);
        QStringList shown;
        // This has to be in place before the double click, which brings up the record's dialog. It
        // copies each name and value, then the caption, and clicks the button; if no TfrmInfo
        // appears, shown stays empty and the comparison fails.
        ModalAnswer answer([&](QWidget *dialog) {
            if (auto *info = qobject_cast<TfrmInfo *>(dialog)) {
                for (int i = 0; i < info->lista->topLevelItemCount(); ++i)
                    shown << info->lista->topLevelItem(i)->text(0) + "=" + info->lista->topLevelItem(i)->text(1);
                shown << info->lbltab->text();
                info->BitBtn1->click();
            }
        });
        child->listaDblClick();
        QCOMPARE(shown, QStringList({"Name=Alfreds", "Orders=2", "Total=300.1", "AvgQty=2", "FirstDate=1995-02-01",
                                     "LastDate=1995-03-01", "Customer Totals"}));
    }
};

// The Q_OBJECT class is declared in a .cpp file, so its moc output has to be included here.
QTEST_MAIN(TestViewWindows)
#include "tst_views_windows.moc"
