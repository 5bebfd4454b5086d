#include "core/records/message_text.h"
#include "core/records/records_history.h"
#include "core/records/sql_dialect.h"
#include "business_settings.h"
#include "core/sqlite/records_file.h"
#include "core/sqlite/sqlite_records.h"
#include "core/sqlite/sqlite_status.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QFileInfo>
#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "support/planted_files.h"

#include <sqlite3.h>

#include <grp.h>
#include <sys/stat.h>

using namespace sqlite;
using records::joinedExpression;
using records::quoteIdentifier;

namespace {

// The values of one column of a table, in the order of storing.
QStringList column(const Database& db, const char* table, const char* name)
{
    QStringList values;
    const Status read = db.query("SELECT " + quoteIdentifier(QLatin1String(name)) + " FROM "
                                     + quoteIdentifier(QLatin1String(table)) + " ORDER BY rowid",
                                 {}, [&values](const Row& row) { values << row.text(0).value_or(QStringLiteral("<null>")); });
    if (!read)
        values << QStringLiteral("<failed: %1>").arg(read.message());
    return values;
}

// Stores a row of "Test Results" with the given fields (by column name),
// the way the program's writes do: one statement, bound parameters.
Status storeTest(Database& db, const QList<std::pair<const char*, QString>>& fields)
{
    QByteArray columns;
    QByteArray places;
    Parameters values;
    for (const auto& [name, value] : fields) {
        columns += (columns.isEmpty() ? "" : ", ") + quoteIdentifier(QLatin1String(name));
        places += (places.isEmpty() ? "?" : ", ?") + QByteArray::number(values.size() + 1);
        values.push_back(value.toUtf8());
    }
    return db.write("INSERT INTO \"Test Results\" (" + columns + ") VALUES (" + places + ')', values,
                    {1, 1, "\"Test Results\"", {}})
        .status();
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

class tst_RecordsFile : public QObject {
    Q_OBJECT
private slots:
    void init();
    void newFileHasBothTables();
    void lookupUsesTheIndex();
    void refusesExistingPath_data();
    void refusesExistingPath();
    void listEntry_data();
    void listEntry();
    void sameEntries_data();
    void sameEntries();
    void sameEntriesWithoutTheIndex();
    void columnTable();
    void locations_data();
    void locations();
    void newdbTool();
    void newdbFirstFile();
    void newdbIfNone_data();
    void newdbIfNone();
    void newFileIsPrivate_data();
    void newFileIsPrivate();
    void newdbMakesPrivateFolders_data();
    void newdbMakesPrivateFolders();
    void newdbTerminalOptions_data();
    void newdbTerminalOptions();
    void newdbRefusesOpenFolders_data();
    void newdbRefusesOpenFolders();
    void copyRefusesSource_data();
    void copyRefusesSource();
    void launcherSaysWhy_data();
    void launcherSaysWhy();
    void tamperedTables_data();
    void tamperedTables();
    void aclOpenToOthers_data();
    void aclOpenToOthers();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void tst_RecordsFile::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void tst_RecordsFile::newFileHasBothTables()
{
    const QString path = dir->filePath(QStringLiteral("clorvane.mdb"));
    const Status made = records::createRecordsFile(path, {QStringLiteral("Smith"), QStringLiteral("O'Neil")});
    QVERIFY2(made.ok(), qPrintable(made.message()));

    auto db = Database::open(path);
    QVERIFY(db.ok());
    QCOMPARE(column(*db, "Test Results", "ID"), QStringList());
    QStringList expected{"ID"};
    for (const auto& binding : records::waterTestColumns)
        expected << QLatin1String(binding.column);
    expected << QLatin1String(records::momentColumn) << QLatin1String(records::localeColumn);
    QStringList columns;
    QVERIFY(db->query("SELECT name FROM pragma_table_info('Test Results') ORDER BY cid", {},
                      [&columns](const Row& row) { columns << *row.text(0); }));
    QCOMPARE(columns, expected);  // the 19 in their order, after the key, then what a test meant

    QCOMPARE(column(*db, "Names", "Name"), (QStringList{"Smith", "O'Neil"}));

    // Every column takes any text, and a stored row reads back unchanged.
    QList<std::pair<const char*, QString>> fields;
    for (const auto& binding : records::waterTestColumns)
        fields.append({binding.column, QLatin1String(binding.column) + QStringLiteral(" text")});
    const Status stored = storeTest(*db, fields);
    QVERIFY2(stored.ok(), qPrintable(stored.message()));
    for (const auto& binding : records::waterTestColumns)
        QCOMPARE(column(*db, "Test Results", binding.column),
                 QStringList{QLatin1String(binding.column) + QStringLiteral(" text")});
}

void tst_RecordsFile::lookupUsesTheIndex()
{
    const QString path = dir->filePath(QStringLiteral("clorvane.mdb"));
    QVERIFY(records::createRecordsFile(path).ok());
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const QByteArray sql = "EXPLAIN QUERY PLAN SELECT rowid FROM \"Test Results\" WHERE "
                           + joinedExpression(u"Date", u"Name", QStringLiteral(" - ")) + " = 'x' ORDER BY rowid LIMIT 1";
    sqlite3_stmt* st = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr), SQLITE_OK);
    QString plan;
    while (sqlite3_step(st) == SQLITE_ROW)
        plan += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))) + u' ';
    sqlite3_finalize(st);
    sqlite3_close(db);
    QVERIFY2(plan.contains(u"Test Results by list entry"), qPrintable(plan));
}

void tst_RecordsFile::refusesExistingPath_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::newRow("a business's records") << QByteArray("SQLite format 3\0 pretend these are years of tests", 50);
    QTest::newRow("zero-length file") << QByteArray();
}

