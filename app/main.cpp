// Lumetra: a viewer for Microsoft Access (.mdb) files.
#include "app/LumetraApplication.h"
#include "app/frmMainUnit.h"

int main(int argc, char *argv[])
{
    LumetraApplication app(argc, argv);
    TMainForm mainForm;
    mainForm.show();
    return app.exec();
}
