// The catalog queries tools and object mappers send to learn a database's tables, on nordad against PostgreSQL 15:
// pg_catalog's joins of relations, columns, indexes and constraints over two schemas, with the functions that name
// types, defaults and relations, the casts of relation names and the key columns found in an index's int2vector.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct SchemaDiscoveryQueries : SharedDifferentialServers<SchemaDiscoveryQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-view-creation=true",
      "--experimental-persisted-view-creation=true", "--experimental-index-creation=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE parent (id integer NOT NULL, code varchar(8) NOT NULL, price numeric(10,2) DEFAULT 0, note text, PRIMARY KEY (id), UNIQUE (code))",
      "CREATE TABLE child (cid bigint NOT NULL, pid integer REFERENCES parent (id), d date, f double precision, c char(4), PRIMARY KEY (cid))",
      "CREATE VIEW pv AS SELECT id, code FROM parent",
      "CREATE SCHEMA other",
      "CREATE TABLE other.thing (x smallint NOT NULL, y boolean DEFAULT true)",
      "CREATE TABLE pair (a integer NOT NULL, b text, c integer NOT NULL, PRIMARY KEY (c, a))",
   };
};

// Columns with their types, nullability and defaults as a mapper reads them, across two schemas, and the
// relation functions and casts it names relations with.
TEST_F(SchemaDiscoveryQueries, ColumnsAndRelationsAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT c.relname, a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), a.attnotnull, a.atthasdef, "
      "pg_catalog.pg_get_expr(d.adbin, d.adrelid) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
      "WHERE n.nspname IN ('public', 'other') AND c.relkind IN ('r', 'v') AND a.attnum > 0 AND NOT a.attisdropped ORDER BY 1, a.attnum",
      "SELECT format_type(a.atttypid, NULL) FROM pg_attribute a WHERE a.attrelid = 'child'::regclass AND a.attnum > 0 ORDER BY a.attnum",
      "SELECT pg_get_expr(d.adbin, d.adrelid, true) FROM pg_attrdef d WHERE d.adrelid = 'other.thing'::regclass",
      "SELECT c.relname, c.relkind, pg_catalog.pg_table_is_visible(c.oid) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
      "WHERE n.nspname IN ('public', 'other') ORDER BY 1",
      "SELECT n.nspname FROM pg_namespace n WHERE n.nspname NOT LIKE 'pg_%' AND n.nspname NOT IN ('information_schema', 'korvane') ORDER BY 1",
      "SELECT current_schema(), current_schemas(false)",
      "SELECT 'parent'::regclass, 'other.thing'::regclass, 'OTHER.thing'::regclass, '\"parent\"'::regclass::text, 'public.parent'::regclass::text",
      "SELECT 'parent'::regclass::oid = c.oid, c.oid::regclass::text FROM pg_class c WHERE c.relname = 'parent'",
      "SELECT c.oid::regclass::text FROM pg_class c WHERE c.relname IN ('thing', 'parent') ORDER BY 1",
      "SELECT 'nosuch'::regclass",
      "SELECT 'thing'::regclass",
      "SELECT has_table_privilege('parent', 'SELECT'), has_table_privilege('other.thing', 'INSERT'), "
      "has_table_privilege('parent', 'SELECT, INSERT')",
      "SELECT obj_description('parent'::regclass, 'pg_class'), col_description('parent'::regclass, 1)",
      "SELECT pg_catalog.pg_get_userbyid(c.relowner) = current_user FROM pg_class c WHERE c.relname = 'parent'",
   });
}

// Keys as a mapper reads them: the key columns of each index through the index's int2vector of attribute
// numbers, and the constraints' own column lists.
TEST_F(SchemaDiscoveryQueries, KeysAndTheirColumnsAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT c.relname, a.attname, i.indisprimary, i.indisunique FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid JOIN pg_attribute a "
      "ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = 'public' ORDER BY 1, 2",
      "SELECT a.attname FROM pg_attribute a WHERE a.attrelid = 'pair'::regclass AND a.attnum = ANY (SELECT unnest(indkey) FROM pg_index "
      "WHERE indrelid = 'pair'::regclass) ORDER BY 1",
      "SELECT count(*) FROM pg_index i WHERE i.indrelid = 'pair'::regclass AND 3 <> ALL (i.indkey) AND 1 = SOME (i.indkey)",
      // Each column with whether a key holds it, the comparison in the outer join's condition.
      "SELECT a.attname, bool_or(i.indisprimary) FROM pg_attribute a LEFT JOIN pg_index i ON i.indrelid = a.attrelid AND a.attnum = ANY (i.indkey) "
      "WHERE a.attrelid IN ('parent'::regclass, 'pair'::regclass) AND a.attnum > 0 GROUP BY a.attrelid, a.attname ORDER BY 1",
      "SELECT con.contype, con.conkey, con.confkey, con.confupdtype, con.confdeltype, NULLIF(con.confrelid, 0)::regclass FROM pg_constraint con "
      "WHERE con.conrelid IN ('child'::regclass, 'parent'::regclass, 'pair'::regclass) ORDER BY 1, 2",
      "SELECT con.condeferrable, con.condeferred, con.convalidated FROM pg_constraint con WHERE con.conrelid = 'child'::regclass ORDER BY con.contype",
      "SELECT a.attname FROM pg_constraint c JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = ANY (c.conkey) WHERE c.contype = 'f'",
   });
}

// A comparison quantified over an int2vector or oidvector compares with its elements; a NULL vector gives
// unknown, an empty one no match for ANY and a match for ALL.
TEST_F(SchemaDiscoveryQueries, QuantifiedComparisonsOverVectors) {
   expectSameAnswers({
      "SELECT 1 = ANY ('1 2'::int2vector), 3 = ANY ('1 2'::int2vector), 5 > ALL ('1 2'::int2vector), 2 > ALL ('1 2'::int2vector), "
      "2 <> ANY ('2 2'::int2vector), 1 <= SOME ('0'::int2vector)",
      "SELECT 1 = ANY (NULL::int2vector), 1 = ALL (NULL::int2vector), 1 = ANY (''::int2vector), 1 = ALL (''::int2vector), "
      "NULL::smallint = ANY ('1'::int2vector), NULL::smallint = ALL (''::int2vector)",
      "SELECT 26::oid = ANY ('23 26'::oidvector), 25::oid = ANY ('23 26'::oidvector), 20 = ALL ('20 20'::oidvector)",
      "SELECT x FROM (VALUES (1), (2), (3), (NULL)) v (x) WHERE x = ANY ('1 3'::int2vector) ORDER BY 1",
      "SELECT x, x = ANY (v) FROM (VALUES (1, '1 2'::int2vector), (2, NULL), (3, '2'::int2vector)) t (x, v) ORDER BY 1",
   });
}

// What the engine names or records otherwise: a foreign key by its table and its position, the match type 'u',
// no definition texts of constraints, and no relation as its number.
TEST_F(SchemaDiscoveryQueries, ForeignKeysAreNamedAfterTheirTable) {
   expectAnswers({
      {"SELECT conname, contype, confmatchtype, pg_get_constraintdef(oid) IS NULL, confrelid::regclass FROM pg_constraint "
       "WHERE conrelid = 'child'::regclass ORDER BY 1",
         "child_fkey_0|f|u|t|parent\nchild_pkey|p| |t|0\n"},
   });
}
}
}
