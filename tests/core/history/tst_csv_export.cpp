// The CSV export read back by the tests' own RFC 4180 reader, value for
// value; its bytes; what a spreadsheet would run as a formula; the names it
// suggests; and where it writes: a folder that cannot be written, a disk that
// fills up (under support/with_small_disk.sh), names it refuses (a link, a
// file that is not the user's or not a file, the records file), and a file
// only its owner may read.
#include "core/history/csv_export.h"

#include "core/sqlite/records_file.h"
#include "support/csv_reader.h"
#include "support/csv_writing.h"
#include "support/small_disk.h"
#include "support/water_history.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using csv_reader::Field;
using csv_reader::Record;
using records::WaterTest;

namespace {

QStringList header()
{
    QStringList names;
    for (const records::ColumnBinding& column : records::waterTestColumns)
        names << QString::fromLatin1(column.column);
    return names;
}

Record headerRecord()
{
    Record names;
    for (const QString& name : header())
        names.push_back(name);
    return names;
}

// The record a test reads back as.
Record recordOf(const WaterTest& test)
{
    Record record;
    for (const records::ColumnBinding& column : records::waterTestColumns)
        record.push_back(csv_reader::expected(test.*column.field));
    return record;
}

// The file read back: the mark, the header, then the tests' records.
void compareWithTests(const QString& path, const std::vector<WaterTest>& newestFirst)
{
    const csv_reader::Parsed read = csv_reader::parseFile(path);
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QVERIFY(read.byteOrderMark);
    QCOMPARE(read.records.size(), newestFirst.size() + 1);
    QCOMPARE(read.records.front(), headerRecord());
    for (std::size_t i = 0; i < newestFirst.size(); ++i)
        QCOMPARE(read.records[i + 1], recordOf(newestFirst[i]));
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// What a folder holds, hidden files too.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class tst_CsvExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readerOfTheTests_data();
    void readerOfTheTests();
    void readBackValueForValue_data();
    void readBackValueForValue();
    void bytes_data();
    void bytes();
    void formulasNotRun_data();
    void formulasNotRun();
    void manyTestsNewestFirst();
    void writtenInPages();
    void replacesWhole();
    void fullDisk_data();
    void fullDisk();
    void refusedNames_data();
    void refusedNames();
    void ownerOnly_data();
    void ownerOnly();
    void suggestedNames_data();
    void suggestedNames();
    void longNameSuggested();

private:
    QTemporaryDir folder;
    csv_reader::Parsed readBack;
};

// Values that CSV must carry exactly.
const QList<std::pair<const char*, QString>>& hardValues()
{
    static const QList<std::pair<const char*, QString>> values{
        {"plain", "7.6"},
        {"comma", "7,6"},
        {"quotes", "the \"big\" pool"},
        {"only a quote", "\""},
        {"CR LF inside", "pump noisy\r\nfilter backwashed"},
        {"LF inside", "line one\nline two"},
        {"CR alone", "a\rb"},
        {"all of them", "\"a\",\r\n\"b\""},
        {"accents", QString::fromUtf8("Café Müller, Åsa Ørsted")},
        {"emoji", QString::fromUtf8("🏊‍♀️ pool 🧪")},
        {"blanks around", "  7.5  "},
        {"a formula-like index", "-0.4"},
        {"equals sign", "=1+1"},
        {"semicolon and tab", "a;b\tc"},
        {"3,000 characters", QString(2999, u'x') + u','},
        {"replacement character of bytes that were not UTF-8", QString::fromUtf8("caf\xEF\xBF\xBD")},
    };
    return values;
}

void tst_CsvExport::initTestCase()
{
    QVERIFY(folder.isValid());
    // The records file of this run is in a folder of its own, never the
    // user's (refusedNames puts one there).
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("data"))));

    // One file, read back once: a test with empty texts, then per value a
    // test holding it in every column, then a test with no values at all.
    std::vector<WaterTest> tests;
    WaterTest empty;
    for (const records::ColumnBinding& column : records::waterTestColumns)
        empty.*column.field = QString();
    tests.push_back(empty);
    for (const auto& [name, value] : hardValues()) {
        WaterTest every;
        for (const records::ColumnBinding& column : records::waterTestColumns)
            every.*column.field = value;
        tests.push_back(every);
    }
    tests.push_back(WaterTest());

    const QString path = folder.filePath(QStringLiteral("read back.csv"));
    const auto failure = writeCsv(path, tests);
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    readBack = csv_reader::parseFile(path);
    QVERIFY2(readBack.error.isEmpty(), qPrintable(readBack.error));
    QVERIFY(readBack.byteOrderMark);
    QCOMPARE(readBack.records.size(), tests.size() + 1);
}

