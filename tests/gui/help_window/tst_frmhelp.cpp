/*
 * Drives the help window and the menu items that open web addresses through a real main window.
 * The fixture records addresses in `opened` and message boxes in `messages`, and `openerWorks`
 * decides whether opening an address succeeds. init() starts a new main window before each test
 * row and cleanup() stops it afterwards. The window tests get their help window from openHelp()
 * and watch main->helpWindow, which turns null once the window is destroyed. The final test reads
 * the help text without opening a window.
 */
#include "business_settings.h"
#include "gui/help_window/frmHelp.h"
#include "gui/desktop/desktop.h"
#include "gui/main_window/frmLangelier.h"
#include "gui/desktop/text_boxes.h"
#include "support/quiet_offscreen.h"
#include "support/main_window_fixture.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QRegularExpression>
#include <QTest>

class tst_frmHelp : public QObject, private MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test runs a slot ending in _data first to fill a table, then runs the slot of the plain
    // name once per row.
    void webMenu_data();
    void webMenu();
    void updateCheck_data();
    void updateCheck();

    void helpWindow();
    void singleInstance();
    void closing_data();
    void closing();
    void helpText();

private:
    // Kept out of the slots section, since Qt Test would run a private slot as a test.
    frmHelp* openHelp();
    std::unique_ptr<frmLangelier> main;
};

void tst_frmHelp::initTestCase()
{
    // Set before the first window exists, so the desktop's own style does not decide how the
    // windows look.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    quietOffscreenPlatform();
}

// If the check in here fails, Qt Test skips the test body, so the tests use `main` without testing
// it for null.
void tst_frmHelp::init()
{
    // The offscreen platform has no opener at all: every address goes
    // through the seam here (tests/gui/main_window/with_fake_opener.sh tests the
    // real one).
    QVERIFY(startMainWindow(main));
}

// Qt Test calls this after a failed row too, so the row's main window is stopped before init()
// starts the next.
void tst_frmHelp::cleanup()
{
    stopMainWindow(main);
}

void tst_frmHelp::webMenu_data()
{
    // The object name of the menu action. findChild() compares case as well, so "mnuHelp" and
    // "mnuhelp" are different items.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("address");
    const QString base = QStringLiteral("http://www.quorrin.example");
    QTest::newRow("mnuhome") << "mnuhome" << base + "/";
    QTest::newRow("mnusearch") << "mnusearch" << base + "/search.html";
    QTest::newRow("mnuproducts") << "mnuproducts" << base + "/products.html";
    QTest::newRow("mnuservices") << "mnuservices" << base + "/services.html";
    QTest::newRow("mnuHelp") << "mnuHelp" << base + "/help.html";
    QTest::newRow("mnulangelier") << "mnulangelier" << base + "/langelier.html";
    QTest::newRow("mnusms") << "mnusms" << base + "/SMSservice.html";
    QTest::newRow("mnucontact") << "mnucontact" << base + "/contact.html";
}

void tst_frmHelp::webMenu()
{
    QFETCH(QString, item);
    QFETCH(QString, address);
    // The expected addresses are literals, so a build set up for another site stops here before
    // any address is compared.
    QCOMPARE(QLatin1String(business::siteBase), QLatin1String("http://www.quorrin.example"));  // the default build

    for (bool works : {true, false}) {
        openerWorks = works;
        // Emptied in each round, so a size of 1 below counts this trigger alone.
        opened.clear();
        main->findChild<QAction*>(item)->trigger();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().toString(), address);
        QVERIFY(messages.isEmpty());  // no message of our own, even without an opener
    }
    // The separators carry no command.
    for (const char* line : {"mnuline1", "mnuline2", "mnuline3"})
        main->findChild<QAction*>(QLatin1String(line))->trigger();
    // The one address is left from the last round of the loop; the separators added none.
    QCOMPARE(opened.size(), 1);
}

void tst_frmHelp::updateCheck_data()
{
    QTest::addColumn<bool>("openerWorks");
    QTest::newRow("opener starts") << true;
    QTest::newRow("no opener") << false;
}

