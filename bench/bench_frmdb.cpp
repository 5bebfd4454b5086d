// The database window's commands on 10,000, 100,000 and 1,000,000 stored
// tests, each from the click until the windows are painted again, beside the
// baseline of one plain SQLite query that produces every list line.
//
//   bench_frmdb --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//   bench_frmdb --peak-memory ROWS    the peak resident memory with the window
//                                     open on ROWS tests, scrolled to the end
//
// Runs on the offscreen platform; the records file is copied beside this
// program, where the windows look for it.
//
// Given a records server (CLORVANE_BENCH_SERVICE, see server_fixture.h) the
// same commands run there too, on 100,000 tests (the *_Server cases), beside
// the baseline of one plain libpq query of every list line over a new
// connection of the service "clorvane" (ListLines_Libpq; Connect_Libpq is
// the connection alone); and
//   bench_frmdb --statements          the statements each command sends to
//                                     the server (pg_stat_statements)
// bench/server_pair.sh runs them on a private server of their own. The
// history window of a customer of 200 tests opens there too (OpenHistory_Server;
// with CLORVANE_BENCH_SERVER_ROWS=1000000 beside the history on a file of
// bench_history).
#include "bench/fixture.h"
#include "bench/server_fixture.h"
#include "gui/database_window/frmDB.h"
#include "gui/database_window/stored_tests_view.h"
#include "gui/history_window/frmHistory.h"
#include "gui/history_window/history_table_model.h"
#include "core/sqlite/records_file.h"
#include "gui/desktop/desktop.h"
#include "gui/main_window/frmLangelier.h"
#include "gui/desktop/text_boxes.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <utility>

namespace {

// Where the stored tests are: in a records file or on the records server.
enum class Where { File, Server };
// Whether a benchmark changes the stored tests.
enum class Writes { No, Yes };

// The main window on a copy of the fixture with `rows` stored tests, or on
// the file at `path`; or on the server's tests, the same `rows` of them.
struct Scene {
    explicit Scene(int rows, Where where = Where::File, Writes writes = Writes::Yes, const QString& path = {})
        : onServer(where == Where::Server)
    {
        QFile::remove(records::pathBesideProgram());
        if (onServer) {
            server_bench::prepare(rows, writes == Writes::Yes);
            server_bench::showServices(true);
        } else if (!QFile::copy(path.isEmpty() ? fixture(rows) : path, records::pathBesideProgram())) {
            benchFailure("cannot place the records file");
        }
        main = std::make_unique<frmLangelier>();
        main->txtTemp->setText(QStringLiteral("29"));
        main->txtNotes->setText(QStringLiteral("benchmark"));
    }
    ~Scene()
    {
        main.reset();
        QFile::remove(records::pathBesideProgram());
        if (onServer)
            server_bench::showServices(false);
    }
    frmDB& window()
    {
        if (!main->databaseWindow)
            QMetaObject::invokeMethod(main.get(), "cmdDB_Click");
        return *qobject_cast<frmDB*>(main->databaseWindow.data());
    }
    // Every window drawn as it now is, as the screen would show it.
    void paint()
    {
        benchmark::DoNotOptimize(main->grab());
        if (main->databaseWindow)
            benchmark::DoNotOptimize(main->databaseWindow->grab());
    }
    void selectOldest()
    {
        frmDB& db = window();
        const QModelIndex last = db.lstRecords->model()->index(db.lstRecords->model()->rowCount() - 1, 0);
        db.lstRecords->selectionModel()->select(last, QItemSelectionModel::ClearAndSelect);
    }
    bool onServer;
    std::unique_ptr<frmLangelier> main;
};

void openWindow(benchmark::State& state, Where where)
{
    Scene scene(int(state.range(0)), where, Writes::No);
    for (auto _ : state) {
        frmDB& db = scene.window();  // Load: LoadNames, LoadRecords
        scene.paint();
        benchmark::DoNotOptimize(db.lstRecords->model()->rowCount());
        state.PauseTiming();
        delete scene.main->databaseWindow.data();
        state.ResumeTiming();
    }
}

void recordResults(benchmark::State& state, Where where)
{
    Scene scene(int(state.range(0)), where);
    frmDB& db = scene.window();
    scene.paint();
    for (auto _ : state) {
        db.cmdRecord_Click();
        scene.paint();
    }
}

// One command on the oldest stored test, selected afresh before each run.
// The note on screen differs each time, so that every Update writes a change
// (SQLite leaves a row that would be written as it is alone: no write).
void onOldest(benchmark::State& state, void (frmDB::*command)(), Where where, Writes writes)
{
    Scene scene(int(state.range(0)), where, writes);
    frmDB& db = scene.window();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.main->txtNotes->setText(QStringLiteral("benchmark %1").arg(++run));
        scene.selectOldest();
        scene.paint();
        state.ResumeTiming();
        (db.*command)();
        scene.paint();
    }
}

