#include "core/records/records_copy.h"

#include "core/records/message_text.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace records {

namespace {

// The counts and the digest of the rows of both tables, in key order.
class Tally {
public:
    void add(const RecordsTable& table, const CopiedRow& row)
    {
        const bool tests = qstrcmp(table.name, testResultsTable) == 0;
        const bool pools = &table == &poolsRows();
        ++(tests ? tests_ : pools ? pools_ : names_);
        hash_.addData(QByteArrayView(tests ? "T" : pools ? "P" : "N", 1));
        addNumber(row.key);
        for (const CopiedValue& value : row.values) {
            hash_.addData(QByteArrayView(value ? "v" : "0", 1));
            if (value) {
                addNumber(value->size());
                hash_.addData(*value);
            }
        }
    }

    std::int64_t tests() const { return tests_; }
    std::int64_t names() const { return names_; }
    std::int64_t pools() const { return pools_; }
    QByteArray digest() const { return hash_.result(); }

private:
    void addNumber(std::int64_t number)
    {
        const std::int64_t big = qToBigEndian(number);
        hash_.addData(QByteArrayView(reinterpret_cast<const char*>(&big), sizeof big));
    }

    QCryptographicHash hash_{QCryptographicHash::Sha256};
    std::int64_t tests_ = 0;
    std::int64_t names_ = 0;
    std::int64_t pools_ = 0;
};

// Why a server cannot store `value`, or nothing when it can.
QString unstorable(const CopiedValue& value)
{
    if (!value)
        return {};
    if (value->contains('\0'))
        return QStringLiteral("holds the character NUL");
    if (!QByteArrayView(*value).isValidUtf8())
        return QStringLiteral("is not valid UTF-8");
    return {};
}

void listUnstorable(const RecordsTable& table, const CopiedRow& row, std::vector<UnstorableText>& list)
{
    for (std::size_t column = 0; column < row.values.size(); ++column) {
        const QString why = unstorable(row.values[column]);
        if (why.isEmpty())
            continue;
        QByteArray entry;
        if (qstrcmp(table.name, testResultsTable) == 0) {
            // Date and Name are the table's first two columns.
            entry = row.values[0].value_or(QByteArray()) + listSeparator + row.values[1].value_or(QByteArray());
        } else {
            // A name, or a pool profile's name (its first column).
            entry = row.values[0].value_or(QByteArray());
        }
        list.push_back({QLatin1String(table.name), row.key, QLatin1String(table.columns[column]), why, shownSafely(entry)});
    }
}

QString unstorableMessage(const Location& target, const std::vector<UnstorableText>& list)
{
    QString message = QStringLiteral("The %1 cannot store %2 of the texts to copy: it keeps only valid "
                                     "UTF-8 without the character NUL. Nothing was written. Correct them in the source "
                                     "and copy again:")
                          .arg(target.described())
                          .arg(list.size());
    for (const UnstorableText& text : list) {
        message += QStringLiteral("\n  \"%1\" key %2, column \"%3\" %4: %5")
                       .arg(text.table)
                       .arg(text.key)
                       .arg(text.column, text.why, text.entry);
    }
    return message;
}

Status failedAt(const QString& side, const Location& place, const Status& cause)
{
    QString message = QStringLiteral("%1 (%2): %3").arg(side, place.described(), cause.message());
    if (!cause.mayHaveBeenWritten())
        message += QStringLiteral(" Nothing was written.");
    Status failure = Status::failure(cause.cause(), cause.nativeCode(), message);
    if (cause.mayHaveBeenWritten())
        failure.markMayHaveBeenWritten();
    return failure;
}

// A server's COMMIT sent, and its answer lost: the copy is on the server,
// all of it, or none of it, and only the server can say which.
Status unknownCommit(const Location& target, const Tally& copied, const Status& cause)
{
    const QString tests = counted(copied.tests(), "test");
    const QString names = counted(copied.names(), "name");
    Status unknown = Status::failure(
        cause.cause(), cause.nativeCode(),
        QStringLiteral("The records may have been copied, or not: the connection to the %1 was lost after the "
                       "copy's COMMIT was sent, before the server answered. %2\nThe copy is all or nothing: "
                       "the server holds all %3 and %4, checked against the source, or none of them. To see which, "
                       "run\n    psql %5 -c 'SELECT (SELECT count(*) FROM \"Test Results\") AS tests, "
                       "(SELECT count(*) FROM \"Names\") AS names'\nIt shows %6 and %7: the copy is complete. It "
                       "shows 0 and 0, or says the tables do not exist: nothing was written, and the copy can be run "
                       "again.")
            .arg(target.described(), cause.message(), tests, names, shellWord(QStringLiteral("service=") + target.name()))
            .arg(copied.tests())
            .arg(copied.names()));
    return unknown.markMayHaveBeenWritten();
}

// Reads every row of `tables` from `end` in key order into `tally`;
// `onPage` sees each page as it comes (to write it elsewhere).
Status readAll(CopyEnd& end, const std::vector<const RecordsTable*>& tables, Tally& tally,
               const std::function<Status(const RecordsTable&, const std::vector<CopiedRow>&)>& onPage)
{
    for (const RecordsTable* table : tables) {
        std::optional<std::int64_t> after;
        std::vector<CopiedRow> rows;
        do {
            rows.clear();
            if (Status read = end.read(*table, after, rows); !read)
                return read;
            for (const CopiedRow& row : rows)
                tally.add(*table, row);
            if (!rows.empty()) {
                after = rows.back().key;
                if (Status used = onPage(*table, rows); !used)
                    return used;
            }
        } while (rows.size() == std::size_t(pageRows));
    }
    return {};
}

} // namespace

