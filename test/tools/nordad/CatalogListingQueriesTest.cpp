// psql's listing commands and the catalog functions they call, on nordad against PostgreSQL 15: \d, \dt, \dv
// with and without patterns, relation visibility through the search path, type names by format_type, default
// expressions by pg_get_expr, owners by pg_get_userbyid and the casts of object identifiers. The servers'
// users differ by name only (nordad's harness is PostgreSQL's postgres), so an owner is compared as that name.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct CatalogListingQueries : SharedDifferentialServers<CatalogListingQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-view-creation=true",
      "--experimental-persisted-view-creation=true", "--experimental-index-creation=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE t (a integer, b text, c integer DEFAULT 5)",
      "CREATE TABLE w (v varchar(10), n numeric(10,2), ch char(3), ts timestamp, d double precision, tz timestamptz, i interval, "
      "b boolean, by bytea, dt date, tm time, s smallint, bi bigint)",
      "CREATE VIEW v AS SELECT a, b FROM t",
      "CREATE SCHEMA s2",
      "CREATE TABLE s2.hidden (x integer)",
      // Hidden by public.t, which comes first on the search path.
      "CREATE TABLE s2.t (x integer)",
      "CREATE TABLE keyed (k integer NOT NULL, x text, PRIMARY KEY (k))",
      "COMMENT ON COLUMN t.b IS 'the b'",
      "COMMENT ON COLUMN v.a IS 'the view''s a'",
   };

   // The answer with nordad's user named as PostgreSQL's.
   static std::string asPostgresOwner(std::string answer) {
      const std::string from = "harness", to = "postgres";
      for (std::string::size_type at = answer.find(from); at != std::string::npos; at = answer.find(from, at + to.size()))
         answer.replace(at, from.size(), to);
      return answer;
   }
   void expectSameListings(const std::vector<std::string>& statements) const {
      for (const std::string& statement : statements)
         EXPECT_EQ(asPostgresOwner(answerOf(nordad->connectionInfo(), {statement})), answerOf(postgres->connectionInfo(), {statement})) << statement;
   }
};

TEST_F(CatalogListingQueries, RelationListingsAnswerAsPostgres) {
   expectSameListings({
      "\\d",
      "\\dt",
      "\\dv",
      "\\dt w",
      "\\dt s2.*",
      // Both tables named t are listed, each under its namespace.
      "\\dt *.t",
      "\\dt nothing",
      // No user function exists on either server.
      "\\df",
      // Columns with their types, nullability and defaults.
      "\\d t",
      "\\d s2.hidden",
      "\\d v",
   });
   expectAnswers({
      // The engine's own namespace is listed beside public and s2; the database's owner owns the two it starts with.
      {"\\dn", "korvane|harness\npublic|harness\ns2|harness\n"},
      // Column types are named by format_type: times and timestamps without their time-zone words.
      {"\\d w", "v|character varying(10)|||\nn|numeric(10,2)|||\nch|character(3)|||\nts|timestamp|||\nd|double precision|||\n"
                 "tz|timestamp with time zone|||\ni|interval|||\nb|boolean|||\nby|bytea|||\ndt|date|||\ntm|time|||\ns|smallint|||\n"
                 "bi|bigint|||\n"},
   });
}

// The queries psql's tab completion sends as they stand (its LIMIT included), ordered around them since they ask
// for none: relations visible through the search path, those of a named namespace, and the columns of a visible
// table and of a qualified one.
TEST_F(CatalogListingQueries, TabCompletionQueriesAnswerAsPostgres) {
   const char* const completions[] = {
      "SELECT c.relname, NULL::pg_catalog.text FROM pg_catalog.pg_class c WHERE c.relkind IN ('r', 'S', 'v', 'm', 'f', 'p') "
      "AND (c.relname) LIKE 'w%' AND pg_catalog.pg_table_is_visible(c.oid) AND c.relnamespace <> "
      "(SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = 'pg_catalog')\nLIMIT 1000",
      // The hidden s2.t is not offered; the visible views are.
      "SELECT c.relname, NULL::pg_catalog.text FROM pg_catalog.pg_class c WHERE c.relkind IN ('r', 'S', 'v', 'm', 'f', 'p') "
      "AND (c.relname) LIKE '%' AND pg_catalog.pg_table_is_visible(c.oid) AND c.relnamespace <> "
      "(SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = 'pg_catalog') AND c.relname IN ('t', 'v', 'hidden')\nLIMIT 1000",
      "SELECT c.relname, n.nspname FROM pg_catalog.pg_class c, pg_catalog.pg_namespace n WHERE c.relnamespace = n.oid AND "
      "c.relkind IN ('r', 'S', 'v', 'm', 'f', 'p') AND (c.relname) LIKE '%' AND n.nspname = 's2'\nLIMIT 1000",
      "SELECT a.attname, NULL::pg_catalog.text FROM pg_catalog.pg_attribute a, pg_catalog.pg_class c WHERE c.oid = a.attrelid "
      "and a.attnum > 0 and not a.attisdropped AND (a.attname) LIKE '%' AND c.relname = 'w' AND pg_catalog.pg_table_is_visible(c.oid)\n"
      "LIMIT 1000",
      "SELECT a.attname, NULL::pg_catalog.text FROM pg_catalog.pg_attribute a, pg_catalog.pg_class c, pg_catalog.pg_namespace nr "
      "WHERE c.oid = a.attrelid and a.attnum > 0 and not a.attisdropped AND (a.attname) LIKE '%' AND c.relname = 't' AND "
      "c.relnamespace = nr.oid AND nr.nspname = 's2'\nLIMIT 1000",
   };
   std::vector<std::string> ordered;
   for (const char* completion : completions) ordered.push_back(std::string("SELECT * FROM (") + completion + ") AS offered ORDER BY 1, 2");
   expectSameListings(ordered);
}

// psql's type listings: pg_type_is_visible and the columns \dT+ reads. The built-in types live in pg_catalog, which
// \dT leaves out unless a pattern names them; the engine keeps no descriptions of them.
TEST_F(CatalogListingQueries, TypeListingsAnswerAsPostgres) {
   expectSameListings({
      "\\dT",
      "\\dT+",
      "\\dT nosuch",
      "\\dD",
      "SELECT pg_type_is_visible('integer'::regtype), pg_type_is_visible('int8'::regtype), pg_type_is_visible('bool'::regtype), "
      "pg_type_is_visible(NULL)",
      "SELECT t.oid::regtype, pg_type_is_visible(t.oid) FROM pg_type t WHERE t.oid IN (16, 23, 1009, 1184) ORDER BY 1",
      "SELECT count(*) FROM pg_type t WHERE t.typacl IS NOT NULL",
   });
   expectAnswers({
      {"\\dT integer", "pg_catalog|integer|\n"},
      {"\\dT boolean", "pg_catalog|boolean|\n"},
      {"SELECT bool_and(pg_type_is_visible(oid)) FROM pg_type", "t\n"},
   });
}

// regproc names a built-in function by its name, and a function that is none by "-", which it reads back as 0;
// the function it names is visible.
TEST_F(CatalogListingQueries, FunctionIdentifiersNameBuiltInFunctions) {
   expectSameListings({
      "SELECT 'now'::regproc, 'pi'::regproc::text, 'random'::regproc, 'pg_catalog.now'::regproc, pg_function_is_visible('now'::regproc)",
      "SELECT 0::regproc, '-'::regproc::oid, '-'::regprocedure::oid, 'now'::regproc = 'pg_catalog.now'::regproc, 'now'::regproc = 'pi'::regproc",
   });
   // regprocedure writes no argument types (PostgreSQL: now()), and a name of several functions is one here.
   expectAnswers({{"SELECT 'now'::regprocedure, 'count'::regproc, 'abs'::regproc", "now|count|abs\n"}});
}

