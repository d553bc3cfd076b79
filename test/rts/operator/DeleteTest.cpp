// Tests of the row-id list of deletes: ids collected beyond the first storage, sorted without duplicates,
// reset for reuse, and its storage given back to the query's memory.
#include "rts/operator/Delete.hpp"

#include "rts/database/Database.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/rts/statement/ExecutionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norda {
namespace {

// Row ids collected by a delete are compared with plain vectors, read through begin() and end().
// Each test gets its own state in a query's memory: consume() appends in arrival order, sort()
// orders the ids and drops repeats, and reset() empties the list for another round.
std::vector<uint64_t> idsOf(const Delete& state) { return std::vector<uint64_t>(state.begin(), state.end()); }

class DeleteTest : public ::testing::Test {
   protected:
   DeleteTest() { Delete::init(state, run.resources, run.transaction, &run.transaction.getDatabase(0).getCatalog(), 3); }
   ~DeleteTest() override { Delete::destroy(state); }

   // Freelist bytes are subtracted, so storage given back lowers the figure even while the memory
   // keeps it for reuse.
   uint64_t liveBytes() const { return run.resources.memory.currentUsage() - run.resources.memory.debugGetCurrentFreelistSize(); }

   test::ExecutionEnvironment run;
   Delete state;
};

TEST_F(DeleteTest, RowIdsAreSortedAscendingOnceEach) {
   struct Case {
      const char* name;
      std::vector<uint64_t> consumed;
      std::vector<uint64_t> sorted;
   } cases[] = {
      {"none", {}, {}},
      {"duplicates and the top bit", {7, uint64_t{1} << 63, 7, 0, 3, 0}, {0, 3, 7, uint64_t{1} << 63}},
      {"one", {42}, {42}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The cases share one state: without this, {42} would follow the ids 0, 3, 7 and 2^63.
      state.reset();
      for (uint64_t id : c.consumed) state.consume(id);
      EXPECT_EQ(idsOf(state), c.consumed);
      state.sort();
      EXPECT_EQ(idsOf(state), c.sorted);
   }
}

TEST_F(DeleteTest, TheListGrowsInTheQueryMemoryAndGivesItBack) {
   uint64_t before = liveBytes();
   std::vector<uint64_t> expected;
   // Ids arrive as 4999 down to 0, so the sort has to reverse them all.
   for (uint64_t id = 5000; id-- > 0;) {
      state.consume(id);
      expected.insert(expected.begin(), id);
   }
   EXPECT_GT(liveBytes(), before);
   state.sort();
   EXPECT_EQ(idsOf(state), expected);
   // The fixture's destructor destroys the state again, so a second destroy must be harmless.
   Delete::destroy(state);
   EXPECT_EQ(liveBytes(), before);
   EXPECT_EQ(state.begin(), state.end());
}

}
}
