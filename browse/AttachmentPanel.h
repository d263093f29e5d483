// The record dialog's part for an attachment field (ACE): the field's files, each opened with the
// desktop's default application, saved under a name the user picks, and, for a picture (PNG,
// JPEG, GIF, BMP), previewed. Like the dialog it knows nothing of the database: its caller hands
// it a function that reads a field's files when they are first shown.
#pragma once

#include "db/DatabaseAccess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>

class QLabel;
class QListWidget;
class QPushButton;

struct TAttachedFile {
    QString name;
    QByteArray data;
};

// The files of an attachment field of the row the query stands on; throws EDatabaseError when
// it stands on none (the record it was to find again is gone).
QList<TAttachedFile> AttachedFilesOf(DatabaseAccess::TADOQuery &query, int field);

class TAttachmentPanel : public QWidget {
    Q_OBJECT
public:
    // The files of the record's field with this index; throws (a std::exception with a message)
    // when they cannot be read.
    using FilesOf = std::function<QList<TAttachedFile>(int field)>;

    explicit TAttachmentPanel(FilesOf filesOf, QWidget *parent = nullptr);

    // Shows the files of the field (read once, then kept), or none for -1 (a field that holds no
    // attachments).
    void showField(int field, const QString &fieldName);

    // The names of the record's attachment fields, which the part names while none is selected.
    void setFieldNames(const QStringList &names);

    QLabel *caption = nullptr;  // "Files of <field>:", or why there are none to show
    QListWidget *files = nullptr;
    QLabel *preview = nullptr;
    QPushButton *openButton = nullptr;
    QPushButton *saveButton = nullptr;

    // Where an opened file is written: a folder of this process's own (mode 0700), removed when
    // the program ends; each file in a folder of its own there, under its own name.
    static QString privateFolder();

public slots:
    void openClick();
    void saveClick();

private:
    const TAttachedFile *current() const;
    void showCurrent();

    FilesOf filesOf_;
    std::map<int, QList<TAttachedFile>> read_;
    int field_ = -1;
    QStringList fieldNames_;
};
