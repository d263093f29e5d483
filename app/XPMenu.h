// The menu look shared by every window but the table windows: system colours, the selected entry
// framed and filled in the highlight colour, no gradient, no flat border, a 24-pixel image column.
#pragma once

class QWidget;

namespace XPMenu {

// Gives the menus of window (its menu bar, its context menus and their submenus) the look.
void apply(QWidget *window);

} // namespace XPMenu
