// The servers of the differential query fixture and the comparison of each query's answers.
#include "DifferentialQueries.hpp"

#include "ResultComparison.hpp"

#include "infra/util/RuntimeException.hpp"

namespace server::test {

using namespace norda::tpch;
using namespace std::chrono_literals;

// Runs the same SQL over one connection to PostgreSQL and one to nordad and turns differences into
// test failures. startServers must come first: it fills this static holder, which the tests share,
// so rows changed by one test are there for the next. A failed start is kept as text in the
// holder, and runOnBoth and expectSameAnswers assert on that text before they use a connection,
// which may then be null.
std::unique_ptr<DifferentialQueries::Servers> DifferentialQueries::servers;

// Stops at the first step that fails and leaves the later members null, so failure has to be read
// before any of them is used.
DifferentialQueries::Servers::Servers(const std::vector<std::string>& schema) {
   postgres = std::make_unique<PostgresCluster>();
   if (!postgres->ready()) {
      failure = "PostgreSQL did not start: " + postgres->failure();
      return;
   }
   nordad = std::make_unique<ServedNordad>();
   if (!nordad->ready()) {
      failure = "nordad did not start: " + nordad->failure();
      return;
   }
   try {
      reference = std::make_unique<SqlConnection>(postgres->connectionInfo());
      tested = std::make_unique<SqlConnection>(nordad->connectionInfo());
   } catch (const norda::RuntimeException& error) {
      failure = error.getDebugStringRepresentation();
      return;
   }
   // A statement goes to PostgreSQL first and reaches nordad only if it succeeded there, so the
   // text names the first server that refused it.
   for (const std::string& statement : schema) {
      for (SqlConnection* connection : {reference.get(), tested.get()}) {
         Outcome made = connection->run(statement, 60s);
         if (!made.ok()) {
            failure = (connection == reference.get() ? "PostgreSQL: " : "nordad: ") + statement + ": " + made.error->describe();
            return;
         }
      }
   }
}

void DifferentialQueries::startServers(const std::vector<std::string>& schema) { servers = std::make_unique<Servers>(schema); }

// Members go in reverse order of declaration: both connections close before the servers they lead
// to are stopped.
void DifferentialQueries::stopServers() { servers.reset(); }

void DifferentialQueries::runOnBoth(const std::vector<std::string>& statements) {
   ASSERT_NE(servers, nullptr);
   ASSERT_TRUE(servers->failure.empty()) << servers->failure;
   for (const std::string& statement : statements) {
      Outcome expected = servers->reference->run(statement, 60s);
      // The assertion ends only this function, not the calling test; nordad then never gets the
      // statement PostgreSQL refused.
      ASSERT_TRUE(expected.ok()) << "PostgreSQL: " << statement << ": " << describe(expected);
      Outcome answer = servers->tested->run(statement, 60s);
      ASSERT_TRUE(answer.ok()) << "nordad: " << statement << ": " << describe(answer);
   }
}

std::string DifferentialQueries::describe(const Outcome& outcome) {
   if (outcome.error) return "error " + outcome.error->describe();
   std::string text = std::to_string(outcome.result->rows.size()) + " rows";
   for (const QueryResult::Row& row : outcome.result->rows) {
      text += "\n    (";
      for (size_t c = 0; c < row.size(); ++c) text += (c ? ", " : "") + row[c].value_or("NULL");
      text += ')';
   }
   return text;
}

void DifferentialQueries::expectSameAnswers(const std::vector<std::string>& queries) {
   ASSERT_NE(servers, nullptr);
   ASSERT_TRUE(servers->failure.empty()) << servers->failure;
   for (const std::string& query : queries) {
      Outcome expected = servers->reference->run(query, 60s);
      Outcome answer = servers->tested->run(query, 60s);
      // Errors match by SQL state alone, as messages may differ; an error on one side against rows
      // on the other fails. The continue keeps the code below from reading a result that an error
      // left unset.
      if (expected.error || answer.error) {
         EXPECT_TRUE(expected.error && answer.error && expected.error->state == answer.error->state)
            << query << "\n  PostgreSQL: " << describe(expected) << "\n  nordad:     " << describe(answer);
         continue;
      }
      std::string error;
      // The rules are drawn from the query's text and PostgreSQL's column names; a query they
      // cannot be drawn from ends the whole list.
      ComparisonRules rules = rulesOf(query, expected.result->columnNames, error);
      ASSERT_TRUE(error.empty()) << query << ": " << error;
      Comparison comparison = compareResults(*answer.result, *expected.result, rules);
      EXPECT_TRUE(comparison.equal()) << query << "\n  " << comparison.difference << "\n  PostgreSQL: " << describe(expected)
                                      << "\n  nordad:     " << describe(answer);
   }
}

}
