// The plan cache inside a served connection: a repeated query over a table reuses its code (the
// query log's "plan-cache-status" and "plan-cache-hit-count"), a SET that changes the result
// format is never answered with code compiled for the old format, a change of any global setting
// empties the cache, and plans of temporary tables are the session's and go with a change of them.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/QueryTestClient.hpp"

#include "test/infra/util/LogTestSupport.hpp"

#include "infra/util/ExperimentalFeature.hpp"
#include "rts/runtime/session/PlanCache.hpp"
#include "rts/statement/SessionParameterStatement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

using Statuses = std::vector<std::pair<std::string, int64_t>>;
using Columns = std::vector<std::optional<std::string>>;

// The status and hit count of every finished query with the text, in order.
Statuses statusesOf(const norda::test::LogCapture& capture, const std::string& text) {
   Statuses found;
   for (const auto& record : capture.records("query-end")) {
      const norda::JSONNode& value = record->findChild("v");
      // The whole text must match, so the CREATE, INSERT and SET statements of a test drop out and
      // only the runs of its SELECT are left to compare.
      if (value.findChild("query-trunc").readString() != text) continue;
      // A record without a status still counts, as an empty string: it then fails the comparison
      // instead of shortening the list unnoticed.
      const norda::JSONNode* status = value.tryFindChild("plan-cache-status");
      found.emplace_back(status ? status->readString() : "", value.findChild("plan-cache-hit-count").readInt());
   }
   return found;
}

// GoogleTest makes a new fixture object for each test, so each has a server of its own. Settings
// and log capture act in the test's own process.
class PlanCacheFormat : public testing::Test {
   protected:
   void SetUp() override {
      // A fatal failure here keeps the test body from running, so no test connects to a server
      // that does not listen.
      ASSERT_TRUE(server.listening);
      server.registry.mode = StartMode::Handshake;
   }

   LiveServer server;
};

TEST_F(PlanCacheFormat, AHitAfterAFormatChangeAnswersInTheNewFormat) {
   // Switched on before the first query and held until the statuses are read, so that this change
   // of a setting does not fall between two runs.
   norda::test::ScopedSetting<bool> formatBySql(norda::setResultFormatCodeFeature, true);
   norda::test::LogCapture capture;
   const std::string query = "SELECT a FROM f WHERE a > 0";
   {
      // The session lives in an inner block: its end closes the connection, which the wait below
      // depends on.
      Session session(server.port);
      ASSERT_TRUE(session.ready);
      ASSERT_EQ(summary(session.query("CREATE TEMP TABLE f (a integer)")), (Summary{"C:CREATE TABLE", "Z:I"}));
      ASSERT_EQ(summary(session.query("INSERT INTO f VALUES (258)")), (Summary{"C:INSERT 0 1", "Z:I"}));
      for (int i = 0; i < 2; ++i) {
         auto answer = session.query(query);
         // The exact list of messages also guards the index below: the data row is answer[1] only
         // if it follows the row description.
         ASSERT_EQ(summary(answer), (Summary{"T", "D", "C:SELECT 1", "Z:I"}));
         EXPECT_EQ(columnsOf(answer[1]), (Columns{"258"}));
      }
      ASSERT_EQ(summary(session.query("SET result_format_code = 'pgbinary'")), (Summary{"C:SET", "Z:I"}));
      for (int i = 0; i < 2; ++i) {
         auto answer = session.query(query);
         ASSERT_EQ(summary(answer), (Summary{"T", "D", "C:SELECT 1", "Z:I"}));
         // 258 is 1 * 256 + 2, so the four bytes, highest first, are 0, 0, 1, 2. The length is
         // given because a C string would end at the first zero byte.
         EXPECT_EQ(columnsOf(answer[1]), (Columns{std::string("\0\0\1\2", 4)}));
      }
      // Back in text format, the query finds the entry made before the SET, which the binary runs
      // neither replaced nor counted on.
      ASSERT_EQ(summary(session.query("RESET result_format_code")), (Summary{"C:RESET", "Z:I"}));
      auto answer = session.query(query);
      ASSERT_EQ(summary(answer), (Summary{"T", "D", "C:SELECT 1", "Z:I"}));
      EXPECT_EQ(columnsOf(answer[1]), (Columns{"258"}));
   }
   ASSERT_TRUE(server.waitForOpen(0));
   // Text runs give miss 0 and hit 1, binary runs miss 0 and hit 1 on an entry of their own, and
   // the last text run hit 2 on the first entry.
   EXPECT_EQ(statusesOf(capture, query),
      (Statuses{{"cache miss", 0}, {"cache hit", 1}, {"cache miss", 0}, {"cache hit", 1}, {"cache hit", 2}}));
}

