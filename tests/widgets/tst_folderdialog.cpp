// The exports' folder question: a typed folder that does not exist is offered to be created; Yes
// creates it (and what leads to it) and returns it, No leaves the dialog open and creates nothing.
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestPaths.h"
#include "widgets/FolderDialog.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest>

namespace {

// Drives FolderDialog::getFolder through its real dialogs and checks the returned path, the
// messages shown and the folders on disk. getFolder blocks until its dialog closes, so each test
// first sets up a ModalAnswer, whose callback receives the folder dialog and any message box that
// follows, tells them apart by type and operates them. Where a message box is expected, accepting
// the folder dialog is put off with a zero timer, so that the callback has returned and can be
// called again for the box. Results reach the test through captured locals.
QString scratch(const QString &name)
{
    return QString::fromStdString(testpaths::scratchDir()) + "/" + name;
}

} // namespace

class TestFolderDialog : public QObject {
    Q_OBJECT
private slots:
    // The answer is passed as an int and turned back into a button by the test; it also names the
    // start folder, so the two rows do not share one.
    void typedFolderThatDoesNotExist_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("created");
        QTest::newRow("yes creates it") << int(QMessageBox::Yes) << true;
        QTest::newRow("no keeps the dialog") << int(QMessageBox::No) << false;
    }

    void typedFolderThatDoesNotExist()
    {
        QFETCH(int, answer);
        QFETCH(bool, created);
        const QString start = scratch(QString("folders-%1").arg(answer));
        // Clears what an earlier run created; otherwise the wanted folder could exist already and
        // no question would be asked.
        QDir(start).removeRecursively();
        QVERIFY(QDir().mkpath(start));
        // Several levels are missing, since the slash in the closing tag separates folders too.
        // The markup would be rendered by a box that takes its text as rich text, which is why the
        // format is recorded.
        const QString wanted = start + "/new export/<b>site</b>";

        QStringList questions;
        QList<Qt::TextFormat> formats;
        QString chosen;
        bool stillOpen = false;
        ModalAnswer answerer([&](QWidget *dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                formats << box->textFormat();
                box->button(QMessageBox::StandardButton(answer))->click();
                return;
            }
            auto *folders = qobject_cast<FolderDialog *>(dialog);
            // Inside the callback a failed QVERIFY leaves only the callback, not the test.
            QVERIFY(folders);
            auto *name = folders->findChild<QLineEdit *>("fileNameEdit");
            QVERIFY(name);
            name->setText(wanted);
            // Accepted outside the answerer, which then answers the question it asks; by the
            // "Choose" button, which a folder that does not exist yet leaves enabled.
            QTimer::singleShot(0, folders, [&, folders] {
                QPushButton *choose = folders->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Open);
                QVERIFY(choose->isEnabled());
                choose->click();
                // click() comes back after the question has been answered, so visibility now tells
                // whether the dialog stayed open.
                stillOpen = folders->isVisible();
                // After No the dialog must be closed here, or getFolder would never return.
                if (stillOpen)
                    folders->reject();
            });
        });
        chosen = FolderDialog::getFolder(nullptr, "Export to folder", start);
        QCOMPARE(formats, QList<Qt::TextFormat>({Qt::PlainText}));
        QCOMPARE(answerer.messages, QStringList({FolderDialog::CreateQuestion(wanted)}));
        // Spells the wording out, as the comparison above uses the dialog's own function for both
        // sides.
        QCOMPARE(answerer.messages.first(),
                 "The folder \"" + wanted + "\" does not exist. Do you want to create it?");
        QCOMPARE(QFileInfo(wanted).isDir(), created);
        QCOMPARE(stillOpen, !created);
        QCOMPARE(chosen, created ? wanted : QString());
    }

    void anExistingFolderIsReturnedWithoutAQuestion()
    {
        const QString folder = scratch("folders-existing");
        QVERIFY(QDir().mkpath(folder));
        ModalAnswer answerer([&](QWidget *dialog) {
            if (auto *folders = qobject_cast<FolderDialog *>(dialog)) {
                folders->findChild<QLineEdit *>("fileNameEdit")->setText(folder);
                // Accepted directly, since no second dialog should follow.
                folders->accept();
                return;
            }
            // An unexpected box is dismissed so that the test fails on its recorded message
            // instead of hanging.
            ModalAnswer::pressOk()(dialog);
        });
        QCOMPARE(FolderDialog::getFolder(nullptr, "Export to folder", scratch("")), folder);
        QVERIFY(answerer.messages.isEmpty());
    }

    void aFolderThatCannotBeCreatedIsReported()
    {
        // A plain file as the parent makes creating the folder fail without depending on access
        // rights.
        const QString file = scratch("folders-a-file");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString wanted = file + "/inside";
        bool stillOpen = false;
        ModalAnswer answerer([&](QWidget *dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                // Two boxes appear in turn: the question, answered with Yes, and then the report,
                // which has no Yes and gets OK.
                box->button(box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok)->click();
                return;
            }
            if (auto *folders = qobject_cast<FolderDialog *>(dialog)) {
                folders->findChild<QLineEdit *>("fileNameEdit")->setText(wanted);
                QTimer::singleShot(0, folders, [&, folders] {
                    folders->accept();
                    // A failed creation leaves the dialog open for another choice; rejecting it
                    // then ends getFolder with an empty path.
                    stillOpen = folders->isVisible();
                    folders->reject();
                });
            }
        });
        QVERIFY(FolderDialog::getFolder(nullptr, "Export to folder", scratch("")).isEmpty());
        QCOMPARE(answerer.messages, QStringList({FolderDialog::CreateQuestion(wanted), FolderDialog::CannotCreateText(wanted)}));
        QVERIFY(stillOpen);
    }
};

QTEST_MAIN(TestFolderDialog)
#include "tst_folderdialog.moc"
