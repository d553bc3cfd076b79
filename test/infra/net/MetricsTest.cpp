// Tests of the per-client usage metrics and their telemetry events.
#include "infra/net/Metrics.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/util/MemoryLimitTestSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace norda {
namespace {

using telemetry::EventData;
using Members = std::vector<std::pair<std::string, std::string>>;

// The members of an event: name and raw JSON value text.
Members members(const EventData& event) {
   // The properties are a text of "name":value members joined by a comma and a line feed.
   // Splitting at that pair works as long as no value contains it, which holds for the short
   // values used here.
   Members result;
   const std::string& text = event.getProperties();
   size_t start = 0;
   while (start < text.size()) {
      size_t end = text.find(",\n", start);
      if (end == std::string::npos) end = text.size();
      std::string member = text.substr(start, end - start);
      // Finds the quote that closes the name. For "a":1 that is index 2, so the name is the one
      // character from index 1 and the value starts at index 4. String values keep their quotes,
      // which is why the expected texts below contain escaped ones.
      size_t colon = member.find("\":");
      result.emplace_back(member.substr(1, colon - 1), member.substr(colon + 2));
      // After the last member this lies past the end of the text, which ends the loop.
      start = end + 2;
   }
   return result;
}

// Returns the raw JSON text of the value. A missing member gives a text that is not valid JSON, so
// it cannot be mistaken for a real value.
std::string value(const EventData& event, const std::string& name) {
   for (auto& [n, v] : members(event))
      if (n == name) return v;
   return "<absent>";
}

// Keeps the order of the event, so comparing with a list also pins the order of the members.
std::vector<std::string> names(const EventData& event) {
   std::vector<std::string> result;
   for (auto& member : members(event)) result.push_back(member.first);
   return result;
}

// The naming function handed to the store. It knows the two type numbers the tests use and gives
// others a recognisable fallback, so 5 becomes "type5".
std::string typeText(uint64_t type) { return type == 4 ? "integer" : type == 16 ? "text" : "type" + std::to_string(type); }

// The defaults describe a query that succeeded: state 0 stands for no error whatever the severity,
// and the last field leaves it uncounted as spooling.
QueryMetricsRecord query(std::string key, double ms, ErrorSeverity severity = ErrorSeverity::Error, Sqlstate state = Sqlstate{0}) {
   return {std::move(key), ms, severity, state, false};
}

// The tracker is declared first because the store charges its memory there; it is thus destroyed
// after the store has released its charges.
class MetricsTest : public testing::Test {
   protected:
   LimitingTracker tracker{"global_metrics", 0, nullptr};
   Metrics metrics{tracker, typeText};
};

// Samples go in as milliseconds and are expected as seconds, in the exact text of the event with
// six decimals.
struct PercentileCase {
   const char* name;
   std::vector<double> samplesMs;
   const char* p50;
   const char* p99;
};

class MetricsPercentileTest : public MetricsTest, public testing::WithParamInterface<PercentileCase> {};

TEST_P(MetricsPercentileTest, ReportsMedianAndNinetyNinthPercentile) {
   // Creates the group of this client, so that the case without samples still yields an event.
   metrics.recordClientVersion("c", "v1");
   for (double ms : GetParam().samplesMs) metrics.recordQuery(query("c", ms));
   // The number selects the kind of event. As used in these tests, 1 gives the error counters, 2
   // the most frequent errors, 3 the query figures and 4 the DDL activity, while 0 and 9 give the
   // client versions.
   auto events = metrics.collectEvents(3);
   ASSERT_EQ(events.size(), 1u);
   EXPECT_EQ(names(events[0]), (std::vector<std::string>{"num_queries_issued", "num_queries_spooling", "query_execution_time_p50_sec",
                                                         "query_execution_time_p99_sec", "period_start", "user_agent"}));
   EXPECT_EQ(value(events[0], "num_queries_issued"), std::to_string(GetParam().samplesMs.size()));
   EXPECT_EQ(value(events[0], "query_execution_time_p50_sec"), GetParam().p50);
   EXPECT_EQ(value(events[0], "query_execution_time_p99_sec"), GetParam().p99);
}

std::vector<double> hundredSamples() {
   std::vector<double> samples;
   // Recorded from the largest to the smallest, so the percentiles come out right just if the
   // store orders the samples itself.
   for (int i = 100; i >= 1; --i) samples.push_back(i * 1000.0);
   return samples;
}

// The expected values match the sorted sample at the zero-based index n * p / 100, rounded down.
// Two samples give 2 * 50 / 100 = 1, the larger one; a hundred give index 50, which is 51 seconds,
// and index 99, which is 100 seconds.
INSTANTIATE_TEST_SUITE_P(Samples, MetricsPercentileTest,
   testing::Values(PercentileCase{"None", {}, "0.000000", "0.000000"}, PercentileCase{"One", {1500}, "1.500000", "1.500000"},
                   PercentileCase{"Two", {3000, 1000}, "3.000000", "3.000000"},
                   PercentileCase{"Hundred", hundredSamples(), "51.000000", "100.000000"}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(MetricsTest, ClassifiesFailedQueriesBySystemOrUserError) {
   constexpr Sqlstate internal = makeSqlstate("XX000");
   constexpr Sqlstate syntax = makeSqlstate("42601");
   metrics.recordQuery(query("c", 10, ErrorSeverity::Error, internal));
   metrics.recordQuery(query("c", 10, ErrorSeverity::Info, syntax));
   metrics.recordQuery(query("c", 10, ErrorSeverity::Info, syntax));
   // State 0 makes this a success despite its severity of Error, so it adds to the issued and the
   // spooling queries but to neither error counter: 1 system and 2 user errors out of 4 queries.
   metrics.recordQuery({"c", 10, ErrorSeverity::Error, Sqlstate{0}, true});
   auto counts = metrics.collectEvents(1);
   ASSERT_EQ(counts.size(), 1u);
   EXPECT_EQ(names(counts[0]), (std::vector<std::string>{"num_sys_errors", "num_user_errors", "period_start", "user_agent"}));
   EXPECT_EQ(value(counts[0], "num_sys_errors"), "1");
   EXPECT_EQ(value(counts[0], "num_user_errors"), "2");
   // Collecting the counters above left this list and the query figures untouched. The system
   // error comes first although the user error is more frequent, so the order is by type before
   // count.
   auto top = metrics.collectEvents(2);
   ASSERT_EQ(top.size(), 2u);
   EXPECT_EQ(names(top[0]), (std::vector<std::string>{"error_type", "error_code", "error_count", "period_start", "user_agent"}));
   EXPECT_EQ(value(top[0], "error_type"), "\"System\"");
   EXPECT_EQ(value(top[0], "error_code"), "\"XX000\"");
   EXPECT_EQ(value(top[1], "error_type"), "\"User\"");
   EXPECT_EQ(value(top[1], "error_code"), "\"42601\"");
   EXPECT_EQ(value(top[1], "error_count"), "2");
   auto queries = metrics.collectEvents(3);
   ASSERT_EQ(queries.size(), 1u);
   EXPECT_EQ(value(queries[0], "num_queries_issued"), "4");
   EXPECT_EQ(value(queries[0], "num_queries_spooling"), "1");
}

TEST_F(MetricsTest, TopErrorsKeepTheFiveMostFrequentCodes) {
   const Sqlstate codes[] = {makeSqlstate("XX001"), makeSqlstate("XX002"), makeSqlstate("XX003"),
                             makeSqlstate("XX004"), makeSqlstate("XX005"), makeSqlstate("XX006")};
   // Code i is recorded 6 - i times, giving 6, 5, 4, 3, 2 and 1. The sixth code, seen once, is the
   // one left out.
   for (int i = 0; i < 6; ++i)
      for (int n = 0; n < 6 - i; ++n) metrics.recordQuery(query("c", 1, ErrorSeverity::Error, codes[i]));
   auto top = metrics.collectEvents(2);
   ASSERT_EQ(top.size(), 5u);
   for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(value(top[i], "error_count"), std::to_string(6 - i));
      EXPECT_EQ(value(top[i], "error_code"), "\"" + toString(codes[i]) + "\"");
   }
   // Five or fewer codes are all reported.
   for (int i = 0; i < 5; ++i) metrics.recordQuery(query("c", 1, ErrorSeverity::Error, codes[i]));
   EXPECT_EQ(metrics.collectEvents(2).size(), 5u);
   // Collecting empties the list, so asking again at once finds nothing.
   EXPECT_TRUE(metrics.collectEvents(2).empty());
}

TEST_F(MetricsTest, ReportsDdlActivity) {
   // Three columns count once under width 3 and add two integers and one text; the column added
   // next brings text to 2.
   metrics.recordTableCreated("c", {4, 4, 16});
   metrics.recordColumnAdded("c", 16);
   metrics.recordDatabaseCreated("c", 1, 7);
   // Keyed by metric and subkey because the order of these events is not part of the test.
   std::map<std::pair<std::string, std::string>, std::string> seen;
   for (auto& event : metrics.collectEvents(4)) {
      EXPECT_EQ(names(event), (std::vector<std::string>{"metric", "subkey", "value", "period_start", "user_agent"}));
      seen[{value(event, "metric"), value(event, "subkey")}] = value(event, "value");
   }
   std::map<std::pair<std::string, std::string>, std::string> expected{
      {{"\"created_databases_encryption\"", "\"aes_256_gcm\""}, "1"},
      {{"\"created_databases_version\"", "\"7\""}, "1"},
      {{"\"created_tables_width\"", "\"3\""}, "1"},
      {{"\"created_columns_datatype\"", "\"integer\""}, "2"},
      {{"\"created_columns_datatype\"", "\"text\""}, "2"}};
   EXPECT_EQ(seen, expected);
   // A group made only by DDL still reports zero counters.
   auto errors = metrics.collectEvents(1);
   // The version and the width are recorded under "c", which is enough for the group to exist,
   // though no query or error was recorded.
   ASSERT_EQ(errors.size(), 1u);
   EXPECT_EQ(value(errors[0], "num_sys_errors"), "0");
   auto queries = metrics.collectEvents(3);
   ASSERT_EQ(queries.size(), 1u);
   EXPECT_EQ(value(queries[0], "query_execution_time_p99_sec"), "0.000000");
}

TEST_F(MetricsTest, SessionsReportVersionsPerClientAndLeaveOutTooLongTexts) {
   // A key of 64 characters is too long to report. The test expects the user_agent member to be
   // missing, not shortened.
   const std::string longKey(64, 'k');
   metrics.recordClientVersion("short", "v1");
   metrics.recordClientVersion("short", "v1");
   metrics.recordClientVersion(longKey, "v2");
   auto events = metrics.collectEvents(9);
   // The repeated version is merged into one event with a count, so three recordings give two
   // events.
   ASSERT_EQ(events.size(), 2u);
   std::map<std::string, std::vector<std::string>> byVersion;
   for (auto& event : events) byVersion[value(event, "nrap_version_info")] = names(event);
   EXPECT_EQ(byVersion["\"v1\""], (std::vector<std::string>{"nrap_version_info", "count", "period_start", "user_agent"}));
   EXPECT_EQ(byVersion["\"v2\""], (std::vector<std::string>{"nrap_version_info", "count", "period_start"}));
   // Kind 0 reads the same versions that kind 9 has just collected and emptied.
   EXPECT_TRUE(metrics.collectEvents(0).empty());
}

TEST_F(MetricsTest, PeriodStartsAtConstructionAndThenAtThePreviousCollection) {
   // The two times enclose the construction, so the start of the period must lie between them.
   uint64_t before = DateTimeRuntime::currentTimestamp();
   Metrics fresh(tracker, typeText);
   uint64_t after = DateTimeRuntime::currentTimestamp();
   fresh.recordQuery(query("c", 5));
   auto first = fresh.collectEvents(3);
   ASSERT_EQ(first.size(), 1u);
   std::string start = value(first[0], "period_start");
   // The times are compared as texts, which relies on the timestamp format sorting in time order.
   EXPECT_GE(start, "\"" + telemetry::formatTelemetryTimestamp(before) + "\"");
   EXPECT_LE(start, "\"" + telemetry::formatTelemetryTimestamp(after) + "\"");
   // Taken after the first collection, so it is an upper bound for the second period, which starts
   // when the first was collected.
   uint64_t beforeSecond = DateTimeRuntime::currentTimestamp();
   auto second = fresh.collectEvents(3);
   ASSERT_EQ(second.size(), 1u);
   EXPECT_GE(value(second[0], "period_start"), start);
   EXPECT_LE(value(second[0], "period_start"), "\"" + telemetry::formatTelemetryTimestamp(beforeSecond) + "\"");
   // Collecting resets the counters but keeps the group, so an event with zero is still reported.
   EXPECT_EQ(value(second[0], "num_queries_issued"), "0");
}

TEST_F(MetricsTest, NewStoreHasNoGroupAndStartsEveryKindsPeriodAtConstruction) {
   Metrics empty(tracker, typeText);
   for (uint8_t kind = 0; kind <= 4; ++kind) EXPECT_TRUE(empty.collectEvents(kind).empty()) << int(kind);
   // A group made later reports, for every kind, the period that began when the store was built.
   uint64_t before = DateTimeRuntime::currentTimestamp();
   Metrics store(tracker, typeText);
   uint64_t after = DateTimeRuntime::currentTimestamp();
   store.recordClientVersion("c", "v1");
   // Collecting the kinds in turn also checks that they keep separate periods: with a shared
   // start, a later kind could report the time of the previous collection, past the upper bound.
   for (uint8_t kind = 0; kind <= 4; ++kind) {
      auto events = store.collectEvents(kind);
      if (kind == 2 || kind == 4) continue; // top lists without entries have no event
      ASSERT_FALSE(events.empty()) << int(kind);
      EXPECT_GE(value(events[0], "period_start"), "\"" + telemetry::formatTelemetryTimestamp(before) + "\"");
      EXPECT_LE(value(events[0], "period_start"), "\"" + telemetry::formatTelemetryTimestamp(after) + "\"");
   }
}

TEST_F(MetricsTest, ResettingPercentilesKeepsTheirCapacity) {
   const telemetry::PropertyKey p50{"p50"}, p99{"p99"};
   Metrics::PercentileMetric metric(p50, p99, tracker);
   for (int i = 0; i < 1000; ++i) metric.samples.push_back(i);
   size_t capacity = metric.samples.capacity();
   metric.reset();
   EXPECT_TRUE(metric.samples.empty());
   // The next period can then refill the samples without allocating again.
   EXPECT_EQ(metric.samples.capacity(), capacity);
}

TEST_F(MetricsTest, MetricStorageIsChargedAndReleasedWithTheStore) {
   uint64_t before = tracker.current.load();
   {
      Metrics store(tracker, typeText);
      // The remainder spreads the queries over the groups c0, c1 and c2. States run from 1 to 200,
      // since 0 would mean success and add no error entry.
      for (int i = 0; i < 200; ++i) store.recordQuery(query("c" + std::to_string(i % 3), i, ErrorSeverity::Info, static_cast<Sqlstate>(i + 1)));
      store.recordTableCreated("c0", {4, 16});
      EXPECT_GT(tracker.current.load(), before);
      store.clearAll();
   }
   // Compared after the inner scope, so the destructor has run too and whatever clearAll() keeps
   // must have been released as well.
   EXPECT_EQ(tracker.current.load(), before);
}

// Every charge above the limit raises the memory-limit error.
class LimitedMetricsTest : public testing::Test {
   protected:
   // The handler throws instead of returning, so a refused charge surfaces inside the recording
   // call, where the store has to deal with it.
   LimitingTracker tracker{"global_metrics", 4096, nullptr, [](uint64_t, uint64_t, const char*) {
                              throw RuntimeException(makeSqlstate("53S02"), LocalizedString("test", "metrics memory full"));
                           }};
   Metrics metrics{tracker, typeText};

   // Failed queries with distinct states, each a new node of the user-error table.
   void recordFailedQueries(int count) {
      // Adding 1 keeps the first state from being 0, which would count as a success.
      for (int i = 0; i < count; ++i) metrics.recordQuery(query("c", i, ErrorSeverity::Info, static_cast<Sqlstate>(i + 1)));
   }
};

TEST_F(LimitedMetricsTest, WithoutHandlerClearsAllButVersions) {
   norda::test::ImmediateMemoryRefusals refusals;
   metrics.recordClientVersion("c", "v1");
   metrics.recordDatabaseCreated("c", 0, 3);
   metrics.recordTableCreated("c", {4});
   // Enough distinct states to exceed the limit at least once. The recording calls must not let
   // the memory error escape, or the test would end here.
   recordFailedQueries(400);
   // Clearing set the counters back, so fewer than all queries are reported.
   auto queries = metrics.collectEvents(3);
   ASSERT_EQ(queries.size(), 1u);
   EXPECT_LT(std::stoi(value(queries[0], "num_queries_issued")), 400);
   // The client version recorded at the start has survived the clearing.
   EXPECT_EQ(metrics.collectEvents(0).size(), 1u);
   auto ddl = metrics.collectEvents(4);
   // Of the DDL records just the database version is left; the table's width and column type are
   // gone.
   ASSERT_EQ(ddl.size(), 1u);
   EXPECT_EQ(value(ddl[0], "metric"), "\"created_databases_version\"");
}

TEST_F(LimitedMetricsTest, HandlerRunsInsteadOfClearingAndMayCollect) {
   norda::test::ImmediateMemoryRefusals refusals;
   int calls = 0;
   // The handler runs from within a recording and calls back into the same store, so the store
   // must allow collecting at that point.
   metrics.setMemoryFullHandler([&] {
      ++calls;
      for (uint8_t kind = 0; kind <= 4; ++kind) metrics.collectEvents(kind);
   });
   // Stops at the first call of the handler. The upper bound keeps the test finite should the
   // limit never be reached.
   for (int i = 0; calls == 0 && i < 100000; ++i)
      metrics.recordQuery(query("c", i, ErrorSeverity::Info, static_cast<Sqlstate>(i + 1)));
   ASSERT_EQ(calls, 1);
   // The handler's collection emptied everything; the failed recording is lost.
   EXPECT_EQ(value(metrics.collectEvents(1)[0], "num_user_errors"), "0");
   EXPECT_EQ(value(metrics.collectEvents(3)[0], "num_queries_issued"), "0");
   // The handler refers to the local counter, while the store belongs to the fixture and lives
   // longer, so it is removed before the counter goes away.
   metrics.setMemoryFullHandler({});
}

}
}
