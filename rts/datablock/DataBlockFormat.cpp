// Offsets of the two data-block layouts.
#include "rts/datablock/DataBlockFormat.hpp"

namespace norda::datablock {

// A single running position passes through all four loops, so each area starts where the rounded
// previous one ends. One column of 5, 20, 100 and 0 bytes gets 48, 64, 96 and 208, and the block
// size is 208.
uint64_t layoutSingleBuffer(const std::vector<CompressionSizes>& sizes, std::vector<AreaOffsets>& offsets) {
   offsets.assign(sizes.size(), AreaOffsets{});
   uint64_t position = singleBufferHeaderSize(sizes.size());
   // All meta areas, then all dictionary areas, then all data areas, then all string areas.
   for (size_t i = 0; i < sizes.size(); position += roundUp16(sizes[i].metaBytes), ++i) offsets[i].summary = position;
   // The position grows by column i's size before i advances; swapping the two would add the next
   // column's size and read past the end. An empty area takes no space and shares its offset with
   // the next.
   for (size_t i = 0; i < sizes.size(); position += roundUp16(sizes[i].dictionaryBytes), ++i) offsets[i].dictionary = position;
   for (size_t i = 0; i < sizes.size(); position += roundUp16(sizes[i].dataBytes), ++i) offsets[i].data = position;
   for (size_t i = 0; i < sizes.size(); position += roundUp16(sizes[i].stringBytes), ++i) offsets[i].stringData = position;
   return position;
}

uint64_t layoutSeparateBuffer(const CompressionSizes& sizes, AreaOffsets& offsets) {
   offsets.summary = 0;
   offsets.dictionary = roundUp16(sizes.metaBytes);
   offsets.data = offsets.dictionary + roundUp16(sizes.dictionaryBytes);
   offsets.stringData = offsets.data + roundUp16(sizes.dataBytes);
   // The offsets leave out the 48-byte header, so only the returned size adds it.
   return columnHeaderSize + offsets.stringData + roundUp16(sizes.stringBytes);
}

}
