/*
 * Drives the main window with keys, clicks and direct slot calls, then checks what it shows,
 * stores, beeps and reports. Each row of each test gets a fresh window under en_US from init() and
 * loses it in cleanup(); a test for another locale changes the default afterwards, before it
 * types. typeInto() and typeAndTest() are the usual way in: they fill the boxes and press Enter in
 * the pH box. The fixture's message list and beep count stand for what a user would see and hear.
 * Controls are often looked up by object name, so those names are part of what is tested.
 */
#include "business_settings.h"
#include "core/sqlite/records_file.h"
#include "core/records/date_stamp.h"
#include "gui/desktop/fitting_label.h"
#include "gui/desktop/desktop.h"
#include "support/quiet_offscreen.h"
#include "support/main_window_fixture.h"
#include "gui/main_window/frmLangelier.h"
#include "gui/desktop/text_boxes.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScopedPointer>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <memory>

using evaluation::Decimal;

namespace {

// The backgrounds of the index label: red when the water is out of balance either way, green when
// it is balanced. The address box in colours_data() uses the same red for its text.
const QColor red(255, 0, 0);
const QColor green(128, 255, 128);
// The text boxes give their text back with CR LF line breaks, so the expected verdicts are written
// with them as well.
const QString scalingText = QStringLiteral("Oversaturated\r\n(scaling)\r\nLower pH or Alkalinity");
const QString corrosiveText = QStringLiteral("Undersaturated\r\n(corrosive)\r\nRaise pH or Alkalinity");
// The leading break puts this short verdict on the second line of its box and is part of the text
// compared.
const QString balancedText = QStringLiteral("\r\nCorrect Balance");

// The window's factors and readings are empty until Test has worked them out; "none" lets such a
// value stand in a list of texts.
QString plain(const std::optional<Decimal>& value)
{
    return value ? value->toPlainString() : QStringLiteral("none");
}

// The verdict's colour lives in the label's own palette. With no result shown it equals the
// window's background, which is how the tests recognise a cleared label.
QColor indexColour(const frmLangelier& w)
{
    return w.lblLangelier->palette().color(QPalette::Window);
}

// The seven readings the Test command evaluates, in the window's order.
struct Readings {
    // Filled by position throughout, so the order must stay: {"29", "100", "100", "8.15", "60",
    // "5", "2"} means pH 8.15, stabiliser 60, salt 5 and chlorine 2.
    QString temp, calcium, alkali, pH, ca, salt, cl;
};

} // namespace

// Lets Readings be a column of test data. The macro has to stand outside any named namespace,
// which is why it follows the block above.
Q_DECLARE_METATYPE(Readings)

class tst_frmLangelier : public QObject, private MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void evaluation_data();
    void evaluation();
    void failingStep_data();
    void failingStep();
    void failingTestKeepsWhatIsShown();
    void markedReadings_data();
    void markedReadings();
    void marksGoWithTheResult_data();
    void marksGoWithTheResult();
    void negativeReadingBeforeFirstTest();
    void otherLocale_data();
    void otherLocale();
    void changedReadingClearsResult_data();
    void changedReadingClearsResult();
    void otherChangesKeepResult_data();
    void otherChangesKeepResult();
    void indexHeardByScreenReaders_data();
    void indexHeardByScreenReaders();

    void enterRunsTest_data();
    void enterRunsTest();
    void ctrlEnterTypesLineBreak();
    void notesKeepTheirText_data();
    void notesKeepTheirText();
    void indexFitsItsLabel_data();
    void dateLineKeepsItsBaseline();
    void indexFitsItsLabel();
    void enterPressesFocusedButton();
    void tabOrder();

    void layout_data();
    void layout();
    void colours_data();
    void colours();
    void windowFrame();
    void startState();
    void menus();
    void fontsAreMapped();
    void storedControlsExist();

    void dateStamp_data();
    void dateStamp();
    void clockTicks();
    void newCommand_data();
    void newCommand();
    void newRestartsStoppedClock();
    void dateEditorSetsTheMoment_data();
    void dateEditorKeepsToThePast_data();
    void dateEditorKeepsToThePast();
    void dateEditorSetsTheMoment();
    void dateEditorCancelled();
    void closingClosesOwnedWindows_data();
    void closingClosesOwnedWindows();
    void ownedWindowsGoWithTheMainWindow();

private:
    // Types the readings into the window as a user would and presses Enter
    // in the pH box.
    void typeAndTest(const Readings& readings);
    void typeInto(QLineEdit* box, const QString& text);

    // Made by init() and taken down by cleanup(). ownedWindowsGoWithTheMainWindow() destroys it
    // early, so stopMainWindow() also has to take an empty pointer.
    std::unique_ptr<frmLangelier> window;
};

