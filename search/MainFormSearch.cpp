// The main window's search command.
#include "app/frmMainUnit.h"

void TMainForm::tb3Click()
{
}

TfrmSearch *TMainForm::searchWindow() const
{
    return nullptr;
}
