// Equality and order of SQL values in generated code: by the storage class of the type, with the string
// comparisons of the run time behind inline tests of the strings' words and first bytes, arrays by the array run time
// and intervals by the date/time run time; equality with a short string constant without a call.
#include "cts/codegen/comparison/ValueComparison.hpp"

#include "cts/codegen/proxy/ArrayRuntimeProxy.hpp"
#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/proxy/DateTimeRuntimeProxy.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/proxy/StructRuntimeProxy.hpp"
#include "cts/codegen/proxy/UUIDRuntimeProxy.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/types/RuntimeString.hpp"

#include <algorithm>
#include <optional>
#include <sstream>

namespace norda::codegen {

namespace {

using ir::IRValue;

constexpr const char* modulePath = "norda/cts/codegen/ValueComparison";

// Strings, byte strings and geographies: the types whose values compare as their bytes (a geography's
// serialized form, the order of its run time's comparison).
bool comparesAsBytes(const Type& type) {
   switch (type.getTag()) {
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob:
      case TypeTag::Bytea:
      case TypeTag::Geography: return true;
      default: return false;
   }
}

// Arrays order element by element through the array run time.
bool isArray(const Type& type) { return (type.getTagCode() & 1) && type.getTagCode() < 70; }

bool isUnsigned(BasicType basic) { return basic == BasicType::UInt32 || basic == BasicType::UInt64; }

// The indicator, constant false for a value that is never NULL.
IRValue nullOf(ir::IRCodegen& ir, const SqlValue& value) {
   return value.nullIndicator.value != IRValue::None ? value.nullIndicator.value : ir.constInt1(false);
}

// 1, 0 or -1 as greater and less say, without a branch.
IRValue threeWay(ir::IRCodegen& ir, IRValue greater, IRValue less) {
   return ir.sub(ir.zext(greater, ir::Type::Int32), ir.zext(less, ir::Type::Int32), "order");
}

// The first four bytes of a run-time string (its prefix in either form, zero-padded), as an unsigned number that
// orders like the bytes.
IRValue prefixOf(ir::IRCodegen& ir, IRValue string) {
   IRValue prefix = ir.trunc(ir.lshr(ir.extractD128(string, 0), ir.constInt64(32)), ir::Type::Int32);
   return ir.bswap(prefix, "prefix");
}

// The length of a run-time string, whether it is inline, and its bytes after the first four as an unsigned number
// that orders like them (zero-padded; only the bytes within the length count, whatever the padding holds).
struct InlineRest {
   IRValue length, isInline, mask, rest;
};

InlineRest inlineRestOf(ir::IRCodegen& ir, IRValue string) {
   IRValue head = ir.extractD128(string, 0);
   IRValue length = ir.bitAnd(head, ir.constInt64(0xFFFFFFFF), "length");
   IRValue isInline = ir.ule(length, ir.constInt64(RuntimeString::maxInlineLength), "isInline");
   // The bytes from byte 4 on that the length covers: none up to four, all eight at twelve.
   IRValue shift = ir.bitAnd(ir.shl(ir.sub(ir.constInt64(RuntimeString::maxInlineLength), length), ir.constInt64(3)), ir.constInt64(63));
   IRValue mask = ir.select(ir.ult(ir.constInt64(4), length), ir.lshr(ir.constInt64(-1), shift), ir.constInt64(0));
   IRValue rest = ir.bswap(ir.bitAnd(ir.extractD128(string, 1), mask), "rest");
   return {length, isInline, mask, rest};
}

// The run-time value of a variable-size operand, resolved against its tuple when it is as stored.
values::RawValue resolved(CodeGen& codegen, const SqlValue& value, IRValue tuple) {
   if (tuple == IRValue::None) return value.data;
   return {&codegen, CompactStorage::resolveString(codegen, tuple, value.data.value)};
}

// Bytes 4 to 11 of a long string (of more than twelve bytes), resolved against its tuple when it is as stored, as an
// unsigned number that orders like them.
IRValue nextWordOf(CodeGen& codegen, const SqlValue& value, IRValue tuple) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   values::RawValue string = resolved(codegen, value, tuple);
   values::Ptr<values::UInt8> bytes = values::RuntimeStringValue::bodyPointer(values::UInt64(&codegen, ir.extractD128(string.value, 1)));
   values::UInt64 word = bytes.offsetByConstant(4).asPtrTo<values::UInt64>().load("nextWord");
   return ir.bswap(word.value, "nextBytes");
}

// Without a collator, strings differing in their first four bytes are ordered by them: a string shorter than four
// bytes is padded with zero bytes, which sort before every byte but an equal zero byte, so the order is that of the
// bytes. Two inline strings are then ordered by their other bytes and lengths, two long ones by their next eight
// bytes where those differ. Other strings, and every string under a collator, are compared by the run time; the
// prefix is inline in the stored form too, so stored strings are resolved only for the long pairs and the run time.
IRValue compareStrings(CodeGen& codegen, const SqlValue& left, const SqlValue& right, const Collator* collator, const StoredStrings& stored) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   auto bytesOrder = [&] {
      values::Ptr<values::UInt8> collation = values::Ptr<values::UInt8>::constant(codegen, collator);
      if (stored.leftTuple == IRValue::None) return proxy::StringRuntime::CcmpStringWithCollation::call(left.data, right.data, collation);
      // The run time resolves stored strings against their tuples: fewer instructions here for the VM to run. The
      // block's members in the order of StoredStringOrder's, each stored by one addressed access.
      const ir::Type pointer(ir::Type::Ptr), members[] = {pointer, pointer, pointer};
      const ir::Type block = ir::Type::structOf(members, false);
      IRValue order = codegen.createAlloca(block, "storedStringOrder").value;
      const IRValue fields[] = {stored.leftTuple, stored.rightTuple, collation.value};
      for (int32_t member = 0; member < 3; ++member) {
         const IRValue path[] = {ir.constInt32(0), ir.constInt32(member)};
         ir.store(block, order, fields[member], path);
      }
      return proxy::StringRuntime::CcmpStoredStrings::call(left.data, right.data, values::RawValue{&codegen, order});
   };
   if (collator) return bytesOrder().value;
   IRValue leftPrefix = prefixOf(ir, left.data.value);
   IRValue rightPrefix = prefixOf(ir, right.data.value);
   IRValue prefixDiffer = ir.neq(leftPrefix, rightPrefix);
   // Two inline strings of the same first four bytes are ordered by their other bytes and then by their lengths,
   // without the call: short keys (codes, names, brands) tie on four bytes in most comparisons of a sort.
   const InlineRest leftRest = inlineRestOf(ir, left.data.value), rightRest = inlineRestOf(ir, right.data.value);
   IRValue bothInline = ir.bitAnd(leftRest.isInline, rightRest.isInline);
   IRValue restOrder = ir.select(ir.neq(leftRest.rest, rightRest.rest), ir.select(ir.ult(leftRest.rest, rightRest.rest), ir.constInt32(-1), ir.constInt32(1)),
                                 threeWay(ir, ir.ugt(leftRest.length, rightRest.length), ir.ult(leftRest.length, rightRest.length)));
   IfBuilder prefixDiffers(values::RawValue{&codegen, ir.bitOr(prefixDiffer, bothInline)}, "PrefixDiffers");
   values::RawValue prefixOrder{&codegen, ir.select(prefixDiffer, ir.select(ir.ult(leftPrefix, rightPrefix), ir.constInt32(-1), ir.constInt32(1)), restOrder)};
   prefixDiffers.elseBranch();
   // Two long strings of the same first four bytes: their next eight bytes, which both have, decide most pairs (types,
   // names and comments of one first word); 0 leaves the pair to the run time.
   IRValue bothLong = ir.bitNot(ir.bitOr(leftRest.isInline, rightRest.isInline));
   IfBuilder longPair(values::RawValue{&codegen, bothLong}, "BothLong");
   IRValue leftNext = nextWordOf(codegen, left, stored.leftTuple), rightNext = nextWordOf(codegen, right, stored.rightTuple);
   values::RawValue longOrder{&codegen, ir.select(ir.neq(leftNext, rightNext), ir.select(ir.ult(leftNext, rightNext), ir.constInt32(-1), ir.constInt32(1)),
                                                  ir.constInt32(0))};
   IRValue earlyOrder = longPair.mergeValue(longOrder, values::RawValue{&codegen, ir.constInt32(0)}, "longOrder").value;
   IfBuilder byBytes(values::RawValue{&codegen, ir.isZero(earlyOrder)}, "ByBytes");
   values::RawValue bytesTied = bytesOrder();
   values::RawValue tiedOrder = byBytes.mergeValue(bytesTied, values::RawValue{&codegen, earlyOrder}, "tiedOrder");
   return prefixDiffers.mergeValue(prefixOrder, tiedOrder, "stringOrder").value;
}

