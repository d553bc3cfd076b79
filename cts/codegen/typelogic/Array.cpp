// The array types' logic as calls of the array run time. Array values are run-time strings of the run time's
// representation; the data of a NULL array is the length-0 string, so every call that reads an array runs
// only where it is not NULL, or is handed the empty array in its place.
#include "cts/codegen/typelogic/Array.hpp"

#include "cts/codegen/typelogic/ArrayElementIteration.hpp"
#include "cts/codegen/proxy/ArrayRuntimeProxy.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/comparison/OrderedComparison.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/proxy/VectorRuntimeProxy.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norda::codegen {

namespace {

namespace fn = functionnumbers;
using ComparisonMode = TypeLogic::ComparisonMode;
using Value = TypeLogic::Value;
using ir::IRValue;
using P = proxy::ArrayRuntime;

values::RawValue raw(CodeGen& codegen, IRValue value) { return {&codegen, value}; }
values::RawValue int32(CodeGen& codegen, uint32_t value) { return raw(codegen, codegen.getIRBuilder().constInt32(static_cast<int32_t>(value))); }

bool hasStringElements(Type arrayType) { return arrayrules::elementOf(arrayType).isDynamicString(); }

// The bytes of one element slot: the end offset (4 bytes) of a variable-size element, else its value's size.
uint32_t slotSizeOf(Type arrayType) { return hasStringElements(arrayType) ? 4 : arrayrules::elementOf(arrayType).getNordaBinarySize(); }

IRValue emptyArray(CodeGen& codegen) {
   RuntimeString empty = ArrayRuntime::getEmptyArrayRepresentation();
   return codegen.getIRBuilder().constData128(data128_t{empty.words[0], empty.words[1]});
}

// The array, or the empty array where it is NULL.
IRValue arrayOrEmpty(CodeGen& codegen, const Value& array) {
   if (array.null == IRValue::None) return array.value;
   return codegen.getIRBuilder().select(array.null, emptyArray(codegen), array.value, "arrayOrEmpty");
}

IRValue anyNullOf(CodeGen& codegen, std::span<const Value> arguments) {
   IRValue null = IRValue::None;
   for (const Value& argument : arguments) null = values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, argument.null)).value;
   return null;
}

// A stack slot of 32-bit integers holding the integer arguments after the array.
IRValue storeIntegers(CodeGen& codegen, std::span<const Value> integers) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::Type slots = ir::Type(ir::Type::Int32).arrayOf(static_cast<uint32_t>(integers.size()));
   const values::RTPtr slot = codegen.createAlloca(slots, "offsets");
   for (size_t i = 0; i < integers.size(); ++i) {
      IRValue value = integers[i].null == IRValue::None ? integers[i].value : builder.select(integers[i].null, builder.constInt32(0), integers[i].value);
      builder.store(ir::Type(ir::Type::Int32), slot.arrayElementPtr(values::Int32::constant(codegen, static_cast<int32_t>(i))).value, value, {});
   }
   return slot.value;
}

// An Int1 stack flag set to the initial value.
IRValue flagSlot(CodeGen& codegen, bool initial, std::string_view name) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   IRValue flag = codegen.createAlloca(ir::Type(ir::Type::Int1), name).value;
   builder.store(ir::Type(ir::Type::Int1), flag, builder.constInt1(initial), {});
   return flag;
}

IRValue loadFlag(CodeGen& codegen, IRValue flag) { return codegen.getIRBuilder().load(ir::Type(ir::Type::Int1), flag, {}, "null"); }

