// The history window on 10,000, 100,000 and 1,000,000 stored tests: from the
// click on History until the window is painted, for a customer with 200
// tests (OpenHistory) and, at 1,000,000, for one with 100,000 (OpenLongHistory;
// ExportLongHistory: Export CSV of those 100,000, until the file is in place),
// beside the baseline of one plain SQLite query that produces every list
// line of the same file (ListLines_Sqlite), in the same run.
//
//   bench_history --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//   bench_history --peak-memory ROWS    the peak resident memory with the history
//                                       of the customer with the most tests open
//                                       on ROWS tests, scrolled to the oldest, its
//                                       pH trend shown and exported
//
// Runs on the offscreen platform in the en_US locale; the records file is
// copied beside this program, where the windows look for it. The files are made from the
// fixture (bench/fixture.h) by giving every (ROWS / 200)-th test the name
// "History Customer", and at 1,000,000 every tenth test "Long Customer";
// OpenHistoryWithoutIndex on a copy without the index on Name.
#include "bench/fixture.h"
#include "gui/database_window/frmDB.h"
#include "gui/desktop/desktop.h"
#include "gui/desktop/text_boxes.h"
#include "gui/history_window/frmHistory.h"
#include "gui/history_window/history_table_model.h"
#include "gui/main_window/frmLangelier.h"
#include "core/records/records_history.h"
#include "core/sqlite/records_file.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr char customer[] = "History Customer";
constexpr char longCustomer[] = "Long Customer";

// The fixture of `rows` tests with 200 of them the customer's (and at a
// million or more, 100,000 of them the long customer's).
QString historyFixture(int rows)
{
    QByteArray sql = "UPDATE \"Test Results\" SET \"Name\" = '" + QByteArray(customer) + "' WHERE \"ID\" % "
                     + QByteArray::number(rows / 200) + " = 0;";
    if (rows >= 1000000)
        sql += "UPDATE \"Test Results\" SET \"Name\" = '" + QByteArray(longCustomer) + "' WHERE \"ID\" % 10 = 1;";
    return fixtureWith(rows, qPrintable(QStringLiteral("history-%1.mdb").arg(rows)), sql);
}

// The same, as a file made before the index on Name came in.
QString historyFixtureWithoutIndex(int rows)
{
    historyFixture(rows);
    return fixtureWith(rows, qPrintable(QStringLiteral("history-%1-no-index.mdb").arg(rows)),
                       "UPDATE \"Test Results\" SET \"Name\" = '" + QByteArray(customer) + "' WHERE \"ID\" % "
                           + QByteArray::number(rows / 200) + " = 0; DROP INDEX \"" + QByteArray(records::nameIndexInFile) + "\";");
}

// The main window and the database window on a copy of the history fixture.
struct Scene {
    explicit Scene(int rows, bool indexed = true)
    {
        QFile::remove(records::pathBesideProgram());
        if (!QFile::copy(indexed ? historyFixture(rows) : historyFixtureWithoutIndex(rows), records::pathBesideProgram()))
            benchFailure("cannot place the records file");
        main = std::make_unique<frmLangelier>();
        QMetaObject::invokeMethod(main.get(), "cmdDB_Click");
        db = qobject_cast<frmDB*>(main->databaseWindow.data());
        benchmark::DoNotOptimize(db->grab());
    }
    ~Scene()
    {
        main.reset();
        QFile::remove(records::pathBesideProgram());
    }
    // History pressed for `name`, the window painted as the screen shows it.
    frmHistory& openHistory(const char* name)
    {
        db->cmbName->setEditText(QString::fromLatin1(name));
        db->cmdHistory->click();
        benchmark::DoNotOptimize(db->historyWindow->grab());
        return *db->historyWindow;
    }
    void closeHistory() { delete db->historyWindow.data(); }

    std::unique_ptr<frmLangelier> main;
    frmDB* db = nullptr;
};

void open(benchmark::State& state, const char* name, bool indexed = true)
{
    Scene scene(int(state.range(0)), indexed);
    for (auto _ : state) {
        frmHistory& history = scene.openHistory(name);
        benchmark::DoNotOptimize(history.tests().rowCount());
        state.PauseTiming();
        scene.closeHistory();
        state.ResumeTiming();
    }
}

void OpenHistory(benchmark::State& state)
{
    open(state, customer);
}

void OpenLongHistory(benchmark::State& state)
{
    open(state, longCustomer);
}

// Export CSV of the long customer's 100,000 tests, from the click (the save
// dialog answered at once) until the file is in place.
void ExportLongHistory(benchmark::State& state)
{
    Scene scene(int(state.range(0)));
    frmHistory& history = scene.openHistory(longCustomer);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("long.csv"));
    QTimer answer;
    answer.setInterval(1);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    answer.start();
    for (auto _ : state) {
        history.cmdExport_Click();
        state.PauseTiming();
        if (QFileInfo(path).size() < 100000 * 40)
            benchFailure("the export is short");
        QFile::remove(path);
        state.ResumeTiming();
    }
}

// A file without the index on Name: every test is read.
void OpenHistoryWithoutIndex(benchmark::State& state)
{
    open(state, customer, false);
}

// The baseline: every list line of the same file from one plain query.
void ListLines_Sqlite(benchmark::State& state)
{
    const QString path = historyFixture(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(listLinesPlainQuery(path));
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(ListLines_Sqlite)->Apply(sizes);
BENCHMARK(OpenHistory)->Apply(sizes);
BENCHMARK(OpenLongHistory)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenHistoryWithoutIndex)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportLongHistory)->Arg(1000000)->Unit(benchmark::kMillisecond);

namespace {

int peakMemory(int rows)
{
    historyFixture(rows);  // made before anything is measured
    const double before = peakMiB();
    Scene scene(rows);
    const char* name = rows >= 1000000 ? longCustomer : customer;
    frmHistory& history = scene.openHistory(name);
    history.grdHistory->scrollToBottom();
    benchmark::DoNotOptimize(history.grab());
    history.cboReading->setCurrentIndex(1);  // pH
    benchmark::DoNotOptimize(history.grab());
    QTemporaryDir folder;
    // The export's save dialog, answered as a user does.
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            answer.stop();
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            edit->setText(folder.filePath(QStringLiteral("x.csv")));
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    answer.start();
    history.cmdExport_Click();
    std::printf("peak resident memory with the history of %d of %d tests open, scrolled, its pH trend shown and "
                "exported: %.1f MiB (%.1f MiB before the windows opened)\n",
                history.tests().rowCount(), rows, peakMiB(), before);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No records server the machine may know of: the file beside the program.
    qputenv("PGSERVICEFILE", "/nonexistent/pg_service.conf");
    qputenv("PGSYSCONFDIR", "/nonexistent");
    QApplication app(argc, argv);
    // Qt's file dialog keeps where it was last in a settings file of its
    // own: in a folder of this run's, never the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // A technician's regional settings: the dates the program writes are
    // read back as the clock writes them (the fixture's are its form in part).
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    desktop::setMessageHandler([](QWidget*, const desktop::Message& m) {
        std::fprintf(stderr, "bench_history: message: %s\n", qPrintable(m.text));
        return QMessageBox::Ok;
    });
    desktop::setBeepHandler([] {});
    if (argc == 3 && qstrcmp(argv[1], "--peak-memory") == 0)
        return peakMemory(QByteArray(argv[2]).toInt());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
