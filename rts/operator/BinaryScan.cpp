// The binary COPY scan: headers, the row framing of both formats and the hand-over of each row.
#include "rts/operator/BinaryScan.hpp"

#include "rts/types/Type.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/external/ExternalFormatInput.hpp"
#include "rts/external/ExternalFormatSource.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

namespace norda {

namespace {

// Turns a stream of binary COPY bytes into rows and calls a generated consumer once per row. scan
// describes the columns, wraps the source in a buffered input and runs produce, which for each
// reader checks the signature, the flags and the header extension before one of two record loops
// takes over. One position cursor is passed by reference through these steps and has to be set to
// input.begin after a new buffer is read directly, before reading goes on. Both loops fill the
// shared columns through takeValue and finish a row in deliverRow, after which the value pointers
// may no longer hold.
constexpr const char* modulePath = "rts/operator/BinaryScan";
// The work of the consumer after which the adaptive backend compiles it to cheap and to optimized machine code.
constexpr double cheapThreshold = 1048576.0;
constexpr double optimizedThreshold = 10485760.0;

constexpr uint32_t oidFlag = 0x10000;
constexpr uint32_t highestKnownFlags = 0x1FFFF;

// Decodes the header words of both formats and PostgreSQL's field lengths: the bytes 00 00 01 02
// give 258. Each byte is widened to unsigned before its shift, so a high first byte cannot run
// into the sign bit of an int.
uint32_t bigEndian32(const byte_t* bytes) {
   return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

// Only the value lengths of the engine's own format are stored this way round, while its header is
// read with bigEndian32: here the bytes 02 01 00 00 give 258.
uint32_t littleEndian32(const byte_t* bytes) {
   return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

}

void BinaryScan::scan(QueryResources& resources, void* state, ThreadStateContainer* threadStates, ExternalFormatSource& source,
                      uint32_t columnCount, const Type* columnTypes, const bool* requested, bool nordaFormat, bool,
                      ConsumerFunction consumer) {
   Descriptions columns{RegionAllocator<ColumnDescription>(&resources.memory)};
   columns.reserve(columnCount);
   for (uint32_t i = 0; i < columnCount; ++i)
      columns.push_back({columnTypes[i].isNullable(), columnTypes[i].isDynamicString(), columnTypes[i].getNordaBinarySize(), requested[i]});
   // The bytes read are the consumer's work.
   ExternalFormatInput input(resources, source, false, [consumer](uint64_t bytes) {
      upgradeIfAdaptive(consumer, static_cast<double>(bytes), cheapThreshold, optimizedThreshold);
   });
   BinaryScan scan(resources, input, columns, Consumer{consumer, state}, nordaFormat);
   // Without thread states the consumer gets a null threadState.
   scan.produce(threadStates ? ThreadStateContainer::accessStateOfCurrentThread(threadStates) : nullptr);
}

BinaryScan::BinaryScan(QueryResources& resources, ExternalFormatInput& input, const Descriptions& columns, Consumer consumer, bool nordaFormat)
   : resources(resources), input(input), output(nullptr), columnStore(RegionAllocator<Column>(&resources.memory)), consumer(consumer),
     nordaFormat(nordaFormat) {
   // Reserving first means that no Column is moved while the others are added. The vector must not
   // grow after the constructor either, because output points at its first element and generated
   // code reads through it.
   columnStore.reserve(columns.size());
   for (const ColumnDescription& description : columns) columnStore.emplace_back(resources.memory, description);
   output = columnStore.data();
}

BinaryScan::~BinaryScan() = default;

void BinaryScan::fail(const char* message, Sqlstate state) const {
   throw RuntimeException(state, LocalizedString(modulePath, "{0} in file:'{1}'",
      LocalizedString(modulePath, message), input.source.getName()));
}

// rowCount starts at 1 and rises only after a row was delivered, so it is the 1-based number of
// the row being read, counted on across readers. columnIndex is 0-based and is raised by one for
// the message.
void BinaryScan::failOnNullMarker(byte_t marker, uint32_t columnIndex) const {
   RuntimeException error(makeSqlstate("22P04"), LocalizedString(modulePath, "{0} in file:'{1}'",
      LocalizedString(modulePath, "invalid null marker {0} of column {1} in row {2}", uint32_t(marker), columnIndex + 1, rowCount),
      input.source.getName()));
   error.hint = LocalizedString(modulePath,
      "A value of a nullable column begins with the marker 0, a NULL is the marker 1; a value of a NOT NULL column has "
      "no marker. Write each value in the form of its target column.");
   throw error;
}

void BinaryScan::produce(void* threadState) {
   while (input.openNextReader()) {
      const byte_t* position = input.begin;
      std::vector<byte_t, RegionAllocator<byte_t>> scratch{RegionAllocator<byte_t>(&resources.memory)};
      if (nordaFormat)
         checkNordaBinarySignature(position, scratch);
      else
         checkPostgresBinarySignature(position, scratch);
      handleHeader(position);
      handleHeaderExtension(position);
      bool ended = nordaFormat ? readNordaBinaryRecords(position, threadState) : readPostgresBinaryRecords(position, threadState);
      // A consumer that has seen enough ends the whole scan, so the remaining readers are not
      // opened.
      if (!ended) return;
   }
}

void BinaryScan::checkSignature(const byte_t*& position, std::vector<byte_t, RegionAllocator<byte_t>>& scratch, const char* signature,
                                const char* tail, const char* unreadable, const char* unrecognized) {
   // Six bytes hold the longer part, and the tail reuses the same scratch. The signature must
   // therefore be compared before the second take, which may overwrite it.
   scratch.resize(6);
   const byte_t* bytes = input.take(position, 6, scratch.data());
   if (!bytes) fail(unreadable);
   if (std::memcmp(bytes, signature, 6) != 0) fail(unrecognized);
   bytes = input.take(position, 5, scratch.data());
   // A tail that is cut short is reported as unrecognized, whereas input that ends inside the
   // first six bytes is reported as unreadable.
   if (!bytes || std::memcmp(bytes, tail, 5) != 0) fail(unrecognized);
}

void BinaryScan::checkNordaBinarySignature(const byte_t*& position, std::vector<byte_t, RegionAllocator<byte_t>>& scratch) {
   checkSignature(position, scratch, "NRDCPY", "\0\0\0\0\0", "cannot read Norda binary signature", "unrecognized Norda binary signature");
}

void BinaryScan::checkPostgresBinarySignature(const byte_t*& position, std::vector<byte_t, RegionAllocator<byte_t>>& scratch) {
   checkSignature(position, scratch, "PGCOPY", "\x0A\xFF\x0D\x0A\x00", "cannot read binary signature", "unrecognized binary signature");
}

void BinaryScan::handleHeader(const byte_t*& position) {
   byte_t scratch[4];
   const byte_t* bytes = input.take(position, 4, scratch);
   if (!bytes) fail("cannot read binary header flags");
   uint32_t flags = bigEndian32(bytes);
   if (flags & oidFlag) fail("OID support not implemented yet");
   // With the OID bit ruled out above, this leaves the flag words 0 to 0xFFFF, which are accepted
   // and ignored. A word such as 0x20000 has a bit above the known ones and is refused.
   if (flags > highestKnownFlags) fail("unrecognized critical flags in binary header");
}

void BinaryScan::handleHeaderExtension(const byte_t*& position) {
   byte_t scratch[4];
   const byte_t* bytes = input.take(position, 4, scratch);
   if (!bytes) fail("cannot read binary header extension length");
   // The length is read as signed, so the bytes FF FF FF FF become -1 and are refused instead of
   // asking for a skip of 4 GB.
   int32_t length = static_cast<int32_t>(bigEndian32(bytes));
   if (length < 0) fail("cannot read binary header extension length");
   input.skip(position, static_cast<uint64_t>(length));
}

void BinaryScan::takeValue(const byte_t*& position, Column& column) {
   uint32_t length = column.length;
   // An empty value needs no byte, so it must not ask for another buffer: a row whose last value
   // has length 0 may end exactly at the end of the input.
   if (length != 0 && position == input.end) {
      if (!input.readNextBuffer()) fail("unexpected end-of-file");
      position = input.begin;
   }
   // The column's buffer grows only for a value that crosses the buffer end.
   auto& buffer = column.buffer;
   if (static_cast<uint64_t>(input.end - position) < length) {
      // Growing by at least half keeps slowly rising lengths from reallocating each time: with a
      // capacity of 100, a value of 120 bytes reserves 150 and one of 400 bytes reserves 400.
      if (buffer.capacity() < length) buffer.reserve(std::max<uint64_t>(length, buffer.capacity() + buffer.capacity() / 2));
      buffer.resize(length);
   }
   column.data = input.take(position, length, buffer.data());
   if (!column.data) fail("unexpected end-of-file");
}

bool BinaryScan::deliverRow(void* threadState) {
   // The consumer must run before the release below, because the data pointers of the row can
   // still lie in an earlier input buffer when the row spans several.
   bool more = consumer.lambda(consumer.state, threadState, *this);
   input.releaseEarlierBuffers();
   if (!more) return false;
   // Cancellation is polled once per 65536 rows.
   if ((++rowCount & 0xFFFF) == 0) QueryRuntime::checkForCancelation(resources);
   return true;
}

// This format has no field count and no end marker, so the end of the input is accepted only
// before the first byte of a row. Anywhere inside a row it is an error.
bool BinaryScan::readNordaBinaryRecords(const byte_t*& position, void* threadState) {
   while (true) {
      if (position == input.end) {
         if (!input.readNextBuffer()) return true;
         position = input.begin;
      }
      for (Column& column : columnStore) {
         const ColumnDescription& description = column.description;
         if (description.nullable) {
            if (position == input.end) {
               if (!input.readNextBuffer()) fail("unexpected end-of-file");
               position = input.begin;
            }
            // Only 0 and 1 are markers: any other byte means the rows were written in another form than the
            // target's columns (a value without its marker), and reading on would turn values into NULLs.
            byte_t marker = *position++;
            if (marker > 1) failOnNullMarker(marker, static_cast<uint32_t>(&column - columnStore.data()));
            column.null = marker != 0;
            // A NULL has no length and no value bytes. data and length keep what an earlier row
            // left in them, so they mean nothing while null is set.
            if (column.null) continue;
         }
         if (description.variableLength) {
            byte_t scratch[4];
            const byte_t* bytes = input.take(position, 4, scratch);
            if (!bytes) fail("unexpected end-of-file");
            column.length = littleEndian32(bytes);
         } else {
            column.length = static_cast<uint32_t>(description.fixedSize);
         }
         // An unrequested value is read past as well, so that input cut inside it is refused.
         takeValue(position, column);
      }
      if (!deliverRow(threadState)) return false;
   }
}

// Each row is a 2-byte field count followed by a 4-byte length and the bytes of each field. The
// input may end with the marker FF FF or simply at a row boundary.
bool BinaryScan::readPostgresBinaryRecords(const byte_t*& position, void* threadState) {
   while (true) {
      if (position == input.end) {
         if (!input.readNextBuffer()) return true;
         position = input.begin;
      }
      byte_t countBytes[2];
      // The input goes on here, so a field count must follow whole: a single stray byte is no end.
      const byte_t* count = input.take(position, 2, countBytes);
      if (!count) fail("unexpected end-of-file");
      if (count[0] == 0xFF && count[1] == 0xFF) {
         // Nothing may follow the marker, so the end is confirmed by trying for one more buffer
         // when the current one is used up.
         if (position == input.end && !input.readNextBuffer()) return true;
         fail("received data after end-of-file marker");
      }
      // The count is big-endian and has to match exactly: 00 03 is accepted only for a scan of
      // three columns.
      if ((uint32_t(count[0]) << 8 | count[1]) != columnStore.size()) fail("invalid row field count");
      for (Column& column : columnStore) {
         byte_t scratch[4];
         const byte_t* bytes = input.take(position, 4, scratch);
         if (!bytes) fail("unexpected end-of-file");
         int32_t length = static_cast<int32_t>(bigEndian32(bytes));
         if (length == -1) {
            // A NULL for a NOT NULL column breaks the column's constraint, not the file's format.
            if (!column.description.nullable) fail("not nullable field is null", makeSqlstate("23502"));
            column.null = true;
            continue;
         }
         // Only -1 stands for NULL; another negative length, such as -2 from FF FF FF FE, is
         // refused before it could turn into a huge unsigned one.
         if (length < 0) fail("invalid field size");
         // The columns are reused from row to row, so a NULL of the previous row has to be cleared
         // here.
         column.null = false;
         // An unrequested value is read past as well, so that input cut inside it is refused.
         column.length = static_cast<uint32_t>(length);
         takeValue(position, column);
      }
      if (!deliverRow(threadState)) return false;
   }
}

}
