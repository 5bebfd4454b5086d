// The trend chart as drawn: where the points land, the axes' labels in the
// user's locale, the index's band, clicks on points, the words for a screen
// reader, a dark palette, and the same chart sharp at 300 dpi.
#include "gui/history_window/trend_chart.h"
#include "gui/history_window/trend_chart_widget.h"

#include "support/main_window_labels.h"
#include "support/quiet_offscreen.h"
#include "support/water_history.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>

using history::Reading;
using history::Series;
using history::WaterTest;

namespace {

// Entries such as "0,5" and "29.03.2026 10:00:00" are read by this locale's rules. initTestCase()
// also makes it the default, so a TrendChart, whose style comes from widget.locale(), labels its
// axes in German as well.
const QLocale german(QStringLiteral("de_DE"));

// Tests newest first from "date|index|pH" entries, German.
std::vector<WaterTest> testsOf(const QStringList& entries)
{
    // The entries keep their order, so an entry's place in the list becomes the row of its point:
    // the clicking test and the undated test both count on that.
    std::vector<WaterTest> tests;
    for (const QString& entry : entries) {
        // split() keeps empty parts, so "|0,1|7,3" gives a test with an empty date and "08.03.2026
        // 10:00:00|0,1|" one with an empty pH. Each entry needs both bars, because parts 1 and 2
        // are read without a check.
        const QStringList parts = entry.split(u'|');
        WaterTest test = storedTest(parts.at(0));
        test.Langelier = parts.at(1);
        test.pH = parts.at(2);
        tests.push_back(test);
    }
    return tests;
}

// Builds the style from the widget's own font, palette and locale, so that a Layout made beside
// the widget puts the points where the widget draws them. Tests that click or sample a live chart
// depend on this match.
trend_chart::Style styleFor(const QWidget& widget)
{
    return {widget.font(), trend_chart::Colours::fromPalette(widget.palette()), widget.locale()};
}

// Draws the chart on a bare image, without a widget, in the German locale. The size is in pixels
// and dotsPerInch sets how large a point of text comes out, so a print-sized picture needs both.
QImage rendered(const Series& series, QSize size, const QPalette& palette, qreal dotsPerInch = 96)
{
    QImage image(size, QImage::Format_ARGB32);
    // Images store dots per metre: 96 dpi gives 96 / 0.0254 = 3780, and 300 dpi gives 11811. This
    // has to be set before the painter starts, since fonts given in points are sized from it.
    image.setDotsPerMeterX(qRound(dotsPerInch / 0.0254));
    image.setDotsPerMeterY(qRound(dotsPerInch / 0.0254));
    // A new QImage holds arbitrary pixels. Filled with transparent ones, a spot the chart leaves
    // unpainted reads as black through QColor(QRgb), so a test that expects a white ground notices
    // it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    trend_chart::draw(painter, QRectF(QPointF(0, 0), size), series,
                      {QApplication::font(), trend_chart::Colours::fromPalette(palette), german});
    // Painting ends here, so no painter is still active on the image when it is saved or handed
    // back.
    painter.end();
    // The variable is the beginning of a path, not a folder: with the value "out/chart", a 600 x
    // 300 picture at 96 dpi goes to "out/chart-600x300-96dpi.png". Unset or empty, nothing is
    // written.
    if (const QString keep = qEnvironmentVariable("CLORVANE_CHART_KEEP"); !keep.isEmpty())
        image.save(keep + QStringLiteral("-%1x%2-%3dpi.png").arg(size.width()).arg(size.height()).arg(int(dotsPerInch)));
    return image;
}

// The Base colour, 30, 30, 30, is the ground darkPalette() looks for in the chart's corner; a
// change here has to be made there too.
QPalette darkTheme()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::Highlight, QColor(90, 160, 255));
    return dark;
}

// From 0 for black to 255 for white, halfway between the strongest and the weakest channel.
// QColor(QRgb) drops the alpha, so a see-through pixel is judged by its colour channels alone.
int lightness(QRgb c)
{
    return QColor(c).lightness();
}

