/*
 * Turns each request for tests, histories or pool profiles into a statement for the engine's
 * dialect plus a list of bound values, and turns the answer back into the records' types. Reads go
 * through read(), whose callback copies what it needs out of the row into a local variable, so
 * read() has to deliver the rows before it returns. Values are bound by position, so the order in
 * which a method fills its list has to match the statement it asks for. Where the moment and
 * locale columns matter, keepsMeaning() is asked first, and its answer shapes both the statement
 * and the columns read. A failed status is handed to the caller in place of a partial result.
 */
#include "core/records/sql_records.h"

#include "core/records/message_text.h"

#include <utility>

namespace records {

namespace {

// The row as it was asked about, after the values already bound: its key,
// then its stored values in column order.
void addUnchangedValues(SqlValues& values, const StoredTest& asked)
{
    values.emplace_back(asked.key);
    for (const auto& stored : asked.stored) {
        // A missing value is bound as null rather than left out, so the values after it keep their
        // positions in the statement.
        if (stored)
            values.emplace_back(*stored);
        else
            values.emplace_back(nullptr);
    }
}

} // namespace

SqlValue sqlValueOf(const FieldValue& value)
{
    // Only a field without a value becomes null; an empty text is still bound as a text, so the
    // two stay distinct.
    if (!value)
        return nullptr;
    return value->toUtf8();
}

FieldValue SqlRow::text(int column) const
{
    const QByteArrayView view = bytes(column);
    // Tests for null, not for emptiness: a stored text of length zero comes back as an empty
    // string, not as no value.
    if (view.isNull())
        return std::nullopt;
    return QString::fromUtf8(view);
}

StoredTest storedTestOf(const SqlRow& row, bool meaning)
{
    StoredTest test;
    test.key = row.integer(0);
    // The index i names the same column in waterTestColumns and in test.stored, while in the row
    // it sits one further on because the key is column 0.
    for (std::size_t i = 0; i < waterTestColumns.size(); ++i) {
        const QByteArrayView bytes = row.bytes(int(i) + 1);
        if (!bytes.isNull()) {
            test.fields.*waterTestColumns[i].field = QString::fromUtf8(bytes);
            // The exact bytes are kept beside the decoded text because decoding replaces invalid
            // UTF-8, and addUnchangedValues() later binds these bytes to recognise the row. They
            // are copied since the row's view ends with the callback.
            test.stored[i] = bytes.toByteArray();
        }
    }
    if (meaning) {
        // With 19 test columns the fields fill columns 1 to 19, so the moment is column 20 and the
        // locale column 21. These may be read only when the statement was built with them.
        const int after = int(waterTestColumns.size()) + 1;
        test.fields.meaning.moment = readMoment(row.bytes(after));
        test.fields.meaning.locale = row.text(after + 1).value_or(QString());
    }
    return test;
}

bool SqlRecords::mayBeStored(QByteArrayView text) const
{
    // NUL is tested apart because it is valid UTF-8: a name of "a", NUL, "b" passes the first test
    // and is still refused. An empty text passes both.
    return dialect_.keepsAnyBytes || (text.isValidUtf8() && !text.contains('\0'));
}

Result<std::int64_t> SqlRecords::number(const QByteArray& sql, const SqlValues& values)
{
    // Starts without a value so that an answer with no row is told apart from a count of 0.
    std::optional<std::int64_t> value;
    const Status status = read(sql, values, [&value](const SqlRow& row) { value = row.integer(0); });
    if (!status)
        return status;
    if (!value)
        return Status::failure(Cause::Failed, {}, QStringLiteral("The records gave no count of the tests. ") + where());
    return *value;
}

Result<QStringList> SqlRecords::names()
{
    QStringList names;
    const Status status = read(namesQuery(dialect_), {}, [&names](const SqlRow& row) { names << QString::fromUtf8(row.bytes(0)); });
    if (!status)
        return status;
    return names;
}

Result<RecordsBackend::ListSize> SqlRecords::size(const QByteArray& sql, const SqlValues& values)
{
    // As in number(), an answer without a row becomes a failure instead of a size of zero.
    std::optional<ListSize> size;
    const Status status = read(sql, values, [&size](const SqlRow& row) { size = ListSize{row.integer(0), row.integer(1)}; });
    if (!status)
        return status;
    if (!size)
        return Status::failure(Cause::Failed, {}, QStringLiteral("The records gave no count of the tests. ") + where());
    return *size;
}

Result<RecordsBackend::ListSize> SqlRecords::listSize()
{
    return size(listSizeQuery(dialect_), {});
}

Result<std::int64_t> SqlRecords::newerThan(std::int64_t key, std::int64_t upToKey)
{
    return number(newerThanQuery(dialect_), {key, upToKey});
}

Result<std::vector<StoredLine>> SqlRecords::lines(const QByteArray& sql, const SqlValues& values)
{
    std::vector<StoredLine> lines;
    const Status status = read(sql, values, [&lines](const SqlRow& row) {
        StoredLine line;
        line.key = row.integer(0);
        const QByteArrayView date = row.bytes(1);
        const QByteArrayView name = row.bytes(2);
        line.entry.reserve(date.size() + 3 + name.size());
        // A date or name that is null adds nothing, so the entry then holds just the separator and
        // the other part.
        line.entry.append(date).append(listSeparator).append(name);
        line.sameEntries = row.integer(3);
        lines.push_back(std::move(line));
    });
    if (!status)
        return status;
    return lines;
}

Result<std::vector<StoredLine>> SqlRecords::linesBefore(std::optional<std::int64_t> belowKey, std::int64_t skip,
                                                        int limit)
{
    // Settles whether the statement counts equal entries; the row has its fourth column either
    // way, since lines() reads it unconditionally.
    const bool count = entriesIndexed();
    if (!belowKey)
        return lines(lineQuery(dialect_, LineOrder::Older, false, count), {std::int64_t(limit), skip});
    // The key is bound last, so limit and skip hold the first two positions with or without it.
    return lines(lineQuery(dialect_, LineOrder::Older, true, count), {std::int64_t(limit), skip, *belowKey});
}

// The rows are passed on in the order the statement gives them; the list model reverses them to
// show the newest first.
Result<std::vector<StoredLine>> SqlRecords::linesAfter(std::optional<std::int64_t> aboveKey, std::int64_t skip,
                                                       int limit)
{
    const bool count = entriesIndexed();
    if (!aboveKey)
        return lines(lineQuery(dialect_, LineOrder::Newer, false, count), {std::int64_t(limit), skip});
    return lines(lineQuery(dialect_, LineOrder::Newer, true, count), {std::int64_t(limit), skip, *aboveKey});
}

namespace {

// What a test meant, as the two columns keep it: no value for what is not known.
SqlValue momentValue(const TestMeaning& meaning)
{
    // An invalid moment is stored as null, so a test without one has no text that could be read
    // back as a moment.
    if (!meaning.moment.isValid())
        return nullptr;
    return storedMoment(meaning.moment);
}

SqlValue localeValue(const TestMeaning& meaning)
{
    if (meaning.locale.isEmpty())
        return nullptr;
    return meaning.locale.toUtf8();
}

} // namespace

Result<std::int64_t> SqlRecords::insert(const WaterTest& test)
{
    // Asked before any value is collected, because the statement and the list must agree on
    // whether the two extra columns are there.
    const Result<bool> meaning = keepsMeaning();
    if (!meaning)
        return meaning.status();
    SqlValues values;
    for (const ColumnBinding& binding : waterTestColumns)
        values.push_back(sqlValueOf(test.*binding.field));
    if (*meaning) {
        values.push_back(momentValue(test.meaning));
        values.push_back(localeValue(test.meaning));
    }
    return insertRow(insertTestStatement(dialect_, *meaning), values);
}

Result<int> SqlRecords::updateIfUnchanged(const StoredTest& asked, const WaterTest& test,
                                          const std::vector<std::size_t>& columns)
{
    // The locale the texts are written in, where the test says one and the
    // records keep it; never the moment, which belongs to the Date.
    bool locale = !test.meaning.locale.isEmpty();
    // A test without a locale skips the question, so its update leaves the stored locale out and
    // cannot fail on keepsMeaning().
    if (locale) {
        const Result<bool> meaning = keepsMeaning();
        if (!meaning)
            return meaning.status();
        locale = *meaning;
    }
    SqlValues values;
    for (std::size_t column : columns)
        values.push_back(sqlValueOf(test.*waterTestColumns[column].field));
    if (locale)
        values.push_back(localeValue(test.meaning));
    // The new values come first, in the order of `columns`, then the locale if any, then the key
    // and the old values that pick the row. With two columns and a locale, the key is the fourth
    // value.
    addUnchangedValues(values, asked);
    // A result of 0 is a success with no row changed: no stored row matched the key and the values
    // as they were asked about.
    return changeRow(updateIfUnchangedStatement(dialect_, columns, locale), values);
}

Result<int> SqlRecords::removeIfUnchanged(const StoredTest& asked)
{
    SqlValues values;
    addUnchangedValues(values, asked);
    return changeRow(removeIfUnchangedStatement(dialect_), values);
}

Result<RecordsBackend::ListSize> SqlRecords::historySize(QByteArrayView name)
{
    // A name the store could not hold has no tests, so the answer is an empty size without running
    // a statement the engine might refuse.
    if (!mayBeStored(name))
        return ListSize{};
    return size(historySizeQuery(dialect_), {name.toByteArray()});
}

Result<std::vector<HistoryTest>> SqlRecords::historyTests(const QByteArray& sql, const SqlValues& values, bool meaning)
{
    std::vector<HistoryTest> tests;
    const Status status = read(sql, values, [&tests, meaning](const SqlRow& row) {
        StoredTest stored = storedTestOf(row, meaning);
        std::optional<QByteArray> moment;
        // A test is among those with a moment where the records read an
        // instant in its text (the column after the test's): its stored
        // text is where a next page goes on from. Another text there (one
        // another program wrote) leaves it among those without.
        const int after = int(waterTestColumns.size()) + 1;
        // With 19 test columns this is column 22, after the moment in 20 and the locale in 21; it
        // is read only when the statement was asked for the meaning.
        if (meaning && !row.bytes(after + 2).isNull()) {
            if (const QByteArrayView bytes = row.bytes(after); !bytes.isNull())
                moment = bytes.toByteArray();
        }
        // Only the key, the decoded fields and the moment's text go on; the bytes of the other
        // columns are dropped with `stored`.
        tests.push_back(HistoryTest{stored.key, std::move(stored.fields), std::move(moment)});
    });
    if (!status)
        return status;
    return tests;
}

Result<std::vector<HistoryTest>> SqlRecords::historyPage(QByteArrayView name, std::int64_t upToKey, std::int64_t skip,
                                                         int limit)
{
    if (!mayBeStored(name))
        return std::vector<HistoryTest>();
    const Result<bool> meaning = keepsMeaning();
    if (!meaning)
        return meaning.status();
    return historyTests(historyPageQuery(dialect_, *meaning), {name.toByteArray(), upToKey, std::int64_t(limit), skip},
                        *meaning);
}

Result<std::vector<HistoryTest>> SqlRecords::historyPageAfter(QByteArrayView name, std::int64_t upToKey,
                                                              const HistoryTest* after, int limit)
{
    if (!mayBeStored(name))
        return std::vector<HistoryTest>();
    const Result<bool> meaning = keepsMeaning();
    if (!meaning)
        return meaning.status();
    // The list grows with the starting point: name, highest key and limit for the first page; the
    // last test's key before the limit when going on from an undated test; its moment before that
    // key when going on from a dated one. That makes 3, 4 or 5 values, and `from` picks the
    // statement to match.
    SqlValues values{name.toByteArray(), upToKey};
    HistoryFrom from = HistoryFrom::Start;
    if (after) {
        // A test is among those with a moment where the records order it
        // by one: its stored text is given back for the records to read.
        from = *meaning && after->storedMoment ? HistoryFrom::AfterDated : HistoryFrom::AfterUndated;
        if (from == HistoryFrom::AfterDated)
            values.emplace_back(*after->storedMoment);
        values.emplace_back(after->key);
    }
    values.emplace_back(std::int64_t(limit));
    return historyTests(historyPageFromQuery(dialect_, *meaning, from), values, *meaning);
}

Result<std::vector<HistoryValue>> SqlRecords::historyValues(QByteArrayView name, std::size_t column,
                                                            std::int64_t upToKey, int limit)
{
    if (!mayBeStored(name))
        return std::vector<HistoryValue>();
    const Result<bool> meaning = keepsMeaning();
    if (!meaning)
        return meaning.status();
    std::vector<HistoryValue> values;
    // The column is chosen in the statement's text and not bound, so the values are just the name,
    // the highest key and the limit.
    const Status status = read(historyValuesQuery(dialect_, column, *meaning), {name.toByteArray(), upToKey, std::int64_t(limit)},
                               [&values, meaning = *meaning](const SqlRow& row) {
                                   HistoryValue value{row.integer(0), row.text(1), row.text(2)};
                                   if (meaning) {
                                       value.meaning.moment = readMoment(row.bytes(3));
                                       value.meaning.locale = row.text(4).value_or(QString());
                                   }
                                   values.push_back(std::move(value));
                               });
    if (!status)
        return status;
    return values;
}

Result<std::optional<StoredTest>> SqlRecords::testWithKey(std::int64_t key)
{
    const Result<bool> meaning = keepsMeaning();
    if (!meaning)
        return meaning.status();
    // Stays empty when no row comes, so a key without a test is a success holding no value, apart
    // from a failed read.
    std::optional<StoredTest> found;
    const Status status = read(testWithKeyQuery(dialect_, *meaning), {key},
                               [&found, meaning = *meaning](const SqlRow& row) { found = storedTestOf(row, meaning); });
    if (!status)
        return status;
    return found;
}

Result<std::optional<PoolProfile>> SqlRecords::poolProfile(QByteArrayView name)
{
    if (!mayBeStored(name))
        return std::optional<PoolProfile>();
    std::optional<PoolProfile> found;
    const Status status = read(poolProfileQuery(dialect_), {name.toByteArray()}, [&found](const SqlRow& row) {
        PoolProfile profile;
        profile.Name = row.text(1).value_or(QString());
        // The name is read from column 1 and the pool columns follow it, so poolColumns[0] is
        // column 2. A null there leaves the field without a value.
        for (std::size_t i = 0; i < poolColumns.size(); ++i)
            profile.*poolColumns[i].field = row.text(int(i) + 2);
        found = std::move(profile);
    });
    if (!status) {
        // Keeps the cause and the engine's code, so callers can still act on them, and puts the
        // advice on upgrading before the engine's own message.
        if (status.cause() == Cause::TableMissing)
            return Status::failure(Cause::TableMissing, status.nativeCode(),
                                   poolsTableMissingText(onServer(), where()) + u' ' + status.message());
        return status;
    }
    return found;
}

Result<bool> SqlRecords::savePoolProfile(const PoolProfile& profile)
{
    const QByteArray name = profile.Name.toUtf8();
    // Reading by such a name just finds nothing, but saving must fail, or the caller would take
    // the profile as kept.
    if (!mayBeStored(name))
        return Status::failure(Cause::Unstorable, {},
                               QStringLiteral("The name cannot be stored: the records keep only valid UTF-8 "
                                              "without the character NUL. ")
                                   + where());
    // The one list serves both the update and the insert, so both statements must take the name
    // first and then the columns in the order of poolColumns.
    SqlValues values{name};
    for (const PoolColumn& column : poolColumns)
        values.push_back(sqlValueOf(profile.*column.field));
    const auto missing = [this](const Status& status) {
        return status.cause() == Cause::TableMissing
                   ? Status::failure(Cause::TableMissing, status.nativeCode(),
                                     poolsTableMissingText(onServer(), where()) + u' ' + status.message())
                   : status;
    };
    const Result<int> changed = changePoolRow(updatePoolProfileStatement(dialect_), values);
    if (!changed)
        return missing(changed.status());
    // A changed row means the profile was there already, hence false; the insert runs only after
    // an update that matched no row, and then the result is true.
    if (*changed > 0)
        return false;
    const Result<std::int64_t> added = insertPoolRow(insertPoolProfileStatement(dialect_), values);
    if (!added)
        return missing(added.status());
    return true;
}

QString poolsTableMissingText(bool onServer, const QString& where)
{
    // Only the text for a file ends in `where`, passed through shellWord() as the command's last
    // word; the text for a server does not use it.
    return onServer ? QStringLiteral("The records tables on the server were made by an earlier version of Clorvane "
                                     "and keep no pool profiles (they have no table \"Pools\"). The tables' owner "
                                     "brings them up to date with: clorvane-newdb --upgrade service=NAME")
                    : QStringLiteral("The records file was made by an earlier version of Clorvane and keeps no pool "
                                     "profiles (it has no table \"Pools\"). Bring it up to date (every test is kept) "
                                     "with: clorvane-newdb --upgrade ")
                          + shellWord(where);
}

} // namespace records