// regtype reads array types as PostgreSQL's grammar of type names writes them: bounds after the element's name, in
// any number, spaced or with a size; the array type's own name with its underscore, also qualified; through a
// modifier and a name of several words. Bounds after an array type or a missing type are refused (42704).
TEST_F(CatalogListingQueries, RegtypeReadsArrayTypeNames) {
   std::vector<std::string> statements;
   for (const char* name : {"integer[]", "_int4", "int4 [ ]", "int[3]", "int[][]", "pg_catalog.int4[]", "pg_catalog._int4", "_bool",
           "boolean[]", "numeric(10, 2)[]", "double precision[]", "timestamp with time zone[]", "timestamp without time zone[]",
           "\"int8\"[]", "date[]", "_date", "bytea[]", "interval[]", "uuid[]", "json[]", "oid[]", "regtype[]", "_text", " text [] ",
           "_int4[]", "nosuch[]", "_nosuch"})
      statements.push_back(std::string("SELECT '") + name + "'::regtype::oid");
   // As values of the type name it; the engine's character varying is text, so the identifiers differ.
   statements.push_back("SELECT 'character varying[]'::regtype = pg_typeof(ARRAY['a'::varchar]), 'varchar(10)[]'::regtype = "
                        "'varchar[]'::regtype, '_varchar'::regtype = 'character varying[]'::regtype, "
                        "'Character  Varying'::regtype = pg_typeof('a'::varchar)");
   expectSameListings(statements);
   expectAnswers({{"SELECT 'integer[]'::regtype, '_int8'::regtype::text, 'double precision[]'::regtype", "integer[]|bigint[]|double precision[]\n"}});
   // real is read as double precision, as a column declared real holds one (PostgreSQL: real).
   expectAnswers({{"SELECT 'real'::regtype, 'float4'::regtype, 'real[]'::regtype, 'REAL'::regtype = pg_typeof(1.5::real)", "double precision|double precision|double precision[]|t\n"}});
}

TEST_F(CatalogListingQueries, TableViewTablespaceAndUserListings) {
   expectSameListings({
      "SELECT schemaname, tablename, tableowner, tablespace IS NULL, hasindexes, hasrules, hastriggers FROM pg_catalog.pg_tables "
      "WHERE schemaname IN ('public', 's2') ORDER BY 1, 2",
      "SELECT schemaname, viewname, viewowner FROM pg_catalog.pg_views WHERE schemaname = 'public'",
      "SELECT count(*) FROM pg_views WHERE viewname = 't'",
      "SELECT spcname, spcacl IS NULL, spcoptions IS NULL FROM pg_catalog.pg_tablespace ORDER BY 1",
      // The tablespaces have no folder of their own; an identifier of none is refused.
      "SELECT spcname, pg_tablespace_location(oid) FROM pg_tablespace ORDER BY 1",
      "SELECT pg_tablespace_location(NULL) IS NULL, pg_tablespace_location(0)",
      "SELECT pg_tablespace_location(12345)",
      "SELECT usename, usesuper, passwd, valuntil IS NULL, useconfig IS NULL FROM pg_catalog.pg_user",
      "SELECT datistemplate, datallowconn, datconnlimit, datacl IS NULL FROM pg_catalog.pg_database WHERE datname = current_database()",
      "SELECT current_schema()",
      "SELECT name, setting FROM pg_catalog.pg_settings WHERE name IN ('client_encoding', 'search_path') ORDER BY 1",
      // Relations PostgreSQL has and the engine keeps no rows of.
      "SELECT count(*) FROM pg_catalog.pg_inherits",
      "SELECT count(*) FROM pg_catalog.pg_trigger",
      "SELECT count(*) FROM pg_catalog.pg_locks WHERE relation = 't'::regclass",
   });
   const std::string database = nordad->databasePath();
   expectAnswers({
      {"SELECT datname = '" + database + "', encoding, datcollate FROM pg_database WHERE datname = current_database()", "t|6|en_US.UTF-8\n"},
      {"SELECT count(*) FROM pg_catalog.pg_proc", "0\n"},
      // The description is in extra_desc only.
      {"SELECT count(*) = count(extra_desc), count(short_desc), count(role.name) FROM pg_settings LEFT JOIN "
       "(SELECT name FROM pg_settings WHERE name IN ('role', 'session_authorization')) role ON role.name = pg_settings.name",
       "t|0|0\n"},
      {"SELECT count(*) FROM pg_catalog.pg_auth_members", "0\n"},
      {"SELECT spcname, spclocation FROM pg_tablespace ORDER BY 1", "pg_default|\npg_global|\n"},
      // Their owner is PostgreSQL's bootstrap superuser 10, which names no role of the engine.
      {"\\db", "pg_default||\npg_global||\n"},
      // A stub's hidden oid column is selectable but not listed.
      {"SELECT count(oid) FROM pg_amop", "0\n"},
      {"SELECT min(attnum), max(attnum) FROM pg_attribute WHERE attrelid = 2602", "1|8\n"},
      {"SELECT relkind FROM pg_class WHERE oid IN (1255, 17057) ORDER BY oid", "r\nv\n"},
   });
}

// pg_class lists the system tables that present themselves as views under their own identifiers; psql's \\d of one
// finds it by that identifier's visibility, and its regclass text names it.
TEST_F(CatalogListingQueries, SystemViewsAreVisibleUnderTheirListedIdentifiers) {
   expectSameListings({
      "SELECT c.relname, c.relkind, pg_catalog.pg_table_is_visible(c.oid), c.oid::regclass::text FROM pg_catalog.pg_class c "
      "WHERE c.relname IN ('pg_roles', 'pg_settings', 'pg_stat_activity', 'pg_tables', 'pg_views', 'pg_locks', 'pg_class', 'pg_type') "
      "ORDER BY 1",
      // The first query of psql's \\d NAME.
      "SELECT n.nspname, c.relname FROM pg_catalog.pg_class c LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "WHERE c.relname OPERATOR(pg_catalog.~) '^(pg_roles|pg_stat_activity)$' AND pg_catalog.pg_table_is_visible(c.oid) ORDER BY 2",
      "SELECT has_table_privilege(c.oid, 'select') FROM pg_class c WHERE c.relname = 'pg_settings'",
   });
   expectAnswers({
      {"\\d pg_group", "groname|text|||\ngrosysid|oid|||\ngrolist|oid[]|||\n"},
      // Beside the listed identifier the view's own, which its name gives as regclass, still names it.
      {"SELECT pg_table_is_visible('pg_roles'::regclass), 'pg_roles'::regclass::oid::bigint + 9000 = c.oid::bigint FROM pg_class c WHERE c.relname = 'pg_roles'",
         "t|t\n"},
   });
}

