// SELECTs of constants over psql on nordad against PostgreSQL 15: the statements the server answers on the
// network thread that read them (literals, operators, casts, CASE), those of the same shape whose values
// need generated code and so run on a worker, their errors, and the same statements inside a block.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct ConstantQueries : SharedDifferentialServers<ConstantQueries> {
   static inline const std::vector<std::string> schema = {"CREATE TABLE c (a integer)", "INSERT INTO c VALUES (7)"};
};

TEST_F(ConstantQueries, AnswerAsPostgres) {
   expectSameAnswers({
      "SELECT 1",
      "SELECT 1 AS one, 2 AS two",
      "SELECT 1 + 2 * 3, -4, 7 / 2, 7 % 3, 2.5 * 2",
      "SELECT 'a', '', NULL, true, NOT false",
      "SELECT 'a' || 'b', 1 < 2, 1 = 2, NULL IS NULL",
      "SELECT CASE WHEN 1 = 1 THEN 'x' ELSE 'y' END, CASE 2 WHEN 1 THEN 'one' END",
      "SELECT COALESCE(NULL, 3), NULLIF(1, 1), GREATEST(1, 5, 3)",
      "SELECT '12'::integer + 1, CAST('2020-01-01' AS date) + 1, 1::numeric(5, 2), 'abc'::varchar(2)",
      "SELECT 1.5::float8, 9223372036854775807, -2147483648",
      "SELECT -9223372036854775808, pg_typeof(-9223372036854775808), pg_typeof(-9223372036854775807 - 1)",
      "SELECT 1 WHERE false",
      "SELECT 1 WHERE 1 < 2",
   });
}

TEST_F(ConstantQueries, FailLikePostgres) {
   expectSameAnswers({
      "SELECT 1 / 0",
      "SELECT 'x'::integer",
      "SELECT 2147483647 + 1",
      "SELECT 'abc'::char(2)::integer",
      // A string literal compared with a number fails with the state of the number's input.
      "SELECT a FROM c WHERE a = 'x'",
      "SELECT a FROM c WHERE 'x' = a",
      "SELECT a FROM c WHERE a = '99999999999'",
      "SELECT a FROM c WHERE a IN ('7', 'y')",
      "SELECT 1 = 'x'",
   });
}

// An integer literal beyond bigint is numeric, as in PostgreSQL; numeric here holds 18 digits, so such a literal
// fails as the cast of its digits to numeric does (22003), never as a syntax error.
TEST_F(ConstantQueries, IntegerLiteralsBeyondBigintReadAsNumeric) {
   for (const char* digits : {"9223372036854775808", "-9223372036854775809", "99999999999999999999", "123456789012345678901234567890"}) {
      const std::string literal = answerOf(nordad->connectionInfo(), {std::string("SELECT ") + digits});
      EXPECT_EQ(literal, answerOf(nordad->connectionInfo(), {std::string("SELECT '") + digits + "'::numeric"})) << digits;
      EXPECT_EQ(literal.substr(0, 11), "ERROR 22003") << digits;
      EXPECT_EQ(answerOf(postgres->connectionInfo(), {std::string("SELECT pg_typeof(") + digits + ")"}), "numeric\n") << digits;
   }
}

// Statements that leave the constant shape still answer as before: a table, a function, a subquery, INTO.
TEST_F(ConstantQueries, NeighboursOfTheShapeAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT a FROM c",
      "SELECT (SELECT a FROM c)",
      "SELECT EXISTS (SELECT 1 FROM c)",
      "SELECT abs(-3), length('abc')",
      "SELECT 1 ORDER BY 1",
      "SELECT 1 LIMIT 0",
   });
}

TEST_F(ConstantQueries, InsideABlockAnswerAsPostgres) {
   for (const std::vector<std::string>& session : std::vector<std::vector<std::string>>{
           {"BEGIN", "SELECT 1", "SELECT a FROM c", "SELECT 2 + 3", "COMMIT"},
           {"BEGIN READ ONLY", "SELECT 'r'", "ROLLBACK", "SELECT 'after'"},
           {"BEGIN", "SELECT 1 / 0", "SELECT 1"},
        })
      EXPECT_EQ(answerOf(nordad->connectionInfo(), session), answerOf(postgres->connectionInfo(), session)) << session.at(1);
}

}
}
