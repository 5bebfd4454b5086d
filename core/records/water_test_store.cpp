#include "core/records/water_test_store.h"

#include "core/records/date_stamp.h"

#include <algorithm>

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

// What a test recorded on this PC meant, where the screen did not say: the
// regional format this PC writes in (QLocale()), and the moment its date
// line names in that format. A date that is not the clock's text in that
// format (typed by hand, or opened from another PC's test) gives no moment:
// the history then orders the test by when it was stored, and reads its
// date in its locale, rather than placing it at a moment it may not mean.
TestMeaning meaningOfRecorded(const WaterTest& test)
{
    TestMeaning meaning = test.meaning;
    if (meaning.locale.isEmpty())
        meaning.locale = QLocale().name();
    if (!meaning.moment.isValid() && test.Date) {
        if (const std::optional<QDateTime> read = date_stamp::readDateStamp(*test.Date, QLocale(meaning.locale)))
            meaning.moment = *read;
    }
    return meaning;
}

// The locale an Update writes: the screen's (given with the test, or this
// PC's) where the Update changes the text of any reading (from the
// temperature to the TDS, the index among them), which the user typed in
// that format; none (the stored one stays) where it changes only the name
// or the notes, or nothing, as every reading is still in the format it was
// written in. Nor for a test without a moment, whose Date is read in its
// locale: the Date, which an Update never writes, keeps its meaning.
QString localeOfUpdate(const StoredTest& asked, const WaterTest& test, const std::vector<std::size_t>& columns)
{
    if (!asked.fields.meaning.moment.isValid())
        return {};
    for (const std::size_t i : columns) {
        const auto field = waterTestColumns[i].field;
        if (field == &WaterTest::Name || field == &WaterTest::Notes)
            continue;
        const std::optional<QByteArray>& stored = asked.stored[i];
        if (!stored || (test.*field).value_or(QString()).toUtf8() != *stored)
            return test.meaning.locale.isEmpty() ? QLocale().name() : test.meaning.locale;
    }
    return {};
}

// A test as the screen shows it: every field as stored, but one longer than
// mostShownBytes shortened between whole characters and ended with U+2026.
// `text`, a number as `from` writes it, as `to` writes the same number:
// digit for digit, with `to`'s digits, decimal mark and signs, and no group
// separators; none for a text that is not a number in `from`.
std::optional<QString> numberIn(const QString& text, const QLocale& from, const QLocale& to)
{
    bool number = false;
    from.toDouble(text, &number);  // only whether it is one: the digits are taken as they stand
    if (!number)
        return std::nullopt;
    const QString fromZero = from.zeroDigit();
    const QString toZero = to.zeroDigit();
    if (fromZero.size() != 1 || toZero.size() != 1)
        return std::nullopt;  // digits outside the basic plane: left as written
    QString out;
    for (const QChar c : text) {
        const int digit = c.unicode() - fromZero.at(0).unicode();
        if (digit >= 0 && digit <= 9)
            out += QChar(toZero.at(0).unicode() + digit);
        else if (QString(c) == from.decimalPoint())
            out += to.decimalPoint();
        else if (QString(c) == from.groupSeparator())
            continue;
        else if (QString(c) == from.negativeSign())
            out += to.negativeSign();
        else if (QString(c) == from.positiveSign())
            out += to.positiveSign();
        else
            out += c;
    }
    return out;
}

// Shows `opened`, written in another regional format than `here` with its
// moment known, as `here` writes it: the date line from the moment, the
// readings digit for digit. A test whose moment is unknown stays as it was
// written: its Date is read in its own format, which Update keeps.
void shownHere(OpenedTest& opened, const QLocale& here)
{
    const TestMeaning& meaning = opened.stored.fields.meaning;
    const std::optional<QLocale> written = readLocale(meaning.locale);
    if (!meaning.moment.isValid() || !written || written->name() == here.name())
        return;
    for (std::size_t i = 0; i < waterTestColumns.size(); ++i) {
        const auto field = waterTestColumns[i].field;
        if (i == dateField || i == nameField || field == &WaterTest::Notes || !(opened.shown.*field)
            || std::find(opened.shortened.begin(), opened.shortened.end(), i) != opened.shortened.end())
            continue;
        if (const std::optional<QString> number = numberIn(*(opened.shown.*field), *written, here)) {
            opened.shown.*field = *number;
            opened.rewritten.push_back(i);
        }
    }
    opened.shown.Date = date_stamp::dateStamp(meaning.moment, here);
    opened.shown.meaning.locale = here.name();
}

OpenedTest openedAs(StoredTest stored, const QLocale& here)
{
    OpenedTest opened;
    opened.shown.meaning = stored.fields.meaning;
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
    shownHere(opened, here);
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
    WaterTest values = written(test);
    values.meaning = meaningOfRecorded(test);
    const Result<std::int64_t> key = backend_->insert(values);
    return told(key ? done(*key) : failed(key.status()));
}

WaterTestStore::Found WaterTestStore::open(std::int64_t key, const QLocale& here)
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
        found.opened = openedAs(std::move(**row), here);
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
        const bool rewritten
            = opened && std::find(opened->rewritten.begin(), opened->rewritten.end(), i) != opened->rewritten.end();
        if (opened && test.*field == opened->shown.*field && !shownAsStored(*opened, i) && !rewritten)
            continue;
        columns.push_back(i);
    }
    QString locale;
    const CommandResult result = change(line, opened ? &opened->stored : nullptr, confirm,
                                        [this, &values, &columns, &locale](const StoredTest& asked) {
                                            // The moment is never written: it belongs to the Date.
                                            WaterTest writing = values;
                                            locale = localeOfUpdate(asked, values, columns);
                                            writing.meaning = {QDateTime(), locale};
                                            return backend_->updateIfUnchanged(asked, writing, columns);
                                        });
    if (opened && result.outcome == Outcome::Done) {
        for (std::size_t i : columns) {
            const auto field = waterTestColumns[i].field;
            opened->stored.fields.*field = values.*field;
            opened->stored.stored[i] = (values.*field)->toUtf8();
            opened->shown.*field = values.*field;
        }
        if (!locale.isEmpty())
            opened->stored.fields.meaning.locale = locale;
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
