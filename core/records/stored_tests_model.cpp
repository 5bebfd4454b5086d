#include "core/records/stored_tests_model.h"

#include "core/records/water_test_store.h"

#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

using records::Result;
using records::Status;
using records::StoredLine;

StoredTestsModel::StoredTestsModel(QObject* parent) : QAbstractListModel(parent) {}

namespace {

// What tells a line apart from others that read the same: its test's number.
QString testNumberOf(const StoredLine& line)
{
    return line.sameEntries > 1 ? QStringLiteral(" (test no. %1)").arg(line.key) : QString();
}

struct ListState {
    std::int64_t marker = 0;
    std::int64_t count = 0;
    std::int64_t newestKey = 0;
};

Result<ListState> readState(records::RecordsBackend& backend, std::optional<std::int64_t> seenMarker = {})
{
    // The marker first (or one read just before): a change that lands after
    // it is seen next time.
    const Result<std::int64_t> marker = seenMarker ? Result<std::int64_t>(*seenMarker) : backend.changeMarker();
    if (!marker)
        return marker.status();
    const auto size = backend.listSize();
    if (!size)
        return size.status();
    // A list view counts its rows in an int.
    return ListState{*marker, std::min<std::int64_t>(size->count, std::numeric_limits<int>::max()), size->newestKey};
}

} // namespace

Status StoredTestsModel::reload(records::RecordsBackend* backend)
{
    const Result<ListState> state = backend ? readState(*backend) : Result<ListState>(ListState{});
    beginResetModel();
    backend_ = backend;
    count_ = state ? state->count : 0;
    newestKey_ = state ? state->newestKey : 0;
    marker_ = state ? state->marker : 0;
    seenMarker_.reset();
    pages_.reset();
    endResetModel();
    return state.status();
}

Status StoredTestsModel::reload(records::WaterTestStore& store)
{
    return reload(&store.backend());
}

Status StoredTestsModel::reload()
{
    if (!backend_)
        return {};
    const Result<ListState> state = readState(*backend_, std::exchange(seenMarker_, std::nullopt));
    if (!state)
        return state.status();
    beginResetModel();
    count_ = state->count;
    newestKey_ = state->newestKey;
    marker_ = state->marker;
    pages_.reset();
    endResetModel();
    return {};
}

Result<bool> StoredTestsModel::changedElsewhere() const
{
    if (!backend_)
        return false;
    const Result<std::int64_t> marker = backend_->changeMarker();
    seenMarker_.reset();
    if (!marker)
        return marker.status();
    seenMarker_ = *marker;
    return *marker != marker_;
}

Result<std::optional<int>> StoredTestsModel::rowOf(std::int64_t key) const
{
    if (const auto cached = pages_.rowOf(key))
        return cached;
    if (!backend_)
        return std::optional<int>();
    if (key > newestKey_)
        return std::optional<int>();
    const Result<std::int64_t> newer = backend_->newerThan(key, newestKey_);
    if (!newer)
        return newer.status();
    if (*newer >= count_)
        return std::optional<int>();
    const StoredLine* there = line(int(*newer));
    if (!there || there->key != key)
        return std::optional<int>();
    return std::optional<int>(int(*newer));
}

Status StoredTestsModel::inserted(std::int64_t key)
{
    if (!backend_)
        return {};
    // A test stored now normally has the newest key: it goes on top, and
    // nothing needs counting (the tests another program stored after the list
    // was read are not in it). Only a file that gave it the key of a deleted
    // test needs to be asked where it goes.
    const std::int64_t newest = std::max(newestKey_, key);
    std::int64_t newer = 0;
    if (key < newestKey_) {
        const Result<std::int64_t> counted = backend_->newerThan(key, newest);
        if (!counted)
            return counted.status();
        newer = *counted;
    }
    const int row = int(std::min<std::int64_t>(newer, count_));
    beginInsertRows({}, row, row);
    ++count_;
    newestKey_ = newest;
    pages_.forgetPages();
    endInsertRows();
    return {};
}

