// The comparisons of scan restrictions by SQL type and the kernels that apply them to column arrays.
#include "rts/runtime/PartitionScanKernels.hpp"

#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "cts/codegen/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/AclRuntime.hpp"
#include "rts/runtime/ArrayRuntime.hpp"
#include "rts/runtime/HashTableKeyProbe.hpp"
#include "rts/runtime/Lambda.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/runtime/NumericRuntime.hpp"
#include "rts/runtime/RuntimeString.hpp"
#include "rts/runtime/ScanRestriction.hpp"
#include "rts/runtime/StringRuntime.hpp"
#include "rts/runtime/StructRuntime.hpp"
#include "rts/runtime/UUIDRuntime.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <immintrin.h>
#include <type_traits>

namespace norda {

namespace {

template <class T>
T load(const uint8_t* p) {
   T v;
   std::memcpy(&v, p, sizeof(T));
   return v;
}

template <class T>
int threeWay(T a, T b) {
   return a < b ? -1 : (a > b ? 1 : 0);
}

RuntimeString loadString(const uint8_t* p) { return load<RuntimeString>(p); }

bool bytesEqual(RuntimeString a, RuntimeString b) {
   if (a.words[0] != b.words[0]) return false;
   if (a.words[1] == b.words[1]) return true;
   if (a.isInline()) return false;
   return std::memcmp(a.data(), b.data(), a.length()) == 0;
}

// Byte by byte, a proper prefix first: '\x00ff' < '\x50' as SQL orders byte strings.
int bytesOrder(RuntimeString a, RuntimeString b) {
   uint32_t common = std::min(a.length(), b.length());
   if (int order = common ? std::memcmp(a.data(), b.data(), common) : 0) return threeWay(order, 0);
   return threeWay(a.length(), b.length());
}

// The three-way comparison of a value with a constant; equality tests use equal below.
int compare(Type type, const uint8_t* v, const uint8_t* c, const Collator* collator) {
   // Arrays element by element: their bytes order neither numbers ({10} after {9}) nor texts ({a,b} before {b}).
   if (type.getTagCode() & 1) return threeWay(ArrayRuntime::compareArrays(loadString(v), loadString(c), type), 0);
   switch (type.getTag()) {
      case TypeTag::SmallInt: return threeWay(load<int16_t>(v), load<int16_t>(c));
      case TypeTag::Integer: return threeWay(load<int32_t>(v), load<int32_t>(c));
      case TypeTag::BigInt:
      case TypeTag::Numeric: return threeWay(load<int64_t>(v), load<int64_t>(c));
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ: return threeWay(load<uint64_t>(v), load<uint64_t>(c));
      case TypeTag::Double: return NumericRuntime::compareDouble(load<double>(v), load<double>(c));
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob: return threeWay(StringRuntime::cmpStringWithCollation(loadString(v), loadString(c), collator), 0);
      case TypeTag::Char1: return threeWay(StringRuntime::cmpChar1WithCollation(load<uint32_t>(v), load<uint32_t>(c), collator), 0);
      case TypeTag::Bool: return threeWay(load<uint8_t>(v) != 0, load<uint8_t>(c) != 0);
      case TypeTag::AclItem: return AclRuntime::compareAclItem(load<data128_t>(v), load<data128_t>(c));
      case TypeTag::Interval: return DateTimeRuntime::compareInterval(load<data128_t>(v), load<data128_t>(c));
      case TypeTag::UUID: return UUIDRuntime::compareUUID(load<data128_t>(v), load<data128_t>(c));
      // Records field by field, as their comparison orders them.
      case TypeTag::Struct: return StructRuntime::compareStruct(loadString(v), loadString(c), type);
      case TypeTag::Bytea:
      case TypeTag::JSON:
      case TypeTag::Int2Vector:
      case TypeTag::OidVector:
      case TypeTag::Geography: return bytesOrder(loadString(v), loadString(c));
      default:
         // The 32-bit unsigned types: date, the object identifiers and enums.
         return threeWay(load<uint32_t>(v), load<uint32_t>(c));
   }
}

bool equal(Type type, const uint8_t* v, const uint8_t* c, const Collator* collator) {
   if (type.getTagCode() & 1)
      return codegen::arrayrules::hasLooselyEqualElements(type) ? ArrayRuntime::compareArrays(loadString(v), loadString(c), type) == 0 : bytesEqual(loadString(v), loadString(c));
   switch (type.getTag()) {
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob:
         return collator ? StringRuntime::eqStringWithCollation(loadString(v), loadString(c), collator)
                         : bytesEqual(loadString(v), loadString(c));
      case TypeTag::Char1:
         return collator ? StringRuntime::cmpChar1WithCollation(load<uint32_t>(v), load<uint32_t>(c), collator) == 0
                         : load<uint32_t>(v) == load<uint32_t>(c);
      case TypeTag::Bytea:
      case TypeTag::JSON:
      case TypeTag::Struct:
      case TypeTag::Int2Vector:
      case TypeTag::OidVector:
      case TypeTag::Geography: return bytesEqual(loadString(v), loadString(c));
      case TypeTag::Void:
      case TypeTag::Unknown: return true;
      default: return compare(type, v, c, collator) == 0;
   }
}

bool isUnordered(Type type) { return type.getTag() == TypeTag::Void || type.getTag() == TypeTag::Unknown; }

// Calls loop once with the restriction's predicate over values of T and a null T pointer naming T, for the
// kinds that compare; false (loop not called) for the others.
template <class T, class Loop>
bool withPredicate(const ScanRestriction& r, Loop&& loop) {
   const T a = load<T>(r.value1), b = load<T>(r.value2);
   const T* type = nullptr;
   switch (r.kind) {
      case ScanRestriction::Equal: loop([a](T v) { return v == a; }, type); return true;
      case ScanRestriction::EqualOrIsNull:
         if (r.value1IsNull)
            loop([](T) { return false; }, type);
         else
            loop([a](T v) { return v == a; }, type);
         return true;
      case ScanRestriction::Less: loop([a](T v) { return v < a; }, type); return true;
      case ScanRestriction::LessEqual: loop([a](T v) { return v <= a; }, type); return true;
      case ScanRestriction::Greater: loop([a](T v) { return v > a; }, type); return true;
      case ScanRestriction::GreaterEqual: loop([a](T v) { return v >= a; }, type); return true;
      case ScanRestriction::BetweenClosed: loop([a, b](T v) { return v >= a && v <= b; }, type); return true;
      case ScanRestriction::BetweenLeftOpen: loop([a, b](T v) { return v > a && v <= b; }, type); return true;
      case ScanRestriction::BetweenRightOpen: loop([a, b](T v) { return v >= a && v < b; }, type); return true;
      case ScanRestriction::BetweenOpen: loop([a, b](T v) { return v > a && v < b; }, type); return true;
      default: return false;
   }
}

// The kernels decide once per call on the mode and the value class: the integer classes (and the dates,
// times and timestamps stored as integers) run a loop of their own for the predicate; false for the
// other classes, which go value by value through matches.
template <class Loop>
bool withIntegerPredicate(const ScanRestriction& r, Type type, Loop&& loop) {
   if (type.getTagCode() & 1) return false;
   switch (type.getTag()) {
      case TypeTag::SmallInt: return withPredicate<int16_t>(r, loop);
      case TypeTag::Integer: return withPredicate<int32_t>(r, loop);
      case TypeTag::BigInt:
      case TypeTag::Numeric: return withPredicate<int64_t>(r, loop);
      case TypeTag::Date: return withPredicate<uint32_t>(r, loop);
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ: return withPredicate<uint64_t>(r, loop);
      default: return false;
   }
}

// Kind 12: value1 holds the probed hash table and the scan's key bits, value2 the key's type; a probe of one key of
// several answers by the bits alone.
HashTableKeyProbe probeOf(const ScanRestriction& r) {
   if (!r.keyBitsOnly) return HashTableKeyProbe(*load<const HashTable*>(r.value1), load<const Type*>(r.value2), r.collator);
   static constexpr HashTableKeyBits noBits{};
   const auto* bits = load<const HashTableKeyBits*>(r.value1 + sizeof(void*));
   return HashTableKeyProbe(*load<const HashTable*>(r.value1), load<const Type*>(r.value2), r.collator, 0, bits ? bits : &noBits);
}

// The value, stored as its column type has it, occurs as a key of the probed table. A column whose storage class
// is not the key's cannot be tested here: its rows are kept, as the join decides them.
bool probeKey(const ScanRestriction& r, Type type, const uint8_t* value) {
   HashTableKeyProbe probe = probeOf(r);
   const Type key = *load<const Type*>(r.value2);
   if (key.getBasicType() != type.getBasicType()) return true;
   switch (type.getBasicType()) {
      case BasicType::Bool: return probe.contains(load<int8_t>(value));
      case BasicType::Int16: return probe.contains(load<int16_t>(value));
      case BasicType::UInt32:
      case BasicType::Int32: return probe.contains(load<uint32_t>(value));
      case BasicType::UInt64:
      case BasicType::Int64: return probe.contains(load<uint64_t>(value));
      case BasicType::Double: return probe.contains(load<double>(value));
      case BasicType::Fixed128: return probe.contains(load<data128_t>(value));
      case BasicType::Varlen: return probe.contains(loadString(value));
      case BasicType::Void: return probe.containsNull();
   }
   return true;
}

// Kind 12 over a selection, when its table's batch serves the column: the rows that pass, through keepContained;
// null when the rows go one by one through matches.
uint32_t* probeSelection(const DataPartition::AttributeEntry& a, const ScanRestriction& r, uint32_t* begin, uint32_t* output,
                         uint32_t* end, const uint8_t* column, const uint8_t* nulls, uint32_t nullStride, uint32_t nullMask,
                         const HashTableKeyBits* keyBits) {
   if (r.kind != ScanRestriction::HashProbe) return nullptr;
   HashTableKeyProbe probe = probeOf(r);
   if (!probe.keepsByBatch() || load<const Type*>(r.value2)->getBasicType() != a.type.getBasicType()) return nullptr;
   return probe.keepContained(begin, end, output, column, a.width, nulls, nullStride, nullMask, nulls && probe.containsNull(), keyBits);
}

// The holder's entry may be replaced by a recompiled one while the scan runs: it is read as one atomic word.
bool callLambda(const ScanRestriction& r, bool isNull, const void* value, void* queryState, void* threadStatePtr) {
   const auto* holder = static_cast<const LambdaHolder*>(r.predicate);
   auto function = reinterpret_cast<ScanRestriction::LambdaFunction>(const_cast<void*>(holder->entry.load(std::memory_order_acquire)));
   return function(queryState, threadStatePtr, isNull, value, r.predicate);
}

}

bool PartitionScanKernels::matches(const ScanRestriction& r, Type type, const uint8_t* value, void* queryState,
   void* threadStatePtr) {
   const Collator* collator = r.collator;
   switch (r.kind) {
      case ScanRestriction::False: return false;
      case ScanRestriction::Equal: return equal(type, value, r.value1, collator);
      case ScanRestriction::EqualOrIsNull: return !r.value1IsNull && equal(type, value, r.value1, collator);
      case ScanRestriction::Lambda: return callLambda(r, false, value, queryState, threadStatePtr);
      case ScanRestriction::HashProbe: return probeKey(r, type, value);
      default: break;
   }
   if (r.kind > ScanRestriction::HashProbe) return true;
   if (isUnordered(type)) return false;
   switch (r.kind) {
      case ScanRestriction::Less: return compare(type, value, r.value1, collator) < 0;
      case ScanRestriction::LessEqual: return compare(type, value, r.value1, collator) <= 0;
      case ScanRestriction::Greater: return compare(type, value, r.value1, collator) > 0;
      case ScanRestriction::GreaterEqual: return compare(type, value, r.value1, collator) >= 0;
      default: break;
   }
   // The ranges test their lower bound first.
   int lower = compare(type, value, r.value1, collator);
   bool lowerOpen = r.kind == ScanRestriction::BetweenLeftOpen || r.kind == ScanRestriction::BetweenOpen;
   if (lowerOpen ? lower <= 0 : lower < 0) return false;
   int upper = compare(type, value, r.value2, collator);
   bool upperOpen = r.kind == ScanRestriction::BetweenRightOpen || r.kind == ScanRestriction::BetweenOpen;
   return upperOpen ? upper < 0 : upper <= 0;
}

bool PartitionScanKernels::matchesNull(const ScanRestriction& r, void* queryState, void* threadStatePtr) {
   if (r.kind == ScanRestriction::Lambda) {
      alignas(16) uint8_t scratch[16] = {};
      return callLambda(r, true, scratch, queryState, threadStatePtr);
   }
   if (r.kind == ScanRestriction::HashProbe) return probeOf(r).containsNull();
   return r.kind == ScanRestriction::EqualOrIsNull && r.value1IsNull;
}

uint32_t PartitionScanKernels::matchEach(const ScanRestriction& r, Type type, uint64_t width, const uint8_t* values,
   const uint8_t* nulls, uint32_t n, uint8_t* accepted, void* queryState, void* threadStatePtr) {
   uint32_t passing = 0;
   auto typed = [&](auto holds, auto* type) {
      using T = std::remove_const_t<std::remove_pointer_t<decltype(type)>>;
      // A comparing kind decides every NULL alike.
      const uint8_t nullsPass = matchesNull(r, queryState, threadStatePtr);
      for (uint32_t i = 0; i < n; ++i) {
         const uint8_t holdsValue = holds(load<T>(values + uint64_t{i} * width));
         accepted[i] = nulls[i] ? nullsPass : holdsValue;
         passing += accepted[i];
      }
   };
   if (withIntegerPredicate(r, type, typed)) return passing;
   for (uint32_t i = 0; i < n; ++i) {
      accepted[i] = nulls[i] ? matchesNull(r, queryState, threadStatePtr)
                             : matches(r, type, values + uint64_t{i} * width, queryState, threadStatePtr);
      passing += accepted[i];
   }
   return passing;
}

namespace {

// For each mask of eight lanes, the lanes it sets in order, one byte each, padded with lane 0.
constexpr std::array<uint64_t, 256> laneOrders = [] {
   std::array<uint64_t, 256> orders{};
   for (unsigned mask = 0; mask < 256; ++mask) {
      unsigned next = 0;
      for (unsigned lane = 0; lane < 8; ++lane)
         if (mask >> lane & 1) orders[mask] |= uint64_t{lane} << (8 * next++);
   }
   return orders;
}();

// Eight codes as 32-bit lanes: 32-bit codes as they are, 16-bit ones (as stored, in a range of rows) widened.
[[gnu::target("avx2")]] inline __m256i eightCodes(const uint32_t* codes) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes)); }
[[gnu::target("avx2")]] inline __m256i eightCodes(const uint16_t* codes) {
   return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes)));
}

