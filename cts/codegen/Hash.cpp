// The run-time tuple hash: the values' parts gathered by storage class, packed into 64-bit words and combined by the
// chosen method, then the strings' hashes chained; and the string hashes of the simpler methods.
#include "cts/codegen/Hash.hpp"

#include "cts/codegen/HashProxy.hpp"
#include "cts/codegen/RuntimeFunctionsProxy.hpp"
#include "cts/codegen/StringRuntimeProxy.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/Collator.hpp"
#include "rts/runtime/TupleHash.hpp"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <bit>
#include <cstring>

namespace norda::codegen {

namespace {

using ir::IRValue;
using HashMethod = Hash::HashMethod;
using Values = boost::container::small_vector<IRValue, 4>;

// The emitted word steps in Combination and the string functions at the end share these factors.
// The compile-time hash of the same values has to give equal results, so a changed factor has to
// change there too.
constexpr uint64_t fibonacciFactor = 0x9E3779B97F4A7C15ull, fibonacciSwappedFactor = 0x9F9ABF31DCD47C69ull;
constexpr uint64_t fnvBasis = 0xCBF29CE484222325ull, fnvPrime = 0x100000001B3ull;
constexpr uint64_t murmurFactor = 0xC6A4A7935BD1E995ull;
constexpr int64_t murmurShift = 47;
constexpr uint64_t larsonFactor = 101;

// Keeps the bit pattern: a factor with its top bit set, such as fnvBasis, becomes a negative
// constant with the same 64 bits.
int64_t asSigned(uint64_t value) { return static_cast<int64_t>(value); }

// Folds the string's whole 8-byte words (when byWords is set) and then its remaining bytes one by one into h.
template <class Step>
uint64_t foldString(RuntimeString text, uint64_t h, bool byWords, Step step) {
   const char* bytes = text.data();
   const uint32_t length = text.length();
   uint32_t at = 0;
   // With byWords, a string of 11 bytes takes one step for bytes 0 to 7 and then three single
   // steps for bytes 8, 9 and 10. An empty string takes no step and returns h unchanged.
   if (byWords)
      for (; at + 8 <= length; at += 8) {
         uint64_t word;
         // The copy allows a word to start at any address, as the string's bytes need not be
         // aligned to 8.
         std::memcpy(&word, bytes + at, 8);
         h = step(h, word);
      }
   // Without the cast to an unsigned byte, a byte from 0x80 on would be sign-extended where char
   // is signed and would set the upper bits of the step's operand.
   for (; at < length; ++at) h = step(h, static_cast<uint8_t>(bytes[at]));
   return h;
}

// Packs the values of kind `from` into values of kind `to`, `perWord` at a time, the first in the lowest bits; a
// last short group is zero-extended.
Values pack(ir::IRCodegen& ir, const Values& parts, uint8_t to, uint32_t bits, size_t perWord) {
   Values packed;
   for (size_t i = 0; i < parts.size(); i += perWord) {
      IRValue word = ir.zext(parts[i], to);
      for (size_t j = i + 1; j < std::min(i + perWord, parts.size()); ++j) {
         // The shift count has the kind of the word it shifts.
         auto count = static_cast<int64_t>(bits * (j - i));
         // Only 64, 32 and 8 bits are provided for as the target; any other kind would get an
         // 8-bit count.
         IRValue shift = to == ir::Type::Int64 ? ir.constInt64(count)
                         : to == ir::Type::Int32 ? ir.constInt32(static_cast<int32_t>(count))
                                                 : ir.constInt8(static_cast<int8_t>(count));
         // The or loses nothing because each part is zero-extended and no wider than `bits`. The
         // bytes 1, 2 and 3 packed into 32 bits give 0x00030201.
         word = ir.bitOr(word, ir.shl(ir.zext(parts[j], to), shift));
      }
      packed.push_back(word);
   }
   return packed;
}

IRValue zeroOf(ir::IRCodegen& ir, uint8_t kind) {
   switch (kind) {
      case ir::Type::Int1: return ir.constInt1(false);
      case ir::Type::Int8: return ir.constInt8(0);
      case ir::Type::Int16: return ir.constInt16(0);
      case ir::Type::Int32: return ir.constInt32(0);
      case ir::Type::Int64: return ir.constInt64(0);
      case ir::Type::Float64: return ir.constFloat64(0.0);
      case ir::Type::Data128: return ir.constData128(data128_t{});
      default: RuntimeException::throwAssertionFailed("a hashed value of a kind without a zero value");
   }
}

// -0.0 = 0.0 and NaN = NaN hold, so a zero enters as the word of 0.0 and every NaN, whatever its bits, as all ones
// (hashWordOfDouble of the compile-time hash).
IRValue doubleWord(ir::IRCodegen& ir, IRValue value) {
   IRValue bits = ir.fpBitcast(value, ir::Type::Int64);
   // The comparison also holds for -0.0, whose bits are 0x8000000000000000 and would otherwise
   // hash differently from 0.0. It is false for NaN, which the outer select handles.
   IRValue isZero = ir.fcmpOeq(value, ir.constFloat64(0.0));
   return ir.select(ir.isNan(value), ir.constInt64(-1), ir.select(isZero, ir.constInt64(0), bits));
}

// The running hash h of one method, absent until a word or a string was combined.
class Combination {
   public:
   // The calls have an order: addWord for the words, endWords once, then the strings, then result.
   // For the CRC methods h exists only after endWords, which would overwrite a string combined
   // earlier.
   Combination(CodeGen& codegen, HashMethod method) : codegen(codegen), ir(codegen.getIRBuilder()), method(method) {
      if (method == HashMethod::Fnv) h = ir.constInt64(asSigned(fnvBasis));
      if (isCrc()) {
         low = ir.constInt64(0);
         high = ir.constInt64(asSigned(TupleHash::seed >> 32));
      }
   }

