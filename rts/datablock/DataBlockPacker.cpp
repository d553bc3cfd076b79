// The block packer: pack data per column, optional reordering, SMA, the choice of a compressor
// per column by the candidates' sizes, the layout, and the writing of every column.
#include "rts/datablock/CompressorRegistry.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/InternalStringFormats.hpp"
#include "rts/datablock/IntraBlockReorder.hpp"
#include "rts/datablock/PackDataPreparation.hpp"
#include "rts/datablock/Sma.hpp"

#include "rts/types/Type.hpp"
#include "infra/osdep/Memory.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace norda {

// The 16-byte alignment of the start carries over to the regions inside a buffer: the reader
// requires their offsets to be multiples of 16.
template <class T>
T* AlignedBufferAllocator<T>::allocate(size_t count) {
   return static_cast<T*>(allocateAligned(count * sizeof(T), 16));
}
// Memory from allocateAligned has to go back through alignedFree; the element count is not needed
// for that.
template <class T>
void AlignedBufferAllocator<T>::deallocate(T* pointer, size_t) noexcept {
   alignedFree(pointer);
}
// The member bodies live in this source file, so the instantiation other files link against is
// emitted here. A further element type would need its own line.
template struct AlignedBufferAllocator<uint8_t>;

namespace {

// The strategies keep within this many candidates per column.
constexpr uint32_t maxCandidates = 25;
// A candidate that allows code scans wins unless one that does not is this much cheaper.
constexpr uint64_t codeScanPreference = 0x4000;

// The out-of-line bytes of the small, standard and huge string format, and the longest string.
struct StringTotals {
   uint64_t small = 0;
   uint64_t standard = 0;
   uint64_t huge = 0;
   uint64_t longest = 0;
};

// Adds each length to every format whose slot cannot hold the string inline. Lengths 3, 4, 12 and
// 13 give small 29, standard 25, huge 13 and longest 13.
StringTotals sumStrings(const std::vector<RuntimeString>& values) {
   StringTotals totals;
   for (const RuntimeString& value : values) {
      uint64_t length = value.length();
      if (length >= 4) totals.small += length;
      if (length >= 5) totals.standard += length;
      if (length >= 13) totals.huge += length;
      totals.longest = std::max(totals.longest, length);
   }
   return totals;
}

template <class T>
void fillFormatPermissions(CompressionRequest<T>& request, const std::vector<T>& values, const StringTotals& totals) {
   request.allowStandard = true;
   if constexpr (std::is_same_v<T, double>) {
      // Small doubles are allowed only if every value survives the trip through float: 0.5 does,
      // 0.1 does not. A NaN compares unequal to itself and so rules the format out for the whole
      // column.
      request.allowSmall = datablockEnableSmall.get() &&
                           std::all_of(values.begin(), values.end(), [](double v) { return static_cast<double>(static_cast<float>(v)) == v; });
   } else if constexpr (std::is_same_v<T, RuntimeString>) {
      constexpr uint64_t limit32 = uint64_t{1} << 32;
      request.allowStandard = totals.longest < limit32 && totals.standard < limit32;
      // Huge has no limit here, so a string column keeps one permitted format even when its
      // lengths rule out the other two.
      request.allowHuge = true;
      // The limits are the largest values of 8 and 24 bits, and both are inclusive: a total of
      // exactly 16777215 bytes still qualifies.
      request.allowSmall = datablockEnableSmall.get() && totals.longest <= 255 && totals.small <= 16777215;
   }
}

// Leaves the compressor and its sizes in data; the layout later reserves space from those sizes
// and writeColumn runs that compressor. T must be the storage type of basic, as the casts from the
// registry's base pointers are unchecked.
template <class T>
void chooseCompressor(PackData<T>& data, BasicType basic, uint32_t tupleCount, const DataBlock::CompressorChooser& chooser) {
   const CompressorRegistry& registry = CompressorRegistry::instance();
   StringTotals totals;
   if constexpr (std::is_same_v<T, RuntimeString>) totals = sumStrings(data.values);
   // Without values neither the strategies nor the chooser are consulted: the compressor of kind
   // 10 is taken directly. The string totals are passed as zeros because there is nothing to sum.
   if (data.values.empty()) {
      data.compressor = static_cast<const BlockCompressor<T>*>(registry.getCompressor(10, basic));
      data.sizes = data.compressor->computeSizes(data.values, tupleCount, 0, 0, 0);
      return;
   }
   CompressionRequest<T> request;
   request.tupleCount = tupleCount;
   request.min = data.min;
   request.max = data.max;
   request.hasNull = data.hasNull;
   request.values = &data.values;
   fillFormatPermissions(request, data.values, totals);
   std::vector<const DataBlock::CompressorBase*> candidates;
   for (const CompressionStrategyBase* strategy : registry.getStrategies(datablock::registryRow(basic)))
      static_cast<const CompressionStrategy<T>*>(strategy)->proposeCandidates(request, candidates);
   // The arrays below have a fixed size, so proposals past the limit are dropped in the order they
   // came: of 27 candidates the last two are never costed.
   uint32_t count = static_cast<uint32_t>(std::min<size_t>(candidates.size(), maxCandidates));
   std::array<CompressionSizes, maxCandidates> sizes;
   std::array<uint64_t, maxCandidates> costs;
   for (uint32_t j = 0; j < count; ++j) {
      sizes[j] = static_cast<const BlockCompressor<T>*>(candidates[j])->computeSizes(data.values, tupleCount, totals.small, totals.standard, totals.huge);
      costs[j] = sizes[j].total();
   }
   // The returned index must be below count, since it selects from both candidates and sizes.
   uint32_t chosen = chooser(candidates.data(), costs.data(), count);
   data.compressor = static_cast<const BlockCompressor<T>*>(candidates[chosen]);
   data.sizes = sizes[chosen];
}

// The SMA (when the compressor keeps it), then the compressor's own writing. A long minimum or
// maximum string is copied to the start of the string area; the compressor may place it anew.
template <class T>
void writeColumn(const PackData<T>& data, uint8_t* meta, uint8_t* dictionary, uint8_t* dataArea, uint8_t* stringArea) {
   // The summary code below does not advance this writer, so the compressor starts at the
   // beginning of the string area.
   StringAreaWriter strings{stringArea, stringArea};
   if (data.compressor->hasSma()) {
      std::memset(meta, 0, TypeInfo<T>::smaSize);
      if constexpr (std::is_same_v<T, RuntimeString>) {
         for (auto [value, at] : {std::pair{data.min, meta}, {data.max, meta + 16}}) {
            if (value.length() > InternalFormatHuge::inlineCapacity) std::memcpy(stringArea, value.data(), value.length());
            InternalFormatHuge::write(value, at, 0);
         }
         std::memcpy(meta + TypeInfo<T>::psmaOffset, data.psma.data(), data.psma.size() * 8);
         std::memcpy(meta + TypeInfo<T>::valueCountOffset, &data.valueCount, 4);
      } else {
         datablock::writeSma(data, meta);
      }
   }
   // Runs after the summary is written, so whatever the compressor places in meta or the string
   // area replaces what was put there before.
   data.compressor->compress(data, meta, dictionary, dataArea, strings);
}

// An unchecked downcast, valid only with the T that dispatchStorageType yields for this same
// column's type.
template <class T>
PackData<T>& as(PackDataBase& data) {
   return static_cast<PackData<T>&>(data);
}

}

