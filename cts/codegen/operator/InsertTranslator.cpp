// The code of inserts into stored tables: the choice between the plain and the bulk form, the per-row checks
// and counters, and the row handed to the table's generated insert function.
#include "cts/codegen/operator/InsertTranslator.hpp"

#include "cts/codegen/operator/BulkInsertTranslator.hpp"
#include "cts/codegen/operator/InsertTempTranslator.hpp"

#include "cts/algebra/ScriptTableId.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Insert.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/operator/StoredValue.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "cts/codegen/relation/Relation.hpp"
#include "cts/codegen/relation/RelationInsert.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/database/Database.hpp"

namespace norda::codegen {

namespace {

// Chooses the translator of an insert and generates the code that puts rows one at a time into a
// stored table. RowInsertTranslator holds the common course: its constructor checks the plan and
// declares the null counters, beginPipeline prepares undo logging, consume evaluates, checks and
// stores a row, and endPipeline hands the counts to the insert object. InsertTranslator adds that
// object as its state, with its set-up and destruction, and the call of the table's insert
// function. The counters live in the query state and must be zeroed before the first row.
constexpr const char* modulePath = "norda/cts/codegen/operator/InsertTranslator";

// The bulk form loads through the table's bulk insert; force_bulk_insert makes every insert take it.
Setting<bool> forceBulkInsert(SettingOptions(0), "force_bulk_insert",
   "Forces every insert to be a bulk insert. Only works if layout=block, otherwise it will throw an error. (default: false)", false);

// The initializer of this constant performs the registration during static initialization; the
// value itself only gives the lambda a place to run.
const bool registered = [] {
   TranslationMapping::registerTranslator(algebra::OperatorKind::Insert,
                                          [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
                                             // Tested first, so a script's table goes to
                                             // InsertTempTranslator even when the plan asks for a
                                             // bulk insert or force_bulk_insert is set.
                                             if (algebra::isScriptTableId(static_cast<const algebra::Insert&>(op).getRelation().id))
                                                return std::make_unique<InsertTempTranslator>(op, context, pipeline, requiredIUs);
                                             if (static_cast<const algebra::Insert&>(op).getBulkInsert() || forceBulkInsert.get())
                                                return std::make_unique<BulkInsertTranslator>(op, context, pipeline, requiredIUs);
                                             return std::make_unique<InsertTranslator>(op, context, pipeline, requiredIUs);
                                          });
   return true;
}();

// Finds the table's generated code. A table id without a catalog is treated like a table without
// code, and both end in 0A000, so callers always get a valid reference.
Relation& relationCodeOf(const algebra::Operator& op) {
   const algebra::TableId& table = static_cast<const algebra::Insert&>(op).getRelation();
   Relation* relation = table.catalog ? Relation::find(*table.catalog, table.id) : nullptr;
   if (!relation)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Inserts into a table without generated code are not supported."));
   return *relation;
}

// The IUs that the values read, all the insert needs of its input.
algebra::IUSet inputIUsOf(const algebra::Insert& insert) {
   algebra::IUSet ius;
   for (const auto& value : insert.getValues()) ius.insertAll(value->collectInputs());
   return ius;
}

// A constant of the IU's type.
SqlValue constantFor(CodeGen& codegen, const algebra::IU& iu, int64_t value) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   SqlValue result;
   result.type = iu.getType();
   // The width follows the storage kind of the IU: an Int32 kind gets a 32-bit constant, every
   // other kind a 64-bit one.
   result.data = {&codegen, SqlValue::getIRKind(iu.getType()) == ir::Type::Int32 ? ir.constInt32(static_cast<int32_t>(value)) : ir.constInt64(value)};
   return result;
}

}