// Byte-wise equality of two run-time strings without a constant: decided from their words, under masks of their
// length, unless both are of the pointer form with the same length and first bytes and different addresses, which
// the run time compares. Hash-table keys are compared so once their hashes agree.
IRValue variableStringsEqual(CodeGen& codegen, const SqlValue& left, const SqlValue& right) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue leftHead = ir.extractD128(left.data.value, 0), rightHead = ir.extractD128(right.data.value, 0);
   IRValue leftTail = ir.extractD128(left.data.value, 1), rightTail = ir.extractD128(right.data.value, 1);
   IRValue length = ir.bitAnd(leftHead, ir.constInt64(0xFFFFFFFF), "length");
   IRValue lengthEqual = ir.eq(length, ir.bitAnd(rightHead, ir.constInt64(0xFFFFFFFF)));
   // The length and the first min(length, 4) bytes of word 0.
   IRValue headShift = ir.bitAnd(ir.sub(ir.constInt64(32), ir.shl(length, ir.constInt64(3))), ir.constInt64(63));
   IRValue headMask = ir.select(ir.ult(length, ir.constInt64(4)), ir.lshr(ir.constInt64(-1), headShift), ir.constInt64(-1));
   IRValue headEqual = ir.isZero(ir.bitAnd(ir.bitXor(leftHead, rightHead), headMask));
   const InlineRest rest = inlineRestOf(ir, left.data.value);
   IRValue tailEqual = ir.isZero(ir.bitAnd(ir.bitXor(leftTail, rightTail), rest.mask));
   IRValue sameAddress = ir.eq(leftTail, rightTail);
   IRValue headsEqual = ir.bitAnd(lengthEqual, headEqual);
   IRValue decided = ir.bitOr(ir.bitNot(headsEqual), ir.bitOr(rest.isInline, sameAddress));
   IfBuilder fromWords(values::RawValue{&codegen, decided}, "EqualByWords");
   values::RawValue byWords{&codegen, ir.bitAnd(headsEqual, ir.select(rest.isInline, tailEqual, sameAddress))};
   fromWords.elseBranch();
   values::RawValue order = proxy::StringRuntime::CcmpStringWithCollation::call(left.data, right.data, values::Ptr<values::UInt8>::null(codegen));
   values::RawValue byBytes{&codegen, ir.isZero(order.value)};
   return fromWords.mergeValue(byWords, byBytes, "equal").value;
}

