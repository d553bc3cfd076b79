// The scan of delimited text in the CSV and TEXT formats: it reads one source in order, splits its
// bytes into rows and fields and hands each row's raw fields to a consumer that generated code
// produced for the query, which decides NULLs, resolves TEXT escapes and converts the values.
#pragma once

#include "infra/util/Data128.hpp"
#include "infra/util/RegionAllocator.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <vector>

namespace norda {

class ExternalFormatSource;
class QueryResources;
class StringAllocator;
class ThreadStateContainer;
class Type;

class [[gnu::visibility("default")]] CSVScan {
   public:
   // The current field of one column of the file. Generated code reads length, data,
   // needsValidation and quotedOrEscaped.
   struct Column {
      explicit Column(MemoryRegion& region, bool required) : buffer(RegionAllocator<byte_t>(&region)), required(required) {}

      uint32_t length = 0;
      // Into an input buffer while pointsIntoInput holds, else into buffer; writable there, where
      // TEXT fields are unescaped in place.
      byte_t* data = nullptr;
      // The column's own copy area, kept across rows.
      std::vector<byte_t, RegionAllocator<byte_t>> buffer;
      // The consumer reads this column; the fields of other columns are scanned but not stored.
      bool required;
      // A byte of 0x80 or above was met in this column; never cleared by the scan.
      bool needsValidation = false;
      // CSV: the current field held a quote; TEXT: it held an escape.
      bool quotedOrEscaped = false;
      // The current field has not been copied.
      bool pointsIntoInput = true;
   };

   // Lives in a worker's thread state, zeroed until initialize; generated code reads columns.
   struct Output {
      using Columns = std::vector<Column, RegionAllocatorTS<Column>>;

      // Builds count columns from the query's memory region; required has one flag per column.
      static void initialize(Output& output, QueryResources& resources, unsigned count, const bool* required);
      // Gives the columns and their buffers back; the output must not be read afterwards.
      static void destroy(Output& output) noexcept;

      // The first column, null without columns.
      Column* columns;
      Columns store;
   };

   // The generated row consumer, false to end the scan; the flag is the task's and passes
   // through unchanged.
   using RowConsumer = TypedLambda<bool(void* state, void* threadState, Output* output, bool& flag, unsigned long long lineNumber)>;

   // The entry of generated code: scans every reader of the source on one task named "csvScan"
   // and returns when the scan has ended. columnCount counts all columns of the file; csv false
   // means TEXT, whose escape is always the backslash; quote, escape and header only matter for
   // CSV. The Output lies at outputOffset in the thread states of the container.
   static void executeScan(QueryResources& resources, void* state, ThreadStateContainer* container, unsigned long long outputOffset,
                           ExternalFormatSource& source, unsigned columnCount, unsigned char delimiter, unsigned char quote,
                           unsigned char escape, bool header, bool csv, bool forceSerial, RowConsumer rowConsumer);

   // Resolves the TEXT escapes of one field in place and returns its new length.
   static unsigned unescapeTextStringInPlace(char* data, unsigned length) noexcept;
   // A text input of one field: the value of the type in its storage form.
   using TextInput = data128_t (*)(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length);
   // The field as a value of the type through input; an error of the input keeps its SQL state
   // and names the source, the line and the column (counted from 1).
   static data128_t inputField(StringAllocator* allocator, const char* bytes, unsigned length, const Type& type, TextInput input,
                               const char* sourceName, unsigned long long line, unsigned column);
};

}
