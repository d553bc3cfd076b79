// The code of binary COPY scans: the launch of the run-time scan and the conversion of one field.
#include "cts/codegen/operator/BinaryScanTranslator.hpp"

#include "cts/algebra/operator/BinaryScan.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/codegen/proxy/BinaryScanProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>
#include <span>

namespace norda::codegen {

namespace {

using P = proxy::BinaryScan;

const bool registered = ExternalFormatScanTranslator::registerFor<BinaryScanTranslator>(algebra::OperatorKind::BinaryScan);

ExternalFieldInput::Form formOf(const algebra::Operator& op) {
   return static_cast<const algebra::BinaryScan&>(op).isNordaBinary() ? ExternalFieldInput::Form::NordaBinary : ExternalFieldInput::Form::PGBinary;
}

}

BinaryScanTranslator::BinaryScanTranslator(const algebra::Operator& op, std::unique_ptr<ExternalFormatSourceTranslator> source,
                                           CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
   : ExternalFormatScanTranslator(op, std::move(source), formOf(op), context, pipeline, requiredIUs) {}

const algebra::BinaryScan& BinaryScanTranslator::binaryScan() const { return static_cast<const algebra::BinaryScan&>(op); }

void BinaryScanTranslator::drivePipeline(PipelineContext& pipelineContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   std::vector<Type> types;
   for (const auto& value : scan().getValues()) types.push_back(value.type);
   const Type none;
   // Each type is one 64-bit word; the words' alignment covers the type's.
   static_assert(sizeof(Type) == sizeof(uint64_t) && alignof(uint64_t) % alignof(Type) == 0);
   values::RawValue columnTypes = codegen
                                     .createGlobalConstant(ir::Type(ir::Type::Int64), types.empty() ? &none : types.data(),
                                                           sizeof(Type) * std::max<size_t>(types.size(), 1), "columnTypes")
                                     .getRawValue();
   std::vector<values::RawValue> arguments{getSource(), {&codegen, builder.constInt32(static_cast<int32_t>(types.size()))}, columnTypes,
                                           emitRequiredColumns(), {&codegen, builder.constInt1(binaryScan().isNordaBinary())}};
   pipeline.launchWorker(
      pipelineContext, P::Cscan::declareIn(codegen), std::move(arguments),
      [&](ConsumerContext& context, std::span<const ir::IRValue> parameters) {
         const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(P::output.index))};
         scanObject = parameters[0];
         ir::IRValue output = builder.load(P::getType(), scanObject, path, P::output.name);
         emitRow(context, output);
         if (!codegen.isBlockTerminated()) codegen.ret({&codegen, builder.constInt1(true)});
      },
      P::Cscan::getCallbackSignature());
}

SqlValue BinaryScanTranslator::convertColumn(ConsumerContext&, ir::IRValue columns, uint32_t column) {
   ir::IRCodegen& builder = getCodeGen().getIRBuilder();
   const Type& type = scan().getValues()[column].iu->getType();
   auto field = [&](const proxy::NamedField& named) {
      const ir::IRValue path[] = {builder.constInt32(static_cast<int32_t>(column)), builder.constInt32(static_cast<int32_t>(named.index))};
      return builder.load(P::Column::getType(), columns, path, named.name);
   };
   auto convert = [&] {
      ir::IRValue data = field(P::Column::data);
      ir::IRValue length = field(P::Column::length);
      const TypeTag tag = type.getTag();
      if (binaryScan().getOptions().sanitize && (tag == TypeTag::Char || tag == TypeTag::Varchar)) {
         CodeGen& codegen = getCodeGen();
         ir::IRValue resultLen = getCodeGen().createAlloca(ir::Type(ir::Type::Int32), "resultLen").value;
         builder.store(ir::Type(ir::Type::Int32), resultLen, length, {});
         const ir::IRValue flagPath[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(P::logInvalidUTF8.index))};
         ir::IRValue flag = builder.gep(P::getType(), scanObject, flagPath, P::logInvalidUTF8.name);
         values::RawValue allocator{&codegen, proxy::emitStringAllocatorAddress(codegen, getQueryResources())};
         data = proxy::StringRuntime::CcorrectUtf8::call(allocator, values::RawValue{&codegen, data}, values::RawValue{&codegen, resultLen},
                                                         values::RawValue{&codegen, flag})
                    .value;
         length = builder.load(ir::Type(ir::Type::Int32), resultLen, {}, "resultLen");
      }
      return emitFieldInput(data, length, type);
   };
   // The file's column decides whether a field may be NULL.
   if (!type.isNullable() && !scan().getValues()[column].type.isNullable()) return convert();
   return selectUnlessNull(field(P::Column::null), type, convert);
}

}
