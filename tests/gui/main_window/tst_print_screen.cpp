// Print Screen through a real CUPS server: run by with_private_cups.sh, which
// starts a private cupsd whose default destination writes PDF files.
#include "gui/desktop/desktop.h"
#include "gui/main_window/frmLangelier.h"
#include "support/quiet_offscreen.h"
#include "support/main_window_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>

namespace {

// Compares channel by channel and ignores alpha. With a wanted value of 224 and a tolerance of 16,
// each channel may lie from 208 to 240, which leaves room for the blending that scaling and
// rasterising bring.
bool near(QColor c, QColor want, int tolerance)
{
    return qAbs(c.red() - want.red()) <= tolerance && qAbs(c.green() - want.green()) <= tolerance
           && qAbs(c.blue() - want.blue()) <= tolerance;
}

// Gives bare file names, so a caller must join them to the folder again. A folder that does not
// exist gives an empty list, just like one without PDFs.
QStringList pdfsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and that order matters: printsTheWindow
// needs the default destination that noDefaultDestination removes. Each test gets its own window
// through init and cleanup.
class tst_PrintScreen : public QObject, private MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void printsTheWindow();
    void noDefaultDestination();

private:
    // Declared outside the slots section, so that Qt Test does not run it as a test of its own.
    void showScalingTest();
    std::unique_ptr<frmLangelier> window;
    QString out;
};

