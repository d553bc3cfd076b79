// The key probe of generated hash tables. The words a key is hashed from follow codegen::Hash::hashValues for
// one value (packed by storage class, the null flag packed behind the value, a NULL key's value zero, an interval
// by its length), and an entry's key is read where the compact storage of one key column puts it: behind the
// entry's header, after a null-flag byte when the type is nullable, a string as its 16-byte value whose long form
// holds the offset of its bytes (behind the key) from the stored keys' start.
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"

#include "rts/types/ArrayTypes.hpp"
#include "rts/types/CompactLayout.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "rts/database/storage/Crc32c.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryTask.hpp"
#include "rts/runtime/common/StoredString.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/value/StructRuntime.hpp"
#include "rts/runtime/kernel/TupleHash.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <immintrin.h>

namespace norda {

namespace {

// The tagged directory word: the chain's address in the low bits, one tag bit per four hash bits above them. Entries
// lie at even addresses; bit 0 is the lock of a slot whose entries a worker combines into while the table is probed.
constexpr uint32_t markerShift = 48;
constexpr uint64_t markerMask = 0x0000FFFFFFFFFFFE;
// An entry: its hash, the next entry of the chain, then the stored keys.
constexpr uint64_t nextOffset = 8, payloadOffset = 16;

template <class T>
T read(const uint8_t* at) {
   T value;
   std::memcpy(&value, at, sizeof(T));
   return value;
}

// maxWords words and wordsPerEntry more for each of the table's entries, held at the largest count on overflow.
uint64_t wordLimit(uint64_t maxWords, uint64_t wordsPerEntry, uint64_t entries) {
   const uint64_t more = wordsPerEntry * entries;
   return maxWords > ~uint64_t{0} - more ? ~uint64_t{0} : maxWords + more;
}

}

HashTableKeyProbe::HashTableKeyProbe(const HashTable& table, const Type* keyType, const Collator* collator, uint32_t keyPlace,
                                     const HashTableKeyBits* onlyBits, uint32_t keyNullFlag) noexcept
   : collator(collator), keyType(keyType), keyPlace(keyPlace == onlyKey ? (keyType->isNullable() ? 1 : 0) : keyPlace),
     nullByte(keyPlace == onlyKey ? 0 : keyNullFlag >> 8),
     nullMask(static_cast<uint8_t>(keyPlace == onlyKey ? (keyType->isNullable() ? 1 : 0) : keyNullFlag & 0xFF)), onlyBits(onlyBits) {
   const auto* bytes = reinterpret_cast<const uint8_t*>(&table);
   resources = read<QueryResources*>(bytes + resourcesOffset);
   directory = read<const uint64_t*>(bytes + directoryOffset);
   shift = static_cast<uint32_t>(read<uint64_t>(bytes + shiftOffset));
}

uint64_t HashTableKeyProbe::hashFixed(uint64_t low, uint64_t high, bool isNull) const {
   const bool nullable = keyType->isNullable();
   const uint64_t flag = isNull;
   if (isNull) low = high = 0;
   uint64_t words[3];
   size_t count = 0;
   switch (keyType->getBasicType()) {
      case BasicType::Void: words[count++] = 0; break;
      // The value's byte, the flag's byte behind it in one 32-bit word.
      case BasicType::Bool: words[count++] = (low & 0xFF) | (nullable ? flag << 8 : 0); return TupleHash::finish(TupleHash::ofWords(words, count));
      // The flag's 32-bit word comes before the halves' word.
      case BasicType::Int16:
         words[count++] = nullable ? flag | (low & 0xFFFF) << 32 : low & 0xFFFF;
         return TupleHash::finish(TupleHash::ofWords(words, count));
      case BasicType::UInt32:
      case BasicType::Int32: words[count++] = (low & 0xFFFFFFFF) | (nullable ? flag << 32 : 0); return TupleHash::finish(TupleHash::ofWords(words, count));
      case BasicType::Fixed128: {
         // An interval by its length, as the builder hashes it.
         data128_t value{low, high};
         if (keyType->getTag() == TypeTag::Interval) value = DateTimeRuntime::intervalLength(value);
         words[count++] = value.low;
         words[count++] = value.high;
         break;
      }
      default: words[count++] = low; break;
   }
   if (nullable) words[count++] = flag;
   return TupleHash::finish(TupleHash::ofWords(words, count));
}

uint64_t HashTableKeyProbe::hashString(const RuntimeString& key, bool isNull) const {
   // A record or an array of doubles, intervals or records enters as one word, as the builder hashes it.
   if (codegen::arrayrules::comparesByValue(*keyType)) {
      if (isNull) return hashFixed(0, 0, true);
      return hashFixed(keyType->getTag() == TypeTag::Struct ? StructRuntime::hashWordOfStruct(key, *keyType) : ArrayRuntime::hashWordOfArray(key, *keyType), 0, false);
   }
   // The null flag's byte is the only word.
   const uint64_t flag = isNull;
   const uint64_t seed = TupleHash::ofWords(&flag, keyType->isNullable() ? 1 : 0);
   const RuntimeString text = isNull ? RuntimeString() : key;
   // A byte-wise collation hashes as binary strings do.
   if (!collator || collator->strength == Collator::byteWiseStrength) return TupleHash::finish(RuntimeFunctions::hash64crcString(text, seed));
   return TupleHash::finish(StringRuntime::hashStringWithCollation(text, seed, collator));
}

uint64_t HashTableKeyProbe::hashKey(const RuntimeString& key) const { return hashString(key, false); }

uint64_t HashTableKeyProbe::hashNullKey() const {
   return keyType->getBasicType() == BasicType::Varlen ? hashString(RuntimeString(), true) : hashFixed(0, 0, true);
}

const uint8_t* HashTableKeyProbe::chainOf(uint64_t hash) const {
   // A table that was never set up has no directory and holds nothing.
   if (!directory) return nullptr;
   uint64_t word = directory[hash >> (shift & 63)];
   uint64_t tag = uint64_t{1} << (markerShift + ((hash >> ((shift - 4) & 63)) & 15));
   if (!(word & tag)) return nullptr;
   return reinterpret_cast<const uint8_t*>(word & markerMask);
}

const uint8_t* HashTableKeyProbe::keyOf(const uint8_t* entry) const {
   const uint8_t* payload = entry + payloadOffset;
   if (payload[nullByte] & nullMask) return nullptr;
   return payload + keyPlace;
}

bool HashTableKeyProbe::inOnlyBits(uint64_t value) const {
   if (!onlyBits->words) return true;
   const unsigned width = getCompactWidth(*keyType);
   if (width < 8) value &= (uint64_t{1} << (8 * width)) - 1;
   const uint64_t offset = value - onlyBits->low;
   return offset < onlyBits->span && (onlyBits->words[offset >> 6] >> (offset & 63) & 1);
}

bool HashTableKeyProbe::containsBits(uint64_t low, uint64_t high) const {
   if (onlyBits) return !keepsByBatch() || inOnlyBits(low);
   if (keyType->getBasicType() == BasicType::Bool) low = (low & 0xFF) != 0;
   const uint64_t hash = hashFixed(low, high, false);
   const unsigned width = getCompactWidth(*keyType);
   const uint64_t mask = width >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
   for (const uint8_t* entry = chainOf(hash); entry; entry = read<const uint8_t*>(entry + nextOffset)) {
      if (read<uint64_t>(entry) != hash) continue;
      const uint8_t* key = keyOf(entry);
      if (!key) continue;
      uint64_t storedLow = 0, storedHigh = 0;
      std::memcpy(&storedLow, key, width < 8 ? width : 8);
      if (width > 8) std::memcpy(&storedHigh, key + 8, width - 8);
      if (keyType->getTag() == TypeTag::Interval) {
         if (DateTimeRuntime::compareInterval({storedLow, storedHigh}, {low, high}) == 0) return true;
      } else if (storedLow == (low & mask) && storedHigh == (width > 8 ? high : 0)) {
         return true;
      }
   }
   return false;
}

bool HashTableKeyProbe::containsDouble(double key) const {
   // -0.0 = 0.0 and NaN = NaN, as the join's comparison has it: both zeros hash as the bits of 0.0, every NaN as
   // all ones.
   if (onlyBits) return true;
   const uint64_t bits = std::isnan(key) ? ~uint64_t{0} : key == 0.0 ? 0 : std::bit_cast<uint64_t>(key);
   const uint64_t hash = hashFixed(bits, 0, false);
   for (const uint8_t* entry = chainOf(hash); entry; entry = read<const uint8_t*>(entry + nextOffset)) {
      if (read<uint64_t>(entry) != hash) continue;
      const uint8_t* stored = keyOf(entry);
      if (!stored) continue;
      const auto value = read<double>(stored);
      if (value == key || (std::isnan(value) && std::isnan(key))) return true;
   }
   return false;
}

bool HashTableKeyProbe::containsString(const RuntimeString& key) const {
   if (onlyBits) return true;
   const uint64_t hash = hashString(key, false);
   return chainHoldsString(chainOf(hash), key, hash);
}

bool HashTableKeyProbe::chainHoldsString(const uint8_t* entry, const RuntimeString& key, uint64_t hash) const {
   for (; entry; entry = read<const uint8_t*>(entry + nextOffset)) {
      if (read<uint64_t>(entry) != hash) continue;
      const uint8_t* stored = keyOf(entry);
      if (!stored) continue;
      const RuntimeString value = resolveStoredString(read<RuntimeString>(stored), entry + payloadOffset);
      if (value.words[0] == key.words[0] && value.words[1] == key.words[1]) return true;
      // Records and arrays of doubles, intervals or records by value, as the builder's equality has them.
      if (keyType->getTag() == TypeTag::Struct) {
         if (StructRuntime::compareStruct(value, key, *keyType) == 0) return true;
      } else if (codegen::arrayrules::comparesByValue(*keyType)) {
         if (ArrayRuntime::compareArrays(value, key, *keyType) == 0) return true;
      } else if (StringRuntime::cmpStringWithCollation(value, key, collator) == 0) {
         return true;
      }
   }
   return false;
}

namespace {

// The rows a batch hashes and reads the directory slots of before it decides any of them; a directory of more slots
// than a core's caches keep (32768 slots of 8 bytes: 256 KiB) has the group's slots read ahead first.
constexpr uint32_t probeGroup = 16;
constexpr uint64_t cachedSlots = 32768;

}

void HashTableKeyProbe::containStrings(const RuntimeString* keys, uint32_t n, bool* found) const {
   if (onlyBits) {
      std::fill(found, found + n, true);
      return;
   }
   uint64_t hashes[stringGroup];
   const uint8_t* chains[stringGroup];
   const bool readAhead = directory && slotCount() > cachedSlots;
   for (uint32_t i = 0; i < n; ++i) {
      hashes[i] = hashString(keys[i], false);
      if (readAhead) __builtin_prefetch(directory + (hashes[i] >> (shift & 63)));
   }
   // The first entry of a chain lies anywhere in the table's memory, whatever its size.
   for (uint32_t i = 0; i < n; ++i) {
      chains[i] = chainOf(hashes[i]);
      if (chains[i]) __builtin_prefetch(chains[i]);
   }
   for (uint32_t i = 0; i < n; ++i) found[i] = chains[i] && chainHoldsString(chains[i], keys[i], hashes[i]);
}

namespace {

// TupleHash::finish(TupleHash::ofWords) of the word, followed by a zero word when secondWord: the lanes' steps of
// RuntimeFunctions::hash64crc, in line. Only for callers compiled for the instruction, where the processor has it.
[[gnu::target("sse4.2")]] inline uint64_t crcHash(uint64_t word, bool secondWord) {
   uint64_t high = _mm_crc32_u64(TupleHash::seed >> 32, word), low = _mm_crc32_u64(static_cast<uint32_t>(TupleHash::seed), word);
   if (secondWord) {
      high = _mm_crc32_u64(high, 0);
      low = _mm_crc32_u64(low, 0);
   }
   return TupleHash::finish((high << 32) | low);
}

}

bool HashTableKeyProbe::keepsByBatch() const {
   switch (keyType->getBasicType()) {
      case BasicType::Int16:
      case BasicType::Int32:
      case BasicType::UInt32:
      case BasicType::Int64:
      case BasicType::UInt64: return true;
      default: return false;
   }
}

template <class T, bool byInstruction>
[[gnu::always_inline]] inline uint32_t* HashTableKeyProbe::keepOf(const uint32_t* begin, const uint32_t* end, uint32_t* output, const uint8_t* column, uint64_t width,
                                    const uint8_t* nulls, uint32_t nullStride, uint32_t nullMask, bool nullsPass) const {
   const bool nullable = keyType->isNullable();
   // The words hashFixed makes of a value that is not NULL: its bits with the zero null flag in the same word (a
   // 16-bit value above the flag's 32 bits) below 64 bits, the flag in a word of its own at 64 bits.
   const bool secondWord = nullable && sizeof(T) == 8;
   const unsigned valueShift = nullable && sizeof(T) == 2 ? 32 : 0;
   const uint64_t keyOffset = payloadOffset + (nullable ? 1 : 0);
   const uint32_t slotShift = shift & 63;
   // The slot's chain, when the slot's tag bits may hold the hash (chainOf, here inlined); a table that was never set
   // up has no directory and holds nothing.
   auto chain = [&](uint64_t hash) -> const uint8_t* {
      if (!directory) return nullptr;
      const uint64_t word = directory[hash >> slotShift];
      const uint64_t tag = uint64_t{1} << (markerShift + ((hash >> ((shift - 4) & 63)) & 15));
      return (word & tag) ? reinterpret_cast<const uint8_t*>(word & markerMask) : nullptr;
   };
   // Whether the chain from the slot holds the value: its entry of the hash, not the NULL key's (whose flag is set
   // and whose value bytes are not compared), with the value.
   auto holds = [&](const uint8_t* entry, uint64_t value, uint64_t hash) {
      for (; entry; entry = read<const uint8_t*>(entry + nextOffset))
         if (read<uint64_t>(entry) == hash && !(nullable && (entry[payloadOffset] & 1)) &&
             static_cast<std::make_unsigned_t<T>>(read<T>(entry + keyOffset)) == value)
            return true;
      return false;
   };
   // A directory beyond a core's caches has the slots of a group read ahead before they are read.
   const bool readAhead = directory && slotCount() > cachedSlots;
   // A group's slots are read before any of its rows is decided, so that no row's decision waits for the slot read
   // of the row before it.
   uint64_t values[probeGroup], hashes[probeGroup];
   const uint8_t* chains[probeGroup];
   while (begin < end) {
      const auto n = static_cast<uint32_t>(std::min<ptrdiff_t>(end - begin, probeGroup));
      for (uint32_t i = 0; i < n; ++i) {
         values[i] = static_cast<std::make_unsigned_t<T>>(read<T>(column + uint64_t{begin[i]} * width));
         if constexpr (byInstruction)
            hashes[i] = crcHash(values[i] << valueShift, secondWord);
         else
            hashes[i] = hashFixed(values[i], 0, false);
         if (readAhead) __builtin_prefetch(directory + (hashes[i] >> slotShift));
      }
      for (uint32_t i = 0; i < n; ++i) chains[i] = chain(hashes[i]);
      for (uint32_t i = 0; i < n; ++i) {
         const uint32_t row = begin[i];
         const bool isNull = nulls && (nulls[uint64_t{row} * nullStride] & nullMask);
         // The row is written whatever it holds and kept by the count; begin may be output.
         *output = row;
         output += isNull ? nullsPass : chains[i] && holds(chains[i], values[i], hashes[i]);
      }
      begin += n;
   }
   return output;
}

template <class T>
uint32_t* HashTableKeyProbe::keepByInstruction(const uint32_t* begin, const uint32_t* end, uint32_t* output, const uint8_t* column,
                                               uint64_t width, const uint8_t* nulls, uint32_t nullStride, uint32_t nullMask,
                                               bool nullsPass) const {
   return keepOf<T, true>(begin, end, output, column, width, nulls, nullStride, nullMask, nullsPass);
}

namespace {

// Calls typed with a null pointer of the unsigned type of the key's width, for the key types keepsByBatch serves.
template <class Typed>
decltype(auto) byKeyWidth(BasicType basic, Typed&& typed) {
   switch (basic) {
      case BasicType::Int16: return typed(static_cast<uint16_t*>(nullptr));
      case BasicType::Int32:
      case BasicType::UInt32: return typed(static_cast<uint32_t*>(nullptr));
      default: return typed(static_cast<uint64_t*>(nullptr));
   }
}

// keepContained by the key bits: a value v is kept when v - low falls in the span and its bit is set.
template <class T>
uint32_t* keepInBits(const uint32_t* begin, const uint32_t* end, uint32_t* output, const uint8_t* column, uint64_t width,
                     const uint8_t* nulls, uint32_t nullStride, uint32_t nullMask, bool nullsPass, const HashTableKeyBits& bits) {
   // Values side by side without NULL bytes, a column that is not nullable, have a loop of their own: without the
   // stride's product and the NULL test a row takes a fifth less.
   if (!nulls && width == sizeof(T)) {
      for (; begin < end; ++begin) {
         const uint32_t row = *begin;
         const uint64_t offset = uint64_t{read<T>(column + uint64_t{row} * sizeof(T))} - bits.low;
         *output = row;
         output += offset < bits.span && (bits.words[offset >> 6] >> (offset & 63) & 1);
      }
      return output;
   }
   for (; begin < end; ++begin) {
      const uint32_t row = *begin;
      const uint64_t offset = uint64_t{read<T>(column + uint64_t{row} * width)} - bits.low;
      const bool isKey = offset < bits.span && (bits.words[offset >> 6] >> (offset & 63) & 1);
      const bool isNull = nulls && (nulls[uint64_t{row} * nullStride] & nullMask);
      // The row is written whatever it holds and kept by the count; begin may be output.
      *output = row;
      output += isNull ? nullsPass : isKey;
   }
   return output;
}

}

uint32_t* HashTableKeyProbe::keepContained(const uint32_t* begin, const uint32_t* end, uint32_t* output, const uint8_t* column,
                                           uint64_t width, const uint8_t* nulls, uint32_t nullStride, uint32_t nullMask,
                                           bool nullsPass, const HashTableKeyBits* bits) const {
   const bool instruction = detail::hasCrc32cInstruction();
   if (onlyBits && !(bits && bits->words)) bits = onlyBits;
   if (onlyBits && !bits->words) {
      // Every value may be a key: every row is kept.
      if (output != begin) std::memmove(output, begin, static_cast<size_t>(end - begin) * sizeof(uint32_t));
      return output + (end - begin);
   }
   auto typed = [&](auto* type) {
      using T = std::remove_pointer_t<decltype(type)>;
      if (bits && bits->words) return keepInBits<T>(begin, end, output, column, width, nulls, nullStride, nullMask, nullsPass, *bits);
      return instruction ? keepByInstruction<T>(begin, end, output, column, width, nulls, nullStride, nullMask, nullsPass)
                         : keepOf<T, false>(begin, end, output, column, width, nulls, nullStride, nullMask, nullsPass);
   };
   return byKeyWidth(keyType->getBasicType(), typed);
}

template <class T, class Visit>
uint64_t HashTableKeyProbe::walkKeys(uint64_t limit, Visit&& visit, uint64_t slotEnd, uint64_t slotBegin) const {
   if (!directory) return 0;
   const uint64_t slots = std::min(slotCount(), slotEnd);
   if (slotBegin >= slots) return 0;
   // A directory of more slots than the limit is not read at all: a large table's scan would otherwise walk it for
   // every morsel, only to give up.
   if (slots - slotBegin > limit) return slots - slotBegin;
   // The first entries of the slots a stretch ahead are fetched while this slot's chain is walked: a large table's
   // entries lie all over its memory, and waiting for each in turn would take most of the walk.
   constexpr uint64_t fetchAhead = 32;
   // keyOf, in line: the NULL key's flag and the key's place behind it are the same for every entry.
   const uint64_t flagOffset = payloadOffset + nullByte, keyOffset = payloadOffset + keyPlace;
   const uint8_t mask = nullMask;
   uint64_t steps = 0;
   for (uint64_t slot = slotBegin; slot < slots && steps <= limit; ++slot, ++steps) {
      if (slot + fetchAhead < slots) __builtin_prefetch(reinterpret_cast<const void*>(directory[slot + fetchAhead] & markerMask));
      for (auto* entry = reinterpret_cast<const uint8_t*>(directory[slot] & markerMask); entry && steps <= limit;
           entry = read<const uint8_t*>(entry + nextOffset), ++steps)
         if (!(entry[flagOffset] & mask)) visit(uint64_t{read<T>(entry + keyOffset)});
   }
   return steps;
}

HashTableKeyBits HashTableKeyProbe::makeKeyBits(uint64_t budget, uint64_t maxWords, MemoryRegion& region, uint64_t wordsPerEntry) const {
   auto typed = [&](auto* type) -> HashTableKeyBits {
      using T = std::remove_pointer_t<decltype(type)>;
      uint64_t low = ~uint64_t{0}, high = 0;
      std::vector<T> keys;
      // The walk within half the budget: the pass over its keys takes as many steps again.
      const uint64_t steps = walkKeys<T>(budget / 2, [&](uint64_t value) {
         low = std::min(low, value);
         high = std::max(high, value);
         keys.push_back(static_cast<T>(value));
      });
      if (low > high || 2 * steps > budget) return {};
      const uint64_t span = high - low + 1, words = HashTableKeyBits::wordCount(span);
      // A span of every 64-bit value has no count of words.
      if (span == 0 || words > budget - 2 * steps || words > wordLimit(maxWords, wordsPerEntry, keys.size())) return {};
      auto* bits = static_cast<uint64_t*>(region.allocateLocked(words * sizeof(uint64_t), true, false));
      for (const T key : keys) {
         const uint64_t offset = uint64_t{key} - low;
         bits[offset >> 6] |= uint64_t{1} << (offset & 63);
      }
      return HashTableKeyBits{bits, low, span};
   };
   if (!keepsByBatch()) return {};
   return byKeyWidth(keyType->getBasicType(), typed);
}

bool HashTableKeyProbe::sampleAllowsLargeBits(uint64_t budget, uint64_t maxWords, uint64_t wordsPerEntry) const {
   // The walks read every slot twice: a directory too large for that is not sampled.
   if (2 * slotCount() > budget) return false;
   auto typed = [&](auto* type) {
      using T = std::remove_pointer_t<decltype(type)>;
      // The slots' keys are spread by their hashes, so those of a sixteenth of the slots are a sample of all keys
      // whose range is nearly theirs.
      constexpr uint64_t sampled = 16;
      uint64_t low = ~uint64_t{0}, high = 0, count = 0;
      walkKeys<T>(~uint64_t{0}, [&](uint64_t value) {
         low = std::min(low, value);
         high = std::max(high, value);
         ++count;
      }, std::max<uint64_t>(slotCount() / sampled, 1));
      if (count == 0) return true;
      const double span = static_cast<double>(high - low) + 1, keys = static_cast<double>(count * sampled);
      const double slots = static_cast<double>(slotCount());
      // The words the walk allows by its count of the entries, for twice the sample's: the sample may count fewer.
      const double words = static_cast<double>(maxWords) + static_cast<double>(wordsPerEntry) * 2 * keys;
      return keys * 2 <= span && span <= 64.0 * words && 2 * (slots + keys) + span / 64 <= static_cast<double>(budget);
   };
   return byKeyWidth(keyType->getBasicType(), typed);
}

namespace {

// The directory slots a worker walks at a time when the scan's bits are made by the query's workers, and the least
// slots of a directory walked so (eight pieces): the walks of a smaller one take less than the two tasks cost, while
// one of 131 072 slots (such as TPC-H's 45 000 orders of one region and year) took 2 ms on the calling thread.
constexpr uint64_t pieceSlots = 8192, piecewiseSlots = 65536;

// The pieces [0, count) of a walk, claimed one at a time by the workers of the query; piece(p) answers whether the
// walk goes on, and the first false ends it for all.
template <class Piece>
class PieceTask final : public QueryTask {
   public:
   PieceTask(QueryResources& resources, uint64_t count, Piece& piece) : QueryTask(resources, "scan-key-bits"), count(count), piece(piece) {}

