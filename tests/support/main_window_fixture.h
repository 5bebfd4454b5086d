#pragma once

#include "gui/main_window/frmLangelier.h"
#include "support/recorded_desktop.h"

#include <QTest>

#include <memory>

// What a window test starts and ends with: the desktop recorded (see
// RecordedDesktop) and the program's main window made and shown, as a user
// who starts the program meets it. A test class derives from it, calls
// QVERIFY(startMainWindow(window)) in init() and stopMainWindow(window) in
// cleanup().
class MainWindowFixture : public RecordedDesktop {
protected:
    // False when the window never reached the screen.
    [[nodiscard]] bool startMainWindow(std::unique_ptr<frmLangelier>& window, Opener opener = Opener::Recorded)
    {
        install(opener);
        window = std::make_unique<frmLangelier>();
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    // The database, help and history windows go with the main window.
    void stopMainWindow(std::unique_ptr<frmLangelier>& window)
    {
        window.reset();
        uninstall();
    }
};