   void addWord(IRValue w) {
      switch (method) {
         case HashMethod::Default:
         case HashMethod::Crc:
            // Both lanes take the same word and differ only in their starting values, which yields
            // two 32-bit halves of the hash.
            low = ir.crc32(low, w);
            high = ir.crc32(high, w);
            return;
         // The words 1 and 2 give rotl(1, 11) ^ 2 = 2050.
         case HashMethod::Identity: h = h == IRValue::None ? w : ir.bitXor(rotl(h, 11), w); return;
         case HashMethod::Fnv: h = ir.bitXor(ir.mul(h, c(fnvPrime)), w); return;
         case HashMethod::Fibonacci: chain(ir.mul(w, c(fibonacciFactor))); return;
         case HashMethod::Fibonacci2:
            chain(ir.bitXor(ir.mul(w, c(fibonacciFactor)), ir.mul(ir.bswap(w), c(fibonacciSwappedFactor))));
            return;
         // The words 1 and 2 give 1 * 101 + 2 = 103.
         case HashMethod::Larson: h = h == IRValue::None ? w : ir.add(ir.mul(h, c(larsonFactor)), w); return;
         case HashMethod::Murmur: {
            IRValue k = ir.mul(w, c(murmurFactor));
            k = ir.bitXor(k, ir.lshr(k, ir.constInt64(murmurShift)));
            k = ir.mul(k, c(murmurFactor));
            // Without an h, k alone is multiplied, which equals starting from h = 0.
            h = ir.mul(h == IRValue::None ? k : ir.bitXor(h, k), c(murmurFactor));
            return;
         }
      }
   }

   // After the last word: the method's finish of the words.
   void endWords() {
      // This sets h even when there were no words, so a key of strings alone is seeded with the
      // upper half of TupleHash::seed. The low lane must have its upper 32 bits clear, or the or
      // would mix the lanes.
      if (isCrc()) h = ir.bitOr(ir.shl(high, ir.constInt64(32)), low);
      // With no word combined, h stays absent and the first string starts from seed 0.
      if (method == HashMethod::Murmur && h != IRValue::None) {
         h = ir.bitXor(h, ir.lshr(h, ir.constInt64(murmurShift)));
         h = ir.mul(h, c(murmurFactor));
         h = ir.bitXor(h, ir.lshr(h, ir.constInt64(murmurShift)));
      }
   }