void tst_frmLangelier::initTestCase()
{
    quietOffscreenPlatform();
    // One fixed style on every desktop, since colours, sizes and single pixels are compared below.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void tst_frmLangelier::init()
{
    // Set for each row, before the window is made, because several tests leave another default
    // locale behind.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(startMainWindow(window));
    window->activateWindow();
    // Key clicks and QApplication::focusWidget() need an active window. If this fails, the test
    // function is not run for that row.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void tst_frmLangelier::cleanup()
{
    stopMainWindow(window);
}

void tst_frmLangelier::typeInto(QLineEdit* box, const QString& text)
{
    // Works through key events, as a user's typing does, so the window sees each change and the
    // box keeps an undo history, which changedReadingClearsResult() relies on. An empty text
    // leaves the box empty.
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
    // Shows that the box took every character. A failure here leaves just this helper: it is
    // recorded, and the calling test goes on.
    QCOMPARE(box->text(), text);
}

void tst_frmLangelier::typeAndTest(const Readings& r)
{
    // The order of typing does not matter to the result, except that pH comes last: the focus is
    // then in that box when Enter is pressed. Every change clears an earlier result, so whatever
    // shows afterwards comes from this Test.
    typeInto(window->txtTemp, r.temp);
    typeInto(window->txtCalcium, r.calcium);
    typeInto(window->txtAlkali, r.alkali);
    typeInto(window->txtCA, r.ca);
    typeInto(window->txtSalt, r.salt);
    typeInto(window->txtCl, r.cl);
    typeInto(window->txtpH, r.pH);
    QTest::keyClick(window->txtpH, Qt::Key_Return);
}

void tst_frmLangelier::evaluation_data()
{
    QTest::addColumn<Readings>("readings");
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("advice");

    // 29 C, calcium 100 and alkalinity 100 give the factors 0.7, 1.6 and 2.
    const auto r = [](const char* pH, const char* ca = "", const char* salt = "", const char* cl = "") {
        return Readings{QStringLiteral("29"), QStringLiteral("100"), QStringLiteral("100"),
                                            QLatin1String(pH), QLatin1String(ca), QLatin1String(salt),
                                            QLatin1String(cl)};
    };
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    // The verdict follows the rounded index that is shown, not the exact one. 8.15 gives 0.35,
    // shown as 0.4 and scaling, while 8.14 gives 0.34, shown as 0.3 and balanced.
    row("8.15 exactly 0.35 shows 0.4") << r("8.15") << "0.4" << scalingText << "";
    row("8.14 is 0.34, balanced as shown") << r("8.14") << "0.3" << balancedText << "";
    row("8.1 balanced") << r("8.1") << "0.3" << balancedText << "";
    row("8.2 scaling") << r("8.2") << "0.4" << scalingText << "";
    // The same edge below zero: -0.35 rounds away from zero to -0.4 and is corrosive, and -0.34
    // rounds to -0.3 and is balanced.
    row("7.45 corrosive") << r("7.45") << "-0.4" << corrosiveText << "";
    row("7.46 balanced") << r("7.46") << "-0.3" << balancedText << "";
    row("7.8 zero") << r("7.8") << "0.0" << balancedText << "";
    // 7.76 gives -0.04, which rounds to zero. It has to show without a minus sign.
    row("7.76 small negative") << r("7.76") << "0.0" << balancedText << "";
    // Blanks around a number, a plus sign and the locale's thousands separator are all accepted.
    // An alkalinity of 1,000 gives the factor 2.9, so the index is 7.0 + 0.7 + 1.6 + 2.9 - 12.1 =
    // 0.1.
    row("plus sign, blanks and grouping") << Readings{" 29 ", "+100", "1,000", "7.0", "", "", ""}
                                          << "0.1" << balancedText << "";
    // Twenty-eight decimal places: the sum may lose the last of them, but the index, just above
    // 0.35, must still show as 0.4.
    row("pH with more places than fit") << r("8.1500000000000000000000000001") << "0.4" << scalingText << "";
    row("sum rounded to fit") << r("7.1234567890123456789012345678") << "-0.7" << corrosiveText << "";
    // The good range for stabiliser is 50 to 100 with both ends in it; 100.01 and 49.99 lie just
    // outside.
    row("stabiliser 100") << r("7.8", "100") << "0.0" << balancedText << "Correct Stabiliser";
    row("stabiliser 100.01") << r("7.8", "100.01") << "0.0" << balancedText << "Do NOT add stabiliser";
    row("stabiliser 50") << r("7.8", "50") << "0.0" << balancedText << "Correct Stabiliser";
    row("stabiliser 49.99") << r("7.8", "49.99") << "0.0" << balancedText << "Add Stabiliser";
    // Salt is good from 6 to 7 and, further down, chlorine from 1 to 3, ends included. Each of the
    // two puts an empty line before its words even when nothing stands above, hence the leading
    // breaks.
    row("salt 7") << r("7.8", "", "7") << "0.0" << balancedText << "\r\n\r\nCorrect Salt Level";
    row("salt 7.01") << r("7.8", "", "7.01") << "0.0" << balancedText << "\r\n\r\nDo NOT add more salt";
    row("salt 6") << r("7.8", "", "6") << "0.0" << balancedText << "\r\n\r\nCorrect Salt Level";
    row("salt 5.99") << r("7.8", "", "5.99") << "0.0" << balancedText << "\r\n\r\nAdd Salt";
    row("salt 6.5 alone") << r("7.8", "", "6.5") << "0.0" << balancedText << "\r\n\r\nCorrect Salt Level";
    row("chlorine 3") << r("7.8", "", "", "3") << "0.0" << balancedText << "\r\n\r\nCorrect Chlorine Level";
    row("chlorine 3.01") << r("7.8", "", "", "3.01") << "0.0" << balancedText << "\r\n\r\nHigh Chlorine level";
    row("chlorine 1") << r("7.8", "", "", "1") << "0.0" << balancedText << "\r\n\r\nCorrect Chlorine Level";
    row("chlorine 0.99") << r("7.8", "", "", "0.99") << "0.0" << balancedText << "\r\n\r\nAdd Chlorine";
    // With all three given, each piece of advice follows the one before after an empty line, in
    // the order stabiliser, salt, chlorine.
    row("all three") << r("7.8", "60", "5", "2") << "0.0" << balancedText
                     << "Correct Stabiliser\r\n\r\nAdd Salt\r\n\r\nCorrect Chlorine Level";
}

void tst_frmLangelier::evaluation()
{
    QFETCH(Readings, readings);
    QFETCH(QString, index);
    QFETCH(QString, verdict);
    QFETCH(QString, advice);

    typeAndTest(readings);

    // Checked first, because a message would mean that a reading was refused and the texts below
    // never written.
    QVERIFY2(messages.isEmpty(), "no error message expected");
    QCOMPARE(window->lblLangelier->text(), index);
    QCOMPARE(window->Langelier, index);
    QCOMPARE(window->txtLang->text(), verdict);
    QCOMPARE(window->txtOther->text(), advice);
    // Scaling and corrosive water are treated alike: red, with one beep. Balanced water is green
    // and silent.
    const bool outOfBalance = verdict != balancedText;
    QCOMPARE(indexColour(*window), outOfBalance ? red : green);
    QCOMPARE(beeps, outOfBalance ? 1 : 0);
}

void tst_frmLangelier::failingStep_data()
{
    QTest::addColumn<Readings>("readings");
    // What the window keeps afterwards: public variables, then what it shows.
    QTest::addColumn<QStringList>("kept");  // temp, calcium, alkali, tfactor, cfactor, afactor
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("advice");
    QTest::addColumn<int>("beeps");
    // A reading no water has: the line under the message naming its box and
    // range (none for a text that is not a number).
    QTest::addColumn<QString>("refused");

    // Every row starts from a shown test of 29 / 100 / 100 / pH 8.15 with
    // stabiliser 100: index 0.4, red, "Correct Stabiliser", one beep. Typing
    // the row's readings clears that result (it no longer belongs to the
    // readings on screen): a Test that fails before it shows an index leaves
    // the index, verdict and advice empty (index ""), and one that fails later
    // shows what it did before the failure.
    const QStringList before{"29", "100", "100", "0.7", "1.6", "2"};
    // The number that opens a row's name tells the step at which Test stops: 1 temperature, 2
    // calcium, 3 alkalinity, 4 pH, then 9 stabiliser, 10 salt and 11 chlorine. The higher it is,
    // the more of the new test is kept.
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    // Other than in evaluation_data(), each row gives its own temperature, calcium and alkalinity
    // as well, because any of them may be the one that fails.
    const auto r = [](const char* t, const char* c, const char* a, const char* pH, const char* ca = "",
                      const char* salt = "", const char* cl = "") {
        return Readings{QLatin1String(t), QLatin1String(c), QLatin1String(a), QLatin1String(pH),
                                            QLatin1String(ca), QLatin1String(salt), QLatin1String(cl)};
    };
    // A null text: the message then has no second line about a range.
    const QString none;
    row("1 temperature letters") << r("abc", "200", "200", "7.0") << before << "" << "" << 1 << none;
    row("1 temperature empty") << r("", "200", "200", "7.0") << before << "" << "" << 1 << none;
    row("1 temperature below 0") << r("-1", "200", "200", "7.0") << before << "" << "" << 1
                                 << QString::fromUtf8("Temp (C) must be 0 \u00B0C or more, not -1.");
    // Shows how far the steps got: the temperature was already replaced by 35 and its factor by
    // 0.8, while calcium and alkalinity still hold the values of the first test, 100 and 100 with
    // 1.6 and 2.
    row("2 calcium empty") << r("35", "", "200", "7.0") << QStringList{"35", "100", "100", "0.8", "1.6", "2"}
                           << "" << "" << 1 << none;
    row("2 calcium below 0") << r("35", "-0.01", "200", "7.0") << QStringList{"35", "100", "100", "0.8", "1.6", "2"}
                             << "" << "" << 1 << "Calcium Hardness must be 0 ppm or more, not -0.01.";
    row("3 alkalinity letters") << r("35", "200", "x", "7.0") << QStringList{"35", "200", "100", "0.8", "1.9", "2"}
                                << "" << "" << 1 << none;
    row("3 alkalinity below 0") << r("35", "200", "-5", "7.0") << QStringList{"35", "200", "100", "0.8", "1.9", "2"}
                                << "" << "" << 1 << "Alkalinity must be 0 ppm or more, not -5.";
    row("4 pH empty") << r("35", "200", "300", "") << QStringList{"35", "200", "300", "0.8", "1.9", "2.5"}
                      << "" << "" << 1 << none;
    // Under en_US a comma does not mark decimals, so "7,5" is refused and not taken for 75 or 7.5.
    row("4 pH comma under en_US") << r("35", "200", "300", "7,5") << QStringList{"35", "200", "300", "0.8", "1.9", "2.5"}
                                  << "" << "" << 1 << none;
    // Once the sum's overflow; now a pH no water has, refused before the sum.
    row("5 sum overflows") << r("35", "200", "300", "79228162514264337593543950335")
                           << QStringList{"35", "200", "300", "0.8", "1.9", "2.5"} << "" << "" << 1
                           << "pH must be from 0 to 14, not 79,228,162,514,264,337,593,543,950,335.";
    row("9 stabiliser letters") << r("29", "100", "100", "7.8", "abc") << before << "0.0" << "" << 1 << none;
    // One blank is not an empty box: the reading counts as given and fails as a number, whereas an
    // empty stabiliser box is passed over.
    row("9 stabiliser one blank") << r("29", "100", "100", "7.8", " ") << before << "0.0" << "" << 1 << none;
    row("9 stabiliser below 0") << r("29", "100", "100", "7.8", "-1") << before << "0.0" << "" << 1
                                << "Cyanuric Acid (ppm) must be 0 ppm or more, not -1.";
    // pH 7.45 gives -0.4, so this Test beeps before it fails at the salt, and with the beep of the
    // first test that makes two. The advice on stabiliser was already written by then.
    row("10 salt letters") << r("29", "100", "100", "7.45", "60", "x") << before << "-0.4" << "Correct Stabiliser" << 2
                           << none;
    row("4 pH 15") << r("35", "200", "300", "15") << QStringList{"35", "200", "300", "0.8", "1.9", "2.5"} << "" << ""
                   << 1 << "pH must be from 0 to 14, not 15.";
    row("4 pH below 0") << r("35", "200", "300", "-0.5") << QStringList{"35", "200", "300", "0.8", "1.9", "2.5"} << ""
                        << "" << 1 << "pH must be from 0 to 14, not -0.5.";
    row("10 salt below 0") << r("29", "100", "100", "7.45", "60", "-1") << before << "-0.4" << "Correct Stabiliser" << 2
                           << "Salt (ppt) must be 0 ppt or more, not -1.";
    // Stabiliser and salt were judged before the chlorine failed, so their advice stays. The index
    // of 0.0 is balanced, and the one beep is that of the first test.
    row("11 chlorine below 0") << r("29", "100", "100", "7.8", "60", "5", "-0.1") << before << "0.0"
                               << "Correct Stabiliser\r\n\r\nAdd Salt" << 1 << "Chlorine must be 0 ppm or more, not -0.1.";
    row("11 chlorine letters") << r("29", "100", "100", "7.8", "60", "5", "?") << before << "0.0"
                               << "Correct Stabiliser\r\n\r\nAdd Salt" << 1 << none;
}

void tst_frmLangelier::failingStep()
{
    QFETCH(Readings, readings);
    QFETCH(QStringList, kept);
    QFETCH(QString, index);
    QFETCH(QString, advice);
    QFETCH(int, beeps);
    QFETCH(QString, refused);

    // Puts a full result on screen first, with its one beep, so that anything left over from it
    // after the failing Test can be seen.
    typeAndTest({"29", "100", "100", "8.15", "100", "", ""});
    QVERIFY(messages.isEmpty());
    QCOMPARE(window->lblLangelier->text(), QStringLiteral("0.4"));

    typeAndTest(readings);

    // One message for each Test, however many readings are bad: the steps stop at the first
    // failure.
    QCOMPARE(messages.size(), 1);
    const desktop::Message& m = messages.first();
    QCOMPARE(m.icon, QMessageBox::Critical);
    QCOMPARE(m.title, QStringLiteral("Clorvane"));
    QCOMPARE(m.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The general words come every time. The line that names the box and its range is added for a
    // number out of range, and left out for text that is no number.
    QCOMPARE(m.text, QStringLiteral("Check you have entered all required data and\r\n"
                                    "as a number only (e.g. 7.6 or 100), then try again.")
                         + (refused.isEmpty() ? QString() : QStringLiteral("\r\n") + refused));

    // The extra parentheses keep the commas inside the braces from being taken as separate
    // arguments of the macro.
    QCOMPARE((QStringList{plain(window->temp), plain(window->calcium), plain(window->alkali),
                          plain(window->tfactor), plain(window->cfactor), plain(window->afactor)}),
             kept);
    QCOMPARE(window->lblLangelier->text(), index);
    // The variable keeps the last index Test worked out.
    QCOMPARE(window->Langelier, index.isEmpty() ? QStringLiteral("0.4") : index);
    QCOMPARE(window->txtOther->text(), advice);
    // The value fetched from the row hides the fixture's counter of the same name, hence this->.
    QCOMPARE(this->beeps, beeps);
    // The verdict and colour belong to the index shown.
    const bool balanced = index == u"0.0";
    // An empty index means the failure came before the result was shown: no verdict, and the label
    // has the window's own background.
    if (index.isEmpty()) {
        QVERIFY(window->txtLang->text().isEmpty());
        QCOMPARE(indexColour(*window), window->palette().color(QPalette::Window));
    } else {
        // The rows that do show an index have 0.0 or -0.4, so the verdict and the colour can be
        // told from its text.
        QCOMPARE(window->txtLang->text(), balanced ? balancedText : index == u"0.4" ? scalingText : corrosiveText);
        QCOMPARE(indexColour(*window), balanced ? green : red);
    }
}

void tst_frmLangelier::failingTestKeepsWhatIsShown()
{
    // A Test that fails takes nothing off the screen: here a stored test put
    // back by Open (its index shown, its pH not a number), then Test.
    records::WaterTest stored;
    stored.Temp = QStringLiteral("29");
    stored.CalciumHardness = QStringLiteral("100");
    stored.Alkalinity = QStringLiteral("100");
    // A comma under en_US, so Test cannot read it. It does get through temperature, calcium and
    // alkalinity before it stops.
    stored.pH = QStringLiteral("8,15");
    stored.Langelier = QStringLiteral("0.4");
    // Filling the boxes from a stored test does not count as a change by the user, so the stored
    // index stays on screen. That makes this different from failingStep(), where the typing has
    // already cleared it.
    window->showTest(stored);
    QTest::keyClick(window->txtpH, Qt::Key_Return);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(window->lblLangelier->text(), QStringLiteral("0.4"));
    QCOMPARE(plain(window->afactor), QStringLiteral("2"));  // steps 1 to 3 ran
}

void tst_frmLangelier::negativeReadingBeforeFirstTest()
{
    // In a new window no earlier value can be left, so the refused temperature has to leave the
    // variables, the index and the verdict empty.
    typeAndTest({"-3", "100", "100", "7.8", "", "", ""});
    QCOMPARE(messages.size(), 1);
    QVERIFY(!window->temp && !window->tfactor);
    QVERIFY(window->lblLangelier->text().isEmpty());
    QVERIFY(window->txtLang->text().isEmpty());
}

namespace {

// The mark beside each reading's box, by its box's name.
const std::pair<evaluation::Reading, const char*> markedBoxes[] = {
    {evaluation::Reading::Temperature, "txtTemp"}, {evaluation::Reading::Calcium, "txtCalcium"},
    {evaluation::Reading::Alkalinity, "txtAlkali"}, {evaluation::Reading::pH, "txtpH"},
    {evaluation::Reading::CyanuricAcid, "txtCA"},   {evaluation::Reading::Salt, "txtSalt"},
    {evaluation::Reading::Chlorine, "txtCl"}};

// The boxes whose mark shows, each with what the mark says (its tooltip).
QStringList shownMarks(const frmLangelier& w)
{
    // Goes through the boxes in the order of markedBoxes, which is also the order in which the
    // expected lists are written.
    QStringList shown;
    for (const auto& [reading, box] : markedBoxes) {
        const QWidget* mark = w.markOf(reading);
        // isVisible() is true only while the window itself is shown, so this can be used only
        // after init() has the window up.
        if (mark && mark->isVisible())
            shown << QLatin1String(box) + QStringLiteral(": ") + mark->toolTip();
    }
    return shown;
}

} // namespace

void tst_frmLangelier::markedReadings_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<Readings>("readings");
    QTest::addColumn<QStringList>("factors");  // temperature, calcium, alkalinity
    QTest::addColumn<QString>("index");
    QTest::addColumn<QStringList>("marks");    // box: what its mark says
    QTest::addColumn<QString>("advice");       // the advice box, marks last

    const QString br = QStringLiteral("\r\n");
    const QString degrees = QString::fromUtf8("\u00B0C");
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    const QStringList usual{"0.7", "1.6", "2"};
    // Builds the expected list for a row in which a single box is marked, in the form shownMarks()
    // gives: "txtpH: " and then the tooltip.
    const auto one = [](const char* box, const QString& text) { return QStringList{QLatin1String(box) + ": " + text}; };

    // A mark does not stop the evaluation: 9.5 + 4.3 - 12.1 gives 1.7. With no other advice the
    // mark's text stands alone, without an empty line before it.
    row("pH 9.5") << "en_US" << Readings{"29", "100", "100", "9.5", "", "", ""} << usual << "1.7"
                  << one("txtpH", "pH 9.5 is outside 6.0 to 9.0: check it") << "pH 9.5 is outside 6.0 to 9.0: check it";
    row("pH 5.5") << "en_US" << Readings{"29", "100", "100", "5.5", "", "", ""} << usual << "-2.3"
                  << one("txtpH", "pH 5.5 is outside 6.0 to 9.0: check it") << "pH 5.5 is outside 6.0 to 9.0: check it";
    row("temperature 50 C") << "en_US" << Readings{"50", "100", "100", "7.5", "", "", ""}
                            << QStringList{"0.9", "1.6", "2"} << "-0.1"
                            << one("txtTemp", "Temp (C) 50 is over 45 " + degrees + ": check it")
                            << "Temp (C) 50 is over 45 " + degrees + ": check it";
    // The text shows the number in the user's form: typed as 1200, named as 1,200.
    row("calcium 1,200") << "en_US" << Readings{"29", "1200", "100", "7.5", "", "", ""}
                         << QStringList{"0.7", "2.5", "2"} << "0.6"
                         << one("txtCalcium", "Calcium Hardness 1,200 is over 1,000 ppm: check it")
                         << "Calcium Hardness 1,200 is over 1,000 ppm: check it";
    row("alkalinity 1,500") << "en_US" << Readings{"29", "100", "1500", "7.5", "", "", ""}
                            << QStringList{"0.7", "1.6", "2.9"} << "0.6"
                            << one("txtAlkali", "Alkalinity 1,500 is over 1,000 ppm: check it")
                            << "Alkalinity 1,500 is over 1,000 ppm: check it";
    // Advice on the reading itself comes first; the mark's text follows it after an empty line.
    row("cyanuric acid 350, after its advice") << "en_US" << Readings{"29", "100", "100", "7.8", "350", "", ""} << usual
                                               << "0.0"
                                               << one("txtCA", "Cyanuric Acid (ppm) 350 is over 300 ppm: check it")
                                               << "Do NOT add stabiliser" + br + br
                                                      + "Cyanuric Acid (ppm) 350 is over 300 ppm: check it";
    row("chlorine 25, after its advice") << "en_US" << Readings{"29", "100", "100", "7.8", "", "", "25"} << usual
                                         << "0.0" << one("txtCl", "Chlorine 25 is over 20 ppm: check it")
                                         << br + br + "High Chlorine level" + br + br
                                                + "Chlorine 25 is over 20 ppm: check it";
    // Salt is measured in parts per thousand, so a figure this high may have been meant in ppm.
    // The mark offers the conversion: 4,500 / 1,000 = 4.5 ppt.
    row("salt 4500: ppm?") << "en_AU" << Readings{"29", "100", "100", "7.8", "", "4500", ""} << usual << "0.0"
                           << one("txtSalt", "Salt (ppt) 4,500 is over 50 ppt: did you mean ppm? 4,500 ppm = 4.5 ppt")
                           << br + br + "Do NOT add more salt" + br + br
                                  + "Salt (ppt) 4,500 is over 50 ppt: did you mean ppm? 4,500 ppm = 4.5 ppt";
    // The same reading in German: the thousands separator is a point and the decimal mark a comma,
    // in both numbers of the text. The words themselves stay English.
    row("salt 4500: ppm?, German") << "de_DE" << Readings{"29", "100", "100", "7,8", "", "4500", ""} << usual << "0,0"
                                   << one("txtSalt", "Salt (ppt) 4.500 is over 50 ppt: did you mean ppm? 4.500 ppm = 4,5 ppt")
                                   << br + br + "Do NOT add more salt" + br + br
                                          + "Salt (ppt) 4.500 is over 50 ppt: did you mean ppm? 4.500 ppm = 4,5 ppt";
    // Every reading just beyond its limit. The index is 9.1 + 0.9 + 2.5 + 2.9 - 12.1 = 3.3. The
    // texts of the marks follow each other with a single break, after one empty line that parts
    // them from the advice.
    row("every one at once, in the boxes' order")
        << "en_US" << Readings{"46", "1001", "1001", "9.1", "301", "51", "21"} << QStringList{"0.9", "2.5", "2.9"}
        << "3.3"
        << QStringList{"txtTemp: Temp (C) 46 is over 45 " + degrees + ": check it",
                       "txtCalcium: Calcium Hardness 1,001 is over 1,000 ppm: check it",
                       "txtAlkali: Alkalinity 1,001 is over 1,000 ppm: check it",
                       "txtpH: pH 9.1 is outside 6.0 to 9.0: check it",
                       "txtCA: Cyanuric Acid (ppm) 301 is over 300 ppm: check it",
                       "txtSalt: Salt (ppt) 51 is over 50 ppt: did you mean ppm? 51 ppm = 0.051 ppt",
                       "txtCl: Chlorine 21 is over 20 ppm: check it"}
        << "Do NOT add stabiliser" + br + br + "Do NOT add more salt" + br + br + "High Chlorine level" + br + br
               + "Temp (C) 46 is over 45 " + degrees + ": check it" + br
               + "Calcium Hardness 1,001 is over 1,000 ppm: check it" + br
               + "Alkalinity 1,001 is over 1,000 ppm: check it" + br + "pH 9.1 is outside 6.0 to 9.0: check it" + br
               + "Cyanuric Acid (ppm) 301 is over 300 ppm: check it" + br
               + "Salt (ppt) 51 is over 50 ppt: did you mean ppm? 51 ppm = 0.051 ppt" + br
               + "Chlorine 21 is over 20 ppm: check it";
    // The edges of the factor tables, as the guide to using the program
    // describes them: each still evaluated.
    row("100 C gives 0.9") << "en_US" << Readings{"100", "100", "100", "7.5", "", "", ""}
                           << QStringList{"0.9", "1.6", "2"} << "-0.1"
                           << one("txtTemp", "Temp (C) 100 is over 45 " + degrees + ": check it")
                           << "Temp (C) 100 is over 45 " + degrees + ": check it";
    // 900 is high but not over 1,000, so it gets no mark, although its factor is already the 2.5
    // that 1,200 gives.
    row("calcium 900 gives 2.5") << "en_US" << Readings{"29", "900", "100", "7.5", "", "", ""}
                                 << QStringList{"0.7", "2.5", "2"} << "0.6" << QStringList{} << "";
    row("alkalinity 950 gives 2.9") << "en_US" << Readings{"29", "100", "950", "7.5", "", "", ""}
                                    << QStringList{"0.7", "1.6", "2.9"} << "0.6" << QStringList{} << "";
    // Each value sits exactly on its limit, and a limit still counts as inside: no marks at all,
    // though stabiliser, salt and chlorine are judged too high by the advice.
    row("the edges of what a pool holds") << "en_US" << Readings{"45", "1000", "1000", "6.0", "300", "50", "20"}
                                          << QStringList{"0.9", "2.5", "2.9"} << "0.2" << QStringList{}
                                          << "Do NOT add stabiliser" + br + br + "Do NOT add more salt" + br + br
                                                 + "High Chlorine level";
}

void tst_frmLangelier::markedReadings()
{
    // A reading no pool holds is evaluated as typed, and marked beside its
    // box (the mark says why, to the mouse and to a screen reader at the
    // box) and at the end of the advice.
    QFETCH(QString, locale);
    QFETCH(Readings, readings);
    QFETCH(QStringList, factors);
    QFETCH(QString, index);
    QFETCH(QStringList, marks);
    QFETCH(QString, advice);

    // Set after the window was made and before anything is typed: the window has to go by the
    // default locale of the moment when it reads and writes numbers.
    QLocale::setDefault(QLocale(locale));
    typeAndTest(readings);

    // value(0) gives an empty message when there is none; first() would not be allowed on an empty
    // list, and the macro may work out its text even when the check passes.
    QVERIFY2(messages.isEmpty(), qPrintable(messages.value(0).text));
    QCOMPARE((QStringList{plain(window->tfactor), plain(window->cfactor), plain(window->afactor)}), factors);
    QCOMPARE(window->lblLangelier->text(), index);
    QCOMPARE(shownMarks(*window), marks);
    QCOMPARE(window->txtOther->text(), advice);
    for (const auto& [reading, name] : markedBoxes) {
        QWidget* mark = window->markOf(reading);
        const auto* box = window->findChild<QLineEdit*>(QLatin1String(name));
        QVERIFY(mark && box);
        // The tooltip serves the mouse. A screen reader in the box hears the same words as the
        // box's description, and that has to be empty again when no mark shows.
        QCOMPARE(box->accessibleDescription(), mark->isVisible() ? mark->toolTip() : QString());
        if (!mark->isVisible())
            continue;
        // Just right of its box, level with it, clear of every other control.
        QVERIFY2(mark->x() > box->geometry().right() && mark->x() - box->geometry().right() <= 4,
                 qPrintable(QStringLiteral("%1 at x %2").arg(QLatin1String(name)).arg(mark->x())));
        QVERIFY(qAbs(mark->geometry().center().y() - box->geometry().center().y()) <= 1);
        // Drawn in amber, whatever the theme.
        const QImage drawn = mark->grab().toImage();
        QCOMPARE(drawn.pixelColor(drawn.width() / 4, drawn.height() / 2), QColor(255, 196, 0));
        // Looks at the mark's siblings that can take the focus, the boxes and buttons. Labels
        // cannot, and are left out.
        for (QWidget* other : mark->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != mark && other->isVisible() && other->focusPolicy() != Qt::NoFocus)
                QVERIFY2(!other->geometry().intersects(mark->geometry()), qPrintable(other->objectName()));
        }
    }
}

void tst_frmLangelier::marksGoWithTheResult_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a reading changed") << "edited";
    QTest::newRow("New") << "new";
    QTest::newRow("Test again, the reading corrected") << "corrected";
    QTest::newRow("Test refused a later reading: the mark stays") << "refused";
}