// The groups of eight codes from i on, each kept by one lane permutation: the eight rows are read before they
// are stored at the kept count, which never passes i, so only rows already read are overwritten. highest becomes
// the largest of the codes read and of its value. Run: row i is first + i, made in the lanes instead of read.
template <class Code, bool Run = false>
[[gnu::target("avx2,popcnt")]] uint32_t keepEights(uint32_t* rows, const Code* codes, uint32_t n, uint32_t low, uint32_t span, uint32_t& i,
                                                    uint32_t& highest, uint32_t first = 0) {
   const __m256i sign = _mm256_set1_epi32(static_cast<int>(0x80000000u));
   const __m256i lows = _mm256_set1_epi32(static_cast<int>(low));
   const __m256i spans = _mm256_xor_si256(_mm256_set1_epi32(static_cast<int>(span)), sign);
   __m256i highestCodes = _mm256_set1_epi32(static_cast<int>(highest));
   const __m256i runRows = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
   uint32_t kept = 0;
   for (; i + 8 <= n; i += 8) {
      const __m256i read = eightCodes(codes + i);
      highestCodes = _mm256_max_epu32(highestCodes, read);
      __m256i offsets = _mm256_xor_si256(_mm256_sub_epi32(read, lows), sign);
      auto mask = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(spans, offsets))));
      __m256i order = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&laneOrders[mask])));
      const __m256i eight = Run ? _mm256_add_epi32(runRows, _mm256_set1_epi32(static_cast<int>(i)))
                                : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + i));
      __m256i kept8 = _mm256_permutevar8x32_epi32(eight, order);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows + kept), kept8);
      kept += static_cast<uint32_t>(_mm_popcnt_u32(mask));
   }
   uint32_t lanes[8];
   _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), highestCodes);
   highest = *std::max_element(lanes, lanes + 8);
   return kept;
}

