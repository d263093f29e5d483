// Saves a picture of the About dialog to the PNG file named on the command line, after an
// optional version check (LUMETRA_UPDATE_SERVER picks the server). A developer's aid for
// judging the dialog's look, e.g. under xvfb-run or with QT_SCALE_FACTOR=2; not a test.
#include "about/frmAboutUnit.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [--check]\n", argv[0]);
        return 2;
    }
    TfrmAbout dialog;
    dialog.setTimeLimit(std::chrono::milliseconds(2000));
    dialog.show();
    if (argc > 2 && QByteArray(argv[2]) == "--check")
        dialog.Button2->click();
    QTimer::singleShot(300, &app, [&] {
        // The window with its frame when the platform draws one, else the dialog itself.
        QPixmap shot = dialog.screen()->grabWindow(0, dialog.frameGeometry().x(), dialog.frameGeometry().y(),
                                                   dialog.frameGeometry().width(), dialog.frameGeometry().height());
        if (shot.isNull() || QGuiApplication::platformName() == "offscreen")
            shot = dialog.grab();
        app.exit(shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1);
    });
    return app.exec();
}
