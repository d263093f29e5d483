#include "browse/frmInfoUnit.h"

#include "widgets/ElidedLabel.h"
#include "widgets/ItemViews.h"
#include "widgets/XPMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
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
    // The program's icon, not that of the window it was opened from.
    setWindowIcon(QApplication::windowIcon());
    setSizeGripEnabled(true);

    auto *box = new QGroupBox(this);
    Label1 = new QLabel("File:");
    lfile = new ElidedLabel;
    Label2 = new QLabel("Table:");
    lbltab = new ElidedLabel;
    Label3 = new QLabel("Values:");
    lbltot = new QLabel("( 0 )");
    lbltot->setTextFormat(Qt::PlainText);
    // The captions in a column as wide as the widest of them, the texts beside it: both show
    // whole at any font size.
    auto *names = new QGridLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setHorizontalSpacing(6);
    names->setVerticalSpacing(2);
    names->addWidget(Label1, 0, 0);
    names->addWidget(lfile, 0, 1);
    names->addWidget(Label2, 1, 0);
    names->addWidget(lbltab, 1, 1);
    names->setRowMinimumHeight(2, 6);
    names->addWidget(Label3, 3, 0);
    names->addWidget(lbltot, 3, 1);
    names->setColumnStretch(1, 1);

    lista = new QTreeWidget;
    lista->setColumnCount(2);
    lista->setHeaderLabels({"Field name:", "Value"});
    lista->setRootIsDecorated(false);
    lista->setUniformRowHeights(true);
    lista->setSelectionMode(QAbstractItemView::SingleSelection);
    lista->setSelectionBehavior(QAbstractItemView::SelectRows);
    lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lista->setAlternatingRowColors(true);
    lista->setItemDelegate(new GridLineDelegate(lista));
    lista->setMinimumSize(120, 60);
    lista->header()->resizeSection(0, 130);
    lista->header()->setStretchLastSection(true);
    new CellToolTips(lista);
    connect(lista->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmInfo::onSelectionChanged);
    lista->viewport()->installEventFilter(this);

    Button1 = new QPushButton("Copy field to clipboard ...");
    // 129 x 25, or as wide as its text needs.
    Button1->setMinimumSize(std::max(129, Button1->sizeHint().width()), 25);
    Button1->setEnabled(false);
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TfrmInfo::Button1Click);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "&Close");
    QFont bold = BitBtn1->font();
    bold.setBold(true);
    BitBtn1->setFont(bold);
    BitBtn1->setMinimumSize(std::max(75, BitBtn1->sizeHint().width()), 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmInfo::BitBtn1Click);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(7);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(BitBtn1);

    boxLayout_ = new QVBoxLayout(box);
    auto *boxLayout = boxLayout_;
    boxLayout->setContentsMargins(8, 10, 8, 8);
    boxLayout->setSpacing(6);
    boxLayout->addLayout(names);
    boxLayout->addWidget(lista, 1);
    boxLayout->addLayout(buttons);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(box);
    setTabOrder(lista, Button1);
    setTabOrder(Button1, BitBtn1);
    XPMenu::apply(this);
    resize(std::max(kWidth, minimumSizeHint().width()), std::max(kHeight, minimumSizeHint().height()));
}

void TfrmInfo::Inizializza(const QString &fileName, const QString &tableName, const QStringList &fieldNames,
                           const QStringList &values)
{
    lfile->setFullText(fileName);
    lbltab->setFullText(tableName);
    lista->clear();
    for (int i = 0; i < fieldNames.size(); ++i) {
        if (i >= values.size())
            throw std::out_of_range(QString("List index out of bounds (%1)").arg(i).toStdString());
        new QTreeWidgetItem(lista, {fieldNames[i], values[i]});
    }
    lbltot->setText("( " + QString::number(lista->topLevelItemCount()) + " )");
}

void TfrmInfo::SetAttachments(const QList<int> &fields, TAttachmentPanel::FilesOf filesOf)
{
    attachmentFields_ = fields;
    if (fields.isEmpty() || attachments)
        return;
    // Between the list and the buttons, as wide as the list; the dialog grows by the part's
    // height, so that the list keeps the rows it showed.
    attachments = new TAttachmentPanel(std::move(filesOf));
    QStringList names;
    for (int field : fields)
        if (QTreeWidgetItem *item = lista->topLevelItem(field))
            names << item->text(0);
    attachments->setFieldNames(names);
    boxLayout_->insertWidget(boxLayout_->indexOf(lista) + 1, attachments);
    // The list may give up more rows for the part (a header and a row stay), so that the whole
    // dialog fits a small screen.
    lista->setMinimumHeight(40);
    setTabOrder(lista, attachments->files);
    setTabOrder(attachments->files, attachments->openButton);
    setTabOrder(attachments->openButton, attachments->saveButton);
    setTabOrder(attachments->saveButton, Button1);
    int grown = height() + attachments->sizeHint().height() + boxLayout_->spacing();
    // On a small screen (or a large scale) the list gives up rows instead: the dialog with its
    // title bar stays on the screen.
    if (const QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen())
        grown = std::min(grown, screen->availableGeometry().height() - kFrameAllowance);
    resize(std::max(width(), minimumSizeHint().width()), std::max(grown, minimumSizeHint().height()));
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
