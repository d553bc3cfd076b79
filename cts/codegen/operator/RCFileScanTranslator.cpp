// The code of RCFile scans: the launch of the run-time scan and the conversion of one field.
#include "cts/codegen/operator/RCFileScanTranslator.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/RCFileScan.hpp"
#include "cts/codegen/proxy/RCFileScanProxy.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "ir/IRCodegen.hpp"

#include <span>

namespace norda::codegen {

namespace {

using P = proxy::RCFileScan;

const bool registered = ExternalFormatScanTranslator::registerFor<RCFileScanTranslator>(algebra::OperatorKind::RCFileScan);

// The form is fixed for the whole scan at compile time, so the generated code holds the conversion
// of one SerDe and does not test for it in each field.
ExternalFieldInput::Form formOf(const algebra::Operator& op) {
   return static_cast<const algebra::RCFileScan&>(op).isTextSerDe() ? ExternalFieldInput::Form::Text : ExternalFieldInput::Form::HiveBinary;
}

}

RCFileScanTranslator::RCFileScanTranslator(const algebra::Operator& op, std::unique_ptr<ExternalFormatSourceTranslator> source,
                                           CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
   : ExternalFormatScanTranslator(op, std::move(source), formOf(op), context, pipeline, requiredIUs) {}

void RCFileScanTranslator::drivePipeline(PipelineContext& pipelineContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // The flags cover all columns of the scan, not just the required ones, so the count passed is
   // the full number of columns.
   std::vector<values::RawValue> arguments{getSource(), {&codegen, builder.constInt32(static_cast<int32_t>(requiredColumns.size()))},
                                           emitRequiredColumns()};
   // The run-time scan drives the loop and calls the generated function back for a row; the lambda
   // emits that function's body.
   pipeline.launchWorker(
      pipelineContext, P::Cscan::declareIn(codegen), std::move(arguments),
      [&](ConsumerContext& context, std::span<const ir::IRValue> parameters) {
         // The callback's first parameter is the scan object. Its output field points to the array
         // of decoded fields, which emitRow hands on to convertColumn.
         const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(P::output.index))};
         emitRow(context, builder.load(P::getType(), parameters[0], path, P::output.name));
      },
      P::Cscan::getCallbackSignature());
}

SqlValue RCFileScanTranslator::convertColumn(ConsumerContext&, ir::IRValue columns, uint32_t column) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const Type& type = scan().getValues()[column].iu->getType();
   auto field = [&](const proxy::NamedField& named) {
      // The array is indexed by the column's position in the scan, with no renumbering for columns
      // that are not required.
      const ir::IRValue path[] = {builder.constInt32(static_cast<int32_t>(column)), builder.constInt32(static_cast<int32_t>(named.index))};
      return builder.load(P::Column::getType(), columns, path, named.name);
   };
   ir::IRValue data = field(P::Column::data);
   ir::IRValue length = field(P::Column::length);
   return form == ExternalFieldInput::Form::Text ? convertTextField(data, length, type) : convertBinaryField(data, length, type);
}

SqlValue RCFileScanTranslator::convertBinaryField(ir::IRValue data, ir::IRValue length, const Type& type) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // The conversion is a lambda so that it can be emitted inside the branch for fields that are
   // not NULL; emitted up front, it would also run on an empty field.
   auto convert = [&] { return emitFieldInput(data, length, type); };
   // The file's lengths are never negative, so the NULL that the binary SerDe writes is an empty
   // field; -1 would mean NULL as well.
   ir::IRValue isNull = builder.slt(length, builder.constInt32(1), "isNullField");
   if (type.isNullable()) return selectUnlessNull(isNull, type, convert);
   // The refusal has to be emitted before the conversion, so that an empty field raises its error
   // and does not reach the type's input.
   refuseNull(isNull);
   return convert();
}

SqlValue RCFileScanTranslator::convertTextField(ir::IRValue data, ir::IRValue length, const Type& type) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   auto convert = [&] { return emitFieldInput(data, length, type); };
   // Without nullability there is no marker to look for, so the comparison below is not generated
   // at all.
   if (!type.isNullable()) return convert();
   // The marker "\N": two bytes, read only when the field has two.
   ir::IRFunction function = builder.currentFunction();
   // The block is noted before the branch because it is the predecessor that brings in "no marker"
   // for fields of another length.
   ir::BlockId before = codegen.getCurrentBlock();
   ir::BlockId compare = values::BasicBlock::inFunction(codegen, "compareNullMarker", function).getId();
   ir::BlockId compared = values::BasicBlock::inFunction(codegen, "nullMarkerCompared", function).getId();
   ir::IRValue noMarker = builder.constInt1(false);
   // The length must be exactly 2: "\N" goes on to the comparison, while "\Nx" with three bytes
   // and an empty field are ordinary text. The test also keeps the two loads within the field.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.eq(length, builder.constInt32(2))}), compare, compared);
   codegen.setInsertBlock(compare);
   auto byteAt = [&](int64_t i) {
      const ir::IRValue at[] = {builder.constInt64(i)};
      return builder.load(ir::Type(ir::Type::Int8), data, at);
   };
   // Both bytes are loaded and their tests joined without a branch, which is possible because the
   // length is known to be 2 here.
   ir::IRValue marker = builder.bitAnd(builder.eq(byteAt(0), builder.constInt8('\\')), builder.eq(byteAt(1), builder.constInt8('N')));
   ir::BlockId compareEnd = codegen.getCurrentBlock();
   codegen.br(compared);
   codegen.setInsertBlock(compared);
   ir::IRValue isNull = codegen.createPhi(ir::Type(ir::Type::Int1), 2, "isNullMarker").value;
   // The flag is false on the direct path and the result of the comparison on the other, so a
   // field of length 5 is converted without its bytes having been looked at.
   codegen.setPhiIncoming({&codegen, isNull}, 0, {&codegen, noMarker}, before);
   codegen.setPhiIncoming({&codegen, isNull}, 1, {&codegen, marker}, compareEnd);
   return selectUnlessNull(isNull, type, convert);
}

}
