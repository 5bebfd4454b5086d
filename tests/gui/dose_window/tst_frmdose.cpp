// The dosing plan window driven as a user drives it: readings typed on the
// main window and Dosing Plan pressed, the pool typed (its volume or its
// shape and size), the targets and strengths edited, the plan and the water
// after read from the window's controls, Save Pool and the lookup by name,
// the strengths kept in the settings (of a folder of this run's), Save PDF
// read back by pdftotext, and the history's report with the plan. On the
// records file beside this program; with CLORVANE_TEST_BACKEND=server under
// with_private_postgres.sh, the same on a fresh schema of a private
// PostgreSQL server.
#include "gui/database_window/frmDB.h"
#include "gui/database_window/stored_tests_view.h"
#include "gui/desktop/text_boxes.h"
#include "gui/dose_window/frmDose.h"
#include "gui/history_window/frmHistory.h"
#include "gui/main_window/frmLangelier.h"
#include "business_settings.h"
#include "core/dosing/products.h"
#include "core/dosing/text.h"
#include "core/evaluation/water_balance.h"
#include "core/records/date_stamp.h"
#include "core/records/records_location.h"
#include "core/sqlite/records_file.h"
#include "support/main_window_fixture.h"
#include "support/plain_postgres.h"
#include "support/plain_sqlite.h"
#include "support/quiet_offscreen.h"
#include "support/water_history.h"
#include "gui/dose_window/dose_window_helpers.h"

#include <QApplication>
#include <QSet>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using private_server::onServer;

using namespace dose_window_test;

// Works the dosing window through its real widgets and reads the results back from its grids,
// labels, stored pools, settings and PDFs. init gives a test fresh records with the customer Smith
// and a new main window, and cleanup takes them down again. Most tests go through planFor, which
// types the readings on the main window, presses Dosing Plan and types a volume; the plan follows
// from there. Message boxes arrive in the fixture's messages list, which tests count and clear. A
// reference to the dosing window lasts only until that window is closed, so a test that reopens it
// takes a new one from pressDose.
class tst_frmDose : public QObject, private MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensWithTheReadings();
    void unreadableReading_data();
    void unreadableReading();
    void customerFromDatabaseWindow_data();
    void customerFromDatabaseWindow();
    void volumeByShape_data();
    void volumeByShape();
    void badInput_data();
    void badInput();
    void planFollowsEdits();
    void indexAfterAsTest_data();
    void indexAfterAsTest();
    void savePoolAndLookUp();
    void recordsWithoutPools();
    void noRecordsAtAll();
    void strengthsKept();
    void savePdf();
    void printPlan();
    void historyReportWithPlan_data();
    void historyReportWithPlan();

private:
    void typeReadings(const Readings& readings);
    frmDose& pressDose();
    // The window open with `readings` and a pool of `litres`.
    frmDose& planFor(const Readings& readings, const QString& litres = QStringLiteral("50000"));

    // Owns the main window, and through it the tests reach the dosing, database and history
    // windows. init fills it and cleanup empties it; volumeByShape also replaces it halfway to
    // build the window under another locale.
    std::unique_ptr<frmLangelier> main;
    // Set by init on the server backend only; on the records file it stays null.
    std::unique_ptr<PlainPostgres> admin;
    // Stands in for the user's settings folder through XDG_CONFIG_HOME. It lasts for the whole
    // run, so init has to delete the settings file in it between tests.
    QTemporaryDir configFolder;
    // Takes the PDFs and page images the tests write. It is shared by the whole run, so the tests
    // use different file names in it.
    QTemporaryDir folder;
};

// A QSKIP here skips the whole program, not one test. The environment and the style are settled
// here because init builds the first window after this, and that window must already find them in
// place.
void tst_frmDose::initTestCase()
{
    // Under with_private_cups.sh, which could not start its print server.
    if (const QByteArray reason = qgetenv("CLORVANE_PRINT_SKIP"); !reason.isEmpty())
        QSKIP(reason.constData());
    if (onServer())
        REQUIRE_PRIVATE_SERVER();
    // The strengths and Qt's file dialog keep their settings in a folder of
    // this run's, never the user's.
    QVERIFY(configFolder.isValid());
    // Has to come before the first window is made, so that the strengths read on opening come from
    // this folder too.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder.path()));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    quietOffscreenPlatform();
}

// Runs before each test and each data row. The records are made before the main window starts, so
// the window opens on a store that exists and holds nothing but what this test puts in.
void tst_frmDose::init()
{
    // volumeByShape leaves German as the default locale after its last row; without this line the
    // later tests would type 7.6 and look for 45,000 L under the wrong number format.
    QLocale::setDefault(english);
    // strengthsKept leaves liquid chlorine at 10 in this file. Were it to stay, later tests would
    // work out their plans with that strength. On the first run there is no file yet, so the
    // result is not looked at.
    QFile::remove(configFolder.filePath(QStringLiteral("clorvane/clorvane.ini")));
    if (onServer()) {
        admin = std::make_unique<PlainPostgres>(private_server::adminService());
        QVERIFY2(admin->connected(), qPrintable(admin->error()));
        // The call hands back a text, and the empty one is expected here; any other is shown by
        // QCOMPARE as the reason of the failure.
        QCOMPARE(private_server::freshServerTables(*admin, {QStringLiteral("Smith")}), QString());
        QVERIFY(records::recordsLocation().onServer());
    } else {
        // A run that was cut short can leave its file behind, so it is removed before a new one is
        // made. Usually there is none, and the result of the removal is ignored.
        QFile::remove(records::pathBesideProgram());
        QVERIFY(records::createRecordsFile(records::pathBesideProgram(), {QStringLiteral("Smith")}).ok());
    }
    QVERIFY(startMainWindow(main));
}

