#include "gui/history_window/history_table_model.h"

#include "gui/history_window/trend_chart.h"

#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

using records::Result;
using records::Status;

HistoryTableModel::HistoryTableModel(QObject* parent) : QAbstractTableModel(parent) {}

Status HistoryTableModel::reload(records::RecordsHistory* history, QByteArray name, const QLocale& locale)
{
    const Result<records::RecordsBackend::ListSize> size =
        history ? history->historySize(name) : Result<records::RecordsBackend::ListSize>(records::RecordsBackend::ListSize{});
    beginResetModel();
    history_ = history;
    name_ = std::move(name);
    locale_ = locale;
    // A table view counts its rows in an int.
    count_ = size ? std::min<std::int64_t>(size->count, std::numeric_limits<int>::max()) : 0;
    newestKey_ = size ? size->newestKey : 0;
    forgetPages();
    endResetModel();
    return size.status();
}

Status HistoryTableModel::reload()
{
    if (!history_)
        return {};
    const Result<records::RecordsBackend::ListSize> size = history_->historySize(name_);
    if (!size)
        return size.status();
    beginResetModel();
    count_ = std::min<std::int64_t>(size->count, std::numeric_limits<int>::max());
    newestKey_ = size->newestKey;
    forgetPages();
    endResetModel();
    return {};
}

void HistoryTableModel::forgetPages()
{
    pages_.clear();
    pageOrder_.clear();
    failureShown_ = false;
    staleShown_ = false;
}

const records::HistoryTest* HistoryTableModel::test(int row) const
{
    if (!history_ || row < 0 || row >= count_)
        return nullptr;
    const std::int64_t page = row / pageSize;
    auto it = pages_.find(page);
    if (it == pages_.end()) {
        const std::int64_t first = page * pageSize;
        const int limit = int(std::min<std::int64_t>(pageSize, count_ - first));
        Result<Page> tests = history_->historyPage(name_, newestKey_, first, limit);
        if (!tests) {
            if (!failureShown_) {
                failureShown_ = true;
                // Told after the paint or call that asked, never inside it.
                QTimer::singleShot(0, this, [this, status = tests.status()] { emit readFailed(status); });
            }
            return nullptr;
        }
        if (std::int64_t(tests->size()) != limit && !staleShown_) {
            staleShown_ = true;
            QTimer::singleShot(0, this, [this] { emit staleSeen(); });
        }
        while (pages_.size() >= keptPages) {
            pages_.erase(pageOrder_.front());
            pageOrder_.pop_front();
        }
        it = pages_.emplace(page, std::move(*tests)).first;
        pageOrder_.push_back(page);
    }
    const Page& tests = it->second;
    const std::size_t at = std::size_t(row - page * pageSize);
    return at < tests.size() ? &tests[at] : nullptr;
}

int HistoryTableModel::cachedRowOf(std::int64_t key) const
{
    for (const auto& [page, tests] : pages_) {
        // Keys fall down the table.
        const auto it = std::lower_bound(tests.begin(), tests.end(), key,
                                         [](const records::HistoryTest& test, std::int64_t k) { return test.key > k; });
        if (it != tests.end() && it->key == key)
            return int(page * pageSize + (it - tests.begin()));
    }
    return -1;
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(count_);
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(history::tableColumns.size());
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count_)
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::BackgroundRole && role != KeyRole)
        return {};
    if (role == Qt::BackgroundRole && index.column() != history::indexColumn)
        return {};
    const records::HistoryTest* found = test(index.row());
    if (!found)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return history::cellText(found->test, index.column());
    case Qt::BackgroundRole:
        if (const auto verdict = history::indexVerdict(found->test, locale_))
            return trend_chart::verdictTint(*verdict, false);
        return {};
    case KeyRole:
        return qint64(found->key);
    default:
        return {};
    }
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= int(history::tableColumns.size()))
        return {};
    return QString::fromLatin1(history::tableColumns[std::size_t(section)].title);
}
