#include "rts/rvx/data/AffineDataStream.hpp"

#include "rts/rvx/data/EncodedHeader.hpp"
#include "rts/rvx/data/InvalidArgument.hpp"

#include <algorithm>

using norda::rvx::RVX_InvalidArgument;

AffineDataStream::AffineDataStream(std::shared_ptr<DataStream> stored)
   : DecodedWindowStream(std::move(stored), "AffineDataStream") {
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

uint64_t AffineDataStream::Seek(uint64_t offset, uint64_t length, bool) {
   if (seekWithinWindow(offset, length, 40010, "AffineDataStream::Seek")) return GetResidentLength();
   // Values computed ahead cost as much as computed when asked for, and a scan's forks each seek their own rows:
   // the window holds the wanted values only (at least the one at offset), never a page limit's worth.
   uint64_t start = offset / valueWidth * valueWidth;
   uint64_t stop = start + std::min(size - start, std::max<uint64_t>(wantedEnd(offset, length) - start, valueWidth));
   uint64_t values = (stop - start + valueWidth - 1) / valueWidth;
   uint8_t* window = prepareWindow(start, values * valueWidth);
   uint64_t value = base + (start / valueWidth) * step;
   for (uint64_t i = 0; i < values; ++i, value += step) norda::rvx::storeLittleEndian(window + i * valueWidth, valueWidth, value);
   // A size that is not a whole number of values cuts the last one.
   finishWindow(offset, stop - start);
   return GetResidentLength();
}

std::shared_ptr<DataStream> AffineDataStream::Fork(bool freeze) {
   auto fork = std::make_shared<AffineDataStream>(inner->Fork(freeze));
   fork->SetPageLimit(GetPageLimit());
   return fork;
}