// The order matters: the main window goes first, while the records it was opened on still exist,
// then the connection, then the file, and the fixture's hooks last. QtTest also calls this after a
// test that failed halfway, so both pointers may be in any state a test can leave them in.
void tst_frmDose::cleanup()
{
    main.reset();
    admin.reset();
    if (!onServer())
        QFile::remove(records::pathBesideProgram());
    uninstall();
}

void tst_frmDose::typeReadings(const Readings& readings)
{
    // Must keep the order of Readings: index 3 is pH here, in the pool constants and in
    // unreadableReading's box column. A box moved in this list alone would put readings in the
    // wrong place without any error.
    QLineEdit* boxes[] = {main->txtTemp, main->txtCalcium, main->txtAlkali, main->txtpH,
                          main->txtCA,   main->txtSalt,    main->txtCl};
    // typeInto clears a box before typing, so an empty reading leaves the box empty and nothing of
    // an earlier call remains. value() gives an empty string past the end, so a shorter list would
    // clear the remaining boxes instead of failing.
    for (int i = 0; i < 7; ++i)
        typeInto(boxes[i], readings.value(i));
}

// Presses the button and returns the window it leaves open, whether new or already there. It is
// for cases where a window must exist: a refused reading with no window open would end the program
// here, so such a test clicks cmdDose itself.
frmDose& tst_frmDose::pressDose()
{
    QTest::mouseClick(main->cmdDose, Qt::LeftButton);
    // QVERIFY cannot be used here, since it leaves the function with a bare return and this one
    // must return a reference.
    if (!main->doseWindow)
        qFatal("no dosing window");
    return *main->doseWindow;
}

// Types the readings first because pressing the button hands them over, and the volume afterwards
// because its box is in the window just opened. An empty litres text clears the volume box, which
// leaves the volume to the shape and size.
frmDose& tst_frmDose::planFor(const Readings& readings, const QString& litres)
{
    typeReadings(readings);
    frmDose& dose = pressDose();
    typeInto(dose.txtVolume, litres);
    return dose;
}

void tst_frmDose::opensWithTheReadings()
{
    QCOMPARE(main->cmdDose->text(), QStringLiteral("Dosing Plan"));
    frmDose& dose = planFor(corrosivePool);
    QVERIFY(QTest::qWaitForWindowExposed(&dose));
    QCOMPARE(dose.windowTitle(), QStringLiteral("Dosing Plan"));
    QVERIFY(dose.lblReadings->text().contains(QStringLiteral("pH: 6.8")));
    QVERIFY(dose.grdPlan->rowCount() > 0);
    // Column 3 tells what a step changes, as in "Alkalinity 40 → ". The texts are copied out, so
    // they can still be compared after the grid is filled anew.
    const QStringList planned = column(dose.grdPlan, 3);
    QVERIFY2(planned.join(u'|').contains(QStringLiteral("Alkalinity 40 → ")), qPrintable(planned.join(u'|')));
    QVERIFY(messages.isEmpty());

    // Again, with other readings: the same window, forward, planned anew.
    typeInto(main->txtpH, QStringLiteral("7.9"));
    // Puts the main window in front, so that the wait for the dosing window to become active below
    // proves that the second press raised it.
    main->activateWindow();
    QCOMPARE(&pressDose(), &dose);
    QVERIFY(QTest::qWaitForWindowActive(&dose));
    QVERIFY(dose.lblReadings->text().contains(QStringLiteral("pH: 7.9")));
    QVERIFY(column(dose.grdPlan, 3) != planned);
    // Counts the dosing windows among all top-level ones: the cast gives null for any other
    // widget, which counts as false. The same address alone would not show that a second window
    // had been opened beside it.
    const QWidgetList windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(), [](QWidget* w) { return qobject_cast<frmDose*>(w); }), 1);

    // Stabiliser, salt and chlorine left empty: no step for them, said so.
    const QString notes = dose.txtPlanNotes->toPlainText();
    for (const char* said : {"Stabiliser is not measured", "Salt is not measured", "Chlorine is not measured"})
        QVERIFY2(notes.contains(QLatin1String(said)), qPrintable(notes));
    // The corrosive pool leaves readings 4 to 6 empty, and a blank must not be planned for as if
    // it were 0.
    for (const QString& reading : {QStringLiteral("Stabiliser"), QStringLiteral("Salt"), QStringLiteral("Chlorine")})
        QVERIFY(!column(dose.grdPlan, 3).join(u'|').contains(reading));
}

// box is an index into Readings. Rows with an empty refused column are texts that cannot be read
// as numbers and get the general message alone; the last two are numbers outside the range of
// their reading, and a second line names the limit.
void tst_frmDose::unreadableReading_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refused");  // the line under the message, as Test says it
    QTest::newRow("temperature empty") << 0 << QString() << QString();
    QTest::newRow("calcium a word") << 1 << QStringLiteral("lots") << QString();
    // The same text is a good pH under de_DE, as volumeByShape types it; the row therefore depends
    // on init having put the English locale back.
    QTest::newRow("pH with a comma under en_AU") << 3 << QStringLiteral("7,6") << QString();
    QTest::newRow("salt not a number") << 5 << QStringLiteral("3ppt") << QString();
    QTest::newRow("pH no water has") << 3 << QStringLiteral("15") << QStringLiteral("pH must be from 0 to 14, not 15.");
    QTest::newRow("calcium below 0") << 1 << QStringLiteral("-5")
                                     << QStringLiteral("Calcium Hardness must be 0 ppm or more, not -5.");
}