// Works in passes over all columns: prepare, reorder, summarise and choose, lay out, write.
// Reordering needs the codes of all columns at once and must precede the size computation. Output
// ends up with one buffer, or with columnCount + 1 when separateBuffers is set.
void DataBlock::pack(uint64_t blockIndex, std::vector<Buffer>& output, uint32_t tupleCount, uint32_t columnCount,
                     const void* const* columnValues, const uint8_t* nullIndicators, const Type* types,
                     const Collator* const* collators, const int32_t* nullBitPositions, uint32_t rowStride,
                     bool separateBuffers, TupleOrder tupleOrder, uint16_t databaseVersion, const CompressorChooser& chooser) {
   std::vector<std::unique_ptr<PackDataBase>> packData(columnCount);
   for (uint32_t a = 0; a < columnCount; ++a)
      preparePackData(columnValues, a, types, nullBitPositions, collators, packData, nullIndicators, tupleCount, rowStride, databaseVersion);

   if (tupleOrder == TupleOrder::Reorder) {
      std::vector<uint32_t> distinctCounts(columnCount);
      std::vector<std::vector<uint32_t>*> codes(columnCount);
      for (uint32_t a = 0; a < columnCount; ++a) {
         // Both vectors are indexed by column. The codes are passed as pointers to the columns'
         // own vectors, so reordering acts on the pack data itself rather than on copies.
         distinctCounts[a] = packData[a]->getDistinctCount();
         codes[a] = packData[a]->getCodes();
      }
      reorderIntraBlock(blockIndex, tupleCount, datablockReorderOffset.get(), columnCount, distinctCounts, codes);
   }

   for (uint32_t a = 0; a < columnCount; ++a) {
      BasicType basic = types[a].getBasicType();
      // Both the collators array and its single entries may be null; such a column is summarised
      // without collation order, as is any column below the version threshold.
      bool collationOrdered = collators && collators[a] && databaseVersion >= datablock::collationOrderedDictionaryVersion;
      datablock::dispatchStorageType(basic, [&]<class T>(datablock::StorageTag<T>) {
         PackData<T>& data = as<T>(*packData[a]);
         datablock::computeSma(data, collationOrdered);
         chooseCompressor(data, basic, tupleCount, chooser);
      });
   }

   // Offsets count from the meta pointer passed in: the block's start in the single buffer, the
   // first byte after the column header in a separate one. The column's offsets must therefore be
   // set before the call.
   auto write = [&](uint32_t a, uint8_t* meta) {
      PackDataBase& base = *packData[a];
      datablock::dispatchStorageType(types[a].getBasicType(), [&]<class T>(datablock::StorageTag<T>) {
         writeColumn(as<T>(base), meta + base.offsets.summary, meta + base.offsets.dictionary, meta + base.offsets.data,
                     meta + base.offsets.stringData);
      });
   };
   const datablock::BlockHeader blockHeader{tupleCount, 0};
   if (separateBuffers) {
      // Widened before adding, so the largest columnCount cannot wrap to zero.
      output.resize(uint64_t{columnCount} + 1);
      output[0].assign(sizeof(blockHeader), 0);
      std::memcpy(output[0].data(), &blockHeader, sizeof(blockHeader));
      for (uint32_t a = 0; a < columnCount; ++a) {
         PackDataBase& data = *packData[a];
         Buffer& buffer = output[a + 1];
         // The layout call returns the buffer's size and also fills data.offsets, which the header
         // and write below read, so it has to come first.
         buffer.assign(datablock::layoutSeparateBuffer(data.sizes, data.offsets), 0);
         // No summary offset is stored, because the summary starts right behind the header.
         // Dictionary offset 48 and data offset 64 thus mean a 48-byte summary and a 16-byte
         // dictionary.
         const datablock::ColumnHeader header{tupleCount, 0, data.offsets.dictionary, data.offsets.data, data.getKind(),
                                              data.offsets.stringData, 0};
         std::memcpy(buffer.data(), &header, sizeof(header));
         write(a, buffer.data() + datablock::columnHeaderSize);
      }
      return;
   }
   // The single layout needs every column's sizes together: regions of one sort lie side by side
   // across columns, and the reader ends a column's region where the next column's begins.
   std::vector<CompressionSizes> sizes(columnCount);
   for (uint32_t a = 0; a < columnCount; ++a) sizes[a] = packData[a]->sizes;
   std::vector<datablock::AreaOffsets> offsets;
   uint64_t blockSize = datablock::layoutSingleBuffer(sizes, offsets);
   output.resize(1);
   Buffer& buffer = output[0];
   buffer.assign(blockSize, 0);
   std::memcpy(buffer.data(), &blockHeader, sizeof(blockHeader));
   for (uint32_t a = 0; a < columnCount; ++a) {
      packData[a]->offsets = offsets[a];
      const datablock::ColumnDescriptor descriptor{offsets[a].summary, offsets[a].dictionary, offsets[a].data, packData[a]->getKind(),
                                                   offsets[a].stringData};
      // Descriptors follow the 8-byte block header at 40 bytes each, so column 2's lies at byte
      // 88.
      std::memcpy(buffer.data() + sizeof(blockHeader) + sizeof(descriptor) * a, &descriptor, sizeof(descriptor));
      write(a, buffer.data());
   }
}

