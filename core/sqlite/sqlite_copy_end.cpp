#include "core/sqlite/sqlite_copy_end.h"

#include "core/records/message_text.h"
#include "core/records/pool_profiles.h"
#include "core/sqlite/records_file.h"
#include "core/sqlite/records_guard.h"
#include "core/sqlite/sqlite_dialect.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace records {

namespace {

// Which file a path names, as the system tells files apart: its device and
// inode; none when nothing is there (a dangling link is something).
using FileIdentity = std::pair<dev_t, ino_t>;

std::optional<FileIdentity> identityOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

// A name beside `path` for the copy while it is written: PATH.copying-XXXXXX.
QString scratchName(const QString& path)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = path + QStringLiteral(".copying-");
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)]);
    return name;
}

// Gives `from` the name `to` only while nothing has that name; false with
// errno set otherwise (EEXIST: something is there).
bool renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // A file system without it: a second name, never made over an existing
    // one, then the first removed.
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    ::unlink(source.constData());
    return true;
}

// Makes a name just given in `path`'s folder last through a power cut.
void syncFolder(const QString& path)
{
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    ::fsync(folder);
    ::close(folder);
}

// A records file that a program stopped in the middle of a write (killed, a
// power cut) and that still holds the unfinished change, with the journal
// that undoes it beside it: the copy reads only, so it cannot undo it.
// SQLite's own words for it ("attempt to write a readonly database") would
// only mislead.
Status hotJournal(const QString& path, const Status& cause)
{
    const QString owner = QFileInfo(path).owner();
    const QString journal = path + QStringLiteral("-journal");
    const QString asOwner = owner.isEmpty() ? QStringLiteral("as the file's owner") : QStringLiteral("as %1").arg(owner);
    return Status::failure(
        cause.cause(), cause.nativeCode(),
        QStringLiteral("The file was left in the middle of a change: a program stopped while it wrote it (it was "
                       "killed, or the power failed), and the journal \"%1\" beside it holds what undoes that change. "
                       "The copy only reads, so it cannot undo it. To recover, with no program using the file: leave "
                       "the journal where it is (without it, the half-made change stays in the file and can damage "
                       "it); check that the journal belongs to the file's owner%2 too, with\n    ls -l %3 %4\n(a journal "
                       "of anyone else is not to be trusted: do not open the file then, as a journal is written into "
                       "the file when it is opened); then, %5, open the file once, which undoes the change and removes "
                       "the journal:\n    sqlite3 %3 'PRAGMA quick_check'\n(package sqlite3; it prints \"ok\"), or "
                       "start Clorvane %5 where it uses this file. Then copy again.")
            .arg(journal, owner.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(owner), shellWord(path),
                 shellWord(journal), asOwner));
}

class FileEnd : public CopyEnd {
public:
    static Result<std::unique_ptr<CopyEnd>> source(const QString& path, const records::OpenOptions& given)
    {
        sqlite::OpenOptions options{given};
        options.readOnly = true;
        options.ownTablesOnly = true;
        auto db = sqlite::Database::open(path, options);
        if (!db)
            return sourceFailure(path, db.status());
        std::unique_ptr<FileEnd> end(new FileEnd(std::move(*db)));
        end->path_ = path;
        // The first read takes the file's shared lock, held to the end: no
        // other program's write lands in between. The first read is the
        // look at its tables, so they are the ones the copy reads.
        if (Status begun = end->run("BEGIN"); !begun)
            return begun;
        if (Status tables = checkRecordsTables(end->db_, path); !tables)
            return tables;
        // A file made before pool profiles were kept has none to copy.
        end->hasPools_ = false;
        if (Status looked = end->db_.query("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND lower(name) = lower(?1)",
                                           {QByteArray(poolsTable)},
                                           [&end](const sqlite::Row&) { end->hasPools_ = true; });
            !looked)
            return sourceFailure(path, looked);
        return std::unique_ptr<CopyEnd>(std::move(end));
    }

    static Result<std::unique_ptr<CopyEnd>> target(const QString& path, const records::OpenOptions& options)
    {
        if (identityOf(path))
            return Status::failure(Cause::AlreadyExists, {},
                                   QStringLiteral("It exists already: a copy goes only into a new records file."));
        const QString scratch = scratchName(path);
        if (Status made = createRecordsFile(scratch); !made)
            return made;
        const std::optional<FileIdentity> made = identityOf(scratch);
        auto db = sqlite::Database::open(scratch, sqlite::OpenOptions{options});
        if (!db || !made || identityOf(scratch) != made) {
            if (made && identityOf(scratch) == made)
                QFile::remove(scratch);
            return db ? Status::failure(Cause::AlreadyExists, {},
                                        QStringLiteral("Another program moved or replaced \"%1\" as it was made for the "
                                                       "copy.")
                                            .arg(scratch))
                      : db.status();
        }
        std::unique_ptr<FileEnd> end(new FileEnd(std::move(*db)));
        end->path_ = path;
        end->scratch_ = scratch;
        end->made_ = *made;
        // Room for the whole copy in memory until it commits: pages spilled
        // before would each wait for the journal to reach the disk.
        end->run("PRAGMA cache_size = -262144");
        if (Status begun = end->run("BEGIN IMMEDIATE"); !begun) {
            end->abandon();
            return begun;
        }
        return std::unique_ptr<CopyEnd>(std::move(end));
    }