// Covers both states the button can find. With a window open, the refused press must also wipe the
// plan already shown, or the user would go on dosing from readings that no longer stand; with none
// open, no window may appear.
void tst_frmDose::unreadableReading()
{
    QFETCH(int, box);
    QFETCH(QString, typed);
    QFETCH(QString, refused);
    const QString said = refused.isEmpty() ? frmLangelier::inputErrorText()
                                           : frmLangelier::inputErrorText() + QStringLiteral("\r\n") + refused;
    // First with the window open and a plan shown, then without it.
    frmDose& dose = planFor(greenPool);
    QVERIFY(dose.grdPlan->rowCount() > 0);
    // Starts from readings that are good and spoils one, so the refusal can come from that box
    // alone.
    Readings readings = greenPool;
    readings[box] = typed;
    typeReadings(readings);
    pressDose();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.front().text, said);
    QCOMPARE(messages.front().icon, QMessageBox::Critical);
    QCOMPARE(dose.grdPlan->rowCount(), 0);
    QVERIFY(!dose.plan());
    QVERIFY(dose.lblPredicted->text().isEmpty());
    QVERIFY(!dose.cmdPlanPdf->isEnabled());

    dose.close();
    // Closing does not clear the pointer at once; the loop handles events until it is null.
    // Pressing earlier would still meet the first window.
    QTRY_VERIFY(!main->doseWindow);
    // Cleared so that the count of 1 below stands for the second press alone.
    messages.clear();
    // Clicked directly, because pressDose would end the program when no window opens, which is the
    // right outcome here.
    QTest::mouseClick(main->cmdDose, Qt::LeftButton);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.front().text, said);
    QVERIFY(!main->doseWindow);
}

void tst_frmDose::customerFromDatabaseWindow_data()
{
    QTest::addColumn<QString>("typed");  // in the name box; else Jones's line selected
    QTest::addColumn<QString>("customer");
    QTest::newRow("the name box") << "Smith" << "Smith";
    QTest::newRow("the selected line") << "" << "Jones";
}

void tst_frmDose::customerFromDatabaseWindow()
{
    QFETCH(QString, typed);
    QFETCH(QString, customer);
    auto backend = records::openRecords(records::recordsLocation());
    // Stored before the database window is opened, so that its list has the line to click. init
    // made the records with a customer but no test, so this test is row 0.
    QVERIFY(backend->insert(storedTest(QStringLiteral("1/2/2026 9:00:00 AM"), QStringLiteral("Jones"))));
    QTest::mouseClick(main->cmdDB, Qt::LeftButton);
    auto* db = qobject_cast<frmDB*>(main->databaseWindow.data());
    QVERIFY(db);
    // Both rows start from an empty name box, so the customer found can come only from what the
    // row itself types or selects.
    db->cmbName->setEditText(QString());
    if (typed.isEmpty()) {
        const QModelIndex line = db->lstRecords->model()->index(0, 0);
        // The click goes to the viewport, since the rectangle of a line is given in viewport
        // coordinates.
        QTest::mouseClick(db->lstRecords->viewport(), Qt::LeftButton, {}, db->lstRecords->visualRect(line).center());
        QVERIFY(db->selectedLine().key != 0);
    } else {
        QTest::keyClicks(db->cmbName->lineEdit(), typed);
    }
    typeReadings(greenPool);
    frmDose& dose = pressDose();
    QCOMPARE(dose.txtPool->text(), customer);
    QCOMPARE(dose.windowTitle(), QStringLiteral("Dosing Plan - ") + customer);
}

void tst_frmDose::volumeByShape_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QStringList>("size");  // length, width, shallow, deep
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("worked");  // as the working of a step has it
    // Length by width by mean depth: 10 × 5 × (1 + 2) / 2 = 75 m³, which is 75,000 L.
    QTest::newRow("rectangle") << english << "Rectangle" << QStringList{"10", "5", "1", "2"} << "75,000 L" << "× 75 m³";
    // The size 6 is the diameter: π × 3² × 1.2 = 33.929 m³. The width box is left empty, and the
    // volume must come out all the same.
    QTest::newRow("round: the width is not used") << english << "Round" << QStringList{"6", "", "1.2", "1.2"}
                                                  << "33,929 L" << "× 33.929 m³";
    // An ellipse on the mean depth: π / 4 × 9.5 × 4.25 × 1.55 = 49.151 m³.
    QTest::newRow("oval") << english << "Oval" << QStringList{"9.5", "4.25", "1", "2.1"} << "49,151 L"
                          << "× 49.151 m³";
    // The same pool with the marks changed over: "49.151 L" has a thousands point and means 49,151
    // litres, while "49,151 m³" has a decimal comma.
    QTest::newRow("oval under de_DE") << german << "Oval" << QStringList{"9,5", "4,25", "1", "2,1"} << "49.151 L"
                                      << "× 49,151 m³";
}

