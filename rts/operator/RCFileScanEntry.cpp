// The entry of the record-columnar and sequence file scan from generated code: file after file of the input,
// the file header, and the container that the header selects.
#include "rts/operator/RCFileScan.hpp"

#include "rts/types/Type.hpp"
#include "rts/external/ExternalFormatInput.hpp"
#include "rts/operator/RCFileFieldReader.hpp"
#include "rts/operator/RCFileHeader.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include <cstring>
#include <string_view>

namespace norda {

namespace {

// Drives one scan object over the whole input: scan wraps the source and builds the object, and
// produce opens one reader after another and hands the start of its bytes to produceLogic. There
// readHeader consumes the header fields in file order, and the same field reader then goes on into
// the record loop of the container found. columnStore ties the steps together, giving both the
// column indexes to read and the count that the file's metadata must match. A false from a record
// loop ends the whole scan, not just the current file.
constexpr std::string_view sequenceVersion{"SEQ\x06", 4};
constexpr std::string_view recordColumnarVersion{"RCF\x01", 4};
constexpr std::string_view keyClassName = "org.apache.hadoop.io.BytesWritable";
constexpr std::string_view valueClassName = "org.apache.hadoop.io.Text";
constexpr std::string_view columnCountKey = "hive.io.rcfile.column.number";

// Requested-column lists up to this length need no allocation.
constexpr uint32_t inlineRequestedColumns = 64;

}

void RCFileScan::scan(QueryResources& resources, void* state, ThreadStateContainer* threadStates, ExternalFormatSource& source,
                      unsigned columnCount, const bool* requested, bool, ConsumerFunction consumer) {
   // The bytes the input has read are the consumer's work.
   ExternalFormatInput input(resources, source, false, [consumer](uint64_t bytes) {
      upgradeIfAdaptive(consumer, static_cast<double>(bytes), cheapWorkThreshold, optimizedWorkThreshold);
   });
   RCFileScan scan(resources, input, columnCount, requested, Consumer{consumer, state});
   scan.produce(ThreadStateContainer::accessStateOfCurrentThread(threadStates));
}

void RCFileScan::produce(void* threadState) {
   while (input.openNextReader())
      if (!produceLogic(input.begin, threadState)) return;
}

bool RCFileScan::produceLogic(const unsigned char* position, void* threadState) {
   RCFileFieldReader::Bytes scratch{RegionAllocator<unsigned char>(&resources.memory)};
   RCFileFieldReader reader(input, position, scratch);
   Header header = readHeader(reader);

   uint32_t inlineIndexes[inlineRequestedColumns];
   std::vector<uint32_t, RegionAllocator<uint32_t>> moreIndexes{RegionAllocator<uint32_t>(&resources.memory)};
   uint32_t requestedCount = 0;
   // Counted first to choose the storage: 64 requested columns still fit the stack array, 65 make
   // the vector allocate from the query's memory.
   for (const Column& column : columnStore) requestedCount += column.requested;
   uint32_t* indexes = inlineIndexes;
   if (requestedCount > inlineRequestedColumns) {
      moreIndexes.resize(requestedCount);
      indexes = moreIndexes.data();
   }
   uint32_t count = 0;
   // The indexes come out ascending: flags true, false, true give 0 and 2, with a count of 2.
   for (uint32_t i = 0; i < columnStore.size(); ++i)
      if (columnStore[i].requested) indexes[count++] = i;
   // The list lives in this function's locals, so the header must not be used after the return;
   // both record loops run before that.
   header.requested = {indexes, count};

   if (header.container == Header::Container::Sequence) return readSequenceRecords(reader, header, threadState);
   return readRecordGroups(reader, header, threadState);
}

RCFileScan::Header RCFileScan::readHeader(RCFileFieldReader& reader) {
   Header header{};
   std::string_view version(reinterpret_cast<const char*>(reader.read(4, "cannot read version header")), 4);
   if (version == sequenceVersion) {
      header.container = Header::Container::Sequence;
   } else if (version == recordColumnarVersion) {
      header.container = Header::Container::RecordColumnar;
   } else {
      reader.fail("unrecognized version header", version);
   }
   bool sequence = header.container == Header::Container::Sequence;

   if (sequence) {
      std::string_view keyClass = reader.readText("cannot read key class name");
      if (keyClass != keyClassName) reader.fail("unrecognized key class name", keyClass);
      std::string_view valueClass = reader.readText("cannot read value class name");
      if (valueClass != valueClassName) reader.fail("unexpected value class", valueClass);
   }
   uint8_t compressed = reader.readByte("cannot read compression flag");
   // Only the sequence header has this second flag. Reading it for the record-columnar container
   // would shift every later field by one byte.
   uint8_t blockCompressed = sequence ? reader.readByte("cannot read block compression flag") : 0;
   if (compressed != 0 || blockCompressed != 0) {
      reader.readText("cannot read compression codec");
      reader.fail("compression support not implemented yet");
   }

   uint32_t entries = reader.readLength32("cannot read metadata map size");
   const Type integer(TypeTag::Integer, false);
   // Column count is the one key accepted. An empty map passes too, and then fileColumns keeps its
   // initial value.
   for (uint32_t i = 0; i < entries; ++i) {
      std::string_view key = reader.readText("cannot read metadata key");
      if (key != columnCountKey) reader.fail("unrecognized metadata key", key);
      std::string_view value = reader.readText("cannot read metadata value");
      int32_t fileColumns = NumericRuntime::inputIntegerRaw(resources.stringAllocator, integer, value.data(),
                                                            static_cast<unsigned>(value.size()));
      // The sign is tested first, so that only a non-negative count is widened. With 12 columns in
      // the schema, the text "12" passes and "11" fails.
      if (fileColumns < 0 || static_cast<uint64_t>(fileColumns) != columnStore.size())
         reader.fail("number of columns in schema and file do not match");
      header.fileColumns = static_cast<uint32_t>(fileColumns);
   }

   // Copied into the header, so the marker stays at hand while the reader moves on through the
   // records.
   std::memcpy(header.sync, reader.read(16, "cannot read sync field"), 16);
   return header;
}

}