void tst_frmLangelier::marksGoWithTheResult()
{
    // A mark belongs to the result on screen: it goes with it.
    QFETCH(QString, how);
    // Gives two marks, for pH 9.5 and for salt 4500, so each way out has to deal with both.
    typeAndTest({"29", "100", "100", "9.5", "", "4500", ""});
    QCOMPARE(shownMarks(*window).size(), 2);
    QStringList left;
    if (how == u"edited") {
        // The chlorine box has no mark of its own: changing any one reading takes away the whole
        // result, the marks of the other boxes with it.
        window->txtCl->setFocus();
        QTest::keyClicks(window->txtCl, QStringLiteral("2"));
    } else if (how == u"new") {
        window->cmdClear->click();
    } else if (how == u"corrected") {
        // Typing the first reading already clears the old marks. What is checked is that the
        // corrected values, 7.5 and 4.5, bring none back.
        typeAndTest({"29", "100", "100", "7.5", "", "4.5", ""});
    } else {
        // Chlorine is the last step, so pH and salt have been judged, and marked anew, before the
        // -1 is refused. Those two marks belong to the index that now shows.
        typeAndTest({"29", "100", "100", "9.5", "", "4500", "-1"});
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().text.endsWith(u"\r\nChlorine must be 0 ppm or more, not -1."),
                 qPrintable(messages.first().text));
        left << "txtpH: pH 9.5 is outside 6.0 to 9.0: check it"
             << "txtSalt: Salt (ppt) 4,500 is over 50 ppt: did you mean ppm? 4,500 ppm = 4.5 ppt";
    }
    QCOMPARE(shownMarks(*window), left);
    // With the marks gone, the two boxes must not go on telling a screen reader about them.
    if (left.isEmpty()) {
        QVERIFY(window->txtpH->accessibleDescription().isEmpty());
        QVERIFY(window->txtSalt->accessibleDescription().isEmpty());
    }
}