// Across: midway between two date ticks, away from the grid.
int clearX(const trend_chart::Layout& layout)
{
    // Ticks at 100 and 200 give 150, the spot farthest from both grid lines. With fewer than two
    // ticks there is no such middle, and a point 37% across the plot is taken: 235 for a plot that
    // starts at 50 and is 500 wide.
    const auto& ticks = layout.xTicks();
    return ticks.size() >= 2 ? int((ticks[0].at + ticks[1].at) / 2) : int(layout.plot().left() + layout.plot().width() * 0.37);
}

// Row 0 is the newest. In date order the pH runs 7.7, 7.6, 7.1, 8.0, which
// placesPointsByDateAndValue() spells out as heights, and the index runs from -0.5 to 0.5, far
// enough both ways for the samples indexBand() takes at 0.45 and -0.45.
const QStringList fourWeeks{"29.03.2026 10:00:00|0,5|8,0", "22.03.2026 10:00:00|-0,5|7,1",
                            "15.03.2026 10:00:00|0,0|7,6", "08.03.2026 10:00:00|0,2|7,7"};

} // namespace

// Most slots turn short text entries into a Series, then work out a Layout with the same size and
// style as the drawing, and use its positions to sample pixels, aim clicks or check labels. A slot
// ending in _data supplies the rows for the slot of the same name, which QtTest runs once for each
// row.
class tst_TrendChart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readingsNamedAsOnTheMainWindow();
    void placesPointsByDateAndValue();
    void undatedAtTheRightInStoringOrder();
    void axisLabels_data();
    void axisLabels();
    void timeLabels_data();
    void timeLabels();
    void indexBand_data();
    void indexBand();
    void clickingAPointGivesItsRow_data();
    void clickingAPointGivesItsRow();
    void notes_data();
    void notes();
    void accessible();
    void denseSeriesKeepsItsExtremes();
    void darkPalette();
    void sharpAtPrintResolution();
};

void tst_TrendChart::initTestCase()
{
    // One fixed style, so that colours and sizes do not depend on the desktop the tests run on.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    quietOffscreenPlatform();
    // A widget without a parent takes up the default locale when it is made, so this must come
    // before the first TrendChart.
    QLocale::setDefault(german);
}

void tst_TrendChart::readingsNamedAsOnTheMainWindow()
{
    // Each reading the chart offers is named as the main window labels the
    // field that shows its column, without the colon.
    const std::map<QString, QString> labels = mainWindowLabels();
    // Checked first, so that a change in the number of labelled fields shows up here and not as a
    // failed lookup below.
    QCOMPARE(labels.size(), std::size_t(16));
    for (const history::ReadingInfo& info : history::trendReadings) {
        if (info.reading == Reading::Index)
            continue;  // shown in a label of its own, not a reading field
        // The chart's reading and the database column are joined through the member of WaterTest
        // both point to. A reading that no column stores leaves this null, and the check after the
        // loop stops the test before the null is used as text.
        const char* column = nullptr;
        for (const records::ColumnBinding& binding : records::waterTestColumns) {
            if (binding.field == info.field)
                column = binding.column;
        }
        QVERIFY(column);
        QCOMPARE(QString::fromLatin1(info.label) + u':', labels.at(QString::fromLatin1(column)));
    }
}

void tst_TrendChart::placesPointsByDateAndValue()
{
    // The series comes out in date order although the entries are newest first, so point 0 is the
    // test of 8 March and point 3 that of 29 March.
    const Series series = history::seriesOf(testsOf(fourWeeks), Reading::pH, german);
    QImage device(600, 300, QImage::Format_ARGB32);
    // The image is never drawn on: it is the device whose resolution the text is measured for.
    const trend_chart::Layout layout(series, QRectF(0, 0, 600, 300), device,
                                     {QApplication::font(), trend_chart::Colours::forPaper(), german});
    const auto& at = layout.points();
    // The checks below index points 0 to 3, so the count has to hold first.
    QCOMPARE(at.size(), std::size_t(4));
    // A week apart each: equal steps across, left to right in date order.
    for (std::size_t i = 1; i < at.size(); ++i)
        QVERIFY(at[i].x() > at[i - 1].x());
    // The first and the last step both stand for seven days, so they may differ by no more than
    // half a pixel.
    QVERIFY(qAbs((at[1].x() - at[0].x()) - (at[3].x() - at[2].x())) < 0.5);
    // Higher readings higher up: 7.7, 7.6, 7.1, 8.0.
    QVERIFY(at[3].y() < at[0].y() && at[0].y() < at[1].y() && at[1].y() < at[2].y());
    // Half a pixel of room on each side, for a point that lies exactly on the plot's edge.
    for (const QPointF& p : at)
        QVERIFY(layout.plot().adjusted(-0.5, -0.5, 0.5, 0.5).contains(p));
    QVERIFY(layout.undatedStrip().isEmpty());
}