bool hasEights() {
   static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
   return available;
}

}

uint32_t PartitionScanKernels::keepRowsInCodeRange(uint32_t* rows, const uint32_t* codes, uint32_t n, uint32_t low, uint32_t span) {
   uint32_t kept = 0, i = 0;
   // Where the machine has eight-lane permutes, they keep the groups of eight; the rest goes four at a time.
   uint32_t highest = 0;
   if (n >= 8 && hasEights()) kept = keepEights(rows, codes, n, low, span, i, highest);
   // c - low < span unsigned: the sign bit flipped on both sides makes the signed compare an unsigned one.
   const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
   const __m128i lows = _mm_set1_epi32(static_cast<int>(low));
   const __m128i spans = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(span)), sign);
   for (; i + 4 <= n; i += 4) {
      __m128i offsets = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i)), lows);
      auto mask = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(_mm_xor_si128(offsets, sign), spans))));
      // Written always, kept by the count: kept never passes i, so no row not yet read is overwritten.
      for (uint32_t j = 0; j < 4; ++j) {
         rows[kept] = rows[i + j];
         kept += mask >> j & 1;
      }
   }
   for (; i < n; ++i) {
      rows[kept] = rows[i];
      kept += codes[i] - low < span;
   }
   return kept;
}

uint32_t PartitionScanKernels::keepRowsInCodeRange16(uint32_t* rows, const uint8_t* codes, uint32_t n, uint32_t low, uint32_t span,
                                                     uint32_t& highest) {
   uint32_t kept = 0, i = 0;
   highest = 0;
   // The vector loop reads the codes by unaligned loads alone.
   if (n >= 8 && hasEights()) kept = keepEights(rows, reinterpret_cast<const uint16_t*>(codes), n, low, span, i, highest);
   for (; i < n; ++i) {
      uint16_t code;
      std::memcpy(&code, codes + uint64_t{i} * 2, 2);
      highest = std::max<uint32_t>(highest, code);
      rows[kept] = rows[i];
      kept += code - low < span;
   }
   return kept;
}