   void addPlainString(IRValue text) {
      ir::IRFunction function = stringFunction();
      // The running hash enters the string function as its seed, so the returned value replaces h.
      // The methods with a rotated seed change h even for an empty string: h = 1 becomes 2048,
      // since foldString returns its seed.
      IRValue seed = h == IRValue::None ? ir.constInt64(0) : usesRotatedSeed() ? rotl(h, 11) : h;
      values::RawValue arguments[] = {{&codegen, text}, {&codegen, seed}};
      h = codegen.callRuntime(function, arguments).value;
   }

   // Every method uses this one function for collated strings, and the seed is passed without
   // rotation. The collator is a constant pointer in the generated call, fixed when the code is
   // generated.
   void addCollatedString(IRValue text, const Collator* collator) {
      ir::IRFunction function = proxy::StringRuntime::ChashStringWithCollation::object().declare(codegen);
      values::RawValue arguments[] = {{&codegen, text}, {&codegen, h == IRValue::None ? ir.constInt64(0) : h}, values::Ptr<values::UInt8>::constant(codegen, collator)};
      h = codegen.callRuntime(function, arguments).value;
   }

   IRValue result() {
      if (h == IRValue::None) return ir.constInt64(0);
      // The final multiplication belongs to the CRC methods and comes after the strings, so it
      // covers them too.
      return isCrc() ? ir.mul(h, c(TupleHash::finalMultiplier), "hash") : h;
   }

   private:
   bool isCrc() const { return method == HashMethod::Default || method == HashMethod::Crc; }
   bool usesRotatedSeed() const { return !isCrc() && method != HashMethod::Murmur; }
   IRValue c(uint64_t value) { return ir.constInt64(asSigned(value)); }
   IRValue rotl(IRValue value, int64_t count) {
      // The count must lie between 1 and 63, as a count of 0 would shift right by the full 64
      // bits.
      return ir.bitOr(ir.shl(value, ir.constInt64(count)), ir.lshr(value, ir.constInt64(64 - count)));
   }
   void chain(IRValue mixed) { h = h == IRValue::None ? mixed : ir.bitXor(rotl(h, 11), mixed); }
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
   ir::IRCodegen& ir;
   HashMethod method;
   // An absent h counts as 0 in each step, which saves the instructions that would combine a word
   // with a constant zero.
   IRValue h = IRValue::None;
   // The two CRC lanes.
   IRValue low = IRValue::None, high = IRValue::None;
};

}

values::RawValue Hash::hashValues(CodeGen& codegen, std::span<const SqlValue> values, std::span<const Collator* const> collators, HashMethod method) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   boost::container::small_vector<IRValue, 8> nullFlags, bytes;
   Values halves, words, longWords;
   boost::container::small_vector<std::pair<IRValue, const Collator*>, 4> plainStrings, collatedStrings;
   for (size_t i = 0; i < values.size(); ++i) {
      const SqlValue& value = values[i];
      const IRValue isNull = value.nullIndicator.value;
      // The type decides whether there is a flag, not the presence of an indicator. A nullable
      // value without an indicator adds a false flag, so the layout of the words depends on the
      // types alone.
      if (value.type.isNullable()) nullFlags.push_back(isNull != IRValue::None ? isNull : ir.constInt1(false));
      const BasicType basic = value.type.getBasicType();
      if (basic == BasicType::Void) {
         // A Void value adds a zero word without its data being read; if its type is nullable, its
         // flag was added above.
         longWords.push_back(ir.constInt64(0));
         continue;
      }
      // A NULL enters as its type's zero, whatever its data holds; a NULL constant may have none.
      const IRValue zero = zeroOf(ir, SqlValue::getIRKind(value.type));
      IRValue data = value.data.value == IRValue::None ? zero : value.data.value;
      // Without the select, two NULLs with different leftover data would hash differently.
      if (isNull != IRValue::None) data = ir.select(isNull, zero, data);
      // This turns the value from Float64 into Int64, so it has to follow the select, whose zero
      // is a Float64.
      if (basic == BasicType::Double) data = doubleWord(ir, data);
      switch (basic) {
         case BasicType::Void: break;
         case BasicType::Bool: bytes.push_back(ir.zext(data, ir::Type::Int8)); break;
         case BasicType::Int16: halves.push_back(data); break;
         case BasicType::UInt32:
         case BasicType::Int32: words.push_back(data); break;
         case BasicType::Double:
         case BasicType::UInt64:
         case BasicType::Int64: longWords.push_back(data); break;
         case BasicType::Fixed128:
            // Both halves enter, part 0 first; the order matters because the combination of words
            // depends on it.
            longWords.push_back(ir.extractD128(data, 0));
            longWords.push_back(ir.extractD128(data, 1));
            break;
         case BasicType::Varlen: {
            // The list may be shorter than the values; a value beyond its end counts as having no
            // collator.
            const Collator* collator = i < collators.size() ? collators[i] : nullptr;
            if (!collator || collator->strength == Collator::byteWiseStrength)
               plainStrings.emplace_back(data, nullptr);
            else
               collatedStrings.emplace_back(data, collator);
            break;
         }
      }
   }
   // Each pack feeds the next wider list, so these four lines must keep their order. For a
   // nullable Int32 of 5 and a true Bool, the bytes are 1 and the flag byte 0, the words 5 and 1,
   // and the long word 5 + 2^32 = 4294967301.
   for (IRValue flagByte : pack(ir, Values(nullFlags.begin(), nullFlags.end()), ir::Type::Int8, 1, 8)) bytes.push_back(flagByte);
   for (IRValue word : pack(ir, Values(bytes.begin(), bytes.end()), ir::Type::Int32, 8, 4)) words.push_back(word);
   for (IRValue word : pack(ir, halves, ir::Type::Int32, 16, 2)) words.push_back(word);
   for (IRValue longWord : pack(ir, words, ir::Type::Int64, 32, 2)) longWords.push_back(longWord);

