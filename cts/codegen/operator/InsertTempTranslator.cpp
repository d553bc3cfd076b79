// The code of inserts into a script's temporary tables.
#include "cts/codegen/operator/InsertTempTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Insert.hpp"
#include "cts/algebra/ScriptTableId.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/operator/StoredValue.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/TemporaryTables.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda::codegen {

namespace {

// Generates the code that appends input rows to a temporary table of a script. The constructor
// checks the plan against the table's description, makes the pipeline serial and creates the
// translator of the input. For an input row, consume then emits the evaluation of the values, the
// append and the hand-over of the stored values to the consumer. Constructor and consume both find
// the table through the script variable derived from the relation id.
constexpr const char* modulePath = "norda/cts/codegen/operator/InsertTempTranslator";

const algebra::Insert& insertOf(const algebra::Operator& op) { return static_cast<const algebra::Insert&>(op); }

// The table's description; XX000 when the plan's columns do not fit it.
const TemporaryTable& tableOf(CompilationContext& context, const algebra::Insert& insert) {
   const TemporaryTable& table = context.getTarget().getTemporaryTables().getTable(algebra::scriptTableVariable(insert.getRelation().id));
   // consume walks the table's columns and indexes the plan's values with the same number, so the
   // two counts must agree before any code is generated.
   if (table.getColumnTypes().size() != insert.getValues().size())
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "The plan's columns of table variable {0} do not fit it.", insert.getRelationName()));
   return table;
}

}

InsertTempTranslator::InsertTempTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                           const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   const algebra::Insert& insert = insertOf(op);
   // Called for its check alone: a plan that does not fit fails here, before the input's
   // translator exists.
   tableOf(context, insert);
   // A plan may lack any of the three IUs, hence the null test. One that is present is refused
   // only if a consumer requires it, because consume binds nothing but the insert's outputs.
   for (const algebra::IU* system : {insert.getTid(), insert.getTableOid(), insert.getTupleFlags()})
      if (system && requiredIUs.contains(system))
         throw RuntimeException(makeSqlstate("0A000"),
                                LocalizedString(modulePath, "System columns of table variable {0} cannot be read.", insert.getRelationName()));
   // One row after the other, in the order the input gives them.
   pipeline.setParallelismMode(0);
   // The input has to produce just what the value expressions read. requiredIUs describes what the
   // insert's own consumer wants, so it is not passed down.
   algebra::IUSet needed;
   for (const auto& value : insert.getValues()) value->collectInputs(needed);
   context.createOperatorTranslator(*insert.getInput(), pipeline, needed);
   // A scan of the same table elsewhere in the statement is ordered against this write.
   pipeline.registerTableWrite(insert.getRelation().id);
}

void InsertTempTranslator::consume(ConsumerContext& consumerContext) {
   const algebra::Insert& insert = insertOf(op);
   CodeGen& codegen = getCodeGen();
   const TemporaryTable& table = tableOf(context, insert);
   const std::vector<Type>& columns = table.getColumnTypes();
   std::vector<SqlValue> values;
   for (size_t i = 0; i < columns.size(); ++i) values.push_back(evaluateStoredValue(context, consumerContext, *insert.getValues()[i], columns[i]));
   const ir::IRValue rows = context.getTarget().getTemporaryTables().accessTable(context, algebra::scriptTableVariable(insert.getRelation().id));
   // The result replaces the evaluated values, so that the outputs bound below refer to what the
   // table stored and not to the input's values.
   values = table.appendRow(codegen, rows, context.getTarget().getQueryResources(context), values);
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   const auto& outputs = insert.getOutputs();
   // Stops at the shorter of the two lists: a plan without outputs binds nothing, and its row is
   // still handed on.
   for (size_t i = 0; i < outputs.size() && i < values.size(); ++i) child.setIUValue(*outputs[i], values[i]);
   child.leaveOperator();
}

}