// Finds the cheapest candidate with code scans and the cheapest without, then weighs the two.
// Equal costs go to the lower scheme, and if that is equal too, to the earlier candidate.
uint32_t DataBlock::chooseCheapestCompressor(const CompressorBase* const* candidates, const uint64_t* costs, uint32_t count) {
   if (count == 0) return 0;
   std::optional<uint32_t> preferred;
   // Starting at 0 works even if candidate 0 allows code scans: one without them that cannot beat
   // candidate 0 could not overcome the preference either.
   uint32_t other = 0;
   auto better = [&](uint32_t j, uint32_t best) {
      return costs[j] < costs[best] || (costs[j] == costs[best] && candidates[j]->getScheme() < candidates[best]->getScheme());
   };
   for (uint32_t j = 0; j < count; ++j) {
      if (candidates[j]->supportsCodeScan()) {
         if (!preferred || better(j, *preferred)) preferred = j;
      } else if (better(j, other)) {
         other = j;
      }
   }
   if (!preferred) return other;
   // With costs 20000 and 4000 the code-scan candidate wins, as 20000 < 20384; against 3616 it
   // loses, as 20000 is not below 20000. Adding on the right avoids an unsigned subtraction that
   // would wrap when the preferred one is cheaper.
   return costs[*preferred] < costs[other] + codeScanPreference ? *preferred : other;
}

}
