// The report as a PDF: its words (pdftotext), its pages (pdfinfo), where its
// words lie (pdftotext -bbox), its colours (pdftoppm), and a folder that
// cannot be written.
#include "gui/history_window/history_report.h"

#include "core/history/history_rows.h"

#include "business_settings.h"
#include "support/main_window_labels.h"
#include "support/quiet_offscreen.h"
#include "support/water_history.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using history_report::Report;
using history::TestField;
using records::WaterTest;

namespace {

// Also the locale the tests are stored in and the default set in initTestCase(), so dates here
// read month first: "5/4/2026" is 4 May.
const QLocale american(QStringLiteral("en_US"));
// Fixed rather than the clock's time, so the printed line can be compared word for word: 16:05:09
// shows as "4:05:09 PM".
const QDateTime printedAt(QDate(2026, 5, 4), QTime(16, 5, 9));

// Runs a PDF tool and returns its standard output. The helper returns a value and so cannot use
// QVERIFY; a failure ends the whole test program through qFatal, with the tool's error text.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() is also false when the program could not be started, so a tool that is not
    // installed ends up here as well as one that takes over a minute.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The words of the PDF, each run of blanks and line breaks as one blank.
QString wordsOf(const QString& pdf)
{
    // With -layout the cells of a table row stay on one line in column order. simplified() then
    // makes each column gap one blank, which is what lets words() look for a whole row as one
    // string.
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}).simplified();
}

// Every word of every page lies inside the page's margins (15 mm = 42.5 pt).
void wordsInsideMargins(const QString& pdf)
{
    // With -bbox the tool writes one element per page and one per word, with coordinates in
    // points. QVERIFY here returns only from this helper: a failure is recorded, but the calling
    // test goes on.
    const QString boxes = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    const QRegularExpression page(QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\""));
    const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)<"));
    // Only the first page element is matched, and its size is used for the words of all pages, so
    // the pages must be of one size.
    const auto size = page.match(boxes);
    QVERIFY(size.hasMatch());
    const double width = size.captured(1).toDouble();
    const double height = size.captured(2).toDouble();
    int words = 0;
    for (const auto& w : word.globalMatch(boxes)) {
        ++words;
        const QString where = w.captured(5) + QStringLiteral(" at ") + w.captured(1) + u',' + w.captured(2);
        // 42 rather than 42.5 leaves half a point for rounding. The right and bottom edges are
        // measured back from the page's size in the same way.
        QVERIFY2(w.captured(1).toDouble() >= 42 && w.captured(3).toDouble() <= width - 42, qPrintable(where));
        QVERIFY2(w.captured(2).toDouble() >= 42 && w.captured(4).toDouble() <= height - 42, qPrintable(where));
    }
    // Without this, a pattern that matched no word would let the check pass with nothing looked
    // at.
    QVERIFY(words > 50);
}

