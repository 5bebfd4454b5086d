// The database window's commands on 100,000 and 1,000,000 stored tests, each
// with the list rebuild it requires, beside the baseline of one plain SQLite
// query that produces the same list lines.
//
//   bench_frmdb --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//
// Runs on the offscreen platform; the records file is copied beside this
// program, where the windows look for it.
#include "bench/fixture.h"
#include "database_window/frmDB.h"
#include "storage/records_file.h"
#include "desktop/desktop.h"
#include "main_window/frmLangelier.h"
#include "desktop/text_boxes.h"

#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {

// The main window on a copy of the fixture with `rows` stored tests.
struct Scene {
    explicit Scene(int rows)
    {
        QFile::remove(records::pathBesideProgram());
        if (!QFile::copy(fixture(rows), records::pathBesideProgram()))
            benchFailure("cannot place the records file");
        main = std::make_unique<frmLangelier>();
        main->txtTemp->setText(QStringLiteral("29"));
        main->txtNotes->setText(QStringLiteral("benchmark"));
    }
    ~Scene()
    {
        main.reset();
        QFile::remove(records::pathBesideProgram());
    }
    frmDB& window()
    {
        if (!main->databaseWindow)
            QMetaObject::invokeMethod(main.get(), "cmdDB_Click");
        return *qobject_cast<frmDB*>(main->databaseWindow.data());
    }
    void selectOldest()
    {
        frmDB& db = window();
        const QModelIndex last = db.lstRecords->model()->index(db.lstRecords->model()->rowCount() - 1, 0);
        db.lstRecords->selectionModel()->select(last, QItemSelectionModel::ClearAndSelect);
    }
    std::unique_ptr<frmLangelier> main;
};

void OpenWindow(benchmark::State& state)
{
    Scene scene(int(state.range(0)));
    for (auto _ : state) {
        frmDB& db = scene.window();  // Load: LoadNames, LoadRecords
        benchmark::DoNotOptimize(db.lstRecords->model()->rowCount());
        state.PauseTiming();
        delete scene.main->databaseWindow.data();
        state.ResumeTiming();
    }
}

void RecordResults(benchmark::State& state)
{
    Scene scene(int(state.range(0)));
    frmDB& db = scene.window();
    for (auto _ : state)
        db.cmdRecord_Click();
}

// One command on the oldest stored test, selected afresh before each run.
void onOldest(benchmark::State& state, void (frmDB::*command)())
{
    Scene scene(int(state.range(0)));
    frmDB& db = scene.window();
    for (auto _ : state) {
        state.PauseTiming();
        scene.selectOldest();
        state.ResumeTiming();
        (db.*command)();
    }
}

void OpenOldest(benchmark::State& state)
{
    onOldest(state, &frmDB::cmdOpen_Click);
}

void UpdateOldest(benchmark::State& state)
{
    onOldest(state, &frmDB::cmdUpdate_Click);
}

void DeleteOldest(benchmark::State& state)
{
    onOldest(state, &frmDB::cmdDelete_Click);
}

// The baseline: the list lines, newest first, from one plain query.
void ListLines_Sqlite(benchmark::State& state)
{
    const QString path = fixture(int(state.range(0)));
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT \"Date\", \"Name\" FROM \"Test Results\" ORDER BY rowid DESC", -1, &st, nullptr);
        QStringList lines;
        const auto text = [st](int column) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                                     sqlite3_column_bytes(st, column));
        };
        while (sqlite3_step(st) == SQLITE_ROW)
            lines << text(0) + QStringLiteral(" - ") + text(1);
        sqlite3_finalize(st);
        sqlite3_close(db);
        benchmark::DoNotOptimize(lines.size());
    }
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(ListLines_Sqlite)->Apply(sizes);
BENCHMARK(OpenWindow)->Apply(sizes);
BENCHMARK(RecordResults)->Apply(sizes);
BENCHMARK(OpenOldest)->Apply(sizes);
BENCHMARK(UpdateOldest)->Apply(sizes);
BENCHMARK(DeleteOldest)->Apply(sizes);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    desktop::setMessageHandler([](QWidget*, const desktop::Message& m) {
        return m.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
    desktop::setBeepHandler([] {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
