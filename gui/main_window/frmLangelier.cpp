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
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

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

// A moment as a stored test keeps it: to the whole second the date line
// shows, with the UTC offset it had where it was taken.
QDateTime withOffset(const QDateTime& moment)
{
    return QDateTime::fromSecsSinceEpoch(moment.toSecsSinceEpoch(), Qt::OffsetFromUTC, moment.offsetFromUtc());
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
    showMoment(now_());
}

void frmLangelier::showMoment(const QDateTime& moment)
{
    shownMoment_ = withOffset(moment);
    lblDate->setText(date_stamp::dateStamp(shownMoment_, QLocale()));
}

QDialog* frmLangelier::dateEditor() const
{
    return dateEditor_.data();
}

void frmLangelier::lblDate_Click()
{
    if (dateEditor_) {
        desktop::bringForward(*dateEditor_);
        return;
    }
    // It starts from the moment shown: the clock's, the one set, or a stored
    // test's; for a stored test that did not keep its moment, the date line
    // read back where this PC's clock would have written it so; else now.
    QDateTime start = shownMoment_.toLocalTime();
    if (!shownMoment_.isValid())
        start = date_stamp::readDateStamp(lblDate->text(), QLocale()).value_or(now_());

    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("dlgDate"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Date of the Test"));
    auto* explained = new QLabel(QStringLiteral("When was the sample taken? The date line shows it, and the clock "
                                                "stops until New."),
                                 dialog);
    explained->setWordWrap(true);
    auto* editor = new QDateTimeEdit(dialog);
    editor->setObjectName(QStringLiteral("dtpDate"));
    // The regional format the clock writes in: the four-digit year, the
    // seconds, AM/PM where the region has it.
    editor->setLocale(QLocale());
    editor->setDisplayFormat(date_stamp::dateFormatWithCentury(QLocale()) + u' '
                             + date_stamp::timeFormatWithoutZone(QLocale()));
    editor->setCalendarPopup(true);
    // A sample is taken before it is typed in: up to the next day (for a PC
    // whose clock runs behind), never years ahead from a slip of the keys.
    editor->setDateTimeRange(QDateTime(QDate(1900, 1, 1), QTime(0, 0)), now_().addDays(1));
    editor->setDateTime(start);
    editor->setAccessibleName(QStringLiteral("Date and time the sample was taken"));
    auto* caption = new QLabel(QStringLiteral("&Taken:"), dialog);
    caption->setBuddy(editor);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::accepted, this, [this, editor] {
        // As Open does for a stored test: the clock stops on it until New.
        Timer1->stop();
        showMoment(editor->dateTime());
    });
    auto* form = new QFormLayout;
    form->addRow(caption, editor);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(explained);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // nothing in it grows
    dateEditor_ = dialog;
    dialog->open();
    editor->setFocus();
}

bool frmLangelier::eventFilter(QObject* watched, QEvent* event)
{
    // The date line opens its editor on a click, and on Enter, Space or F2
    // while it has the focus.
    if (watched == lblDate) {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* click = static_cast<QMouseEvent*>(event);
            if (click->button() == Qt::LeftButton && lblDate->rect().contains(click->position().toPoint())) {
                lblDate_Click();
                return true;
            }
        }
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
                switch (key->key()) {
                case Qt::Key_Return:
                case Qt::Key_Enter:
                case Qt::Key_Space:
                case Qt::Key_F2:
                    lblDate_Click();
                    return true;
                default:
                    break;
                }
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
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
    showMarks({});
}

void frmLangelier::readingEdited()
{
    // One Test evaluates the seven readings together, so a change to any of
    // them clears the whole result, the advice with the index: what stays on
    // screen (and is printed or stored) is either the evaluation of the
    // readings shown or nothing. Record Results then stores an empty index.
    // The window's variables keep the last evaluation, as after New.
    // The marks beside the boxes belong to that result too.
    showMarks({});
    if (lblLangelier->text().isEmpty() && txtLang->text().isEmpty() && txtOther->text().isEmpty())
        return;
    lblLangelier->clear();
    setIndexColour(palette().color(QPalette::Window));
    txtLang->setText(QString());
    txtOther->setText(QString());
    indexShown();
}

QWidget* frmLangelier::markOf(evaluation::Reading reading) const
{
    return marks_[std::size_t(reading)];
}

void frmLangelier::showMarks(const std::vector<evaluation::ReadingCheck>& marks)
{
    QLineEdit* const boxes[] = {txtTemp, txtCalcium, txtAlkali, txtpH, txtCA, txtSalt, txtCl};
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        QString why;
        for (const evaluation::ReadingCheck& mark : marks) {
            if (std::size_t(mark.reading) == i)
                why = mark.text;
        }
        marks_[i]->setVisible(!why.isEmpty());
        marks_[i]->setToolTip(why);
        marks_[i]->setAccessibleDescription(why);
        // Heard with the box, where the focus is.
        boxes[i]->setAccessibleDescription(why);
    }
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
    // What the texts mean: the moment the date line shows, and the regional
    // format they are read and written in here.
    test.meaning.moment = shownMoment_;
    test.meaning.locale = QLocale().name();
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
    // The date line shows the stored text as it is; the moment it means is
    // the stored one, unknown where the test did not keep it.
    if (test.Date)
        shownMoment_ = test.meaning.moment.isValid() ? withOffset(test.meaning.moment) : QDateTime();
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
    // Unreadable readings are said as Test says them, a reading no water has
    // named with its range under the message.
    QString unreadable;
    if (!readable) {
        const evaluation::SampleEvaluation evaluated = evaluation::evaluateSample(readings, QLocale());
        unreadable = evaluated.refused ? inputErrorText() + QString::fromUtf16(evaluation::lineBreak) + evaluated.refused->text
                                       : inputErrorText();
    }
    if (!readable && !doseWindow) {
        desktop::tell(this, QMessageBox::Critical, unreadable);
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
        desktop::tell(this, QMessageBox::Critical, unreadable);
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
    QString refused;
    if (evaluateReadings(refused))
        return;
    // A reading no water has is named, with its range, under the message.
    desktop::tell(this, QMessageBox::Critical,
                  refused.isEmpty() ? inputErrorText()
                                    : inputErrorText() + QString::fromUtf16(evaluation::lineBreak) + refused);
}

// The steps of the Test command in order. The first reading that is not a
// number, or has a value no water has, ends it (returns false, with that
// reading's line in `refused`); what was done before stays done.
bool frmLangelier::evaluateReadings(QString& refused)
{
    const evaluation::SampleEvaluation result = evaluation::evaluateSample(
        {txtTemp->text(), txtCalcium->text(), txtAlkali->text(), txtpH->text(), txtCA->text(), txtSalt->text(),
         txtCl->text()},
        QLocale());
    // The readings read that no pool holds are marked beside their boxes,
    // whether or not the evaluation went on.
    showMarks(result.marked);
    refused = result.refused ? result.refused->text : QString();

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

    // The advice as far as the optional readings could be read, and the
    // marks of the readings to check.
    txtOther->setText(evaluation::adviceWithMarks(result));
    return result.complete();
}
