// The code of Arrow scans: the worker's output record, the launch of the run-time scan and the
// conversion of one raw value, with its NULL test.
#include "cts/codegen/operator/ApacheArrowScanTranslator.hpp"

#include "cts/algebra/operator/ApacheArrowScan.hpp"
#include "cts/algebra/operator/ExternalFormatSource.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/codegen/proxy/ApacheArrowScanProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

#include <span>

namespace norda::codegen {

namespace {

const bool registered = [] {
   TranslationMapping::registerTranslator(algebra::OperatorKind::ApacheArrowScan,
                                          [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
                                             return std::make_unique<ApacheArrowScanTranslator>(op, context, pipeline, requiredIUs);
                                          });
   return true;
}();

const algebra::FileSource& fileSourceOf(const algebra::Operator& op) {
   const algebra::ExternalFormatSource* source = static_cast<const algebra::ExternalFormatScan&>(op).getSource();
   if (!source) RuntimeException::throwAssertionFailed("an Arrow scan without a source was compiled");
   if (source->getKind() != algebra::ExternalFormatSource::Kind::File)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/operator/ApacheArrowScanTranslator",
                                                                    "Apache Arrow data can only be read from a server file."));
   return static_cast<const algebra::FileSource&>(*source);
}

}

ApacheArrowScanTranslator::ApacheArrowScanTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                     const algebra::IUSet& requiredIUs)
   // The source is tested before anything is registered for the scan.
   : ExternalFormatScanTranslator((fileSourceOf(op), op), nullptr, ExternalFieldInput::Form::Text, context, pipeline, requiredIUs,
                                  Pipeline::parallelMode) {
   const auto& values = scan().getValues();
   columnTypes.assign(values.size(), norda::ApacheArrowScan::anyType);
   for (size_t i = 0; i < values.size(); ++i)
      if (requiredColumns[i]) columnTypes[i] = arrowTypeFor(values[i].iu->getType());
}

uint8_t ApacheArrowScanTranslator::arrowTypeFor(const Type& type) {
   switch (type.getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt: return norda::ApacheArrowScan::intType;
      case TypeTag::Double: return norda::ApacheArrowScan::floatingPointType;
      default: return norda::ApacheArrowScan::utf8Type;
   }
}

void ApacheArrowScanTranslator::declareThreadState(PipelineContext& pipelineContext) {
   output = pipelineContext.getThreadStateLayout().declareObject("output", sizeof(norda::ApacheArrowScan::Output),
                                                                 alignof(norda::ApacheArrowScan::Output));
}

void ApacheArrowScanTranslator::initializeThreadState(PipelineContext& pipelineContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   proxy::ApacheArrowScanOutput::Cinitialize::call(raw(pipelineContext.getStateFieldPtr(output)), raw(getQueryResources()),
                                                   raw(builder.constInt32(static_cast<int32_t>(columnTypes.size()))), raw(emitColumnTypes()));
}

void ApacheArrowScanTranslator::tearDownThreadState(PipelineContext& pipelineContext) {
   proxy::ApacheArrowScanOutput::Cdestroy::call(values::RawValue{&getCodeGen(), pipelineContext.getStateFieldPtr(output)});
}

void ApacheArrowScanTranslator::drivePipeline(PipelineContext& pipelineContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   // The path lives in the unit's constants as long as the code, with its terminating zero.
   const std::string& path = fileSourceOf(op).getFrom();
   ir::IRValue pathData = codegen.createStringConstant(path, true).value;
   std::vector<values::RawValue> arguments{raw(pathData), raw(builder.constInt64(pipelineContext.getThreadStateLayout().getOffset(output)))};
   using P = proxy::ApacheArrowScanOutput;
   pipeline.launchWorker(
      pipelineContext, proxy::ApacheArrowScan::CexecuteScan::declareIn(codegen), std::move(arguments),
      [&](ConsumerContext& context, std::span<const ir::IRValue> parameters) {
         const ir::IRValue at[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(P::columns.index))};
         ir::IRValue columns = builder.load(P::getType(), parameters[0], at, P::columns.name);
         emitRow(context, columns);
      },
      proxy::ApacheArrowScan::CexecuteScan::getCallbackSignature());
}

ir::IRValue ApacheArrowScanTranslator::emitColumnTypes() const {
   // A scan of no columns still passes a valid address.
   const uint8_t none = 0;
   return getCodeGen()
      .createGlobalConstant(ir::Type(ir::Type::Int8), columnTypes.empty() ? &none : columnTypes.data(), columnTypes.empty() ? 1 : columnTypes.size(), "columnTypes")
      .value;
}

SqlValue ApacheArrowScanTranslator::convertColumn(ConsumerContext&, ir::IRValue columns, uint32_t column) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const Type& type = scan().getValues()[column].iu->getType();
   using C = proxy::ApacheArrowScanColumn;
   auto field = [&](const proxy::NamedField& named) {
      const ir::IRValue at[] = {builder.constInt32(static_cast<int32_t>(column)), builder.constInt32(static_cast<int32_t>(named.index))};
      return builder.load(C::getType(), columns, at, named.name);
   };
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   auto convert = [&] {
      ir::IRValue data = field(C::value);
      // 64-bit integers and doubles are the storage form of bigint and double precision; smaller
      // integer types take the integers in their range.
      switch (type.getTag()) {
         case TypeTag::BigInt: return SqlValue{raw(builder.load(ir::Type(ir::Type::Int64), data, {}, "bigint")), {}, type};
         case TypeTag::Double: return SqlValue{raw(builder.load(ir::Type(ir::Type::Float64), data, {}, "double")), {}, type};
         case TypeTag::SmallInt:
         case TypeTag::Integer: {
            const bool small = type.getTag() == TypeTag::SmallInt;
            ir::IRValue value = builder.load(ir::Type(ir::Type::Int64), data, {}, "integer");
            ir::IRValue outside = builder.bitOr(builder.slt(value, builder.constInt64(small ? -32768 : -2147483648LL)),
                                                builder.sgt(value, builder.constInt64(small ? 32767 : 2147483647LL)));
            ir::IRFunction function = builder.currentFunction();
            ir::BlockId refuse = values::BasicBlock::inFunction(codegen, "outOfRange", function).getId();
            ir::BlockId inRange = values::BasicBlock::inFunction(codegen, "inRange", function).getId();
            codegen.condBr(values::UInt1(values::RawValue{&codegen, outside}), refuse, inRange);
            codegen.setInsertBlock(refuse);
            proxy::RuntimeException::CthrowIntegerOutOfRange::call(raw(builder.constInt32(small ? 2 : 4)));
            codegen.unreachable();
            codegen.setInsertBlock(inRange);
            return SqlValue{raw(builder.trunc(value, small ? ir::Type::Int16 : ir::Type::Int32)), {}, type};
         }
         default: return emitFieldInput(data, field(C::length), type);
      }
   };
   ir::IRValue isNull = field(C::isNull);
   if (!type.isNullable()) {
      refuseNull(isNull);
      return convert();
   }
   return selectUnlessNull(isNull, type, convert);
}

}