void openOldest(benchmark::State& state, Where where)
{
    onOldest(state, &frmDB::cmdOpen_Click, where, Writes::No);
}

void updateOldest(benchmark::State& state, Where where)
{
    onOldest(state, &frmDB::cmdUpdate_Click, where, Writes::Yes);
}

void deleteOldest(benchmark::State& state, Where where)
{
    onOldest(state, &frmDB::cmdDelete_Click, where, Writes::Yes);
}

void OpenWindow(benchmark::State& state)
{
    openWindow(state, Where::File);
}

void RecordResults(benchmark::State& state)
{
    recordResults(state, Where::File);
}

void OpenOldest(benchmark::State& state)
{
    openOldest(state, Where::File);
}

void UpdateOldest(benchmark::State& state)
{
    updateOldest(state, Where::File);
}

void DeleteOldest(benchmark::State& state)
{
    deleteOldest(state, Where::File);
}

// The name box dropped down with 100,000 names, and drawn.
void NamesDropDown(benchmark::State& state)
{
    const QByteArray sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                           + QByteArray::number(state.range(0)) + ") INSERT INTO Names (Name) SELECT 'Customer ' || i FROM n";
    Scene scene(10000, Where::File, Writes::Yes, fixtureWith(10000, "names.mdb", sql));
    frmDB& db = scene.window();
    for (auto _ : state) {
        db.cmbName->showPopup();
        benchmark::DoNotOptimize(db.cmbName->view()->window()->grab());
        state.PauseTiming();
        db.cmbName->hidePopup();
        state.ResumeTiming();
    }
}

// A stored note of a megabyte without a space, opened and drawn.
void OpenLongNote(benchmark::State& state)
{
    const QByteArray sql = "UPDATE \"Test Results\" SET Notes = replace(hex(zeroblob(524288)), '0', 'x') WHERE ID = 1";
    Scene scene(10000, Where::File, Writes::Yes, fixtureWith(10000, "long-note.mdb", sql));
    frmDB& db = scene.window();
    for (auto _ : state) {
        state.PauseTiming();
        scene.selectOldest();
        scene.paint();
        state.ResumeTiming();
        db.cmdOpen_Click();
        scene.paint();
    }
}

// The list drawn while its top line holds a name of a megabyte.
void PaintLongName(benchmark::State& state)
{
    const QByteArray sql = "UPDATE \"Test Results\" SET Name = replace(hex(zeroblob(524288)), '0', 'n') "
                           "WHERE ID = (SELECT max(ID) FROM \"Test Results\")";
    Scene scene(10000, Where::File, Writes::Yes, fixtureWith(10000, "long-name.mdb", sql));
    frmDB& db = scene.window();
    for (auto _ : state) {
        db.lstRecords->viewport()->update();
        benchmark::DoNotOptimize(db.grab());
    }
}

