#pragma once

#include "core/backends/open_records.h"
#include "core/records/records_status.h"
#include "core/records/records_location.h"
#include "core/records/water_test_store.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

#include <memory>

class QComboBox;
class QLabel;
class StoredTestsView;
class QPushButton;
class QStringListModel;
class QTimer;
class StoredTestsModel;
class WaterTestScreen;
class frmHistory;

// The database window: the stored tests of the records file, newest first,
// the names tests are filed under, and the commands that store, open,
// overwrite and delete the test on the screen it works for. The rules of
// those commands are the test store's; this window reads its controls, asks
// the questions and shows the answers.
class frmDB : public QWidget {
    Q_OBJECT
public:
    explicit frmDB(WaterTestScreen& screen);
    ~frmDB() override;

    // The full path of the records file, set when the window loads.
    QString Dbase;

    // How every command opens the file (how long it waits for a file that
    // another program holds, how far the file may grow).
    static records::OpenOptions storageOptions;

    // Refill the name box and the list of stored tests from the file. A
    // table or file that cannot be found leaves its list empty; a file that
    // is locked, damaged or cannot be read is said so.
    void LoadNames();
    void LoadRecords();

    // Shows what another program changed since the list was read, keeping
    // the selected test selected while it exists. Runs when the window
    // becomes active again and before each command.
    void catchUp();

    QComboBox* cmbName = nullptr;
    StoredTestsView* lstRecords = nullptr;
    QPushButton* cmdRecord = nullptr;
    QPushButton* cmdOpen = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdUpdate = nullptr;
    QPushButton* cmdDB = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdHistory = nullptr;
    // The history window History opened; at most one, closed with this window.
    QPointer<frmHistory> historyWindow;

    // The lines of lstRecords, top first.
    QStringList recordLines() const;
    // The text of the selected line; empty with no line selected.
    QString selectedText() const;
    // The selected line: its test's key and its entry as the list holds it
    // (key 0 with no line selected).
    records::StoredLine selectedLine() const;
    // What tells the selected line apart from lines that read the same
    // (" (test no. KEY)"), for the questions; empty for a line of its own.
    QString selectedTestNumber() const;

public slots:
    void cmdRecord_Click();
    void cmdOpen_Click();
    void cmdUpdate_Click();
    void cmdDelete_Click();
    void cmdDB_Click();
    void cmdOK_Click();
    // History: the history window of the name in the name box, else of the
    // selected line's test; a message when there is neither.
    void cmdHistory_Click();
    // Open of the stored test with `key` (a row of the history window),
    // exactly as Open does for a selected line: its line is selected, so
    // that Update and Delete act on the test on screen.
    void openTestWithKey(std::int64_t key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildControls();  // in frmDB_layout.cpp
    // Open's steps once its lookup is done: the screen emptied, the clock
    // stopped, the test found put on it with its name in the name box (and
    // a word on fields shown shortened).
    void showOpened(records::WaterTestStore::Found found);
    records::Status fillNames();
    records::Status fillRecords();
    // A failure the user must hear of when a list is read: the file locked,
    // damaged or unreadable (a missing file or table just leaves it empty).
    bool mustBeSaid(const records::Status& status) const;
    // "the records server" or "the database file", for messages.
    QString recordsName() const;
    // Refuses a write into a file known to be damaged (true: refused, said so).
    bool refuseDamaged(const QString& what);
    void selectKey(std::optional<std::int64_t> key);
    // The test on screen with the name box's text as its name.
    records::WaterTest testToStore() const;
    // Record Results' question before a test with readings outside what a
    // pool holds is stored (true: none, or the user said Yes).
    bool readingsConfirmed(const records::WaterTest& test);
    // DB on a records file that could not be handed to an SQLite tool
    // (`why`): how to keep the names without one.
    void tellNotOpened(const QString& why);
    bool confirm(const QString& title, const QString& question, const QString& foundEntry);
    // After a command that changed or could have changed the file: reports a
    // failure (`failure` heads it, and the warning that the test was changed
    // meanwhile), or rebuilds the lists where the command found its row.
    // `unknown` is said when the connection to a server was lost after the
    // command was sent: it may have been carried out or not.
    void finish(const records::CommandResult& result, const QString& failure, const QString& unknown,
                records::Status (StoredTestsModel::*patch)(std::int64_t key));
    void reportUnknownOutcome(const QString& what, const records::Status& status);
    // A confirmed Update or Delete that found the test (`key`) changed or
    // deleted by another program since the question, or an Update that
    // found it changed since Open loaded it (`sinceOpened`): nothing was
    // written.
    void reportChangedMeanwhile(const QString& notDone, std::int64_t key, bool sinceOpened);
    void reportFailure(const QString& what, const records::Status& status);
    // The same with what the user can do now in place of the retry advice
    // of a command that writes.
    void reportFailure(const QString& what, const records::Status& status, const QString& whatNow);
    // A list that could not be read (the window's load, a page, a catch-up).
    void reportListFailure(const QString& what, const records::Status& status);

    WaterTestScreen& screen_;
    records::Location location_;  // where the records are, found when the window loads
    std::unique_ptr<records::WaterTestStore> store_;
    // The test Open last put on the screen, as loaded: Update compares with
    // it and keeps what the screen could not show as stored.
    std::optional<records::OpenedTest> opened_;
    // The test Record Results stored last, until another command: History
    // with the name box empty (as Record leaves it) and no line selected
    // shows its customer.
    std::optional<std::int64_t> justRecorded_;
    StoredTestsModel* records_ = nullptr;
    QStringListModel* names_ = nullptr;
    bool damaged_ = false;  // the file was found damaged: nothing is written into it
    // Reads the whole file a little at a time while the window is idle, so
    // damage anywhere is found even where the list was not scrolled to.
    QTimer* readThrough_ = nullptr;
    std::optional<std::int64_t> readUpTo_;
    void readThroughStep();
    void startReadThrough();
    // The lists could not be read (a locked file, a server not reached):
    // the next write, or the window becoming active again, reads them.
    bool listsUnread_ = false;
    // Reads both lists again, saying nothing: their failure was said.
    void readListsAgain();
};