void tst_PrintScreen::initTestCase()
{
    // QSKIP in initTestCase skips every test in the class, not just this function.
    if (const QByteArray reason = qgetenv("CLORVANE_PRINT_SKIP"); !reason.isEmpty())
        QSKIP(reason.constData());
    out = qEnvironmentVariable("CLORVANE_PDF_OUT");
    QVERIFY2(!out.isEmpty(), "run me through with_private_cups.sh");
    // The checks below sample colours at fixed points of the window, so the style must not vary
    // with the desktop the test runs on.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    quietOffscreenPlatform();
    // Fixes the decimal point for default QLocale objects made from here on; the readings and the
    // index are written as "8.15" and "0.4".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void tst_PrintScreen::init()
{
    QVERIFY(startMainWindow(window, Opener::Real));
}

void tst_PrintScreen::cleanup()
{
    stopMainWindow(window);
}

void tst_PrintScreen::showScalingTest()
{
    // Only the first entry spells out std::pair. The list takes its type from that one, with the
    // text as const char*, so texts of different lengths fit together.
    for (auto [box, text] : {std::pair{window->txtTemp, "29"}, {window->txtCalcium, "100"},
                             {window->txtAlkali, "100"}, {window->txtpH, "8.15"}})
        QTest::keyClicks(box, QLatin1String(text));
    QTest::keyClick(window->txtpH, Qt::Key_Return);
    QCOMPARE(window->lblLangelier->text(), QStringLiteral("0.4"));
}

void tst_PrintScreen::printsTheWindow()
{
    showScalingTest();
    QTest::mouseClick(window->cmdPrint, Qt::LeftButton);
    QVERIFY(messages.isEmpty());

    // cups-pdf writes the file when the job has gone through its filters.
    QTRY_VERIFY_WITH_TIMEOUT(!pdfsIn(out).isEmpty(), 60000);
    const QString pdf = QDir(out).filePath(pdfsIn(out).first());
    qint64 size = -1;
    // The lambda runs anew at each poll and keeps the last size in the captured variable. Polls of
    // 0, 4096, 9000 and 9000 bytes settle only at the fourth. Starting from -1 means the first
    // poll cannot settle, and an empty file never does.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const qint64 now = QFileInfo(pdf).size();
            const bool settled = now > 0 && now == size;
            size = now;
            return settled;
        }(),
        20000);

    const QString base = QDir(out).filePath(QStringLiteral("page"));
    QProcess raster;
    // With -singlefile pdftoppm writes only the first page and adds no page number, so the result
    // is exactly base plus ".png".
    raster.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                  base});
    QVERIFY(raster.waitForFinished(60000));
    QCOMPARE(raster.exitCode(), 0);
    const QImage page(base + QStringLiteral(".png"));
    QVERIFY(!page.isNull());
    if (const QString keep = qEnvironmentVariable("CLORVANE_PRINT_KEEP"); !keep.isEmpty())
        page.save(keep);  // to look at the printed page

    // Where the window landed on the page: everything darker than paper.
    QRect printed;
    // Uniting a null QRect with another gives the other, so the first dark pixel starts the box
    // and later ones stretch it. One channel under 245 is enough, which counts pure red or blue
    // but leaves out near-white pixels.
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (c.red() < 245 || c.green() < 245 || c.blue() < 245)
                printed |= QRect(x, y, 1, 1);
        }
    }
    QVERIFY(!printed.isEmpty());
    // The whole client area, in its proportions, filling the page's width.
    QVERIFY2(qAbs(printed.height() * 414.0 / (printed.width() * 420.0) - 1.0) < 0.03,
             qPrintable(QStringLiteral("%1 x %2").arg(printed.width()).arg(printed.height())));
    QVERIFY2(printed.width() > page.width() * 0.8, qPrintable(QString::number(printed.width())));

    // The client area is taken as 414 units wide. A box 828 pixels wide gives a scale of 2, so
    // client point (100, 50) is read 200 pixels right of and 100 below the box's corner.
    const double scale = printed.width() / 414.0;
    const auto at = [&](QPoint client) {
        return page.pixelColor(printed.x() + qRound(client.x() * scale), printed.y() + qRound(client.y() * scale));
    };
    const QPoint indexCentre = window->lblLangelier->geometry().center() + QPoint(0, 14);  // below the digits
    // Six units in from the label's left edge and 14 below its centre, so the sample hits the red
    // background and not a digit.
    const QColor index = at(QPoint(window->lblLangelier->geometry().left() + 6, indexCentre.y()));
    QVERIFY2(index.red() > 200 && index.green() < 70 && index.blue() < 70, qPrintable(index.name()));
    const QColor reading = at(window->txtCalcium->geometry().center() + QPoint(15, 0));
    // Bare paper at 255 would fail here, since 240 is the highest value accepted.
    QVERIFY2(near(reading, QColor(224, 224, 224), 16), qPrintable(reading.name()));
    const QColor label = at(window->findChild<QLabel*>(QStringLiteral("Label2"))->geometry().bottomRight() - QPoint(3, 3));
    QVERIFY2(near(label, Qt::white, 12), qPrintable(label.name()));
    QCOMPARE(window->lblLangelier->text(), QStringLiteral("0.4"));

    // Sharp and true: the page's picture has print resolution and is stored
    // losslessly, so at 150 dpi the pure red of the index and the address and
    // the pure blue of the labels come out as they are on screen.
    QProcess list;
    list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    QVERIFY(list.waitForFinished(60000));
    QCOMPARE(list.exitCode(), 0);
    // The first two lines are the column titles and a rule of dashes. A PDF without pictures
    // prints only those, which leaves rows empty.
    const QStringList rows = QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY2(!rows.isEmpty(), "the page holds no picture");
    for (const QString& row : rows) {
        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
        const QStringList cells = row.simplified().split(u' ');
        // "object ID" fills two cells, 10 and 11, so the encoding is cell 8 and the two
        // resolutions are cells 12 and 13. The size check keeps those reads in range.
        QVERIFY2(cells.size() >= 14, qPrintable(row));
        QVERIFY2(cells.at(8) != QLatin1String("jpeg") && cells.at(8) != QLatin1String("jpx"), qPrintable(row));
        QVERIFY2(cells.at(12).toInt() >= 150 && cells.at(13).toInt() >= 150, qPrintable(row));
    }

    const QString fine = QDir(out).filePath(QStringLiteral("fine"));
    // The same QProcess can be started again because its first run has finished.
    raster.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                  fine});
    QVERIFY(raster.waitForFinished(60000));
    QCOMPARE(raster.exitCode(), 0);
    const QImage finePage(fine + QStringLiteral(".png"));
    QVERIFY(!finePage.isNull());
    int pureRed = 0;
    int pureBlue = 0;
    for (int y = 0; y < finePage.height(); ++y) {
        for (int x = 0; x < finePage.width(); ++x) {
            const QRgb c = finePage.pixel(x, y);
            // The comparison adds 0 or 1. Only exact matches count, so pixels blended at an edge
            // or changed by lossy storage are left out.
            pureRed += c == qRgb(255, 0, 0);
            pureBlue += c == qRgb(0, 0, 255);
        }
    }
    QVERIFY2(pureRed > 1000, qPrintable(QString::number(pureRed)));
    QVERIFY2(pureBlue > 200, qPrintable(QString::number(pureBlue)));
}

void tst_PrintScreen::noDefaultDestination()
{
    QProcess lpadmin;
    // Deletes the queue for the rest of the run, so a test that prints has to come before this
    // one.
    lpadmin.start(QStringLiteral("lpadmin"), {QStringLiteral("-x"), qEnvironmentVariable("CLORVANE_PRINT_QUEUE")});
    QVERIFY(lpadmin.waitForFinished(30000));
    QCOMPARE(lpadmin.exitCode(), 0);
    // The folder may already hold the PDF of the earlier test, so the lists are compared instead
    // of expecting no file.
    const QStringList before = pdfsIn(out);

    showScalingTest();
    QTest::mouseClick(window->cmdPrint, Qt::LeftButton);
    // That nothing arrives cannot be polled for, so a fixed wait gives an unwanted job time to
    // show up.
    QTest::qWait(2000);

    QVERIFY(messages.isEmpty());
    QCOMPARE(pdfsIn(out), before);
    QCOMPARE(window->lblLangelier->text(), QStringLiteral("0.4"));
    QVERIFY(window->isVisible());
}

QTEST_MAIN(tst_PrintScreen)
#include "tst_print_screen.moc"
