// The code of one call of a compiled user-defined function through its argument block.
#include "cts/codegen/layout/CompiledFunctionCall.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/proxy/ScriptStringProxy.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

// Emits a call in which arguments and result travel through one block in the caller's frame.
// Argument values and null flags are stored field by field, the callee gets the block's address as
// its third parameter, and the result is loaded from the same block afterwards. A string result
// takes a detour: the block carries the address of a zeroed ScriptString, whose length and data
// are read after the call. For strict functions no NULL is refused here, so the condition returned
// by emitStrictNullRules has to guard this code.
SqlValue emitCompiledFunctionCall(CodeGen& codegen, const UDFFunctionInterface& interface, const UDFArgumentBlock& block,
   const CompiledFunctionCallee& callee, ir::IRValue resources, ir::IRValue transaction, std::span<const SqlValue> arguments) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const QueryStateLayout& layout = block.getLayout();
   // A layout without fields still gets one byte, so that there is an address to pass, and the
   // alignment is at least 8.
   ir::IRValue memory = codegen.createArrayAlloca(values::UInt8::irType(), layout.getSize() ? layout.getSize() : 1, "udfArgs",
                                                  static_cast<uint8_t>(layout.getAlignment() < 8 ? 8 : layout.getAlignment())).value;
   for (size_t i = 0; i < arguments.size(); ++i) {
      // Fields and arguments are paired by position, so the block must have a field for each
      // argument.
      const UDFArgumentBlock::Field& field = block.getArguments()[i];
      const SqlValue& argument = arguments[i];
      const bool maybeNull = argument.nullIndicator.value != ir::IRValue::None;
      // A parameter that is not nullable refuses a NULL argument.
      if (maybeNull && !field.null && !interface.strict) emitRefuseNull(codegen, argument.nullIndicator.value);
      // An argument without data leaves its value field unwritten; only the null flag then tells
      // the callee about it.
      if (argument.data.value != ir::IRValue::None) layout.emitStore(values::RawValue{&codegen, memory}, field.value, values::RawValue{&codegen, argument.data.value});
      // The flag is written even for an argument that cannot be NULL, since the block's memory is
      // not cleared beforehand.
      if (field.null) layout.emitStore(values::RawValue{&codegen, memory}, *field.null, values::RawValue{&codegen, maybeNull ? argument.nullIndicator.value : ir.constInt1(false)});
   }
   // A string result comes back in a growable string of this frame, empty (all zero) before the call.
   const std::optional<UDFArgumentBlock::Field>& result = block.getResult();
   ir::IRValue executeResult = ir::IRValue::None;
   // This has to come before the call: the callee finds the address of its result string in the
   // result field.
   if (result && result->scriptString) {
      executeResult = codegen.createArrayAlloca(values::UInt8::irType(), sizeof(norda::ScriptString), "executeResult", 8).value;
      codegen.memset(values::RawValue{&codegen, executeResult}, values::UInt8::constant(codegen, 0), values::UInt64::constant(codegen, sizeof(norda::ScriptString)), 8);
      layout.emitStore(values::RawValue{&codegen, memory}, result->value, values::RawValue{&codegen, executeResult});
   }
   const values::RawValue parameters[] = {{&codegen, resources}, {&codegen, transaction}, {&codegen, memory}};
   // The generated function wins if it is set; the entry point is used only without one.
   if (callee.ownFunction != ir::IRFunction::None)
      codegen.callRuntime(callee.ownFunction, parameters);
   else
      codegen.callNativeAddress(callee.entryPoint, ir::Type(ir::Type::Void), parameters);
   if (!result) return SqlValue{{}, {}, Type(TypeTag::Void, true)};
   SqlValue value;
   value.type = result->type;
   if (result->scriptString) {
      // The bytes stay where the function left them, in the query's memory or its own, for the rest of the query.
      const ir::Type stringType = proxy::ScriptString::getType();
      // Reads one member of the result string by its index in the proxy's struct type; the kind
      // passed in must be that of the member.
      const auto member = [&](const proxy::NamedField& named, ir::Type::Kind kind) {
         const ir::IRValue address = ir.gep(stringType, executeResult, std::vector<ir::IRValue>{ir.constInt32(0), ir.constInt32(static_cast<int32_t>(named.index))});
         return values::RawValue{&codegen, ir.load(ir::Type(kind), address, {})};
      };
      const values::RawValue length = member(proxy::ScriptString::length, ir::Type::Int32);
      const values::RawValue data = member(proxy::ScriptString::data, ir::Type::Ptr);
      value.data = {&codegen, proxy::StringRuntime::CbuildGlobal::call(data, length).value};
   } else {
      value.data = {&codegen, layout.emitLoad(values::RawValue{&codegen, memory}, result->value).value};
   }
   // Without a null field the value gets no indicator, which the code here takes to mean that it
   // cannot be NULL.
   if (result->null) value.nullIndicator = {&codegen, layout.emitLoad(values::RawValue{&codegen, memory}, *result->null).value};
   return value;
}

// Sorts the arguments that may be NULL into two conditions, one that raises and one that skips.
// Nothing is emitted for a function that is not strict, whose NULLs emitCompiledFunctionCall deals
// with.
ir::IRValue emitStrictNullRules(CodeGen& codegen, const UDFFunctionInterface& interface, UDFArgumentBlock::Convention convention,
   std::span<const SqlValue> arguments) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue skip = ir::IRValue::None, refused = ir::IRValue::None;
   if (!interface.strict) return skip;
   // None stands for a condition without terms, so the first flag is taken as it is and only later
   // ones are joined with an OR.
   const auto add = [&](ir::IRValue& condition, ir::IRValue null) { condition = condition == ir::IRValue::None ? null : ir.bitOr(condition, null); };
   const Type& result = interface.resultType.type;
   const bool library = convention == UDFArgumentBlock::Convention::Library;
   // A void function or one whose result has several entries has no single value that could be
   // declared NOT NULL.
   const bool oneValue = interface.resultType.entries.empty() && result.getTag() != TypeTag::Void;
   for (size_t i = 0; i < arguments.size() && i < interface.arguments.size(); ++i) {
      const ir::IRValue null = arguments[i].nullIndicator.value;
      if (null == ir::IRValue::None || !interface.arguments[i].entries.empty()) continue;
      // For a library function with parameters (a NOT NULL, b nullable) and a nullable result, a
      // NULL in a raises and a NULL in b skips. If the result is NOT NULL, both raise, as a
      // skipped call would have to answer NULL.
      if (library && (!interface.arguments[i].type.isNullable() || (oneValue && !result.isNullable())))
         add(refused, null);
      else
         add(skip, null);
   }
   // The refusal is emitted before the caller can branch on the skip condition, so a call with a
   // NULL of each sort raises instead of being skipped.
   emitRefuseNull(codegen, refused);
   return skip;
}

}
