// The operands of the string functions in generated code and the n-ary function that guards its body against NULLs.
#include "cts/codegen/typelogic/StringOperands.hpp"

#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen::stringoperands {

using ir::IRValue;
using P = proxy::StringRuntime;

values::RawValue raw(CodeGen& codegen, IRValue value) { return {&codegen, value}; }

// The choice is made while code is generated and baked in as a constant, so each call site of a
// run-time function carries its own fixed flag.
values::RawValue lifetime(CodeGen& codegen) { return {&codegen, codegen.getIRBuilder().constInt1(codegen.useTemporaryMemory())}; }

values::RawValue textOf(CodeGen& codegen, IRValue value, bool char1) {
   if (char1) return P::CcastCharString::call(raw(codegen, value));
   return raw(codegen, value);
}

values::RawValue textOf(CodeGen& codegen, const Value& value) { return textOf(codegen, value.value, value.type.getTag() == TypeTag::Char1); }

Value cutToTarget(CodeGen& codegen, const TypeLogic::CastRequest& request, const Value& text, IRValue& failure) {
   // Without a registered cast between the two types the text passes through uncut, only
   // relabelled as the target type, and failure stays as the caller set it.
   const TypeLogic::CastLogic* cut = TypeLogic::findCast(text.type, request.target);
   if (!cut) return {text.value, text.null, request.target};
   // The copy keeps the request's other settings, such as its target and error mode, and swaps
   // only the source for the text already made.
   TypeLogic::CastRequest next = request;
   next.source = text;
   return cut->emitCast(codegen, next, failure);
}

// Only the values are read, not their null flags, so a caller has to deal with NULL operands
// before this runs. The number of parts is fixed at generation time, which lets them sit in a
// stack array that the run time gets with its count.
IRValue concatenate(CodeGen& codegen, std::span<const Value> values) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::Type parts = ir::Type(ir::Type::Data128).arrayOf(static_cast<uint32_t>(values.size()));
   const values::RTPtr array = codegen.createAlloca(parts, "parts", 16);
   for (size_t i = 0; i < values.size(); ++i) {
      const values::RawValue text = textOf(codegen, values[i]);
      builder.store(ir::Type(ir::Type::Data128), array.arrayElementPtr(values::Int32::constant(codegen, static_cast<int32_t>(i))).value, text.value, {});
   }
   values::RawValue count{&codegen, builder.constInt32(static_cast<int32_t>(values.size()))};
   return P::Cconcat::call(codegen.emitStringAllocator(), count, array.getRawValue(), lifetime(codegen)).value;
}

values::RawValue matchedText(CodeGen& codegen, const Value& value) {
   Type type = value.type;
   // Zero stands for a type without blank padding. A character(5) value held as "ab" gives 5 and
   // is matched as "ab" followed by three blanks; a varchar gives 0 and is matched as it is.
   uint32_t declared = type.getTag() == TypeTag::Char1 ? 1 : type.getTag() == TypeTag::Char ? type.getFirstModifier() : 0;
   if (declared == 0) return textOf(codegen, value);
   ir::IRCodegen& builder = codegen.getIRBuilder();
   return P::CrPad::call(codegen.emitStringAllocator(), textOf(codegen, value), raw(codegen, builder.constInt32(static_cast<int32_t>(declared))),
                         values::RuntimeStringValue::constant(codegen, " "), lifetime(codegen));
}

Value NaryString::emitNary(CodeGen& codegen, std::span<const Value> arguments) const {
   IRValue null = IRValue::None;
   for (const Value& argument : arguments) null = values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, argument.null)).value;
   // The result is nullable if some argument carries a null flag, or if the body itself can answer
   // NULL through the marker.
   Type type(result, null != IRValue::None || nullMarker);
   IRValue value = emitWhereNotNull(codegen, null, type, [&] { return body(codegen, arguments); });
   // The marker can only be tested on the finished value, after the guarded body. Joining it with
   // the arguments' flag keeps the result NULL where the body was skipped, whatever the test reads
   // there.
   if (nullMarker) null = values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, values::RuntimeStringValue(&codegen, value).hasMarkerHeader().value)).value;
   return {value, null, type};
}

}
