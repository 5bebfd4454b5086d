#include "core/backends/copy_ends.h"

#include "core/postgres/postgres_copy_end.h"
#include "core/sqlite/sqlite_copy_end.h"

namespace records {

CopyEnds copyEnds(const CopyOptions& options)
{
    CopyEnds ends;
    ends.openSource = [server = options.server, file = options.file](const Location& place) {
        if (place.onServer())
            return openServerSource(place.name(), server);
        return openFileSource(place.name(), file);
    };
    ends.openTarget = [server = options.server, file = options.file](const Location& place) {
        if (place.onServer())
            return openServerTarget(place.name(), server);
        return openFileTarget(place.name(), file);
    };
    ends.onStage = options.onStage;
    return ends;
}

CopyReport copyRecords(const Location& source, const Location& target, const CopyOptions& options)
{
    return copyRecords(source, target, copyEnds(options));
}

} // namespace records
