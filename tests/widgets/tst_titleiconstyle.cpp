// The application's style with its title-bar images kept: the same images as the style it wraps,
// made once, and everything else left to that style.
#include "widgets/TitleIconStyle.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStyleFactory>
#include <QtTest>

#include <memory>

namespace {

QImage imageOf(const QIcon &icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestTitleIconStyle : public QObject {
    Q_OBJECT

private slots:
    void titleBarImagesAreTheWrappedStylesMadeOnce_data()
    {
        QTest::addColumn<int>("image");
        QTest::newRow("close") << int(QStyle::SP_TitleBarCloseButton);
        QTest::newRow("minimise") << int(QStyle::SP_TitleBarMinButton);
        QTest::newRow("maximise") << int(QStyle::SP_TitleBarMaxButton);
        QTest::newRow("restore") << int(QStyle::SP_TitleBarNormalButton);
    }

    void titleBarImagesAreTheWrappedStylesMadeOnce()
    {
        QFETCH(int, image);
        const auto which = QStyle::StandardPixmap(image);
        TitleIconStyle style("Fusion");
        std::unique_ptr<QStyle> plain(QStyleFactory::create("Fusion"));
        const QIcon first = style.standardIcon(which);
        QVERIFY(!first.isNull());
        QCOMPARE(style.standardIcon(which).cacheKey(), first.cacheKey());
        QCOMPARE(imageOf(first), imageOf(plain->standardIcon(which)));
    }

    // Made for another palette, an image is made anew; any other image is always the style's.
    void otherPalettesAndImagesAreNotKept()
    {
        TitleIconStyle style("Fusion");
        QWidget widget;
        const qint64 before = style.standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, &widget).cacheKey();
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, Qt::darkBlue);
        widget.setPalette(palette);
        QVERIFY(style.standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, &widget).cacheKey() != before);
        QVERIFY(style.standardIcon(QStyle::SP_DialogOkButton).cacheKey()
                != style.standardIcon(QStyle::SP_DialogOkButton).cacheKey());
    }

    // As the application's style, sub-windows take their menu images from it.
    void installedItWrapsTheApplicationsStyle()
    {
        const QString before = QApplication::style()->name();
        TitleIconStyle::install();
        auto *installed = qobject_cast<TitleIconStyle *>(QApplication::style());
        QVERIFY(installed);
        QCOMPARE(installed->baseStyle()->name(), before);
        TitleIconStyle::install(); // once is enough
        QCOMPARE(QApplication::style(), installed);
        QMdiArea area;
        QMdiSubWindow *a = area.addSubWindow(new QWidget);
        QMdiSubWindow *b = area.addSubWindow(new QWidget);
        auto closeIcon = [](QMdiSubWindow *w) {
            const QList<QAction *> actions = w->systemMenu()->actions();
            return actions.last()->icon().cacheKey();
        };
        QCOMPARE(closeIcon(a), closeIcon(b));
    }
};

QTEST_MAIN(TestTitleIconStyle)
#include "tst_titleiconstyle.moc"