void tst_TrendChart::undatedAtTheRightInStoringOrder()
{
    QStringList entries = fourWeeks;
    entries.prepend("heute|0,1|7,3");
    // After the prepend the list reads heute, 29, 22, 15, 8 March, so inserting at 3 puts this
    // entry before 15 March. The undated tests are then rows 0 and 3, with dated ones between
    // them.
    entries.insert(3, "NULL-Datum|0,1|7,4");
    const Series series = history::seriesOf(testsOf(entries), Reading::pH, german);
    QCOMPARE(series.undated, 2);
    QImage device(600, 300, QImage::Format_ARGB32);
    const trend_chart::Layout layout(series, QRectF(0, 0, 600, 300), device,
                                     {QApplication::font(), trend_chart::Colours::forPaper(), german});
    const QRectF strip = layout.undatedStrip();
    QVERIFY(!strip.isEmpty());
    const auto& at = layout.points();
    for (int i = 0; i < series.dated(); ++i)
        QVERIFY(at[std::size_t(i)].x() < strip.left());
    // The one stored first (row 3) before the one stored last (row 0).
    QCOMPARE(series.points[4].row, 3);
    // Points 0 to 3 are the dated ones, and the undated follow them from the oldest row to the
    // newest. A higher row was stored earlier, so row 3 comes before row 0.
    QCOMPARE(series.points[5].row, 0);
    QVERIFY(strip.left() < at[4].x() && at[4].x() < at[5].x() && at[5].x() < strip.right());

    // The dates stay clear of the strip and its "date unknown", also where
    // years of dates run up to it.
    const QLocale american(QStringLiteral("en_US"));
    // Five hundred weekly tests span more than nine years. Two of them lose their date, so the
    // long series has a strip for undated tests as well as a crowded date axis.
    std::vector<WaterTest> years = weeklyTests(500, american);
    years[3].Date = QStringLiteral("yesterday");
    years[7].Date = QStringLiteral("unknown");
    const Series long_ = history::seriesOf(years, Reading::Index, american);
    const QFontMetricsF metrics(QApplication::font(), &device);
    for (const Series* s : {&series, &long_}) {
        const trend_chart::Layout laid(*s, QRectF(0, 0, 640, 300), device,
                                       {QApplication::font(), trend_chart::Colours::forPaper(), american});
        QVERIFY(!laid.xTicks().empty());
        // A label is centred on its tick, so half its width counts to the right: a tick at 500
        // with a label 60 wide reaches 530, which has to be left of the strip.
        for (const auto& tick : laid.xTicks()) {
            QVERIFY2(tick.at + metrics.horizontalAdvance(tick.label) / 2 < laid.undatedStrip().left(),
                     qPrintable(tick.label));
        }
    }
}

void tst_TrendChart::timeLabels_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("twelveHours");  // the locale's clock says AM/PM in its own words
    QTest::addColumn<int>("minutesApart");
    QTest::addColumn<int>("tests");

    QTest::newRow("Taiwanese, a day period before the hour") << "zh_TW" << true << 60 << 6;
    QTest::newRow("Korean") << "ko_KR" << true << 60 << 6;
    QTest::newRow("American") << "en_US" << true << 60 << 6;
    QTest::newRow("German") << "de_DE" << false << 60 << 6;
    // These last two rows hold just two tests a few minutes apart, so the axis has to find a time
    // to show even in a very short span.
    QTest::newRow("a retest ten minutes on") << "en_AU" << true << 10 << 2;
    QTest::newRow("a retest two minutes on") << "de_DE" << false << 2 << 2;
}

