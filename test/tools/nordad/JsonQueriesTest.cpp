// json values on nordad against PostgreSQL 15: members by name and elements by index (from the end for negative
// indexes), as json and as text, over constants and a column with nested documents, escapes, NULLs, missing
// members and documents of the wrong kind, the cast of text that is no JSON, and the rows of json_array_elements
// and json_each; json values have no order and no equality, also in arrays. The edge forms of the input (escapes of every kind, surrogate pairs,
// exponents and long numbers, duplicate keys, deep nesting, white space) run on the VM's code and as machine code.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE docs (id integer, doc json, raw text)",
   "INSERT INTO docs VALUES (1, '{\"a\": 1, \"b\": [10, 20, {\"c\": \"deep\"}], \"s\": \"x\\\"y\\\\u00e9\"}', '[1, 2]'), "
   "(2, '[\"first\", null, true, {\"k\": [1.5e3]}]', '{\"k\": \"v\"}'), (3, NULL, NULL), (4, '\"just a string\"', 'null'), "
   "(5, '{\"a\": null, \"long member name beyond twelve bytes\": \"a value beyond twelve bytes\", \"\\u0061b\": 7}', '{}')",
};

class JsonQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema); }
   static void TearDownTestSuite() { servers.reset(); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> JsonQueries::servers;

TEST_F(JsonQueries, MembersAndElementsAnswerAsInPostgres) {
   ASSERT_EQ(servers->failure(), "");
   std::vector<std::string> queries;
   for (const char* access : {"doc -> 'a'", "doc ->> 'a'", "doc -> 'b'", "doc -> 'b' -> 2 ->> 'c'", "doc -> 'b' -> -1", "doc -> 'b' -> -4",
                              "doc ->> 's'", "doc -> 0", "doc ->> 1", "doc -> 3 -> 'k' -> 0", "doc -> -1", "doc ->> 'missing'",
                              "doc -> 'long member name beyond twelve bytes'", "doc ->> 'long member name beyond twelve bytes'", "doc -> 'ab'",
                              "doc::text", "(doc -> 'b')::text || '!'", "raw::json -> 'k'", "raw::json ->> 0", "(doc ->> 'a') IS NULL"})
      queries.push_back("SELECT id, " + std::string(access) + " FROM docs");
   queries.insert(queries.end(), {
      "SELECT '{\"a\":{\"b\":\"c\"}}'::json -> 'a' ->> 'b', '[1,2,3]'::json -> 2, '[1,2,3]'::json ->> -3, '[]'::json -> -1",
      "SELECT id FROM docs WHERE doc ->> 'a' = '1' OR doc -> 1 IS NOT NULL",
      "SELECT id, doc -> 'b' ->> 1 FROM docs WHERE doc ->> 'a' IS NOT NULL",
      "SELECT '{\"a\": 1, \"a\": 2}'::json ->> 'a'",
      "SELECT 'not json'::text::json",
      "SELECT raw::json FROM docs WHERE id = 1",
      "SELECT CAST('{\"a\": [1,' AS json)",
      // A surrogate escape makes a character only with its pair.
      "SELECT '[\"\\ud83d\\ude00\", \"\\u00e9\"]'::json ->> 0, '[\"\\ud83d\\ude00\", \"\\u00e9\"]'::json ->> 1",
      "SELECT '[\"\\ud83d\"]'::json ->> 0",
      "SELECT '{\"a\": \"x\\ude00\"}'::json ->> 'a'",
      "SELECT '{\"\\ud83d\\ude00\": 1, \"x\\uD83D\\uDE00y\": 2}'::json -> '\xf0\x9f\x98\x80', "
      "'{\"\\ud83d\\ude00\": 1, \"x\\uD83D\\uDE00y\": 2}'::json ->> 'x\xf0\x9f\x98\x80y'",
   });
   servers->expectSameAnswers(queries);
}

TEST_F(JsonQueries, ElementsAndMembersBecomeRows) {
   ASSERT_EQ(servers->failure(), "");
   servers->expectSameAnswers({
      "SELECT * FROM json_array_elements('[1, \"two\", [3, 4], {\"five\": 5}, null]')",
      "SELECT value ->> 'five' FROM json_array_elements('[{\"five\": 5}, {\"five\": \"a string beyond the inline form\"}]')",
      "SELECT * FROM json_array_elements('[]')",
      "SELECT key, value FROM json_each('{\"a\": 1, \"b\\tc\": [true], \"a member name beyond twelve\": {}}')",
      "SELECT d.id, e.value FROM docs d, json_array_elements(d.doc -> 'b') e",
      "SELECT d.id, e.key, e.value::text FROM docs d CROSS JOIN LATERAL json_each(d.doc) e WHERE d.id IN (1, 5)",
      "SELECT count(*) FROM docs d, json_array_elements(d.doc) e WHERE d.id = 2",
      "SELECT * FROM json_array_elements('{\"a\": 1}')",
      "SELECT * FROM json_each('[1]')",
      "SELECT * FROM json_array_elements(NULL::json)",
   });
   // A literal that is no JSON is refused at analysis as a call that does not fit; a text column is no json argument.
   servers->expectRefusals({{"SELECT * FROM json_array_elements('[1,')", "42601"}, {"SELECT * FROM docs d, json_each(d.raw) e", "42601"}});
}

TEST_F(JsonQueries, JsonValuesHaveNoOrder) {
   ASSERT_EQ(servers->failure(), "");
   servers->expectRefusals({{"SELECT id FROM docs ORDER BY doc", "42883"},
                            {"SELECT id, row_number() OVER (ORDER BY doc) FROM docs", "42883"},
                            {"SELECT id FROM docs ORDER BY id, doc -> 'a' DESC", "42883"},
                            // Refused also where no row would be sorted.
                            {"SELECT id FROM docs ORDER BY doc LIMIT 0", "42883"},
                            {"SELECT id FROM docs ORDER BY ARRAY[doc] LIMIT 0", "42883"},
                            {"SELECT id, row_number() OVER (ORDER BY doc) FROM docs LIMIT 0", "42883"},
                            {"SELECT array_agg(doc ORDER BY doc) FROM docs", "42883"},
                            {"SELECT max(doc) FROM docs", "42883"},
                            {"SELECT min(doc -> 'a') FROM docs WHERE false", "42883"},
                            {"SELECT id, greatest(doc, doc -> 'a') FROM docs", "42883"},
                            {"SELECT least('1'::json, NULL)", "42883"},
                            {"SELECT greatest(ARRAY['1'::json], ARRAY['2'::json])", "42883"}});
}

// json values have no equality, and arrays of them none either: neither compares, nor is found in an array.
TEST_F(JsonQueries, ArraysOfJsonHaveNoEquality) {
   ASSERT_EQ(servers->failure(), "");
   servers->expectRefusals({{"SELECT id FROM docs WHERE doc = doc", "42601"},
                            {"SELECT ARRAY['1'::json] = ARRAY['1'::json]", "42601"},
                            {"SELECT id FROM docs WHERE ARRAY[doc] <> ARRAY[doc -> 'a']", "42601"},
                            {"SELECT id, ARRAY[doc] < ARRAY[doc] FROM docs", "42601"},
                            {"SELECT id FROM docs WHERE ARRAY[doc] IS DISTINCT FROM ARRAY[doc]", "42601"},
                            {"SELECT '1'::json = ANY(ARRAY['1'::json])", "42601"},
                            {"SELECT id FROM docs WHERE doc <> ALL('{1,2}'::json[])", "42601"},
                            {"SELECT id, CASE doc WHEN '1'::json THEN 1 END FROM docs", "42601"},
                            {"SELECT CASE ARRAY['1'::json] WHEN ARRAY['1'::json] THEN 1 END", "42601"}});
}

// Without an equality, json values cannot be told apart: DISTINCT, grouping and the set operations that compare rows
// are refused as PostgreSQL refuses them, also for arrays of json, in a recursive query and where no row comes; what
// keeps every row, and the text of the values, are answered.
TEST_F(JsonQueries, JsonValuesCannotBeToldApart) {
   ASSERT_EQ(servers->failure(), "");
   servers->expectRefusals({{"SELECT DISTINCT doc FROM docs", "42883"},
                            {"SELECT DISTINCT id, doc -> 'a' FROM docs", "42883"},
                            {"SELECT DISTINCT ON (doc) id FROM docs", "42883"},
                            {"SELECT DISTINCT ARRAY[doc] FROM docs", "42883"},
                            {"SELECT count(DISTINCT doc) FROM docs", "42883"},
                            {"SELECT doc, count(*) FROM docs GROUP BY doc", "42883"},
                            {"SELECT count(*) FROM docs GROUP BY doc -> 'a'", "42883"},
                            {"SELECT doc FROM docs UNION SELECT doc FROM docs", "42883"},
                            {"SELECT doc FROM docs INTERSECT SELECT doc FROM docs", "42883"},
                            {"SELECT doc FROM docs EXCEPT SELECT doc FROM docs", "42883"},
                            {"SELECT doc FROM docs INTERSECT ALL SELECT doc FROM docs", "42883"},
                            {"SELECT array_agg(DISTINCT doc) FROM docs", "42883"},
                            {"SELECT count(*) FROM docs GROUP BY '1'::json", "42883"},
                            {"SELECT DISTINCT doc FROM docs WHERE false", "42883"},
                            {"SELECT count(*) FROM (SELECT DISTINCT doc FROM docs) AS d", "42883"},
                            {"WITH RECURSIVE r (d, n) AS (SELECT '1'::json, 1 UNION SELECT d, n + 1 FROM r WHERE n < 3) SELECT n FROM r", "42883"}});
   servers->expectSameAnswers({"SELECT doc FROM docs UNION ALL SELECT doc FROM docs",
                               "SELECT DISTINCT doc::text FROM docs ORDER BY 1",
                               "SELECT doc::text, count(*) FROM docs GROUP BY doc::text ORDER BY 1",
                               "WITH RECURSIVE r (d, n) AS (SELECT '1'::json, 1 UNION ALL SELECT d, n + 1 FROM r WHERE n < 3) "
                               "SELECT n, d::text FROM r ORDER BY n"});
}

// Documents in the forms the input grammar allows at its edges: key and string escapes, a surrogate pair in a key
// and in a value, numbers with exponents or beyond every machine type, a duplicate key (the last one is found),
// containers 1001 deep, white space around a scalar, empty containers.
const std::vector<std::string> edgeFormSchema = {
   "CREATE TABLE edges (id integer, doc json)",
   "INSERT INTO edges VALUES "
   "(1, '{\"a\\u0062\": \"\\ud83d\\ude00x\", \"n\": [1e5, -0.5E-3, 0, 1E+400, 123456789012345678901234567890], \"d\": 1, \"d\": \"dup\"}'), "
   "(2, '[\" \\u00e9\\t\", \"\\u0041\\u0001b\", {\"k\": {\"k\": [[], {}]}}, null, true, false]'), "
   "(3, '  \"a string beyond the inline form \\u00e9\"  '), (4, '-0'), "
   "(5, (repeat('[', 1000) || '{\"deep\": 1}' || repeat(']', 1000))::json), "
   "(6, '{\"x\\\"y\": {\"\\\\\": \"\\/\"}, \"\": 2, \"\\ud83d\\ude00\": [1, [2, [3]]]}'), (7, NULL), (8, '{}'), (9, '[]')",
};

template <class Code>
class JsonEdgeFormQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(edgeFormSchema, Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(JsonEdgeFormQueries, CodeKinds);

TYPED_TEST(JsonEdgeFormQueries, MembersElementsAndRowsOfEdgeFormsAnswerAsInPostgres) {
   this->servers->expectSameAnswers({
      "SELECT id, doc::text, length(doc::text) FROM edges ORDER BY id",
      "SELECT id, doc ->> 'ab', doc -> 'ab', doc ->> 'd', doc -> 'd' FROM edges ORDER BY id",
      "SELECT id, doc -> 'n' ->> 0, doc -> 'n' -> 3, doc -> 'n' ->> -1, doc -> 'n' -> 1 FROM edges ORDER BY id",
      "SELECT id, doc ->> 0, doc ->> 1, doc -> 2 -> 'k' -> 'k' -> 1, doc ->> 3, doc ->> 4, doc ->> 5 FROM edges ORDER BY id",
      "SELECT id, doc ->> 'x\"y', doc -> 'x\"y' ->> '\\', doc ->> '', doc -> '\xf0\x9f\x98\x80' -> 1 -> 1 ->> 0 FROM edges ORDER BY id",
      "SELECT id, doc -> 0 -> 0 -> 0 ->> 0 FROM edges ORDER BY id",
      "SELECT id, (doc -> 'n')::text || '!', doc ->> 'ab' IS NULL FROM edges ORDER BY id",
      "SELECT id FROM edges WHERE doc ->> 'd' = 'dup' OR doc ->> 0 = ' \xc3\xa9\t' ORDER BY id",
      "SELECT id, e.key, e.value::text FROM edges, json_each(edges.doc) e WHERE id IN (1, 6, 8) ORDER BY 1, 2, 3",
      "SELECT id, e.value::text FROM edges, json_array_elements(edges.doc) e WHERE id IN (2, 9) ORDER BY 1, 2",
      "SELECT id, e.value ->> 0, (e.value -> 'k')::text FROM edges, json_array_elements(edges.doc) e WHERE id = 2 ORDER BY 2, 3",
      // Names and indexes read from a column.
      "SELECT e.id, k.name, e.doc -> k.name, e.doc ->> k.name FROM edges e, (VALUES ('ab'), ('d'), (''), ('x\"y'), (NULL)) k(name) "
      "WHERE e.id IN (1, 6, 8) ORDER BY 1, 2",
      "SELECT e.id, k.i, e.doc -> k.i, e.doc ->> k.i FROM edges e, (VALUES (0), (1), (-1), (-6), (5), (NULL)) k(i) WHERE e.id IN (2, 5, 9) ORDER BY 1, 2",
      // A document of the wrong kind among the rows fails the statement.
      "SELECT count(*) FROM edges e, json_each(e.doc) m WHERE e.id IN (1, 2)",
      "SELECT count(*) FROM edges e, json_array_elements(e.doc) a WHERE e.id IN (3, 4)",
   });
}

}
}