// The Int1 result of a three-way order against 0.
// The value of a cast through a run-time call that takes a failure flag in Mask mode (call(flag) emits it), made only
// where the source is not NULL; failure receives the flag of a masked cast.
Value emitMaskableCall(CodeGen& codegen, const TypeLogic::CastRequest& request, Type result, IRValue& failure,
                       const std::function<IRValue(values::RawValue& flag)>& call, std::string_view name) {
   const bool mask = request.mode == InputErrorMode::Mask;
   if (request.source.null == IRValue::None) {
      values::RawValue flag;
      IRValue value = call(flag);
      if (mask) failure = flag.value;
      return {value, IRValue::None, result};
   }
   IfBuilder isNull(raw(codegen, request.source.null), std::string(name));
   isNull.elseBranch();
   values::RawValue flag;
   values::RawValue value = raw(codegen, call(flag));
   IRValue merged = isNull.mergeValue(SqlValue::makeUndefined(codegen, result), value).value;
   if (mask) failure = isNull.mergeValue(raw(codegen, codegen.getIRBuilder().constInt1(false)), flag).value;
   return {merged, request.source.null, result};
}

// A string of a character type into an array type, by the array's text input; a masked cast fails for text that is no
// array literal, the empty text included.
struct CastFromString final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      Type target = request.target.withNullable(request.source.null != IRValue::None || request.target.isNullable());
      auto read = [&](values::RawValue& flag) {
         const values::RawValue arguments[] = {codegen.emitStringAllocator(), codegen.getTypeConstant(request.target), raw(codegen, request.source.value)};
         InputErrorMode mode = request.mode == InputErrorMode::Mask ? InputErrorMode::Mask : InputErrorMode::Raise;
         return codegen.callWithInputMode(P::CcastTextToArray::object(), P::CinputArrayMask::object(), P::CcastTextToArray::object(), arguments, mode, flag)
            .value;
      };
      return emitMaskableCall(codegen, request, target, failure, read, "ArrayTextNull");
   }
};

// An array into a string type: the brace form, then the cut to the target's declared length.
struct CastToText final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      Type text(TypeTag::Varchar, request.source.type.isNullable() || request.source.null != IRValue::None);
      IRValue value = emitWhereNotNull(codegen, request.source.null, text, [&] {
         return P::CcastToText::call(codegen.emitStringAllocator(), codegen.getTypeConstant(request.source.type), raw(codegen, request.source.value))
            .value;
      });
      return stringoperands::cutToTarget(codegen, request, {value, request.source.null, text}, failure);
   }
};

// An array of numerics into a numeric array type of another scale or precision, element by element through the run
// time; an array of the target type itself stays as it is.
struct CastNumericArray final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      const Type source = arrayrules::elementOf(request.source.type), target = arrayrules::elementOf(request.target);
      Type result = request.target.withNullable(request.source.null != IRValue::None || request.target.isNullable());
      if (source.getFirstModifier() == target.getFirstModifier() && source.getSecondModifier() == target.getSecondModifier())
         return {request.source.value, request.source.null, result};
      auto rescale = [&](values::RawValue& flag) {
         const NumericArrayRescale rescale{request.target.withNullable(false), source.getSecondModifier()};
         IRValue constant = codegen.getIRBuilder().addGlobalData(ir::Type::Int8, &rescale, sizeof(rescale), alignof(NumericArrayRescale), "rescale");
         const values::RawValue arguments[] = {codegen.emitStringAllocator(), raw(codegen, constant), raw(codegen, request.source.value)};
         return codegen.callWithInputMode(P::CrescaleNumericArray::object(), P::CrescaleNumericArrayMask::object(), P::CrescaleNumericArrayKnownSafe::object(),
                                          arguments, request.mode, flag)
            .value;
      };
      return emitMaskableCall(codegen, request, result, failure, rescale, "NumericArrayNull");
   }
};