uint32_t PartitionScanKernels::keepRunInCodeRange16(uint32_t* rows, uint32_t first, const uint8_t* codes, uint32_t n, uint32_t low,
                                                    uint32_t span, uint32_t& highest) {
   uint32_t kept = 0, i = 0;
   highest = 0;
   if (n >= 8 && hasEights()) kept = keepEights<uint16_t, true>(rows, reinterpret_cast<const uint16_t*>(codes), n, low, span, i, highest, first);
   for (; i < n; ++i) {
      uint16_t code;
      std::memcpy(&code, codes + uint64_t{i} * 2, 2);
      highest = std::max<uint32_t>(highest, code);
      rows[kept] = first + i;
      kept += code - low < span;
   }
   return kept;
}

uint32_t* PartitionScanKernels::scanFirstRestriction(const DataPartition::AttributeEntry& a, const ScanRestriction& r,
   uint32_t* writePosition, uint32_t* halfMark, uint32_t* selectionEnd, uint64_t base, uint64_t& position,
   uint32_t runEnd, const uint8_t* column, void* queryState, void* threadStatePtr) {
   uint64_t end = base + static_cast<uint32_t>(runEnd - static_cast<uint32_t>(base));
   auto typed = [&](auto holds, auto* type) {
      using T = std::remove_const_t<std::remove_pointer_t<decltype(type)>>;
      while (position < end && writePosition < selectionEnd) {
         uint64_t stretchEnd = std::min<uint64_t>(end, position + static_cast<uint64_t>(selectionEnd - writePosition));
         for (; position < stretchEnd; ++position) {
            uint32_t offset = static_cast<uint32_t>(position - base);
            *writePosition = offset;
            writePosition += holds(load<T>(column + uint64_t{offset} * a.width));
         }
         if (writePosition > halfMark) break;
      }
   };
   if (withIntegerPredicate(r, a.type, typed)) return writePosition;
   while (position < end && writePosition < selectionEnd) {
      uint64_t stretchEnd = std::min<uint64_t>(end, position + static_cast<uint64_t>(selectionEnd - writePosition));
      for (; position < stretchEnd; ++position) {
         uint32_t offset = static_cast<uint32_t>(position - base);
         if (matches(r, a.type, column + uint64_t{offset} * a.width, queryState, threadStatePtr)) *writePosition++ = offset;
      }
      if (writePosition > halfMark) break;
   }
   return writePosition;
}

