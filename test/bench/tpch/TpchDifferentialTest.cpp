// The 22 TPC-H queries on nordad against PostgreSQL 15, over the same generated data at scale factor 0.01, and again
// in a session that compiles them with the operators that spool to temporary storage (with a memory budget small
// enough that the larger sorts write runs); in the plain session with other substitution parameters and in other
// forms a user writes them (TpchQueryVariants); and in both sessions with substitution parameters drawn for a few
// seeds (TpchQueryParameters). By hand, NORDA_TPCH_SEEDS=first-last draws for many more seeds, NORDA_TPCH_SCALE
// generates another scale factor, and NORDA_TPCH_CODE=v or o runs every query as the virtual machine's code or as
// optimized machine code throughout.
// A query nordad refuses as not supported yet (0A000) is skipped with the server's message, so the list of
// skipped queries only shrinks; a wrong result or any other error fails. The load is checked the same way.
#include "PostgresCluster.hpp"
#include "ResultComparison.hpp"
#include "ServedNordad.hpp"
#include "TpchQueryParameters.hpp"
#include "TpchQueryVariants.hpp"

#include "bench/tpch/QueryRunner.hpp"
#include "bench/tpch/TpchGenerator.hpp"
#include "bench/tpch/TpchLoader.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace server::test {
namespace {

using namespace norda::tpch;
using namespace std::chrono_literals;

// A query at scale factor 0.01 takes milliseconds; this only stops a hang (a larger scale factor by hand may need more).
constexpr auto queryPatience = 120s;

// The settings nordad needs for the schema's primary keys and Q15's view (see bench/tpch/README.md).
const std::vector<std::string> nordadSettings = {"--allow-experimental", "--experimental-index-creation=true",
   "--experimental-view-creation=true", "--experimental-persisted-view-creation=true", "--spooling-operator-default-memory=262144"};

// Faults of nordad the load meets today, each with the error it gives, so that CI stays green while they
// are there and fails as soon as one is gone or changes (then it is taken out of the list). With
// NORDA_DIFFERENTIAL_ALL=1 they fail like any other error.
struct KnownFault {
   // The table, or for a query its name.
   const char* table;
   const char* state;
   const char* message;
   const char* why;
};
// Every table loads today; a load fault that appears is listed here with its error and why.
const std::vector<KnownFault> knownLoadFaults = {};

// The same for queries: the error each one gives while a fault of nordad is there, by query name. Every query
// that runs today answers as PostgreSQL does.
const std::vector<KnownFault> knownQueryFaults = {};

// NORDA_TPCH_SCALE, 0.01 unless set.
double scaleFactor() {
   const char* scale = std::getenv("NORDA_TPCH_SCALE");
   return scale ? std::stod(scale) : 0.01;
}

// The seeds of the drawn parameters: NORDA_TPCH_SEEDS as "first-last", 1-2 unless set.
std::pair<uint64_t, uint64_t> drawnSeeds() {
   const char* seeds = std::getenv("NORDA_TPCH_SEEDS");
   if (!seeds) return {1, 2};
   std::string text = seeds;
   size_t dash = text.find('-');
   if (dash == std::string::npos) throw std::invalid_argument("NORDA_TPCH_SEEDS is not first-last: " + text);
   return {std::stoull(text.substr(0, dash)), std::stoull(text.substr(dash + 1))};
}

// The settings, with NORDA_TPCH_CODE's kind of generated code fixed when it is set.
std::vector<std::string> serverSettings() {
   std::vector<std::string> settings = nordadSettings;
   if (const char* code = std::getenv("NORDA_TPCH_CODE")) {
      settings.push_back(std::string("--initial-compilation-mode=") + code);
      settings.push_back("--adaptive-compilation=false");
   }
   return settings;
}

bool allFaultsFail() {
   const char* all = std::getenv("NORDA_DIFFERENTIAL_ALL");
   return all && std::string(all) == "1";
}

const KnownFault* knownFaultOf(const TableLoad& load) {
   if (allFaultsFail() || !load.error) return nullptr;
   for (const KnownFault& fault : knownLoadFaults)
      if (fault.table == std::string(tableName(load.table)) && load.error->state == fault.state && load.error->message == fault.message)
         return &fault;
   return nullptr;
}

// Both servers with the same rows, loaded once for all the queries.
struct LoadedServers {
   ScratchDirectory data;
   std::string failure;
   std::unique_ptr<PostgresCluster> postgres;
   std::unique_ptr<ServedNordad> nordad;
   std::unique_ptr<SqlConnection> postgresConnection;
   std::unique_ptr<SqlConnection> nordadConnection;
   // A session with use_spooling_operators on.
   std::unique_ptr<SqlConnection> spoolingConnection;
   LoadReport postgresLoad;
   LoadReport nordadLoad;

