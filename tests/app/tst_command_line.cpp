// The programs as a terminal meets them: clorvane and clorvane-newdb run as
// processes, with no display unless a row gives one, and what they print and
// return; and the manual pages that list their options, whose examples must
// work when typed as printed.
#include "business_settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

struct Run {
    bool finished = false;  // false: still running after the wait (then killed)
    bool crashed = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs `program` with `args` in an environment without any display, plus
// `extra` ("NAME=value"), and waits `waitMs` for it to end.
Run run(const QString& program, const QStringList& args, const QStringList& extra = {}, int waitMs = 20000,
        const QString& workingDirectory = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME"})
        env.remove(QLatin1String(name));
    for (const QString& setting : extra)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    QProcess process;
    process.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, args);
    Run result;
    if (!process.waitForStarted())
        return result;
    result.finished = process.waitForFinished(waitMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.crashed = result.finished && process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// A manual page as `man` prints it into a pipe: plain text, no formatting.
QString manualPage(const QString& page)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    QProcess man;
    man.setProcessEnvironment(env);
    man.start(QStringLiteral("man"), {QStringLiteral("-l"), QStringLiteral(CLORVANE_MANUAL_PAGES "/") + page});
    man.waitForFinished();
    return QString::fromUtf8(man.readAllStandardOutput());
}

const QString usageLine = QStringLiteral("Usage: clorvane [--help | --version] [Qt options]");

} // namespace

class tst_CommandLine : public QObject {
    Q_OBJECT
private slots:
    void clorvane_data();
    void clorvane();
    void offscreenStillRuns_data();
    void offscreenStillRuns();
    void manualPagesListTheOptions_data();
    void manualPagesListTheOptions();
    void manualPageExamplesWorkAsPrinted();
    void newdbIfNoneServiceFileUnreadable_data();
    void newdbIfNoneServiceFileUnreadable();
    void newdbNeverShowsPasswords_data();
    void newdbNeverShowsPasswords();
};

void tst_CommandLine::clorvane_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // what standard output starts with
    QTest::addColumn<QString>("err");  // words on standard error, which is one line then; empty: nothing

    const QString version = QStringLiteral("clorvane %1\n").arg(QLatin1String(business::version));
    QTest::newRow("--help") << QStringList{"--help"} << QStringList{} << 0 << usageLine + u'\n' << "";
    QTest::newRow("-h") << QStringList{"-h"} << QStringList{} << 0 << usageLine + u'\n' << "";
    QTest::newRow("--version") << QStringList{"--version"} << QStringList{} << 0 << version << "";
    QTest::newRow("--version, display unreachable") << QStringList{"--version"} << QStringList{"DISPLAY=:4711"} << 0
                                                    << version << "";
    QTest::newRow("--help after Qt's options") << QStringList{"-style", "Fusion", "-reverse", "--help"} << QStringList{}
                                               << 0 << usageLine + u'\n' << "";

    // Wrong usage: the reason and the usage on standard error (two lines).
    QTest::newRow("unknown option") << QStringList{"--bogus"} << QStringList{} << 2 << "" << "unknown option '--bogus'";
    QTest::newRow("unknown single-dash option") << QStringList{"-x"} << QStringList{"QT_QPA_PLATFORM=offscreen"} << 2
                                                << "" << "unknown option '-x'";
    QTest::newRow("a file") << QStringList{"clorvane.mdb"} << QStringList{} << 2 << "" << "unexpected argument";
    QTest::newRow("Qt's option without its value") << QStringList{"-platform"} << QStringList{} << 2 << ""
                                                   << "'-platform' needs a value";

    // No display: one line that says so, an ordinary exit status (no abort).
    QTest::newRow("no display at all") << QStringList{} << QStringList{} << 1 << "" << "no display";
    QTest::newRow("display unreachable") << QStringList{} << QStringList{"DISPLAY=:4711"} << 1 << ""
                                         << "could not connect to display :4711";
    QTest::newRow("X11 asked for, no display") << QStringList{} << QStringList{"QT_QPA_PLATFORM=xcb"} << 1 << ""
                                               << "cannot open a window";
    QTest::newRow("no such platform") << QStringList{} << QStringList{"QT_QPA_PLATFORM=nosuchplatform"} << 1 << ""
                                      << "\"nosuchplatform\"";
    QTest::newRow("-platform, no such platform") << QStringList{"-platform", "nosuchplatform"} << QStringList{} << 1
                                                 << "" << "\"nosuchplatform\"";
}

