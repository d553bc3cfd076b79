// A generated segment-tree fold as run-time code sees it, for the tests of the segment tree and of the window
// walks that build trees.
#pragma once

#include "rts/operator/SegmentTree.hpp"

#include <cstdint>
#include <functional>
#include <utility>

namespace norda::test {

// A holder whose entry calls the test's function.
class TestAggregator {
   public:
   using Function = std::function<void(void*, void*, void*, const void*, uint64_t, uint64_t, bool)>;
   explicit TestAggregator(Function function) : function(std::move(function)) { holder.entry = reinterpret_cast<const void*>(&call); }
   TestAggregator(const TestAggregator&) = delete;
   TestAggregator& operator=(const TestAggregator&) = delete;

   SegmentTreeDescription::Aggregator lambda() { return SegmentTreeDescription::Aggregator(Lambda(&holder)); }

   private:
   static void call(void* queryState, void* threadState, void* target, const void* array, uint64_t begin, uint64_t end, bool init,
                    const LambdaHolder* holder) {
      reinterpret_cast<const TestAggregator*>(holder)->function(queryState, threadState, target, array, begin, end, init);
   }

   // First, so that the holder's address is the object's.
   LambdaHolder holder;
   Function function;
};

}
