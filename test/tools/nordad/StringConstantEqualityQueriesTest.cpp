// Equality of string values with string constants on the VM and as machine code, against PostgreSQL 15: constants
// of every length up to and past the inline form (12 bytes) beside values that agree with them in all but the
// length, the first byte, the last byte or a byte in either word, with NULLs, multi-byte characters and
// character(n) padding; as =, <>, IS [NOT] DISTINCT FROM with the constant on either side, in IN and NOT IN lists
// and in CASE, also as the WHEN values of a simple CASE over varchar(n) and character(n).
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::string letters = "abcdefghijklmn";

// Every prefix of the letters, each also with its first and its last byte changed, multi-byte and empty strings,
// strings that agree with a prefix only in their first four bytes, NULL.
std::vector<std::string> schema() {
   std::string rows;
   int key = 0;
   auto add = [&](const std::string& value) {
      if (!rows.empty()) rows += ", ";
      rows += "(" + std::to_string(++key) + ", " + value + ")";
   };
   for (size_t length = 0; length <= letters.size(); ++length) {
      std::string prefix = letters.substr(0, length);
      add("'" + prefix + "'");
      if (length == 0) continue;
      add("'" + ("Z" + prefix.substr(1)) + "'");
      add("'" + (prefix.substr(0, length - 1) + "Z") + "'");
   }
   for (const char* value : {"NULL", "'é'", "'aé'", "'abcé'", "'abcdéfgh'", "'abcdXXXXXXXX'", "'abcd        '", "'ab  '"}) add(value);
   return {"CREATE TABLE t (k integer, s text, v varchar(20), c char(6))", "INSERT INTO t (k, s) VALUES " + rows,
           "UPDATE t SET v = s, c = substring(s from 1 for 6)"};
}

// The queries of each constant: every comparison form on the three column types, the constant on either side.
std::vector<std::string> comparisonsWith(const std::string& constant) {
   const std::string c = "'" + constant + "'";
   return {
      "SELECT k, s = " + c + ", " + c + " = s, s <> " + c + ", v = " + c + ", " + c + " <> v FROM t ORDER BY k",
      "SELECT k, s IS NOT DISTINCT FROM " + c + ", " + c + " IS DISTINCT FROM v, c = " + c + ", c <> " + c + " FROM t ORDER BY k",
      "SELECT k FROM t WHERE s = " + c + " OR k < 0 ORDER BY k",
      "SELECT k, CASE WHEN v = " + c + " THEN 'same' WHEN s = 'a' THEN 'a' ELSE 'other' END FROM t ORDER BY k",
   };
}

template <class Code>
class StringConstantEqualityQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema(), Code::arguments()); }
   static void TearDownTestSuite() { servers.reset(); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(StringConstantEqualityQueries, CodeKinds);

TYPED_TEST(StringConstantEqualityQueries, ConstantsOfEveryLengthMatchExactlyTheirOwnBytes) {
   ASSERT_EQ(this->servers->failure(), "");
   std::vector<std::string> queries;
   for (size_t length = 0; length <= letters.size(); ++length)
      for (const std::string& query : comparisonsWith(letters.substr(0, length))) queries.push_back(query);
   for (const char* constant : {"é", "aé", "abcé", "abcdéfgh", "abcdXXXXXXXX", "Zbcdefghijkl", "abcdefghijkZ", "ab  "})
      for (const std::string& query : comparisonsWith(constant)) queries.push_back(query);
   this->servers->expectSameAnswers(queries);
}

TYPED_TEST(StringConstantEqualityQueries, ListsOfConstantsMatchAnyOfThem) {
   ASSERT_EQ(this->servers->failure(), "");
   this->servers->expectSameAnswers({
      "SELECT k, s IN ('a', 'ab', 'abcd', 'abcde', 'abcdefghijkl', 'abcdefghijklm') FROM t ORDER BY k",
      "SELECT k, v NOT IN ('', 'Zb', 'abZ', 'aé', 'abcdefgh') FROM t ORDER BY k",
      "SELECT k, s IN ('abc', NULL), s NOT IN ('abc', NULL) FROM t ORDER BY k",
      "SELECT k, c IN ('ab', 'abcdef', 'é') FROM t ORDER BY k",
      "SELECT k FROM t WHERE substring(s from 1 for 2) IN ('ab', 'Zb', 'aé') OR k < 0 ORDER BY k",
      "SELECT substring(s from 1 for 2) AS p, count(*) FROM t WHERE substring(s from 1 for 2) IN ('ab', 'Zb', 'aé', '') "
      "GROUP BY p ORDER BY p",
      "SELECT k, s = ANY (ARRAY['abcdefg', 'abcdefgZ', 'abcdefghijklmn']) FROM t ORDER BY k",
   });
}

TYPED_TEST(StringConstantEqualityQueries, ASimpleCaseComparesItsWhenConstantsWhole) {
   ASSERT_EQ(this->servers->failure(), "");
   // A constant longer than a varchar(n) or character(n) operand matches no value of it, not the values of its prefix.
   this->servers->expectSameAnswers({
      "SELECT k, CASE s::varchar(2) WHEN 'abc' THEN 1 WHEN 'ab' THEN 2 ELSE 0 END, CASE v WHEN 'abcdefghijklmnZZZZZZZZ' THEN 1 ELSE 0 END "
      "FROM t ORDER BY k",
      "SELECT k, CASE c WHEN 'abcdefgh' THEN 1 WHEN 'abcdef' THEN 2 WHEN 'ab  ' THEN 3 ELSE 0 END, CASE s::char(1) WHEN 'ab' THEN 1 "
      "WHEN 'a' THEN 2 END FROM t ORDER BY k",
      "SELECT k FROM t WHERE CASE s::varchar(3) WHEN 'abcd' THEN s ELSE 'b' END = s OR k < 0 ORDER BY k",
   });
}

}
}