void tst_TrendChart::timeLabels()
{
    // Tests of one visit, minutes or hours apart: the axis says the time of
    // day, in the locale's own words for morning and afternoon, never a
    // format letter Qt does not know (zh_TW's day period "B") written as it
    // stands.
    QFETCH(QString, locale);
    QFETCH(bool, twelveHours);
    QFETCH(int, minutesApart);
    QFETCH(int, tests);
    const QLocale user(locale);
    std::vector<WaterTest> visit;
    const QDateTime first(QDate(2026, 12, 18), QTime(11, 57, 20));
    // Each pass asks for a single test at its own moment and puts it in front, which keeps the
    // list newest first. The six hourly tests run from 11:57:20 to 16:57:20, so they cross midday.
    for (int i = 0; i < tests; ++i) {
        const auto one = weeklyTests(1, user, QStringLiteral("Smith"), first.addSecs(60LL * minutesApart * i));
        visit.insert(visit.begin(), one.front());
    }
    const Series series = history::seriesOf(visit, Reading::pH, user);
    // Proves that every date written in this locale was also read back. Otherwise the ticks below
    // would be checked against fewer tests than the row says.
    QCOMPARE(series.dated(), tests);
    QImage device(640, 280, QImage::Format_ARGB32);
    const trend_chart::Layout layout(series, QRectF(0, 0, 640, 280), device,
                                     {QApplication::font(), trend_chart::Colours::forPaper(), user});
    const auto& x = layout.xTicks();
    QVERIFY2(!x.empty(), "no time on the axis");
    for (const auto& tick : x) {
        QVERIFY2(!tick.label.contains(u'B'), qPrintable(tick.label));
        if (twelveHours)
            QVERIFY2(tick.label.contains(user.amText(), Qt::CaseInsensitive) || tick.label.contains(user.pmText(), Qt::CaseInsensitive),
                     qPrintable(tick.label));
        else
            QVERIFY2(tick.label.contains(u':'), qPrintable(tick.label));
    }
    // Within the tests' own time, the afternoon's tests after midday.
    QVERIFY(x.front().at >= layout.plot().left() && x.back().at <= layout.plot().right());
    // Limited to the hourly rows, whose last test is at 16:57:20. The ten-minute visit ends at
    // 12:07:20, so the place of its last tick is left open.
    if (twelveHours && minutesApart == 60)
        QVERIFY2(x.back().label.contains(user.pmText(), Qt::CaseInsensitive), qPrintable(x.back().label));
}

void tst_TrendChart::axisLabels_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("weeks");

    QTest::newRow("German, two years weekly") << "de_DE" << 104;
    QTest::newRow("American, a month") << "en_US" << 5;
    QTest::newRow("Taiwanese, a year") << "zh_TW" << 52;
}

