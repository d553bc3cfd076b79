// The run-time state of a materialised temporary result kept in a temporary segment of the
// query's spooling partition and read back sequentially.
#pragma once

#include "rts/runtime/query/Lambda.hpp"
#include "rts/segment/TempSegment.hpp"

#include <cstdint>

namespace norda {

class QueryResources;
class ThreadStateContainer;

// Generated code owns the object's bytes (the layout is mirrored there): startAcceptingData,
// storeInputTuple*, finishAcceptingData, then produceSpooledResults any number of times, then
// reset, a new startAcceptingData (which drops the old data) or destroy. Used by one thread at a
// time.
class [[gnu::visibility("default")]] SpoolingTemp {
   public:
   // Called with (query state, thread state, tuple); false stops the scan.
   using Consumer = TypedLambda<bool(void*, void*, const void*)>;

   explicit SpoolingTemp(QueryResources& resources) : resources(&resources) {}
   SpoolingTemp(const SpoolingTemp&) = delete;
   SpoolingTemp& operator=(const SpoolingTemp&) = delete;
   // Drops the segment; a failure is logged, never thrown.
   virtual ~SpoolingTemp();

   static void initialize(SpoolingTemp& temp, QueryResources& resources);
   static void destroy(SpoolingTemp& temp);

   // Drops what the temp held and opens a new segment.
   void startAcceptingData();
   // Room for one tuple; null for size 0. More than 16368 bytes raise 54S01.
   void* storeInputTuple(uint32_t size);
   void finishAcceptingData();
   void reset();
   // Feeds every tuple to the consumer with the calling thread's state until it returns false;
   // parallel is not used: the scan is sequential.
   static void produceSpooledResults(QueryResources& resources, void* queryState, ThreadStateContainer* container,
      SpoolingTemp& temp, bool parallel, Consumer consumer);

   private:
   QueryResources* resources;
   TempSegment* segment = nullptr;
   TempSegment::Bulkloader loader;
};

}