// Two arrays of one element type, element by element; the order is computed only where neither is NULL. Numerics
// of two scales compare by their values.
struct CompareWithArray final : TypeLogic::ComparisonLogic {
   Value emitComparison(CodeGen& codegen, ComparisonMode mode, const Value& left, const Value& right) const override {
      const uint16_t leftScale = arrayrules::elementOf(left.type).getSecondModifier(), rightScale = arrayrules::elementOf(right.type).getSecondModifier();
      const bool numerics = arrayrules::elementOf(left.type).getTag() == TypeTag::Numeric && arrayrules::elementOf(right.type).getTag() == TypeTag::Numeric;
      return emitOrderedComparison(codegen, mode, left, right, [&] {
         if (numerics && leftScale != rightScale)
            return P::CcompareNumericArrays::call(raw(codegen, left.value), raw(codegen, right.value), int32(codegen, leftScale), int32(codegen, rightScale),
                                                  codegen.getTypeConstant(left.type))
               .value;
         return P::CcompareArrays::call(raw(codegen, left.value), raw(codegen, right.value), codegen.getTypeConstant(left.type)).value;
      });
   }
};

// a[i][j]...: NULL for a NULL argument, a subscript out of range, a wrong subscript count or a NULL element. A
// vector's one subscript counts from 0.
struct ArrayAccess final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      const Value& array = arguments[0];
      const bool vector = arrayrules::isVectorTag(array.type.getTag());
      Type element = vector ? arrayrules::vectorElementOf(array.type) : arrayrules::elementOf(array.type);
      IRValue anyNull = anyNullOf(codegen, arguments);
      IRValue elementNull = flagSlot(codegen, true, "elementNull");
      auto count = static_cast<uint32_t>(arguments.size() - 1);
      IRValue value = emitWhereNotNull(codegen, anyNull, element, [&] {
         IRValue offsets = storeIntegers(codegen, arguments.subspan(1));
         if (!vector && hasStringElements(array.type)) {
            IRValue length = codegen.createAlloca(ir::Type(ir::Type::Int32), "resultLen").value;
            builder.store(ir::Type(ir::Type::Int32), length, builder.constInt32(0), {});
            IRValue at = P::CaccessArray::call(raw(codegen, array.value), int32(codegen, 4), int32(codegen, count), raw(codegen, offsets),
                                               raw(codegen, length))
                            .value;
            builder.store(ir::Type(ir::Type::Int1), elementNull, builder.isZero(builder.ptr2int(at)), {});
            return proxy::StringRuntime::Csubstr::call(raw(codegen, array.value), raw(codegen, at),
                                                       raw(codegen, builder.load(ir::Type(ir::Type::Int32), length, {}, "length")))
               .value;
         }
         IRValue at = vector ? proxy::VectorRuntime::CaccessVector::call(raw(codegen, array.value),
                                  int32(codegen, array.type.getTag() == TypeTag::Int2Vector ? 2 : 4), int32(codegen, count), raw(codegen, offsets))
                                  .value
                             : P::CaccessArray::call(raw(codegen, array.value), int32(codegen, slotSizeOf(array.type)), int32(codegen, count),
                                  raw(codegen, offsets), values::Ptr<values::UInt8>::null(codegen))
                                  .value;
         IRValue missing = builder.isZero(builder.ptr2int(at));
         builder.store(ir::Type(ir::Type::Int1), elementNull, missing, {});
         // A missing element is read from a zeroed slot of its own, never through the null address.
         const ir::Type kind(static_cast<ir::Type::Kind>(SqlValue::getIRKind(element)));
         IRValue zero = codegen.createAlloca(kind, "missingElement").value;
         builder.store(kind, zero, SqlValue::makeUndefined(codegen, element).value, {});
         return builder.load(kind, builder.select(missing, zero, at), {}, "element");
      });
      return {value, loadFlag(codegen, elementNull), element};
   }
};

// a[l:u]...: NULL for a NULL argument.
struct ArraySlice final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      const Value& array = arguments[0];
      IRValue anyNull = anyNullOf(codegen, arguments);
      Type type = array.type.withNullable(anyNull != IRValue::None);
      IRValue value = emitWhereNotNull(codegen, anyNull, type, [&] {
         IRValue bounds = storeIntegers(codegen, arguments.subspan(1));
         return P::CsliceArray::call(codegen.emitStringAllocator(), raw(codegen, array.value), int32(codegen, static_cast<uint32_t>(arguments.size() - 1)),
                                     raw(codegen, bounds), raw(codegen, codegen.getIRBuilder().constInt1(hasStringElements(array.type))))
            .value;
      });
      return {value, anyNull, type};
   }
};

