// Keyboard use: every menu command has an access key, and Tab walks every dialog's
// controls in the order they appear.
#include "about/frmAboutUnit.h"
#include "app/frmMainUnit.h"
#include "app/frmPasswordUnit.h"
#include "browse/frmInfoUnit.h"
#include "search/frmSearchUnit.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TestPaths.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>

namespace {

// The access key of a menu text ("E&xit" gives 'x'), or a null character.
QChar accessKey(const QString &text)
{
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

// The widgets Tab reaches, in the order it reaches them, starting from the first one.
QList<QWidget *> tabChain(QWidget *window)
{
    QList<QWidget *> chain;
    QWidget *first = nullptr;
    QWidget *start = window->window();
    for (QWidget *w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
        // A window inside the frame shares the frame's chain: only its own controls count.
        if (!window->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(window) ||
            !w->isEnabled())
            continue;
        if (w == first)
            break;
        if (!first)
            first = w;
        chain << w;
    }
    return chain;
}

// Visual order: top to bottom by rows (controls whose tops lie within half a line count as one
// row), left to right within a row.
bool visuallyBefore(QWidget *a, QWidget *b, QWidget *window)
{
    const QPoint pa = a->mapTo(window, QPoint(0, 0));
    const QPoint pb = b->mapTo(window, QPoint(0, 0));
    const int rowTolerance = a->fontMetrics().height() / 2 + 4;
    if (std::abs(pa.y() - pb.y()) > rowTolerance)
        return pa.y() < pb.y();
    return pa.x() < pb.x();
}

void checkTabOrder(QWidget *window)
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window->window()));
    const QList<QWidget *> chain = tabChain(window);
    QVERIFY2(chain.size() >= 2, qPrintable(window->objectName()));
    for (int i = 0; i + 1 < chain.size(); ++i) {
        const QString where = QString("%1: %2 before %3")
                                  .arg(window->windowTitle(), chain[i]->metaObject()->className(),
                                       chain[i + 1]->metaObject()->className());
        QVERIFY2(visuallyBefore(chain[i], chain[i + 1], window), qPrintable(where));
    }
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void everyMenuCommandHasItsOwnAccessKey()
    {
        TMainForm form;
        QSet<QChar> menuKeys;
        for (QAction *menuAction : form.menuBar()->actions()) {
            const QChar key = accessKey(menuAction->text());
            QVERIFY2(!key.isNull(), qPrintable(menuAction->text()));
            QVERIFY2(!menuKeys.contains(key), qPrintable(menuAction->text()));
            menuKeys << key;
            // Two entries may share a key ("&Close", "Export to &CSV files"): the menu moves
            // between them on each press, and Enter chooses.
            for (QAction *entry : menuAction->menu()->actions()) {
                if (entry->isSeparator())
                    continue;
                QVERIFY2(!accessKey(entry->text()).isNull(), qPrintable(entry->text()));
            }
        }
        QCOMPARE(menuKeys, QSet<QChar>({'f', 'w', 'h'}));
    }

    void passwordDialogTabOrder()
    {
        TfrmPassword dialog;
        checkTabOrder(&dialog);
        QCOMPARE(tabChain(&dialog).first(), static_cast<QWidget *>(dialog.txtpass));
    }

    void infoDialogTabOrder()
    {
        TfrmInfo dialog;
        dialog.Inizializza("f", "t", {"A"}, {"1"});
        dialog.Button1->setEnabled(true);
        checkTabOrder(&dialog);
    }

    void aboutDialogTabOrder()
    {
        TfrmAbout dialog;
        checkTabOrder(&dialog);
    }

    void searchWindowTabOrder()
    {
        const QString db = QString::fromStdString(
            fixtures::numberedTables(testpaths::scratchDir() + "/Keys.mdb", {{"Alpha", 3}}));
        TMainForm form;
        form.show();
        form.OpenDb(db);
        form.tb3Click();
        TfrmSearch *search = form.searchWindow();
        QVERIFY(search);
        checkTabOrder(search->widget());
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