uint32_t* PartitionScanKernels::refine(const DataPartition::AttributeEntry& a, const ScanRestriction& r, uint32_t* begin,
   uint32_t* output, uint32_t* end, const uint8_t* column, void* queryState, void* threadStatePtr, const HashTableKeyBits* keyBits) {
   auto typed = [&](auto holds, auto* type) {
      using T = std::remove_const_t<std::remove_pointer_t<decltype(type)>>;
      for (uint32_t* p = begin; p < end; ++p) {
         uint32_t offset = *p;
         *output = offset;
         output += holds(load<T>(column + uint64_t{offset} * a.width));
      }
   };
   if (withIntegerPredicate(r, a.type, typed)) return output;
   if (uint32_t* probed = probeSelection(a, r, begin, output, end, column, nullptr, 0, 0, keyBits)) return probed;
   for (uint32_t* p = begin; p < end; ++p)
      if (matches(r, a.type, column + uint64_t{*p} * a.width, queryState, threadStatePtr)) *output++ = *p;
   return output;
}

uint32_t* PartitionScanKernels::refineNullable(const DataPartition::AttributeEntry& a, const ScanRestriction& r, uint32_t* begin,
   uint32_t* output, uint32_t* end, const uint8_t* column, const uint8_t* nullByte, uint32_t nullBytesPerTuple,
   uint32_t nullMask, void* queryState, void* threadStatePtr, const HashTableKeyBits* keyBits) {
   auto typed = [&](auto holds, auto* type) {
      using T = std::remove_const_t<std::remove_pointer_t<decltype(type)>>;
      // A comparing kind decides every NULL alike.
      const bool nullsPass = matchesNull(r, queryState, threadStatePtr);
      for (uint32_t* p = begin; p < end; ++p) {
         uint32_t offset = *p;
         bool isNull = nullByte[uint64_t{offset} * nullBytesPerTuple] & nullMask;
         *output = offset;
         output += isNull ? nullsPass : holds(load<T>(column + uint64_t{offset} * a.width));
      }
   };
   if (withIntegerPredicate(r, a.type, typed)) return output;
   if (uint32_t* probed = probeSelection(a, r, begin, output, end, column, nullByte, nullBytesPerTuple, nullMask, keyBits))
      return probed;
   for (uint32_t* p = begin; p < end; ++p) {
      bool isNull = nullByte[uint64_t{*p} * nullBytesPerTuple] & nullMask;
      bool keep = isNull ? matchesNull(r, queryState, threadStatePtr)
                         : matches(r, a.type, column + uint64_t{*p} * a.width, queryState, threadStatePtr);
      if (keep) *output++ = *p;
   }
   return output;
}

