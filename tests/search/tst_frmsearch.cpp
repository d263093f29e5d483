// The search window: its look, the search in both modes (order, numbering, status texts, the
// three ends), stopping and failing half way, the record lookup of a hit, the search command,
// and closing the window, the database or the main window while a search runs.
#include "app/frmMainUnit.h"
#include "browse/frmInfoUnit.h"
#include "search/HitListModel.h"
#include "search/frmSearchUnit.h"
#include "tests/search/SearchFixtures.h"
#include "tests/support/Fixtures.h"
#include "tools/jetwriter/JetWriter.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestPaths.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QProgressBar>
#include <QListWidget>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The scratch folder is shared by all tests here, so each database needs a file name of its own.
QString scratch(const QString &name)
{
    return QString::fromStdString(testpaths::scratchDir()) + "/" + name;
}

// A hit as the list shows it: N., Table, Index Value, Field, and the whole value found.
QString line(const search::Hit &hit)
{
    // Takes the text from the hit itself, not from the model, so line breaks and tabs stay as they
    // are stored, where the list shows a mark for a line break.
    return QString::fromStdString(std::to_string(hit.number) + "|" + hit.table + "|" + search::indexValue(hit) +
                                  "|" + hit.field + "|" + hit.text);
}

// Keeps the order of the list, so one comparison checks the order, the numbering and the contents
// of the hits together.
QStringList lines(const TfrmSearch *frm)
{
    QStringList out;
    for (int r = 0; r < frm->hits().rowCount(); ++r)
        out << line(frm->hits().hit(r));
    return out;
}

// The text the view displays in a cell, which can differ from the stored text that line() gives.
QString shown(const TfrmSearch *frm, int row, int column)
{
    return frm->lista->model()->index(row, column).data().toString();
}

// What the record dialog showed: its field count label and its rows "name=value".
struct Shown {
    QString count;
    QStringList rows;
};

// Reads the record dialog, optionally does more with it, then closes it.
ModalAnswer::Handler readRecord(Shown &out, std::function<void(TfrmInfo *)> more = {})
{
    // The handler writes to out by reference, so the Shown passed in has to outlive the
    // ModalAnswer; more is copied into the handler.
    return [&out, more](QWidget *dialog) {
        auto *info = qobject_cast<TfrmInfo *>(dialog);
        if (!info) {
            // Another dialog, such as an error message, is answered with OK, so the test does not
            // hang on it. The record then stays empty and the comparisons after it fail.
            ModalAnswer::pressOk()(dialog);
            return;
        }
        out.count = info->lbltot->text();
        for (int i = 0; i < info->lista->topLevelItemCount(); ++i)
            out.rows << info->lista->topLevelItem(i)->text(0) + "=" + info->lista->topLevelItem(i)->text(1);
        // Runs while the dialog is still open, the one time its widgets can be used; the click
        // below closes it.
        if (more)
            more(info);
        info->BitBtn1->click();
    };
}

// The order is table by table, then field by field, then row by row. That is why City of row 3
// comes before Notes of row 1. The Photo bytes of the first two rows give no line.
QStringList expectedRome()
{
    return {"1|Alpha|ID=1|City|Rome",
            "2|Alpha|ID=3|City|Romeo Street",
            "3|Alpha|ID=1|Notes|Bob was born in ROME.\r\nHe left.",
            "4|Alpha|ID=4|Notes|rome\tagain \\ end",
            "5|Beta|Code=K1|Place|Rome",
            "6|Beta|Code=K3|Place|rome's \"quoted\" [br] 50% _x"};
}

} // namespace

// Drives the real main window and its search window on generated databases. Each test opens its
// own main window through openSearch(), runs searches that have ended by the time the call
// returns, and reads the widgets directly. Code that must look at a running search hooks into
// signals the search emits on its way. The database files are written once and shared, so a test
// that changes a file has to work on a copy.
class TestSearchWindow : public QObject {
    Q_OBJECT

    QString searchDb;
    QString otherDb;
    QString damagedDb;
    // Owns the main window and, through it, the search window. A pointer from openSearch() is good
    // until this is reset or the search window closes.
    std::unique_ptr<TMainForm> form;

    TfrmSearch *openSearch(const QString &database)
    {
        form = std::make_unique<TMainForm>();
        form->show();
        // The database has to be open before the search command, since the window fills its table
        // list from it.
        form->OpenDb(database);
        form->tb3Click();
        return form->searchWindow();
    }

    // Does what a user does: types, picks a table, presses the button. The click returns when the
    // search has ended, so callers can check results on the next line. Index 0 is the whole
    // database and the tables follow from 1, so 2 is Beta in the main fixture.
    static void search(TfrmSearch *frm, const QString &text, int tableIndex = 0)
    {
        frm->txtsearch->setText(text);
        frm->cbTable->setCurrentIndex(tableIndex);
        frm->Button1Click();
    }

    // Runs a search and calls act at each status text, with the window.
    static void searchWatching(TfrmSearch *frm, const QString &text, int tableIndex,
                               const std::function<void(const QString &)> &act)
    {
        // The slot runs directly inside the signal, so act sees the window in the middle of the
        // search and can press Stop or close something there.
        QMetaObject::Connection c = connect(frm, &TfrmSearch::statusChanged, frm, act);
        search(frm, text, tableIndex);
        // act often refers to the caller's local variables, so it must not be called by a later
        // search.
        disconnect(c);
    }

    // Collects the texts in order; the last one tells how the search ended.
    QStringList statusesOf(TfrmSearch *frm, const QString &text, int tableIndex)
    {
        QStringList statuses;
        searchWatching(frm, text, tableIndex, [&](const QString &s) { statuses << s; });
        return statuses;
    }

private slots:
    // Writes the fixtures once for the whole run; the tests open them without writing to them.
    void initTestCase()
    {
        searchDb = QString::fromStdString(searchfixtures::searchDatabase(scratch("search.mdb").toStdString()));
        otherDb = QString::fromStdString(searchfixtures::otherDatabase(scratch("other.mdb").toStdString()));
        damagedDb = QString::fromStdString(searchfixtures::damagedDatabase(scratch("damaged.mdb").toStdString()));
    }

