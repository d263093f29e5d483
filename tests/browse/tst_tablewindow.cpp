// The table window: paging, the records-per-page box, sorting by header clicks, the record label,
// the column-width commands, and loads that fail or are asked for while one runs; its keyboard
// (Tab, access keys, next and previous page, copy), the page list and the panel at any font, the
// sort indicator, a long sort stopped, and widths that follow the window.
#include "app/frmMainUnit.h"
#include "browse/frmChildwinUnit.h"
#include "browse/frmInfoUnit.h"
#include "db/DatabaseAccess.h"
#include "tests/support/AceFacts.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestPaths.h"
#include "tools/jetwriter/JetWriter.h"
#include "widgets/AppUtils.h"

#include <QBuffer>
#include <QDir>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QPushButton>
#include <QMdiArea>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QPointer>
#include <QScopeGuard>
#include <QtTest>

namespace {

// Only builds the path; the file itself is written by the fixture or writer that gets it.
QString scratch(const QString &name)
{
    return QString::fromStdString(testpaths::scratchDir()) + "/" + name;
}

// Gives the entries as the box holds them, without opening its list.
QStringList pageEntries(const TMDIChild *child)
{
    QStringList entries;
    for (int i = 0; i < child->cbpage->count(); ++i)
        entries << child->cbpage->itemText(i);
    return entries;
}

// Goes through cellValue, which gives the value as stored, and not through the grid item's text,
// where line breaks are replaced by marks. The column is found by name: with the fields ID, Name,
// Amount and Note, "Amount" is column 2.
QString cell(const TMDIChild *child, int row, const QString &field)
{
    return child->cellValue(row, int(child->FieldNames.indexOf(field)));
}

// What a tooltip shows, as text.
QString tipText(const QString &tip)
{
    // Parsing the tip as HTML removes tags and resolves entities, so the comparison does not
    // depend on how the tip is marked up.
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// Sends real key events, one per character, so whatever the box does while the user types happens
// here too. The old text is selected and deleted first; otherwise "37" typed into a box showing
// "200" would be added to it.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Answers the "Define size" input box with text, or cancels it when text is null.
ModalAnswer::Handler inputAnswer(const QString &text)
{
    // The text is captured by value because the handler is called after this function has
    // returned. A null string cancels the box, while an empty but non-null one would be entered
    // and accepted. Dialogs other than the input box, such as an error box that follows it, get
    // their OK pressed.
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

// The database files are written once, in initTestCase, and shared by the tests, which only read
// them. The main window is made anew by init() before each test function and each data row, and
// destroyed by cleanup(), so sort order, page and widths never pass from one test to the next. A
// test that needs another file either closes and opens within this window or calls reopen().
class TestTableWindow : public QObject {
    Q_OBJECT

    QString numbers;
    // Three records, whose column 2, Photo, is binary and cannot be sorted by.
    QString pictures;
    // One table of 1500 records, enough for page numbers of four digits at one record a page.
    QString many;
    // Texts with quotes, a tab and a line break, for the copy to the clipboard.
    QString awkward;
    // Owns the main window and through it the table windows, so pointers got from window() are
    // valid only until this is reset or replaced.
    std::unique_ptr<TMainForm> form;

    // Opens another database in a fresh main window.
    void reopen(const QString &path)
    {
        // The new main window is built before the assignment deletes the old one, so for a moment
        // both exist. Table window pointers taken before this call dangle afterwards and have to
        // be fetched again.
        form = std::make_unique<TMainForm>();
        form->show();
        form->OpenDb(path);
    }

    // Gives window the keyboard focus in its grid.
    void focusGrid(TMDIChild *child)
    {
        // The order matters: a widget becomes the application's focus widget only in an active
        // window, so the main window is activated and waited for first. showNormal() also brings
        // back a minimised table window, which keysReachTheActiveWindowOnly relies on.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        child->showNormal();
        form->mdiArea()->setActiveSubWindow(child);
        child->lista->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(child->lista));
    }

    // The table window of a table of the open database.
    TMDIChild *window(const QString &table)
    {
        // Table windows are named after their table's position in the list: the table at index 2
        // has the window "child2". A table that is not listed gives index -1, so the search is for
        // "child-1" and the result is null.
        const int index = int(form->tableNames()->indexOf(table));
        return form->findChild<TMDIChild *>("child" + QString::number(index));
    }

private slots:
    void initTestCase()
    {
        // The record counts sit at the edges of a page of 200: 401 leaves one record for a third
        // page, 400 fills exactly two, and 0 has no page at all.
        numbers = QString::fromStdString(fixtures::numberedTables(
            scratch("Numbers.mdb").toStdString(), {{"T401", 401}, {"T400", 400}, {"Empty", 0}}));
        pictures = QString::fromStdString(fixtures::withPictures(scratch("Pictures.mdb").toStdString()));
        many = QString::fromStdString(fixtures::numberedTables(scratch("Many.mdb").toStdString(), {{"T1500", 1500}}));
        using namespace jetwriter;
        const std::string path = scratch("Awkward.mdb").toStdString();
        Database db(path);
        const int t = db.addTable("Awkward", {{"ID", Type::Long}, {"Text", Type::Memo}});
        // The first three hold something that needs quoting when copied as tab-separated text; the
        // last needs none and shows that quotes are not added to every value.
        const char *texts[] = {"say \"hi\"", "a\tb", "one\r\ntwo", "plain"};
        for (int i = 0; i < 4; ++i)
            db.addRow(t, {std::int64_t(i + 1), std::string(texts[i])});
        db.finish();
        awkward = QString::fromStdString(path);
    }

    void init()
    {
        // OpenDb already loads the first page into each table window, so the tests can look at
        // rows without pressing Refresh first.
        form = std::make_unique<TMainForm>();
        form->show();
        form->OpenDb(numbers);
        // When this fails Qt Test skips the test function and goes on to cleanup(), so no test
        // runs on a half-opened database.
        QCOMPARE(form->TableCount(), 3);
    }

    // Runs after a failed test too, so a check that returns early leaves no main window behind.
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
        // With a frame 412 pixels wide each of the four columns gets 412 / 4 - 3 = 100. At 60 the
        // formula gives 12, which is raised to the least width, 15.
        QCOMPARE(child->lista->horizontalHeader()->sectionSize(0), expected);
    }

    void pagesOf401And400Records()
    {
        // 401 records at 200 a page need a third page for the last one; 400 must not produce an
        // empty third page.
        QCOMPARE(pageEntries(window("T401")), QStringList({"1", "2", "3"}));
        QCOMPARE(pageEntries(window("T400")), QStringList({"1", "2"}));
        TMDIChild *child = window("T401");
        // The index counts from 0, so 2 is page 3. Pages 1 and 2 take records 1 to 400, which
        // leaves record 401 alone on this one.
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
        // Page 3 is still chosen when the size goes up to 1000. All 401 records now fit on one
        // page, so page 3 no longer exists and the load has to fall back to page 1 instead of
        // showing nothing.
        typeInto(child->txtnel, "1000");
        child->SpeedButton1Click();
        QCOMPARE(pageEntries(child), QStringList({"1"}));
        QCOMPARE(child->cbpage->currentText(), QString("1"));
        QCOMPARE(child->lista->rowCount(), 401);
    }

    // Each row below is a run of its own with a fresh window. The allowed range is 1 to 1000, and
    // the limit itself is tried because it must pass unchanged.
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
        // No load follows: the text is corrected in the box itself. "5000" is still in range at
        // "500" and becomes 1000 with the last digit.
        typeInto(child->txtnel, typed);
        QCOMPARE(child->txtnel->text(), shown);
    }

