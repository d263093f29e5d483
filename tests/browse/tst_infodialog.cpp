// The record information dialog: filling, the copy button and the clipboard, its layout at any
// font size, its grid lines and icon, the tooltips of long values, and names shown as text.
#include "browse/frmInfoUnit.h"
#include "tests/support/ModalAnswer.h"
#include "widgets/AppUtils.h"
#include "widgets/Icons.h"

#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QListWidget>
#include <QTemporaryDir>
#include <QClipboard>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>

#include <csignal>
#include <unistd.h>

#include <sys/stat.h>

namespace {

QStringList names(int n)
{
    QStringList list;
    for (int i = 1; i <= n; ++i)
        list << QString("Field%1").arg(i);
    return list;
}

// A picture in a format the preview shows.
QByteArray picture(int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The dialog of a record whose field 1, "Files", holds attachments; the function reads them and
// counts how often it is asked.
struct AttachmentDialog {
    TfrmInfo dialog;
    int reads = 0;
    QList<TAttachedFile> files;
    bool fail = false;

    AttachmentDialog()
    {
        dialog.Inizializza("/data/Docs.accdb", "Documents", {"ID", "Files", "Title"},
                           {"1", "photo.png; readme.txt", "with files"});
        dialog.SetAttachments({1}, [this](int field) {
            ++reads;
            if (fail)
                throw std::runtime_error("the file is damaged");
            return field == 1 ? files : QList<TAttachedFile>();
        });
    }
    void select(int row) { dialog.lista->setCurrentItem(dialog.lista->topLevelItem(row)); }
};
// The geometry of w in the coordinates of the dialog.
QRect inDialog(const QWidget *w, const QWidget *dialog)
{
    return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size());
}

// The tooltip shown now, as plain text, and its window.
QWidget *shownTip()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            return w;
    return nullptr;
}