void tst_frmDose::volumeByShape()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, shape);
    QFETCH(QStringList, size);
    QFETCH(QString, volume);
    QFETCH(QString, worked);
    QLocale::setDefault(locale);
    // init has already opened a main window under English, so it is closed and a new one is built
    // under the row's locale.
    main.reset();
    QVERIFY(startMainWindow(main));
    Readings readings = greenPool;
    // The pH is the one reading of the green pool with a decimal mark, so it alone is written for
    // the locale: "7,6" under German. The others are whole numbers and read alike in both.
    readings[3] = locale.toString(7.6, 'f', 1);
    frmDose& dose = planFor(readings, QString());
    // With no volume and no size there is nothing to plan for, so the plan seen below must come
    // from the shape.
    QVERIFY(!dose.plan());
    choose(dose.cboShape, shape);
    QLineEdit* boxes[] = {dose.txtLength, dose.txtWidth, dose.txtShallow, dose.txtDeep};
    for (int i = 0; i < 4; ++i)
        typeInto(boxes[i], size[i]);
    // A volume worked out from the size is shown as the placeholder, so the box itself stays empty
    // and a typed volume can be told from a derived one.
    QCOMPARE(dose.txtVolume->placeholderText(), volume);
    QCOMPARE(dose.lblVolumeError->text(), QString());
    QVERIFY(dose.plan());
    QVERIFY(dose.grdPlan->rowCount() > 0);
    // The working of a step uses that volume.
    dose.grdPlan->setCurrentCell(0, 0);
    QVERIFY2(dose.txtWorking->toPlainText().contains(worked), qPrintable(dose.txtWorking->toPlainText()));
}

// said is a part of the message, matched with contains, and label names the label that must show
// it. 10000001 is the first whole number over the limit.
void tst_frmDose::badInput_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("said");
    QTest::newRow("volume empty") << "txtVolume" << "" << "lblVolumeError" << "Type the pool's volume";
    QTest::newRow("volume a word") << "txtVolume" << "big" << "lblVolumeError" << "not a number";
    QTest::newRow("volume 0") << "txtVolume" << "0" << "lblVolumeError" << "more than 0 litres";
    QTest::newRow("volume negative") << "txtVolume" << "-45000" << "lblVolumeError" << "more than 0 litres";
    QTest::newRow("volume over ten million") << "txtVolume" << "10000001" << "lblVolumeError"
                                             << "more than 10,000,000 litres";
    QTest::newRow("target pH a word") << "txtTargetpH" << "neutral" << "lblTargetError" << "target pH is not a number";
    QTest::newRow("target chlorine with unit") << "txtTargetCl" << "3ppm" << "lblTargetError"
                                               << "target chlorine is not a number";
    QTest::newRow("fill calcium a word") << "txtFillCalcium" << "hard" << "lblFillError" << "not a number";
}

// Follows one bad box through its whole course: the message shows and the plan goes, Save Pool
// stores or refuses, and a correction brings the plan back. The boxes and labels are found by
// object name, so a renamed widget gives a null pointer here.
void tst_frmDose::badInput()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, label);
    QFETCH(QString, said);
    frmDose& dose = planFor(greenPool);
    typeInto(dose.txtPool, QStringLiteral("Smith"));
    QVERIFY(dose.grdPlan->rowCount() > 0);
    typeInto(dose.findChild<QLineEdit*>(box), typed);
    const QString shown = dose.findChild<QLabel*>(label)->text();
    QVERIFY2(shown.contains(said), qPrintable(shown));
    QCOMPARE(dose.grdPlan->rowCount(), 0);
    QVERIFY(!dose.plan());
    QVERIFY(dose.lblPredicted->text().isEmpty());
    // Nothing stored: Save Pool says why, and no profile is kept.
    QTest::mouseClick(dose.cmdSavePool, Qt::LeftButton);
    // The volume and the fill water are part of the stored profile, the targets are not. A bad
    // target therefore stops the plan but not Save Pool, and the profile is expected to be there
    // in those rows.
    const bool poolBox = box == u"txtVolume" || box == u"txtFillCalcium";
    if (poolBox)
        QVERIFY2(dose.lblPoolMessage->text().startsWith(QStringLiteral("Nothing was saved")),
                 qPrintable(dose.lblPoolMessage->text()));
    records::WaterTestStore store(records::openRecords(records::recordsLocation()));
    // Two layers: the outer one tells whether the records could be read, the inner one whether
    // this name has a profile. A read that failed must not pass for a missing profile.
    const auto kept = store.poolProfile(QStringLiteral("Smith"));
    QVERIFY2(kept, qPrintable(kept.status().message()));
    QCOMPARE(kept->has_value(), !poolBox);
    // Corrected: the plan is back, the message gone.
    typeInto(dose.findChild<QLineEdit*>(box), box == u"txtVolume" ? QStringLiteral("50000") : QString());
    // The volume needed a new figure, but a target or fill box was only emptied: blank is accepted
    // there, and a word is not.
    QCOMPARE(dose.findChild<QLabel*>(label)->text(), QString());
    QVERIFY(dose.grdPlan->rowCount() > 0);
}