void tst_CsvExport::readerOfTheTests_data()
{
    // The reader the other cases trust, on texts written by hand.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QStringList>>("records");  // "<null>": no value
    QTest::addColumn<QString>("error");               // a word of the error, or empty

    const QString null = QStringLiteral("<null>");
    QTest::newRow("the mark, plain fields") << QByteArray("\xEF\xBB\xBF" "a,b\r\nc,d\r\n")
                                           << QList<QStringList>{{"a", "b"}, {"c", "d"}} << QString();
    QTest::newRow("empty field vs quoted empty")
        << QByteArray(",\"\",x\r\n") << QList<QStringList>{{null, "", "x"}} << QString();
    QTest::newRow("doubled quotes, CR LF and comma inside")
        << QByteArray("\"a \"\"b\"\"\r\nc, d\",e\r\n") << QList<QStringList>{{"a \"b\"\r\nc, d", "e"}} << QString();
    QTest::newRow("LF alone outside quotes") << QByteArray("a\nb\r\n") << QList<QStringList>{} << "line feed";
    QTest::newRow("quote inside an unquoted field") << QByteArray("a\"b\r\n") << QList<QStringList>{} << "quote";
    QTest::newRow("text after a closing quote") << QByteArray("\"a\"b\r\n") << QList<QStringList>{} << "closing";
    QTest::newRow("quote not closed") << QByteArray("\"a\r\n") << QList<QStringList>{} << "not closed";
    QTest::newRow("no CR LF at the end") << QByteArray("a,b") << QList<QStringList>{{"a", "b"}} << "CR LF";
    QTest::newRow("not UTF-8") << QByteArray("caf\xE9\r\n") << QList<QStringList>{} << "UTF-8";
}

void tst_CsvExport::readerOfTheTests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QStringList>, records);
    QFETCH(QString, error);
    const csv_reader::Parsed read = csv_reader::parse(bytes);
    if (error.isEmpty())
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    else
        QVERIFY2(read.error.contains(error), qPrintable(read.error));
    QCOMPARE(read.byteOrderMark, bytes.startsWith("\xEF\xBB\xBF"));
    if (!error.isEmpty() && records.isEmpty())
        return;
    QCOMPARE(read.records.size(), std::size_t(records.size()));
    for (qsizetype r = 0; r < records.size(); ++r) {
        Record expected;
        for (const QString& field : records[r])
            expected.push_back(field == u"<null>" ? Field() : Field(field));
        QCOMPARE(read.records[std::size_t(r)], expected);
    }
}

void tst_CsvExport::readBackValueForValue_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("isNull");  // the test holds no values at all
    QTest::addColumn<QString>("value");
    QTest::newRow("header") << 0 << false << QString();
    QTest::newRow("empty texts") << 1 << false << QString("");
    for (qsizetype i = 0; i < hardValues().size(); ++i)
        QTest::newRow(hardValues().at(i).first) << int(i) + 2 << false << hardValues().at(i).second;
    QTest::newRow("no values") << int(hardValues().size()) + 2 << true << QString();
}

void tst_CsvExport::readBackValueForValue()
{
    QFETCH(int, row);
    QFETCH(bool, isNull);
    QFETCH(QString, value);
    const Record& read = readBack.records.at(std::size_t(row));
    const records::FieldValue stored = isNull ? records::FieldValue() : records::FieldValue(value);
    QCOMPARE(read, row == 0 ? headerRecord() : Record(19, csv_reader::expected(stored)));
}

void tst_CsvExport::bytes_data()
{
    QTest::addColumn<QString>("value");  // "NULL": no value
    QTest::addColumn<QByteArray>("field");

    QTest::newRow("no value: an empty field") << "NULL" << QByteArray();
    QTest::newRow("the empty text: quoted") << "" << QByteArray("\"\"");
    QTest::newRow("plain: unquoted") << "7.6" << QByteArray("7.6");
    QTest::newRow("blanks: unquoted") << " 7 " << QByteArray(" 7 ");
    QTest::newRow("comma: quoted") << "7,6" << QByteArray("\"7,6\"");
    QTest::newRow("quotes doubled") << "a \"b\"" << QByteArray("\"a \"\"b\"\"\"");
    QTest::newRow("line break kept inside the quotes") << "a\r\nb" << QByteArray("\"a\r\nb\"");
    QTest::newRow("LF alone kept") << "a\nb" << QByteArray("\"a\nb\"");
    QTest::newRow("UTF-8") << QString::fromUtf8("é🏊") << QByteArray("\xC3\xA9\xF0\x9F\x8F\x8A");
}

