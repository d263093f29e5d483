// The record information dialog: one record's fields and values, and a copy of one value to the
// clipboard. It knows nothing of the database: its caller hands it everything it shows.
#pragma once

#include "browse/AttachmentPanel.h"
#include "widgets/ElidedLabel.h"

#include <QDialog>
#include <QItemSelection>
#include <QStringList>

class QGroupBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

class TfrmInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInfo(QWidget *parent = nullptr);

    // The value of the row whose selection changed last; what the copy button copies.
    QString SelectedValue;

    // The dialog opens at this size, and may be made larger (or smaller, down to what its
    // controls need) to read long values.
    static constexpr int kWidth = 395;
    static constexpr int kHeight = 275;
    // What a window manager's frame and title bar may add to the dialog's height.
    static constexpr int kFrameAllowance = 48;

    QLabel *Label1 = nullptr;
    ElidedLabel *lfile = nullptr;
    QLabel *Label2 = nullptr;
    ElidedLabel *lbltab = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *lbltot = nullptr;
    QTreeWidget *lista = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *BitBtn1 = nullptr;

    // Fills the dialog; the lists are paired by position and only copied. Throws
    // std::out_of_range "List index out of bounds (<index>)" when there are fewer values than
    // field names, before the dialog is shown.
    void Inizializza(const QString &fileName, const QString &tableName, const QStringList &fieldNames,
                     const QStringList &values);

    // The record's attachment fields (ACE; their indexes in the field list) and how to read
    // their files: a part below the list then offers the files of the attachment field selected.
    // After Inizializza.
    void SetAttachments(const QList<int> &fields, TAttachmentPanel::FilesOf filesOf);
    TAttachmentPanel *attachments = nullptr;

    // Creates the dialog, fills it, shows it modally and frees it, also when filling fails.
    static void Execute(QWidget *owner, const QString &fileName, const QString &tableName,
                        const QStringList &fieldNames, const QStringList &values,
                        const QList<int> &attachmentFields = {}, TAttachmentPanel::FilesOf filesOf = {});

public slots:
    void Button1Click();
    void BitBtn1Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void listaSelectItem(QTreeWidgetItem *item);
    QList<int> attachmentFields_;
    QVBoxLayout *boxLayout_ = nullptr;
    void onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
};
