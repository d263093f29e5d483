// The record dialog with its attachment part on a small screen (800 x 800 pixels at a scale
// factor of 2 give 400 x 400): the dialog, its title bar's room included, stays on the screen and
// shows its buttons and the preview whole.
#include "browse/frmInfoUnit.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QtTest>

class TestInfoDialogHiDpi : public QObject {
    Q_OBJECT
private slots:
    void dialogWithAttachmentsFitsASmallScreen()
    {
        QWidget owner;
        const QRect available = owner.screen()->availableGeometry();
        QCOMPARE(available.size(), QSize(400, 400));
        TfrmInfo dialog(&owner);
        QStringList names, values;
        for (int i = 0; i < 20; ++i) {
            names << "Field " + QString::number(i);
            values << QString::number(i);
        }
        dialog.Inizializza("/data/Docs.accdb", "Documents", names, values);
        dialog.SetAttachments({3}, [](int) { return QList<TAttachedFile>(); });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY2(dialog.height() + TfrmInfo::kFrameAllowance <= available.height(),
                 qPrintable(QString::number(dialog.height())));
        QVERIFY(dialog.width() <= available.width());
        const QRect inside = dialog.rect();
        for (QWidget *w : {static_cast<QWidget *>(dialog.BitBtn1), static_cast<QWidget *>(dialog.Button1),
                           static_cast<QWidget *>(dialog.attachments->saveButton),
                           static_cast<QWidget *>(dialog.attachments->preview)})
            QVERIFY(inside.contains(QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size())));
        QVERIFY(dialog.lista->height() >= 40);
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestInfoDialogHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_infodialog_hidpi.moc"
