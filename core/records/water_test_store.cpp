#include "core/records/water_test_store.h"

namespace records {

namespace {

CommandResult failed(const Status& status)
{
    return {Outcome::Failed, status, 0};
}

CommandResult done(std::int64_t key)
{
    return {Outcome::Done, {}, key};
}

// What a command writes: a field with no value as the empty text.
WaterTest written(WaterTest test)
{
    for (const ColumnBinding& binding : waterTestColumns) {
        if (!(test.*binding.field))
            test.*binding.field = QString();
    }
    return test;
}

// A test as the screen shows it: every field as stored, but one longer than
// mostShownBytes shortened between whole characters and ended with U+2026.
OpenedTest openedAs(StoredTest stored)
{
    OpenedTest opened;
    for (std::size_t i = 0; i < waterTestColumns.size(); ++i) {
        const auto field = waterTestColumns[i].field;
        const std::optional<QByteArray>& bytes = stored.stored[i];
        if (!bytes) {
            opened.shown.*field = std::nullopt;
        } else if (bytes->size() <= mostShownBytes) {
            opened.shown.*field = stored.fields.*field;
        } else {
            QString shown = QString::fromUtf8(bytes->left(mostShownBytes));
            // A character cut in two decodes as U+FFFD at the end.
            while (!shown.isEmpty() && shown.back() == QChar::ReplacementCharacter)
                shown.chop(1);
            if (!shown.isEmpty() && shown.back().isHighSurrogate())
                shown.chop(1);
            opened.shown.*field = shown + QChar(0x2026);
            opened.shortened.push_back(i);
        }
    }
    opened.stored = std::move(stored);
    return opened;
}

// Whether writing what the screen shows of column `i` gives back the bytes
// stored: not for a field shown shortened, nor for bytes that are not valid
// UTF-8 (shown with U+FFFD). A stored null is shown as an empty box, which
// Update writes as the empty text, as it always has.
bool shownAsStored(const OpenedTest& opened, std::size_t i)
{
    const std::optional<QByteArray>& bytes = opened.stored.stored[i];
    const FieldValue& shown = opened.shown.*waterTestColumns[i].field;
    return !bytes || !shown || shown->toUtf8() == *bytes;
}

// A stored test's list entry as its stored bytes (a null as the empty text),
// as the list's lines hold it.
QByteArray entryOf(const StoredTest& test)
{
    return test.stored[dateField].value_or(QByteArray()) + listSeparator + test.stored[nameField].value_or(QByteArray());
}

} // namespace

WaterTestStore::WaterTestStore(std::unique_ptr<RecordsBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend))
{
}

WaterTestStore::~WaterTestStore() = default;

CommandResult WaterTestStore::told(CommandResult result)
{
    if (result.outcome == Outcome::Done || result.outcome == Outcome::Changed || result.status.mayHaveBeenWritten())
        emit recordsChanged();
    return result;
}

Result<QStringList> WaterTestStore::names()
{
    return backend_->names();
}

CommandResult WaterTestStore::record(const WaterTest& test)
{
    const Result<std::int64_t> key = backend_->insert(written(test));
    return told(key ? done(*key) : failed(key.status()));
}

WaterTestStore::Found WaterTestStore::open(std::int64_t key)
{
    Found found;
    if (key == 0) {  // no line selected
        found.result.outcome = Outcome::NoMatch;
        return found;
    }
    const auto row = backend_->history().testWithKey(key);
    if (!row) {
        found.result = failed(row.status());
    } else if (!row->has_value()) {
        found.result.outcome = Outcome::NoMatch;
    } else {
        found.result = done(key);
        found.opened = openedAs(std::move(**row));
        found.test = found.opened.shown;
    }
    return found;
}

Result<std::optional<StoredTest>> WaterTestStore::testWithKey(std::int64_t key)
{
    return backend_->history().testWithKey(key);
}

CommandResult WaterTestStore::change(const StoredLine& line, const StoredTest* loaded, const Confirm& confirm,
                                     const std::function<Result<int>(const StoredTest& asked)>& write)
{
    const std::int64_t key = line.key;
    if (key == 0)
        return {Outcome::NoMatch, {}, 0};
    // The question is asked with nothing held, so other programs can write
    // meanwhile; the write then lands only if the test is still as it was.
    const auto found = backend_->history().testWithKey(key);
    if (!found)
        return failed(found.status());
    if (!found->has_value() || entryOf(**found) != line.entry)
        return {Outcome::NoMatch, {}, 0};
    const StoredTest& asked = **found;
    // Changed since it was loaded onto the screen: the user would overwrite
    // what another program wrote without seeing it.
    if (loaded && loaded->stored != asked.stored)
        return {Outcome::Changed, {}, key, true};
    if (!confirm(listEntry(asked.fields.Date, asked.fields.Name)))
        return {Outcome::Declined, {}, 0};
    const Result<int> changed = write(asked);
    if (!changed)
        return failed(changed.status());
    if (*changed == 0)  // no longer as it was when asked about
        return {Outcome::Changed, {}, asked.key};
    return done(asked.key);
}

CommandResult WaterTestStore::update(const StoredLine& line, const WaterTest& test, OpenedTest* opened,
                                     const Confirm& confirm)
{
    if (opened && opened->stored.key != line.key)
        opened = nullptr;  // another test than the one opened: as it is when asked
    const WaterTest values = written(test);
    // Temp to Notes always; Name only when one is given; never the Date. A
    // field the screen could not show as stored stays as stored while the
    // screen still shows it as it was opened.
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < waterTestColumns.size(); ++i) {
        const auto field = waterTestColumns[i].field;
        if (i == dateField || (i == nameField && (!test.Name || test.Name->isEmpty())))
            continue;
        if (opened && test.*field == opened->shown.*field && !shownAsStored(*opened, i))
            continue;
        columns.push_back(i);
    }
    const CommandResult result
        = change(line, opened ? &opened->stored : nullptr, confirm, [this, &values, &columns](const StoredTest& asked) {
              return backend_->updateIfUnchanged(asked, values, columns);
          });
    if (opened && result.outcome == Outcome::Done) {
        for (std::size_t i : columns) {
            const auto field = waterTestColumns[i].field;
            opened->stored.fields.*field = values.*field;
            opened->stored.stored[i] = (values.*field)->toUtf8();
            opened->shown.*field = values.*field;
        }
    }
    return told(result);
}

CommandResult WaterTestStore::remove(const StoredLine& line, const Confirm& confirm)
{
    return told(change(line, nullptr, confirm, [this](const StoredTest& asked) { return backend_->removeIfUnchanged(asked); }));
}

Result<std::optional<PoolProfile>> WaterTestStore::poolProfile(const QString& name)
{
    PoolProfiles* pools = backend_->pools();
    if (!pools)
        return Status::failure(Cause::TableMissing, {}, QStringLiteral("These records keep no pool profiles. ") + where());
    return pools->poolProfile(name.toUtf8());
}

Result<bool> WaterTestStore::savePoolProfile(const PoolProfile& profile)
{
    PoolProfiles* pools = backend_->pools();
    if (!pools)
        return Status::failure(Cause::TableMissing, {}, QStringLiteral("These records keep no pool profiles. ") + where());
    return pools->savePoolProfile(profile);
}

} // namespace records
