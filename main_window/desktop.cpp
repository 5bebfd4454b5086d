/*
 * Message boxes, beeps and web addresses go to a replaceable handler when one is set, and
 * otherwise to the real desktop. The handlers are kept in function-local statics that start empty,
 * so a setter changes what happens from the next call on. The remaining functions set the
 * application's style and palette, build its icon and bring a window to the front.
 */
#include "main_window/desktop.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <QDesktopServices>

namespace desktop {

namespace {

QMessageBox::StandardButton realMessageBox(QWidget* parent, const Message& message)
{
    QString shown = message.text;
    // Only the CR LF pair becomes one line feed; a lone CR or LF stays.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(message.icon, message.title, shown, message.buttons, parent);
    if (message.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(message.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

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

} // namespace

QMessageBox::StandardButton showMessage(QWidget* parent, const Message& message)
{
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
    // Setting an empty handler brings the real message box back.
    messageHandler() = std::move(handler);
}

void setBeepHandler(BeepHandler handler)
{
    beepHandler() = std::move(handler);
}

void useOwnLook()
{
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    QApplication::setStyle(fusion);
    // QApplication owns the style from setStyle on, so the pointer is still good here and needs no
    // delete.
    QApplication::setPalette(fusion->standardPalette());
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
    // Clears the minimized bit alone, so a maximized window comes back maximized.
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace desktop