void tst_CommandLine::clorvane()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, env);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const Run r = run(QStringLiteral(CLORVANE_PROGRAM), args, env);
    QVERIFY2(r.finished, "still running");
    QVERIFY2(!r.crashed, qPrintable(r.err));
    QCOMPARE(r.exitCode, exitCode);
    if (out.isEmpty())
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    else
        QVERIFY2(r.out.startsWith(out), qPrintable(r.out));
    if (err.isEmpty()) {
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    } else {
        QVERIFY2(r.err.startsWith(QStringLiteral("clorvane: ")), qPrintable(r.err));
        QVERIFY2(r.err.section(u'\n', 0, 0).contains(err), qPrintable(r.err));
        // One line; a wrong usage adds the usage.
        const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), exitCode == 2 ? 3 : 1);
        if (exitCode == 2)
            QCOMPARE(lines.at(1), usageLine);
    }
    if (args.contains(QStringLiteral("--help")))
        QVERIFY(r.out.contains(u"--version"));
}

void tst_CommandLine::offscreenStillRuns_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("env");
    QTest::newRow("QT_QPA_PLATFORM=offscreen") << QStringList{} << QStringList{"QT_QPA_PLATFORM=offscreen"};
    QTest::newRow("-platform offscreen, Qt's options")
        << QStringList{"-platform", "offscreen", "-style", "Fusion", "-reverse", "-qwindowtitle", "T"} << QStringList{};
    QTest::newRow("--platform offscreen, -style=Fusion") << QStringList{"--platform", "offscreen", "-style=Fusion"}
                                                         << QStringList{};
}

void tst_CommandLine::offscreenStillRuns()
{
    // The program starts and keeps running (its window open) until killed.
    QFETCH(QStringList, args);
    QFETCH(QStringList, env);
    const Run r = run(QStringLiteral(CLORVANE_PROGRAM), args, env, 3000);
    QVERIFY2(!r.finished, qPrintable(QStringLiteral("ended with %1: %2").arg(r.exitCode).arg(r.err)));
    QVERIFY2(!r.err.contains(u"clorvane:"), qPrintable(r.err));
}

void tst_CommandLine::manualPagesListTheOptions_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("clorvane") << "clorvane.1"
                              << QStringList{"--help", "--version", "-platform", "DISPLAY", "EXIT STATUS", "0600"};
    QTest::newRow("clorvane-newdb") << "clorvane-newdb.1" << QStringList{"--help", "--version", "--if-none", "--copy", "--upgrade", "--locale", "0600", "0700"};
}

void tst_CommandLine::manualPagesListTheOptions()
{
    QFETCH(QString, page);
    QFETCH(QStringList, words);
    if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty()) {
        if (qEnvironmentVariable("CI") == u"true")
            QFAIL("man is not installed (package man-db)");
        QSKIP("man is not installed (package man-db)");
    }
    const QString text = manualPage(page);
    QVERIFY2(!text.isEmpty(), "man printed nothing");
    for (const QString& word : words)
        QVERIFY2(text.contains(word), qPrintable(word + QStringLiteral(" not in ") + page));
}

