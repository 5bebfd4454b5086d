#pragma once

#include "core/records/records_status.h"
#include "core/records/records_upgrade.h"
#include "core/sqlite/records_file_places.h"

#include <QString>
#include <QStringList>

// The records file: the stored tests and the names they are filed under.
namespace records {

// Makes a first, empty records file with its tables ("Test Results" with
// the 19 columns and the two of what a test meant; the indexes the list's
// lookup and a customer's history use; "Names"; "Pools", the pool profiles,
// with the index a profile is looked up by), with `names` in "Names". The file is readable and
// writable by its owner only (mode 0600, whatever the umask). Refuses a path
// where anything exists already, and a folder that another user owns or
// others may write to (records_guard.h); leaves nothing behind when it fails.
Status createRecordsFile(const QString& path, const QStringList& names = {});

// Brings the records file at `path`, made by an earlier version, to this
// version's design, in one transaction, changing no text of any test: the
// file must be the user's alone and hold the plain tables, as for the
// program. "Test Results" gets the two columns of what a test meant
// ("Moment", "Locale", null for every test stored so far) where it lacks
// them, and the index a customer's history is read by (on "Name" and the
// moment's instant) where it lacks it, in place of the one on "Name" alone;
// the file gets the table of pool profiles ("Pools", with its index) where
// it has none. With `older`, the tests without a moment and a locale are
// then given what `older` finds they meant. Gives what was done: changed
// false when the file was of this design already.
Result<UpgradeReport> upgradeRecordsFile(const QString& path, const MeaningOfOlderTest& older = {});

} // namespace records
