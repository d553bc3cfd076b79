// The run-time tuple hash: the values' parts gathered by storage class, packed into 64-bit words and combined by the
// chosen method, then the strings' hashes chained; and the string hashes of the simpler methods.
#include "cts/codegen/hash/Hash.hpp"

#include "cts/codegen/proxy/ArrayRuntimeProxy.hpp"
#include "cts/codegen/proxy/DateTimeRuntimeProxy.hpp"
#include "cts/codegen/hash/HashProxy.hpp"
#include "cts/codegen/proxy/RuntimeFunctionsProxy.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/proxy/StructRuntimeProxy.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/kernel/TupleHash.hpp"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <bit>
#include <cstring>

namespace norda::codegen {

namespace {

using HashMethod = Hash::HashMethod;
using values::RawValue;
using values::UInt1;
using values::UInt8;
using values::UInt32;
using values::UInt64;
using Values = boost::container::small_vector<RawValue, 4>;

// Emits code that hashes a key and defines string hashes which that code calls at run time.
// hashValues sorts the values by width, packs the narrow ones into 64-bit words and feeds these to
// a Combination, which then chains the strings onto the running hash. The calls must keep the
// order addWord, endWords, the string methods, result. The word steps and the string hashes share
// these constants, and changing one changes the hashes of the methods that use it.
constexpr uint64_t fibonacciFactor = 0x9E3779B97F4A7C15ull, fibonacciSwappedFactor = 0x9F9ABF31DCD47C69ull;
constexpr uint64_t fnvBasis = 0xCBF29CE484222325ull, fnvPrime = 0x100000001B3ull;
constexpr uint64_t murmurFactor = 0xC6A4A7935BD1E995ull;
constexpr int64_t murmurShift = 47;
constexpr uint64_t larsonFactor = 101;

// Folds the string's whole 8-byte words (when byWords is set) and then its remaining bytes one by one into h.
template <class Step>
uint64_t foldString(RuntimeString text, uint64_t h, bool byWords, Step step) {
   const char* bytes = text.data();
   const uint32_t length = text.length();
   uint32_t at = 0;
   // An 11-byte string takes one step for its first word and three for the bytes left. Without
   // byWords the loop below starts at 0 and covers the whole string.
   if (byWords)
      for (; at + 8 <= length; at += 8) {
         uint64_t word;
         // Copying avoids an unaligned read, since the string's bytes need not start at a multiple
         // of 8.
         std::memcpy(&word, bytes + at, 8);
         h = step(h, word);
      }
   // The cast to unsigned keeps bytes from 0x80 up from being sign-extended where char is signed.
   for (; at < length; ++at) h = step(h, static_cast<uint8_t>(bytes[at]));
   return h;
}

// Packs the values of a narrower kind into words of the class Word, `perWord` at a time, each `bits` wide, the
// first in the lowest bits; a last short group is zero-extended.
template <class Word, class Parts>
Values pack(CodeGen& codegen, const Parts& parts, uint32_t bits, size_t perWord) {
   // Ten flags with bits 1 and perWord 8 give two bytes: flags 0 to 7 fill the first, flags 8 and
   // 9 the lowest bits of the second. Callers keep bits * perWord within the width of Word, so no
   // shift reaches that width. Empty input gives no words.
   Values packed;
   for (size_t i = 0; i < parts.size(); i += perWord) {
      Word word = values::zextTo<Word>(parts[i]);
      for (size_t j = i + 1; j < std::min(i + perWord, parts.size()); ++j)
         word = word.bitOr(values::zextTo<Word>(parts[j]).shl(Word::constant(codegen, static_cast<typename Word::Number>(bits * (j - i)))));
      packed.push_back(word);
   }
   return packed;
}

// The constant must have the same IR kind as the value's data, because hashValues selects between
// the two. A new kind of hashed value needs a case here, or code generation fails with the
// assertion.
RawValue zeroOf(CodeGen& codegen, uint8_t kind) {
   switch (kind) {
      case ir::Type::Int1: return UInt1::constant(codegen, false);
      case ir::Type::Int8: return UInt8::constant(codegen, 0);
      case ir::Type::Int16: return values::Int16::constant(codegen, 0);
      case ir::Type::Int32: return values::Int32::constant(codegen, 0);
      case ir::Type::Int64: return values::Int64::constant(codegen, 0);
      case ir::Type::Float64: return values::Double::constant(codegen, 0.0);
      case ir::Type::Data128: return values::Data128::constant(codegen, data128_t{});
      default: RuntimeException::throwAssertionFailed("a hashed value of a kind without a zero value");
   }
}

// -0.0 = 0.0 and NaN = NaN hold, so a zero enters as the word of 0.0 and every NaN, whatever its bits, as all ones
// (hashWordOfDouble of the compile-time hash).
RawValue doubleWord(CodeGen& codegen, values::Double value) {
   const values::Int64 bits = value.bitsAsInt64();
   const UInt1 isZero = value.eq(values::Double::constant(codegen, 0.0));
   // The NaN test is outermost because a NaN compares unequal to 0.0 and would otherwise keep its
   // own bits. The zero test is needed because -0.0 has its sign bit set, although it equals 0.0.
   return value.isNaN().select(values::Int64::constant(codegen, -1), isZero.select(values::Int64::constant(codegen, 0), bits));
}

// The running hash h of one method, absent until a word or a string was combined.
class Combination {
   public:
   Combination(CodeGen& codegen, HashMethod method) : codegen(codegen), method(method) {
      // With the basis as its start, Fnv never counts as empty: a key without words or strings
      // hashes to the basis, and a first string is seeded from it.
      if (method == HashMethod::Fnv) h = c(fnvBasis);
      // Both lanes take in the same words and differ only in their start values, which gives 64
      // bits from two 32-bit checksums.
      if (isCrc()) {
         low = c(0);
         high = c(TupleHash::seed >> 32);
      }
   }

