/*
 * Carries the windows' requests to the desktop (message boxes, the beep, opening an address,
 * looking up an application) and sets the program's style, palette and icon. Each of the four
 * requests has a handler kept in a static inside a function: the setter stores it there, and the
 * request calls it if one is set, else takes the real route. showError() goes through tell(), and
 * tell() through showMessage(), so one message handler receives all three. The handlers are plain
 * shared state without a lock, so set and use them on one thread.
 */
#include "gui/desktop/desktop.h"

#include "business_settings.h"
#include "core/evaluation/water_balance.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>
#include <QDesktopServices>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <map>

namespace desktop {

namespace {

QMessageBox::StandardButton realMessageBox(QWidget* parent, const Message& message)
{
    QString shown = message.text;
    // The box gets single line feeds; a carriage return standing alone stays in the text.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(message.icon, message.title, shown, message.buttons, parent);
    // Without a named default the choice is left to QMessageBox, which picks one from the buttons'
    // roles.
    if (message.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(message.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// The static is built at the first call, so a handler can be set at any point of start-up. The
// reference serves both for reading and for assigning; an empty std::function tests false, which
// is what selects the real box.
MessageHandler& messageHandler()
{
    static MessageHandler handler;
    return handler;
}

BeepHandler& beepHandler()
{
    static BeepHandler handler;
    return handler;
}

OpenHandler& openHandler()
{
    static OpenHandler handler;
    return handler;
}

ApplicationLookup& applicationLookup()
{
    static ApplicationLookup lookup;
    return lookup;
}

// No value and an empty text differ here: a missing program, a timeout or a failed run gives no
// value, while a run that succeeds and prints nothing gives the empty text.
std::optional<QString> askXdgMime(const QString& mimeType)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (program.isEmpty())
        return std::nullopt;
    // A shell script that reads a few files: it answers at once. One that
    // does not is stopped, and the desktop is taken to have no answer.
    constexpr int waitMs = 3000;
    QProcess query;
    // With the null device as input the script cannot sit waiting on a terminal; its error output
    // is discarded.
    query.setStandardInputFile(QProcess::nullDevice());
    query.setStandardErrorFile(QProcess::nullDevice());
    query.start(program, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    // Also false when the program could not be started, not only on a timeout. The second wait
    // reaps the killed process, so that the QProcess is not destroyed while it still runs; at
    // worst the caller is held up for about twice waitMs.
    if (!query.waitForFinished(waitMs)) {
        query.kill();
        query.waitForFinished(waitMs);
        return std::nullopt;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return std::nullopt;
    // The first line: one desktop file's name, or nothing.
    return QString::fromLocal8Bit(query.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}

} // namespace

QMessageBox::StandardButton showMessage(QWidget* parent, const Message& message)
{
    if (messageHandler())
        return messageHandler()(parent, message);
    return realMessageBox(parent, message);
}

void tell(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    Message message;
    message.icon = icon;
    message.title = QLatin1String(business::appTitle);
    message.text = text;
    showMessage(parent, message);
}

void showError(QWidget* parent, const QString& what, const QString& why)
{
    const QString lineBreak = QString::fromUtf16(evaluation::lineBreak);
    tell(parent, QMessageBox::Critical, what + lineBreak + lineBreak + why);
}

void beep()
{
    if (beepHandler())
        beepHandler()();
    else
        QApplication::beep();
}

bool openUrl(const QUrl& url)
{
    if (openHandler())
        return openHandler()(url);
    return QDesktopServices::openUrl(url);
}

void setOpenHandler(OpenHandler handler)
{
    openHandler() = std::move(handler);
}

std::optional<QString> defaultApplication(const QString& mimeType)
{
    if (applicationLookup())
        return applicationLookup()(mimeType);
    return askXdgMime(mimeType);
}

void setApplicationLookup(ApplicationLookup lookup)
{
    applicationLookup() = std::move(lookup);
}

void setMessageHandler(MessageHandler handler)
{
    messageHandler() = std::move(handler);
}

void setBeepHandler(BeepHandler handler)
{
    beepHandler() = std::move(handler);
}

namespace {

// Fusion's classic light colours, spelled out: its standardPalette() follows
// the platform theme, so under a dark desktop theme it is dark too.
QPalette lightPalette()
{
    const QColor face(239, 239, 239);
    QPalette palette(face, face);  // derives the light, mid, dark and shadow shades
    for (auto [role, colour] : {std::pair{QPalette::WindowText, QColor(Qt::black)},
                                {QPalette::Text, QColor(Qt::black)},
                                {QPalette::ButtonText, QColor(Qt::black)},
                                {QPalette::Base, QColor(Qt::white)},
                                {QPalette::AlternateBase, QColor(247, 247, 247)},
                                {QPalette::ToolTipBase, QColor(255, 255, 220)},
                                {QPalette::ToolTipText, QColor(Qt::black)},
                                {QPalette::BrightText, QColor(Qt::white)},
                                {QPalette::Highlight, QColor(48, 140, 198)},
                                {QPalette::HighlightedText, QColor(Qt::white)},
                                {QPalette::Link, QColor(Qt::blue)},
                                {QPalette::LinkVisited, QColor(Qt::magenta)},
                                {QPalette::PlaceholderText, QColor(0, 0, 0, 128)}})
        palette.setColor(role, colour);
    // setColor() without a group, as in the loop above, writes the colour to all groups, the
    // disabled one included. The disabled colours must therefore come after it, or the loop would
    // overwrite them.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    // A disabled field takes the window's face colour instead of white.
    palette.setColor(QPalette::Disabled, QPalette::Base, face);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(145, 145, 145));
    return palette;
}

} // namespace

void useOwnLook()
{
    // The application takes ownership of the style. The palette is set after it, so these colours
    // hold over any the style brings along.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(lightPalette());
}

namespace {

// The icon's rendered sizes, each decoded only when a size is asked for: a
// window shown on a platform that wants no icon decodes none.
class RenderedSizesIcon : public QIconEngine {
public:
    // Takes the nearest rendered size and scales it only if it differs: a request for 40 by 40
    // shrinks the 48 picture, one for 300 by 300 enlarges the 256 one. A picture that could not be
    // loaded is null and is returned unscaled.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap best = loaded(nearest(size));
        if (best.size() != size && !best.isNull())
            best = best.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The temporary QIcon holds a plain pixmap and so has Qt's own engine, which makes the
        // greyed picture; this engine is not entered again.
        if (mode == QIcon::Disabled)
            return QIcon(best).pixmap(size, QIcon::Disabled, state);
        return best;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // The shorter side limits the square, and the largest rendering caps it: 40 by 20 gives 20
        // by 20, and 300 by 300 gives 256 by 256.
        const int side = std::min(size.width(), size.height());
        return QSize(std::min(side, nearest(size)), std::min(side, nearest(size)));
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int side : sides)
            sizes << QSize(side, side);
        return sizes;
    }

    // The caller owns the copy. It takes the cache along, which is cheap because pixmaps share
    // their data.
    QIconEngine* clone() const override { return new RenderedSizesIcon(*this); }
    QString key() const override { return QStringLiteral("RenderedSizesIcon"); }

private:
    // Must stay in ascending order: nearest() returns the first entry that is large enough and
    // falls back on the last as the largest. Each entry also needs its picture in the resources,
    // named by its number.
    static constexpr int sides[] = {16, 22, 24, 32, 48, 64, 128, 256};

    // The smallest rendered size at least as large as asked, else the largest.
    static int nearest(const QSize& size)
    {
        // The longer side decides, so for an oblong request the picture is large enough in both
        // directions.
        const int wanted = std::max(size.width(), size.height());
        for (int side : sides) {
            if (side >= wanted)
                return side;
        }
        return sides[std::size(sides) - 1];
    }

    QPixmap loaded(int side)
    {
        // The first request for a side inserts a null pixmap, which the load fills in place. If
        // loading fails it stays null, and the next request tries again.
        QPixmap& pixmap = cache_[side];
        if (pixmap.isNull())
            pixmap.load(QStringLiteral(":/icons/%1.png").arg(side));
        return pixmap;
    }

    std::map<int, QPixmap> cache_;
};

} // namespace

QIcon applicationIcon()
{
    // QIcon owns the engine. Every call makes a new one with an empty cache, so keep the icon if
    // the decoded pictures are to be reused.
    return QIcon(new RenderedSizesIcon);
}

void bringForward(QWidget& window)
{
    // Only the minimised bit is cleared, so a maximised window comes back maximised.
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace desktop