TEST_F(CatalogListingQueries, APrimaryKeysIndexAndConstraintAreNamedAfterTheTable) {
   expectSameListings({
      "\\di",
      "\\di keyed*",
      "SELECT c.relname, i.indisprimary, i.indisunique, con.conname, con.contype FROM pg_catalog.pg_class c JOIN pg_catalog.pg_index i "
      "ON i.indexrelid = c.oid LEFT JOIN pg_catalog.pg_constraint con ON con.conrelid = i.indrelid AND con.conindid = i.indexrelid "
      "WHERE i.indrelid = 'keyed'::regclass",
      "SELECT relname, relkind, pg_table_is_visible(oid) FROM pg_class WHERE relname LIKE 'keyed%' ORDER BY 1",
      // The key's index goes with its constraint only.
      "DROP INDEX keyed_pkey",
      "SELECT count(*) FROM pg_roles WHERE rolname = ''",
   });
   // A key whose name an index took is numbered; once the name is free again a new key gets it.
   const std::vector<std::string> renaming = {"CREATE INDEX keyed_again_pkey ON keyed (x)",
      "CREATE TABLE keyed_again (k integer NOT NULL, PRIMARY KEY (k))",
      "SELECT c.relname, con.conname FROM pg_class c JOIN pg_index i ON i.indexrelid = c.oid JOIN pg_constraint con ON con.conindid = c.oid "
      "WHERE i.indrelid = 'keyed_again'::regclass",
      "DROP INDEX keyed_again_pkey", "DROP TABLE keyed_again", "CREATE TABLE keyed_again (k integer NOT NULL, PRIMARY KEY (k))",
      "SELECT c.relname FROM pg_class c JOIN pg_index i ON i.indexrelid = c.oid WHERE i.indrelid = 'keyed_again'::regclass",
      "DROP TABLE keyed_again"};
   EXPECT_EQ(answerOf(nordad->connectionInfo(), renaming), answerOf(postgres->connectionInfo(), renaming));
}

// An index made without a name is named after its table and columns, numbered past the names of relations and
// indexes in its namespace and cut to the length of a name; pg_indexes lists every index with its definition.
TEST_F(CatalogListingQueries, IndexesWithoutANameAreNamedAndListedAsPostgres) {
   const std::string longTable = "a_table_name_that_is_rather_long_for_an_index", longColumn = "a_column_name_that_is_long_too";
   expectSameListings({
      "CREATE TABLE indexed (id integer PRIMARY KEY, v integer, \"Mixed Case\" text, w integer)",
      "CREATE INDEX ON indexed (v)",
      // The same columns again, also the primary key's: a second index under the next name.
      "CREATE INDEX ON indexed (v)",
      "CREATE INDEX ON indexed (id)",
      "CREATE INDEX ON indexed (v, w)",
      "CREATE INDEX ON indexed (\"Mixed Case\")",
      // The first choice names a table, the next one an index.
      "CREATE TABLE indexed_w_idx (a integer)",
      "CREATE INDEX indexed_w_idx1 ON indexed_w_idx (a)",
      "CREATE INDEX ON indexed (w)",
      "CREATE TABLE s2.indexed (x integer)",
      "CREATE INDEX ON s2.indexed (x)",
      "CREATE TABLE " + longTable + " (" + longColumn + " integer, b integer)",
      "CREATE INDEX ON " + longTable + " (" + longColumn + ", b)",
      "CREATE INDEX ON " + longTable + " (" + longColumn + ")",
      "SELECT * FROM pg_catalog.pg_indexes WHERE schemaname IN ('public', 's2') AND tablename IN ('indexed', 'indexed_w_idx', '" +
         longTable + "') ORDER BY 1, 3",
      "SELECT c.relname, c.relkind FROM pg_class c JOIN pg_index i ON i.indexrelid = c.oid JOIN pg_indexes x ON x.indexname = c.relname "
      "WHERE x.tablename = 'indexed' AND x.schemaname = 'public' ORDER BY 1",
      "DROP INDEX indexed_v_idx",
      "SELECT indexname FROM pg_indexes WHERE tablename = 'indexed' AND schemaname = 'public' ORDER BY 1",
      "DROP TABLE indexed, indexed_w_idx, s2.indexed, " + longTable,
      "SELECT count(*) FROM pg_indexes WHERE tablename LIKE 'indexed%'",
   });
}

TEST_F(CatalogListingQueries, ColumnCommentsAreListedAsDescriptions) {
   expectSameListings({
      "SELECT c.relname, d.objsubid, d.description FROM pg_catalog.pg_description d JOIN pg_catalog.pg_class c ON c.oid = d.objoid "
      "WHERE c.relname IN ('t', 'v', 'w') ORDER BY 1, 2",
      "SELECT count(*) FROM pg_description d JOIN pg_class c ON c.oid = d.objoid WHERE c.relname = 'w'",
      // Another column of the same table, then the comment taken away again.
      "COMMENT ON COLUMN t.a IS 'the a'",
      "SELECT d.objsubid, d.description FROM pg_description d JOIN pg_class c ON c.oid = d.objoid WHERE c.relname = 't' ORDER BY 1",
      "COMMENT ON COLUMN t.a IS NULL",
      "SELECT d.objsubid, d.description FROM pg_description d JOIN pg_class c ON c.oid = d.objoid WHERE c.relname = 't' ORDER BY 1",
   });
}

TEST_F(CatalogListingQueries, EachViewHasOneReturnRule) {
   // PostgreSQL also lists the rules of its own system views and names the view in ev_class; the engine
   // keeps the view's identifier in the rule's oid and ev_class 0.
   expectAnswers({
      {"SELECT rulename, ev_class, ev_attr, ev_type, ev_enabled, is_instead, ev_qual IS NULL, ev_action IS NULL FROM pg_rewrite",
         "_RETURN|0|-1|1|O|t|t|t\n"},
      {"SELECT c.relname FROM pg_rewrite r JOIN pg_class c ON c.oid = r.oid", "v\n"},
      // The rule of a table's rules listing (psql's \d of a table) is never the view's return rule.
      {"SELECT count(*) FROM pg_rewrite r WHERE r.ev_class = 't'::regclass AND r.rulename <> '_RETURN'", "0\n"},
   });
}

TEST_F(CatalogListingQueries, AccessStatisticsListTablesAndIndexesWithoutCounters) {
   expectSameListings({
      "SELECT schemaname, relname FROM pg_stat_all_tables WHERE schemaname IN ('public', 's2') ORDER BY 1, 2",
      "SELECT s.relname FROM pg_statio_all_tables s JOIN pg_class c ON c.oid = s.relid AND c.relname = s.relname "
      "WHERE s.schemaname = 'public' ORDER BY 1",
      "SELECT count(*) FROM pg_stat_all_indexes WHERE schemaname = 'public'",
   });
   // The engine counts no accesses: every counter and time is NULL where PostgreSQL shows zeros.
   expectAnswers({{"SELECT count(*) FROM pg_stat_all_tables WHERE seq_scan IS NOT NULL OR last_vacuum IS NOT NULL OR "
                   "autoanalyze_count IS NOT NULL OR n_live_tup IS NOT NULL",
      "0\n"}});
   // A temporary table's primary key comes before its secondary indexes, in the order they were made.
   EXPECT_EQ(answerOf(nordad->connectionInfo(),
                {"CREATE TEMP TABLE k (a integer PRIMARY KEY, b integer, c integer)", "CREATE INDEX k_c ON k (c)", "CREATE INDEX k_b ON k (b)",
                   "SELECT relname, indexrelname, relid = 'k'::regclass, indexrelid IS NOT NULL, idx_scan IS NULL FROM pg_stat_all_indexes "
                   "WHERE relname = 'k'",
                   "SELECT indexrelname, idx_blks_read IS NULL AND idx_blks_hit IS NULL FROM pg_statio_all_indexes WHERE relname = 'k'"}),
      "k|k_pkey|t|t|t\nk|k_c|t|t|t\nk|k_b|t|t|t\nk_pkey|t\nk_c|t\nk_b|t\n");
}

