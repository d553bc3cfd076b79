// Tests of the predicate log: entry layout, chunk growth, rollback to positions, and the merging of predicates into trees that match comparison summaries.
#include "rts/log/PredicateLog.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace norda {
namespace {

using Conditions = std::vector<std::pair<uint32_t, uint64_t>>;

// Predicates are written as packed entries into a growing log, which is then merged into one tree
// per table. This helper reserves an entry and fills in its conditions, and most tests go through
// it. Some tests look at positions and capacity to see where entries land and what a rollback or
// reset gives back. The others build the predicate set and ask its trees which rows match, where
// conditions within a predicate must all hold and one matching predicate is enough.
void logConditions(PredicateLog& log, uint32_t table, const Conditions& conditions) {
   // The count reserves the space, so exactly that many conditions may be written behind the
   // returned pointer.
   std::byte* at = log.logPredicate(table, static_cast<uint32_t>(conditions.size()));
   for (auto [column, value] : conditions) {
      std::memcpy(at, &column, 4);
      // Conditions are 12 bytes apart, so the 8-byte values cannot all be aligned and are copied
      // bytewise.
      std::memcpy(at + 4, &value, 8);
      at += 12;
   }
}

TEST(PredicateLogTest, EntriesArePackedHeadersFollowedByTwelveByteConditions) {
   PredicateLog log;
   EXPECT_TRUE(log.isEmpty());
   PredicateLog::Position start = log.position();
   std::byte* conditions = log.logPredicate(0x01020304, 2);
   EXPECT_FALSE(log.isEmpty());
   EXPECT_EQ(conditions, start.write + 8);
   EXPECT_EQ(log.position().write, start.write + 8 + 2 * 12);
   // The table id is stored low byte first, followed by the condition count 2 in the same byte
   // order.
   const unsigned char header[] = {0x04, 0x03, 0x02, 0x01, 2, 0, 0, 0};
   EXPECT_EQ(std::memcmp(start.write, header, sizeof(header)), 0);
   // A whole-table predicate is a header alone.
   log.logPredicate(7, 0);
   EXPECT_EQ(log.position().write, start.write + 8 + 24 + 8);
}

TEST(PredicateLogTest, AnEntryThatDoesNotFitStartsALargerChunkAndResetFreesIt) {
   PredicateLog log;
   PredicateLog::Position start = log.position();
   // 8 + 12 * 200 = 2408 bytes do not fit into the embedded 2048.
   log.logPredicate(1, 200);
   EXPECT_NE(log.position().chunk, start.chunk);
   // The new chunk takes twice the entry, 4816 bytes, which brings the total to 6864.
   EXPECT_EQ(log.getCapacity(), 2048u + 2 * 2408u);
   // The first chunk stays empty: an entry never straddles chunks.
   EXPECT_EQ(start.chunk->write, start.write);
   log.reset();
   EXPECT_TRUE(log.isEmpty());
   EXPECT_EQ(log.getCapacity(), 2048u);
}

TEST(PredicateLogTest, RollbackToAPositionDropsLaterPredicatesAndTheirChunks) {
   PredicateLog log;
   logConditions(log, 1, {{0, 5}});
   PredicateLog::Position savepoint = log.position();
   // Each entry takes 8 + 12 = 20 bytes, so these 6000 bytes cannot fit into the first chunk.
   for (int i = 0; i < 300; ++i) logConditions(log, 2, {{0, 6}});
   EXPECT_GT(log.getCapacity(), 2048u);
   log.rollback(savepoint);
   EXPECT_EQ(log.position(), savepoint);
   EXPECT_EQ(log.getCapacity(), 2048u);
   PredicateSet set = log.buildPredicateSet();
   EXPECT_EQ(set.size(), 1u);
   EXPECT_TRUE(set.count(1));
   // Rolling back to the start empties the log.
   log.rollback({log.position().chunk, log.position().chunk->data()});
   EXPECT_TRUE(log.isEmpty());
}

TEST(PredicateLogTest, PredicatesInLaterChunksAreMergedToo) {
   PredicateLog log;
   // At 20 bytes each, these 8000 bytes spread over several chunks, and a merge that read only one
   // of them would miss values.
   for (uint64_t value = 0; value < 400; ++value) logConditions(log, 1, {{0, value}});
   PredicateSet set = log.buildPredicateSet();
   const PredicateTree& tree = set.at(1);
   // All predicates test column 0, so they share one node and differ only in its values.
   ASSERT_EQ(tree.nodes.size(), 1u);
   EXPECT_EQ(tree.nodes[0].values.size(), 400u);
}

// Each case logs predicates on table 1 in order and asks which rows (summaries of columns 0 to 2) match.
struct MergeCase {
   const char* name;
   // An inner list is one predicate, and an empty one selects the whole table.
   std::vector<Conditions> predicates;
   std::vector<std::vector<uint64_t>> matching;
   std::vector<std::vector<uint64_t>> notMatching;
};

class PredicateMergeTest : public testing::TestWithParam<MergeCase> {};

TEST_P(PredicateMergeTest, MatchesExactlyTheRowsOfSomeLoggedPredicate) {
   PredicateLog log;
   for (const Conditions& conditions : GetParam().predicates) logConditions(log, 1, conditions);
   // A predicate on another table must not leak into the tree of table 1.
   logConditions(log, 2, {{0, 99}});
   PredicateSet set = log.buildPredicateSet();
   const PredicateTree& tree = set.at(1);
   for (const auto& row : GetParam().matching) EXPECT_TRUE(tree.matches(row.data(), row.size())) << row[0] << row[1];
   for (const auto& row : GetParam().notMatching) EXPECT_FALSE(tree.matches(row.data(), row.size())) << row[0] << row[1];
}

// In the common-prefix case the row 1, 4, 0 passes the shared test on column 0 but fails both 2
// and 3 on column 1. The disjoint case also tries the right values in the wrong columns, such as
// 7, 0, 1.
INSTANTIATE_TEST_SUITE_P(Cases, PredicateMergeTest,
   testing::Values(MergeCase{"WholeTable", {{}}, {{0, 0, 0}, {7, 8, 9}}, {}},
      MergeCase{"WholeTableAbsorbsLaterConditions", {{}, {{0, 1}}}, {{5, 5, 5}}, {}},
      MergeCase{"ConditionsBeforeAWholeTablePredicate", {{{0, 1}}, {}}, {{5, 5, 5}}, {}},
      MergeCase{"Conjunction", {{{0, 1}, {1, 2}}}, {{1, 2, 0}}, {{1, 3, 0}, {2, 2, 0}}},
      MergeCase{"TwoConjunctionsWithACommonPrefix", {{{0, 1}, {1, 2}}, {{0, 1}, {1, 3}}}, {{1, 2, 0}, {1, 3, 0}},
         {{1, 4, 0}, {2, 3, 0}}},
      MergeCase{"DisjointColumns", {{{0, 1}}, {{2, 7}}}, {{1, 0, 0}, {0, 0, 7}}, {{0, 1, 0}, {7, 0, 1}}},
      MergeCase{"ColumnsBeyondTheRowMatchNothing", {{{5, 1}}}, {}, {{1, 1, 1}}}),
   [](const auto& info) { return info.param.name; });

TEST(PredicateLogTest, AShorterPredicateAbsorbsALongerOneInEitherOrder) {
   // Every row with column 0 = 1 and column 1 = 2 already satisfies column 0 = 1 alone. With the
   // longer predicate first, the merge has to drop the subtree it has already built.
   for (bool shortFirst : {true, false}) {
      PredicateLog log;
      Conditions shorter{{0, 1}}, longer{{0, 1}, {1, 2}};
      logConditions(log, 1, shortFirst ? shorter : longer);
      logConditions(log, 1, shortFirst ? longer : shorter);
      PredicateSet set = log.buildPredicateSet();
      const PredicateTree& tree = set.at(1);
      ASSERT_EQ(tree.nodes.size(), 1u) << shortFirst;
      ASSERT_EQ(tree.nodes[0].values.size(), 1u) << shortFirst;
      // An empty subtree means that nothing more is tested once column 0 equals 1.
      EXPECT_TRUE(tree.nodes[0].values.at(1).isEmpty()) << shortFirst;
   }
}

}
}