// The state type comes from the derived class, since each kind of insert keeps its own object
// there. The relation is looked up in the initializer list, so a table without generated code
// fails before the input is translated.
RowInsertTranslator::RowInsertTranslator(const ir::Type& stateType, const algebra::Operator& op, CompilationContext& context,
                                         Pipeline& pipeline, const algebra::IUSet& requiredIUs)
   : StatefulOperatorTranslator(stateType, "insert", op, context, pipeline, requiredIUs), relation(relationCodeOf(op)) {
   const auto& values = insert().getValues();
   const std::vector<Type>& columns = relation.getColumnTypes();
   // Values and columns are matched by position alone here and in consume, so the counts must be
   // equal.
   if (values.size() != columns.size())
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "An insert must give a value for every column of its table."));
   // Compares the IR kinds and not the SQL types: two types that share a kind pass.
   for (size_t i = 0; i < values.size(); ++i)
      if (SqlValue::getIRKind(values[i]->getType()) != SqlValue::getIRKind(columns[i]))
         throw RuntimeException(makeSqlstate("0A000"),
                                LocalizedString(modulePath, "An inserted value must have the storage class of its column."));
   // The rows go into the table one at a time, and the null counters are plain members.
   pipeline.setParallelismMode(0);
   context.createOperatorTranslator(*insert().getInput(), pipeline, inputIUsOf(insert()));
   pipeline.registerTableWrite(relation.getRelationId());
   // When the table does not track null counts, nullColumnSlots stays empty, and neither consume
   // nor endPipeline emits counter code.
   countNulls = relation.tracksNullCounts();
   if (!countNulls) return;
   // Slots are packed, one for each nullable column in column order. With columns a NOT NULL, b
   // nullable and c nullable, b has slot 0 and c slot 1. consume and endPipeline must walk the
   // columns in the same way to find them again.
   for (const Type& column : columns)
      if (column.isNullable()) nullColumnSlots.push_back(context.getQueryState().declareMember("nullColumnSlot", ir::Type::Int64));
}

const algebra::Insert& RowInsertTranslator::insert() const { return static_cast<const algebra::Insert&>(op); }

// Embeds the address of the catalog object in the generated code, which therefore depends on that
// object staying where it is.
values::RawValue RowInsertTranslator::catalogConstant() const {
   CodeGen& codegen = getCodeGen();
   return {&codegen, codegen.getIRBuilder().constPtr(&relation.getDatabaseObject().getCatalog(), "schema")};
}

values::RawValue RowInsertTranslator::tableConstant() const {
   CodeGen& codegen = getCodeGen();
   return {&codegen, codegen.getIRBuilder().constInt32(static_cast<int32_t>(relation.getRelationId()))};
}

void RowInsertTranslator::beginPipeline(PipelineContext& pipelineContext) {
   // Only the insert's own pipeline gets this code; for another one the hook does nothing.
   if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
   CodeGen& codegen = getCodeGen();
   values::RawValue database = relation.getDatabase(codegen);
   // Undo logging is prepared once per pipeline and ahead of beginRows, so it precedes every row
   // that consume stores.
   proxy::TransactionWrites::CprepareUndoLogging::call(values::RawValue{&codegen, getTransaction()}, database, tableConstant());
   beginRows(database);
}

void RowInsertTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const std::vector<Type>& columns = relation.getColumnTypes();
   size_t counter = 0;
   // The state begins with its insert object in both kinds.
   values::RawValue state{&codegen, getState()};
   // The counter advances only at nullable columns, which pairs each slot with its column number
   // again: in the example of the constructor, slot 0 is reported for column 1 and slot 1 for
   // column 2. Without slots the loop ends at once.
   for (uint32_t column = 0; column < columns.size() && counter < nullColumnSlots.size(); ++column) {
      if (!columns[column].isNullable()) continue;
      values::RawValue count{&codegen, context.getQueryState().emitLoad(values::RawValue{&codegen, getQueryStatePointer()}, nullColumnSlots[counter++]).value};
      proxy::Insert::CupdateNullCountRaw::call(state, values::RawValue{&codegen, ir.constInt32(static_cast<int32_t>(column))}, count);
   }
   // Comes last, so the insert object has received the null counts before the derived class
   // finishes its rows.
   endRows(relation.getDatabase(codegen));
}

