// The information schema's schemata, tables, columns, table_constraints, key_column_usage and views over psql on
// nordad against PostgreSQL 15, for the user tables and views tools and drivers list: the same rows where both
// name an object alike. Foreign keys are named otherwise here (by position), views keep their text and take no
// rows, temporary tables live in pg_temp: those columns are left out or compared by shape.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> settings = {"--allow-experimental", "--experimental-index-creation=true",
   "--experimental-view-creation=true", "--experimental-persisted-view-creation=true"};

const std::vector<std::string> schema = {
   "CREATE SCHEMA app",
   "CREATE TABLE parent (id integer PRIMARY KEY, code varchar(8) UNIQUE, weight double precision, qty smallint DEFAULT 7)",
   "CREATE TABLE child (id bigint NOT NULL, parent_id integer REFERENCES parent (id), amount numeric(10,2), ok boolean, "
   "at timestamp, stamped timestamptz, day date, span interval, letters char(3), single char, body text, raw bytea)",
   "CREATE TABLE app.pair (a integer, b integer, label varchar(20) NOT NULL, PRIMARY KEY (b, a))",
   "CREATE VIEW parent_codes AS SELECT id, code, weight FROM parent",
};

TEST(InformationSchemaQueries, ListsUserObjectsAsPostgres) {
   PsqlServerPair servers(settings, schema);
   ASSERT_EQ(servers.failure(), "");
   servers.expectSameAnswers({
      {"SELECT catalog_name = current_database(), schema_name FROM information_schema.schemata "
       "WHERE schema_name IN ('app', 'public', 'pg_catalog', 'information_schema') ORDER BY schema_name"},
      {"SELECT table_catalog = current_database(), table_schema, table_name, table_type, is_typed, commit_action, "
       "CASE WHEN table_type = 'BASE TABLE' THEN is_insertable_into END FROM information_schema.tables "
       "WHERE table_schema IN ('public', 'app') ORDER BY table_schema, table_name"},
      {"SELECT table_schema, table_name, column_name, ordinal_position, column_default, is_nullable, data_type, "
       "character_maximum_length, character_octet_length, numeric_precision, numeric_precision_radix, numeric_scale, "
       "datetime_precision, udt_catalog = current_database(), udt_schema, udt_name, dtd_identifier, is_identity, is_generated, "
       "is_self_referencing, collation_name FROM information_schema.columns WHERE table_schema IN ('public', 'app') "
       "ORDER BY table_schema, table_name, ordinal_position"},
      {"SELECT table_schema, table_name, check_option FROM information_schema.views WHERE table_schema = 'public'"},
      // The system's own views are there, and list themselves.
      {"SELECT table_schema, table_type FROM information_schema.tables WHERE table_name = 'columns'"},
      {"SELECT count(*) > 0 FROM information_schema.columns WHERE table_schema = 'information_schema' AND table_name = 'tables' "
       "AND column_name = 'table_type'"},
   });
}

TEST(InformationSchemaQueries, ListsKeysAsPostgres) {
   PsqlServerPair servers(settings, schema);
   ASSERT_EQ(servers.failure(), "");
   const std::string foreignKeys =
      "(SELECT constraint_name FROM information_schema.table_constraints WHERE constraint_type = 'FOREIGN KEY')";
   servers.expectSameAnswers({
      {"SELECT constraint_catalog = current_database(), constraint_schema, constraint_name, table_schema, table_name, "
       "constraint_type, is_deferrable, initially_deferred, enforced, nulls_distinct FROM information_schema.table_constraints "
       "WHERE table_schema IN ('public', 'app') AND constraint_type IN ('PRIMARY KEY', 'UNIQUE') ORDER BY constraint_name"},
      // Each NOT NULL column (a primary key's too) has its check, named by the OIDs of its namespace and table.
      {"SELECT table_name, constraint_type, count(*) FROM information_schema.table_constraints "
       "WHERE table_schema IN ('public', 'app') GROUP BY 1, 2 ORDER BY 1, 2"},
      {"SELECT tc.table_name, a.attname FROM information_schema.table_constraints tc JOIN pg_class c ON c.relname = tc.table_name "
       "JOIN pg_attribute a ON a.attrelid = c.oid AND tc.constraint_name = c.relnamespace::text || '_' || c.oid::text || '_' || "
       "a.attnum::text || '_not_null' WHERE tc.constraint_type = 'CHECK' AND tc.table_schema IN ('public', 'app') ORDER BY 1, 2"},
      {"SELECT constraint_name, table_schema, table_name, column_name, ordinal_position, position_in_unique_constraint "
       "FROM information_schema.key_column_usage WHERE table_schema IN ('public', 'app') AND constraint_name NOT IN " +
         foreignKeys + " ORDER BY constraint_name, ordinal_position"},
      {"SELECT table_name, column_name, ordinal_position, position_in_unique_constraint FROM information_schema.key_column_usage "
       "WHERE constraint_name IN " + foreignKeys + " ORDER BY table_name, ordinal_position"},
   });
}

// What a block creates it lists itself and another session does not before the COMMIT; a ROLLBACK takes it back.
TEST(InformationSchemaQueries, ListsWhatABlockSeesAsPostgres) {
   PsqlServerPair servers(settings, schema);
   ASSERT_EQ(servers.failure(), "");
   const std::string tables = "SELECT table_name, table_type FROM information_schema.tables WHERE table_schema = 'public' ORDER BY 1";
   const std::string columns =
      "SELECT table_name, column_name, data_type FROM information_schema.columns WHERE table_name = 'pending' ORDER BY 2";
   servers.expectSameAnswers({
      {"BEGIN", "CREATE TABLE pending (x integer PRIMARY KEY, y text)", tables, columns,
         "SELECT constraint_type FROM information_schema.table_constraints WHERE table_name = 'pending' ORDER BY 1", "ROLLBACK",
         tables, columns},
      // Arrays, which only temporary tables keep here.
      {"CREATE TEMPORARY TABLE scratch (a integer, tags integer[], names text[])",
         "SELECT table_name, table_type, commit_action FROM information_schema.tables WHERE table_name = 'scratch'",
         "SELECT column_name, data_type, udt_name FROM information_schema.columns WHERE table_name = 'scratch' ORDER BY ordinal_position"},
   });
}

}
}