void tst_CsvExport::bytes()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, field);
    const records::FieldValue stored = value == u"NULL" ? records::FieldValue() : records::FieldValue(value);
    QCOMPARE(history::csvField(stored), field);

    WaterTest test;
    test.Notes = stored;
    const QByteArray csv = csvBytesOf({test});
    QVERIFY(csv.startsWith("\xEF\xBB\xBF" "Date,Name,Temp,CalciumHardness,Alkalinity,pH,Langelier,CA,Salt,CL,"
                           "TotalCL,TotalHardness,Copper,Iron,Phosphate,Sulphate,HOCL,TDS,Notes\r\n"));
    QVERIFY(csv.endsWith(",,,,,,,,,,,,,,,,,," + field + "\r\n"));
    QVERIFY(csv.isValidUtf8());
}

void tst_CsvExport::formulasNotRun_data()
{
    // A spreadsheet runs a cell that starts with =, +, -, @ (or a tab or a
    // carriage return before them) as a formula: such a text is written
    // with an apostrophe before it, which the spreadsheet shows as text. A
    // plain decimal number, in either decimal mark, is a number, not a
    // formula, and stays as it is.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("field");

    QTest::newRow("equals") << "=1+1" << QByteArray("'=1+1");
    QTest::newRow("a formula with quotes and a comma")
        << "=HYPERLINK(\"http://x.example\",\"Pool\")" << QByteArray("\"'=HYPERLINK(\"\"http://x.example\"\",\"\"Pool\"\")\"");
    QTest::newRow("plus") << "+1+cmd|' /C calc'!A0" << QByteArray("'+1+cmd|' /C calc'!A0");
    QTest::newRow("minus") << "-2+3+cmd|' /C calc'!A0" << QByteArray("'-2+3+cmd|' /C calc'!A0");
    QTest::newRow("at") << "@SUM(A1:A9)" << QByteArray("'@SUM(A1:A9)");
    QTest::newRow("tab") << "\t=1" << QByteArray("'\t=1");
    QTest::newRow("carriage return, quoted") << "\r\n=1" << QByteArray("\"'\r\n=1\"");
    QTest::newRow("the sign alone") << "-" << QByteArray("'-");
    QTest::newRow("two signs") << "--1" << QByteArray("'--1");
    QTest::newRow("an exponent is no plain number") << "-1e5" << QByteArray("'-1e5");
    QTest::newRow("thousands separated") << "-1,000.5" << QByteArray("\"'-1,000.5\"");
    QTest::newRow("other digits") << QString::fromUtf8("-١٢") << QByteArray("'-\xD9\xA1\xD9\xA2");
    QTest::newRow("negative index") << "-0.4" << QByteArray("-0.4");
    QTest::newRow("negative index, decimal comma") << "-0,4" << QByteArray("\"-0,4\"");
    QTest::newRow("signed reading") << "+7.5" << QByteArray("+7.5");
    QTest::newRow("signed whole number") << "-12" << QByteArray("-12");
    QTest::newRow("no digit before the mark") << "-.5" << QByteArray("-.5");
    QTest::newRow("no digit after the mark") << "+5." << QByteArray("+5.");
    QTest::newRow("the sign inside") << "7=7" << QByteArray("7=7");
    QTest::newRow("a blank first") << " =1" << QByteArray(" =1");
    QTest::newRow("a line feed first") << "\n=1" << QByteArray("\"\n=1\"");
}

void tst_CsvExport::formulasNotRun()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, field);
    QCOMPARE(history::csvField(value), field);

    // In a file, read back: the tests' own expectation, in every column.
    WaterTest every;
    for (const records::ColumnBinding& column : records::waterTestColumns)
        every.*column.field = value;
    const QString path = folder.filePath(QStringLiteral("formula.csv"));
    QVERIFY(!writeCsv(path, {every}));
    compareWithTests(path, {every});
}

