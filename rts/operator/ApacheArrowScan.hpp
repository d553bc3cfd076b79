// The scan of an Arrow IPC file for generated code: the file is mapped and verified once, then the
// scheduler's workers claim its record batches one by one from a shared counter and hand every row
// to the generated row consumer through a per-worker output record of raw values.
#pragma once

#include "infra/util/RegionAllocator.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <vector>

namespace norda {

class QueryResources;
class ThreadStateContainer;

class [[gnu::visibility("default")]] ApacheArrowScan {
   public:
   // The current value of one scan column. Generated code reads value, length and isNull.
   struct Column {
      // Into the mapped file, or at widened; before a batch's first value at a word holding the
      // batch's index.
      const uint8_t* value = nullptr;
      // 8 for Int and FloatingPoint, the byte count for Utf8.
      uint32_t length = 0;
      bool requested = false;
      // When set, value and length keep what they held.
      bool isNull = false;
      // The Arrow type id the query reads the column as (anyType when it does not read it).
      uint8_t type = 0;
      // An Int or FloatingPoint value narrower than 8 bytes, as a 64-bit integer or a double.
      uint64_t widened = 0;
   };

   // Lives in a worker's thread state; generated code reads columns.
   struct Output {
      using Columns = std::vector<Column, RegionAllocatorTS<Column>>;

      // count columns from the query's memory region; columnTypes holds for each the Arrow type id
      // the query reads it as, anyType for a column it does not read.
      static void initialize(Output& output, QueryResources& resources, unsigned count, const uint8_t* columnTypes);
      static void destroy(Output& output) noexcept;

      // The first column, null without columns.
      Column* columns;
      Columns store;
   };

   // The generated row consumer: false stops the calling worker.
   using RowConsumer = TypedLambda<bool(void* state, void* threadState, Output* output)>;

   // The Arrow type ids a column of the query reads: what generated code interprets the raw bytes as.
   static constexpr uint8_t anyType = 0, intType = 2, floatingPointType = 3, utf8Type = 5;

   // The entry of generated code. Opens the file at path (UTF-8; load_path put in front when it is
   // set, and then the file must lie within it) and offers every row of every record batch to the
   // consumer, in parallel one batch per claim, or serially in footer order on the calling thread.
   // The Output lies at outputOffset in the thread states of the container. Before a worker reads
   // a value, the file must have a field for each of the Output's columns, of the type the column
   // is read as (22P04).
   static void executeScan(QueryResources& resources, void* state, ThreadStateContainer* container, const char* path,
                           unsigned long long outputOffset, bool forceSerial, RowConsumer consumer);
};

}
