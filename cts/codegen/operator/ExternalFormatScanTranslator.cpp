// The per-row code of the external-format scans: lazy conversion of the required columns, residual
// tests and the hand-over of the row.
#include "cts/codegen/operator/ExternalFormatScanTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/ExternalFormatScan.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/ExternalFormatSourceProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/TruthTest.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

#include <sstream>

namespace norda::codegen {

namespace {

// Emits the body of the per-row function for scans of external formats. The constructor makes the
// scan the driver of its pipeline and works out which columns are needed; emitRow then converts
// them through the subclass's convertColumn, tests the residuals and passes the row to the
// consumer. The protected helpers are the pieces for convertColumn: reading a field's bytes,
// turning the returned word into a typed value, and handling NULL. The source translator, where
// there is one, supplies the run-time source in the query state.
constexpr const char* modulePath = "norda/cts/codegen/operator/ExternalFormatScanTranslator";

std::string typeName(const Type& type) {
   std::ostringstream out;
   type.format(out, true, false);
   return out.str();
}

}

ExternalFormatScanTranslator::ExternalFormatScanTranslator(const algebra::Operator& op, std::unique_ptr<ExternalFormatSourceTranslator> source,
                                                           ExternalFieldInput::Form form, CompilationContext& context, Pipeline& pipeline,
                                                           const algebra::IUSet& requiredIUs, uint8_t parallelism)
   : OperatorTranslator(op, context, pipeline, requiredIUs), sourceTranslator(std::move(source)), form(form) {
   pipeline.setDriver(*this, parallelism);
   // Residuals may read columns the consumer does not want, so their IUs are added before
   // requiredColumns is computed. The qualification with this matters: the parameter of the same
   // name hides the member and is const.
   for (const auto& residual : scan().getResiduals()) residual->collectInputs(this->requiredIUs);
   const auto& values = scan().getValues();
   requiredColumns.assign(values.size(), 0);
   for (size_t i = 0; i < values.size(); ++i) {
      // A column without an IU, or with one nobody reads, keeps 0 and is never converted.
      if (!values[i].iu || !this->requiredIUs.contains(values[i].iu.get())) continue;
      requiredColumns[i] = 1;
      // Checked for required columns only: a column of an unreadable type does not stop a query
      // that leaves it alone.
      if (!ExternalFieldInput::canRead(form, values[i].iu->getType()))
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Columns of type {0} cannot be read from this external format yet.",
                                                                      typeName(values[i].iu->getType())));
   }
   if (sourceTranslator) sourceTranslator->declareState(context);
}

ExternalFormatScanTranslator::~ExternalFormatScanTranslator() = default;

// Static, because registerFor calls it to make a constructor argument, before the scan translator
// exists.
std::unique_ptr<ExternalFormatSourceTranslator> ExternalFormatScanTranslator::createSourceTranslator(const algebra::Operator& op) {
   const algebra::ExternalFormatSource* source = static_cast<const algebra::ExternalFormatScan&>(op).getSource();
   if (!source) RuntimeException::throwAssertionFailed("an external-format scan without a source was compiled");
   // Only the delimited-text scan reads text.
   return ExternalFormatSourceTranslator::create(*source, op.getKind() != algebra::OperatorKind::CSVScan);
}

const algebra::ExternalFormatScan& ExternalFormatScanTranslator::scan() const { return static_cast<const algebra::ExternalFormatScan&>(op); }

void ExternalFormatScanTranslator::initializeQueryState(InitialState& state) {
   if (sourceTranslator) sourceTranslator->initializeState(getCodeGen(), state, context);
}

void ExternalFormatScanTranslator::tearDownQueryState() {
   if (sourceTranslator) sourceTranslator->tearDownState(context);
}

void ExternalFormatScanTranslator::consume(ConsumerContext&) { RuntimeException::throwAssertionFailed("an external-format scan was handed a tuple"); }

// To be called only by scans that have a source translator; the query-state hooks above accept a
// null one, this does not.
values::RawValue ExternalFormatScanTranslator::getSource() const { return {&getCodeGen(), sourceTranslator->getSourcePointer(context)}; }

values::RawValue ExternalFormatScanTranslator::emitRequiredColumns() const {
   // A scan of no columns still passes a valid address.
   const uint8_t none = 0;
   const uint8_t* bytes = requiredColumns.empty() ? &none : requiredColumns.data();
   // With three columns of which the first and third are needed, the constant holds the bytes 1,
   // 0, 1.
   return getCodeGen().createGlobalConstant(ir::Type(ir::Type::Int8), bytes, requiredColumns.empty() ? 1 : requiredColumns.size(), "requiredColumns").getRawValue();
}

