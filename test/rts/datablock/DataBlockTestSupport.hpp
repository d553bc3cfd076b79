// Test support for data blocks: columns of typed rows with NULLs, packing them, and reading a
// column's areas back.
#pragma once

#include "rts/types/Type.hpp"
#include "rts/datablock/Compressor.hpp"
#include "rts/datablock/CompressorRegistry.hpp"
#include "rts/datablock/StorageTypes.hpp"
#include "rts/datablock/DataBlockHandle.hpp"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace norda::test {

// One column: its type, collator and rows in its storage type (nullopt for NULL).
struct TestColumn {
   Type type;
   std::vector<uint8_t> values;
   std::vector<bool> nulls;
   const Collator* collator = nullptr;
   // The bytes that long strings point to.
   std::shared_ptr<const std::vector<std::string>> strings;
};

template <class T>
TestColumn makeColumn(Type type, const std::vector<std::optional<T>>& rows, const Collator* collator = nullptr) {
   TestColumn column{type, std::vector<uint8_t>(rows.size() * sizeof(T)), {}, collator, nullptr};
   for (size_t i = 0; i < rows.size(); ++i) {
      column.nulls.push_back(!rows[i]);
      T value = rows[i].value_or(T{});
      std::memcpy(column.values.data() + i * sizeof(T), &value, sizeof(T));
   }
   return column;
}

// Rows of strings; the column keeps the bytes its long strings point to.
inline TestColumn makeStringColumn(Type type, const std::vector<std::optional<std::string>>& rows, const Collator* collator = nullptr) {
   auto storage = std::make_shared<std::vector<std::string>>();
   for (const auto& row : rows) storage->push_back(row.value_or(""));
   std::vector<std::optional<RuntimeString>> strings;
   for (size_t i = 0; i < rows.size(); ++i)
      strings.push_back(rows[i] ? std::optional(RuntimeString::view((*storage)[i].data(), static_cast<uint32_t>((*storage)[i].size())))
                                : std::nullopt);
   TestColumn column = makeColumn<RuntimeString>(type, strings, collator);
   column.strings = std::move(storage);
   return column;
}

// A packed block with the handle that reads it.
struct PackedBlock {
   std::vector<DataBlock::Buffer> buffers;
   std::vector<DataBlockHandle::Buffer> records;
   DataBlockHandle handle;

   DataBlock::ColumnView column(uint32_t i) const { return DataBlock::readColumn(handle, i); }
};

// Packs the columns (all with the same row count) with the default chooser. Column a's null
// indicator is bit a; a column none of whose rows is NULL gets position -1 when nullBits is off.
inline PackedBlock packColumns(const std::vector<TestColumn>& columns, bool separate, uint32_t tupleCount,
                               DataBlock::TupleOrder order = DataBlock::TupleOrder::Keep, uint16_t version = 0,
                               uint64_t blockIndex = 0, const DataBlock::CompressorChooser& chooser = DataBlock::chooseCheapestCompressor) {
   uint32_t stride = static_cast<uint32_t>(columns.size() / 8 + 1);
   std::vector<uint8_t> indicators(uint64_t{stride} * tupleCount);
   std::vector<const void*> values;
   std::vector<Type> types;
   std::vector<const Collator*> collators;
   std::vector<int32_t> positions;
   for (size_t a = 0; a < columns.size(); ++a) {
      values.push_back(columns[a].values.data());
      types.push_back(columns[a].type);
      collators.push_back(columns[a].collator);
      positions.push_back(static_cast<int32_t>(a));
      for (uint32_t row = 0; row < tupleCount; ++row)
         if (columns[a].nulls[row]) indicators[uint64_t{row} * stride + a / 8] |= static_cast<uint8_t>(1u << (a % 8));
   }
   PackedBlock block;
   DataBlock::pack(blockIndex, block.buffers, tupleCount, static_cast<uint32_t>(columns.size()), values.data(), indicators.data(),
                   types.data(), collators.data(), positions.data(), stride, separate, order, version, chooser);
   for (const auto& buffer : block.buffers) block.records.push_back({buffer.data(), buffer.size()});
   block.handle = {block.records.data(), separate ? separateBuffersPackMode : singleBufferPackMode,
                   static_cast<uint32_t>(columns.size())};
   return block;
}

// The default chooser over the candidates of one scheme alone.
inline DataBlock::CompressorChooser schemeOnly(int scheme) {
   return [scheme](const DataBlock::CompressorBase* const* candidates, const uint64_t* costs, uint32_t count) {
      std::vector<const DataBlock::CompressorBase*> kept;
      std::vector<uint64_t> keptCosts;
      std::vector<uint32_t> indexes;
      for (uint32_t j = 0; j < count; ++j) {
         if (candidates[j]->getScheme() != scheme) continue;
         kept.push_back(candidates[j]);
         keptCosts.push_back(costs[j]);
         indexes.push_back(j);
      }
      return indexes.at(DataBlock::chooseCheapestCompressor(kept.data(), keptCosts.data(), static_cast<uint32_t>(kept.size())));
   };
}

// The kinds that the strategies of T's row propose for a request, of one scheme.
template <class T>
std::vector<CompressionKind> proposedKinds(const CompressionRequest<T>& request, int scheme) {
   std::vector<const DataBlock::CompressorBase*> candidates;
   // The row whose storage type is T.
   BasicType basic = BasicType::Void;
   for (unsigned row = 0; row < datablock::registryRowCount; ++row) {
      bool matches = datablock::dispatchStorageType(static_cast<BasicType>(row), []<class S>(datablock::StorageTag<S>) {
         return std::is_same_v<S, T>;
      });
      if (matches && row != 1) basic = static_cast<BasicType>(row);
   }
   for (const CompressionStrategyBase* strategy : CompressorRegistry::instance().getStrategies(datablock::registryRow(basic)))
      static_cast<const CompressionStrategy<T>*>(strategy)->proposeCandidates(request, candidates);
   std::vector<CompressionKind> kinds;
   for (const DataBlock::CompressorBase* candidate : candidates)
      if (candidate->getScheme() == scheme) kinds.push_back(candidate->getKind());
   return kinds;
}

template <class T>
T readValue(const uint8_t* at) {
   T value;
   std::memcpy(&value, at, sizeof(T));
   return value;
}

// The data area as a list of entries of U.
template <class U>
std::vector<U> entries(const DataBlock::Area& area, size_t count) {
   std::vector<U> result(count);
   std::memcpy(result.data(), area.start, count * sizeof(U));
   return result;
}

// Entry b of a column's PSMA table.
template <class T>
std::pair<uint32_t, uint32_t> psmaEntry(const DataBlock::ColumnView& column, uint32_t bucket) {
   const uint8_t* at = column.summary.start + TypeInfo<T>::psmaOffset + 8 * bucket;
   return {readValue<uint32_t>(at), readValue<uint32_t>(at + 4)};
}

}