TEST_F(PlanCacheFormat, AGlobalSettingChangeEmptiesTheCache) {
   norda::test::LogCapture capture;
   const std::string query = "SELECT a FROM g WHERE a > 1";
   {
      Session session(server.port);
      ASSERT_TRUE(session.ready);
      ASSERT_EQ(summary(session.query("CREATE TEMP TABLE g (a integer)")), (Summary{"C:CREATE TABLE", "Z:I"}));
      ASSERT_EQ(summary(session.query(query)), (Summary{"T", "C:SELECT 0", "Z:I"}));
      ASSERT_EQ(summary(session.query(query)), (Summary{"T", "C:SELECT 0", "Z:I"}));
      {
         // The setting's scope ends at once, so the change is over before the third run.
         norda::test::ScopedSetting<unsigned long long> size(norda::planCacheSize, 400ull);
      }
      ASSERT_EQ(summary(session.query(query)), (Summary{"T", "C:SELECT 0", "Z:I"}));
   }
   ASSERT_TRUE(server.waitForOpen(0));
   // Had the entry survived, the third run would be a hit with count 2.
   EXPECT_EQ(statusesOf(capture, query), (Statuses{{"cache miss", 0}, {"cache hit", 1}, {"cache miss", 0}}));
}

TEST_F(PlanCacheFormat, ARecreatedTemporaryTableIsReadByNewCode) {
   norda::test::LogCapture capture;
   const std::string query = "SELECT a FROM k WHERE a > 0";
   {
      Session session(server.port);
      ASSERT_TRUE(session.ready);
      // The values differ so that code still reading the dropped table could not pass: the second
      // round must answer 2.
      for (const char* value : {"1", "2"}) {
         ASSERT_EQ(summary(session.query("CREATE TEMP TABLE k (a integer)")), (Summary{"C:CREATE TABLE", "Z:I"}));
         ASSERT_EQ(summary(session.query(std::string("INSERT INTO k VALUES (") + value + ")")), (Summary{"C:INSERT 0 1", "Z:I"}));
         auto answer = session.query(query);
         ASSERT_EQ(summary(answer), (Summary{"T", "D", "C:SELECT 1", "Z:I"}));
         EXPECT_EQ(columnsOf(answer[1]), (Columns{value}));
         // The drop happens inside the session, so it is this change, not the session's end, that
         // must discard the plan.
         ASSERT_EQ(summary(session.query("DROP TABLE k")), (Summary{"C:DROP TABLE", "Z:I"}));
      }
   }
   ASSERT_TRUE(server.waitForOpen(0));
   EXPECT_EQ(statusesOf(capture, query), (Statuses{{"cache miss", 0}, {"cache miss", 0}}));
}

TEST_F(PlanCacheFormat, EachSessionHasItsOwnPlansOfTemporaryTables) {
   norda::test::LogCapture capture;
   const std::string query = "SELECT a FROM h WHERE a > 1";
   for (int i = 0; i < 2; ++i) {
      // Declared in the loop body, the first session ends before the second starts, and h can be
      // created again without a DROP.
      Session session(server.port);
      ASSERT_TRUE(session.ready);
      ASSERT_EQ(summary(session.query("CREATE TEMP TABLE h (a integer)")), (Summary{"C:CREATE TABLE", "Z:I"}));
      ASSERT_EQ(summary(session.query(query)), (Summary{"T", "C:SELECT 0", "Z:I"}));
   }
   ASSERT_TRUE(server.waitForOpen(0));
   // A plan shared between the sessions would make the second entry a hit with count 1.
   EXPECT_EQ(statusesOf(capture, query), (Statuses{{"cache miss", 0}, {"cache miss", 0}}));
}

}
}
