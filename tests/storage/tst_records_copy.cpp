// Moving the records: clorvane-newdb --copy between a records file and a
// private PostgreSQL server (with_private_postgres.sh), both ways. What
// arrives is checked value for value with plain SQLite and libpq, what is
// refused leaves the target as it was, and the source is never changed.
#include "storage/postgres_records.h"
#include "storage/records_copy.h"
#include "storage/records_file.h"
#include "storage/test_store.h"

#include "support/newdb_run.h"
#include "support/plain_postgres.h"
#include "support/plain_sqlite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>
#include <optional>

using records::RecordsPlace;

namespace {

using Value = std::optional<QByteArray>;

// A row as a test writes and reads it: its key, then its values.
struct Row {
    // The rowid in a records file and the "ID" column on the server. writeFile sets it outright,
    // so a test decides which keys have gaps between them.
    std::int64_t key;
    // In the order of records::testColumns for a test, or the single name for a name. No value
    // stands for null and an empty QByteArray for the empty text. A list shorter than the table is
    // wide is allowed: writeFile stores null in the columns left over.
    std::vector<Value> values;
};

// The owner of the tables copies into them (the program's login may not
// write names nor give keys).
QString service()
{
    return private_server::ownerService();
}

// The "service=" prefix is what tells a server from a file's path, both on the command line of
// --copy and in RecordsPlace::parse, so the same text serves the program and the direct calls of
// copyRecords.
QString serverArgument()
{
    return QStringLiteral("service=") + service();
}

// The columns are quoted and joined in the order of testColumns. fileDump, serverDump and
// writeFile all build their SQL from this list, so a column's position means the same thing in
// each of them.
QByteArray columnList(bool tests)
{
    if (!tests)
        return "\"Name\"";
    QByteArrayList columns;
    for (const auto& binding : records::testColumns)
        columns << database::quoteIdentifier(QLatin1String(binding.column));
    return columns.join(", ");
}

QByteArray tableName(bool tests)
{
    return tests ? "\"Test Results\"" : "\"Names\"";
}

// Every row of a table, in key order, each value shown as "=bytes" or "<null>".
using Dump = QList<QByteArrayList>;

// The leading '=' keeps a stored text that reads <null> apart from a real null: the first gives
// "=<null>", the second "<null>", and the empty text gives "=". The size is passed along so that
// bytes after a NUL are kept.
QByteArray shown(const char* bytes, int size, bool null)
{
    return null ? QByteArray("<null>") : '=' + QByteArray(bytes, size);
}

// A query that cannot be prepared gives a single row holding the error's text, so a comparison
// with the wanted rows fails and shows the cause.
Dump fileDump(const QString& path, bool tests)
{
    Plain file(path, SQLITE_OPEN_READONLY);
    sqlite3_stmt* st = nullptr;
    // The key comes first, as rowid here and as "ID" in serverDump, and both sort by it. Two equal
    // dumps therefore mean equal keys as well as equal values.
    const QByteArray sql = "SELECT rowid, " + columnList(tests) + " FROM " + tableName(tests) + " ORDER BY rowid";
    if (sqlite3_prepare_v2(file.db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        return {{"error: " + QByteArray(sqlite3_errmsg(file.db))}};
    Dump dump;
    while (sqlite3_step(st) == SQLITE_ROW) {
        QByteArrayList row{QByteArray::number(sqlite3_column_int64(st, 0))};
        // Read as a blob, so the bytes come out as stored, with the length from
        // sqlite3_column_bytes. SQLite's pointer holds only until the next step, which is why
        // shown() copies the bytes at once.
        for (int i = 1; i < sqlite3_column_count(st); ++i)
            row << shown(reinterpret_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i),
                         sqlite3_column_type(st, i) == SQLITE_NULL);
        dump << row;
    }
    sqlite3_finalize(st);
    return dump;
}

// Gives the same shape as fileDump, so a server and a file can be compared directly. A failed
// query has no tuples, so the dump then holds the error row alone.
Dump serverDump(PlainPostgres& server, bool tests)
{
    const QByteArray sql = "SELECT \"ID\", " + columnList(tests) + " FROM " + tableName(tests) + " ORDER BY \"ID\"";
    PGresult* result = PQexec(server.conn, sql.constData());
    Dump dump;
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        dump << QByteArrayList{"error: " + QByteArray(PQresultErrorMessage(result))};
    for (int r = 0; r < PQntuples(result); ++r) {
        QByteArrayList row{PQgetvalue(result, r, 0)};
        // PQgetvalue gives an empty string for a null too; only PQgetisnull tells the two apart.
        for (int c = 1; c < PQnfields(result); ++c)
            row << shown(PQgetvalue(result, r, c), PQgetlength(result, r, c), PQgetisnull(result, r, c));
        dump << row;
    }
    PQclear(result);
    return dump;
}

// A records file holding exactly `tests` and `names`, with their keys.
void writeFile(const QString& path, const std::vector<Row>& tests, const std::vector<Row>& names)
{
    QVERIFY(records::createRecordsFile(path).ok());
    Plain file(path, SQLITE_OPEN_READWRITE);
    // One transaction around both tables, so the rows are committed once and not one by one.
    QCOMPARE(file.exec(QStringLiteral("BEGIN")), SQLITE_OK);
    for (const bool isTests : {true, false}) {
        const std::size_t width = isTests ? records::testColumns.size() : 1;
        // The key takes the first placeholder and each column one more: for the names, with a
        // width of 1, the statement ends in VALUES (?, ?).
        QByteArray sql = "INSERT INTO " + tableName(isTests) + " (rowid, " + columnList(isTests) + ") VALUES (?";
        for (std::size_t i = 0; i < width; ++i)
            sql += ", ?";
        sql += ')';
        sqlite3_stmt* st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(file.db, sql.constData(), -1, &st, nullptr), SQLITE_OK);
        for (const Row& row : isTests ? tests : names) {
            // SQLite counts parameters from 1 and the key has the first, so value i is bound at i
            // + 2: the Date, value 0, goes to parameter 2.
            sqlite3_bind_int64(st, 1, row.key);
            for (std::size_t i = 0; i < width; ++i) {
                const Value value = i < row.values.size() ? row.values[i] : Value();
                // The explicit length lets NUL and invalid UTF-8 through unchanged.
                // SQLITE_TRANSIENT makes SQLite copy the bytes, which it must, since `value` is
                // gone before the statement is stepped. constData() is not a null pointer even for
                // an empty QByteArray, so an empty text is not bound as null.
                if (value)
                    sqlite3_bind_text(st, int(i) + 2, value->constData(), int(value->size()), SQLITE_TRANSIENT);
                else
                    sqlite3_bind_null(st, int(i) + 2);
            }
            QCOMPARE(sqlite3_step(st), SQLITE_DONE);
            // A reset keeps the old bindings, but each parameter is bound again for the next row,
            // null included, so nothing carries over from one row to another.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    QCOMPARE(file.exec(QStringLiteral("COMMIT")), SQLITE_OK);
}

// Tests with every kind of value a copy has to keep apart.
std::vector<Row> oddTests()
{
    // Each column holds its own name after "x-", so two columns swapped on the way show up as a
    // difference.
    std::vector<Value> full;
    for (const auto& binding : records::testColumns)
        full.emplace_back(QByteArray("x-") + binding.column);
    std::vector<Value> odd(records::testColumns.size());  // all null...
    odd[0] = QByteArray();                                 // ...but an empty Date
    // Quotes, backslashes and SQL comment marks, which have to arrive as plain data however the
    // copy hands its texts to the target.
    odd[1] = QByteArray("O'Brien \"the pool\" `x` \\ ;--");
    odd[2] = QByteArray("");                               // Temp empty, CalciumHardness null
    odd[4] = QByteArray(" ");
    // All three line endings in one text, with a lone CR at the end: a copy that tidied line ends
    // or trimmed the text would be caught.
    odd[18] = QByteArray("line one\r\nline two\nline three\r");
    std::vector<Value> emoji = full;
    emoji[1] = QByteArray("Zo\xc3\xab \xf0\x9f\x92\xa7\xf0\x9f\x8f\x8a");  // Zoë and two emoji
    emoji[18] = QByteArray(1 << 20, 'n');                                  // a 1 MB note
    std::vector<Value> dateOnly(records::testColumns.size());
    dateOnly[0] = QByteArray("15/12/2026 10:00:00");
    // The keys have gaps on purpose: a copy that numbered the rows anew would give 1 to 4. Other
    // tests rely on these keys: recordAfterCopy on 1000 being the highest, differenceRolledBack on
    // 3 and 999 being free and on row 1 having a value in every column.
    return {{1, full}, {2, odd}, {5, emoji}, {1000, dateOnly}};
}

// Names in an order that is not alphabetical, with a null and an empty one.
std::vector<Row> oddNames()
{
    // Key 2 is the null name and key 3 the empty one. The highest key is 9, with a gap before it,
    // and both recordAfterCopy and the triggers of differenceRolledBack name these keys.
    return {{1, {QByteArray("Smith")}}, {2, {Value()}}, {3, {QByteArray("")}}, {4, {QByteArray("\xc3\x85ngstr\xc3\xb6m")}},
            {9, {QByteArray("Adams")}}};
}

// A file that cannot be opened gives "missing", which no 32-byte SHA-256 digest can equal. So
// refused() can compare before and after even for a target that is not there: equal then means it
// was not made.
QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "missing";
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// Every data row starts from an empty folder and a server without records tables, which init()
// sees to. copyKeepsEverything and refused run the program itself, unstorableTextsListed runs it
// after calling copyRecords, and the rest call copyRecords directly to look at its report.
class tst_RecordsCopy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void copyKeepsEverything_data();
    void copyKeepsEverything();
    void refused_data();
    void refused();
    void unstorableTextsListed_data();
    void unstorableTextsListed();
    void recordAfterCopy_data();
    void recordAfterCopy();
    void differenceRolledBack_data();
    void differenceRolledBack();
    void hundredThousandTests();

private:
    // refused_data names this file as "source.mdb", so the name here and the one in its rows have
    // to stay the same.
    QString sourcePath() const { return dir->filePath(QStringLiteral("source.mdb")); }
    // The records tables on the server as they are: which exist, and their rows.
    QString serverState();
    void dropServerTables();

    std::unique_ptr<QTemporaryDir> dir;
    // A connection apart from the one the copy uses, for preparing the server and looking at it.
    std::unique_ptr<PlainPostgres> admin;
};

void tst_RecordsCopy::initTestCase()
{
    // A skip in initTestCase skips every test of the class. A server that is not set up and not
    // declared skipped fails below instead, so a forgotten script does not look like a pass.
    if (qEnvironmentVariableIsSet("CLORVANE_PG_SKIP"))
        QSKIP(qPrintable(qEnvironmentVariable("CLORVANE_PG_SKIP")));
    QVERIFY2(!service().isEmpty(), "run under tests/support/with_private_postgres.sh");
}

void tst_RecordsCopy::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    admin = std::make_unique<PlainPostgres>(qEnvironmentVariable("CLORVANE_PG_ADMIN"));
    QVERIFY2(admin->connected(), qPrintable(admin->error()));
    // Needs the admin connection made just above. Tables left by the row before would otherwise
    // make the copy refuse or change what it finds.
    dropServerTables();
}

void tst_RecordsCopy::cleanup()
{
    admin.reset();
    dir.reset();
}

void tst_RecordsCopy::dropServerTables()
{
    QCOMPARE(private_server::dropServerTables(*admin), QString());
}

// The state is a text made to be compared before and after a run. With no tables it is "Test
// Results:f Names:f Changes:f "; for tables that exist, the numbers of tests and names and the
// change counter follow. Rows are counted here, not compared by value.
QString tst_RecordsCopy::serverState()
{
    QString state;
    for (const char* table : {"Test Results", "Names", "Changes"}) {
        // to_regclass gives null for a table that does not exist, where a plain query would fail.
        // The inner double quotes are needed because the names have capitals and one has a space.
        const QStringList there = admin->rows(QStringLiteral("SELECT to_regclass('\"%1\"') IS NOT NULL").arg(QLatin1String(table)));
        state += QLatin1String(table) + u':' + there.join(QString()) + u' ';
    }
    // Asked only when the table is there: serverDump answers a failed query with one error row,
    // which would be counted as a test.
    if (state.contains(QLatin1String("Test Results:t")))
        state += QString::number(serverDump(*admin, true).size()) + QStringLiteral(" tests ");
    if (state.contains(QLatin1String("Names:t")))
        state += QString::number(serverDump(*admin, false).size()) + QStringLiteral(" names ");
    if (state.contains(QLatin1String("Changes:t")))
        state += admin->rows(QStringLiteral("SELECT \"Count\" FROM \"Changes\"")).join(u',') + QStringLiteral(" changes");
    return state;
}

// The records go from a file through each place in turn; at each stop they
// are the source's, key for key and byte for byte, and the source's bytes
// have not changed.
void tst_RecordsCopy::copyKeepsEverything_data()
{
    QTest::addColumn<QStringList>("stops");  // "server", or a file's name under the test's folder
    QTest::addColumn<bool>("oddBytes");      // texts a server cannot hold: invalid UTF-8, NUL

    // Neither "back" nor "back/again" exists beforehand, so the program has to make both folders.
    QTest::newRow("file to server to a new file") << QStringList{"server", "back/again/copy.mdb"} << false;
    QTest::newRow("file to a new file, any bytes") << QStringList{"copy.mdb"} << true;
    QTest::newRow("file to file to server to file") << QStringList{"one.mdb", "server", "two.mdb"} << false;
}

void tst_RecordsCopy::copyKeepsEverything()
{
    QFETCH(QStringList, stops);
    QFETCH(bool, oddBytes);
    std::vector<Row> tests = oddTests();
    if (oddBytes) {
        // The size of 5 is given because the literal has a NUL as its second byte, where a
        // constructor without a size would stop.
        tests.push_back({1001, std::vector<Value>(records::testColumns.size(), QByteArray("a\0b\xff\xfe", 5))});
        // A two-byte UTF-8 sequence broken off after its first byte, then a name that is a single
        // NUL. The other columns are left to writeFile, which makes them null.
        tests.push_back({1002, {QByteArray("\xc3("), QByteArray("\0", 1)}});
    }
    writeFile(sourcePath(), tests, oddNames());
    const Dump wantedTests = fileDump(sourcePath(), true);
    const Dump wantedNames = fileDump(sourcePath(), false);
    // Makes sure the wanted rows are real ones: had the read failed, the dump would be one error
    // row and the comparisons below would prove nothing.
    QCOMPARE(wantedTests.size(), qsizetype(tests.size()));
    const QByteArray sourceBytes = fileHash(sourcePath());

    QString from = sourcePath();
    for (const QString& stop : stops) {
        const bool server = stop == u"server";
        const QString to = server ? serverArgument() : dir->filePath(stop);
        const bool fromServer = from.startsWith(QLatin1String("service="));
        const QStringList changesBefore = fromServer ? admin->rows(QStringLiteral("SELECT \"Count\" FROM \"Changes\"")) : QStringList();
        // Each copy to the server has to find it without tables. Two server stops in a row would
        // not work, as this would drop the tables about to be copied from.
        if (server)
            dropServerTables();
        const Run run = newdb({QStringLiteral("--copy"), from, to});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        // The whole start of the line is checked, with both counts: the rows without odd bytes
        // expect "Copied 4 tests and 5 names from the ".
        QVERIFY2(run.out.startsWith(QStringLiteral("Copied %1 tests and %2 names from the ")
                                        .arg(tests.size())
                                        .arg(oddNames().size())),
                 qPrintable(run.out));
        QVERIFY2(run.out.contains(server ? QStringLiteral("service \"%1\"").arg(service()) : stop), qPrintable(run.out));
        if (server) {
            QCOMPARE(serverDump(*admin, true), wantedTests);
            QCOMPARE(serverDump(*admin, false), wantedNames);
        } else {
            QCOMPARE(fileDump(to, true), wantedTests);
            QCOMPARE(fileDump(to, false), wantedNames);
            // The mask drops Qt's separate Owner bits and keeps those for User, Group and Other.
            // What is left must be read and write for the user and nothing for anyone else, mode
            // 0600.
            QCOMPARE(QFileInfo(to).permissions() & 0x0fff, QFileDevice::ReadUser | QFileDevice::WriteUser);
            // Folders made for it are the user's alone.
            const QFileInfo folder(QFileInfo(to).absolutePath());
            // Only a stop with a folder in its name had one made for it; the others lie directly
            // in the temporary folder. The folder looked at is the innermost one, "again".
            if (stop.contains(u'/'))
                QCOMPARE(int(folder.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::ExeOther)), 0);
        }
        // The source is only read: a file's bytes stay, a server's change
        // counter does not move.
        if (from == sourcePath())
            QCOMPARE(fileHash(sourcePath()), sourceBytes);
        if (fromServer)
            QCOMPARE(admin->rows(QStringLiteral("SELECT \"Count\" FROM \"Changes\"")), changesBefore);
        // The copy just checked becomes the next source, so a later stop also proves that what the
        // program wrote can be read by it again.
        from = to;
    }
    QCOMPARE(fileHash(sourcePath()), sourceBytes);
}