Status StoredTestsModel::removed(std::int64_t key)
{
    if (!backend_)
        return {};
    // Gone from the store, it still has as many newer tests as before: its row.
    if (key > newestKey_)
        return {};
    std::optional<int> row = pages_.rowOf(key);
    if (!row) {
        const Result<std::int64_t> newer = backend_->newerThan(key, newestKey_);
        if (!newer)
            return newer.status();
        row = int(*newer);
    }
    if (*row >= count_)
        return {};
    beginRemoveRows({}, *row, *row);
    --count_;
    pages_.forgetPages();
    endRemoveRows();
    return {};
}

Status StoredTestsModel::changed(std::int64_t key)
{
    const Result<std::optional<int>> row = rowOf(key);
    if (!row)
        return row.status();
    if (!row->has_value())
        return {};
    pages_.forget(**row / pageSize);
    const QModelIndex at = index(**row, 0);
    emit dataChanged(at, at);
    return {};
}

Result<StoredTestsModel::Cache::Page> StoredTestsModel::fetch(std::int64_t page, int limit) const
{
    const std::int64_t first = page * pageSize;
    const auto& pages = pages_.pages();
    // Read by key from a neighbouring page where one is kept; otherwise skip
    // to it from the nearest kept page or the nearer end of the list.
    if (const auto above = pages.find(page - 1); above != pages.end() && !above->second.empty())
        return backend_->linesBefore(above->second.back().key, 0, limit);
    if (const auto below = pages.find(page + 1); below != pages.end() && !below->second.empty()) {
        auto lines = backend_->linesAfter(below->second.front().key, 0, limit);
        if (lines)
            std::reverse(lines->begin(), lines->end());
        return lines;
    }
    // From the newest test down, or from the oldest up, or from a kept page.
    std::int64_t bestSkip = first;
    bool fromAbove = true;
    std::int64_t belowKey = newestKey_ + 1;
    std::optional<std::int64_t> aboveKey;
    if (const std::int64_t fromOldest = count_ - (first + limit); fromOldest < bestSkip) {
        bestSkip = fromOldest;
        fromAbove = false;
    }
    for (const auto& [kept, lines] : pages) {
        if (lines.empty())
            continue;
        if (kept < page && (page - kept - 1) * pageSize < bestSkip) {
            bestSkip = (page - kept - 1) * pageSize;
            belowKey = lines.back().key;
            fromAbove = true;
        } else if (kept > page && (kept - page - 1) * pageSize < bestSkip) {
            bestSkip = (kept - page - 1) * pageSize;
            aboveKey = lines.front().key;
            fromAbove = false;
        }
    }
    if (fromAbove)
        return backend_->linesBefore(belowKey, bestSkip, limit);
    auto lines = backend_->linesAfter(aboveKey, bestSkip, limit);
    if (lines)
        std::reverse(lines->begin(), lines->end());
    return lines;
}

const StoredLine* StoredTestsModel::line(int row) const
{
    if (!backend_)
        return nullptr;
    return pages_.row(
        row, count_, [this](std::int64_t page, int limit) { return fetch(page, limit); },
        // Told after the paint or call that asked, never inside it.
        [this](const Status& status) { QTimer::singleShot(0, this, [this, status] { emit readFailed(status); }); },
        [this] { QTimer::singleShot(0, this, [this] { emit staleSeen(); }); });
}

int StoredTestsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(count_);
}

QString StoredTestsModel::shown(QString entry)
{
    // As the history's cells: a line break as " ¶ ", which every font the
    // program uses has, cut between whole characters.
    return records::shownInCell(std::move(entry));
}

QVariant StoredTestsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count_)
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::EditRole && role != EntryBytesRole
        && role != KeyRole && role != TestNumberRole)
        return {};
    const StoredLine* found = line(index.row());
    if (!found)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        // Only the part that is shown is decoded: a line of a megabyte paints at once.
        // Lines that read the same are each their own test: told apart by its number.
        return shown(QString::fromUtf8(found->entry.left(shownLength * 4 + 4))) + testNumberOf(*found);
    }
    case TestNumberRole:
        return testNumberOf(*found);
    case Qt::EditRole:
        return QString::fromUtf8(found->entry);
    case EntryBytesRole:
        return found->entry;
    case KeyRole:
        return qint64(found->key);
    default:
        return {};
    }
}
