#pragma once

#include "core/records/records_status.h"
#include "core/records/water_test.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>

// A customer's pool as the records keep it, beside the stored tests: one
// profile a name, for the dosing plan (its volume or its shape and size,
// interior, sanitiser and the calcium of the water it is filled from).
namespace records {

inline constexpr char poolsTable[] = "Pools";
// The index a profile is looked up by, in a records file and on a server.
inline constexpr char poolsIndexInFile[] = "Pools by name";
inline constexpr char poolsIndexOnServer[] = "Pools by name digest";

// A pool profile, every value a text as stored. Numbers are written in the
// C locale ("45000", "1.2": the same on every PC whatever its regional
// settings), the shape, surface and sanitiser by their names as the dosing
// window lists them ("Rectangle", "Fibreglass", "Salt chlorinator"). A
// profile gives its volume in litres, or its shape and size in metres (the
// volume then empty); a value not given is null.
struct PoolProfile {
    QString Name;  // exactly as the customer's tests are filed under
    FieldValue Volume;
    FieldValue Shape;
    FieldValue Length;
    FieldValue Width;
    FieldValue Shallow;
    FieldValue Deep;
    FieldValue Surface;
    FieldValue Sanitiser;
    FieldValue FillCalcium;
    friend bool operator==(const PoolProfile&, const PoolProfile&) = default;
};

// The columns of "Pools" after the name, in order, and the field each holds.
struct PoolColumn {
    const char* column;
    FieldValue PoolProfile::*field;
};
inline constexpr std::array<PoolColumn, 9> poolColumns{{
    {"Volume", &PoolProfile::Volume},
    {"Shape", &PoolProfile::Shape},
    {"Length", &PoolProfile::Length},
    {"Width", &PoolProfile::Width},
    {"Shallow", &PoolProfile::Shallow},
    {"Deep", &PoolProfile::Deep},
    {"Surface", &PoolProfile::Surface},
    {"Sanitiser", &PoolProfile::Sanitiser},
    {"FillCalcium", &PoolProfile::FillCalcium},
}};

// The pool profiles of a store of tests, beside RecordsBackend: each call
// one statement but Save (two, each its own transaction). A name is
// compared byte for byte, as the history compares it; a store may hold two
// rows of one name (two PCs saved the first profile of a customer at the
// same moment): the newest counts, and Save changes it.
class PoolProfiles {
public:
    virtual ~PoolProfiles() = default;

    // The profile of `name` (its bytes), none when there is none. Answered
    // from the index on the name.
    virtual Result<std::optional<PoolProfile>> poolProfile(QByteArrayView name) = 0;

    // Keeps the profile under its name: changes the name's profile when
    // there is one, else adds it. Gives true when it added one. Records made
    // before profiles were kept fail with Cause::TableMissing.
    virtual Result<bool> savePoolProfile(const PoolProfile& profile) = 0;
};

// What a store says when the records have no table of pool profiles: they
// were made by an earlier version, and how to bring them up to date
// (`where`: the file's path, for the command that does it).
QString poolsTableMissingText(bool onServer, const QString& where);

} // namespace records
