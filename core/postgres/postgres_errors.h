#pragma once

#include "core/records/records_status.h"

#include <QString>

// What a records server's failures mean: libpq's message on one line, the
// SQLSTATE in it, and the named cause (with a sentence for the user) that a
// SQLSTATE stands for. Private to core/postgres/.
namespace records {

// libpq's message on one line, each of its lines still ending as a
// sentence: the server's own lines ("ERROR:  42P01: ...") and libpq's, once
// each, without the fields verbose errors add after them (DETAIL, CONTEXT,
// LOCATION..., in the server's language), which say nothing to the user.
QString oneLine(const char* message);

// The first SQLSTATE in a message libpq wrote with verbose errors
// ("FATAL:  28P01: password authentication failed ...").
QString sqlstateIn(const QString& text);

// The cause, and a sentence, for a server's SQLSTATE.
struct ServerCause {
    Cause cause;
    QString words;
};

ServerCause causeOf(const QString& state);

} // namespace records