TEST_F(CatalogListingQueries, ColumnStatisticsShowTheSampledDistinctValues) {
   // The distinct values are a count, never PostgreSQL's negative fraction; the statistics the engine
   // does not keep are NULL, also those of array types no value of which could be sent.
   EXPECT_EQ(answerOf(nordad->connectionInfo(),
                {"CREATE TEMP TABLE st (a integer, b text)", "INSERT INTO st SELECT g, 'x' || (g % 3) FROM generate_series(1, 1000) g",
                   "ANALYZE st",
                   "SELECT schemaname, attname, n_distinct, inherited IS NULL AND null_frac IS NULL AND avg_width IS NULL AND "
                   "most_common_vals IS NULL AND most_common_freqs IS NULL AND histogram_bounds IS NULL AND correlation IS NULL "
                   "FROM pg_stats WHERE tablename = 'st'",
                   "SELECT * FROM pg_stats WHERE tablename = 'st' AND attname = 'b'",
                   "SELECT DISTINCT pg_typeof(correlation)::text FROM pg_stats"}),
      "pg_temp|a|1000|t\npg_temp|b|3|t\npg_temp|st|b||||3||||\ndouble precision[]\n");
   // Views have no statistics.
   expectAnswers({{"SELECT count(*) FROM pg_stats WHERE tablename = 'v'", "0\n"}});
}

TEST_F(CatalogListingQueries, ServerStatusTables) {
   expectAnswers({
      {"SELECT count(*), bool_and(load >= 0 AND scheduler_load >= 0 AND memory_load >= 0 AND workspace_load >= 0 AND "
       "(machine_cpu_load IS NULL OR machine_cpu_load >= 0)) FROM norda_load",
         "1|t\n"},
      // The served database, as the registry numbers it; its file was written when its catalog was made.
      {"SELECT oid >= 10001, database_version, creation_norda_version ~ '^[0-9]+\\.[0-9]+\\.[0-9]+$', encrypted, workspace IS NULL, "
       "last_file_write_timestamp > TIMESTAMP '2020-01-01' FROM norda_database WHERE datname = current_database()",
         "t|0|t|f|t|t\n"},
      // The registry's number is hidden from the attribute listing but can be named.
      {"SELECT count(*), sum(CASE WHEN attname = 'oid' THEN 1 ELSE 0 END) FROM pg_attribute WHERE attrelid = 8003", "6|0\n"},
      {"SELECT count(*), bool_and(total_physical_memory >= total_physical_memory_used AND total_physical_memory_process > 0 AND "
       "total_virtual_memory > 0 AND total_memory_limit >= 0 AND timestamp > TIMESTAMPTZ '2020-01-01 00:00:00+00') FROM norda_memory_usage",
         "1|t\n"},
      // Multiplexer threads have no state and are counted neither active nor idle; a working thread is "active".
      {"SELECT count(*) FROM norda_threads WHERE state = 'busy' OR (type = 'multiplexer') <> (state IS NULL)", "0\n"},
      {"SELECT u.total_threads_active + u.total_threads_idle = (SELECT count(*) FROM norda_threads WHERE type <> 'multiplexer'), "
       "u.total_threads_active > 0 FROM norda_thread_usage u",
         "t|t\n"},
      {"SELECT count(*) FROM norda_event_logs", "ERROR 42P01"},
   });
}

TEST_F(CatalogListingQueries, CatalogFunctionsAnswerAsPostgres) {
   expectSameListings({
      // Only the relations found first along the search path are visible.
      "SELECT n.nspname, c.relname, pg_catalog.pg_table_is_visible(c.oid) FROM pg_catalog.pg_class c "
      "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname IN ('public', 's2') AND c.relkind IN ('r', 'v') ORDER BY 1, 2",
      "SELECT pg_table_is_visible(c.oid) FROM pg_class c WHERE c.relname = 'pg_class'",
      // Constant identifiers too, of tables the statement names nowhere else.
      "SELECT pg_table_is_visible('t'::regclass), pg_table_is_visible('s2.hidden'::regclass), pg_table_is_visible('s2.t'::regclass), "
      "pg_table_is_visible('pg_class'::regclass), pg_table_is_visible(NULL) IS NULL",
      "SELECT c.relname, pg_catalog.pg_get_userbyid(c.relowner) FROM pg_catalog.pg_class c WHERE c.relname IN ('t', 'v', 'hidden') ORDER BY 1, 2",
      // The default as psql's \\d reads it.
      "SELECT a.attname, (SELECT pg_catalog.pg_get_expr(d.adbin, d.adrelid, true) FROM pg_catalog.pg_attrdef d "
      "WHERE d.adrelid = a.attrelid AND d.adnum = a.attnum AND a.atthasdef) FROM pg_catalog.pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
      "WHERE c.relname = 't' AND a.attnum > 0 ORDER BY a.attnum",
      "SELECT pg_get_expr(NULL, 0) IS NULL, pg_get_constraintdef(0) IS NULL, pg_get_indexdef(0) IS NULL, pg_get_viewdef(0) IS NULL, "
      "pg_get_function_result(0) IS NULL",
      // The definitions of objects that do not exist, a standby's replay time on a primary, the server's start.
      "SELECT pg_get_functiondef(0) IS NULL, pg_get_function_arguments(0) IS NULL, pg_get_function_identity_arguments(0) IS NULL, "
      "pg_get_ruledef(0) IS NULL, pg_get_ruledef(0, true) IS NULL, pg_get_triggerdef(0) IS NULL, pg_get_triggerdef(0, false) IS NULL, "
      "pg_last_xact_replay_timestamp() IS NULL, pg_is_other_temp_schema(0), pg_conf_load_time() <= now(), pg_postmaster_start_time() <= now()",
      "SELECT radians(180), radians(-45.5), radians(0), pi(), degrees(radians(90))",
      "SELECT pg_encoding_to_char(6), pg_encoding_to_char(0), pg_encoding_to_char(41), pg_encoding_to_char(42) = '', "
      "pg_encoding_to_char(-1) = '', pg_encoding_to_char(NULL) IS NULL",
      "SELECT pg_catalog.pg_encoding_to_char(d.encoding) FROM pg_catalog.pg_database d WHERE d.datname = current_database()",
      "SELECT pg_encoding_to_char('x')",
      // A column without a comment; reg types stand for identifiers.
      "SELECT col_description('t'::regclass, 1) IS NULL, format_type('int4'::regtype, NULL), pg_is_other_temp_schema(11)",
      "SELECT c.relname, col_description(c.oid, 1) IS NULL FROM pg_class c WHERE c.relname IN ('w', 'keyed') ORDER BY 1",
      // The comments on columns of a table and of a view, by constant and by row; NULL past the last column, at 0,
      // for a table's identifier that names none, an index and a system table.
      "SELECT col_description('t'::regclass, 2), col_description('v'::regclass, 1), col_description('t'::regclass, 3) IS NULL, "
      "col_description('t'::regclass, 4) IS NULL, col_description('t'::regclass, 0) IS NULL, col_description('t'::regclass, -1) IS NULL, "
      "col_description(4000000, 1) IS NULL, col_description(1259, 1) IS NULL, col_description('t'::regclass, NULL) IS NULL",
      "SELECT c.relname, a.attname, col_description(c.oid, a.attnum) FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid "
      "WHERE c.relname IN ('t', 'v', 'w', 'keyed_pkey') AND a.attnum > 0 ORDER BY 1, a.attnum",
   });
   expectAnswers({
      // Comments on other objects are not kept: NULL for every input.
      {"SELECT obj_description(1259, 'pg_class') IS NULL, shobj_description(1, 'pg_database') IS NULL, obj_description(NULL, 'x') IS NULL",
         "t|t|t\n"},
      {"SELECT count(DISTINCT col_description(c.oid, 1)) FROM pg_class c", "1\n"},
      // A session sees no other session's temporary schema, whatever the argument.
      {"SELECT pg_is_other_temp_schema(NULL), pg_is_other_temp_schema(0)", "f|f\n"},
      // A quoted column number reads as the integer it names, as PostgreSQL reads it.
      {"SELECT col_description(1259, 'x')", "ERROR 22P02"},
      {"SELECT col_description(1259, '2') IS NULL", "t\n"},
      {"SELECT obj_description(1259, 1)", "ERROR 42601"},
      {"SELECT col_description(1259)", "ERROR 42601"},
   });
   // The column types as format_type names them (see TypeNamesOfIdentifiersAndModifiers).
   expectAnswers({
      {"SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod) FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c "
       "ON c.oid = a.attrelid WHERE c.relname = 'w' AND a.attnum > 0 ORDER BY a.attnum",
         "v|character varying(10)\nn|numeric(10,2)\nch|character(3)\nts|timestamp\nd|double precision\ntz|timestamp with time zone\n"
         "i|interval\nb|boolean\nby|bytea\ndt|date\ntm|time\ns|smallint\nbi|bigint\n"},
      {"SELECT a.attname, pg_catalog.format_type(a.atttypid, NULL) FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
       "WHERE c.relname = 'w' AND a.attnum > 0 ORDER BY a.attnum",
         "v|text\nn|numeric\nch|character\nts|timestamp\nd|double precision\ntz|timestamp with time zone\ni|interval\nb|boolean\n"
         "by|bytea\ndt|date\ntm|time\ns|smallint\nbi|bigint\n"},
   });
}

