// The run-time choice of a result column's output function by its format code.
#include "cts/codegen/typelogic/ResultValueOutput.hpp"

#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/proxy/OutputFunctionProxy.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

// Emits code for all three formats, since the client's choice is known only at run time. A missing
// output function is noticed while generating, but what emitMissingOutput emits lands in that
// format's branch, so it takes effect only when a value reaches that format.
void ResultValueOutput::emit(values::RawValue outputDescription, const SqlValue& value) const {
   ir::IRCodegen& ir = codeGen->getIRBuilder();
   using Format = TypeLogic::OutputFormat;
   auto output = [&](Format format) {
      if (!proxy::emitOutputCall(*codeGen, value, format, stringAllocator.value, outputCallback.value, outputDescription.value))
         emitMissingOutput(format);
   };
   values::RawValue format;
   {
      // The load must stay inside this branch, as the array pointer may be null. The scope closes
      // the branch before the format is tested.
      IfBuilder haveCodes(values::RawValue{codeGen, ir.isNotZero(ir.ptr2int(formatCodes.value))});
      const ir::IRValue index = ir.constInt64(columnIndex);
      values::RawValue code{codeGen, ir.load(ir::Type(ir::Type::Int16), formatCodes.value, {&index, 1}, "formatCode")};
      format = haveCodes.mergeValue(code, {codeGen, ir.constInt16(static_cast<int16_t>(defaultFormat))});
   }
   IfBuilder binary(values::RawValue{codeGen, ir.eq(format.value, ir.constInt16(2))}, "Binary");
   output(Format::Binary);
   binary.elseBranch();
   {
      // Code 1 fails the outer test and matches here; 0 or 7 fails both and gets text.
      IfBuilder pgBinary(values::RawValue{codeGen, ir.eq(format.value, ir.constInt16(1))}, "PGBinary");
      output(Format::PGBinary);
      pgBinary.elseBranch();
      output(Format::Text);
   }
   binary.finish();
}

}