   // For the CRC methods h stays absent here and is set only by endWords. The other methods update
   // h directly, and where it is still absent the first word starts it.
   void addWord(UInt64 w) {
      switch (method) {
         case HashMethod::Default:
         case HashMethod::Crc:
            low = low.crc32(w);
            high = high.crc32(w);
            return;
         // The rotation makes the order of words count: 1 then 2 gives 2048 xor 2 = 2050, while 2
         // then 1 gives 4097.
         case HashMethod::Identity: h = isEmpty() ? w : rotl(h, 11).bitXor(w); return;
         case HashMethod::Fnv: h = h.mul(c(fnvPrime)).bitXor(w); return;
         case HashMethod::Fibonacci: chain(w.mul(c(fibonacciFactor))); return;
         case HashMethod::Fibonacci2: chain(w.mul(c(fibonacciFactor)).bitXor(w.bswap().mul(c(fibonacciSwappedFactor)))); return;
         // Words 1 and 2 give 1 * 101 + 2 = 103.
         case HashMethod::Larson: h = isEmpty() ? w : h.mul(c(larsonFactor)).add(w); return;
         case HashMethod::Murmur: {
            UInt64 k = w.mul(c(murmurFactor));
            k = k.bitXor(k.lshr(c(murmurShift)));
            k = k.mul(c(murmurFactor));
            // Starting from k alone equals starting from a hash of 0, as 0 xor k is k.
            h = (isEmpty() ? k : h.bitXor(k)).mul(c(murmurFactor));
            return;
         }
      }
   }

   // After the last word: the method's finish of the words.
   void endWords() {
      // A CRC step leaves its result in the low 32 bits, so the lanes do not overlap. This also
      // runs when no word was added, so strings and result find h set for the CRC methods.
      if (isCrc()) h = high.shl(c(32)).bitOr(low);
      // Without any word the finish is skipped, as there is no IR value to compute on; a following
      // string then starts from seed 0.
      if (method == HashMethod::Murmur && !isEmpty()) {
         h = h.bitXor(h.lshr(c(murmurShift)));
         h = h.mul(c(murmurFactor));
         h = h.bitXor(h.lshr(c(murmurShift)));
      }
   }

   void addPlainString(RawValue text) {
      ir::IRFunction function = stringFunction();
      // The CRC methods and Murmur pass the running hash unchanged. The others rotate it first, as
      // their word steps do, except Larson and Fnv, whose word steps multiply instead.
      UInt64 seed = isEmpty() ? c(0) : usesRotatedSeed() ? rotl(h, 11) : h;
      const RawValue arguments[] = {text, seed};
      h = UInt64(codegen.callRuntime(function, arguments));
   }