// A session's temporary relations lie in the schema pg_my_temp_schema names and are owned, as the schema is, by the
// session's user, whose name pg_get_userbyid reads.
TEST_F(CatalogListingQueries, TemporaryRelationsBelongToTheSessionsSchemaAndUser) {
   const std::vector<std::string> session = {"CREATE TEMP TABLE owned (x integer PRIMARY KEY)",
      "SELECT c.relname, c.relkind, pg_get_userbyid(c.relowner), c.relpersistence, c.relnamespace = pg_my_temp_schema() FROM pg_class c "
      "WHERE c.relname LIKE 'owned%' ORDER BY 1",
      "SELECT pg_get_userbyid(n.nspowner), n.oid = pg_my_temp_schema() FROM pg_namespace n JOIN pg_class c ON c.relnamespace = n.oid "
      "WHERE c.relname = 'owned'",
      "SELECT count(*) FROM pg_namespace WHERE oid = pg_catalog.pg_my_temp_schema()"};
   EXPECT_EQ(asPostgresOwner(answerOf(nordad->connectionInfo(), session)), answerOf(postgres->connectionInfo(), session));
   // PostgreSQL numbers its temporary schema (pg_temp_3); the engine's is pg_temp.
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {"CREATE TEMP TABLE owned (x integer)", "\\dt owned"}), "pg_temp|owned|table|harness\n");
}

// psql's listings of object kinds the engine has none of (operators, conversions, object descriptions) and of
// collations, with the visibility functions they call: NULL for an identifier of no object, true for a listed collation.
TEST_F(CatalogListingQueries, ListingsOfOperatorsConversionsAndCollations) {
   expectSameListings({
      "\\dd",
      "\\do",
      "\\dc",
      "\\dO",
      "\\dO nosuch",
      "SELECT pg_operator_is_visible(0), pg_opclass_is_visible(1), pg_opfamily_is_visible(2), pg_conversion_is_visible(3), "
      "pg_ts_config_is_visible(4), pg_ts_dict_is_visible(5), pg_ts_parser_is_visible(6), pg_ts_template_is_visible(7), "
      "pg_statistics_obj_is_visible(NULL)",
      "SELECT collname, pg_collation_is_visible(oid), pg_catalog.pg_collation_is_visible(oid::bigint::oid) FROM pg_collation "
      "WHERE collname IN ('C', 'POSIX', 'default') ORDER BY 1",
      "SELECT pg_collation_is_visible(0), pg_collation_is_visible(101), pg_collation_is_visible(NULL), pg_collation_is_visible(4294967295)",
   });
   expectAnswers({
      // Every collation pg_collation lists is visible, identifiers between and after them are not.
      {"SELECT count(*) > 5, count(*) = count(pg_collation_is_visible(oid)) FROM pg_collation", "t|t\n"},
      // The text-search objects are not kept: their listings are empty where PostgreSQL lists its built-in ones.
      {"\\dF", ""},
      {"\\dFd", ""},
      // psql asks a server of the engine's version for the ICU locale as its collation name.
      {"\\dO \"C\"", "pg_catalog|C|C|C|C|libc|yes\n"},
      // PostgreSQL has no function of that many arguments (42883); the engine counts them (42601).
      {"SELECT pg_operator_is_visible()", "ERROR 42601"},
      {"SELECT pg_collation_is_visible(1, 2)", "ERROR 42601"},
   });
}

// The rest of psql's listing commands, as a user meets them first: each answers, none is refused. Where the
// engine keeps objects of the kind as PostgreSQL does the listing is PostgreSQL's; where it keeps none, or the
// server's version makes psql ask other columns, the listing is the engine's own.
TEST_F(CatalogListingQueries, EveryListingCommandAnswers) {
   expectSameListings({
      "\\df+",
      "\\da",
      "\\ds",
      "\\dm",
      "\\dE",
      "\\des",
      "\\dl",
   });
   expectAnswers({
      // The roles carry no attributes beside the superuser's.
      {"\\du", "harness|Superuser|{}\n"},
      {"\\dg", "harness|Superuser|{}\n"},
      {"\\du+", "harness|Superuser|{}|\n"},
      {"\\dn+", "korvane|harness||\npublic|harness|=U/harness\nharness=UC/harness|\ns2|harness||\n"},
      {"\\dp keyed", "public|keyed|table||\n"},
      {"\\z keyed", "public|keyed|table||\n"},
      // Extensions, languages and casts are not kept.
      {"\\dx", ""},
      {"\\dL", ""},
      {"\\dC", ""},
      {"\\dconfig", ""},
      // psql names the kinds a server of the engine's version has none of and lists nothing.
      {"\\dy", ""},
      {"\\dA", ""},
      {"\\dRp", ""},
      {"\\dP", ""},
      {"\\dX", ""},
      // Storage is plain and no statistics target is set, for a table and for a view; the columns' comments are
      // their descriptions.
      {"\\d+ t", "a|integer||||plain|0|\nb|text||||plain|0|the b\nc|integer|||5|plain|0|\n"},
      {"\\d+ v", "a|integer||||plain|the view's a\nb|text||||plain|\n"},
      {"\\d keyed_pkey", "k|integer|k\n"},
   });
   // A temporary table is described as a permanent one, under the session's own schema, its comments too.
   const std::vector<std::string> temporary = {"CREATE TEMP TABLE tt (q integer PRIMARY KEY, r integer DEFAULT 4)", "\\d tt",
      "COMMENT ON COLUMN tt.r IS 'the r'", "SELECT col_description('tt'::regclass, 2), col_description('tt'::regclass, 1) IS NULL",
      "COMMENT ON COLUMN tt.r IS NULL", "SELECT col_description('tt'::regclass, 2) IS NULL"};
   EXPECT_EQ(answerOf(nordad->connectionInfo(), temporary), answerOf(postgres->connectionInfo(), temporary));
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {"CREATE TEMP TABLE tt (q integer PRIMARY KEY)", "\\di tt*"}), "pg_temp|tt_pkey|index|harness|tt\n");
}

