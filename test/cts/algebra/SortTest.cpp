// Tests of the Sort operator: its row estimate under LIMIT and OFFSET, the single-row guarantee
// of LIMIT 1, and its JSON form.
#include "FixedEstimateScan.hpp"
#include "TestOperators.hpp"

#include "cts/algebra/IURef.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/Sort.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// The scan below the sort reports a row count chosen by the test, so the expected estimates follow
// from LIMIT and OFFSET alone.
class SortTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }
   // A sort of a scan of the rows by its column, descending when asked.
   static std::unique_ptr<Sort> sortOf(double rows, uint64_t count, uint64_t offset, bool keyed) {
      auto scan = std::make_unique<FixedEstimateScan>(rows);
      std::vector<SortOrder::OrderByEntry> order;
      // The key must be taken from the scan before the next statement moves the scan into the
      // sort.
      if (keyed) order.push_back({std::make_unique<IURef>(scan->column(0)), nullptr, true, true});
      // The last argument, written as "distinct" in the JSON form, is 1 only when there is an
      // order entry for it to cover.
      return std::make_unique<Sort>(std::move(scan), std::move(order), count, offset, keyed ? 1 : 0);
   }
};

TEST_F(SortTest, LimitAndOffsetBoundTheRowEstimate) {
   struct Case {
      double rows;
      uint64_t count;
      uint64_t offset;
      double expected;
   };
   // A count of 0 means no limit. With 100 rows, offset 95 leaves 5, fewer than the count of 10.
   // Offset 200 skips more rows than there are, and the estimate stops at 1 instead of reaching 0
   // or less.
   for (const Case& c : {Case{100, 0, 0, 100}, Case{100, 10, 0, 10}, Case{100, 10, 95, 5}, Case{100, 0, 200, 1}, Case{5, 10, 0, 5}}) {
      auto sort = sortOf(c.rows, c.count, c.offset, false);
      EXPECT_DOUBLE_EQ(sort->estimateOutputCardinality(), c.expected) << c.rows << " " << c.count << " " << c.offset;
      IUSet produced = sort->getProducedIUSet();
      EXPECT_EQ(produced.size(), 1u);
   }
}

TEST_F(SortTest, LimitOneGivesAtMostOneRow) {
   EXPECT_TRUE(sortOf(100, 1, 0, false)->isSingleton(false));
   // LIMIT 1 bounds the rows from above only. An empty input still gives no row, so the stricter
   // question asked with true gets the answer no.
   EXPECT_FALSE(sortOf(100, 1, 0, false)->isSingleton(true));
   EXPECT_FALSE(sortOf(100, 2, 0, false)->isSingleton(false));
}

TEST_F(SortTest, JsonRoundTrip) {
   for (bool keyed : {false, true}) {
      auto plan = sortOf(100, 7, 3, keyed);
      std::string text = planText(*plan);
      EXPECT_NE(text.find(R"("count": 7)"), std::string::npos) << text;
      PlanReader reader(nullptr);
      auto read = reader.readPlan(text);
      ASSERT_EQ(read->getKind(), OperatorKind::Sort);
      auto& sort = static_cast<Sort&>(*read);
      EXPECT_EQ(sort.getCount(), 7u);
      EXPECT_EQ(sort.getOffset(), 3u);
      ASSERT_EQ(sort.getOrder().size(), keyed ? 1u : 0u);
      if (keyed) {
         EXPECT_TRUE(sort.getOrder()[0].descending);
         EXPECT_TRUE(sort.getOrder()[0].nullFirst);
      }
      // Comparing the second text with the first also covers the parts not checked one by one,
      // such as the input.
      EXPECT_EQ(planText(*read), text);
   }
   PlanReader another(nullptr);
   // The count is unsigned, so -1 must be refused and not wrap around to a huge limit.
   EXPECT_THROW(another.readPlan(R"({"operator":"sort","input":null,"order":[],"count":-1,"offset":0,"distinct":0})"), JSONException);
   PlanReader third(nullptr);
   // One distinct entry is claimed while the order is empty, so the number exceeds the entries
   // available.
   EXPECT_THROW(third.readPlan(R"({"operator":"sort","input":null,"order":[],"count":1,"offset":0,"distinct":1})"), JSONException);
}

}
}