// The loops run while code is generated. With required columns a, b, c and the residuals a > 5 and
// b = a, the code converts a, tests it, converts b, tests it, and converts c only for rows that
// passed both. Conversions are emitted on the path each surviving row takes, so a later residual
// can reuse an earlier value.
void ExternalFormatScanTranslator::emitRow(ConsumerContext& context, ir::IRValue columns) {
   CodeGen& codegen = getCodeGen();
   const auto& values = scan().getValues();
   std::vector<bool> converted(values.size(), false);
   // Null stands for all columns still open. The test of requiredColumns must come first: it is
   // what guarantees that the IU dereferenced after it exists.
   auto convert = [&](const algebra::IUSet* only) {
      for (uint32_t i = 0; i < values.size(); ++i) {
         if (!requiredColumns[i] || converted[i] || (only && !only->contains(values[i].iu.get()))) continue;
         SqlValue value = convertColumn(context, columns, i);
         // The IU's declared type replaces whatever type convertColumn reported, so that consumers
         // see the type they were compiled for.
         value.type = values[i].iu->getType();
         context.setIUValue(*values[i].iu, value);
         converted[i] = true;
      }
   };
   // Created on first need: without residuals, or when all are constantly true, no extra block
   // arises.
   ir::BlockId done{};
   for (const auto& residual : scan().getResiduals()) {
      algebra::IUSet reads;
      residual->collectInputs(reads);
      convert(&reads);
      SqlValue condition = evaluateExpression(this->context, context, *residual);
      std::optional<bool> constant = constantTruth(condition);
      if (constant && *constant) continue;
      if (done == ir::BlockId{}) done = values::BasicBlock(codegen, "done").getId();
      // A condition known not to be true rejects every row. The block is closed here, so the
      // remaining residuals and the hand-over below are not generated.
      if (constant) {
         codegen.br(done);
         break;
      }
      ir::BlockId next = values::BasicBlock(codegen, "cont").getId();
      // emitIsTrue folds NULL into false, so a row whose condition is NULL takes the exit too.
      codegen.condBr(values::UInt1(values::RawValue{&codegen, emitIsTrue(codegen, condition)}), next, done);
      codegen.setInsertBlock(next);
   }
   if (!codegen.isBlockTerminated()) {
      convert(nullptr);
      context.leaveOperator();
   }
   if (done != ir::BlockId{}) {
      // The consumer's code may have left its block open or closed it; only an open one needs the
      // jump. Insertion ends in done, where passing and rejected rows meet.
      codegen.brIfOpen(done);
      codegen.setInsertBlock(done);
   }
}

// The run-time input gets the type without its nullability, as it is called for present fields
// only. The four input functions take the same arguments in the same order.
SqlValue ExternalFormatScanTranslator::emitFieldInput(ir::IRValue data, ir::IRValue length, const Type& type) const {
   CodeGen& codegen = getCodeGen();
   const values::RawValue arguments[] = {{&codegen, proxy::emitStringAllocatorAddress(codegen, getQueryResources())},
                                         codegen.getTypeConstant(type.withNullable(false)), {&codegen, data}, {&codegen, length}};
   using P = proxy::ExternalFieldInput;
   // The last branch takes every remaining form, so a new form must be added before it or its
   // fields would be read as PostgreSQL binary.
   ir::IRFunction input = form == ExternalFieldInput::Form::Text          ? P::CinputTextRaw::declareIn(codegen)
                          : form == ExternalFieldInput::Form::NordaBinary ? P::CinputNordaBinaryRaw::declareIn(codegen)
                          : form == ExternalFieldInput::Form::HiveBinary  ? P::CinputHiveBinaryRaw::declareIn(codegen)
                                                                          : P::CinputPGBinaryRaw::declareIn(codegen);
   return valueOfFieldWord(codegen.callRuntime(input, arguments).value, type);
}

// Narrow kinds are cut from the low 64 bits: an Int32 of 7 arrives as a 64-bit 7 and is truncated
// to 32 bits. The value returned has no NULL indicator.
SqlValue ExternalFormatScanTranslator::valueOfFieldWord(ir::IRValue word, const Type& type) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // The storage form comes in the low word, or whole for 16-byte kinds.
   const uint8_t kind = SqlValue::getIRKind(type);
   ir::IRValue value = word;
   if (kind != ir::Type::Data128) {
      ir::IRValue low = builder.extractD128(word, 0);
      if (kind == ir::Type::Int64)
         value = low;
      else if (kind == ir::Type::Float64)
         value = builder.fpBitcast(low, ir::Type::Float64);
      else
         value = builder.trunc(low, kind);
   }
   return SqlValue{{&codegen, value}, {}, type};
}

SqlValue ExternalFormatScanTranslator::selectUnlessNull(ir::IRValue isNull, const Type& type, const std::function<SqlValue()>& convert) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   ir::IRValue undefined = SqlValue::makeUndefined(codegen, type).value;
   // The phi needs the block that branches, so it is noted before condBr is emitted.
   ir::BlockId before = codegen.getCurrentBlock();
   ir::BlockId read = values::BasicBlock::inFunction(codegen, "readField", function).getId();
   ir::BlockId joined = values::BasicBlock::inFunction(codegen, "fieldRead", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, isNull}), joined, read);
   codegen.setInsertBlock(read);
   SqlValue value = convert();
   // Read again after convert, which may have opened blocks of its own; the phi must name the
   // block that really jumps to the join, not readField.
   ir::BlockId readEnd = codegen.getCurrentBlock();
   codegen.br(joined);
   codegen.setInsertBlock(joined);
   ir::IRValue phi = codegen.createPhi(ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(type))), 2, "field").value;
   codegen.setPhiIncoming({&codegen, phi}, 0, {&codegen, undefined}, before);
   codegen.setPhiIncoming({&codegen, phi}, 1, {&codegen, value.data.value}, readEnd);
   // isNull becomes the indicator, so the undefined value that arrives on the NULL path must not
   // be used without testing it.
   return SqlValue{{&codegen, phi}, {&codegen, isNull}, type};
}

void ExternalFormatScanTranslator::refuseNull(ir::IRValue isNull) const {
   CodeGen& codegen = getCodeGen();
   ir::IRFunction function = codegen.getIRBuilder().currentFunction();
   ir::BlockId refuse = values::BasicBlock::inFunction(codegen, "nullInNotNullColumn", function).getId();
   ir::BlockId accepted = values::BasicBlock::inFunction(codegen, "notNull", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, isNull}), refuse, accepted);
   codegen.setInsertBlock(refuse);
   proxy::RuntimeException::CthrowNullException::call(codegen);
   // The call raises an error and does not return, so the block ends here; code for accepted
   // fields goes on in the other block.
   codegen.unreachable();
   codegen.setInsertBlock(accepted);
}

}