void tst_TrendChart::axisLabels()
{
    QFETCH(QString, locale);
    QFETCH(int, weeks);
    const QLocale user(locale);
    const Series series = history::seriesOf(weeklyTests(weeks, user), Reading::pH, user);
    QCOMPARE(series.dated(), weeks);
    QImage device(640, 280, QImage::Format_ARGB32);
    const QFont font = QApplication::font();
    const trend_chart::Layout layout(series, QRectF(0, 0, 640, 280), device,
                                     {font, trend_chart::Colours::forPaper(), user});

    // Dates across in the user's own form, left to right, not overlapping.
    const QFontMetricsF metrics(font, &device);
    const auto& x = layout.xTicks();
    QVERIFY2(x.size() >= 3, qPrintable(QString::number(x.size())));
    QDate previous;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The label has to read back as a whole date in the locale's form with a four-digit year,
        // which also gives a value to compare with the tick before it.
        const QDate date = user.toDate(x[i].label, date_stamp::dateFormatWithCentury(user));
        QVERIFY2(date.isValid(), qPrintable(x[i].label));
        QVERIFY(!previous.isValid() || date > previous);
        previous = date;
        if (i > 0) {
            // Two centred labels keep apart if their ticks are farther from each other than half
            // of both widths together: labels 60 and 64 wide need more than 62.
            const qreal room = x[i].at - x[i - 1].at;
            QVERIFY2(room > (metrics.horizontalAdvance(x[i].label) + metrics.horizontalAdvance(x[i - 1].label)) / 2,
                     qPrintable(x[i - 1].label + u' ' + x[i].label));
        }
        QVERIFY(x[i].at >= layout.plot().left() && x[i].at <= layout.plot().right());
    }

    // Readings up, in the user's number form, rising upwards, covering the points.
    const auto& y = layout.yTicks();
    QVERIFY(y.size() >= 3);
    double last = -1e9;
    for (std::size_t i = 0; i < y.size(); ++i) {
        bool ok = false;
        // Read back through the user's locale, so "7,5" counts as a number in German and a label
        // in another locale's form fails.
        const double value = user.toDouble(y[i].label, &ok);
        QVERIFY2(ok, qPrintable(y[i].label));
        QVERIFY(value > last);
        last = value;
        if (i > 0)
            QVERIFY(y[i].at < y[i - 1].at);
    }
    for (const history::SeriesPoint& p : series.points) {
        const double value = p.value.toPlainString().toDouble();
        QVERIFY(user.toDouble(y.front().label) <= value && value <= user.toDouble(y.back().label));
    }
}

void tst_TrendChart::indexBand_data()
{
    // The reading travels as an int and is cast back in indexBand(), so the enum needs no metatype
    // of its own.
    QTest::addColumn<int>("reading");
    QTest::addColumn<bool>("banded");
    QTest::newRow("index: band and zones") << int(Reading::Index) << true;
    QTest::newRow("pH: no band") << int(Reading::pH) << false;
}

void tst_TrendChart::indexBand()
{
    QFETCH(int, reading);
    QFETCH(bool, banded);
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    const Series series = history::seriesOf(testsOf(fourWeeks), Reading(reading), german);
    const QImage image = rendered(series, QSize(600, 300), light);
    QImage device(600, 300, QImage::Format_ARGB32);
    // Made with the series, size and style of the drawing, so that yOf() and the ticks name the
    // pixels the chart was painted on.
    const trend_chart::Layout layout(series, QRectF(0, 0, 600, 300), device,
                                     {QApplication::font(), trend_chart::Colours::fromPalette(light), german});
    // Sampled between grid lines.
    const int x = clearX(layout);
    const auto at = [&](double value) { return QColor(image.pixel(x, int(layout.yOf(value)))); };
    if (!banded) {
        // Halfway between two value ticks, at an x halfway between two date ticks, no grid line
        // runs, so without a band the pixel must be exactly the white ground.
        const auto& ticks = layout.yTicks();
        for (std::size_t i = 1; i < ticks.size(); ++i)
            QCOMPARE(QColor(image.pixel(x, int((ticks[i - 1].at + ticks[i].at) / 2))), QColor(Qt::white));
        return;
    }
    // The band ends somewhere between 0.25 and 0.35 on each side of zero, so the samples keep
    // clear of the edge itself. A tint leaves green strong and pulls red and blue below 230.
    for (const double inside : {0.25, -0.25, 0.05}) {
        const QColor c = at(inside);
        QVERIFY2(c.green() > 200 && c.red() < 230 && c.blue() < 230, qPrintable(c.name()));
    }
    for (const double beyond : {0.35, 0.45, -0.35, -0.45}) {
        const QColor c = at(beyond);
        QVERIFY2(c.red() > 200 && c.green() < 230 && c.green() > 150, qPrintable(c.name()));  // a light tint
    }
}

void tst_TrendChart::clickingAPointGivesItsRow_data()
{
    QTest::addColumn<int>("point");
    QTest::addColumn<int>("row");
    // Points in date order: the oldest test is the last row.
    QTest::newRow("oldest") << 0 << 3;
    QTest::newRow("second") << 1 << 2;
    QTest::newRow("newest") << 3 << 0;
    // The undated entry is added last, so it is row 4, and its point follows the four dated ones,
    // so it is point 4 too.
    QTest::newRow("undated") << 4 << 4;
    // A point of -1 means a click at the foot of the plot, away from the points, and a row of -1
    // means no signal is expected.
    QTest::newRow("beside every point") << -1 << -1;
}

