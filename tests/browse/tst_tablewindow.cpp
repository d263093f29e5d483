// The table window: paging, the records-per-page box, sorting by header clicks, the record label,
// the column-width commands, and loads that fail or are asked for while one runs.
#include "app/frmMainUnit.h"
#include "browse/frmChildwinUnit.h"
#include "browse/frmInfoUnit.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestPaths.h"
#include "widgets/AppUtils.h"

#include <QComboBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMdiArea>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

QString scratch(const QString &name)
{
    return QString::fromStdString(testpaths::scratchDir()) + "/" + name;
}

QStringList pageEntries(const TMDIChild *child)
{
    QStringList entries;
    for (int i = 0; i < child->cbpage->count(); ++i)
        entries << child->cbpage->itemText(i);
    return entries;
}

QString cell(const TMDIChild *child, int row, const QString &field)
{
    return child->cellValue(row, int(child->FieldNames.indexOf(field)));
}

void typeInto(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Answers the "Define size" input box with text, or cancels it when text is null.
ModalAnswer::Handler inputAnswer(const QString &text)
{
    return [text](QWidget *dialog) {
        if (auto *input = qobject_cast<QInputDialog *>(dialog)) {
            if (text.isNull()) {
                input->reject();
            } else {
                input->setTextValue(text);
                input->accept();
            }
            return;
        }
        ModalAnswer::pressOk()(dialog);
    };
}

} // namespace

class TestTableWindow : public QObject {
    Q_OBJECT

    QString numbers;
    QString pictures;
    std::unique_ptr<TMainForm> form;

    // The table window of a table of the open database.
    TMDIChild *window(const QString &table)
    {
        const int index = int(form->tableNames()->indexOf(table));
        return form->findChild<TMDIChild *>("child" + QString::number(index));
    }

private slots:
    void initTestCase()
    {
        numbers = QString::fromStdString(fixtures::numberedTables(
            scratch("Numbers.mdb").toStdString(), {{"T401", 401}, {"T400", 400}, {"Empty", 0}}));
        pictures = QString::fromStdString(fixtures::withPictures(scratch("Pictures.mdb").toStdString()));
    }

    void init()
    {
        form = std::make_unique<TMainForm>();
        form->show();
        form->OpenDb(numbers);
        QCOMPARE(form->TableCount(), 3);
    }

    void cleanup() { form.reset(); }

    void firstPageAndCounts()
    {
        TMDIChild *child = window("T401");
        QCOMPARE(child->lblno->text(), QString("401"));
        QCOMPARE(child->lblf->text(), QString("4"));
        QCOMPARE(child->FieldNames, QStringList({"ID", "Name", "Amount", "Note"}));
        QCOMPARE(child->lista->rowCount(), 200);
        QCOMPARE(child->lista->columnCount(), 4);
        QCOMPARE(child->lista->horizontalHeaderItem(1)->text(), QString("Name"));
        QCOMPARE(cell(child, 0, "Name"), QString("Name 1"));
        QCOMPARE(child->txtnel->text(), QString("200"));
        // Every third note is null: an empty cell.
        QCOMPARE(cell(child, 2, "Note"), QString());
        // Columns share the window's outer width.
        const int expected = std::max(child->frameGeometry().width() / 4 - 3, 15);
        QCOMPARE(child->lista->horizontalHeader()->sectionSize(0), expected);
    }

    void pagesOf401And400Records()
    {
        QCOMPARE(pageEntries(window("T401")), QStringList({"1", "2", "3"}));
        QCOMPARE(pageEntries(window("T400")), QStringList({"1", "2"}));
        TMDIChild *child = window("T401");
        child->cbpage->setCurrentIndex(2);
        child->SpeedButton1Click();
        QCOMPARE(child->lista->rowCount(), 1);
        QCOMPARE(cell(child, 0, "Name"), QString("Name 401"));
        QCOMPARE(child->cbpage->currentText(), QString("3"));
    }

    void largerPagesBringTheLastPageThereIs()
    {
        TMDIChild *child = window("T401");
        child->cbpage->setCurrentIndex(2);
        child->SpeedButton1Click();
        typeInto(child->txtnel, "1000");
        child->SpeedButton1Click();
        QCOMPARE(pageEntries(child), QStringList({"1"}));
        QCOMPARE(child->cbpage->currentText(), QString("1"));
        QCOMPARE(child->lista->rowCount(), 401);
    }

    void recordsPerPageIsClampedAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("above the limit") << "5000" << "1000";
        QTest::newRow("zero") << "0" << "1";
        QTest::newRow("in range") << "37" << "37";
        QTest::newRow("the limit") << "1000" << "1000";
    }

    void recordsPerPageIsClampedAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        TMDIChild *child = window("T401");
        typeInto(child->txtnel, typed);
        QCOMPARE(child->txtnel->text(), shown);
    }

    void headerClicksFlipTheDirectionWhicheverHeader()
    {
        TMDIChild *child = window("T401");
        child->listaColumnClick(1); // Name: descending, as text
        QCOMPARE(child->SortField, QString("Name"));
        QCOMPARE(child->SortDir, TMDIChild::sdDescending);
        QCOMPARE(cell(child, 0, "Name"), QString("Name 99"));
        child->listaColumnClick(2); // Amount: ascending, as numbers
        QCOMPARE(child->SortField, QString("Amount"));
        QCOMPARE(child->SortDir, TMDIChild::sdAscending);
        QCOMPARE(cell(child, 0, "Amount"), QString("10"));
        QCOMPARE(cell(child, 1, "Amount"), QString("20"));
        // The ordering holds across pages.
        child->cbpage->setCurrentIndex(1);
        child->SpeedButton1Click();
        QCOMPARE(cell(child, 0, "Amount"), QString("2010"));
    }

    void nullsComeFirstAscending()
    {
        TMDIChild *child = window("T401");
        child->listaColumnClick(3); // descending
        QVERIFY(!cell(child, 0, "Note").isEmpty());
        child->listaColumnClick(3); // ascending: the nulls first
        QCOMPARE(cell(child, 0, "Note"), QString());
    }

    void recordLabelCountsAcrossPages()
    {
        TMDIChild *child = window("T401");
        child->cbpage->setCurrentIndex(1);
        child->SpeedButton1Click();
        child->lista->selectRow(1);
        QCOMPARE(child->RecordLabel, QString("Record n. 202 on 401 - Table: T401"));
        QCOMPARE(child->RowValues, QStringList({"202", "Name 202", "2020", "note 202"}));
        QCOMPARE(child->lista->toolTip(), child->RecordLabel);
        // Kept across a reload that selects nothing.
        child->cbpage->setCurrentIndex(0);
        child->SpeedButton1Click();
        QCOMPARE(child->RecordLabel, QString("Record n. 202 on 401 - Table: T401"));
        QCOMPARE(child->RowValues.at(1), QString("Name 202"));
    }

    void doubleClickShowsTheRowSelectedLast()
    {
        TMDIChild *child = window("T401");
        {
            ModalAnswer answer(ModalAnswer::pressOk());
            child->listaDblClick();
            QTest::qWait(30);
            QCOMPARE(answer.answered, 0);
        }
        child->lista->selectRow(4);
        QStringList shown;
        ModalAnswer answer([&](QWidget *dialog) {
            if (auto *info = qobject_cast<TfrmInfo *>(dialog)) {
                for (int i = 0; i < info->lista->topLevelItemCount(); ++i)
                    shown << info->lista->topLevelItem(i)->text(0) + "=" + info->lista->topLevelItem(i)->text(1);
                shown << info->lbltab->text() << info->lbltot->text() << info->lfile->text();
                info->BitBtn1->click();
            }
        });
        QTest::keyClick(child->lista, Qt::Key_Return);
        QCOMPARE(shown, QStringList({"ID=5", "Name=Name 5", "Amount=50", "Note=note 5", "T401", "( 4 )", numbers}));
    }

    // The grid shows a line break as a mark so that rows keep one height; the record dialog gets
    // the value as stored.
    void lineBreaksAreMarkedInTheGridAndKeptForTheRecord()
    {
        form->CloseDb();
        form->OpenDb(QString::fromStdString(fixtures::withLineBreaks(scratch("Notes.mdb").toStdString())));
        TMDIChild *child = window("Notes");
        QVERIFY(child);
        const QString mark = QString::fromUtf8(" \u21b5 ");
        const QStringList shown = {"one" + mark + "two", "plain", "a" + mark + "b" + mark + "c"};
        const QStringList stored = {"one\r\ntwo", "plain", "a\rb\nc"};
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(child->lista->item(row, 1)->text(), shown[row]);
            QCOMPARE(cell(child, row, "Body"), stored[row]);
        }
        child->lista->selectRow(0);
        QString body;
        ModalAnswer answer([&](QWidget *dialog) {
            if (auto *info = qobject_cast<TfrmInfo *>(dialog)) {
                body = info->lista->topLevelItem(1)->text(1);
                info->BitBtn1->click();
            }
        });
        child->listaDblClick();
        QCOMPARE(body, stored[0]);
    }

    void emptyTableLoadsAgainWithoutError()
    {
        TMDIChild *child = window("Empty");
        QCOMPARE(child->cbpage->count(), 0);
        QCOMPARE(child->cbpage->currentIndex(), -1);
        QCOMPARE(child->lblno->text(), QString("0"));
        ModalAnswer answer(ModalAnswer::pressOk());
        child->SpeedButton1Click();
        child->listaColumnClick(0);
        QCOMPARE(answer.answered, 0);
        QCOMPARE(child->lista->rowCount(), 0);
        QCOMPARE(child->lista->columnCount(), 4);
    }

    void dividingWidths()
    {
        TMDIChild *child = window("T401");
        QHeaderView *header = child->lista->horizontalHeader();
        header->resizeSection(0, 100);
        header->resizeSection(1, 100);
        child->divideColumnWidths(10);
        QCOMPARE(header->sectionSize(0), 15);
        header->resizeSection(0, 100);
        child->divideColumnWidths(2);
        QCOMPARE(header->sectionSize(0), 50);
        child->multiplyColumnWidths(50);
        QCOMPARE(header->sectionSize(0), 2500);
        QCOMPARE(header->sectionSize(1), 750); // 15 * 50
    }

    void defineFactor_data()
    {
        QTest::addColumn<bool>("raise");
        QTest::addColumn<QString>("typed"); // null: the box is cancelled
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("raise, cancelled gives 100") << true << QString() << 20 << 2000;
        QTest::newRow("raise, ties to even") << true << "2.5" << 15 << 38;
        QTest::newRow("raise, ties to even down") << true << "0.5" << 25 << 12;
        QTest::newRow("raise, zero counts as 1") << true << "0" << 40 << 40;
        QTest::newRow("raise, negative counts as 1") << true << "-3" << 40 << 40;
        QTest::newRow("diminish, never below 15") << false << "8" << 100 << 15;
        QTest::newRow("diminish, rounds") << false << "3" << 100 << 33;
        QTest::newRow("diminish, cancelled") << false << QString() << 5000 << 50;
    }

    void defineFactor()
    {
        QFETCH(bool, raise);
        QFETCH(QString, typed);
        QFETCH(int, before);
        QFETCH(int, after);
        TMDIChild *child = window("T401");
        QHeaderView *header = child->lista->horizontalHeader();
        header->resizeSection(2, before);
        ModalAnswer answer(inputAnswer(typed));
        if (raise)
            child->raiseWidthDefine();
        else
            child->diminishWidthDefine();
        QCOMPARE(header->sectionSize(2), after);
    }

    void defineWithANonNumberChangesNothing()
    {
        TMDIChild *child = window("T401");
        QHeaderView *header = child->lista->horizontalHeader();
        header->resizeSection(0, 77);
        ModalAnswer answer(inputAnswer("abc"));
        // The popup menu's command runs guarded: the error reaches the default error box.
        AppUtils::Guarded([&] { child->raiseWidthDefine(); });
        QCOMPARE(header->sectionSize(0), 77);
        QCOMPARE(answer.messages, QStringList({"'abc' is not a valid floating point value"}));
        QCOMPARE(answer.titles, QStringList({"Lumetra"}));
    }

    void requestsDuringALoadAreRefused()
    {
        TMDIChild *child = window("T401");
        int tried = 0;
        // Fires inside the load, when it first lets events be processed.
        QTimer::singleShot(0, child, [&] {
            ++tried;
            child->listaColumnClick(1);
            child->SpeedButton1Click();
            child->divideColumnWidths(2);
        });
        child->SpeedButton1Click();
        QCOMPARE(tried, 1);
        QVERIFY(child->SortField.isEmpty());
        QCOMPARE(child->SortDir, TMDIChild::sdAscending);
        QCOMPARE(child->lista->rowCount(), 200);
    }

    // Rows on an overwritten page are damage: the error names the table and the page, in the
    // default error box, and no window shows the table with records missing.
    void lostRowsAreAnErrorNeverFewerRecords()
    {
        form->CloseDb();
        int page = 0;
        const QString lost = QString::fromStdString(fixtures::withOverwrittenPage(scratch("Lost.mdb").toStdString(), &page));
        ModalAnswer answer(ModalAnswer::pressOk());
        AppUtils::Guarded([&] { form->OpenDb(lost); });
        QCOMPARE(answer.messages.size(), 1);
        QVERIFY2(answer.messages.first().endsWith(QString::fromStdString(fixtures::overwrittenPageError(page))),
                 qPrintable(answer.messages.first()));
        QCOMPARE(answer.titles.first(), QString("Lumetra"));
        if (TMDIChild *child = window("Numbers"))
            QVERIFY2(child->lista->rowCount() == 0, "the table is shown with records missing");
    }

    void orderingByABinaryFieldFails()
    {
        form->CloseDb();
        form->OpenDb(pictures);
        TMDIChild *child = window("Pictures");
        QCOMPARE(child->lista->rowCount(), 3);
        ModalAnswer answer(ModalAnswer::pressOk());
        AppUtils::Guarded([&] { child->listaColumnClick(2); });
        QCOMPARE(answer.messages.size(), 1);
        QVERIFY(answer.messages.first().contains("Photo"));
        // The grid keeps its columns and rows; the new ordering stays, so Refresh fails alike.
        QCOMPARE(child->lista->rowCount(), 3);
        QCOMPARE(child->lista->columnCount(), 3);
        QCOMPARE(child->SortField, QString("Photo"));
        AppUtils::Guarded([&] { child->SpeedButton1Click(); });
        QCOMPARE(answer.messages.size(), 2);
        QCOMPARE(cell(child, 0, "Photo"), QString("(binary data, 100 bytes)"));
    }
};

QTEST_MAIN(TestTableWindow)
#include "tst_tablewindow.moc"
