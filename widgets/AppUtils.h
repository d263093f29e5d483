// Small helpers shared by every window: the program's folder, the error box, and asking the
// desktop to open a file or an address.
#pragma once

#include "product/ProductInfo.h"

#include <QString>
#include <exception>
#include <functional>

class QWidget;

namespace AppUtils {

// The application's title: the caption of the default error box and the task bar's name.
inline constexpr const char *ApplicationTitle = ProductInfo::ProductName;

// The folder of the program's executable, ending in "/". Files that ship with the program
// (default.css, help.html, bug.htm) lie here.
QString AppDir();

// A modal error message with one OK button. Its text is shown as plain text: a file or table
// name holding markup is shown as it is written.
void ErrorBox(const QString &text);

// Asks the desktop to open a file or an address with its default handler. The outcome is not
// examined: whatever goes wrong is the desktop's to report.
void ShellOpen(const QString &target);

// Tests replace the desktop opener to see what would be opened; an empty function restores it.
using ShellOpener = std::function<void(const QString &)>;
void SetShellOpener(ShellOpener opener);

// The default error box: the error's text in a critical message box captioned with the
// application title. Every error that no window reports in its own way ends up here.
void ShowDefaultError(const QString &text);

// A tooltip that shows text as the plain text it is, whatever it holds (a table named
// "<b>x</b>" is no markup), wrapped so that a long value stays beside the place it belongs to;
// line breaks are kept. At most maxLength characters of text are shown.
QString PlainToolTip(const QString &text, qsizetype maxLength = 2000);

// Runs fn; an exception that leaves it goes to the default error box, and the program carries
// on. Every slot that may fail runs its work through this, so that no exception crosses Qt.
void Guarded(const std::function<void()> &fn);

} // namespace AppUtils
