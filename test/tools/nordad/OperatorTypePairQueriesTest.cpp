// Every binary operator over every pair of column types and untyped literals, on the VM and as machine code,
// against PostgreSQL 15: the same operator resolves, with the same result type and value, or both servers refuse
// the pair. The cases are generated; the pairs that answer otherwise than PostgreSQL are reported together with
// their inputs. Left out on purpose, as nordad types them otherwise: a time of day as an interval (time * 2,
// time = interval, interval - time), the decimal places of numeric quotients and powers, a bigint shifted by an
// untyped literal (read as a bigint), and untyped literals on both sides of a power or on the left of a shift.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/GeneratedCodeKinds.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

struct Operand {
   const char* column;
   const char* type;
   const char* value;
};

// One row; the literals stand beside the columns as operands of their own.
const std::vector<Operand> columns = {
   {"i2", "smallint", "2"}, {"i4", "integer", "3"}, {"i8", "bigint", "5"}, {"n", "numeric(10,2)", "7.25"},
   {"f8", "double precision", "2.5"}, {"t", "text", "'12'"}, {"vc", "varchar(10)", "'34'"}, {"c", "char(5)", "'ab'"},
   {"b", "boolean", "true"}, {"d", "date", "'2020-01-31'"}, {"tm", "time", "'12:30:00'"}, {"ts", "timestamp", "'2020-01-31 10:00'"},
   {"tz", "timestamptz", "'2020-01-31 10:00+00'"}, {"iv", "interval", "'1 day 02:00'"},
};
const std::vector<std::string> literals = {"'1'", "'2020-01-01'"};
const std::vector<std::string> operators = {"+", "-", "*", "/", "%", "^", "||", "=", "<>", "<", "<=", ">", ">=", "&", "|", "#", "<<", ">>"};

std::vector<std::string> schema() {
   std::string create = "CREATE TABLE operands (", insert = "INSERT INTO operands VALUES (";
   for (size_t i = 0; i < columns.size(); ++i) {
      create += std::string(i ? ", " : "") + columns[i].column + " " + columns[i].type;
      insert += std::string(i ? ", " : "") + columns[i].value;
   }
   return {create + ")", insert + ")"};
}

bool isNumber(const std::string& operand) {
   return operand == "i2" || operand == "i4" || operand == "i8" || operand == "n" || operand == "f8" || operand == "'1'";
}

// The pairs nordad answers otherwise than PostgreSQL on purpose (see the file's head).
bool answeredOtherwise(const std::string& left, const std::string& op, const std::string& right) {
   const bool comparison = op == "=" || op == "<>" || op == "<" || op == "<=" || op == ">" || op == ">=";
   if ((op == "*" || op == "/") && left == "tm" && isNumber(right)) return true;
   if (op == "*" && right == "tm" && isNumber(left)) return true;
   if ((comparison && ((left == "tm" && right == "iv") || (left == "iv" && right == "tm"))) || (op == "-" && left == "iv" && right == "tm"))
      return true;
   if ((op == "/" || op == "^") && (left == "n" || right == "n") && left != "f8" && right != "f8") return true;
   if ((op == "<<" || op == ">>") && ((left == "i8" && right == "'1'") || (left == "'1'" && right == "i2"))) return true;
   return op == "^" && left == "'1'" && right == "'1'";
}

std::string describe(const norda::tpch::Outcome& outcome) {
   if (outcome.error) return "error " + outcome.error->state;
   std::string text = "type " + std::to_string(outcome.result->columnTypes.at(0));
   for (const auto& row : outcome.result->rows) text += " value " + row.at(0).value_or("NULL");
   return text;
}

template <class Code>
class OperatorTypePairQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(schema(), Code::arguments());
      // Intervals print as PostgreSQL prints them by default.
      if (servers->failure().empty()) servers->runOnBoth("SET IntervalStyle = postgres");
   }
   static void TearDownTestSuite() { servers.reset(); }

   static inline std::unique_ptr<DifferentialServers> servers;
};

using CodeKinds = testing::Types<VMCode, MachineCode>;
TYPED_TEST_SUITE(OperatorTypePairQueries, CodeKinds);

TYPED_TEST(OperatorTypePairQueries, ResolveToPostgresTypesAndValues) {
   ASSERT_TRUE(this->servers->failure().empty()) << this->servers->failure();
   std::vector<std::string> operands;
   for (const Operand& column : columns) operands.push_back(column.column);
   operands.insert(operands.end(), literals.begin(), literals.end());
   std::string differing;
   for (const std::string& op : operators)
      for (const std::string& left : operands)
         for (const std::string& right : operands) {
            if (answeredOtherwise(left, op, right)) continue;
            const std::string query = "SELECT " + left + " " + op + " " + right + " FROM operands";
            auto [expected, answer] = this->servers->answersOf(query);
            // nordad names a refused pair in its own words (42601), PostgreSQL mostly 42883.
            if (expected.error && answer.error) continue;
            if (describe(expected) != describe(answer)) differing += "\n" + query + "\n  PostgreSQL: " + describe(expected) + "\n  nordad:     " + describe(answer);
         }
   EXPECT_EQ(differing, "");
}

}
}