   LoadedServers() {
      try {
         generateTables({scaleFactor(), 1, data.path.string(), 0});
      } catch (const norda::RuntimeException& error) {
         failure = "the generator failed: " + error.getDebugStringRepresentation();
         return;
      }
      postgres = std::make_unique<PostgresCluster>();
      if (!postgres->ready()) {
         failure = "PostgreSQL did not start: " + postgres->failure();
         return;
      }
      nordad = std::make_unique<ServedNordad>(serverSettings());
      if (!nordad->ready()) {
         failure = "nordad did not start: " + nordad->failure();
         return;
      }
      try {
         postgresConnection = std::make_unique<SqlConnection>(postgres->connectionInfo());
         nordadConnection = std::make_unique<SqlConnection>(nordad->connectionInfo());
      } catch (const norda::RuntimeException& error) {
         failure = error.getDebugStringRepresentation();
         return;
      }
      LoadOptions options;
      options.dataFolder = data.path.string();
      options.tpchFolder = defaultTpchFolder();
      postgresLoad = loadDatabase(*postgresConnection, options);
      nordadLoad = loadDatabase(*nordadConnection, options);
      std::cout << "PostgreSQL:\n";
      postgresLoad.print(std::cout);
      std::cout << "nordad:\n";
      nordadLoad.print(std::cout);
   }
};

LoadedServers* servers = nullptr;

// Loaded by the first test that asks, so that a run of the program's other tests loads nothing.
LoadedServers& loaded() {
   if (!servers) servers = new LoadedServers;
   return *servers;
}

class TpchEnvironment : public testing::Environment {
   public:
   void TearDown() override {
      delete servers;
      servers = nullptr;
   }
};

const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new TpchEnvironment);

bool usesTable(const std::string& query, const char* table) {
   std::string text = query;
   std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
   std::string name = table;
   auto wordCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
   for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
      if ((at == 0 || !wordCharacter(text[at - 1])) && (at + name.size() == text.size() || !wordCharacter(text[at + name.size()])))
         return true;
   return false;
}

// Every table is filled, or nordad refused what it needs as not supported yet, or meets a known fault.
TEST(TpchLoad, EveryTableIsLoadedOrRefusedAsNotSupported) {
   ASSERT_TRUE(loaded().failure.empty()) << loaded().failure;
   for (const TableLoad& load : loaded().postgresLoad.tables)
      if (load.error) ADD_FAILURE() << "PostgreSQL did not load " << tableName(load.table) << ": " << load.error->describe();
   for (const TableLoad& load : loaded().nordadLoad.tables) {
      if (const KnownFault* fault = knownFaultOf(load)) {
         std::cout << "known fault: nordad did not load " << fault->table << ": " << load.error->describe() << " (" << fault->why << ")\n";
      } else if (load.error && !load.error->isNotSupported()) {
         ADD_FAILURE() << "nordad did not load " << tableName(load.table) << ": " << load.error->describe();
      }
   }
   if (allFaultsFail()) return;
   for (const KnownFault& fault : knownLoadFaults) {
      auto load = std::find_if(loaded().nordadLoad.tables.begin(), loaded().nordadLoad.tables.end(),
         [&](const TableLoad& table) { return fault.table == std::string(tableName(table.table)); });
      EXPECT_TRUE(load != loaded().nordadLoad.tables.end() && knownFaultOf(*load))
         << "the known fault of " << fault.table << " (" << fault.state << ": " << fault.message
         << ") is gone or has changed: take it out of knownLoadFaults";
   }
}

// Every primary key is added: checked by PostgreSQL; on nordad, which adds only ASSUMED keys to a filled table, in that form.
TEST(TpchLoad, KeysAreAdded) {
   ASSERT_TRUE(loaded().failure.empty()) << loaded().failure;
   EXPECT_TRUE(loaded().postgresLoad.keyErrors.empty()) << loaded().postgresLoad.keyErrors.front().second.describe();
   EXPECT_TRUE(loaded().postgresLoad.assumedKeys.empty()) << loaded().postgresLoad.assumedKeys.front().first;
   for (const auto& [statement, error] : loaded().nordadLoad.keyErrors) ADD_FAILURE() << statement << ": " << error.describe();
}

// A live connection to nordad: the plain session, or one whose queries spool, made again when it was lost.
SqlConnection& nordadSession(bool spooling) {
   LoadedServers& servers = loaded();
   std::unique_ptr<SqlConnection>& connection = spooling ? servers.spoolingConnection : servers.nordadConnection;
   if (connection && connection->alive()) return *connection;
   connection = std::make_unique<SqlConnection>(servers.nordad->connectionInfo());
   if (spooling) {
      Outcome set = connection->run("SET use_spooling_operators = on", queryPatience);
      if (!set.ok()) throw std::runtime_error("SET use_spooling_operators = on: " + set.error->describe());
   }
   return *connection;
}