void tst_frmLangelier::otherLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("pH");
    QTest::addColumn<QString>("index");

    // The comma is read as the decimal mark and also written as one in the index. French does the
    // same, and Australian English keeps the point.
    QTest::newRow("de_DE comma") << "de_DE" << "8,15" << "0,4";
    QTest::newRow("de_DE negative") << "de_DE" << "7,45" << "-0,4";
    QTest::newRow("fr_FR comma") << "fr_FR" << "7,8" << "0,0";
    QTest::newRow("en_AU point") << "en_AU" << "8.15" << "0.4";
}

void tst_frmLangelier::otherLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, pH);
    QFETCH(QString, index);

    // The window already exists, so this also shows that the locale is not fixed when the window
    // is made.
    QLocale::setDefault(QLocale(locale));
    typeAndTest({"29", "100", "100", pH, "", "", ""});
    QVERIFY(messages.isEmpty());
    QCOMPARE(window->lblLangelier->text(), index);
}

namespace {

// What a screen reader is told the index label is.
QString accessibleName(QWidget* widget)
{
    // Asks through Qt's accessibility layer, as a screen reader would, and not through the
    // widget's accessibleName property, which may be empty while the interface still gives a name.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

// Chooses the entry of a text box's own context menu with the caption
// `caption` ("Paste", "Delete", "Undo"), as a click on it would.
bool chooseFromContextMenu(QLineEdit* box, const char* caption)
{
    // The menu made by createStandardContextMenu() belongs to the caller; the scoped pointer
    // deletes it on every way out.
    QScopedPointer<QMenu> menu(box->createStandardContextMenu());
    for (QAction* action : menu->actions()) {
        // A menu entry may read "&Paste", a tab and then its shortcut. The part before the tab
        // without the ampersand is the caption, "Paste".
        const QString shown = action->text().section(u'\t', 0, 0).remove(u'&');
        // A disabled entry is passed over, so the function returns false and the caller's check
        // fails, just as a user's click would do nothing.
        if (shown == QLatin1String(caption) && action->isEnabled()) {
            action->trigger();
            return true;
        }
    }
    return false;
}

} // namespace

void tst_frmLangelier::changedReadingClearsResult_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("how");
    for (const char* name : {"txtTemp", "txtCalcium", "txtAlkali", "txtpH", "txtCA", "txtSalt", "txtCl"})
        QTest::addRow("%s typed", name) << name << "typed";
    // These rows change the text without typing a character into it. A clearing tied to typed
    // characters alone would miss them.
    QTest::newRow("txtpH Backspace") << "txtpH" << "backspace";
    QTest::newRow("txtpH pasted with Ctrl+V") << "txtpH" << "ctrl+v";
    QTest::newRow("txtpH undone with Ctrl+Z") << "txtpH" << "ctrl+z";
    QTest::newRow("txtpH pasted from the context menu") << "txtpH" << "menu paste";
    QTest::newRow("txtCl deleted from the context menu") << "txtCl" << "menu delete";
    QTest::newRow("txtTemp undone from the context menu") << "txtTemp" << "menu undo";
}

void tst_frmLangelier::changedReadingClearsResult()
{
    // A result on screen describes the readings on screen, or nothing shows.
    QFETCH(QString, box);
    QFETCH(QString, how);
    // Every part of a result is on screen: an index of 0.4 with its verdict, and advice on
    // stabiliser, salt and chlorine.
    typeAndTest({"29", "100", "100", "8.15", "60", "5", "2"});
    QCOMPARE(window->lblLangelier->text(), QStringLiteral("0.4"));
    QVERIFY(!window->txtOther->text().isEmpty());
    auto* reading = window->findChild<QLineEdit*>(box);
    QVERIFY(reading);
    const QString before = reading->text();

    reading->setFocus();
    // Put there for all rows but used by the two that paste. It differs from every reading typed
    // above, so pasting is sure to change the text.
    QApplication::clipboard()->setText(QStringLiteral("7.2"));
    if (how == u"typed") {
        // Moves the cursor to the end without selecting, so the key adds to the reading or takes
        // its last character and does not replace it: 8.15 becomes 8.151.
        reading->end(false);
        QTest::keyClicks(reading, QStringLiteral("1"));
    } else if (how == u"backspace") {
        reading->end(false);
        QTest::keyClick(reading, Qt::Key_Backspace);
    } else if (how == u"ctrl+v") {
        reading->selectAll();
        QTest::keyClick(reading, Qt::Key_V, Qt::ControlModifier);
    } else if (how == u"ctrl+z") {
        QTest::keyClick(reading, Qt::Key_Z, Qt::ControlModifier);  // takes back the typing of the reading
    } else if (how == u"menu paste") {
        reading->selectAll();
        QVERIFY(chooseFromContextMenu(reading, "Paste"));
    } else if (how == u"menu delete") {
        reading->selectAll();
        QVERIFY(chooseFromContextMenu(reading, "Delete"));
    } else {
        QVERIFY(chooseFromContextMenu(reading, "Undo"));
    }
    // Makes sure that the chosen way really changed the text. Otherwise a result that stayed would
    // be right, and the checks below would blame the wrong thing.
    QVERIFY(reading->text() != before);

    QVERIFY(window->lblLangelier->text().isEmpty());
    QCOMPARE(indexColour(*window), window->palette().color(QPalette::Window));
    QVERIFY(window->txtLang->text().isEmpty());
    QVERIFY(window->txtOther->text().isEmpty());
    // Without an index the label's name is bare; a value left in it would still be read out after
    // the result has gone.
    QCOMPARE(accessibleName(window->lblLangelier), QStringLiteral("Langelier index"));
    // The window's variables keep the last evaluation, as after New.
    QCOMPARE(window->Langelier, QStringLiteral("0.4"));
    QVERIFY(messages.isEmpty());

    // The readings unchanged once more: Test shows the result again.
    typeInto(reading, before);
    // Enter is pressed in the box that was changed, whichever it is, so each row also shows that
    // the result comes back from there.
    QTest::keyClick(reading, Qt::Key_Return);
    QCOMPARE(window->lblLangelier->text(), QStringLiteral("0.4"));
    QCOMPARE(window->txtLang->text(), scalingText);
    QCOMPARE(window->txtOther->text(), QStringLiteral("Correct Stabiliser\r\n\r\nAdd Salt\r\n\r\nCorrect Chlorine Level"));
}

void tst_frmLangelier::otherChangesKeepResult_data()
{
    QTest::addColumn<QString>("change");
    // The controls named here take no part in the evaluation, so typing in them leaves the result
    // as it is. The last two rows are branches of their own in the test.
    QTest::newRow("a stored-only reading typed") << "txtTotalCL";
    QTest::newRow("notes typed") << "txtNotes";
    QTest::newRow("the address box typed") << "Text1";
    QTest::newRow("a reading typed over with the same text selected") << "same";
    QTest::newRow("a stored test put on screen") << "showTest";
}

void tst_frmLangelier::otherChangesKeepResult()
{
    QFETCH(QString, change);
    typeAndTest({"29", "100", "100", "8.15", "60", "5", "2"});
    const QString advice = window->txtOther->text();

    if (change == u"same") {
        // A key that changes nothing (Delete at the end of the text).
        window->txtpH->setFocus();
        // The cursor is behind the last character, where Delete has nothing to remove: a key was
        // pressed but the reading is the same.
        window->txtpH->end(false);
        QTest::keyClick(window->txtpH, Qt::Key_Delete);
    } else if (change == u"showTest") {
        // The program's own filling of the boxes is no change by the user.
        records::WaterTest stored;
        stored.pH = QStringLiteral("7.2");
        stored.Temp = QStringLiteral("31");
        stored.Langelier = QStringLiteral("-0.3");
        stored.CL = QStringLiteral("2.5");  // filled after the index
        window->showTest(stored);
        QCOMPARE(window->txtpH->text(), QStringLiteral("7.2"));
        // The chlorine box is filled after the index label, so a clearing that answered to the
        // program's own filling would have wiped the -0.3 by now.
        QCOMPARE(window->lblLangelier->text(), QStringLiteral("-0.3"));
        QCOMPARE(accessibleName(window->lblLangelier), QStringLiteral("Langelier index -0.3"));
        // The checks at the end expect the result of the first Test, which the stored one has
        // replaced.
        return;
    } else {
        auto* target = window->findChild<QWidget*>(change);
        QVERIFY(target);
        target->setFocus();
        QTest::keyClicks(target, QStringLiteral("12"));
    }
    QCOMPARE(window->lblLangelier->text(), QStringLiteral("0.4"));
    QCOMPARE(indexColour(*window), red);
    QCOMPARE(window->txtLang->text(), scalingText);
    QCOMPARE(window->txtOther->text(), advice);
}

void tst_frmLangelier::indexHeardByScreenReaders_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("pH");
    QTest::addColumn<QString>("heard");
    QTest::newRow("en_US") << "en_US" << "8.15" << "Langelier index 0.4";
    QTest::newRow("en_US negative") << "en_US" << "7.45" << "Langelier index -0.4";
    QTest::newRow("de_DE") << "de_DE" << "8,15" << "Langelier index 0,4";
}

void tst_frmLangelier::indexHeardByScreenReaders()
{
    QFETCH(QString, locale);
    QFETCH(QString, pH);
    QFETCH(QString, heard);
    QLocale::setDefault(QLocale(locale));

    // Before the first Test the label is empty, and the name alone says what it is for.
    QCOMPARE(accessibleName(window->lblLangelier), QStringLiteral("Langelier index"));
    // The address box is named, and its text is what it says.
    QCOMPARE(accessibleName(window->Text1), QStringLiteral("Postal address"));

    typeAndTest({"29", "100", "100", pH, "", "", ""});
    QCOMPARE(accessibleName(window->lblLangelier), heard);
    // A second Test: the new value.
    typeAndTest({"29", "100", "100", locale == u"de_DE" ? "7,8" : "7.8", "", "", ""});
    // Compared with the label's own text, so this holds for "0.0" and "0,0" alike; the next line
    // makes sure that it is the new result and not the first one.
    QCOMPARE(accessibleName(window->lblLangelier), QStringLiteral("Langelier index ") + window->lblLangelier->text());
    QVERIFY(window->lblLangelier->text().endsWith(u"0"));
    window->cmdClear->click();
    QCOMPARE(accessibleName(window->lblLangelier), QStringLiteral("Langelier index"));
}

