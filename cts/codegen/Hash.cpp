// The run-time tuple hash: the values' parts gathered by storage class, packed into 64-bit words
// and mixed as the compile-time hash of constant tuples does, then the strings' hashes chained.
#include "cts/codegen/Hash.hpp"

#include "cts/codegen/StringRuntimeProxy.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/Collator.hpp"
#include "rts/runtime/TupleHash.hpp"

#include <boost/container/small_vector.hpp>

#include <algorithm>

namespace norda::codegen {

namespace {

using ir::IRValue;
using Values = boost::container::small_vector<IRValue, 4>;

// Packs the values of kind `from` into values of kind `to`, `perWord` at a time, the first in the
// lowest bits; a last short group is zero-extended.
Values pack(ir::IRCodegen& ir, const Values& parts, uint8_t to, uint32_t bits, size_t perWord) {
   Values packed;
   for (size_t i = 0; i < parts.size(); i += perWord) {
      IRValue word = ir.zext(parts[i], to);
      for (size_t j = i + 1; j < std::min(i + perWord, parts.size()); ++j) {
         // The shift count has the kind of the word it shifts.
         auto count = static_cast<int64_t>(bits * (j - i));
         IRValue shift = to == ir::Type::Int64 ? ir.constInt64(count)
                         : to == ir::Type::Int32 ? ir.constInt32(static_cast<int32_t>(count))
                                                 : ir.constInt8(static_cast<int8_t>(count));
         word = ir.bitOr(word, ir.shl(ir.zext(parts[j], to), shift));
      }
      packed.push_back(word);
   }
   return packed;
}

// -0.0 = 0.0 and NaN = NaN hold, so a non-NULL zero enters as the word of 0.0 and every NaN, whatever its bits, as
// all ones.
IRValue doubleWord(ir::IRCodegen& ir, const SqlValue& value) {
   IRValue bits = ir.fpBitcast(value.data.value, ir::Type::Int64);
   IRValue isZero = ir.fcmpOeq(value.data.value, ir.constFloat64(0.0));
   IRValue isNan = ir.isNan(value.data.value);
   if (value.nullIndicator.value != IRValue::None) {
      isZero = ir.select(value.nullIndicator.value, ir.constInt1(false), isZero);
      isNan = ir.select(value.nullIndicator.value, ir.constInt1(false), isNan);
   }
   return ir.select(isNan, ir.constInt64(-1), ir.select(isZero, ir.constInt64(0), bits));
}

}

values::RawValue Hash::hashValues(CodeGen& codegen, std::span<const SqlValue> values, std::span<const Collator* const> collators) {
   constexpr auto M = static_cast<int64_t>(TupleHash::multiplier);
   ir::IRCodegen& ir = codegen.getIRBuilder();
   boost::container::small_vector<IRValue, 8> nullFlags, bytes;
   Values halves, words, longWords;
   boost::container::small_vector<std::pair<IRValue, const Collator*>, 4> plainStrings, collatedStrings;
   for (size_t i = 0; i < values.size(); ++i) {
      const SqlValue& value = values[i];
      if (value.type.isNullable())
         nullFlags.push_back(value.nullIndicator.value != IRValue::None ? value.nullIndicator.value : ir.constInt1(false));
      IRValue data = value.data.value;
      switch (value.type.getBasicType()) {
         case BasicType::Void: longWords.push_back(ir.constInt64(0)); break;
         case BasicType::Bool: bytes.push_back(ir.zext(data, ir::Type::Int8)); break;
         case BasicType::Int16: halves.push_back(data); break;
         case BasicType::UInt32:
         case BasicType::Int32: words.push_back(data); break;
         case BasicType::Double: longWords.push_back(doubleWord(ir, value)); break;
         case BasicType::UInt64:
         case BasicType::Int64: longWords.push_back(data); break;
         case BasicType::Fixed128:
            longWords.push_back(ir.extractD128(data, 0));
            longWords.push_back(ir.extractD128(data, 1));
            break;
         case BasicType::Varlen: {
            const Collator* collator = i < collators.size() ? collators[i] : nullptr;
            if (!collator || collator->strength == Collator::byteWiseStrength)
               plainStrings.emplace_back(data, nullptr);
            else
               collatedStrings.emplace_back(data, collator);
            break;
         }
      }
   }
   for (IRValue flagByte : pack(ir, Values(nullFlags.begin(), nullFlags.end()), ir::Type::Int8, 1, 8)) bytes.push_back(flagByte);
   for (IRValue word : pack(ir, Values(bytes.begin(), bytes.end()), ir::Type::Int32, 8, 4)) words.push_back(word);
   for (IRValue word : pack(ir, halves, ir::Type::Int32, 16, 2)) words.push_back(word);
   for (IRValue longWord : pack(ir, words, ir::Type::Int64, 32, 2)) longWords.push_back(longWord);

   IRValue h = ir.constInt64(0);
   if (!longWords.empty()) {
      IRValue m = ir.constInt64(M);
      IRValue shift = ir.constInt64(47);
      for (IRValue w : longWords) {
         IRValue k = ir.mul(w, m);
         k = ir.bitXor(k, ir.lshr(k, shift));
         k = ir.mul(k, m);
         h = ir.mul(ir.bitXor(h, k), m);
      }
      h = ir.bitXor(h, ir.lshr(h, shift));
      h = ir.mul(h, m);
      h = ir.bitXor(h, ir.lshr(h, shift));
   }
   // Plain strings first, then the collated ones, each hash seeded with the hash so far.
   for (auto* strings : {&plainStrings, &collatedStrings})
      for (auto [text, collator] : *strings) {
         ir::IRFunction hashString = proxy::StringRuntime::ChashStringWithCollation::object().declare(codegen);
         values::RawValue arguments[] = {{&codegen, text}, {&codegen, h}, {&codegen, ir.constPtr(collator)}};
         h = codegen.callRuntime(hashString, arguments).value;
      }
   return {&codegen, h};
}

}
