#include "core/records/records_status.h"

namespace records {

Status Status::failure(Cause cause, QString nativeCode, QString message)
{
    Status status;
    // A failure always has a cause, even one a backend did not name.
    status.cause_ = cause == Cause::None ? Cause::Failed : cause;
    status.nativeCode_ = std::move(nativeCode);
    status.message_ = std::move(message);
    return status;
}

} // namespace records
