// clorvane-render-icon SVG OUT-FOLDER SIZE...
// Renders the application icon at each size into OUT-FOLDER/SIZE.png. The
// build uses it for the installed hicolor sizes and for the window icon, so
// every picture of the icon comes from the one drawing.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments().mid(1);
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: clorvane-render-icon SVG OUT-FOLDER SIZE...\n");
        return 2;
    }
    QSvgRenderer drawing(args.at(0));
    if (!drawing.isValid()) {
        std::fprintf(stderr, "clorvane-render-icon: cannot read %s\n", qPrintable(args.at(0)));
        return 1;
    }
    QDir().mkpath(args.at(1));
    for (const QString& sizeText : args.mid(2)) {
        const int size = sizeText.toInt();
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawing.render(&painter);
        painter.end();
        const QString out = QDir(args.at(1)).filePath(QStringLiteral("%1.png").arg(size));
        if (!image.save(out)) {
            std::fprintf(stderr, "clorvane-render-icon: cannot write %s\n", qPrintable(out));
            return 1;
        }
    }
    return 0;
}
