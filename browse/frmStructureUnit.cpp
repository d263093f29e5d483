/*
 * Shows how one table or view is built, in a modal dialog of tabs. Execute drives it: it reads the
 * schema through the connection, creates the dialog, has Inizializza find the name and fill the
 * tabs, and waits until the user closes it. A related table is not opened from inside the dialog.
 * openRelated only notes its name in chosen_ and closes, and Execute hands that name to the
 * caller's function once the dialog is freed. The helpers at the top turn the schema's UTF-8
 * strings and flags into cell texts.
 */
#include "browse/frmStructureUnit.h"

#include "widgets/AppUtils.h"
#include "widgets/ElidedLabel.h"
#include "widgets/ItemViews.h"
#include "widgets/XPMenu.h"

#include <QApplication>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

using namespace DatabaseAccess::schema;

namespace {

// The length is passed along, so the text does not end at an embedded zero byte.
QString text(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A missing value gives an empty cell, the same as a value that is present but empty.
QString text(const std::optional<std::string> &s)
{
    return s ? text(*s) : QString();
}

// False leaves the cell blank, so in the lists a blank means no.
QString yes(bool b)
{
    return b ? QStringLiteral("Yes") : QString();
}

QString nameList(const std::vector<std::string> &names)
{
    QStringList list;
    for (const std::string &n : names)
        list << text(n);
    return list.join(", ");
}

// "Text (50)", "Decimal (18, 4)": the type with its size where one applies.
QString typeText(const FieldInfo &f)
{
    QString t = text(f.type);
    // Size wins over precision: size 50 gives "(50)" whatever the precision is. With size 0,
    // precision 18 and scale 4 give "(18, 4)", and with both 0 the type stands alone.
    if (f.size > 0)
        t += QString(" (%1)").arg(f.size);
    else if (f.precision > 0)
        t += QString(" (%1, %2)").arg(f.precision).arg(f.scale);
    return t;
}

// The box has no parent yet; the tab widget it is added to takes ownership. Read-only still lets
// the user select and copy the SQL.
QPlainTextEdit *sqlBox(const std::string &sql)
{
    auto *box = new QPlainTextEdit;
    box->setReadOnly(true);
    box->setPlainText(text(sql));
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return box;
}

} // namespace

TfrmStructure::TfrmStructure(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle("Structure");
    setObjectName("frmStructure");
    setModal(true);
    setWindowIcon(QApplication::windowIcon());
    setSizeGripEnabled(true);

    auto *box = new QGroupBox(this);
    auto *fileCaption = new QLabel("File:");
    lfile_ = new ElidedLabel;
    kind_ = new QLabel("Table:");
    lname_ = new ElidedLabel;
    auto *names = new QGridLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setHorizontalSpacing(6);
    names->setVerticalSpacing(2);
    names->addWidget(fileCaption, 0, 0);
    names->addWidget(lfile_, 0, 1);
    names->addWidget(kind_, 1, 0);
    names->addWidget(lname_, 1, 1);
    names->setColumnStretch(1, 1);

    tabs = new QTabWidget;
    tabs->setMinimumSize(200, 100);

    auto *close = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "&Close");
    QFont bold = close->font();
    bold.setBold(true);
    close->setFont(bold);
    close->setMinimumSize(std::max(75, close->sizeHint().width()), 25);
    // Enter closes the dialog. The open button gives up autoDefault below, or it would become the
    // default button whenever it had the focus.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    openButton = new QPushButton("&Open table");
    openButton->setMinimumSize(std::max(75, openButton->sizeHint().width()), 25);
    openButton->setAutoDefault(false);
    // Stays disabled until a relationship is selected; the connection made in Inizializza switches
    // it.
    openButton->setEnabled(false);
    openButton->setToolTip("Open the window of the other table of the chosen relationship");
    connect(openButton, &QPushButton::clicked, this, &TfrmStructure::openRelated);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(7);
    buttons->addStretch(1);
    buttons->addWidget(openButton);
    buttons->addWidget(close);

    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 10, 8, 8);
    boxLayout->setSpacing(6);
    boxLayout->addLayout(names);
    boxLayout->addWidget(tabs, 1);
    boxLayout->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(box);
    XPMenu::apply(this);
    // 620 x 420, or larger where the controls need it, as with a large font. It comes last because
    // the minimum size depends on the finished layout.
    resize(std::max(620, minimumSizeHint().width()), std::max(420, minimumSizeHint().height()));
}

