// ARRAY_AGG accumulators: choosing the run-time function by the kind of the values and passing them as the
// run time takes them (fixed-size values by address, strings and arrays as run-time strings).
#include "cts/codegen/aggregation/ArrayAccumulation.hpp"

#include "cts/codegen/proxy/ArrayRuntimeProxy.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/types/RuntimeString.hpp"

namespace norda::codegen::aggregate {

namespace {

using ir::IRValue;
using P = proxy::ArrayRuntime;

// Generates calls into the array run time for each step of an ARRAY_AGG state. The state is a
// run-time string held in a SqlValue whose type is the array type, and later steps read that type
// back to choose their function, so it must stay with the state. Two questions pick the function:
// whether the elements are strings, and whether the added value is itself an array. Between the
// steps a state is not nullable; only finishing gives a nullable result.
bool isArray(const Type& type) { return (type.getTagCode() & 1) != 0; }

// An array's tag code is its element's plus one and is odd, so an array tag of 7 stands over an
// element tag of 6. The element type is nullable because NULL is kept as an element, and it takes
// over both modifiers of the array type.
Type elementOf(const Type& arrayType) { return Type(static_cast<TypeTag>(arrayType.getTagCode() - 1), true, arrayType.getFirstModifier(), arrayType.getSecondModifier()); }

// Elements that are strings travel as run-time strings; the run time keeps 4-byte offsets for them.
bool hasStringElements(const Type& arrayType) { return elementOf(arrayType).isDynamicString(); }

// The size is fixed while code is generated and depends on the array type alone, so each step over
// the same state passes the same slot size. When array values are added, it is still the size of
// one element, not of the added array.
values::RawValue slotSizeOf(CodeGen& codegen, const Type& arrayType) {
   uint32_t size = hasStringElements(arrayType) ? 4 : elementOf(arrayType).getNordaBinarySize();
   return {&codegen, codegen.getIRBuilder().constInt32(static_cast<int32_t>(size))};
}

// The value as a run-time string, the NULL marker for NULL.
values::RawValue stringOrMarker(CodeGen& codegen, const SqlValue& value) {
   // Without an indicator the value cannot be NULL, so no marker and no select are emitted.
   if (value.nullIndicator.value == IRValue::None) return value.data;
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The functions called with this value get no separate NULL flag, so NULL has to travel inside
   // the string: the marker word first, then a zero word.
   IRValue marker = ir.constData128(data128_t{RuntimeString::nullMarkerWord, 0});
   return {&codegen, ir.select(value.nullIndicator.value, marker, value.data.value, "element")};
}

// The address of a copy of the value, null for NULL.
values::RawValue addressOf(CodeGen& codegen, const SqlValue& value) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const ir::Type kind(static_cast<ir::Type::Kind>(SqlValue::getIRKind(value.type)));
   IRValue slot = codegen.createAlloca(kind, "element").value;
   // The store runs for NULL too, where the stored bits do not matter: the select below then hands
   // out the null pointer instead of the slot.
   ir.store(kind, slot, value.data.value, {});
   if (value.nullIndicator.value == IRValue::None) return {&codegen, slot};
   return {&codegen, ir.select(value.nullIndicator.value, ir.constPtr(nullptr), slot, "elementAddress")};
}

// Leaving out the indicator and making the type non-nullable go together: code that receives the
// state emits no NULL check for it.
SqlValue stateOf(values::RawValue data, const Type& arrayType) { return SqlValue{data, {}, arrayType.withNullable(false)}; }

// Calls a finishing function with the address of its NULL flag and reads the flag back.
template <class Call>
SqlValue withNullFlag(CodeGen& codegen, const Type& arrayType, Call&& call) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const ir::Type flagType(ir::Type::Int1);
   IRValue flag = codegen.createAlloca(flagType, "isNull").value;
   // The flag is set before the call, so the load below reads a defined value even where the
   // callee leaves it untouched.
   ir.store(flagType, flag, ir.constInt1(false), {});
   // The call must be emitted before the flag is loaded, since the load reads what the callee
   // wrote.
   values::RawValue data = call(values::RawValue{&codegen, flag});
   return SqlValue{data, {&codegen, ir.load(flagType, flag, {}, "isNull")}, arrayType.withNullable(true)};
}

}

