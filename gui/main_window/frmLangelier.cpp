#include "gui/main_window/frmLangelier.h"

#include "business_settings.h"
#include "gui/database_window/frmDB.h"
#include "gui/dose_window/frmDose.h"
#include "core/dosing/dose_input.h"
#include "gui/help_window/frmHelp.h"
#include "core/evaluation/factor_tables.h"
#include "core/evaluation/sample_evaluation.h"
#include "core/evaluation/water_balance.h"
#include "core/records/date_stamp.h"
#include "core/backends/open_records.h"
#include "gui/desktop/desktop.h"
#include "gui/desktop/fitting_label.h"
#include "gui/desktop/fonts.h"
#include "gui/desktop/print_screen.h"
#include "gui/desktop/text_boxes.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <array>

using evaluation::Decimal;

// Resources compiled into a static library are registered by hand.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

QColor toColor(evaluation::Rgb rgb)
{
    return {rgb.red, rgb.green, rgb.blue};
}

} // namespace

frmLangelier::frmLangelier(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                              | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    initResources();
    fonts::installSubstitutions();
    setObjectName(QStringLiteral("frmLangelier"));
    setWindowTitle(QStringLiteral("%1 - %2").arg(QLatin1String(business::name),
                                                 QLatin1String(business::appTitle)));
    setWindowIcon(desktop::applicationIcon());
    setFont(fonts::font(fonts::msSansSerif, 8.25));

    buildWindow();

    now_ = [] { return QDateTime::currentDateTime(); };
    connect(cmdSubmit, &QPushButton::clicked, this, &frmLangelier::cmdSubmit_Click);
    connect(cmdClear, &QPushButton::clicked, this, &frmLangelier::cmdClear_Click);
    connect(cmdPrint, &QPushButton::clicked, this, &frmLangelier::cmdPrint_Click);
    connect(Timer1, &QTimer::timeout, this, &frmLangelier::Timer1_Timer);
    connect(cmdDB, &QPushButton::clicked, this, &frmLangelier::cmdDB_Click);
    connect(cmdDose, &QPushButton::clicked, this, &frmLangelier::cmdDose_Click);
    txtTemp->setFocus();

    // Load: the Database button is there only when there are records: a
    // shop's records server (its connection service is defined), or a records
    // file beside the program or in the user's data folder. The test runs
    // once; a file or service made or removed later counts at the next start.
    cmdDB->setVisible(records::recordsLocation().exists());
}

frmLangelier::~frmLangelier()
{
    // The database and help windows are top-level windows of their own (no
    // parent), but they belong to this one: they go with it, also when it is
    // destroyed without being closed first. The database window works on
    // this window and must never outlive it.
    delete databaseWindow.data();
    delete helpWindow.data();
    delete doseWindow.data();
}

void frmLangelier::Temperature(const Decimal& reading)
{
    if (auto factor = evaluation::stepSearch(evaluation::temperatureTable, reading))
        tfactor = factor;
}

void frmLangelier::hardness(const Decimal& reading)
{
    if (auto factor = evaluation::stepSearch(evaluation::calciumHardnessTable, reading))
        cfactor = factor;
}

void frmLangelier::alkalinity(const Decimal& reading)
{
    if (auto factor = evaluation::stepSearch(evaluation::totalAlkalinityTable, reading))
        afactor = factor;
}

void frmLangelier::setClockSource(std::function<QDateTime()> now)
{
    now_ = std::move(now);
}

void frmLangelier::Timer1_Timer()
{
    lblDate->setText(date_stamp::dateStamp(now_(), QLocale()));
}

void frmLangelier::cmdClear_Click()
{
    if (!Timer1->isActive())
        Timer1->start();  // lblDate keeps its text until the next tick
    for (QLineEdit* box : {txtTemp, txtCalcium, txtAlkali, txtpH})
        box->clear();
    lblLangelier->clear();
    for (QLineEdit* box : {txtCA, txtSalt, txtCl})
        box->clear();
    setIndexColour(palette().color(QPalette::Window));
    txtLang->setText(QString());
    txtOther->setText(QString());
    for (QLineEdit* box : {txtTotalCL, txtHardness, txtCopper, txtIron, txtPhosphate, txtSulphate, txtHOCL, txtTDS})
        box->clear();
    txtNotes->setText(QString());
    indexShown();
}

