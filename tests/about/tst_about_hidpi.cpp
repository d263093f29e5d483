// The logo at a device pixel ratio of 2: the control keeps its 250 x 50 logical size and is
// painted from the 500 x 100 picture, pixel for pixel, not from the small one scaled up.
#include "about/LogoImage.h"
#include "about/frmAboutUnit.h"

#include <QApplication>
#include <QtTest>

class TestAboutHiDpi : public QObject {
    Q_OBJECT
private slots:
    void logoSharpAtDoubleScale()
    {
        TfrmAbout dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.Image1->devicePixelRatioF(), 2.0);
        QCOMPARE(dialog.Image1->size(), QSize(250, 50));

        const QImage painted = dialog.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(painted.size(), QSize(500, 100));
        const QImage doubled = QImage(":/about/images/lumetra-logo@2x.jpg").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(doubled.size(), QSize(500, 100));
        QCOMPARE(painted, doubled);
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestAboutHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_about_hidpi.moc"
