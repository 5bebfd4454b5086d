#pragma once

#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

// The few things the windows ask of the desktop: a modal message box, the
// system beep, handing an address or a file to the desktop's default
// application, and which application that is. Each goes through a
// replaceable handler so tests can answer a box and hear a beep without a
// dialog ever blocking them.
namespace desktop {

struct Message {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;  // lines separated by CR LF
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

using MessageHandler = std::function<QMessageBox::StandardButton(QWidget* parent, const Message&)>;
using BeepHandler = std::function<void()>;
using OpenHandler = std::function<bool(const QUrl&)>;
using ApplicationLookup = std::function<std::optional<QString>(const QString& mimeType)>;

// Shows the box modally and returns the button the user chose.
QMessageBox::StandardButton showMessage(QWidget* parent, const Message& message);
// A box with OK under the program's title: `text` with the `icon` (an
// error, a warning, a word of information).
void tell(QWidget* parent, QMessageBox::Icon icon, const QString& text);
// A command's failure: what was not done, a blank line, why and what to do.
void showError(QWidget* parent, const QString& what, const QString& why);
void beep();
// Hands the address (or file) to the desktop's default application without
// waiting for it; false only when no opener could be started at all.
bool openUrl(const QUrl& url);
// The application the desktop opens files of a MIME type with, as its own
// lookup says (`xdg-mime query default TYPE`, which the opener itself asks on
// a desktop of no known kind, and which asks GNOME's or KDE's own lookup on
// theirs): its desktop file's name, the empty text when there is none, or no
// value when the desktop cannot say (no xdg-mime, a failure, or no answer
// within a few seconds).
std::optional<QString> defaultApplication(const QString& mimeType);

// The program's own look, whatever the desktop theme: Fusion (which draws the
// coloured faces and boxes the layouts ask for) with its standard light
// palette. The layouts fix light backgrounds, so the theme's text colours
// (light ones under a dark theme) must not be used on them.
void useOwnLook();

// The application icon at every size rendered from its drawing; the title
// bars of all windows show it.
QIcon applicationIcon();

// Shows a window that may already be open: restored if the user minimised
// it, then raised and activated. A tool window has no task-bar entry to bring
// it back by, so showing it again must.
void bringForward(QWidget& window);

// Replace the real box or beep; an empty handler puts the real one back.
void setMessageHandler(MessageHandler handler);
void setBeepHandler(BeepHandler handler);
void setOpenHandler(OpenHandler handler);
void setApplicationLookup(ApplicationLookup lookup);

} // namespace desktop
