#include "gui/database_window/frmDB.h"

#include "business_settings.h"
#include "gui/database_window/stored_tests_view.h"
#include "gui/database_window/water_test_screen.h"
#include "gui/desktop/desktop.h"
#include "gui/desktop/fonts.h"
#include "gui/desktop/layout_units.h"
#include "core/evaluation/water_balance.h"
#include "gui/history_window/frmHistory.h"
#include "core/records/message_text.h"
#include "core/records/stored_tests_model.h"
#include "core/backends/open_records.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>


#include <utility>

using records::Status;
using records::Outcome;

records::OpenOptions frmDB::storageOptions;

frmDB::frmDB(WaterTestScreen& screen)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint),
      screen_(screen)
{
    setObjectName(QStringLiteral("frmDB"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("%1 Database").arg(QLatin1String(business::appTitle)));
    setWindowIcon(desktop::applicationIcon());
    setFont(fonts::font(fonts::msSansSerif, 8.25));
    // One row below the commands of old holds History.
    setFixedSize(px(4140), px(3195 + 420));

    location_ = records::recordsLocation();
    buildControls();

    connect(cmdRecord, &QPushButton::clicked, this, &frmDB::cmdRecord_Click);
    connect(cmdOpen, &QPushButton::clicked, this, &frmDB::cmdOpen_Click);
    connect(cmdUpdate, &QPushButton::clicked, this, &frmDB::cmdUpdate_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmDB::cmdDelete_Click);
    connect(cmdDB, &QPushButton::clicked, this, &frmDB::cmdDB_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmDB::cmdOK_Click);
    connect(cmdHistory, &QPushButton::clicked, this, &frmDB::cmdHistory_Click);

    connect(records_, &StoredTestsModel::readFailed, this, [this](const Status& status) {
        reportListFailure(QStringLiteral("The list of stored tests could not be read."), status);
    });
    connect(records_, &StoredTestsModel::staleSeen, this, &frmDB::catchUp);

    // Load. A file locked by another program is waited for once, then said so.
    Dbase = location_.text();
    store_ = std::make_unique<records::WaterTestStore>(records::openRecords(location_, storageOptions));
    const Status names = fillNames();
    if (mustBeSaid(names)) {
        listsUnread_ = true;
        reportListFailure(QStringLiteral("The stored tests could not be read."), names);
    } else {
        LoadRecords();
        startReadThrough();
    }
    cmdOK->setFocus();
}

void frmDB::startReadThrough()
{
    if (readThrough_)
        return;
    readThrough_ = new QTimer(this);
    readThrough_->setInterval(0);
    connect(readThrough_, &QTimer::timeout, this, &frmDB::readThroughStep);
    readThrough_->start();
}

void frmDB::readThroughStep()
{
    // A few milliseconds a turn of the event loop; the window stays as quick.
    constexpr int rowsAStep = 20000;
    const auto read = store_->readThrough(readUpTo_, rowsAStep);
    if (read && read->has_value()) {
        readUpTo_ = *read;
        return;
    }
    readThrough_->stop();
    if (read.status().cause() == records::Cause::Damaged)
        reportListFailure(QStringLiteral("Part of the stored tests cannot be read."), read.status());
}

frmDB::~frmDB()
{
    // The history window reads through the same store.
    delete historyWindow.data();
    // The list reads through the store: it goes first.
    records_->reload(nullptr);
}

void frmDB::keyPressEvent(QKeyEvent* event)
{
    // Record Results is the default and the cancel button: Enter (where no
    // other button takes it) and Escape both press it.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        cmdRecord->click();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

QStringList frmDB::recordLines() const
{
    QStringList lines;
    for (int row = 0; row < records_->rowCount(); ++row)
        lines << records_->index(row, 0).data(Qt::EditRole).toString();
    return lines;
}

QString frmDB::selectedText() const
{
    const QModelIndexList selected = lstRecords->selectionModel()->selectedIndexes();
    // The entry itself (the list shows line breaks in it as symbols).
    return selected.isEmpty() ? QString() : selected.first().data(Qt::EditRole).toString();
}

records::StoredLine frmDB::selectedLine() const
{
    const QModelIndexList selected = lstRecords->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return {};
    records::StoredLine line;
    line.key = selected.first().data(StoredTestsModel::KeyRole).toLongLong();
    line.entry = selected.first().data(StoredTestsModel::EntryBytesRole).toByteArray();
    return line;
}

QString frmDB::selectedTestNumber() const
{
    const QModelIndexList selected = lstRecords->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QString() : selected.first().data(StoredTestsModel::TestNumberRole).toString();
}

bool frmDB::mustBeSaid(const Status& status) const
{
    switch (status.cause()) {
    case records::Cause::None:
    case records::Cause::TableMissing:  // nothing to list
        return false;
    case records::Cause::NotFound:  // no file: nothing to list; a server not reached is said
        return location_.onServer();
    default:
        return true;
    }
}

Status frmDB::fillNames()
{
    const auto names = store_->names();
    // No name chosen, so that Down offers the first one.
    names_->setStringList(names ? *names : QStringList());
    cmbName->setCurrentIndex(-1);
    cmbName->setEditText(QString());
    return names.status();
}

Status frmDB::fillRecords()
{
    return records_->reload(*store_);  // no line selected afterwards
}

void frmDB::LoadNames()
{
    if (const Status status = fillNames(); mustBeSaid(status)) {
        listsUnread_ = true;
        reportListFailure(QStringLiteral("The names could not be read."), status);
    }
}

void frmDB::LoadRecords()
{
    if (const Status status = fillRecords(); mustBeSaid(status)) {
        listsUnread_ = true;
        reportListFailure(QStringLiteral("The list of stored tests could not be read."), status);
    }
}

void frmDB::readListsAgain()
{
    // Said when they failed: not again, whatever happens now.
    const QString typed = cmbName->currentText();
    const bool read = !mustBeSaid(fillNames()) && !mustBeSaid(fillRecords());
    cmbName->setEditText(typed);  // what the user typed stays
    if (!read)
        return;
    listsUnread_ = false;
    startReadThrough();
}

void frmDB::selectKey(std::optional<std::int64_t> key)
{
    if (!key)
        return;
    const auto row = records_->rowOf(*key);
    if (!row || !row->has_value())
        return;
    const QModelIndex at = records_->index(**row, 0);
    lstRecords->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect);
    lstRecords->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    lstRecords->scrollTo(at);
}

void frmDB::catchUp()
{
    const auto changed = records_->changedElsewhere();
    if (!changed || !*changed)
        return;
    std::optional<std::int64_t> selected;
    if (const QModelIndexList rows = lstRecords->selectionModel()->selectedIndexes(); !rows.isEmpty())
        selected = rows.first().data(StoredTestsModel::KeyRole).toLongLong();
    const QString typed = cmbName->currentText();
    // What cannot be read now stays as it was shown; the command that follows
    // meets the same cause and says it.
    if (!records_->reload())
        return;
    if (const auto names = store_->names()) {
        names_->setStringList(*names);
        cmbName->setCurrentIndex(-1);
        cmbName->setEditText(typed);  // what the user typed stays
    }
    selectKey(selected);
}

void frmDB::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !store_)
        return;
    // Lists that could not be read (a server that was down, a file that was
    // locked) are read again now; lists that were read show what changed.
    if (listsUnread_)
        readListsAgain();
    else
        catchUp();
}

