/*
 * Decodes each value on its own by adding an unpacked field to the one reference that the
 * constructor loads from behind the header. No value depends on its neighbours, and the pages hold
 * nothing but packed fields.
 */
#include "rts/rvx/data/FORDataStream.hpp"

#include "rts/rvx/data/BitPacking.hpp"

namespace {

constexpr const char* headerMessage = "FORDataStream::FORDataStream: corrupt header data";

const PagedDecodedStream::Errors forErrors{40169, headerMessage, 40169, "FORDataStream::Initialise: No decoder", 40172,
   "FORDataStream::decode_functype_bits", 40171, "FORDataStream::Seek"};

}

FORDataStream::FORDataStream(std::shared_ptr<DataStream> stored)
   : FORDataStream(stored, norda::rvx::EncodedHeader::read(*stored, 40169, headerMessage)) {}

FORDataStream::FORDataStream(std::shared_ptr<DataStream> stored, const norda::rvx::EncodedHeader& header)
   : PagedDecodedStream(stored, "FORDataStream", forErrors, header,
        norda::rvx::packedBytes(header.bitWidth, header.valuesPerPage),
        norda::rvx::EncodedHeader::size + header.valueWidth) {
   uint8_t bytes[8];
   inner->ReadAt(norda::rvx::EncodedHeader::size, valueWidth, bytes);
   reference = norda::rvx::loadLittleEndian(bytes, valueWidth);
}

std::shared_ptr<DataStream> FORDataStream::Fork(bool freeze) {
   // The header is handed over already parsed; the reference is read again through the forked
   // inner stream.
   return std::shared_ptr<DataStream>(new FORDataStream(inner->Fork(freeze), header));
}

void FORDataStream::decodePage(uint64_t page, uint64_t values, uint8_t* out) {
   norda::rvx::unpackFields(bitWidth, values, readStoredPage(page), fields.data());
   // Reference 1000 and field 7 give 1007. Negative references work by wrapping: at width 2,
   // 0xFFFE plus 5 is 0x10003, of which the store keeps 0x0003.
   for (uint64_t k = 0; k < values; ++k)
      norda::rvx::storeLittleEndian(out + k * valueWidth, valueWidth, reference + fields[k]);
}