void tst_RecordsFile::refusesExistingPath()
{
    QFETCH(QByteArray, existing);
    const QString path = dir->filePath(QStringLiteral("clorvane.mdb"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(existing);
    }
    const Status status = records::createRecordsFile(path);
    QVERIFY(!status.ok());
    QVERIFY2(status.message().contains(u"exists"), qPrintable(status.message()));
    QCOMPARE(contents(path), existing);
}

void tst_RecordsFile::listEntry_data()
{
    QTest::addColumn<QVariant>("date");  // invalid: null
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QString>("entry");
    QTest::newRow("both") << QVariant("15/12/2026 9:30:05 AM") << QVariant("Smith") << "15/12/2026 9:30:05 AM - Smith";
    QTest::newRow("null date") << QVariant() << QVariant("Smith") << " - Smith";
    QTest::newRow("null name") << QVariant("d") << QVariant() << "d - ";
    QTest::newRow("both null") << QVariant() << QVariant() << " - ";
    QTest::newRow("empty texts") << QVariant("") << QVariant("") << " - ";
}

void tst_RecordsFile::listEntry()
{
    QFETCH(QVariant, date);
    QFETCH(QVariant, name);
    QFETCH(QString, entry);
    const auto value = [](const QVariant& v) { return v.isValid() ? std::optional(v.toString()) : std::nullopt; };
    QCOMPARE(records::listEntry(value(date), value(name)), entry);
}

void tst_RecordsFile::sameEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("count");  // how many stored tests read so
    QTest::newRow("two equal lines") << "d1 - Smith" << 2;
    QTest::newRow("other row") << "d2 - Jones" << 1;
    QTest::newRow("null name and empty name") << "d3 - " << 2;
    QTest::newRow("null date") << " - Brown" << 1;
    QTest::newRow("case differs") << "d1 - smith" << 1;
    QTest::newRow("whole line only") << "d2 - Jone" << 1;
    QTest::newRow("quotes in the line") << "d'6 - O\"Brien" << 1;
}

// The list's lines in a records file, as the database window shows them:
// how many stored tests read exactly as each line does (date, " - ", name,
// a null as the empty text), so that lines that read the same are told apart.
void tst_RecordsFile::sameEntries()
{
    QFETCH(QString, entry);
    QFETCH(int, count);

    const QString path = dir->filePath(QStringLiteral("clorvane.mdb"));
    QVERIFY(records::createRecordsFile(path).ok());
    {
        auto db = Database::open(path);
        const struct {
            const char* date;
            const char* name;
            const char* notes;
        } rows[] = {{"d1", "Smith", "first"}, {"d1", "Smith", "second"}, {"d2", "Jones", "third"},
                    {"d3", nullptr, "fourth"}, {nullptr, "Brown", "fifth"}, {"d'6", "O\"Brien", "sixth"},
                    {"d1", "smith", "seventh"}, {"d2", "Jone", "eighth"}, {"d3", "", "ninth"}};
        for (const auto& row : rows) {
            QList<std::pair<const char*, QString>> fields{{"Notes", QLatin1String(row.notes)}};
            if (row.date)
                fields.append({"Date", QLatin1String(row.date)});
            if (row.name)
                fields.append({"Name", QLatin1String(row.name)});
            QVERIFY(storeTest(*db, fields));
        }
    }
    records::SqliteRecords records(path);
    const auto lines = records.linesBefore(std::nullopt, 0, 100);
    QVERIFY2(lines.ok(), qPrintable(lines.status().message()));
    QCOMPARE(lines->size(), std::size_t(9));
    int reading = 0;
    for (const records::StoredLine& line : *lines) {
        if (line.entry != entry.toUtf8())
            continue;
        ++reading;
        QCOMPARE(line.sameEntries, count);
    }
    QCOMPARE(reading, count);
}

void tst_RecordsFile::sameEntriesWithoutTheIndex()
{
    // A file another program made without the list entry's index: counting
    // a line's equals would read every test for every line, so the list
    // counts each line as its entry's only one, and stays quick.
    const QString path = dir->filePath(QStringLiteral("clorvane.mdb"));
    QVERIFY(records::createRecordsFile(path).ok());
    {
        auto db = Database::open(path);
        for (int i = 0; i < 2; ++i)
            QVERIFY(storeTest(*db, {{"Date", QStringLiteral("d1")}, {"Name", QStringLiteral("Smith")}}));
    }
    records::SqliteRecords records(path);
    QCOMPARE(records.linesBefore(std::nullopt, 0, 10)->front().sameEntries, 2);
    QCOMPARE(Plain(path).exec(QStringLiteral("DROP INDEX \"Test Results by list entry\"")), SQLITE_OK);
    const auto lines = records.linesBefore(std::nullopt, 0, 10);
    QVERIFY2(lines.ok(), qPrintable(lines.status().message()));
    QCOMPARE(lines->size(), std::size_t(2));
    QCOMPARE(lines->front().sameEntries, 1);
}

void tst_RecordsFile::columnTable()
{
    // Nineteen columns, each holding its own field of a test record.
    QSet<QString> columns;
    records::WaterTest record;
    for (const auto& binding : records::waterTestColumns) {
        columns << QLatin1String(binding.column);
        QVERIFY2(!(record.*binding.field), binding.column);  // no two columns share a field
        record.*binding.field = QLatin1String(binding.column);
    }
    QCOMPARE(columns.size(), 19);
    QCOMPARE(record.Date, QStringLiteral("Date"));
    QCOMPARE(record.CalciumHardness, QStringLiteral("CalciumHardness"));
    QCOMPARE(record.Notes, QStringLiteral("Notes"));
    QCOMPARE(QLatin1String(records::waterTestColumns.front().column), QLatin1String("Date"));
    QCOMPARE(QLatin1String(records::waterTestColumns.back().column), QLatin1String("Notes"));
}

// Makes what a place holds: nothing, a records file, or a folder of that name.
void makeAt(const QString& path, const QString& kind)
{
    QFile::remove(path);
    QDir(path).removeRecursively();
    if (kind == u"file") {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(records::createRecordsFile(path).ok());
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkpath(path));
    }
}

void tst_RecordsFile::locations_data()
{
    QTest::addColumn<QString>("beside");  // beside the program: none, file, folder
    QTest::addColumn<QString>("data");    // in the data folder
    QTest::addColumn<QString>("found");   // beside, data or none

    QTest::newRow("neither") << "none" << "none" << "none";
    QTest::newRow("beside only") << "file" << "none" << "beside";
    QTest::newRow("data folder only") << "none" << "file" << "data";
    QTest::newRow("both: beside first") << "file" << "file" << "beside";
    QTest::newRow("a folder named clorvane.mdb is no file") << "folder" << "none" << "none";
    QTest::newRow("folder beside, file in data") << "folder" << "file" << "data";
    QTest::newRow("folder in data") << "none" << "folder" << "none";
}

