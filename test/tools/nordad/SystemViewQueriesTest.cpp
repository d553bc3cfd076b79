// The system tables over psql against a live server: the rows pg_namespace, pg_class, pg_attribute, pg_attrdef,
// pg_description and pg_type list for a known schema. Where the same tables give PostgreSQL 15 the same rows
// (attribute numbers, type OIDs and lengths, collations, defaults and comments present) the expected rows are
// PostgreSQL's; what PostgreSQL numbers or names otherwise (namespace and relation OIDs, the engine's own
// namespace, index access methods, the type listing's names) is the engine's documented listing.
#include "test/tools/nordad/PsqlQueries.hpp"

#include <string>

namespace server::test {
namespace {

class SystemViewQueries : public PsqlQueries {
   protected:
   void SetUp() override {
      start({"CREATE TABLE t (a integer, b text, c integer DEFAULT 5, ASSUMED PRIMARY KEY (c, a))", "CREATE TABLE u (x bigint NOT NULL)"});
   }
};

TEST_F(SystemViewQueries, NamespacesOfTheDatabaseThenOfTheSession) {
   expectRows({
      {"SELECT oid, nspname FROM pg_namespace WHERE oid < 10000", {"11|pg_catalog", "12|korvane", "13|information_schema", "42|pg_temp"}},
      {"SELECT nspname FROM pg_catalog.pg_namespace", {"pg_catalog", "korvane", "information_schema", "public", "pg_temp"}},
      // The oid column is hidden but can be named; every row has one.
      {"SELECT count(*), count(oid) FROM pg_namespace", {"5|5"}},
   });
}

TEST_F(SystemViewQueries, RelationsWithTheirIndexesAndTheSystemTables) {
   expectRows({
      {"SELECT c.relname, c.relkind, c.relnatts, c.relhasindex, c.relpersistence FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
       "WHERE n.nspname = 'public' AND c.relkind <> 'i'",
       {"t|r|3|t|p", "u|r|1|f|p"}},
      {"SELECT c.relhaspkey FROM pg_class c WHERE c.relname = 't'", {"t"}},
      // The primary key's index follows its table, with the key's two columns; an assumed key has no structure.
      {"SELECT i.relkind, i.relnatts, i.relam FROM pg_class i, pg_class t WHERE t.relname = 't' AND i.relnamespace = t.relnamespace AND i.relkind = 'i'",
       {"i|2|407"}},
      {"SELECT oid, relkind, relnatts FROM pg_class WHERE relname IN ('pg_class', 'pg_type', 'pg_namespace')",
       {"1259|r|27", "1247|r|31", "2615|r|4"}},
      {"SELECT n.nspname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relname = 'pg_attribute'", {"pg_catalog"}},
      {"SELECT count(*) FROM pg_class WHERE relname = 'pg_class'", {"1"}},
      // psql's listings join the namespaces in from the padded side of an outer join.
      {"SELECT c.relname, n.nspname FROM pg_class c LEFT JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relname IN ('t', 'pg_type')",
       {"t|public", "pg_type|pg_catalog"}},
      {"SELECT n.nspname, c.relname FROM pg_namespace n LEFT JOIN pg_class c ON c.relnamespace = n.oid AND c.relkind = 'r' WHERE n.nspname <> 'pg_catalog'",
       {"korvane|", "information_schema|", "public|t", "public|u", "pg_temp|"}},
   });
}

TEST_F(SystemViewQueries, ColumnsAndDefaultsOfTables) {
   expectRows({
      {"SELECT a.attname, a.attnum, a.atttypid, a.atthasdef, a.attnotnull FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
       "WHERE c.relname = 't' AND a.attnum > 0",
       {"a|1|23|f|t", "b|2|25|f|f", "c|3|23|t|t"}},
      {"SELECT a.attname, a.atttypid, a.attnotnull, a.attlen FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid WHERE c.relname = 'u' AND a.attnum > 0",
       {"x|20|t|8"}},
      {"SELECT a.attname, a.attcollation FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid WHERE c.relname = 't' AND a.attnum > 0",
       {"a|0", "b|100", "c|0"}},
      // The key's index lists the key columns in key order.
      {"SELECT a.attname, a.attnum FROM pg_attribute a JOIN pg_class i ON i.oid = a.attrelid JOIN pg_namespace n ON n.oid = i.relnamespace "
       "WHERE i.relkind = 'i' AND n.nspname = 'public'",
       {"c|1", "a|2"}},
      {"SELECT d.adnum FROM pg_attrdef d JOIN pg_class c ON c.oid = d.adrelid WHERE c.relname = 't'", {"3"}},
      {"SELECT d.adsrc FROM pg_attrdef d JOIN pg_class c ON c.oid = d.adrelid WHERE c.relname = 't'", {"5"}},
      {"SELECT count(*) FROM pg_attrdef d JOIN pg_class c ON c.oid = d.adrelid WHERE c.relname = 'u'", {"0"}},
      // No column carries a comment (COMMENT is not compiled yet).
      {"SELECT count(*) FROM pg_description", {"0"}},
      // The primary key (c, a) as PostgreSQL describes it.
      {"SELECT i.indnatts, i.indkey, i.indisprimary, i.indisunique, i.indoption FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid WHERE c.relname = 't'",
       {"2|3 1|t|t|0 0"}},
      {"SELECT count(*) FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid WHERE c.relname = 'u'", {"0"}},
      {"SELECT c.contype, c.conkey IS NOT NULL, c.confkey IS NULL FROM pg_constraint c JOIN pg_class r ON r.oid = c.conrelid WHERE r.relname = 't'",
       {"p|t|t"}},
      {"SELECT count(*) FROM pg_constraint c JOIN pg_class r ON r.oid = c.conrelid WHERE r.relname = 'u'", {"0"}},
      {"SELECT count(*) FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid WHERE c.relkind = 'i'", {"1"}},
      // A system table's hidden oid column is not listed; the others are numbered from 1.
      {"SELECT count(*), min(attnum), max(attnum) FROM pg_attribute WHERE attrelid = 1247", {"30|1|30"}},
      {"SELECT attname FROM pg_attribute WHERE attrelid = 1247 AND attnum = 1", {"typname"}},
   });
}

TEST_F(SystemViewQueries, ThePrimaryKeyIsNamedAfterItsTable) {
   expectRows({
      {"SELECT relname FROM pg_class WHERE relkind = 'i'", {"t_pkey"}},
      {"SELECT c.conname, c.contype FROM pg_constraint c JOIN pg_class r ON r.oid = c.conrelid WHERE r.relname = 't'", {"t_pkey|p"}},
      {"SELECT c.relname, pg_table_is_visible(c.oid) FROM pg_class c JOIN pg_index i ON i.indexrelid = c.oid", {"t_pkey|t"}},
   });
}

class CollationListing : public PsqlQueries {
   protected:
   void SetUp() override { start({"CREATE TABLE v (s text COLLATE \"de\", r text COLLATE \"ROOT\", d text, n integer)"}); }
};

TEST_F(CollationListing, FixedCollationsThenFourPerLocaleAndTheJisOrderings) {
   expectRows({
      {"SELECT oid, collname, collnamespace, collowner, collencoding, collcollate, collctype FROM pg_collation WHERE oid < 1000",
       {"100|default|11|1|-1||", "950|C|11|1|-1|C|C", "951|POSIX|11|1|-1|POSIX|POSIX", "952|root|11|1|-1|root|root",
        "953|binary|11|1|-1|binary|binary"}},
      // root is listed twice: the fixed row and the registry's first.
      {"SELECT oid, collname, collencoding FROM pg_collation WHERE lower(collname) LIKE 'root%'",
       {"952|root|-1", "1000|root|6", "1001|root_AI|6", "1002|root_CI|6", "1003|root_CI_AI|6"}},
      {"SELECT collname, collcollate, collctype FROM pg_collation WHERE collname IN ('de', 'de_AI', 'de_CI', 'de_CI_AI', 'de_CS', 'DE')",
       {"de|de|de", "de_AI|de_AI|de_AI", "de_CI|de_CI|de_CI", "de_CI_AI|de_CI_AI|de_CI_AI"}},
      // Four names per locale, numbered without gaps; the two JIS orderings of Japanese come last.
      {"SELECT count(*) = count(DISTINCT oid), count(*) - 5 = max(oid::bigint) - 999, bool_and(collowner = 1 AND collnamespace = 11), "
       "bool_and(collencoding IN (-1, 6)) FROM pg_collation",
       {"t|t|t|t"}},
      {"SELECT collname FROM pg_collation WHERE oid::bigint >= (SELECT max(oid::bigint) - 1 FROM pg_collation)", {"ja_JIS", "ja_JP_JIS"}},
      {"SELECT c2.oid::bigint - c1.oid::bigint FROM pg_collation c1, pg_collation c2 WHERE c1.collname = 'de' AND c2.collname = 'de_CI_AI'", {"3"}},
      // The hidden oid is not selected by *.
      {"SELECT * FROM pg_collation WHERE collname = 'de_CI'", {"de_CI|11|1|6|de_CI|de_CI"}},
   });
}

TEST_F(CollationListing, AColumnsCollationIsTheOneTheListingNames) {
   expectRows({
      {"SELECT a.attname, l.collname FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid LEFT JOIN pg_collation l ON l.oid = a.attcollation "
       "WHERE c.relname = 'v' AND a.attnum > 0",
       {"s|de", "r|root", "d|default", "n|"}},
      {"SELECT a.attcollation FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid WHERE c.relname = 'v' AND a.attname IN ('r', 'n')",
       {"952", "0"}},
   });
}

TEST_F(SystemViewQueries, RolesAndAccessMethods) {
   expectRows({
      {"SELECT rolname, rolpassword, rolconnlimit, rolcatupdate, rolconfig IS NULL FROM pg_roles WHERE rolname = 'trusty'", {"trusty|********|-1|f|t"}},
      {"SELECT count(*) FROM pg_roles WHERE rolpassword <> '********'", {"0"}},
      {"SELECT a.rolname FROM pg_authid a JOIN pg_roles r ON r.oid = a.oid WHERE a.rolname = 'trusty'", {"trusty"}},
      {"SELECT oid, relkind FROM pg_class WHERE relname IN ('pg_roles', 'pg_authid', 'pg_am', 'pg_stat_activity', 'pg_description')",
       {"17015|v", "8007|r", "2601|r", "17001|v", "8011|r"}},
      {"SELECT oid, amname FROM pg_am", {"405|hash", "403|tree", "404|radixtree", "406|oahash", "407|none"}},
      // Only the tree indexes keep their keys in order.
      {"SELECT amname, amcanorder, amcanbackward FROM pg_am ORDER BY oid", {"tree|t|f", "radixtree|t|f", "hash|f|f", "oahash|f|f", "none|f|f"}},
   });
}

TEST_F(SystemViewQueries, TypeListing) {
   expectRows({
      {"SELECT count(*) FROM pg_type", {"66"}},
      {"SELECT oid, typname, typlen, typelem, typarray, typcollation FROM pg_type WHERE oid IN (25, 1009, 18, 1700, 705, 2278, 10000, 1186)",
       {"25|text|-1|0|1009|100", "1009|text[]|-1|25|0|0", "18|character(1)|1|0|1002|100", "1700|numeric(0,0)|8|0|1231|0",
        "705|unknown|0|0|0|0", "2278|void|0|0|0|0", "10000|enum|4|0|10001|0", "1186|interval|16|0|1187|0"}},
      {"SELECT count(*) FROM pg_type WHERE typnamespace = 11 AND typowner = 1", {"66"}},
      {"SELECT oid FROM pg_type WHERE typcollation = 100", {"1042", "25", "1043", "18"}},
   });
}

}
}
