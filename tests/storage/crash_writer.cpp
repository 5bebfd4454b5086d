// crash_writer RECORDS-FILE LOG
// Stores, updates and deletes tests in RECORDS-FILE through the test store
// (the code the database window uses), for ever, until it is killed. Before
// each command it logs what it is about to do ("B" line) and after it what
// happened ("A": acknowledged, "F": not done), each line synced to disk, so
// that whoever kills it knows which writes were acknowledged.
//
//   B R <entry> <notes>    record a new test with that entry and notes
//   B U <entry> <notes>    update the test with that entry to those notes
//   B D <entry>            delete the test with that entry
// Fields are separated by tabs; every entry is unique ("d<id> - n<id>").
#include "storage/test_store.h"

#include <QByteArray>
#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>

using records::Outcome;
using records::TestRecord;
using records::TestStore;

namespace {

int logFile = -1;

void log(const QByteArray& line)
{
    const QByteArray text = line + '\n';
    if (::write(logFile, text.constData(), size_t(text.size())) != text.size() || ::fdatasync(logFile) != 0) {
        std::perror("crash_writer: log");
        std::_Exit(2);
    }
}

TestRecord testWith(const QByteArray& id, const QByteArray& notes)
{
    TestRecord test;
    for (const auto& binding : records::testColumns)
        test.*binding.field = QString();
    test.Date = QStringLiteral("d") + QString::fromLatin1(id);
    test.Name = QStringLiteral("n") + QString::fromLatin1(id);
    test.Temp = QString::fromLatin1(notes);
    test.Notes = QString::fromLatin1(notes);
    return test;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: crash_writer RECORDS-FILE LOG\n");
        return 2;
    }
    logFile = ::open(argv[2], O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (logFile < 0) {
        std::perror("crash_writer: log");
        return 2;
    }
    database::OpenOptions options;
    options.busyTimeoutMs = 5000;
    TestStore store(QString::fromLocal8Bit(argv[1]), options);
    std::mt19937 random(unsigned(::getpid()) * 2654435761u);
    const auto yes = [](const QString&) { return true; };

    for (long n = 0;; ++n) {
        const QByteArray id = QByteArray::number(::getpid()) + '_' + QByteArray::number(n);
        const QByteArray notes = "v" + id;
        const unsigned pick = random() % 10;
        std::vector<records::StoredLine> lines;
        if (pick >= 5) {
            if (auto read = store.backend().linesBefore(std::nullopt, 0, 1000))
                lines = std::move(*read);
        }
        Outcome outcome = Outcome::Failed;
        if (pick < 5 || lines.empty()) {
            const TestRecord test = testWith(id, notes);
            log("B\tR\t" + test.Date->toLatin1() + " - " + test.Name->toLatin1() + '\t' + notes);
            outcome = store.record(test).outcome;
        } else {
            const QByteArray entry = lines[random() % lines.size()].entry;
            if (pick < 8) {
                TestRecord test = testWith(id, notes);
                test.Name = QString();  // keeps the stored name
                log("B\tU\t" + entry + '\t' + notes);
                outcome = store.update(entry, test, yes).outcome;
            } else {
                log("B\tD\t" + entry);
                outcome = store.remove(entry, yes).outcome;
            }
        }
        log(outcome == Outcome::Done ? "A" : "F");
    }
}