// Sizes as pg_size_pretty prints them, read from constants and from rows; the engine keeps no sizes on disk, so the
// size functions are NULL and psql's listings with sizes show them empty.
TEST_F(CatalogListingQueries, SizesArePrintedAsPostgresPrintsThem) {
   expectSameAnswers({
      "SELECT v, pg_size_pretty(v) FROM (VALUES (0::bigint), (1535), (10239), (10240), (-10240), (10485759), (20971007), (20971008), "
      "(-20971008), (1099511627776), (1125899906842624), (9223372036854775807), (-9223372036854775807), (NULL)) s(v) ORDER BY 1",
      "SELECT pg_size_pretty(10240::bigint), pg_size_pretty(20971520::bigint), pg_size_pretty(-1::bigint), pg_size_pretty((2^52)::bigint)",
      // Identifiers of no relation.
      "SELECT pg_table_size(12345678), pg_relation_size(12345678), pg_relation_size(12345678, 'fsm'), pg_total_relation_size(12345678), "
      "pg_indexes_size(12345678)",
   });
   expectAnswers({
      {"SELECT pg_table_size('t'), pg_relation_size('keyed'::regclass, 'main'), pg_total_relation_size('w'), pg_indexes_size('keyed'), "
       "pg_database_size(current_database()), pg_database_size(1), pg_tablespace_size('pg_default'), pg_tablespace_size(1663), "
       "pg_size_pretty(pg_table_size('t')) IS NULL",
         "||||||||t\n"},
      // PostgreSQL cannot choose between its bigint and numeric forms (42725); the engine has the bigint one only.
      {"SELECT pg_size_pretty(NULL), pg_size_pretty(10240)", "|10 kB\n"},
      {"\\dt+ t", "public|t|table|harness|permanent||\n"},
      {"\\dv+", "public|v|view|harness|permanent||\n"},
      {"\\di+ keyed*", "public|keyed_pkey|index|harness|keyed|permanent||\n"},
      {"\\db+", "pg_default||||||\npg_global||||||\n"},
      // PostgreSQL has no function of these arguments (42883); the engine counts them (42601).
      {"SELECT pg_size_pretty()", "ERROR 42601"},
      {"SELECT pg_relation_size()", "ERROR 42601"},
      {"SELECT pg_relation_size(1, 'main', 3)", "ERROR 42601"},
   });
   // The database listing with sizes answers too.
   EXPECT_NE(answerOf(nordad->connectionInfo(), {"\\l+"}).find("|UTF8|"), std::string::npos);
}

// pg_char_to_encoding reads PostgreSQL's encoding names and their other names in any letter case, with or without the
// characters between their letters and digits; -1 for a name of no encoding.
TEST_F(CatalogListingQueries, EncodingNumbersOfNames) {
   expectSameAnswers({
      "SELECT n, pg_char_to_encoding(n) FROM unnest(ARRAY['abc', 'alt', 'big5', 'euccn', 'eucjis2004', 'eucjp', 'euckr', 'euctw', "
      "'gb18030', 'gbk', 'iso88591', 'iso885910', 'iso885913', 'iso885914', 'iso885915', 'iso885916', 'iso88592', 'iso88593', 'iso88594', "
      "'iso88595', 'iso88596', 'iso88597', 'iso88598', 'iso88599', 'johab', 'koi8', 'koi8r', 'koi8u', 'latin1', 'latin10', 'latin2', "
      "'latin5', 'latin9', 'mskanji', 'muleinternal', 'shiftjis', 'shiftjis2004', 'sjis', 'sqlascii', 'tcvn', 'tcvn5712', 'uhc', "
      "'unicode', 'utf8', 'vscii', 'win', 'win1250', 'win1251', 'win1252', 'win1256', 'win1258', 'win866', 'win874', 'win932', 'win936', "
      "'win949', 'win950', 'windows1250', 'windows1251', 'windows1252', 'windows1253', 'windows1254', 'windows1255', 'windows1256', "
      "'windows1257', 'windows1258', 'windows866', 'windows874', 'windows932', 'windows936', 'windows949', 'windows950', 'UTF-8', "
      "'Latin-1', 'SQL_ASCII', 'EUC_JIS_2004', 'ISO_8859_5', 'Shift_JIS_2004', 'MULE_INTERNAL', 'utf 8', '', 'x', 'utf8x', 'ucs2', "
      "'cp1252', 'win1259', 'gb2312', NULL]) n ORDER BY 1",
      "SELECT pg_char_to_encoding('UTF8'), pg_char_to_encoding('utf-8'), pg_char_to_encoding('nosuch'), pg_char_to_encoding(NULL), "
      "pg_catalog.pg_char_to_encoding(pg_catalog.getdatabaseencoding())",
      "SELECT pg_encoding_to_char(pg_char_to_encoding(n)) FROM (VALUES ('unicode'), ('Latin1'), ('windows-1251')) s(n) ORDER BY 1",
   });
   expectAnswers({{"SELECT pg_char_to_encoding()", "ERROR 42601"}, {"SELECT pg_char_to_encoding('a', 'b')", "ERROR 42601"}});
}

// Where a name lives, as clients ask before they address a table by its full name: engine functions, answered
// from the search path for a constant name.
TEST_F(CatalogListingQueries, LocationsOfSchemasAndTablesAlongTheSearchPath) {
   expectAnswers({
      {"SELECT norda_database_of_schema('public') = current_database(), norda_database_of_schema('s2') = current_database(), "
       "norda_database_of_schema('nosuch') IS NULL, norda_database_of_schema('pg_catalog') = current_database()",
         "t|t|t|t\n"},
      {"SELECT norda_database_of_table('t') = current_database(), norda_schema_of_table('t'), norda_schema_of_table('pg_class'), "
       "norda_schema_of_table('nosuch') IS NULL, norda_database_of_table('nosuch') IS NULL",
         "t|public|pg_catalog|t|t\n"},
      // Found along the search path only: s2.hidden once s2 is on it, s2.t behind public.t.
      {"SELECT norda_schema_of_table('hidden') IS NULL", "t\n"},
      {"SELECT norda_has_database_attached(current_database()), norda_has_database_attached('nosuch'), norda_has_database_attached('')",
         "t|f|f\n"},
      {"SELECT norda_schema_of_table(b) FROM t", "ERROR 42601"},
      {"SELECT norda_database_of_schema(NULL)", "ERROR 42601"},
      {"SELECT norda_has_database_attached(1)", "ERROR 42601"},
      {"SELECT norda_database_of_table()", "ERROR 42601"},
   });
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {"SET search_path = public, s2", "SELECT norda_schema_of_table('hidden'), norda_schema_of_table('t')"}),
      "s2|public\n");
}

TEST_F(CatalogListingQueries, TypeNamesOfIdentifiersAndModifiers) {
   // format_type names the engine type that the identifier and modifier give, with its modifiers; these
   // answer as PostgreSQL's.
   const char* cases[] = {
      "16, -1",  "20, 14",  "21, NULL", "23, 14",   "26, -1",   "114, -1",  "701, 14", "1000, -1", "1007, 14", "1015, 14",
      "1042, 7", "1042, 4", "1042, NULL", "1043, 14", "1082, -1", "1186, -1", "1700, -1", "1700, 655366", "1700, 14",
      "2205, -1", "2206, -1", "2278, -1", "2950, -1", "1184, -1", "1022, -1", "1231, -1", "NULL, 4", "0, -1", "0, 14",
   };
   std::vector<std::string> statements;
   for (const char* arguments : cases) statements.push_back(std::string("SELECT format_type(") + arguments + ")");
   // No type: written "-" and read back from it.
   statements.push_back("SELECT 0::regtype, 0::regtype::text, '-'::regtype::oid, (0::regtype)::text::regtype::oid, format_type(0, NULL)");
   statements.push_back("SELECT t.oid::regtype, format_type(t.oid, NULL) FROM (VALUES (0::oid), (23::oid)) t(oid) ORDER BY t.oid");
   expectSameAnswers(statements);
   // Where the engine's types are named otherwise: modifiers of types without them are not shown, "char" is
   // character(1), character varying without a length is text, times, timestamps and intervals are named without
   // their precision, real is double precision, identifiers below 10000 with no engine type are unknown and
   // identifiers from 10000 up are row types (odd: their arrays). A NULL modifier is 0.
   expectAnswers({
      {"SELECT format_type(17, 14)", "bytea\n"},
      {"SELECT format_type(18, -1)", "character(1)\n"},
      {"SELECT format_type(25, 14)", "text\n"},
      {"SELECT format_type(1009, 14)", "text[]\n"},
      {"SELECT format_type(1042, -1)", "character\n"},
      {"SELECT format_type(1043, NULL)", "text\n"},
      {"SELECT format_type(1083, 3)", "time\n"},
      {"SELECT format_type(1114, 0)", "timestamp\n"},
      {"SELECT format_type(1184, 6)", "timestamp with time zone\n"},
      {"SELECT format_type(1186, 14)", "interval\n"},
      {"SELECT format_type(1186, 2147418112)", "interval\n"},
      {"SELECT format_type(700, -1)", "double precision\n"},
      {"SELECT format_type(1266, -1)", "unknown\n"},
      {"SELECT format_type(10004, -1)", "row\n"},
      {"SELECT format_type(99999, -1)", "row[]\n"},
   });
}

