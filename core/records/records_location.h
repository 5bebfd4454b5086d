#pragma once

#include "core/sqlite/sqlite_database.h"
#include "core/records/records_backend.h"

#include <QString>

#include <memory>

namespace records {

// Where the stored tests are: on a shop's PostgreSQL server when the libpq
// connection service "clorvane" is defined (it wins over any records file,
// so that every PC of a shop uses the one set of tests), else in the records
// file (beside the program, else in the user's data folder).
struct Location {
    QString service;  // set: the records are on the server this service names
    QString path;     // else the records file; empty when there is none

    bool onServer() const { return !service.isEmpty(); }
    // Whether there are records to open at all.
    bool exists() const { return onServer() || !path.isEmpty(); }
    // As the program and clorvane-newdb name it: "service=NAME" or the path.
    QString text() const;
};

// Whether the libpq connection service `service` is defined, found where
// libpq looks for it: the file $PGSERVICEFILE, else ~/.pg_service.conf; then
// pg_service.conf in $PGSYSCONFDIR (Debian's default: /etc/postgresql-common).
// Reads those files only: nothing is connected to.
bool serviceDefined(const QString& service);
// The service file whose section defines `service`, found as above; empty
// when none does.
QString serviceFile(const QString& service);

Location recordsLocation();

// The stored tests at `location`; a file is opened with `options`, and a
// server's row locks are waited for as long as the file's busy wait.
std::unique_ptr<RecordsBackend> openRecords(const Location& location, const database::OpenOptions& options = {});

} // namespace records
