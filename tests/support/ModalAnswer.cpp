/*
 * Looks for an active modal widget on a short timer and passes each new one to the handler, which
 * has to close it. A timer is needed because a dialog's exec() holds the calling test in a nested
 * event loop, where timers still fire.
 */
#include "tests/support/ModalAnswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>

ModalAnswer::ModalAnswer(Handler handler)
    : handler_(std::move(handler))
{
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswer::poll);
    timer_.start();
}

ModalAnswer::~ModalAnswer() = default;

void ModalAnswer::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == last_ || !modal->isVisible())
        return;
    // Set before the handler runs: if the handler spins an event loop, the next poll() must not
    // answer the same dialog again.
    last_ = modal;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        messages << box->text();
        titles << box->windowTitle();
    }
    ++answered;
    handler_(modal);
}

ModalAnswer::Handler ModalAnswer::pressOk()
{
    return [](QWidget *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            if (QAbstractButton *ok = box->button(QMessageBox::Ok)) {
                ok->click();
                return;
            }
        }
        // A dialog without the wanted button is rejected, so the test does not hang in it.
        if (auto *d = qobject_cast<QDialog *>(dialog))
            d->reject();
    };
}

ModalAnswer::Handler ModalAnswer::pressButton(int standardButton)
{
    return [standardButton](QWidget *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog))
            if (QAbstractButton *button = box->button(QMessageBox::StandardButton(standardButton))) {
                button->click();
                return;
            }
        if (auto *d = qobject_cast<QDialog *>(dialog))
            d->reject();
    };
}
