// Answers modal dialogs in widget tests: while an answerer lives, every modal dialog that is shown
// is handed to its function (which fills it in and closes it), and the texts of message boxes are
// recorded.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

class ModalAnswer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(QWidget *dialog)>;

    explicit ModalAnswer(Handler handler);
    ~ModalAnswer() override;

    // Texts of the message boxes answered so far, and their window titles.
    QStringList messages;
    QStringList titles;
    int answered = 0;

    // Handlers for the common cases.
    static Handler pressOk();
    static Handler pressButton(int standardButton); // QMessageBox::Yes, No, ...

private:
    void poll();

    Handler handler_;
    QTimer timer_;
    QPointer<QWidget> last_;
};
