// Lumetra: a viewer for Microsoft Access (.mdb) files.
#include "app/CommandLine.h"
#include "app/LumetraApplication.h"
#include "app/frmMainUnit.h"

int main(int argc, char *argv[])
{
    // Command-line work needs no display, so it runs before any GUI object exists.
    const int code = CommandLine::run(argc, argv);
    if (code >= 0)
        return code;

    LumetraApplication app(argc, argv);
    TMainForm mainForm(app.arguments().mid(1));
    mainForm.show();
    return app.exec();
}