void tst_CsvExport::manyTestsNewestFirst()
{
    // Written in pieces: more than one piece's worth, in the order given,
    // every value of every test.
    const std::vector<WaterTest> tests = weeklyTests(2000, QLocale(QStringLiteral("de_DE")), QStringLiteral("Müller, \"Pool 2\""));
    const QString path = folder.filePath(QStringLiteral("many.csv"));
    QVERIFY(!writeCsv(path, tests));
    compareWithTests(path, tests);
}

void tst_CsvExport::writtenInPages()
{
    // Page by page, as a window reads a long history: every test read back,
    // and the same bytes as at once. A file given up before commit() leaves
    // nothing behind.
    const std::vector<WaterTest> tests = weeklyTests(1000, QLocale(QStringLiteral("en_US")));
    const QString path = folder.filePath(QStringLiteral("pages.csv"));
    {
        history::CsvFile file(path);
        QVERIFY(!file.open());
        for (std::size_t from = 0; from < tests.size(); from += 256) {
            const std::vector<WaterTest> page(tests.begin() + qsizetype(from),
                                               tests.begin() + qsizetype(std::min(from + 256, tests.size())));
            QVERIFY(!file.append(page));
        }
        QVERIFY(!file.commit());
    }
    compareWithTests(path, tests);
    const QString atOnce = folder.filePath(QStringLiteral("at once.csv"));
    QVERIFY(!writeCsv(atOnce, tests));
    QCOMPARE(contents(path), contents(atOnce));

    const QString abandoned = folder.filePath(QStringLiteral("abandoned.csv"));
    {
        history::CsvFile file(abandoned);
        QVERIFY(!file.open());
        QVERIFY(!file.append(tests));
    }
    QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("abandoned*")}, QDir::Files | QDir::Hidden), QStringList());
}