void tst_frmLangelier::enterRunsTest_data()
{
    QTest::addColumn<QString>("box");
    for (const char* name : {"txtTemp", "txtCalcium", "txtAlkali", "txtpH", "txtCA", "txtSalt", "txtCl",
                             "txtTotalCL", "txtHardness", "txtCopper", "txtIron", "txtPhosphate", "txtSulphate",
                             "txtHOCL", "txtTDS", "txtNotes", "txtLang", "txtOther", "Text1"}) {
        // Two rows for each box, for the main Enter key and for the one on the keypad, which Qt
        // reports as different keys.
        QTest::newRow(name) << name;
        QTest::addRow("%s keypad", name) << name;
    }
}

void tst_frmLangelier::enterRunsTest()
{
    QFETCH(QString, box);
    // The row's name decides which key is pressed, so the word "keypad" has to stay at its end.
    const bool keypad = QString::fromLatin1(QTest::currentDataTag()).endsWith(u"keypad");
    for (auto [field, text] : {std::pair{window->txtTemp, "29"}, {window->txtCalcium, "100"},
                               {window->txtAlkali, "100"}, {window->txtpH, "8.15"}})
        typeInto(field, QLatin1String(text));

    auto* target = window->findChild<QWidget*>(box);
    QVERIFY(target);
    // A one-line box keeps its text in the property "text" and a multi-line box in "plainText".
    const QString textBefore = target->property(target->inherits("QLineEdit") ? "text" : "plainText").toString();
    target->setFocus();
    QTest::keyClick(target, keypad ? Qt::Key_Enter : Qt::Key_Return);

    QCOMPARE(window->lblLangelier->text(), QStringLiteral("0.4"));
    QVERIFY(messages.isEmpty());
    // The verdict box is left out because Test itself writes into it. The advice box can stay in:
    // without stabiliser, salt and chlorine there is no advice, and it is empty before and after.
    if (auto* multi = qobject_cast<MultiLineTextBox*>(target); multi && multi != window->txtLang)
        QCOMPARE(multi->toPlainText(), textBefore);  // no line break typed
}

void tst_frmLangelier::ctrlEnterTypesLineBreak()
{
    window->txtNotes->setFocus();
    QTest::keyClicks(window->txtNotes, QStringLiteral("skimmer"));
    // Ctrl+Enter is the way to start a new line here, since Enter alone is taken by Test.
    QTest::keyClick(window->txtNotes, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(window->txtNotes, QStringLiteral("basket"));
    QCOMPARE(window->txtNotes->text(), QStringLiteral("skimmer\r\nbasket"));
    QVERIFY(messages.isEmpty());
    // The line break must not run Test as well: there is no message and no index.
    QVERIFY(window->lblLangelier->text().isEmpty());

    // Plain Enter runs Test (here: an error, nothing typed) and adds no line.
    QTest::keyClick(window->txtNotes, Qt::Key_Return);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(window->txtNotes->text(), QStringLiteral("skimmer\r\nbasket"));

    // More lines than the one-line box shows: still no scroll bar inside it.
    QTest::keyClick(window->txtNotes, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(window->txtNotes, QStringLiteral("pump"));
    QVERIFY(!window->txtNotes->verticalScrollBar()->isVisible());
}

void tst_frmLangelier::notesKeepTheirText_data()
{
    QTest::addColumn<QString>("text");
    // A text document's plain text turns a no-break space into an ordinary one, and a line
    // separator into a line break. These first two rows would show either change.
    QTest::newRow("no-break space") << QString::fromUtf8("pump\u00A0room");
    QTest::newRow("line separator") << QString::fromUtf8("a\u2028b");
    QTest::newRow("paragraphs") << QStringLiteral("a\r\nb\r\n\r\nc");
    QTest::newRow("trailing break") << QStringLiteral("a\r\n");
    QTest::newRow("tab") << QStringLiteral("a\tb");
}

void tst_frmLangelier::notesKeepTheirText()
{
    // What the notes box is given it gives back: only a paragraph break is a
    // line break (CR LF); other characters stay as they are.
    QFETCH(QString, text);
    // Set by the program and not typed, as when a stored test is shown. The text has to come back
    // character for character, a break at its end included.
    window->txtNotes->setText(text);
    QCOMPARE(window->txtNotes->text(), text);
}

void tst_frmLangelier::indexFitsItsLabel_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<Readings>("readings");
    QTest::addColumn<QString>("index");
    QTest::addColumn<bool>("shrunk");

    QTest::newRow("0.4 at full size") << "en_US" << Readings{"29", "100", "100", "8.15", "", "", ""} << "0.4" << false;
    QTest::newRow("-0.4 at full size") << "en_US" << Readings{"29", "100", "100", "7.45", "", "", ""} << "-0.4" << false;
    // Zero for everything gives three factors of 0, so the index is 0 - 12.1.
    QTest::newRow("-12.1") << "en_US" << Readings{"0", "0", "0", "0", "", "", ""} << "-12.1" << true;
    // Test refuses a pH outside 0 to 14, so the widest index it shows is
    // -12.1; a stored test can hold any text, shown by Open (no readings).
    QTest::newRow("99,992.2") << "en_US" << Readings{} << "99,992.2" << true;
    // French groups thousands with a narrow no-break space, written here by its code because it
    // cannot be told from a blank by eye.
    QTest::newRow("fr_FR 999 993,1") << "fr_FR" << Readings{} << QString::fromUtf8("999\u202F993,1") << true;
}

void tst_frmLangelier::indexFitsItsLabel()
{
    QFETCH(QString, locale);
    QFETCH(Readings, readings);
    QFETCH(QString, index);
    QFETCH(bool, shrunk);

    QLocale::setDefault(QLocale(locale));
    // Rows without readings stand for a stored test: the index is put on screen as it is, without
    // an evaluation.
    if (readings.temp.isEmpty()) {
        records::WaterTest stored;
        stored.Langelier = index;
        window->showTest(stored);
    } else {
        typeAndTest(readings);
    }
    QCOMPARE(window->lblLangelier->text(), index);

    auto* label = qobject_cast<FittingLabel*>(window->lblLangelier);
    QVERIFY(label);
    // The fitted font is the one the text is drawn in. It may be smaller than the label's own,
    // which stays at 24 points, so a short index after a long one can be drawn large again.
    const QFont drawn = label->fittedFont();
    QCOMPARE(drawn.pointSizeF() < label->font().pointSizeF(), shrunk);
    QCOMPARE(label->font().pointSizeF(), 24.0);  // the label's own font is kept
    QVERIFY(QFontMetricsF(drawn).horizontalAdvance(index) <= label->contentsRect().width());

    // On screen, the text keeps clear of the label's frame: the columns just
    // inside the border show only the verdict colour.
    const QImage shot = label->grab().toImage();
    const QColor back = label->palette().color(QPalette::Window);
    // Looks down the third column from each side, leaving out two pixels at the top and bottom for
    // the frame. Any pixel in another colour is a character that reaches too far.
    for (int x : {2, shot.width() - 3}) {
        for (int y = 2; y < shot.height() - 2; ++y)
            QVERIFY2(shot.pixelColor(x, y) == back, qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
    }
}

void tst_frmLangelier::dateLineKeepsItsBaseline()
{
    // Chinese characters come from a fallback font with a taller line; they
    // must not push the date line down and out of its 17-pixel box.
    if (QFontDatabase::families(QFontDatabase::TraditionalChinese).isEmpty())
        QSKIP("no font for Traditional Chinese is installed (package fonts-noto-cjk)");
    auto* date = qobject_cast<FittingLabel*>(window->lblDate);
    QVERIFY(date);
    // A label of its own with the font and size of the date line, so the texts can be changed at
    // will while the window's clock goes on writing to the real one.
    FittingLabel probe;
    probe.setFont(date->font());
    probe.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    probe.resize(date->size());
    // Converted to a format without alpha, so that equal colours are equal pixel values.
    const auto inkOf = [&](const QString& text) {
        probe.setText(text);
        return probe.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage latin = inkOf(QStringLiteral("2026/12/15"));
    const QImage mixed = inkOf(QString::fromUtf8("2026/12/15 \u4E0B\u5348"));
    // Compares just the columns the digits take up. To their right the two pictures differ by the
    // Chinese characters.
    const int digitsWide = QFontMetrics(date->font()).horizontalAdvance(QStringLiteral("2026/12/15"));
    // Two blank pictures would be alike as well, so at least one pixel has to differ from the
    // corner for the comparison to mean something.
    bool ink = false;
    for (int y = 0; y < latin.height(); ++y) {
        for (int x = 0; x < digitsWide; ++x) {
            QCOMPARE(mixed.pixel(x, y), latin.pixel(x, y));
            ink = ink || latin.pixel(x, y) != latin.pixel(0, 0);
        }
    }
    QVERIFY(ink);
}

void tst_frmLangelier::enterPressesFocusedButton()
{
    int clicks = 0;
    connect(window->cmdClear, &QPushButton::clicked, this, [&clicks] { ++clicks; });
    // Only the pH is filled in, so if Enter ran Test by mistake, the missing temperature would
    // bring up a message.
    typeInto(window->txtpH, QStringLiteral("8.15"));
    window->cmdClear->setFocus();
    QTest::keyClick(window->cmdClear, Qt::Key_Return);
    QCOMPARE(clicks, 1);
    QVERIFY2(messages.isEmpty(), "Enter on New must not run Test");

    window->cmdSubmit->setFocus();
    // The same key on the Test button does run Test, and the message about the missing readings is
    // the proof.
    QTest::keyClick(window->cmdSubmit, Qt::Key_Return);
    QCOMPARE(messages.size(), 1);  // Test ran on incomplete readings
}

void tst_frmLangelier::tabOrder()
{
    // A new window starts with the focus in the temperature box, and the walk below begins from
    // there.
    QCOMPARE(QApplication::focusWidget(), window->txtTemp);
    // The date line (it sets the test's date) comes just before the first
    // reading: Shift+Tab from there reaches it.
    const QStringList expected{"txtTemp", "txtCalcium", "txtAlkali", "txtpH", "txtCA", "txtSalt", "txtCl",
                               "txtTotalCL", "txtHardness", "txtCopper", "txtIron", "txtPhosphate", "txtSulphate",
                               "txtHOCL", "txtTDS", "txtNotes", "cmdSubmit", "cmdClear", "cmdPrint",
                               "cmdDose", "txtLang", "Text1", "txtOther", "lblDate", "txtTemp", "txtCalcium"};
    QStringList visited;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // The name is noted before the key is pressed, so the first entry is where the focus
        // began.
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, expected);  // the hidden Database button is skipped

    // Once shown, the Database button takes its place between Print Screen and Dosing Plan.
    window->cmdDB->show();
    window->cmdPrint->setFocus();
    QTest::keyClick(window->cmdPrint, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->cmdDB);
    QTest::keyClick(window->cmdDB, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->cmdDose);
    QTest::keyClick(window->cmdDose, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->txtLang);
    window->txtTemp->setFocus();
    QTest::keyClick(window->txtTemp, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), window->lblDate);
}

void tst_frmLangelier::layout_data()
{
    QTest::addColumn<QString>("name");
    // The rectangle is just a carrier for four numbers in twips, 15 to a pixel; layout() turns
    // them into pixels.
    QTest::addColumn<QRect>("twips");  // left, top, width, height
    QTest::addColumn<QString>("caption");

    // For boxes the caption stays empty and is not looked at. For labels and buttons it is
    // compared, also when it is empty.
    const auto row = [](const char* name, int l, int t, int w, int h, const char* caption = "") {
        QTest::newRow(name) << name << QRect(l, t, w, h) << caption;
    };
    row("txtTemp", 1080, 960, 615, 375);
    row("txtCalcium", 1080, 1440, 615, 375);
    row("txtAlkali", 1080, 1920, 615, 375);
    row("txtpH", 1080, 2400, 615, 375);
    row("txtCA", 1080, 3000, 615, 375);
    row("txtSalt", 1080, 3480, 615, 375);
    row("txtCl", 1080, 3960, 615, 375);
    row("txtTotalCL", 960, 4680, 615, 375);
    row("txtHardness", 960, 5160, 615, 375);
    row("txtCopper", 2400, 4680, 615, 375);
    row("txtIron", 2400, 5160, 615, 375);
    row("txtPhosphate", 4200, 4680, 615, 375);
    row("txtSulphate", 4200, 5160, 615, 375);
    row("txtHOCL", 5520, 4680, 615, 375);
    row("txtTDS", 5520, 5160, 615, 375);
    row("txtNotes", 960, 5640, 5175, 375);
    row("Label1", 120, 960, 975, 375, "Temp (C):");
    row("Label2", 120, 1440, 975, 375, "Calcium Hardness:");
    row("Label3", 120, 1920, 975, 375, "Alkalinity:");
    row("Label4", 120, 2400, 975, 375, "pH:");
    row("Label9", 120, 3000, 975, 495, "Cyanuric Acid (ppm):");
    row("Label8", 120, 3480, 975, 375, "Salt (ppt):");
    row("Label11", 120, 3960, 975, 375, "Chlorine:");
    row("Label13", 120, 4680, 975, 375, "Total CL:");
    row("Label15", 120, 5160, 975, 375, "Total Hardness:");
    row("Label16", 1680, 4680, 975, 375, "Copper:");
    row("Label17", 1680, 5160, 975, 375, "Iron:");
    row("Label18", 3120, 4680, 975, 375, "Phosphate:");
    row("Label14", 3120, 5160, 975, 375, "Sulphate:");
    row("Label19", 4920, 4680, 615, 375, "HOCL:");
    row("Label20", 4920, 5160, 615, 375, "TDS:");
    row("Label21", 240, 5760, 735, 255, "Notes");
    row("Label5", 240, 120, 3975, 375, "Clorvane Results");
    row("lblDate", 240, 600, 3615, 255);
    row("Image1", 4560, 120, 1365, 1560);
    row("Label7", 1920, 1000, 2415, 255, "Langelier Index Calculator");
    row("lblLangelier", 2060, 1320, 1095, 615);
    row("cmdSubmit", 3360, 1440, 855, 375, "Test");
    row("txtLang", 1920, 2040, 2295, 735);
    row("Label6", 4440, 1800, 1575, 255, business::telephone);
    row("Text1", 4440, 2160, 1575, 615);
    row("cmdClear", 4800, 2880, 855, 375, "New");
    row("txtOther", 1920, 3000, 2295, 1335);
    row("cmdPrint", 4800, 3360, 855, 495, "Print Screen");
    row("cmdDB", 4800, 3960, 855, 375, "Database");
    row("cmdDose", 4800, 4365, 1215, 285, "Dosing Plan");
    row("Label12", 130, 4400, 1695, 315, "EXTRA TEST INFO:");
    row("Label10", 1800, 6000, 2535, 255, business::webAddress);
}

void tst_frmLangelier::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);

    auto* widget = window->findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    // Position and size are rounded each by itself: Label7's top of 1000 is 66.67 and becomes 67,
    // and the index label's left of 2060 is 137.33 and becomes 137. Rounding the right or bottom
    // edge instead could give sizes one pixel off.
    const auto px = [](int t) { return qRound(t / 15.0); };
    QCOMPARE(widget->geometry(), QRect(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height())));
    // The date line is a label with an empty caption in its row. That holds because the clock
    // first writes to it at its first tick, a second after the start.
    if (auto* label = qobject_cast<QLabel*>(widget))
        QCOMPARE(label->text(), caption);
    if (auto* button = qobject_cast<QPushButton*>(widget))
        QCOMPARE(button->text(), caption);
}

