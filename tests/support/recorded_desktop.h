#pragma once

#include <functional>

#include "gui/desktop/desktop.h"

#include <QList>
#include <QStringList>
#include <QUrl>

// Stands in for the desktop during a test: every message box is recorded and
// answered (Yes/No boxes with `answer`, the others with OK), every beep is
// counted, and every address handed to the opener is recorded (the opener
// "works" as `openerWorks` says) unless the real opener is wanted; then the
// desktop's default application for any type is `defaultApplication` (the
// types asked about recorded in `askedTypes`).
// A test class derives from it, calls install() in init() and uninstall()
// in cleanup().
class RecordedDesktop {
public:
    enum class Opener { Recorded, Real };

    void install(Opener opener = Opener::Recorded)
    {
        messages.clear();
        beeps = 0;
        opened.clear();
        answer = QMessageBox::Yes;
        openerWorks = true;
        defaultApplication = QStringLiteral("sqlitebrowser.desktop");
        askedTypes.clear();
        whileAsking = {};
        desktop::setMessageHandler([this](QWidget*, const desktop::Message& m) {
            messages << m;
            if (!m.buttons.testFlag(QMessageBox::Yes))
                return QMessageBox::Ok;
            if (whileAsking)
                whileAsking();
            return answer;
        });
        desktop::setBeepHandler([this] { ++beeps; });
        if (opener == Opener::Recorded) {
            desktop::setOpenHandler([this](const QUrl& url) {
                opened << url;
                return openerWorks;
            });
            desktop::setApplicationLookup([this](const QString& type) {
                askedTypes << type;
                return defaultApplication;
            });
        }
    }

    void uninstall()
    {
        desktop::setMessageHandler({});
        desktop::setBeepHandler({});
        desktop::setOpenHandler({});
        desktop::setApplicationLookup({});
    }

    QList<desktop::Message> messages;
    int beeps = 0;
    QList<QUrl> opened;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    // Runs while a Yes/No question is open, before it is answered.
    std::function<void()> whileAsking;
    bool openerWorks = true;
    // The desktop file of the application for every type: none when empty,
    // unknown (the desktop cannot say) without a value.
    std::optional<QString> defaultApplication = QStringLiteral("sqlitebrowser.desktop");
    QStringList askedTypes;
};
