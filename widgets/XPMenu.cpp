#include "widgets/XPMenu.h"

#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace XPMenu {

namespace {
// Palette roles keep the system colours; only the shape of the highlight and the image column
// are fixed here.
const char *const kMenuStyle = R"(
QMenu { border: 1px solid palette(mid); padding: 2px 0px; }
QMenu::item { padding: 3px 24px 3px 4px; border: 1px solid transparent; background: transparent; }
QMenu::item:selected { border: 1px solid palette(highlight); background: palette(highlight);
                       color: palette(highlighted-text); }
QMenu::item:disabled { color: palette(mid); }
QMenu::icon { padding-left: 4px; width: 24px; }
QMenu::separator { height: 1px; background: palette(mid); margin: 3px 2px 3px 30px; }
QMenuBar::item { padding: 3px 8px; border: 1px solid transparent; background: transparent; }
QMenuBar::item:selected { border: 1px solid palette(highlight); background: palette(highlight);
                          color: palette(highlighted-text); }
)";
} // namespace

void apply(QWidget *window)
{
    if (!window)
        return;
    // Set on the menus themselves, not on the window: a style sheet on the frame would also
    // reach the table windows inside it, which keep the plain look.
    const QString style = QString::fromLatin1(kMenuStyle);
    for (QMenuBar *bar : window->findChildren<QMenuBar *>())
        bar->setStyleSheet(style);
    for (QMenu *menu : window->findChildren<QMenu *>())
        menu->setStyleSheet(style);
}

} // namespace XPMenu
