// The password dialog, shown when the first attempt to open a database fails.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmPassword : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPassword(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLabel *lblfile = nullptr;
    QLineEdit *txtpass = nullptr;
    QPushButton *Button1 = nullptr;

    // Shows the dialog for the file (its name without folder) centred on owner. password gets the
    // typed text when "Open .." is pressed and is emptied when the dialog is closed any other way.
    static void Execute(QWidget *owner, const QString &fileName, QString &password);

public slots:
    void Button1Click();

private:
    QString typed_;
    bool confirmed_ = false;
};