    void headerClicksFlipTheDirectionWhicheverHeader()
    {
        TMDIChild *child = window("T401");
        // There is one direction for the whole window, ascending at first, and each click flips it
        // whichever column is clicked. The first click therefore sorts descending. As text "Name
        // 99" stands above "Name 401", because the digits are compared one by one and 9 is greater
        // than 4.
        child->listaColumnClick(1); // Name: descending, as text
        QCOMPARE(child->SortField, QString("Name"));
        QCOMPARE(child->SortDir, TMDIChild::sdDescending);
        QCOMPARE(cell(child, 0, "Name"), QString("Name 99"));
        child->listaColumnClick(2); // Amount: ascending, as numbers
        QCOMPARE(child->SortField, QString("Amount"));
        QCOMPARE(child->SortDir, TMDIChild::sdAscending);
        QCOMPARE(cell(child, 0, "Amount"), QString("10"));
        // This value tells numbers from text: sorted as text, "100" would follow "10", and 20
        // would come much later.
        QCOMPARE(cell(child, 1, "Amount"), QString("20"));
        // The ordering holds across pages.
        child->cbpage->setCurrentIndex(1);
        child->SpeedButton1Click();
        // Page 2 starts at the 201st record in order of Amount, and the amounts are ten times the
        // ID, hence 2010. Sorting only the rows of each page would also have to pass the text case
        // above, which it could not.
        QCOMPARE(cell(child, 0, "Amount"), QString("2010"));
    }

    void nullsComeFirstAscending()
    {
        TMDIChild *child = window("T401");
        // The first click on any header sorts descending, so it takes two clicks to get the
        // ascending order. The non-empty first cell in between shows that the nulls are not simply
        // always on top.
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
        // Row 1 is the second row of page 2, so the record's number is 200 + 1 + 1 = 202. Its note
        // is there because only every third record has a null one and 202 is not divisible by 3.
        child->lista->selectRow(1);
        QCOMPARE(child->RecordLabel, QString("Record n. 202 on 401 - Table: T401"));
        QCOMPARE(child->RowValues, QStringList({"202", "Name 202", "2020", "note 202"}));
        QCOMPARE(tipText(child->lista->toolTip()), child->RecordLabel);
        // Kept across a reload that selects nothing.
        child->cbpage->setCurrentIndex(0);
        child->SpeedButton1Click();
        QCOMPARE(child->RecordLabel, QString("Record n. 202 on 401 - Table: T401"));
        // The values belong to the record selected last, although the grid now shows page 1 again;
        // label and values have to stay in step.
        QCOMPARE(child->RowValues.at(1), QString("Name 202"));
    }

    void doubleClickShowsTheRowSelectedLast()
    {
        TMDIChild *child = window("T401");
        {
            // With no row selected yet a double click must open nothing. The short wait gives the
            // answerer a chance to find a dialog if there were one, and the block ends this
            // answerer before the next one is made, so that only one handles the record dialog.
            ModalAnswer answer(ModalAnswer::pressOk());
            child->listaDblClick();
            QTest::qWait(30);
            QCOMPARE(answer.answered, 0);
        }
        child->lista->selectRow(4);
        QStringList shown;
        // Reads the dialog while it is open and then closes it with its own button, which lets the
        // key press below return. The list has been filled by the time it is compared.
        ModalAnswer answer([&](QWidget *dialog) {
            if (auto *info = qobject_cast<TfrmInfo *>(dialog)) {
                for (int i = 0; i < info->lista->topLevelItemCount(); ++i)
                    shown << info->lista->topLevelItem(i)->text(0) + "=" + info->lista->topLevelItem(i)->text(1);
                shown << info->lbltab->text() << info->lbltot->text() << info->lfile->text();
                info->BitBtn1->click();
            }
        });
        // Return opens the same dialog as a double click. Row 4 counts from 0, so the record is
        // number 5.
        QTest::keyClick(child->lista, Qt::Key_Return);
        QCOMPARE(shown, QStringList({"ID=5", "Name=Name 5", "Amount=50", "Note=note 5", "T401", "( 4 )", numbers}));
    }

