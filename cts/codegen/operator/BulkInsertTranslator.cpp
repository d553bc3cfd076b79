// The code of bulk inserts into stored tables: the scratch row per input tuple and the table's bulk-insert
// functions around the pipeline.
#include "cts/codegen/operator/BulkInsertTranslator.hpp"

#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/relation/Relation.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

// Emits the code that loads rows into a stored table through the relation's bulk-insert functions.
// The query state holds an object that is set up before any row and supplies the memory in which
// insertRow lays out each tuple. Begin and finish calls bracket the rows, and tearDownQueryState
// releases the object before it calls the relation's teardown.
BulkInsertTranslator::BulkInsertTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                           const algebra::IUSet& requiredIUs)
   : RowInsertTranslator(proxy::BulkInsert::getType(), op, context, pipeline, requiredIUs) {}

void BulkInsertTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   proxy::BulkInsert::CinitBulk::call(values::RawValue{&codegen, getState()}, values::RawValue{&codegen, getQueryResources()},
                                      values::RawValue{&codegen, getTransaction()}, catalogConstant(), tableConstant());
   // These counters are members of the query state apart from the bulk object, so initBulk is not
   // given them and each is set to 0 here.
   for (uint32_t member : nullCounters()) context.getQueryState().emitStore(values::RawValue{&codegen, getQueryStatePointer()}, member, values::Int64::constant(codegen, 0));
}

void BulkInsertTranslator::tearDownQueryState() {
   CodeGen& codegen = getCodeGen();
   proxy::BulkInsert::CdestroyBulk::call(values::RawValue{&codegen, getState()});
   // Teardown receives no database value as beginRows and endRows do, so it has to obtain one from
   // the relation itself.
   const values::RawValue arguments[] = {relation.getDatabase(codegen), values::RawValue{&codegen, getTransaction()}};
   relation.bulkInsertTeardownFunction.call(codegen, arguments);
}

void BulkInsertTranslator::beginRows(values::RawValue database) {
   CodeGen& codegen = getCodeGen();
   const values::RawValue arguments[] = {database, values::RawValue{&codegen, getTransaction()}};
   relation.bulkInsertBeginFunction.call(codegen, arguments);
}

void BulkInsertTranslator::endRows(values::RawValue database) {
   const values::RawValue arguments[] = {database};
   relation.bulkInsertFinishFunction.call(getCodeGen(), arguments);
}

ir::IRValue BulkInsertTranslator::insertRow(values::RawValue database, std::span<const SqlValue> row) {
   CodeGen& codegen = getCodeGen();
   CompactStorageLayout layout(relation.getColumnTypes());
   // The size is computed from the row's values, so it is emitted for each tuple and must precede
   // the request for memory that layout.store then fills.
   values::RawValue size{&codegen, layout.emitSize(codegen, row)};
   values::RawValue tuple = proxy::BulkInsert::CstoreInputTuple::call(values::RawValue{&codegen, getState()}, size);
   layout.store(codegen, tuple.value, row);
   const values::RawValue arguments[] = {database, tuple, values::RawValue{&codegen, getQueryResources()},
                                         values::RawValue{&codegen, getTransaction()}};
   return relation.bulkInsertFunction.call(codegen, arguments).value;
}

}
