// A function replaced before the server was killed: replaying the replacement from the redo log leaves it callable,
// by a direct call, through a function calling it and over a table's rows, without a clean restart first.
#include "PsqlAnswer.hpp"
#include "ServedNordad.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> functionSettings = {"--allow-experimental", "--experimental-udf-creation=true",
   "--experimental-persisted-udf-creation=true"};

// Created in one life of the server and saved by a clean stop, replaced in the next and killed: the replay of the
// replacement over the saved catalog answers every caller, as does a replacement replayed with its creation.
TEST(ReplacedFunctionRecovery, CallersOfAReplacedFunctionAnswerAfterAKill) {
   ScratchDirectory directory;
   const std::vector<std::string> calls = {"SELECT kept(2), caller(2)", "SELECT sum(kept(x)) FROM t"};
   {
      ServedNordad first(directory.path, functionSettings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(),
                   {"CREATE TABLE t (x integer)", "INSERT INTO t VALUES (1), (2), (3)",
                      "CREATE FUNCTION kept(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x * 3 $$ LANGUAGE sql",
                      "CREATE FUNCTION caller(x integer) RETURNS integer IMMUTABLE AS $$ SELECT kept(x) + 1 $$ LANGUAGE sql"}),
         "");
      EXPECT_EQ(answerOf(first.connectionInfo(), calls), "6|7\n18\n");
      ASSERT_TRUE(first.stop(SIGTERM, std::chrono::seconds(60)).has_value()) << first.output();
   }
   {
      ServedNordad second(directory.path, functionSettings);
      ASSERT_TRUE(second.ready()) << second.failure();
      EXPECT_EQ(answerOf(second.connectionInfo(),
                   {"CREATE OR REPLACE FUNCTION kept(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x * 4 $$ LANGUAGE sql"}),
         "");
      EXPECT_EQ(answerOf(second.connectionInfo(), calls), "8|9\n24\n");
      second.kill();
   }
   {
      ServedNordad third(directory.path, functionSettings);
      ASSERT_TRUE(third.ready()) << third.failure();
      EXPECT_EQ(answerOf(third.connectionInfo(), calls), "8|9\n24\n") << third.output();
      // Created and replaced in one life, then killed: both come back from the log.
      EXPECT_EQ(answerOf(third.connectionInfo(),
                   {"CREATE FUNCTION fresh(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x $$ LANGUAGE sql",
                      "CREATE OR REPLACE FUNCTION fresh(x integer) RETURNS integer IMMUTABLE AS $$ SELECT kept(x) * 10 $$ LANGUAGE sql",
                      "CREATE OR REPLACE FUNCTION kept(x integer) RETURNS integer IMMUTABLE AS $$ SELECT x * 5 $$ LANGUAGE sql"}),
         "");
      third.kill();
   }
   ServedNordad fourth(directory.path, functionSettings);
   ASSERT_TRUE(fourth.ready()) << fourth.failure();
   EXPECT_EQ(answerOf(fourth.connectionInfo(), {"SELECT kept(2), caller(2), fresh(2)", "SELECT sum(kept(x)) FROM t"}), "10|11|100\n30\n")
      << fourth.output();
}

}
}
