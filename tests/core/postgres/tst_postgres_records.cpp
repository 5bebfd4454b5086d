// The records server's own: its faults (a server that never answers, a
// session ended or frozen, a text it cannot store), its tables, rights and
// the replaced tests they keep, their upgrade, TLS, encodings and passwords;
// through the store, on a fresh schema on the private PostgreSQL server
// (with_private_postgres.sh). The cases every backend shares are
// tests/core/records/tst_water_test_store.cpp.
#include "support/newdb_run.h"
#include "support/water_test_store_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <future>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using records::CommandResult;
using records::Outcome;
using records::WaterTest;
using records::WaterTestStore;

Q_DECLARE_METATYPE(Outcome)
using records::Cause;
Q_DECLARE_METATYPE(Cause)

using namespace store_fixture;

namespace {

// A socket on 127.0.0.1 that listens and never accepts: a server that takes
// a connection and never answers, and a way to see whether anything
// connected at all.
class Listener {
public:
    Listener() : socket_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(socket_, 4) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~Listener()
    {
        if (socket_ >= 0)
            ::close(socket_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return port_; }
    // Whether a connection came (it waits, not accepted, in the queue).
    bool reached() const
    {
        pollfd fd{socket_, POLLIN, 0};
        return ::poll(&fd, 1, 0) == 1;
    }

private:
    int socket_;
    int port_ = 0;
};

// The private server's port, for the services a test writes.
QByteArray serverPort()
{
    return qgetenv("CLORVANE_PG_PORT");
}

// The records tables as the server holds them, for comparing two ways of
// making them: every column (in order), index, trigger, function (its
// rights, settings and text) and right given.
const QString describeSchema = QStringLiteral(
    "SELECT string_agg(d, E'\\n' ORDER BY d) FROM ("
    " SELECT format('%s.%s %s %s %s %s', table_name, ordinal_position, column_name, data_type, is_identity, is_nullable) AS d"
    "  FROM information_schema.columns WHERE table_schema = 'public'"
    " UNION ALL SELECT indexdef FROM pg_indexes WHERE schemaname = 'public'"
    " UNION ALL SELECT pg_get_triggerdef(oid) FROM pg_trigger WHERE NOT tgisinternal"
    " UNION ALL SELECT format('%s %s %s %s %s', p.oid::regprocedure, p.prosecdef, p.proconfig, p.proacl, md5(p.prosrc))"
    "  FROM pg_proc p WHERE p.pronamespace = 'public'::regnamespace"
    " UNION ALL SELECT format('%s %s', c.relname, c.relacl) FROM pg_class c"
    "  WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'r'"
    " UNION ALL SELECT format('%s.%s %s', c.relname, a.attname, a.attacl) FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid"
    "  WHERE c.relnamespace = 'public'::regnamespace AND a.attacl IS NOT NULL) AS s");

} // namespace

class tst_PostgresRecords : public QObject, public store_fixture::WaterTestStoreFixture {
    Q_OBJECT
private slots:
    void initTestCase() { initStoreCase(); }
    void init() { initStore(); }
    void cleanup() { cleanupStore(); }

    void serverNeverAnswers();
    void serverSessionEnds();
    void serverHangs();
    void serverTextWithNul();
    void serverInsertKeptBack_data();
    void serverInsertKeptBack();
    void serverRefusesExistingTables();
    void serverSchemaFile();
    void serverLoginCannotLoseTests_data();
    void serverLoginCannotLoseTests();
    void serverHistoryOfCommands();
    void serverLookupUsesTheIndex();
    void serverUpgrade();
    void serverUpgradeRefused_data();
    void serverUpgradeRefused();
    void serverTlsToNetworkName_data();
    void serverTlsToNetworkName();
    void serverUtf8Always();
    void serverLatin1Database();
    void serverPasswordFileMode_data();
    void serverPasswordFileMode();
    void serverPasswordNeverShown_data();
    void serverPasswordNeverShown();
};

void tst_PostgresRecords::serverNeverAnswers()
{
    // A server machine that takes the connection and then never answers (a
    // hung machine): the command gives up by the deadline and says so. No
    // server is needed: a socket that listens and never accepts.
    const Listener listener;
    QVERIFY(listener.port() > 0);
    const private_server::ServiceFile services("[hung]\nhost=127.0.0.1\nport=" + QByteArray::number(listener.port())
                               + "\ndbname=clorvane\nuser=clorvane\nsslmode=disable\n");

    records::ServerOptions server;
    server.deadlineMs = 1500;
    WaterTestStore store(std::make_unique<records::PostgresRecords>(QStringLiteral("hung"), server));
    QElapsedTimer timer;
    timer.start();
    const CommandResult result = store.record(screenTest());
    const qint64 took = timer.elapsed();
    QVERIFY(listener.reached());
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.status.cause(), Cause::NotFound);
    QVERIFY2(result.status.message().contains(QLatin1String("did not answer in time")), qPrintable(result.status.message()));
    QVERIFY(!result.status.mayHaveBeenWritten());  // nothing was sent
    QVERIFY2(took >= 1400 && took < 2500, qPrintable(QString::number(took)));
}