// Whatever is refused writes nothing: a target file is not made (nor its
// folders) or keeps its bytes, the server's tables stay as they were.
void tst_RecordsCopy::refused_data()
{
    QTest::addColumn<QString>("setup");   // what is there before
    QTest::addColumn<QString>("source");  // "source.mdb" (made), a name under the folder, or service=...
    QTest::addColumn<QString>("target");
    // 1 is a copy that was refused or failed, and its message must also say that nothing was
    // written. 2 is a command line that makes no sense, where no copy was tried.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");  // in the message on stderr

    const QString server = QStringLiteral("service=");  // the test's own service follows
    QTest::newRow("target file exists") << "target file" << "source.mdb" << "target.mdb" << 1 << "exists already";
    QTest::newRow("target file exists, from the server") << "target file, server filled" << server << "target.mdb" << 1
                                                         << "exists already";
    QTest::newRow("server tables hold a test") << "server with a test" << "source.mdb" << server << 1
                                               << "hold 1 test and 0 names already";
    QTest::newRow("server tables hold a name") << "server with a name" << "source.mdb" << server << 1
                                               << "hold 0 tests and 1 name already";
    QTest::newRow("server tables partly there") << "server without Names" << "source.mdb" << server << 1
                                                << "some of the records tables";
    QTest::newRow("source file missing, to the server") << "" << "missing.mdb" << server << 1 << "missing";
    // The target lies in a folder that does not exist. refused() checks at its end that "new" is
    // still absent, so the source has to be found wanting before any folder is made.
    QTest::newRow("source file missing, to a file") << "" << "missing.mdb" << "new/target.mdb" << 1 << "missing";
    QTest::newRow("source file damaged, to the server") << "damaged source" << "source.mdb" << server << 1
                                                        << "not a database, or it is damaged";
    QTest::newRow("source file damaged, to a file") << "damaged source" << "source.mdb" << "new/target.mdb" << 1
                                                    << "not a database, or it is damaged";
    QTest::newRow("source file without the tables") << "source without tables" << "source.mdb" << "target.mdb" << 1
                                                    << "\"Test Results\" is missing";
    QTest::newRow("server without tables, to a file") << "" << server << "new/target.mdb" << 1 << "table is missing";
    QTest::newRow("unknown service as target") << "" << "source.mdb" << "service=clorvane-test-nowhere" << 1
                                               << "\"clorvane-test-nowhere\" is not defined";
    QTest::newRow("unknown service as source") << "" << "service=clorvane-test-nowhere" << "new/target.mdb" << 1
                                               << "\"clorvane-test-nowhere\" is not defined";
    QTest::newRow("login refused on the target") << "" << "source.mdb" << "service=clorvane-test-badpw" << 1
                                                 << "refused the login";
    QTest::newRow("no target") << "" << "source.mdb" << "" << 2 << "usage: clorvane-newdb";
    QTest::newRow("no service named") << "" << "source.mdb" << "service=" << 2 << "no service named";
}

