// Start-up to the first painted window, for bench/startup_pair.sh:
//   bench_startup            the main window, made and shown as the program does
//   bench_bare_window        one empty widget of the same size, in a program
//                            that links Qt Widgets alone: the baseline
// Each run ends as soon as its window has been painted once.
#include "gui/desktop/layout_units.h"
#ifndef CLORVANE_BARE_WINDOW
#include "gui/desktop/desktop.h"
#include "gui/main_window/frmLangelier.h"
#endif

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

// Quits once the watched window has been painted.
class FirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

} // namespace

int main(int argc, char** argv)
{
#ifdef CLORVANE_BARE_WINDOW
    const bool bare = true;
#else
    const bool bare = false;
#endif
    QApplication app(argc, argv);
    FirstPaint watcher;
    std::unique_ptr<QWidget> window;
    if (bare) {
        window = std::make_unique<QWidget>();
        window->resize(px(6210), px(6300) + 24);  // the main window's client area and menu bar
    } else {
#ifndef CLORVANE_BARE_WINDOW
        QApplication::setApplicationName(QStringLiteral("clorvane"));
        desktop::useOwnLook();
        window = std::make_unique<frmLangelier>();
#endif
    }
    window->installEventFilter(&watcher);
    window->show();
    return app.exec();
}