// The dimension functions: NULL for a NULL argument and wherever the run time says so through its flag.
enum class Dimension : uint8_t { NDims, Dims, Length, Lower, Upper };

struct ArrayDimension final : TypeLogic::NaryFunctionLogic {
   explicit constexpr ArrayDimension(Dimension which) : which(which) {}
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      Type type(which == Dimension::Dims ? TypeTag::Varchar : TypeTag::Integer, true);
      IRValue anyNull = anyNullOf(codegen, arguments);
      IRValue null = flagSlot(codegen, true, "null");
      IRValue value = emitWhereNotNull(codegen, anyNull, type, [&] {
         codegen.getIRBuilder().store(ir::Type(ir::Type::Int1), null, codegen.getIRBuilder().constInt1(false), {});
         values::RawValue array = raw(codegen, arguments[0].value), flag = raw(codegen, null);
         switch (which) {
            case Dimension::NDims: return P::Cndims::call(array, flag).value;
            case Dimension::Dims: return P::Cdims::call(codegen.emitStringAllocator(), array, flag).value;
            case Dimension::Length: return P::Clength::call(array, raw(codegen, arguments[1].value), flag).value;
            case Dimension::Lower: return P::ClowerBound::call(array, raw(codegen, arguments[1].value), flag).value;
            case Dimension::Upper: return P::CupperBound::call(array, raw(codegen, arguments[1].value), flag).value;
         }
         return IRValue::None;
      });
      return {value, loadFlag(codegen, null), type};
   }

   Dimension which;
};

// array_append(array, element) and array_prepend(element, array); a NULL array takes the element as the
// empty array does.
struct ArrayAddElement final : TypeLogic::NaryFunctionLogic {
   explicit constexpr ArrayAddElement(bool atEnd) : atEnd(atEnd) {}
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      const Value& array = arguments[atEnd ? 0 : 1];
      const Value& element = arguments[atEnd ? 1 : 0];
      Type elementType = arrayrules::elementOf(array.type);
      const ir::Type kind(static_cast<ir::Type::Kind>(SqlValue::getIRKind(elementType)));
      IRValue slot = codegen.createAlloca(kind, "element").value;
      builder.store(kind, slot, element.value, {});
      bool strings = hasStringElements(array.type);
      values::RawValue allocator = codegen.emitStringAllocator(), target = raw(codegen, arrayOrEmpty(codegen, array));
      values::RawValue isNull = raw(codegen, values::UInt1(&codegen, element.null).valueOrFalse(codegen).value), variable = raw(codegen, builder.constInt1(strings));
      values::RawValue size = int32(codegen, slotSizeOf(array.type)), address = raw(codegen, slot);
      IRValue value = atEnd ? P::CappendElement::call(allocator, target, isNull, variable, size, address).value
                            : P::CprependElement::call(allocator, target, isNull, variable, size, address).value;
      return {value, IRValue::None, array.type.withNullable(false)};
   }

   bool atEnd;
};

// array_cat(a, b): NULL when both are, else the other operand where one is.
struct ArrayConcat final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      const Value& a = arguments[0];
      const Value& b = arguments[1];
      IRValue null = IRValue::None;
      if (a.null != IRValue::None && b.null != IRValue::None) null = builder.bitAnd(a.null, b.null);
      Type type = a.type.withNullable(null != IRValue::None);
      IRValue value = emitWhereNotNull(codegen, null, type, [&] {
         return P::Cconcat::call(codegen.emitStringAllocator(), raw(codegen, arrayOrEmpty(codegen, a)), raw(codegen, arrayOrEmpty(codegen, b)),
                                 int32(codegen, hasStringElements(a.type) ? 0 : slotSizeOf(a.type)))
            .value;
      });
      return {value, null, type};
   }
};

