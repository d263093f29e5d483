// The folder question of the exports: a folder dialog in which the user may also type the name
// of a folder that does not exist yet; the dialog then asks whether to create it, and creates it
// before it returns. (The toolkit's own dialog refuses such a name.)
#pragma once

#include <QFileDialog>

class FolderDialog : public QFileDialog {
    Q_OBJECT
public:
    FolderDialog(QWidget *parent, const QString &caption, const QString &start);

    // Shows the dialog; the chosen folder, or empty when the user cancels.
    static QString getFolder(QWidget *parent, const QString &caption, const QString &start);

    // The question asked before a folder is created, and the error when it cannot be.
    static QString CreateQuestion(const QString &path);
    static QString CannotCreateText(const QString &path);

public slots:
    void accept() override;
};