    ~FileEnd() override { abandon(); }

    Status read(const RecordsTable& table, std::optional<std::int64_t> after, std::vector<CopiedRow>& rows) override
    {
        if (&table == &poolsRows() && !hasPools_)
            return {};
        sqlite::Parameters parameters{std::int64_t(pageRows)};
        if (after)
            parameters.emplace_back(*after);
        const std::size_t width = table.columns.size();
        const Status read = db_.query(pageQuery(sqliteDialect(), table, after.has_value()), parameters,
                                      [&rows, width](const sqlite::Row& row) { rows.push_back(copiedRow(row, width)); });
        return scratch_.isEmpty() ? sourceFailure(path_, read) : read;
    }

    Status write(const RecordsTable& table, const std::vector<CopiedRow>& rows) override
    {
        std::vector<sqlite::Parameters> each;
        each.reserve(rows.size());
        for (const CopiedRow& row : rows) {
            sqlite::Parameters& parameters = each.emplace_back();
            parameters.reserve(row.values.size() + 1);
            parameters.emplace_back(row.key);
            for (const CopiedValue& value : row.values)
                parameters.push_back(value ? sqlite::Parameter(*value) : sqlite::Parameter(nullptr));
        }
        return db_.runEach(insertRowStatement(sqliteDialect(), table), each);
    }

    Result<bool> keepsMeaning() override
    {
        const Result<bool> there = hasMeaningColumns(db_);
        if (!there && scratch_.isEmpty())
            return sourceFailure(path_, there.status());
        return there;
    }

    Status commit() override
    {
        if (Status committed = run("COMMIT"); !committed)
            return committed;
        open_ = false;
        db_.close();
        return scratch_.isEmpty() ? Status() : putInPlace();
    }

    void abandon() override
    {
        if (open_) {
            open_ = false;
            run("ROLLBACK");
            db_.close();
        }
        removeScratch();
    }

private:
    explicit FileEnd(sqlite::Database db) : db_(std::move(db)) {}

    static Status sourceFailure(const QString& path, const Status& status)
    {
        return sqlite::leftMidChange(status) ? hotJournal(path, status) : status;
    }

    Status run(const char* sql)
    {
        return db_.query(sql, {}, [](const sqlite::Row&) {});
    }

    // The committed copy, given the target's name: only while its own name
    // still names the file written, and never over a file that appeared at
    // the target meanwhile. Whatever another program put there is left.
    Status putInPlace()
    {
        if (identityOf(scratch_) != made_) {
            const QString moved = std::exchange(scratch_, QString());
            return Status::failure(Cause::AlreadyExists, {},
                                   QStringLiteral("Another program moved or replaced the copy \"%1\" before it could be "
                                                  "put in place: what has that name now was left as it is, and \"%2\" "
                                                  "was not made.")
                                       .arg(moved, path_));
        }
        if (!renameNoReplace(scratch_, path_)) {
            const int error = errno;
            removeScratch();
            if (error == EEXIST)
                return Status::failure(Cause::AlreadyExists, {},
                                       QStringLiteral("A file \"%1\" appeared while the copy ran: it was left as it is, "
                                                      "and the copy was removed.")
                                           .arg(path_));
            return Status::failure(Cause::NotFound, {},
                                   QStringLiteral("The copy could not be given the name \"%1\" (%2), and was removed.")
                                       .arg(path_, QString::fromLocal8Bit(std::strerror(error))));
        }
        scratch_.clear();
        syncFolder(path_);
        if (identityOf(path_) != made_) {
            Status replaced = Status::failure(Cause::AlreadyExists, {},
                                              QStringLiteral("Another program replaced \"%1\" as the copy was given "
                                                             "that name: what is there now was left as it is; look at "
                                                             "it before you use it.")
                                                  .arg(path_));
            return replaced.markMayHaveBeenWritten();
        }
        return {};
    }

    // Removes the copy's own file, while its name still names the file
    // written: a file another program put there is never removed.
    void removeScratch()
    {
        if (!scratch_.isEmpty() && identityOf(scratch_) == made_)
            QFile::remove(scratch_);
        scratch_.clear();
    }

    sqlite::Database db_;
    bool open_ = true;
    bool hasPools_ = true;  // the file has the table of pool profiles
    QString path_;     // the file read, or the target's name
    QString scratch_;  // the file this copy writes, until it is put in place or removed
    FileIdentity made_{};
};

} // namespace

Result<std::unique_ptr<CopyEnd>> openFileSource(const QString& path, const records::OpenOptions& options)
{
    return FileEnd::source(path, options);
}

Result<std::unique_ptr<CopyEnd>> openFileTarget(const QString& path, const records::OpenOptions& options)
{
    return FileEnd::target(path, options);
}

} // namespace records
