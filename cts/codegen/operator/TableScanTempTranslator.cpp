// The code of scans of a script's temporary tables over the rows the compiled script holds.
#include "cts/codegen/operator/TableScanTempTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/ScriptTableId.hpp"
#include "cts/algebra/TableScan.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/QueryRuntimeProxy.hpp"
#include "cts/codegen/TruthTest.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/TemporaryTables.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

constexpr const char* modulePath = "norda/cts/codegen/operator/TableScanTempTranslator";

const algebra::TableScan& scanOf(const algebra::Operator& op) { return static_cast<const algebra::TableScan&>(op); }

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// The table's description; XX000 when the plan's columns do not fit it.
const TemporaryTable& tableOf(CompilationContext& context, const algebra::TableScan& scan) {
   const TemporaryTable& table = context.getTarget().getTemporaryTables().getTable(algebra::scriptTableVariable(scan.getRelationId()));
   if (table.getColumnTypes().size() != scan.getValues().size())
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "The plan's columns of table variable {0} do not fit it.", scan.getFrom()));
   return table;
}

}

TableScanTempTranslator::TableScanTempTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                 const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   const algebra::TableScan& scan = scanOf(op);
   // A temporary table has no entry in the catalog, hence no OID to answer.
   if (requiredIUs.contains(scan.getTableOid()))
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "System columns of table variable {0} cannot be read.", scan.getFrom()));
   // Every predicate on a temporary table stays a residual (cts/algebra/TableScan.cpp): there is no storage to push one into.
   if (!scan.getRestrictions().empty()) RuntimeException::throwAssertionFailed("a restriction on a scan of a table variable");
   tableOf(context, scan);
   for (const auto& residual : scan.getResiduals()) context.getExpressionTranslator(*residual);
   pipeline.setDriver(*this, 0);
   pipeline.registerTableRead(scan.getRelationId());
}

void TableScanTempTranslator::drivePipeline(PipelineContext& pipelineContext) {
   pipeline.launchSerial(pipelineContext, [this](ConsumerContext& consumerContext, std::span<const ir::IRValue>) { scan(consumerContext); });
}

void TableScanTempTranslator::consume(ConsumerContext&) { RuntimeException::throwAssertionFailed("a scan of a table variable got an input"); }

void TableScanTempTranslator::scan(ConsumerContext& consumerContext) {
   const algebra::TableScan& scan = scanOf(op);
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const TemporaryTable& table = tableOf(context, scan);
   const ir::IRValue rows = context.getTarget().getTemporaryTables().accessTable(context, algebra::scriptTableVariable(scan.getRelationId()));
   const ir::IRFunction function = ir.currentFunction();
   std::vector<Type> types;
   for (const algebra::ValueColumn& column : scan.getValues()) types.push_back(column.type);
   table.getRowLayout().emitEachRow(codegen, rows, types, [&](std::vector<SqlValue>& values, ir::IRValue index, ir::BlockId next) {
      ConsumerContext output = ConsumerContext::derive(consumerContext, true);
      for (size_t i = 0; i < values.size(); ++i)
         if (const algebra::IU* iu = scan.getValues()[i].iu.get()) output.setIUValue(*iu, values[i]);
      if (requiredIUs.contains(scan.getTid())) output.setIUValue(*scan.getTid(), SqlValue{raw(codegen, index), {}, scan.getTid()->getType()});
      if (requiredIUs.contains(scan.getTupleFlags()))
         output.setIUValue(*scan.getTupleFlags(), SqlValue{raw(codegen, ir.constInt64(0)), {}, scan.getTupleFlags()->getType()});
      for (const auto& residual : scan.getResiduals()) {
         SqlValue condition = evaluateExpression(context, output, *residual);
         std::optional<bool> constant = constantTruth(condition);
         if (constant && *constant) continue;
         if (constant) {
            codegen.br(next);
            break;
         }
         const ir::BlockId passed = values::BasicBlock::inFunction(codegen, "tableRowPassed", function).getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, emitIsTrue(codegen, condition)}), passed, next);
         codegen.setInsertBlock(passed);
      }
      if (!codegen.isBlockTerminated()) {
         output.leaveOperator();
         if (!codegen.isBlockTerminated()) proxy::QueryRuntime::CcheckForCancelation::call(raw(codegen, context.getTarget().getQueryResources(context)));
      }
   });
}

}