// The list is returned without a parent, so the caller must put it into a layout or a tab, which
// then owns it. The delegate and the tooltip helper are created with the list as their argument.
QTreeWidget *TfrmStructure::newList(const QStringList &headers)
{
    auto *list = new QTreeWidget;
    list->setColumnCount(int(headers.size()));
    list->setHeaderLabels(headers);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setAlternatingRowColors(true);
    list->setItemDelegate(new GridLineDelegate(list));
    new CellToolTips(list);
    return list;
}

void TfrmStructure::Inizializza(const QString &fileName, const SchemaInfo &schema, const QString &name)
{
    name_ = name;
    lfile_->setFullText(fileName);
    lname_->setFullText(name);
    tabs->clear();
    // The schema holds its names as UTF-8, so the name is converted once and compared exactly,
    // upper and lower case included.
    const std::string wanted = name.toStdString();
    const TableInfo *table = nullptr;
    const ViewInfo *view = nullptr;
    for (const TableInfo &t : schema.tables)
        if (t.name == wanted)
            table = &t;
    for (const ViewInfo &v : schema.views)
        if (v.name == wanted)
            view = &v;
    // Thrown before any tab is built. Execute has not shown the dialog by then, and its unique_ptr
    // frees it as the exception passes.
    if (!table && !view)
        throw std::runtime_error("There is no table or view \"" + wanted + "\".");
    setWindowTitle("Structure of " + name);

    // If a table and a view both matched the name, the table would be shown.
    if (table) {
        kind_->setText("Table:");
        fields = newList({"Field name", "Type", "Required", "Zero length", "Auto", "Default value", "Format",
                          "Description"});
        // The last column does double duty: a field with an expression shows it after an equals
        // sign, as in "= [Price]*[Quantity]", and its description is then not shown.
        for (const FieldInfo &f : table->fields)
            new QTreeWidgetItem(fields, {text(f.name), typeText(f), yes(f.required), yes(f.allowZeroLength),
                                         yes(f.autoIncrement), text(f.defaultValue), text(f.format),
                                         f.expression ? "= " + text(f.expression) : text(f.description)});
        auto *fieldsPage = new QWidget;
        auto *fieldsLayout = new QVBoxLayout(fieldsPage);
        if (!table->error.empty()) {
            auto *error = new QLabel(text(table->error));
            // Without this QLabel guesses the format, and text from the database that looks like
            // HTML would be rendered as markup.
            error->setTextFormat(Qt::PlainText);
            error->setWordWrap(true);
            fieldsLayout->addWidget(error);
        }
        if (table->description) {
            auto *description = new QLabel(text(table->description));
            description->setTextFormat(Qt::PlainText);
            description->setWordWrap(true);
            fieldsLayout->addWidget(description);
        }
        fieldsLayout->addWidget(fields, 1);
        tabs->addTab(fieldsPage, "&Fields");

        auto *keysPage = new QWidget;
        auto *keysLayout = new QVBoxLayout(keysPage);
        primaryKey = new QLabel(table->primaryKey.empty() ? QString("Primary key: none")
                                                          : "Primary key: " + nameList(table->primaryKey));
        primaryKey->setTextFormat(Qt::PlainText);
        primaryKey->setWordWrap(true);
        keysLayout->addWidget(primaryKey);
        indexes = newList({"Index", "Fields", "Primary", "Unique", "Ignore nulls"});
        // One row per index, its columns in index order: a descending Date followed by Id reads
        // "Date (descending), Id".
        for (const IndexInfo &i : table->indexes) {
            QStringList cols;
            for (const IndexColumn &c : i.columns)
                cols << text(c.name) + (c.descending ? " (descending)" : "");
            new QTreeWidgetItem(indexes, {text(i.name), cols.join(", "), yes(i.primary), yes(i.unique), yes(i.ignoreNulls)});
        }
        keysLayout->addWidget(indexes, 1);
        tabs->addTab(keysPage, "&Keys and indexes");

        relationships = newList({"Relationship", "Table", "Fields", "Refers to", "Fields", "Enforced", "On update",
                                 "On delete"});
        for (const RelationshipInfo &r : table->relationships) {
            // Cascade takes precedence over Set null if both flags are set; blank means neither
            // is.
            const QString onDelete = r.cascadeDeletes ? "Cascade" : r.cascadeNull ? "Set null" : QString();
            // The row also carries the name openRelated needs. For a relationship from Orders to
            // Customers, the window of Orders stores Customers and the window of Customers stores
            // Orders. A table related to itself stores its own name.
            auto *item = new QTreeWidgetItem(relationships,
                                             {text(r.name), text(r.table), nameList(r.columns), text(r.referencedTable),
                                              nameList(r.referencedColumns), yes(r.enforced),
                                              r.cascadeUpdates ? "Cascade" : QString(), onDelete});
            // The other table: the one the window is not about.
            item->setData(0, Qt::UserRole, r.table == wanted ? text(r.referencedTable) : text(r.table));
        }
        // Asks for the current selection each time, so the button is disabled again when the row
        // is deselected.
        connect(relationships, &QTreeWidget::itemSelectionChanged, this,
                [this] { openButton->setEnabled(!relationships->selectedItems().isEmpty()); });
        connect(relationships, &QTreeWidget::itemDoubleClicked, this, [this] { openRelated(); });
        tabs->addTab(relationships, "&Relationships");
    } else {
        kind_->setText("View:");
        fields = newList({"Field name", "Type"});
        for (const auto &[field, type] : view->fields)
            new QTreeWidgetItem(fields, {text(field), text(type)});
        // A view has no indexes or relationships tab, so those pointers are not set on this path;
        // openRelated allows for that.
        tabs->addTab(fields, "&Fields");
        tabs->addTab(sqlBox(view->accessSql), "&Access SQL");
        tabs->addTab(sqlBox(view->engineSql), "SQL &run");
    }
    // Only a table has a relationships list for the button to act on.
    openButton->setVisible(table != nullptr);

    // This tab concerns the whole database, so it appears for tables and views alike, but only if
    // some query was left out.
    if (!schema.leftOut.empty()) {
        leftOut = newList({"Query", "Why it is not listed"});
        for (const DatabaseAccess::TLeftOutQuery &q : schema.leftOut)
            new QTreeWidgetItem(leftOut, {text(q.Name), text(q.Reason)});
        tabs->addTab(leftOut, "Queries &left out");
    }
    // Must follow the filling and the adding of the tabs: widths are measured from the rows, and
    // findChildren reaches only lists that already have a place in the dialog.
    for (QTreeWidget *list : findChildren<QTreeWidget *>())
        for (int c = 0; c < list->columnCount(); ++c)
            list->resizeColumnToContents(c);
}