void tst_PostgresRecords::serverSessionEnds()
{
    store("d1", "Smith", "20");
    store("d2", "Jones", "21");
    options.busyTimeoutMs = 5000;
    WaterTestStore store = testStore();
    const QString terminate = QStringLiteral(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'clorvane' AND application_name = 'clorvane'");

    // Ended while idle: the next command opens another session and works.
    QVERIFY(store.names().ok());
    QVERIFY(rows(terminate).contains(QStringLiteral("t")));
    QTest::qWait(300);  // the session's end has reached this side
    const CommandResult afterEnd = store.record(screenTest());
    QVERIFY2(afterEnd.status.ok(), qPrintable(afterEnd.status.message()));
    QCOMPARE(afterEnd.outcome, Outcome::Done);

    // Ended while a delete waits for a row lock: the cause is named, and
    // the delete may have been stored (the server never said).
    PlainPostgres holder(adminService());
    QCOMPARE(holder.exec(QStringLiteral("BEGIN; SELECT 1 FROM \"Test Results\" WHERE \"Date\" = 'd1' FOR UPDATE")), QString());
    std::thread ender([terminate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        PlainPostgres(adminService()).exec(terminate);
    });
    QElapsedTimer timer;
    timer.start();
    const CommandResult result = store.remove(lineOf("d1 - Smith"), [](const QString&) { return true; });
    ender.join();
    QCOMPARE(result.outcome, Outcome::Failed);
    QVERIFY2(result.status.message().contains(QLatin1String("57P01")), qPrintable(result.status.message()));
    QVERIFY(result.status.mayHaveBeenWritten());
    QVERIFY2(result.status.message().contains(QLatin1String("may have been stored")), qPrintable(result.status.message()));
    QVERIFY(timer.elapsed() < 4000);  // not the lock's whole wait
    QCOMPARE(holder.exec(QStringLiteral("ROLLBACK")), QString());
    QCOMPARE(stored(), (QStringList{"d1|Smith|20", "d2|Jones|21", "today|Nguyen|x-Temp"}));  // here: it was not

    // The next command opens a session again.
    QCOMPARE(store.remove(lineOf("d1 - Smith"), [](const QString&) { return true; }).outcome, Outcome::Done);
    QCOMPARE(stored(), (QStringList{"d2|Jones|21", "today|Nguyen|x-Temp"}));
}

void tst_PostgresRecords::serverHangs()
{
    // The store's session stops answering (its process frozen): the command
    // gives up by the deadline, says the test may have been stored, and the
    // next command works on a new session.
    deadlineMs = 2500;
    WaterTestStore store = testStore();
    QVERIFY(store.names().ok());
    const QStringList pids = rows(QStringLiteral(
        "SELECT pid FROM pg_stat_activity WHERE usename = 'clorvane' AND application_name = 'clorvane' AND state = 'idle' "
        "ORDER BY backend_start DESC LIMIT 1"));
    QCOMPARE(pids.size(), 1);
    const pid_t pid = pid_t(pids.first().toLongLong());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    QElapsedTimer timer;
    timer.start();
    const CommandResult result = store.record(screenTest());
    const qint64 took = timer.elapsed();
    ::kill(pid, SIGCONT);
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.status.cause(), Cause::TimedOut);
    QVERIFY(result.status.mayHaveBeenWritten());
    QVERIFY2(result.status.message().contains(QLatin1String("did not answer")), qPrintable(result.status.message()));
    QVERIFY2(took >= 2000 && took < 3500, qPrintable(QString::number(took)));
    // Let go, the frozen session finishes its insert or is cancelled: either
    // way the list as it is now is what the next command sees. A call at
    // once after the deadline is not sent (a command's next call gives up
    // with it, so a hung server holds the window for one deadline only);
    // a moment later the server is asked again.
    timer.restart();
    const auto atOnce = store.names();
    QVERIFY(!atOnce.ok());
    QVERIFY2(atOnce.status().message().contains(QLatin1String("did not answer")), qPrintable(atOnce.status().message()));
    QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));
    QTest::qWait(deadlineMs / 4 + 100);
    const auto names = store.names();
    QVERIFY2(names.ok(), qPrintable(names.status().message()));
    QCOMPARE(store.record(screenTest(QStringLiteral("Brown"))).outcome, Outcome::Done);
    QVERIFY(stored().contains(QStringLiteral("today|Brown|x-Temp")));
}

void tst_PostgresRecords::serverTextWithNul()
{
    // A text the server cannot store: said so, nothing written.
    store("d1", "Smith", "20");
    WaterTest test = screenTest();
    test.Notes = QStringLiteral("before") + QChar(0) + QStringLiteral("after");
    CommandResult result = testStore().record(test);
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.status.cause(), Cause::Unstorable);
    QVERIFY2(result.status.message().contains(QLatin1String("22021")), qPrintable(result.status.message()));
    result = testStore().update(lineOf("d1 - Smith"), test, nullptr, [](const QString&) { return true; });
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.status.cause(), Cause::Unstorable);
    QCOMPARE(stored(), QStringList{"d1|Smith|20"});
}

void tst_PostgresRecords::serverInsertKeptBack_data()
{
    QTest::addColumn<QString>("when");  // the trigger's WHEN: which new tests it keeps back
    QTest::newRow("every new test") << "true";
    QTest::newRow("this customer's only") << "NEW.\"Name\" = 'Nguyen'";
}

void tst_PostgresRecords::serverInsertKeptBack()
{
    // A trigger of the database's owner that keeps a new test from being
    // stored (a BEFORE INSERT trigger that returns no row): the server
    // answers Record with no row and no key. Record says so, nothing is
    // stored, and the program goes on.
    QFETCH(QString, when);
    store("d1", "Smith", "20");
    QCOMPARE(exec(QStringLiteral("CREATE FUNCTION keep_back() RETURNS trigger LANGUAGE plpgsql AS "
                                 "$$BEGIN RETURN NULL; END$$; "
                                 "CREATE TRIGGER keep_back BEFORE INSERT ON \"Test Results\" FOR EACH ROW WHEN (%1) "
                                 "EXECUTE FUNCTION keep_back()")
                      .arg(when)),
             QString());
    WaterTestStore store = testStore();
    const CommandResult result = store.record(screenTest());
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.status.cause(), Cause::Tampered);
    QVERIFY(!result.status.mayHaveBeenWritten());
    const QString message = result.status.message();
    for (const char* part : {"answered the new test with no row", "a trigger or rule of the database's owner",
                             "Nothing was stored.", "Records server: service"})
        QVERIFY2(message.contains(QLatin1String(part)), qPrintable(message));
    QCOMPARE(stored(), QStringList{"d1|Smith|20"});

    // The same store goes on: what the trigger lets through is stored, and
    // the other commands work.
    const CommandResult other = store.record(screenTest(QStringLiteral("Brown")));
    if (when == u"true") {
        QCOMPARE(other.outcome, Outcome::Failed);
        QCOMPARE(other.status.cause(), Cause::Tampered);
    } else {
        QVERIFY2(other.status.ok(), qPrintable(other.status.message()));
        QVERIFY(other.key > 0);
    }
    QCOMPARE(store.open(keyOf("d1 - Smith")).result.outcome, Outcome::Done);
    QCOMPARE(store.remove(lineOf("d1 - Smith"), [](const QString&) { return true; }).outcome, Outcome::Done);
    QCOMPARE(stored(), when == u"true" ? QStringList() : QStringList{"today|Brown|x-Temp"});
}

