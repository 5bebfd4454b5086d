// The report through a real CUPS server: run by with_private_cups.sh, which
// starts a private cupsd whose default destination writes PDF files.
#include "gui/history_window/history_report.h"

#include "support/quiet_offscreen.h"
#include "support/water_history.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

QStringList pdfsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
}

// A page as a grey picture at 40 dpi; a null picture for a page the file
// does not have.
QImage pageImage(const QString& pdf, int page)
{
    const QString base = pdf + QStringLiteral("-page");
    QFile::remove(base + QStringLiteral(".png"));
    QProcess raster;
    raster.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-gray"),
                                              QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-f"),
                                              QString::number(page), QStringLiteral("-l"), QString::number(page), pdf, base});
    raster.waitForFinished(60000);
    return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
}

// The mean difference of two pictures' greys, 0 to 255, with the second
// moved by up to 3 pixels (7.5 mm at 10 dpi) either way: a printer may place
// the page a little differently.
double difference(const QImage& sharpA, const QImage& sharpB)
{
    if (sharpA.size() != sharpB.size())
        return 255;
    // Blurred to 10 dpi: the printer's filters draw the letters a little
    // differently; the lines of text, the boxes and the chart stay.
    const QSize small = sharpA.size() / 4;
    const QImage a = sharpA.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage b = sharpB.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double best = 255;
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            double sum = 0;
            for (int y = 3; y < a.height() - 3; ++y)
                for (int x = 3; x < a.width() - 3; ++x)
                    sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x + dx, y + dy)));
            best = std::min(best, sum / ((a.width() - 6) * (a.height() - 6)));
        }
    }
    return best;
}

history_report::Report report()
{
    const QLocale german(QStringLiteral("de_DE"));
    return {QStringLiteral("Familie Müller"), weeklyTests(31, german, QStringLiteral("Familie Müller")),
            QDateTime(QDate(2026, 5, 4), QTime(16, 5, 9)), german};
}

} // namespace

class tst_ReportPrinting : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void printsBothPages();
    void noDefaultDestination();

private:
    QString out;
};

void tst_ReportPrinting::initTestCase()
{
    if (const QByteArray reason = qgetenv("CLORVANE_PRINT_SKIP"); !reason.isEmpty())
        QSKIP(reason.constData());
    out = qEnvironmentVariable("CLORVANE_PDF_OUT");
    QVERIFY2(!out.isEmpty(), "run me through with_private_cups.sh");
    quietOffscreenPlatform();
}

void tst_ReportPrinting::printsBothPages()
{
    QVERIFY(history_report::printOnDefaultPrinter(report()));

    // cups-pdf writes the file when the job has gone through its filters.
    QTRY_VERIFY_WITH_TIMEOUT(!pdfsIn(out).isEmpty(), 60000);
    const QString pdf = QDir(out).filePath(pdfsIn(out).first());
    // Whole once pdfinfo reads it: two pages.
    const auto pages = [&pdf] {
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        if (!info.waitForFinished(60000) || info.exitCode() != 0)
            return -1;
        const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(info.readAllStandardOutput()));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    QTRY_COMPARE_WITH_TIMEOUT(pages(), 2, 30000);
    // The printer's filters turn the text into glyph drawings that no longer
    // read as words, so the pages are compared as pictures: each printed
    // page looks like the same page saved as a PDF, and unlike another
    // customer's.
    const QString saved = QDir(out).filePath(QStringLiteral("saved.pdf.kept"));
    QVERIFY(!history_report::savePdf(saved, report()));
    history_report::Report other = report();
    other.customer = QStringLiteral("Someone Else Entirely");
    other.newestFirst.resize(3);
    const QString different = QDir(out).filePath(QStringLiteral("other.pdf.kept"));
    QVERIFY(!history_report::savePdf(different, other));
    for (int page = 1; page <= 2; ++page) {
        const QImage printed = pageImage(pdf, page);
        if (const QString keep = qEnvironmentVariable("CLORVANE_PRINT_KEEP"); !keep.isEmpty()) {
            printed.save(keep + QStringLiteral("-printed-%1.png").arg(page));  // to look at
            pageImage(saved, page).save(keep + QStringLiteral("-saved-%1.png").arg(page));
        }
        const double same = difference(printed, pageImage(saved, page));
        const double unlike = difference(printed, pageImage(different, page));
        qInfo("page %d: %g like the saved one, %g like another customer's", page, same, unlike);
        QVERIFY2(same < 4 && unlike > same * 2, qPrintable(QStringLiteral("page %1: %2 / %3").arg(page).arg(same).arg(unlike)));
    }
}

void tst_ReportPrinting::noDefaultDestination()
{
    QProcess lpadmin;
    lpadmin.start(QStringLiteral("lpadmin"), {QStringLiteral("-x"), qEnvironmentVariable("CLORVANE_PRINT_QUEUE")});
    QVERIFY(lpadmin.waitForFinished(30000));
    QCOMPARE(lpadmin.exitCode(), 0);
    const QStringList before = pdfsIn(out);

    QVERIFY(!history_report::printOnDefaultPrinter(report()));
    QTest::qWait(2000);
    QCOMPARE(pdfsIn(out), before);
}

QTEST_MAIN(tst_ReportPrinting)
#include "tst_report_printing.moc"