// Gives -1 when pdfinfo prints no page count, which equals none of the expected counts.
int pagesOf(const QString& pdf)
{
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run(QStringLiteral("pdfinfo"), {pdf}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Latest test: 29 °C, calcium 100, alkalinity 100, pH 8.15: index 0.4,
// scaling; cyanuric acid 60, salt 5, chlorine 2.
WaterTest scalingTest()
{
    // The index is stored as text beside the readings, not worked out here. A test that changes a
    // reading afterwards, as indexColoured() does with the pH, keeps the stored "0.4".
    WaterTest test = storedTest(QStringLiteral("5/4/2026 3:59:01 PM"));
    test.Temp = QStringLiteral("29");
    test.CalciumHardness = QStringLiteral("100");
    test.Alkalinity = QStringLiteral("100");
    test.pH = QStringLiteral("8.15");
    test.Langelier = QStringLiteral("0.4");
    test.CA = QStringLiteral("60");
    test.Salt = QStringLiteral("5");
    test.CL = QStringLiteral("2");
    test.Copper = QStringLiteral("0.2");
    test.Notes = QStringLiteral("skimmer basket cleaned");
    return test;
}

// Puts the latest test in front of the weekly ones: index 0 is the latest and the earlier tests
// are at 1 to `earlier`. words() and pages() count on these positions.
Report reportWith(int earlier, const QString& name = QStringLiteral("Harbour View Pool"))
{
    Report report{name, weeklyTests(earlier, american, name), printedAt, american};
    WaterTest latest = scalingTest();
    latest.Name = name;
    report.newestFirst.insert(report.newestFirst.begin(), latest);
    return report;
}

} // namespace

// Each test builds a Report, saves it through pdfOf() and reads the file back with the command
// line tools, so what is checked is the finished PDF. The tests share only the temporary folder
// and the default locale set at the start.
class tst_HistoryReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void words();
    void pages_data();
    void pages();
    void everyReadingLabelledAsOnTheMainWindow();
    void newestOfALongHistory();
    void evaluatedAsTheMainWindowDoes_data();
    void evaluatedAsTheMainWindowDoes();
    void awkwardNames_data();
    void awkwardNames();
    void indexColoured_data();
    void indexColoured();
    void chartIsDrawnNotPictured();
    void unwritableFolder();

private:
    // Saves the report in the shared folder and returns its path. The default name is used again
    // by each test that gives none, so a test that needs two PDFs at once has to name them.
    QString pdfOf(const Report& report, const QString& name = QStringLiteral("report.pdf"));
    QTemporaryDir folder;
};

void tst_HistoryReport::initTestCase()
{
    // A failure here keeps Qt Test from running any of the tests, all of which write into this
    // folder.
    QVERIFY(folder.isValid());
    quietOffscreenPlatform();
    // The default stays American for the whole run. A report given a German locale must therefore
    // take its number format from the Report, not from the default.
    QLocale::setDefault(american);
}

QString tst_HistoryReport::pdfOf(const Report& report, const QString& name)
{
    const QString path = folder.filePath(name);
    // savePdf() returns nothing on success and the message for the user on failure, so a true
    // value means that no report was saved.
    const auto failure = history_report::savePdf(path, report);
    if (failure)
        qFatal("%s", qPrintable(*failure));
    return path;
}

void tst_HistoryReport::words()
{
    const Report report = reportWith(5);
    const QString text = wordsOf(pdfOf(report));
    // An entry that joins several texts, such as verdict and advice, also checks that they follow
    // one another in that order with nothing between them.
    const QStringList expected{
        QString::fromLatin1(business::name), QString::fromLatin1(business::telephone),
        QString::fromLatin1(business::postalLine1), QString::fromLatin1(business::postalLine2),
        QString::fromLatin1(business::postalLine3), QString::fromLatin1(business::webAddress),
        "Customer: Harbour View Pool", "Printed: 5/4/2026 4:05:09 PM",
        "Latest test: 5/4/2026 3:59:01 PM",
        // Every reading given, labelled as on the main window, as stored.
        "Temp (C): 29", "Calcium Hardness: 100", "Alkalinity: 100", "pH: 8.15", "Cyanuric Acid (ppm): 60",
        "Salt (ppt): 5", "Chlorine: 2", "Copper: 0.2", "Notes skimmer basket cleaned",
        // The index, verdict and advice of the main window.
        "0.4", "Oversaturated (scaling) Lower pH or Alkalinity", "Correct Stabiliser", "Add Salt",
        "Correct Chlorine Level",
        "Langelier Index over time", "Earlier tests",
    };
    for (const QString& words : expected)
        QVERIFY2(text.contains(words), qPrintable(words + QStringLiteral(" not in: ") + text));
    // The table's head, its titles over two lines.
    const QString head = text.mid(text.indexOf(QStringLiteral("Earlier tests")), 160);
    // Titles are sought word by word because a title broken over two lines comes out with other
    // columns' words between its halves.
    for (const char* title : {"Date", "Langelier", "Index", "pH", "Temp (C)", "Calcium", "Hardness", "Alkalinity",
                              "Cyanuric", "Acid (ppm)", "Salt (ppt)", "Chlorine"})
        QVERIFY2(head.contains(QLatin1String(title)), qPrintable(head));
    // Readings not given are not listed.
    QVERIFY(!text.contains(QStringLiteral("Iron:")) && !text.contains(QStringLiteral("TDS:")));

    // The earlier tests, newest first: date, index, pH, temperature, ...
    for (std::size_t i = 1; i < report.newestFirst.size(); ++i) {
        // Starts at 1 because index 0 is the latest test, which has its own place above the table.
        const WaterTest& t = report.newestFirst[i];
        // The nine values joined by single blanks must stand in the text as one run, which checks
        // the column order as well as the values. Each of these fields must be set, since they are
        // dereferenced unchecked.
        const QString row = QStringList{*t.Date, *t.Langelier, *t.pH, *t.Temp, *t.CalciumHardness, *t.Alkalinity,
                                        *t.CA, *t.Salt, *t.CL}.join(u' ');
        QVERIFY2(text.contains(row), qPrintable(row));
        // The first earlier test has no row above it to compare with; from the second on, each
        // date must come after the one before it.
        if (i > 1)
            QVERIFY(text.indexOf(*t.Date) > text.indexOf(*report.newestFirst[i - 1].Date));
    }
    QVERIFY(text.contains(QStringLiteral("Page 1 of 1")));
}