void tst_frmLangelier::colours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");  // the background role
    QTest::addColumn<QColor>("back");  // invalid: the window background
    QTest::addColumn<int>("textRole");
    QTest::addColumn<QColor>("text");  // invalid: the window text colour
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<bool>("bold");

    // Short names for the palette roles keep each row on one line. Boxes use Base and Text, labels
    // Window and WindowText, and buttons Button and ButtonText.
    const int B = QPalette::Base, W = QPalette::Window, BT = QPalette::Button, T = QPalette::Text,
              WT = QPalette::WindowText, BTT = QPalette::ButtonText;
    // A colour that was never set is invalid, and colours() takes that to mean the system's
    // colour.
    const QColor none, lightGrey(224, 224, 224), white(255, 255, 255), blue(0, 0, 255);
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    for (const char* field : {"txtTemp", "txtCalcium", "txtAlkali", "txtpH", "txtCA", "txtSalt", "txtCl", "txtTotalCL",
                              "txtHardness", "txtCopper", "txtIron", "txtPhosphate", "txtSulphate", "txtHOCL", "txtTDS"})
        row(field) << field << B << lightGrey << T << none << "MS Sans Serif" << 8.25 << false;
    row("txtNotes") << "txtNotes" << B << lightGrey << T << QColor(0, 0, 0) << "MS Sans Serif" << 9.75 << false;
    for (const char* label : {"Label1", "Label2", "Label3", "Label4", "Label9", "Label8", "Label11", "Label13",
                              "Label15", "Label16", "Label17", "Label18", "Label14", "Label19", "Label20", "Label21"})
        row(label) << label << W << white << WT << blue << "MS Sans Serif" << 8.25 << true;
    row("Label5") << "Label5" << W << none << WT << none << "Arial" << 20.25 << true;
    row("lblDate") << "lblDate" << W << none << WT << QColor(0, 128, 128) << "MS Sans Serif" << 12.0 << false;
    row("Label7") << "Label7" << W << none << WT << QColor(0, 0, 128) << "MS Sans Serif" << 8.25 << true;
    row("lblLangelier") << "lblLangelier" << W << none << WT << none << "MS Sans Serif" << 24.0 << true;
    row("cmdSubmit") << "cmdSubmit" << BT << QColor(255, 192, 192) << BTT << none << "MS Sans Serif" << 8.25 << false;
    row("cmdClear") << "cmdClear" << BT << QColor(192, 192, 255) << BTT << none << "MS Sans Serif" << 8.25 << false;
    row("cmdPrint") << "cmdPrint" << BT << QColor(192, 192, 255) << BTT << none << "MS Sans Serif" << 8.25 << false;
    row("cmdDB") << "cmdDB" << BT << QColor(192, 192, 255) << BTT << none << "MS Sans Serif" << 8.25 << false;
    row("cmdDose") << "cmdDose" << BT << QColor(192, 192, 255) << BTT << none << "MS Sans Serif" << 8.25 << false;
    row("txtLang") << "txtLang" << B << lightGrey << T << QColor(128, 128, 128) << "MS Sans Serif" << 9.75 << true;
    row("txtOther") << "txtOther" << B << lightGrey << T << QColor(128, 128, 128) << "MS Sans Serif" << 9.75 << true;
    row("Label6") << "Label6" << W << white << WT << QColor(0, 0, 192) << "Arial Black" << 9.0 << true;
    row("Text1") << "Text1" << B << none << T << red << "MS Sans Serif" << 8.25 << true;
    row("Label12") << "Label12" << W << none << WT << QColor(128, 128, 128) << "Arial" << 8.25 << true;
    row("Label10") << "Label10" << W << white << WT << QColor(192, 0, 0) << "MS Sans Serif" << 9.75 << true;
}

void tst_frmLangelier::colours()
{
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QColor, back);
    QFETCH(int, textRole);
    QFETCH(QColor, text);
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFETCH(bool, bold);

    auto* widget = window->findChild<QWidget*>(name);
    QVERIFY(widget);
    const QPalette& system = QApplication::palette();
    const QPalette& p = widget->palette();
    // Without a colour of its own, a box is expected to have the window's background and not the
    // usual Base, so Window and Base both compare with the system's Window colour. A button
    // compares with its own role.
    QCOMPARE(p.color(QPalette::ColorRole(role)),
             back.isValid() ? back : role == QPalette::Window || role == QPalette::Base
                                         ? system.color(QPalette::Window) : system.color(QPalette::ColorRole(role)));
    QCOMPARE(p.color(QPalette::ColorRole(textRole)),
             text.isValid() ? text : system.color(QPalette::ColorRole(textRole == QPalette::Text ? QPalette::Text : textRole)));
    // This is the family asked for. Which font is really used to draw it is checked in
    // fontsAreMapped().
    QCOMPARE(widget->font().family(), family);
    QCOMPARE(widget->font().pointSizeF(), points);
    // Any weight from bold upwards counts as bold, so the test does not depend on one exact value.
    QCOMPARE(widget->font().weight() >= QFont::Bold, bold);
}

void tst_frmLangelier::windowFrame()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("Quorrin - Clorvane"));
    // The size is that of the area below the menu bar, so a menu bar of another height does not
    // move the controls.
    QCOMPARE(window->centralWidget()->size(), QSize(414, 420));
    QCOMPARE(window->centralWidget()->y(), window->menuBar()->height());
    // Equal smallest and largest sizes mean that the window cannot be resized, which its fixed
    // positions need.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // The application icon's drawing, rendered at the sizes title bars and
    // task switchers use, 24 x 24 among them; every size is really drawn.
    const QList<QSize> sizes = window->windowIcon().availableSizes();
    QCOMPARE(sizes.size(), 8);
    QVERIFY(sizes.contains(QSize(24, 24)) && sizes.contains(QSize(16, 16)) && sizes.contains(QSize(256, 256)));
    for (const QSize& size : sizes) {
        const QImage picture = window->windowIcon().pixmap(size).toImage();
        // pixmap() hands back a smaller picture when an icon has none of the size asked for, so
        // equal sizes show that this one exists.
        QCOMPARE(picture.size(), size);
        QVERIFY(picture.pixelColor(size.width() / 2, size.height() / 2).alpha() == 255);  // the drop
    }

    // Drawn beneath the controls: the bracket left of the index, and the light rule.
    const QImage client = window->centralWidget()->grab().toImage();
    // Single pixels chosen to lie on the lines and off the controls. If the layout moves, these
    // positions have to move too.
    QCOMPARE(QColor(client.pixel(120, 100)), QApplication::palette().color(QPalette::WindowText));  // Line1
    QCOMPARE(QColor(client.pixel(300, 300)), QColor(224, 224, 224));  // Line6
    auto* logo = window->findChild<QLabel*>(QStringLiteral("Image1"));
    QVERIFY(logo && !logo->pixmap().isNull());
    QCOMPARE(logo->pixmap().size(), QSize(158, 176));
}

