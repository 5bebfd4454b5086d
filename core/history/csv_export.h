#pragma once

#include "core/files/safe_file.h"
#include "core/records/records_history.h"
#include "core/records/water_test.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// A customer's stored tests as a CSV file for a spreadsheet (RFC 4180):
// UTF-8 with a byte-order mark, so spreadsheets read accents right; commas
// between fields, CR LF after every record; a header record with the 19
// column names of the records file in their order (Date, Name, Temp, ...
// Notes); then one record per test in the order given (newest first), every
// value as stored, but for what a spreadsheet would run (below).
//
// A field holding a comma, a double quote, a carriage return or a line feed
// is quoted, its quotes doubled; line breaks inside a value are kept as they
// are stored. The empty text is written as a quoted empty field ("") and a
// missing value (null) as an empty field, as PostgreSQL's CSV does: a
// spreadsheet shows both as an empty cell and cannot tell them apart, a
// program that reads CSV the PostgreSQL way can.
//
// Texts reach the export as the stored tests were read: a stored byte
// sequence that is not UTF-8 has been read as U+FFFD, the replacement
// character, and is written as such, so the file is always valid UTF-8 (a
// spreadsheet would read invalid bytes under the mark as another encoding, or
// refuse the file) and shows the same character the windows do.
//
// A text that a spreadsheet would run as a formula, one starting with "=",
// "+", "-", "@", a tab or a carriage return, is written with an apostrophe
// before it ("=1+1" as "'=1+1"), which a spreadsheet takes as "this is
// text": a name or note typed as a formula (a link that sends data away, a
// command) is shown, never run. A plain decimal number is no formula and
// stays as it is: "-0.4" is an index, "+7,5" a reading typed with a decimal
// comma (either mark is a number, whatever the locale of the PC that
// exports).
namespace history {

// One value as a CSV field (without separator).
QByteArray csvField(const records::FieldValue& value);

// A CSV file written in pieces (a page of tests at a time, so that a
// customer's 100,000 tests need not all be held at once), through a
// files::SafeFile: a temporary file beside it that replaces the file only when
// commit() finds it written whole, never through a link or onto anything but
// a file of the user's own, readable by the user only. A failure, or a file
// never committed, leaves what was there (or nothing). Each step returns
// none, or a message for a message box that says which file could not be
// written, why and what became of it; after a failure the later steps fail
// too.
class CsvFile {
public:
    explicit CsvFile(const QString& path);
    // Starts the file: the byte-order mark and the header record.
    std::optional<QString> open();
    // The tests' records, in the order given (newest first).
    std::optional<QString> append(const std::vector<records::WaterTest>& tests);
    std::optional<QString> commit();

private:
    files::SafeFile file_;
};

// How many tests an export reads at a time.
inline constexpr int exportPageSize = 2000;

// Exports the tests of `name` (its stored bytes) whose key is at most
// `upToKey`, newest first as the history orders them (by their moment,
// records_history.h), read from `history` `pageSize` at a time (each page
// after the last test read), as a CsvFile at `path`: none when the file
// is written whole, else why not (no file written, or what was there left as
// it was). Another PC that stores or deletes tests meanwhile never makes a
// test stored throughout go missing or appear twice.
std::optional<QString> exportHistory(records::RecordsHistory& history, QByteArrayView name, std::int64_t upToKey,
                                     const QString& path, int pageSize = exportPageSize);

// A file name to suggest for a customer's export ("NAME history.csv"): the
// name with what cannot be in a file name (a slash, a NUL, a line break or
// other control character) as "_", without format characters (Unicode's
// category Cf: the right-to-left override and other direction marks,
// zero-width spaces and joiners, which make a name show as another), without
// leading dots or blanks, shortened to fit a file name's limit (255 bytes in
// UTF-8).
QString suggestedFileName(const QString& name, const QString& extension);

} // namespace history
