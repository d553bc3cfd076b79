// Random queries on nordad against PostgreSQL 15: a fixed seed and count of queries built from the constructs
// nordad answers right today (CI), every construct with NORDA_DIFFERENTIAL_ALL=1. A query nordad refuses as
// not supported yet (0A000) is counted as skipped under each construct it uses; any other difference (rows,
// column names and types, text forms of values, the SQL state of an error) fails with the query's text.
// NORDA_RANDOM_SQL_SEED and NORDA_RANDOM_SQL_COUNT override the seed and the count, NORDA_RANDOM_SQL_CONSTRUCTS
// (names separated by commas, as the summary prints them) the constructs; NORDA_RANDOM_SQL_CODE=vm or machine
// runs every query as the virtual machine's code or as machine code instead of the adaptive default (spooled-vm
// and spooled-machine: with the spooling operators under a budget their inputs outgrow), and
// NORDA_RANDOM_SQL_LARGE_ROWS gives the large table more rows than its 30000 (above 100000, its scans run in
// parallel from the estimate alone). A second test
// runs random INSERT, UPDATE and DELETE statements of one table on both servers and compares the table after each.
#include "GeneratedCodeKinds.hpp"
#include "PostgresCluster.hpp"
#include "RandomQueryGenerator.hpp"
#include "ResultComparison.hpp"
#include "ServedNordad.hpp"

