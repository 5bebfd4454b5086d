// hot_journal_writer PATH
// Begins a change of every stored test's notes in the records file at PATH,
// with the SQLite C API and a cache too small to hold the change, so that
// pages of the file are overwritten while the journal beside it keeps their
// old contents; then says "writing" on standard output and waits to be
// killed. Killed, it leaves the file as a program stopped in the middle of a
// write leaves it: half changed, with a hot journal.
#include <sqlite3.h>

#include <cstdio>
#include <initializer_list>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hot_journal_writer PATH\n");
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "hot_journal_writer: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    for (const char* sql : {"PRAGMA cache_size = 10", "BEGIN IMMEDIATE",
                            "UPDATE \"Test Results\" SET \"Notes\" = hex(randomblob(3000))"}) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "hot_journal_writer: %s: %s\n", sql, sqlite3_errmsg(db));
            return 1;
        }
    }
    std::printf("writing\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
