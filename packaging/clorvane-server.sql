-- Clorvane's records on a PostgreSQL server, for an administrator who prefers
-- psql to "clorvane-newdb service=NAME" (both make the same tables).
--
-- As a superuser (or a role allowed to create roles and databases):
--   createuser --pwprompt clorvane_owner        # owns the tables
--   createuser --pwprompt clorvane              # the program's login
--   createdb --owner=clorvane_owner --encoding=UTF8 --locale=C.UTF-8 --template=template0 clorvane
-- then, connected to that database as clorvane_owner (the README's service
-- clorvane-owner):
--   psql "service=clorvane-owner" -v ON_ERROR_STOP=1 -f /usr/share/clorvane/clorvane-server.sql
--
-- The program's login gets only what the program does: it reads and writes
-- the stored tests, reads the names, and its writes count in the change
-- counter. It owns nothing and can change no table's shape. A login of
-- another name: replace "clorvane" in the GRANT lines below.
--
-- Everything is made in one transaction, and fails (changing nothing) when
-- any of the tables exists already.

BEGIN;

-- The stored tests: the key keeps the order of storing and is never used
-- twice (a new test never takes the key of a deleted one).
CREATE TABLE "Test Results" (
    "ID" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    "Date" text,
    "Name" text,
    "Temp" text,
    "CalciumHardness" text,
    "Alkalinity" text,
    "pH" text,
    "Langelier" text,
    "CA" text,
    "Salt" text,
    "CL" text,
    "TotalCL" text,
    "TotalHardness" text,
    "Copper" text,
    "Iron" text,
    "Phosphate" text,
    "Sulphate" text,
    "HOCL" text,
    "TDS" text,
    "Notes" text
);

-- The list's lookup: a line is the date, " - ", the name.
CREATE INDEX "Test Results by list entry" ON "Test Results"
    ((coalesce("Date",'') || ' - ' || coalesce("Name",'')));

-- The names offered for filing a test, in the order of their keys.
CREATE TABLE "Names" (
    "ID" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    "Name" text
);

-- One row counting every statement that changed either table, so that a
-- program sees cheaply that another one changed the records.
CREATE TABLE "Changes" (
    "Only" boolean PRIMARY KEY DEFAULT true CHECK ("Only"),
    "Count" bigint NOT NULL DEFAULT 0
);
INSERT INTO "Changes" DEFAULT VALUES;

CREATE FUNCTION "Count a change"() RETURNS trigger LANGUAGE plpgsql SET search_path FROM CURRENT AS
$$BEGIN UPDATE "Changes" SET "Count" = "Count" + 1; RETURN NULL; END$$;

CREATE TRIGGER "Count changes" AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON "Test Results"
    FOR EACH STATEMENT EXECUTE FUNCTION "Count a change"();
CREATE TRIGGER "Count changes" AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON "Names"
    FOR EACH STATEMENT EXECUTE FUNCTION "Count a change"();

-- The program's login.
GRANT SELECT, INSERT, UPDATE, DELETE ON "Test Results" TO clorvane;
GRANT SELECT ON "Names" TO clorvane;
GRANT SELECT, UPDATE ON "Changes" TO clorvane;

COMMIT;