void tst_frmDose::planFollowsEdits()
{
    frmDose& dose = planFor(scalingPool, QStringLiteral("40000"));
    const QStringList adds = column(dose.grdPlan, 1);
    // indexOf gives -1 when the plan adds no acid, and the check below stops the test before that
    // is used as a row.
    const int acidRow = int(adds.indexOf(QStringLiteral("Hydrochloric acid")));
    QVERIFY2(acidRow >= 0, qPrintable(adds.join(u'|')));
    // Kept as text, not as the cell: retyping the volume empties the grid and fills it again, and
    // a pointer to a cell would not outlive that.
    const QString at40 = dose.grdPlan->item(acidRow, 2)->text();

    // Each keystroke: a bigger pool takes more.
    typeInto(dose.txtVolume, QStringLiteral("8"));
    // At this moment the pool is 8 litres; the four zeros then make it 80,000. Three different
    // amounts show that the plan followed the typing without Enter or a change of focus.
    const QString at8 = dose.grdPlan->item(acidRow, 2)->text();
    QTest::keyClicks(dose.txtVolume, QStringLiteral("0000"));
    const QString at80 = dose.grdPlan->item(acidRow, 2)->text();
    QVERIFY(at8 != at40 && at80 != at40 && at8 != at80);

    // The other acid.
    choose(dose.cboAcid, QStringLiteral("Sodium bisulfate"));
    QVERIFY(column(dose.grdPlan, 1).contains(QStringLiteral("Sodium bisulfate")));
    QVERIFY(!column(dose.grdPlan, 1).contains(QStringLiteral("Hydrochloric acid")));

    // A target emptied: no step for it; a new one: a step to it.
    const auto steps = [&dose] { return column(dose.grdPlan, 3).join(u'|'); };
    // Read afresh from the grid by the helper at each call. The row with the alkalinity must exist
    // before the target is emptied, or its absence afterwards would prove nothing.
    QVERIFY2(steps().contains(QStringLiteral("Alkalinity 180 → ")), qPrintable(steps()));
    typeInto(dose.txtTargetAlk, QString());
    QVERIFY2(!steps().contains(QStringLiteral("Alkalinity")), qPrintable(steps()));
    typeInto(dose.txtTargetpH, QStringLiteral("7.2"));
    QVERIFY2(steps().contains(QStringLiteral("→ 7.2")), qPrintable(steps()));

    // The working follows the step chosen.
    dose.grdPlan->setCurrentCell(0, 0);
    const QString first = dose.txtWorking->toPlainText();
    QVERIFY(!first.isEmpty());
    if (dose.grdPlan->rowCount() > 1) {
        dose.grdPlan->setCurrentCell(1, 0);
        QVERIFY(dose.txtWorking->toPlainText() != first);
    }
}

// Each pool goes wrong in another direction, so that the named product has to be in its plan: the
// green one has chlorine 0, the scaling one pH 8.2 and the corrosive one alkalinity 40.
void tst_frmDose::indexAfterAsTest_data()
{
    QTest::addColumn<Readings>("readings");
    QTest::addColumn<QString>("step");  // a product the plan must add
    QTest::newRow("green pool, no chlorine") << greenPool << "Liquid chlorine";
    QTest::newRow("scaling pool") << scalingPool << "Hydrochloric acid";
    QTest::newRow("corrosive pool") << corrosivePool << "Sodium bicarbonate";
}

// Compares two routes to the same answer. The dosing window's prediction is noted first, then its
// water after the plan is typed on the main window and tested there; index, colour and verdict
// must agree.
void tst_frmDose::indexAfterAsTest()
{
    QFETCH(Readings, readings);
    QFETCH(QString, step);
    frmDose& dose = planFor(readings);
    QVERIFY2(column(dose.grdPlan, 1).contains(step), qPrintable(column(dose.grdPlan, 1).join(u'|')));
    const QString predicted = dose.lblPredicted->text();
    const QColor colour = dose.lblPredicted->palette().color(QPalette::Window);
    const QString verdict = dose.txtPredicted->toPlainText();
    QVERIFY(!predicted.isEmpty());
    QVERIFY(dose.plan());
    // Each note said once: what the targets say of the stabiliser's chlorine
    // and the plan says again of the water after it stands once.
    QStringList openings;
    for (const QString& note : dose.txtPlanNotes->toPlainText().split(u'\n'))
        openings << note.left(note.indexOf(u'('));
    // A note is cut at its first bracket, so two that differ only in the figures inside count as
    // the same. One without a bracket stays whole, since left() with -1 returns the full text. The
    // set drops repeats, so equal sizes mean there were none.
    QCOMPARE(openings.size(), QSet<QString>(openings.begin(), openings.end()).size());

    // The water after, typed on the main window and tested there.
    const evaluation::SampleReadings after = dosing::readingsOf(dose.plan()->after, QLocale());
    // In the order of the boxes in typeReadings; a swapped pair would still compile, as all are
    // strings.
    typeReadings({after.temp, after.calcium, after.alkalinity, after.pH, after.cyanuricAcid, after.salt, after.chlorine});
    QCOMPARE(dose.lblAfterpH->text(), dosing::readingValue(dosing::Reading::pH, dose.plan()->after.pH, QLocale()));
    QTest::mouseClick(main->cmdSubmit, Qt::LeftButton);
    QCOMPARE(predicted, main->lblLangelier->text());
    QCOMPARE(colour, main->lblLangelier->palette().color(QPalette::Window));
    // The main window's text has its own line break, while a plain text edit gives back "\n", so
    // one is changed into the other. startsWith leaves room for further lines in the dosing
    // window.
    QVERIFY2(verdict.startsWith(main->txtLang->text().replace(QString::fromUtf16(evaluation::lineBreak), QStringLiteral("\n")).trimmed()),
             qPrintable(verdict));
    // The plan balances these waters.
    QVERIFY2(main->txtLang->text().contains(QStringLiteral("Correct Balance")), qPrintable(main->txtLang->text()));
}