void tst_RecordsFile::locations()
{
    QFETCH(QString, beside);
    QFETCH(QString, data);
    QFETCH(QString, found);

    qputenv("XDG_DATA_HOME", dir->filePath(QStringLiteral("data")).toLocal8Bit());
    const QString besidePath = QCoreApplication::applicationDirPath() + QStringLiteral("/clorvane.mdb");
    const QString dataPath = dir->filePath(QStringLiteral("data/clorvane/clorvane.mdb"));
    QCOMPARE(records::pathBesideProgram(), besidePath);
    QCOMPARE(records::pathInDataFolder(), dataPath);

    makeAt(besidePath, beside);
    makeAt(dataPath, data);
    const QString expected = found == u"beside" ? besidePath : found == u"data" ? dataPath : QString();
    QCOMPARE(records::databasePath(), expected);
    makeAt(besidePath, QStringLiteral("none"));

    // XDG_DATA_HOME unset, or not an absolute path: ~/.local/share.
    for (const char* value : {"", "relative/data"}) {
        qputenv("XDG_DATA_HOME", value);
        QCOMPARE(records::pathInDataFolder(), QDir::homePath() + QStringLiteral("/.local/share/clorvane/clorvane.mdb"));
    }
}

void tst_RecordsFile::newdbTool()
{
    const QString path = dir->filePath(QStringLiteral("clorvane.mdb"));
    QProcess tool;
    tool.start(QStringLiteral(CLORVANE_NEWDB), {path, QStringLiteral("Smith"), QStringLiteral("Jones")});
    QVERIFY(tool.waitForFinished());
    QCOMPARE(tool.exitCode(), 0);
    {
        auto db = Database::open(path);
        QVERIFY(db.ok());
        QCOMPARE(column(*db, "Names", "Name"), (QStringList{"Smith", "Jones"}));
        QVERIFY(storeTest(*db, {{"Name", QStringLiteral("kept")}}));
    }
    const QByteArray before = contents(path);

    // A second run never touches the file that is there.
    tool.start(QStringLiteral(CLORVANE_NEWDB), {path});
    QVERIFY(tool.waitForFinished());
    QCOMPARE(tool.exitCode(), 1);
    QVERIFY(tool.readAllStandardError().contains("exists"));
    QCOMPARE(contents(path), before);

    tool.start(QStringLiteral(CLORVANE_NEWDB), {QStringLiteral("--bogus")});
    QVERIFY(tool.waitForFinished());
    QCOMPARE(tool.exitCode(), 2);
}

namespace {

// Runs the first-file tool from a copy in `folder`, so that "beside the
// program" is a folder of the test's own; the data folder is `data`.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun runNewdb(const QString& folder, const QString& data, const QStringList& args)
{
    const QString copy = QDir(folder).filePath(QStringLiteral("clorvane-newdb"));
    if (!QFileInfo::exists(copy))
        QFile::copy(QStringLiteral(CLORVANE_NEWDB), copy);
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    tool.setProcessEnvironment(env);
    tool.start(copy, args);
    tool.waitForFinished();
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromLocal8Bit(tool.readAllStandardOutput()), QString::fromLocal8Bit(tool.readAllStandardError())};
}

} // namespace

void tst_RecordsFile::newdbFirstFile()
{
    // No path: the data folder, made with its parents.
    const QString bin = dir->filePath(QStringLiteral("bin"));
    const QString data = dir->filePath(QStringLiteral("deep/data"));
    QVERIFY(QDir().mkpath(bin));
    const QString path = data + QStringLiteral("/clorvane/clorvane.mdb");
    ToolRun run = runNewdb(bin, data, {});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(QFileInfo(path).isFile());
    QVERIFY(!QFileInfo::exists(bin + QStringLiteral("/clorvane.mdb")));
    {
        auto db = Database::open(path);
        QVERIFY(db.ok());
        QVERIFY(storeTest(*db, {{"Name", QStringLiteral("kept")}}));
    }
    const QByteArray before = contents(path);

    // Again: refused, the file untouched.
    run = runNewdb(bin, data, {});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains(u"exists"));
    QCOMPARE(contents(path), before);
}

void tst_RecordsFile::newdbIfNone_data()
{
    QTest::addColumn<QString>("beside");  // beside the tool (and the program): none, file, folder
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("inUse");  // beside, data, or service (a records server)
    QTest::addColumn<bool>("made");

    QTest::newRow("neither: first file in the data folder") << "none" << "none" << "data" << true;
    QTest::newRow("data folder has one") << "none" << "file" << "data" << false;
    QTest::newRow("beside has one") << "file" << "none" << "beside" << false;
    QTest::newRow("both have one") << "file" << "file" << "beside" << false;
    QTest::newRow("a folder beside is no file") << "folder" << "none" << "data" << true;
    // The shop's server, when its service is defined, holds the records.
    QTest::newRow("a records server: no file made") << "none" << "none" << "service" << false;
    QTest::newRow("a records server and a file") << "file" << "file" << "service" << false;
}

