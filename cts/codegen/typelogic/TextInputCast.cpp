// Text read by a type's input functions in generated code: the call on the path where the text is not NULL.
#include "cts/codegen/typelogic/TextInputCast.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

TypeLogic::Value emitTextInputCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue& failure,
   const values::ProxyMethod& raising, const values::ProxyMethod& masking, const values::ProxyMethod& knownSafe) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const bool mask = request.mode == InputErrorMode::Mask;
   // Machine code needs a real allocator argument even where the reader never allocates.
   const ir::IRValue allocator = request.stringAllocator != ir::IRValue::None ? request.stringAllocator : codegen.emitStringAllocator().value;
   auto read = [&](values::RawValue& flag) {
      const values::RawValue arguments[] = {{&codegen, allocator}, codegen.getTypeConstant(request.target), {&codegen, request.source.value}};
      return codegen.callWithInputMode(raising, masking, knownSafe, arguments, request.mode, flag).value;
   };
   if (request.source.null == ir::IRValue::None) {
      values::RawValue flag;
      ir::IRValue result = read(flag);
      if (mask) failure = flag.value;
      return {result, ir::IRValue::None, request.target};
   }
   // Read only where the text is not NULL.
   IfBuilder isNull(values::RawValue{&codegen, request.source.null}, "TextNull");
   isNull.elseBranch();
   values::RawValue flag;
   values::RawValue value{&codegen, read(flag)};
   ir::IRValue result = isNull.mergeValue(SqlValue::makeUndefined(codegen, request.target), value).value;
   if (mask) failure = isNull.mergeValue({&codegen, builder.constInt1(false)}, flag).value;
   return {result, request.source.null, request.target};
}

TypeLogic::Value TextInputCastLogic::emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue& failure) const {
   return emitTextInputCast(codegen, request, failure, raising, masking, knownSafe);
}

}