   void addCollatedString(RawValue text, const Collator* collator) {
      ir::IRFunction function = proxy::StringRuntime::ChashStringWithCollation::object().declare(codegen);
      // The collator's address becomes a constant of the generated code, so the collator must live
      // as long as that code can run. The seed is not rotated here, whatever the method.
      const RawValue arguments[] = {text, isEmpty() ? c(0) : h, values::Ptr<UInt8>::constant(codegen, collator)};
      h = UInt64(codegen.callRuntime(function, arguments));
   }

   UInt64 result() {
      if (isEmpty()) return c(0);
      // The CRC multiplication comes last, after the strings, so each string is seeded with the
      // hash before it. Moving it into endWords would change the hashes of keys with strings.
      return isCrc() ? h.mul(c(TupleHash::finalMultiplier), "hash") : h;
   }

   private:
   bool isEmpty() const { return h.value == ir::IRValue::None; }
   bool isCrc() const { return method == HashMethod::Default || method == HashMethod::Crc; }
   bool usesRotatedSeed() const { return !isCrc() && method != HashMethod::Murmur; }
   UInt64 c(uint64_t value) { return UInt64::constant(codegen, value); }
   // The count must lie between 1 and 63, since 0 would shift right by the full 64 bits.
   UInt64 rotl(UInt64 value, uint64_t count) { return value.shl(c(count)).bitOr(value.lshr(c(64 - count))); }
   void chain(UInt64 mixed) { h = isEmpty() ? mixed : rotl(h, 11).bitXor(mixed); }
   ir::IRFunction stringFunction() {
      switch (method) {
         case HashMethod::Identity: return proxy::Hash::CidentityHashString::object().declare(codegen);
         case HashMethod::Fnv: return proxy::Hash::CfnvHashString::object().declare(codegen);
         case HashMethod::Fibonacci: return proxy::Hash::CfibonacciHashString::object().declare(codegen);
         case HashMethod::Fibonacci2: return proxy::Hash::CfibonacciHashString2::object().declare(codegen);
         case HashMethod::Larson: return proxy::Hash::ClarsonHashString::object().declare(codegen);
         case HashMethod::Murmur: return proxy::RuntimeFunctions::Chash64String::object().declare(codegen);
         case HashMethod::Default:
         case HashMethod::Crc: break;
      }
      return proxy::RuntimeFunctions::Chash64crcString::object().declare(codegen);
   }

