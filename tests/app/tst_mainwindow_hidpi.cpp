// The main window on a screen smaller than its least size (800 x 800 pixels at a scale factor of
// 2 give 400 x 400): the frame takes the room there is, its title and menu on the screen.
#include "app/frmMainUnit.h"

#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QtTest>

class TestMainWindowHiDpi : public QObject {
    Q_OBJECT
private slots:
    void frameFitsASmallScreen()
    {
        TMainForm form;
        const QRect available = form.screen()->availableGeometry();
        QCOMPARE(available.size(), QSize(400, 400));
        QVERIFY(form.minimumWidth() <= available.width());
        QVERIFY(form.minimumHeight() <= available.height());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY2(available.contains(form.frameGeometry()),
                 qPrintable(QString("%1,%2 %3x%4").arg(form.frameGeometry().x()).arg(form.frameGeometry().y())
                                .arg(form.frameGeometry().width()).arg(form.frameGeometry().height())));
        QVERIFY(available.contains(form.menuBar()->mapToGlobal(QPoint(0, 0))));
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestMainWindowHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow_hidpi.moc"
