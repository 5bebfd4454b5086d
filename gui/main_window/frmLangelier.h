#pragma once

#include "gui/database_window/water_test_screen.h"
#include "core/evaluation/decimal.h"
#include "core/evaluation/reading_checks.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class QAction;
class QDialog;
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

    // The message of the Test command when a reading is not a number (a
    // reading no water has adds a line naming its box and range).
    static QString inputErrorText();

    // The mark beside a reading's box: shown while the last Test found the
    // reading outside what a pool holds, its tooltip and accessible
    // description saying why.
    QWidget* markOf(evaluation::Reading reading) const;

    // The date editor the date line opens (a click on it, or Enter, Space or
    // F2 while it has the focus); null while it is not open.
    QDialog* dateEditor() const;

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
    // Opens the date editor on the moment the date line shows; OK sets the
    // date line to the moment chosen and stops the clock.
    void lblDate_Click();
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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool evaluateReadings(QString& refused);
    void setIndexColour(const QColor& colour);
    // A reading the result depends on was changed by the user: the index,
    // its colour, the verdict and the advice no longer describe the readings
    // on screen and are cleared.
    void readingEdited();
    // Keeps what a screen reader says for the index in step with its caption.
    void indexShown();
    // Shows the marks of unusual readings beside their boxes (none: all
    // taken away).
    void showMarks(const std::vector<evaluation::ReadingCheck>& marks);
    // The date line shows `moment` (the clock's, or one set), as the clock
    // writes it.
    void showMoment(const QDateTime& moment);
    void buildWindow();  // the controls and menus, in frmLangelier_layout.cpp
    void buildControls(QWidget* client);
    void buildMenus();

    QMenu* mnuweb = nullptr;
    std::function<QDateTime()> now_;
    // The moment the date line shows, with its UTC offset: the clock's last
    // tick, the moment set, or a stored test's; invalid while unknown (before
    // the first tick, or a stored test that did not keep it).
    QDateTime shownMoment_;
    std::array<QWidget*, 7> marks_{};  // by evaluation::Reading
    QPointer<QDialog> dateEditor_;
};