void tst_PostgresRecords::serverRefusesExistingTables()
{
    store("d1", "Smith", "20");
    const records::Status status = records::createServerTables(ownerService(), {QStringLiteral("Brown")});
    QVERIFY(!status.ok());
    QVERIFY2(status.message().contains(QLatin1String("exist already")), qPrintable(status.message()));
    QCOMPARE(stored(), QStringList{"d1|Smith|20"});
    QCOMPARE(rows(QStringLiteral("SELECT \"Name\" FROM \"Names\" ORDER BY \"ID\"")), (QStringList{"Smith", "Jones"}));
    // One table left over is refused too, and nothing is made beside it.
    for (const char* left : {"Test History", "Names"}) {
        QCOMPARE(private_server::freshServerTables(*admin), QString());
        for (const QString& drop : rows(QStringLiteral("SELECT format('DROP TABLE %I CASCADE', tablename) FROM pg_tables "
                                                       "WHERE schemaname = 'public' AND tablename <> '%1'")
                                            .arg(QLatin1String(left))))
            QCOMPARE(exec(drop), QString());
        QVERIFY(!records::createServerTables(ownerService()).ok());
        QCOMPARE(rows(QStringLiteral("SELECT string_agg(tablename, ',') FROM pg_tables WHERE schemaname = 'public'")),
                 QStringList{QLatin1String(left)});
    }

    // The tool an admin runs: makes them on an empty database, then refuses.
    QCOMPARE(private_server::dropServerTables(*admin), QString());
    Run made = newdb({QStringLiteral("service=") + ownerService(), QStringLiteral("Brown")});
    QCOMPARE(made.exitCode, 0);
    QCOMPARE(rows(QStringLiteral("SELECT \"Name\" FROM \"Names\" ORDER BY \"ID\"")), QStringList{"Brown"});
    QCOMPARE(testStore().record(screenTest()).outcome, Outcome::Done);
    made = newdb({QStringLiteral("service=") + ownerService()});
    QCOMPARE(made.exitCode, 1);
    QVERIFY2(made.err.contains(QLatin1String("exist already")) && made.err.contains(QLatin1String("database \"clorvane\"")),
             qPrintable(made.err));
    QCOMPARE(stored(), QStringList{"today|Nguyen|x-Temp"});
}