// The query answers on nordad, in the session given, as it does on PostgreSQL.
void expectAnswerAsPostgres(const TpchQuery& query, bool spooling) {
   ASSERT_TRUE(loaded().failure.empty()) << loaded().failure;
   // A table that did not load fails its own test; the queries that read it cannot run.
   for (const TableLoad& load : loaded().nordadLoad.tables)
      if (load.error && usesTable(query.text, tableName(load.table)))
         GTEST_SKIP() << query.name << ": nordad did not load " << tableName(load.table) << ": " << load.error->describe()
                      << (knownFaultOf(load) ? " (a known fault)" : "");

   Outcome expected = runQuery(*loaded().postgresConnection, query, queryPatience);
   ASSERT_TRUE(expected.ok()) << "PostgreSQL: " << expected.error->describe();
   ASSERT_TRUE(loaded().nordad->running()) << "nordad is no longer running\n" << loaded().nordad->output();
   Outcome answer = runQuery(nordadSession(spooling), query, queryPatience);
   if (answer.error && answer.error->isNotSupported()) GTEST_SKIP() << query.name << ": " << answer.error->describe();
   if (!allFaultsFail()) {
      auto known = std::find_if(knownQueryFaults.begin(), knownQueryFaults.end(),
         [&](const KnownFault& fault) { return query.name == fault.table; });
      if (known != knownQueryFaults.end()) {
         ASSERT_TRUE(answer.error && answer.error->state == known->state && answer.error->message == known->message)
            << "the known fault of " << query.name << " (" << known->state << ": " << known->message
            << ") is gone or has changed: take it out of knownQueryFaults; now "
            << (answer.error ? answer.error->describe() : std::string("it runs"));
         std::cout << "known fault: " << query.name << ": " << answer.error->describe() << " (" << known->why << ")\n";
         return;
      }
   }
   ASSERT_TRUE(answer.ok()) << query.name << " on nordad: " << answer.error->describe()
                            << (loaded().nordad->running() ? "" : "\nnordad ended:\n" + loaded().nordad->output());

   // The rules come from the statement that returns the rows (Q15's second when it makes a view), or from the
   // PREPARE of the EXECUTE that does.
   auto select = std::find_if(query.statements.begin(), query.statements.end(), [](const std::string& statement) {
      return statement.starts_with("select") || statement.starts_with("with") || statement.starts_with("prepare");
   });
   std::string error;
   ComparisonRules rules = rulesOf(*select, expected.result->columnNames, error);
   ASSERT_TRUE(error.empty()) << error;
   Comparison comparison = compareResults(*answer.result, *expected.result, rules);
   for (const std::string& note : comparison.notes) std::cout << query.name << ": " << note << '\n';
   EXPECT_TRUE(comparison.equal()) << query.name << (spooling ? " with spooling operators" : "") << " differs from PostgreSQL: "
                                   << comparison.difference;
}

class TpchQueries : public testing::TestWithParam<int> {};

// "Q01" to "Q22".
std::string queryTestName(const testing::TestParamInfo<int>& info) {
   std::ostringstream name;
   name << 'Q' << (info.param < 10 ? "0" : "") << info.param;
   return name.str();
}

TpchQuery queryNumbered(int number) { return readQueries(defaultTpchFolder()).at(static_cast<size_t>(number - 1)); }

TEST_P(TpchQueries, MatchPostgres) { expectAnswerAsPostgres(queryNumbered(GetParam()), false); }

TEST_P(TpchQueries, MatchPostgresWithSpoolingOperators) { expectAnswerAsPostgres(queryNumbered(GetParam()), true); }

INSTANTIATE_TEST_SUITE_P(Tpch, TpchQueries, testing::Range(1, 23), queryTestName);

// Other substitution parameters and the forms a user writes the queries in, in the plain session.
class TpchQueryVariants : public testing::TestWithParam<size_t> {};

TEST_P(TpchQueryVariants, MatchPostgres) {
   std::optional<TpchQuery> query;
   try {
      query = variantQuery(queryVariants().at(GetParam()), readQueries(defaultTpchFolder()));
   } catch (const norda::RuntimeException& error) {
      FAIL() << error.getDebugStringRepresentation();
   }
   expectAnswerAsPostgres(*query, false);
}

INSTANTIATE_TEST_SUITE_P(Tpch, TpchQueryVariants, testing::Range<size_t>(0, queryVariants().size()),
   [](const testing::TestParamInfo<size_t>& info) { return std::string(queryVariants().at(info.param).name); });
// Substitution parameters drawn for each seed, in the plain session and in the one whose operators spool; a
// failing draw names its seed.
class TpchDrawnParameters : public testing::TestWithParam<int> {};

TEST_P(TpchDrawnParameters, MatchPostgres) {
   auto [first, last] = drawnSeeds();
   std::vector<TpchQuery> queries = readQueries(defaultTpchFolder());
   for (uint64_t seed = first; seed <= last; ++seed) {
      std::optional<TpchQuery> query;
      try {
         query = variantQuery(drawnParameters(GetParam(), seed, scaleFactor()), queries);
      } catch (const norda::RuntimeException& error) {
         FAIL() << error.getDebugStringRepresentation();
      }
      SCOPED_TRACE(query->name + ": " + query->text);
      expectAnswerAsPostgres(*query, false);
      expectAnswerAsPostgres(*query, true);
   }
}

INSTANTIATE_TEST_SUITE_P(Tpch, TpchDrawnParameters, testing::Range(1, 23), queryTestName);

}
}
