// A PostgreSQL 15 cluster and a nordad server, started with its arguments, holding the same schema, for
// suites whose statements must answer through psql on nordad as they do on PostgreSQL: the same rows,
// or an error of the same SQL state (see PsqlAnswer.hpp).
#pragma once

#include "test/tools/nordad/PostgresCluster.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {

class PsqlServerPair {
   public:
   // After the common schema each server takes its own spelling of what the two name differently (index kinds).
   PsqlServerPair(const std::vector<std::string>& nordadArguments, const std::vector<std::string>& schema,
                  const std::vector<std::string>& nordadOnly = {}, const std::vector<std::string>& postgresOnly = {})
      : nordad(nordadArguments) {
      if (!postgres.ready() || !nordad.ready()) return;
      postgresSchema = answerOf(postgres.connectionInfo(), schema);
      nordadSchema = answerOf(nordad.connectionInfo(), schema);
      if (postgresSchema.empty() && !postgresOnly.empty()) postgresSchema = answerOf(postgres.connectionInfo(), postgresOnly);
      if (nordadSchema.empty() && !nordadOnly.empty()) nordadSchema = answerOf(nordad.connectionInfo(), nordadOnly);
   }

   // Empty when both servers run and took the schema without an answer.
   std::string failure() const {
      if (!postgres.ready()) return postgres.failure();
      if (!nordad.ready()) return nordad.failure();
      if (!postgresSchema.empty()) return "PostgreSQL answered the schema: " + postgresSchema;
      if (!nordadSchema.empty()) return "nordad answered the schema: " + nordadSchema;
      return {};
   }
   // Each entry in a session of its own (its statements together), answered by both servers alike.
   void expectSameAnswers(const std::vector<std::vector<std::string>>& sessions) const {
      for (const std::vector<std::string>& statements : sessions)
         EXPECT_EQ(answerOf(nordad.connectionInfo(), statements), answerOf(postgres.connectionInfo(), statements))
            << statements.back();
   }

   // A psql script (which can carry the data of COPY FROM STDIN) answered by both servers alike.
   void expectSameScriptAnswer(const std::string& script) const {
      EXPECT_EQ(answerOfScript(nordad.connectionInfo(), script), answerOfScript(postgres.connectionInfo(), script));
   }

   // The nordad server, for suites that also read its log.
   const ServedNordad& nordadServer() const { return nordad; }
   // The PostgreSQL cluster, for suites that run other clients against it.
   const PostgresCluster& postgresServer() const { return postgres; }

   private:
   PostgresCluster postgres;
   ServedNordad nordad;
   std::string postgresSchema;
   std::string nordadSchema;
};

// The fixture of a suite whose tests share one server pair, started with the suite's first test by
// Suite::makeServers() and stopped after its last.
template <class Suite>
class PsqlServerPairSuite : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = Suite::makeServers(); }
   static void TearDownTestSuite() {
      delete servers;
      servers = nullptr;
   }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   // nordad's plan of the query.
   static std::string explained(const std::string& query) { return answerOf(servers->nordadServer().connectionInfo(), {"EXPLAIN " + query}); }

   static inline PsqlServerPair* servers = nullptr;
};

}
