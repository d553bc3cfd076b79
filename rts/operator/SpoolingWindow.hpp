// The window operator of spooling execution: ordered-set aggregates (percentiles) over the partitions of input
// sorted by the spooling sort, passed on with every row.
#pragma once

#include "infra/util/RegionAllocator.hpp"
#include "rts/operator/ChunkedArena.hpp"
#include "rts/operator/SpoolingSort.hpp"

#include <cstdint>
#include <forward_list>

namespace norda {

// Generated code owns the object's bytes: initialize, addOrderedSetAggregate per aggregate,
// beginSort, the stores, finishSort, produceOutput, then releaseResultMem, reset, releaseMem or
// destroy. The sort orders the rows by partition, then by ordering keys, with the rows whose
// ordered-set argument is null first in their partition. One thread per object.
class [[gnu::visibility("default")]] SpoolingWindow : public SpoolingSort {
   public:
   enum class WindowType : bool { Discrete = false, Continuous = true };
   // Called with (state, thread state, row, result row).
   struct Consumer {
      TypedLambda<void(void*, void*, const void*, void*)> function;
      void* state;
   };
   // Called with (state, lower row, upper row, whether both are the same row, the fractional
   // position, the lower row's position among the partition's non-null rows, whether all of the
   // partition's rows are null, result row).
   using AggregateFunction = TypedLambda<void(void*, const void*, const void*, bool, double, uint64_t, bool, void*)>;
   using CompareLambda = TypedLambda<int(void*, const void*, const void*, bool&)>;

   // The sort part has no limit and no offset; the result row of resultSize bytes is taken from
   // the result arena.
   SpoolingWindow(QueryResources& resources, uint32_t fanIn, uint32_t resultSize, Consumer consumer, CompareFunc sortCompare,
      CompareFunc partitionCompare, uint64_t memoryBytes);

   static void initialize(SpoolingWindow& window, QueryResources& resources, uint32_t fanIn, uint32_t resultSize,
      TypedLambda<void(void*, void*, const void*, void*)> consumer, CompareLambda sortCompare, CompareLambda partitionCompare,
      void* state, uint64_t memoryBytes);
   static void destroy(SpoolingWindow& window);

   // Aggregates run in ascending fraction; at equal fractions the continuous ones first, the
   // later added before the earlier, then the discrete ones in the order they were added.
   void addOrderedSetAggregate(double fraction, WindowType type, AggregateFunction callback, void* state);
   // The sort's, as entry points of the window for generated code.
   void* storeInputTuple(uint32_t size);
   void storeInputTupleDone();
   // Computes the aggregates of every partition and passes each row with them to the consumer.
   void produceOutput(void* threadState);
   // Frees the result row.
   void releaseResultMem();
   void reset();
   void releaseMem();

   private:
   struct Aggregate {
      double fraction;
      WindowType type;
      AggregateFunction callback;
      void* state;
   };

   ChunkedArena<RegionAllocatorTS<uint8_t>> resultArena;
   // Taken again from the arena by an output after the row was freed (a rerun after reset or releaseMem).
   void* resultRow;
   uint32_t resultSize;
   CompareFunc partitionCompare;
   Consumer consumer;
   std::forward_list<Aggregate, RegionAllocator<Aggregate>> aggregates;
};

}
