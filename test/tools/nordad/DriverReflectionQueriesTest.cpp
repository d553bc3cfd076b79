// What drivers and ORMs send by themselves, on nordad against PostgreSQL 15: the settings libpq, psycopg2 and pgjdbc
// read or set on connect, the existence checks and column, key and index reflection of ORMs through pg_class,
// pg_namespace, pg_attribute, pg_attrdef, pg_index and pg_constraint, and the transaction and cursor flows they run.
// Where nordad answers otherwise on purpose (catalog definitions it does not keep, row locks, session
// characteristics), the answer it gives is pinned.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct DriverReflectionQueries : SharedDifferentialServers<DriverReflectionQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-view-creation=true",
      "--experimental-persisted-view-creation=true", "--experimental-index-creation=true", "--experimental-savepoint=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE items (id integer PRIMARY KEY, name varchar(40) NOT NULL, price numeric(10,2), stock integer DEFAULT 5, "
      "UNIQUE (name))",
      "CREATE TABLE orders (item_id integer REFERENCES items (id), qty integer)",
      "CREATE INDEX orders_qty ON orders (qty)",
      "CREATE VIEW cheap AS SELECT id, name FROM items WHERE price < 10",
      "INSERT INTO items VALUES (1, 'nut', 0.5, 100), (2, 'bolt', 1.25, 40), (3, 'saw', 19.9, 2)",
   };

   // Each flow runs in one session on both servers.
   void expectSameFlows(const std::vector<std::vector<std::string>>& flows) const {
      for (const auto& flow : flows) {
         std::string shown;
         for (const std::string& statement : flow) shown += statement + "; ";
         EXPECT_EQ(answerOf(nordad->connectionInfo(), flow), answerOf(postgres->connectionInfo(), flow)) << shown;
      }
   }
};

TEST_F(DriverReflectionQueries, ConnectTimeQueriesAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT pg_catalog.version() IS NOT NULL",
      "SHOW standard_conforming_strings",
      "SELECT current_schema()",
      "SELECT current_schemas(false)",
      "SHOW default_transaction_read_only",
      "SHOW client_encoding",
      "SELECT pg_catalog.pg_is_in_recovery()",
      "SELECT current_database() IS NOT NULL",
      // pgjdbc's settings on connect, and psycopg2's when the server's DateStyle is not ISO.
      "SET extra_float_digits = 3",
      "SET application_name = 'PostgreSQL JDBC Driver'",
      "SET DATESTYLE TO 'ISO'",
      // psycopg2's extras look up hstore before registering it; no such type exists on either server.
      "select t.oid, typarray from pg_type t join pg_namespace ns on typnamespace = ns.oid where typname = 'hstore'",
      "SELECT n.nspname = ANY(current_schemas(true)), n.nspname FROM pg_catalog.pg_type t JOIN pg_catalog.pg_namespace n "
      "ON t.typnamespace = n.oid WHERE t.oid = 23",
      "SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = 'public'",
   });
}

// Whether a table or view exists, as ORMs ask before creating or reflecting it: by namespace and by visibility.
TEST_F(DriverReflectionQueries, ExistenceChecksAnswerAsPostgres) {
   std::vector<std::string> statements;
   for (const char* name : {"items", "cheap", "orders_qty", "nosuch"}) {
      statements.push_back(std::string("select c.relname from pg_catalog.pg_class c join pg_catalog.pg_namespace n on n.oid = "
                                       "c.relnamespace where n.nspname = current_schema() and c.relname = '") +
         name + "' and c.relkind = ANY (ARRAY['r','p','f','v','m'])");
      statements.push_back(std::string("select c.relname from pg_catalog.pg_class c where pg_catalog.pg_table_is_visible(c.oid) and "
                                       "c.relname = '") +
         name + "' and c.relkind = ANY (ARRAY['r','p','f','v','m'])");
   }
   statements.push_back("select c.relname, c.relkind from pg_catalog.pg_class c join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
                        "where n.nspname = 'public' order by 1");
   statements.push_back("select c.relname from pg_catalog.pg_class c join pg_catalog.pg_namespace n on n.oid = c.relnamespace where "
                        "n.nspname <> 'pg_catalog' and n.nspname !~ '^pg_toast' and n.nspname <> 'information_schema' and "
                        "c.relkind = ANY (ARRAY['v','m']) and pg_catalog.pg_table_is_visible(c.oid)");
   expectSameAnswers(statements);
}

