#pragma once

#include <QString>

#include <utility>
#include <variant>

// What became of a call on the stored tests, whichever backend keeps them: on
// failure, the cause by name (what windows and tools decide on), the
// backend's own code beside it for messages and logs (SQLite's extended
// result code as "SQLITE_BUSY_SNAPSHOT (517)", or the server's SQLSTATE as
// "SQLSTATE 55P03"), and a sentence a person can read.
namespace records {

enum class Cause {
    None,            // success
    Busy,            // another program holds the records (a lock waited out,
                     // a change that could not fit with another's)
    Locked,          // a table this connection itself holds locked
    Damaged,         // the records file is damaged, or no records file at all
    DiskFull,        // no room left (the disk, the file's limit, the server's resources)
    ReadOnly,        // the records may only be read
    TableMissing,    // a table or column the command needs is not there
    Permission,      // the system or the server refuses this user access
    InputOutput,     // reading or writing the disk failed
    LostConnection,  // the connection to the records server broke
    TimedOut,        // the call ran past its time and was stopped
    NotFound,        // no records there: no file, a folder that will not do,
                     // a server not reached or not set up
    AlreadyExists,   // something is there already where only new records
                     // may go (a file, tables holding rows), or another
                     // program put something at a name the command made, or
                     // moved what it made away: whatever is there is left
    LoginRefused,    // the records server refused the login
    Tampered,        // the records do more than the command says (a trigger,
                     // a view, a journal not the owner's): refused
    Unstorable,      // a text that the records cannot hold
    OutOfMemory,
    Failed,          // anything else
};

class Status {
public:
    Status() = default;  // success
    static Status failure(Cause cause, QString nativeCode, QString message);

    bool ok() const { return cause_ == Cause::None; }
    explicit operator bool() const { return ok(); }
    Cause cause() const { return cause_; }
    // The backend's code, for people and logs only: never decided on.
    const QString& nativeCode() const { return nativeCode_; }
    const QString& message() const { return message_; }

    // A write whose outcome is unknown: the connection to a records server
    // was lost after the change was sent, so it may have been stored or not.
    // The command failed as far as the caller knows, and the stored tests
    // have to be read again to see which. Never set for a records file (a
    // failed write there changed nothing).
    bool mayHaveBeenWritten() const { return mayHaveBeenWritten_; }
    Status& markMayHaveBeenWritten()
    {
        mayHaveBeenWritten_ = true;
        return *this;
    }

private:
    Cause cause_ = Cause::None;
    QString nativeCode_;
    QString message_;
    bool mayHaveBeenWritten_ = false;
};

template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status failure) : value_(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(value_); }
    explicit operator bool() const { return ok(); }
    Status status() const { return ok() ? Status() : std::get<Status>(value_); }
    T& value() { return std::get<T>(value_); }
    const T& value() const { return std::get<T>(value_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

private:
    std::variant<T, Status> value_;
};

} // namespace records