    void cleanup()
    {
        // The hook is static and outlives any window. A failed check returns from the test at
        // once, so the hook is cleared here, where it cannot reach the next test.
        TfrmSearch::SetFieldHook({});
        // Destroys the main window with all its children, also after a test that failed half way.
        form.reset();
    }

    void windowAsOpened()
    {
        TfrmSearch *frm = openSearch(searchDb);
        QVERIFY(frm);
        QVERIFY(form->SearchOpen());
        QCOMPARE(frm->objectName(), QString("frmSearch"));
        QCOMPARE(frm->windowTitle(), QString("Search in the database"));
        QCOMPARE(frm->size(), QSize(530, 350));
        QCOMPARE(frm->minimumSize(), QSize(530, 350));
        QVERIFY(!(frm->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(frm->windowFlags() & Qt::WindowMinimizeButtonHint);
        // The system menu may still contain a Maximize entry, but it has to be hidden. The
        // ampersand is removed first because it marks the shortcut letter and may stand anywhere
        // in the text.
        for (QAction *entry : frm->systemMenu()->actions())
            if (entry->text().remove('&').startsWith("Maximize"))
                QVERIFY(!entry->isVisible());
        QCOMPARE(frm->GroupBox1->title(), QString("Define keys:"));
        QCOMPARE(frm->Label1->text(), QString("String to search:"));
        QCOMPARE(frm->Label2->text(), QString("In this table:"));
        QCOMPARE(frm->Label3->text(), QString("N. of result:"));
        QCOMPARE(frm->Button1->text(), QString("Search ..."));
        QCOMPARE(frm->stb->text(), QString("Stop .."));
        // isHidden() asks whether the button itself was hidden, which does not depend on its
        // parents being on screen.
        QVERIFY(frm->stb->isHidden());
        QCOMPARE(frm->lblstat->text(), QString("Define key and press \"Search ...\" button."));
        QCOMPARE(frm->lblno->text(), QString("0"));
        QVERIFY(frm->txtsearch->text().isEmpty());
        // The edit box is 415 wide where the labels leave room for it, and the drop-down list
        // and the button fill the same width below it.
        const int room = frm->lista->parentWidget()->width() - frm->txtsearch->x();
        // In the smallest window the labels may leave less than 415, so the smaller of the two
        // widths is expected.
        QCOMPARE(frm->txtsearch->width(), std::min(415, room));
        QCOMPARE(frm->Button1->width(), 75);
        // The 88 are the button's 75 and a gap of 13.
        QCOMPARE(frm->cbTable->width(), frm->txtsearch->width() - 88);
        QCOMPARE(frm->Button1->geometry().right(), frm->txtsearch->geometry().right());
        // A wider window gives the space to the hit list; the edit box stops at 415, which leaves
        // 415 - 88 = 327 for the drop-down list.
        frm->resize(700, 400);
        QCOMPARE(frm->txtsearch->width(), 415);
        QCOMPARE(frm->cbTable->width(), 327);
        QCOMPARE(frm->lista->width(), frm->lista->parentWidget()->width());
        frm->resize(530, 350);
        QVERIFY(!frm->cbTable->isEditable());
        QStringList entries;
        for (int i = 0; i < frm->cbTable->count(); ++i)
            entries << frm->cbTable->itemText(i);
        QCOMPARE(entries, QStringList({"[whole database]", "Alpha", "Beta", "Gamma", "Wide"}));
        QCOMPARE(frm->cbTable->currentIndex(), 0);
        // Selecting whole rows is off until a search has ended; the tests below find it on after
        // that and off again during a search.
        QVERIFY(!frm->fullRowSelect());
        QCOMPARE(frm->lista->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(frm->lista->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(frm->lista->showGrid());
        const QStringList titles{"N.", "Table", "Index Value", "Field", "String found"};
        const QList<int> widths{33, 120, 70, 120, 150};
        for (int c = 0; c < 5; ++c) {
            QCOMPARE(frm->lista->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
            QCOMPARE(frm->lista->horizontalHeader()->sectionSize(c), widths[c]);
        }
        // Everything lies inside the window, the list below the controls.
        for (QWidget *w : {static_cast<QWidget *>(frm->txtsearch), static_cast<QWidget *>(frm->Button1),
                           static_cast<QWidget *>(frm->stb), static_cast<QWidget *>(frm->lista)}) {
            // The widgets have different parents, so their positions are mapped to the window
            // before they are compared with its area.
            const QRect r(w->mapTo(frm, QPoint(0, 0)), w->size());
            QVERIFY2(frm->rect().contains(r), qPrintable(w->metaObject()->className()));
        }
        QVERIFY(frm->lista->y() > frm->lblno->y());
    }

    void wholeDatabaseListsHitsInOrder()
    {
        TfrmSearch *frm = openSearch(searchDb);
        search(frm, "rome");
        QCOMPARE(frm->lblstat->text(), QString("Search terminated."));
        QCOMPARE(lines(frm), expectedRome());
        QCOMPARE(frm->lblno->text(), QString("6"));
        // The list's own texts: line breaks shown as a mark, the key as field=value.
        QCOMPARE(shown(frm, 0, 0), QString("1"));
        // Rows count from 0, so row 4 is hit number 5, the first one in Beta.
        QCOMPARE(shown(frm, 4, 1), QString("Beta"));
        QCOMPARE(shown(frm, 4, 2), QString("Code=K1"));
        QCOMPARE(shown(frm, 4, 3), QString("Place"));
        // Hit 3 has a CR LF in its stored text, as expectedRome() shows, but its cell has to stay
        // on one line.
        QVERIFY(!shown(frm, 2, 4).contains('\n'));
        QVERIFY(shown(frm, 2, 4).startsWith("Bob was born in ROME."));
        QVERIFY(frm->stb->isHidden());
        QVERIFY(frm->fullRowSelect());
    }

    void statusTexts_data()
    {
        QTest::addColumn<int>("tableIndex");
        QTest::addColumn<QStringList>("expected");
        QStringList whole;
        // Lists the fields in table order, 6 + 3 + 2 + 12 = 23 in all. Photo is among them: it is
        // announced like the others although its bytes give no hits.
        const QList<QPair<QString, QStringList>> tables{
            {"Alpha", {"ID", "Name", "City", "Notes", "Photo", "Amount"}},
            {"Beta", {"Code", "Place", "Rank"}},
            {"Gamma", {"ID", "Word"}},
            {"Wide", {"ID", "C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9", "C10", "Nothing"}}};
        for (int t = 0; t < tables.size(); ++t) {
            const QStringList &fields = tables[t].second;
            // Both counters start at 1 in the text: City, the third field of Alpha, gives (3/6)
            // and (1/4).
            for (int f = 0; f < fields.size(); ++f)
                whole << QString("Searching in \"%1\" field (%2/%3) of \"%4\" table (%5/4) ...\"")
                             .arg(fields[f]).arg(f + 1).arg(fields.size()).arg(tables[t].first).arg(t + 1);
        }
        whole << "Search terminated.";
        QTest::newRow("whole_database") << 0 << whole;
        // With one table chosen there is no table counter, and no space before the dots.
        QTest::newRow("one_table") << 2
                                   << QStringList{"Searching in \"Code\" field (1/3) of \"Beta\" table...\"",
                                                  "Searching in \"Place\" field (2/3) of \"Beta\" table...\"",
                                                  "Searching in \"Rank\" field (3/3) of \"Beta\" table...\"",
                                                  "Search terminated."};
    }

    void statusTexts()
    {
        QFETCH(int, tableIndex);
        QFETCH(QStringList, expected);
        TfrmSearch *frm = openSearch(searchDb);
        // Compares the full sequence, so a status shown twice, left out or out of order fails as
        // well.
        QCOMPARE(statusesOf(frm, "rome", tableIndex), expected);
    }

    // In whole-database mode lblno follows every hit; searching one table it keeps what it
    // showed until the search ends. Each hit is added before the count moves on, so a hit sees
    // the count of the hits before it.
    void hitCountWhileSearching()
    {
        TfrmSearch *frm = openSearch(searchDb);
        QStringList counts;
        // The model reports a row when the hit has been added, which is the moment the label is
        // read.
        connect(frm->lista->model(), &QAbstractItemModel::rowsInserted, frm,
                [&] { counts << frm->lblno->text(); });
        search(frm, "rome", 0);
        QCOMPARE(counts, QStringList({"0", "1", "2", "3", "4", "5"}));
        QCOMPARE(frm->lblno->text(), QString("6"));

        counts.clear();
        search(frm, "rome", 2);
        // Both hits still see the 6 of the search before, so this part depends on the
        // whole-database search having run first.
        QCOMPARE(counts, QStringList({"6", "6"}));
        QCOMPARE(frm->lblno->text(), QString("2"));
        QCOMPARE(lines(frm), QStringList({"1|Beta|Code=K1|Place|Rome", "2|Beta|Code=K3|Place|rome's \"quoted\" [br] 50% _x"}));
    }

    void progressBarFollowsTheFields()
    {
        TfrmSearch *frm = openSearch(searchDb);
        QList<int> values;
        searchWatching(frm, "rome", 0, [&](const QString &) {
            // A hidden bar is noted as -1, a value that the check below can tell from a real
            // position.
            values << (form->progressBar()->isVisible() ? form->progressBar()->value() : -1);
        });
        QVERIFY(values.size() > 2);
        QVERIFY(!values.contains(-1));
        // Equal neighbours are allowed, since one step of the bar may cover several fields; the
        // next check asks that it moves at all.
        QVERIFY(std::is_sorted(values.begin(), values.end()));
        QVERIFY(values.first() < values.last());
        QVERIFY(!form->progressBar()->isVisible());
    }

    void inputDisabledWhileSearching()
    {
        TfrmSearch *frm = openSearch(searchDb);
        int checked = 0;
        searchWatching(frm, "rome", 0, [&](const QString &status) {
            // The end text comes through the same signal, when the controls need not be disabled
            // any more.
            if (!status.startsWith("Searching"))
                return;
            QVERIFY(frm->searching());
            QVERIFY(!frm->txtsearch->isEnabled());
            QVERIFY(!frm->cbTable->isEnabled());
            QVERIFY(!frm->Button1->isEnabled());
            QVERIFY(frm->stb->isVisible());
            QVERIFY(!frm->fullRowSelect());
            ++checked;
        });
        // One check for each of the 23 fields. A failed check returns from the lambda before the
        // counter moves, so it also shows up here.
        QCOMPARE(checked, 23);
        // Everything that was switched off has to come back, with the search text unchanged.
        QVERIFY(frm->txtsearch->isEnabled());
        QVERIFY(frm->cbTable->isEnabled());
        QVERIFY(frm->Button1->isEnabled());
        QVERIFY(frm->stb->isHidden());
        QCOMPARE(frm->txtsearch->text(), QString("rome"));
    }

    void emptyTextShowsErrorAndChangesNothing()
    {
        TfrmSearch *frm = openSearch(searchDb);
        // Fills the list first; otherwise nothing would show whether the refused search had
        // cleared it.
        search(frm, "rome");
        // Has to exist before the search starts, because the message is modal and would block the
        // test.
        ModalAnswer answer(ModalAnswer::pressOk());
        QStringList statuses;
        searchWatching(frm, "", 0, [&](const QString &s) { statuses << s; });
        QCOMPARE(answer.messages, QStringList({"You must type the string to search."}));
        // No status at all means that the search never began.
        QVERIFY(statuses.isEmpty());
        QCOMPARE(frm->lblstat->text(), QString("Search terminated."));
        QCOMPARE(frm->hits().rowCount(), 6);
    }

    void textsMatchedAsTyped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // The common tail of the cases that find row K3; the hit number goes in front.
        const QString k3 = "|Beta|Code=K3|Place|rome's \"quoted\" [br] 50% _x";
        QTest::newRow("single_quote") << "'s" << QStringList{"1" + k3};
        QTest::newRow("double_quotes") << "\"quoted\"" << QStringList{"1" + k3};
        QTest::newRow("brackets") << "[br]" << QStringList{"1" + k3};
        QTest::newRow("percent") << "50%" << QStringList{"1" + k3};
        QTest::newRow("underscore") << "_x" << QStringList{"1" + k3};
        // As a pattern this would find "Rome"; taken as typed it is in no value.
        QTest::newRow("no_wildcards") << "R%e" << QStringList{};
        QTest::newRow("letter_case") << "ROMEO" << QStringList{"1|Alpha|ID=3|City|Romeo Street"};
        // Amount is a number field, so its value has to be compared in text form.
        QTest::newRow("numbers_as_text") << "30" << QStringList{"1|Alpha|ID=3|Amount|30"};
        // Two spaces count as a text, not as an empty box: no message appears, and no value has
        // two in a row.
        QTest::newRow("only_spaces") << "  " << QStringList{};
        // One space is not trimmed away either, so it finds every value that has a space in it.
        // The tab in Ugo's notes is not what matches there, but the spaces around the backslash.
        QTest::newRow("a_space") << " " << QStringList{"1|Alpha|ID=3|City|Romeo Street",
                                                       "2|Alpha|ID=1|Notes|Bob was born in ROME.\r\nHe left.",
                                                       "3|Alpha|ID=4|Notes|rome\tagain \\ end",
                                                       "4|Beta|Code=K3|Place|rome's \"quoted\" [br] 50% _x",
                                                       "5|Wide|ID=1|C5|a needle here"};
    }

    void textsMatchedAsTyped()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        TfrmSearch *frm = openSearch(searchDb);
        search(frm, text);
        QCOMPARE(frm->lblstat->text(), QString("Search terminated."));
        QCOMPARE(lines(frm), expected);
    }

    void enterStartsTheSearch()
    {
        TfrmSearch *frm = openSearch(searchDb);
        // Key presses and focus depend on an active window, so the test waits for it.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        frm->txtsearch->setFocus();
        frm->txtsearch->setText("rome");
        QTest::keyClick(frm->txtsearch, Qt::Key_Return);
        // Checked straight after the key press, without waiting: the search runs to its end inside
        // the key event.
        QCOMPARE(frm->lblstat->text(), QString("Search terminated."));
        QCOMPARE(frm->hits().rowCount(), 6);
        // The search text was disabled meanwhile; the focus is back in it for the next search.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(frm->txtsearch));
    }

    // In the hit list Enter opens the record of the hit, as a double-click does; it does not
    // search again.
    void enterInTheHitListOpensTheRecord()
    {
        TfrmSearch *frm = openSearch(searchDb);
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        search(frm, "rome");
        QCOMPARE(frm->hits().rowCount(), 6);
        frm->lista->setFocus();
        // Row 1 is the second hit, the Alpha record with ID 3, so the record read below shows
        // which row Enter used.
        frm->lista->setCurrentIndex(frm->lista->model()->index(1, 0));
        Shown record;
        ModalAnswer reader(readRecord(record));
        QStringList statuses;
        // Connected after the first search, so a text in this list could only come from a search
        // that Enter started.
        connect(frm, &TfrmSearch::statusChanged, this, [&](const QString &status) { statuses << status; });
        QTest::keyClick(frm->lista, Qt::Key_Return);
        // Waits for the dialog, since it need not open inside the key event.
        QTRY_COMPARE(reader.answered, 1);
        QCOMPARE(record.rows.first(), QString("ID=3"));
        QVERIFY(statuses.isEmpty());
        QCOMPARE(frm->hits().rowCount(), 6);
    }

    // Every column's whole text is a tooltip, shown as the text it is.
    void everyColumnHasItsWholeTextAsTooltip()
    {
        TfrmSearch *frm = openSearch(searchDb);
        search(frm, "rome");
        // Makes the column too narrow for "ID=1", so its cell cannot show the whole text.
        frm->lista->horizontalHeader()->resizeSection(HitListModel::ColIndexValue, 20);
        for (int column = 0; column < HitListModel::ColumnCount; ++column) {
            const QModelIndex index = frm->lista->model()->index(0, column);
            // The list shows a changed form of the text found, with marks for line breaks, so the
            // whole text is taken from the hit.
            const QString whole = column == HitListModel::ColStringFound
                                      ? QString::fromStdString(frm->hits().hit(0).text)
                                      : index.data(Qt::DisplayRole).toString();
            QVERIFY(!whole.isEmpty());
            const QPoint at = frm->lista->visualRect(index).center();
            // Sends the tooltip event itself instead of resting the mouse on the cell and waiting.
            QHelpEvent help(QEvent::ToolTip, at, frm->lista->viewport()->mapToGlobal(at));
            QApplication::sendEvent(frm->lista->viewport(), &help);
            QTRY_VERIFY(QToolTip::isVisible());
            QTextDocument shown;
            // Reads the tooltip as rich text and takes the plain text back, which matches when
            // characters with a meaning in HTML were escaped.
            shown.setHtml(QToolTip::text());
            QCOMPARE(shown.toPlainText(), whole);
            QToolTip::hideText();
        }
        QCOMPARE(frm->lista->model()->index(0, HitListModel::ColIndexValue).data(Qt::ToolTipRole).toString(),
                 QString::fromStdString(search::indexValue(frm->hits().hit(0))));
    }

    // Table and field names in the status are shown as the text they are.
    void statusShowsNamesAsPlainText()
    {
        const std::string path = scratch("markup-names.mdb").toStdString();
        {
            // The writer is finished and gone before the program opens the file.
            jetwriter::Database db(path);
            // Both names are valid markup, which a label that guesses its format could render as
            // large red or bold type.
            const int t = db.addTable("<font color=red size=7>T</font>", {{"<b>F</b>", jetwriter::Type::Text}});
            db.addRow(t, {std::string("found here")});
            db.finish();
        }
        TfrmSearch *frm = openSearch(QString::fromStdString(path));
        QStringList shown;
        QList<int> heights;
        searchWatching(frm, "found", 1, [&](const QString &) {
            shown << frm->lblstat->text();
            // Taken while the names are on the label; after the search the end text stands there.
            heights << frm->lblstat->sizeHint().height();
        });
        // The tags have to appear letter for letter, around the field name as well as the table
        // name.
        QCOMPARE(shown.first(), QString("Searching in \"<b>F</b>\" field (1/1) of \"<font color=red size=7>T</font>\" table...\""));
        QCOMPARE(frm->lblstat->textFormat(), Qt::PlainText);
        // Large type would make the label taller than a line of the window's text.
        QCOMPARE(heights.first(), QLabel("Search terminated.").sizeHint().height());
        QCOMPARE(frm->hits().rowCount(), 1);
    }

    void stopBeforeTheLastField()
    {
        TfrmSearch *frm = openSearch(searchDb);
        QStringList after;
        bool stopped = false;
        searchWatching(frm, "rome", 0, [&](const QString &status) {
            // The flag is set after this test, so the text that triggered the stop is left out and
            // the list starts with the next one.
            if (stopped)
                after << status;
            // Place is a field of Beta alone, so this fires once, after Alpha's four hits and
            // before the two in Place.
            if (status.contains("\"Place\" field")) {
                frm->stbClick();
                stopped = true;
            }
        });
        // Beta's Rank and the tables after it are never announced; the end text follows directly.
        QCOMPARE(after, QStringList({"Search stopped."}));
        QCOMPARE(lines(frm), expectedRome().mid(0, 4));
        QCOMPARE(frm->lblno->text(), QString("4"));
        QVERIFY(frm->stb->isHidden());
        QVERIFY(frm->fullRowSelect());
        // The request stays set after the search has ended, so the search below also shows that a
        // new one starts by clearing it.
        QVERIFY(frm->StopRequested());

        search(frm, "rome");
        QCOMPARE(frm->lblstat->text(), QString("Search terminated."));
        QCOMPARE(lines(frm), expectedRome());
    }

    // A stop asked for while the last field's hits are listed comes too late to matter.
    void stopDuringTheLastFieldHasNoEffect()
    {
        TfrmSearch *frm = openSearch(searchDb);
        const QMetaObject::Connection c =
            connect(frm->lista->model(), &QAbstractItemModel::rowsInserted, frm, [frm](const QModelIndex &, int row) {
                // The hit can already be read here, because rowsInserted comes after the row is in
                // the model. Rank is the last field of Beta, so no further field is left to skip.
                if (frm->hits().hit(row).field == "Rank")
                    frm->stbClick();
            });
        // Finds K3 in Code, and the Rank 3 that belongs to row K2.
        search(frm, "3", 2);
        disconnect(c);
        // The request was made and noted, and yet the search counts as complete.
        QVERIFY(frm->StopRequested());
        QCOMPARE(frm->lblstat->text(), QString("Search terminated."));
        QCOMPARE(lines(frm), QStringList({"1|Beta|Code=K3|Code|K3", "2|Beta|Code=K2|Rank|3"}));
    }

    void errorInOneFieldKeepsEarlierHits()
    {
        TfrmSearch *frm = openSearch(searchDb);
        QStringList asked;
        // The hook is called with the table and the field before that field's hits are listed, so
        // an exception here stands in for a read error.
        TfrmSearch::SetFieldHook([&](const QString &table, const QString &field) {
            // Noted before the throw, so the failing field is the last entry if nothing is asked
            // for after it.
            asked << table + "." + field;
            if (table == "Beta" && field == "Place")
                throw DatabaseAccess::EDatabaseError("forced");
        });
        search(frm, "rome");
        QCOMPARE(frm->lblstat->text(), QString("Search terminated with errors."));
        // The four hits of Alpha stay; the failing field adds none.
        QCOMPARE(lines(frm), expectedRome().mid(0, 4));
        QCOMPARE(frm->lblno->text(), QString("4"));
        QCOMPARE(asked.last(), QString("Beta.Place"));
        QVERIFY(frm->stb->isHidden());
        QVERIFY(frm->fullRowSelect());
        QVERIFY(frm->Button1->isEnabled());

        // Without the hook the same window has to search completely again, so the error left
        // nothing behind that blocks it.
        TfrmSearch::SetFieldHook({});
        search(frm, "rome");
        QCOMPARE(lines(frm), expectedRome());
    }

    // A memo the engine cannot read: the fields before it keep their hits, nothing after it is
    // searched.
    void damagedFieldEndsTheSearch()
    {
        TfrmSearch *frm = openSearch(damagedDb);
        QStringList statuses = statusesOf(frm, "rome", 0);
        QCOMPARE(statuses.last(), QString("Search terminated with errors."));
        // The last text is the end, and the one before it names the last field tried. Extra, the
        // fourth field, and C_Third must not follow.
        QVERIFY(statuses.at(statuses.size() - 2).contains("\"Notes\" field (3/4) of \"B_Broken\""));
        // B_Broken's hit in Name was listed before Notes was read, so it stays.
        QCOMPARE(lines(frm), QStringList({"1|A_First|ID=1|City|Rome", "2|B_Broken|ID=1|Name|Rome"}));
        QCOMPARE(frm->lblno->text(), QString("2"));
    }

    // The database file shortened by another program while it is open: the search ends with
    // errors, saying why, instead of the program dying of SIGBUS; the database still closes.
    void aFileShortenedWhileOpenEndsTheSearch()
    {
        const QString path = scratch("shrunk.mdb");
        // QFile::copy() does not replace an existing file, so one left from an earlier run has to
        // go first.
        QFile::remove(path);
        // Works on a copy, because the other tests still need the shared file whole.
        QVERIFY(QFile::copy(searchDb, path));
        TfrmSearch *frm = openSearch(path);
        // Cuts the file to 16384 bytes, four pages, after the program has opened it.
        QVERIFY(QFile::resize(path, 4 * 4096));
        const QStringList statuses = statusesOf(frm, "rome", 0);
        QCOMPARE(statuses.last(), QString("Search terminated with errors."));
        QCOMPARE(frm->lblno->text(), QString("0"));
        // Closing has to work as well after the failed reads, and it takes the search window
        // along.
        form->CloseDb();
        QVERIFY(!form->SearchOpen());
        QVERIFY(!form->connection().Connected());
    }

    void recordOfAHit()
    {
        TfrmSearch *frm = openSearch(searchDb);
        search(frm, "rome");
        {
            // Before any hit has been selected a double-click opens nothing.
            ModalAnswer answer(ModalAnswer::pressOk());
            // Calls the handler directly, then sends a real double-click, so both ways are tried
            // with nothing selected.
            frm->listaDblClick();
            QTest::mouseDClick(frm->lista->viewport(), Qt::LeftButton, {}, QPoint(5, 200));
            // Gives a dialog that opens late the time to show up before the count is checked.
            QTest::qWait(50);
            QCOMPARE(answer.answered, 0);
            QVERIFY(frm->HitTable.isEmpty());
        }

        // The auto-increment key finds the hit's own row.
        Shown record;
        // Installed before the double-click, whose dialog would otherwise wait for a user.
        ModalAnswer reader(readRecord(record));
        // Making a row current is what stores the hit's table, key field and key value; the
        // double-click works from these three.
        frm->lista->setCurrentIndex(frm->lista->model()->index(1, 0));
        QCOMPARE(frm->HitTable, QString("Alpha"));
        QCOMPARE(frm->HitKeyField, QString("ID"));
        QCOMPARE(frm->HitKeyValue, QString("3"));
        frm->listaDblClick();
        QCOMPARE(record.count, QString("( 6 )"));
        // The null Name and Photo show as empty texts, and all six fields are listed, not just the
        // one with the hit.
        QCOMPARE(record.rows, QStringList({"ID=3", "Name=", "City=Romeo Street", "Notes=nothing",
                                           "Photo=", "Amount=30"}));
        QCOMPARE(*frm->RecordFieldNames, QStringList({"ID", "Name", "City", "Notes", "Photo", "Amount"}));
    }

    void repeatedFirstFieldShowsTheFirstRow()
    {
        TfrmSearch *frm = openSearch(searchDb);
        search(frm, "rome", 2);
        Shown record;
        ModalAnswer reader(readRecord(record));
        // The hit is the K1 row with Place "Rome". The column makes no difference to which record
        // is looked up.
        frm->lista->setCurrentIndex(frm->lista->model()->index(0, 3));
        QCOMPARE(frm->HitKeyValue, QString("K1"));
        frm->listaDblClick();
        // The lookup by Code stops at the first K1 row, so the record shown is the Paris one and
        // not the row of the hit.
        QCOMPARE(record.rows, QStringList({"Code=K1", "Place=Paris", "Rank=1"}));
    }

    // A record of 12 fields, one of them null: 12 rows, and copying the null leaves an empty
    // text on the clipboard.
    void twelveFieldRecordAndNullCopy()
    {
        TfrmSearch *frm = openSearch(searchDb);
        search(frm, "needle");
        QCOMPARE(lines(frm), QStringList({"1|Wide|ID=1|C5|a needle here"}));
        // Puts something on the clipboard, so that the empty text at the end can only come from
        // the copy.
        QApplication::clipboard()->setText("previous");
        Shown record;
        ModalAnswer reader(readRecord(record, [](TfrmInfo *info) {
            // Items count from 0, so 11 is the twelfth field, the null one called Nothing.
            QTreeWidgetItem *nothing = info->lista->topLevelItem(11);
            info->lista->setCurrentItem(nothing);
            info->Button1->click();
        }));
        frm->lista->setCurrentIndex(frm->lista->model()->index(0, 0));
        // visualRect() gives viewport coordinates, which is why the click goes to the viewport and
        // not to the table view.
        QTest::mouseDClick(frm->lista->viewport(), Qt::LeftButton, {},
                           frm->lista->visualRect(frm->lista->model()->index(0, 0)).center());
        QTRY_COMPARE(reader.answered, 1);
        QCOMPARE(record.count, QString("( 12 )"));
        QCOMPARE(record.rows.size(), 12);
        QCOMPARE(record.rows.first(), QString("ID=1"));
        // ID is at 0, so C5 is at 5.
        QCOMPARE(record.rows.at(5), QString("C5=a needle here"));
        QCOMPARE(record.rows.last(), QString("Nothing="));
        QCOMPARE(QApplication::clipboard()->text(), QString());
    }

    // ACE: a hit in an attachment field's files' names; its record's dialog offers the files,
    // found again by the hit's key.
    void hitInAttachmentNamesShowsTheRecordsFiles()
    {
        const QString documents = QString::fromStdString(
            fixtures::withAttachments(scratch("Documents.accdb").toStdString(), {{"scan.pdf", {'%', 'P', 'D', 'F'}}}));
        TfrmSearch *frm = openSearch(documents);
        // Typed in capitals, while the stored name is in small letters; file names are matched
        // without regard to case like other texts.
        search(frm, "OTHER.TXT");
        QCOMPARE(lines(frm), QStringList({"1|Documents|ID=3|Files|other.txt"}));
        Shown record;
        QStringList files;
        QString preview;
        ModalAnswer reader(readRecord(record, [&](TfrmInfo *info) {
            QVERIFY(info->attachments);
            // Item 2 is the Files field, after ID and Title. It has to be current before the file
            // list is read.
            info->lista->setCurrentItem(info->lista->topLevelItem(2));
            for (int i = 0; i < info->attachments->files->count(); ++i)
                files << info->attachments->files->item(i)->text();
            preview = info->attachments->preview->text();
        }));
        frm->lista->setCurrentIndex(frm->lista->model()->index(0, 0));
        // A real double-click, so the key stored by the selection above is what finds the record.
        QTest::mouseDClick(frm->lista->viewport(), Qt::LeftButton, {},
                           frm->lista->visualRect(frm->lista->model()->index(0, 0)).center());
        QTRY_COMPARE(reader.answered, 1);
        QCOMPARE(record.rows, QStringList({"ID=3", "Title=one other", "Files=other.txt"}));
        QCOMPARE(files, QStringList({"other.txt"}));
        QCOMPARE(preview, QString("(no preview)"));
    }

    // The hit selected last is remembered across searches, so a double-click in an emptied list
    // still shows it.
    void rememberedHitOutlivesTheList()
    {
        TfrmSearch *frm = openSearch(searchDb);
        search(frm, "rome");
        // Row 3 is the fourth hit, Ugo's record with ID 4.
        frm->lista->setCurrentIndex(frm->lista->model()->index(3, 0));
        // Finds nothing and so empties the list, which must not clear the remembered key.
        search(frm, "zzz-nowhere");
        QCOMPARE(frm->hits().rowCount(), 0);
        QCOMPARE(frm->HitTable, QString("Alpha"));
        QCOMPARE(frm->HitKeyValue, QString("4"));
        Shown record;
        ModalAnswer reader(readRecord(record));
        // No row is left under the mouse here; the record comes from the remembered hit alone.
        QTest::mouseDClick(frm->lista->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_COMPARE(reader.answered, 1);
        QCOMPARE(record.rows.at(1), QString("Name=Ugo"));
    }

    void northwindSeattle()
    {
        const std::string northwind = testpaths::sharedFile("northwind.mdb");
        // The shared file is not always present, and without it the test is skipped instead of
        // failed.
        if (northwind.empty() || !QFile::exists(QString::fromStdString(northwind)))
            QSKIP("the shared test data (northwind.mdb) is not here");
        TfrmSearch *frm = openSearch(QString::fromStdString(northwind));
        QStringList statuses;
        searchWatching(frm, "Seattle", 0, [&](const QString &status) { statuses << status; });
        QCOMPARE(frm->lblstat->text(), QString("Search terminated."));
        QStringList tables;
        int employeeNotes = -1;
        for (int r = 0; r < frm->hits().rowCount(); ++r) {
            const search::Hit &hit = frm->hits().hit(r);
            const QString table = QString::fromStdString(hit.table);
            // Adds a name only when the table changes. A table whose hits came in two separate
            // groups would be listed twice and fail the comparison below.
            if (tables.isEmpty() || tables.last() != table)
                tables << table;
            QVERIFY(QString::fromStdString(hit.text).contains("Seattle", Qt::CaseInsensitive));
            // Keeps the first hit in the Notes of an employee, whose record is opened further
            // down.
            if (table == "Employees" && hit.field == "Notes" && employeeNotes < 0)
                employeeNotes = r;
        }
        // The whole database is its tables, in the order of TableNames: the views, which show
        // the same orders again, are left out (129 hits with them).
        QCOMPARE(tables, QStringList({"Customers", "Employees", "Orders"}));
        QCOMPARE(frm->lblno->text(), QString::number(frm->hits().rowCount()));
        // The number with the views included is the upper bound, so hits from them would show here
        // too.
        QVERIFY(frm->hits().rowCount() < 129);
        QVERIFY(employeeNotes >= 0);
        // The last table's status counts the tables searched, not the views.
        const QStringList searching = statuses.filter(QRegularExpression("^Searching"));
        // The texts before the end are filtered out first. Suppliers comes last although it has no
        // hit, and 8 is the number of tables without the views.
        QVERIFY2(searching.last().endsWith("of \"Suppliers\" table (8/8) ...\""), qPrintable(searching.last()));

        Shown record;
        ModalAnswer reader(readRecord(record));
        frm->lista->setCurrentIndex(frm->lista->model()->index(employeeNotes, 0));
        frm->listaDblClick();
        // The key of the hit has to be that of the record shown, so the lookup found the right
        // employee.
        const QString key = QString::fromStdString(frm->hits().hit(employeeNotes).keyText);
        QVERIFY(record.rows.contains("EmployeeID=" + key));
        const QStringList notes = record.rows.filter(QRegularExpression("^Notes="));
        QCOMPARE(notes.size(), 1);
        // mid(6) cuts off "Notes=", which leaves the full memo to compare with the text of the
        // hit.
        QCOMPARE(notes.first().mid(6), QString::fromStdString(frm->hits().hit(employeeNotes).text));
        QVERIFY(notes.first().contains("Seattle"));

        // A view chosen in the list is searched.
        const int invoices = int(frm->TableNames.indexOf("Invoices"));
        QVERIFY(frm->ViewNames.contains("Invoices"));
        // TableNames holds the views as well, and entry 0 of the drop-down list is the whole
        // database, hence the 1 added.
        search(frm, "Seattle", invoices + 1);
        QVERIFY(frm->hits().rowCount() > 0);
        for (int r = 0; r < frm->hits().rowCount(); ++r)
            QCOMPARE(QString::fromStdString(frm->hits().hit(r).table), QString("Invoices"));
    }

    void commandBringsTheWindowForwardUnchanged()
    {
        TfrmSearch *frm = openSearch(searchDb);
        search(frm, "rome", 2);
        // Typed without searching, so the box differs from the last search and a reset by the
        // command would be seen.
        frm->txtsearch->setText("typed since");
        frm->showMinimized();
        QMdiSubWindow *table = form->mdiArea()->subWindowList().first();
        // Another window is made active, so that the search window is both minimized and in the
        // background.
        form->mdiArea()->setActiveSubWindow(table);

        form->tb3Click();
        // The same window has to come back, not a new one that merely looks alike.
        QCOMPARE(form->searchWindow(), frm);
        QCOMPARE(form->mdiArea()->findChildren<TfrmSearch *>().size(), 1);
        QVERIFY(!frm->isMinimized());
        QCOMPARE(form->mdiArea()->activeSubWindow(), frm);
        // Five entries, the whole database and four tables: the command must not fill the list a
        // second time.
        QCOMPARE(frm->cbTable->count(), 5);
        QCOMPARE(frm->cbTable->currentIndex(), 2);
        QCOMPARE(frm->txtsearch->text(), QString("typed since"));
        QCOMPARE(frm->hits().rowCount(), 2);
        QCOMPARE(frm->lblstat->text(), QString("Search terminated."));
    }

    void closedWindowMakesRoomForAFreshOne()
    {
        TfrmSearch *frm = openSearch(searchDb);
        search(frm, "rome");
        // Pressed with no search running, which still sets the request that the new window must
        // not inherit.
        frm->stbClick();
        QVERIFY(frm->StopRequested());
        QPointer<TfrmSearch> old(frm);
        QVERIFY(frm->close());
        QVERIFY(!form->SearchOpen());
        // The pointer clears itself when the window is destroyed, which may happen only once the
        // event loop runs again, hence the wait.
        QTRY_VERIFY(!old);
        form->tb3Click();
        TfrmSearch *fresh = form->searchWindow();
        QVERIFY(fresh);
        QVERIFY(form->SearchOpen());
        // The stop asked of the old window is not the new one's.
        QVERIFY(!fresh->StopRequested());
        // Nothing of the old window carries over: hits, count, text, table and status are as first
        // opened.
        QCOMPARE(fresh->hits().rowCount(), 0);
        QCOMPARE(fresh->lblno->text(), QString("0"));
        QVERIFY(fresh->txtsearch->text().isEmpty());
        QCOMPARE(fresh->cbTable->currentIndex(), 0);
        QCOMPARE(fresh->lblstat->text(), QString("Define key and press \"Search ...\" button."));
    }

    void closingTheDatabaseRemovesTheWindow()
    {
        TfrmSearch *frm = openSearch(searchDb);
        search(frm, "rome");
        QPointer<TfrmSearch> old(frm);
        form->FileCloseItemClick();
        // Checked without waiting: when the command returns, the window must be gone, since its
        // database is.
        QVERIFY(!old);
        QVERIFY(!form->SearchOpen());
        QVERIFY(!form->searchWindow());

        form->OpenDb(otherDb);
        form->tb3Click();
        TfrmSearch *fresh = form->searchWindow();
        QVERIFY(fresh);
        QStringList entries;
        for (int i = 0; i < fresh->cbTable->count(); ++i)
            entries << fresh->cbTable->itemText(i);
        // The tables of the second database alone; a list kept from the first one would still name
        // Alpha.
        QCOMPARE(entries, QStringList({"[whole database]", "One", "Two"}));
        QCOMPARE(fresh->hits().rowCount(), 0);
        search(fresh, "rome");
        QCOMPARE(lines(fresh), QStringList({"1|One|ID=1|Word|rome"}));
    }

    // Closing anything while a search runs stops the search first; the closing follows once it
    // has ended, and nothing runs on a window that is gone (AddressSanitizer watches this).
    void closingWhileSearching_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("search_window") << "window";
        QTest::newRow("database") << "database";
        QTest::newRow("main_window") << "main";
    }

    void closingWhileSearching()
    {
        QFETCH(QString, what);
        TfrmSearch *frm = openSearch(searchDb);
        // Tells later whether the window still exists without touching a destroyed object.
        QPointer<TfrmSearch> window(frm);
        QStringList ends;
        int hitsAtEnd = -1;
        connect(frm, &TfrmSearch::statusChanged, frm, [&, frm](const QString &status) {
            // The space matters: "Search stopped." matches and "Searching in" does not, so only
            // end texts are counted.
            if (status.startsWith("Search ")) {
                ends << status;
                // Read here because the window may be gone by the time the test compares it.
                hitsAtEnd = frm->hits().rowCount();
            }
            // Closing starts at Beta's Place, after the four hits of Alpha and with fields left,
            // so the stop has something to cut short.
            if (!status.contains("\"Place\" field"))
                return;
            if (what == "window")
                frm->close();
            else if (what == "database")
                form->FileCloseItemClick();
            else
                form->close();
            QVERIFY(window); // nothing closes while the search runs
        });
        search(frm, "rome");
        // Exactly one end text: the search was stopped, and it neither ran on to its normal end
        // nor reported twice.
        QCOMPARE(ends, QStringList({"Search stopped."}));
        QCOMPARE(hitsAtEnd, 4);
        if (what == "main") {
            // The main window closes; its children go with it.
            QTRY_VERIFY(!form->isVisible());
            // The main window was only closed so far; destroying it is what takes the search
            // window with it.
            form.reset();
            QVERIFY(!window);
            return;
        }
        // The closing put off during the search is carried out from the event loop, so the test
        // waits for it.
        QTRY_VERIFY(!window);
        QVERIFY(!form->SearchOpen());
        if (what == "database")
            QVERIFY(!form->tableNames());
    }

    // The command line prints what the window lists, in the same order.
    void commandLineListsWhatTheWindowLists()
    {
        const QString program = QString::fromStdString(testpaths::buildDir()) + "/lumetra";
        if (!QFile::exists(program))
            QSKIP("the program is not built");
        TfrmSearch *frm = openSearch(searchDb);
        // A letter found in many values, including ones with line breaks, a tab and a backslash,
        // so the escapes below are put to use.
        search(frm, "e");
        QVERIFY(frm->hits().rowCount() >= 6);
        QStringList expected;
        for (int r = 0; r < frm->hits().rowCount(); ++r) {
            QStringList columns;
            for (int c = 0; c < 5; ++c)
                columns << shown(frm, r, c);
            // The order of the replacements matters. Backslashes are doubled first, or those added
            // for tabs and line breaks would be doubled too. CR LF goes before the single
            // characters, or one line break would become two.
            columns[4] = QString::fromStdString(frm->hits().hit(r).text)
                             .replace("\\", "\\\\")
                             .replace("\t", "\\t")
                             .replace("\r\n", "\\n")
                             .replace("\r", "\\n")
                             .replace("\n", "\\n");
            expected << columns.join('\t');
        }
        QProcess process;
        // A second process reads the same file while the window still has it open.
        process.start(program, {"--search", "e", searchDb});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QStringList printed = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
        // The output ends with a line break, so the split leaves one empty text at the end, which
        // is taken off before the comparison.
        QCOMPARE(printed.takeLast(), QString());
        QCOMPARE(printed, expected);
    }
};

// Supplies main() with the QApplication that the widgets and the clipboard need. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestSearchWindow)
#include "tst_frmsearch.moc"
