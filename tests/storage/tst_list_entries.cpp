#include "storage/list_entries.h"

#include <QTest>

class tst_ListEntries : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void model();
};

void tst_ListEntries::lines_data()
{
    QTest::addColumn<QByteArray>("date");  // a null QByteArray stands for a null value
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("line");
    QTest::newRow("both") << QByteArray("15/12/26 9:05:07 AM") << QByteArray("Smith") << "15/12/26 9:05:07 AM - Smith";
    QTest::newRow("null date") << QByteArray() << QByteArray("Smith") << " - Smith";
    QTest::newRow("null name") << QByteArray("d") << QByteArray() << "d - ";
    QTest::newRow("empty both") << QByteArray("") << QByteArray("") << " - ";
    QTest::newRow("unicode") << QString::fromUtf8("15.12.26").toUtf8() << QString::fromUtf8("Zoë 池").toUtf8()
                             << QString::fromUtf8("15.12.26 - Zoë 池");
}

void tst_ListEntries::lines()
{
    QFETCH(QByteArray, date);
    QFETCH(QByteArray, name);
    QFETCH(QString, line);
    ListEntries entries;
    entries.append("before", "x");
    entries.append(QByteArrayView(date), QByteArrayView(name));
    entries.append("after", "y");
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(0), QStringLiteral("before - x"));
    QCOMPARE(entries.at(1), line);
    QCOMPARE(entries.at(2), QStringLiteral("after - y"));
    QCOMPARE(entries.toStringList(), (QStringList{"before - x", line, "after - y"}));
}

void tst_ListEntries::model()
{
    ListEntriesModel model;
    QCOMPARE(model.rowCount(), 0);
    ListEntries entries;
    entries.append("d2", "b");
    entries.append("d1", "a");
    int resets = 0;
    connect(&model, &QAbstractItemModel::modelReset, this, [&resets] { ++resets; });
    model.setEntries(std::move(entries));
    QCOMPARE(resets, 1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("d1 - a"));
    QVERIFY(!model.data(model.index(1, 0), Qt::EditRole).isValid());
    QVERIFY(!model.data(model.index(2, 0)).isValid());
}

QTEST_APPLESS_MAIN(tst_ListEntries)
#include "tst_list_entries.moc"