void tst_TrendChart::clickingAPointGivesItsRow()
{
    QFETCH(int, point);
    QFETCH(int, row);
    QStringList entries = fourWeeks;
    entries << "unbekannt|0,1|7,5";
    TrendChart chart;
    chart.resize(560, 280);
    chart.setSeries(history::seriesOf(testsOf(entries), Reading::pH, german));
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QSignalSpy clicked(&chart, &TrendChart::pointClicked);

    // Worked out from the live widget, its rectangle and its own style, so the points are where
    // the widget draws them.
    const trend_chart::Layout layout(chart.series(), chart.rect(), chart, styleFor(chart));
    const QPointF target = point >= 0 ? layout.points()[std::size_t(point)]
                                      : QPointF(layout.plot().center().x(), layout.plot().bottom() - 2);
    // A little off the centre, as a hand clicks.
    QTest::mouseClick(&chart, Qt::LeftButton, {}, (target + QPointF(2, -2)).toPoint());
    // Returns here because the checks below read the first signal, and there is none.
    if (row < 0) {
        QCOMPARE(clicked.size(), 0);
        return;
    }
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.first().first().toInt(), row);
}

void tst_TrendChart::notes_data()
{
    QTest::addColumn<QStringList>("tests");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("empty");

    QTest::newRow("all readable") << fourWeeks << "" << "";
    QTest::newRow("one undated") << QStringList{"gestern|0,1|7,2", "08.03.2026 10:00:00|0,1|7,5"}
                                 << "1 test has a date that cannot be read: shown at the right." << "";
    // The two undated tests have readable pH values and so still give points. That is why the note
    // speaks of both troubles while the text for an empty chart stays empty.
    QTest::newRow("two undated, one not a number")
        << QStringList{"gestern|0,1|7,2", "|0,1|7,3", "08.03.2026 10:00:00|0,1|hoch"}
        << "2 tests have a date that cannot be read: shown at the right, in the order they were stored. "
           "1 test has a pH that is not a number: not shown."
        << "";
    // A pH left blank is simply not given. It is not counted as "not a number", so the note stays
    // empty and the chart just says it has nothing to show.
    QTest::newRow("none given") << QStringList{"08.03.2026 10:00:00|0,1|"} << ""
                                << "No test of this customer has a pH to show.";
    // In German the point groups thousands, and "7.5" is no valid grouping, so it counts as
    // unreadable along with "x": two tests.
    QTest::newRow("none a number") << QStringList{"08.03.2026 10:00:00|0,1|x", "01.03.2026 10:00:00|0,1|7.5"}
                                   << "2 tests have a pH that is not a number: not shown."
                                   << "No test of this customer has a pH to show.";
}

void tst_TrendChart::notes()
{
    QFETCH(QStringList, tests);
    QFETCH(QString, note);
    QFETCH(QString, empty);
    const Series series = history::seriesOf(testsOf(tests), Reading::pH, german);
    QCOMPARE(trend_chart::note(series), note);
    // The text for an empty chart is asked for only when the series has no points; for the other
    // rows an empty string stands in.
    QCOMPARE(series.points.empty() ? trend_chart::emptyText(series) : QString(), empty);

    // The words are on the chart, under the plot.
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    const QImage image = rendered(series, QSize(600, 300), light);
    const trend_chart::Layout layout(series, QRectF(0, 0, 600, 300), image,
                                     {QApplication::font(), trend_chart::Colours::fromPalette(light), german});
    const QRect under = layout.noteArea().toAlignedRect();
    QCOMPARE(under.isEmpty(), note.isEmpty());
    if (!series.points.empty())
        QVERIFY(under.top() > layout.plot().bottom());
    // Counts dark pixels, black text on white, in the note's area. More than 200 show that words
    // were drawn there and not just room kept. Without a note the area is empty and the loops do
    // not run.
    int ink = 0;
    for (int y = under.top(); y <= under.bottom(); ++y)
        for (int x = under.left(); x <= under.right(); ++x)
            ink += lightness(image.pixel(x, y)) < 128;
    QVERIFY(note.isEmpty() || ink > 200);
}

