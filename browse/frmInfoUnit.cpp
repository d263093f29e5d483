#include "browse/frmInfoUnit.h"

#include "widgets/XPMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

TfrmInfo::TfrmInfo(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle("Record informations");
    setObjectName("frmInfo");
    setModal(true);

    auto *box = new QGroupBox(this);
    box->setFixedSize(385, 265);
    auto place = [box](QWidget *w, int x, int y) {
        w->setParent(box);
        w->move(x, y);
    };
    Label1 = new QLabel("File:");
    lfile = new QLabel;
    Label2 = new QLabel("Table:");
    lbltab = new QLabel;
    Label3 = new QLabel("Values:");
    lbltot = new QLabel("( 0 )");
    place(Label1, 8, 16);
    place(lfile, 32, 16);
    place(Label2, 8, 32);
    place(lbltab, 48, 32);
    place(Label3, 8, 56);
    place(lbltot, 48, 56);
    for (QLabel *label : {Label1, lfile, Label2, lbltab, Label3, lbltot})
        label->adjustSize();
    // The file and table labels run to the box's edge, eliding long paths.
    lfile->setFixedWidth(385 - 32 - 8);
    lbltab->setFixedWidth(385 - 48 - 8);
    lfile->setTextInteractionFlags(Qt::TextSelectableByMouse);

    lista = new QTreeWidget;
    place(lista, 8, 72);
    lista->setFixedSize(369, 153);
    lista->setColumnCount(2);
    lista->setHeaderLabels({"Field name:", "Value"});
    lista->setRootIsDecorated(false);
    lista->setUniformRowHeights(true);
    lista->setSelectionMode(QAbstractItemView::SingleSelection);
    lista->setSelectionBehavior(QAbstractItemView::SelectRows);
    lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lista->setAlternatingRowColors(true);
    lista->header()->resizeSection(0, 130);
    lista->header()->setStretchLastSection(true);
    connect(lista->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmInfo::onSelectionChanged);
    lista->viewport()->installEventFilter(this);

    Button1 = new QPushButton("Copy field to clipboard ...");
    place(Button1, 160, 232);
    Button1->setFixedSize(129, 25);
    Button1->setEnabled(false);
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TfrmInfo::Button1Click);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "&Close");
    place(BitBtn1, 296, 232);
    BitBtn1->setFixedSize(75, 25);
    QFont bold = BitBtn1->font();
    bold.setBold(true);
    BitBtn1->setFont(bold);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmInfo::BitBtn1Click);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(box);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setTabOrder(lista, Button1);
    setTabOrder(Button1, BitBtn1);
    XPMenu::apply(this);
}

void TfrmInfo::Inizializza(const QString &fileName, const QString &tableName, const QStringList &fieldNames,
                           const QStringList &values)
{
    lfile->setText(fileName);
    lfile->setToolTip(fileName);
    lbltab->setText(tableName);
    lista->clear();
    for (int i = 0; i < fieldNames.size(); ++i) {
        if (i >= values.size())
            throw std::out_of_range(QString("List index out of bounds (%1)").arg(i).toStdString());
        auto *item = new QTreeWidgetItem(lista, {fieldNames[i], values[i]});
        item->setToolTip(1, values[i]);
    }
    lbltot->setText("( " + QString::number(lista->topLevelItemCount()) + " )");
    lbltot->adjustSize();
}

void TfrmInfo::SetAttachments(const QList<int> &fields, TAttachmentPanel::FilesOf filesOf)
{
    attachmentFields_ = fields;
    if (fields.isEmpty() || attachments)
        return;
    attachments = new TAttachmentPanel(std::move(filesOf), this);
    attachments->setFixedWidth(385);
    layout()->addWidget(attachments);
    setTabOrder(lista, attachments->files);
    setTabOrder(attachments->files, attachments->openButton);
    setTabOrder(attachments->openButton, attachments->saveButton);
    setTabOrder(attachments->saveButton, Button1);
}

void TfrmInfo::Execute(QWidget *owner, const QString &fileName, const QString &tableName,
                       const QStringList &fieldNames, const QStringList &values, const QList<int> &attachmentFields,
                       TAttachmentPanel::FilesOf filesOf)
{
    // Owned here, not by the owner window, so that it is freed however filling or showing ends.
    std::unique_ptr<TfrmInfo> dialog(new TfrmInfo(owner));
    dialog->Inizializza(fileName, tableName, fieldNames, values);
    dialog->SetAttachments(attachmentFields, std::move(filesOf));
    dialog->exec();
}

void TfrmInfo::onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    // The row that lost the selection is handled before the one that gained it, so the value
    // ends as that of the newly selected row.
    for (const QModelIndex &index : deselected.indexes())
        if (index.column() == 0)
            listaSelectItem(lista->topLevelItem(index.row()));
    for (const QModelIndex &index : selected.indexes())
        if (index.column() == 0)
            listaSelectItem(lista->topLevelItem(index.row()));
}

void TfrmInfo::listaSelectItem(QTreeWidgetItem *item)
{
    if (!item)
        return;
    SelectedValue = item->text(1);
    Button1->setEnabled(true);
    if (attachments && item->isSelected()) {
        const int field = lista->indexOfTopLevelItem(item);
        attachments->showField(attachmentFields_.contains(field) ? field : -1, item->text(0));
    }
}

bool TfrmInfo::eventFilter(QObject *watched, QEvent *event)
{
    // A click below the rows clears the selection, as the desktop's report lists do.
    if (watched == lista->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        if (!lista->indexAt(pos).isValid())
            lista->clearSelection();
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmInfo::Button1Click()
{
    QApplication::clipboard()->setText(SelectedValue);
}

void TfrmInfo::BitBtn1Click()
{
    accept();
}
