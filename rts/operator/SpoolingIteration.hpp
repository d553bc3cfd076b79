// The run-time state of a recursive query's iteration: the tuples of the step being stored and of the step completed
// last in temporary segments of their own, those of the earlier steps appended to a third one, read back step by step
// and as a whole. A recursion of any depth needs three segments of the query's spooling partition.
#pragma once

#include "rts/runtime/query/Lambda.hpp"
#include "rts/segment/TempSegment.hpp"

#include <cstdint>

namespace norda {

class QueryResources;

// Generated code owns the object's bytes (the layout is mirrored there) and drives the loop:
// begin, storeInputTuple*, finishLeft, then begin, produceIncrement (whose consumer stores the
// step's output), finishRight until it returns false, then produceSpooledResult. Used by one
// thread at a time.
class [[gnu::visibility("default")]] SpoolingIteration {
   public:
   // Called with (query state, thread state, tuple).
   using Consumer = TypedLambda<void(void*, void*, const void*)>;

   explicit SpoolingIteration(QueryResources& resources);
   SpoolingIteration(const SpoolingIteration&) = delete;
   SpoolingIteration& operator=(const SpoolingIteration&) = delete;
   // Drops the segments; a failure is logged, never thrown.
   virtual ~SpoolingIteration();

   static void initialize(SpoolingIteration& iteration, QueryResources& resources);
   static void destroy(SpoolingIteration& iteration);

   // Starts the segment of the next step on the query's spooling partition.
   void begin();
   // Room for one tuple in the current step; null for size 0. More than 16368 bytes raise 54S01.
   void* storeInputTuple(uint32_t size);
   // Ends the non-recursive part.
   void finishLeft();
   // Ends a recursive step; whether it stored a tuple.
   bool finishRight();
   // The tuples of the step completed last before the current one.
   void produceIncrement(Consumer consumer, void* queryState, void* threadState);
   // The tuples of all steps in order.
   void produceSpooledResult(Consumer consumer, void* queryState, void* threadState);
   // Drops every segment; the next begin starts at step 0 again.
   void reset();
   // The recursive steps finished since the last reset.
   uint32_t getStepCount() const noexcept { return steps; }

   private:
   // Ends the current step, which becomes the increment; the tuples of the previous increment move behind those of
   // the earlier steps.
   void closeStep();
   void appendToEarlier(TempSegment& step);
   void drop(TempSegment*& segment);
   static void produce(TempSegment* segment, Consumer consumer, void* queryState, void* threadState);

   QueryResources& resources;
   bool producedTuples = false;
   uint32_t steps = 0;
   // Each owned, null when absent.
   TempSegment* earlier = nullptr;
   TempSegment* increment = nullptr;
   TempSegment* current = nullptr;
   TempSegment::Bulkloader segmentLoader;
};

}
