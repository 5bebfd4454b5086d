#include "storage/test_store.h"

#include <optional>

using database::Database;
using database::Recordset;
using database::RecordsetType;
using database::Status;

namespace records {

namespace {

const QString testResults = QString::fromLatin1(testResultsTable);

CommandResult failed(const Status& status)
{
    return {Outcome::Failed, status};
}

// Writes the fields of `test` from the column table's `first` column on.
Status writeFields(Recordset& rows, const TestRecord& test, std::size_t first)
{
    Status status;
    for (std::size_t i = first; i < testColumns.size() && status; ++i) {
        const ColumnBinding& binding = testColumns[i];
        status = rows.setField(QLatin1String(binding.column), (test.*binding.field).value_or(QString()));
    }
    return status;
}

} // namespace

// A command's own connection to "Test Results", on the selected line's row
// when `found`; closed when this goes.
struct TestStore::Selected {
    Status status;
    std::optional<Recordset> rows;
    bool found = false;
};

TestStore::TestStore(QString path, database::OpenOptions options) : path_(std::move(path)), options_(options) {}

QStringList TestStore::names() const
{
    QStringList names;
    auto db = Database::open(path_, options_);
    if (!db)
        return names;
    auto rows = db->openRecordset(QString::fromLatin1(namesTable), RecordsetType::Dynaset,
                                  {QString::fromLatin1(nameColumn)});
    if (!rows)
        return names;
    while (!rows->eof()) {
        if (const auto name = rows->field(0); name && name->has_value())
            names << **name;
        if (!rows->moveNext())
            break;
    }
    return names;
}

ListEntries TestStore::lines() const
{
    ListEntries lines;
    auto db = Database::open(path_, options_);
    if (!db)
        return lines;
    auto rows = db->openRecordset(testResults, RecordsetType::Dynaset,
                                  {QString::fromLatin1(dateColumn), QString::fromLatin1(nameColumn)});
    // Newest first: from the last row back to the first.
    if (!rows || !rows->moveLast())
        return lines;
    while (!rows->bof()) {
        const auto date = rows->fieldBytes(0);
        const auto name = rows->fieldBytes(1);
        if (date && name)
            lines.append(*date, *name);
        if (!rows->movePrevious())
            break;
    }
    return lines;
}

CommandResult TestStore::record(const TestRecord& test) const
{
    auto db = Database::open(path_, options_);
    if (!db)
        return failed(db.status());
    auto rows = db->openRecordset(testResults, RecordsetType::Dynaset);
    if (!rows)
        return failed(rows.status());
    Status status = rows->addNew();
    if (status)
        status = writeFields(*rows, test, 0);
    if (status)
        status = rows->update();
    return status ? CommandResult{} : failed(status);
}

TestStore::Selected TestStore::find(QByteArrayView line, RecordsetType type) const
{
    Selected selected;
    auto db = Database::open(path_, options_);
    if (!db) {
        selected.status = db.status();
        return selected;
    }
    auto rows = db->openRecordset(testResults, type);
    if (!rows) {
        selected.status = rows.status();
        return selected;
    }
    const auto lookup = findListEntry(*rows, line);
    if (!lookup) {
        selected.status = lookup.status();
        return selected;
    }
    selected.found = lookup.value();
    selected.rows.emplace(std::move(*rows));  // keeps the connection open until released
    return selected;
}

TestStore::Found TestStore::open(QByteArrayView line) const
{
    Found found;
    Selected selected = find(line, RecordsetType::Snapshot);
    if (!selected.status) {
        found.result = failed(selected.status);
        return found;
    }
    if (!selected.found) {
        found.result.outcome = Outcome::NoMatch;
        return found;
    }
    for (const ColumnBinding& binding : testColumns) {
        // A field that cannot be read stays without value, like a null.
        if (const auto value = selected.rows->field(QLatin1String(binding.column)))
            found.test.*binding.field = *value;
    }
    return found;
}

namespace {

QString entryOf(const Recordset& row)
{
    const auto date = row.field(QLatin1String(dateColumn));
    const auto name = row.field(QLatin1String(nameColumn));
    return listEntry(date ? *date : std::nullopt, name ? *name : std::nullopt);
}

} // namespace

namespace {

// What identifies a found row between asking and writing: its key where the
// file has one, and every field.
struct RowState {
    database::FieldValue key;
    TestRecord fields;
    friend bool operator==(const RowState&, const RowState&) = default;
};

RowState stateOf(const Recordset& row)
{
    RowState state;
    if (const auto key = row.field(QStringLiteral("ID")))
        state.key = *key;
    for (const ColumnBinding& binding : testColumns) {
        if (const auto value = row.field(QLatin1String(binding.column)))
            state.fields.*binding.field = *value;
    }
    return state;
}

} // namespace

CommandResult TestStore::change(QByteArrayView line, const Confirm& confirm,
                                const std::function<Status(Recordset& row)>& write) const
{
    // Read what the question needs, then let the file go: no statement holds
    // it while the user thinks, so other programs can write meanwhile.
    RowState asked;
    QString entry;
    {
        Selected selected = find(line, RecordsetType::Dynaset);
        if (!selected.status)
            return failed(selected.status);
        if (!selected.found)
            return {Outcome::NoMatch, {}};
        asked = stateOf(*selected.rows);
        entry = entryOf(*selected.rows);
    }
    if (!confirm(entry))
        return {Outcome::Declined, {}};

    // Then the same row, unless it changed or went meanwhile: that is no match.
    Selected selected = find(line, RecordsetType::Dynaset);
    if (!selected.status)
        return failed(selected.status);
    if (!selected.found || !(stateOf(*selected.rows) == asked))
        return {Outcome::NoMatch, {}};
    Recordset& row = *selected.rows;
    Status status = row.edit();
    if (status)
        status = write(row);
    return status ? CommandResult{} : failed(status);
}

CommandResult TestStore::update(QByteArrayView line, const TestRecord& test, const Confirm& confirm) const
{
    return change(line, confirm, [&test](Recordset& row) {
        Status status;
        if (test.Name && !test.Name->isEmpty())
            status = row.setField(QLatin1String(nameColumn), *test.Name);
        if (status)
            status = writeFields(row, test, 2);  // Temp to Notes; never the date
        if (status)
            status = row.update();
        return status;
    });
}

CommandResult TestStore::remove(QByteArrayView line, const Confirm& confirm) const
{
    return change(line, confirm, [](Recordset& row) { return row.remove(); });
}

} // namespace records