#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace server::test {
namespace {

using namespace norda::tpch;
using namespace std::chrono_literals;

// The constructs whose answers are right today (those nordad still refuses with 0A000 are skipped, and checked
// as soon as they run); the others run with NORDA_DIFFERENTIAL_ALL=1. A construct joins the list once its queries
// pass over the CI seed.
const std::set<Construct> constructsRightToday = {Construct::Scan, Construct::Where, Construct::Arithmetic, Construct::ImplicitName, Construct::Division,
   Construct::NullTest, Construct::Between, Construct::InList, Construct::Like, Construct::Case, Construct::Coalesce, Construct::Cast,
   Construct::StringFunction, Construct::Aggregate, Construct::GroupBy, Construct::Having, Construct::DistinctAggregate, Construct::Distinct, Construct::OrderLimit, Construct::InnerJoin,
   Construct::OuterJoin, Construct::CrossJoin, Construct::ScalarSubquery, Construct::InSubquery, Construct::Exists,
   Construct::Correlated, Construct::SetOperation, Construct::Window, Construct::DerivedTable, Construct::With, Construct::DateExpression,
   Construct::NumericFunction, Construct::NullsOrdering, Construct::OffsetLimit, Construct::TextFunction, Construct::Regex, Construct::Array,
   Construct::ValuesList, Construct::HavingSubquery, Construct::NestedDerived, Construct::SubquerySetOperation, Construct::Lateral,
   Construct::DistinctOn, Construct::WindowFrame, Construct::MixedAggregate, Construct::TextPart, Construct::OrderedSubquery,
   Construct::ConditionalAggregate, Construct::NullSafeComparison, Construct::GroupedWindow, Construct::SpecialDouble, Construct::Conversion,
   Construct::ConditionValue, Construct::LargeTable, Construct::MixedType, Construct::NullList, Construct::GroupedSubquery, Construct::LimitedJoin,
   Construct::BranchSubquery, Construct::JoinCondition, Construct::NullSubquery, Construct::SetOrder, Construct::CaseNull,
   Construct::WindowPartition, Construct::CteReuse, Construct::CorrelatedValues, Construct::CorrelatedScalar,
   Construct::DeepCorrelation, Construct::SetExists, Construct::CaseHaving, Construct::PredicateCast, Construct::ScaleMix,
   Construct::MultiOuterJoin, Construct::KeyExpression, Construct::JoinUsing, Construct::RecursiveWith, Construct::LimitEdge,
   Construct::NullLiteral, Construct::SubqueryKey, Construct::Pattern,
   Construct::TextForm, Construct::ComputedJoinKey, Construct::OneSidedJoin, Construct::NullHeavy, Construct::GroupedFrame,
   Construct::RangeFrame, Construct::StatisticAggregate, Construct::OrderedSetTable, Construct::CaseKey, Construct::GroupedSetOperation,
   Construct::JoinSubquery, Construct::Parameter, Construct::Savepoint, Construct::ChangedQuery, Construct::JoinedChange,
   Construct::ArrayFunction, Construct::IntervalArithmetic, Construct::StringBuiltin, Construct::FrameEdge,
   Construct::KeyedJoin, Construct::QuantifiedGroup};

uint64_t environmentNumber(const char* name, uint64_t fallback) {
   const char* text = std::getenv(name);
   return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

uint64_t largeRows() { return std::max<uint64_t>(environmentNumber("NORDA_RANDOM_SQL_LARGE_ROWS", 30000), 30000); }

// The code kind's arguments, with savepoints on for the changes that roll back to them and index creation for m's
// indexes.
std::vector<std::string> serverArguments() {
   const char* code = std::getenv("NORDA_RANDOM_SQL_CODE");
   const std::string kind = code ? code : "";
   std::vector<std::string> arguments = kind == "vm" ? VMCode::arguments()
      : kind == "machine"                           ? MachineCode::arguments()
      : kind == "spooled-vm"                        ? SpooledVMCode::arguments()
      : kind == "spooled-machine"                   ? SpooledMachineCode::arguments()
                                                    : std::vector<std::string>{};
   if (!kind.empty() && arguments.empty()) return {};
   arguments.insert(arguments.end(), {"--allow-experimental", "--experimental-savepoint=true", "--experimental-index-creation=true"});
   return arguments;
}

std::string describe(const Outcome& outcome) {
   if (outcome.error) return "error " + outcome.error->describe();
   std::ostringstream out;
   const QueryResult& result = *outcome.result;
   out << result.rows.size() << " rows, columns";
   for (size_t c = 0; c < result.columnNames.size(); ++c)
      out << ' ' << result.columnNames[c] << ' ' << typeName(result.columnTypes[c], result.typeModifiers[c]);
   for (size_t r = 0; r < std::min<size_t>(result.rows.size(), 8); ++r) {
      out << "\n    (";
      for (size_t c = 0; c < result.rows[r].size(); ++c) out << (c ? ", " : "") << result.rows[r][c].value_or("NULL");
      out << ')';
   }
   return out.str();
}

// The refusals as not supported yet, by message: how often, and the first statement refused so.
class Refusals {
   public:
   void add(const std::string& message, const std::string& statement) {
      auto& [times, example] = byMessage[message];
      if (times++ == 0) example = statement;
   }
   void print() const {
      for (const auto& [message, seen] : byMessage) std::cout << std::setw(7) << seen.first << "  " << message << "\n         first: " << seen.second << '\n';
   }

   private:
   std::map<std::string, std::pair<uint64_t, std::string>> byMessage;
};

struct Tally {
   uint64_t queries = 0;
   uint64_t passed = 0;
   uint64_t skipped = 0;
   uint64_t failed = 0;
};

// Both servers, connected, with the schema made on both.
class RandomQueries : public ::testing::Test {
   protected:
   void connect(const std::vector<std::string>& schema) {
      ASSERT_TRUE(postgres.ready()) << postgres.failure();
      if (const char* code = std::getenv("NORDA_RANDOM_SQL_CODE"); code && *code) {
         ASSERT_FALSE(serverArguments().empty()) << "NORDA_RANDOM_SQL_CODE is vm, machine, spooled-vm or spooled-machine, not " << code;
      }
      ASSERT_TRUE(nordad.ready()) << nordad.failure();
      try {
         reference = std::make_unique<SqlConnection>(postgres.connectionInfo());
         tested = std::make_unique<SqlConnection>(nordad.connectionInfo());
      } catch (const norda::RuntimeException& error) {
         FAIL() << error.getDebugStringRepresentation();
      }
      ASSERT_TRUE(writeIntervalsAlike(*reference)) << "PostgreSQL: " << intervalStyle;
      ASSERT_TRUE(writeIntervalsAlike(*tested)) << "nordad: " << intervalStyle;
      for (const std::string& statement : schema) {
         Outcome made = reference->run(statement);
         ASSERT_TRUE(made.ok()) << "PostgreSQL: " << statement << ": " << made.error->describe();
         Outcome copied = tested->run(statement);
         if (copied.error && copied.error->isNotSupported()) GTEST_SKIP() << "nordad cannot make the schema: " << statement << ": " << copied.error->describe();
         ASSERT_TRUE(copied.ok()) << "nordad: " << statement << ": " << copied.error->describe();
      }
      // Without statistics PostgreSQL joins the large table to itself by nested loops, which outlast the deadline.
      Outcome analyzed = reference->run("ANALYZE");
      ASSERT_TRUE(analyzed.ok()) << "PostgreSQL: ANALYZE: " << analyzed.error->describe();
   }

   // nordad writes intervals in the ISO 8601 style unless the session asks for another; both write PostgreSQL's.
   static constexpr const char* intervalStyle = "SET IntervalStyle TO postgres";
   static bool writeIntervalsAlike(SqlConnection& connection) { return connection.run(intervalStyle).ok(); }

   // After a lost connection, a new one.
   void reconnect() {
      if (!tested->alive()) {
         tested = std::make_unique<SqlConnection>(nordad.connectionInfo());
         writeIntervalsAlike(*tested);
      }
      if (!reference->alive()) {
         reference = std::make_unique<SqlConnection>(postgres.connectionInfo());
         writeIntervalsAlike(*reference);
      }
   }

   // For each column of the query that sums doubles, PostgreSQL's largest sum of their absolute values in any row.
   std::map<size_t, double> summedMagnitudes(const GeneratedQuery& query) {
      std::map<size_t, double> magnitudes;
      Outcome summed = reference->run(query.magnitudes, 60s);
      EXPECT_TRUE(summed.ok()) << "PostgreSQL: " << query.magnitudes << ": " << describe(summed);
      if (!summed.ok()) return magnitudes;
      for (const QueryResult::Row& row : summed.result->rows)
         for (size_t c : query.summedDoubles)
            if (c < row.size() && row[c]) magnitudes[c] = std::max(magnitudes[c], std::fabs(std::strtod(row[c]->c_str(), nullptr)));
      return magnitudes;
   }

   PostgresCluster postgres;
   ServedNordad nordad{serverArguments()};
   std::unique_ptr<SqlConnection> reference, tested;
};

// A statement's values as literals of an EXECUTE: quoted, of no type until the parameter's gives them one.
std::string executeArguments(const std::vector<std::optional<std::string>>& values) {
   std::string text;
   for (const std::optional<std::string>& value : values) {
      text += text.empty() ? "" : ", ";
      if (!value) {
         text += "NULL";
         continue;
      }
      text += '\'';
      for (char c : *value) text += c == '\'' ? std::string("''") : std::string(1, c);
      text += '\'';
   }
   return text;
}

// The query's outcomes: its one run, or, when it reads parameters, each execution of it prepared (a failed
// PREPARE is every execution's outcome).
std::vector<Outcome> outcomesOf(SqlConnection& connection, const GeneratedQuery& query) {
   if (query.executions.empty()) return {connection.run(query.text, 60s)};
   std::string types;
   for (const std::string& type : query.parameterTypes) types += (types.empty() ? "" : ", ") + type;
   Outcome prepared = connection.run("PREPARE random_query(" + types + ") AS " + query.text, 60s);
   if (!prepared.ok()) return std::vector<Outcome>(query.executions.size(), prepared);
   std::vector<Outcome> outcomes;
   for (const auto& values : query.executions) outcomes.push_back(connection.run("EXECUTE random_query(" + executeArguments(values) + ")", 60s));
   connection.run("DEALLOCATE random_query", 60s);
   return outcomes;
}

// The constructs named by NORDA_RANDOM_SQL_CONSTRUCTS, else every one with NORDA_DIFFERENTIAL_ALL=1, else CI's;
// a name that is no construct's is left in unknown.
std::set<Construct> enabledConstructs(std::string& unknown) {
   const bool everything = std::getenv("NORDA_DIFFERENTIAL_ALL") && std::string(std::getenv("NORDA_DIFFERENTIAL_ALL")) == "1";
   std::set<Construct> enabled = everything ? std::set<Construct>(allConstructs().begin(), allConstructs().end()) : constructsRightToday;
   if (const char* chosen = std::getenv("NORDA_RANDOM_SQL_CONSTRUCTS"); chosen && *chosen) {
      enabled = {Construct::Scan};
      std::istringstream names(chosen);
      for (std::string name; std::getline(names, name, ',');) {
         auto found = std::find_if(allConstructs().begin(), allConstructs().end(), [&](Construct c) { return name == constructName(c); });
         if (found == allConstructs().end()) unknown = name;
         else enabled.insert(*found);
      }
   }
   return enabled;
}

TEST_F(RandomQueries, AnswerAsPostgresDoes) {
   const uint64_t seed = environmentNumber("NORDA_RANDOM_SQL_SEED", 20261228);
   const uint64_t count = environmentNumber("NORDA_RANDOM_SQL_COUNT", 3000);
   std::string unknown;
   const std::set<Construct> enabled = enabledConstructs(unknown);
   ASSERT_TRUE(unknown.empty()) << "NORDA_RANDOM_SQL_CONSTRUCTS names no construct " << unknown;
   std::cout << "seed " << seed << ", " << count << " queries of the constructs";
   for (Construct construct : enabled) std::cout << ' ' << constructName(construct);
   std::cout << '\n';
   connect(randomQuerySchema(largeRows()));
   if (HasFatalFailure() || IsSkipped()) return;

   RandomQueryGenerator generator(seed, enabled);
   std::map<Construct, Tally> tallies;
   Refusals refusals;
   std::set<std::string> notes;
   uint64_t failures = 0;
   for (uint64_t i = 0; i < count; ++i) {
      GeneratedQuery query = generator.next();
      const std::vector<Outcome> expectedOutcomes = outcomesOf(*reference, query), answers = outcomesOf(*tested, query);
      std::string difference;
      bool skipped = false;
      for (size_t execution = 0; execution < answers.size() && difference.empty() && !skipped; ++execution) {
         const Outcome &expected = expectedOutcomes[execution], &answer = answers[execution];
         skipped = answer.error && answer.error->isNotSupported();
         if (skipped) {
            refusals.add(answer.error->message, query.text);
         } else if (expected.error || answer.error) {
            if (!expected.error || !answer.error || expected.error->state != answer.error->state) difference = "the answers differ";
         } else {
            ComparisonRules rules;
            if (query.ordered) {
               rules.orderKeys.emplace();
               for (size_t c = 0; c < query.columns; ++c) rules.orderKeys->push_back(c);
            }
            Comparison comparison = compareResults(*answer.result, *expected.result, rules);
            // Sums of doubles near zero are compared to the magnitudes they add, which only differ when they do.
            if (!comparison.equal() && !query.summedDoubles.empty() && query.executions.empty()) {
               rules.summedMagnitudes = summedMagnitudes(query);
               comparison = compareResults(*answer.result, *expected.result, rules);
            }
            difference = comparison.difference;
            notes.insert(comparison.notes.begin(), comparison.notes.end());
         }
         if (!difference.empty()) {
            ++failures;
            std::string values = query.executions.empty() ? "" : "\n  execution " + std::to_string(execution + 1) + " with (" + executeArguments(query.executions[execution]) + ")";
            ADD_FAILURE() << "query " << i << " of seed " << seed << ": " << query.text << values << "\n  " << difference
                          << "\n  PostgreSQL: " << describe(expected) << "\n  nordad:     " << describe(answer);
         }
      }
      for (Construct construct : query.constructs) {
         Tally& tally = tallies[construct];
         ++tally.queries;
         ++(skipped ? tally.skipped : difference.empty() ? tally.passed : tally.failed);
      }
      if (!nordad.running()) {
         ADD_FAILURE() << "nordad ended at query " << i << " of seed " << seed << ": " << query.text << '\n' << nordad.output();
         break;
      }
      reconnect();
   }

   std::cout << std::left << std::setw(18) << "construct" << std::right << std::setw(9) << "queries" << std::setw(9)
             << "passed" << std::setw(9) << "skipped" << std::setw(9) << "failed" << '\n';
   for (const auto& [construct, tally] : tallies)
      std::cout << std::left << std::setw(18) << constructName(construct) << std::right << std::setw(9) << tally.queries
                << std::setw(9) << tally.passed << std::setw(9) << tally.skipped << std::setw(9) << tally.failed << '\n';
   std::cout << "refused as not supported yet (0A000):\n";
   refusals.print();
   for (const std::string& note : notes) std::cout << "note: " << note << '\n';
   if (failures) std::cout << failures << " queries of seed " << seed << " differ from PostgreSQL\n";
}

// Random INSERT, UPDATE and DELETE statements of m on both servers, one after the other, some inside transactions
// and rolled back to savepoints: each one's outcome (its command tag, or the SQL state of its error), m's rows
// after it and the answer of a random query of m must agree. A statement nordad refuses as not
// supported yet is not run on PostgreSQL, so that the tables stay alike. NORDA_RANDOM_SQL_CHANGES overrides the
// count of statements.
TEST_F(RandomQueries, ChangeTablesAsPostgresDoes) {
   const uint64_t seed = environmentNumber("NORDA_RANDOM_SQL_SEED", 20270101);
   const uint64_t count = environmentNumber("NORDA_RANDOM_SQL_CHANGES", 300);
   std::string unknown;
   const std::set<Construct> enabled = enabledConstructs(unknown);
   ASSERT_TRUE(unknown.empty()) << "NORDA_RANDOM_SQL_CONSTRUCTS names no construct " << unknown;
   std::vector<std::string> schema = randomQuerySchema(largeRows()), changed = randomChangeSchema();
   schema.insert(schema.end(), changed.begin(), changed.end());
   connect(schema);
   if (HasFatalFailure() || IsSkipped()) return;

   RandomQueryGenerator generator(seed, enabled);
   Refusals refusals;
   uint64_t failedAlike = 0;
   size_t rows = 0;
   for (uint64_t i = 0; i < count; ++i) {
      GeneratedQuery change = generator.nextChange();
      Outcome answer = tested->run(change.text, 60s);
      if (answer.error && answer.error->isNotSupported()) {
         refusals.add(answer.error->message, change.text);
         // The refusal failed nordad's transaction, which PostgreSQL's never saw: both end it.
         tested->run("ROLLBACK", 60s);
         reference->run("ROLLBACK", 60s);
         continue;
      }
      Outcome expected = reference->run(change.text, 60s);
      std::string difference;
      if (expected.error || answer.error) {
         if (!expected.error || !answer.error || expected.error->state != answer.error->state) difference = "the outcomes differ";
         ++failedAlike;
         // A failed transaction block ends only by COMMIT or ROLLBACK in nordad (PostgreSQL also returns to a
         // savepoint): both end it.
         tested->run("ROLLBACK", 60s);
         reference->run("ROLLBACK", 60s);
      } else if (expected.result->commandTag != answer.result->commandTag) {
         difference = "the command tags differ: " + answer.result->commandTag + " from nordad, " + expected.result->commandTag + " from PostgreSQL";
      } else {
         Outcome expectedRows = reference->run("SELECT * FROM m", 60s), rowsAnswered = tested->run("SELECT * FROM m", 60s);
         if (!expectedRows.ok() || !rowsAnswered.ok()) difference = "m cannot be read: " + describe(expectedRows.ok() ? rowsAnswered : expectedRows);
         else difference = compareResults(*rowsAnswered.result, *expectedRows.result, {}).difference;
         if (rowsAnswered.ok()) rows = rowsAnswered.result->rows.size();
      }
      // A query of m as the change left it, when m agrees.
      if (GeneratedQuery read = generator.nextChangedQuery(); difference.empty() && !read.text.empty()) {
         Outcome expectedRead = reference->run(read.text, 60s), answeredRead = tested->run(read.text, 60s);
         if (answeredRead.error && answeredRead.error->isNotSupported()) {
            refusals.add(answeredRead.error->message, read.text);
            tested->run("ROLLBACK", 60s);
            reference->run("ROLLBACK", 60s);
         } else if (expectedRead.error || answeredRead.error) {
            if (!expectedRead.error || !answeredRead.error || expectedRead.error->state != answeredRead.error->state)
               difference = "the query after it differs: " + read.text + "\n  PostgreSQL: " + describe(expectedRead) + "\n  nordad:     " + describe(answeredRead);
         } else if (std::string rowsDiffer = compareResults(*answeredRead.result, *expectedRead.result, {}).difference; !rowsDiffer.empty()) {
            difference = "the query after it differs: " + read.text + "\n  " + rowsDiffer + "\n  PostgreSQL: " + describe(expectedRead) +
               "\n  nordad:     " + describe(answeredRead);
         }
      }
      // The tables differ from here on: the statements after would only repeat it.
      if (!difference.empty()) {
         ADD_FAILURE() << "statement " << i << " of seed " << seed << ": " << change.text << "\n  " << difference << "\n  PostgreSQL: " << describe(expected)
                       << "\n  nordad:     " << describe(answer);
         break;
      }
      if (!nordad.running()) {
         ADD_FAILURE() << "nordad ended at statement " << i << " of seed " << seed << ": " << change.text << '\n' << nordad.output();
         break;
      }
      reconnect();
   }
   std::cout << "seed " << seed << ": " << failedAlike << " statements failed alike, m has " << rows << " rows at the end; refused as not supported yet (0A000):\n";
   refusals.print();
}

}
}
