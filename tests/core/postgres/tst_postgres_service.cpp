// What a message about a records server may show, and which hosts count as
// this machine's, without a server: the text a libpq message or a service
// line gives, as it is.
#include "core/postgres/postgres_service.h"

#include <QTest>

using records::staysOnThisMachine;
using records::withoutPasswords;

class tst_PostgresService : public QObject {
    Q_OBJECT
private slots:
    void passwordsTakenOut_data();
    void passwordsTakenOut();
    void thisMachine_data();
    void thisMachine();
};

void tst_PostgresService::passwordsTakenOut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("secrets");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("secret");  // what must not be shown
    // The keyword and what follows it, however it is quoted: no secret
    // known beforehand.
    QTest::newRow("plain") << "invalid connection option password=Hunter-22 near" << QStringList()
                           << "invalid connection option password=(hidden) near" << "Hunter-22";
    QTest::newRow("spaces around =") << "password = Hunter-22" << QStringList() << "password = (hidden)" << "Hunter-22";
    QTest::newRow("single quotes") << "password='Hunter 22' port=5432" << QStringList()
                                   << "password=(hidden) port=5432" << "Hunter 22";
    QTest::newRow("escaped quote") << "password='it\\'s 22'" << QStringList() << "password=(hidden)" << "s 22";
    QTest::newRow("double quotes") << "PASSWORD=\"Hunter 22\"" << QStringList() << "PASSWORD=(hidden)" << "Hunter 22";
    QTest::newRow("unclosed quote") << "password='Hunter 22" << QStringList() << "password=(hidden)" << "Hunter";
    // A value libpq quotes on its own, far from the keyword: only the secret
    // read from the service line beforehand takes it out.
    QTest::newRow("secret without keyword") << "could not translate host name \"db Hunter-22\"" << QStringList{"Hunter-22"}
                                            << "could not translate host name \"db (hidden)\"" << "Hunter-22";
    QTest::newRow("every occurrence") << "Hunter-22 and Hunter-22" << QStringList{"Hunter-22"}
                                      << "(hidden) and (hidden)" << "Hunter-22";
    // Too short to take out without mangling the message's words.
    QTest::newRow("two characters") << "user ab refused" << QStringList{"ab"} << "user ab refused" << QString();
}

void tst_PostgresService::passwordsTakenOut()
{
    QFETCH(QString, text);
    QFETCH(QStringList, secrets);
    QFETCH(QString, shown);
    QFETCH(QString, secret);
    const QString result = withoutPasswords(text, secrets);
    QCOMPARE(result, shown);
    if (!secret.isEmpty())
        QVERIFY2(!result.contains(secret), qPrintable(result));
}

void tst_PostgresService::thisMachine_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("hostaddr");
    QTest::addColumn<bool>("stays");
    QTest::newRow("default socket") << QString() << QString() << true;
    QTest::newRow("socket folder") << "/var/run/postgresql" << QString() << true;
    QTest::newRow("localhost") << "localhost" << QString() << true;
    QTest::newRow("IPv4 loopback") << "127.0.0.1" << QString() << true;
    QTest::newRow("other IPv4 loopback") << "127.0.0.2" << QString() << true;
    QTest::newRow("IPv6 loopback") << "::1" << QString() << true;
    QTest::newRow("IPv4-mapped loopback") << "::ffff:127.0.0.1" << QString() << true;
    QTest::newRow("abstract socket") << "@clorvane" << QString() << true;
    QTest::newRow("network name") << "records.quorrin.example" << QString() << false;
    QTest::newRow("network address") << "192.0.2.10" << QString() << false;
    QTest::newRow("name reached at loopback") << "records.quorrin.example" << "127.0.0.1" << false;
    QTest::newRow("localhost reached elsewhere") << "localhost" << "192.0.2.10" << false;
    QTest::newRow("loopback-looking name") << "127.0.0.1.quorrin.example" << QString() << false;
}

void tst_PostgresService::thisMachine()
{
    QFETCH(QString, host);
    QFETCH(QString, hostaddr);
    QFETCH(bool, stays);
    QCOMPARE(staysOnThisMachine(host, hostaddr), stays);
}

QTEST_GUILESS_MAIN(tst_PostgresService)
#include "tst_postgres_service.moc"
