// A test driver loaded into the installed program with LD_PRELOAD: once the
// main window is up it does what a new user does on the offscreen platform
// (type a test, press Test, press Database, type a name, press Record
// Results) through the windows' own controls, reports what it saw on
// standard error, and closes the program. Its exit status is 0 only when
// every step worked. Loaded into any other program (the launcher's shell,
// clorvane-newdb) it does nothing.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

QWidget* window(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    }
    return nullptr;
}

template <class T>
T* control(QWidget* in, const char* name)
{
    return in ? in->findChild<T*>(QLatin1String(name)) : nullptr;
}

void report(const char* what, const QString& value = {})
{
    std::fprintf(stderr, "drive: %s %s\n", what, qPrintable(value));
}

int fail(const char* why)
{
    report("FAILED:", QLatin1String(why));
    return 1;
}

int drive()
{
    QWidget* main = window("frmLangelier");
    if (!main)
        return fail("no main window");
    auto* cmdDB = control<QPushButton>(main, "cmdDB");
    if (!cmdDB || !cmdDB->isVisible())
        return fail("the Database button is not shown");
    report("database button shown");

    const char* readings[][2] = {{"txtTemp", "29"}, {"txtCalcium", "100"}, {"txtAlkali", "100"}, {"txtpH", "8.15"}};
    for (const auto& [name, text] : readings) {
        auto* box = control<QLineEdit>(main, name);
        if (!box)
            return fail("a reading field is missing");
        box->setText(QLatin1String(text));
    }
    control<QPushButton>(main, "cmdSubmit")->click();
    const QString index = control<QLabel>(main, "lblLangelier")->text();
    report("index", index);
    if (index != u"0.4")
        return fail("wrong index");

    cmdDB->click();
    QWidget* db = window("frmDB");
    auto* name = control<QComboBox>(db, "cmbName");
    if (!name)
        return fail("no database window");
    name->setEditText(QStringLiteral("First Customer"));
    control<QPushButton>(db, "cmdRecord")->click();
    report("recorded");

    // What the desktop takes the records file for, by its name.
    const QString path = qEnvironmentVariable("CLORVANE_DRIVE_RECORDS");
    report("type", QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name());
    return 0;
}

void start()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QTimer::singleShot(300, [] { QCoreApplication::exit(drive()); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
