#include "app/frmMainUnit.h"

TMainForm::TMainForm(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle("Lumetra 1.0");
    setMinimumSize(780, 580);
    resize(780, 580);
}