void tst_frmLangelier::startState()
{
    for (auto* box : window->findChildren<QLineEdit*>())
        QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName()));
    // The fourth multi-line box, Text1, is left out since it starts with the postal address,
    // checked below.
    for (auto* box : {window->txtNotes, window->txtLang, window->txtOther})
        QVERIFY(box->text().isEmpty());
    QVERIFY(window->lblLangelier->text().isEmpty());
    QVERIFY(window->lblDate->text().isEmpty());
    QCOMPARE(indexColour(*window), QApplication::palette().color(QPalette::Window));
    QVERIFY(!window->cmdDB->isVisible());
    // The clock is already running but has not ticked yet, which is why the date line above is
    // still empty.
    QVERIFY(window->Timer1->isActive());
    QCOMPARE(window->Timer1->interval(), 1000);
    QCOMPARE(window->Text1->text(), QStringLiteral("%1\r\n%2\r\n%3\r\n").arg(QLatin1String(business::postalLine1),
                                                                           QLatin1String(business::postalLine2),
                                                                           QLatin1String(business::postalLine3)));
    QCOMPARE(window->cmdSubmit->toolTip(), QStringLiteral("Calculate Langelier Index"));
    QCOMPARE(window->cmdClear->toolTip(), QStringLiteral("Clear Test Results"));
    QCOMPARE(window->cmdPrint->toolTip(), QStringLiteral("Print Test Screen"));
    QCOMPARE(window->cmdDB->toolTip(), QStringLiteral("Open Database Window"));
    QVERIFY(window->cmdSubmit->isDefault());
    // No evaluation has run, so the variables have no value, which is not the same as zero.
    QVERIFY(!window->temp && !window->tfactor && !window->cfactor && !window->afactor);
}

void tst_frmLangelier::menus()
{
    // Writes each action as its object name, an equals sign and its caption, with "-" for a
    // separator, so that a whole menu is compared in one step, order included.
    const auto entries = [](const QList<QAction*>& actions) {
        QStringList out;
        for (const QAction* a : actions)
            out << a->objectName() + u'=' + (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    auto* web = window->findChild<QMenu*>(QStringLiteral("mnuweb"));
    QVERIFY(web);
    const QStringList bar = entries(window->menuBar()->actions());
    QCOMPARE(bar.size(), 4);
    QCOMPARE(window->menuBar()->actions().first(), web->menuAction());
    QCOMPARE(web->title(), QStringLiteral("&www.quorrin.example"));
    // The first entry of the bar is the web menu, checked through its menu action and title, so
    // the names are compared from the second on.
    QCOMPARE(bar.mid(1), (QStringList{"mnuHow=&How it Works", "mnuupdates=Check For &Updates", "mnuexit=E&xit"}));
    QCOMPARE(entries(web->actions()),
             (QStringList{"mnuhome=Enter Website", "mnusearch=Search", "mnuline1=-", "mnuproducts=Products",
                          "mnuservices=Services", "mnuHelp=Help", "mnuline2=-", "mnulangelier=Help - Clorvane",
                          "mnuline3=-", "mnusms=SMS a Serviceman", "mnucontact=Contact Us"}));
}

void tst_frmLangelier::fontsAreMapped()
{
    // The classic families are not installed; captions are drawn in a
    // metric-compatible substitute, never in a random fallback.
    for (const char* name : {"Label1", "Label5", "Label6"}) {
        // QFontInfo tells which font is really used, whereas QFont would repeat the name that was
        // asked for.
        const QFontInfo info(window->findChild<QWidget*>(QLatin1String(name))->font());
        QVERIFY2(info.family() == u"Liberation Sans" || info.family() == u"DejaVu Sans", qPrintable(info.family()));
    }
}

void tst_frmLangelier::storedControlsExist()
{
    // The test on screen, as the database window stores it: each field from
    // its own control (the name comes from the database window's box).
    const char* controls[] = {"lblDate", "txtTemp", "txtCalcium", "txtAlkali", "txtpH", "lblLangelier", "txtCA",
                              "txtSalt", "txtCl", "txtTotalCL", "txtHardness", "txtCopper", "txtIron", "txtPhosphate",
                              "txtSulphate", "txtHOCL", "txtTDS", "txtNotes"};
    for (const char* name : controls) {
        QWidget* control = window->findChild<QWidget*>(QLatin1String(name));
        QVERIFY2(control, name);
        // Each control gets a text with its own name in it, so two fields swapped by mistake would
        // show.
        const QString text = QLatin1String(name) + QStringLiteral(" text");
        if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(text);
        else if (auto* line = qobject_cast<QLineEdit*>(control))
            line->setText(text);
        else
            qobject_cast<MultiLineTextBox*>(control)->setText(text);
    }
    const records::WaterTest onScreen = window->testOnScreen();
    QStringList fields;
    for (const auto& binding : records::waterTestColumns) {
        // The name does not come from this window, so its column is skipped, and the field itself
        // is checked to be without a value afterwards.
        if (QLatin1String(binding.column) != QLatin1String("Name"))
            fields << (onScreen.*binding.field).value_or(QStringLiteral("<none>"));
    }
    QStringList expected;
    for (const char* name : controls)
        expected << QLatin1String(name) + QStringLiteral(" text");
    QCOMPARE(fields, expected);
    QVERIFY(!onScreen.Name);

    // And back: a stored test's fields into the same controls; a field with
    // no value leaves its control as it is.
    records::WaterTest stored;
    stored.Date = QStringLiteral("d1");
    stored.Temp = QStringLiteral("20");
    stored.Langelier = QStringLiteral("-0.2");
    stored.Notes = QStringLiteral("a\r\nb");
    window->showTest(stored);
    QCOMPARE(window->lblDate->text(), QStringLiteral("d1"));
    QCOMPARE(window->txtTemp->text(), QStringLiteral("20"));
    QCOMPARE(window->lblLangelier->text(), QStringLiteral("-0.2"));
    QCOMPARE(window->txtNotes->text(), QStringLiteral("a\r\nb"));
    // The stored test has no value for this field, so the text put in above is still there.
    QCOMPARE(window->txtTDS->text(), QStringLiteral("txtTDS text"));
}

void tst_frmLangelier::dateStamp_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");

    QTest::newRow("en_US morning") << "en_US" << QTime(9, 5, 7) << "12/15/2026 9:05:07 AM";
    QTest::newRow("en_US evening") << "en_US" << QTime(21, 5, 7) << "12/15/2026 9:05:07 PM";
    QTest::newRow("en_AU") << "en_AU" << QTime(9, 5, 7) << "15/12/2026 9:05:07 AM";
    QTest::newRow("de_DE") << "de_DE" << QTime(21, 5, 7) << "15.12.2026 21:05:07";
    // In this locale and the next the long time format has a place for the time zone, as the row
    // names say. The stamp leaves the zone out, together with the brackets or blank around it.
    QTest::newRow("es_ES zone in brackets") << "es_ES" << QTime(5, 30, 58) << "15/12/2026 5:30:58";
    QTest::newRow("zh_CN zone before time") << "zh_CN" << QTime(21, 5, 7) << "2026/12/15 21:05:07";
}

void tst_frmLangelier::dateStamp()
{
    QFETCH(QString, locale);
    QFETCH(QTime, time);
    QFETCH(QString, text);

    const QDateTime moment(QDate(2026, 12, 15), time);
    QCOMPARE(date_stamp::dateStamp(moment, QLocale(locale)), text);

    // The same text on the window at a tick, under the user's locale.
    QLocale::setDefault(QLocale(locale));
    // The moment is captured by value, since the window goes on calling this function at later
    // ticks.
    window->setClockSource([moment] { return moment; });
    // Calls the tick's slot by name, so there is no waiting for the timer. The check fails if the
    // window has no slot of that name.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "Timer1_Timer"));
    QCOMPARE(window->lblDate->text(), text);
}

void tst_frmLangelier::clockTicks()
{
    // Empty at start; the running timer fills it within about a second.
    QVERIFY(window->lblDate->text().isEmpty());
    // A fixed moment makes the text predictable; the real timer still has to call for it. Three
    // seconds leave room for a slow machine.
    window->setClockSource([] { return QDateTime(QDate(2026, 12, 15), QTime(9, 5, 7)); });
    QTRY_COMPARE_WITH_TIMEOUT(window->lblDate->text(), QStringLiteral("12/15/2026 9:05:07 AM"), 3000);
}

void tst_frmLangelier::newCommand_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("emptied");
    for (const char* name : {"txtTemp", "txtCalcium", "txtAlkali", "txtpH", "lblLangelier", "txtCA", "txtSalt", "txtCl",
                              "txtLang", "txtOther", "txtTotalCL", "txtHardness", "txtCopper", "txtIron",
                              "txtPhosphate", "txtSulphate", "txtHOCL", "txtTDS", "txtNotes"})
        QTest::newRow(name) << name << true;
    // New leaves the date line to the clock and the postal address as it stands, even when someone
    // has typed over it.
    for (const char* name : {"lblDate", "Text1"})
        QTest::newRow(name) << name << false;
}

void tst_frmLangelier::newCommand()
{
    QFETCH(QString, control);
    QFETCH(bool, emptied);

    // Reads the text of any of the three kinds of control. What is neither a label nor a one-line
    // box is taken to be a multi-line box, without a check.
    const auto textOf = [](QObject* o) {
        if (auto* label = qobject_cast<QLabel*>(o))
            return label->text();
        if (auto* line = qobject_cast<QLineEdit*>(o))
            return line->text();
        return qobject_cast<MultiLineTextBox*>(o)->text();
    };
    typeAndTest({"29", "100", "100", "8.15", "60", "5", "2"});
    // Test does not touch these boxes, so they are filled by hand: every control has to hold
    // something before New is pressed.
    for (const char* extra : {"txtTotalCL", "txtHardness", "txtCopper", "txtIron", "txtPhosphate", "txtSulphate",
                              "txtHOCL", "txtTDS"})
        typeInto(window->findChild<QLineEdit*>(QLatin1String(extra)), QStringLiteral("1.5"));
    window->txtNotes->setText(QStringLiteral("skimmer\r\nbasket"));
    window->lblDate->setText(QStringLiteral("1/2/26 3:04:05 PM"));
    window->Text1->setText(QStringLiteral("typed over the address"));
    QObject* target = window->findChild<QObject*>(control);
    QVERIFY(target);
    const QString before = textOf(target);
    // A control that was empty from the start would pass as emptied without New having done
    // anything.
    QVERIFY(!before.isEmpty());
    window->txtCA->setFocus();

    // As the user's click would (a mouse click also moves the focus to the
    // button, which is the click's doing, not New's).
    window->cmdClear->click();

    QCOMPARE(textOf(target), emptied ? QString() : before);
    QCOMPARE(indexColour(*window), window->palette().color(QPalette::Window));
    QVERIFY(window->Timer1->isActive());
    QCOMPARE(QApplication::focusWidget(), window->txtCA);  // New leaves the focus alone
    // The last evaluation stays in the window's variables.
    QCOMPARE(plain(window->tfactor), QStringLiteral("0.7"));
    QCOMPARE(window->Langelier, QStringLiteral("0.4"));
    QVERIFY(messages.isEmpty());
}

void tst_frmLangelier::newRestartsStoppedClock()
{
    window->setClockSource([] { return QDateTime(QDate(2026, 12, 15), QTime(9, 5, 7)); });
    // The clock stands still when a date has been set by hand. Here it is stopped directly, with a
    // text in the date line that no tick would write.
    window->Timer1->stop();
    window->lblDate->setText(QStringLiteral("stored date"));
    window->cmdClear_Click();
    QVERIFY(window->Timer1->isActive());
    QCOMPARE(window->lblDate->text(), QStringLiteral("stored date"));  // until the next tick
    QTRY_COMPARE_WITH_TIMEOUT(window->lblDate->text(), QStringLiteral("12/15/2026 9:05:07 AM"), 3000);
}

