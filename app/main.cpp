#include "business_settings.h"
#include "desktop/desktop.h"
#include "main_window/frmLangelier.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("clorvane"));
    QApplication::setApplicationVersion(QLatin1String(business::version));
    // Ties the windows to the installed menu entry (its icon and name).
    QGuiApplication::setDesktopFileName(QLatin1String(business::appId));
    desktop::useOwnLook();

    frmLangelier window;
    window.show();
    return app.exec();
}