QString plain(const QString &richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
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
    // The attachment part follows the field selected: the files of an attachment field, read
    // once; nothing for another field.
    void attachmentPartShowsTheSelectedFieldsFiles()
    {
        AttachmentDialog d;
        d.files = {{"photo.png", picture(40, 30, "PNG")}, {"readme.txt", "plain text"}};
        QVERIFY(d.dialog.attachments);
        QCOMPARE(d.dialog.attachments->caption->text(), QString("Select Files to see its files."));
        d.select(0);
        QCOMPARE(d.dialog.attachments->files->count(), 0);
        QVERIFY(!d.dialog.attachments->openButton->isEnabled());
        QCOMPARE(d.reads, 0);
        d.select(1);
        QCOMPARE(d.dialog.attachments->caption->text(), QString("Files of Files:"));
        QCOMPARE(d.dialog.attachments->files->count(), 2);
        QCOMPARE(d.dialog.attachments->files->item(1)->text(), QString("readme.txt"));
        QVERIFY(d.dialog.attachments->saveButton->isEnabled());
        d.select(2);
        QCOMPARE(d.dialog.attachments->files->count(), 0);
        d.select(1);
        QCOMPARE(d.reads, 1);
        // A record of another table has no part at all.
        TfrmInfo plain;
        plain.Inizializza("f", "t", {"A"}, {"1"});
        plain.SetAttachments({}, {});
        QVERIFY(!plain.attachments);
    }

    // The part sits between the list and the buttons, whole; the dialog grows by it, so the list
    // keeps the height it has without it. Two attachment fields are both named.
    void attachmentPartAddsToTheDialogsHeight()
    {
        TfrmInfo plain;
        plain.Inizializza("/data/Docs.accdb", "Documents", {"ID", "Files", "Title"}, {"1", "a.png", "t"});
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        TfrmInfo dialog;
        dialog.Inizializza("/data/Docs.accdb", "Documents", {"ID", "Files", "Photos"}, {"1", "a.png", "b.png"});
        dialog.SetAttachments({1, 2}, [](int) { return QList<TAttachedFile>(); });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.attachments->caption->text(),
                 QString("Select an attachment field (Files, Photos) to see its files."));
        QTRY_COMPARE(dialog.lista->height(), plain.lista->height());
        const QRect part = inDialog(dialog.attachments, &dialog);
        QVERIFY(inDialog(dialog.lista, &dialog).bottom() < part.top());
        QVERIFY(part.bottom() < inDialog(dialog.Button1, &dialog).top());
        for (QWidget *w : {static_cast<QWidget *>(dialog.attachments->preview),
                           static_cast<QWidget *>(dialog.attachments->saveButton)})
            QVERIFY(part.contains(inDialog(w, &dialog)));
        QVERIFY(inDialog(dialog.attachments->saveButton, &dialog).right() < dialog.width());
    }

    void picturesArePreviewedOthersAreNot_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("png") << picture(40, 30, "PNG") << QSize(40, 30);
        QTest::newRow("jpeg") << picture(40, 30, "JPEG") << QSize(40, 30);
        // Qt writes no GIF: a red 2 x 1 one made by hand (header, screen, colour table, image: the
        // codes clear, 0, 0, end in three bits each).
        QTest::newRow("gif") << QByteArray::fromHex("4749463839610200010080000"
                                                   "0ff00000000002c000000000200010000"
                                                   "0202040a003b")
                             << QSize(2, 1);
        QTest::newRow("bmp") << picture(40, 30, "BMP") << QSize(40, 30);
        QTest::newRow("large_png_scaled_to_fit") << picture(400, 300, "PNG") << QSize(160, 120);
        QTest::newRow("text") << QByteArray("GIF? no: plain text") << QSize();
        QTest::newRow("png_signature_then_garbage") << QByteArray("\x89PNG\r\n\x1a\nnothing more") << QSize();
    }

    void picturesArePreviewedOthersAreNot()
    {
        QFETCH(QByteArray, data);
        QFETCH(QSize, shown);
        AttachmentDialog d;
        d.files = {{"file.bin", data}};
        d.select(1);
        const QPixmap pixmap = d.dialog.attachments->preview->pixmap();
        QCOMPARE(pixmap.isNull() ? QSize() : pixmap.size(), shown);
        if (shown.isEmpty())
            QCOMPARE(d.dialog.attachments->preview->text(), QString("(no preview)"));
    }

    void saveAsWritesTheFileByteForByte()
    {
        AttachmentDialog d;
        QByteArray data = picture(50, 20, "PNG");
        data.append(QByteArray(100000, '\0')); // past any buffer, zeros included
        d.files = {{"photo.png", data}};
        d.select(1);
        QTemporaryDir folder;
        const QString path = folder.filePath("saved.png");
        QString suggested;
        ModalAnswer answer([&](QWidget *dialog) {
            if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
                suggested = files->selectedFiles().value(0);
                files->selectFile(path);
                QMetaObject::invokeMethod(files, "accept");
            }
        });
        d.dialog.attachments->saveButton->click();
        QCOMPARE(QFileInfo(suggested).fileName(), QString("photo.png"));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), data);
    }

    // Opened with the desktop's application: written first into a folder of this user alone,
    // each file in a folder of its own, under its own name (without any folder it claims).
    void openWritesAPrivateCopyForTheDesktop()
    {
        AttachmentDialog d;
        d.files = {{"../../notes.txt", "first"}, {"notes.txt", "second"}};
        d.select(1);
        QStringList opened;
        AppUtils::SetShellOpener([&](const QString &target) { opened << target; });
        d.dialog.attachments->openButton->click();
        d.dialog.attachments->files->setCurrentRow(1);
        d.dialog.attachments->openButton->click();
        AppUtils::SetShellOpener({});
        QCOMPARE(opened.size(), 2);
        const QString folder = TAttachmentPanel::privateFolder();
        QVERIFY(!folder.isEmpty());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QStringList contents;
        for (const QString &path : opened) {
            QCOMPARE(QFileInfo(path).fileName(), QString("notes.txt"));
            QCOMPARE(QFileInfo(QFileInfo(path).path()).path(), folder);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            contents << QString::fromUtf8(file.readAll());
        }
        QCOMPARE(contents, QStringList({"first", "second"}));
        QVERIFY(opened[0] != opened[1]);
    }

    // Once a file has been opened, the end of the session (SIGTERM) ends the program through its
    // event loops, so that the folder of opened files is removed as at any other end.
    void anEndSignalEndsTheEventLoopsOnceAFileWasOpened()
    {
        QVERIFY(!TAttachmentPanel::privateFolder().isEmpty());
        QEventLoop outer, inner;
        int innerEnd = -1;
        QTimer::singleShot(0, &outer, [&] {
            QTimer::singleShot(0, &inner, [] { ::kill(::getpid(), SIGTERM); });
            QTimer::singleShot(10000, &inner, [&] { inner.exit(1); });
            innerEnd = inner.exec(); // as a modal dialog's
        });
        QTimer::singleShot(20000, &outer, [&] { outer.exit(1); });
        QCOMPARE(outer.exec(), 0);
        QCOMPARE(innerEnd, 0);
    }

    void filesThatCannotBeReadAreSaidSoInThePart()
    {
        AttachmentDialog d;
        d.fail = true;
        d.select(1);
        QCOMPARE(d.dialog.attachments->caption->text(),
                 QString("The files of Files cannot be read: the file is damaged"));
        QCOMPARE(d.dialog.attachments->files->count(), 0);
        QVERIFY(!d.dialog.attachments->saveButton->isEnabled());
        // The rest of the dialog works on.
        d.dialog.Button1->click();
        QCOMPARE(QApplication::clipboard()->text(), QString("photo.png; readme.txt"));
    }

    // "File:" and "Values:" never run into the texts beside them, and "Copy field to clipboard
    // ..." shows whole, at the desktop's font size whatever it is.
    void captionsAndTextsShowWholeAtAnyFontSize_data()
    {
        QTest::addColumn<int>("pointSize");
        QTest::newRow("small") << 7;
        QTest::newRow("usual") << 10;
        QTest::newRow("large") << 16;
        QTest::newRow("very large") << 26;
    }

    void captionsAndTextsShowWholeAtAnyFontSize()
    {
        QFETCH(int, pointSize);
        const QFont before = QApplication::font();
        QFont font = before;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
        {
            TfrmInfo dialog;
            dialog.Inizializza("/data/Sales.mdb", "Orders", {"A", "B", "C", "D", "E"}, {"1", "2", "3", "4", "5"});
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            const std::pair<QLabel *, QWidget *> pairs[] = {
                {dialog.Label1, dialog.lfile}, {dialog.Label2, dialog.lbltab}, {dialog.Label3, dialog.lbltot}};
            for (const auto &[caption, text] : pairs) {
                const QRect c = inDialog(caption, &dialog);
                const QRect t = inDialog(text, &dialog);
                QVERIFY2(c.right() < t.left(), qPrintable(caption->text()));
                QVERIFY2(caption->fontMetrics().horizontalAdvance(caption->text()) <= caption->contentsRect().width(),
                         qPrintable(caption->text()));
            }
            QCOMPARE(dialog.lbltot->text(), QString("( 5 )"));
            QVERIFY(dialog.lbltot->fontMetrics().horizontalAdvance("( 5 )") <= dialog.lbltot->contentsRect().width());
            for (QPushButton *button : {dialog.Button1, dialog.BitBtn1}) {
                QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
                QVERIFY(inDialog(button, &dialog).right() < dialog.width());
            }
            QVERIFY(inDialog(dialog.Button1, &dialog).right() < inDialog(dialog.BitBtn1, &dialog).left());
            QVERIFY(inDialog(dialog.lista, &dialog).bottom() < inDialog(dialog.Button1, &dialog).top());
        }
        QApplication::setFont(before);
    }

    void opensAt395By275AndCanBeMadeLarger()
    {
        TfrmInfo dialog;
        dialog.Inizializza("f", "t", {"A"}, {"1"});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), QSize(395, 275));
        QVERIFY(dialog.maximumWidth() > 395 && dialog.maximumHeight() > 275);
        const QSize listBefore = dialog.lista->size();
        dialog.resize(700, 500);
        QTRY_COMPARE(dialog.lista->width(), listBefore.width() + 305);
        QCOMPARE(dialog.lista->height(), listBefore.height() + 225);
    }

    void listHasGridLinesAndTheDialogTheProgramsIcon()
    {
        const QIcon before = QApplication::windowIcon();
        QPixmap red(16, 16);
        red.fill(Qt::red);
        QApplication::setWindowIcon(QIcon(red));
        QWidget tableWindow;
        tableWindow.setWindowIcon(Icons::icon(Icons::Id::Table));
        TfrmInfo dialog(&tableWindow);
        QCOMPARE(dialog.windowIcon().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));
        QApplication::setWindowIcon(before);

        dialog.Inizializza("f", "t", {"A", "B"}, {"1", "2"});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Below the first row, in the middle of the value column, lies a line of the grid's colour.
        const QImage shown = dialog.lista->viewport()->grab().toImage();
        const QRect first = dialog.lista->visualItemRect(dialog.lista->topLevelItem(0));
        const qreal ratio = shown.devicePixelRatio();
        const int x = int((dialog.lista->header()->sectionPosition(1) + 20) * ratio);
        const int y = int(first.bottom() * ratio);
        QStyleOptionViewItem option;
        option.initFrom(dialog.lista);
        const QColor grid = QColor::fromRgba(
            QRgb(dialog.lista->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, dialog.lista)));
        QCOMPARE(shown.pixelColor(x, y).rgb(), grid.rgb());
        // And one between the two columns, halfway down the first row.
        const int between = int((dialog.lista->header()->sectionPosition(1) - 1) * ratio);
        QCOMPARE(shown.pixelColor(between, int(first.center().y() * ratio)).rgb(), grid.rgb());
    }

    // A long value's tooltip shows the whole value, at its cell, wrapped within the screen.
    void tooltipShowsTheWholeValueAtItsCell()
    {
        TfrmInfo dialog;
        const QString memo = QString("A long remark about the order, ").repeated(40) + "the end.";
        dialog.Inizializza("f", "t", {"Remarks", "Short"}, {memo, "<b>bold?</b>"});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTreeWidgetItem *item = dialog.lista->topLevelItem(0);
        const QRect cell = dialog.lista->visualItemRect(item).intersected(
            QRect(dialog.lista->header()->sectionPosition(1), 0, 10000, 10000));
        const QPoint at = cell.center();
        QHelpEvent help(QEvent::ToolTip, at, dialog.lista->viewport()->mapToGlobal(at));
        QApplication::sendEvent(dialog.lista->viewport(), &help);
        QTRY_VERIFY(shownTip());
        QCOMPARE(plain(QToolTip::text()), memo);
        const QRect tip = shownTip()->geometry();
        const QRect screen = dialog.screen()->availableGeometry();
        QVERIFY(screen.contains(tip));
        QVERIFY2(tip.left() >= dialog.lista->viewport()->mapToGlobal(cell.topLeft()).x() - 4
                     || tip.right() >= screen.right() - 4,
                 "the tip starts at its cell, unless the screen's edge moves it");
        QVERIFY(tip.top() > dialog.lista->viewport()->mapToGlobal(at).y());
        QToolTip::hideText();

        // A value that looks like markup is shown as the text it is.
        const QRect second = dialog.lista->visualItemRect(dialog.lista->topLevelItem(1));
        const QPoint on(dialog.lista->header()->sectionPosition(1) + 10, second.center().y());
        QHelpEvent help2(QEvent::ToolTip, on, dialog.lista->viewport()->mapToGlobal(on));
        QApplication::sendEvent(dialog.lista->viewport(), &help2);
        QTRY_VERIFY(shownTip());
        QCOMPARE(plain(QToolTip::text()), QString("<b>bold?</b>"));
        QToolTip::hideText();
    }

    // Names are shown as the text they are: a file or table named like markup is no markup.
    void namesAreShownAsPlainText()
    {
        const QString markup = "<font color=red size=7>HUGE.mdb</font>";
        TfrmInfo plainDialog;
        plainDialog.Inizializza("/data/HUGE.mdb", "HUGE", {"A"}, {"1"});
        TfrmInfo dialog;
        dialog.Inizializza("/data/" + markup, markup, {"A"}, {"1"});
        for (ElidedLabel *label : {dialog.lfile, dialog.lbltab}) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(label->text().endsWith(markup));
            // Large red type would be taller than the plain name.
            QCOMPARE(label->sizeHint().height(), plainDialog.lfile->sizeHint().height());
            QCOMPARE(plain(label->toolTip()), label->text());
        }
    }

    // A path longer than the room shows its start and its end around "...", and whole again
    // when the dialog is wide enough.
    void aLongPathIsShortenedInTheMiddle()
    {
        TfrmInfo dialog;
        const QString path = "/home/user/" + QString("very long folder name/").repeated(12) + "Sales.mdb";
        dialog.Inizializza(path, "t", {"A"}, {"1"});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.lfile->text(), path);
        const QString shown = dialog.lfile->shownText();
        QVERIFY(shown.startsWith("/home/user/"));
        QVERIFY(shown.endsWith("Sales.mdb"));
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(dialog.lfile->fontMetrics().horizontalAdvance(shown) <= dialog.lfile->contentsRect().width());
        dialog.resize(dialog.lfile->fontMetrics().horizontalAdvance(path) + 200, dialog.height());
        QTRY_COMPARE(dialog.lfile->shownText(), path);
    }
};

QTEST_MAIN(TestInfoDialog)
#include "tst_infodialog.moc"
