// The scan of record-columnar and sequence data files for an external scan: it decodes the files of an
// external-format source and hands their rows, as text byte ranges, to a consumer of generated code.
#pragma once

#include "infra/util/RegionAllocator.hpp"
#include "rts/operator/Operator.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace norda {

class ExternalFormatInput;
class ExternalFormatSource;
class QueryResources;
class RCFileFieldReader;
class ThreadStateContainer;

// Generated code reads the current row through `columns`: it must stay the fourth word of the
// object, and a Column must begin with `length` and `value`.
class [[gnu::visibility("default")]] RCFileScan final : public Operator {
   public:
   struct Column {
      Column(MemoryRegion& region, bool requested)
         : lengths(RegionAllocator<uint32_t>(&region)), buffer(RegionAllocator<unsigned char>(&region)), requested(requested) {}

      // The current row's value: length bytes of text at value. Set for requested columns only.
      int32_t length = 0;
      const unsigned char* value = nullptr;
      // The value lengths of every row of the current record group; grows to the largest row
      // count met and never shrinks.
      std::vector<uint32_t, RegionAllocator<uint32_t>> lengths;
      // The column's values of the current record group when they did not lie whole in one
      // input buffer.
      std::vector<unsigned char, RegionAllocator<unsigned char>> buffer;
      // Bytes of the column's values in the current record group.
      uint32_t bufferLength = 0;
      // Columns the query does not need are skipped undecoded.
      bool requested;
   };

   using ConsumerFunction = TypedLambda<bool(void*, void*, RCFileScan&)>;
   // Called once per row with (state, thread state, scan); returns false to stop the scan.
   struct Consumer {
      ConsumerFunction lambda;
      void* state;
   };

   // Work reported to the adaptive backend before the consumer is moved to cheap and to optimized
   // machine code.
   static constexpr double cheapWorkThreshold = 1048576.0;
   static constexpr double optimizedWorkThreshold = 10485760.0;

   // One Column per column, in schema order, in the query's memory; requested holds columnCount flags.
   RCFileScan(QueryResources& resources, ExternalFormatInput& input, unsigned columnCount, const bool* requested,
              Consumer consumer);
   ~RCFileScan() override;

   // The pipeline launch of generated code: reads every file of the source and calls the consumer
   // once per row. The flag before the consumer is the launcher's and means nothing to this scan.
   static void scan(QueryResources& resources, void* state, ThreadStateContainer* threadStates,
                    ExternalFormatSource& source, unsigned columnCount, const bool* requested, bool parallel,
                    ConsumerFunction consumer);
   // The format error of the input: SQL state 22P04, message "{0} ('{1}') file:'{2}'" when bytes
   // are shown, else "{0} file:'{1}'"; bytes outside printable ASCII are shown as \xHH.
   [[noreturn]] static void throwFormatError(const char* message, std::optional<std::string_view> shown,
                                             const char* sourceName);

   QueryResources& resources;
   ExternalFormatInput& input;
   Column* columns;
   std::vector<Column, RegionAllocator<Column>> columnStore;
   Consumer consumer;

   private:
   struct Header;

   // Reads file after file of the input until it has none or the consumer stops.
   void produce(void* threadState);
   // Reads one file from position, the first byte of the input's current buffer, to its end. True
   // when the file ended at the boundary of a record or record group, false when the consumer
   // stopped; any other end is an error.
   bool produceLogic(const unsigned char* position, void* threadState);

   Header readHeader(RCFileFieldReader& reader);
   bool readSequenceRecords(RCFileFieldReader& reader, const Header& header, void* threadState);
   bool readRecordGroups(RCFileFieldReader& reader, const Header& header, void* threadState);
   // Decodes the run-length value lengths of a requested column's key buffer of keyLength bytes.
   void readColumnLengths(RCFileFieldReader& reader, Column& column, uint32_t rowCount, uint32_t keyLength);
};

}
