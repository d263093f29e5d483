#include "widgets/FolderDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QFileInfo>
#include <QMessageBox>

FolderDialog::FolderDialog(QWidget *parent, const QString &caption, const QString &start)
    : QFileDialog(parent, caption, start)
{
    setObjectName("seldir");
    setFileMode(QFileDialog::Directory);
    // The toolkit's own dialog on every desktop: a desktop's native one would not let this one
    // ask before it creates the folder.
    setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    // The toolkit disables its "Choose" button while the typed folder does not exist; a folder
    // this dialog offers to create can be chosen with the mouse too. Queued, so that it comes
    // after the toolkit's own update of the button.
    auto *name = findChild<QLineEdit *>("fileNameEdit");
    auto *buttons = findChild<QDialogButtonBox *>("buttonBox");
    if (name && buttons)
        connect(name, &QLineEdit::textChanged, this, [name, buttons] {
            if (QPushButton *choose = buttons->button(QDialogButtonBox::Open))
                if (!name->text().trimmed().isEmpty())
                    choose->setEnabled(true);
        }, Qt::QueuedConnection);
}

QString FolderDialog::getFolder(QWidget *parent, const QString &caption, const QString &start)
{
    FolderDialog dialog(parent, caption, start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString FolderDialog::CreateQuestion(const QString &path)
{
    return "The folder \"" + QDir::toNativeSeparators(path) + "\" does not exist. Do you want to create it?";
}

QString FolderDialog::CannotCreateText(const QString &path)
{
    return "The folder \"" + QDir::toNativeSeparators(path) + "\" cannot be created.";
}

void FolderDialog::accept()
{
    const QStringList files = selectedFiles();
    const QString path = files.isEmpty() ? QString() : files.first();
    if (!path.isEmpty() && !QFileInfo::exists(path)) {
        QMessageBox question(QMessageBox::Question, windowTitle(), CreateQuestion(path),
                             QMessageBox::Yes | QMessageBox::No, this);
        question.setTextFormat(Qt::PlainText);
        question.setDefaultButton(QMessageBox::Yes);
        if (question.exec() != QMessageBox::Yes)
            return; // the dialog stays open for another name
        if (!QDir().mkpath(path)) {
            QMessageBox error(QMessageBox::Critical, windowTitle(), CannotCreateText(path), QMessageBox::Ok, this);
            error.setTextFormat(Qt::PlainText);
            error.exec();
            return;
        }
    }
    QFileDialog::accept();
}