records::WaterTest frmDB::testToStore() const
{
    records::WaterTest test = screen_.testOnScreen();
    test.Name = cmbName->currentText();
    return test;
}


QString frmDB::recordsName() const
{
    return location_.onServer() ? QStringLiteral("the records server") : QStringLiteral("the database file");
}

void frmDB::reportFailure(const QString& what, const Status& status)
{
    reportFailure(what, status,
                  QStringLiteral("The test is still on screen and the stored tests are as they were. "
                                 "Try again once %1 can be written.")
                      .arg(recordsName()));
}

void frmDB::reportListFailure(const QString& what, const Status& status)
{
    const bool damage = status.cause() == records::Cause::Damaged;
    if (damaged_ && damage)
        return;  // said once already

    // Lists that could not be read at all are read again as the window
    // becomes active; a damaged file stays damaged.
    const bool readAgain = listsUnread_ && !damage;
    reportFailure(what, status,
                  readAgain ? QStringLiteral("The lists show no more than could be read. They are read again when "
                                             "you come back to this window once %1 can be read.")
                                  .arg(recordsName())
                            : QStringLiteral("The list shows no more than could be read. Close this window and open "
                                             "it again once %1 can be read.")
                                  .arg(recordsName()));
}

void frmDB::reportFailure(const QString& what, const Status& status, const QString& whatNow)
{
    const QString br = QString::fromUtf16(evaluation::lineBreak);
    const records::Cause cause = status.cause();
    const bool damage = cause == records::Cause::Damaged;
    if (damage)
        damaged_ = true;
    QString why;
    if (damage) {
        why = QStringLiteral("The records file %1 is damaged. ").arg(Dbase) + status.message() + br + br
              + QStringLiteral("Nothing will be written into it, and the list may be incomplete. "
                               "To recover the tests it still holds, close Clorvane and run")
              + br
              + QStringLiteral("    sqlite3 %1 .dump | sed 's/^ROLLBACK; -- due to errors$/COMMIT;/' | sqlite3 "
                               "recovered.mdb")
                    .arg(records::shellWord(Dbase))
              + br + QStringLiteral("then put recovered.mdb in its place, or put back your latest backup. ")
              + records::seeRecordsFileGuide("A damaged records file") + u' ' + whatNow;
    } else if ((cause == records::Cause::Busy || cause == records::Cause::Locked) && !location_.onServer()) {
        why = status.message() + br + br + QStringLiteral("Another program holds the records file (%1). ").arg(Dbase)
              + whatNow;
    } else {
        why = status.message() + br + br + whatNow;
    }
    // Nothing is reloaded behind the message: the typed name, the selected
    // line and both lists stay as they were for the retry (and a locked file
    // is not waited on again).
    desktop::showError(this, what, why);
}