void frmLangelier::readingEdited()
{
    // One Test evaluates the seven readings together, so a change to any of
    // them clears the whole result, the advice with the index: what stays on
    // screen (and is printed or stored) is either the evaluation of the
    // readings shown or nothing. Record Results then stores an empty index.
    // The window's variables keep the last evaluation, as after New.
    if (lblLangelier->text().isEmpty() && txtLang->text().isEmpty() && txtOther->text().isEmpty())
        return;
    lblLangelier->clear();
    setIndexColour(palette().color(QPalette::Window));
    txtLang->setText(QString());
    txtOther->setText(QString());
    indexShown();
}

void frmLangelier::indexShown()
{
    // The label's own text is not read out once it has a name, so the name
    // carries the value.
    const QString shown = lblLangelier->text();
    lblLangelier->setAccessibleName(shown.isEmpty() ? QStringLiteral("Langelier index")
                                                    : QStringLiteral("Langelier index %1").arg(shown));
}

namespace {

// Which control shows each field of a stored test, in the column order. Name
// is the database window's; Notes, the one multi-line field, is read and
// written on its own.
struct FieldControl {
    records::FieldValue records::WaterTest::*field;
    QLineEdit* frmLangelier::*line;  // a reading field
    QLabel* frmLangelier::*label;    // or a caption
};

const std::array<FieldControl, 17> fieldControls{{
    {&records::WaterTest::Date, nullptr, &frmLangelier::lblDate},
    {&records::WaterTest::Temp, &frmLangelier::txtTemp, nullptr},
    {&records::WaterTest::CalciumHardness, &frmLangelier::txtCalcium, nullptr},
    {&records::WaterTest::Alkalinity, &frmLangelier::txtAlkali, nullptr},
    {&records::WaterTest::pH, &frmLangelier::txtpH, nullptr},
    {&records::WaterTest::Langelier, nullptr, &frmLangelier::lblLangelier},
    {&records::WaterTest::CA, &frmLangelier::txtCA, nullptr},
    {&records::WaterTest::Salt, &frmLangelier::txtSalt, nullptr},
    {&records::WaterTest::CL, &frmLangelier::txtCl, nullptr},
    {&records::WaterTest::TotalCL, &frmLangelier::txtTotalCL, nullptr},
    {&records::WaterTest::TotalHardness, &frmLangelier::txtHardness, nullptr},
    {&records::WaterTest::Copper, &frmLangelier::txtCopper, nullptr},
    {&records::WaterTest::Iron, &frmLangelier::txtIron, nullptr},
    {&records::WaterTest::Phosphate, &frmLangelier::txtPhosphate, nullptr},
    {&records::WaterTest::Sulphate, &frmLangelier::txtSulphate, nullptr},
    {&records::WaterTest::HOCL, &frmLangelier::txtHOCL, nullptr},
    {&records::WaterTest::TDS, &frmLangelier::txtTDS, nullptr},
}};

} // namespace

records::WaterTest frmLangelier::testOnScreen() const
{
    records::WaterTest test;
    for (const FieldControl& f : fieldControls)
        test.*f.field = f.line ? (this->*f.line)->text() : (this->*f.label)->text();
    test.Notes = txtNotes->text();
    return test;
}

void frmLangelier::showTest(const records::WaterTest& test)
{
    for (const FieldControl& f : fieldControls) {
        if (!(test.*f.field))
            continue;  // no value: the control keeps what it shows
        if (f.line)
            (this->*f.line)->setText(*(test.*f.field));
        else
            (this->*f.label)->setText(*(test.*f.field));
    }
    if (test.Notes)
        txtNotes->setText(*test.Notes);
    indexShown();
}

void frmLangelier::newTest()
{
    cmdClear_Click();
}

void frmLangelier::stopClock()
{
    Timer1->stop();
}

void frmLangelier::showScreen()
{
    show();
}

void frmLangelier::cmdDB_Click()
{
    // One database window at most; a second press only brings it forward.
    if (!databaseWindow)
        databaseWindow = new frmDB(*this);
    desktop::bringForward(*databaseWindow);
}

void frmLangelier::mnuHow_Click()
{
    // One help window at most; a second choice only brings it forward, unchanged.
    if (!helpWindow)
        helpWindow = new frmHelp;
    desktop::bringForward(*helpWindow);
}

QString frmLangelier::updateAddress()
{
    return QLatin1String(business::updateBase) + QStringLiteral("/cgi-bin/update.cgi?soft=Langelier&vers=%1.%2.%3")
                                                     .arg(business::versionMajor)
                                                     .arg(business::versionMinor)
                                                     .arg(business::versionRevision);
}

