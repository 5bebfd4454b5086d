// Draws the program's own logo (JPEG, 158 x 176). The result is committed
// under resources/; run this again only to change the picture (the
// application icon is resources/clorvane.svg, rendered at build time):
//   clorvane-make-artwork resources/
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

QPainterPath drop(QRectF box)
{
    // A water drop standing on its round end.
    QPainterPath path;
    const QPointF tip(box.center().x(), box.top());
    const qreal r = box.width() / 2;
    const QPointF centre(box.center().x(), box.bottom() - r);
    path.moveTo(tip);
    path.cubicTo(QPointF(tip.x() + r * 0.2, tip.y() + r * 0.9), QPointF(centre.x() + r, centre.y() - r * 0.6),
                 QPointF(centre.x() + r, centre.y()));
    path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 0, -180);
    path.cubicTo(QPointF(centre.x() - r, centre.y() - r * 0.6), QPointF(tip.x() - r * 0.2, tip.y() + r * 0.9), tip);
    return path;
}

void paintDrop(QPainter& p, QRectF box, qreal outline)
{
    QLinearGradient water(box.topLeft(), box.bottomRight());
    water.setColorAt(0, QColor(120, 210, 255));
    water.setColorAt(1, QColor(0, 90, 190));
    p.setPen(QPen(QColor(0, 50, 120), outline));
    p.setBrush(water);
    p.drawPath(drop(box));
}

QImage logo()
{
    QImage image(158, 176, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 176);
    sky.setColorAt(0, QColor(255, 255, 255));
    sky.setColorAt(1, QColor(205, 235, 250));
    p.fillRect(image.rect(), sky);

    paintDrop(p, QRectF(44, 14, 70, 96), 2.5);
    p.setPen(QPen(QColor(255, 255, 255, 200), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(58, 62, 40, 36), 200 * 16, 60 * 16);  // shine

    // Pool waves.
    for (int row = 0; row < 3; ++row) {
        QPainterPath wave;
        const qreal y = 118 + row * 9;
        wave.moveTo(8, y);
        for (qreal x = 8; x < 150; x += 20)
            wave.quadTo(x + 5, y - 5, x + 10, y), wave.quadTo(x + 15, y + 5, x + 20, y);
        p.setPen(QPen(QColor(0, 120 - row * 20, 200 - row * 30), 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
    }

    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(20);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0, 60, 140));
    p.drawText(QRect(0, 144, 158, 28), Qt::AlignCenter, QStringLiteral("QUORRIN"));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: clorvane-make-artwork FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const bool ok = logo().save(folder.filePath(QStringLiteral("logo.jpg")), "JPEG", 92);
    if (!ok)
        std::fprintf(stderr, "could not write the logo into %s\n", argv[1]);
    return ok ? 0 : 1;
}