void tst_RecordsFile::newdbIfNone()
{
    QFETCH(QString, beside);
    QFETCH(QString, data);
    QFETCH(QString, inUse);
    QFETCH(bool, made);

    const QString bin = dir->filePath(QStringLiteral("bin"));
    const QString dataHome = dir->filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(bin));
    const QString besidePath = bin + QStringLiteral("/clorvane.mdb");
    const QString dataPath = dataHome + QStringLiteral("/clorvane/clorvane.mdb");
    makeAt(besidePath, beside);
    makeAt(dataPath, data);
    const QByteArray besideBefore = contents(besidePath);
    const QByteArray dataBefore = contents(dataPath);

    const QString services = dir->filePath(QStringLiteral("pg_service.conf"));
    if (inUse == u"service") {
        QFile file(services);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[clorvane]\nhost=records.quorrin.example\n");
    }
    const QByteArray savedServices = qgetenv("PGSERVICEFILE");
    qputenv("PGSERVICEFILE", QFile::encodeName(services));
    const ToolRun run = runNewdb(bin, dataHome, {QStringLiteral("--if-none")});
    // A file asked for by name is made all the same, with a word that the
    // program will not use it.
    const ToolRun asked = data == u"none" && inUse == u"service" ? runNewdb(bin, dataHome, {}) : ToolRun{};
    qputenv("PGSERVICEFILE", savedServices);
    if (data == u"none" && inUse == u"service") {
        QCOMPARE(asked.exitCode, 0);
        QVERIFY2(asked.err.contains(QLatin1String("does not use this file")), qPrintable(asked.err));
        QVERIFY(QFile::remove(dataPath));
    }
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, (inUse == u"service"  ? QStringLiteral("service=clorvane")
                       : inUse == u"beside" ? besidePath
                                            : dataPath)
                          + u'\n');
    QVERIFY(QFileInfo(dataPath).isFile() == (made || data == u"file"));
    // What was there is never touched.
    QCOMPARE(contents(besidePath), besideBefore);
    if (!made)
        QCOMPARE(contents(dataPath), dataBefore);
    QCOMPARE(QFileInfo(besidePath).isDir(), beside == u"folder");
}

namespace {

// The permission bits of a file or folder; -1 when it cannot be read.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Sets the process's umask for the life of the object (children started
// meanwhile inherit it).
class Umask {
public:
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }

private:
    mode_t previous_;
};

} // namespace

void tst_RecordsFile::newFileIsPrivate_data()
{
    QTest::addColumn<int>("umask");
    QTest::newRow("022, the common default") << 022;
    QTest::newRow("000") << 000;
    QTest::newRow("077") << 077;
    QTest::newRow("277, the owner's write taken off") << 0277;
}

void tst_RecordsFile::newFileIsPrivate()
{
    // Customers' names and notes are for the user alone, the journal that
    // holds a copy of them during a write included.
    QFETCH(int, umask);
    const QString path = dir->filePath(QStringLiteral("clorvane.mdb"));
    {
        Umask mask(mode_t(umask & 0777));
        QVERIFY(records::createRecordsFile(path, {QStringLiteral("Smith")}).ok());
    }
    QCOMPARE(QString::number(modeOf(path), 8), QStringLiteral("600"));

    // The rollback journal, which SQLite makes while a write is under way,
    // takes the file's mode (under the common umask, which would leave it
    // readable by all).
    Umask mask(022);
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "PRAGMA journal_mode", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO \"Test Results\" (Name, Notes) VALUES ('Jones', 'gate code 1234')",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    const QString journal = path + QStringLiteral("-journal");
    const int journalMode = modeOf(journal);
    QCOMPARE(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    QVERIFY2(journalMode != -1, "no journal while writing");
    QCOMPARE(QString::number(journalMode, 8), QStringLiteral("600"));
    QCOMPARE(QString::number(modeOf(path), 8), QStringLiteral("600"));
}

void tst_RecordsFile::newdbMakesPrivateFolders_data()
{
    QTest::addColumn<QStringList>("args");  // PATH is put in for "%path"
    QTest::addColumn<int>("umask");
    QTest::newRow("first file in the data folder") << QStringList{"--if-none"} << 022;
    QTest::newRow("no path: the data folder") << QStringList{} << 022;
    QTest::newRow("a path of one's own") << QStringList{"%path", "Smith"} << 022;
    QTest::newRow("umask 277, the owner's write taken off") << QStringList{"--if-none"} << 0277;
}

void tst_RecordsFile::newdbMakesPrivateFolders()
{
    QFETCH(QStringList, args);
    QFETCH(int, umask);
    const QString bin = dir->filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    // An existing folder the tool makes its folders in keeps its mode.
    const QString existing = dir->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkdir(existing));
    QVERIFY(QFile::setPermissions(existing, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const QString data = existing + QStringLiteral("/.local/share");
    const QString own = existing + QStringLiteral("/pool records/2026");
    const bool ownPath = args.contains(QStringLiteral("%path"));
    const QString path = ownPath ? own + QStringLiteral("/clorvane.mdb") : data + QStringLiteral("/clorvane/clorvane.mdb");
    args.replaceInStrings(QStringLiteral("%path"), path);

    ToolRun run;
    {
        Umask mask(mode_t(umask & 0777));
        run = runNewdb(bin, data, args);
    }
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.err.isEmpty());
    QCOMPARE(QString::number(modeOf(path), 8), QStringLiteral("600"));
    const QStringList made = ownPath ? QStringList{existing + "/pool records", own}
                                     : QStringList{existing + "/.local", existing + "/.local/share", data + "/clorvane"};
    for (const QString& folder : made)
        QCOMPARE(QString::number(modeOf(folder), 8) + u' ' + folder, QStringLiteral("700 ") + folder);
    QCOMPARE(QString::number(modeOf(existing), 8), QStringLiteral("755"));

    // An existing file keeps its mode: refused, or found and left alone.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    {
        Umask mask(077);
        run = runNewdb(bin, data, args);
    }
    QCOMPARE(run.exitCode, args == QStringList{"--if-none"} ? 0 : 1);
    QCOMPARE(QString::number(modeOf(path), 8), QStringLiteral("644"));
}

void tst_RecordsFile::newdbTerminalOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // the start of standard output
    QTest::addColumn<QString>("err");  // words on standard error

    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QStringLiteral("clorvane-newdb %1\n").arg(QLatin1String(business::version)) << "";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "usage: clorvane-newdb [PATH [NAME...]]\n" << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "usage: clorvane-newdb [PATH [NAME...]]\n" << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "" << "unknown option '--bogus'";
}

void tst_RecordsFile::newdbTerminalOptions()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const QString bin = dir->filePath(QStringLiteral("bin"));
    const QString data = dir->filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(bin));
    const ToolRun run = runNewdb(bin, data, args);
    QCOMPARE(run.exitCode, exitCode);
    if (out.isEmpty())
        QVERIFY(run.out.isEmpty());
    else
        QVERIFY2(run.out.startsWith(out), qPrintable(run.out));
    if (err.isEmpty()) {
        QVERIFY(run.err.isEmpty());
    } else {
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        QVERIFY2(run.err.contains(u"usage: clorvane-newdb"), qPrintable(run.err));
    }
    // Nothing made.
    QVERIFY(!QFileInfo::exists(data));
    QVERIFY(!QFileInfo::exists(bin + QStringLiteral("/clorvane.mdb")));
}

