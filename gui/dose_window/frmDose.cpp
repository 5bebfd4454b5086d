/*
 * Turns the boxes, the strength table and the last readings into a dosing plan, then shows, prints
 * or saves it. Readings arrive through showReadings(), which keeps them as water_; fillTargets()
 * writes the proposed targets and replan() checks the inputs before it makes plan_. showPlan() and
 * showWorking() draw plan_, document() copies it for printing and PDF, and clearPlan() drops it
 * together with what shows it. Code that fills several boxes sets filling_ meanwhile, so that
 * their change signals do not plan from half-filled boxes; a replan() has to follow once the flag
 * is down again.
 */
#include "gui/dose_window/frmDose.h"

#include "core/dosing/strength_settings.h"
#include "core/dosing/targets.h"
#include "core/dosing/text.h"
#include "core/evaluation/water_balance.h"
#include "core/history/csv_export.h"
#include "core/records/shown_text.h"
#include "core/records/water_test.h"
#include "gui/desktop/desktop.h"

#include <algorithm>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>

#include <utility>

using evaluation::Decimal;

namespace {

// The line break that the evaluation texts use, as a QString. The text boxes here are given "\n"
// instead, so showPlan() and showWorking() replace it before they show a text.
QString lineBreak()
{
    return QString::fromUtf16(evaluation::lineBreak);
}

// The acids and chlorine products of the two lists, in their order.
constexpr dosing::Product acids[] = {dosing::Product::HydrochloricAcid, dosing::Product::SodiumBisulfate};
// The position in this array is the index in cboChlorine, and the same holds for acids and
// cboAcid. An entry added or moved here needs the same change in the lists that buildControls()
// fills, or the plan is made with another product than the one shown.
constexpr dosing::Product chlorines[] = {dosing::Product::LiquidChlorine, dosing::Product::CalciumHypochlorite,
                                         dosing::Product::Trichlor, dosing::Product::Dichlor};

// The inverse of chlorine(): Trichlor gives 2, for instance. A product that is not in the list
// gives 0, which selects liquid chlorine. The loop's bound is the length of the array and has to
// follow it.
int listIndexOf(dosing::Product product)
{
    for (int i = 0; i < 4; ++i) {
        if (chlorines[i] == product)
            return i;
    }
    return 0;
}

// "Temp (C): 29    pH: 7.6 ..." of the readings given.
QString readingsLine(const evaluation::SampleReadings& readings)
{
    using records::WaterTest;
    // The order here is the order on the line. Each reading is paired with the record field whose
    // caption it takes, so the captions are those of the stored tests. Empty readings are left out
    // below rather than shown blank.
    const std::pair<const QString*, records::FieldValue WaterTest::*> given[] = {
        {&readings.temp, &WaterTest::Temp},     {&readings.calcium, &WaterTest::CalciumHardness},
        {&readings.alkalinity, &WaterTest::Alkalinity}, {&readings.pH, &WaterTest::pH},
        {&readings.cyanuricAcid, &WaterTest::CA}, {&readings.salt, &WaterTest::Salt},
        {&readings.chlorine, &WaterTest::CL}};
    QStringList parts;
    for (const auto& [text, field] : given) {
        if (!text->isEmpty())
            parts << QStringLiteral("%1: %2").arg(QLatin1String(records::captionOf(field)), records::shownInCell(*text));
    }
    return parts.join(QStringLiteral("    "));
}

// A box's text without what surrounds it.
QString typed(const QLineEdit* box)
{
    return box->text().trimmed();
}

// A table cell that was given no item yields a null pointer; it reads as empty text, which
// strengths() then handles like any other text that is no number.
QString typed(const QTableWidgetItem* item)
{
    return item ? item->text().trimmed() : QString();
}

} // namespace