// array_to_string(array, delimiter, null text): NULL when the array or the delimiter is; a NULL null text
// leaves NULL elements out, as the empty one does.
struct ArrayToString final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      IRValue null = values::UInt1(&codegen, arguments[0].null).orOfPresent(values::UInt1(&codegen, arguments[1].null)).value;
      Type type(TypeTag::Varchar, null != IRValue::None);
      IRValue value = emitWhereNotNull(codegen, null, type, [&] {
         const Value& nullText = arguments[2];
         IRValue text = nullText.null == IRValue::None ? nullText.value
                                                       : builder.select(nullText.null, builder.constData128(data128_t{0, 0}), nullText.value);
         return P::CarrayToString::call(codegen.emitStringAllocator(), raw(codegen, arguments[0].value), raw(codegen, arguments[1].value),
                                        raw(codegen, text), codegen.getTypeConstant(arguments[0].type))
            .value;
      });
      return {value, null, type};
   }
};

// value op ANY/ALL (array), the quantified mode a constant (below 6 ALL, else SOME, the operator the mode
// modulo 6; from arrayrules::patternQuantifiedMode on a LIKE or ILIKE with the escape of the fourth argument): SOME
// is TRUE when a comparison is, ALL FALSE when one is, else NULL when one is NULL; a NULL array gives NULL, the empty
// array FALSE for SOME and TRUE for ALL.
struct ArrayQuantified final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      const Value& array = arguments[1];
      IRValue modeValue = arguments[2].value;
      if (!builder.isConstant(modeValue))
         throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/Array", "a quantified comparison's mode is not a constant"));
      const int64_t mode = builder.record(modeValue).constantSigned();
      constexpr ComparisonMode modes[] = {ComparisonMode::Equal,   ComparisonMode::NotEqual, ComparisonMode::Less,
                                          ComparisonMode::LessOrEqual, ComparisonMode::Greater,  ComparisonMode::GreaterOrEqual};
      const int64_t pattern = mode - arrayrules::patternQuantifiedMode;
      const bool all = pattern >= 0 ? pattern < 4 : mode < 6;
      const ComparisonMode comparison = modes[mode % 6];
      // The value's data where it is NULL is the undefined value, which comparisons may read.
      Value value = arguments[0];
      if (value.null != IRValue::None)
         value.value = builder.select(value.null, SqlValue::makeUndefined(codegen, value.type).value, value.value, "testedValue");
      const TypeTag elementTag = arrayrules::elementOf(array.type).getTag();
      const TypeLogic::ComparisonLogic* logic = pattern >= 0 ? nullptr : TypeLogic::get(value.type.getTag()).findComparison(elementTag);
      // A pair whose comparison only the element's type knows (a double against numerics) compares with the
      // operands swapped and the order mirrored.
      const TypeLogic::ComparisonLogic* swapped = pattern >= 0 || logic ? nullptr : TypeLogic::get(elementTag).findComparison(value.type.getTag());
      constexpr ComparisonMode mirrored[] = {ComparisonMode::Equal, ComparisonMode::NotEqual, ComparisonMode::Greater,
                                             ComparisonMode::GreaterOrEqual, ComparisonMode::Less, ComparisonMode::LessOrEqual};
      const TypeLogic::NaryFunctionLogic* matcher = pattern >= 0 ? TypeLogic::findNaryFunction(pattern & 2 ? fn::LikeInsensitive : fn::Like) : nullptr;
      if (!logic && !swapped && !matcher)
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/Array", "the elements of this array cannot be compared yet"));

      IRValue decided = flagSlot(codegen, false, "decided"), sawNull = flagSlot(codegen, false, "sawNull");
      ir::BlockId done = builder.createBlock("quantifiedDone", builder.currentFunction());
      if (array.null != IRValue::None) {
         codegen.branchIfTrue({&codegen, array.null}, done);
      }
      SqlValue arrayValue{{&codegen, array.value}, {}, array.type.withNullable(false)};
      ArrayElementReader reader(codegen, arrayValue);
      {
         ArrayElementLoop loop(reader);
         Value element = loop.cursor().load().toLogic();
         Value result;
         if (matcher) {
            const Value matched[] = {value, element, arguments[3]};
            result = matcher->emitNary(codegen, matched);
            if (pattern & 1) result.value = values::UInt1(&codegen, result.value).notOrTrue(codegen).value;
         } else if (logic) {
            result = logic->emitComparison(codegen, comparison, value, element);
         } else {
            result = swapped->emitComparison(codegen, mirrored[mode % 6], element, value);
         }
         IRValue known = values::UInt1(&codegen, result.null).notOrTrue(codegen).value;
         // SOME is decided by a TRUE comparison, ALL by a FALSE one.
         IRValue decides = builder.bitAnd(known, all ? values::UInt1(&codegen, result.value).notOrTrue(codegen).value : result.value);
         builder.store(ir::Type(ir::Type::Int1), decided, builder.bitOr(loadFlag(codegen, decided), decides), {});
         builder.store(ir::Type(ir::Type::Int1), sawNull, builder.bitOr(loadFlag(codegen, sawNull), values::UInt1(&codegen, result.null).valueOrFalse(codegen).value), {});
         loop.next();
      }
      codegen.brIfOpen(done);
      codegen.setInsertBlock(done);
      IRValue isDecided = loadFlag(codegen, decided);
      IRValue null = builder.bitAnd(values::UInt1(&codegen, isDecided).notOrTrue(codegen).value, loadFlag(codegen, sawNull));
      if (array.null != IRValue::None) null = builder.bitOr(null, array.null);
      // Decided: FALSE for ALL, TRUE for SOME; undecided the opposite.
      IRValue truthValue = all ? values::UInt1(&codegen, isDecided).notOrTrue(codegen).value : isDecided;
      return {truthValue, null, Type(TypeTag::Bool, true)};
   }
};