void tst_HistoryReport::pages_data()
{
    QTest::addColumn<int>("earlier");
    QTest::addColumn<int>("pages");

    // 30 earlier tests fill a second page and 500 must still give two, as the rest is left out and
    // counted in a sentence.
    QTest::newRow("the latest alone") << 0 << 1;
    QTest::newRow("one earlier") << 1 << 1;
    QTest::newRow("30 earlier") << 30 << 2;
    QTest::newRow("500 earlier") << 500 << 2;
}

void tst_HistoryReport::pages()
{
    QFETCH(int, earlier);
    QFETCH(int, pages);
    const Report report = reportWith(earlier);
    const QString pdf = pdfOf(report);
    QCOMPARE(pagesOf(pdf), pages);
    wordsInsideMargins(pdf);

    // What is shown and what is left out add up, and the text says so.
    const QString text = wordsOf(pdf);
    // arg() replaces both %1 markers, so for two pages this looks for "Page 2 of 2", the foot of
    // the last page.
    QVERIFY(text.contains(QStringLiteral("Page %1 of %1").arg(pages)));
    int shown = 0;
    // contains() adds 1 for each earlier test whose stored date is found in the text, so `shown`
    // is counted from the PDF and not taken from the report code.
    for (int i = 1; i <= earlier; ++i)
        shown += text.contains(*report.newestFirst[std::size_t(i)].Date);
    if (earlier == 0)
        QVERIFY(text.contains(QStringLiteral("No earlier tests.")));
    // If 80 of 500 were found, the text would have to name 420 as not shown.
    const int leftOut = earlier - shown;
    if (leftOut > 0) {
        QVERIFY2(text.contains(QStringLiteral("%1 earlier tests are not shown: the report holds two pages at most.")
                                   .arg(leftOut)),
                 qPrintable(text.right(300)));
        // The newest of them are shown, the oldest left out.
        QVERIFY(text.contains(*report.newestFirst[std::size_t(shown)].Date));
        // Index `shown` is the last row that fits and `shown + 1` the first left out. The latter
        // exists because leftOut > 0 means shown < earlier, and the list holds earlier + 1 tests.
        QVERIFY(!text.contains(*report.newestFirst[std::size_t(shown + 1)].Date));
    } else {
        QVERIFY(!text.contains(QStringLiteral("not shown")));
    }
    if (earlier == 30)
        QCOMPARE(leftOut, 0);
    // Together these allow 51 to 99 rows, so small changes of layout pass while a nearly empty or
    // overfull table does not.
    if (earlier == 500)
        QVERIFY2(shown > 50 && leftOut > 400, qPrintable(QString::number(shown)));
}