TEST_F(CatalogListingQueries, CollateClauses) {
   expectSameAnswers({
      "SELECT 'a' < 'B' COLLATE \"C\", 'a' COLLATE \"POSIX\" < 'B', 'a' < 'B' COLLATE pg_catalog.\"C\", 'x' COLLATE \"C\"",
      "SELECT v FROM (VALUES ('b'), ('B'), ('a'), ('A')) s(v) ORDER BY v COLLATE \"C\"",
      // The forms psql's \\d sends.
      "SELECT c.relname FROM pg_catalog.pg_class c WHERE c.relname OPERATOR(pg_catalog.~) '^(t)$' COLLATE pg_catalog.default",
      "SELECT relname FROM pg_class WHERE relname = 't' COLLATE \"default\"",
      "SELECT collname FROM pg_collation WHERE collname IN ('C', 'POSIX', 'default') ORDER BY 1",
      "SELECT 1 COLLATE \"C\"",
      "SELECT 'a' COLLATE \"xx\"",
      "SELECT 'a' COLLATE \"C\" < 'b' COLLATE \"POSIX\"",
   });
   expectAnswers({
      // A locale's collation orders letters before their case (PostgreSQL has no collation of that name).
      {"SELECT 'a' < 'B' COLLATE \"root\", 'a' < 'B' COLLATE \"C\"", "t|f\n"},
      // PostgreSQL reports the missing schema; the engine the missing collation.
      {"SELECT 'a' COLLATE nosuch.\"C\"", "ERROR 42704"},
   });
}

// int2vector and oidvector, the types of the catalog's key and type lists, read from their text of elements
// separated by blanks, in folded constants and in generated code; a bad element fails as its type's input does.
// One subscript, counted from 0, reads an element; out of range it is NULL.
TEST_F(CatalogListingQueries, VectorsAreReadFromTheirTextAndSubscriptedFromZero) {
   expectSameAnswers({
      "SELECT '1 2 3'::int2vector, '1 2'::oidvector, '  4   5 '::int2vector, ''::int2vector, '4294967295 0'::oidvector",
      "SELECT '-32768 32767'::int2vector, ' '::oidvector, CAST('7' AS int2vector)",
      "SELECT k, v::int2vector AS a, v::oidvector AS b FROM (VALUES (1, '1 2'), (2, ''), (3, NULL), (4, ' 7  8 ')) s(k, v) ORDER BY k",
      "SELECT 'x'::int2vector",
      "SELECT '40000'::int2vector",
      "SELECT v::int2vector FROM (VALUES ('9 x')) s(v)",
      "SELECT ('1 2'::int2vector)[0], ('1 2'::int2vector)[1], ('1 2'::int2vector)[2], ('7 8'::oidvector)[1], (''::int2vector)[0], "
      "('5'::int2vector)[-1], ('1 2'::int2vector)[NULL]",
      "SELECT k, (v::int2vector)[0] AS a, (v::int2vector)[1] + 1 AS b, (v::oidvector)[k - 2] AS c "
      "FROM (VALUES (1, '1 2'), (2, ''), (3, NULL), (4, ' 7  8 9')) s(k, v) ORDER BY k",
      "SELECT pg_typeof(('1 2'::int2vector)[0]), pg_typeof(('1 2'::oidvector)[0])",
      "SELECT i.indkey[0], i.indkey[1], i.indclass[0] IS NOT NULL FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid WHERE c.relname = 'keyed'",
   });
}

// unnest over int2vector and oidvector, as over arrays: one row per element in order, none for an empty or NULL
// vector, in FROM and in a select list.
TEST_F(CatalogListingQueries, VectorsUnnestToTheirElements) {
   expectSameAnswers({
      "SELECT unnest('3 1 2'::int2vector)",
      "SELECT unnest('3 4000000000'::oidvector)",
      "SELECT e FROM unnest('-32768 0 32767'::int2vector) AS u(e) WHERE e <> 0",
      "SELECT count(*) FROM unnest(''::int2vector)",
      "SELECT count(*) FROM unnest(NULL::oidvector)",
      "SELECT k, unnest(v::int2vector) AS e FROM (VALUES (1, '5 6'), (2, ''), (3, NULL), (4, ' 7  8 9')) s(k, v) ORDER BY k, e",
      "SELECT k, e::bigint FROM (VALUES (1, '10 4294967295'), (2, '7')) s(k, v), unnest(v::oidvector) e ORDER BY k, e",
      "SELECT a.attname FROM pg_index i, unnest(i.indkey) k JOIN pg_attribute a ON a.attnum = k "
      "WHERE i.indrelid = 'keyed'::regclass AND a.attrelid = i.indrelid",
   });
}

// pg_get_indexdef with a column position names the index's key column there, quoted where the name needs it, and is
// empty past the key.
TEST_F(CatalogListingQueries, IndexDefinitionsNameTheKeyColumnOfAPosition) {
   const std::vector<std::string> keys = {
      "CREATE TABLE indexed_keys (a integer NOT NULL, \"B c\" text, c integer NOT NULL, PRIMARY KEY (c, a))",
      "CREATE INDEX indexed_keys_named ON indexed_keys (\"B c\", a)",
      "SELECT indisprimary, pg_get_indexdef(indexrelid, 1, false), pg_get_indexdef(indexrelid, 2, true), "
      "'[' || pg_get_indexdef(indexrelid, 3, false) || ']', '[' || pg_get_indexdef(indexrelid, -1, false) || ']' FROM pg_index "
      "WHERE indrelid = 'indexed_keys'::regclass ORDER BY 1",
      "SELECT pg_get_indexdef(0::oid, 1, false) IS NULL, pg_get_indexdef(NULL::oid, 1, true) IS NULL",
      "DROP TABLE indexed_keys"};
   EXPECT_EQ(answerOf(nordad->connectionInfo(), keys), answerOf(postgres->connectionInfo(), keys));
}

