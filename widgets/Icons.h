// The program's menu and toolbar images, drawn as vector shapes so that they stay sharp at any
// scale factor.
#pragma once

#include <QIcon>

namespace Icons {

enum class Id {
    Open,
    Close,
    Search,
    ExportHtml,
    ExportCsv,
    Exit,
    Cascade,
    TileHorizontal,
    TileVertical,
    MinimizeAll,
    Help,
    About,
    Bug,
    Table
};

QIcon icon(Id id);

} // namespace Icons
