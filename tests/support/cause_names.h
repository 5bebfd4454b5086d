#pragma once

#include "core/records/records_status.h"

#include <QString>

// A failure's cause by a short English name ("busy", "disk full"), so that a
// data table can name the cause it expects and a failed comparison says it.
inline QString causeName(records::Cause cause)
{
    using records::Cause;
    switch (cause) {
    case Cause::None: return QStringLiteral("none");
    case Cause::Busy: return QStringLiteral("busy");
    case Cause::Locked: return QStringLiteral("locked");
    case Cause::Damaged: return QStringLiteral("damaged");
    case Cause::DiskFull: return QStringLiteral("disk full");
    case Cause::ReadOnly: return QStringLiteral("read-only");
    case Cause::TableMissing: return QStringLiteral("table missing");
    case Cause::Permission: return QStringLiteral("permission");
    case Cause::InputOutput: return QStringLiteral("input/output");
    case Cause::LostConnection: return QStringLiteral("lost connection");
    case Cause::TimedOut: return QStringLiteral("timed out");
    case Cause::NotFound: return QStringLiteral("not found");
    case Cause::AlreadyExists: return QStringLiteral("already exists");
    case Cause::LoginRefused: return QStringLiteral("login refused");
    case Cause::Tampered: return QStringLiteral("tampered");
    case Cause::Unstorable: return QStringLiteral("unstorable");
    case Cause::OutOfMemory: return QStringLiteral("out of memory");
    case Cause::Failed: break;
    }
    return QStringLiteral("failed");
}