// Identifiers a query computes (from numbers psql keeps between statements, not from a scan of pg_class) name their
// relations as stored ones do: regclass text, visibility, column comments and index keys, also of a temporary table.
TEST_F(CatalogListingQueries, IdentifiersComputedAtRunTimeNameTheirRelations) {
   const std::string script = "CREATE TEMP TABLE \"Computed\" (a integer);\n"
                              "SELECT c.oid AS t_oid FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                              "WHERE c.relname = 't' AND n.nspname = 'public' \\gset\n"
                              "SELECT c.oid AS s2_t_oid FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                              "WHERE c.relname = 't' AND n.nspname = 's2' \\gset\n"
                              "SELECT c.oid AS hidden_oid FROM pg_class c WHERE c.relname = 'hidden' \\gset\n"
                              "SELECT oid AS v_oid FROM pg_class WHERE relname = 'v' \\gset\n"
                              "SELECT oid AS temp_oid FROM pg_class WHERE relname = 'Computed' \\gset\n"
                              "SELECT oid AS key_oid FROM pg_class WHERE relname = 'keyed_pkey' \\gset\n"
                              "SELECT x::oid::regclass, x::oid::regclass::text, pg_table_is_visible(x::oid) FROM "
                              "(VALUES (:t_oid), (:s2_t_oid), (:hidden_oid), (:v_oid), (:temp_oid), (1259)) s(x) ORDER BY 2;\n"
                              "SELECT :t_oid::oid::regclass, (:v_oid + 0)::oid::regclass, :'hidden_oid'::oid::regclass;\n"
                              "SELECT col_description(x::oid, 2), col_description(v::oid, 1), pg_get_indexdef(k::oid, 1, true) "
                              "FROM (VALUES (:t_oid, :v_oid, :key_oid)) s(x, v, k);\n"
                              "SELECT x::oid::regclass FROM (VALUES (:hidden_oid), (:t_oid)) s(x) WHERE pg_table_is_visible(x::oid);\n";
   const std::string answer = answerOfScript(nordad->connectionInfo(), script);
   EXPECT_EQ(answer, answerOfScript(postgres->connectionInfo(), script));
   EXPECT_NE(answer.find("s2.hidden|s2.hidden|f\n"), std::string::npos) << answer;
}

// regproc reads a function's name and writes it back, also from an identifier computed at run time; 0 is no
// function, written "-" and read back from it.
TEST_F(CatalogListingQueries, RegprocNamesFunctionsBothWays) {
   expectSameAnswers({
      "SELECT n, n::regproc::text, n::regproc FROM unnest(ARRAY['now', 'current_database', 'array_in', 'format_type', "
      "'col_description', 'pg_catalog.now', 'version', 'pg_table_is_visible', 'pg_get_userbyid', ' Now ']) n ORDER BY 1",
      "SELECT 'now'::regproc::oid::regproc, 0::regproc, '-'::regproc::oid, 0::regprocedure::text, 'now'::regproc = 'pg_catalog.now'::regproc",
      "SELECT x::regproc::text FROM (SELECT 'version'::regproc::oid AS x UNION ALL SELECT 0::oid) s ORDER BY 1",
      "SELECT 'nosuch'::regproc",
      "SELECT 'now'::regproc = 'version'::regproc",
   });
   // The engine's identifiers of built-in functions lie below those of catalog objects; names that share a function
   // (ceil and ceiling) share its identifier, named by the least name.
   expectAnswers({
      {"SELECT 'lower'::regproc::oid < 10000, 'upper'::regproc <> 'lower'::regproc, 'ceiling'::regproc::text, 'abs'::regproc", "t|t|ceil|abs\n"},
      {"SELECT 4000::regproc, 99999::regproc", "4000|99999\n"},
   });
}

TEST_F(CatalogListingQueries, ObjectIdentifierCasts) {
   expectSameAnswers({
      "SELECT 23::oid, (-1)::oid, 4294967295::bigint::oid, '42'::oid, ' 7 '::oid",
      "SELECT 4294967295::oid::bigint, 4294967295::oid::integer, 7::oid::text",
      "SELECT (-1)::bigint::oid",
      // Identifiers of rows, not constants, into integers.
      "SELECT c.oid::bigint = c.oid, c.oid::integer::bigint = c.oid FROM pg_class c WHERE c.relname = 'pg_class'",
      "SELECT v::oid::bigint, v::oid::integer FROM (VALUES (-1), (7)) s(v) ORDER BY 1",
      "SELECT 4294967296::oid",
      "SELECT 'x'::oid",
      // An identifier and a smallint or integer compare as unsigned 32-bit numbers, with either on the left.
      "SELECT 123::oid > -1, -1 > 123::oid, 4294967295::oid = -1, -1 = 4294967295::oid, 123::oid < (-1)::smallint, "
      "(-2)::smallint <= 4294967295::oid, 4294967295::oid > 1, 5::oid >= 5",
      "SELECT v, v::oid > 7, 7 < v::oid, v::oid = v, v <> v::oid FROM (VALUES (-1), (7), (2147483647)) s(v) ORDER BY 1",
      // Names resolve along the search path, or in the namespace named; unquoted parts fold to lower case.
      "SELECT relname FROM pg_class WHERE oid = 't'::regclass",
      "SELECT relname FROM pg_class WHERE oid = 's2.t'::regclass",
      "SELECT relname FROM pg_class WHERE oid = 'S2.Hidden'::regclass",
      "SELECT relname FROM pg_class WHERE oid = '\"public\".\"w\"'::regclass",
      "SELECT 'pg_class'::regclass::oid, 'pg_catalog.pg_type'::regclass::oid",
      "SELECT 'nosuch'::regclass",
      "SELECT '\"T\"'::regclass",
      "SELECT 'integer'::regtype::oid, 'text'::regtype::oid",
      // The text of a constant names its relation as a stored identifier's does.
      "SELECT 't'::regclass, 'public.t'::regclass::text, 's2.t'::regclass, 'S2.Hidden'::regclass, 'v'::regclass, 'pg_class'::regclass",
      "SELECT 'w'::regclass, x FROM (VALUES (1), (2)) s(x) ORDER BY x",
      "SELECT a.attname FROM pg_attribute a WHERE a.attrelid = 'public.w'::regclass AND a.attnum BETWEEN 1 AND 2 ORDER BY 1",
      "SELECT 'nosuch'::regtype",
      // The type of an untyped literal has a name.
      "SELECT pg_typeof(NULL), pg_typeof(NULL)::text, 705::regtype",
      // regclass and regtype text: qualified where the search path finds another relation first.
      "SELECT c.oid::regclass, c.oid::regclass::text FROM pg_class c WHERE c.relname IN ('t', 'pg_class', 'hidden', 'w') ORDER BY 2",
   });
   expectAnswers({
      // PostgreSQL names a missing schema with 3F000; the engine reads the text as an invalid identifier.
      {"SELECT 'nosuch.t'::regclass", "ERROR 22P02"},
      // PostgreSQL reads a negative number as an identifier modulo 2^32; the engine's input takes digits alone as
      // a number and reads anything else as a name, which an oid does not have.
      {"SELECT '-1'::oid", "ERROR 22P02"},
      // regtype text is the engine type's name without modifiers (character varying without a length is text, times
      // and timestamps are named without time-zone words); identifiers from 10000 up that name no object read as their
      // number, and 0 is no type, written "-" as PostgreSQL writes it.
      {"SELECT 25::regtype::text, 1043::regtype::text, 1700::regtype::text, 99999::regtype::text, 1266::regtype::text",
         "text|text|numeric|99999|1266\n"},
      {"SELECT a.attname, a.atttypid::regtype, a.atttypid::regtype::text FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
       "WHERE c.relname = 'w' AND a.attnum > 0 ORDER BY a.attnum",
         "v|text|text\nn|numeric|numeric\nch|character|character\nts|timestamp|timestamp\nd|double precision|double precision\n"
         "tz|timestamp with time zone|timestamp with time zone\ni|interval|interval\nb|boolean|boolean\nby|bytea|bytea\n"
         "dt|date|date\ntm|time|time\ns|smallint|smallint\nbi|bigint|bigint\n"},
      {"SELECT c.reloftype::regtype::text FROM pg_class c WHERE c.relname = 't'", "-\n-\n"},
   });
}

}
}
