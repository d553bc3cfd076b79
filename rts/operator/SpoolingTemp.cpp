// Storing a temporary result in a temporary segment and scanning it back.
#include "rts/operator/SpoolingTemp.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "rts/segment/DatabasePartition.hpp"

#include <memory>
#include <new>

namespace norda {

SpoolingTemp::~SpoolingTemp() {
   RuntimeException::logExceptionOfUnsafeFunction([this] { reset(); });
}

void SpoolingTemp::initialize(SpoolingTemp& temp, QueryResources& resources) {
   new (&temp) SpoolingTemp(resources);
}

void SpoolingTemp::destroy(SpoolingTemp& temp) {
   temp.~SpoolingTemp();
}

void SpoolingTemp::startAcceptingData() {
   reset();
   // The object owns the segment through a raw pointer from here on; reset wraps it in a
   // unique_ptr again to give it back.
   segment = resources->getSpoolingPartition().createLoadingTempSegment(0, loader).release();
}

void* SpoolingTemp::storeInputTuple(uint32_t size) {
   // The segment is not tested for null, so startAcceptingData has to come first.
   return segment->allocateTuple(loader, size);
}

void SpoolingTemp::finishAcceptingData() {
   segment->finishLoading(loader, true);
}

void SpoolingTemp::reset() {
   if (!segment) return;
   // The loader's page is given back first: dropping the segment frees its pages.
   segment->finishLoading(loader, false);
   std::unique_ptr<TempSegment> owned(segment);
   // Cleared before the drop, so that a reset after a failed drop, such as the destructor's, finds
   // nothing left to do.
   segment = nullptr;
   resources->getSpoolingPartition().dropSegment(std::move(owned));
}

void SpoolingTemp::produceSpooledResults(QueryResources&, void* queryState, ThreadStateContainer* container,
   SpoolingTemp& temp, bool, Consumer consumer) {
   if (!temp.segment) return;
   void* threadState = ThreadStateContainer::accessStateOfCurrentThread(container);
   // A new scanner on each call is what lets the stored result be read repeatedly.
   TempSegment::Scanner scanner(*temp.segment);
   uint32_t length;
   const uint8_t* payload;
   while (scanner.next(length, payload))
      if (!consumer(queryState, threadState, payload)) return;
}

// With 8-byte pointers, the vtable pointer, resources and segment take 24 bytes, which leaves 8
// for the loader.
static_assert(sizeof(SpoolingTemp) == 32 && alignof(SpoolingTemp) == 8);

}
