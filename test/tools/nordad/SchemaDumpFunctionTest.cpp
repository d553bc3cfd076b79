// norda_schema_json over psql: the catalog of the attached database as one JSON document, behind the
// introspection gate and for superusers only, password verifiers masked, with the refusals of a bad alias or argument.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

TEST(SchemaDumpFunction, ADefaultServerKeepsTheFunctionBehindItsGate) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"SELECT norda_schema_json(current_database())"}), "ERROR 0A000");
}

TEST(SchemaDumpFunction, TheCatalogIsOneJsonDocumentForASuperuser) {
   ServedNordad nordad({"--allow-experimental", "--experimental-norda-introspection-functions=true",
      "--experimental-authorization-support=true"});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   const std::string connection = nordad.connectionInfo();
   ASSERT_EQ(answerOf(connection, {"CREATE TABLE dumped (a integer, b text)", "CREATE ROLE u", "CREATE ROLE p LOGIN PASSWORD 'hunter2'"}), "");
   const std::string document = "norda_schema_json(current_database())";
   struct Case {
      std::string statement;
      const char* answer;
   };
   const std::vector<Case> cases = {
      {"SELECT pg_typeof(" + document + "), " + document + "::text LIKE '{%}'", "json|t\n"},
      {"SELECT " + document + "::text LIKE '%\"name\": \"dumped\"%', " + document + "::text LIKE '%\"name\": \"u\"%'", "t|t\n"},
      // The document becomes a constant of the plan: every role's password verifier is masked in it.
      {"SELECT " + document + "::text ~ '\"password\": \"[^*\"]', " + document + "::text LIKE '%\"name\": \"p\"%\"password\": \"****\"%'",
       "f|t\n"},
      {"SELECT norda_schema_json('nosuch')", "ERROR 3D000"},
      {"SELECT norda_schema_json(b) FROM dumped", "ERROR 42601"},
      {"SELECT norda_schema_json(1)", "ERROR 42601"},
      {"SELECT norda_schema_json()", "ERROR 42601"},
   };
   for (const Case& c : cases) EXPECT_EQ(answerOf(connection, {c.statement}), c.answer) << c.statement;
   // Refused to another role before its argument is looked at.
   EXPECT_EQ(answerOf(connection, {"SET ROLE u", "SELECT norda_schema_json(1)"}), "ERROR 42501");
   EXPECT_EQ(answerOf(connection, {"SET ROLE u", "SELECT " + document}), "ERROR 42501");
}

}
}