   Combination combination(codegen, method);
   // The values that are 64 bits wide by themselves come first, followed by the words packed from
   // narrower ones.
   for (IRValue w : longWords) combination.addWord(w);
   combination.endWords();
   // Plain strings first, then the collated ones, so a string's place among the values does not matter.
   for (auto [text, collator] : plainStrings) combination.addPlainString(text);
   for (auto [text, collator] : collatedStrings) combination.addCollatedString(text, collator);
   return {&codegen, combination.result()};
}

// The rotation is by 8 here, not by 11 as between words. With seed 0 the string "ab" gives 0x61,
// then 0x6100 ^ 0x62 = 0x6162.
uint64_t Hash::identityHashString(RuntimeString text, uint64_t seed) {
   return foldString(text, seed, true, [](uint64_t h, uint64_t w) { return std::rotl(h, 8) ^ w; });
}

// Goes byte by byte, with the multiplication before the xor as in the step for words.
uint64_t Hash::fnvHashString(RuntimeString text, uint64_t seed) {
   return foldString(text, seed, false, [](uint64_t h, uint64_t b) { return (h * fnvPrime) ^ b; });
}

// The seed arrives already rotated by addPlainString and is rotated again by the first step. Bytes
// after the last whole word are multiplied like words, zero-extended.
uint64_t Hash::fibonacciHashString(RuntimeString text, uint64_t seed) {
   return foldString(text, seed, true, [](uint64_t h, uint64_t w) { return std::rotl(h, 11) ^ (w * fibonacciFactor); });
}

// Products carry only upwards, so the low bits of w * fibonacciFactor miss the high bytes of w;
// the byte-swapped copy brings those bytes into the low bits.
uint64_t Hash::fibonacciHashString2(RuntimeString text, uint64_t seed) {
   return foldString(text, seed, true,
                     [](uint64_t h, uint64_t w) { return std::rotl(h, 11) ^ (w * fibonacciFactor) ^ (__builtin_bswap64(w) * fibonacciSwappedFactor); });
}

// With seed 0 the string "ab" gives 97 * 101 + 98 = 9895.
uint64_t Hash::larsonHashString(RuntimeString text, uint64_t seed) {
   return foldString(text, seed, false, [](uint64_t h, uint64_t b) { return h * larsonFactor + b; });
}

// Reads neither argument and ends every call with the assertion error.
uint64_t Hash::hashString(RuntimeString, uint64_t) {
   RuntimeException::throwAssertionFailed("the string hash without a hash method was called");
}

}