namespace {

// The rows of the selection where the two values of T stand in the order, neither NULL.
template <class T, class Before>
uint32_t* keepOrdered(const DataPartition::AttributeEntry& a, const DataPartition::AttributeEntry& b, uint8_t order, uint32_t* begin,
                      uint32_t* output, uint32_t* end, const uint8_t* left, const uint8_t* right, const uint8_t* nulls, uint32_t stride,
                      Before before) {
   auto keep = [&](auto holds) {
      for (uint32_t* p = begin; p < end; ++p) {
         const uint64_t offset = *p;
         const bool isNull = nulls && ((a.nullMask && (nulls[offset * stride + a.nullByte] & a.nullMask)) ||
                                       (b.nullMask && (nulls[offset * stride + b.nullByte] & b.nullMask)));
         *output = *p;
         output += !isNull && holds(load<T>(left + offset * a.width), load<T>(right + offset * b.width));
      }
   };
   switch (order) {
      case ScanRestriction::ColumnsEqual: keep([&](T x, T y) { return !before(x, y) && !before(y, x); }); break;
      case ScanRestriction::ColumnsDiffer: keep([&](T x, T y) { return before(x, y) || before(y, x); }); break;
      case ScanRestriction::ColumnsLess: keep([&](T x, T y) { return before(x, y); }); break;
      default: keep([&](T x, T y) { return !before(y, x); }); break;
   }
   return output;
}

}