// cardinality(array): the element count, NULL for a NULL array.
struct Cardinality final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      const Value& array = arguments[0];
      Type type(TypeTag::Integer, array.null != IRValue::None);
      IRValue value = emitWhereNotNull(codegen, array.null, type, [&] {
         IRValue count = P::CelementCount::call(raw(codegen, array.value)).value;
         return codegen.getIRBuilder().trunc(count, ir::Type::Int32, "cardinality");
      });
      return {value, array.null, type};
   }
};

// string_to_array(text, delimiter, null text): NULL for a NULL text; a NULL delimiter or null text travels
// as the null marker.
struct StringToArray final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      const Value& text = arguments[0];
      Type type = arrayrules::arrayOf(Type(TypeTag::Varchar, false)).withNullable(text.null != IRValue::None);
      auto orMarker = [&](const Value& value) {
         if (value.null == IRValue::None) return value.value;
         return builder.select(value.null, builder.constData128(data128_t{RuntimeString::nullMarkerWord, 0}), value.value);
      };
      IRValue value = emitWhereNotNull(codegen, text.null, type, [&] {
         return P::CstringToArray::call(codegen.emitStringAllocator(), raw(codegen, text.value), raw(codegen, orMarker(arguments[1])),
                                        raw(codegen, orMarker(arguments[2])), codegen.getTypeConstant(type))
            .value;
      });
      return {value, text.null, type};
   }
};

// The elements of an array sorted by the flags (bit 0 descending, bit 1 NULLs first), strings by their bytes;
// NULL for a NULL array.
struct SortArray final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override { return Array::emitSortedArray(codegen, arguments, nullptr); }
};

const CastFromString castFromString;
const CastToText castToText;
const CastNumericArray castNumericArray;
const CompareWithArray compareWithArray;
const ArrayAccess arrayAccess;
const ArraySlice arraySlice;
const ArrayDimension arrayNDims{Dimension::NDims}, arrayDims{Dimension::Dims}, arrayLength{Dimension::Length}, arrayLower{Dimension::Lower},
   arrayUpper{Dimension::Upper};
