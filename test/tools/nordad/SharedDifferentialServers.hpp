// A fixture for suites whose statements must answer on nordad as on PostgreSQL 15 through psql: one private
// PostgreSQL cluster and one nordad server per suite, both given the suite's schema (Suite::schema, a list of
// statements) once, and each statement then run in a session of its own on both. A suite that declares
// Suite::serverArguments starts nordad with them; one that declares Suite::postgresPreparation runs those
// statements on PostgreSQL alone, before the schema, and Suite::nordadPreparation those on nordad alone (the same
// tables in nordad's words). Suite::configureArguments shape nordad's new database (its partition count).
#pragma once

#include "test/tools/nordad/PostgresCluster.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {

template <class Suite>
class SharedDifferentialServers : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      postgres = new PostgresCluster();
      if constexpr (requires { Suite::configureArguments; })
         nordad = new ServedNordad(nordadArguments(), ServedNordad::ConfiguredWith{Suite::configureArguments});
      else
         nordad = new ServedNordad(nordadArguments());
      if (postgres->ready() && nordad->ready()) {
         // What PostgreSQL needs first to answer as nordad does, such as nordad's names for its objects.
         if constexpr (requires { Suite::postgresPreparation; }) postgresSchema = answerOf(postgres->connectionInfo(), Suite::postgresPreparation);
         postgresSchema += answerOf(postgres->connectionInfo(), Suite::schema);
         if constexpr (requires { Suite::nordadPreparation; }) nordadSchema = answerOf(nordad->connectionInfo(), Suite::nordadPreparation);
         nordadSchema += answerOf(nordad->connectionInfo(), Suite::schema);
      }
   }
   static std::vector<std::string> nordadArguments() {
      if constexpr (requires { Suite::serverArguments; })
         return Suite::serverArguments;
      else
         return {};
   }
   static void TearDownTestSuite() {
      delete nordad;
      delete postgres;
      nordad = nullptr;
      postgres = nullptr;
   }
   void SetUp() override {
      ASSERT_TRUE(postgres->ready()) << postgres->failure();
      ASSERT_TRUE(nordad->ready()) << nordad->failure();
      ASSERT_EQ(postgresSchema, "");
      ASSERT_EQ(nordadSchema, "");
   }
   // Each statement in a session of its own, answered by both servers alike.
   void expectSameAnswers(const std::vector<std::string>& statements) const {
      for (const std::string& statement : statements)
         EXPECT_EQ(answerOf(nordad->connectionInfo(), {statement}), answerOf(postgres->connectionInfo(), {statement})) << statement;
   }
   // Where nordad answers otherwise than PostgreSQL on purpose: the answer it gives.
   void expectAnswers(const std::vector<std::pair<std::string, std::string>>& cases) const {
      for (const auto& [statement, answer] : cases) EXPECT_EQ(answerOf(nordad->connectionInfo(), {statement}), answer) << statement;
   }

   inline static PostgresCluster* postgres = nullptr;
   inline static ServedNordad* nordad = nullptr;
   inline static std::string postgresSchema;
   inline static std::string nordadSchema;
};

}