void tst_HistoryReport::everyReadingLabelledAsOnTheMainWindow()
{
    // Every reading given: its label on the main window, then its value.
    WaterTest latest = scalingTest();
    // Gives each reading its own value, "0.01" to "0.08", so a value printed beside the wrong
    // label is noticed. Copper's "0.2" is replaced by "0.03".
    int n = 0;
    for (TestField field : {&WaterTest::TotalCL, &WaterTest::TotalHardness, &WaterTest::Copper, &WaterTest::Iron,
                            &WaterTest::Phosphate, &WaterTest::Sulphate, &WaterTest::HOCL, &WaterTest::TDS})
        latest.*field = QStringLiteral("0.0%1").arg(++n);
    const QString text = wordsOf(pdfOf({QStringLiteral("Pool"), {latest}, printedAt, american}));
    const std::map<QString, QString> labels = mainWindowLabels();
    // The loop below skips columns without a label, so a lost label would go unnoticed there. The
    // sixteen are the eight fields set in the loop above and the eight others that scalingTest()
    // fills, Notes among them.
    QCOMPARE(labels.size(), std::size_t(16));
    for (const records::ColumnBinding& column : records::waterTestColumns) {
        const auto label = labels.find(QString::fromLatin1(column.column));
        if (label == labels.end())
            continue;  // not a reading field: Date, Name, the index
        // The label brings its own colon where it has one, so only a blank is added: "Temp (C):
        // 29", but "Notes skimmer basket cleaned".
        const QString given = label->second + u' ' + *(latest.*column.field);
        QVERIFY2(text.contains(given), qPrintable(given + QStringLiteral(" not in: ") + text));
    }
}

void tst_HistoryReport::newestOfALongHistory()
{
    // The newest tests, the count and the trend of all: the same pages as
    // with every test at hand.
    const Report all = reportWith(499);
    // Cutting the list keeps its front, the newest tests. testCount still says 500, so the number
    // left out comes out the same, and indexTrend carries the chart's points for the tests that
    // were cut.
    Report newest = all;
    newest.newestFirst.resize(history_report::mostRows);
    newest.testCount = int(all.newestFirst.size());
    newest.indexTrend = history::seriesOf(all.newestFirst, history::Reading::Index, american);
    const QString whole = wordsOf(pdfOf(all, QStringLiteral("all.pdf")));
    QCOMPARE(wordsOf(pdfOf(newest, QStringLiteral("newest.pdf"))), whole);
    QVERIFY(whole.contains(QStringLiteral("earlier tests are not shown")));

    // Without the trend of all, the chart shows those at hand; the table and
    // its count stay.
    newest.indexTrend.reset();
    const QString partial = wordsOf(pdfOf(newest, QStringLiteral("partial.pdf")));
    QVERIFY(partial != whole);
    QCOMPARE(partial.mid(partial.indexOf(QStringLiteral("Earlier tests"))),
             whole.mid(whole.indexOf(QStringLiteral("Earlier tests"))));
}