void tst_RecordsCopy::refused()
{
    QFETCH(QString, setup);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    // Turns the short names of the data rows into real arguments. A bare "service=" becomes the
    // test's own server, except in the row that is about naming no service; other services and the
    // empty text stay as they are; anything else is a path in the test's folder.
    const auto place = [this](QString argument) {
        if (argument == u"service=" && QTest::currentDataTag() != QByteArray("no service named"))
            return serverArgument();
        return argument.startsWith(QLatin1String("service=")) || argument.isEmpty() ? argument : dir->filePath(argument);
    };
    source = place(source);
    target = place(target);

    // Written for every row, even where the source is a server or a missing file, so that the
    // check on source.mdb's bytes has something to compare.
    writeFile(sourcePath(), oddTests(), oddNames());
    if (setup == u"damaged source") {
        QFile file(sourcePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // ReadWrite does not truncate, so only the first 100 bytes, the whole SQLite header, are
        // replaced and the rest of the file stays.
        file.write(QByteArray(100, 'x'));  // over the file's header
    } else if (setup == u"source without tables") {
        QCOMPARE(Plain(sourcePath()).exec(QStringLiteral("DROP TABLE \"Test Results\"")), SQLITE_OK);
    }
    // Matches "target file, server filled" as well, which goes on to fill the server in the last
    // branch below.
    if (setup.startsWith(QLatin1String("target file"))) {
        QFile file(dir->filePath(QStringLiteral("target.mdb")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not to be touched");
    }
    // The three setups that begin with "server" start from empty tables made by the program's own
    // code, then each adds its one obstacle: a test, a name, or a missing table.
    if (setup.startsWith(QLatin1String("server"))) {
        QVERIFY(records::createServerTables(service()).ok());
        if (setup == u"server with a test")
            QCOMPARE(admin->exec(QStringLiteral("INSERT INTO \"Test Results\" (\"Date\") VALUES ('d1')")), QString());
        else if (setup == u"server with a name")
            QCOMPARE(admin->exec(QStringLiteral("INSERT INTO \"Names\" (\"Name\") VALUES ('Brown')")), QString());
        else if (setup == u"server without Names")
            QCOMPARE(admin->exec(QStringLiteral("DROP TABLE \"Names\"")), QString());
    } else if (setup == u"target file, server filled") {
        QVERIFY(records::copyRecords(RecordsPlace::parse(sourcePath()), RecordsPlace::parse(serverArgument())).status.ok());
    }
    // Taken after the setup and right before the run, so only what the program does can make a
    // difference.
    const QString serverBefore = serverState();
    const QByteArray sourceBefore = fileHash(sourcePath());
    const QByteArray targetBefore = fileHash(dir->filePath(QStringLiteral("target.mdb")));

    QStringList arguments{QStringLiteral("--copy"), source};
    // An empty target means the argument is left out altogether, which is what brings up the usage
    // text.
    if (!target.isEmpty())
        arguments << target;
    const Run run = newdb(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    if (exitCode == 1)
        QVERIFY2(run.err.contains(QLatin1String("Nothing was written.")), qPrintable(run.err));

    QCOMPARE(serverState(), serverBefore);
    QCOMPARE(fileHash(sourcePath()), sourceBefore);
    QCOMPARE(fileHash(dir->filePath(QStringLiteral("target.mdb"))), targetBefore);
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("new"))));
}

// Texts a server cannot store are all named, with the row they are in, and
// the server is left as it was.
void tst_RecordsCopy::unstorableTextsListed_data()
{
    QTest::addColumn<bool>("tablesThere");
    QTest::newRow("no tables on the server") << false;
    QTest::newRow("empty tables on the server") << true;
}

void tst_RecordsCopy::unstorableTextsListed()
{
    QFETCH(bool, tablesThere);
    std::vector<Row> tests = oddTests();
    std::vector<Value> bad(records::testColumns.size());
    bad[0] = QByteArray("d5");
    bad[1] = QByteArray("Smith");
    // 0xe9 opens a three-byte sequence in UTF-8, and the blank after it cannot continue one.
    bad[18] = QByteArray("caf\xe9 au lait");  // Latin-1, not UTF-8
    tests.push_back({1005, bad});
    // The row with key 1005 was stored as a copy, so `bad` can be used again. Here the Name gets
    // the NUL and the Notes turn valid, so each of the two rows has exactly one text to report.
    bad[1] = QByteArray("Sm\0ith", 6);
    bad[18] = QByteArray("fine");
    tests.push_back({1008, bad});
    std::vector<Row> names = oddNames();
    names.push_back({12, {QByteArray("Br\xc3(wn\n")}});
    writeFile(sourcePath(), tests, names);
    if (tablesThere)
        QVERIFY(records::createServerTables(service()).ok());
    const QString before = serverState();

    const records::CopyReport report = records::copyRecords(RecordsPlace::parse(sourcePath()),
                                                            RecordsPlace::parse(serverArgument()));
    QVERIFY(!report.status.ok());
    QCOMPARE(report.status.code(), SQLITE_MISMATCH);
    QStringList listed;
    // The entry is what a user can find the row by: "date - name" for a test, the text itself for
    // a name.
    for (const records::UnstorableText& text : report.unstorable)
        listed << QStringLiteral("%1/%2/%3/%4").arg(text.table).arg(text.key).arg(text.column, text.entry);
    // Tests come first in key order, then names. Bytes that cannot be shown are escaped: the NUL
    // as \0, the stray byte as \xc3 and the line end as \n. The sound rows of oddTests and
    // oddNames must not be listed.
    QCOMPARE(listed, (QStringList{"Test Results/1005/Notes/d5 - Smith", "Test Results/1008/Name/d5 - Sm\\0ith",
                                  "Names/12/Name/Br\\xc3(wn\\n"}));
    const QString message = report.status.message();
    QVERIFY2(message.contains(QLatin1String("Nothing was written")) && message.contains(QLatin1String("key 1008"))
                 && message.contains(QLatin1String("Br\\xc3(wn\\n")) && message.contains(QLatin1String("not valid UTF-8"))
                 && message.contains(QLatin1String("NUL")),
             qPrintable(message));
    QCOMPARE(serverState(), before);

    // The program says the same and fails.
    const Run run = newdb({QStringLiteral("--copy"), sourcePath(), serverArgument()});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("\"Test Results\" key 1005, column \"Notes\" is not valid UTF-8: d5 - Smith")),
             qPrintable(run.err));
    QCOMPARE(serverState(), before);
}

