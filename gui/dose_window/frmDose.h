#pragma once

#include "core/dosing/dose_input.h"
#include "core/dosing/plan.h"
#include "core/evaluation/sample_evaluation.h"
#include "core/records/water_test_store.h"
#include "gui/dose_window/plan_document.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// The dosing plan window ("Dosing Plan" on the main window): what to add to
// a customer's pool, and how much, to bring the readings of the test on the
// main window to the targets. It reads its boxes, asks core/dosing for the
// pool, the targets and the plan, and shows the answer; the plan follows
// every edit at once. The pool's profile is kept in the records (file or
// server) under the customer's name, through the water-test store.
class frmDose : public QWidget {
    Q_OBJECT
public:
    // `store`: where pool profiles are looked up and kept; none when there
    // are no records (Save Pool then says so).
    explicit frmDose(std::unique_ptr<records::WaterTestStore> store, QWidget* parent = nullptr);
    ~frmDose() override;

    // The readings of the main window as Test reads them, the test's date as
    // shown and the customer's name (empty when none): the plan is made
    // anew for them, the targets proposed anew. Readings that cannot be read
    // (the main window shows Test's message) give no plan. A name given
    // (different from the box's) is looked up.
    void showReadings(const evaluation::SampleReadings& readings, const QString& testDate, const QString& customer);

    // The name a stored test is filed under (empty when there is none, or
    // it cannot be read).
    QString storedName(std::int64_t key);

    // Where "today" is read for the printed date (the system clock unless replaced).
    void setClockSource(std::function<QDateTime()> now);

    QLineEdit* txtPool = nullptr;
    QPushButton* cmdSavePool = nullptr;
    QLabel* lblPoolMessage = nullptr;
    QLineEdit* txtVolume = nullptr;
    QLabel* lblVolumeError = nullptr;
    QComboBox* cboShape = nullptr;
    QLineEdit* txtLength = nullptr;
    QLineEdit* txtWidth = nullptr;
    QLineEdit* txtShallow = nullptr;
    QLineEdit* txtDeep = nullptr;
    QComboBox* cboSurface = nullptr;
    QComboBox* cboSanitiser = nullptr;
    QLineEdit* txtFillCalcium = nullptr;
    QLabel* lblFillError = nullptr;

    QLineEdit* txtTargetpH = nullptr;
    QLineEdit* txtTargetAlk = nullptr;
    QLineEdit* txtTargetCalcium = nullptr;
    QLineEdit* txtTargetCA = nullptr;
    QLineEdit* txtTargetSalt = nullptr;
    QLineEdit* txtTargetCl = nullptr;
    QLabel* lblTargetError = nullptr;
    QPushButton* cmdDefaultTargets = nullptr;

    QTableWidget* grdProducts = nullptr;
    QLabel* lblProductError = nullptr;
    QComboBox* cboAcid = nullptr;
    QComboBox* cboChlorine = nullptr;

    QLabel* lblReadings = nullptr;  // the test's readings, or why there is no plan
    QTableWidget* grdPlan = nullptr;
    QPlainTextEdit* txtWorking = nullptr;
    QPlainTextEdit* txtPlanNotes = nullptr;
    QLabel* lblSafety = nullptr;

    QLabel* lblAfterpH = nullptr;
    QLabel* lblAfterAlk = nullptr;
    QLabel* lblAfterCalcium = nullptr;
    QLabel* lblAfterCA = nullptr;
    QLabel* lblAfterSalt = nullptr;
    QLabel* lblAfterCl = nullptr;
    QLabel* lblPredicted = nullptr;
    QPlainTextEdit* txtPredicted = nullptr;

    QPushButton* cmdPrintPlan = nullptr;
    QPushButton* cmdPlanPdf = nullptr;

    // The plan shown, none when there is none.
    const std::optional<dosing::Plan>& plan() const { return plan_; }

public slots:
    void cmdSavePool_Click();
    void cmdPrintPlan_Click();
    void cmdPlanPdf_Click();
    void cmdDefaultTargets_Click();

private:
    void buildControls();
    // The plan made anew from the boxes: on every edit.
    void replan();
    void showPlan();
    void showWorking();
    void clearPlan(const QString& why);
    // The name's kept profile into the boxes (a word when there is none).
    void lookUpPool();
    void fillTargets();
    void strengthEdited(int row, int column);
    dosing::PoolForm poolForm() const;
    void showPoolForm(const dosing::PoolForm& form);
    dosing::TargetTexts targetBoxes() const;
    // The strengths in the table, or why one cannot be used.
    dosing::Checked<dosing::Strengths> strengths() const;
    dosing::Product acid() const;
    dosing::Product chlorine() const;
    std::optional<plan_document::PlanDocument> document() const;
    void setTitle();

    std::unique_ptr<records::WaterTestStore> store_;
    std::optional<dosing::Water> water_;
    evaluation::SampleReadings readings_;
    QString testDate_;
    std::optional<dosing::Plan> plan_;
    QStringList targetNotes_;  // why the proposed targets are what they are
    QString lookedUp_;  // the name last looked up
    bool filling_ = false;  // the program fills the boxes: no plan until done
    std::function<QDateTime()> now_;
};
