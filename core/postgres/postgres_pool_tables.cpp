// The table of pool profiles on a server: the statements that make it, its
// index and the rights on it, and the question whether the tables have it.
#include "core/postgres/postgres_pool_tables.h"

#include "core/postgres/postgres_options.h"
#include "core/records/pool_profiles.h"
#include "core/records/sql_dialect.h"

namespace records {

namespace {

// The table of texts and the index a profile is looked up by (the digest of
// the name, which fits whatever its length, and the key: the newest first).
std::vector<QByteArray> poolsTableStatements()
{
    QByteArray table = "-- The customers' pool profiles for the dosing plan, one a name (the newest counts).\n"
                       "CREATE TABLE " + quoted(poolsTable) + " (\n    \"ID\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,\n    "
                       + quoted(nameColumn) + " text";
    for (const PoolColumn& column : poolColumns)
        table += ",\n    " + quoted(column.column) + " text";
    table += "\n)";
    return {table, "CREATE INDEX " + quoteIdentifier(QLatin1String(poolsIndexOnServer)) + " ON " + quoted(poolsTable)
                       + " (md5(" + quoted(nameColumn) + "), \"ID\")"};
}

// The profile's columns (never "ID"), joined.
QByteArray poolTextColumns()
{
    QByteArray list = quoted(nameColumn);
    for (const PoolColumn& column : poolColumns)
        list += ", " + quoted(column.column);
    return list;
}

// The rights on the profiles: the program's role reads, adds and changes
// them (its columns, never "ID"); only the owner deletes one. Any other
// right given before, as by default privileges, is taken away.
QByteArray poolsRightsStatement()
{
    const QByteArray role = QByteArray(programRole);
    const QByteArray pools = quoted(poolsTable);
    return "-- Who may do what with the pool profiles.\n"
           "DO $$\nDECLARE\n    r record;\nBEGIN\n"
           "    FOR r IN SELECT DISTINCT CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(a.grantee)) END AS name\n"
           "        FROM pg_class c, aclexplode(c.relacl) a WHERE c.oid = '" + pools + "'::regclass AND a.grantee <> c.relowner LOOP\n"
           "        EXECUTE format('REVOKE ALL ON " + pools + " FROM %s', r.name);\n    END LOOP;\n"
           "    IF EXISTS (SELECT FROM pg_roles WHERE rolname = '" + role + "') AND current_user <> '" + role + "' THEN\n"
           "        GRANT SELECT ON " + pools + " TO " + role + ";\n"
           "        GRANT INSERT (" + poolTextColumns() + "),\n            UPDATE (" + poolTextColumns() + ") ON " + pools
           + " TO " + role + ";\n"
           "    END IF;\nEND$$";
}

} // namespace

std::vector<QByteArray> poolsStatements()
{
    std::vector<QByteArray> sql = poolsTableStatements();
    sql.push_back(poolsRightsStatement());
    return sql;
}

Result<bool> hasPoolsTable(ServerConnection& connection)
{
    const auto there = connection.run("SELECT to_regclass($1) IS NOT NULL", {quoted(poolsTable)}, {1, 1},
                                      QStringLiteral("the question for the pool profiles"));
    if (!there)
        return there.status();
    return there->bytes(0, 0) == "t";
}

} // namespace records
