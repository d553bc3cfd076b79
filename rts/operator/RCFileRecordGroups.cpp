// The record groups of a record-columnar file: per group a key with every column's run-length value lengths,
// then every column's values back to back, handed out row by row as addresses into them.
#include "rts/operator/RCFileFieldReader.hpp"
#include "rts/operator/RCFileHeader.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"

#include <cstring>

namespace norda {

// Reads group after group until the input ends at a group boundary (true) or the consumer stops
// (false). The key comes first: readColumnLengths fills each requested column's lengths from it,
// then the value bytes are located, and only then are rows handed out. The consumer gets no row
// arguments; it sees the current row through length and value in columns, which are advanced
// before each call.
bool RCFileScan::readRecordGroups(RCFileFieldReader& reader, const Header& header, void* threadState) {
   for (uint64_t group = 0;; ++group) {
      if (!reader.atNextByte()) return true;
      if (group > 0) {
         reader.read(4, "cannot read sync field");
         if (std::memcmp(reader.read(16, "cannot read sync field"), header.sync, 16) != 0)
            reader.fail("sync hashes do not match");
      }
      reader.readLength32("cannot read record length");
      uint32_t keyLength = reader.readLength32("cannot read key data length");
      reader.readLength32("cannot read compressed key data length");
      RCFileFieldReader::VInt rowCount = reader.readVLength("cannot read record group row count");
      const uint32_t rows = static_cast<uint32_t>(rowCount.value);

      // Adds up the bytes the key's fields really took, to be held against keyLength. With a
      // 1-byte row count and one column whose three lengths take 1 byte each and whose key buffer
      // has 2 bytes, the sum is 1 + 3 + 2 = 6.
      uint64_t keyBytes = rowCount.size;
      for (uint32_t c = 0; c < header.fileColumns; ++c) {
         Column& column = columns[c];
         keyBytes += reader.readVLength("cannot read column buffer length").size;
         RCFileFieldReader::VInt bufferLength = reader.readVLength("cannot read uncompressed column buffer length");
         column.bufferLength = static_cast<uint32_t>(bufferLength.value);
         RCFileFieldReader::VInt columnKeyLength = reader.readVLength("cannot read column key buffer length");
         const uint32_t columnKeyBytes = static_cast<uint32_t>(columnKeyLength.value);
         keyBytes += bufferLength.size + columnKeyLength.size + columnKeyBytes;
         if (column.requested)
            readColumnLengths(reader, column, rows, columnKeyBytes);
         else
            reader.skip(columnKeyBytes);
      }
      if (keyBytes != keyLength) reader.fail("corrupt key buffers");
      // A file without its column count has no lengths for the rows of requested columns.
      if (rows > 0 && header.fileColumns == 0 && !header.requested.empty())
         reader.fail("record group has no column data for the requested columns");

      for (uint32_t c = 0; c < header.fileColumns; ++c) {
         Column& column = columns[c];
         // Each column copies into its own buffer, not into scratch, since the values of all
         // requested columns must stay readable together until the group's last row.
         if (column.requested)
            column.value = reader.read(column.bufferLength, column.buffer, "cannot read column data");
         else
            reader.skip(column.bufferLength);
      }

      if (rows > 0) {
         // value already points at row 0, so only the length is set here. The loop below steps
         // over the previous row's bytes: lengths 3, 0, 2 put the rows at offsets 0, 3 and 3.
         for (uint32_t c : header.requested) columns[c].length = static_cast<int32_t>(columns[c].lengths[0]);
         if (!consumer.lambda(consumer.state, threadState, *this)) return false;
         for (uint32_t r = 1; r < rows; ++r) {
            for (uint32_t c : header.requested) {
               Column& column = columns[c];
               column.value += column.lengths[r - 1];
               column.length = static_cast<int32_t>(column.lengths[r]);
            }
            if (!consumer.lambda(consumer.state, threadState, *this)) return false;
         }
      }
      // Not before the last row is consumed, as values read in place still point into these
      // buffers.
      reader.releaseEarlierBuffers();
      QueryRuntime::checkForCancelation(resources);
   }
}

// Expands the key buffer into one length per row: a number from 0 up is a length, a negative one
// repeats the length before it. For 3 rows the numbers 5, -3 become 5, 5, 5 with a total of 15.
void RCFileScan::readColumnLengths(RCFileFieldReader& reader, Column& column, uint32_t rowCount, uint32_t keyLength) {
   if (column.lengths.size() < rowCount) column.lengths.resize(rowCount);
   const char* countMismatch = "number of column lengths does not match expected number of column lengths";
   uint32_t count = 0;
   uint64_t total = 0;
   bool afterLength = false;
   for (uint64_t consumed = 0; consumed < keyLength;) {
      RCFileFieldReader::VInt v = reader.readVInt("cannot read column length");
      consumed += v.size;
      if (consumed > keyLength) reader.fail("column length runs past the column key buffer");
      if (v.value >= 0) {
         // Checked before the write, because lengths may be larger than this group's row count and
         // its size would not show the excess.
         if (count == rowCount) reader.fail(countMismatch);
         column.lengths[count++] = static_cast<uint32_t>(v.value);
         total += static_cast<uint32_t>(v.value);
         afterLength = true;
         continue;
      }
      // A repeat must directly follow a length, which also ensures that lengths[count - 1] exists
      // below.
      if (!afterLength) reader.fail("invalid column length");
      afterLength = false;
      // -v - 1 more copies of the previous length.
      uint64_t repeats = static_cast<uint64_t>(-(static_cast<int64_t>(v.value) + 1));
      if (repeats > rowCount - count) reader.fail(countMismatch);
      uint32_t previous = column.lengths[count - 1];
      for (uint64_t i = 0; i < repeats; ++i) column.lengths[count++] = previous;
      total += repeats * previous;
   }
   if (count != rowCount) reader.fail(countMismatch);
   // Keeps the value pointer, which advances by these lengths, within the column's bytes.
   if (total > column.bufferLength) reader.fail("column lengths exceed the column data");
}

}