void tst_frmDose::savePoolAndLookUp()
{
    frmDose& dose = planFor(greenPool, QString());
    typeInto(dose.txtPool, QStringLiteral("Smith"));
    choose(dose.cboShape, QStringLiteral("Oval"));
    typeInto(dose.txtLength, QStringLiteral("9.5"));
    typeInto(dose.txtWidth, QStringLiteral("4.25"));
    typeInto(dose.txtShallow, QStringLiteral("1"));
    typeInto(dose.txtDeep, QStringLiteral("2.1"));
    choose(dose.cboSurface, QStringLiteral("Fibreglass"));
    choose(dose.cboSanitiser, QStringLiteral("Trichlor"));
    typeInto(dose.txtFillCalcium, QStringLiteral("120"));
    QTest::mouseClick(dose.cmdSavePool, Qt::LeftButton);
    QVERIFY(messages.isEmpty());
    QCOMPARE(dose.lblPoolMessage->text(), QStringLiteral("The pool is kept for this customer."));

    // As stored: numbers in the C locale, names as listed.
    records::WaterTestStore store(records::openRecords(records::recordsLocation()));
    const auto kept = store.poolProfile(QStringLiteral("Smith"));
    QVERIFY2(kept && kept->has_value(), qPrintable(kept.status().message()));
    QCOMPARE((*kept)->Shape, QStringLiteral("Oval"));
    QCOMPARE((*kept)->Length, QStringLiteral("9.5"));
    // The 49,151 litres worked out from the size are not stored as a typed volume; otherwise a
    // later change of the size would meet a fixed figure.
    QCOMPARE((*kept)->Volume, std::nullopt);
    QCOMPARE((*kept)->Surface, QStringLiteral("Fibreglass"));
    QCOMPARE((*kept)->Sanitiser, QStringLiteral("Trichlor"));
    QCOMPARE((*kept)->FillCalcium, QStringLiteral("120"));

    // A new window: the name typed and Enter fills the pool.
    dose.close();
    // Must be waited for, or the next press would find the old window with its boxes still filled.
    // The reference dose is not to be used after this.
    QTRY_VERIFY(!main->doseWindow);
    frmDose& again = pressDose();
    QVERIFY(again.txtLength->text().isEmpty());
    typeInto(again.txtPool, QStringLiteral("Smith"));
    QTest::keyClick(again.txtPool, Qt::Key_Return);
    QCOMPARE(again.cboShape->currentText(), QStringLiteral("Oval"));
    QCOMPARE(again.txtDeep->text(), QStringLiteral("2.1"));
    QCOMPARE(again.cboSurface->currentText(), QStringLiteral("Fibreglass"));
    QCOMPARE(again.cboSanitiser->currentText(), QStringLiteral("Trichlor"));
    // Nobody chose this product by hand in the new window: it follows from the sanitiser that the
    // profile filled in.
    QCOMPARE(again.cboChlorine->currentText(), QStringLiteral("Trichlor"));
    QCOMPARE(again.txtVolume->placeholderText(), QStringLiteral("49,151 L"));
    // The green pool's readings are still on the main window, so the profile's size was all the
    // plan lacked.
    QVERIFY(again.plan());

    // Changed in place, by volume now; another name has none; a name
    // differing only in case is another customer.
    typeInto(again.txtVolume, QStringLiteral("60000"));
    QTest::mouseClick(again.cmdSavePool, Qt::LeftButton);
    // A different text from the first save, which shows that the existing profile was recognised
    // and not stored as a new one.
    QCOMPARE(again.lblPoolMessage->text(), QStringLiteral("The pool kept for this customer is changed."));
    const auto changed = store.poolProfile(QStringLiteral("Smith"));
    QVERIFY(changed && changed->has_value());
    QCOMPARE((*changed)->Volume, QStringLiteral("60000"));
    // Tab looks the name up by moving the focus away, and focus changes reach a window reliably
    // only while it is active.
    again.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&again));
    typeInto(again.txtPool, QStringLiteral("smith"));
    QTest::keyClick(again.txtPool, Qt::Key_Tab);  // leaving the box looks the name up
    QVERIFY2(again.lblPoolMessage->text().startsWith(QStringLiteral("No pool is kept")),
             qPrintable(again.lblPoolMessage->text()));
}

void tst_frmDose::recordsWithoutPools()
{
    // Records made before pools were kept.
    if (onServer()) {
        // Connects through the owner's service, since dropping a table in PostgreSQL takes its
        // owner's rights.
        PlainPostgres owner(private_server::ownerService());
        QCOMPARE(owner.exec(QStringLiteral("DROP TABLE \"Pools\"")), QString());
    } else {
        QCOMPARE(Plain(records::pathBesideProgram()).exec(QStringLiteral("DROP TABLE \"Pools\"")), SQLITE_OK);
    }
    frmDose& dose = planFor(greenPool);
    typeInto(dose.txtPool, QStringLiteral("Smith"));
    QTest::keyClick(dose.txtPool, Qt::Key_Return);
    QVERIFY(messages.isEmpty());  // looking up says nothing loud
    QVERIFY(dose.plan());
    // Looking up stayed quiet, but here the user asked for something to be kept, so the failure
    // must be told, along with the command that mends the records.
    QTest::mouseClick(dose.cmdSavePool, Qt::LeftButton);
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.front().text.startsWith(QStringLiteral("The pool could not be saved.")));
    QVERIFY2(messages.front().text.contains(QStringLiteral("clorvane-newdb --upgrade")), qPrintable(messages.front().text));
    // On a records file the message must also say which file to upgrade; a server has no such
    // path.
    if (!onServer())
        QVERIFY(messages.front().text.contains(records::pathBesideProgram()));
}

void tst_frmDose::noRecordsAtAll()
{
    if (onServer())
        QSKIP("the server's records are always there");
    // No records file: the plan works, Save Pool says where pools would be kept.
    QVERIFY(QFile::remove(records::pathBesideProgram()));
    frmDose& dose = planFor(greenPool);
    QVERIFY(dose.plan());
    typeInto(dose.txtPool, QStringLiteral("Smith"));
    QTest::keyClick(dose.txtPool, Qt::Key_Return);
    QVERIFY(messages.isEmpty());
    QTest::mouseClick(dose.cmdSavePool, Qt::LeftButton);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.front().text.contains(QStringLiteral("no records to keep it in")), qPrintable(messages.front().text));
    // Neither the lookup nor the failed save may leave an empty records file behind, which opening
    // an SQLite database can otherwise do.
    QVERIFY(!QFile::exists(records::pathBesideProgram()));
}

