// The application object: the default error box for errors that leave an event handler.
#pragma once

#include <QApplication>

class LumetraApplication : public QApplication {
public:
    LumetraApplication(int &argc, char **argv);

    // An exception escaping an event handler is shown in the default error box and the event
    // counts as handled; the program carries on.
    bool notify(QObject *receiver, QEvent *event) override;
};