void frmDB::reportUnknownOutcome(const QString& what, const Status& status)
{
    // The server may have done it or not: the list is read again first, so
    // that it shows which, and nothing else is touched.
    const QString br = QString::fromUtf16(evaluation::lineBreak);
    const bool reread = records_->reload().ok();
    if (reread)
        LoadNames();
    else
        listsUnread_ = true;
    desktop::tell(this, QMessageBox::Warning,
                  what + br + br + status.message() + br + br + QStringLiteral("The test is still on screen. ")
                      + (reread ? QStringLiteral("The list now shows the stored tests as they are: look there before "
                                                 "you try again.")
                                : QStringLiteral("The list could not be read again: it is read when you come back to "
                                                 "this window once the records server can be reached. Look there "
                                                 "before you try again.")));
}

bool frmDB::refuseDamaged(const QString& what)
{
    if (!damaged_)
        return false;
    reportFailure(what, Status::failure(records::Cause::Damaged, {}, QStringLiteral("It was found damaged when it was read.")));
    return true;
}

void frmDB::reportChangedMeanwhile(const QString& notDone, std::int64_t key, bool sinceOpened)
{
    // The list is read again, so it shows the test as the other program
    // left it (selected while it is still there); the typed name stays for
    // the retry.
    const QString br = QString::fromUtf16(evaluation::lineBreak);
    const QString typed = cmbName->currentText();
    const bool reread = records_->reload().ok();
    if (reread) {
        if (const auto names = store_->names()) {
            names_->setStringList(*names);
            cmbName->setCurrentIndex(-1);
        }
        cmbName->setEditText(typed);
        selectKey(key);
    } else {
        listsUnread_ = true;
    }
    const bool stillThere = reread && !lstRecords->selectionModel()->selectedIndexes().isEmpty();
    const QString when = sinceOpened ? QStringLiteral("after you opened it") : QStringLiteral("after you were asked");
    desktop::tell(this, QMessageBox::Warning,
                  notDone + br + br
                      + (!reread ? QStringLiteral("Another program changed or deleted this test %1, so nothing was "
                                                  "written. The list could not be read again: it is read when you come "
                                                  "back to this window once %2 can be read.")
                                       .arg(when, recordsName())
                         : stillThere ? QStringLiteral("Another program changed this test %1, so nothing was written. "
                                                       "The list shows it as it is now, selected: open it to see the "
                                                       "change before you try again.")
                                            .arg(when)
                                      : QStringLiteral("Another program deleted this test %1, so nothing was written. "
                                                       "The list shows the stored tests as they are now.")
                                            .arg(when)));
}