void tst_CommandLine::manualPageExamplesWorkAsPrinted()
{
    // Each example of clorvane-newdb(1), copied from the printed page into a
    // shell, does what the page says.
    for (const char* tool : {"man", "sqlite3", "sh"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            if (qEnvironmentVariable("CI") == u"true")
                QFAIL(tool);
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        }
    }
    QStringList examples;
    for (const QString& line : manualPage(QStringLiteral("clorvane-newdb.1")).split(u'\n')) {
        const QString command = line.trimmed();
        if (command.startsWith(u"clorvane-newdb ./") || command.startsWith(u"sqlite3 "))
            examples << command;
    }
    QCOMPARE(examples.size(), 2);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString bin = QFileInfo(QStringLiteral(CLORVANE_NEWDB)).absolutePath();
    const QStringList env{QStringLiteral("HOME=") + home.path(), QStringLiteral("XDG_DATA_HOME="),
                          QStringLiteral("PATH=") + bin + u':' + qEnvironmentVariable("PATH")};

    // "Offer two names ... in a new file": run where the file is to be.
    Run r = run(QStringLiteral("sh"), {QStringLiteral("-c"), examples.at(0)}, env, 20000, home.path());
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(examples.at(0) + u'\n' + r.err));
    r = run(QStringLiteral("sqlite3"), {home.filePath(QStringLiteral("clorvane.mdb")), QStringLiteral("SELECT Name FROM Names")});
    QCOMPARE(r.out, QStringLiteral("Smith\nJones\n"));

    // "Add a name later" to the file in the data folder.
    r = run(QStringLiteral(CLORVANE_NEWDB), {}, env);
    QCOMPARE(r.exitCode, 0);
    r = run(QStringLiteral("sh"), {QStringLiteral("-c"), examples.at(1)}, env);
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(examples.at(1) + u'\n' + r.err));
    r = run(QStringLiteral("sqlite3"),
            {home.filePath(QStringLiteral(".local/share/clorvane/clorvane.mdb")), QStringLiteral("SELECT Name FROM Names")});
    QCOMPARE(r.out, QStringLiteral("Nguyen\n"));
}

void tst_CommandLine::newdbIfNoneServiceFileUnreadable_data()
{
    QTest::addColumn<QString>("serviceFile");  // ~/.pg_service.conf: "folder", "unreadable" or its text
    QTest::addColumn<QString>("said");         // on standard error besides the file's name; empty: not refused
    QTest::newRow("a folder") << "folder" << "it is a folder";
    QTest::newRow("a line libpq cannot read") << "[clorvane]\nhost=records.quorrin.example\nsslmode verify-full\n"
                                              << "line 3";
    QTest::newRow("a file its user may not read") << "unreadable" << "Permission denied";
    QTest::newRow("read, defining other services") << "[other]\nhost=a.example\n" << "";
}

void tst_CommandLine::newdbIfNoneServiceFileUnreadable()
{
    // The menu's "clorvane-newdb --if-none" with a service file that may
    // define the records server's service but cannot be read: no records
    // file is made, the tool says why and fails. A file read in full that
    // does not define it leaves the records in a file, made where none is.
    QFETCH(QString, serviceFile);
    QFETCH(QString, said);
    QStringList command;
    if (serviceFile == u"unreadable") {
        // Root reads any file: the tool runs as another user, whose home it is.
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
            QSKIP("running the tool as another user needs root and runuser");
        command << QStringLiteral("runuser") << QStringLiteral("-u") << QStringLiteral("nobody") << QStringLiteral("--");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString etc = dir.filePath(QStringLiteral("etc"));
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(etc));
    const QString file = home + QStringLiteral("/.pg_service.conf");
    if (serviceFile == u"folder") {
        QVERIFY(QDir().mkpath(file));
    } else {
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(serviceFile == u"unreadable" ? QByteArray("[clorvane]\nhost=records.quorrin.example\n") : serviceFile.toUtf8());
    }
    if (serviceFile == u"unreadable") {
        QCOMPARE(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);  // nobody's
        QVERIFY(QFile::setPermissions(file, {}));
    }
    command << QStringLiteral("env") << QStringLiteral("-u") << QStringLiteral("PGSERVICEFILE")
            << QStringLiteral("HOME=") + home << QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/data")
            << QStringLiteral("PGSYSCONFDIR=") + etc << QStringLiteral(CLORVANE_NEWDB) << QStringLiteral("--if-none");
    const Run r = run(command.takeFirst(), command);
    QVERIFY2(r.finished && !r.crashed, qPrintable(r.err));
    const QString made = home + QStringLiteral("/data/clorvane/clorvane.mdb");
    if (said.isEmpty()) {
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, made + u'\n');
        QVERIFY(QFileInfo::exists(made));
        return;
    }
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QString());
    for (const QString& part : {QStringLiteral("clorvane-newdb: The service file ") + file + QStringLiteral(" cannot be read"),
                                said, QStringLiteral("Nothing was made.")})
        QVERIFY2(r.err.contains(part), qPrintable(part + QStringLiteral(" not in: ") + r.err));
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/data")));
}

