// What every spooling sort shares: the memory area, the segment of sorted runs and the merge passes, with
// DISTINCT and the OFFSET and LIMIT that the output applies.
#pragma once

#include "rts/operator/MemoryAllocatingOperator.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <cstring>
#include <memory>

namespace norda {

class QueryResources;
class TempSegment;

// The run segment holds runs: a 16-byte header {id of the next run's header, tuple count} in
// native byte order, followed by the run's tuples in ascending order. Run formation is left to
// the derived class; finishing it leaves the runs chained through their headers, and merge
// passes combine them until one is left. One thread per object.
class [[gnu::visibility("default")]] SpoolingSortBase : public MemoryAllocatingOperator {
   public:
   // The order of two tuples (negative, zero, positive); sets duplicate, which the caller
   // clears, when the right tuple is a duplicate of the left one.
   struct CompareFunc {
      TypedLambda<int(void*, const void*, const void*, bool&)> function;
      void* state;

      int operator()(const void* left, const void* right, bool& duplicate) const {
         duplicate = false;
         return function(state, left, right, duplicate);
      }
      int operator()(const void* left, const void* right) const {
         bool duplicate;
         return (*this)(left, right, duplicate);
      }
   };
   // Called with (a, b, tuple).
   using Consumer = TypedLambda<void(void*, void*, const void*)>;
   // Whether the right tuple starts a new group after the left one.
   using GroupTest = TypedLambda<bool(const void*, const void*)>;

   static constexpr uint32_t minimumFanIn = 2;
   static constexpr uint32_t maximumFanIn = 64;
   static constexpr uint32_t runHeaderSize = 16;
   // The record in front of every run.
   struct RunHeader {
      uint64_t next;
      uint64_t count;

      static RunHeader read(const uint8_t* payload) noexcept {
         RunHeader header;
         std::memcpy(&header, payload, sizeof(header));
         return header;
      }
   };
   static_assert(sizeof(RunHeader) == runHeaderSize);

   // The memory area of memoryBytes is allocated when sorting begins. A limit of 0 means none.
   SpoolingSortBase(QueryResources& resources, uint64_t limit, uint64_t offset, uint32_t fanIn, bool distinct,
      CompareFunc compare, uint64_t memoryBytes);
   // Gives the run segment back; a failure is logged, never thrown.
   ~SpoolingSortBase() override;

   // Removes the run segment from the spooling partition.
   void releaseSegment();
   // The run segment, then the memory area.
   void releaseMem();

   uint32_t getFanIn() const noexcept { return fanIn; }
   uint64_t getRunCount() const noexcept { return runCount; }

   protected:
   virtual void beginSplit() = 0;
   virtual void finishSplit() = 0;

   // A new segment on the query's spooling partition.
   std::unique_ptr<TempSegment> createSegment();
   // One merge pass: every fan-in consecutive runs become one.
   void mergeRuns();

   QueryResources* resources;
   uint64_t limit;
   uint64_t offset;
   uint32_t fanIn;
   bool distinct;
   CompareFunc compare;
   std::unique_ptr<TempSegment> runSegment;
   uint64_t runCount = 0;
   // The header of the run being written; 0 when none.
   uint64_t currentRunHeader = 0;
   // Tuples written to the current run; while the output reads, those left in its run.
   uint64_t runTuples = 0;
};

}
