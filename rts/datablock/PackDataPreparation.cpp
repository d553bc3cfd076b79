// Pack data of one column: null flag, sorted distinct values (binary or collation order) and codes.
#include "rts/datablock/PackDataPreparation.hpp"

#include "cts/codegen/types/Type.hpp"
#include "rts/runtime/StringRuntime.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace norda {

namespace {

bool rowIsNull(const uint8_t* nullIndicators, uint32_t row, uint32_t rowStride, int32_t position) {
   const uint8_t* indicators = nullIndicators + uint64_t{row} * rowStride;
   return (indicators[position / 8] >> (position % 8)) & 1;
}

uint32_t prefixKey(const RuntimeString& text) { return __builtin_bswap32(static_cast<uint32_t>(text.words[0] >> 32)); }

// The order of stored values: the type's order, and -0.0 before +0.0, which are two values here
// so that a decoded row keeps its sign.
template <class T>
bool storedLess(const T& left, const T& right) {
   if constexpr (std::is_same_v<T, double>)
      if (left == 0.0 && right == 0.0) return std::signbit(left) && !std::signbit(right);
   return TypeInfo<T>::less(left, right);
}

template <class T>
bool storedEqual(const T& left, const T& right) {
   if constexpr (std::is_same_v<T, double>)
      if (left == 0.0 && right == 0.0) return std::signbit(left) == std::signbit(right);
   return TypeInfo<T>::equal(left, right);
}

template <class T>
void sortPairs(std::vector<std::pair<T, uint32_t>>& pairs) {
   if constexpr (std::is_same_v<T, RuntimeString>)
      sortStringPairsBinary(pairs);
   else
      std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return storedLess(a.first, b.first); });
}

template <class T>
void fillInBinaryOrder(PackData<T>& data, const std::vector<std::pair<T, uint32_t>>& pairs) {
   if (data.hasNull) data.values.push_back(T{});
   if (pairs.empty()) return;
   data.values.push_back(pairs.front().first);
   for (const auto& [value, row] : pairs) {
      if (!storedEqual(value, data.values.back())) data.values.push_back(value);
      data.codes[row] = static_cast<uint32_t>(data.values.size() - 1);
   }
}

struct StringRun {
   RuntimeString value;
   uint32_t first;
   uint32_t count;
};

// Runs of byte-equal strings ordered by the collation, equal ones under it by their bytes.
void fillInCollationOrder(PackData<RuntimeString>& data, const std::vector<std::pair<RuntimeString, uint32_t>>& pairs,
                          const Collator* collator) {
   std::vector<StringRun> runs;
   for (uint32_t j = 0; j < pairs.size(); ++j) {
      if (!runs.empty() && datablock::stringsEqual(runs.back().value, pairs[j].first))
         ++runs.back().count;
      else
         runs.push_back({pairs[j].first, j, 1});
   }
   std::sort(runs.begin(), runs.end(), [collator](const StringRun& a, const StringRun& b) {
      int order = StringRuntime::cmpStringWithCollation(a.value, b.value, collator);
      return order != 0 ? order < 0 : datablock::compareStrings(a.value, b.value) < 0;
   });
   uint32_t base = data.hasNull ? 1 : 0;
   if (data.hasNull) data.values.push_back(RuntimeString{});
   for (uint32_t k = 0; k < runs.size(); ++k) {
      data.values.push_back(runs[k].value);
      for (uint32_t j = runs[k].first; j < runs[k].first + runs[k].count; ++j) data.codes[pairs[j].second] = k + base;
   }
}

template <class T>
void prepare(const T* values, int32_t nullPosition, const Collator* collator, const uint8_t* nullIndicators,
             uint32_t tupleCount, uint32_t rowStride, PackData<T>& data) {
   bool indicated = nullPosition != -1 && rowStride != 0 && nullIndicators && tupleCount != 0;
   for (uint32_t row = 0; indicated && row < tupleCount && !data.hasNull; ++row)
      data.hasNull = rowIsNull(nullIndicators, row, rowStride, nullPosition);
   if (tupleCount == 0) return;
   data.codes.assign(tupleCount, 0);
   std::vector<std::pair<T, uint32_t>> pairs;
   pairs.reserve(tupleCount);
   for (uint32_t row = 0; row < tupleCount; ++row)
      if (!data.hasNull || !rowIsNull(nullIndicators, row, rowStride, nullPosition)) pairs.emplace_back(values[row], row);
   sortPairs(pairs);
   data.values.reserve(pairs.size() + (data.hasNull ? 1 : 0));
   if constexpr (std::is_same_v<T, RuntimeString>) {
      if (collator) {
         fillInCollationOrder(data, pairs, collator);
         return;
      }
   }
   // Other types ignore a collator: their collation order is their value order.
   fillInBinaryOrder(data, pairs);
}

}

void sortStringPairsBinary(std::vector<std::pair<RuntimeString, uint32_t>>& pairs) {
   std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return prefixKey(a.first) < prefixKey(b.first); });
   auto full = [](const auto& a, const auto& b) { return datablock::compareStrings(a.first, b.first) < 0; };
   size_t start = 0;
   for (size_t i = 1; i <= pairs.size(); ++i) {
      if (i < pairs.size() && prefixKey(pairs[i].first) == prefixKey(pairs[start].first)) continue;
      if (i - start > 1) std::sort(pairs.begin() + start, pairs.begin() + i, full);
      start = i;
   }
}

void preparePackData(const void* const* columnValues, uint32_t column, const Type* types, const int32_t* nullBitPositions,
                     const Collator* const* collators, std::vector<std::unique_ptr<PackDataBase>>& packData,
                     const uint8_t* nullIndicators, uint32_t tupleCount, uint32_t rowStride, uint16_t databaseVersion) {
   int32_t nullPosition = nullBitPositions ? nullBitPositions[column] : -1;
   const Collator* collator =
      collators && databaseVersion >= datablock::collationOrderedDictionaryVersion ? collators[column] : nullptr;
   datablock::dispatchStorageType(types[column].getBasicType(), [&]<class T>(datablock::StorageTag<T>) {
      auto data = std::make_unique<PackData<T>>();
      PackData<T>& target = *data;
      packData[column] = std::move(data);
      prepare(static_cast<const T*>(columnValues[column]), nullPosition, collator, nullIndicators, tupleCount, rowStride, target);
   });
}

}
