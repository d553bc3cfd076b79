// Tests of the naive Bayes model store: tuples kept packed in storage order behind the published range, the range
// frozen until published again, the chunk sizes of large tuples, and the memory given back by reset and destroy.
#include "rts/operator/NaiveBayesPredict.hpp"

#include "rts/runtime/query/QueryResources.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace norda {
namespace {

// Each test drives a model by hand: it reserves and fills tuples, publishes them with
// finalizeModel, then reads the range from modelBegin to modelEnd. That range holds addresses
// only, so the expected lengths must come from the test.
class NaiveBayesPredictTest : public testing::Test {
   protected:
   static void store(NaiveBayesPredict& model, const std::string& tuple) {
      // storeModelTuple only reserves the bytes and returns their address; the caller has to fill
      // them.
      std::memcpy(model.storeModelTuple(static_cast<uint32_t>(tuple.size())), tuple.data(), tuple.size());
   }
   // The published tuples, each read with the length it was stored with.
   static std::vector<std::string> published(const NaiveBayesPredict& model, const std::vector<size_t>& sizes) {
      std::vector<std::string> tuples;
      size_t index = 0;
      for (uint8_t** tuple = model.modelBegin; tuple != model.modelEnd; ++tuple, ++index)
         tuples.emplace_back(reinterpret_cast<const char*>(*tuple), index < sizes.size() ? sizes[index] : 0);
      return tuples;
   }
   // Freed memory kept on the free list still counts as usage, so it is subtracted to see what is
   // really held.
   uint64_t liveBytes() const { return resources->memory.currentUsage() - resources->memory.debugGetCurrentFreelistSize(); }

   // Declared before the resources, which are built on its transaction and must be destroyed
   // first.
   test::QueryEnvironment environment;
   std::unique_ptr<test::LargeQueryResources> resources = std::make_unique<test::LargeQueryResources>(environment.transaction);
};

TEST_F(NaiveBayesPredictTest, AnEmptyModelPublishesAnEmptyRange) {
   NaiveBayesPredict model(*resources);
   model.finalizeModel();
   EXPECT_EQ(model.modelBegin, model.modelEnd);
}

TEST_F(NaiveBayesPredictTest, TuplesArePublishedPackedInStorageOrder) {
   NaiveBayesPredict model(*resources);
   // Odd lengths make any padding visible: aligned to 8 bytes, the second tuple would start at
   // offset 8, not 3.
   std::vector<std::string> tuples{"abc", "defgh", "i", std::string(40, 'j')};
   for (const std::string& tuple : tuples) store(model, tuple);
   model.finalizeModel();
   EXPECT_EQ(published(model, {3, 5, 1, 40}), tuples);
   // No alignment gap between tuples of one chunk.
   EXPECT_EQ(model.modelBegin[1], model.modelBegin[0] + 3);
   EXPECT_EQ(model.modelBegin[2], model.modelBegin[1] + 5);
}

TEST_F(NaiveBayesPredictTest, StoringAfterPublishingLeavesThePublishedRange) {
   NaiveBayesPredict model(*resources);
   store(model, "one");
   model.finalizeModel();
   // Only the two addresses are compared after the next store; nothing is read through them.
   uint8_t** begin = model.modelBegin;
   uint8_t** end = model.modelEnd;
   store(model, "two");
   EXPECT_EQ(model.modelBegin, begin);
   EXPECT_EQ(model.modelEnd, end);
   model.finalizeModel();
   EXPECT_EQ(published(model, {3, 3}), (std::vector<std::string>{"one", "two"}));
}

TEST_F(NaiveBayesPredictTest, ALargeTupleOpensAChunkOfItsRoundedSizeAndTheNextGrowsByAQuarter) {
   NaiveBayesPredict model(*resources);
   // 1001 rounds up to 1008, a multiple of 8. A quarter more is 1260, which rounds up to 1264 for
   // the next chunk.
   model.storeModelTuple(1001);
   ASSERT_NE(model.modelMemory.getChunks(), nullptr);
   EXPECT_EQ(model.modelMemory.getChunks()->capacity, 1008u);
   EXPECT_EQ(model.modelMemory.getNextChunkSize(), 1264u);
   // The first chunk has 1008 - 1001 = 7 bytes left, one too few, so this tuple opens the next
   // chunk.
   model.storeModelTuple(8);
   EXPECT_EQ(model.modelMemory.getChunks()->capacity, 1264u);
}

TEST_F(NaiveBayesPredictTest, ResetAndReleaseDropEveryTupleAndRestartTheArena) {
   for (bool viaReset : {true, false}) {
      SCOPED_TRACE(viaReset ? "reset" : "releaseMem");
      NaiveBayesPredict model(*resources);
      // 5000 bytes in all, far beyond a first chunk of 128 bytes, so several chunks have to be
      // returned.
      for (int i = 0; i < 100; ++i) store(model, std::string(50, 'x'));
      size_t capacity = model.modelPointers.capacity();
      model.finalizeModel();
      uint8_t** publishedBegin = model.modelBegin;
      uint64_t arenaBytes = model.modelMemory.getMemoryConsumption();
      uint64_t held = liveBytes();
      viaReset ? model.reset() : model.releaseMem();
      EXPECT_TRUE(model.modelPointers.empty());
      // The pointer list is emptied but keeps its allocation for the next model.
      EXPECT_EQ(model.modelPointers.capacity(), capacity);
      EXPECT_EQ(model.modelMemory.getChunks(), nullptr);
      EXPECT_EQ(model.modelMemory.getNextChunkSize(), 128u);
      // Every chunk went back to the region.
      EXPECT_GE(held - liveBytes(), arenaBytes);
      // The published range is not cleared, although its tuples are gone; it must not be read
      // before the next finalizeModel.
      EXPECT_EQ(model.modelBegin, publishedBegin);
      store(model, "new");
      model.finalizeModel();
      EXPECT_EQ(published(model, {3}), std::vector<std::string>{"new"});
   }
}

TEST_F(NaiveBayesPredictTest, DestroyGivesEveryByteBack) {
   // Taken before init, so that whatever init allocates has to come back too.
   uint64_t before = liveBytes();
   // Raw storage, because init and destroy bound the model's life; a plain local would be
   // destroyed a second time at the end of the scope.
   alignas(NaiveBayesPredict) unsigned char place[sizeof(NaiveBayesPredict)];
   auto& model = *reinterpret_cast<NaiveBayesPredict*>(place);
   NaiveBayesPredict::init(model, *resources);
   // Lengths run from 0 to 299 and start over; the four empty tuples still get an entry each,
   // hence 1000 published.
   for (int i = 0; i < 1000; ++i) store(model, std::string(i % 300, 'y'));
   model.finalizeModel();
   EXPECT_EQ(model.modelEnd - model.modelBegin, 1000);
   NaiveBayesPredict::destroy(model);
   EXPECT_EQ(liveBytes(), before);
}

}
}