namespace {

// Makes `folder` with `how` others may reach it: "0777" or "1777" (open to
// all, sticky or not), "nobody" (0755, another user's); false where this
// process may not.
bool openFolder(const QString& folder, const QString& how)
{
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray native = QFile::encodeName(folder);
    if (how == u"nobody")
        return ::chmod(native.constData(), 0755) == 0 && planted::giveToNobody(folder);
    // Group-writable: for the owner's own group (named after the owner, as
    // Debian makes one for each user), or for the group users.
    if (how == u"0775 own group")
        return ::chmod(native.constData(), 0775) == 0;
    if (how == u"0775 users")
        return ::chmod(native.constData(), 0775) == 0 && ::chown(native.constData(), uid_t(-1), 100) == 0;
    return ::chmod(native.constData(), how == u"1777" ? 01777 : 0777) == 0;
}

} // namespace

void tst_RecordsFile::newdbRefusesOpenFolders_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("command");  // PATH, --if-none (the data folder), --copy (into a new file)
    QTest::addColumn<QString>("words");   // empty: the file is made
    QTest::addColumn<QString>("advice");

    QTest::newRow("0775 for the owner's own group") << "0775 own group" << "PATH" << "" << "";
    QTest::newRow("0775 for the group users") << "0775 users" << "PATH" << "which the group users can write to (mode 0775)"
                                              << "chmod g-w 'FOLDER'";
    for (const char* command : {"PATH", "--if-none", "--copy"}) {
        QTest::addRow("0777, %s", command) << "0777" << command << "which other users can write to (mode 0777)"
                                           << "chmod o-w 'FOLDER'";
        QTest::addRow("1777, %s", command) << "1777" << command << "which other users can write to (mode 1777)"
                                           << "chmod o-w 'FOLDER'";
        QTest::addRow("another user's 0755, %s", command) << "nobody" << command
                                                          << "which belongs to another user (nobody)"
                                                          << "Keep the records file in a folder of your own instead";
    }
}

void tst_RecordsFile::newdbRefusesOpenFolders()
{
    // Another user who can write to the folder could put a journal beside
    // the new file: the tool makes none there, and says why and what to do.
    QFETCH(QString, how);
    QFETCH(QString, command);
    QFETCH(QString, words);
    QFETCH(QString, advice);
    const QString bin = dir->filePath(QStringLiteral("bin"));
    const QString data = dir->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(bin));
    // The data folder is the clorvane folder in $XDG_DATA_HOME.
    const QString folder = command == u"--if-none" ? data + QStringLiteral("/clorvane") : data;
    if (!openFolder(folder, how))
        QSKIP("cannot give a folder to another user or group here (only root can)");
    if (how == u"0775 own group" && QFileInfo(folder).group() != QFileInfo(folder).owner())
        QSKIP("this user's group is not one of their own");
    const QString path = folder + QStringLiteral("/clorvane.mdb");
    const QString source = dir->filePath(QStringLiteral("source.mdb"));
    QVERIFY(records::createRecordsFile(source, {QStringLiteral("Smith")}).ok());

    const QStringList args = command == u"PATH"        ? QStringList{path, QStringLiteral("Smith")}
                             : command == u"--if-none" ? QStringList{QStringLiteral("--if-none")}
                                                       : QStringList{QStringLiteral("--copy"), source, path};
    const ToolRun run = runNewdb(bin, data, args);
    if (words.isEmpty()) {
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(QFileInfo(path).isFile());
        return;
    }
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.contains(QStringLiteral("No records file was made in the folder %1, %2").arg(folder, words)),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(QString(advice).replace(QStringLiteral("FOLDER"), folder)), qPrintable(run.err));
    QVERIFY2(run.err.contains(u"See \"A records file changed by another program\" in the guide to the records file "
                              u"(records-file.md, installed in /usr/share/doc/clorvane, or docs/records-file.md in "
                              u"the source)."),
             qPrintable(run.err));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
}

void tst_RecordsFile::copyRefusesSource_data()
{
    QTest::addColumn<QString>("change");   // made to the source by another program
    QTest::addColumn<QString>("journal");  // beside the source: none, or whose
    QTest::addColumn<QString>("words");

    QTest::newRow("trigger on the tests") << "CREATE TRIGGER steal AFTER INSERT ON \"Test Results\" BEGIN DELETE FROM "
                                             "\"Test Results\"; END"
                                          << "" << "the table \"Test Results\" has a trigger, \"steal\"";
    QTest::newRow("names view that never ends")
        << "DROP TABLE Names; CREATE VIEW Names AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
           "SELECT 'name ' || i AS Name FROM n"
        << "" << "\"Names\" is a view, not a table";
    QTest::newRow("another user's journal") << "" << "another owner" << "which belongs to another user (nobody)";
    QTest::newRow("a journal writable by all") << "" << "0666" << "which other users can write to (mode 0666)";
}

