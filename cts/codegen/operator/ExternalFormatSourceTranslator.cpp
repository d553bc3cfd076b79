// The creation and destruction of the run-time sources of external-format scans in generated code.
#include "cts/codegen/operator/ExternalFormatSourceTranslator.hpp"

#include "cts/algebra/operator/ExternalFormatSource.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/proxy/ExternalFormatSourceProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/InitialState.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

#include <string>

namespace norda::codegen {

namespace {

// Emits the calls that construct and destroy the run-time source of a scan inside the query state.
// A factory picks the translator by the kind of the source; declareState then reserves space for
// the run-time object, and must run before the other steps, which all find the object through
// getSourcePointer. Each kind differs in the arguments it passes to its create call: a path, the
// execution info, or a stream's identity. Those known at compile time go into the code as
// constants.
values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

}

// The binary flag matters to standard input alone; the file and stream translators are made
// without it. A kind that no case handles falls out of the switch into the assertion.
std::unique_ptr<ExternalFormatSourceTranslator> ExternalFormatSourceTranslator::create(const algebra::ExternalFormatSource& source, bool binary) {
   switch (source.getKind()) {
      case algebra::ExternalFormatSource::Kind::File: return std::make_unique<FileSourceTranslator>(source);
      case algebra::ExternalFormatSource::Kind::Stdin: return std::make_unique<StdinSourceTranslator>(source, binary);
      case algebra::ExternalFormatSource::Kind::Stream: return std::make_unique<StreamSourceTranslator>(source);
   }
   RuntimeException::throwAssertionFailed("an external-format source of an unknown kind was compiled");
}

ExternalFormatSourceTranslator::~ExternalFormatSourceTranslator() = default;

// The alignment in the layout is an exponent, while declareObject is given bytes: an alignment of
// 3 becomes 1 << 3 = 8. The member returned is the only record of where the object lies.
void ExternalFormatSourceTranslator::declareState(CompilationContext& context) {
   ir::SizeAndAlignment layout = stateType.getSizeAndAlignment();
   member = context.getQueryState().declareObject("source", static_cast<uint32_t>(layout.size), uint32_t{1} << layout.alignment);
}

// Emits the address at the current insertion point each time, so set-up, scan and tear-down code
// each compute their own from the query state pointer. Needs declareState to have filled member.
ir::IRValue ExternalFormatSourceTranslator::getSourcePointer(CompilationContext& context) const {
   return context.getQueryState().emitMemberPointer(values::RawValue{&context.getCodeGen(), context.getQueryStatePointer()}, member.value()).value;
}

FileSourceTranslator::FileSourceTranslator(const algebra::ExternalFormatSource& source)
   : ExternalFormatSourceTranslator(proxy::ExternalFormatFileSource::getType()), source(source) {}

void FileSourceTranslator::initializeState(CodeGen& codegen, InitialState&, CompilationContext& context) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // Valid because create makes this translator for the File kind only; the other two kinds rely
   // on the same pairing.
   const auto& file = static_cast<const algebra::FileSource&>(source);
   // The path lives in the unit's constants as long as the code, with its terminating zero.
   const std::string& path = file.getFrom();
   ir::IRValue name = codegen.createStringConstant(path, true).value;
   proxy::ExternalFormatFileSource::Ccreate::call(raw(codegen, getSourcePointer(context)), raw(codegen, name),
                                                  raw(codegen, builder.constInt1(file.openShareWrite)),
                                                  raw(codegen, builder.constInt64(file.offset)));
}

// Hands Cdestroy the same address that Ccreate was given; the space itself belongs to the query
// state.
void FileSourceTranslator::tearDownState(CompilationContext& context) {
   proxy::ExternalFormatFileSource::Cdestroy::call(raw(context.getCodeGen(), getSourcePointer(context)));
}

// The flag is kept until initializeState, where it becomes a constant argument of the run-time
// source.
StdinSourceTranslator::StdinSourceTranslator(const algebra::ExternalFormatSource& source, bool binary)
   : ExternalFormatSourceTranslator(proxy::ExternalFormatStdinSource::getType()), source(source), binary(binary) {}

// Of the three kinds, this one alone uses the initial state: the run-time source is given the
// execution info of the running query, besides the expected number of columns.
void StdinSourceTranslator::initializeState(CodeGen& codegen, InitialState& state, CompilationContext& context) {
   const auto& input = static_cast<const algebra::StdinSource&>(source);
   proxy::ExternalFormatStdinSource::Ccreate::call(raw(codegen, getSourcePointer(context)),
                                                   raw(codegen, codegen.getIRBuilder().constInt64(input.columnCount)),
                                                   raw(codegen, state.getExecutionInfo()), raw(codegen, codegen.getIRBuilder().constInt1(binary)));
}

void StdinSourceTranslator::tearDownState(CompilationContext& context) {
   proxy::ExternalFormatStdinSource::Cdestroy::call(raw(context.getCodeGen(), getSourcePointer(context)));
}

StreamSourceTranslator::StreamSourceTranslator(const algebra::ExternalFormatSource& source)
   : ExternalFormatSourceTranslator(proxy::ExternalFormatStreamSource::getType()), source(source) {}

// The stream is named by its catalog and its number in it. The catalog goes into the code as a
// plain address, so the catalog object must stay in place for as long as the code may run. The
// query resources, in contrast, are fetched through the execution target.
void StreamSourceTranslator::initializeState(CodeGen& codegen, InitialState&, CompilationContext& context) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const auto& stream = static_cast<const algebra::StreamSource&>(source);
   proxy::ExternalFormatStreamSource::Ccreate::call(raw(codegen, getSourcePointer(context)),
                                                    raw(codegen, context.getTarget().getQueryResources(context)),
                                                    raw(codegen, builder.constPtr(stream.streamId.catalog)),
                                                    raw(codegen, builder.constInt32(static_cast<int32_t>(stream.streamId.id))));
}

void StreamSourceTranslator::tearDownState(CompilationContext& context) {
   proxy::ExternalFormatStreamSource::Cdestroy::call(raw(context.getCodeGen(), getSourcePointer(context)));
}

}
