// The scan of input in the engine's binary COPY format or in PostgreSQL's binary COPY format: it
// frames every row by the column types and hands the value bytes of the requested columns, one
// row at a time, to a consumer that generated code produced for the query.
#pragma once

#include "infra/util/RegionAllocator.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/operator/Operator.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <vector>

namespace norda {

class ExternalFormatInput;
class ExternalFormatSource;
class QueryResources;
class ThreadStateContainer;
class Type;

class [[gnu::visibility("default")]] BinaryScan final : public Operator {
   public:
   // What the scan needs of one column's type.
   struct ColumnDescription {
      // The engine's format carries a null-indicator byte, PostgreSQL's may hold a NULL.
      bool nullable;
      // Read with a length.
      bool variableLength;
      // The value width of a fixed-width type in the engine's format.
      uint64_t fixedSize;
      // The consumer reads this column.
      bool requested;
   };
   using Descriptions = std::vector<ColumnDescription, RegionAllocator<ColumnDescription>>;

   // The record generated code reads for one column: data, length and null of the current row.
   struct Column {
      Column(MemoryRegion& region, const ColumnDescription& description)
         : buffer(RegionAllocator<byte_t>(&region)), description(description) {
         data = buffer.data();
      }

      // Inside an input buffer, or in buffer for a value that crossed a buffer end.
      const byte_t* data;
      std::vector<byte_t, RegionAllocator<byte_t>> buffer;
      uint32_t length = 0;
      ColumnDescription description;
      bool null = false;
   };

   // The generated row consumer, false to stop the scan, and the state handed back to it.
   using ConsumerFunction = TypedLambda<bool(void* state, void* threadState, BinaryScan& scan)>;
   struct Consumer {
      ConsumerFunction lambda;
      void* state;
   };

   // The entry of generated code: reads every reader of the source with the columns' types and
   // requested flags and calls the consumer per row, on the calling thread. ignored is not used.
   static void scan(QueryResources& resources, void* state, ThreadStateContainer* threadStates, ExternalFormatSource& source,
                    uint32_t columnCount, const Type* columnTypes, const bool* requested, bool nordaFormat, bool ignored,
                    ConsumerFunction consumer);

   ~BinaryScan() override;

   private:
   BinaryScan(QueryResources& resources, ExternalFormatInput& input, const Descriptions& columns, Consumer consumer, bool nordaFormat);

   // Reads all readers of the input, each from its own header.
   void produce(void* threadState);
   void checkNordaBinarySignature(const byte_t*& position, std::vector<byte_t, RegionAllocator<byte_t>>& scratch);
   void checkPostgresBinarySignature(const byte_t*& position, std::vector<byte_t, RegionAllocator<byte_t>>& scratch);
   // The 6-byte signature and its 5-byte tail.
   void checkSignature(const byte_t*& position, std::vector<byte_t, RegionAllocator<byte_t>>& scratch, const char* signature,
                       const char* tail, const char* unreadable, const char* unrecognized);
   void handleHeader(const byte_t*& position);
   void handleHeaderExtension(const byte_t*& position);
   // True when the reader's input ended at a row boundary, false when the consumer stopped the scan.
   bool readNordaBinaryRecords(const byte_t*& position, void* threadState);
   bool readPostgresBinaryRecords(const byte_t*& position, void* threadState);

   // Points the column at its value of length bytes, copying it when it crosses a buffer end.
   void takeValue(const byte_t*& position, Column& column);
   // Hands the row over, then releases the earlier buffers and checks for cancellation.
   bool deliverRow(void* threadState);
   [[noreturn]] void fail(const char* message, Sqlstate state = makeSqlstate("22P04")) const;
   // 22P04 for a null-marker byte other than 0 and 1, naming the column (1-based) and the row.
   [[noreturn]] void failOnNullMarker(byte_t marker, uint32_t columnIndex) const;

   QueryResources& resources;
   ExternalFormatInput& input;

   public:
   // The first column; generated code reads the columns through it.
   Column* output;

   private:
   std::vector<Column, RegionAllocator<Column>> columnStore;
   Consumer consumer;
   uint64_t rowCount = 1;
   bool nordaFormat;

   public:
   // Read by generated code; the scan itself leaves it as it is.
   bool logInvalidUTF8 = true;
};

}
