// Storing a recursive query's steps in temporary segments and reading them back.
#include "rts/operator/SpoolingIteration.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/segment/DatabasePartition.hpp"

#include <new>

namespace norda {

SpoolingIteration::SpoolingIteration(QueryResources& resources) : resources(resources) {}

SpoolingIteration::~SpoolingIteration() {
   RuntimeException::logExceptionOfUnsafeFunction([this] { reset(); });
}

void SpoolingIteration::initialize(SpoolingIteration& iteration, QueryResources& resources) {
   new (&iteration) SpoolingIteration(resources);
}

void SpoolingIteration::destroy(SpoolingIteration& iteration) {
   iteration.~SpoolingIteration();
}

void SpoolingIteration::begin() {
   // Room first, so that the push cannot fail with the segment open.
   segments.reserve(segments.size() + 1);
   segments.push_back(resources.getSpoolingPartition().createLoadingTempSegment(0, segmentLoader));
   producedTuples = false;
}

void* SpoolingIteration::storeInputTuple(uint32_t size) {
   void* tuple = segments.back()->allocateTuple(segmentLoader, size);
   producedTuples = true;
   return tuple;
}

void SpoolingIteration::closeStep() {
   segments.back()->finishLoading(segmentLoader, true);
}

void SpoolingIteration::finishLeft() {
   closeStep();
}

bool SpoolingIteration::finishRight() {
   closeStep();
   ++currentIteration;
   return producedTuples;
}

void SpoolingIteration::produce(TempSegment& segment, Consumer consumer, void* queryState, void* threadState) {
   TempSegment::Scanner scanner(segment);
   uint32_t length;
   const uint8_t* payload;
   while (scanner.next(length, payload)) consumer(queryState, threadState, payload);
}

void SpoolingIteration::produceIncrement(Consumer consumer, void* queryState, void* threadState) {
   produce(*segments[currentIteration], consumer, queryState, threadState);
}

void SpoolingIteration::produceSpooledResult(Consumer consumer, void* queryState, void* threadState) {
   for (auto& segment : segments) produce(*segment, consumer, queryState, threadState);
}

void SpoolingIteration::reset() {
   if (!segments.empty()) {
      // An open step's page goes back before its segment does.
      segments.back()->finishLoading(segmentLoader, false);
      DatabasePartition& partition = resources.getSpoolingPartition();
      while (!segments.empty()) {
         std::unique_ptr<TempSegment> segment = std::move(segments.back());
         segments.pop_back();
         partition.dropSegment(std::move(segment));
      }
   }
   currentIteration = 0;
}

static_assert(sizeof(SpoolingIteration) == 56 && alignof(SpoolingIteration) == 8);

}
