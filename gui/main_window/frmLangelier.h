#pragma once

#include "gui/database_window/water_test_screen.h"
#include "core/evaluation/decimal.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class MultiLineTextBox;
class frmDose;

// The start-up window: the sixteen reading fields of a test, the index with
// its verdict and advice, the command buttons, the business's details and the
// menu bar. Its controls are the working record of a test; the database
// window reaches them through the WaterTestScreen interface.
class frmLangelier : public QMainWindow, public WaterTestScreen {
    Q_OBJECT
public:
    explicit frmLangelier(QWidget* parent = nullptr);
    ~frmLangelier() override;

    // Factor lookups: each sets its factor from its table. A reading below
    // every bound leaves the factor as it was.
    void Temperature(const evaluation::Decimal& reading);
    void hardness(const evaluation::Decimal& reading);
    void alkalinity(const evaluation::Decimal& reading);

    // The last evaluation. A factor with no value has not been looked up yet
    // and counts as 0 in the index.
    std::optional<evaluation::Decimal> temp;
    std::optional<evaluation::Decimal> calcium;
    std::optional<evaluation::Decimal> alkali;
    std::optional<evaluation::Decimal> tfactor;
    std::optional<evaluation::Decimal> cfactor;
    std::optional<evaluation::Decimal> afactor;
    // The index as shown (the caption of lblLangelier) after an evaluation.
    QString Langelier;

    // Reading fields, in their tab order.
    QLineEdit* txtTemp = nullptr;
    QLineEdit* txtCalcium = nullptr;
    QLineEdit* txtAlkali = nullptr;
    QLineEdit* txtpH = nullptr;
    QLineEdit* txtCA = nullptr;
    QLineEdit* txtSalt = nullptr;
    QLineEdit* txtCl = nullptr;
    QLineEdit* txtTotalCL = nullptr;
    QLineEdit* txtHardness = nullptr;
    QLineEdit* txtCopper = nullptr;
    QLineEdit* txtIron = nullptr;
    QLineEdit* txtPhosphate = nullptr;
    QLineEdit* txtSulphate = nullptr;
    QLineEdit* txtHOCL = nullptr;
    QLineEdit* txtTDS = nullptr;
    MultiLineTextBox* txtNotes = nullptr;

    QLabel* lblDate = nullptr;
    QLabel* lblLangelier = nullptr;
    MultiLineTextBox* txtLang = nullptr;
    MultiLineTextBox* txtOther = nullptr;
    MultiLineTextBox* Text1 = nullptr;
    QPushButton* cmdSubmit = nullptr;
    QPushButton* cmdClear = nullptr;
    QPushButton* cmdPrint = nullptr;
    QPushButton* cmdDB = nullptr;
    QPushButton* cmdDose = nullptr;
    QTimer* Timer1 = nullptr;

    // The message of the Test command when a reading is not a number.
    static QString inputErrorText();

    // The windows this one closes when it closes: the database window first,
    // then the help window. Each sets itself here when it opens.
    QPointer<QWidget> databaseWindow;
    QPointer<QWidget> helpWindow;
    // The dosing plan window Dosing Plan opened; at most one.
    QPointer<frmDose> doseWindow;

    // The address each web menu item opens, and the update check's address.
    static QString webAddressOf(const QString& menuItem);
    static QString updateAddress();

    // Where the clock reads the time (the system clock unless replaced).
    void setClockSource(std::function<QDateTime()> now);

    // WaterTestScreen: the test on screen for the database window.
    records::WaterTest testOnScreen() const override;
    void showTest(const records::WaterTest& test) override;
    void newTest() override;
    void stopClock() override;
    void showScreen() override;

public slots:
    // Test: evaluates the readings into the index, verdict and advice.
    void cmdSubmit_Click();
    // New: restarts the clock and empties the test on screen.
    void cmdClear_Click();

private slots:
    void Timer1_Timer();
    void cmdDB_Click();
    void mnuHow_Click();
    void mnuupdates_Click();
    void cmdPrint_Click();
    // Dosing Plan: the dosing window for the readings on screen.
    void cmdDose_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool evaluateReadings();
    void setIndexColour(const QColor& colour);
    // A reading the result depends on was changed by the user: the index,
    // its colour, the verdict and the advice no longer describe the readings
    // on screen and are cleared.
    void readingEdited();
    // Keeps what a screen reader says for the index in step with its caption.
    void indexShown();
    void buildWindow();  // the controls and menus, in frmLangelier_layout.cpp
    void buildControls(QWidget* client);
    void buildMenus();

    QMenu* mnuweb = nullptr;
    std::function<QDateTime()> now_;
};
