/*
 * Rebuilds a page of values as a running sum that starts afresh from the whole value at the page's
 * head, so a page decodes without its predecessors. The constructor loads the reference step
 * stored right behind the header, and decodePage adds it together with each unpacked field.
 */
#include "rts/rvx/data/DeltaDataStream.hpp"

#include "rts/rvx/data/BitPacking.hpp"

namespace {

constexpr const char* headerMessage = "DeltaDataStream::DeltaDataStream: corrupt header data";

const PagedDecodedStream::Errors deltaErrors{40114, headerMessage, 40114, "DeltaDataStream::Initialise: No decoder", 40117,
   "DeltaDataStream::decode_functype_bits", 40116, "DeltaDataStream::Seek"};

}

DeltaDataStream::DeltaDataStream(std::shared_ptr<DataStream> stored)
   : DeltaDataStream(stored, norda::rvx::EncodedHeader::read(*stored, 40114, headerMessage)) {}

DeltaDataStream::DeltaDataStream(std::shared_ptr<DataStream> stored, const norda::rvx::EncodedHeader& header)
   : PagedDecodedStream(stored, "DeltaDataStream", deltaErrors, header,
        header.valueWidth + norda::rvx::packedBytes(header.bitWidth, header.valuesPerPage),
        norda::rvx::EncodedHeader::size + header.valueWidth) {
   uint8_t bytes[8];
   inner->ReadAt(norda::rvx::EncodedHeader::size, valueWidth, bytes);
   reference = norda::rvx::loadLittleEndian(bytes, valueWidth);
}

std::shared_ptr<DataStream> DeltaDataStream::Fork(bool) {
   return std::shared_ptr<DataStream>(new DeltaDataStream(inner->Fork(false), header));
}

void DeltaDataStream::decodePage(uint64_t page, uint64_t values, uint8_t* out) {
   const uint8_t* stored = readStoredPage(page);
   uint64_t value = norda::rvx::loadLittleEndian(stored, valueWidth);
   norda::rvx::unpackFields(bitWidth, values, stored + valueWidth, fields.data());
   for (uint64_t k = 0; k < values; ++k) {
      // Field 0 is skipped because the first value is stored whole. With first value 100,
      // reference 5 and fields[1] = 2 the second value is 107. Steps down work by wrapping: at
      // width 1, reference 0xFF takes 10 to 0x109, and the store keeps 0x09.
      if (k) value += reference + fields[k];
      norda::rvx::storeLittleEndian(out + k * valueWidth, valueWidth, value);
   }
}
