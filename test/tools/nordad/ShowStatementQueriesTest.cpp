// SHOW through psql on nordad against PostgreSQL 15: the keyword forms (TIME ZONE, TRANSACTION ISOLATION
// LEVEL) and the parameters they stand for, with the column names psql prints above the value.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct ShowStatementQueries : SharedDifferentialServers<ShowStatementQueries> {
   static inline const std::vector<std::string> schema = {};
};

TEST_F(ShowStatementQueries, KeywordFormsAnswerAsPostgres) {
   const std::vector<std::vector<std::string>> cases = {
      {"SHOW TRANSACTION ISOLATION LEVEL"},
      {"SHOW transaction_isolation"},
      {"SET TIME ZONE 'UTC'", "SHOW TIME ZONE"},
      {"SET TIME ZONE 'Europe/Berlin'", "SHOW \"TimeZone\""},
   };
   for (const std::vector<std::string>& statements : cases) {
      std::string expected = answerWithHeader(postgres->connectionInfo(), statements);
      EXPECT_FALSE(expected.starts_with("ERROR")) << statements.back() << ": " << expected;
      EXPECT_EQ(answerWithHeader(nordad->connectionInfo(), statements), expected) << statements.back();
   }
}

}
}