void tst_frmDose::strengthsKept()
{
    frmDose& dose = planFor(greenPool);
    // The product list has its rows in the order of dosing::indexOf, so this row holds for
    // grdProducts only. In the plan the same product stands wherever its step falls, and is
    // searched for by name.
    const int row = int(dosing::indexOf(dosing::Product::LiquidChlorine));
    QCOMPARE(dose.grdProducts->item(row, 0)->text(), QStringLiteral("Liquid chlorine"));
    QCOMPARE(dose.grdProducts->rowCount(), 12);
    const int chlorineStep = int(column(dose.grdPlan, 1).indexOf(QStringLiteral("Liquid chlorine")));
    QVERIFY(chlorineStep >= 0);
    const QString before = dose.grdPlan->item(chlorineStep, 2)->text();

    // Clicked, typed over and Enter pressed, as a user edits a cell.
    const auto editStrength = [&dose, row](const QString& text) {
        QTableWidget* grid = dose.grdProducts;
        dose.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dose));
        // The double click opens the cell's editor, which takes the focus; that is how it is found
        // below. The check that it lies inside the grid keeps the keys from going into some other
        // box.
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, 1)).center());
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor && grid->isAncestorOf(editor));
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(grid->item(row, 1)->text(), text);  // committed once the key is handled
    };
    editStrength(QStringLiteral("10"));
    // A failed check inside the lambda returns from the lambda alone, so the cell is checked once
    // more before the test builds on it.
    QCOMPARE(dose.grdProducts->item(row, 1)->text(), QStringLiteral("10"));
    QVERIFY2(dose.grdPlan->item(chlorineStep, 2)->text() != before, qPrintable(before));
    // Not a strength: said, no plan, not kept.
    const int acidRow = int(dosing::indexOf(dosing::Product::HydrochloricAcid));
    // Set on the cell directly, without an editor. This one is refused, and the test then needs
    // both outcomes after reopening: the 10 kept and the 45 gone.
    dose.grdProducts->item(acidRow, 1)->setText(QStringLiteral("45"));
    QVERIFY2(dose.lblProductError->text().contains(QStringLiteral("Hydrochloric acid")),
             qPrintable(dose.lblProductError->text()));
    QVERIFY(!dose.plan());

    dose.close();
    QTRY_VERIFY(!main->doseWindow);
    frmDose& again = pressDose();
    QCOMPARE(again.grdProducts->item(row, 1)->text(), QStringLiteral("10"));
    QVERIFY(again.grdProducts->item(acidRow, 1)->text() != QStringLiteral("45"));
    // Reads the file itself, so the strengths are shown to be stored on disk under the product's
    // English name, and the refused one not at all.
    QSettings kept(configFolder.filePath(QStringLiteral("clorvane/clorvane.ini")), QSettings::IniFormat);
    QCOMPARE(kept.value(QStringLiteral("Product strengths/Liquid chlorine")).toString(), QStringLiteral("10"));
    QVERIFY(!kept.contains(QStringLiteral("Product strengths/Hydrochloric acid")));
}

void tst_frmDose::savePdf()
{
    frmDose& dose = planFor(greenPool, QStringLiteral("45000"));
    typeInto(dose.txtPool, QStringLiteral("Smith"));
    const QDateTime printed(QDate(2026, 3, 14), QTime(10, 30));
    // Fixes the time on the page, so the date stamp looked for below is known beforehand.
    dose.setClockSource([printed] { return printed; });
    const QString path = folder.filePath(QStringLiteral("plan.pdf"));
    // Must exist before the click. The dialog holds up the click until it is closed, and meanwhile
    // the helper's timer, running in the dialog's own event loop, types the path.
    SaveDialogAnswer answer(path);
    QTest::mouseClick(dose.cmdPlanPdf, Qt::LeftButton);
    QVERIFY2(messages.isEmpty(), messages.isEmpty() ? "" : qPrintable(messages.front().text));
    QCOMPARE(answer.suggested, QStringLiteral("Smith dosing plan.pdf"));
    // The mask takes the read, write and execute bits of the group and of all others. None may be
    // set, as the page carries a customer's name.
    QCOMPARE(QFile::permissions(path) & 0x0077, QFileDevice::Permissions{});
    const QString text = pdfText(path);
    QStringList wanted{QString::fromLatin1(business::name), QStringLiteral("Customer: Smith"),
                       QStringLiteral("45,000 L, Concrete, pebble or tile, Salt chlorinator"),
                       date_stamp::dateStamp(printed, english), QStringLiteral("pH: 7.6"),
                       QStringLiteral("Liquid chlorine"), QStringLiteral("The water after the plan"),
                       QStringLiteral("Added by:")};
    // The water after as the window shows it: rounded.
    wanted << dose.lblPredicted->text() << dose.grdPlan->item(0, 2)->text()
           << QStringLiteral("pH: ") + dose.lblAfterpH->text() << QStringLiteral("Chlorine: ") + dose.lblAfterCl->text();
    // pdfText folds every run of white space, line breaks included, into one space, so the
    // expected lines are folded the same way before they are searched for.
    for (const QString& line : dose.plan()->safety)
        wanted << line.simplified();
    for (const QString& part : wanted)
        QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" not in: ") + text));
}

