#include "rts/rvx/data/AffineDataStream.hpp"

#include "rts/rvx/data/InvalidArgument.hpp"

#include <algorithm>

using norda::rvx::RVX_InvalidArgument;

AffineDataStream::AffineDataStream(std::shared_ptr<DataStream> stored)
   : DelegatedDataStream(std::move(stored), "AffineDataStream") {
   if (inner->GetSize() < storedSize)
      throw RVX_InvalidArgument(40005, "AffineDataStream::AffineDataStream: corrupt header data");
   auto header = norda::rvx::EncodedHeader::read(*inner, 40005, "AffineDataStream::AffineDataStream: corrupt header data");
   size = header.decodedSize;
   valueWidth = header.valueWidth;
   if (valueWidth != 1 && valueWidth != 2 && valueWidth != 4 && valueWidth != 8)
      throw RVX_InvalidArgument(40007, "AffineDataStream::Initialise: No decoder");
   uint8_t bytes[16];
   inner->ReadAt(norda::rvx::EncodedHeader::size, 16, bytes);
   base = norda::rvx::loadLittleEndian(bytes, 8);
   step = norda::rvx::loadLittleEndian(bytes + 8, 8);
}

const uint8_t* AffineDataStream::GetInputUnchecked(uint64_t offset) const {
   static const uint8_t placeholder = 0;
   uint64_t index = position - windowStart + offset;
   return index < window.size() ? window.data() + index : &placeholder;
}

uint64_t AffineDataStream::Seek(uint64_t offset, uint64_t length, bool) {
   if (offset > size) throw RVX_InvalidArgument(40010, "AffineDataStream::Seek");
   uint64_t wanted = std::min(length, size - offset);
   if (offset >= windowStart && offset + wanted <= windowStart + windowLength) {
      position = offset;
      return GetResidentLength();
   }
   uint64_t start = offset / valueWidth * valueWidth;
   uint64_t stop = start + std::min(size - start, std::max(offset + wanted - start, pageLimit / valueWidth * valueWidth));
   uint64_t values = (stop - start + valueWidth - 1) / valueWidth;
   window.resize(values * valueWidth);
   uint64_t value = base + (start / valueWidth) * step;
   for (uint64_t i = 0; i < values; ++i, value += step) norda::rvx::storeLittleEndian(window.data() + i * valueWidth, valueWidth, value);
   windowStart = start;
   // A size that is not a whole number of values cuts the last one.
   windowLength = stop - start;
   position = offset;
   return GetResidentLength();
}

uint64_t AffineDataStream::Release() {
   uint64_t released = window.capacity();
   std::vector<uint8_t>().swap(window);
   windowStart = size;
   windowLength = 0;
   position = size;
   return released;
}

std::shared_ptr<DataStream> AffineDataStream::Fork(bool freeze) {
   auto fork = std::make_shared<AffineDataStream>(inner->Fork(freeze));
   fork->SetPageLimit(pageLimit);
   return fork;
}
