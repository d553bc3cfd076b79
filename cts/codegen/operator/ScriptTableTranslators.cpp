// The code of script tables' scans and inserts over the rows the compiled script holds.
#include "cts/codegen/operator/ScriptTableTranslators.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Insert.hpp"
#include "cts/algebra/ScriptTableId.hpp"
#include "cts/algebra/TableScan.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/QueryRuntimeProxy.hpp"
#include "cts/codegen/TruthTest.hpp"
#include "cts/codegen/UDFResultRowsProxy.hpp"
#include "cts/codegen/operator/StoredValue.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/UDFResultRow.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

// Generates scans of and inserts into table variables, whose rows the execution target supplies by
// the variable derived from the table id. Both translators lay a row out with UDFResultRow built
// from the variable's declared types, so what the insert stores is what the scan reads. Their
// constructors check the plan against the variable and reject system columns that have no value
// here, which makes such errors appear before code is generated. The scan drives its pipeline
// serially and filters rows by residual conditions; the insert appends a row and then hands its
// values on.
constexpr const char* modulePath = "norda/cts/codegen/operator/ScriptTableTranslators";

// The casts are unchecked, so the translators must be created for operators of exactly these
// kinds.
const algebra::TableScan& scanOf(const algebra::Operator& op) { return static_cast<const algebra::TableScan&>(op); }
const algebra::Insert& insertOf(const algebra::Operator& op) { return static_cast<const algebra::Insert&>(op); }

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// The table's columns as its variable declares them; XX000 when the plan's columns do not fit them.
std::vector<Type> columnTypesOf(CompilationContext& context, uint32_t tableId, size_t planColumns, const std::string& name) {
   // The number of columns is compared, not their types. Callers index the plan's values and these
   // types with the same position and rely on the equal length.
   std::vector<Type> types = context.getTarget().getTableColumnTypes(algebra::scriptTableVariable(tableId));
   if (types.size() != planColumns)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "The plan's columns of table variable {0} do not fit it.", name));
   return types;
}

}

// Rejects unsupported system columns and a plan that does not fit, prepares the residual
// conditions and registers the scan as the driver of its pipeline.
ScriptTableScanTranslator::ScriptTableScanTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                     const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   const algebra::TableScan& scan = scanOf(op);
   // A row's identity is its index, by which an update finds it again; a variable has no other system column.
   for (const algebra::IU* system : {scan.getTableOid(), scan.getTupleFlags()})
      if (requiredIUs.contains(system))
         throw RuntimeException(makeSqlstate("0A000"),
                                LocalizedString(modulePath, "System columns of table variable {0} cannot be read.", scan.getFrom()));
   // Called for its check; the types are looked up again when consume generates the loop.
   columnTypesOf(context, scan.getRelationId(), scan.getValues().size(), scan.getFrom());
   for (const auto& residual : scan.getResiduals()) context.getExpressionTranslator(*residual);
   pipeline.setDriver(*this, 0);
}

// The generated worker has no morsel to unpack: the whole scan is one call of consume with the
// pipeline's context.
void ScriptTableScanTranslator::drivePipeline(PipelineContext& pipelineContext) {
   pipeline.launchSerial(pipelineContext, [this](ConsumerContext& consumerContext, std::span<const ir::IRValue>) { consume(consumerContext); });
}