   bool run(unsigned) override {
      const uint64_t p = next.fetch_add(1);
      return p < count && piece(p);
   }

   private:
   std::atomic<uint64_t> next{0};
   const uint64_t count;
   Piece& piece;
};

template <class Piece>
void runPieces(QueryResources& resources, uint64_t count, Piece piece) {
   std::shared_ptr<scheduler::Task> task = std::make_shared<PieceTask<Piece>>(resources, count, piece);
   resources.getScheduler().executeTaskSet(std::move(task), false);
}

}

HashTableKeyBits HashTableKeyProbe::makeBitsByPieces(uint64_t budget, uint64_t maxWords, uint64_t wordsPerEntry,
                                                     QueryResources& queryResources, MemoryRegion& region) const {
   auto typed = [&](auto* type) -> HashTableKeyBits {
      using T = std::remove_pointer_t<decltype(type)>;
      const uint64_t pieces = (slotCount() + pieceSlots - 1) / pieceSlots, limit = budget / 2;
      // A piece's keys are kept by its walk, so that setting their bits reads them in order instead of waiting on
      // the entries again.
      struct Piece {
         uint64_t low = ~uint64_t{0}, high = 0;
         std::vector<T> keys;
      };
      std::vector<Piece> walked(pieces);
      std::atomic<uint64_t> steps{0};
      // As makeKeyBits' walk: the pieces together within half the budget, the first piece past it ends the walk.
      runPieces(queryResources, pieces, [&](uint64_t p) {
         // Filled on the worker's own stack: the pieces' records share cache lines.
         Piece piece;
         const uint64_t taken = walkKeys<T>(limit, [&](uint64_t value) {
            piece.low = std::min(piece.low, value);
            piece.high = std::max(piece.high, value);
            piece.keys.push_back(static_cast<T>(value));
         }, (p + 1) * pieceSlots, p * pieceSlots);
         walked[p] = std::move(piece);
         return steps.fetch_add(taken) + taken <= limit;
      });
      uint64_t low = ~uint64_t{0}, high = 0, entries = 0;
      for (const Piece& piece : walked) {
         low = std::min(low, piece.low);
         high = std::max(high, piece.high);
         entries += piece.keys.size();
      }
      // makeKeyBits' budget: the pass over the kept keys takes the walk's steps again.
      const uint64_t taken = steps.load();
      if (low > high || taken > limit) return {};
      const uint64_t span = high - low + 1, words = HashTableKeyBits::wordCount(span);
      if (span == 0 || words > budget - 2 * taken || words > wordLimit(maxWords, wordsPerEntry, entries)) return {};
      auto* bits = static_cast<uint64_t*>(region.allocateLocked(words * sizeof(uint64_t), true, false));
      try {
         // Keys of different pieces may share a word.
         runPieces(queryResources, pieces, [&](uint64_t p) {
            for (const T key : walked[p].keys) {
               const uint64_t offset = uint64_t{key} - low;
               std::atomic_ref<uint64_t>(bits[offset >> 6]).fetch_or(uint64_t{1} << (offset & 63), std::memory_order_relaxed);
            }
            return true;
         });
      } catch (...) {
         region.deallocateLocked(bits, words * sizeof(uint64_t));
         throw;
      }
      return HashTableKeyBits{bits, low, span};
   };
   if (!keepsByBatch()) return {};
   return byKeyWidth(keyType->getBasicType(), typed);
}

void HashTableKeyProbe::prepareScanBits(HashTableKeyBits& bits, const HashTable& table, const Type* keyType, const Collator* collator,
                                        uint64_t rows, bool outgrowsCaches, MemoryRegion& region) {
   makeScanBits(bits, HashTableKeyProbe(table, keyType, collator), rows, outgrowsCaches, 0, region);
}

void HashTableKeyProbe::prepareScanBitsOfKey(HashTableKeyBits& bits, const HashTable& table, const Type* keyType, uint64_t rows,
                                             uint64_t keyPlace, uint64_t keyNullFlag, MemoryRegion& region) {
   // No hash stands for the key alone, so without bits the scan does not test it: a small table (TPC-H Q20's 318
   // part suppliers over 200 000 part keys) may have bits of more words than its directory has slots, as long as
   // they stay in a core's caches (64 KiB).
   constexpr uint64_t cachedWords = 8192;
   makeScanBits(bits, HashTableKeyProbe(table, keyType, nullptr, static_cast<uint32_t>(keyPlace), nullptr, static_cast<uint32_t>(keyNullFlag)),
                rows, true, cachedWords, region);
}

void HashTableKeyProbe::makeScanBits(HashTableKeyBits& bits, const HashTableKeyProbe& probe, uint64_t rows, bool outgrowsCaches,
                                     uint64_t leastWords, MemoryRegion& region) {
   // The walks of a large table wait on its entries, one core alone while the scan's workers wait: they are made
   // for at most half as many steps as the scan has rows. And keys that fill their range densely let nearly every
   // row in it pass, which no walk of the table pays for. A sample tells both before the walks, and also a range
   // whose bits would take more words than the join's own probe reads of the table: a word per directory slot and
   // the two of each entry's header, its hash and its chain's link (or leastWords, when more). The probe of a large
   // table reads those for every row the bits would have dropped, and the rows it keeps decode every column.
   const uint64_t budget = outgrowsCaches ? rows / 2 : rows;
   const uint64_t maxWords = outgrowsCaches ? std::max(probe.slotCount(), leastWords) : ~uint64_t{0};
   const uint64_t wordsPerEntry = outgrowsCaches ? 2 : 0;
   if (outgrowsCaches && (!probe.keepsByBatch() || !probe.sampleAllowsLargeBits(budget, maxWords, wordsPerEntry))) {
      bits = HashTableKeyBits{};
      return;
   }
   if (probe.resources && probe.directory && probe.slotCount() >= piecewiseSlots) {
      bits = probe.makeBitsByPieces(budget, maxWords, wordsPerEntry, *probe.resources, region);
      return;
   }
   bits = probe.makeKeyBits(budget, maxWords, region, wordsPerEntry);
}

void HashTableKeyProbe::releaseScanBits(HashTableKeyBits& bits, MemoryRegion& region) {
   if (bits.words) region.deallocateLocked(const_cast<uint64_t*>(bits.words), HashTableKeyBits::wordCount(bits.span) * sizeof(uint64_t));
   bits = HashTableKeyBits{};
}

bool HashTableKeyProbe::containsNull() const {
   // The one key of several that the bits stand for: compared as '=' does (its key type is not nullable), a NULL
   // meets no entry; compared null-safely it may meet one, which the bits do not tell.
   if (onlyBits) return keyType->isNullable();
   if (!keyType->isNullable()) return false;
   const uint64_t hash = hashNullKey();
   for (const uint8_t* entry = chainOf(hash); entry; entry = read<const uint8_t*>(entry + nextOffset))
      if (read<uint64_t>(entry) == hash && !keyOf(entry)) return true;
   return false;
}

}
