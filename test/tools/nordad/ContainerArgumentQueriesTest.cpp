// Array functions, json access and quantified comparisons whose arguments differ in type from the array's answer as PostgreSQL 15
// answers them, over constants (folded) and table columns (generated code), on the VM and as machine code: a
// quoted literal or a bare NULL beside an array is an array of its type in array_cat (two literals are text[]),
// an element of it in array_append and array_prepend, a whole number an element of a double precision array, and
// a literal that is no such value raises its type's input error; a double tested against the elements of a
// numeric array under ANY and ALL; a json member or element named by a bare NULL; a string constant in an ARRAY
// constructor beside bounded strings, which keeps all its characters.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

// Array columns are stored only where experimental data types may persist.
const std::vector<std::string> vmArguments = {"--allow-experimental", "--experimental-data-type-persistence=true"};
const std::vector<std::string> machineCodeArguments = {"--allow-experimental", "--experimental-data-type-persistence=true",
   "--initial-compilation-mode=o"};

const std::vector<std::string> listsSchema = {
   "CREATE TABLE lists (k integer, ia integer[], ta text[], fa double precision[], ba bigint[], na numeric(6,2)[])",
   "INSERT INTO lists VALUES (1, '{1,2,3}', '{a,b,NULL}', '{1.5,NULL}', '{10}', '{1.5,2.25}'), (2, '{}', '{}', '{}', '{}', '{}'), "
   "(3, NULL, NULL, NULL, NULL, NULL), (4, '{NULL,5}', '{\"x y\",\"q\\\"z\",\"\"}', '{-0.25}', '{NULL}', '{NULL,-1}')",
   "CREATE TABLE docs (k integer, d json)",
   "INSERT INTO docs VALUES (1, '{\"a\": 1, \"b\": [1, \"x\"]}'), (2, '[1, \"two\"]'), (3, NULL)",
   "CREATE TABLE words (k integer, v varchar(2))",
   "INSERT INTO words VALUES (1, 'ab'), (2, NULL), (3, '')",
};

const std::vector<std::string> untypedConcatenations = {
   "SELECT k, array_cat(ia, '{9,NULL}'), array_cat('{0}', ia), array_cat(ta, '{z,\"a b\"}'), array_cat('{}', ta), array_cat(ia, NULL), "
   "array_cat(NULL, ta) FROM lists ORDER BY k",
   "SELECT array_cat('{1}'::int[], NULL), array_cat(NULL, '{a}'::text[]), array_cat('{a}'::text[], '{b,c}'), array_cat('{1}', '{2,3}'), "
   "array_cat(ARRAY[1], '{}'), pg_typeof(array_cat('{1}', '{2}'))",
   "SELECT k FROM lists WHERE array_cat(ia, '{5}') = '{NULL,5,5}' OR array_cat('{c}', ta) = '{c}' ORDER BY k",
   "SELECT array_cat(ARRAY[1], '{x}')",
   "SELECT k, array_cat(ia, '{1.5}') FROM lists ORDER BY k",
};

const std::vector<std::string> untypedElements = {
   "SELECT k, array_append(ia, '4'), array_prepend('0', ia), array_append(ta, 'q r'), array_prepend('', ta), array_append(fa, '2.5'), "
   "array_append(fa, k), array_prepend(k, fa), array_append(ba, k), array_prepend(k, ba) FROM lists ORDER BY k",
   "SELECT array_append(ARRAY[1.5::float8], 2), array_prepend(7::smallint, ARRAY[0.5::float8]), array_append(NULL::int[], '1'), "
   "array_prepend('1', NULL::int[]), array_append(ARRAY['a'], NULL)",
   "SELECT k FROM lists WHERE array_append(ta, 'c') = '{c}' OR array_prepend('5', ia) = '{5,NULL,5}' ORDER BY k",
   "SELECT array_append(ARRAY[1], 'x')",
   "SELECT k, array_prepend('y', ia) FROM lists ORDER BY k",
};