void tst_PostgresRecords::serverSchemaFile()
{
    // The tables the program's tool makes (init: run by their owner), and
    // those the package's SQL file makes, run by the owner with psql's
    // way of reading a file: the same in every column, index, trigger,
    // function and right.
    const QStringList made = rows(describeSchema);
    QVERIFY2(made.join(QString()).contains(QLatin1String("Test History")), qPrintable(made.join(QString())));
    QCOMPARE(private_server::dropServerTables(*admin), QString());
    QProcess psql;
    psql.setProcessChannelMode(QProcess::MergedChannels);
    psql.start(QStringLiteral("/usr/lib/postgresql/15/bin/psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-d"), QStringLiteral("service=") + ownerService(), QStringLiteral("-f"),
                QStringLiteral(CLORVANE_SERVER_SQL)});
    QVERIFY(psql.waitForFinished(30000));
    QVERIFY2(psql.exitCode() == 0, psql.readAll().constData());
    QCOMPARE(rows(describeSchema), made);
    QCOMPARE(rows(QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = 'Test Results'")),
             QStringList{"clorvane_owner"});

    store("d1", "Smith", "20");
    WaterTestStore store = testStore();
    QCOMPARE(store.record(screenTest()).outcome, Outcome::Done);
    const auto marker = store.backend().changeMarker();
    QVERIFY2(marker.ok(), qPrintable(marker.status().message()));
    QCOMPARE(store.open(keyOf("d1 - Smith")).result.outcome, Outcome::Done);
    QCOMPARE(store.update(lineOf("d1 - Smith"), screenTest(QString()), nullptr, [](const QString&) { return true; }).outcome, Outcome::Done);
    QCOMPARE(store.remove(lineOf("today - Nguyen"), [](const QString&) { return true; }).outcome, Outcome::Done);
    QCOMPARE(*store.names(), (QStringList{}));
    QCOMPARE(stored(), QStringList{"d1|Smith|x-Temp"});
    // ...and nothing more: it cannot change the tables' shape nor the names.
    PlainPostgres program(service);
    QCOMPARE(program.exec(QStringLiteral("INSERT INTO \"Names\" (\"Name\") VALUES ('x')")), QStringLiteral("42501"));
    QCOMPARE(program.exec(QStringLiteral("DROP TABLE \"Test Results\"")), QStringLiteral("42501"));

    // The tool run by another owner (here the superuser) grants the
    // program's role the same rights.
    QCOMPARE(private_server::dropServerTables(*admin), QString());
    const records::Status byOwner = records::createServerTables(adminService(), {QStringLiteral("Smith")});
    QVERIFY2(byOwner.ok(), qPrintable(byOwner.message()));
    QCOMPARE(rows(QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = 'Test Results'")),
             QStringList{"postgres"});
    WaterTestStore owned = testStore();
    QCOMPARE(owned.record(screenTest()).outcome, Outcome::Done);
    QCOMPARE(owned.remove(lineOf("today - Nguyen"), [](const QString&) { return true; }).outcome, Outcome::Done);
    QCOMPARE(*owned.names(), QStringList{"Smith"});
    QVERIFY(owned.backend().changeMarker().ok());
    QCOMPARE(program.exec(QStringLiteral("INSERT INTO \"Names\" (\"Name\") VALUES ('x')")), QStringLiteral("42501"));
    QCOMPARE(rows(QStringLiteral("SELECT \"Change\", \"By\", \"Name\" FROM \"Test History\"")),
             QStringList{"DELETE|clorvane|Nguyen"});
}

namespace {

// The owner's statements of "What the history keeps" in the guide to the
// records server (docs/records-server.md): each line as it stands there,
// with the placeholders a shop fills in.
const char guideListHistory[] = R"(SELECT "Entry", "Change", "By", "From", "At", "ID", "Date", "Name")";
const char guideListHistoryEnd[] = R"(    FROM "Test History" ORDER BY "Entry" DESC LIMIT 20;)";
const char guideRestoreOne[] = R"(SELECT "Restore a test"(41);)";
const char guideRestoreSince[] = R"(SELECT "Restore a test"(min("Entry")) FROM "Test History")";
const char guideSinceWhen[] = R"(    WHERE "At" >= '2026-12-15 14:00' GROUP BY "ID";)";
const char guideSinceWhenBy[] = R"(    WHERE "At" >= '2026-12-15 14:00' AND "By" = 'counter_pc' GROUP BY "ID";)";

QString serverGuide()
{
    QFile file(QStringLiteral(CLORVANE_DOCS "/records-server.md"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every stored test with its key and its 19 texts, nulls apart (what a test
// meant, kept beside them, is not among them).
const QString everyTest = QStringLiteral(
    "SELECT \"ID\", (SELECT string_agg(coalesce(quote_literal(v), 'null'), ',' ORDER BY n) FROM jsonb_each_text(to_jsonb(t)) "
    "WITH ORDINALITY AS e(k, v, n) WHERE k NOT IN ('ID', 'Moment', 'Locale')) FROM \"Test Results\" t ORDER BY \"ID\"");

} // namespace

void tst_PostgresRecords::serverLoginCannotLoseTests_data()
{
    QTest::addColumn<QString>("who");     // the login: "program", "member" (of the program's role) or "owner"
    QTest::addColumn<QString>("sql");     // what it sends
    QTest::addColumn<QString>("refused"); // the SQLSTATE; empty: it is done
    const auto row = [](const char* name, const char* who, const char* sql, const char* refused = "") {
        QTest::newRow(name) << who << sql << refused;
    };
    row("delete all", "program", R"(DELETE FROM "Test Results")");
    row("update all", "program", R"(UPDATE "Test Results" SET "Name" = 'gone', "Notes" = NULL, "Temp" = '')");
    row("update all, then delete all", "member",
        R"(UPDATE "Test Results" SET "Date" = 'x'; UPDATE "Test Results" SET "pH" = '1'; DELETE FROM "Test Results")");
    row("history of a table of its own", "program",
        R"(CREATE TEMP TABLE "Test History" ("Entry" int, "Change" text, "By" text, "From" inet, "At" timestamptz,)"
        R"( "ID" bigint, "Date" text, "Name" text, "Temp" text, "CalciumHardness" text, "Alkalinity" text, "pH" text,)"
        R"( "Langelier" text, "CA" text, "Salt" text, "CL" text, "TotalCL" text, "TotalHardness" text, "Copper" text,)"
        R"( "Iron" text, "Phosphate" text, "Sulphate" text, "HOCL" text, "TDS" text, "Notes" text);)"
        R"( CREATE TEMP TABLE "Changes" ("Only" boolean, "Count" bigint); DELETE FROM "Test Results")");
    row("truncate", "program", R"(TRUNCATE "Test Results")", "42501");
    row("truncate as a member", "member", R"(TRUNCATE "Test Results" RESTART IDENTITY)", "42501");
    row("a key chosen", "program",
        R"(INSERT INTO "Test Results" ("ID", "Date", "Name") OVERRIDING SYSTEM VALUE VALUES (1000, 'x', 'y'))", "42501");
    row("a key chosen by copy", "program", R"(COPY "Test Results" ("ID", "Date") FROM STDIN)", "42501");
    row("a key changed", "program", R"(UPDATE "Test Results" SET "ID" = DEFAULT)", "42501");
    row("the counter set back", "program", R"(UPDATE "Changes" SET "Count" = 0)", "42501");
    row("the counter removed", "member", R"(DELETE FROM "Changes")", "42501");
    row("the history read", "program", R"(SELECT * FROM "Test History")", "42501");
    row("the history removed", "member", R"(DELETE FROM "Test History")", "42501");
    row("the history forged", "program",
        R"(INSERT INTO "Test History" ("Change", "By", "At", "ID") VALUES ('DELETE', 'someone', now(), 1))", "42501");
    row("a version put back", "program", R"(SELECT "Restore a test"(1))", "42501");
    row("the triggers disabled", "program", R"(ALTER TABLE "Test Results" DISABLE TRIGGER USER)", "42501");
    row("the triggers skipped", "program", R"(SET session_replication_role = replica)", "42501");
    row("a trigger replaced", "program",
        R"(CREATE OR REPLACE FUNCTION "Keep replaced tests"() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NULL; END$$)",
        "42501");
    row("the table dropped", "member", R"(DROP TABLE "Test Results")", "42501");
    row("the owner empties the table", "owner", R"(TRUNCATE "Test Results")");
}

void tst_PostgresRecords::serverLoginCannotLoseTests()
{
    // Whatever the program's login (or a member of its role) sends, every
    // test it could overwrite or delete is kept on the server, with who did
    // it, where the login cannot change it; the owner puts them all back
    // with the statements of the guide to the records server.
    QFETCH(QString, who);
    QFETCH(QString, sql);
    QFETCH(QString, refused);
    store("d1", "Smith", "20");
    store("d2", nullptr, "");
    store("d3", "Nguyễn", nullptr);
    QCOMPARE(exec(QStringLiteral("DELETE FROM \"Test Results\" WHERE \"Date\" = 'd2'; INSERT INTO \"Test Results\" "
                                 "(\"Date\", \"Name\", \"Notes\") VALUES ('d4', 'Brown', E'a\\nb')")),
             QString());
    const QStringList before = rows(everyTest);
    const QStringList changesBefore = rows(QStringLiteral("SELECT \"Count\" FROM \"Changes\""));
    const QString since = rows(QStringLiteral("SELECT statement_timestamp()")).value(0);
    const QString login = who == u"owner" ? QStringLiteral("clorvane_owner")
                          : who == u"member" ? QStringLiteral("counter_pc")
                                             : QStringLiteral("clorvane");

    PlainPostgres attacker(who == u"owner" ? ownerService() : who == u"member" ? memberService() : service);
    QVERIFY2(attacker.connected(), qPrintable(attacker.error()));
    QCOMPARE(attacker.exec(sql), refused);
    if (!refused.isEmpty()) {
        QCOMPARE(rows(everyTest), before);
        QCOMPARE(rows(QStringLiteral("SELECT \"Count\" FROM \"Changes\"")), changesBefore);
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM \"Test History\" WHERE \"At\" >= '%1'").arg(since)),
                 QStringList{"0"});
        return;
    }
    QVERIFY(rows(everyTest) != before);
    // Who did it, said by the history only the owner reads.
    const QStringList by = rows(QStringLiteral("SELECT DISTINCT \"By\" FROM \"Test History\" WHERE \"At\" >= '%1'").arg(since));
    QCOMPARE(by, QStringList{login});
    QVERIFY(rows(QStringLiteral("SELECT \"Count\" FROM \"Changes\"")) != changesBefore);

    // The owner lists the history, then puts back every test as it was.
    const QString text = serverGuide();
    for (const char* line : {guideListHistory, guideListHistoryEnd, guideRestoreOne, guideRestoreSince,
                             guideSinceWhen, guideSinceWhenBy})
        QVERIFY2(text.contains(QLatin1String(line)), line);
    PlainPostgres owner(ownerService());
    const QStringList listed = owner.rows(QLatin1String(guideListHistory) + u'\n' + QLatin1String(guideListHistoryEnd));
    QVERIFY2(!listed.isEmpty() && !listed.first().startsWith(QLatin1String("error")), qPrintable(listed.join(u'\n')));
    QVERIFY2(listed.first().contains(u'|' + login + u'|'), qPrintable(listed.first()));
    const QString restore = QLatin1String(guideRestoreSince) + u'\n'
                            + QString::fromUtf8(who == u"owner" ? guideSinceWhen : guideSinceWhenBy)
                                  .replace(QLatin1String("2026-12-15 14:00"), since)
                                  .replace(QLatin1String("counter_pc"), login);
    const QStringList restored = owner.rows(restore);
    QVERIFY2(restored.size() == before.size() && !restored.first().startsWith(QLatin1String("error")),
             qPrintable(restored.join(u'\n')));
    QCOMPARE(rows(everyTest), before);

    // A test put back over another version keeps that version too: the
    // owner can undo it the same way.
    const QString undone = rows(QStringLiteral("SELECT \"Entry\" FROM \"Test History\" WHERE \"By\" = 'clorvane_owner' "
                                               "AND \"Change\" = 'UPDATE' ORDER BY \"Entry\" DESC LIMIT 1")).value(0);
    if (!undone.isEmpty()) {
        QCOMPARE(owner.rows(QString::fromLatin1(guideRestoreOne).replace(QLatin1String("41"), undone)).size(), 1);
        QVERIFY(rows(everyTest) != before);
    }
    // And the program goes on: a new test takes a key above every one given.
    const CommandResult recorded = testStore().record(screenTest());
    QCOMPARE(recorded.outcome, Outcome::Done);
    QVERIFY(recorded.key > before.last().section(u'|', 0, 0).toLongLong());
}

void tst_PostgresRecords::serverHistoryOfCommands()
{
    // Update and Delete through the store keep what they overwrote and
    // removed, saying the login (here a member of the program's role) and
    // when; Record and a write that found the test changed keep nothing.
    service = memberService();
    store("d1", "Smith", "20");
    store("d2", "Jones", "21");
    const auto yes = [](const QString&) { return true; };
    QCOMPARE(testStore().record(screenTest()).outcome, Outcome::Done);
    QCOMPARE(testStore().update(lineOf("d1 - Smith"), screenTest(QStringLiteral("Brown")), nullptr, yes).outcome, Outcome::Done);
    QCOMPARE(testStore().remove(lineOf("d2 - Jones"), yes).outcome, Outcome::Done);
    const auto changedMeanwhile = [this](const QString&) {
        return exec(QStringLiteral("UPDATE \"Test Results\" SET \"pH\" = '7.1' WHERE \"Date\" = 'today'")).isEmpty();
    };
    QCOMPARE(testStore().remove(lineOf("today - Nguyen"), changedMeanwhile).outcome, Outcome::Changed);
    QCOMPARE(rows(QStringLiteral("SELECT \"Change\", \"By\", \"ID\" = (SELECT min(\"ID\") FROM \"Test Results\"), \"Date\", "
                                 "\"Name\", \"Temp\", \"pH\", \"Notes\", \"At\" > now() - interval '1 minute' "
                                 "FROM \"Test History\" ORDER BY \"Entry\"")),
             (QStringList{"UPDATE|counter_pc|t|d1|Smith|20|7.5|n|t", "DELETE|counter_pc|f|d2|Jones|21|7.5|n|t",
                          "UPDATE|postgres|f|today|Nguyen|x-Temp|x-pH|x-Notes|t"}));
}

void tst_PostgresRecords::serverLookupUsesTheIndex()
{
    // How many tests read as a line does is found through the index on the
    // entry's digest, also among many: a page of the list looks each line up.
    QCOMPARE(exec(QStringLiteral("INSERT INTO \"Test Results\" (\"Date\", \"Name\") SELECT 'd' || i, 'Customer ' || i "
                                 "FROM generate_series(1, 20000) AS i; ANALYZE \"Test Results\"")),
             QString());
    const QString scans = QStringLiteral(
        "SELECT idx_scan FROM pg_stat_user_indexes WHERE indexrelname = 'Test Results by list entry digest'");
    const qlonglong before = rows(scans).value(0).toLongLong();
    QCOMPARE(exec(QStringLiteral("INSERT INTO \"Test Results\" (\"Date\", \"Name\") VALUES ('d19999', 'Customer 19999')")),
             QString());
    WaterTestStore store = testStore();
    const auto page = store.backend().linesBefore(std::nullopt, 0, 3);
    QVERIFY2(page.ok(), qPrintable(page.status().message()));
    QCOMPARE(page->size(), std::size_t(3));
    QCOMPARE(page->at(0).sameEntries, 2);  // the one just stored reads as a generated one
    QCOMPARE(page->at(1).sameEntries, 1);  // the newest of the generated ones
    QCOMPARE(page->at(2).sameEntries, 2);  // the one before it, below the newest of all
    QTRY_VERIFY_WITH_TIMEOUT(rows(scans).value(0).toLongLong() >= before + 3, 15000);
}

void tst_PostgresRecords::serverUpgrade()
{
    // Tables made by the version before, with tests and names in them: the
    // program says they are older and what to run; the owner's upgrade keeps
    // every test, key, null and name, and the tables are then those the
    // tool makes today, rights and all.
    const QStringList current = rows(describeSchema);
    QCOMPARE(private_server::olderServerTables(*admin, QStringLiteral(CLORVANE_FIXTURES)), QString());
    QCOMPARE(exec(QStringLiteral(
                 "INSERT INTO \"Test Results\" (\"ID\", \"Date\", \"Name\", \"Temp\", \"Notes\") OVERRIDING SYSTEM VALUE "
                 "VALUES (3, 'd1', 'Smith', '20', NULL), (7, NULL, '', NULL, E'two\\nlines'), (12, 'd3', 'Zoë', '', 'n'); "
                 "SELECT setval(pg_get_serial_sequence('\"Test Results\"', 'ID'), 5000); "
                 "INSERT INTO \"Names\" (\"ID\", \"Name\") OVERRIDING SYSTEM VALUE VALUES (4, 'Smith'), (2, NULL), (9, 'Adams')")),
             QString());
    const QStringList tests = rows(everyTest);
    const QStringList names = rows(QStringLiteral("SELECT \"ID\", \"Name\" FROM \"Names\" ORDER BY \"ID\""));
    QCOMPARE(tests.size(), 3);

    const CommandResult older = testStore().record(screenTest());
    QCOMPARE(older.outcome, Outcome::Failed);
    QCOMPARE(older.status.cause(), Cause::NotFound);
    QVERIFY2(older.status.message().contains(QLatin1String("older than this version"))
                 && older.status.message().contains(QLatin1String("clorvane-newdb --upgrade service=")),
             qPrintable(older.status.message()));

    const Run upgraded = newdb({QStringLiteral("--upgrade"), QStringLiteral("service=") + ownerService()});
    QCOMPARE(upgraded.err, QString());
    QCOMPARE(upgraded.exitCode, 0);
    QVERIFY2(upgraded.out.contains(QLatin1String("brought up to date")), qPrintable(upgraded.out));
    QCOMPARE(rows(everyTest), tests);
    QCOMPARE(rows(QStringLiteral("SELECT \"ID\", \"Name\" FROM \"Names\" ORDER BY \"ID\"")), names);
    QCOMPARE(rows(describeSchema), current);

    // The program works on them, a new test takes a key never given, and
    // what it overwrites is kept.
    WaterTestStore store = testStore();
    const CommandResult recorded = store.record(screenTest());
    QVERIFY2(recorded.status.ok(), qPrintable(recorded.status.message()));
    QVERIFY2(recorded.key > 5000, qPrintable(QString::number(recorded.key)));
    QCOMPARE(store.update(lineOf("d1 - Smith"), screenTest(), nullptr, [](const QString&) { return true; }).outcome, Outcome::Done);
    QCOMPARE(rows(QStringLiteral("SELECT \"ID\", \"By\", \"Temp\" FROM \"Test History\"")), QStringList{"3|clorvane|20"});
    PlainPostgres program(service);
    QCOMPARE(program.exec(QStringLiteral("UPDATE \"Changes\" SET \"Count\" = 0")), QStringLiteral("42501"));

    // Once more: nothing to do.
    const QStringList after = rows(everyTest);
    const Run again = newdb({QStringLiteral("--upgrade"), QStringLiteral("service=") + ownerService()});
    QCOMPARE(again.exitCode, 0);
    QVERIFY2(again.out.contains(QLatin1String("up to date already")), qPrintable(again.out));
    QCOMPARE(rows(everyTest), after);
    QCOMPARE(rows(describeSchema), current);
}

void tst_PostgresRecords::serverUpgradeRefused_data()
{
    QTest::addColumn<QString>("setup");    // what the database holds
    QTest::addColumn<QString>("who");      // whose service runs it
    QTest::addColumn<QString>("said");
    QTest::newRow("no tables") << "none" << "owner" << "nothing to bring up to date";
    QTest::newRow("some tables") << "without Names" << "owner" << "2 of them";
    QTest::newRow("by the program's login") << "older" << "program" << "42501";
    QTest::newRow("a program writing meanwhile") << "older, locked" << "owner" << "55P03";
    QTest::newRow("a part fails") << "older, a function in the way" << "owner" << "42723";
    // A "Test History" that is not the owner's history: made by the program's
    // login (before PostgreSQL 15 any login may make tables in the schema
    // public; here it is given that right), or by the owner without what
    // fills it, or changed since.
    QTest::newRow("a look-alike history by the program's login") << "older, history by the program's login" << "owner"
                                                                 << "belongs to \"clorvane\", not to \"clorvane_owner\"";
    QTest::newRow("a look-alike history with nothing filling it") << "older, history without triggers" << "owner"
                                                                  << "has no trigger \"Keep replaced tests\"";
    QTest::newRow("a history of other columns") << "older, history of other columns" << "owner"
                                                << "its columns are not those of the history";
    QTest::newRow("a history the program may read") << "current, history the program may read" << "owner"
                                                    << "the program's role \"clorvane\" may read or change it";
    QTest::newRow("a history with a trigger turned off") << "current, a trigger turned off" << "owner"
                                                         << "the trigger \"Keep deleted tests\" that fills it is turned off";
    QTest::newRow("tables the program's login owns") << "older, made by the program's login" << "program"
                                                     << "owned by the program's login";
}

void tst_PostgresRecords::serverUpgradeRefused()
{
    // Whatever stops an upgrade leaves the database exactly as it was.
    QFETCH(QString, setup);
    QFETCH(QString, who);
    QFETCH(QString, said);
    QByteArray historyLookAlike = "CREATE TABLE \"Test History\" (\"Entry\" bigint GENERATED ALWAYS AS IDENTITY "
                                  "PRIMARY KEY, \"Change\" text NOT NULL, \"By\" text NOT NULL, \"From\" inet, "
                                  "\"At\" timestamptz NOT NULL, \"ID\" bigint NOT NULL";
    for (const auto& binding : records::waterTestColumns)
        historyLookAlike += ", " + records::quoteIdentifier(QLatin1String(binding.column)) + " text";
    historyLookAlike += ')';
    if (setup == u"none") {
        QCOMPARE(private_server::dropServerTables(*admin), QString());
    } else if (setup.startsWith(QLatin1String("current"))) {
        QCOMPARE(private_server::freshServerTables(*admin), QString());
    } else if (setup == u"older, made by the program's login") {
        QCOMPARE(private_server::dropServerTables(*admin), QString());
        QCOMPARE(exec(QStringLiteral("GRANT CREATE ON SCHEMA public TO clorvane")), QString());
        QFile fixture(QStringLiteral(CLORVANE_FIXTURES "/server-tables-1.1.8.sql"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QCOMPARE(PlainPostgres(storeService()).exec(QString::fromUtf8(fixture.readAll())), QString());
    } else {
        QCOMPARE(private_server::olderServerTables(*admin, QStringLiteral(CLORVANE_FIXTURES)), QString());
    }
    if (setup != u"none")
        store("d1", "Smith", "20");
    std::unique_ptr<PlainPostgres> holder;
    if (setup == u"older, history by the program's login") {
        QCOMPARE(exec(QStringLiteral("GRANT CREATE ON SCHEMA public TO clorvane")), QString());
        QCOMPARE(PlainPostgres(storeService()).exec(QString::fromUtf8(historyLookAlike)), QString());
    } else if (setup == u"older, history without triggers") {
        QCOMPARE(PlainPostgres(ownerService()).exec(QString::fromUtf8(historyLookAlike)), QString());
    } else if (setup == u"older, history of other columns") {
        QCOMPARE(PlainPostgres(ownerService()).exec(QStringLiteral("CREATE TABLE \"Test History\" (\"Entry\" bigint, \"Note\" text)")),
                 QString());
    } else if (setup == u"current, history the program may read") {
        QCOMPARE(exec(QStringLiteral("GRANT SELECT ON \"Test History\" TO clorvane")), QString());
    } else if (setup == u"current, a trigger turned off") {
        QCOMPARE(exec(QStringLiteral("ALTER TABLE \"Test Results\" DISABLE TRIGGER \"Keep deleted tests\"")), QString());
    } else if (setup == u"without Names") {
        QCOMPARE(exec(QStringLiteral("DROP TABLE \"Names\"")), QString());
    } else if (setup == u"older, locked") {
        holder = std::make_unique<PlainPostgres>(storeService());
        QCOMPARE(holder->exec(QStringLiteral("BEGIN; DELETE FROM \"Test Results\"")), QString());
    } else if (setup == u"older, a function in the way") {
        QCOMPARE(exec(QStringLiteral("CREATE FUNCTION \"Restore a test\"(bigint) RETURNS text LANGUAGE sql AS 'SELECT 1::text'")),
                 QString());
    }
    const QStringList before = rows(describeSchema);
    const QStringList tests = rows(everyTest);
    const Run run = newdb({QStringLiteral("--upgrade"),
                           QStringLiteral("service=") + (who == u"owner" ? ownerService() : storeService())});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    holder.reset();
    QCOMPARE(rows(describeSchema), before);
    QCOMPARE(rows(everyTest), tests);
}

void tst_PostgresRecords::serverTlsToNetworkName_data()
{
    QTest::addColumn<QByteArray>("host");      // the service's lines naming the server
    QTest::addColumn<QByteArray>("sslmode");   // its sslmode line; empty: none (libpq's prefer)
    QTest::addColumn<bool>("works");
    QTest::addColumn<QString>("security");     // what the connection is said to be
    const QByteArray network = "host=records.quorrin.example\nhostaddr=127.0.0.1\n";
    QTest::newRow("network name, verify-full") << network << QByteArray("verify-full") << true
                                               << "encrypted (TLSv1.3), and the server was verified as records.quorrin.example";
    QTest::newRow("network name, verify-ca") << network << QByteArray("verify-ca") << true
                                             << "sslmode=verify-ca: the name records.quorrin.example in it is not checked";
    for (const char* mode : {"require", "prefer", "allow", "disable", ""})
        QTest::addRow("network name, %s", *mode ? mode : "no sslmode") << network << QByteArray(mode) << false << "";
    QTest::newRow("network address, require") << QByteArray("host=192.0.2.10\nhostaddr=127.0.0.1\n") << QByteArray("require")
                                              << false << "";
    QTest::newRow("a second host on the network") << QByteArray("host=localhost,records.quorrin.example\nhostaddr=127.0.0.1,127.0.0.1\n")
                                                  << QByteArray("require") << false << "";
    QTest::newRow("localhost, no sslmode") << QByteArray("host=localhost\n") << QByteArray() << true
                                           << "goes to localhost on this machine, not over a network, encrypted";
    QTest::newRow("loopback, disable") << QByteArray("host=127.0.0.1\n") << QByteArray("disable") << true
                                       << "goes to 127.0.0.1 on this machine, not over a network, and is not encrypted";
}

void tst_PostgresRecords::serverTlsToNetworkName()
{
    // A server named by its network name (reached here at 127.0.0.1, as a
    // shop's DNS would give its address) is used only with its certificate
    // checked; otherwise nothing at all is sent to it, and the message names
    // the lines to add. This machine's own server stays as it is.
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, sslmode);
    QFETCH(bool, works);
    QFETCH(QString, security);
    const Listener listener;
    QByteArray section = "[shop]\n" + host + "port=" + (works ? serverPort() : QByteArray::number(listener.port()))
                         + "\ndbname=clorvane\nuser=clorvane\nsslrootcert=" + qgetenv("CLORVANE_PG_CA") + "\n";
    if (!sslmode.isEmpty())
        section += "sslmode=" + sslmode + "\n";
    const private_server::ServiceFile services(section);

    records::ServerOptions server;
    server.deadlineMs = 3000;
    auto backend = std::make_unique<records::PostgresRecords>(QStringLiteral("shop"), server);
    records::PostgresRecords& records = *backend;
    WaterTestStore store(std::move(backend));
    const CommandResult result = store.record(screenTest());
    if (works) {
        QVERIFY2(result.status.ok(), qPrintable(result.status.message()));
        QVERIFY2(records.connectionSecurity().contains(security), qPrintable(records.connectionSecurity()));
        return;
    }
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.status.cause(), Cause::NotFound);
    const QString message = result.status.message();
    for (const QString& part : {QStringLiteral("is reached over the network"), QStringLiteral("sslmode=verify-full"),
                                QStringLiteral("sslrootcert=") + qEnvironmentVariable("CLORVANE_PG_CA"),
                                QStringLiteral("[shop] in ") + services.path(), QStringLiteral("Nothing was sent")})
        QVERIFY2(message.contains(part), qPrintable(part + QStringLiteral(" not in: ") + message));
    QVERIFY(!listener.reached());
}

void tst_PostgresRecords::serverUtf8Always()
{
    // A login whose default client_encoding is LATIN1: what the program
    // stores and reads is still exactly what was typed.
    QCOMPARE(exec(QStringLiteral("ALTER ROLE clorvane SET client_encoding = 'LATIN1'")), QString());
    WaterTest test = screenTest(QStringLiteral("Señora Núñez"));
    test.Notes = QStringLiteral("Ñandú, 25 °C, €");  // the euro sign is not in Latin-1
    const CommandResult recorded = testStore().record(test);
    QCOMPARE(exec(QStringLiteral("ALTER ROLE clorvane RESET client_encoding")), QString());
    QVERIFY2(recorded.status.ok(), qPrintable(recorded.status.message()));
    QCOMPARE(rows(QStringLiteral("SELECT \"Name\", \"Notes\", encode(convert_to(\"Name\", 'UTF8'), 'hex') FROM \"Test Results\"")),
             QStringList{QStringLiteral("Señora Núñez|Ñandú, 25 °C, €|") + QString::fromLatin1(QByteArray("Señora Núñez").toHex())});
    QCOMPARE(exec(QStringLiteral("ALTER ROLE clorvane SET client_encoding = 'LATIN1'")), QString());
    const WaterTestStore::Found found = testStore().open(keyOf(QStringLiteral("today - Señora Núñez")));
    QCOMPARE(exec(QStringLiteral("ALTER ROLE clorvane RESET client_encoding")), QString());
    QCOMPARE(found.result.outcome, Outcome::Done);
    QCOMPARE(found.test.Notes, std::optional<QString>(test.Notes));
}

void tst_PostgresRecords::serverLatin1Database()
{
    // A database in LATIN1: the tool makes no tables there, and the program
    // says what is wrong on tables made there some other way.
    QCOMPARE(exec(QStringLiteral("DROP DATABASE IF EXISTS clorvane_latin1")), QString());
    QCOMPARE(exec(QStringLiteral("CREATE DATABASE clorvane_latin1 OWNER clorvane_owner ENCODING 'LATIN1' "
                                 "LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0")),
             QString());
    const QByteArray at = "host=127.0.0.1\nport=" + serverPort() + "\ndbname=clorvane_latin1\nsslmode=disable\n";
    const private_server::ServiceFile services("[latin1-owner]\n" + at + "user=clorvane_owner\n\n[latin1]\n" + at + "user=clorvane\n\n[admin]\n" + at
                               + "user=postgres\n");
    const Run made = newdb({QStringLiteral("service=latin1-owner"), QStringLiteral("Núñez")});
    QCOMPARE(made.exitCode, 1);
    QVERIFY2(made.err.contains(QLatin1String("not in UTF-8 (it is in LATIN1)")), qPrintable(made.err));
    {
        PlainPostgres latin1(QStringLiteral("admin"));
        QCOMPARE(latin1.rows(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")), QStringList{"0"});
        QCOMPARE(latin1.exec(QStringLiteral("CREATE TABLE \"Test Results\" (\"ID\" bigint GENERATED ALWAYS AS IDENTITY, "
                                            "\"Date\" text, \"Name\" text); GRANT ALL ON \"Test Results\" TO clorvane")),
                 QString());
    }
    const CommandResult result = WaterTestStore(std::make_unique<records::PostgresRecords>(QStringLiteral("latin1")))
                                     .record(screenTest(QStringLiteral("Señora Núñez")));
    QCOMPARE(result.outcome, Outcome::Failed);
    QVERIFY2(result.status.message().contains(QLatin1String("not in UTF-8 (it is in LATIN1)")),
             qPrintable(result.status.message()));
    QCOMPARE(exec(QStringLiteral("DROP DATABASE clorvane_latin1 WITH (FORCE)")), QString());
}

void tst_PostgresRecords::serverPasswordFileMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0644") << 0644;
    QTest::newRow("0640") << 0640;
}

void tst_PostgresRecords::serverPasswordFileMode()
{
    // A password file others may read is not read by libpq: the message says
    // so, with the line that mends it.
    QFETCH(int, mode);
    const QByteArray file = qgetenv("PGPASSFILE");
    QCOMPARE(QFileInfo(QFile::decodeName(file)).absoluteFilePath(), QDir::homePath() + QStringLiteral("/.pgpass"));
    QCOMPARE(::chmod(file.constData(), mode_t(mode)), 0);
    const CommandResult result = testStore().record(screenTest());
    QCOMPARE(::chmod(file.constData(), 0600), 0);
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.status.cause(), Cause::LoginRefused);
    QVERIFY2(result.status.message().contains(QLatin1String("others may read it"))
                 && result.status.message().contains(QLatin1String("chmod 600 ~/.pgpass")),
             qPrintable(result.status.message()));
    QCOMPARE(testStore().record(screenTest()).outcome, Outcome::Done);
}

void tst_PostgresRecords::serverPasswordNeverShown_data()
{
    QTest::addColumn<QByteArray>("lines");   // the service's, after [broken]
    QTest::addColumn<QString>("said");       // what the message says
    const QByteArray rest = "\ndbname=clorvane\nuser=clorvane\nsslmode=disable\n";
    QTest::newRow("host runs on") << "host=127.0.0.1 password=Secret-one two\nport=PORT" + rest << "is written wrongly";
    QTest::newRow("port runs on") << "host=127.0.0.1\nport=PORT password='Secret two'" + rest << "(hidden)";
    QTest::newRow("database runs on") << QByteArray("host=127.0.0.1\nport=PORT\ndbname=clorvane password=Secret3\nuser=clorvane\nsslmode=disable\n")
                                      << "(hidden)";
    QTest::newRow("login runs on") << QByteArray("host=127.0.0.1\nport=PORT\ndbname=clorvane\nuser=clorvane password=\"Secret 4\"\nsslmode=disable\n")
                                   << "(hidden)";
    QTest::newRow("a wrong password") << QByteArray("host=127.0.0.1\nport=PORT\ndbname=clorvane\nuser=clorvane\npassword=Secret5\nsslmode=disable\n")
                                      << "refused the login";
    // A URI where the database's name goes (the server says it does not
    // exist, naming it), and a login that runs on with a misspelled keyword.
    QTest::newRow("a URI as the database") << QByteArray("host=127.0.0.1\nport=PORT\ndbname=postgresql://clorvane:Secret6@127.0.0.1/clorvane\n"
                                                         "user=clorvane\nsslmode=disable\n")
                                           << "postgresql://clorvane:(hidden)@127.0.0.1/clorvane";
    QTest::newRow("login runs on, misspelled") << QByteArray("host=127.0.0.1\nport=PORT\ndbname=clorvane\nuser=clorvane pasword=Secret7\nsslmode=disable\n")
                                               << "pasword=(hidden)";
}

void tst_PostgresRecords::serverPasswordNeverShown()
{
    // A service line that runs on with a password in it, or a password in
    // the service: neither the program's message nor the tool's output
    // shows it.
    QFETCH(QByteArray, lines);
    QFETCH(QString, said);
    lines.replace("PORT", serverPort());
    const private_server::ServiceFile services("[broken]\n" + lines);
    const CommandResult result = WaterTestStore(std::make_unique<records::PostgresRecords>(QStringLiteral("broken")))
                                     .record(screenTest());
    QCOMPARE(result.outcome, Outcome::Failed);
    const QString message = result.status.message();
    QVERIFY2(message.contains(said), qPrintable(message));
    QVERIFY2(!message.contains(QLatin1String("Secret"), Qt::CaseInsensitive), qPrintable(message));
    for (const QStringList& arguments : {QStringList{QStringLiteral("service=broken")},
                                         QStringList{QStringLiteral("--upgrade"), QStringLiteral("service=broken")},
                                         QStringList{QStringLiteral("--copy"), QStringLiteral("service=broken"),
                                                     QDir::temp().filePath(QStringLiteral("never-made.mdb"))}}) {
        const Run run = newdb(arguments);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(!run.err.isEmpty(), qPrintable(arguments.join(u' ')));
        QVERIFY2(!(run.out + run.err).contains(QLatin1String("Secret"), Qt::CaseInsensitive), qPrintable(run.err));
    }
}

QTEST_GUILESS_MAIN(tst_PostgresRecords)
#include "tst_postgres_records.moc"
