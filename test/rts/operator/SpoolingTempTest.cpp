// Tests of the spooling temporary result: tuples stored in a temporary segment of the query's spooling
// partition and fed back to a consumer with the calling thread's state.
#include "rts/operator/SpoolingTemp.hpp"

#include "SpoolingTestSupport.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "rts/segment/DatabasePartition.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace norda {
namespace {

// Stores tuples that begin with an 8-byte number in a SpoolingTemp and checks which numbers a
// recording consumer gets back, in which order and with which states. The fixture initializes the
// operator and a thread state container on one query. Tests call store between startAcceptingData
// and finishAcceptingData, and produce then scans the result as often as needed. Segment counts
// show when the temporary segment is replaced or given back.
class SpoolingTempTest : public testing::Test {
   protected:
   SpoolingTempTest() {
      holder.entry = reinterpret_cast<const void*>(&test::SeenTuples::record);
      holder.context = &seen;
      SpoolingTemp::initialize(storage.get(), query.resources);
   }
   ~SpoolingTempTest() override {
      // Both objects use the query's resources, so they are destroyed here, before the query
      // member goes.
      SpoolingTemp::destroy(temp);
      ThreadStateContainer::destroy(query.resources, container);
   }

   void store(uint64_t value, uint32_t size = sizeof(uint64_t)) {
      void* room = temp.storeInputTuple(size);
      ASSERT_NE(room, nullptr);
      // The filler goes first because the value then overwrites its first 8 bytes. A size below 8
      // would make that copy write past the room.
      std::memset(room, 0x5C, size);
      std::memcpy(room, &value, sizeof(value));
   }
   std::vector<uint64_t> produce(size_t stopAfter = SIZE_MAX) {
      seen = {};
      // Must follow the line above, which sets stopAfter back to SIZE_MAX.
      seen.stopAfter = stopAfter;
      SpoolingTemp::produceSpooledResults(query.resources, &queryState, container, temp, true,
         SpoolingTemp::Consumer(Lambda(&holder)));
      return seen.tuples;
   }
   int64_t segmentCount() { return query.resources.getSpoolingPartition().getSegmentCount(); }

   // Declared first, since container is initialized from its resources.
   test::SpoolingQuery query{79};
   test::OperatorStorage<SpoolingTemp> storage;
   SpoolingTemp& temp = storage.get();
   ThreadStateContainer* container = ThreadStateContainer::create(query.resources, 16, true, {});
   LambdaHolder holder;
   test::SeenTuples seen;
   int queryState = 0;
};

TEST_F(SpoolingTempTest, TuplesOfManyPagesComeBackInOrderWithTheCallersThreadState) {
   temp.startAcceptingData();
   // Sizes run from 64 to 2063 bytes, so the tuples cross page boundaries at varying places; i =
   // 54 gives 64 + 1998 = 2062.
   for (uint64_t i = 0; i < 3000; ++i) store(i, 64 + (i * 37) % 2000);
   temp.finishAcceptingData();
   // The second pass shows that reading does not use up the stored tuples.
   for (int pass = 0; pass < 2; ++pass) {
      std::vector<uint64_t> tuples = produce();
      ASSERT_EQ(tuples.size(), 3000u);
      for (uint64_t i = 0; i < tuples.size(); ++i) ASSERT_EQ(tuples[i], i);
   }
   EXPECT_EQ(seen.queryState, &queryState);
   EXPECT_EQ(seen.threadState, ThreadStateContainer::accessStateOfCurrentThread(container));
}

TEST_F(SpoolingTempTest, AConsumerReturningFalseEndsTheScan) {
   temp.startAcceptingData();
   for (uint64_t i = 0; i < 10; ++i) store(i);
   temp.finishAcceptingData();
   // The consumer returns false on the fourth tuple, as 4 < 4 fails, so that tuple is still
   // recorded and the fifth is never passed.
   EXPECT_EQ(produce(4), (std::vector<uint64_t>{0, 1, 2, 3}));
}

TEST_F(SpoolingTempTest, TheLargestTupleFitsAndALargerOneIsRefused) {
   temp.startAcceptingData();
   store(1, TempSegment::maxTupleSize);
   try {
      temp.storeInputTuple(TempSegment::maxTupleSize + 1);
      FAIL() << "a tuple of 16369 bytes was stored";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("54S01"));
      EXPECT_STREQ(error.message.original(), "tuple too large");
   }
   // Storing goes on after the refusal, and the refused tuple must leave no trace in the output.
   store(2);
   temp.finishAcceptingData();
   EXPECT_EQ(produce(), (std::vector<uint64_t>{1, 2}));
}

TEST_F(SpoolingTempTest, NewDataReplacesTheOldAndResetDropsTheSegment) {
   EXPECT_TRUE(produce().empty());
   temp.startAcceptingData();
   store(1);
   temp.finishAcceptingData();
   const int64_t withOne = segmentCount();
   temp.startAcceptingData();
   store(2);
   store(3);
   temp.finishAcceptingData();
   // An unchanged count means that the second load did not keep the first one's segment beside its
   // own.
   EXPECT_EQ(segmentCount(), withOne);
   EXPECT_EQ(produce(), (std::vector<uint64_t>{2, 3}));
   temp.reset();
   EXPECT_EQ(segmentCount(), withOne - 1);
   EXPECT_TRUE(produce().empty());
   // Destroying a temp whose loading never finished gives its segment back as well.
   temp.startAcceptingData();
   store(4);
   SpoolingTemp::destroy(temp);
   EXPECT_EQ(segmentCount(), withOne - 1);
   // The fixture's destructor destroys temp unconditionally, so a live operator must be there
   // again.
   SpoolingTemp::initialize(temp, query.resources);
}

}
}