// The baseline: the list lines, newest first, from one plain query.
void ListLines_Sqlite(benchmark::State& state)
{
    const QString path = fixture(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(listLinesPlainQuery(path));
}

// The server's baseline: the list lines, newest first, from one plain query
// over a new connection of the service the windows use.
void ListLines_Libpq(benchmark::State& state)
{
    server_bench::prepare(int(state.range(0)), false);
    server_bench::showServices(true);
    for (auto _ : state) {
        PGconn* conn = PQconnectdb("service=clorvane fallback_application_name=clorvane-bench");
        if (PQstatus(conn) != CONNECTION_OK)
            benchFailure("cannot connect with the service clorvane");
        PGresult* result = PQexecParams(conn, "SELECT \"Date\", \"Name\" FROM \"Test Results\" ORDER BY \"ID\" DESC", 0,
                                        nullptr, nullptr, nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_TUPLES_OK)
            benchFailure("the list query failed");
        QStringList lines;
        const auto text = [result](int row, int column) {
            return QString::fromUtf8(PQgetvalue(result, row, column), PQgetlength(result, row, column));
        };
        for (int row = 0, rows = PQntuples(result); row < rows; ++row)
            lines << text(row, 0) + QStringLiteral(" - ") + text(row, 1);
        PQclear(result);
        PQfinish(conn);
        benchmark::DoNotOptimize(lines.size());
    }
    server_bench::showServices(false);
}

// What a new connection of that service costs (login included), of the above
// and of opening the window on the server.
void Connect_Libpq(benchmark::State& state)
{
    server_bench::showServices(true);
    for (auto _ : state) {
        PGconn* conn = PQconnectdb("service=clorvane fallback_application_name=clorvane-bench");
        if (PQstatus(conn) != CONNECTION_OK)
            benchFailure("cannot connect with the service clorvane");
        PQfinish(conn);
    }
    server_bench::showServices(false);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(ListLines_Sqlite)->Apply(sizes);
BENCHMARK(OpenWindow)->Apply(sizes);
BENCHMARK(RecordResults)->Apply(sizes);
BENCHMARK(OpenOldest)->Apply(sizes);
BENCHMARK(UpdateOldest)->Apply(sizes);
BENCHMARK(DeleteOldest)->Apply(sizes);
BENCHMARK(NamesDropDown)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenLongNote)->Unit(benchmark::kMillisecond);
BENCHMARK(PaintLongName)->Unit(benchmark::kMillisecond);

namespace {

// The window opened on `rows` tests, painted, scrolled through to the oldest
// and painted again; the peak memory of it all.
int peakMemory(int rows)
{
    const QString path = fixture(rows);  // made before anything is measured
    const double before = peakMiB();
    Scene scene(rows);
    Q_UNUSED(path);
    frmDB& db = scene.window();
    scene.paint();
    db.lstRecords->verticalScrollBar()->setValue(db.lstRecords->verticalScrollBar()->maximum() / 2);
    scene.paint();
    db.lstRecords->scrollToBottom();
    scene.paint();
    scene.selectOldest();
    db.cmdOpen_Click();
    db.cmdUpdate_Click();
    scene.paint();
    std::printf("peak resident memory with the window open on %d tests: %.1f MiB (%.1f MiB before it opened)\n", rows,
                peakMiB(), before);
    return 0;
}

// The statements each command sends to the server, as the benchmarks time
// it: the window opened and painted, a test recorded, and the oldest test
// selected (without scrolling to it) and opened, updated, deleted; then
// opened once more after another program stored a test.
int statementsPerCommand()
{
    const int rows = server_bench::rows();
    Scene scene(rows, Where::Server);
    std::printf("%d tests on the server (%s)\n", rows, qPrintable(server_bench::durability()));
    frmDB* db = nullptr;
    const auto count = [](const char* command, const std::function<void()>& run) {
        server_bench::forgetStatements();
        run();
        std::int64_t total = 0;
        QString lines;
        for (const auto& statement : server_bench::statementsSent()) {
            total += statement.calls;
            lines += QStringLiteral("    %1 x, %2 rows, %3 ms on the server: %4\n")
                         .arg(statement.calls)
                         .arg(statement.rows)
                         .arg(statement.serverMs, 0, 'f', 2)
                         .arg(statement.text.simplified());
        }
        std::printf("%s: %lld statements\n%s", command, static_cast<long long>(total), qPrintable(lines));
    };
    count("Open the window", [&] {
        db = &scene.window();
        scene.paint();
    });
    count("Record Results", [&] {
        db->cmdRecord_Click();
        scene.paint();
    });
    for (const auto& [name, command] : {std::pair{"Open", &frmDB::cmdOpen_Click}, std::pair{"Update", &frmDB::cmdUpdate_Click},
                                        std::pair{"Delete", &frmDB::cmdDelete_Click}}) {
        scene.selectOldest();
        scene.paint();
        count(name, [&, command = command] {
            (db->*command)();
            scene.paint();
        });
    }
    // A command that first catches up with another program's test.
    server_bench::storeAsAnotherProgram();
    scene.selectOldest();
    scene.paint();
    count("Open, after another program stored a test", [&] {
        db->cmdOpen_Click();
        scene.paint();
    });
    return 0;
}

// A customer's history, from the click on History until the window is
// painted: the customer has 200 of the tests, newest first by their moment.
void openHistory(benchmark::State& state, Where where)
{
    const int rows = int(state.range(0));
    constexpr char customer[] = "History Customer";
    Scene scene(rows, where, Writes::Yes);
    if (where == Where::Server)
        server_bench::nameEvery(rows / 200, customer);
    frmDB& db = scene.window();
    scene.paint();
    int shown = 0;
    for (auto _ : state) {
        db.cmbName->setEditText(QString::fromLatin1(customer));
        db.cmdHistory->click();
        benchmark::DoNotOptimize(db.historyWindow->grab());
        shown = db.historyWindow->tests().rowCount();
        state.PauseTiming();
        delete db.historyWindow.data();
        state.ResumeTiming();
    }
    state.counters["tests_shown"] = shown;
}

// The cases on the server, when one is given.
void registerServerBenchmarks()
{
    const int rows = server_bench::rows();
    // Timed by the clock: most of a command's time is the server's, which
    // this process's CPU time does not count.
    const auto add = [rows](const char* name, void (*run)(benchmark::State&, Where)) {
        benchmark::RegisterBenchmark(name, [run](benchmark::State& state) { run(state, Where::Server); })
            ->Arg(rows)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    benchmark::RegisterBenchmark("ListLines_Libpq", ListLines_Libpq)->Arg(rows)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Connect_Libpq", Connect_Libpq)->Unit(benchmark::kMillisecond)->UseRealTime();
    add("OpenWindow_Server", openWindow);
    add("RecordResults_Server", recordResults);
    add("OpenOldest_Server", openOldest);
    add("UpdateOldest_Server", updateOldest);
    add("DeleteOldest_Server", deleteOldest);
    add("OpenHistory_Server", openHistory);
}

} // namespace

int main(int argc, char** argv)
{
    // Started without the private server it was meant to have.
    if (qEnvironmentVariableIsSet("CLORVANE_PG_SKIP")) {
        std::printf("bench_frmdb: skipped: %s\n", qPrintable(qEnvironmentVariable("CLORVANE_PG_SKIP")));
        return 77;
    }
    // No window meets a records server unless a benchmark on one runs.
    server_bench::showServices(false);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    desktop::setMessageHandler([](QWidget*, const desktop::Message& m) {
        return m.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
    desktop::setBeepHandler([] {});
    if (argc == 3 && qstrcmp(argv[1], "--peak-memory") == 0)
        return peakMemory(QByteArray(argv[2]).toInt());
    const bool onServer = !server_bench::adminService().isEmpty();
    if (argc == 2 && qstrcmp(argv[1], "--statements") == 0) {
        if (!onServer)
            benchFailure("--statements needs a records server (CLORVANE_BENCH_SERVICE)");
        return statementsPerCommand();
    }
    if (onServer)
        registerServerBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