bool PartitionScanKernels::columnsComparable(Type type) {
   if (type.getTagCode() & 1) return false;
   switch (type.getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt:
      case TypeTag::Date:
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ:
      case TypeTag::Double: return true;
      // A numeric beyond 18 digits is stored in 128 bits.
      case TypeTag::Numeric: return type.getBasicType() == BasicType::Int64;
      default: return false;
   }
}

uint32_t* PartitionScanKernels::refineByColumns(const DataPartition::AttributeEntry& a, const DataPartition::AttributeEntry& b,
   const ScanRestriction& r, uint32_t* begin, uint32_t* output, uint32_t* end, const uint8_t* column, const uint8_t* otherColumn,
   const uint8_t* nulls, uint32_t stride) {
   const uint8_t order = r.value2[0];
   auto ordered = [&](auto* type, auto before) {
      using T = std::remove_pointer_t<decltype(type)>;
      return keepOrdered<T>(a, b, order, begin, output, end, column, otherColumn, nulls, stride, before);
   };
   auto less = [](auto x, auto y) { return x < y; };
   switch (a.type.getTag()) {
      case TypeTag::SmallInt: return ordered(static_cast<int16_t*>(nullptr), less);
      case TypeTag::Integer: return ordered(static_cast<int32_t*>(nullptr), less);
      case TypeTag::BigInt:
      case TypeTag::Numeric: return ordered(static_cast<int64_t*>(nullptr), less);
      case TypeTag::Date: return ordered(static_cast<uint32_t*>(nullptr), less);
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ: return ordered(static_cast<uint64_t*>(nullptr), less);
      // NaN after every number and equal to itself, -0 equal to 0, as SQL orders doubles.
      case TypeTag::Double:
         return ordered(static_cast<double*>(nullptr), [](double x, double y) { return NumericRuntime::compareDouble(x, y) < 0; });
      default: RuntimeException::throwAssertionFailed("a column comparison of a class the scan does not compare");
   }
}

}