// Emits the loop over the variable's rows. The row layout comes from the declared types, while the
// types given to emitEachRow are those the plan expects for the columns.
void ScriptTableScanTranslator::consume(ConsumerContext& consumerContext) {
   const algebra::TableScan& scan = scanOf(op);
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const UDFResultRow row(columnTypesOf(context, scan.getRelationId(), scan.getValues().size(), scan.getFrom()));
   const ir::IRValue rows = context.getTarget().getTableRows(context, algebra::scriptTableVariable(scan.getRelationId()));
   // Remembered before the loop is generated, so that the blocks added inside the callback go into
   // this same function.
   const ir::IRFunction function = ir.currentFunction();
   std::vector<Type> types;
   for (const algebra::ValueColumn& column : scan.getValues()) types.push_back(column.type);
   // The callback generates the body for one row; a branch to next gives the row up and goes on
   // with the following one.
   row.emitEachRow(codegen, rows, types, [&](std::vector<SqlValue>& values, ir::IRValue index, ir::BlockId next) {
      ConsumerContext output = ConsumerContext::derive(consumerContext, true);
      // Plan columns without an IU have no reader and are left out of the context.
      for (size_t i = 0; i < values.size(); ++i)
         if (const algebra::IU* iu = scan.getValues()[i].iu.get()) output.setIUValue(*iu, values[i]);
      // The tuple id is the row's index in the variable, so the system column costs no storage in
      // the row.
      if (requiredIUs.contains(scan.getTid())) output.setIUValue(*scan.getTid(), SqlValue{raw(codegen, index), {}, scan.getTid()->getType()});
      for (const auto& residual : scan.getResiduals()) {
         SqlValue condition = evaluateExpression(context, output, *residual);
         // Conditions known at compile time need no run-time test. With the residuals true, x > 3
         // and false, the first emits nothing, the second branches to a new block, and the third
         // jumps to next and ends the list.
         std::optional<bool> constant = constantTruth(condition);
         if (constant && *constant) continue;
         if (constant) {
            codegen.br(next);
            // Later residuals would be generated into a block that has already ended.
            break;
         }
         const ir::BlockId passed = values::BasicBlock::inFunction(codegen, "tableRowPassed", function).getId();
         // A null condition is not true, so it drops the row just as false does.
         codegen.condBr(values::UInt1(values::RawValue{&codegen, emitIsTrue(codegen, condition)}), passed, next);
         codegen.setInsertBlock(passed);
      }
      // After a residual that is constantly false the block is closed, and no consumer code may
      // follow it. The consumers can close it as well, hence the second test before the
      // cancellation check, which runs once per row that got through.
      if (!codegen.isBlockTerminated()) {
         output.leaveOperator();
         if (!codegen.isBlockTerminated()) proxy::QueryRuntime::CcheckForCancelation::call(raw(codegen, context.getTarget().getQueryResources(context)));
      }
   });
}

// The insert does not drive the pipeline: it checks the target, then creates the input's
// translator in the same pipeline, whose tuples arrive in consume.
ScriptTableInsertTranslator::ScriptTableInsertTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                         const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   const algebra::Insert& insert = insertOf(op);
   columnTypesOf(context, insert.getRelation().id, insert.getValues().size(), insert.getRelationName());
   // An insert may lack some of these IUs, so the pointer is tested before the lookup.
   for (const algebra::IU* system : {insert.getTid(), insert.getTableOid(), insert.getTupleFlags()})
      if (system && requiredIUs.contains(system))
         throw RuntimeException(makeSqlstate("0A000"),
                                LocalizedString(modulePath, "System columns of table variable {0} cannot be read.", insert.getRelationName()));
   // One row after the other, in the order the input gives them.
   pipeline.setParallelismMode(0);
   // The input must deliver what the inserted values read. The columns required above need no
   // entry here, because consume sets them from the stored values.
   algebra::IUSet needed;
   for (const auto& value : insert.getValues()) value->collectInputs(needed);
   context.createOperatorTranslator(*insert.getInput(), pipeline, needed);
}

// Builds one row in a stack buffer, appends it to the variable's rows and then lets the next
// operator run, so the row is already appended when that operator's code executes.
void ScriptTableInsertTranslator::consume(ConsumerContext& consumerContext) {
   const algebra::Insert& insert = insertOf(op);
   CodeGen& codegen = getCodeGen();
   const std::vector<Type> columns = columnTypesOf(context, insert.getRelation().id, insert.getValues().size(), insert.getRelationName());
   const UDFResultRow row(columns);
   // Size and alignment come from the layout, because emitStore writes typed columns into what is
   // declared as plain bytes.
   const ir::IRValue stored = codegen.createArrayAlloca(ir::Type(ir::Type::Int8), row.getSize(), "tableRow", row.getAlignment()).value;
   std::vector<SqlValue> values;
   // Values are evaluated for the declared column type, and the same values serve the store below
   // and the outputs, so a consumer sees what the table received.
   for (size_t i = 0; i < columns.size(); ++i) values.push_back(evaluateStoredValue(context, consumerContext, *insert.getValues()[i], columns[i]));
   row.emitStore(codegen, stored, values);
   const ir::IRValue rows = context.getTarget().getTableRows(context, algebra::scriptTableVariable(insert.getRelation().id));
   proxy::UDFResultRows::Cappend::call(raw(codegen, rows), raw(codegen, stored));
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   const auto& outputs = insert.getOutputs();
   // There may be fewer outputs than values; both lengths bound the loop, and values without an
   // output are stored but not handed on.
   for (size_t i = 0; i < outputs.size() && i < values.size(); ++i) child.setIUValue(*outputs[i], values[i]);
   child.leaveOperator();
}

}