    // A page's values of every size, small ones around large ones, reach their cells whole and
    // in their places.
    void valuesOfEverySizeReachTheirCells()
    {
        using namespace jetwriter;
        const std::string path = scratch("Sizes.mdb").toStdString();
        QStringList texts;
        {
            // The block ends the writer's life before the file is opened for reading.
            Database db(path);
            const int t = db.addTable("Sizes", {{"ID", Type::Long}, {"Text", Type::Memo}});
            // Short values stand directly before and after long ones, so a value cut off, or
            // written into a neighbour's place, does not go unnoticed.
            for (int size : {0, 1, 3000, 5000, 70000, 2, 40000, 1, 9000, 130000, 7}) {
                QString text;
                for (int i = 0; i < size; ++i)
                    text += i % 997 == 5 ? QChar(0xe9) : i % 1499 == 9 ? QChar('\n') : QChar('a' + i % 26);
                // The ID is taken after the text was added, so IDs start at 1. The texts run
                // through the alphabet with an accented letter and line breaks at odd intervals,
                // which makes a shift visible and the byte count differ from the character count.
                // At size 7 the text is a, b, c, d, e, the accented letter, g.
                texts << text;
                db.addRow(t, {std::int64_t(texts.size()), text.toStdString()});
            }
            db.finish();
        }
        reopen(QString::fromStdString(path));
        TMDIChild *child = window("Sizes");
        QVERIFY(child);
        QCOMPARE(child->lista->rowCount(), texts.size());
        const QString mark = QString::fromUtf8(" \u21b5 ");
        for (int row = 0; row < texts.size(); ++row) {
            QCOMPARE(cell(child, row, "ID"), QString::number(row + 1));
            QCOMPARE(cell(child, row, "Text"), texts[row]);
            // The copy is needed because replace() changes the string it is called on, and texts
            // still holds the stored value.
            QCOMPARE(child->lista->item(row, 1)->text(), QString(texts[row]).replace('\n', mark));
        }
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
        // All three kinds of line break occur. The pair \r\n has to become one mark, not two,
        // while the stored value keeps both characters.
        const QStringList stored = {"one\r\ntwo", "plain", "a\rb\nc"};
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(child->lista->item(row, 1)->text(), shown[row]);
            QCOMPARE(cell(child, row, "Body"), stored[row]);
        }
        child->lista->selectRow(0);
        QString body;
        ModalAnswer answer([&](QWidget *dialog) {
            if (auto *info = qobject_cast<TfrmInfo *>(dialog)) {
                // Item 1 is the record's second field, Body, the same position as column 1 of the
                // grid.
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
        // No records means no page entry and no current page. Refresh and a header click have to
        // cope with the index -1 without an error, and the columns stay because they come from the
        // fields, not from the rows.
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
        // Section 0 goes from 100 to 10 and is raised to the least width, 15. Section 1 goes the
        // same way, and dividing its 15 by 2 below leaves it at 15 again, which is why the last
        // check expects 15 * 50.
        child->divideColumnWidths(10);
        QCOMPARE(header->sectionSize(0), 15);
        header->resizeSection(0, 100);
        child->divideColumnWidths(2);
        QCOMPARE(header->sectionSize(0), 50);
        child->multiplyColumnWidths(50);
        QCOMPARE(header->sectionSize(0), 2500);
        QCOMPARE(header->sectionSize(1), 750); // 15 * 50
    }

    // A cancelled box counts as the factor 100, so 20 becomes 2000 and 5000 becomes 50. Halves go
    // to the even neighbour: 15 * 2.5 = 37.5 gives 38, but 25 * 0.5 = 12.5 gives 12. A raised
    // width may end below 15, as that 12 shows, whereas a diminished one may not: 100 / 8 = 12.5
    // gives 15.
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
        // Made before the command, because the command does not return until its input box has
        // been answered.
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
        // The text is rejected before any column is touched. The same answerer serves both
        // dialogs: it enters "abc" in the input box and then presses OK in the error box, whose
        // message and title it keeps.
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
        // Checked directly after the load returns, with no waiting in between, so a count of 1
        // shows that the calls really came while the load was running. Had the load never
        // processed events, the count would be 0 and the checks below would prove nothing.
        QCOMPARE(tried, 1);
        // The header click left neither a sort field nor a flipped direction, so a refused request
        // changes no state that a later load would pick up.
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
        // The error leaves OpenDb as an exception, which Guarded turns into the error box that the
        // answerer closes.
        AppUtils::Guarded([&] { form->OpenDb(lost); });
        QCOMPARE(answer.messages.size(), 1);
        QVERIFY2(answer.messages.first().endsWith(QString::fromStdString(fixtures::overwrittenPageError(page))),
                 qPrintable(answer.messages.first()));
        QCOMPARE(answer.titles.first(), QString("Lumetra"));
        // Whether a window exists after the failed opening is left open; what counts is that an
        // existing one has no rows, as a partly filled grid would look like a complete table.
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
        // Column 2 is Photo. The click sets the new sort field before the load fails, and the
        // field is not put back.
        AppUtils::Guarded([&] { child->listaColumnClick(2); });
        QCOMPARE(answer.messages.size(), 1);
        QVERIFY(answer.messages.first().contains("Photo"));
        // The grid keeps its columns and rows; the new ordering stays, so Refresh fails alike.
        QCOMPARE(child->lista->rowCount(), 3);
        QCOMPARE(child->lista->columnCount(), 3);
        QCOMPARE(child->SortField, QString("Photo"));
        // The header shows the order of the rows shown: none.
        QVERIFY(!child->lista->horizontalHeader()->isSortIndicatorShown());
        AppUtils::Guarded([&] { child->SpeedButton1Click(); });
        // Refresh uses the sort field that was kept, so it meets the same error a second time
        // while the old rows stay in the grid.
        QCOMPARE(answer.messages.size(), 2);
        QCOMPARE(cell(child, 0, "Photo"), QString("(binary data, 100 bytes)"));
    }

    // Every table and view of every unencrypted .accdb file of the shared test data opens in its
    // window, whose cells hold what the engine reads (the engine's own tests compare that with
    // mdb-export) and agree with the values established from each file (AceFacts.h) where
    // mdb-export reads them wrong.
    void everySharedAceTableOpensInItsWindow()
    {
        const QString dir = QString::fromStdString(testpaths::sharedTestdata());
        if (dir.isEmpty())
            QSKIP("../shared/testdata is absent");
        int files = 0, tables = 0;
        for (const QString &name : QDir(dir).entryList({"*.accdb"}, QDir::Files, QDir::Name)) {
            // Encrypted files are refused; their own tests say how.
            if (name.startsWith("ace14-agile") || name.startsWith("ace14-rc4"))
                continue;
            const QString path = dir + "/" + name;
            reopen(path);
            QVERIFY2(form->tableNames() && !form->tableNames()->isEmpty(), qPrintable(name));
            // A second connection reads the file directly, independent of the window, so each cell
            // is compared with what the engine gives for the same row and field.
            DatabaseAccess::TADOConnection connection;
            connection.ConnectionString = DatabaseAccess::BuildConnectionString(path.toStdString(), {});
            connection.Open();
            for (const QString &table : *form->tableNames()) {
                const QString where = name + ": " + table;
                TMDIChild *child = window(table);
                QVERIFY2(child, qPrintable(where));
                // 1000 is the most a page can hold. A shared table with more records than that
                // would fail the row check below, because only its first page is in the grid.
                typeInto(child->txtnel, "1000");
                child->SpeedButton1Click();
                DatabaseAccess::TADOQuery q(connection);
                q.SQL = DatabaseAccess::SelectAll(table.toStdString());
                q.Open();
                QCOMPARE(child->FieldNames.size(), q.FieldCount());
                int row = 0;
                for (; !q.AtEnd(); q.NextRow(), ++row) {
                    QVERIFY2(row < child->lista->rowCount(), qPrintable(where));
                    // The fields of one record by name, as checkRecord takes them together with
                    // the names of the file and the table.
                    std::map<std::string, std::string> record;
                    for (int j = 0; j < q.FieldCount(); ++j) {
                        const QString shown = child->cellValue(row, j);
                        QCOMPARE(shown, QString::fromStdString(q.FieldText(j)));
                        record[child->FieldNames[j].toStdString()] = shown.toStdString();
                    }
                    const auto wrong = acefacts::checkRecord(name.toStdString(), table.toStdString(), record);
                    // The message may be built even when the check holds, so front() is called
                    // only if there is an entry; on an empty list it would be undefined behaviour.
                    QVERIFY2(wrong.empty(), qPrintable(where + ": " + QString::fromStdString(wrong.empty() ? "" : wrong.front())));
                }
                // The loop has shown that no record is missing from the grid; this shows that the
                // grid has no rows beyond them.
                QCOMPARE(child->lista->rowCount(), row);
                ++tables;
            }
            ++files;
        }
        // A lower bound, so that the test cannot pass by finding hardly any files or tables.
        // Adding test data does not break it.
        QVERIFY2(files >= 13 && tables >= 20, qPrintable(QString("%1 files, %2 tables").arg(files).arg(tables)));
    }

    // A real file's attachment field: the record dialog lists the record's files and saves each
    // as the engine reads it.
    void recordDialogOfARealAttachmentField()
    {
        const QString path = QString::fromStdString(testpaths::sharedFile("ace12-attachments.accdb"));
        if (path.isEmpty())
            QSKIP("../shared/testdata is absent");
        reopen(path);
        TMDIChild *child = window("Table1");
        QVERIFY(child);
        QCOMPARE(child->cellValue(2, int(child->FieldNames.size()) - 1),
                 QString("attachment1.txt; attachment2.txt; attachment3.txt"));
        child->lista->selectRow(2);
        QTemporaryDir folder;
        QStringList listed, saved;
        // Answers the file dialog, which opens while the other answerer's handler is still inside
        // the click on the save button. The number in the name is the count of files saved so far,
        // giving copy0, copy1 and copy2.
        ModalAnswer saveAs([&](QWidget *dialog) {
            if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
                saved << folder.filePath("copy" + QString::number(saved.size()));
                files->selectFile(saved.back());
                // accept() is protected in QFileDialog, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(files, "accept");
            }
        });
        ModalAnswer answer([&](QWidget *dialog) {
            auto *info = qobject_cast<TfrmInfo *>(dialog);
            if (!info)
                return;
            // The attachment field is the last one of this table, and the record dialog lists the
            // fields in the same order. Making its item current is what fills the file list read
            // below.
            info->lista->setCurrentItem(info->lista->topLevelItem(info->lista->topLevelItemCount() - 1));
            for (int i = 0; i < info->attachments->files->count(); ++i) {
                listed << info->attachments->files->item(i)->text();
                info->attachments->files->setCurrentRow(i);
                info->attachments->saveButton->click();
            }
            info->BitBtn1->click();
        });
        QTest::keyClick(child->lista, Qt::Key_Return);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(listed, QStringList({"attachment1.txt", "attachment2.txt", "attachment3.txt"}));
        DatabaseAccess::TADOConnection connection;
        connection.ConnectionString = DatabaseAccess::BuildConnectionString(path.toStdString(), {});
        connection.Open();
        DatabaseAccess::TADOQuery q(connection);
        q.SQL = DatabaseAccess::SelectAll("Table1");
        q.Open();
        // The window shows the table unsorted, so its row 2 is the third record and two have to be
        // skipped.
        q.SkipRows(2);
        const auto expected = q.FieldAttachments(q.FieldCount() - 1);
        // Has to come before the loop, which uses one index for both lists.
        QCOMPARE(int(expected.size()), saved.size());
        for (int i = 0; i < saved.size(); ++i) {
            QFile file(saved[i]);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray::fromStdString(expected[i].Data));
            // Rules out a match between two empty results.
            QVERIFY(!expected[i].Data.empty());
        }
    }

    // An ACE file's attachment field: the grid shows the files' names; the record dialog of the
    // record selected (here in a sorted page) previews its picture and saves it byte for byte.
    void recordDialogPreviewsAndSavesAnAttachedPicture()
    {
        // The picture is encoded in memory, so the same bytes go into the database and are
        // compared with the saved copy at the end.
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
        const QString path = QString::fromStdString(fixtures::withAttachments(
            scratch("Documents.accdb").toStdString(),
            {{"photo.png", std::vector<std::uint8_t>(png.begin(), png.end())}, {"readme.txt", {'h', 'i'}}}));
        form->CloseDb();
        form->OpenDb(path);
        TMDIChild *child = window("Documents");
        QVERIFY(child);
        child->listaColumnClick(0); // ID descending: records 3, 2, 1
        QCOMPARE(cell(child, 2, "Files"), QString("photo.png; readme.txt"));
        // Descending order puts ID 1, the record with the files, in row 2. Finding its attachments
        // by the row's position in the unsorted table would bring those of record 3.
        child->lista->selectRow(2);

        QTemporaryDir folder;
        const QString saved = folder.filePath("copy.png");
        QSize previewed;
        QStringList listed;
        // Two answerers: a timer does not fire again while its own handler runs, and the save
        // dialog opens inside the record dialog's handler.
        ModalAnswer saveAs([&](QWidget *dialog) {
            if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
                files->selectFile(saved);
                QMetaObject::invokeMethod(files, "accept");
            }
        });
        ModalAnswer answer([&](QWidget *dialog) {
            auto *info = qobject_cast<TfrmInfo *>(dialog);
            if (!info)
                return;
            QVERIFY(info->attachments);
            info->lista->setCurrentItem(info->lista->topLevelItem(2));
            for (int i = 0; i < info->attachments->files->count(); ++i)
                listed << info->attachments->files->item(i)->text();
            // No file has been selected here, so the preview is that of the first one. The
            // pixmap's size is taken while the dialog is open and must equal the image's 64 x 48,
            // that is, unscaled.
            previewed = info->attachments->preview->pixmap().size();
            info->attachments->saveButton->click();
            // Closes the record dialog after the save dialog has come and gone within the click
            // above.
            info->BitBtn1->click();
        });
        QTest::keyClick(child->lista, Qt::Key_Return);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(listed, QStringList({"photo.png", "readme.txt"}));
        QCOMPARE(previewed, QSize(64, 48));
        QFile copy(saved);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), png);
    }

    // However many pages, the list shows ten entries at most, with a scroll bar.
    void pageListShowsTenEntriesAtMost()
    {
        TMDIChild *child = window("T401");
        // One record a page turns the 401 records into 401 pages, far more than the list may show
        // at once.
        typeInto(child->txtnel, "1");
        child->SpeedButton1Click();
        QCOMPARE(child->cbpage->count(), 401);
        QCOMPARE(child->cbpage->itemText(400), QString("401"));
        child->cbpage->showPopup();
        QAbstractItemView *list = child->cbpage->view();
        QTRY_VERIFY(list->isVisible());
        // Whole rows only: the division drops a row that is partly visible, which is why 9 is
        // accepted as well as 10.
        const int rows = list->viewport()->height() / list->sizeHintForRow(0);
        QVERIFY2(rows >= 9 && rows <= 10, qPrintable(QString::number(rows)));
        QVERIFY(list->verticalScrollBar()->isVisible());
        child->cbpage->hidePopup();
    }

    // "1000" fits the records-per-page box and the last page's number the page list, the panel's
    // controls never overlap and "Refresh ..." stays in the window, at the desktop's font size.
    void panelHoldsItsLargestValuesAtAnyFont_data()
    {
        QTest::addColumn<int>("pointSize");
        QTest::newRow("usual") << 9;
        QTest::newRow("large") << 14;
        QTest::newRow("very large") << 22;
    }

    void panelHoldsItsLargestValuesAtAnyFont()
    {
        QFETCH(int, pointSize);
        const QFont before = QApplication::font();
        QFont font = before;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
        // Runs on every way out, including a failed check that returns early. The window goes
        // first and the font second, so the other tests start with the usual font and no window is
        // laid out again in between.
        const auto restore = qScopeGuard([&] {
            form.reset();
            QApplication::setFont(before);
        });
        // Opened after the font is set, so that the window is built and measured with it; the
        // window made by init() has the font of before.
        reopen(many);
        TMDIChild *child = window("T1500");
        typeInto(child->txtnel, "1");
        child->SpeedButton1Click();
        QCOMPARE(child->cbpage->count(), 1500);
        // The last page has the widest number, and "1000" is the widest value the other box
        // accepts, so both controls hold their longest text at the same time.
        child->cbpage->setCurrentIndex(1499);
        typeInto(child->txtnel, "1000");

        const int editRoom = child->txtnel->contentsRect().width() - child->txtnel->textMargins().left()
                             - child->txtnel->textMargins().right() - 4;
        QVERIFY2(child->txtnel->fontMetrics().horizontalAdvance("1000") <= editRoom, qPrintable(QString::number(editRoom)));
        // The style is asked for the part of the box left for text, without the arrow, since the
        // full width of the box would say nothing about whether the number can be read.
        QStyleOptionComboBox option;
        option.initFrom(child->cbpage);
        option.editable = false;
        option.frame = true;
        const QRect field = child->cbpage->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                                   QStyle::SC_ComboBoxEditField, child->cbpage);
        QVERIFY2(child->cbpage->fontMetrics().horizontalAdvance("1500") <= field.width(),
                 qPrintable(QString::number(field.width())));

        QWidget *panel = child->txtnel->parentWidget();
        // The controls from left to right. right() is the last pixel inside a rectangle, so a
        // strict comparison with the next one's left() means that they do not overlap.
        const QList<QWidget *> order = {child->txtnel, child->cbpage, child->SpeedButton1};
        for (int i = 1; i < order.size(); ++i)
            QVERIFY(order[i - 1]->geometry().right() < order[i]->geometry().left());
        QVERIFY(child->lblf->geometry().right() < child->txtnel->geometry().left());
        QVERIFY(child->SpeedButton1->geometry().right() < panel->width());
        // Also measured in the table window's own coordinates, as the panel could itself be wider
        // than the window and hide the button.
        QVERIFY(panel->mapTo(child, child->SpeedButton1->geometry().topRight()).x() < child->width());
    }

    // The page list is made when it first opens; before, the box asks for the size Qt gives a box
    // as wide as its number of digits, and after, the same.
    void pageBoxKeepsItsSizeWhenItsListIsFirstMade_data()
    {
        QTest::addColumn<QString>("perPage");
        // 401 records at 200 a page make 3 pages, a number of one digit; at 1 a page they make 401
        // pages, which takes three.
        QTest::addColumn<int>("digits");
        QTest::newRow("2 pages") << "200" << 1;
        QTest::newRow("401 pages") << "1" << 3;
    }

    void pageBoxKeepsItsSizeWhenItsListIsFirstMade()
    {
        QFETCH(QString, perPage);
        QFETCH(int, digits);
        TMDIChild *child = window("T401");
        typeInto(child->txtnel, perPage);
        child->SpeedButton1Click();
        // An empty box to compare with, in the same parent so that it takes the same font and
        // style. It lives on the stack and is destroyed when the test function returns, before
        // cleanup() deletes the parent.
        QComboBox reference(child->cbpage->parentWidget());
        reference.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        reference.setMinimumContentsLength(digits);
        const QSize hint = child->cbpage->sizeHint();
        QCOMPARE(hint, reference.sizeHint());
        QCOMPARE(child->cbpage->minimumSizeHint(), reference.minimumSizeHint());

        child->cbpage->showPopup();
        QTRY_VERIFY(child->cbpage->view()->isVisible());
        child->cbpage->hidePopup();
        // Opening the list creates it, and a box that measured its entries now would change size
        // and push the button along.
        QCOMPARE(child->cbpage->sizeHint(), hint);
        QCOMPARE(child->cbpage->minimumContentsLength(), digits);
    }

    // The grid's popup menu, made when first asked for, holds its commands, and stays one menu.
    void popupMenuHoldsItsCommands()
    {
        TMDIChild *child = window("T401");
        QMenu *menu = child->popupMenu();
        QCOMPARE(child->popupMenu(), menu);
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? QString("-") : action->text());
        QCOMPARE(texts, QStringList({"&Raise columns width ...", "&Diminish columns width ...", "-", "&Structure ..."}));
        // The spy counts the signal while the structure dialog that it opens is answered below, so
        // both ends of the command are checked.
        QSignalSpy structure(child, &TMDIChild::structureRequested);
        QString title;
        ModalAnswer answer([&](QWidget *dialog) {
            title = dialog->windowTitle();
            qobject_cast<QDialog *>(dialog)->accept();
        });
        menu->actions().last()->trigger();
        QCOMPARE(structure.count(), 1);
        QCOMPARE(answer.answered, 1);
        QCOMPARE(title, QString("Structure of T401"));

        QHeaderView *header = child->lista->horizontalHeader();
        header->resizeSection(0, 80);
        // The first entry only holds a submenu, whose first command doubles the widths: 80 becomes
        // 160.
        QMenu *raise = menu->actions().first()->menu();
        QVERIFY(raise);
        raise->actions().first()->trigger(); // x 2
        QCOMPARE(header->sectionSize(0), 160);
    }

    void tabLeavesTheGridForThePanelAndComesBack()
    {
        TMDIChild *child = window("T401");
        focusGrid(child);
        // Starting in the grid, four Tab presses go through the panel from left to right and end
        // in the grid again. Inside the grid Tab must not move from cell to cell, or the focus
        // would never leave it.
        const QList<QWidget *> chain = {child->txtnel, child->cbpage, child->SpeedButton1, child->lista};
        for (QWidget *next : chain) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Backwards too.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(child->SpeedButton1));
    }

    // Alt+P the records per page, Alt+G the page, Alt+R "Refresh ...": a page chosen and loaded
    // without the mouse.
    void accessKeysReachThePanel()
    {
        TMDIChild *child = window("T401");
        focusGrid(child);
        QTest::keyClick(child->lista, Qt::Key_P, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(child->txtnel));
        // Selects the old number so that the typed one replaces it.
        QTest::keyClick(child->txtnel, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(child->txtnel, "100");
        QTest::keyClick(child->txtnel, Qt::Key_G, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(child->cbpage));
        // A button's access key presses it a moment later, as a click would.
        QTest::keyClick(child->cbpage, Qt::Key_R, Qt::AltModifier);
        // 401 records at 100 a page make 5 pages. The wait is needed because the button's press
        // comes a moment after the key.
        QTRY_COMPARE(child->cbpage->count(), 5);
        child->cbpage->setFocus();
        // Two steps down from page 1 choose page 3, whose first record at 100 a page is 201. The
        // rows follow with the next Alt+R.
        QTest::keyClick(child->cbpage, Qt::Key_Down);
        QTest::keyClick(child->cbpage, Qt::Key_Down);
        QCOMPARE(child->cbpage->currentText(), QString("3"));
        QTest::keyClick(child->cbpage, Qt::Key_R, Qt::AltModifier);
        QTRY_COMPARE(cell(child, 0, "Name"), QString("Name 201"));
        QCOMPARE(child->lista->rowCount(), 100);
    }

    void ctrlPageDownAndUpLoadTheNextAndThePreviousPage()
    {
        TMDIChild *child = window("T401");
        focusGrid(child);
        // The third and the sixth key are pressed at the last and the first page, where they must
        // change nothing.
        const QList<std::pair<int, QString>> steps = {{Qt::Key_PageDown, "Name 201"}, {Qt::Key_PageDown, "Name 401"},
                                                      {Qt::Key_PageDown, "Name 401"}, {Qt::Key_PageUp, "Name 201"},
                                                      {Qt::Key_PageUp, "Name 1"},     {Qt::Key_PageUp, "Name 1"}};
        const QStringList pages = {"2", "3", "3", "2", "1", "1"};
        for (int i = 0; i < steps.size(); ++i) {
            // Sent to whatever has the focus, so the sequence also fails if a load takes the focus
            // away from the window.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(steps[i].first), Qt::ControlModifier);
            QCOMPARE(child->cbpage->currentText(), pages[i]);
            QCOMPARE(cell(child, 0, "Name"), steps[i].second);
        }
        // Also from the panel: the keys belong to the window.
        QTest::keyClick(child->lista, Qt::Key_P, Qt::AltModifier);
        QTest::keyClick(child->txtnel, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(child->cbpage->currentText(), QString("2"));
    }

    // The rows selected, as a spreadsheet pastes them: tabs between values, a line per row, the
    // values a spreadsheet would split in double quotes.
    // The keys follow the active window: each window pages and copies only while it is active,
    // whichever was active before.
    void keysReachTheActiveWindowOnly()
    {
        TMDIChild *first = window("T401");
        TMDIChild *second = window("T400");
        focusGrid(first);
        QTest::keyClick(first->lista, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(first->cbpage->currentText(), QString("2"));
        QCOMPARE(second->cbpage->currentText(), QString("1"));

        focusGrid(second);
        QTest::keyClick(second->lista, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(second->cbpage->currentText(), QString("2"));
        // The first window keeps page 2, so the key moved only the window that is active now.
        QCOMPARE(first->cbpage->currentText(), QString("2"));
        second->lista->selectRow(0);
        QApplication::clipboard()->setText("before");
        QTest::keyClick(second->lista, Qt::Key_C, Qt::ControlModifier);
        // Page 2 begins with record 201 and the first value of the line is its ID. The clipboard
        // was set to "before", so this text can only come from the copy.
        QCOMPARE(QApplication::clipboard()->text().section('\t', 0, 0), QString("201"));

        focusGrid(first);
        QTest::keyClick(first->lista, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(first->cbpage->currentText(), QString("3"));
        QCOMPARE(second->cbpage->currentText(), QString("2"));
        // Minimised and shown again, a window still takes its keys.
        first->showMinimized();
        // Restores the minimised window through the showNormal() call in the helper and gives it
        // the focus again.
        focusGrid(first);
        QTest::keyClick(first->lista, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(first->cbpage->currentText(), QString("2"));
    }

    void ctrlCCopiesTheSelectedRows()
    {
        TMDIChild *child = window("T401");
        focusGrid(child);
        QApplication::clipboard()->setText("before");
        QItemSelectionModel *selection = child->lista->selectionModel();
        // The rows are selected in the order 1, 4, 2, but the copy has to follow the grid from top
        // to bottom: records 2, 3 and 5.
        selection->select(child->lista->model()->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selection->select(child->lista->model()->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->select(child->lista->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::keyClick(child->lista, Qt::Key_C, Qt::ControlModifier);
        // Record 3 has a null note. Its line still ends with the tab before the empty value, so
        // the columns stay aligned when pasted.
        QCOMPARE(QApplication::clipboard()->text(),
                 QString("2\tName 2\t20\tnote 2\n3\tName 3\t30\t\n5\tName 5\t50\tnote 5\n"));
        // In the order the grid shows its columns.
        child->lista->horizontalHeader()->moveSection(3, 0);
        QTest::keyClick(child->lista, Qt::Key_C, Qt::ControlModifier);
        // Moving a section changes only its place on screen, not its logical index, so the copy
        // has to go by the visual order: Note first, then ID, Name and Amount.
        QCOMPARE(QApplication::clipboard()->text().section('\n', 0, 0), QString("note 2\t2\tName 2\t20"));
        // Nothing selected: the clipboard keeps what it had.
        child->lista->clearSelection();
        QApplication::clipboard()->setText("kept");
        QTest::keyClick(child->lista, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("kept"));

        reopen(awkward);
        TMDIChild *odd = window("Awkward");
        odd->lista->selectAll();
        odd->copySelection();
        // A value with a quote, a tab or a line break is put in quotes, and quotes inside it are
        // doubled: say "hi" becomes "say ""hi""". The line break is copied as stored, without the
        // grid's mark, and plain values and numbers stay bare.
        QCOMPARE(QApplication::clipboard()->text(),
                 QString("1\t\"say \"\"hi\"\"\"\n2\t\"a\tb\"\n3\t\"one\r\ntwo\"\n4\tplain\n"));
    }

    // Resting the pointer on a row selects it; rows selected together for a copy stay selected.
    void restingThePointerSelectsARowButKeepsSeveralSelectedRows()
    {
        TMDIChild *child = window("T401");
        focusGrid(child);
        QWidget *viewport = child->lista->viewport();
        // The points are in the viewport's coordinates, to which the mouse events below are sent.
        auto rowCenter = [child](int row) { return child->lista->visualRect(child->lista->model()->index(row, 1)).center(); };
        QTest::mouseMove(viewport, rowCenter(3));
        // The selection comes only after the pointer has rested for a while, hence the wait.
        QTRY_COMPARE(child->lista->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(child->lista->selectionModel()->selectedRows().first().row(), 3);
        QCOMPARE(child->RecordLabel, QString("Record n. 4 on 401 - Table: T401"));

        // A click on row 1 and a Shift click on row 4 select rows 1 to 4, four in all; the last
        // clicked is record 5.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCenter(1));
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, rowCenter(4));
        QCOMPARE(child->lista->selectionModel()->selectedRows().size(), 4);
        // The row clicked last is the one the record dialog shows.
        QCOMPARE(child->RecordLabel, QString("Record n. 5 on 401 - Table: T401"));
        QTest::mouseMove(viewport, rowCenter(8));
        // That nothing happens cannot be polled for, so the test simply waits 1100 ms, giving a
        // selection by the resting pointer the time to come.
        QTest::qWait(2 * 500 + 100);
        QCOMPARE(child->lista->selectionModel()->selectedRows().size(), 4);
    }

    void headerShowsTheSortInItsDirection()
    {
        TMDIChild *child = window("T401");
        QHeaderView *header = child->lista->horizontalHeader();
        // Before the first click the rows are in no particular order, so no arrow may suggest one.
        QVERIFY(!header->isSortIndicatorShown());
        child->listaColumnClick(1);
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), 1);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        child->listaColumnClick(2);
        QCOMPARE(header->sortIndicatorSection(), 2);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        // Another page of the same order keeps it.
        child->cbpage->setCurrentIndex(1);
        child->SpeedButton1Click();
        QCOMPARE(header->sortIndicatorSection(), 2);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    }

    // A sort the engine reports progress for shows the busy cursor and the progress bar; Escape,
    // closing the window or closing the database stops it, and the rows shown stay as they were.
    void aLongSortCanBeStopped_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << "escape";
        QTest::newRow("closing the window") << "window";
        QTest::newRow("closing the database") << "database";
    }

    void aLongSortCanBeStopped()
    {
        QFETCH(QString, how);
        TMDIChild *child = window("T401");
        // Becomes null when the window is deleted, so the test can ask whether it still exists
        // without touching freed memory.
        QPointer<TMDIChild> alive(child);
        bool cursorShown = false;
        bool barShown = false;
        QList<bool> busy;
        // The signal comes from within the sort, so this handler acts while listaColumnClick(1)
        // below is still running. On false it only records the value.
        connect(child, &TMDIChild::busyChanged, this, [&](bool on) {
            busy << on;
            if (!on)
                return;
            // Cursor and bar have to be looked at here, since both are gone again when the sort
            // returns.
            cursorShown = QGuiApplication::overrideCursor() != nullptr;
            barShown = form->progressBar()->isVisible();
            // The key is posted, not sent, so it reaches the grid only when the running sort lets
            // events through, as a real key press would. Qt takes ownership of a posted event. The
            // other two ways call the window directly from inside the signal.
            if (how == "escape")
                QCoreApplication::postEvent(child->lista, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            else if (how == "window")
                child->close();
            else
                form->FileCloseItemClick();
        });
        ModalAnswer answer(ModalAnswer::pressOk());
        // The engine reports progress at most every 20 ms: the first report of the sort is due.
        QTest::qWait(30);
        child->listaColumnClick(1);
        // Stopping a sort is the user's wish and not an error, so no box may appear.
        QCOMPARE(answer.answered, 0);
        QCOMPARE(busy, QList<bool>({true, false}));
        QVERIFY(cursorShown);
        QVERIFY(barShown);
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(!form->progressBar()->isVisible());
        // With the database go its table windows, possibly only when events are next processed,
        // hence the waiting. The test ends here because child may no longer be used.
        if (how == "database") {
            QTRY_COMPARE(form->TableCount(), 0);
            QTRY_VERIFY(!alive);
            return;
        }
        // The rows as they were, the ordering asked for dropped, the header saying so.
        QVERIFY(child->SortField.isEmpty());
        QCOMPARE(child->SortDir, TMDIChild::sdAscending);
        QCOMPARE(cell(child, 0, "Name"), QString("Name 1"));
        QCOMPARE(child->lista->rowCount(), 200);
        QVERIFY(!child->lista->horizontalHeader()->isSortIndicatorShown());
        // The stopped query has been closed, so nothing is left open for the next load to trip
        // over.
        QVERIFY(!child->qry.Active());
        // Closing a table window only minimises it, which is why child can still be used in that
        // case; Escape leaves the window as it was.
        QCOMPARE(child->isMinimized(), how == "window");
        // The stop was that sort's: the next click sorts.
        disconnect(child, &TMDIChild::busyChanged, this, nullptr);
        // With the handler disconnected nothing stops this sort. The direction went back to
        // ascending when the first one was dropped, so this click is again a first click and sorts
        // descending.
        child->listaColumnClick(1);
        QCOMPARE(cell(child, 0, "Name"), QString("Name 99"));
    }

    // Until the user sets widths, the columns share the window's width whenever it is resized.
    void columnWidthsFollowTheWindowUntilTheUserSetsThem()
    {
        TMDIChild *child = window("T401");
        QHeaderView *header = child->lista->horizontalHeader();
        // Worked out afresh at each call because the frame changes in between: 900 pixels give 900
        // / 4 - 3 = 222 for each of the four columns.
        auto formula = [child] { return std::max(child->frameGeometry().width() / 4 - 3, 15); };
        child->resize(900, 400);
        QCOMPARE(header->sectionSize(0), formula());
        QCOMPARE(header->sectionSize(3), formula());
        child->showMaximized();
        // Waited for, since maximising and restoring may reach the window's size a little later
        // than the call.
        QTRY_COMPARE(header->sectionSize(2), formula());
        child->showNormal();
        QTRY_COMPARE(header->sectionSize(2), formula());

        child->multiplyColumnWidths(2);
        // The width after doubling is kept for comparison. If the columns still followed the
        // window, the next resize would bring them back to the formula.
        const int set = header->sectionSize(0);
        QVERIFY(child->userWidths());
        child->resize(700, 400);
        QCOMPARE(header->sectionSize(0), set);
        // A load starts again from the window's width.
        child->SpeedButton1Click();
        // The load clears the mark of widths set by the user as well as the widths themselves, so
        // the resize after it moves the columns again.
        QVERIFY(!child->userWidths());
        QCOMPARE(header->sectionSize(0), formula());
        child->resize(1000, 400);
        QCOMPARE(header->sectionSize(1), formula());
    }
};

// Builds the QApplication and runs the test functions; the .moc include below it belongs to the
// Q_OBJECT class declared in this source file.
QTEST_MAIN(TestTableWindow)
#include "tst_tablewindow.moc"