void tst_CsvExport::replacesWhole()
{
    // A file that exists is replaced only by a whole new one; a folder that
    // does not exist (or cannot be written) leaves nothing and says why.
    const QString path = folder.filePath(QStringLiteral("kept.csv"));
    QVERIFY(!writeCsv(path, weeklyTests(2, QLocale::c())));
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    const QByteArray before = kept.readAll();
    kept.close();

    const QString missing = folder.filePath(QStringLiteral("no such folder/x.csv"));
    const auto failure = writeCsv(missing, weeklyTests(2, QLocale::c()));
    QVERIFY(failure);
    QVERIFY2(failure->startsWith(QStringLiteral("The history could not be saved as \"%1\": ").arg(missing)),
             qPrintable(*failure));
    QVERIFY2(failure->endsWith(u'.') && failure->size() > missing.size() + 40, qPrintable(*failure));
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("no such folder"))));

    // A folder of its own, read-only: no temporary file is left in it.
    const QString locked = folder.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(locked));
    QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const auto refused = writeCsv(locked + QStringLiteral("/x.csv"), weeklyTests(2, QLocale::c()));
    if (geteuid() != 0) {
        QVERIFY(refused);
        QVERIFY2(refused->contains(QStringLiteral("ermission")), qPrintable(*refused));
        QCOMPARE(QDir(locked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
    QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), before);
    QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("kept.csv*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("kept.csv")});
}

void tst_CsvExport::fullDisk_data()
{
    // How much of the file the disk has no room for: the last page (the
    // end of the file still in a buffer when it was put in place), a few
    // KiB, and more than is written at once.
    QTest::addColumn<int>("shortBy");
    QTest::newRow("the last page") << 4096;
    QTest::newRow("the last few KiB") << 12 * 1024;
    QTest::newRow("more than a write") << 100 * 1024;
}

void tst_CsvExport::fullDisk()
{
    // A disk with room for all of the export but its end, holding an older
    // export of the same name: the older one is left as it was, nothing
    // else is left behind, and the message says why.
    QFETCH(int, shortBy);
    QString whyNot;
    const QString disk = small_disk::folder(&whyNot);
    if (disk.isEmpty())
        QSKIP(qPrintable(whyNot));
    QVERIFY(small_disk::clear(disk));
    const auto emptied = qScopeGuard([&disk] { small_disk::clear(disk); });

    const std::vector<WaterTest> tests = weeklyTests(3000, QLocale(QStringLiteral("de_DE")), QStringLiteral("Müller"));
    const QString roomy = folder.filePath(QStringLiteral("roomy.csv"));
    QVERIFY(!writeCsv(roomy, tests));
    const qint64 size = QFileInfo(roomy).size();
    QVERIFY(size > 2 * shortBy);

    const QString path = QDir(disk).filePath(QStringLiteral("Müller history.csv"));
    QVERIFY(!writeCsv(path, weeklyTests(40, QLocale(QStringLiteral("de_DE")), QStringLiteral("Müller"))));
    const QByteArray older = contents(path);
    QVERIFY(small_disk::leaveRoom(disk, size - shortBy));

    const auto failure = writeCsv(path, tests);
    QVERIFY2(failure, "the export was put in place without a word on a disk without room for it");
    QVERIFY2(failure->startsWith(QStringLiteral("The history could not be saved as \"%1\": ").arg(path)), qPrintable(*failure));
    QVERIFY2(failure->contains(QLatin1String("No space left on device")), qPrintable(*failure));
    QVERIFY2(failure->contains(QLatin1String("left as it was")), qPrintable(*failure));
    QCOMPARE(contents(path), older);
    QCOMPARE(entries(disk), (QStringList{QStringLiteral("Müller history.csv"), QStringLiteral("filler")}));

    // With room again, the same export is written whole.
    QVERIFY(QFile::remove(QDir(disk).filePath(QStringLiteral("filler"))));
    QVERIFY(!writeCsv(path, tests));
    compareWithTests(path, tests);
}

void tst_CsvExport::refusedNames_data()
{
    // What the name chosen in the dialog may already be, and what a save
    // would do to it: never written through a link, never onto a folder,
    // a device, a pipe, another user's file or a records file.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");  // words of the message

    QTest::newRow("a link to the records file") << "link to records" << "symbolic link";
    QTest::newRow("a link to a file of one's own") << "link to file" << "symbolic link";
    QTest::newRow("a link to nothing yet") << "dangling link" << "symbolic link";
    QTest::newRow("a folder") << "folder" << "a folder";
    QTest::newRow("a pipe") << "fifo" << "not a regular file";
    QTest::newRow("another user's file") << "other owner" << "belongs to another user";
    QTest::newRow("the records file itself") << "records file" << "records file";
    QTest::newRow("a second name of the records file") << "hard link" << "records file";
    QTest::newRow("a new file named as records files are") << "new mdb" << "records file";
}

void tst_CsvExport::refusedNames()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QTemporaryDir shared;  // a shared folder, where another user planted the name
    QVERIFY(shared.isValid());
    const QString records = records::pathInDataFolder();
    QVERIFY(records.startsWith(folder.path()));
    QFile::remove(records);
    QVERIFY(QDir().mkpath(QFileInfo(records).absolutePath()));
    QVERIFY(records::createRecordsFile(records).ok());
    const QByteArray recordsBefore = contents(records);
    const QString own = folder.filePath(QStringLiteral("own.txt"));
    QFile ownFile(own);
    QVERIFY(ownFile.open(QIODevice::WriteOnly));
    ownFile.write("a file of the user's own\n");
    ownFile.close();

    QString path = shared.filePath(QStringLiteral("Smith history.csv"));
    const QByteArray encoded = QFile::encodeName(path);
    if (kind == u"link to records")
        QVERIFY(QFile::link(records, path));
    else if (kind == u"link to file")
        QVERIFY(QFile::link(own, path));
    else if (kind == u"dangling link")
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("made through the link")), path));
    else if (kind == u"folder")
        QVERIFY(QDir().mkdir(path));
    else if (kind == u"fifo")
        QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
    else if (kind == u"other owner") {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        QFile other(path);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("another user's\n");
        other.close();
        QCOMPARE(::chown(encoded.constData(), 65534, 65534), 0);
    } else if (kind == u"records file")
        path = records;
    else if (kind == u"hard link")
        QCOMPARE(::link(QFile::encodeName(records).constData(), encoded.constData()), 0);
    else if (kind == u"new mdb")
        path = shared.filePath(QStringLiteral("clorvane.mdb"));
    struct stat before {};
    const bool existed = ::lstat(QFile::encodeName(path).constData(), &before) == 0;
    const QByteArray pathBefore = existed && S_ISREG(before.st_mode) ? contents(path) : QByteArray();
    const QStringList sharedBefore = entries(shared.path());

    const auto failure = writeCsv(path, weeklyTests(3, QLocale::c(), QStringLiteral("Smith")));
    QVERIFY2(failure, "written");
    QVERIFY2(failure->startsWith(QStringLiteral("The history could not be saved as \"%1\": ").arg(path)), qPrintable(*failure));
    QVERIFY2(failure->contains(why), qPrintable(*failure));
    QVERIFY2(failure->contains(QLatin1String("Nothing was written")), qPrintable(*failure));
    // Nothing changed: the name, what it named, the records file, the
    // user's own file; and nothing made where the dangling link led.
    struct stat after {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &after) == 0, existed);
    if (existed) {
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_uid, before.st_uid);
        if (S_ISREG(before.st_mode))
            QCOMPARE(contents(path), pathBefore);
    }
    QCOMPARE(contents(records), recordsBefore);
    QCOMPARE(contents(own), QByteArray("a file of the user's own\n"));
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("made through the link"))));
    QCOMPARE(entries(shared.path()), sharedBefore);
    QCOMPARE(entries(QFileInfo(records).absolutePath()), QStringList{QStringLiteral("clorvane.mdb")});
    QFile::remove(own);
}

