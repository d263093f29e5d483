#include "app/LumetraApplication.h"

#include "app/AppUtils.h"

LumetraApplication::LumetraApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(AppUtils::ApplicationTitle);
    setApplicationVersion("1.0");
    setOrganizationName("Lumetra");
}

bool LumetraApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        AppUtils::ShowDefaultError(QString::fromUtf8(e.what()));
    }
    return false;
}
