// The structure window: how the table or view of a table window is built - its fields with their
// Access types and properties, its primary key and indexes, the relationships it takes part in
// (each a way to the other table's window), or a view's SQL as Access keeps it and as the engine
// runs it - and the saved queries that are not views, with why. A modal dialog like the record
// dialog; every name is shown as plain text.
#pragma once

#include "db/DatabaseAccess.h"
#include "db/JetSchema.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class ElidedLabel;

class TfrmStructure : public QDialog {
    Q_OBJECT
public:
    explicit TfrmStructure(QWidget *parent = nullptr);

    // Fills the window for the table or view named in schema (a table when table is set).
    void Inizializza(const QString &fileName, const DatabaseAccess::schema::SchemaInfo &schema, const QString &name);

    // The other table of the relationship chosen when the window was closed with "Open table";
    // empty otherwise.
    QString chosenTable() const { return chosen_; }

    // Reads the structure through connection and shows the window for name, modally. When the
    // user opens a related table, openTable is called with its name once the window is closed.
    static void Execute(QWidget *owner, DatabaseAccess::TADOConnection &connection, const QString &fileName,
                        const QString &name, const std::function<void(const QString &)> &openTable);

    QTabWidget *tabs = nullptr;
    QTreeWidget *fields = nullptr;
    QTreeWidget *indexes = nullptr;
    QTreeWidget *relationships = nullptr;
    QTreeWidget *leftOut = nullptr;
    QLabel *primaryKey = nullptr;
    QPushButton *openButton = nullptr;

private:
    QTreeWidget *newList(const QStringList &headers);
    void openRelated();

    ElidedLabel *lfile_ = nullptr;
    ElidedLabel *lname_ = nullptr;
    QLabel *kind_ = nullptr;
    QString name_;
    QString chosen_;
};
