#pragma once

#include "core/records/pool_profiles.h"
#include "core/records/records_backend.h"
#include "core/records/records_history.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace records {

// What a command on the stored tests did.
enum class Outcome {
    Done,      // stored, overwritten or removed as asked (for open: found)
    NoMatch,   // no stored test has the selected line (or no line was selected)
    Declined,  // the confirmation said no; nothing was written
    Changed,   // the test asked about was changed or removed by another program
               // before the confirmed write; nothing was written
    Failed,    // an engine step failed; nothing was written (status says why)
};

struct CommandResult {
    Outcome outcome = Outcome::Done;
    records::Status status;  // the engine's reason when Failed
    std::int64_t key = 0;     // when Done: the key of the test stored, changed or removed;
                              // when Changed: the key of the test asked about
    bool sinceOpened = false; // when Changed: before the question, since Open loaded it
};

// The most bytes of a field that go on the screen: a longer one is shown
// shortened. A box lays out a megabyte in well under a second; a text of a
// hundred megabytes froze the window for many seconds, or crashed it.
inline constexpr qsizetype mostShownBytes = 1 << 20;

// A test as Open put it on the screen: as stored (its key and bytes) and as
// shown, with the columns (indexes into waterTestColumns) shown shortened,
// and those shown in this PC's regional format rather than the one they
// were written in (Update writes them so, with that format).
struct OpenedTest {
    StoredTest stored;
    WaterTest shown;
    std::vector<std::size_t> shortened;
    std::vector<std::size_t> rewritten;
};

// The stored tests and the commands on them: what is stored, which row a
// selected line stands for, what an update never writes, and that a write
// lands only on the row the user was asked about. Over a backend that keeps
// the tests (a records file, or another store with the same calls); nothing
// here shows anything or knows of a window. Windows reach the records only
// through it: the list model and the history read through its backend.
class WaterTestStore : public QObject {
    Q_OBJECT
public:
    explicit WaterTestStore(std::unique_ptr<RecordsBackend> backend, QObject* parent = nullptr);
    ~WaterTestStore() override;

    // What keeps the tests, for the models that read them a page at a time
    // (StoredTestsModel) and for tests; a window asks the store.
    RecordsBackend& backend() { return *backend_; }

    // Where the records are, and how the connection to them is protected,
    // in words for a message (RecordsBackend::where, connectionSecurity).
    QString where() const { return backend_->where(); }
    QString connectionSecurity() const { return backend_->connectionSecurity(); }
    // One customer's tests, as the history reads them.
    RecordsHistory& history() { return backend_->history(); }
    // A value that changes when another program changed the stored tests.
    Result<std::int64_t> changeMarker() { return backend_->changeMarker(); }
    // Reads the stored tests through, a step at a time, only to find damage
    // (RecordsBackend::readThrough).
    Result<std::optional<std::int64_t>> readThrough(std::optional<std::int64_t> afterKey, int rows)
    {
        return backend_->readThrough(afterKey, rows);
    }

    // The names offered for filing a test, in natural order; a null name is
    // left out.
    Result<QStringList> names();

    // Record Results: a new row holding the test's 19 fields and what it
    // meant, where the records keep that: the test's moment and locale as
    // the screen gives them (WaterTest::meaning), or where it gives none,
    // this PC's locale (QLocale().name()) and the moment the Date names as
    // this PC's clock writes it in that locale (none when it does not read).
    CommandResult record(const WaterTest& test);

    // Open, Update and Delete act on the test of the selected line, by its
    // key (0: no line selected). Two lines may read the same (a test opened,
    // changed and recorded again under its name): each is its own test.
    // Update and Delete also take the line's entry as the list shows it: a
    // test that no longer reads so (another program changed its date or
    // name) has no line selected any more, and nothing is asked or written.

    // Open: the stored test with `key`, as it goes on the screen. A field
    // longer than a screen can show (mostShownBytes) is shown shortened, and
    // a stored text that is not valid UTF-8 shows U+FFFD where it is not:
    // `opened` keeps the stored bytes, so that Update leaves such a field as
    // stored unless the user changed it. NoMatch for no line selected or a
    // test that is not there (any more).
    struct Found {
        CommandResult result;
        WaterTest test;       // when Done: the fields as shown, a null one without value
        OpenedTest opened;    // when Done: the test as stored and as shown
    };
    // A test written in another regional format than `here`, with the
    // moment it was taken, is shown as `here` writes it: its date line from
    // its moment, and each reading that is a number in its format with
    // `here`'s digits and marks (the same digits: "7.8" is "7,8" in de_DE).
    Found open(std::int64_t key, const QLocale& here = QLocale());
    // The stored test with `key`, with the bytes it holds; none when there is
    // no such test (any more).
    Result<std::optional<StoredTest>> testWithKey(std::int64_t key);

    // The caller's decision before Update or Delete changes the test, given
    // its list entry: true to go on. Nothing is held while it is asked; a
    // test that another program changed or removed meanwhile is not written
    // (Outcome::Changed).
    using Confirm = std::function<bool(const QString& foundEntry)>;

    // Update: overwrites the test's fields from Temp to Notes, and Name when
    // the test's name is not empty; never the Date. When `opened` is the
    // test with `key` as Open put it on the screen, the test must still be
    // as Open loaded it (else Changed, before any question), and a field the
    // screen shows shortened or with U+FFFD for stored bytes keeps its
    // stored bytes where the screen still shows it as opened; `opened` then
    // follows the write.
    // What the test meant: its moment stays as stored (it belongs to the
    // Date, which Update never writes). Its locale becomes the screen's
    // (the test's meaning.locale, or this PC's) where the Update changes
    // the text of a reading (Temp to TDS, the index among them: typed in
    // that format), and stays as stored where only the name or the notes
    // change; a test stored without a moment keeps its locale too, as its
    // Date is read by it.
    CommandResult update(const StoredLine& line, const WaterTest& test, OpenedTest* opened, const Confirm& confirm);

    // Delete: removes the test.
    CommandResult remove(const StoredLine& line, const Confirm& confirm);

    // The pool profile kept under exactly `name` (PoolProfiles), none when
    // the name has none. Records that keep no profiles (made by an earlier
    // version) fail with Cause::TableMissing and a message that says how to
    // bring them up to date.
    Result<std::optional<PoolProfile>> poolProfile(const QString& name);
    // Save Pool: keeps the profile under its name; true when it was added,
    // false when the name's profile was changed.
    Result<bool> savePoolProfile(const PoolProfile& profile);

signals:
    // A command of this store changed the stored tests, or may have (its
    // outcome on a lost connection is unknown), or found the test it was
    // asked about changed by another program: whatever shows them reads
    // them again.
    void recordsChanged();

private:
    // Update and Delete: read the test, ask, then `write` it only if it
    // still is as it was when asked, or as `loaded` when given (rows
    // changed: 0 or 1).
    CommandResult change(const StoredLine& line, const StoredTest* loaded, const Confirm& confirm,
                         const std::function<Result<int>(const StoredTest& asked)>& write);
    // Says the records changed where `result` may have changed them.
    CommandResult told(CommandResult result);

    std::unique_ptr<RecordsBackend> backend_;
};

} // namespace records
