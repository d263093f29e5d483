// The main window's export commands (tb4Click: HTML, tb5Click: CSV) around the window-free
// exports of HtmlExport and CsvExport.
#pragma once

#include "export/ExportFiles.h"

#include <QString>

#include <functional>

class QWidget;
class TMainForm;
class TMDIChild;

namespace MainFormExport {

// seldir: asks for the folder to export into, starting at start; empty when cancelled. The
// dialog may create a new folder.
QString seldir(QWidget *parent, const QString &start);

// Tests answer the folder question without a dialog; an empty function restores the dialog.
using FolderChooser = std::function<QString(const QString &start)>;
void SetFolderChooser(FolderChooser chooser);

// One page per table of the open database into folder, after the index page and the
// stylesheet; sets the final status. An error ends the pages with ErrorBox and the status
// "Error during the database export."
void ExportTablePages(TMainForm &form, const QString &folder, const ExportFiles::Events &events);

// The CSV file of one table window. Returns CsvSaved: false when the file is absent after it
// was written. Other errors are thrown to the caller.
bool ExportTableToCsv(TMainForm &form, TMDIChild &window, const QString &folder,
                      const ExportFiles::Events &events);

// True while an export of this program runs.
bool ExportRunning();

} // namespace MainFormExport