// Columns with their types, nullability and defaults; the key columns; the unique and primary-key constraints and
// the indexes of a table.
TEST_F(DriverReflectionQueries, ColumnKeyAndIndexReflectionAnswersAsPostgres) {
   expectSameAnswers({
      "SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), (SELECT pg_catalog.pg_get_expr(d.adbin, d.adrelid) "
      "FROM pg_catalog.pg_attrdef d WHERE d.adrelid = a.attrelid AND d.adnum = a.attnum AND a.atthasdef) AS default, "
      "a.attnotnull, a.attnum FROM pg_catalog.pg_attribute a WHERE a.attrelid = 'items'::regclass AND a.attnum > 0 AND NOT "
      "a.attisdropped ORDER BY a.attnum",
      "SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod) FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c "
      "ON a.attrelid = c.oid JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.relname = 'cheap' AND n.nspname = "
      "'public' AND a.attnum > 0 ORDER BY a.attnum",
      "select a.attname from pg_catalog.pg_index i join pg_catalog.pg_attribute a on a.attrelid = i.indrelid and a.attnum = "
      "ANY(i.indkey) where i.indrelid = 'items'::regclass and i.indisprimary",
      "select c.relname, i.indisunique, i.indisprimary from pg_catalog.pg_index i join pg_catalog.pg_class c on c.oid = "
      "i.indexrelid where i.indrelid in ('items'::regclass, 'orders'::regclass) order by 1",
      "select conname, contype, conkey from pg_catalog.pg_constraint where conrelid = 'items'::regclass order by 1",
      "select contype, conkey, confkey, confrelid::regclass from pg_catalog.pg_constraint where conrelid = 'orders'::regclass",
      "SELECT pg_catalog.format_type(23, -1), pg_catalog.format_type(1043, 44), pg_catalog.format_type(1700, 655366)",
   });
}

// The other catalog tables ORMs read while reflecting a table: comments, inheritance, enumerations, rules, collations,
// extensions, index flags and constraint validity. The engine has none of the inherited tables, enumerations, rules
// or extensions PostgreSQL could list here.
TEST_F(DriverReflectionQueries, OtherReflectedCatalogTablesAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT c.relname, d.description FROM pg_catalog.pg_class c LEFT JOIN pg_catalog.pg_description d ON d.objoid = c.oid AND "
      "d.objsubid = 0 WHERE c.relname = 'items'",
      "SELECT count(*) FROM pg_catalog.pg_inherits WHERE inhrelid = 'items'::regclass",
      "SELECT e.enumlabel FROM pg_catalog.pg_type t JOIN pg_catalog.pg_enum e ON t.oid = e.enumtypid WHERE t.typname = 'mood'",
      "SELECT count(*) FROM pg_catalog.pg_rewrite WHERE ev_class = 'items'::regclass",
      "SELECT count(*) FROM pg_catalog.pg_collation WHERE collname = 'default'",
      "SELECT count(*) FROM pg_catalog.pg_extension WHERE extname = 'hstore'",
      "SELECT r.rolname IS NOT NULL FROM pg_catalog.pg_roles r WHERE r.rolname = current_user",
      "SELECT a.attname, a.attnum, a.attnotnull, a.atthasdef FROM pg_catalog.pg_attribute a WHERE a.attrelid = 'orders'::regclass "
      "AND a.attnum > 0 ORDER BY 2",
      "SELECT i.relname, ix.indisclustered, ix.indisvalid, ix.indpred IS NULL, ix.indexprs IS NULL, ix.indoption FROM "
      "pg_catalog.pg_index ix JOIN pg_catalog.pg_class i ON i.oid = ix.indexrelid WHERE ix.indrelid = 'orders'::regclass",
      "SELECT c.conname, c.convalidated, c.conislocal FROM pg_catalog.pg_constraint c WHERE c.conrelid = 'items'::regclass ORDER BY 1",
      "SELECT pg_catalog.pg_encoding_to_char(encoding) FROM pg_catalog.pg_database WHERE datname = current_database()",
   });
}

