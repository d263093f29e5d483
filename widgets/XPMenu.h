// The menu look shared by every window but the table windows: system colours, the selected entry
// framed and filled in the highlight colour, no gradient, no flat border, a 24-pixel image column.
#pragma once

class QWidget;

namespace XPMenu {

// Gives the menus the window owns now (its menu bar, its context menus and their submenus) the
// look; call it once the window has built its menus.
void apply(QWidget *window);

} // namespace XPMenu