void frmDB::finish(const records::CommandResult& result, const QString& failure, const QString& unknown,
                   Status (StoredTestsModel::*patch)(std::int64_t key))
{
    switch (result.outcome) {
    case Outcome::Failed:
        if (result.status.mayHaveBeenWritten())
            reportUnknownOutcome(unknown, result.status);
        else
            reportFailure(failure, result.status);
        break;
    case Outcome::Done:
        // The list is patched where the command changed it, not read again
        // (a list the window could not read when it opened is read now).
        if (std::exchange(listsUnread_, false))
            LoadRecords();
        else if (const Status status = (records_->*patch)(result.key); !status)
            LoadRecords();
        [[fallthrough]];
    case Outcome::Declined:
        // As after a rebuild of the lists, whatever the answer: no line
        // selected and the name box empty.
        lstRecords->selectionModel()->clearSelection();
        lstRecords->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        LoadNames();
        break;
    case Outcome::Changed:
        reportChangedMeanwhile(failure, result.key, result.sinceOpened);
        break;
    case Outcome::NoMatch:
        // No line was selected, or no stored test has the line (another
        // program changed it before the command looked): nothing was asked
        // and nothing written; the list shows what changed.
        catchUp();
        break;
    }
}

void frmDB::cmdRecord_Click()
{
    const QString failure = QStringLiteral("The test could not be stored.");
    catchUp();
    if (refuseDamaged(failure))
        return;
    const records::WaterTest test = testToStore();
    // No: nothing stored, and the name typed and the screen stay for a retry.
    if (!readingsConfirmed(test))
        return;
    const records::CommandResult result = store_->record(test);
    finish(result, failure, QStringLiteral("The test may have been stored, or not."), &StoredTestsModel::inserted);
    justRecorded_.reset();
    if (result.outcome == Outcome::Done)
        justRecorded_ = result.key;
}

void frmDB::cmdOpen_Click()
{
    justRecorded_.reset();
    catchUp();
    // The lookup comes first, so that a file that cannot be read leaves the
    // test on screen (perhaps typed and not yet stored) and the clock as they
    // are, and says why. With no line selected (the store looks nothing up)
    // or no row with the line, the screen is emptied and the clock stopped,
    // without a message.
    records::WaterTestStore::Found found = store_->open(selectedLine().key);
    if (found.result.outcome == Outcome::Failed) {
        reportFailure(QStringLiteral("The stored test could not be opened."), found.result.status,
                      QStringLiteral("The test on screen is as it was. Try again once %1 can be read.").arg(recordsName()));
        return;
    }
    showOpened(std::move(found));
}

void frmDB::showOpened(records::WaterTestStore::Found found)
{
    screen_.newTest();
    screen_.stopClock();
    if (found.result.outcome != Outcome::Done)
        return;  // no line selected, or no test has it: the screen stays cleared
    screen_.showTest(found.test);
    if (found.test.Name)
        cmbName->setEditText(*found.test.Name);
    opened_ = std::move(found.opened);
    if (opened_->shortened.empty())
        return;
    QStringList fields;
    for (std::size_t column : opened_->shortened) {
        const auto field = records::waterTestColumns[column].field;
        const char* caption = records::captionOf(field);
        const qsizetype megabytes = std::max<qsizetype>(1, opened_->stored.stored[column]->size() >> 20);
        fields << QStringLiteral("%1 (%2 MB)").arg(caption ? QLatin1String(caption) : QLatin1String(records::waterTestColumns[column].column))
                      .arg(megabytes);
    }
    desktop::tell(this, QMessageBox::Information,
                  QStringLiteral("Part of this test is longer than Clorvane shows: %1. It is shown shortened, ending in "
                                 "\u2026. Update keeps it as stored unless you change it.")
                      .arg(fields.join(QStringLiteral(", "))));
}

