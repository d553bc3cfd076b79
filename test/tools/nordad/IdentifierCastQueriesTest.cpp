// Casts of object identifiers of every kind into integer, bigint and text, and their comparisons with integers, in the
// code of a query over a table's values, on nordad against PostgreSQL 15: generated code converts what constant
// folding converts.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct IdentifierCastQueries : SharedDifferentialServers<IdentifierCastQueries> {
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE ids (k integer, o oid)",
      "INSERT INTO ids VALUES (1, 0), (2, 1), (3, 2147483648), (4, 4294967295), (5, NULL)",
   };
};

TEST_F(IdentifierCastQueries, EveryIdentifierTypeConvertsInGeneratedCode) {
   std::vector<std::string> statements;
   for (const char* type : {"regproc", "regprocedure", "regoper", "regoperator", "regclass", "regtype", "regconfig", "regdictionary"}) {
      const std::string value = "o::" + std::string(type);
      statements.push_back("SELECT k, " + value + "::integer, " + value + "::bigint, " + value + " = 1, " + value + " < -1, 2 >= " + value +
                           " FROM ids ORDER BY k");
   }
   // The text of an identifier that names nothing is its number.
   for (const char* type : {"regoper", "regoperator", "regconfig", "regdictionary"})
      statements.push_back("SELECT k, o::" + std::string(type) + "::text FROM ids WHERE k IN (2, 3, 5) ORDER BY k");
   expectSameAnswers(statements);
}

}
}
