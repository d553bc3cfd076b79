// Pack data of one column: null flag, sorted distinct values (binary or collation order) and codes.
#include "rts/datablock/PackDataPreparation.hpp"

#include "rts/types/Type.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "infra/util/HashWords.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace norda {

namespace {

bool rowIsNull(const uint8_t* nullIndicators, uint32_t row, uint32_t rowStride, int32_t position) {
   const uint8_t* indicators = nullIndicators + uint64_t{row} * rowStride;
   return (indicators[position / 8] >> (position % 8)) & 1;
}

// The eight bytes from offset on, zero-padded, as a number: where the keys of two strings that agree
// before offset differ, their order is the strings' order.
uint64_t bytesKey(const RuntimeString& text, uint32_t offset) {
   uint64_t word = 0;
   if (text.length() > offset) std::memcpy(&word, text.data() + offset, std::min<uint32_t>(text.length() - offset, 8));
   return __builtin_bswap64(word);
}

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

template <class T>
bool rowHasValue(const PackData<T>& data, const uint8_t* nullIndicators, uint32_t row, uint32_t rowStride, int32_t position) {
   return !data.hasNull || !rowIsNull(nullIndicators, row, rowStride, position);
}

// Doubles and 16-byte values: (value, row) pairs sorted by the stored order.
template <class T>
void prepareBySort(const T* values, int32_t nullPosition, const uint8_t* nullIndicators, uint32_t tupleCount, uint32_t rowStride,
                   PackData<T>& data) {
   std::vector<std::pair<T, uint32_t>> pairs;
   pairs.reserve(tupleCount);
   for (uint32_t row = 0; row < tupleCount; ++row)
      if (rowHasValue(data, nullIndicators, row, rowStride, nullPosition)) pairs.emplace_back(values[row], row);
   sortPairs(pairs);
   data.values.reserve(pairs.size() + (data.hasNull ? 1 : 0));
   fillInBinaryOrder(data, pairs);
}

// A key and the row it came from, sorted by the key's bytes from the lowest.
template <class Key>
struct KeyedRow {
   Key key;
   uint32_t row;
};

// Least significant digit first, a byte a pass, through scratch; a pass whose byte every key shares is skipped.
template <class Key>
void radixSort(KeyedRow<Key>* rows, size_t count, Key largest, std::vector<KeyedRow<Key>>& scratch) {
   if (scratch.size() < count) scratch.resize(count);
   KeyedRow<Key>* from = rows;
   KeyedRow<Key>* to = scratch.data();
   for (unsigned shift = 0; shift < 8 * sizeof(Key) && (largest >> shift) != 0; shift += 8) {
      std::array<size_t, 257> starts{};
      for (size_t j = 0; j < count; ++j) ++starts[((from[j].key >> shift) & 0xFF) + 1];
      if (std::any_of(starts.begin() + 1, starts.end(), [&](size_t digitCount) { return digitCount == count; })) continue;
      for (unsigned digit = 1; digit < 257; ++digit) starts[digit] += starts[digit - 1];
      for (size_t j = 0; j < count; ++j) to[starts[(from[j].key >> shift) & 0xFF]++] = from[j];
      std::swap(from, to);
   }
   if (from != rows) std::copy(from, from + count, rows);
}

// Integers by their distance from the smallest value: a rank table when the distances span little more than
// the rows, one pass when the rows come in order (keys of a load), else a radix sort of the distances.
template <class T, class Key>
void fillFromDistances(const T* values, T min, uint64_t span, bool ordered, int32_t nullPosition, const uint8_t* nullIndicators,
                       uint32_t tupleCount, uint32_t rowStride, PackData<T>& data) {
   using Unsigned = std::make_unsigned_t<T>;
   auto distance = [&](uint32_t row) { return static_cast<Key>(static_cast<Unsigned>(static_cast<Unsigned>(values[row]) - static_cast<Unsigned>(min))); };
   auto valueAt = [&](uint64_t distance) { return static_cast<T>(static_cast<Unsigned>(static_cast<Unsigned>(min) + static_cast<Unsigned>(distance))); };
   const uint32_t base = data.hasNull ? 1 : 0;
   if (data.hasNull) data.values.push_back(T{});
   if (span < uint64_t{2} * tupleCount + 1024) {
      std::vector<uint32_t> ranks(span + 1, 0);
      for (uint32_t row = 0; row < tupleCount; ++row)
         if (rowHasValue(data, nullIndicators, row, rowStride, nullPosition)) ranks[distance(row)] = 1;
      for (uint64_t d = 0; d <= span; ++d) {
         if (!ranks[d]) continue;
         ranks[d] = static_cast<uint32_t>(data.values.size());
         data.values.push_back(valueAt(d));
      }
      for (uint32_t row = 0; row < tupleCount; ++row)
         if (rowHasValue(data, nullIndicators, row, rowStride, nullPosition)) data.codes[row] = ranks[distance(row)];
      return;
   }
   if (ordered) {
      for (uint32_t row = 0; row < tupleCount; ++row) {
         if (!rowHasValue(data, nullIndicators, row, rowStride, nullPosition)) continue;
         if (data.values.size() == base || values[row] != data.values.back()) data.values.push_back(values[row]);
         data.codes[row] = static_cast<uint32_t>(data.values.size() - 1);
      }
      return;
   }
   std::vector<KeyedRow<Key>> rows;
   rows.reserve(tupleCount);
   for (uint32_t row = 0; row < tupleCount; ++row)
      if (rowHasValue(data, nullIndicators, row, rowStride, nullPosition)) rows.push_back({distance(row), row});
   std::vector<KeyedRow<Key>> scratch;
   radixSort(rows.data(), rows.size(), static_cast<Key>(span), scratch);
   for (uint32_t j = 0; j < rows.size(); ++j) {
      if (j == 0 || rows[j].key != rows[j - 1].key) data.values.push_back(valueAt(rows[j].key));
      data.codes[rows[j].row] = static_cast<uint32_t>(data.values.size() - 1);
   }
}

template <class T>
void prepareIntegers(const T* values, int32_t nullPosition, const uint8_t* nullIndicators, uint32_t tupleCount, uint32_t rowStride,
                     PackData<T>& data) {
   bool any = false, ordered = true;
   T min{}, max{}, previous{};
   for (uint32_t row = 0; row < tupleCount; ++row) {
      if (!rowHasValue(data, nullIndicators, row, rowStride, nullPosition)) continue;
      T value = values[row];
      if (!any) {
         min = max = value;
         any = true;
      } else {
         ordered &= !(value < previous);
         min = std::min(min, value);
         max = std::max(max, value);
      }
      previous = value;
   }
   // Every row is NULL: the NULL entry alone.
   if (!any) {
      data.values.push_back(T{});
      return;
   }
   using Unsigned = std::make_unsigned_t<T>;
   uint64_t span = static_cast<Unsigned>(static_cast<Unsigned>(max) - static_cast<Unsigned>(min));
   if (span <= UINT32_MAX)
      fillFromDistances<T, uint32_t>(values, min, span, ordered, nullPosition, nullIndicators, tupleCount, rowStride, data);
   else
      fillFromDistances<T, uint64_t>(values, min, span, ordered, nullPosition, nullIndicators, tupleCount, rowStride, data);
}

// The distinct strings of a column by their bytes, and per row the index of its string among them
// (0 for a NULL row, which has none).
struct DistinctStrings {
   std::vector<RuntimeString> strings;
   std::vector<uint32_t> rowIndexes;
};

uint64_t stringHash(const RuntimeString& value) {
   // A string of at most 12 bytes is always inline, so equal bytes are equal words.
   if (value.isInline()) return hashWords(value.words, value.words + 2);
   return hashBytes(value.data(), value.length(), 0);
}

DistinctStrings findDistinctStrings(const RuntimeString* values, const PackData<RuntimeString>& data, int32_t nullPosition,
                                    const uint8_t* nullIndicators, uint32_t tupleCount, uint32_t rowStride) {
   DistinctStrings distinct;
   distinct.rowIndexes.assign(tupleCount, 0);
   // Open addressing at most half full: index + 1 of a distinct string, 0 for an empty slot.
   uint64_t slotCount = std::bit_ceil(uint64_t{2} * tupleCount);
   std::vector<uint32_t> slots(slotCount, 0);
   for (uint32_t row = 0; row < tupleCount; ++row) {
      if (!rowHasValue(data, nullIndicators, row, rowStride, nullPosition)) continue;
      const RuntimeString& value = values[row];
      uint64_t slot = stringHash(value) & (slotCount - 1);
      while (slots[slot] && !datablock::stringsEqual(distinct.strings[slots[slot] - 1], value)) slot = (slot + 1) & (slotCount - 1);
      if (!slots[slot]) {
         distinct.strings.push_back(value);
         slots[slot] = static_cast<uint32_t>(distinct.strings.size());
      }
      distinct.rowIndexes[row] = slots[slot] - 1;
   }
   return distinct;
}

// The distinct strings ordered by the collation, equal ones under it by their bytes; else by their bytes.
void prepareStrings(const RuntimeString* values, int32_t nullPosition, const Collator* collator, const uint8_t* nullIndicators,
                    uint32_t tupleCount, uint32_t rowStride, PackData<RuntimeString>& data) {
   DistinctStrings distinct = findDistinctStrings(values, data, nullPosition, nullIndicators, tupleCount, rowStride);
   std::vector<std::pair<RuntimeString, uint32_t>> order;
   order.reserve(distinct.strings.size());
   for (uint32_t index = 0; index < distinct.strings.size(); ++index) order.emplace_back(distinct.strings[index], index);
   sortStringPairsBinary(order);
   if (collator) {
      std::stable_sort(order.begin(), order.end(), [collator](const auto& a, const auto& b) {
         return StringRuntime::cmpStringWithCollation(a.first, b.first, collator) < 0;
      });
   }
   const uint32_t base = data.hasNull ? 1 : 0;
   data.values.reserve(order.size() + base);
   if (data.hasNull) data.values.push_back(RuntimeString{});
   std::vector<uint32_t> codeOfIndex(order.size());
   for (uint32_t k = 0; k < order.size(); ++k) {
      data.values.push_back(order[k].first);
      codeOfIndex[order[k].second] = k + base;
   }
   for (uint32_t row = 0; row < tupleCount; ++row)
      if (rowHasValue(data, nullIndicators, row, rowStride, nullPosition)) data.codes[row] = codeOfIndex[distinct.rowIndexes[row]];
}

template <class T>
void prepare(const T* values, int32_t nullPosition, const Collator* collator, const uint8_t* nullIndicators,
             uint32_t tupleCount, uint32_t rowStride, PackData<T>& data) {
   bool indicated = nullPosition != -1 && rowStride != 0 && nullIndicators && tupleCount != 0;
   for (uint32_t row = 0; indicated && row < tupleCount && !data.hasNull; ++row)
      data.hasNull = rowIsNull(nullIndicators, row, rowStride, nullPosition);
   if (tupleCount == 0) return;
   data.codes.assign(tupleCount, 0);
   // Other types ignore a collator: their collation order is their value order.
   if constexpr (std::is_same_v<T, RuntimeString>)
      prepareStrings(values, nullPosition, collator, nullIndicators, tupleCount, rowStride, data);
   else if constexpr (std::is_integral_v<T>)
      prepareIntegers(values, nullPosition, nullIndicators, tupleCount, rowStride, data);
   else
      prepareBySort(values, nullPosition, nullIndicators, tupleCount, rowStride, data);
}

}

