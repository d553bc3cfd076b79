// Statements as applications send them through psycopg2, against the served nordad and PostgreSQL 15: the same
// client program runs against both and must print the same observations (the fields of binary COPY output,
// rows read back, update counts and the SQL states of errors).
#include "PostgresCluster.hpp"
#include "ProgramRunner.hpp"
#include "ServedNordad.hpp"

#include <gtest/gtest.h>

#include <string>

namespace server::test {
namespace {

// Starting a Python interpreter takes long on a loaded machine.
constexpr auto clientPatience = std::chrono::seconds(180);

class StatementFlows : public testing::Test {
   protected:
   void SetUp() override {
      ASSERT_TRUE(postgres.ready()) << postgres.failure();
      ASSERT_TRUE(nordad.ready()) << nordad.failure();
   }

   ProgramResult psycopg2(const std::string& dsn, const std::string& program) {
      return runClient(DEBIAN_PYTHON, {std::string(CLIENT_SCRIPTS "/") + program, dsn},
         {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "PYTHONDONTWRITEBYTECODE=1"}, clientPatience);
   }

   // The program's output from both servers, which must agree.
   void expectSameObservations(const std::string& program) {
      ProgramResult expected = psycopg2(postgres.connectionInfo(), program);
      ASSERT_EQ(expected.exitCode, 0) << expected.err << expected.out;
      ProgramResult answered = psycopg2(nordad.connectionInfo(), program);
      ASSERT_EQ(answered.exitCode, 0) << answered.err << answered.out << nordad.output();
      EXPECT_EQ(answered.out, expected.out);
   }

   PostgresCluster postgres;
   ServedNordad nordad;
};

TEST_F(StatementFlows, Psycopg2StatementsSeeWhatPostgresqlAnswers) { expectSameObservations("psycopg2_statement_flows.py"); }

}
}