const std::vector<std::string> doublesAgainstNumerics = {
   "SELECT k, 2.25::float8 = ANY (na), 1.5::float8 <> ALL (na), 1::float8 < ANY (na), 0::float8 >= ALL (na), 2.25::float8 <= ANY (na), "
   "2::float8 > ANY (na) FROM lists ORDER BY k",
   "SELECT 2.25::float8 = ANY ('{2.25}'::numeric(5,2)[]), 1::float8 < ALL ('{1.5,2}'::numeric(5,2)[]), "
   "3::float8 > ANY ('{NULL,2.5}'::numeric(5,2)[]), NULL::float8 = ANY ('{1}'::numeric(5,2)[])",
   "SELECT k FROM lists WHERE (k * 0.75)::float8 = ANY (na) OR -1::float8 >= ALL (na) ORDER BY k",
};

const std::vector<std::string> nullKeys = {
   "SELECT '{\"a\":1}'::json -> NULL, '{\"a\":1}'::json ->> NULL, NULL::json -> NULL, '[1]'::json -> NULL",
   "SELECT k, d -> NULL, d ->> NULL, d -> 'b' -> NULL, d -> 'a', d -> 1 FROM docs ORDER BY k",
};

const std::vector<std::string> constantsBesideBoundedStrings = {
   "SELECT ARRAY['xyz', 'ab'::varchar(2)], ARRAY['ab'::varchar(2), 'xyz'], ARRAY['ab'::varchar(2), 'cd'::varchar(2)]",
   "SELECT k, ARRAY[v, 'xyz'], ARRAY['long text', v, NULL], array_length(ARRAY[v, 'xyz'], 1), ARRAY[v, v], ARRAY[v, 'a'] FROM words ORDER BY k",
};

struct ContainerArgumentQueries : SharedDifferentialServers<ContainerArgumentQueries> {
   static inline const std::vector<std::string> serverArguments = vmArguments;
   static inline const std::vector<std::string> schema = listsSchema;
};

struct MachineCodeContainerArgumentQueries : SharedDifferentialServers<MachineCodeContainerArgumentQueries> {
   static inline const std::vector<std::string> serverArguments = machineCodeArguments;
   static inline const std::vector<std::string> schema = listsSchema;
};

TEST_F(ContainerArgumentQueries, UntypedArgumentsOfArrayCatAreArrays) { expectSameAnswers(untypedConcatenations); }
TEST_F(ContainerArgumentQueries, UntypedArgumentsOfAppendAndPrependAreElements) { expectSameAnswers(untypedElements); }
TEST_F(ContainerArgumentQueries, DoublesAgainstNumericElements) { expectSameAnswers(doublesAgainstNumerics); }
TEST_F(ContainerArgumentQueries, JsonKeysOfNoTypeAreText) { expectSameAnswers(nullKeys); }
TEST_F(ContainerArgumentQueries, ConstantsBesideBoundedStringsKeepTheirCharacters) { expectSameAnswers(constantsBesideBoundedStrings); }

TEST_F(MachineCodeContainerArgumentQueries, UntypedArgumentsOfArrayCatAreArrays) { expectSameAnswers(untypedConcatenations); }
TEST_F(MachineCodeContainerArgumentQueries, UntypedArgumentsOfAppendAndPrependAreElements) { expectSameAnswers(untypedElements); }
TEST_F(MachineCodeContainerArgumentQueries, DoublesAgainstNumericElements) { expectSameAnswers(doublesAgainstNumerics); }
TEST_F(MachineCodeContainerArgumentQueries, JsonKeysOfNoTypeAreText) { expectSameAnswers(nullKeys); }
TEST_F(MachineCodeContainerArgumentQueries, ConstantsBesideBoundedStringsKeepTheirCharacters) {
   expectSameAnswers(constantsBesideBoundedStrings);
}

}
}