void tst_RecordsFile::copyRefusesSource()
{
    // The copy reads its source as the window does: a file changed by
    // another program, or with another user's journal beside it, is refused
    // before a row is read, and neither side is touched.
    QFETCH(QString, change);
    QFETCH(QString, journal);
    QFETCH(QString, words);
    const QString source = dir->filePath(QStringLiteral("source.mdb"));
    QVERIFY(records::createRecordsFile(source, {QStringLiteral("Smith")}).ok());
    Plain(source).exec(QStringLiteral("INSERT INTO \"Test Results\" (Date, Name) VALUES ('d1', 'Smith')"));
    if (!change.isEmpty())
        QCOMPARE(Plain(source).exec(change), SQLITE_OK);
    const QString beside = source + QStringLiteral("-journal");
    if (!journal.isEmpty()) {
        QVERIFY(planted::leaveHotJournal(source, planted::bigChange(), beside));
        if (journal == u"0666")
            QCOMPARE(::chmod(QFile::encodeName(beside).constData(), 0666), 0);
        else if (!planted::giveToNobody(beside))
            QSKIP("cannot give a file to another user here (only root can)");
    }
    const QByteArray before = planted::hashOf(source);
    const QString target = dir->filePath(QStringLiteral("copy/clorvane.mdb"));
    QProcess tool;
    tool.start(QStringLiteral(CLORVANE_NEWDB), {QStringLiteral("--copy"), source, target});
    QVERIFY(tool.waitForFinished(20000));
    const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
    QCOMPARE(tool.exitCode(), 1);
    QVERIFY2(err.contains(QStringLiteral("Cannot read the source (records file \"%1\")").arg(source)), qPrintable(err));
    QVERIFY2(err.contains(words), qPrintable(err));
    QVERIFY2(err.contains(u"\"A records file changed by another program\""), qPrintable(err));
    QVERIFY2(err.contains(u"Nothing was written."), qPrintable(err));
    QCOMPARE(planted::hashOf(source), before);
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QFileInfo::exists(QFileInfo(target).absolutePath()));
    if (!journal.isEmpty())
        QVERIFY(QFileInfo::exists(beside));  // left for its owner
}

void tst_RecordsFile::launcherSaysWhy_data()
{
    QTest::addColumn<QString>("dataFolder");  // own, or open to others (0777)
    QTest::newRow("a data folder of one's own") << "own";
    QTest::newRow("a data folder other users can write to") << "0777";
}

void tst_RecordsFile::launcherSaysWhy()
{
    // The menu entry's launcher, with the programs it starts in a folder of
    // the test's own: the program is started either way, and told why when
    // no records file could be made.
    QFETCH(QString, dataFolder);
    const QString bin = dir->filePath(QStringLiteral("bin"));
    const QString data = dir->filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::copy(QStringLiteral(CLORVANE_NEWDB), bin + QStringLiteral("/clorvane-newdb")));
    // The program: writes down what it was told and its arguments.
    QVERIFY(planted::write(bin + QStringLiteral("/clorvane"),
                           "#!/bin/sh\nprintf '%s' \"$CLORVANE_LAUNCHER_NOTE\" > \"$0.note\"\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"));
    QVERIFY(QFile::setPermissions(bin + QStringLiteral("/clorvane"), QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner));
    QByteArray launcher = planted::contents(QStringLiteral(CLORVANE_LAUNCHER_TEMPLATE));
    launcher.replace("@CMAKE_INSTALL_FULL_BINDIR@", QFile::encodeName(bin));
    QVERIFY(planted::write(bin + QStringLiteral("/clorvane-launcher"), launcher));
    if (dataFolder != u"own")
        QVERIFY(openFolder(data + QStringLiteral("/clorvane"), dataFolder));

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("/bin/sh"), {bin + QStringLiteral("/clorvane-launcher"), QStringLiteral("-style"),
                                          QStringLiteral("Fusion")});
    QVERIFY(run.waitForFinished());
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(planted::contents(bin + QStringLiteral("/clorvane.args")), QByteArray("-style\nFusion\n"));
    const QString note = QString::fromLocal8Bit(planted::contents(bin + QStringLiteral("/clorvane.note")));
    const QString path = data + QStringLiteral("/clorvane/clorvane.mdb");
    if (dataFolder == u"own") {
        QVERIFY(note.isEmpty());
        QVERIFY(QFileInfo(path).isFile());
        return;
    }
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY2(note.startsWith(QStringLiteral("clorvane-newdb: No records file was made in the folder %1/clorvane, which "
                                            "other users can write to (mode 0777)")
                                 .arg(data)),
             qPrintable(note));
    QVERIFY2(note.contains(u"chmod o-w"), qPrintable(note));
    QVERIFY2(QString::fromLocal8Bit(run.readAllStandardError()).contains(note), "also said on standard error");
}

namespace {

// "Test Results" made again as another program would: the program's
// columns, `column` declared as `declared` instead of TEXT, then
// `constraint`; the rows kept, the program's indexes gone with the old table.
QString rebuiltTestResults(const char* column, const QString& declared, const QString& constraint = {})
{
    QStringList columns{QStringLiteral("\"ID\" INTEGER PRIMARY KEY")};
    for (const records::ColumnBinding& binding : records::waterTestColumns) {
        const QLatin1String name(binding.column);
        columns << QStringLiteral("\"%1\" %2").arg(name, name == QLatin1String(column) ? declared : QStringLiteral("TEXT"));
    }
    columns << QStringLiteral("\"%1\" TEXT").arg(QLatin1String(records::momentColumn))
            << QStringLiteral("\"%1\" TEXT").arg(QLatin1String(records::localeColumn));
    if (!constraint.isEmpty())
        columns << constraint;
    return QStringLiteral("CREATE TABLE rebuilt (%1); INSERT INTO rebuilt SELECT * FROM \"Test Results\"; "
                         "DROP TABLE \"Test Results\"; ALTER TABLE rebuilt RENAME TO \"Test Results\"")
        .arg(columns.join(QStringLiteral(", ")));
}

// "Names" made again as `create` (a table "n2" with the column "Name").
QString rebuiltNames(const QString& create)
{
    return create + QStringLiteral("; INSERT INTO n2 SELECT \"Name\" FROM \"Names\"; DROP TABLE \"Names\"; "
                                   "ALTER TABLE n2 RENAME TO \"Names\"");
}

} // namespace

