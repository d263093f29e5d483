/*
 * Gives the application its name, version, icon and style, and passes events through an override
 * that turns a std::exception into an error box.
 */
#include "app/LumetraApplication.h"

#include "product/ProductInfo.h"
#include "widgets/AppUtils.h"
#include "widgets/TitleIconStyle.h"

#include <QIcon>

LumetraApplication::LumetraApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(AppUtils::ApplicationTitle);
    setApplicationVersion(ProductInfo::ProductVersion);
    setOrganizationName(ProductInfo::ProductName);
    setDesktopFileName("lumetra");
    QIcon icon;
    // The one icon carries seven sizes, so Qt can pick a close match instead of scaling a single
    // image.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/about/images/lumetra-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);
    TitleIconStyle::install();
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