// The next test stored on the server after a copy gets a key of its own,
// above the copied ones, and so does a name.
void tst_RecordsCopy::recordAfterCopy_data()
{
    QTest::addColumn<bool>("tablesThere");  // empty, their counters moved on by tests stored and removed
    QTest::newRow("tables made by the copy") << false;
    QTest::newRow("empty tables used before") << true;
}

void tst_RecordsCopy::recordAfterCopy()
{
    QFETCH(bool, tablesThere);
    writeFile(sourcePath(), oddTests(), oddNames());
    if (tablesThere) {
        QVERIFY(records::createServerTables(service()).ok());
        // Leaves the table empty, so the copy accepts it, but with its key counter at 1500, above
        // the highest key copied.
        QCOMPARE(admin->exec(QStringLiteral("INSERT INTO \"Test Results\" (\"Date\") SELECT 'old' FROM generate_series(1, 1500); "
                                            "DELETE FROM \"Test Results\"")),
                 QString());
    }
    const records::CopyReport report = records::copyRecords(RecordsPlace::parse(sourcePath()),
                                                            RecordsPlace::parse(serverArgument()));
    QVERIFY2(report.status.ok(), qPrintable(report.status.message()));
    QCOMPARE(report.tests, 4);
    QCOMPARE(report.names, 5);

    records::TestStore store(std::make_unique<records::PostgresRecords>(service()));
    records::TestRecord test;
    test.Date = QStringLiteral("after the copy");
    test.Name = QStringLiteral("Smith");
    const records::CommandResult recorded = store.record(test);
    QVERIFY2(recorded.outcome == records::Outcome::Done, qPrintable(recorded.status.message()));
    // 1000 is the highest key copied. A counter left at its start would give 1, which a copied
    // test already has.
    QVERIFY2(recorded.key > 1000, qPrintable(QString::number(recorded.key)));
    if (tablesThere)
        QVERIFY2(recorded.key > 1500, qPrintable(QString::number(recorded.key)));  // never a key given before
    QCOMPARE(admin->rows(QStringLiteral("SELECT count(*) FROM \"Test Results\"")), QStringList{"5"});
    QCOMPARE(admin->exec(QStringLiteral("INSERT INTO \"Names\" (\"Name\") VALUES ('Nguyen')")), QString());
    // 9 is the highest key among the copied names.
    QCOMPARE(admin->rows(QStringLiteral("SELECT \"ID\" > 9 FROM \"Names\" WHERE \"Name\" = 'Nguyen'")), QStringList{"t"});
    const auto names = store.names();
    QVERIFY(names.ok());
    // The table holds six names by now, but the null one is not offered. The rest come in key
    // order, the empty one among them.
    QCOMPARE(*names, (QStringList{"Smith", "", QStringLiteral("Ångström"), "Adams", "Nguyen"}));
}