void tst_frmDose::printPlan()
{
    // On the private CUPS-PDF queue of with_private_cups.sh (as
    // tst_frmdose_printing), else with no print server to be reached.
    const QString out = qEnvironmentVariable("CLORVANE_PDF_OUT");
    frmDose& dose = planFor(scalingPool);
    if (out.isEmpty()) {
        // Points CUPS at a socket that does not exist, so a printer set up on the machine is not
        // found and no paper is used.
        qputenv("CUPS_SERVER", QFile::encodeName(folder.filePath(QStringLiteral("no-cups.sock"))));
        QTest::mouseClick(dose.cmdPrintPlan, Qt::LeftButton);
        // Taken back before the checks, because a failing check returns at once and would leave
        // the variable set for the tests that follow.
        qunsetenv("CUPS_SERVER");
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.front().text.startsWith(QStringLiteral("The plan could not be printed.")));
        QVERIFY2(messages.front().text.contains(QStringLiteral("no default printer")), qPrintable(messages.front().text));
        return;
    }
    // The queue's folder may hold earlier prints; this list tells the new file from them.
    const QStringList before = QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    QTest::mouseClick(dose.cmdPrintPlan, Qt::LeftButton);
    QCOMPARE(messages.size(), 0);
    QStringList printed;
    // The queue writes its file some time after the click has returned, so the folder is listed
    // again until it holds one more.
    QTRY_VERIFY_WITH_TIMEOUT(
        (printed = QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files)).size() == before.size() + 1, 60000);
    for (const QString& file : printed) {
        if (before.contains(file))
            continue;
        // The queue's PDF holds the page as drawn: a page with the plan on it.
        const QString page = folder.filePath(QStringLiteral("printed"));
        // A file can be listed before it is completely written, so the conversion is tried again
        // until it succeeds. With -singlefile the image gets the plain name with .png and no page
        // number.
        QTRY_VERIFY_WITH_TIMEOUT(QProcess::execute(QStringLiteral("pdftoppm"),
                                                   {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-gray"),
                                                    QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                                    QDir(out).filePath(file), page}) == 0, 30000);
        const QImage image(page + QStringLiteral(".png"));
        QVERIFY(!image.isNull());
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        // More than one pixel in a hundred must be darker than mid grey, which a blank page would
        // not reach. For an image of 165 × 234 pixels that means more than 386.
        QVERIFY2(dark > image.width() * image.height() / 100, qPrintable(QString::number(dark)));
    }
}

void tst_frmDose::historyReportWithPlan_data()
{
    QTest::addColumn<bool>("poolKept");
    QTest::newRow("pool kept") << true;
    QTest::newRow("no pool kept") << false;
}

// The same two tests are stored in both rows and only the pool differs, so whatever the report
// gains or lacks comes from the profile. "Earlier tests" is there in both.
void tst_frmDose::historyReportWithPlan()
{
    QFETCH(bool, poolKept);
    auto backend = records::openRecords(records::recordsLocation());
    records::WaterTest older = storedTest(date_stamp::dateStamp(QDateTime(QDate(2026, 1, 5), QTime(9, 0)), english),
                                          QStringLiteral("Smith"));
    older.Temp = QStringLiteral("28");
    older.CalciumHardness = QStringLiteral("250");
    older.Alkalinity = QStringLiteral("100");
    older.pH = QStringLiteral("7.5");
    // A copy that differs in date and pH alone. The older 7.5 and the later 8.1 show which test
    // the plan was made for, since it is the high pH that calls for acid.
    records::WaterTest latest = older;
    latest.Date = date_stamp::dateStamp(QDateTime(QDate(2026, 2, 5), QTime(9, 0)), english);
    latest.pH = QStringLiteral("8.1");
    QVERIFY(backend->insert(older));
    QVERIFY(backend->insert(latest));
    if (poolKept) {
        records::WaterTestStore store(records::openRecords(records::recordsLocation()));
        records::PoolProfile profile;
        profile.Name = QStringLiteral("Smith");
        profile.Volume = QStringLiteral("52000");
        QVERIFY(store.savePoolProfile(profile));
    }
    QTest::mouseClick(main->cmdDB, Qt::LeftButton);
    auto* db = qobject_cast<frmDB*>(main->databaseWindow.data());
    db->cmbName->setEditText(QString());
    QTest::keyClicks(db->cmbName->lineEdit(), QStringLiteral("Smith"));
    QTest::mouseClick(db->cmdHistory, Qt::LeftButton);
    QVERIFY(db->historyWindow);
    // Named after the data row, so the second row cannot read the report of the first by mistake.
    const QString path = folder.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".pdf"));
    SaveDialogAnswer answer(path);
    QTest::mouseClick(db->historyWindow->cmdPdf, Qt::LeftButton);
    QVERIFY2(messages.isEmpty(), messages.isEmpty() ? "" : qPrintable(messages.front().text));
    const QString text = pdfText(path);
    QVERIFY(text.contains(QStringLiteral("Earlier tests")));
    // Compared with poolKept instead of merely expected: without a volume no amounts can be worked
    // out, and the report must then leave the whole plan out.
    QCOMPARE(text.contains(QStringLiteral("Dosing plan for the latest test")), poolKept);
    QCOMPARE(text.contains(QStringLiteral("Pool: 52,000 L")), poolKept);
    QCOMPARE(text.contains(QStringLiteral("Hydrochloric acid")), poolKept);  // pH 8.1 down
    QCOMPARE(text.contains(QStringLiteral("Added by:")), poolKept);
}

QTEST_MAIN(tst_frmDose)
#include "tst_frmdose.moc"
