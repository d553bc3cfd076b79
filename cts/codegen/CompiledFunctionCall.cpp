// The code of one call of a compiled user-defined function through its argument block.
#include "cts/codegen/CompiledFunctionCall.hpp"

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/NullGuard.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

// Arguments and result share one block in this function's frame. The callee gets only its address,
// so all arguments must be stored before the call and the result loaded after it.
SqlValue emitCompiledFunctionCall(CodeGen& codegen, const UDFFunctionInterface& interface, const UDFArgumentBlock& block,
   const CompiledFunctionCallee& callee, ir::IRValue resources, ir::IRValue transaction, std::span<const SqlValue> arguments) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const QueryStateLayout& layout = block.getLayout();
   // A layout without fields still gets 1 byte, so there is an address to pass, and the alignment
   // is at least 8.
   ir::IRValue memory = codegen.createArrayAlloca(values::UInt8::irType(), layout.getSize() ? layout.getSize() : 1, "udfArgs",
                                                  static_cast<uint8_t>(layout.getAlignment() < 8 ? 8 : layout.getAlignment())).value;
   // Arguments are matched to the block's fields by position, so there must not be more of them
   // than the block has argument fields.
   for (size_t i = 0; i < arguments.size(); ++i) {
      const UDFArgumentBlock::Field& field = block.getArguments()[i];
      const SqlValue& argument = arguments[i];
      const bool maybeNull = argument.nullIndicator.value != ir::IRValue::None;
      // A parameter that is not nullable refuses a NULL argument.
      if (maybeNull && !field.null && !interface.strict) emitRefuseNull(codegen, argument.nullIndicator.value);
      if (argument.data.value != ir::IRValue::None) layout.emitStore(values::RawValue{&codegen, memory}, field.value, values::RawValue{&codegen, argument.data.value});
      // The flag is written even for an argument that cannot be NULL, because the stack memory
      // starts out undefined.
      if (field.null) layout.emitStore(values::RawValue{&codegen, memory}, *field.null, values::RawValue{&codegen, maybeNull ? argument.nullIndicator.value : ir.constInt1(false)});
   }
   const values::RawValue parameters[] = {{&codegen, resources}, {&codegen, transaction}, {&codegen, memory}};
   // A function calling itself is called through its IR function; the entry point is not used
   // then.
   if (callee.ownFunction != ir::IRFunction::None)
      codegen.callRuntime(callee.ownFunction, parameters);
   else
      codegen.callNativeAddress(callee.entryPoint, ir::Type(ir::Type::Void), parameters);
   const std::optional<UDFArgumentBlock::Field>& result = block.getResult();
   if (!result) return SqlValue{{}, {}, Type(TypeTag::Void, true)};
   SqlValue value;
   value.type = result->type;
   // The data is loaded whether or not the result is NULL, so users must look at the null
   // indicator before relying on it.
   value.data = {&codegen, layout.emitLoad(values::RawValue{&codegen, memory}, result->value).value};
   if (result->null) value.nullIndicator = {&codegen, layout.emitLoad(values::RawValue{&codegen, memory}, *result->null).value};
   return value;
}

}
