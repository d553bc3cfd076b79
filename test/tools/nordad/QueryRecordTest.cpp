// Tests of query records and the query queue: durations with fallback, CPU milliseconds, outcomes, blocks of slots, positions.
#include "tools/nordad/QueryQueue.hpp"

#include "rts/statement/Statement.hpp"

#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace server {
namespace {

// Checks the durations and outcomes that a Query derives from its raw fields, and how a QueryQueue
// stores such records and moves through them. Most record tests set timestamps and counters by
// hand, which makes the results exact; the helper here turns milliseconds into the nanoseconds of
// a Timestamp. The queue tests append records, walk over them with advance, and count sent results
// separately from that position.
norda::Timestamp at(int64_t milliseconds) { return norda::Timestamp(milliseconds * 1000000); }

TEST(QueryRecord, CompilationTimeFallsBackToTheEndOfTheQuery) {
   Query query(std::string("select 1"));
   EXPECT_EQ(query.getCompilationTime(), std::nullopt);
   query.compileStart = at(10);
   EXPECT_EQ(query.getCompilationTime(), std::nullopt);
   // While compileEnd is missing, the end of the query closes the interval: 35 - 10 = 25 ms.
   query.end = at(35);
   EXPECT_EQ(query.getCompilationTime(), std::optional<double>(25.0));
   // A compileEnd takes precedence over the end of the query: 20 - 10 = 10 ms.
   query.compileEnd = at(20);
   EXPECT_EQ(query.getCompilationTime(), std::optional<double>(10.0));
   // Without a start there is no duration, although both ends are set.
   query.compileStart.reset();
   EXPECT_EQ(query.getCompilationTime(), std::nullopt);
}

TEST(QueryRecord, CpuTimeIsWholeMilliseconds) {
   Query query{std::string()};
   query.cpuTimeStart = 1000;
   EXPECT_EQ(query.getCpuTime(), std::nullopt);
   // The difference of 1999999 ns is just short of 2 ms and is cut to 1, not rounded.
   query.cpuTimeEnd = 1000 + 1999999;
   EXPECT_EQ(query.getCpuTime(), std::optional<double>(1.0));
}

TEST(QueryRecord, CpuTimeEndReadsTheThreadClockOnlyWhenAMillisecondMayHavePassed) {
   struct Case {
      std::chrono::nanoseconds elapsed;
      bool readsTheClock;
   };
   // The limit is 900 microseconds, a little below the millisecond at which getCpuTime first gives
   // more than 0. Below the limit the start is kept as the end, which yields 0 ms without the cost
   // of reading the clock.
   const Case cases[] = {
      {std::chrono::nanoseconds(0), false},
      {std::chrono::microseconds(899), false},
      {std::chrono::microseconds(900), true},
      {std::chrono::milliseconds(1), true},
      {std::chrono::seconds(3), true},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.elapsed.count());
      Query query{std::string()};
      // A start far below the thread's clock tells a reading of the clock from the start kept as the end.
      query.cpuTimeStart = 0;
      query.recordCpuTimeEnd(c.elapsed);
      ASSERT_TRUE(query.cpuTimeEnd);
      EXPECT_EQ(*query.cpuTimeEnd != 0, c.readsTheClock);
   }
   // Without a start there is nothing to keep: the clock is read, and no CPU time is given.
   Query unstarted{std::string()};
   unstarted.recordCpuTimeEnd(std::chrono::nanoseconds(0));
   EXPECT_TRUE(unstarted.cpuTimeEnd);
   EXPECT_EQ(unstarted.getCpuTime(), std::nullopt);
}

TEST(QueryRecord, OutcomeIsCanceledOnlyFor57014) {
   Query query{std::string()};
   EXPECT_EQ(query.getOutcome(), 0);
   query.setError(norda::RuntimeException(norda::makeSqlstate("57014"), norda::LocalizedString("m", "canceled")));
   EXPECT_EQ(query.getOutcome(), 2);
   // 57000 shares its class with 57014, so the whole state has to be compared and not just its
   // first two characters. The second error also replaces the first one.
   query.setError(norda::RuntimeException(norda::makeSqlstate("57000"), norda::LocalizedString("m", "other")));
   EXPECT_EQ(query.getOutcome(), 1);
   EXPECT_STREQ(query.error->message.original(), "other");
}

TEST(QueryRecord, LockAcquisitionSumsTheWaitsPresent) {
   Query query{std::string()};
   EXPECT_EQ(query.getLockAcquisitionTime(), std::nullopt);
   query.waitTimeCompileDbLock = 2.0;
   EXPECT_EQ(query.getLockAcquisitionTime(), std::optional<double>(2.0));
   query.executionStatistics = ExecutionStatistics{5, 3.0, 4.0, 10.0};
   // The sum is 2 + 3 + 4 = 9; the 10 is the execution time and is not a wait.
   EXPECT_EQ(query.getLockAcquisitionTime(), std::optional<double>(9.0));
   EXPECT_EQ(query.getExecutionTime(), std::optional<double>(10.0));
}

TEST(QueryRecord, PreparedQueryElapsedIsItsTwoAccumulatedTimes) {
   PreparedQuery query(std::string("execute"));
   // No timestamps are set, so the elapsed time can come only from these two sums: 4.5 + 1.5 = 6.
   query.executionTime = 4.5;
   query.compilationTime = 1.5;
   EXPECT_EQ(query.getElapsedTime(), std::optional<double>(6.0));
   EXPECT_EQ(query.getStatementId(), std::nullopt);
   EXPECT_FALSE(query.isPrepareStatement());
}

TEST(QueryQueue, The33rdRecordStartsASecondBlockAndRecordsStayInPlace) {
   QueryQueue queue;
   EXPECT_TRUE(queue.isExhausted());
   EXPECT_TRUE(queue.allSent());
   // The reference is held across 32 further appends; comparing addresses below shows that a new
   // block does not move the earlier records.
   Query& first = queue.append(std::make_shared<const std::string>("0"));
   for (int i = 1; i < 33; ++i) queue.append(std::make_shared<const std::string>(std::to_string(i)));
   EXPECT_EQ(queue.size(), 33u);
   EXPECT_EQ(&queue.current(), &first);
   EXPECT_EQ(*queue.back().queryText, "32");
   // After 32 steps the position has left the first block and stands on the first record of the
   // second.
   for (int i = 0; i < 32; ++i) queue.advance();
   EXPECT_FALSE(queue.isExhausted());
   EXPECT_EQ(*queue.current().queryText, "32");
   queue.advance();
   EXPECT_TRUE(queue.isExhausted());
   // Advancing an exhausted queue has no effect, so the position stays at 33 and never passes the
   // size.
   queue.advance();
   EXPECT_EQ(queue.getPosition(), 33u);
}

TEST(QueryQueue, ResetClearsBothPositions) {
   QueryQueue queue;
   queue.append(std::make_shared<const std::string>("a"));
   queue.append(std::make_shared<const std::string>("b"));
   queue.markReceived();
   EXPECT_TRUE(queue.current().received.has_value());
   queue.advance();
   // One of two records is counted as sent, so allSent is false until the reset.
   queue.addSent(1);
   EXPECT_FALSE(queue.allSent());
   queue.reset();
   EXPECT_EQ(queue.getPosition(), 0u);
   EXPECT_EQ(queue.getSentCount(), 0u);
   // With both positions at 0, the queue can be exhausted and fully sent only because reset
   // dropped the records too.
   EXPECT_TRUE(queue.allSent());
   EXPECT_TRUE(queue.isExhausted());
}

}
}
