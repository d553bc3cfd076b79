// The servers of the differential query tests and the comparison of their answers.
#include "DifferentialServers.hpp"

#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <sstream>

namespace server::test {

using namespace norda::tpch;
using namespace std::chrono_literals;

namespace {

// Sends SQL to PostgreSQL as the reference and to nordad as the tested server, and reports where
// their outcomes differ. The constructor starts both, connects and loads the schema; the checking
// methods first assert that this left no failure text. Queries then pass through compareOutcomes,
// which judges errors, command tags and rows in that order, while refusals and copies have checks
// of their own. The outcome text built here serves failure messages only: a row of 1 and a null
// shows as "1 rows" and, below it, "(1, NULL)".
std::string describe(const Outcome& outcome) {
   if (outcome.error) return "error " + outcome.error->describe();
   std::string text = std::to_string(outcome.result->rows.size()) + " rows";
   for (const QueryResult::Row& row : outcome.result->rows) {
      text += "\n    (";
      for (size_t c = 0; c < row.size(); ++c) text += (c ? ", " : "") + row[c].value_or("NULL");
      text += ')';
   }
   return text;
}

}

// Failures end up in failureText instead of being thrown, and the members after the failing step
// stay null.
DifferentialServers::DifferentialServers(const std::vector<std::string>& schema, const std::vector<std::string>& nordadArguments) {
   postgres = std::make_unique<PostgresCluster>();
   if (!postgres->ready()) {
      failureText = "PostgreSQL did not start: " + postgres->failure();
      return;
   }
   nordad = std::make_unique<ServedNordad>(nordadArguments);
   if (!nordad->ready()) {
      failureText = "nordad did not start: " + nordad->failure();
      return;
   }
   try {
      reference = std::make_unique<SqlConnection>(postgres->connectionInfo());
      tested = std::make_unique<SqlConnection>(nordad->connectionInfo());
   } catch (const norda::RuntimeException& error) {
      failureText = error.getDebugStringRepresentation();
      return;
   }
   // Both connections exist from here on, so after a refused schema statement only failureText
   // tells that the tables may be incomplete.
   for (const std::string& statement : schema) {
      for (SqlConnection* connection : {reference.get(), tested.get()}) {
         Outcome made = connection->run(statement, 60s);
         if (!made.ok()) {
            failureText = (connection == reference.get() ? "PostgreSQL: " : "nordad: ") + statement + ": " + made.error->describe();
            return;
         }
      }
   }
}

void DifferentialServers::expectSameAnswers(const std::vector<std::string>& queries) const { compare(queries, false); }

// Compares command tags as well as rows: a changing statement may return no rows, and its tag is
// then what can differ.
void DifferentialServers::expectSameChanges(const std::vector<std::string>& statements) const { compare(statements, true); }

// PostgreSQL has to refuse the statement too, but with any state; the given state is required of
// nordad alone, so the two may refuse for different reasons.
void DifferentialServers::expectRefusals(const std::vector<std::pair<std::string, std::string>>& statementsAndStates) const {
   ASSERT_TRUE(failureText.empty()) << failureText;
   for (const auto& [statement, state] : statementsAndStates) {
      Outcome expected = reference->run(statement, 60s);
      Outcome answer = tested->run(statement, 60s);
      EXPECT_TRUE(expected.error) << statement << "\n  PostgreSQL: " << describe(expected);
      EXPECT_TRUE(answer.error && answer.error->state == state) << statement << "\n  nordad:     " << describe(answer);
   }
}

void DifferentialServers::runOnBoth(const std::string& statement) const {
   ASSERT_TRUE(failureText.empty()) << failureText;
   for (SqlConnection* connection : {reference.get(), tested.get()}) {
      Outcome made = connection->run(statement, 60s);
      ASSERT_TRUE(made.ok()) << (connection == reference.get() ? "PostgreSQL: " : "nordad: ") << statement << ": " << made.error->describe();
   }
}

void DifferentialServers::copyIntoBoth(const std::string& statement, const std::string& data) const {
   ASSERT_TRUE(failureText.empty()) << failureText;
   // Reading uses up a stream, so each server gets its own over the same data.
   std::istringstream referenceData(data), testedData(data);
   Outcome expected = reference->copyIn(statement, referenceData, 60s);
   Outcome answer = tested->copyIn(statement, testedData, 60s);
   ASSERT_TRUE(expected.ok()) << "PostgreSQL: " << statement << ": " << expected.error->describe();
   ASSERT_TRUE(answer.ok()) << "nordad: " << statement << ": " << answer.error->describe();
   EXPECT_EQ(answer.result->commandTag, expected.result->commandTag) << statement;
}

Outcome DifferentialServers::runOnNordad(const std::string& query) const {
   // Only after a start without failure().
   if (!tested) norda::RuntimeException::throwAssertionFailed("nordad did not start");
   return tested->run(query, 60s);
}

// Hands back both outcomes, PostgreSQL's first, without judging them, for callers with a check of
// their own. The thread refers to the caller's query, and get() waits for it before the function
// returns.
std::pair<Outcome, Outcome> DifferentialServers::answersOf(const std::string& query) const {
   // Only after a start without failure().
   if (!tested) norda::RuntimeException::throwAssertionFailed("nordad did not start");
   std::future<Outcome> expected = std::async(std::launch::async, [&] { return reference->run(query, 60s); });
   Outcome answer = tested->run(query, 60s);
   return {expected.get(), std::move(answer)};
}

void DifferentialServers::compare(const std::vector<std::string>& queries, bool commandTags) const {
   ASSERT_TRUE(failureText.empty()) << failureText;
   for (const std::string& query : queries) compareOne(query, query, commandTags);
}

// The first of each pair goes to nordad, the second to PostgreSQL, for queries that the two have
// to be asked in different words.
void DifferentialServers::expectAnswersAs(const std::vector<std::pair<std::string, std::string>>& queriesAndEquivalents) const {
   ASSERT_TRUE(failureText.empty()) << failureText;
   for (const auto& [query, equivalent] : queriesAndEquivalents) compareOne(query, equivalent, false);
}

// PostgreSQL's queries run here on up to four new connections and in no fixed order, so they must
// not rely on one another or on settings made on the reference connection. nordad still answers
// one at a time, in the order given.
void DifferentialServers::expectIndependentAnswersAs(const std::vector<std::pair<std::string, std::string>>& queriesAndEquivalents) const {
   ASSERT_TRUE(failureText.empty()) << failureText;
   constexpr size_t connections = 4;
   // Sized once and never grown, since the threads write to its elements while this function runs;
   // each promise is fulfilled by the one thread that drew its index.
   std::vector<std::promise<Outcome>> promised(queriesAndEquivalents.size());
   std::atomic<size_t> next = 0;
   // Each connection takes the next query not yet taken; a connection that cannot be made hands its error on.
   auto answerInTurn = [&] {
      std::unique_ptr<SqlConnection> connection;
      // The atomic increment gives an index to one thread only. With 6 queries the threads share 0
      // to 5, then each draws one index past the end and stops, which leaves next at 10.
      for (size_t at; (at = next++) < promised.size();) {
         try {
            if (!connection) connection = std::make_unique<SqlConnection>(postgres->connectionInfo());
            promised[at].set_value(connection->run(queriesAndEquivalents[at].second, 60s));
         } catch (...) {
            // Without this the waiting get() below would not receive the real error; it rethrows
            // it in the test's thread. The loop goes on, and a connection that was not made is
            // tried again for the next query.
            promised[at].set_exception(std::current_exception());
         }
      }
   };
   std::vector<std::future<Outcome>> expected;
   for (std::promise<Outcome>& promise : promised) expected.push_back(promise.get_future());
   // Declared after what they use, so that they are waited for before it goes.
   std::vector<std::future<void>> answering;
   for (size_t c = 0; c < connections; ++c) answering.push_back(std::async(std::launch::async, answerInTurn));
   for (size_t at = 0; at < queriesAndEquivalents.size(); ++at) {
      const auto& [query, equivalent] = queriesAndEquivalents[at];
      Outcome answer = tested->run(query, 60s);
      // Waits for this query's reference outcome, whichever thread has it and however many later
      // ones are already done.
      compareOutcomes(query, equivalent, expected[at].get(), answer, false);
   }
}

// The two runs use different connections, so the threads share none.
void DifferentialServers::compareOne(const std::string& query, const std::string& referenceQuery, bool commandTags) const {
   // The servers answer side by side: a test waits for the slower of the two, not for both in turn.
   std::future<Outcome> expectedOutcome = std::async(std::launch::async, [&] { return reference->run(referenceQuery, 60s); });
   Outcome answer = tested->run(query, 60s);
   compareOutcomes(query, referenceQuery, expectedOutcome.get(), answer, commandTags);
}

void DifferentialServers::compareOutcomes(const std::string& query, const std::string& referenceQuery, const Outcome& expected, const Outcome& answer,
                                          bool commandTags) const {
   std::string shown = query == referenceQuery ? query : query + "\n  as PostgreSQL's " + referenceQuery;
   if (expected.error || answer.error) {
      // Only the SQL state has to agree, not the message. Rows against an error fail, and so do
      // two errors of different states.
      EXPECT_TRUE(expected.error && answer.error && expected.error->state == answer.error->state)
         << shown << "\n  PostgreSQL: " << describe(expected) << "\n  nordad:     " << describe(answer);
      return;
   }
   // A differing tag is reported without ending the check, so the rows are still compared.
   if (commandTags) {
      EXPECT_EQ(answer.result->commandTag, expected.result->commandTag) << shown;
   }
   std::string error;
   // The ordering rules come from the reference query, whose ORDER BY the equivalent repeats.
   ComparisonRules rules = rulesOf(referenceQuery, expected.result->columnNames, error);
   ASSERT_TRUE(error.empty()) << shown << ": " << error;
   // Takes nordad's result first and PostgreSQL's second, under rules made from the reference
   // side.
   Comparison comparison = compareResults(*answer.result, *expected.result, rules);
   EXPECT_TRUE(comparison.equal()) << shown << "\n  " << comparison.difference << "\n  PostgreSQL: " << describe(expected)
                                   << "\n  nordad:     " << describe(answer);
}

}