// Whatever reaches the target other than the source's rows (here a trigger
// on the server's tables changes them as they are written) shows in the
// counts or the digest read back: the copy is rolled back.
void tst_RecordsCopy::differenceRolledBack_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("change");  // the trigger function's body before RETURN NEW

    // One case for each column, so a column that the digest passed over would show. The change is
    // made to the row with key 1, as every column has a value there; null with '!' added would
    // stay null.
    for (const auto& binding : records::testColumns) {
        const QString column = QLatin1String(binding.column);
        QTest::addRow("%s changed", binding.column)
            << "Test Results" << QStringLiteral("IF NEW.\"ID\" = 1 THEN NEW.\"%1\" := NEW.\"%1\" || '!'; END IF;").arg(column);
    }
    QTest::newRow("a null made empty") << "Test Results" << "NEW.\"CalciumHardness\" := coalesce(NEW.\"CalciumHardness\", '');";
    QTest::newRow("an empty text made null") << "Test Results" << "NEW.\"Temp\" := nullif(NEW.\"Temp\", '');";
    // 999 is free and still sorts last, so the number of rows, their order and their values are
    // all as before and only the key gives it away.
    QTest::newRow("a key moved") << "Test Results" << "IF NEW.\"ID\" = 1000 THEN NEW.\"ID\" := 999; END IF;";
    // A BEFORE trigger that returns null makes PostgreSQL skip the row without an error, so three
    // of the four tests arrive.
    QTest::newRow("a test left out") << "Test Results" << "IF NEW.\"ID\" = 2 THEN RETURN NULL; END IF;";
    QTest::newRow("a test added") << "Test Results"
                                  << "IF NEW.\"ID\" = 2 THEN INSERT INTO \"Test Results\" (\"ID\") OVERRIDING SYSTEM "
                                     "VALUE VALUES (3); END IF;";
    QTest::newRow("a name changed") << "Names" << "IF NEW.\"ID\" = 9 THEN NEW.\"Name\" := 'Adam'; END IF;";
    QTest::newRow("a null name made empty") << "Names" << "NEW.\"Name\" := coalesce(NEW.\"Name\", '');";
    // Key 1 becomes 99 and key 9 becomes 91: the same five names in reverse order, so a count
    // alone would not notice.
    QTest::newRow("names reordered") << "Names" << "NEW.\"ID\" := 100 - NEW.\"ID\";";
    QTest::newRow("a name left out") << "Names" << "IF NEW.\"ID\" = 3 THEN RETURN NULL; END IF;";
}

