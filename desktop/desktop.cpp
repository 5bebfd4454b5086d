/*
 * Puts the program's dealings with the user's desktop behind a few free functions: message boxes,
 * the beep, opening links, the look, the icon and bringing a window forward. The first three each
 * look for a replaceable handler and fall back to the Qt call when none is set. The handlers live
 * in function-local statics, reached through accessors that return references: the setters write
 * through them and the calls read through them.
 */
#include "desktop/desktop.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>
#include <QDesktopServices>

namespace desktop {

namespace {

QMessageBox::StandardButton realMessageBox(QWidget* parent, const Message& message)
{
    QString shown = message.text;
    // Callers may pass CRLF line ends. The change is made on a copy, as the message itself is
    // const.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(message.icon, message.title, shown, message.buttons, parent);
    if (message.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(message.defaultButton);
    // The box holds standard buttons only, so the result of exec() is a StandardButton value and
    // the cast holds.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

MessageHandler& messageHandler()
{
    // Built on first use, so a setter that runs during static initialisation still finds a
    // constructed object.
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

} // namespace

QMessageBox::StandardButton showMessage(QWidget* parent, const Message& message)
{
    // A handler gets the message untouched, CRLF included; only the real box converts line ends.
    if (messageHandler())
        return messageHandler()(parent, message);
    return realMessageBox(parent, message);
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

void setMessageHandler(MessageHandler handler)
{
    // An empty handler brings the real message box back.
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
    // Must follow the loop above: setColor() without a group writes the disabled colours too and
    // would overwrite these greys.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    palette.setColor(QPalette::Disabled, QPalette::Base, face);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(145, 145, 145));
    return palette;
}

} // namespace

void useOwnLook()
{
    // QApplication takes ownership of the style object.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(lightPalette());
}

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}

void bringForward(QWidget& window)
{
    // Clears the minimised bit alone, so a maximised window comes back maximised.
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace desktop
