#pragma once

#include "core/records/records_status.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace records {

// The pages of a long list of stored tests that are being looked at, and no
// more: a million tests cost the rows on screen. A page is read when a row
// of it is first asked for; at most `keptPages` pages are kept, the one read
// longest ago given up first. `Row` has the test's `key` (in any order down
// the list: a history is ordered by the tests' moments).
template <class Row>
class PageCache {
public:
    static constexpr int pageSize = 256;
    static constexpr std::size_t keptPages = 16;
    using Page = std::vector<Row>;
    // Reads page `page` of the list: up to `rows` rows.
    using Fetch = std::function<Result<Page>(std::int64_t page, int rows)>;

    // The kept pages by number.
    const std::unordered_map<std::int64_t, Page>& pages() const { return pages_; }

    // Row `row` of a list of `count` rows, its page read by `fetch` when it
    // is not kept; null when it cannot be read. The first failure is told to
    // `failed`, the first page holding fewer rows than counted (another
    // program removed some meanwhile) to `short_`: once each until reset().
    const Row* row(std::int64_t row, std::int64_t count, const Fetch& fetch,
                   const std::function<void(const Status&)>& failed, const std::function<void()>& short_)
    {
        if (row < 0 || row >= count)
            return nullptr;
        const std::int64_t page = row / pageSize;
        auto it = pages_.find(page);
        if (it == pages_.end()) {
            const int rows = int(std::min<std::int64_t>(pageSize, count - page * pageSize));
            Result<Page> read = fetch(page, rows);
            if (!read) {
                if (!failureTold_) {
                    failureTold_ = true;
                    failed(read.status());
                }
                return nullptr;
            }
            if (std::int64_t(read->size()) != rows && !shortTold_) {
                shortTold_ = true;
                short_();
            }
            while (pages_.size() >= keptPages) {
                pages_.erase(order_.front());
                order_.pop_front();
            }
            it = pages_.emplace(page, std::move(*read)).first;
            order_.push_back(page);
        }
        const Page& rows = it->second;
        const std::size_t at = std::size_t(row - page * pageSize);
        return at < rows.size() ? &rows[at] : nullptr;
    }

    // The row of the test with `key`, where a kept page holds it (a look
    // at each of the few thousand rows kept).
    std::optional<int> rowOf(std::int64_t key) const
    {
        for (const auto& [page, rows] : pages_) {
            const auto it = std::find_if(rows.begin(), rows.end(), [key](const Row& row) { return row.key == key; });
            if (it != rows.end())
                return int(page * pageSize + (it - rows.begin()));
        }
        return std::nullopt;
    }

    // Gives up one page: it is read again when next asked for.
    void forget(std::int64_t page)
    {
        pages_.erase(page);
        order_.erase(std::remove(order_.begin(), order_.end(), page), order_.end());
    }

    // Gives up every page (the list changed under them).
    void forgetPages()
    {
        pages_.clear();
        order_.clear();
    }

    // Gives up every page, for a list read afresh: a failure or a short page
    // is told again.
    void reset()
    {
        forgetPages();
        failureTold_ = false;
        shortTold_ = false;
    }

private:
    std::unordered_map<std::int64_t, Page> pages_;
    std::deque<std::int64_t> order_;  // read longest ago first
    bool failureTold_ = false;
    bool shortTold_ = false;
};

} // namespace records
