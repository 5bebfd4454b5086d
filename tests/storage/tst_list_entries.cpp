/*
 * Checks how a test's date and name become the single line "date - name", first in the container
 * that collects the lines and then in the Qt model that serves them to a view. Entries go in as
 * UTF-8 bytes and come back as strings. A filled container is moved into the model, which
 * announces the change with one reset. The model's default text makes line breaks visible, while
 * its edit role gives the line unaltered.
 */
#include "storage/list_entries.h"

#include <QTest>

class tst_ListEntries : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void model();
    void lineBreaksShown_data();
    void lineBreaksShown();
};

void tst_ListEntries::lines_data()
{
    QTest::addColumn<QByteArray>("date");  // a null QByteArray stands for a null value
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("line");
    QTest::newRow("both") << QByteArray("15/12/26 9:05:07 AM") << QByteArray("Smith") << "15/12/26 9:05:07 AM - Smith";
    // A null value counts as empty text and the separator stays, so the line still begins with " -
    // ".
    QTest::newRow("null date") << QByteArray() << QByteArray("Smith") << " - Smith";
    QTest::newRow("null name") << QByteArray("d") << QByteArray() << "d - ";
    QTest::newRow("empty both") << QByteArray("") << QByteArray("") << " - ";
    // Here the byte count is larger than the character count, which would expose a mix-up of the
    // two in cutting the lines apart.
    QTest::newRow("unicode") << QString::fromUtf8("15.12.26").toUtf8() << QString::fromUtf8("Zoë 池").toUtf8()
                             << QString::fromUtf8("15.12.26 - Zoë 池");
}

void tst_ListEntries::lines()
{
    QFETCH(QByteArray, date);
    QFETCH(QByteArray, name);
    QFETCH(QString, line);
    ListEntries entries;
    // The entries before and after show that a null, empty or multi-byte entry does not shift the
    // limits of its neighbours.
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
    // Connected before setEntries, so that its reset is counted; exactly one is expected for the
    // whole list.
    connect(&model, &QAbstractItemModel::modelReset, this, [&resets] { ++resets; });
    model.setEntries(std::move(entries));
    QCOMPARE(resets, 1);
    QCOMPARE(model.rowCount(), 2);
    // Row 1 is "d1 - a", the second entry appended: the model keeps the order of appending and
    // does not sort by date.
    QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("d1 - a"));
    QCOMPARE(model.data(model.index(1, 0), Qt::EditRole).toString(), QStringLiteral("d1 - a"));
    QVERIFY(!model.data(model.index(1, 0), Qt::DecorationRole).isValid());
    // Row 2 is one past the last of two rows and must give an invalid QVariant.
    QVERIFY(!model.data(model.index(2, 0)).isValid());
}

void tst_ListEntries::lineBreaksShown_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");

    // Each control character gets its own symbol, so CR LF shows as two and cannot be confused
    // with a lone CR or LF.
    QTest::newRow("CR LF") << QByteArray("Smith\r\nJones") << QString::fromUtf8("d - Smith\u240D\u240AJones");
    QTest::newRow("LF") << QByteArray("Smith\nJones") << QString::fromUtf8("d - Smith\u240AJones");
    QTest::newRow("CR") << QByteArray("Smith\rJones") << QString::fromUtf8("d - Smith\u240DJones");
    QTest::newRow("none") << QByteArray("Smith Jones") << QStringLiteral("d - Smith Jones");
}

void tst_ListEntries::lineBreaksShown()
{
    // A line break in a date or name is shown, not cut at: two different
    // entries never look alike, and the entry as stored is kept for the lookup.
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    ListEntries entries;
    entries.append("d", name);
    ListEntriesModel model;
    model.setEntries(std::move(entries));
    QCOMPARE(model.data(model.index(0, 0)).toString(), shown);
    // The edit role must return the raw line break, since a lookup with the symbols in its place
    // would not match the stored name.
    QCOMPARE(model.data(model.index(0, 0), Qt::EditRole).toString(), QStringLiteral("d - ") + QString::fromUtf8(name));
}

QTEST_APPLESS_MAIN(tst_ListEntries)
#include "tst_list_entries.moc"
