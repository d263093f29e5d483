// The main window's export commands.
#include "app/frmMainUnit.h"

void TMainForm::tb4Click()
{
}

void TMainForm::tb5Click()
{
}
