#include "browse/AttachmentPanel.h"

#include "widgets/AppUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <exception>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

QList<TAttachedFile> AttachedFilesOf(DatabaseAccess::TADOQuery &query, int field)
{
    if (query.AtEnd())
        throw DatabaseAccess::EDatabaseError("The record is not found again.");
    QList<TAttachedFile> files;
    for (const DatabaseAccess::TAttachment &a : query.FieldAttachments(field))
        files.append({QString::fromStdString(a.FileName), QByteArray::fromStdString(a.Data)});
    return files;
}

namespace {

constexpr int kPreviewWidth = 160, kPreviewHeight = 120;

// The picture formats previewed, known by their first bytes (a file's name may say otherwise).
const char *pictureFormat(const QByteArray &data)
{
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return "PNG";
    if (data.startsWith("\xff\xd8\xff"))
        return "JPEG";
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return "GIF";
    if (data.startsWith("BM"))
        return "BMP";
    return nullptr;
}

// The attachment's name as a plain file name: Access allows no folders in it, but a damaged file
// may hold anything.
QString plainName(const QString &name)
{
    const QString plain = QFileInfo(name).fileName();
    return plain.isEmpty() || plain == "." || plain == ".." ? QStringLiteral("attachment") : plain;
}

// The end of a session (SIGHUP, SIGTERM) or Ctrl+C in the terminal the program was started from
// ends it through its event loops, as closing it does, so that the folder of opened files is
// removed then too. A second such signal ends it at once, as it would have without this.
int endPipe[2] = {-1, -1};
volatile std::sig_atomic_t endSignalled = 0;

void onEndSignal(int signal)
{
    if (endSignalled) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    endSignalled = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(endPipe[1], &byte, 1);
}

void endOnSignals()
{
    if (!QCoreApplication::instance() || ::pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(endPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte;
        while (::read(endPipe[0], &byte, 1) > 0) {
        }
        // exit, not quit: every event loop ends, a modal dialog's too, and no window is asked.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGHUP, SIGTERM, SIGINT})
        sigaction(signal, &action, nullptr);
}

} // namespace

TAttachmentPanel::TAttachmentPanel(FilesOf filesOf, QWidget *parent) : QWidget(parent), filesOf_(std::move(filesOf))
{
    setObjectName("attachments");
    caption = new QLabel;
    caption->setWordWrap(true);
    files = new QListWidget;
    files->setSelectionMode(QAbstractItemView::SingleSelection);
    preview = new QLabel;
    preview->setFixedSize(kPreviewWidth, kPreviewHeight);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    openButton = new QPushButton("&Open");
    saveButton = new QPushButton("&Save as ...");
    for (QPushButton *b : {openButton, saveButton})
        b->setAutoDefault(false);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(caption, 0, 0, 1, 2);
    grid->addWidget(files, 1, 0);
    grid->addWidget(preview, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(openButton);
    buttons->addWidget(saveButton);
    grid->addLayout(buttons, 2, 0, 1, 2);
    files->setFixedHeight(kPreviewHeight);

    connect(files, &QListWidget::currentRowChanged, this, [this] { showCurrent(); });
    connect(files, &QListWidget::itemActivated, this, [this] { AppUtils::Guarded([&] { openClick(); }); });
    connect(openButton, &QPushButton::clicked, this, [this] { AppUtils::Guarded([&] { openClick(); }); });
    connect(saveButton, &QPushButton::clicked, this, [this] { AppUtils::Guarded([&] { saveClick(); }); });
    showField(-1, QString());
}

QString TAttachmentPanel::privateFolder()
{
    // QTemporaryDir makes its folder readable by this user alone and removes it, with what was
    // written into it, when it is destroyed: at the program's end.
    static QTemporaryDir folder(QDir::tempPath() + "/lumetra-XXXXXX");
    static const bool signalsHandled = (endOnSignals(), true);
    (void)signalsHandled;
    return folder.isValid() ? folder.path() : QString();
}

void TAttachmentPanel::showField(int field, const QString &fieldName)
{
    field_ = field;
    files->clear();
    if (field < 0) {
        caption->setText(fieldNames_.size() == 1
                             ? "Select " + fieldNames_.front() + " to see its files."
                             : fieldNames_.isEmpty() ? QStringLiteral("Select an attachment field to see its files.")
                                                     : "Select an attachment field (" + fieldNames_.join(", ") +
                                                           ") to see its files.");
        showCurrent();
        return;
    }
    auto it = read_.find(field);
    if (it == read_.end()) {
        try {
            it = read_.emplace(field, filesOf_ ? filesOf_(field) : QList<TAttachedFile>()).first;
        } catch (const std::exception &e) {
            caption->setText("The files of " + fieldName + " cannot be read: " + QString::fromStdString(e.what()));
            showCurrent();
            return;
        }
    }
    caption->setText(it->second.isEmpty() ? fieldName + " holds no files." : "Files of " + fieldName + ":");
    for (const TAttachedFile &f : it->second) {
        auto *item = new QListWidgetItem(f.name, files);
        item->setToolTip(f.name + " (" + QString::number(f.data.size()) + " bytes)");
    }
    if (files->count() > 0)
        files->setCurrentRow(0);
    showCurrent();
}

void TAttachmentPanel::setFieldNames(const QStringList &names)
{
    fieldNames_ = names;
    if (field_ < 0)
        showField(-1, QString());
}

const TAttachedFile *TAttachmentPanel::current() const
{
    const auto it = read_.find(field_);
    const int row = files->currentRow();
    if (field_ < 0 || it == read_.end() || row < 0 || row >= it->second.size())
        return nullptr;
    return &it->second[row];
}

void TAttachmentPanel::showCurrent()
{
    const TAttachedFile *file = current();
    openButton->setEnabled(file);
    saveButton->setEnabled(file);
    preview->clear();
    if (!file)
        return;
    QImage image;
    if (const char *format = pictureFormat(file->data); format && image.loadFromData(file->data, format)) {
        QPixmap pixmap = QPixmap::fromImage(image);
        if (pixmap.width() > kPreviewWidth || pixmap.height() > kPreviewHeight) {
            // Scaled to the screen's pixels, so that it is sharp at any scale.
            const qreal ratio = preview->devicePixelRatioF();
            pixmap = pixmap.scaled(QSize(qRound(kPreviewWidth * ratio), qRound(kPreviewHeight * ratio)),
                                   Qt::KeepAspectRatio, Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(ratio);
        }
        preview->setPixmap(pixmap);
    } else {
        preview->setText("(no preview)");
    }
}

void TAttachmentPanel::openClick()
{
    const TAttachedFile *file = current();
    if (!file)
        return;
    // A folder of its own for each file opened: two attachments of one name never meet, and a
    // file an application still has open is never written over.
    const QString base = privateFolder();
    if (base.isEmpty()) {
        QMessageBox::critical(this, AppUtils::ApplicationTitle,
                              "Cannot write " + file->name + " for opening: no temporary folder can be made.");
        return;
    }
    QTemporaryDir own(base + "/XXXXXX");
    own.setAutoRemove(false);
    QFile out(own.isValid() ? own.filePath(plainName(file->name)) : QString());
    if (!own.isValid() || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        out.write(file->data) != file->data.size() || !out.flush()) {
        QMessageBox::critical(this, AppUtils::ApplicationTitle, "Cannot write " + file->name + " for opening: " +
                                                                    (own.isValid() ? out.errorString() : own.errorString()));
        return;
    }
    const QString path = out.fileName();
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.close();
    AppUtils::ShellOpen(path);
}

void TAttachmentPanel::saveClick()
{
    const TAttachedFile *file = current();
    if (!file)
        return;
    const TAttachedFile copy = *file; // the dialog below lets events through
    const QString path = QFileDialog::getSaveFileName(this, "Save attachment", QDir::home().filePath(plainName(copy.name)));
    if (path.isEmpty())
        return;
    // Written under a temporary name and renamed into place: a failed write leaves an existing
    // file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(copy.data) != copy.data.size() || !out.commit())
        QMessageBox::critical(this, AppUtils::ApplicationTitle, "Cannot save " + path + ": " + out.errorString());
}