void frmLangelier::mnuupdates_Click()
{
    // What the browser makes of the address is not our concern; only an
    // opener that cannot be started at all is reported.
    if (desktop::openUrl(QUrl(updateAddress())))
        return;
    desktop::tell(this, QMessageBox::Critical, QStringLiteral("Cannot launch Web Update."));
}

void frmLangelier::cmdPrint_Click()
{
    // The client area as it looks now: no title bar, no menu bar. Whatever
    // goes wrong on the way to the printer ends the command silently.
    printOnDefaultPrinter(*centralWidget(), windowTitle());
}

void frmLangelier::cmdDose_Click()
{
    const evaluation::SampleReadings readings{txtTemp->text(), txtCalcium->text(), txtAlkali->text(), txtpH->text(),
                                              txtCA->text(),   txtSalt->text(),    txtCl->text()};
    const bool readable = dosing::waterOf(readings, QLocale()).has_value();
    if (!readable && !doseWindow) {
        desktop::tell(this, QMessageBox::Critical, inputErrorText());
        return;
    }
    if (!doseWindow) {
        // Pool profiles are kept where the tests are; none without records.
        const records::Location location = records::recordsLocation();
        doseWindow = new frmDose(location.exists() ? std::make_unique<records::WaterTestStore>(
                                                         records::openRecords(location, frmDB::storageOptions))
                                                   : nullptr);
        doseWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    // The customer: the database window's name box, else its selected test's name.
    QString customer;
    if (auto* database = qobject_cast<frmDB*>(databaseWindow.data())) {
        customer = database->cmbName->currentText();
        if (customer.isEmpty() && database->selectedLine().key != 0)
            customer = doseWindow->storedName(database->selectedLine().key);
    }
    doseWindow->showReadings(readings, lblDate->text(), customer);
    desktop::bringForward(*doseWindow);
    if (!readable)
        desktop::tell(this, QMessageBox::Critical, inputErrorText());
}

void frmLangelier::closeEvent(QCloseEvent* event)
{
    for (const QPointer<QWidget>& owned : {databaseWindow, helpWindow, QPointer<QWidget>(doseWindow.data())}) {
        if (owned)
            owned->close();
    }
    event->accept();
}

void frmLangelier::setIndexColour(const QColor& colour)
{
    QPalette palette = lblLangelier->palette();
    palette.setColor(QPalette::Window, colour);
    lblLangelier->setPalette(palette);
}

QString frmLangelier::inputErrorText()
{
    return QStringLiteral("Check you have entered all required data and") + QString::fromUtf16(evaluation::lineBreak)
           + QStringLiteral("as a number only (e.g. 7.6 or 100), then try again.");
}

void frmLangelier::cmdSubmit_Click()
{
    if (evaluateReadings())
        return;
    desktop::tell(this, QMessageBox::Critical, inputErrorText());
}

// The steps of the Test command in order. The first reading that is not a
// number ends it (returns false); what was done before stays done.
bool frmLangelier::evaluateReadings()
{
    const evaluation::SampleEvaluation result = evaluation::evaluateSample(
        {txtTemp->text(), txtCalcium->text(), txtAlkali->text(), txtpH->text(), txtCA->text(), txtSalt->text(),
         txtCl->text()},
        QLocale());

    // Temperature, calcium hardness and total alkalinity: each is kept and
    // looked up as far as the evaluation read them.
    struct RequiredReading {
        const std::optional<Decimal>& read;
        std::optional<Decimal> frmLangelier::*kept;
        void (frmLangelier::*lookup)(const Decimal&);
    };
    for (const RequiredReading& step : {RequiredReading{result.temp, &frmLangelier::temp, &frmLangelier::Temperature},
                                        RequiredReading{result.calcium, &frmLangelier::calcium, &frmLangelier::hardness},
                                        RequiredReading{result.alkali, &frmLangelier::alkali, &frmLangelier::alkalinity}}) {
        if (!step.read)
            break;
        this->*step.kept = step.read;
        (this->*step.lookup)(*step.read);
    }
    if (!result.verdict)
        return false;

    Langelier = result.shownIndex;
    lblLangelier->setText(Langelier);
    indexShown();
    const evaluation::VerdictLook look = evaluation::lookOf(*result.verdict);
    txtLang->setText(look.text);
    setIndexColour(toColor(look.colour));
    if (look.beep)
        desktop::beep();

    // The advice as far as the optional readings could be read.
    txtOther->setText(result.advice);
    return result.complete();
}
