#include "rts/rvx/data/RunLengthDataStream.hpp"

#include "rts/rvx/data/EncodedHeader.hpp"
#include "rts/rvx/data/InvalidArgument.hpp"

#include <algorithm>
#include <cstring>

using norda::rvx::RVX_InvalidArgument;

namespace {
bool validWidth(uint32_t width) { return width == 1 || width == 2 || width == 4 || width == 8; }
}

RunLengthDataStream::RunLengthDataStream(std::shared_ptr<DataStream> stored)
   : DecodedWindowStream(std::move(stored), "RunLengthDataStream") {
   if (inner->GetSize() < headerSize)
      throw RVX_InvalidArgument(40386, "RunLengthDataStream::RunLengthDataStream: corrupt header data");
   uint8_t header[headerSize];
   inner->ReadAt(0, headerSize, header);
   size = norda::rvx::loadLittleEndian(header, 8);
   runWidth = header[8];
   valueWidth = header[9];
   if (!validWidth(valueWidth)) throw RVX_InvalidArgument(40391, "decode_type_type");
   if (!validWidth(runWidth)) throw RVX_InvalidArgument(40390, "decode_type");
   if (size % valueWidth) throw RVX_InvalidArgument(40386, "RunLengthDataStream::RunLengthDataStream: corrupt header data");
}

bool RunLengthDataStream::nextRun() {
   uint64_t record = runWidth + valueWidth;
   uint64_t stored = inner->GetSize();
   if (readOffset > stored || stored - readOffset < record) return false;
   uint8_t bytes[16];
   inner->ReadAt(readOffset, record, bytes);
   uint64_t count = norda::rvx::loadLittleEndian(bytes, runWidth);
   runStart += runLength;
   uint64_t left = size - runStart;
   // count + 1 values, clipped so that a count near 2^64 cannot wrap.
   runLength = count >= left / valueWidth ? left : (count + 1) * valueWidth;
   std::memcpy(runValue, bytes + runWidth, valueWidth);
   readOffset += record;
   return true;
}

uint64_t RunLengthDataStream::Seek(uint64_t offset, uint64_t length, bool) {
   if (seekWithinWindow(offset, length, 40389, "RunLengthDataStream::Seek")) return GetResidentLength();
   // As in an affine stream, the window holds the wanted values only (at least the one at offset): a scan's forks each
   // seek their own rows, and a page limit's worth would be written out for each of them.
   uint64_t start = offset / valueWidth * valueWidth;
   uint64_t stop = start + std::min(size - start, std::max<uint64_t>(wantedEnd(offset, length) - start, valueWidth));
   // Whole values only; the size is a whole number of them.
   stop = std::min(size, (stop + valueWidth - 1) / valueWidth * valueWidth);
   if (start < runStart) {
      readOffset = headerSize;
      runStart = 0;
      runLength = 0;
   }
   uint8_t* window = prepareWindow(start, stop - start);
   for (uint64_t at = start; at < stop;) {
      while (at >= runStart + runLength)
         if (!nextRun()) throw norda::rvx::RVX_RangeError(40389, "RunLengthDataStream::Seek");
      for (uint64_t until = std::min(stop, runStart + runLength); at < until; at += valueWidth)
         std::memcpy(window + (at - start), runValue, valueWidth);
   }
   finishWindow(offset, stop - start);
   return GetResidentLength();
}

std::shared_ptr<DataStream> RunLengthDataStream::Fork(bool freeze) {
   auto fork = std::make_shared<RunLengthDataStream>(inner->Fork(freeze));
   fork->SetPageLimit(GetPageLimit());
   return fork;
}

void RunLengthDataStream::Split(DataStream& lengths, DataStream& values) const {
   uint64_t record = runWidth + valueWidth;
   uint64_t records = (inner->GetSize() - headerSize) / record;
   std::vector<uint8_t> bytes;
   // A chunk of records at a time, so that a large stream is not copied whole.
   uint64_t chunk = std::max<uint64_t>(1, inner->GetPageLimit() / record);
   for (uint64_t first = 0; first < records; first += chunk) {
      uint64_t count = std::min(chunk, records - first);
      bytes.resize(count * record);
      inner->ReadAt(headerSize + first * record, bytes.size(), bytes.data());
      for (uint64_t i = 0; i < count; ++i) {
         uint8_t length[8];
         norda::rvx::storeLittleEndian(length, 8, norda::rvx::loadLittleEndian(bytes.data() + i * record, runWidth) + 1);
         lengths.Append(length, 8);
         values.Append(bytes.data() + i * record + runWidth, valueWidth);
      }
   }
}