namespace {

// Types a date and time into the date editor as a user does: each section
// (day, month, year, hour, ...) selected in turn, as a double-click on it
// does, and its figures typed over it.
void typeMoment(QDateTimeEdit* editor, const QString& text)
{
    editor->setFocus();
    // Splits at everything that is not a digit or a letter, so one routine serves all the locales'
    // separators: "12/14/2026 7:30:00 AM" gives 12, 14, 2026, 7, 30, 00 and AM.
    const QStringList sections = text.split(QRegularExpression(QStringLiteral("[^0-9A-Za-z]+")), Qt::SkipEmptyParts);
    // The parts and the editor's sections have to match one to one, in the locale's order, because
    // they are paired by index below.
    QCOMPARE(sections.size(), editor->sectionCount());
    for (int i = 0; i < editor->sectionCount(); ++i) {
        editor->setCurrentSectionIndex(i);
        // Selects the section, so that what is typed replaces it and is not added to it.
        editor->setSelectedSection(editor->sectionAt(i));
        QTest::keyClicks(editor, sections.at(i));
    }
}

} // namespace

void tst_frmLangelier::dateEditorSetsTheMoment_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("how");         // the date line opened by a click, or by Enter with the focus on it
    QTest::addColumn<QString>("clockShown");  // the clock's 15 Dec 2026 9:05:07 as the editor shows it
    QTest::addColumn<QString>("typed");       // the morning's moment typed over it
    QTest::addColumn<QString>("shown");       // the date line afterwards

    // The editor's text and the clock's text are the same here, so clockShown serves for both. The
    // typed moment is a day earlier with another hour, minute and second, so every time section
    // has to take effect.
    QTest::newRow("en_AU, click") << "en_AU" << "click" << "15/12/2026 9:05:07 AM" << "14/12/2026 7:30:00 AM"
                                  << "14/12/2026 7:30:00 AM";
    QTest::newRow("en_US, Enter") << "en_US" << "enter" << "12/15/2026 9:05:07 AM" << "12/14/2026 7:30:00 AM"
                                  << "12/14/2026 7:30:00 AM";
    QTest::newRow("de_DE, click") << "de_DE" << "click" << "15.12.2026 09:05:07" << "14.12.2026 07:30:00"
                                  << "14.12.2026 07:30:00";
}

void tst_frmLangelier::dateEditorSetsTheMoment()
{
    QFETCH(QString, locale);
    QFETCH(QString, how);
    QFETCH(QString, clockShown);
    QFETCH(QString, typed);
    QFETCH(QString, shown);

    QLocale::setDefault(QLocale(locale));
    const QDateTime clock(QDate(2026, 12, 15), QTime(9, 5, 7));
    window->setClockSource([clock] { return clock; });
    QVERIFY(QMetaObject::invokeMethod(window.get(), "Timer1_Timer"));
    QCOMPARE(window->lblDate->text(), clockShown);

    if (how == u"click") {
        QTest::mouseClick(window->lblDate, Qt::LeftButton);
    } else {
        // The date line takes the focus like a button, and Enter in it opens the editor and does
        // not run Test.
        window->lblDate->setFocus();
        QCOMPARE(QApplication::focusWidget(), window->lblDate);
        QTest::keyClick(window->lblDate, Qt::Key_Return);
    }
    QDialog* dialog = window->dateEditor();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    auto* editor = dialog->findChild<QDateTimeEdit*>(QStringLiteral("dtpDate"));
    QVERIFY(editor);
    // The moment shown, in the clock's regional format.
    QCOMPARE(editor->text(), clockShown);
    typeMoment(editor, typed);
    QCOMPARE(editor->text(), typed);
    const QDateTime morning(QDate(2026, 12, 14), QTime(7, 30));
    // The text alone would not show day and month mixed up; the value does.
    QCOMPARE(editor->dateTime(), morning);

    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    // The dialog goes away through the event loop, so the window may report it for a moment after
    // the click.
    QTRY_VERIFY(!window->dateEditor());

    // The date line shows it, and keeps it: the clock has stopped.
    QCOMPARE(window->lblDate->text(), shown);
    QVERIFY(!window->Timer1->isActive());
    // Longer than the clock's interval of 1,000 ms, so a timer still running would have written
    // over the date by now.
    QTest::qWait(1300);
    QCOMPARE(window->lblDate->text(), shown);
    // What Record Results writes: the date line's text, and the moment it means.
    const records::WaterTest written = window->testOnScreen();
    QCOMPARE(written.Date, std::optional(shown));
    QCOMPARE(written.meaning.moment, morning);
    // Two QDateTime values are equal when they mean the same instant, whatever their offsets, so
    // the offset is compared by itself.
    QCOMPARE(written.meaning.moment.offsetFromUtc(), morning.offsetFromUtc());
    QCOMPARE(written.meaning.locale, locale);
    QVERIFY(messages.isEmpty());

    // New starts the clock again: the next tick shows it, and its moment.
    window->cmdClear->click();
    QVERIFY(window->Timer1->isActive());
    // The clock source still gives the fixed moment, so the text of the start returns, and the
    // date set by hand is forgotten.
    QTRY_COMPARE_WITH_TIMEOUT(window->lblDate->text(), clockShown, 3000);
    QCOMPARE(window->testOnScreen().meaning.moment, clock);
}

void tst_frmLangelier::dateEditorKeepsToThePast_data()
{
    QTest::addColumn<QString>("typed");  // over the clock's 12/15/2026 9:05:07 AM, in en_US

    // Typing 5202 where 2026 was meant would put the test more than three thousand years ahead.
    QTest::newRow("a year's digits typed twice") << "12/14/5202 7:30:00 AM";
    QTest::newRow("next year") << "12/14/2027 7:30:00 AM";
}

void tst_frmLangelier::dateEditorKeepsToThePast()
{
    // A sample is taken before it is typed in: the editor keeps the moment
    // to the past (and the next day, for a PC whose clock runs behind), so
    // that a slip of the keys never files a test centuries ahead.
    QFETCH(QString, typed);
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const QDateTime clock(QDate(2026, 12, 15), QTime(9, 5, 7));
    window->setClockSource([clock] { return clock; });
    QVERIFY(QMetaObject::invokeMethod(window.get(), "Timer1_Timer"));
    QTest::mouseClick(window->lblDate, Qt::LeftButton);
    QDialog* dialog = window->dateEditor();
    QVERIFY(dialog);
    auto* editor = dialog->findChild<QDateTimeEdit*>(QStringLiteral("dtpDate"));
    QVERIFY(editor);
    // The text is not compared afterwards: the editor may refuse or alter some of the figures, and
    // which date it ends up with is left open.
    typeMoment(editor, typed);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QTRY_VERIFY(!window->dateEditor());
    const QDateTime set = window->testOnScreen().meaning.moment;
    // The latest moment allowed is one day after the clock, here 16 December 2026 at 9:05:07.
    QVERIFY2(set.isValid() && set <= clock.addDays(1), qPrintable(set.toString(Qt::ISODate)));
}

void tst_frmLangelier::dateEditorCancelled()
{
    // Cancel (or Escape) sets nothing: the clock runs on. One editor at a
    // time. The click leaves the focus where the typing was.
    window->setClockSource([] { return QDateTime(QDate(2026, 12, 15), QTime(9, 5, 7)); });
    QVERIFY(QMetaObject::invokeMethod(window.get(), "Timer1_Timer"));
    window->txtCalcium->setFocus();
    QTest::mouseClick(window->lblDate, Qt::LeftButton);
    // The guarded pointer becomes null when the dialog is destroyed, which is what the wait below
    // looks for.
    QPointer<QDialog> dialog = window->dateEditor();
    QVERIFY(dialog);
    // A second click while the editor is open must not open another: the window still reports the
    // same dialog.
    QTest::mouseClick(window->lblDate, Qt::LeftButton);
    QCOMPARE(window->dateEditor(), dialog.data());
    // The moment is changed before Escape is pressed, so the check on the date line shows that the
    // typing was thrown away.
    typeMoment(dialog->findChild<QDateTimeEdit*>(QStringLiteral("dtpDate")), QStringLiteral("12/14/2026 7:30:00 AM"));
    QTest::keyClick(dialog->findChild<QDateTimeEdit*>(), Qt::Key_Escape);
    QTRY_VERIFY(!dialog);
    QCOMPARE(window->focusWidget(), window->txtCalcium);  // the window's focus, for when it is active again
    QVERIFY(window->Timer1->isActive());
    QCOMPARE(window->lblDate->text(), QStringLiteral("12/15/2026 9:05:07 AM"));
    // The moment behind the text must be the clock's as well, since that is what a stored test
    // takes along.
    QCOMPARE(window->testOnScreen().meaning.moment, QDateTime(QDate(2026, 12, 15), QTime(9, 5, 7)));
}

void tst_frmLangelier::ownedWindowsGoWithTheMainWindow()
{
    // Destroyed without closing first (as a program that ends does): the real
    // database and help windows are destroyed with it.
    QMetaObject::invokeMethod(window.get(), "cmdDB_Click");
    QMetaObject::invokeMethod(window.get(), "mnuHow_Click");
    // Guarded pointers, so that the windows' destruction can be seen after the main window is
    // gone.
    const QPointer<QWidget> database = window->databaseWindow;
    const QPointer<QWidget> help = window->helpWindow;
    QVERIFY(database && help);
    // Destroys the window without a close event, so code that runs only on closing cannot be what
    // removes the other two.
    window.reset();
    QVERIFY(!database);
    QVERIFY(!help);
}

void tst_frmLangelier::closingClosesOwnedWindows_data()
{
    QTest::addColumn<bool>("database");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("both, close box") << true << true << false;
    QTest::newRow("both, Exit") << true << true << true;
    QTest::newRow("help only, Exit") << false << true << true;
    QTest::newRow("neither, close box") << false << false << false;
}

void tst_frmLangelier::closingClosesOwnedWindows()
{
    QFETCH(bool, database);
    QFETCH(bool, help);
    QFETCH(bool, byMenu);

    // Stand-ins for the database and help windows: they note when they close.
    QStringList closed;
    class StandIn : public QWidget {
    public:
        StandIn(const QString& name, QStringList& log) : name_(name), log_(log) { setAttribute(Qt::WA_DeleteOnClose); }
    protected:
        void closeEvent(QCloseEvent* e) override { log_ << name_; QWidget::closeEvent(e); }
    private:
        QString name_;
        QStringList& log_;
    };
    if (database) {
        window->databaseWindow = new StandIn(QStringLiteral("frmDB"), closed);
        window->databaseWindow->show();
    }
    if (help) {
        window->helpWindow = new StandIn(QStringLiteral("frmHelp"), closed);
        window->helpWindow->show();
    }

    // The Exit entry and the close box have to lead to the same end: both ways are checked against
    // one list.
    if (byMenu)
        window->findChild<QAction*>(QStringLiteral("mnuexit"))->trigger();
    else
        QVERIFY(window->close());

    QStringList expected;
    if (database)
        expected << "frmDB";
    if (help)
        expected << "frmHelp";
    QCOMPARE(closed, expected);  // the database window first, then help
    QVERIFY(!window->isVisible());
    // Deletion on closing happens later, in the event loop, so the pointers turn null only after a
    // wait.
    QTRY_VERIFY(!window->databaseWindow && !window->helpWindow);  // destroyed, not merely hidden
    // Nothing may stay on screen, or the program would go on running after its main window is
    // closed. Menus are passed over.
    for (QWidget* top : QApplication::topLevelWidgets())
        QVERIFY2(!top->isVisible() || top->inherits("QMenu"), qPrintable(top->objectName()));
}

QTEST_MAIN(tst_frmLangelier)
#include "tst_frmlangelier.moc"
