// The records of a sequence file: one row per record, its text split into fields at the byte 0x01.
#include "rts/operator/RCFileFieldReader.hpp"
#include "rts/operator/RCFileHeader.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"

#include <emmintrin.h>

#include <cstring>

namespace norda {

namespace {

// The zero bytes behind a record's text, which end every field search inside the record buffer.
constexpr uint32_t recordPadding = 16;

// The first byte at or after from that is 0x01 or 0; the text must be followed by recordPadding
// zero bytes, so that every 16-byte load stays inside them.
const unsigned char* findFieldEnd(const unsigned char* from) {
   const __m128i separator = _mm_set1_epi8(1);
   const __m128i zero = _mm_setzero_si128();
   for (;; from += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, separator), _mm_cmpeq_epi8(bytes, zero)));
      if (hits != 0) return from + __builtin_ctz(static_cast<unsigned>(hits));
   }
}

}

bool RCFileScan::readSequenceRecords(RCFileFieldReader& reader, const Header& header, void* threadState) {
   RCFileFieldReader::Bytes record{RegionAllocator<unsigned char>(&resources.memory)};
   const uint32_t columnCount = static_cast<uint32_t>(columnStore.size());
   for (uint64_t n = 0;; ++n) {
      if (!reader.atNextByte()) return true;
      int32_t marker = reader.readInt32("cannot read marker");
      if (marker == -1) {
         if (std::memcmp(reader.read(16, "cannot read sync hash"), header.sync, 16) != 0)
            reader.fail("sync hashes do not match");
         marker = reader.readInt32("cannot read block length");
      }
      if (marker < 0) reader.fail("invalid block length");
      uint32_t keyLength = reader.readLength32("cannot read key length");
      reader.skip(keyLength);

      uint32_t textLength = static_cast<uint32_t>(reader.readVLength("cannot read record length").value);
      if (record.size() < uint64_t{textLength} + recordPadding) record.resize(uint64_t{textLength} + recordPadding);
      reader.readInto(record.data(), textLength, "cannot read record");
      std::memset(record.data() + textLength, 0, recordPadding);

      if (columnCount != 0) {
         const unsigned char* text = record.data();
         const unsigned char* textEnd = text + textLength;
         const unsigned char* fieldStart = text;
         for (uint32_t i = 0;;) {
            const unsigned char* fieldEnd = findFieldEnd(fieldStart);
            Column& column = columns[i];
            if (fieldEnd >= textEnd) {
               if (i + 1 != columnCount) reader.fail("not enough values in record");
               if (column.requested) {
                  column.value = fieldStart;
                  column.length = static_cast<int32_t>(textEnd - fieldStart);
               }
               break;
            }
            if (*fieldEnd == 0) reader.fail("0-byte not allowed in text");
            if (column.requested) {
               column.value = fieldStart;
               column.length = static_cast<int32_t>(fieldEnd - fieldStart);
            }
            if (++i == columnCount) break;
            fieldStart = fieldEnd + 1;
         }
      }

      bool more = consumer.lambda(consumer.state, threadState, *this);
      reader.releaseEarlierBuffers();
      if (!more) return false;
      if ((n & 0xFFFF) == 0) QueryRuntime::checkForCancelation(resources);
   }
}

}