void sortStringPairsBinary(std::vector<std::pair<RuntimeString, uint32_t>>& pairs) {
   std::vector<KeyedRow<uint64_t>> keyed(pairs.size()), scratch;
   for (uint32_t j = 0; j < pairs.size(); ++j) keyed[j] = {0, j};
   // Stretches of keyed whose strings agree in their first offset bytes, to be sorted by the bytes from there on.
   struct Stretch {
      size_t begin;
      size_t end;
      uint32_t offset;
   };
   std::vector<Stretch> stretches{{0, keyed.size(), 0}};
   while (!stretches.empty()) {
      const Stretch stretch = stretches.back();
      stretches.pop_back();
      KeyedRow<uint64_t>* first = keyed.data() + stretch.begin;
      const size_t count = stretch.end - stretch.begin;
      uint64_t largest = 0;
      for (size_t j = 0; j < count; ++j) largest |= first[j].key = bytesKey(pairs[first[j].row].first, stretch.offset);
      if (count < 64)
         std::sort(first, first + count, [](const auto& a, const auto& b) { return a.key < b.key; });
      else
         radixSort(first, count, largest, scratch);
      const uint32_t next = stretch.offset + 8;
      for (size_t start = 0, end; start < count; start = end) {
         for (end = start + 1; end < count && first[end].key == first[start].key; ++end) {}
         if (end - start < 2) continue;
         // Of strings with the same bytes up to next, those that end there come first, a shorter one
         // before a longer; the others agree up to next and are sorted by the bytes beyond.
         auto endsBefore = [&](const KeyedRow<uint64_t>& entry) { return pairs[entry.row].first.length() <= next; };
         KeyedRow<uint64_t>* longer = std::partition(first + start, first + end, endsBefore);
         std::sort(first + start, longer, [&](const auto& a, const auto& b) { return pairs[a.row].first.length() < pairs[b.row].first.length(); });
         if (first + end - longer > 1) stretches.push_back({stretch.begin + (longer - first), stretch.begin + end, next});
      }
   }
   std::vector<std::pair<RuntimeString, uint32_t>> sorted;
   sorted.reserve(pairs.size());
   for (const KeyedRow<uint64_t>& entry : keyed) sorted.push_back(pairs[entry.row]);
   pairs.swap(sorted);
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