void tst_CsvExport::ownerOnly_data()
{
    QTest::addColumn<bool>("replacing");
    QTest::newRow("a new file") << false;
    QTest::newRow("replacing a file others could read") << true;
}

void tst_CsvExport::ownerOnly()
{
    // Customers' names and notes: readable and writable by the user only,
    // whatever the umask, as the records file is.
    QFETCH(bool, replacing);
    const QString path = folder.filePath(QStringLiteral("private.csv"));
    QFile::remove(path);
    const mode_t umaskBefore = ::umask(022);
    const auto restored = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
    if (replacing) {
        QFile older(path);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older\r\n");
        older.close();
        QVERIFY(older.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                     | QFileDevice::ReadOther));
    }
    QVERIFY(!writeCsv(path, weeklyTests(3, QLocale::c())));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(QString::number(info.st_mode & 07777, 8), QStringLiteral("600"));
    QCOMPARE(info.st_uid, ::geteuid());
}

void tst_CsvExport::suggestedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");

    QTest::newRow("plain") << "Harbour View Pool" << "Harbour View Pool history.csv";
    QTest::newRow("quotes and accents kept") << QString::fromUtf8("Müller \"Spa\"")
                                             << QString::fromUtf8("Müller \"Spa\" history.csv");
    QTest::newRow("a slash is no folder") << "Pool 1/2" << "Pool 1_2 history.csv";
    QTest::newRow("line breaks") << "Pool\r\nB" << "Pool__B history.csv";
    QTest::newRow("no hidden file") << "..profile" << "profile history.csv";
    QTest::newRow("empty") << "" << "history.csv";
    // Characters that change how a name shows and not what it says: the
    // right-to-left override would show "Smith\u202Evsc.exe" as
    // "Smithexe.csv"; zero-width spaces tell two names apart unseen.
    QTest::newRow("right-to-left override") << QString::fromUtf8("Smith\u202Evsc.exe") << "Smithvsc.exe history.csv";
    QTest::newRow("isolates and marks") << QString::fromUtf8("\u2066Pool\u2069 \u200FA\u200E") << "Pool A history.csv";
    QTest::newRow("zero-width space and joiner") << QString::fromUtf8("Po\u200Bol\u200D") << "Pool history.csv";
    QTest::newRow("byte-order mark and soft hyphen") << QString::fromUtf8("\uFEFFHar\u00ADbour") << "Harbour history.csv";
    QTest::newRow("a tag character beyond the first plane") << QString::fromUtf8("Pool\U000E0041") << "Pool history.csv";
    QTest::newRow("only format characters") << QString::fromUtf8("\u202E\u200B") << "history.csv";
    QTest::newRow("a format character first, then a dot") << QString::fromUtf8("\u200B.profile") << "profile history.csv";
}

void tst_CsvExport::suggestedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QCOMPARE(history::suggestedFileName(name, QStringLiteral("csv")), file);
}

void tst_CsvExport::longNameSuggested()
{
    // 3,000 characters (and emoji, four bytes each) fit a file name's 255
    // bytes, cut between whole characters, and the file can be written.
    for (const QString& name : {QString(3000, u'n'), QString::fromUtf8("🏊").repeated(1000)}) {
        const QString file = history::suggestedFileName(name, QStringLiteral("csv"));
        QVERIFY(file.endsWith(QString(QChar(0x2026)) + QStringLiteral(" history.csv")));
        QVERIFY(file.toUtf8().size() <= 255 - 16);
        QVERIFY(file.toUtf8().size() > 200);
        QVERIFY(file.isValidUtf16());
        QVERIFY(!writeCsv(folder.filePath(file), {}));
    }
}

QTEST_APPLESS_MAIN(tst_CsvExport)
#include "tst_csv_export.moc"
