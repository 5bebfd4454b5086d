// The web menu and the update check through the real desktop opener
// (QDesktopServices, which runs xdg-open), on a real X display. Run by
// with_fake_opener.sh, which puts a recording xdg-open first on PATH, or
// leaves no opener at all.
#include "gui/desktop/desktop.h"
#include "gui/main_window/frmLangelier.h"
#include "support/main_window_fixture.h"

#include <QAction>
#include <QFile>
#include <QTest>

class tst_WebOpener : public QObject, private MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fakeOpener();
    void noOpener();

private:
    QStringList openedLog() const;
    std::unique_ptr<frmLangelier> main;
};

void tst_WebOpener::initTestCase()
{
    if (const QByteArray reason = qgetenv("CLORVANE_OPENER_SKIP"); !reason.isEmpty())
        QSKIP(reason.constData());
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void tst_WebOpener::init()
{
    QVERIFY(startMainWindow(main, Opener::Real));
}

void tst_WebOpener::cleanup()
{
    stopMainWindow(main);
}

QStringList tst_WebOpener::openedLog() const
{
    QFile log(qEnvironmentVariable("CLORVANE_OPENED_LOG"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void tst_WebOpener::fakeOpener()
{
    if (qEnvironmentVariableIsEmpty("CLORVANE_OPENED_LOG"))
        QSKIP("runs with the recording opener only");
    main->findChild<QAction*>(QStringLiteral("mnusms"))->trigger();
    QTRY_COMPARE(openedLog(), QStringList{"http://www.quorrin.example/SMSservice.html"});
    main->findChild<QAction*>(QStringLiteral("mnuupdates"))->trigger();
    QTRY_COMPARE(openedLog().size(), 2);
    QCOMPARE(openedLog().last(), QStringLiteral("http://update.quorrin.example/cgi-bin/update.cgi?soft=Langelier&vers=1.1.8"));
    QVERIFY(messages.isEmpty());
}

void tst_WebOpener::noOpener()
{
    if (qEnvironmentVariableIsEmpty("CLORVANE_NO_OPENER"))
        QSKIP("runs with no opener on PATH only");
    main->findChild<QAction*>(QStringLiteral("mnuhome"))->trigger();
    QVERIFY(messages.isEmpty());  // web items have no message of their own
    main->findChild<QAction*>(QStringLiteral("mnuupdates"))->trigger();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().text, QStringLiteral("Cannot launch Web Update."));
    QCOMPARE(messages.first().icon, QMessageBox::Critical);
    QVERIFY(main->isVisible());
}

QTEST_MAIN(tst_WebOpener)
#include "tst_web_opener.moc"