void tst_TrendChart::accessible()
{
    TrendChart chart;
    QStringList entries = fourWeeks;
    entries.prepend("gestern|0,1|7,3");
    chart.setSeries(history::seriesOf(testsOf(entries), Reading::pH, german));
    QCOMPARE(chart.accessibleName(), QStringLiteral("Trend of pH"));
    // The undated test counts among the five and, being stored last, is the latest, but the range
    // of dates comes from the dated tests alone.
    QCOMPARE(chart.accessibleDescription(),
             QStringLiteral("pH over time: 5 tests from 08.03.2026 10:00:00 to 29.03.2026 10:00:00. Lowest 7,1, "
                            "highest 8,0, latest 7,3 on gestern. 1 test has a date that cannot be read: shown at the "
                            "right. Newest first: gestern: 7,3; 29.03.2026 10:00:00: 8,0; 22.03.2026 10:00:00: 7,1; "
                            "15.03.2026 10:00:00: 7,6; 08.03.2026 10:00:00: 7,7."));
    chart.setSeries(history::seriesOf({}, Reading::Index, german));
    QCOMPARE(chart.accessibleName(), QStringLiteral("Trend of Langelier Index"));
    QCOMPARE(chart.accessibleDescription(), QStringLiteral("No test of this customer has a Langelier Index to show. "));

    // A long history is told up to a point.
    chart.setSeries(history::seriesOf(weeklyTests(120, german), Reading::pH, german));
    // Of 120 tests the first 50 are told one by one, which leaves 120 - 50 = 70.
    QVERIFY(chart.accessibleDescription().endsWith(QStringLiteral(" and 70 more.")));
}

void tst_TrendChart::denseSeriesKeepsItsExtremes()
{
    // 5,000 daily pH readings swinging between 7.0 and 8.0, one of 9.0: many
    // to a column of pixels, yet every column shows the whole swing and the
    // one high reading shows.
    std::vector<WaterTest> tests;
    const QDateTime first(QDate(2012, 1, 1), QTime(8, 0));
    for (int day = 0; day < 5000; ++day) {
        WaterTest test = storedTest(date_stamp::dateStamp(first.addDays(day), german));
        // Odd days give 8,0 and even days 7,0. Day 2500 would be an even one, and the single 9,0
        // takes its place.
        test.pH = day == 2500 ? QStringLiteral("9,0") : day % 2 ? QStringLiteral("8,0") : QStringLiteral("7,0");
        tests.push_back(test);
    }
    std::reverse(tests.begin(), tests.end());  // newest first
    const Series series = history::seriesOf(tests, Reading::pH, german);
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Highlight, Qt::blue);
    const QImage image = rendered(series, QSize(600, 300), light);
    QImage device(600, 300, QImage::Format_ARGB32);
    const trend_chart::Layout layout(series, QRectF(0, 0, 600, 300), device,
                                     {QApplication::font(), trend_chart::Colours::fromPalette(light), german});
    // The line is drawn in the highlight colour, here blue. A limit on red keeps out the white
    // ground, whose blue is just as strong.
    const auto blue = [&](qreal x, qreal y) {
        const QColor c(image.pixel(int(x), int(y)));
        return c.blue() > 150 && c.red() < 150;
    };
    // More than eight readings fall on each column of pixels, so each column should be inked from
    // 7.0 to 8.0. The outer samples lie one pixel inside the swing, to allow for how the line's
    // ends are rounded.
    for (int x = int(layout.points().front().x()) + 2; x < int(layout.points().back().x()) - 2; x += 7) {
        QVERIFY2(blue(x, layout.yOf(7.0) - 1) && blue(x, layout.yOf(8.0) + 1) && blue(x, layout.yOf(7.5)),
                 qPrintable(QString::number(x)));
    }
    // One test a day in date order, so the point's index is the day's number.
    const QPointF spike = layout.points()[2500];
    QCOMPARE(series.points[2500].value.toPlainString(), QStringLiteral("9.0"));
    QVERIFY(blue(spike.x(), layout.yOf(8.9)));
}