// Transactions with savepoints and server-side cursors, as drivers run them.
TEST_F(DriverReflectionQueries, SavepointAndCursorFlowsAnswerAsPostgres) {
   expectSameFlows({
      {"BEGIN", "SAVEPOINT s1", "INSERT INTO orders VALUES (1, 3)", "RELEASE SAVEPOINT s1", "SELECT count(*) FROM orders", "ROLLBACK"},
      {"BEGIN", "SAVEPOINT s1", "INSERT INTO orders VALUES (1, 3)", "ROLLBACK TO SAVEPOINT s1", "SELECT count(*) FROM orders",
         "COMMIT"},
      {"BEGIN", "RELEASE SAVEPOINT nosuch"},
      {"SAVEPOINT s1"},
      {"BEGIN", "DECLARE c1 CURSOR FOR SELECT id, name FROM items ORDER BY id", "FETCH 1 FROM c1", "FETCH ALL FROM c1",
         "FETCH 1 FROM c1", "CLOSE c1", "COMMIT"},
      // psycopg2's named cursors: declared in the transaction, fetched a few rows at a time, also past the commit when held.
      {"BEGIN", "DECLARE \"named\" CURSOR WITHOUT HOLD FOR SELECT id FROM items ORDER BY id", "FETCH FORWARD 2 FROM \"named\"",
         "FETCH FORWARD 2 FROM \"named\"", "CLOSE \"named\"", "COMMIT"},
      {"BEGIN", "DECLARE \"held\" CURSOR WITH HOLD FOR SELECT id, price FROM items ORDER BY id", "FETCH FORWARD 1 FROM \"held\"",
         "COMMIT", "FETCH FORWARD 5 FROM \"held\"", "CLOSE \"held\""},
      {"SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED", "SHOW transaction_read_only"},
      // psycopg2's set_session(readonly=True) begins each transaction so.
      {"BEGIN ISOLATION LEVEL READ COMMITTED READ ONLY", "SHOW transaction_read_only", "INSERT INTO orders VALUES (2, 1)"},
      {"BEGIN READ WRITE", "SHOW transaction_read_only", "ROLLBACK"},
   });
}

// The definitions of constraints, indexes and views are not kept as text, row locks are not taken, every transaction
// runs as REPEATABLE READ whatever level is asked for, and SHOW says so; a foreign key is named by its
// position, a type by the engine's name for it and the release by the engine's own version text; intervals are
// written in ISO 8601 unless the session asks otherwise (psycopg2 reads no interval in that style).
TEST_F(DriverReflectionQueries, WhatNordadAnswersOtherwise) {
   expectAnswers({
      {"select pg_catalog.pg_get_constraintdef(oid, true) IS NULL, pg_catalog.pg_get_constraintdef(oid) IS NULL from "
       "pg_catalog.pg_constraint where conrelid = 'items'::regclass and contype = 'p'",
         "t|t\n"},
      {"select pg_catalog.pg_get_indexdef(indexrelid) IS NULL, pg_catalog.pg_get_indexdef(indexrelid, 0, true) IS NULL from "
       "pg_catalog.pg_index where indrelid = 'orders'::regclass",
         "t|t\n"},
      {"select pg_catalog.pg_get_viewdef('cheap'::regclass, true) IS NULL, pg_catalog.pg_get_viewdef('cheap') IS NULL", "t|t\n"},
      // Of any identifier, also of none, the definition is NULL text; a default is read back as its stored text.
      {"SELECT pg_typeof(pg_catalog.pg_get_indexdef(1)), pg_catalog.pg_get_viewdef('nosuch') IS NULL", "text|t\n"},
      {"SELECT pg_catalog.pg_get_expr(NULL, 1) IS NULL, pg_catalog.pg_get_expr('a + 1', 1)", "t|a + 1\n"},
      {"SELECT pg_catalog.pg_get_indexdef()", "ERROR 42601"},
      {"SELECT pg_catalog.pg_get_constraintdef(1, true, 3)", "ERROR 42601"},
      {"select conname from pg_catalog.pg_constraint where conrelid = 'orders'::regclass", "orders_fkey_0\n"},
      {"SELECT id FROM items WHERE id = 1 FOR UPDATE", "ERROR 0A000"},
      {"SELECT id FROM items FOR SHARE", "ERROR 0A000"},
      // Transactions run as REPEATABLE READ, which SHOW tells.
      {"SET default_transaction_isolation TO 'repeatable read'", ""},
      {"SHOW transaction isolation level", "repeatable read\n"},
      {"SHOW transaction_isolation", "repeatable read\n"},
      // The version text starts as PostgreSQL's, which drivers parse, and then names the engine and its build.
      {"SELECT pg_catalog.version() LIKE 'PostgreSQL 9.1.0 compatible, nordad version %', current_setting('server_version')", "t|9.1.0\n"},
      {"SHOW max_identifier_length", "1048576\n"},
      {"SELECT t.typname FROM pg_catalog.pg_type t WHERE t.oid IN (23, 1043, 1700) ORDER BY t.oid", "integer\nclob\nnumeric(0,0)\n"},
      {"SHOW IntervalStyle", "postgres\n"},
      {"SELECT interval '1 day 2 hours'", "1 day 02:00:00\n"},
   });
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {"BEGIN ISOLATION LEVEL SERIALIZABLE", "SHOW transaction isolation level"}),
      "repeatable read\n");
   EXPECT_EQ(answerOf(nordad->connectionInfo(),
                {"SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL SERIALIZABLE", "SHOW default_transaction_isolation"}),
      "repeatable read\n");
}

}
}
