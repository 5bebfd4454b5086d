#pragma once

#include "core/records/page_cache.h"
#include "core/records/records_backend.h"
#include "core/records/shown_text.h"

#include <QAbstractListModel>

#include <cstdint>
#include <optional>

namespace records {
class WaterTestStore;
}

// The list of stored tests, newest first, as a list model that holds only
// the pages being looked at: a million stored tests cost a count and the
// lines on screen. Pages are read on demand by key from the backend, the
// window's own commands patch the list (a new test on top, a line removed or
// changed) instead of reading it again, and a change made by another
// program is caught up with when asked.
class StoredTestsModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int EntryBytesRole = Qt::UserRole;  // the entry as stored, for the lookup
    static constexpr int KeyRole = Qt::UserRole + 1;     // the row's key
    static constexpr int TestNumberRole = Qt::UserRole + 2;  // " (test no. KEY)" on a line others read as, else ""
    static constexpr int pageSize = records::PageCache<records::StoredLine>::pageSize;
    // The most characters of an entry a line shows (and its tool tip); a
    // longer one is cut there and ends in an ellipsis.
    static constexpr int shownLength = records::shownLength;

    explicit StoredTestsModel(QObject* parent = nullptr);

    // Reads the list afresh from `backend` (none: an empty list). On a
    // failure the list is empty and the status says why.
    records::Status reload(records::RecordsBackend* backend);
    // The same for the stored tests of `store`.
    records::Status reload(records::WaterTestStore& store);
    // Reads the list afresh from the same backend; on a failure the list
    // stays as it was.
    records::Status reload();

    // Whether another program changed the stored tests since the list was
    // read; reload() then shows them (without asking for the change marker
    // again: one round trip less on a server).
    records::Result<bool> changedElsewhere() const;

    // The window's own commands, told after they changed the stored tests:
    // the test with `key` was added, removed, or changed.
    records::Status inserted(std::int64_t key);
    records::Status removed(std::int64_t key);
    records::Status changed(std::int64_t key);

    // The row of the test with `key`, when it is in the list.
    records::Result<std::optional<int>> rowOf(std::int64_t key) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // A line shows its entry, and where other stored tests have the same
    // entry, the test's number (its key) after it: "... (test no. 12)".
    // An entry as the list shows it, on one line: each line break as " ¶ "
    // (the pilcrow is in every font the program uses), a tab as a blank,
    // another control character as U+FFFD, and shortened past shownLength
    // characters, ending in an ellipsis (records::shownInCell).
    static QString shown(QString entry);

signals:
    // Reading a page of the list failed (shown once per reload).
    void readFailed(const records::Status& status) const;
    // A page did not fit the list as counted: another program changed the
    // stored tests meanwhile.
    void staleSeen() const;

private:
    using Cache = records::PageCache<records::StoredLine>;
    const records::StoredLine* line(int row) const;
    records::Result<Cache::Page> fetch(std::int64_t page, int limit) const;

    records::RecordsBackend* backend_ = nullptr;
    std::int64_t count_ = 0;
    // The newest test the list holds: a test another program stores later
    // shows only when the list is read again, so the rows stay where they are.
    std::int64_t newestKey_ = 0;
    std::int64_t marker_ = 0;
    // The marker changedElsewhere() read last, for the reload() that follows
    // it; an older one only makes the next look see a change.
    mutable std::optional<std::int64_t> seenMarker_;
    mutable Cache pages_;
};