void tst_HistoryReport::evaluatedAsTheMainWindowDoes_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("readings");  // temp, calcium, alkalinity, pH, CA, salt, chlorine
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");

    // With temperature 29, calcium 100 and alkalinity 100 the index is the pH less 7.8 in these
    // rows. So 8.14 gives 0.34, shown as 0.3 and balanced, while 8.15 gives 0.35, shown as 0.4 and
    // scaling.
    QTest::newRow("balanced, 0.34 shown as 0.3")
        << "en_US" << QStringList{"29", "100", "100", "8.14", "", "", ""}
        << QStringList{"0.3", "Correct Balance"} << QStringList{"Oversaturated", "Undersaturated", "cannot be evaluated"};
    // 7,45 less 7,8 is -0,35, shown as -0,4. Salt is not given and gets no advice, so the chlorine
    // advice follows directly on the stabiliser's.
    QTest::newRow("corrosive, German")
        << "de_DE" << QStringList{"29", "100", "100", "7,45", "101", "", "0,5"}
        << QStringList{"-0,4", "Undersaturated (corrosive) Raise pH or Alkalinity", "Do NOT add stabiliser Add Chlorine"}
        << QStringList{"Correct Balance"};
    QTest::newRow("no pH: cannot be evaluated")
        << "en_US" << QStringList{"29", "100", "100", "", "60", "", ""}
        << QStringList{"These readings cannot be evaluated: the pH reading is missing or not a number."}
        << QStringList{"Correct Balance", "Oversaturated", "Undersaturated", "Correct Stabiliser"};
    // In en_US the comma groups thousands, so "8,15" must be refused rather than read as 815.
    QTest::newRow("readings typed on a PC with another decimal separator")
        << "en_US" << QStringList{"29", "100", "100", "8,15", "", "", ""}
        << QStringList{"These readings cannot be evaluated: the pH reading is missing or not a number."}
        << QStringList{"Oversaturated"};
    // Advice runs in the order stabiliser, salt, chlorine and stops at the reading that is no
    // number. Chlorine 2 would otherwise give "Correct Chlorine Level", which must be absent.
    QTest::newRow("salt not a number: verdict, advice so far")
        << "en_US" << QStringList{"29", "100", "100", "8.15", "40", "lots", "2"}
        << QStringList{"0.4", "Oversaturated (scaling)", "Add Stabiliser",
                       "No further advice: the Salt (ppt) reading is not a number."}
        << QStringList{"Correct Chlorine Level"};
    // 15 is a number, so the message has to name the range and not say that the reading is
    // missing.
    QTest::newRow("pH no water has: cannot be evaluated")
        << "en_AU" << QStringList{"29", "100", "100", "15", "", "", ""}
        << QStringList{"These readings cannot be evaluated: pH must be from 0 to 14, not 15."}
        << QStringList{"Correct Balance", "Oversaturated", "missing or not a number"};
    // Such a reading is marked but does not stop the evaluation: index and advice still appear.
    // The German text groups thousands with a point, so "4.500" is 4500, and a thousandth of it is
    // "4,5".
    QTest::newRow("salt typed in ppm: marked after the advice, German")
        << "de_DE" << QStringList{"29", "100", "100", "7,8", "", "4500", "2"}
        << QStringList{"0,0", "Do NOT add more salt Correct Chlorine Level Salt (ppt) 4.500 is over 50 ppt: did you "
                       "mean ppm? 4.500 ppm = 4,5 ppt"}
        << QStringList{"cannot be evaluated", "No further advice"};
}

void tst_HistoryReport::evaluatedAsTheMainWindowDoes()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, readings);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);
    // The date is no readable one, which does not matter here: only the evaluation's texts are
    // checked.
    WaterTest test = storedTest(QStringLiteral("today"));
    test.Temp = readings[0];
    test.CalciumHardness = readings[1];
    test.Alkalinity = readings[2];
    test.pH = readings[3];
    test.CA = readings[4];
    test.Salt = readings[5];
    test.CL = readings[6];
    // The locale under test goes in with the report, and decides both how the readings are read
    // and how the index is written.
    const QString text = wordsOf(pdfOf({QStringLiteral("Pool"), {test}, printedAt, QLocale(locale)}));
    for (const QString& words : expected)
        QVERIFY2(text.contains(words), qPrintable(words + QStringLiteral(" not in: ") + text));
    for (const QString& words : absent)
        QVERIFY2(!text.contains(words), qPrintable(words));
}

void tst_HistoryReport::awkwardNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shownStart");

    QTest::newRow("quotes") << "The \"Big\" Pool, O'Neill's" << "The \"Big\" Pool, O'Neill's";
    // The carriage return and line feed together become one pilcrow, not two.
    QTest::newRow("line breaks shown as a pilcrow") << "Pool\r\nSpa" << QString::fromUtf8("Pool ¶ Spa");
    // "Harbour " has 8 characters, and 2,992 more make 3,000 with no further blank at which the
    // line could break.
    QTest::newRow("3,000 characters") << QStringLiteral("Harbour ") + QString(2992, u'x') << "Harbour xxxxxxxxxx";
}

