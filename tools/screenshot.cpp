// Renders the main window after a sample test into a PNG file, on whatever
// platform Qt is given (tools/screenshot.sh uses the offscreen one).
#include "gui/desktop/desktop.h"
#include "gui/main_window/frmLangelier.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QStyleFactory>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: clorvane-screenshot OUT.png\n");
        return 2;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    desktop::setBeepHandler([] {});

    frmLangelier window;
    window.show();
    const struct {
        QLineEdit* box;
        const char* text;
    } sample[] = {{window.txtTemp, "29"}, {window.txtCalcium, "100"}, {window.txtAlkali, "100"},
                  {window.txtpH, "8.15"}, {window.txtCA, "60"},       {window.txtSalt, "5"},
                  {window.txtCl, "2"}};
    for (const auto& reading : sample)
        reading.box->setText(QLatin1String(reading.text));
    window.cmdSubmit_Click();
    QApplication::processEvents();

    const bool ok = window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
    if (!ok)
        std::fprintf(stderr, "could not write %s\n", argv[1]);
    return ok ? 0 : 1;
}