// The words of a string that the code holds as a constant, if it does.
std::optional<data128_t> constantWords(ir::IRCodegen& ir, IRValue string) {
   if (!ir.isConstant(string) || ir.kindOf(string) != ir::Type::Data128) return std::nullopt;
   return ir.record(string).constantData128();
}

// Byte-wise equality of two run-time strings. Against a constant of at most 12 bytes, the inline form, the other
// string is equal when its length and its bytes from byte 4 on agree with the constant's under masks of the
// constant's length: no call, no load, whatever the padding holds. Other strings are compared by the run time.
IRValue stringsEqual(CodeGen& codegen, const SqlValue& left, const SqlValue& right) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::optional<data128_t> constant = constantWords(ir, right.data.value);
   IRValue other = left.data.value;
   if (!constant) {
      constant = constantWords(ir, left.data.value);
      other = right.data.value;
   }
   const uint64_t length = constant ? constant->low & 0xFFFFFFFF : 0;
   if (constant && length > RuntimeString::maxInlineLength) {
      values::RawValue order = proxy::StringRuntime::CcmpStringWithCollation::call(left.data, right.data, values::Ptr<values::UInt8>::null(codegen));
      return ir.isZero(order.value, "equal");
   }
   if (!constant) return variableStringsEqual(codegen, left, right);
   // Word 0: the length and the first min(length, 4) bytes; word 1: the other bytes.
   const uint64_t headBytes = std::min<uint64_t>(length, 4), tailBytes = length - headBytes;
   const uint64_t headMask = ~uint64_t{0} >> (32 - 8 * headBytes);
   const uint64_t tailMask = tailBytes ? ~uint64_t{0} >> (64 - 8 * tailBytes) : 0;
   IRValue headDiffers = ir.bitAnd(ir.bitXor(ir.extractD128(other, 0), ir.constInt64(static_cast<int64_t>(constant->low))),
                                   ir.constInt64(static_cast<int64_t>(headMask)));
   if (!tailMask) return ir.isZero(headDiffers, "equal");
   IRValue tailDiffers = ir.bitAnd(ir.bitXor(ir.extractD128(other, 1), ir.constInt64(static_cast<int64_t>(constant->high))),
                                   ir.constInt64(static_cast<int64_t>(tailMask)));
   return ir.isZero(ir.bitOr(headDiffers, tailDiffers), "equal");
}