void tst_HistoryReport::awkwardNames()
{
    // The name stays on its line, inside the page, and the pages stay two.
    QFETCH(QString, name);
    QFETCH(QString, shownStart);
    // 40 earlier tests already need the second page, so a name that took up extra lines could push
    // the table further.
    const QString pdf = pdfOf(reportWith(40, name));
    QCOMPARE(pagesOf(pdf), 2);
    const QString text = wordsOf(pdf);
    QVERIFY2(text.contains(QStringLiteral("Customer: ") + shownStart), qPrintable(text.left(400)));
    QVERIFY(text.contains(QStringLiteral("Latest test: 5/4/2026 3:59:01 PM")));
    // The ellipsis shows that the long name was cut to fit its line.
    if (name.size() > 1000)
        QVERIFY(text.contains(QChar(0x2026)));

    // Measured from the customer's label: a name printed in full would put "Printed:" some 3,000
    // characters on, not within 130.
    const QString customerLine = text.mid(text.indexOf(QStringLiteral("Customer:")));
    QVERIFY2(customerLine.indexOf(QStringLiteral("Printed:")) < 130, qPrintable(customerLine.left(200)));
    wordsInsideMargins(pdf);
}

void tst_HistoryReport::indexColoured_data()
{
    QTest::addColumn<QString>("pH");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("scaling: pure red") << "8.15" << QColor(255, 0, 0);
    QTest::newRow("balanced: light green") << "7.8" << QColor(128, 255, 128);
    QTest::newRow("corrosive: pure red") << "7.45" << QColor(255, 0, 0);
    QTest::newRow("not evaluated: grey") << "" << QColor(224, 224, 224);
}

void tst_HistoryReport::indexColoured()
{
    // The box of the latest index: a block of the verdict's colour.
    QFETCH(QString, pH);
    QFETCH(QColor, colour);
    // Only the pH is changed and the stored index stays "0.4", so the colours expected differ only
    // if the box follows the readings as evaluated, not the stored text.
    WaterTest test = scalingTest();
    test.pH = pH;
    const QString pdf = pdfOf({QStringLiteral("Pool"), {test}, printedAt, american});
    const QString base = folder.filePath(QStringLiteral("page"));
    // -singlefile draws the first page only and adds no page number to the name, so the picture is
    // exactly base + ".png".
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), pdf, base});
    const QImage image(base + QStringLiteral(".png"));
    QVERIFY(!image.isNull());
    // Counts pixels by colour with the alpha byte masked off, over the left third of the page
    // only, so the same colour further right does not add to the box.
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 3; ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFF];
    // 28 x 16 mm at 50 dpi is about 55 x 31 pixels.
    QVERIFY2(counts.value(colour.rgb() & 0xFFFFFF) > 1200, qPrintable(QString::number(counts.value(colour.rgb() & 0xFFFFFF))));
}

void tst_HistoryReport::chartIsDrawnNotPictured()
{
    // Lines and text, no picture: sharp at any resolution.
    const QString pdf = pdfOf(reportWith(30));
    const QString images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    // Each picture in the PDF would add a line below the two of the head.
    QCOMPARE(images.split(u'\n', Qt::SkipEmptyParts).size(), 2);  // the list's head only
    const QString text = wordsOf(pdf);
    // The chart's axis: dates in the user's form.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\b\\d{1,2}/1/20\\d\\d\\b"))), qPrintable(text));
}

void tst_HistoryReport::unwritableFolder()
{
    // The parent folder does not exist, so the file cannot be created. savePdf() must report that
    // with the full path, and must not create the folder itself.
    const QString path = folder.filePath(QStringLiteral("no such folder/report.pdf"));
    const auto failure = history_report::savePdf(path, reportWith(3));
    QVERIFY(failure);
    QVERIFY2(failure->startsWith(QStringLiteral("The report could not be saved as \"%1\": ").arg(path)), qPrintable(*failure));
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("no such folder"))));

    // An existing report is replaced only by a whole new one.
    const QString kept = pdfOf(reportWith(1), QStringLiteral("kept.pdf"));
    // The first report has one page and this one two, so the page count tells which of them the
    // file now holds.
    QVERIFY(!history_report::savePdf(kept, reportWith(30)));
    QCOMPARE(pagesOf(kept), 2);
    // The pattern and the Hidden filter would also find a temporary file left beside the report
    // under a longer name.
    QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("kept.pdf*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("kept.pdf")});
}

// The class is declared in a .cpp file, so its moc output has to be included after it for the
// Q_OBJECT code to be built.
QTEST_MAIN(tst_HistoryReport)
#include "tst_history_report.moc"
