// The code of scans of a script's temporary tables over the rows the compiled script holds.
#include "cts/codegen/operator/TableScanTempTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Restriction.hpp"
#include "cts/algebra/ScriptTableId.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/QueryRuntimeProxy.hpp"
#include "cts/codegen/builder/TruthTest.hpp"
#include "cts/codegen/partition/RestrictionTests.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/TemporaryTables.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

#include <optional>
#include <utility>

namespace norda::codegen {

namespace {

// Turns a temporary table's scan into one serial loop over its rows. The constructor checks the
// plan against the table and requests translators for the expressions that scan evaluates later;
// drivePipeline then launches a worker whose body scan emits. There the bounds of the restrictions
// are computed ahead of the loop, and per row the columns are bound first, then restrictions and
// residual conditions are tested in turn. A failed test jumps to the next row, and what remains
// goes to the consumers.
constexpr const char* modulePath = "norda/cts/codegen/operator/TableScanTempTranslator";

const algebra::TableScan& scanOf(const algebra::Operator& op) { return static_cast<const algebra::TableScan&>(op); }

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// The table's description; XX000 when the plan's columns do not fit it.
const TemporaryTable& tableOf(CompilationContext& context, const algebra::TableScan& scan) {
   const TemporaryTable& table = context.getTarget().getTemporaryTables().getTable(algebra::scriptTableVariable(scan.getRelationId()));
   // Stored values and plan columns are matched by position later, so their numbers must agree: a
   // table of three columns under a plan with two is refused.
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
   // The result is dropped: the call is made for its check, so that a mismatch shows when the
   // translator is built and not first when the scan's code is generated.
   tableOf(context, scan);
   for (const algebra::Restriction& restriction : scan.getRestrictions()) {
      // With four columns the valid positions are 0 to 3, so 4 is already refused. The mode
      // "false" is exempt because scan returns on it before it looks at the attribute.
      if (restriction.mode != algebra::Restriction::Mode::False && restriction.attribute >= scan.getValues().size())
         RuntimeException::throwAssertionFailed("a restriction on a column that a scan of a table variable does not have");
      // Either expression may be absent, depending on the mode, so the null ones are skipped.
      for (const auto* value : {&restriction.value, &restriction.value2})
         if (*value) context.getExpressionTranslator(**value);
   }
   for (const auto& residual : scan.getResiduals()) context.getExpressionTranslator(*residual);
   pipeline.setDriver(*this, 0);
   pipeline.registerTableRead(scan.getRelationId());
}

void TableScanTempTranslator::drivePipeline(PipelineContext& pipelineContext) {
   // The worker's range parameters are ignored, since a single worker reads the whole table.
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
   // The restrictions' values are evaluated once before the rows; "false" reads nothing.
   std::vector<std::pair<std::optional<SqlValue>, std::optional<SqlValue>>> bounds;
   for (const algebra::Restriction& restriction : scan.getRestrictions()) {
      // Restrictions must hold together, so one that is false decides the scan whatever the others
      // say. Returning here means that no row loop is emitted.
      if (restriction.mode == algebra::Restriction::Mode::False) return;
      // The pair is added before lambdas are skipped, so that bounds[i] belongs to restriction i:
      // for a lambda followed by a range, entry 0 stays empty and entry 1 holds both ends.
      auto& [value, value2] = bounds.emplace_back();
      if (restriction.mode == algebra::Restriction::Mode::Lambda) continue;
      // Evaluated in the outer context, where this scan has not bound its columns yet. A lambda
      // reads the row and therefore has to wait for the loop.
      value = evaluateExpression(context, consumerContext, *restriction.value);
      if (restriction.isRange()) value2 = evaluateExpression(context, consumerContext, *restriction.value2);
   }
   std::vector<Type> types;
   for (const algebra::ValueColumn& column : scan.getValues()) types.push_back(column.type);
   // Ends the current block with the test and goes on emitting in a fresh one, so code that
   // follows a call runs just for rows that passed it.
   auto branchUnless = [&](ir::IRValue passes, ir::BlockId next) {
      const ir::BlockId passed = values::BasicBlock::inFunction(codegen, "tableRowPassed", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, passes}), passed, next);
      codegen.setInsertBlock(passed);
   };
   // The lambda runs while code is generated and emits the loop's body; "next" is the block to
   // branch to when a row is rejected.
   table.getMaterializer().emitEachRow(codegen, rows, types, [&](std::vector<SqlValue>& values, ir::IRValue index, ir::BlockId next) {
      ConsumerContext output = ConsumerContext::derive(consumerContext, true);
      // A column without an IU is not bound, yet restrictions can still test it, as they take it
      // from the row's values by position.
      for (size_t i = 0; i < values.size(); ++i)
         if (const algebra::IU* iu = scan.getValues()[i].iu.get()) output.setIUValue(*iu, values[i]);
      if (requiredIUs.contains(scan.getTid())) output.setIUValue(*scan.getTid(), SqlValue{raw(codegen, index), {}, scan.getTid()->getType()});
      if (requiredIUs.contains(scan.getTupleFlags()))
         output.setIUValue(*scan.getTupleFlags(), SqlValue{raw(codegen, ir.constInt64(0)), {}, scan.getTupleFlags()->getType()});
      // A comparison that is NULL does not pass: a NULL bound passes no row, a NULL column only "is" NULL.
      for (size_t i = 0; i < bounds.size(); ++i) {
         const algebra::Restriction& restriction = scan.getRestrictions()[i];
         if (restriction.mode == algebra::Restriction::Mode::Lambda) {
            // The columns have to be bound by now, since the lambda is evaluated on the row's own
            // context.
            branchUnless(emitIsTrue(codegen, evaluateExpression(context, output, *restriction.value)), next);
            continue;
         }
         const auto& [value, value2] = bounds[i];
         branchUnless(emitRestrictionHolds(codegen, static_cast<uint8_t>(restriction.mode), values[restriction.attribute], *value,
                                           value2 ? &*value2 : nullptr, restriction.collate),
                      next);
      }
      for (const auto& residual : scan.getResiduals()) {
         SqlValue condition = evaluateExpression(context, output, *residual);
         // A condition whose truth is known at compile time needs no test at run time: true emits
         // no branch, while false rejects the row outright.
         std::optional<bool> constant = constantTruth(condition);
         if (constant && *constant) continue;
         if (constant) {
            codegen.br(next);
            // The branch has closed the block, so no further condition may be emitted into it. The
            // check after the loop sees this and leaves out the hand-over to the consumers.
            break;
         }
         branchUnless(emitIsTrue(codegen, condition), next);
      }
      if (!codegen.isBlockTerminated()) {
         output.leaveOperator();
         // Consumers may have closed the block themselves, and then nothing can be appended.
         // Otherwise the serial loop asks for cancellation after a row it passed on.
         if (!codegen.isBlockTerminated()) proxy::QueryRuntime::CcheckForCancelation::call(raw(codegen, context.getTarget().getQueryResources(context)));
      }
   });
}

}