void tst_RecordsCopy::differenceRolledBack()
{
    QFETCH(QString, table);
    QFETCH(QString, change);
    writeFile(sourcePath(), oddTests(), oddNames());
    // The tables have to be there before the copy, since the trigger is attached to them. They are
    // empty, which the copy accepts.
    QVERIFY(records::createServerTables(service()).ok());
    // The WHEN condition lets the trigger fire only for the copy's own inserts. Without it, the
    // insert made inside the function in the "a test added" case would set the trigger off again.
    QCOMPARE(admin->exec(QStringLiteral("CREATE FUNCTION planted() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN %1 "
                                        "RETURN NEW; END$$; CREATE TRIGGER planted BEFORE INSERT ON \"%2\" FOR EACH ROW "
                                        "WHEN (pg_trigger_depth() = 0) EXECUTE FUNCTION planted()")
                                 .arg(change, table)),
             QString());
    const QString before = serverState();

    const records::CopyReport report = records::copyRecords(RecordsPlace::parse(sourcePath()),
                                                            RecordsPlace::parse(serverArgument()));
    QVERIFY2(!report.status.ok(), "the copy was committed");
    QVERIFY2(report.status.message().contains(QLatin1String("does not match"))
                 && report.status.message().contains(QLatin1String("nothing was written")),
             qPrintable(report.status.message()));
    // The tables were empty, so the counts must be back at 0, and the change counter must not have
    // moved either.
    QCOMPARE(serverState(), before);
}