const ArrayAddElement arrayAppend{true}, arrayPrepend{false};
const ArrayConcat arrayConcat;
const ArrayToString arrayToString;
const ArrayQuantified arrayQuantified;
const Cardinality cardinality;
const StringToArray stringToArray;
const SortArray sortArray;

const TypeLogic::CastEntry arrayCasts[] = {{TypeTag::Char, &castFromString}, {TypeTag::Varchar, &castFromString}, {TypeTag::Clob, &castFromString}};
constexpr TypeTag numericArrayTag = arrayrules::arrayOf(Type(TypeTag::Numeric, false)).getTag();
const TypeLogic::CastEntry numericArrayCasts[] = {
   {TypeTag::Char, &castFromString}, {TypeTag::Varchar, &castFromString}, {TypeTag::Clob, &castFromString}, {numericArrayTag, &castNumericArray}};
const TypeLogic::NaryEntry arrayFunctions[] = {
   {fn::ArrayAccess, &arrayAccess}, {fn::ArraySlice, &arraySlice},   {fn::ArrayNDims, &arrayNDims},     {fn::ArrayDims, &arrayDims},
   {fn::ArrayLength, &arrayLength}, {fn::ArrayLower, &arrayLower},   {fn::ArrayUpper, &arrayUpper},     {fn::ArrayAppend, &arrayAppend},
   {fn::ArrayPrepend, &arrayPrepend}, {fn::ArrayConcat, &arrayConcat}, {fn::ArrayToString, &arrayToString}, {fn::ArrayQuantified, &arrayQuantified},
   {fn::Cardinality, &cardinality}, {fn::StringToArray, &stringToArray}, {fn::ArraySort, &sortArray}};

// Each array compares only with arrays of its own tag.
std::vector<TypeLogic::ComparisonEntry> comparisonsOf(TypeTag tag) { return {{tag, &compareWithArray}}; }

const struct ArrayInitialization {
   ArrayInitialization() { Array::initialize(); }
} arrayInitialization;

}

Array::Array(std::span<const CastEntry> casts, std::span<const ComparisonEntry> comparisons, std::span<const NaryEntry> naryFunctions)
   : TypeLogic(casts, {}, comparisons, {}, {}, naryFunctions) {}

const TypeLogic::CastLogic& Array::textCast() { return castToText; }

TypeLogic::Value Array::emitSortedArray(CodeGen& codegen, std::span<const Value> arguments, const Collator* collator) {
   const Value& array = arguments[0];
   Type type = array.type.withNullable(array.null != IRValue::None);
   const ArrayElementOrder order{array.type, collator};
   IRValue value = emitWhereNotNull(codegen, array.null, type, [&] {
      IRValue constant = codegen.getIRBuilder().addGlobalData(ir::Type::Int8, &order, sizeof(order), alignof(ArrayElementOrder), "order");
      return P::CsortArray::call(codegen.emitStringAllocator(), raw(codegen, array.value), raw(codegen, constant), raw(codegen, arguments[1].value)).value;
   });
   return {value, array.null, type};
}

void Array::initialize() {
   // One logic per tag, since the comparison list names the tag itself; the lists live as long as the logic.
   static std::vector<std::vector<ComparisonEntry>> comparisons;
   static std::vector<Array> logics;
   comparisons.reserve(35);
   logics.reserve(35);
   for (unsigned tag = 1; tag < 70; tag += 2) {
      comparisons.push_back(comparisonsOf(static_cast<TypeTag>(tag)));
      logics.push_back(Array(static_cast<TypeTag>(tag) == numericArrayTag ? std::span<const CastEntry>(numericArrayCasts) : std::span<const CastEntry>(arrayCasts),
                             comparisons.back(), arrayFunctions));
      install(static_cast<TypeTag>(tag), logics.back());
   }
}

}
