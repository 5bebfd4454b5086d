#include "main_window/frmLangelier.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Fusion draws the coloured button faces and boxes the layout asks for on
    // every desktop theme.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    frmLangelier window;
    window.show();
    return app.exec();
}