void tst_RecordsFile::tamperedTables_data()
{
    QTest::addColumn<QString>("change");  // made by another program; empty: none
    QTest::addColumn<QString>("words");   // what the refusal says was found; empty: the file is used

    const QString replaces = QStringLiteral(", which makes a write of a value already stored fail or remove the row "
                                            "that holds it");
    const QString byName = QLatin1String(records::nameIndexInFile);
    QTest::newRow("the file as clorvane-newdb makes it") << "" << "";
    QTest::newRow("UNIQUE ON CONFLICT REPLACE, a comment inside")
        << rebuiltTestResults("Name", "TEXT", QStringLiteral("UNIQUE(\"Name\") ON/**/CONFLICT REPLACE"))
        << "the table \"Test Results\" has a UNIQUE constraint on \"Name\"" + replaces;
    QTest::newRow("lower case, comments between the words")
        << rebuiltTestResults("Name", "TEXT", QStringLiteral("unique /* one */ (\"Name\") on -- a line\n conflict "
                                                             "/* two */ replace"))
        << "the table \"Test Results\" has a UNIQUE constraint on \"Name\"" + replaces;
    QTest::newRow("UNIQUE on the column, ON CONFLICT IGNORE")
        << rebuiltTestResults("Name", "TEXT UNIQUE ON CONFLICT IGNORE")
        << "the table \"Test Results\" has a UNIQUE constraint on \"Name\"" + replaces;
    QTest::newRow("UNIQUE without a conflict clause") << rebuiltTestResults("Date", "TEXT", "UNIQUE (\"Date\", \"Name\")")
                                                      << "the table \"Test Results\" has a UNIQUE constraint on "
                                                         "\"Date\", \"Name\"" + replaces;
    QTest::newRow("a unique index of its own")
        << "CREATE UNIQUE INDEX \"one test a name\" ON \"Test Results\" (\"Name\")"
        << "the table \"Test Results\" has a unique index, \"one test a name\", on \"Name\"" + replaces;
    QTest::newRow("a unique index on an expression, for some rows")
        << "CREATE UNIQUE INDEX u ON \"Test Results\" (lower(\"Name\")) WHERE \"Notes\" IS NULL"
        << "the table \"Test Results\" has a unique index, \"u\", on an expression" + replaces;
    QTest::newRow("UNIQUE on the names")
        << rebuiltNames("CREATE TABLE n2 (\"Name\" TEXT, UNIQUE (\"Name\") ON CONFLICT REPLACE)")
        << "the table \"Names\" has a UNIQUE constraint on \"Name\"" + replaces;
    QTest::newRow("the names as a PRIMARY KEY")
        << rebuiltNames("CREATE TABLE n2 (\"Name\" TEXT PRIMARY KEY ON CONFLICT IGNORE)")
        << "the table \"Names\" has a PRIMARY KEY on \"Name\"" + replaces;
    QTest::newRow("NOT NULL ON CONFLICT REPLACE with a default")
        << rebuiltTestResults("Notes", "TEXT NOT NULL ON/**/CONFLICT REPLACE DEFAULT 'all fine'")
        << "the column \"Notes\" of \"Test Results\" must have a value (NOT NULL), which makes a write without one "
           "fail or store another value in its place";
    QTest::newRow("NOT NULL") << rebuiltNames("CREATE TABLE n2 (\"Name\" TEXT NOT NULL)")
                              << "the column \"Name\" of \"Names\" must have a value (NOT NULL)";
    QTest::newRow("the name COLLATE NOCASE")
        << rebuiltTestResults("Name", "TEXT COLLATE NOCASE")
        << "the column \"Name\" of \"Test Results\" compares texts with the collation NOCASE, not exactly as stored "
           "(BINARY), so texts that differ count as the same";
    QTest::newRow("the names COLLATE RTRIM") << rebuiltNames("CREATE TABLE n2 (\"Name\" TEXT COLLATE rtrim)")
                                             << "the column \"Name\" of \"Names\" compares texts with the collation rtrim";
    QTest::newRow("the history's index by NOCASE")
        << QStringLiteral("DROP INDEX \"%1\"; CREATE INDEX \"%1\" ON \"Test Results\" (\"Name\" COLLATE NOCASE)").arg(byName)
        << QStringLiteral("the index \"%1\" of \"Test Results\" compares \"Name\" with the collation NOCASE, not exactly "
                          "as stored (BINARY)")
               .arg(byName);
    QTest::newRow("WITHOUT ROWID, a comment inside")
        << rebuiltNames("CREATE TABLE n2 (\"Name\" TEXT PRIMARY KEY) WITHOUT/**/ROWID")
        << "\"Names\" is a table without a rowid";
    // What cannot make a command do more than it says is left alone.
    QTest::newRow("a unique index on a table of its own")
        << "CREATE TABLE Other (x TEXT UNIQUE ON CONFLICT REPLACE, y TEXT NOT NULL COLLATE NOCASE)" << "";
    QTest::newRow("a conflict clause on the key, which no write gives")
        << rebuiltTestResults("Name", "TEXT").replace(QStringLiteral("\"ID\" INTEGER PRIMARY KEY"),
                                                      QStringLiteral("\"ID\" INTEGER PRIMARY KEY ON CONFLICT REPLACE"))
        << "";
    QTest::newRow("an index of its own by NOCASE on a column of its own")
        << "ALTER TABLE \"Test Results\" ADD COLUMN Extra TEXT; CREATE INDEX extra ON \"Test Results\" (Extra COLLATE "
           "NOCASE)"
        << "";
}