// Takes over the store, which may be null: lookups then find nothing and Save Pool reports that
// there are no records. Controls are built first, filled second and connected last, so that
// filling them saves no strength and starts no plan.
frmDose::frmDose(std::unique_ptr<records::WaterTestStore> store, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(std::move(store)), now_([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("frmDose"));
    setWindowIcon(desktop::applicationIcon());
    resize(1280, 800);
    // Has to come before anything that touches a control: the pointers are null until then, and
    // setTitle() already reads txtPool.
    buildControls();
    setTitle();

    // The strengths as the user set them.
    filling_ = true;
    // The table's row for a product is dosing::indexOf() of it, here and wherever the table is
    // read. The value's own scale is passed as the number of decimals.
    const dosing::Strengths kept = dosing::savedStrengths();
    for (const dosing::ProductInfo& info : dosing::products()) {
        const Decimal& strength = kept[dosing::indexOf(info.product)];
        grdProducts->item(int(dosing::indexOf(info.product)), 1)
            ->setText(dosing::shortNumber(strength, strength.scale(), locale()));
    }
    cboChlorine->setCurrentIndex(listIndexOf(dosing::defaultChlorineFor(dosing::Sanitiser(cboSanitiser->currentIndex()))));
    filling_ = false;

    // These edits change only the input of the plan, so replan() is enough. The customer's box is
    // not among them: its name does not enter the calculation, and document() reads it when it is
    // needed.
    for (QLineEdit* edit : {txtVolume, txtLength, txtWidth, txtShallow, txtDeep, txtFillCalcium, txtTargetpH,
                            txtTargetAlk, txtTargetCalcium, txtTargetCA, txtTargetSalt, txtTargetCl})
        connect(edit, &QLineEdit::textChanged, this, &frmDose::replan);
    for (QComboBox* choice : {cboShape, cboAcid, cboChlorine})
        connect(choice, &QComboBox::currentIndexChanged, this, &frmDose::replan);
    for (QComboBox* choice : {cboSurface, cboSanitiser})
        connect(choice, &QComboBox::currentIndexChanged, this, [this] {
            if (filling_)
                return;
            // A new interior or sanitiser: its own targets and chlorine.
            filling_ = true;
            // The chlorine is set while filling_ is up, because its own signal would otherwise
            // plan with the new product and the old targets. A chlorine picked by hand is replaced
            // too, even when only the interior changed.
            cboChlorine->setCurrentIndex(
                listIndexOf(dosing::defaultChlorineFor(dosing::Sanitiser(cboSanitiser->currentIndex()))));
            filling_ = false;
            fillTargets();
            replan();
        });
    connect(grdProducts, &QTableWidget::cellChanged, this, &frmDose::strengthEdited);
    connect(grdPlan, &QTableWidget::currentCellChanged, this, &frmDose::showWorking);
    connect(txtPool, &QLineEdit::editingFinished, this, &frmDose::lookUpPool);
    connect(txtPool, &QLineEdit::textChanged, this, &frmDose::setTitle);
    connect(cmdSavePool, &QPushButton::clicked, this, &frmDose::cmdSavePool_Click);
    connect(cmdDefaultTargets, &QPushButton::clicked, this, &frmDose::cmdDefaultTargets_Click);
    connect(cmdPrintPlan, &QPushButton::clicked, this, &frmDose::cmdPrintPlan_Click);
    connect(cmdPlanPdf, &QPushButton::clicked, this, &frmDose::cmdPlanPdf_Click);
    // Also puts the window in its state without a plan: empty grid, and both output buttons
    // disabled until showPlan() enables them.
    clearPlan(QStringLiteral("Type the readings on the main window, then press Dosing Plan there."));
    txtVolume->setFocus();  // what a new pool needs first
}

frmDose::~frmDose()
{
    // A strength still being edited is committed as the table goes: not
    // into this window, half destroyed by then.
    disconnect(grdProducts, nullptr, this, nullptr);
}

// Three cases end in an empty name besides a missing store: the read failed, there is no test with
// this key, or its name field holds no value. The stored bytes are read as UTF-8.
QString frmDose::storedName(std::int64_t key)
{
    if (!store_)
        return {};
    const auto found = store_->testWithKey(key);
    if (!found || !found->has_value() || !(*found)->stored[records::nameField])
        return {};
    return QString::fromUtf8(*(*found)->stored[records::nameField]);
}

// The function is called each time document() is made, not once here, so a window left open
// overnight prints the new day. It must be callable: document() calls it without a check.
void frmDose::setClockSource(std::function<QDateTime()> now)
{
    now_ = std::move(now);
}

// Entry point for a new test. Unreadable readings leave water_ empty and end here, before the
// customer's name is taken over. Otherwise the order is name and pool first, then targets, then
// plan, since the proposed targets depend on the pool's interior and sanitiser.
void frmDose::showReadings(const evaluation::SampleReadings& readings, const QString& testDate, const QString& customer)
{
    readings_ = readings;
    testDate_ = testDate;
    water_ = dosing::waterOf(readings, locale());
    if (!water_) {
        lblReadings->setText(QStringLiteral("The readings on the main window cannot be read (press Test there to "
                                             "see why): no plan."));
        clearPlan(QStringLiteral("No plan: a reading on the main window cannot be read."));
        return;
    }
    const evaluation::SampleEvaluation now = evaluation::evaluateSample(readings, locale());
    // All three texts go into one arg() call, which replaces the markers in a single pass: a
    // percent sign inside a reading or date cannot be taken for a marker.
    lblReadings->setText(QStringLiteral("The test%1:  %2    Langelier Index: %3")
                             .arg(testDate.isEmpty() ? QString() : QStringLiteral(" of ") + testDate,
                                  readingsLine(readings), now.shownIndex));
    // An empty name leaves the box and its pool as they are. setText() does not emit
    // editingFinished, so the lookup has to be called here.
    if (!customer.isEmpty() && customer != txtPool->text()) {
        txtPool->setText(customer);
        lookUpPool();
    }
    // Needed even after lookUpPool(), which proposes targets only when it found a profile; with an
    // unknown name, or one already in the box, the new readings would otherwise keep the old
    // targets.
    fillTargets();
    replan();
}

// The values are placed by position, in the order of PoolForm's members. Length, width and the two
// depths are all strings, so two of them swapped would still compile and give a wrong volume.
dosing::PoolForm frmDose::poolForm() const
{
    return {txtVolume->text(), cboShape->currentIndex(), txtLength->text(), txtWidth->text(), txtShallow->text(),
            txtDeep->text(),  cboSurface->currentIndex(), cboSanitiser->currentIndex(), txtFillCalcium->text()};
}

// Fills the pool's boxes without planning; the caller follows with fillTargets() and replan(). The
// handler of the sanitiser list returns at once while filling_ is set, so the matching chlorine is
// chosen here as well.
void frmDose::showPoolForm(const dosing::PoolForm& form)
{
    filling_ = true;
    txtVolume->setText(form.litres);
    cboShape->setCurrentIndex(form.shape);
    txtLength->setText(form.length);
    txtWidth->setText(form.width);
    txtShallow->setText(form.shallow);
    txtDeep->setText(form.deep);
    cboSurface->setCurrentIndex(form.surface);
    cboSanitiser->setCurrentIndex(form.sanitiser);
    cboChlorine->setCurrentIndex(listIndexOf(dosing::defaultChlorineFor(dosing::Sanitiser(form.sanitiser))));
    txtFillCalcium->setText(form.fillCalcium);
    filling_ = false;
}

// The order pH, alkalinity, calcium, stabiliser, salt, chlorine is shared with the boxes array in
// fillTargets(), which writes the same texts back by index.
dosing::TargetTexts frmDose::targetBoxes() const
{
    return {typed(txtTargetpH), typed(txtTargetAlk), typed(txtTargetCalcium),
            typed(txtTargetCA), typed(txtTargetSalt), typed(txtTargetCl)};
}

// Stops at the first strength that is no number or out of the product's range and returns only a
// problem text, no value. With two bad rows the second is reported once the first is corrected.
dosing::Checked<dosing::Strengths> frmDose::strengths() const
{
    dosing::Strengths strengths = dosing::defaultStrengths();
    for (const dosing::ProductInfo& info : dosing::products()) {
        const QString text = typed(grdProducts->item(int(dosing::indexOf(info.product)), 1));
        const std::optional<Decimal> strength = Decimal::parse(text, locale());
        if (!strength || !dosing::isValidStrength(info.product, *strength))
            return {{},
                    QStringLiteral("The strength of %1 must be a number above 0 and at most %2 %.")
                        .arg(QLatin1String(info.name), dosing::shortNumber(info.maxStrength, 2, locale()))};
        strengths[dosing::indexOf(info.product)] = *strength;
    }
    return {strengths, {}};
}

// A combo box without a selection has index -1; the max turns that into 0, the first acid, instead
// of reading before the array. chlorine() does the same.
dosing::Product frmDose::acid() const
{
    return acids[std::max(0, cboAcid->currentIndex())];
}

dosing::Product frmDose::chlorine() const
{
    return chlorines[std::max(0, cboChlorine->currentIndex())];
}

// Column 0 holds names and is ignored, as is any change made by the program. An unusable strength
// stays in the cell but is not saved, so the next window opens with the last usable one.
void frmDose::strengthEdited(int row, int column)
{
    if (filling_ || column != 1 || row < 0 || row >= int(dosing::productCount))
        return;
    const dosing::ProductInfo& info = dosing::products()[std::size_t(row)];
    const std::optional<Decimal> strength = Decimal::parse(typed(grdProducts->item(row, 1)), locale());
    // Kept only when it can be used; the plan says what is wrong otherwise.
    if (strength && dosing::isValidStrength(info.product, *strength))
        dosing::saveStrength(info.product, *strength);
    replan();
}

// Writes proposed targets over whatever is in the six boxes, so it runs on new readings, a loaded
// pool, a new interior or sanitiser, or the button, and not on ordinary edits. Without readings it
// only drops the old notes. It makes no plan: callers follow with replan().
void frmDose::fillTargets()
{
    targetNotes_.clear();
    if (!water_)
        return;
    // The proposed targets do not depend on the volume (every amount grows
    // with it alike): a pool of a typical size stands in until one is typed.
    dosing::Pool pool;
    pool.litres = Decimal::fromUnits(50'000);
    const dosing::Checked<dosing::Pool> typedPool = dosing::poolOf(poolForm(), locale());
    if (typedPool.value)
        pool = *typedPool.value;
    pool.surface = dosing::Surface(cboSurface->currentIndex());
    pool.sanitiser = dosing::Sanitiser(cboSanitiser->currentIndex());
    // A strength that cannot be used does not stop the proposal: all the strengths then come from
    // the defaults. replan() still refuses to plan and names the bad one.
    const dosing::Strengths usable = strengths().value.value_or(dosing::defaultStrengths());
    const dosing::DefaultTargets proposed = dosing::defaultTargets(*water_, pool, usable, acid(), chlorine(), locale());
    targetNotes_ = proposed.notes;
    const dosing::TargetTexts texts = dosing::targetTexts(proposed.targets, locale());
    // Each setText() emits textChanged. Without the flag, up to six plans would be made on the
    // way, five of them mixing old and new targets.
    filling_ = true;
    QLineEdit* boxes[] = {txtTargetpH, txtTargetAlk, txtTargetCalcium, txtTargetCA, txtTargetSalt, txtTargetCl};
    for (std::size_t i = 0; i < texts.size(); ++i)
        boxes[i]->setText(texts[i]);
    filling_ = false;
}

void frmDose::cmdDefaultTargets_Click()
{
    fillTargets();
    replan();
}

// Checks every input before it decides, so all the problem labels are brought up to date together,
// even when there are no readings to plan for. Any problem clears the plan: one made from earlier
// input does not stay on screen beside the new boxes.
void frmDose::replan()
{
    if (filling_)
        return;
    const dosing::PoolForm form = poolForm();
    const dosing::Checked<dosing::Volume> volume = dosing::volumeOf(form, locale());
    const dosing::Checked<Decimal> fill = dosing::fillCalciumOf(form, locale());
    const dosing::Checked<dosing::Targets> targets = dosing::targetsOf(targetBoxes(), locale());
    lblVolumeError->setText(volume.problem);
    // The volume the size gives, shown in the empty volume box.
    txtVolume->setPlaceholderText(volume.value && volume.value->fromSize
                                      ? volume.value->litres.toString(locale(), 0) + QStringLiteral(" L")
                                      : QString());
    lblFillError->setText(fill.problem);
    lblTargetError->setText(targets.problem);
    const dosing::Checked<dosing::Strengths> set = strengths();
    lblProductError->setText(set.problem);
    if (!water_) {
        clearPlan(QStringLiteral("No plan: a reading on the main window cannot be read."));
        return;
    }
    if (!volume.ok() || !fill.ok() || !targets.ok() || !set.ok()) {
        clearPlan(QStringLiteral("No plan until what is marked in red is corrected."));
        return;
    }
    // Taken without a check of its own: the volume and the fill water were both found good just
    // above from this same form.
    const dosing::Pool pool = *dosing::poolOf(form, locale()).value;
    plan_ = dosing::makePlan(*water_, *targets.value, pool, *set.value, acid(), chlorine(), locale());
    showPlan();
}

// Leaves the window without a plan and puts the reason in the notes box. plan_ goes first, because
// emptying the grid can move its current cell and so call showWorking(), which must then find no
// plan.
void frmDose::clearPlan(const QString& why)
{
    plan_.reset();
    grdPlan->setRowCount(0);
    txtWorking->clear();
    txtPlanNotes->setPlainText(why);
    lblSafety->clear();
    for (QLabel* label : {lblAfterpH, lblAfterAlk, lblAfterCalcium, lblAfterCA, lblAfterSalt, lblAfterCl, lblPredicted})
        label->clear();
    // Back to the window's own colours, or the box would keep the colour of the last verdict.
    lblPredicted->setPalette(palette());
    txtPredicted->clear();
    cmdPrintPlan->setEnabled(false);
    cmdPlanPdf->setEnabled(false);
}

void frmDose::showPlan()
{
    const dosing::Plan& plan = *plan_;
    // Read before the row count changes, since removing rows can move the current one. It keeps
    // the user's step selected while the plan follows the typing.
    const int selected = grdPlan->currentRow();
    grdPlan->setRowCount(int(plan.steps.size()));
    for (int row = 0; row < int(plan.steps.size()); ++row) {
        const dosing::Step& step = plan.steps[std::size_t(row)];
        const QString cells[] = {QString::number(row + 1), dosing::addText(step), dosing::amountText(step, locale()),
                                 dosing::forText(step, locale()), dosing::thenText(step, locale())};
        for (int column = 0; column < 5; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setToolTip(cells[column]);
            grdPlan->setItem(row, column, item);
        }
    }
    // With row 4 selected and only 3 steps left, the clamp gives row 2; with none selected, -1
    // becomes 0. An empty plan is kept out because the upper bound would be -1, below the lower
    // one.
    if (!plan.steps.empty())
        grdPlan->setCurrentCell(std::clamp(selected, 0, int(plan.steps.size()) - 1), 0);
    // Called outright because the grid signals only a change of cell: the same row may now hold
    // another step with other working.
    showWorking();

    QStringList notes = plan.steps.empty() ? QStringList{QStringLiteral("No step: the water is left as it is.")}
                                           : QStringList{};
    notes << plan.notes;
    // A note of the targets that the plan says again of the water after it
    // (the same opening, up to its reasons in brackets) is said once, in the
    // plan's words.
    for (const QString& note : targetNotes_) {
        // For a note "A is kept (because of B)" only "A is kept " is compared with the plan's
        // notes. Without a bracket indexOf() gives -1, and left() then returns the whole note.
        const QString opening = note.left(note.indexOf(u'('));
        if (std::none_of(plan.notes.begin(), plan.notes.end(), [&](const QString& said) { return said.startsWith(opening); }))
            notes << note;
    }
    notes.removeDuplicates();
    txtPlanNotes->setPlainText(notes.join(QLatin1Char('\n')));
    lblSafety->setText(plan.safety.join(QLatin1Char('\n')));

    const evaluation::SampleReadings after = dosing::readingsOf(plan.after, locale());
    const std::pair<QLabel*, dosing::Reading> shownAfter[] = {
        {lblAfterpH, dosing::Reading::pH},        {lblAfterAlk, dosing::Reading::Alkalinity},
        {lblAfterCalcium, dosing::Reading::Calcium}, {lblAfterCA, dosing::Reading::Stabiliser},
        {lblAfterSalt, dosing::Reading::Salt},    {lblAfterCl, dosing::Reading::Chlorine}};
    // Matched to shownAfter by index, so both lists must keep the same order. A value the plan
    // does not know is shown as "-", and trimmed() drops the space left behind by a reading
    // without a unit.
    const std::optional<Decimal> values[] = {plan.after.pH, plan.after.alkalinity, plan.after.calcium,
                                             plan.after.cyanuricAcid, plan.after.salt, plan.after.chlorine};
    for (std::size_t i = 0; i < std::size(shownAfter); ++i) {
        const auto& [label, reading] = shownAfter[i];
        label->setText(values[i] ? QStringLiteral("%1 %2").arg(dosing::readingValue(reading, *values[i], locale()),
                                                             dosing::readingUnit(reading)).trimmed()
                                 : QStringLiteral("-"));
    }

    const evaluation::SampleEvaluation& predicted = plan.predicted;
    lblPredicted->setText(predicted.shownIndex);
    // Starts from the window's palette, so that an index without a verdict has no colour rather
    // than the previous one.
    QPalette look = palette();
    QString verdict;
    if (predicted.verdict) {
        const evaluation::VerdictLook shown = evaluation::lookOf(*predicted.verdict);
        look.setColor(QPalette::Window, QColor(shown.colour.red, shown.colour.green, shown.colour.blue));
        verdict = shown.text;
    }
    lblPredicted->setPalette(look);
    QString text = verdict;
    if (!predicted.advice.isEmpty())
        text += lineBreak() + predicted.advice;
    // The trim removes the blank first line that appears when there is advice but no verdict.
    txtPredicted->setPlainText(text.replace(lineBreak(), QStringLiteral("\n")).trimmed());
    cmdPrintPlan->setEnabled(true);
    cmdPlanPdf->setEnabled(true);
}

// Runs on a change of cell and from showPlan(). The row is checked against the plan because the
// grid may have no current cell, or may be in the middle of changing its rows.
void frmDose::showWorking()
{
    const int row = grdPlan->currentRow();
    if (!plan_ || row < 0 || row >= int(plan_->steps.size())) {
        txtWorking->clear();
        return;
    }
    txtWorking->setPlainText(dosing::workingText(plan_->steps[std::size_t(row)], locale()).replace(lineBreak(), QStringLiteral("\n")));
}

// Builds a document with only the customer filled in, so that the window's title is worded by the
// same function as the document's.
void frmDose::setTitle()
{
    plan_document::PlanDocument titled;
    titled.customer = txtPool->text();
    setWindowTitle(plan_document::titleOf(titled));
}

// Loads the kept pool for the name in the box. A line edit can report the end of editing twice for
// one name, on Enter and on losing the focus; lookedUp_ makes the second do nothing, so pool boxes
// edited since are not overwritten.
void frmDose::lookUpPool()
{
    const QString name = txtPool->text();
    if (name == lookedUp_)
        return;
    // Remembered before the lookup and for an empty name too. A failed lookup is therefore not
    // repeated for the same name, while clearing the box and typing the name again does look it
    // up.
    lookedUp_ = name;
    lblPoolMessage->clear();
    if (name.isEmpty() || !store_)
        return;
    const auto found = store_->poolProfile(name);
    if (!found) {
        // A missing table is told apart from other failures because saving, not repairing, is the
        // next step the message points to.
        lblPoolMessage->setText(found.status().cause() == records::Cause::TableMissing
                                    ? QStringLiteral("These records keep no pools yet (see Save Pool).")
                                    : QStringLiteral("The pool could not be looked up: ") + found.status().message());
        return;
    }
    if (!found->has_value()) {
        lblPoolMessage->setText(QStringLiteral("No pool is kept under this name: type it, then press Save Pool."));
        return;
    }
    showPoolForm(dosing::formOf(**found, locale()));
    lblPoolMessage->setText(QStringLiteral("The pool kept for this customer."));
    fillTargets();
    replan();
}

// Checks the name and the pool before the store, so messages about the boxes come first. Those
// appear beside the name; a failure to save opens an error box instead.
void frmDose::cmdSavePool_Click()
{
    const QString name = txtPool->text();
    if (name.isEmpty()) {
        lblPoolMessage->setText(QStringLiteral("Type the customer's name as the tests are filed under, then press "
                                               "Save Pool."));
        return;
    }
    const dosing::Checked<records::PoolProfile> profile = dosing::profileOf(name, poolForm(), locale());
    if (!profile.ok()) {
        lblPoolMessage->setText(QStringLiteral("Nothing was saved: ") + profile.problem);
        return;
    }
    if (!store_) {
        desktop::showError(this, QStringLiteral("The pool could not be saved."),
                           QStringLiteral("There are no records to keep it in: make a records file with "
                                          "clorvane-newdb, or set up the shop's records server."));
        return;
    }
    const records::Result<bool> saved = store_->savePoolProfile(*profile.value);
    if (!saved) {
        desktop::showError(this, QStringLiteral("The pool could not be saved."), saved.status().message());
        return;
    }
    // The saved name counts as looked up, so leaving the name box afterwards does not load the
    // profile again over the form. The result is true for a new profile and false for a changed
    // one.
    lookedUp_ = name;
    lblPoolMessage->setText(*saved ? QStringLiteral("The pool is kept for this customer.")
                                   : QStringLiteral("The pool kept for this customer is changed."));
}

// A snapshot for one print or PDF: it copies the plan and takes the name, pool and time at this
// moment. It can pair plan_ with the current boxes because every edit of the pool replaces or
// clears the plan.
std::optional<plan_document::PlanDocument> frmDose::document() const
{
    if (!plan_)
        return std::nullopt;
    return plan_document::PlanDocument{txtPool->text(), dosing::poolText(poolForm(), locale()), now_(), locale(),
                                       testDate_, readings_, *plan_};
}

void frmDose::cmdPrintPlan_Click()
{
    const auto made = document();
    if (!made) {
        desktop::tell(this, QMessageBox::Information, QStringLiteral("There is no plan to print."));
        return;
    }
    // Printing shows no dialog, so a false result is all there is to tell the user by, and the
    // message offers the PDF as another way.
    if (!plan_document::printOnDefaultPrinter(*made))
        desktop::showError(this, QStringLiteral("The plan could not be printed."),
                           QStringLiteral("There is no default printer, or it did not take the job. Set up a "
                                          "printer as the default one, or press Save PDF and print the file."));
}

void frmDose::cmdPlanPdf_Click()
{
    const auto made = document();
    if (!made) {
        desktop::tell(this, QMessageBox::Information, QStringLiteral("There is no plan to save."));
        return;
    }
    // Falls back to the home folder when the system names no documents folder or the one it names
    // does not exist.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    // "NAME dosing plan.pdf", the name made safe for a file as the history's exports are.
    QString suggested = history::suggestedFileName(txtPool->text(), QStringLiteral("pdf"));
    // Cuts the last 11 characters, the length of "history.pdf", whatever they are. It relies on
    // suggestedFileName() ending its names so: "NAME history.pdf" becomes "NAME " and then takes
    // the new ending.
    suggested.chop(QStringLiteral("history.pdf").size());
    suggested += QStringLiteral("dosing plan.pdf");
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save PDF"), QDir(folder).filePath(suggested),
                                                      QStringLiteral("PDF files (*.pdf)"));
    // An empty path means that the dialog was cancelled; nothing is written and nothing is said.
    if (path.isEmpty())
        return;
    if (const std::optional<QString> failed = plan_document::savePdf(path, *made))
        desktop::showError(this, QStringLiteral("The plan could not be saved."), *failed);
}