   CodeGen& codegen;
   HashMethod method;
   UInt64 h;
   // The two CRC lanes.
   UInt64 low, high;
};

}

// The loop runs while code is generated and only sorts IR values into lists by width. Values of
// one width keep their order, but those of different widths do not: non-nullable (Int32, Int64)
// and (Int64, Int32) keys with the same contents hash alike.
values::RawValue Hash::hashValues(CodeGen& codegen, std::span<const SqlValue> values, std::span<const Collator* const> collators, HashMethod method) {
   boost::container::small_vector<RawValue, 8> nullFlags, bytes;
   Values halves, words, longWords;
   boost::container::small_vector<std::pair<RawValue, const Collator*>, 4> plainStrings, collatedStrings;
   for (size_t i = 0; i < values.size(); ++i) {
      const SqlValue& value = values[i];
      const UInt1 isNull(RawValue{&codegen, value.nullIndicator.value});
      const bool hasNullFlag = isNull.value != ir::IRValue::None;
      // The type decides whether a flag is added, not the presence of an indicator, so a nullable
      // value without one still takes its bit and the layout depends on the types alone.
      if (value.type.isNullable()) nullFlags.push_back(isNull.valueOrFalse(codegen));
      const BasicType basic = value.type.getBasicType();
      if (basic == BasicType::Void) {
         // A Void value still contributes a word, and leaving here keeps it away from zeroOf.
         longWords.push_back(values::Int64::constant(codegen, 0));
         continue;
      }
      // A NULL enters as its type's zero, whatever its data holds; a NULL constant may have none.
      const RawValue zero = zeroOf(codegen, SqlValue::getIRKind(value.type));
      RawValue data = value.data.value == ir::IRValue::None ? zero : RawValue{&codegen, value.data.value};
      if (hasNullFlag) data = isNull.select(zero, data);
      // This follows the NULL replacement, so a NULL double becomes 0.0 and then the word 0.
      if (basic == BasicType::Double) data = doubleWord(codegen, values::Double(data));
      switch (basic) {
         case BasicType::Void: break;
         case BasicType::Bool: bytes.push_back(values::zextTo<UInt8>(data)); break;
         case BasicType::Int16: halves.push_back(data); break;
         case BasicType::UInt32:
         case BasicType::Int32: words.push_back(data); break;
         case BasicType::Double:
         case BasicType::UInt64:
         case BasicType::Int64: longWords.push_back(data); break;
         case BasicType::Fixed128: {
            // Intervals of one length are equal however their months, days and microseconds divide it.
            if (value.type.getTag() == TypeTag::Interval) data = proxy::DateTimeRuntime::CintervalLength::call(data);
            // Both halves enter as separate words, the one with index 0 first.
            longWords.push_back(values::Data128(data).getHalf(0));
            longWords.push_back(values::Data128(data).getHalf(1));
            break;
         }
         case BasicType::Varlen: {
            // A collator list shorter than the values is accepted, and the values beyond its end
            // count as having none.
            const Collator* collator = i < collators.size() ? collators[i] : nullptr;
            // Values whose equal ones can differ in their bytes enter as the run time's word of them.
            if (value.type.getTag() == TypeTag::Struct)
               longWords.push_back(proxy::StructRuntime::ChashWordOfStruct::call(data, codegen.getTypeConstant(value.type)));
            else if (arrayrules::comparesByValue(value.type))
               longWords.push_back(proxy::ArrayRuntime::ChashWordOfArray::call(data, codegen.getTypeConstant(value.type)));
            else if (!collator || collator->strength == Collator::byteWiseStrength)
               plainStrings.emplace_back(data, nullptr);
            else
               collatedStrings.emplace_back(data, collator);
            break;
         }
      }
   }
   // Each step appends to the list that the next one packs, so the order runs from narrow to wide.
   // Take a nullable Int32 7 and a nullable Bool true, neither NULL: the bytes are 1 and the flag
   // byte 0, packed into the word 1; the words 7 and 1 then form the single long word 0x100000007.
   for (RawValue flagByte : pack<UInt8>(codegen, nullFlags, 1, 8)) bytes.push_back(flagByte);
   for (RawValue word : pack<UInt32>(codegen, bytes, 8, 4)) words.push_back(word);
   for (RawValue word : pack<UInt32>(codegen, halves, 16, 2)) words.push_back(word);
   for (RawValue longWord : pack<UInt64>(codegen, words, 32, 2)) longWords.push_back(longWord);

   Combination combination(codegen, method);
   for (RawValue w : longWords) combination.addWord(UInt64(w));
   // Strings need the finished hash as their seed, so this stands between the words and the
   // strings.
   combination.endWords();
   // Plain strings first, then the collated ones, so a string's place among the values does not matter.
   for (auto [text, collator] : plainStrings) combination.addPlainString(text);
   for (auto [text, collator] : collatedStrings) combination.addCollatedString(text, collator);
   return combination.result();
}

uint64_t Hash::identityHashString(RuntimeString text, uint64_t seed) {
   // With seed 0, the string "ab" gives 0x61, then 0x6100 xor 0x62 = 0x6162.
   return foldString(text, seed, true, [](uint64_t h, uint64_t w) { return std::rotl(h, 8) ^ w; });
}

uint64_t Hash::fnvHashString(RuntimeString text, uint64_t seed) {
   // The product wraps modulo 2^64, and the multiplication precedes the xor, as in the word step
   // of Combination.
   return foldString(text, seed, false, [](uint64_t h, uint64_t b) { return (h * fnvPrime) ^ b; });
}

uint64_t Hash::fibonacciHashString(RuntimeString text, uint64_t seed) {
   return foldString(text, seed, true, [](uint64_t h, uint64_t w) { return std::rotl(h, 11) ^ (w * fibonacciFactor); });
}

uint64_t Hash::fibonacciHashString2(RuntimeString text, uint64_t seed) {
   // A remaining byte is swapped as a full 64-bit word, so it lands in the top byte before the
   // second multiplication.
   return foldString(text, seed, true,
                     [](uint64_t h, uint64_t w) { return std::rotl(h, 11) ^ (w * fibonacciFactor) ^ (__builtin_bswap64(w) * fibonacciSwappedFactor); });
}

uint64_t Hash::larsonHashString(RuntimeString text, uint64_t seed) {
   // With seed 0, the string "ab" gives 97, then 97 * 101 + 98 = 9895.
   return foldString(text, seed, false, [](uint64_t h, uint64_t b) { return h * larsonFactor + b; });
}

uint64_t Hash::hashString(RuntimeString, uint64_t) {
   RuntimeException::throwAssertionFailed("the string hash without a hash method was called");
}

}