// Emits the work for one input row: all values are evaluated, counted and checked first, then the
// row is stored, and only then does the consumer see it.
void RowInsertTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const algebra::Insert& plan = insert();
   const std::vector<Type>& columns = relation.getColumnTypes();
   values::RawValue database = relation.getDatabase(codegen);
   std::vector<SqlValue> row;
   size_t counter = 0;
   for (size_t i = 0; i < columns.size(); ++i) {
      SqlValue value = evaluateStoredValue(context, consumerContext, *plan.getValues()[i], columns[i]);
      ir::IRValue null = value.nullIndicator.value;
      // A missing indicator or the constant false means that the value cannot be NULL, so neither
      // counting nor checking code is needed for it.
      bool mayBeNull = null != ir::IRValue::None && null != ir.constInt1(false);
      if (countNulls && columns[i].isNullable()) {
         // The slot is taken even if this value cannot be NULL. Otherwise the next nullable column
         // would add to the wrong counter.
         uint32_t slot = nullColumnSlots[counter++];
         if (mayBeNull) {
            // The 1-bit indicator is widened to 0 or 1 and added without a branch: a counter at 4
            // becomes 5 for a NULL and stays 4 otherwise. This plain load, add and store relies on
            // the serial pipeline.
            ir::IRValue sum = ir.add(context.getQueryState().emitLoad(values::RawValue{&codegen, getQueryStatePointer()}, slot).value, ir.zext(null, ir::Type::Int64));
            context.getQueryState().emitStore(values::RawValue{&codegen, getQueryStatePointer()}, slot, values::RawValue{&codegen, sum});
         }
      }
      // Emitted before insertRow, so the test for a NULL in a NOT NULL column precedes the storing
      // of the row.
      if (mayBeNull && !columns[i].isNullable()) refuseNullInColumn(codegen, plan.getRelation(), i, null);
      row.push_back(value);
   }
   ir::IRValue tupleId = insertRow(database, row);

   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   const auto& outputs = plan.getOutputs();
   // The outputs are bound to the values evaluated for the columns; nothing is read back from the
   // table.
   for (size_t i = 0; i < outputs.size(); ++i) child.setIUValue(*outputs[i], row[i]);
   // The three system columns are bound only if the plan has them and a consumer requires them.
   // The tuple id is the one that insertRow returned.
   if (plan.getTid() && requiredIUs.contains(plan.getTid())) {
      SqlValue tid;
      tid.type = plan.getTid()->getType();
      tid.data = {&codegen, tupleId};
      child.setIUValue(*plan.getTid(), tid);
   }
   if (plan.getTableOid() && requiredIUs.contains(plan.getTableOid()))
      child.setIUValue(*plan.getTableOid(), constantFor(codegen, *plan.getTableOid(), relation.getTableOid()));
   // A row inserted here reports 0 as its tuple flags.
   if (plan.getTupleFlags() && requiredIUs.contains(plan.getTupleFlags()))
      child.setIUValue(*plan.getTupleFlags(), constantFor(codegen, *plan.getTupleFlags(), 0));
   child.leaveOperator();
}

InsertTranslator::InsertTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                   const algebra::IUSet& requiredIUs)
   : RowInsertTranslator(proxy::Insert::getType(), op, context, pipeline, requiredIUs) {}

// Sets up the insert object and zeroes the null counters, to which consume adds without
// initializing them.
void InsertTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   proxy::Insert::Cinit::call(values::RawValue{&codegen, getState()}, values::RawValue{&codegen, getTransaction()}, catalogConstant(),
                              tableConstant());
   for (uint32_t member : nullCounters()) context.getQueryState().emitStore(values::RawValue{&codegen, getQueryStatePointer()}, member, values::Int64::constant(codegen, 0));
}

void InsertTranslator::tearDownQueryState() {
   CodeGen& codegen = getCodeGen();
   proxy::Insert::Cdestroy::call(values::RawValue{&codegen, getState()});
}

// The callback runs while code is generated, not once per row: it emits the call of the table's
// insert function on the tuple it is given and keeps the IR value of the result. That value is the
// tuple id that consume binds.
ir::IRValue InsertTranslator::insertRow(values::RawValue database, std::span<const SqlValue> row) {
   CodeGen& codegen = getCodeGen();
   ir::IRValue tupleId = ir::IRValue::None;
   generateRelationInsert(codegen, values::RawValue{&codegen, getTransaction()}, values::RawValue{&codegen, getQueryResources()}, database, row,
                          relation, [&](values::RawValue tuple) {
                             const values::RawValue arguments[] = {database, tuple, values::RawValue{&codegen, getTransaction()}};
                             tupleId = relation.insertFunction.call(codegen, arguments).value;
                          });
   return tupleId;
}

}
