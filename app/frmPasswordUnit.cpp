/*
 * Asks for a database password in a modal dialog. Execute builds a dialog for the one call and
 * waits in exec() until it closes. Button1Click runs inside that wait and leaves its result in
 * typed_ and confirmed_, which Execute reads afterwards.
 */
#include "app/frmPasswordUnit.h"

#include "widgets/XPMenu.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

TfrmPassword::TfrmPassword(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle("Insert password");
    setObjectName("frmPassword");

    Label1 = new QLabel("Insert the password to open the database:");
    lblfile = new QLabel("File: ");
    // The file's name is shown as the text it is.
    lblfile->setTextFormat(Qt::PlainText);
    txtpass = new QLineEdit;
    txtpass->setEchoMode(QLineEdit::Password);
    // Each typed character shows as "*".
    txtpass->setStyleSheet("lineedit-password-character: 42;");
    Button1 = new QPushButton("Open ..");
    // As the default button it is also pressed by Enter in the password field.
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TfrmPassword::Button1Click);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(lblfile);
    layout->addWidget(txtpass);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(320);
    XPMenu::apply(this);
}

void TfrmPassword::Button1Click()
{
    typed_ = txtpass->text();
    confirmed_ = true;
    accept();
}

void TfrmPassword::Execute(QWidget *owner, const QString &fileName, QString &password)
{
    std::unique_ptr<TfrmPassword> dialog(new TfrmPassword(owner));
    dialog->lblfile->setText("File: " + fileName);
    // The file name may have widened the label, so the size is settled before rect() is used for
    // centring.
    dialog->adjustSize();
    if (owner)
        dialog->move(owner->frameGeometry().center() - dialog->rect().center());
    dialog->exec();
    // An empty entry confirmed with the button also comes back empty, so isEmpty() cannot tell it
    // from a cancelled dialog.
    password = dialog->confirmed_ ? dialog->typed_ : QString();
    // The typed text lives no longer than it must.
    dialog->txtpass->clear();
    dialog->typed_.fill(QChar(0));
}
