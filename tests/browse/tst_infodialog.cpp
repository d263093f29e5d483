// The record information dialog: filling, the copy button and the clipboard.
#include "browse/frmInfoUnit.h"
#include "tests/support/ModalAnswer.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

QStringList names(int n)
{
    QStringList list;
    for (int i = 1; i <= n; ++i)
        list << QString("Field%1").arg(i);
    return list;
}

} // namespace

class TestInfoDialog : public QObject {
    Q_OBJECT
private slots:
    void twelveFieldsGiveTwelveRows()
    {
        TfrmInfo dialog;
        QCOMPARE(dialog.windowTitle(), QString("Record informations"));
        QCOMPARE(dialog.lbltot->text(), QString("( 0 )"));
        QStringList values = names(12);
        values.replaceInStrings("Field", "value ");
        dialog.Inizializza("/data/Sales.mdb", "Orders", names(12), values);
        QCOMPARE(dialog.lista->topLevelItemCount(), 12);
        QCOMPARE(dialog.lbltot->text(), QString("( 12 )"));
        QCOMPARE(dialog.lista->topLevelItem(0)->text(0), QString("Field1"));
        QCOMPARE(dialog.lista->topLevelItem(0)->text(1), QString("value 1"));
        QCOMPARE(dialog.lfile->text(), QString("/data/Sales.mdb"));
        QCOMPARE(dialog.lbltab->text(), QString("Orders"));
        QCOMPARE(dialog.lista->headerItem()->text(0), QString("Field name:"));
        QCOMPARE(dialog.lista->headerItem()->text(1), QString("Value"));
    }

    void duplicateNamesKeepTheirRowsAndExtraValuesAreIgnored()
    {
        TfrmInfo dialog;
        dialog.Inizializza("f", "t", {"A", "A"}, {"1", "2", "3"});
        QCOMPARE(dialog.lista->topLevelItemCount(), 2);
        QCOMPARE(dialog.lista->topLevelItem(1)->text(1), QString("2"));
    }

    void fewerValuesThanNamesFails()
    {
        TfrmInfo dialog;
        try {
            dialog.Inizializza("f", "t", {"A", "B", "C"}, {"1"});
            QFAIL("no error");
        } catch (const std::exception &e) {
            QCOMPARE(QString(e.what()), QString("List index out of bounds (1)"));
        }
        // The caller's Execute frees the dialog unshown and passes the error on.
        ModalAnswer answer(ModalAnswer::pressOk());
        QVERIFY_THROWS_EXCEPTION(std::exception, TfrmInfo::Execute(nullptr, "f", "t", {"A", "B"}, {"1"}));
        QCOMPARE(answer.answered, 0);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void copyButtonFollowsSelectionChanges()
    {
        TfrmInfo dialog;
        dialog.Inizializza("f", "t", {"Empty", "Memo", "Plain"}, {"", "line one\r\nline two", "plain"});
        QVERIFY(!dialog.Button1->isEnabled());
        QApplication::clipboard()->setText("previous content");

        dialog.lista->setCurrentItem(dialog.lista->topLevelItem(1));
        QVERIFY(dialog.Button1->isEnabled());
        dialog.Button1->click();
        QCOMPARE(QApplication::clipboard()->text(), QString("line one\r\nline two"));

        // From one row to the next: the new row's value wins.
        dialog.lista->setCurrentItem(dialog.lista->topLevelItem(2));
        QCOMPARE(dialog.SelectedValue, QString("plain"));

        // A null value leaves an empty text, not the previous content.
        dialog.lista->setCurrentItem(dialog.lista->topLevelItem(0));
        dialog.Button1->click();
        QCOMPARE(QApplication::clipboard()->text(), QString());

        // Clearing the selection keeps the button and the value of the row that lost it.
        dialog.lista->setCurrentItem(dialog.lista->topLevelItem(2));
        dialog.lista->clearSelection();
        QVERIFY(dialog.lista->selectedItems().isEmpty());
        QVERIFY(dialog.Button1->isEnabled());
        QCOMPARE(dialog.SelectedValue, QString("plain"));
    }

    void clickBelowTheRowsClearsTheSelection()
    {
        TfrmInfo dialog;
        dialog.Inizializza("f", "t", {"A"}, {"1"});
        dialog.show();
        dialog.lista->setCurrentItem(dialog.lista->topLevelItem(0));
        QTest::mouseClick(dialog.lista->viewport(), Qt::LeftButton, {}, QPoint(20, dialog.lista->viewport()->height() - 5));
        QVERIFY(dialog.lista->selectedItems().isEmpty());
        QVERIFY(dialog.Button1->isEnabled());
        QCOMPARE(dialog.SelectedValue, QString("1"));
    }
};

QTEST_MAIN(TestInfoDialog)
#include "tst_infodialog.moc"