std::string nameOf(const Type& type) {
   std::ostringstream out;
   type.format(out, false, false);
   return out.str();
}

}

bool isVariableSize(const Type& type) { return type.getBasicType() == BasicType::Varlen; }

void checkOrderable(const Type& type) {
   switch (type.getBasicType()) {
      case BasicType::Varlen:
         if (comparesAsBytes(type) || isArray(type) || type.getTag() == TypeTag::Struct) return;
         break;
      case BasicType::Fixed128:
         if (type.getTag() == TypeTag::UUID || type.getTag() == TypeTag::Interval) return;
         break;
      default: return;
   }
   // json has no order by design, as in PostgreSQL, rather than one still to come.
   if (type.getTag() == TypeTag::JSON)
      throw RuntimeException(makeSqlstate("42883"), LocalizedString(modulePath, "could not identify an ordering operator for type json"));
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "values of type {0} cannot be compared in order yet", nameOf(type)));
}

IRValue emitValuesEqual(CodeGen& codegen, const SqlValue& left, const SqlValue& right, const Collator* collator) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue a = left.data.value, b = right.data.value;
   switch (left.type.getBasicType()) {
      case BasicType::Void: return ir.constInt1(true);
      // 0 and -0 are one value, and so are all NaNs.
      case BasicType::Double: return ir.bitOr(ir.fcmpOeq(a, b), ir.bitAnd(ir.isNan(a), ir.isNan(b)), "equal");
      case BasicType::Varlen: {
         // Records, and arrays of doubles, intervals or records, whose bytes differ can be equal, as their fields and
         // elements are.
         if (left.type.getTag() == TypeTag::Struct && right.type.getTag() == TypeTag::Struct)
            return ir.isZero(proxy::StructRuntime::CcompareStruct::call(left.data, right.data, codegen.getTypeConstant(left.type)).value, "equal");
         if (arrayrules::comparesByValue(left.type) && arrayrules::comparesByValue(right.type))
            return ir.isZero(proxy::ArrayRuntime::CcompareArrays::call(left.data, right.data, codegen.getTypeConstant(left.type)).value, "equal");
         if (!collator) return stringsEqual(codegen, left, right);
         values::RawValue order = proxy::StringRuntime::CcmpStringWithCollation::call(left.data, right.data, values::Ptr<values::UInt8>::constant(codegen, collator));
         return ir.isZero(order.value, "equal");
      }
      case BasicType::Fixed128:
         // Intervals are equal when their lengths are (1 month = 30 days), whatever their parts.
         if (left.type.getTag() == TypeTag::Interval)
            return ir.isZero(proxy::DateTimeRuntime::CcompareInterval::call(left.data, right.data).value, "equal");
         return ir.bitAnd(ir.eq(ir.extractD128(a, 0), ir.extractD128(b, 0)), ir.eq(ir.extractD128(a, 1), ir.extractD128(b, 1)), "equal");
      default: return ir.eq(a, b, "equal");
   }
}

