/*
 * Decodes by table lookup: the constructor loads the whole dictionary into memory, and decodePage
 * unpacks a page's codes and copies the slot each one names. Behind the common header lie an
 * 8-byte entry count, then the slots, then the packed pages.
 */
#include "rts/rvx/data/DictionaryDataStream.hpp"

#include "rts/rvx/data/BitPacking.hpp"
#include "rts/rvx/data/InvalidArgument.hpp"

#include <cstring>

namespace {

constexpr const char* headerMessage = "DictionaryDataStream::DictionaryDataStream: corrupt header data";

const PagedDecodedStream::Errors dictionaryErrors{40123, headerMessage, 40123, "DictionaryDataStream::Initialise: No decoder", 40126,
   "decode_functype_bits", 40124, "DictionaryDataStream::Seek"};

// The slots take w × 2^b bytes; a width or bit count the stream refuses later counts as none here.
uint64_t dictionaryBytes(const norda::rvx::EncodedHeader& header) {
   // This runs while the base's arguments are still being built, so the bit count must be bounded
   // here before it is used as a shift. Width 4 with 10 bits gives 4 << 10 = 4096 bytes.
   if (header.bitWidth < 1 || header.bitWidth > 24 || header.valueWidth > 8) return 0;
   return static_cast<uint64_t>(header.valueWidth) << header.bitWidth;
}

}

DictionaryDataStream::DictionaryDataStream(std::shared_ptr<DataStream> stored)
   : DictionaryDataStream(stored, norda::rvx::EncodedHeader::read(*stored, 40123, headerMessage)) {}

DictionaryDataStream::DictionaryDataStream(std::shared_ptr<DataStream> stored, const norda::rvx::EncodedHeader& header)
   : PagedDecodedStream(stored, "DictionaryDataStream", dictionaryErrors, header,
        norda::rvx::packedBytes(header.bitWidth, header.valuesPerPage), headerSize + dictionaryBytes(header)) {
   uint8_t count[8];
   inner->ReadAt(norda::rvx::EncodedHeader::size, 8, count);
   entryCount = norda::rvx::loadLittleEndian(count, 8);
   uint64_t slots = 1ull << bitWidth;
   // A count equal to the number of slots is a full dictionary and is accepted.
   if (entryCount > slots) throw norda::rvx::RVX_InvalidArgument(40123, headerMessage);
   // Sized by slots, not by entryCount, so a code at or above entryCount still reads inside the
   // vector.
   dictionary.resize(dictionaryBytes(header));
   inner->ReadAt(headerSize, dictionary.size(), dictionary.data());
}

std::shared_ptr<DataStream> DictionaryDataStream::Fork(bool freeze) {
   return std::shared_ptr<DataStream>(new DictionaryDataStream(inner->Fork(freeze), header));
}

void DictionaryDataStream::decodePage(uint64_t page, uint64_t values, uint8_t* out) {
   norda::rvx::unpackFields(bitWidth, values, readStoredPage(page), fields.data());
   // The slot's bytes are copied as they are, whatever type they hold: at width 4, code 3 copies
   // dictionary bytes 12 to 15.
   for (uint64_t k = 0; k < values; ++k)
      std::memcpy(out + k * valueWidth, dictionary.data() + static_cast<uint64_t>(fields[k]) * valueWidth, valueWidth);
}