// The run time's representation is read while code is generated, and its two words are embedded as
// a 128-bit constant, so a group without rows costs no call and needs no allocator.
SqlValue emptyAccumulator(CodeGen& codegen, const Type& arrayType) {
   RuntimeString empty = ArrayRuntime::getEmptyArrayRepresentation();
   return stateOf({&codegen, codegen.getIRBuilder().constData128(data128_t{empty.words[0], empty.words[1]})}, arrayType);
}

SqlValue startAccumulator(CodeGen& codegen, IRValue allocator, const Type& arrayType, const SqlValue& value) {
   values::RawValue to{&codegen, allocator};
   bool strings = hasStringElements(arrayType);
   // Array values are tested first because they travel as run-time strings whatever their elements
   // are. An array of integers therefore goes through stringOrMarker too, and only the slot size
   // tells the run time how wide its elements are.
   if (isArray(value.type))
      return stateOf(strings ? P::CarrayAggBaseStringArray::call(to, stringOrMarker(codegen, value))
                             : P::CarrayAggBaseArray::call(to, stringOrMarker(codegen, value), slotSizeOf(codegen, arrayType)),
                     arrayType);
   if (strings) return stateOf(P::CarrayAggBaseString::call(to, stringOrMarker(codegen, value)), arrayType);
   return stateOf(P::CarrayAggBase::call(to, addressOf(codegen, value), slotSizeOf(codegen, arrayType)), arrayType);
}

// The choice mirrors startAccumulator, but the array type comes from the state. The result is a
// new state value, which the caller has to keep in place of the one passed in.
SqlValue addToAccumulator(CodeGen& codegen, IRValue allocator, const SqlValue& state, const SqlValue& value) {
   values::RawValue to{&codegen, allocator};
   const Type& arrayType = state.type;
   bool strings = hasStringElements(arrayType);
   if (isArray(value.type))
      return stateOf(strings ? P::CarrayAggMergeValueStringArray::call(to, state.data, stringOrMarker(codegen, value))
                             : P::CarrayAggMergeValueArray::call(to, state.data, stringOrMarker(codegen, value), slotSizeOf(codegen, arrayType)),
                     arrayType);
   if (strings) return stateOf(P::CarrayAggMergeValueString::call(to, state.data, stringOrMarker(codegen, value)), arrayType);
   return stateOf(P::CarrayAggMergeValue::call(to, state.data, addressOf(codegen, value), slotSizeOf(codegen, arrayType)), arrayType);
}

// The first state's type decides the function and the slot size for both, so the two states must
// have the same array type. Swapping the arguments would change the order of the elements.
SqlValue mergeAccumulators(CodeGen& codegen, IRValue allocator, const SqlValue& first, const SqlValue& second) {
   values::RawValue to{&codegen, allocator};
   if (hasStringElements(first.type)) return stateOf(P::CarrayAggMergeString::call(to, first.data, second.data), first.type);
   return stateOf(P::CarrayAggMerge::call(to, first.data, second.data, slotSizeOf(codegen, first.type)), first.type);
}

SqlValue finishAccumulator(CodeGen& codegen, const SqlValue& state) {
   // The result is a value and no longer a state, so it goes through withNullFlag and stays
   // nullable instead of passing through stateOf.
   return withNullFlag(codegen, state.type, [&](values::RawValue flag) {
      if (hasStringElements(state.type)) return P::CarrayAggFinishString::call(state.data, flag);
      return P::CarrayAggFinish::call(state.data, slotSizeOf(codegen, state.type), flag);
   });
}

SqlValue reuseAccumulator(CodeGen& codegen, IRValue allocator, const SqlValue& state) {
   SqlValue reused = withNullFlag(codegen, state.type, [&](values::RawValue flag) {
      return P::CarrayAggReusePrevWindowFrame::call(values::RawValue{&codegen, allocator}, state.data, flag);
   });
   // The empty array comes back as NULL; the record keeps the accumulator of no rows instead.
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue empty = emptyAccumulator(codegen, state.type).data.value;
   // A select is enough here because both operands already exist: the call has run and the empty
   // array is a constant. The flag is used up by it, so the result is a non-nullable state again.
   return stateOf({&codegen, ir.select(reused.nullIndicator.value, empty, reused.data.value, "accumulator")}, state.type);
}

}