void tst_TrendChart::darkPalette()
{
    // Light labels on the dark ground, and the band still a green tint.
    const Series series = history::seriesOf(testsOf(fourWeeks), Reading::Index, german);
    TrendChart chart;
    chart.setPalette(darkTheme());
    chart.resize(600, 300);
    chart.setSeries(series);
    // grab() paints the widget into a picture without showing it on screen.
    const QImage image = chart.grab().toImage();
    if (const QString keep = qEnvironmentVariable("CLORVANE_CHART_KEEP"); !keep.isEmpty())
        image.save(keep + QStringLiteral("-dark.png"));
    const trend_chart::Layout layout(series, chart.rect(), chart, styleFor(chart));

    QCOMPARE(QColor(image.pixel(2, 2)), QColor(30, 30, 30));
    // The value labels stand left of the plot. Six pixels are left out beside it, so that the axis
    // cannot pass for light text.
    int lightInk = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < int(layout.plot().left()) - 6; ++x)
            lightInk += lightness(image.pixel(x, y)) > 150;
    QVERIFY2(lightInk > 40, qPrintable(QString::number(lightInk)));
    // The tint has to stand out on the dark ground too: green at least 30 above the other channels
    // inside the band, and red more than 20 above them in the zone beyond it.
    const QColor band(image.pixel(clearX(layout), int(layout.yOf(0.25))));
    QVERIFY2(band.green() > band.red() + 30 && band.green() > band.blue() + 30, qPrintable(band.name()));
    const QColor zone(image.pixel(clearX(layout), int(layout.yOf(0.45))));
    QVERIFY2(zone.red() > zone.green() + 20 && zone.red() > zone.blue() + 20, qPrintable(zone.name()));
}

void tst_TrendChart::sharpAtPrintResolution()
{
    // The same chart, the same size on paper, at 96 and at 300 dpi: the
    // same places, 300/96 times the pixels, and everything on the device.
    const Series series = history::seriesOf(weeklyTests(30, german), Reading::Index, german);
    const qreal ratio = 300.0 / 96.0;
    QImage screen(640, 300, QImage::Format_ARGB32);
    // 640 x 300 at 96 dpi becomes 2000 x 938 at 300 dpi, since 300 / 96 = 3.125. The screen image
    // keeps the resolution Qt gives a new image, which this comparison takes to be 96 dpi.
    QImage paper(qRound(640 * ratio), qRound(300 * ratio), QImage::Format_ARGB32);
    paper.setDotsPerMeterX(qRound(300 / 0.0254));
    paper.setDotsPerMeterY(qRound(300 / 0.0254));
    const QFont font = QApplication::font();
    const trend_chart::Style style{font, trend_chart::Colours::forPaper(), german};
    const trend_chart::Layout small(series, QRectF(0, 0, 640, 300), screen, style);
    const trend_chart::Layout large(series, QRectF(0, 0, paper.width(), paper.height()), paper, style);
    QCOMPARE(large.points().size(), small.points().size());
    for (std::size_t i = 0; i < small.points().size(); ++i) {
        const QPointF expected = small.points()[i] * ratio;
        // Text measures do not grow exactly with the resolution, and the plot's place depends on
        // them, so a point may be off by 6 screen pixels, that is 18.75 on paper.
        QVERIFY2(QLineF(expected, large.points()[i]).length() < 6 * ratio,
                 qPrintable(QStringLiteral("%1: %2,%3 / %4,%5").arg(i).arg(expected.x()).arg(expected.y())
                                .arg(large.points()[i].x()).arg(large.points()[i].y())));
    }
    QVERIFY(qAbs(large.pointRadius() - small.pointRadius() * ratio) < 0.01);
    QCOMPARE(large.xTicks().size(), small.xTicks().size());
    // Compares nothing: the chart has to draw at print size, and the picture is kept for a look
    // when CLORVANE_CHART_KEEP is set.
    rendered(series, paper.size(), QPalette(), 300);
}

QTEST_MAIN(tst_TrendChart)
#include "tst_trend_chart.moc"