void frmDB::cmdUpdate_Click()
{
    justRecorded_.reset();
    const QString failure = QStringLiteral("The stored test could not be updated.");
    screen_.stopClock();
    catchUp();
    if (refuseDamaged(failure))
        return;
    const QString number = selectedTestNumber();
    const auto ask = [this, &number](const QString& entry) {
        return confirm(QStringLiteral("Update Test"), QStringLiteral("Are you sure you want to overwrite this test?"),
                       entry + number);
    };
    finish(store_->update(selectedLine(), testToStore(), opened_ ? &*opened_ : nullptr, ask), failure,
           QStringLiteral("The stored test may have been updated, or not."), &StoredTestsModel::changed);
}

void frmDB::cmdDelete_Click()
{
    justRecorded_.reset();
    const QString failure = QStringLiteral("The stored test could not be deleted.");
    catchUp();
    if (refuseDamaged(failure))
        return;
    const QString number = selectedTestNumber();
    const auto ask = [this, &number](const QString& entry) {
        return confirm(QStringLiteral("Delete Test"), QStringLiteral("Are you sure you want to delete this test?"),
                       entry + number);
    };
    const records::StoredLine line = selectedLine();
    const records::CommandResult removed = store_->remove(line, ask);
    if (removed.outcome == Outcome::Done && opened_ && opened_->stored.key == line.key)
        opened_.reset();
    finish(removed, failure,
           QStringLiteral("The stored test may have been deleted, or not."), &StoredTestsModel::removed);
}

void frmDB::cmdHistory_Click()
{
    catchUp();
    // The name typed or picked, else the selected test's name as stored,
    // else (the name box emptied by Record Results) the name of the test
    // just recorded, as stored.
    QByteArray name = cmbName->currentText().toUtf8();
    if (name.isEmpty()) {
        const QModelIndexList selected = lstRecords->selectionModel()->selectedIndexes();
        const std::optional<std::int64_t> key
            = selected.isEmpty() ? justRecorded_
                                 : std::optional<std::int64_t>(selected.first().data(StoredTestsModel::KeyRole).toLongLong());
        if (key) {
            const auto found = store_->testWithKey(*key);
            if (!found) {
                reportFailure(QStringLiteral("The history could not be shown."), found.status(),
                              QStringLiteral("Try again once %1 can be read.").arg(recordsName()));
                return;
            }
            if (found->has_value() && (*found)->stored[records::nameField])
                name = *(*found)->stored[records::nameField];
        }
    }
    if (name.isEmpty()) {
        desktop::tell(this, QMessageBox::Information,
                      QStringLiteral("Type a name in the Name box, or select a stored test of the customer, then "
                                     "press History."));
        return;
    }
    if (!historyWindow)
        historyWindow = new frmHistory(*store_, [this](std::int64_t key) { openTestWithKey(key); });
    historyWindow->showName(name);
    desktop::bringForward(*historyWindow);
}

void frmDB::openTestWithKey(std::int64_t key)
{
    justRecorded_.reset();
    catchUp();
    records::WaterTestStore::Found found = store_->open(key);
    if (found.result.outcome == Outcome::Failed) {
        reportFailure(QStringLiteral("The stored test could not be opened."), found.result.status,
                      QStringLiteral("The test on screen is as it was. Try again once %1 can be read.").arg(recordsName()));
        return;
    }
    const bool opened = found.result.outcome == Outcome::Done;
    showOpened(std::move(found));
    // Its line is selected (its page read as needed), so that Update and
    // Delete act on the test on screen.
    lstRecords->selectionModel()->clearSelection();
    lstRecords->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    if (opened)
        selectKey(key);
    // The history window may cover the main window: it comes forward.
    if (auto* screen = dynamic_cast<QWidget*>(&screen_))
        desktop::bringForward(*screen);
}

void frmDB::cmdOK_Click()
{
    screen_.showScreen();
    close();
}
