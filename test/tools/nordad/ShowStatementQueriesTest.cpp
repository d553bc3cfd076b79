// SHOW through psql on nordad against PostgreSQL 15: the keyword forms (TIME ZONE, TRANSACTION ISOLATION
// LEVEL) and the parameters they stand for, with the column names psql prints above the value (the
// mixed-case names such as DateStyle in PostgreSQL's spelling however they are written), and the values
// after changes of the session's settings.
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
      // Transactions run as REPEATABLE READ on nordad, which it shows whatever level is asked for.
      {"SET default_transaction_isolation = 'repeatable read'", "SHOW TRANSACTION ISOLATION LEVEL"},
      {"SET default_transaction_isolation = 'repeatable read'", "SHOW transaction_isolation"},
      {"SET TIME ZONE 'UTC'", "SHOW TIME ZONE"},
      {"SET TIME ZONE 'Europe/Berlin'", "SHOW \"TimeZone\""},
      {"SET TIME ZONE 'UTC'", "SHOW timezone"},
      {"SET TIME ZONE 'UTC'", "SHOW TIMEZONE"},
      {"SHOW datestyle"},
      {"SHOW DateStyle"},
      {"SET IntervalStyle = 'sql_standard'", "SHOW intervalstyle"},
      {"SHOW search_path"},
      {"SHOW standard_conforming_strings"},
   };
   for (const std::vector<std::string>& statements : cases) {
      std::string expected = answerWithHeader(postgres->connectionInfo(), statements);
      EXPECT_FALSE(expected.starts_with("ERROR")) << statements.back() << ": " << expected;
      EXPECT_EQ(answerWithHeader(nordad->connectionInfo(), statements), expected) << statements.back();
   }
}

// Each SHOW reads the values the session holds when it runs, also after a SET in the same session.
TEST_F(ShowStatementQueries, ValuesFollowTheSettingsOfTheSession) {
   const std::vector<std::vector<std::string>> cases = {
      {"SHOW DateStyle", "SET DateStyle = 'ISO, DMY'", "SHOW DateStyle", "RESET DateStyle", "SHOW DateStyle"},
      {"SET extra_float_digits = 2", "SHOW extra_float_digits", "SET extra_float_digits TO 3", "SHOW extra_float_digits"},
      {"SET search_path = a, \"B\"", "SHOW search_path", "SET search_path = public", "SHOW search_path"},
      {"SET TIME ZONE 'UTC'", "SHOW TIME ZONE", "SET TIME ZONE 'Asia/Tokyo'", "SHOW TimeZone"},
      {"SET statement_timeout = '5s'", "SHOW statement_timeout", "SET client_min_messages = warning", "SHOW client_min_messages"},
      {"SET bytea_output = escape", "SHOW bytea_output", "SET bytea_output = hex", "SHOW bytea_output"},
      {"SET IntervalStyle = 'sql_standard'", "SHOW IntervalStyle"},
   };
   for (const std::vector<std::string>& statements : cases)
      EXPECT_EQ(answerOf(nordad->connectionInfo(), statements), answerOf(postgres->connectionInfo(), statements)) << statements.back();
}

}
}