void TfrmStructure::openRelated()
{
    // Reached by the button and by a double click. Without a list or a selected row nothing
    // happens and the dialog stays open.
    const QList<QTreeWidgetItem *> selected = relationships ? relationships->selectedItems() : QList<QTreeWidgetItem *>();
    if (selected.isEmpty())
        return;
    // Closing with "Close" also ends in accept, so the dialog's result cannot tell the two apart;
    // a non-empty chosen_ does.
    chosen_ = selected.front()->data(0, Qt::UserRole).toString();
    accept();
}

void TfrmStructure::Execute(QWidget *owner, DatabaseAccess::TADOConnection &connection, const QString &fileName,
                            const QString &name, const std::function<void(const QString &)> &openTable)
{
    // Read before the dialog is created, so if reading throws, no dialog appears.
    const SchemaInfo schema = ReadSchema(connection);
    // Owned here, so that it is freed however filling or showing ends.
    std::unique_ptr<TfrmStructure> dialog(new TfrmStructure(owner));
    dialog->Inizializza(fileName, schema, name);
    dialog->exec();
    // Copied out because the next line destroys the dialog that holds it. The dialog is gone
    // before openTable runs, so the other table's window does not open beneath a modal dialog. An
    // empty openTable is skipped, since calling one would throw.
    const QString chosen = dialog->chosenTable();
    dialog.reset();
    if (!chosen.isEmpty() && openTable)
        openTable(chosen);
}
