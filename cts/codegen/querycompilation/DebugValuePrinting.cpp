// The text of a value in a debug string stream, by its type's text output function; trace lines.
#include "cts/codegen/querycompilation/DebugValuePrinting.hpp"

#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/proxy/OutputFunctionProxy.hpp"
#include "cts/codegen/algebra/ConstantValue.hpp"
#include "cts/codegen/querycompilation/ResultProxies.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

void emitDebugPrintValue(CodeGen& codegen, values::RawValue stream, const SqlValue& value) {
   using Stream = proxy::DebugStringStream;
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // A value without data is the NULL constant.
   if (value.data.value == ir::IRValue::None) {
      Stream::CprintNullSs::call(stream);
      return;
   }
   ir::BlockId merge = 0;
   if (value.nullIndicator.value != ir::IRValue::None) {
      ir::IRFunction function = ir.currentFunction();
      ir::BlockId null = values::BasicBlock::inFunction(codegen, "printNull", function).getId();
      ir::BlockId notNull = values::BasicBlock::inFunction(codegen, "printValue", function).getId();
      merge = values::BasicBlock::inFunction(codegen, "printed", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, value.nullIndicator.value}), null, notNull);
      codegen.setInsertBlockNoLink(null);
      Stream::CprintNullSs::call(stream);
      codegen.br(merge);
      codegen.setInsertBlockNoLink(notNull);
   }
   // The type's text output function writes into the stream through the stream's writer; it needs no allocator.
   ir::IRValue writer = ir.constPtr(Stream::CdebugOutput::binding().address, "debugOutput");
   if (!proxy::emitOutputCall(codegen, value, TypeLogic::OutputFormat::Text, ir.constPtr(nullptr), writer, stream.value))
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/querycompilation/DebugValuePrinting",
                                                                    "Values of this type have no text form yet."));
   if (merge) {
      codegen.br(merge);
      codegen.setInsertBlockNoLink(merge);
   }
}

void emitTraceLine(CodeGen& codegen, uint32_t level, const std::string& text, std::span<const SqlValue> values) {
   using Stream = proxy::DebugStringStream;
   if (!CodeGen::isTraceLevelAtLeast(level)) return;
   const SqlValue line = emitConstant(codegen, norda::SqlValue::fromStringCopy(text, Type(TypeTag::Varchar, false)));
   if (values.empty()) {
      Stream::CprintLine::call(line.data);
      return;
   }
   // Nothing between the stream's creation and its release raises.
   values::RawValue stream = Stream::Ccreate::call(codegen);
   emitDebugPrintValue(codegen, stream, line);
   for (const SqlValue& value : values) {
      Stream::CprintSpaceSs::call(stream);
      emitDebugPrintValue(codegen, stream, value);
   }
   Stream::CprintNlSs::call(stream);
   Stream::Cprint::call(stream);
   Stream::Cdestroy::call(stream);
}

}