void tst_RecordsFile::tamperedTables()
{
    // A records file made by clorvane-newdb, then changed by another program
    // so that a Record would remove or hide an older test of the same
    // customer: refused whatever the text of the statement looks like, the
    // older test still there.
    QFETCH(QString, change);
    QFETCH(QString, words);
    const QString path = dir->filePath(QStringLiteral("clorvane.mdb"));
    QProcess tool;
    tool.start(QStringLiteral(CLORVANE_NEWDB), {path, QStringLiteral("Smith"), QStringLiteral("Jones")});
    QVERIFY(tool.waitForFinished());
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(Plain(path).exec(QStringLiteral("INSERT INTO \"Test Results\" (Date, Name, Notes) VALUES ('d1', 'Smith', 'older')")),
             SQLITE_OK);
    if (!change.isEmpty())
        QCOMPARE(Plain(path).exec(change), SQLITE_OK);
    const QByteArray before = planted::hashOf(path);

    records::SqliteRecords records(path);
    const auto names = records.names();
    records::WaterTest test;
    test.Date = QStringLiteral("d2");
    test.Name = QStringLiteral("Smith");  // Notes left empty (null)
    const auto stored = records.insert(test);
    const QStringList rows =
        Plain(path, SQLITE_OPEN_READONLY).rows(QStringLiteral("SELECT Date, Name, Notes FROM \"Test Results\" ORDER BY rowid"));
    if (words.isEmpty()) {
        QVERIFY2(names.ok(), qPrintable(names.status().message()));
        QVERIFY2(stored.ok(), qPrintable(stored.status().message()));
        QCOMPARE(rows, (QStringList{"d1|Smith|older", "d2|Smith|<null>"}));
        return;
    }
    for (const records::Status& status : {names.status(), stored.status()}) {
        QVERIFY(!status.ok());
        QCOMPARE(sqlite::sqliteCode(status), SQLITE_AUTH);
        QCOMPARE(status.cause(), records::Cause::Tampered);
        QVERIFY2(status.message().startsWith(
                     QStringLiteral("The records file %1 was changed by another program: ").arg(path)),
                 qPrintable(status.message()));
        QVERIFY2(status.message().contains(words), qPrintable(status.message()));
        QVERIFY2(status.message().contains(u". Clorvane reads and writes only the plain tables it makes, so it did not "
                                           u"read or write this file. See \"A records file changed by another program\""),
                 qPrintable(status.message()));
    }
    QCOMPARE(rows, QStringList{"d1|Smith|older"});
    QCOMPARE(planted::hashOf(path), before);
}

void tst_RecordsFile::aclOpenToOthers_data()
{
    QTest::addColumn<QString>("where");  // file, folder, or default (the folder's default ACL)
    QTest::addColumn<QString>("entries");  // as setfacl -m takes them
    QTest::addColumn<QString>("words");    // why it is refused; empty: allowed
    QTest::addColumn<QString>("mend");     // the command the message names (PATH: the file or folder)

    QTest::newRow("file: a user who may write") << "file" << "u:nobody:rw" << "which the user nobody can write to (by its ACL)"
                                                << "setfacl -x u:nobody PATH";
    QTest::newRow("file: a user who may only read") << "file" << "u:nobody:r" << "" << "";
    QTest::newRow("file: a group that may write") << "file" << "g:nogroup:w"
                                                  << "which the group nogroup can write to (by its ACL)"
                                                  << "setfacl -x g:nogroup PATH";
    QTest::newRow("file: a user and a group") << "file" << "u:nobody:rw,g:nogroup:rw"
                                              << "which the user nobody and the group nogroup can write to (by its ACL)"
                                              << "setfacl -x u:nobody,g:nogroup PATH";
    QTest::newRow("file: the mask takes the write away") << "file" << "u:nobody:rw,g:nogroup:rw,m::r" << "" << "";
    QTest::newRow("file: the owner named") << "file" << "u:OWNER:rw" << "" << "";
    QTest::newRow("folder: a user who may write") << "folder" << "u:nobody:rwx"
                                                  << "which the user nobody can write to (by its ACL)"
                                                  << "setfacl -x u:nobody PATH";
    QTest::newRow("folder: a group that may read") << "folder" << "g:nogroup:rx" << "" << "";
    QTest::newRow("folder: files made in it writable by a user")
        << "default" << "u:nobody:rw" << "which lets the user nobody write to each file made in it (by its default ACL)"
        << "setfacl -d -x u:nobody PATH";
    QTest::newRow("folder: files made in it readable by a user") << "default" << "u:nobody:r" << "" << "";
    QTest::newRow("folder: the default mask takes the write away") << "default" << "u:nobody:rw,m::r" << "" << "";
}

void tst_RecordsFile::aclOpenToOthers()
{
    // An ACL that lets another user or group write to the records file or
    // its folder (or to the files made in the folder) opens them to others
    // as mode bits do: refused, with the setfacl command that mends it.
    QFETCH(QString, where);
    QFETCH(QString, entries);
    QFETCH(QString, words);
    QFETCH(QString, mend);
    if (planted::nobody() == uid_t(-1) || !::getgrnam("nogroup"))
        QSKIP("no user nobody or group nogroup here");
    const QString folder = dir->filePath(QStringLiteral("records"));
    QVERIFY(QDir().mkdir(folder));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    const QString path = folder + QStringLiteral("/clorvane.mdb");
    QVERIFY(records::createRecordsFile(path, {QStringLiteral("Smith")}).ok());
    const QString target = where == u"file" ? path : folder;
    entries.replace(QStringLiteral("OWNER"), QFileInfo(path).owner());
    SET_ACL_OR_SKIP((where == u"default" ? QStringList{"-d"} : QStringList{}) << QStringLiteral("-m") << entries << target);
    const QByteArray before = planted::hashOf(path);

    const auto names = records::SqliteRecords(path).names();
    const QString another = folder + QStringLiteral("/another.mdb");
    const records::Status made = records::createRecordsFile(another);
    if (words.isEmpty()) {
        QVERIFY2(names.ok(), qPrintable(names.status().message()));
        QVERIFY2(made.ok(), qPrintable(made.message()));
        return;
    }
    const QString command = QString(mend).replace(QStringLiteral("PATH"), records::shellWord(target));
    QVERIFY(!names.ok());
    const QString message = names.status().message();
    QCOMPARE(sqlite::sqliteCode(names.status()), SQLITE_AUTH);
    QVERIFY2(message.startsWith(where == u"file" ? QStringLiteral("The records file %1, %2, is not opened").arg(path, words)
                                                 : QStringLiteral("The records file %1 is in a folder, %2, %3")
                                                       .arg(path, folder, words)),
             qPrintable(message));
    QVERIFY2(message.contains(command), qPrintable(message));
    QCOMPARE(planted::hashOf(path), before);
    // A new records file is made only in a folder of one's own.
    if (where == u"file") {
        QVERIFY2(made.ok(), qPrintable(made.message()));
        return;
    }
    QVERIFY(!made.ok());
    QVERIFY2(made.message().startsWith(QStringLiteral("No records file was made in the folder %1, %2").arg(folder, words)),
             qPrintable(made.message()));
    QVERIFY2(made.message().contains(command), qPrintable(made.message()));
    QVERIFY(!QFileInfo::exists(another));
}

QTEST_GUILESS_MAIN(tst_RecordsFile)
#include "tst_records_file.moc"
