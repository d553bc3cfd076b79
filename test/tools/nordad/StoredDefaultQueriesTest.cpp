// Column defaults stored as text answer as PostgreSQL 15 answers them whatever the search path of the session that
// uses them: a name the default leaves unqualified is pg_catalog's, also when the session's search path puts a
// namespace with a function of the same name before pg_catalog; a function of another namespace named in the
// default is the one resolved where the table was made.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct StoredDefaultQueries : SharedDifferentialServers<StoredDefaultQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-udf-creation=true",
                                                                   "--experimental-persisted-udf-creation=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE SCHEMA shadow",
      "CREATE FUNCTION shadow.upper(x text) RETURNS text IMMUTABLE AS $$ SELECT 'shadowed' $$ LANGUAGE sql",
      "CREATE FUNCTION shadow.mark(x text) RETURNS text IMMUTABLE AS $$ SELECT x || '!' $$ LANGUAGE sql",
      "CREATE FUNCTION mark(x text) RETURNS text IMMUTABLE AS $$ SELECT x || '?' $$ LANGUAGE sql",
      "CREATE TABLE d (k integer, u text DEFAULT upper('x'), m text DEFAULT mark('y'))",
   };
};

TEST_F(StoredDefaultQueries, DefaultsMeanWhatTheyMeantWhereTheTableWasMade) {
   for (const char* path : {"public", "shadow, pg_catalog, public", "shadow, public"}) {
      const std::vector<std::string> session = {std::string("SET search_path = ") + path, "INSERT INTO d (k) VALUES (1)",
                                                "SELECT k, u, m FROM public.d", "DELETE FROM public.d"};
      EXPECT_EQ(answerOf(nordad->connectionInfo(), session), answerOf(postgres->connectionInfo(), session)) << path;
      EXPECT_EQ(answerOf(nordad->connectionInfo(), session), "1|X|y?\n") << path;
   }
}

}
}
