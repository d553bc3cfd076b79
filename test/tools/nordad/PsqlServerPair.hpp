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

   // The nordad server, for suites that also read its log.
   const ServedNordad& nordadServer() const { return nordad; }

   private:
   PostgresCluster postgres;
   ServedNordad nordad;
   std::string postgresSchema;
   std::string nordadSchema;
};

}