// Unlike the items in webMenu(), this one must report an opener that fails, with exactly one
// message.
void tst_frmHelp::updateCheck()
{
    QFETCH(bool, openerWorks);
    // The local variable made by QFETCH hides the fixture's member of the same name, hence this->.
    this->openerWorks = openerWorks;
    main->findChild<QAction*>(QStringLiteral("mnuupdates"))->trigger();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().toString(), QStringLiteral("http://update.quorrin.example/cgi-bin/update.cgi?soft=Langelier&vers=1.1.8"));
    QCOMPARE(frmLangelier::updateAddress(), opened.first().toString());
    if (openerWorks) {
        QVERIFY(messages.isEmpty());
        return;
    }
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().text, QStringLiteral("Cannot launch Web Update."));
    QCOMPARE(messages.first().icon, QMessageBox::Critical);
    QCOMPARE(messages.first().title, QStringLiteral("Clorvane"));
    QCOMPARE(messages.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// Takes the user's path through the menu, both for a first opening and for choosing the item
// again. The result is null if there is no help window, is not owned by the caller, and dangles
// once the window is destroyed.
frmHelp* tst_frmHelp::openHelp()
{
    main->findChild<QAction*>(QStringLiteral("mnuHow"))->trigger();
    auto* help = qobject_cast<frmHelp*>(main->helpWindow.data());
    return help;
}

void tst_frmHelp::helpWindow()
{
    frmHelp* help = openHelp();
    QVERIFY(help);
    QVERIFY(help->isVisible());
    QVERIFY(!help->parent());
    QVERIFY(help->windowFlags().testFlag(Qt::Tool));  // no task bar button
    QVERIFY(!help->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!help->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(help->windowTitle(), QStringLiteral("How it Works"));
    QCOMPARE(help->size(), QSize(506, 397));
    // Equal limits mean the user cannot resize the window.
    QCOMPARE(help->minimumSize(), help->maximumSize());
    QCOMPARE(help->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(help->lblVersion->text(), QStringLiteral("Version 1.1.8"));
    QCOMPARE(help->lblVersion->geometry(), QRect(12, 372, 107, 13));
    QCOMPARE(help->lblVersion->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(help->cmdOK->text(), QStringLiteral("OK"));
    QCOMPARE(help->cmdOK->toolTip(), QStringLiteral("Close Window"));
    QCOMPARE(help->cmdOK->geometry(), QRect(416, 368, 84, 23));
    QCOMPARE(help->cmdOK->palette().color(QPalette::Button), QColor(0, 255, 255));
    QCOMPARE(help->txtHelp->geometry(), QRect(8, 8, 489, 353));
    QCOMPARE(help->txtHelp->palette().color(QPalette::Base), QColor(224, 224, 224));
    QCOMPARE(help->txtHelp->text(), frmHelp::helpText());
    QCOMPARE(help->txtHelp->verticalScrollBar()->value(), 0);
    help->activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // check has to wait for this.
    QVERIFY(QTest::qWaitForWindowActive(help));
    QCOMPARE(QApplication::focusWidget(), help->cmdOK);
    QVERIFY(main->isEnabled());  // modeless
}

void tst_frmHelp::singleInstance()
{
    frmHelp* help = openHelp();
    help->txtHelp->setFocus();
    // The typed word marks this window's content: if choosing the item again filled the text in
    // afresh, the word would be gone although the pointer stayed the same.
    QTest::keyClicks(help->txtHelp, QStringLiteral("typed"));
    QVERIFY(help->txtHelp->text().contains(u"typed"));
    QCOMPARE(openHelp(), help);  // brought forward, unchanged
    QVERIFY(help->txtHelp->text().contains(u"typed"));

    // Minimised (the window manager offers it): choosing it again restores it.
    help->showMinimized();
    QTRY_VERIFY(help->isMinimized());
    QCOMPARE(openHelp(), help);
    QVERIFY(!help->isMinimized());
    QVERIFY(help->isVisible());
    QVERIFY(help->txtHelp->text().contains(u"typed"));

    QVERIFY(help->close());
    // close() can return before the window is deleted. Waiting here ensures that the next
    // openHelp() builds a new window; `help` must not be used from here on.
    QTRY_VERIFY(!main->helpWindow);
    frmHelp* again = openHelp();
    QVERIFY(again);
    QCOMPARE(again->txtHelp->text(), frmHelp::helpText());  // typed text is gone
}

void tst_frmHelp::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("OK") << "OK";
    QTest::newRow("Enter in the text") << "Enter";
    QTest::newRow("keypad Enter on OK") << "keypad";
    QTest::newRow("Escape in the text") << "Escape";
    QTest::newRow("close box") << "close";
    QTest::newRow("main window closes") << "main";
}

void tst_frmHelp::closing()
{
    QFETCH(QString, how);
    frmHelp* help = openHelp();
    help->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(help));
    if (how == u"OK") {
        QTest::mouseClick(help->cmdOK, Qt::LeftButton);
    } else if (how == u"Enter" || how == u"Escape") {
        help->txtHelp->setFocus();
        // The text box accepts typing, yet Return must close the window instead of starting a new
        // line.
        QTest::keyClick(help->txtHelp, how == u"Enter" ? Qt::Key_Return : Qt::Key_Escape);
    } else if (how == u"keypad") {
        // Qt::Key_Enter is the keypad's key; the main keyboard's sends Qt::Key_Return.
        QTest::keyClick(help->cmdOK, Qt::Key_Enter);
    } else if (how == u"close") {
        QVERIFY(help->close());
    } else {
        // Reached by "main", but also by any value not named above, so a new row in closing_data()
        // needs its own branch.
        QVERIFY(main->close());
    }
    QTRY_VERIFY(!main->helpWindow);  // destroyed
}

void tst_frmHelp::helpText()
{
    const QString text = frmHelp::helpText();
    QVERIFY(text.startsWith(u"\r\n"));
    QVERIFY(text.endsWith(u"\r\n"));
    // Finds a line feed after anything but a carriage return, as in "a\nb". It needs a character
    // before the line feed; the startsWith check covers the very first position.
    QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))), "every line break is CR LF");
    for (QChar c : text)
        QVERIFY2(c.unicode() < 128, "plain ASCII");
    // Matches a leftover placeholder such as %SOME_NAME%. The percentages in the text do not
    // match, because only capitals and underscores may stand between the two signs.
    QVERIFY(!text.contains(QRegularExpression(QStringLiteral("%[A-Z_]+%"))));  // every setting filled in

    // Everything the help must say, in this order.
    const QStringList required{
        QStringLiteral("\r\n Quorrin\r\n"),
        QStringLiteral("\r\n Clorvane Software\r\n"),
        QStringLiteral("\r\n ") + QString(19, u'-') + QStringLiteral("\r\n"),
        QStringLiteral("simple"),
        QStringLiteral("accurate"),
        QStringLiteral("\r\n>>>Langelier\r\n"),
        QStringLiteral("This program uses the Langelier index to balance your pool or spa water."),
        QStringLiteral("Langelier Saturation Index (LSI)"),
        QStringLiteral("computerised"),
        QStringLiteral("To calculate the LSI you need to enter four factors:"),
        QStringLiteral("\r\n\tTemperature (Degrees Celsius),\r\n"),
        QStringLiteral("\r\n\tCalcium Hardness (ppm),\r\n"),
        QStringLiteral("\r\n\tAlkalinity (ppm),\r\n"),
        QStringLiteral("\r\n\tpH\r\n"),
        QStringLiteral("The ideal LSI is 0."),
        QStringLiteral("An LSI in the range from -0.5 to 0.5 is considered acceptable."),
        QStringLiteral("To lower the LSI add Acid as this will lower the Alkalinity and pH."),
        QStringLiteral("To increase the LSI add buffer (to increase alkalinity) or Soda Ash (to increase the pH)."),
        QStringLiteral("unnecessary"),
        QStringLiteral("\r\n>>>Cyanuric Acid (ppm - parts per million)\r\n"),
        QStringLiteral("UV"),
        QStringLiteral("between 50 and 100 ppm"),
        QStringLiteral("reduces chlorine consumption"),
        QStringLiteral("\r\n>>>Salt (ppt - parts per thousand)\r\n"),
        QStringLiteral("0.4% (4 ppt)"),
        QStringLiteral("0.6% (6 ppt)"),
        QStringLiteral("These figures are only minimums."),
        QStringLiteral("0.6-0.7%"),
        QStringLiteral("dimmer"),
        QStringLiteral("between 0.4-0.6%"),
        QStringLiteral("\r\n") + QString(17, u'-') + QStringLiteral("\r\nProblems or Suggestions?\r\n"),
        QLatin1String(business::feedbackWeb) + QStringLiteral("\r\n"),
        QLatin1String(business::feedbackEmail) + QStringLiteral("\r\n"),
    };
    qsizetype from = 0;
    for (const QString& piece : required) {
        const qsizetype at = text.indexOf(piece, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing or out of order: ") + piece));
        // Continues one character after the start of the match, not after its end, because
        // neighbouring pieces may share a line break. The CR LF that ends the Calcium Hardness
        // line also begins the Alkalinity piece. A piece found at 0 makes the next search start at
        // 1.
        from = at + 1;
    }
}

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_frmHelp)
#include "tst_frmhelp.moc"