const std::vector<const RecordsTable*>& copiedTables()
{
    static const std::vector<const RecordsTable*> tables{&testResultsRows(), &namesRows(), &poolsRows()};
    return tables;
}

CopyReport copyRecords(const Location& source, const Location& target, const CopyEnds& ends)
{
    CopyReport report;
    auto from = ends.openSource(source);
    if (!from) {
        report.status = failedAt(QStringLiteral("Cannot read the source"), source, from.status());
        return report;
    }
    auto to = ends.openTarget(target);
    if (!to) {
        report.status = failedAt(QStringLiteral("Cannot copy into the target"), target, to.status());
        return report;
    }
    CopyEnd& reading = **from;
    CopyEnd& writing = **to;
    // What a test meant goes with it where the source keeps it; a target
    // that cannot keep it is brought up to date first.
    const Result<bool> sourceMeaning = reading.keepsMeaning();
    if (!sourceMeaning) {
        writing.abandon();
        report.status = failedAt(QStringLiteral("Cannot read the source"), source, sourceMeaning.status());
        return report;
    }
    const Result<bool> targetMeaning = writing.keepsMeaning();
    if (!targetMeaning || (*sourceMeaning && !*targetMeaning)) {
        writing.abandon();
        report.status = failedAt(
            QStringLiteral("Cannot copy into the target"), target,
            targetMeaning ? Status::failure(Cause::NotFound, {},
                                            QStringLiteral("Its records tables were made by an earlier version of "
                                                           "Clorvane: they cannot keep the moment and the regional "
                                                           "format of each test, which the source keeps. Bring them "
                                                           "up to date first, as their owner, with clorvane-newdb "
                                                           "--upgrade %1, then copy again.")
                                                .arg(shellWord(target.text())))
                          : targetMeaning.status());
        return report;
    }
    const std::vector<const RecordsTable*> tables{
        *sourceMeaning ? &testResultsWithMeaningRows() : &testResultsRows(), &namesRows(), &poolsRows()};
    const bool toServer = target.onServer();
    const auto reached = [&ends](CopyStage stage) {
        if (ends.onStage)
            ends.onStage(stage);
    };
    reached(CopyStage::Begun);

    // Source to target, page by page; once a text the server cannot store is
    // found, the rest is only read, to list them all.
    Tally sourceTally;
    bool writeFailed = false;
    Status copied = readAll(reading, tables, sourceTally, [&](const RecordsTable& table, const std::vector<CopiedRow>& rows) {
        if (toServer) {
            for (const CopiedRow& row : rows)
                listUnstorable(table, row, report.unstorable);
        }
        if (!report.unstorable.empty())
            return Status();
        Status written = writing.write(table, rows);
        writeFailed = !written;
        if (written)
            reached(CopyStage::PageWritten);
        return written;
    });
    if (!copied) {
        writing.abandon();
        report.status = failedAt(writeFailed ? QStringLiteral("Cannot copy into the target")
                                             : QStringLiteral("Cannot read the source"),
                                 writeFailed ? target : source, copied);
        return report;
    }
    if (!report.unstorable.empty()) {
        writing.abandon();
        report.status = Status::failure(Cause::Unstorable, {}, unstorableMessage(target, report.unstorable));
        return report;
    }
    if (Status finished = writing.finishWriting(); !finished) {
        writing.abandon();
        report.status = failedAt(QStringLiteral("Cannot copy into the target"), target, finished);
        return report;
    }

    // What the target now holds, read back in its own transaction, must be
    // what the source held, row for row and byte for byte.
    Tally targetTally;
    if (Status readBack = readAll(writing, tables, targetTally,
                                  [](const RecordsTable&, const std::vector<CopiedRow>&) { return Status(); });
        !readBack) {
        writing.abandon();
        report.status = failedAt(QStringLiteral("Cannot read back the target"), target, readBack);
        return report;
    }
    if (targetTally.tests() != sourceTally.tests() || targetTally.names() != sourceTally.names()
        || targetTally.pools() != sourceTally.pools() || targetTally.digest() != sourceTally.digest()) {
        writing.abandon();
        report.status = Status::failure(
            Cause::Failed, {},
            QStringLiteral("The copy in the %1 does not match the %2: %3 and %4 were read, %5 and %6 read back, "
                           "their digests %7. The copy was rolled back: nothing was written.")
                .arg(target.described(), source.described())
                .arg(counted(sourceTally.tests(), "test"), counted(sourceTally.names(), "name"))
                .arg(counted(targetTally.tests(), "test"), counted(targetTally.names(), "name"))
                .arg(targetTally.digest() == sourceTally.digest() ? QStringLiteral("equal")
                                                                   : QStringLiteral("differ")));
        return report;
    }
    reached(CopyStage::Checked);
    if (Status committed = writing.commit(); !committed) {
        writing.abandon();
        report.status = committed.mayHaveBeenWritten() && toServer
                            ? unknownCommit(target, sourceTally, committed)
                            : failedAt(QStringLiteral("Cannot copy into the target"), target, committed);
        return report;
    }
    reading.commit();  // the end of the read transaction: nothing was written there
    report.tests = sourceTally.tests();
    report.names = sourceTally.names();
    report.pools = sourceTally.pools();
    return report;
}

} // namespace records
