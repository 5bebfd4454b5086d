#pragma once

#include "storage/engine.h"

#include <QString>

#include <optional>
#include <QWidget>

class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class ListEntriesModel;
class frmLangelier;

// The database window: the stored tests of the records file, newest first,
// the names tests are filed under, and the commands that store, open,
// overwrite and delete a test of the main window.
class frmDB : public QWidget {
    Q_OBJECT
public:
    explicit frmDB(frmLangelier& main);

    // The full path of the records file, set when the window loads.
    QString Dbase;

    // How every command opens the file (how long it waits for a file that
    // another program holds, how far the file may grow).
    static database::OpenOptions storageOptions;

    // Refill the name box and the list of stored tests from the file. A
    // table that cannot be read leaves its list empty; a row that cannot be
    // read is left out.
    void LoadNames();
    void LoadRecords();

    QComboBox* cmbName = nullptr;
    QListView* lstRecords = nullptr;
    QPushButton* cmdRecord = nullptr;
    QPushButton* cmdOpen = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdUpdate = nullptr;
    QPushButton* cmdDB = nullptr;
    QPushButton* cmdOK = nullptr;

    // The lines of lstRecords, top first.
    QStringList recordLines() const;
    // The text of the selected line; empty with no line selected.
    QString selectedText() const;

public slots:
    void cmdRecord_Click();
    void cmdOpen_Click();
    void cmdUpdate_Click();
    void cmdDelete_Click();
    void cmdDB_Click();
    void cmdOK_Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A command's own connection to Test Results, on the selected test's row
    // when `found`.
    struct SelectedTest {
        database::Status status;
        std::optional<database::Recordset> rows;
        bool found = false;
    };
    SelectedTest openSelectedTest(database::RecordsetType type) const;
    // Closes the command's connection, then reports its failure or rebuilds
    // the lists when a row was found.
    void finishChange(SelectedTest& test, const QString& failure);
    QObject* controlFor(const char* name) const;

    // Moves `testResults` to the row of the selected line (the first in
    // natural order with that list entry); false, and EOF, when none.
    database::Result<bool> FindSelectedTest(database::Recordset& testResults) const;
    bool confirm(const QString& title, const QString& question, database::Recordset& found);
    void writeFields(database::Recordset& testResults, int firstColumn, database::Status& status);
    void reportFailure(const QString& what, const database::Status& status);

    frmLangelier& main_;
    ListEntriesModel* records_ = nullptr;
};
