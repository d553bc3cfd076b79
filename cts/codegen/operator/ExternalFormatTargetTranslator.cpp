// The creation and destruction of COPY TO's run-time targets in generated code.
#include "cts/codegen/operator/ExternalFormatTargetTranslator.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/proxy/ExternalFormatExportProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/InitialState.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

// Emits calls to run-time functions that construct and destroy a target object in place, in memory
// reserved within the query state. The factory picks a file or client variant, and each variant
// hands its run-time class's type to the base, which reserves the member from that type's size and
// alignment. Creation and destruction both take their address from the member number stored by
// that reservation, so declareState has to run before either is emitted.
values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// A file of the server named by the plan, created for each execution.
class FileTargetTranslator final : public ExternalFormatTargetTranslator {
   public:
   explicit FileTargetTranslator(std::string path) : ExternalFormatTargetTranslator(proxy::ExternalFormatFileTarget::getType()), path(std::move(path)) {}

   void initializeState(CodeGen& codegen, InitialState&, CompilationContext& context, uint64_t, bool) override {
      // The path lives in the unit's constants as long as the code, with its terminating zero.
      ir::IRValue name = codegen.createStringConstant(path, true).value;
      // Only the object's address and the name are passed; the column count and the binary flag
      // matter to the client's output alone.
      proxy::ExternalFormatFileTarget::Ccreate::call(raw(codegen, getTargetPointer(context)), raw(codegen, name));
   }
   void tearDownState(CompilationContext& context) override {
      proxy::ExternalFormatFileTarget::Cdestroy::call(raw(context.getCodeGen(), getTargetPointer(context)));
   }

   private:
   std::string path;
};

// The client's COPY output of the execution.
class StdoutTargetTranslator final : public ExternalFormatTargetTranslator {
   public:
   StdoutTargetTranslator() : ExternalFormatTargetTranslator(proxy::ExternalFormatStdoutTarget::getType()) {}

   void initializeState(CodeGen& codegen, InitialState& state, CompilationContext& context, uint64_t columnCount, bool binary) override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      // The column count and the binary flag are known while compiling, so they are baked into the
      // code as constants, whereas the execution info is a value the generated code reads on each
      // run.
      proxy::ExternalFormatStdoutTarget::Ccreate::call(raw(codegen, getTargetPointer(context)),
         raw(codegen, builder.constInt64(static_cast<int64_t>(columnCount))), raw(codegen, state.getExecutionInfo()),
         raw(codegen, builder.constInt1(binary)));
   }
   void tearDownState(CompilationContext& context) override {
      proxy::ExternalFormatStdoutTarget::Cdestroy::call(raw(context.getCodeGen(), getTargetPointer(context)));
   }
};

}

std::unique_ptr<ExternalFormatTargetTranslator> ExternalFormatTargetTranslator::create(const std::string* path) {
   // The path is copied into the translator, so the caller's string need not outlive this call.
   if (path) return std::make_unique<FileTargetTranslator>(*path);
   return std::make_unique<StdoutTargetTranslator>();
}

ExternalFormatTargetTranslator::~ExternalFormatTargetTranslator() = default;

void ExternalFormatTargetTranslator::declareState(CompilationContext& context) {
   ir::SizeAndAlignment layout = stateType.getSizeAndAlignment();
   // The layout holds the alignment as a power of two's exponent: 3 becomes 1 << 3 = 8 bytes.
   member = context.getQueryState().declareObject("target", static_cast<uint32_t>(layout.size), uint32_t{1} << layout.alignment);
}

ir::IRValue ExternalFormatTargetTranslator::getTargetPointer(CompilationContext& context) const {
   // The pointer is computed anew from the query state of the function being generated, so it must
   // not be kept across functions; without a prior declareState, value() throws.
   return context.getQueryState().emitMemberPointer(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, member.value()).value;
}

}