void tst_CommandLine::newdbNeverShowsPasswords_data()
{
    QTest::addColumn<QStringList>("args");  // SOURCE: a records file made first; TARGET: a new one's path
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    // A connection string or URI where a service's name goes: refused as
    // wrong arguments, without showing what follows its "=".
    const QString notAName = QStringLiteral("a service is a name, not a connection string");
    QTest::newRow("copy from a service and its password")
        << QStringList{"--copy", "service=x password=Hunter-22", "TARGET"} << 2 << notAName;
    QTest::newRow("copy from a service and a misspelled keyword")
        << QStringList{"--copy", "service=x pasword=Hunter-22", "TARGET"} << 2 << notAName;
    QTest::newRow("copy into a connection string")
        << QStringList{"--copy", "SOURCE", "service=host=127.0.0.1 port=1 passwd=Hunter-22"} << 2 << notAName;
    QTest::newRow("tables made through a URI") << QStringList{"service=postgresql://u:Hunter-22@127.0.0.1:1/db"} << 2
                                               << notAName;
    QTest::newRow("upgrade with a password") << QStringList{"--upgrade", "service=x pwd=Hunter-22"} << 2 << notAName;
    // A password inside the service's own lines, where libpq takes it for a
    // database or a login name.
    QTest::newRow("a URI as the service's database") << QStringList{"service=uri"} << 1
                                                     << "database \"postgresql://u:(hidden)@127.0.0.1/db\"";
    QTest::newRow("a misspelled keyword in the service's login")
        << QStringList{"--copy", "service=misspelled", "TARGET"} << 1 << "pasword=(hidden)";
}

void tst_CommandLine::newdbNeverShowsPasswords()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString services = dir.filePath(QStringLiteral("pg_service.conf"));
    QFile file(services);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Port 1 on this machine: nothing listens, nothing is reached.
    file.write("[uri]\nhost=127.0.0.1\nport=1\ndbname=postgresql://u:Hunter-22@127.0.0.1/db\nsslmode=disable\n\n"
               "[misspelled]\nhost=127.0.0.1\nport=1\ndbname=clorvane\nuser=clorvane pasword=Hunter-22\nsslmode=disable\n");
    file.close();
    const QStringList env{QStringLiteral("HOME=") + dir.path(), QStringLiteral("PGSERVICEFILE=") + services,
                          QStringLiteral("PGSYSCONFDIR=") + dir.path(), QStringLiteral("XDG_DATA_HOME=") + dir.path()};
    const QString source = dir.filePath(QStringLiteral("source.mdb"));
    const QString target = dir.filePath(QStringLiteral("target.mdb"));
    if (args.contains(QStringLiteral("SOURCE")))
        QCOMPARE(run(QStringLiteral(CLORVANE_NEWDB), {source}, env).exitCode, 0);
    args.replaceInStrings(QStringLiteral("SOURCE"), source);
    args.replaceInStrings(QStringLiteral("TARGET"), target);

    const Run r = run(QStringLiteral(CLORVANE_NEWDB), args, env);
    QVERIFY2(r.finished && !r.crashed, qPrintable(r.err));
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.startsWith(QLatin1String("clorvane-newdb: ")) && r.err.contains(said), qPrintable(r.err));
    QVERIFY2(!(r.out + r.err).contains(QLatin1String("Hunter")), qPrintable(r.out + r.err));
    QVERIFY(!QFileInfo::exists(target));
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_command_line.moc"
