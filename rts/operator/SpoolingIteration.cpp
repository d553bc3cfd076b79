// Storing a recursive query's steps in temporary segments and reading them back.
#include "rts/operator/SpoolingIteration.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/segment/DatabasePartition.hpp"

#include <memory>
#include <new>

namespace norda {

SpoolingIteration::SpoolingIteration(QueryResources& resources) : resources(resources) {}

SpoolingIteration::~SpoolingIteration() {
   // Dropping segments can throw, and an exception that left the destructor would end the process.
   RuntimeException::logExceptionOfUnsafeFunction([this] { reset(); });
}

void SpoolingIteration::initialize(SpoolingIteration& iteration, QueryResources& resources) {
   new (&iteration) SpoolingIteration(resources);
}

void SpoolingIteration::destroy(SpoolingIteration& iteration) {
   iteration.~SpoolingIteration();
}

void SpoolingIteration::begin() {
   if (current) {
      // A step begun again before it ended starts afresh.
      current->finishLoading(segmentLoader, false);
      drop(current);
   }
   // The raw pointer owns the segment from here until drop takes it back.
   current = resources.getSpoolingPartition().createLoadingTempSegment(0, segmentLoader).release();
   // Cleared per step, so finishRight reports only on tuples stored since this call.
   producedTuples = false;
}

void* SpoolingIteration::storeInputTuple(uint32_t size) {
   void* tuple = current->allocateTuple(segmentLoader, size);
   // Set after the allocation, so a failed store does not count as a tuple.
   producedTuples = true;
   return tuple;
}

// Clears the caller's pointer before the segment is dropped, so a failure cannot leave a dangling
// pointer that a later reset would drop again.
void SpoolingIteration::drop(TempSegment*& segment) {
   if (!segment) return;
   std::unique_ptr<TempSegment> owned(segment);
   segment = nullptr;
   resources.getSpoolingPartition().dropSegment(std::move(owned));
}

// Creates the segment at first need, so an iteration with a single step never has one.
void SpoolingIteration::appendToEarlier(TempSegment& step) {
   if (!earlier) earlier = resources.getSpoolingPartition().createTempSegment(0).release();
   TempSegment::Bulkloader loader;
   earlier->openLoader(loader);
   try {
      TempSegment::Scanner scanner(step);
      uint32_t length;
      const uint8_t* payload;
      while (scanner.next(length, payload)) earlier->appendTuple(loader, length, payload);
   } catch (...) {
      // The local loader has to be closed on this path too before the exception goes on.
      earlier->finishLoading(loader, false);
      throw;
   }
   earlier->finishLoading(loader, true);
}

// Shifts the segments by one step. After steps 0, 1 and 2 the earlier segment holds the tuples of
// 0 and 1, and the increment those of 2. The old increment must be copied before its pointer is
// reused.
void SpoolingIteration::closeStep() {
   current->finishLoading(segmentLoader, true);
   if (increment) {
      appendToEarlier(*increment);
      drop(increment);
   }
   increment = current;
   current = nullptr;
}

void SpoolingIteration::finishLeft() {
   closeStep();
}

// An empty step is closed and counted as well; its false result ends the loop.
bool SpoolingIteration::finishRight() {
   closeStep();
   ++steps;
   return producedTuples;
}

void SpoolingIteration::produce(TempSegment* segment, Consumer consumer, void* queryState, void* threadState) {
   if (!segment) return;
   TempSegment::Scanner scanner(*segment);
   uint32_t length;
   const uint8_t* payload;
   while (scanner.next(length, payload)) consumer(queryState, threadState, payload);
}

// Reads a different segment from the one being filled, so the consumer may store tuples during the
// scan.
void SpoolingIteration::produceIncrement(Consumer consumer, void* queryState, void* threadState) {
   produce(increment, consumer, queryState, threadState);
}

void SpoolingIteration::produceSpooledResult(Consumer consumer, void* queryState, void* threadState) {
   // The earlier steps come first to keep step order.
   produce(earlier, consumer, queryState, threadState);
   produce(increment, consumer, queryState, threadState);
}

void SpoolingIteration::reset() {
   // An open step's page goes back before its segment does.
   if (current) current->finishLoading(segmentLoader, false);
   drop(current);
   drop(increment);
   drop(earlier);
   steps = 0;
}

static_assert(sizeof(SpoolingIteration) == 56 && alignof(SpoolingIteration) == 8);

}
