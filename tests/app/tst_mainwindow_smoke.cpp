/*
 * Checks the main window's caption and least size without showing it.
 */
#include "app/frmMainUnit.h"

#include <QtTest>

class TestMainWindowSmoke : public QObject {
    Q_OBJECT
private slots:
    void captionAndMinimumSize()
    {
        TMainForm form;
        QCOMPARE(form.windowTitle(), QString("Lumetra 1.0"));
        // Needs a screen with room for 780 x 580: on a smaller one the minimum shrinks.
        QVERIFY(form.minimumWidth() >= 780);
        QVERIFY(form.minimumHeight() >= 580);
    }
};

QTEST_MAIN(TestMainWindowSmoke)
#include "tst_mainwindow_smoke.moc"