IRValue emitValuesCompare(CodeGen& codegen, const SqlValue& left, const SqlValue& right, const Collator* collator, const StoredStrings& stored) {
   checkOrderable(left.type);
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue a = left.data.value, b = right.data.value;
   BasicType basic = left.type.getBasicType();
   switch (basic) {
      // The one value of a type without storage, NULL, equals itself.
      case BasicType::Void: return ir.constInt32(0);
      case BasicType::Bool: return threeWay(ir, ir.bitAnd(a, ir.bitNot(b)), ir.bitAnd(ir.bitNot(a), b));
      case BasicType::Double: {
         // Ordered comparisons are false with a NaN; a NaN then counts as above every number.
         IRValue order = threeWay(ir, ir.fcmpOlt(b, a), ir.fcmpOlt(a, b));
         return ir.add(order, threeWay(ir, ir.isNan(a), ir.isNan(b)), "order");
      }
      case BasicType::Varlen:
         if (isArray(left.type))
            return proxy::ArrayRuntime::CcompareArrays::call(resolved(codegen, left, stored.leftTuple), resolved(codegen, right, stored.rightTuple),
                                                             codegen.getTypeConstant(left.type))
               .value;
         // Records field by field, through the run time.
         if (left.type.getTag() == TypeTag::Struct)
            return proxy::StructRuntime::CcompareStruct::call(resolved(codegen, left, stored.leftTuple), resolved(codegen, right, stored.rightTuple),
                                                              codegen.getTypeConstant(left.type))
               .value;
         return compareStrings(codegen, left, right, collator, stored);
      // Of the 16-byte types uuid and interval have an order here, the run time's: an interval's length, as its
      // comparison operators order it.
      case BasicType::Fixed128:
         if (left.type.getTag() == TypeTag::Interval) return proxy::DateTimeRuntime::CcompareInterval::call(left.data, right.data).value;
         return proxy::UUIDRuntime::CcompareUUID::call(left.data, right.data).value;
      default:
         if (isUnsigned(basic)) return threeWay(ir, ir.ugt(a, b), ir.ult(a, b));
         return threeWay(ir, ir.sgt(a, b), ir.slt(a, b));
   }
}

IRValue emitNullSafeEqual(CodeGen& codegen, const SqlValue& left, const SqlValue& right, const Collator* collator) {
   return emitNullSafe(codegen, left, right, emitValuesEqual(codegen, left, right, collator));
}

IRValue emitNullSafe(CodeGen& codegen, const SqlValue& left, const SqlValue& right, IRValue equal) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   if (left.nullIndicator.value == IRValue::None && right.nullIndicator.value == IRValue::None) return equal;
   IRValue leftNull = nullOf(ir, left), rightNull = nullOf(ir, right);
   IRValue anyNull = ir.bitOr(leftNull, rightNull);
   return ir.bitOr(ir.bitAnd(leftNull, rightNull), ir.bitAnd(ir.bitNot(anyNull), equal), "nullSafeEqual");
}

IRValue emitCompare(CodeGen& codegen, const SqlValue& left, const SqlValue& right, bool nullsFirst, const Collator* collator,
                    const StoredStrings& stored) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue order = emitValuesCompare(codegen, left, right, collator, stored);
   if (left.nullIndicator.value == IRValue::None && right.nullIndicator.value == IRValue::None) return order;
   IRValue leftNull = nullOf(ir, left), rightNull = nullOf(ir, right);
   // A NULL left of a value: after it, or before it with NULLs first; two NULLs are equal.
   IRValue nullOrder = nullsFirst ? threeWay(ir, rightNull, leftNull) : threeWay(ir, leftNull, rightNull);
   return ir.select(ir.bitOr(leftNull, rightNull), nullOrder, order, "order");
}

}