// A shop's records at full size, both ways: the times are printed.
void tst_RecordsCopy::hundredThousandTests()
{
    constexpr int count = 100000;
    QVERIFY(records::createRecordsFile(sourcePath(), {QStringLiteral("Smith"), QStringLiteral("Jones")}).ok());
    {
        Plain file(sourcePath());
        // The query counts from 1 to 100000 and uses the number as the key. There is no column
        // list, so the values must follow the table's columns in order. Row 60, for instance, is
        // 'Customer 60' at '15/12/2026 10:0' with a note; only every tenth row has one, the others
        // have null.
        QCOMPARE(file.exec(QStringLiteral(
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                     "INSERT INTO \"Test Results\" SELECT i, '15/12/2026 10:' || (i % 60), 'Customer ' || (i % 500), "
                     "'25', '300', '100', '7.4', '0.1', '30', '3.2', '1.5', '1.8', '250', '0', '0', '0.1', '40', '', "
                     "'1200', CASE WHEN i % 10 = 0 THEN 'Filter cleaned, pump checked.' END FROM n")
                               .arg(count)),
                 SQLITE_OK);
    }
    QElapsedTimer timer;
    timer.start();
    // std::clock counts the processor time of this process alone, so the server's own work shows
    // only in the elapsed time.
    std::clock_t cpu = std::clock();
    records::CopyReport report = records::copyRecords(RecordsPlace::parse(sourcePath()), RecordsPlace::parse(serverArgument()));
    const qint64 toServer = timer.elapsed();
    // Multiplied before the division, as dividing first would cut the time down to whole seconds.
    const long long toServerCpu = (std::clock() - cpu) * 1000LL / CLOCKS_PER_SEC;
    QVERIFY2(report.status.ok(), qPrintable(report.status.message()));
    QCOMPARE(report.tests, count);

    const QString back = dir->filePath(QStringLiteral("back.mdb"));
    timer.restart();
    cpu = std::clock();
    report = records::copyRecords(RecordsPlace::parse(serverArgument()), RecordsPlace::parse(back));
    const qint64 toFile = timer.elapsed();
    const long long toFileCpu = (std::clock() - cpu) * 1000LL / CLOCKS_PER_SEC;
    QVERIFY2(report.status.ok(), qPrintable(report.status.message()));
    QCOMPARE(report.tests, count);
    // The two names given to createRecordsFile, after going to the server and back.
    QCOMPARE(report.names, 2);
    qInfo("copying %d tests: file to server %lld ms (this process's CPU %lld ms), server to a new file %lld ms (CPU %lld ms)",
          count, toServer, toServerCpu, toFile, toFileCpu);
    // Generous: a loaded machine under the sanitizers is many times slower.
    QVERIFY2(toServer < 60000 && toFile < 60000, "far too slow");
}

// Runs without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(tst_RecordsCopy)
#include "tst_records_copy.moc"
