// The validation of an inserted row's foreign keys: each validated key's values are looked up in the primary
// key of the referenced table, whose code provides the lookup, and a matching row must be visible.
#include "cts/codegen/partition/Partition.hpp"

#include "cts/codegen/QueryMemoryProxy.hpp"
#include "cts/codegen/TransactionVersionProxy.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/TableCode.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/database/Database.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda::codegen {

namespace {

constexpr const char* modulePath = "norda/cts/codegen/partition/PartitionForeignKeys";

// The table slot of an id: its bits below the temporary-table marks.
constexpr uint32_t slotMask = 0x3FFFFFFF;

void logForeignKey(const std::string& name, OId oid, bool assumed) {
   if (!logConstraintCheck.get()) return;
   logging::Log log(logging::Level::trace, "fk-check");
   if (!log.active) return;
   auto& writer = log.writer();
   writer.objectEntry("fk-name");
   writer.stringValue(name);
   writer.objectEntry("oid");
   writer.uintValue(oid);
   writer.objectEntry("validation");
   writer.stringValue(assumed ? "unchecked" : "checked");
}

[[noreturn]] void refuse(const char* message) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, message));
}

}

void Partition::emitForeignKeyChecks(Transaction& transaction, const norda::Relation& relation, CodeGen& codegen,
                                     values::RawValue commitInfo, std::span<const SqlValue> tuple) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   for (const norda::Relation::ForeignKey& key : relation.foreignKeys) {
      logForeignKey(getName() + "_fkey_", key.oid, key.assumed);
      // A key into the table itself is checked once the statement has inserted its rows, which may
      // reference each other.
      if (key.assumed || key.references == relationId) continue;
      auto* schema = dynamic_cast<Schema*>(&database.getCatalog());
      if (!schema) refuse("Foreign keys are supported only for tables of a database.");
      // Latched while its code is used here, so that its definition and code stay as they are read. Its current
      // definition counts, also one that the statement making this code anew has just stamped.
      auto latch = Schema::getLockedSchemaEntry(transaction.latched, {SchemaEntryKind::Table, key.references, schema},
                                                Transaction::seesEverythingVisibility);
      const norda::Relation& parent = schema->getRelations()[key.references];
      if (parent.dropped.load(std::memory_order_acquire)) refuse("Foreign keys are supported only for referenced tables with a primary key in one partition.");
      // A key that cannot be looked up is refused rather than left unchecked.
      if (!parent.generatedCode || parent.partitionedRelation || !parent.hasPrimaryKey())
         refuse("Foreign keys are supported only for referenced tables with a primary key in one partition.");
      const Partition& target = parent.generatedCode->getPartitionGenerator();
      if (target.indexes.empty() || !target.indexes[0]->isUnique() || target.indexes[0]->keyColumns.size() != key.attributes.size())
         refuse("Foreign keys are supported only for referenced tables whose primary key has an index.");
      const IndexLogic& primary = *target.indexes[0];
      const uint32_t n = static_cast<uint32_t>(primary.keyColumns.size());

      ir::BlockId found = builder.createBlock("fkFound", function), notFound = builder.createBlock("fkNotFound", function);
      std::vector<SqlValue> values;
      ir::IRValue anyNull = ir::IRValue::None, allNull = builder.constInt1(true);
      for (uint32_t i = 0; i < n; ++i) {
         const SqlValue& value = tuple[key.attributes[i]];
         const Type keyType = target.tupleLayout.columns[primary.keyColumns[i]].type;
         if (value.type.getTag() != keyType.getTag()) refuse("Foreign keys between columns of different types are not supported yet.");
         if (value.nullIndicator.value != ir::IRValue::None) {
            anyNull = anyNull == ir::IRValue::None ? value.nullIndicator.value : builder.bitOr(anyNull, value.nullIndicator.value);
            allNull = builder.bitAnd(allNull, value.nullIndicator.value);
         } else {
            allNull = builder.constInt1(false);
         }
         values.push_back({value.data, {}, keyType});
      }
      if (anyNull != ir::IRValue::None) {
         // A key with a NULL references nothing: a simple key takes it, a full one only when all of it is NULL.
         ir::BlockId notNull = builder.createBlock("fkNotNull", function);
         if (key.match == norda::Relation::Match::Full) {
            ir::BlockId someNull = builder.createBlock("fkSomeNull", function);
            builder.condBr(anyNull, someNull, notNull);
            codegen.setInsertBlock(someNull);
            builder.condBr(allNull, found, notFound);
         } else {
            builder.condBr(anyNull, found, notNull);
         }
         codegen.setInsertBlock(notNull);
      }

      uint32_t slot = static_cast<uint32_t>(key.references) & slotMask;
      uint32_t count = database.getPartitionCount();
      values::RawValue databasePtr{&codegen, builder.constPtr(&database, "db")};
      values::RawValue slotPtr = proxy::Database::CgetPartitionSlot::call(
         databasePtr, values::RawValue{&codegen, builder.constInt32(static_cast<int32_t>(count ? slot % count : 0))},
         values::RawValue{&codegen, builder.constInt32(static_cast<int32_t>(slot))});
      values::RawValue parentPartition{&codegen, builder.load(target.getPartitionPointerType(), slotPtr.value, {}, "referenced")};

      values::RawValue iterator{&codegen, builder.createAlloca(primary.getIteratorType(), "iterator", 0, 8)};
      values::RawValue packed = primary.buildKey(codegen, values);
      const values::RawValue arguments[] = {parentPartition, iterator, packed};
      ir::BlockId body = builder.createBlock("scanBody", function), step = builder.createBlock("scanStep", function);
      builder.condBr(primary.lookupFunctions[n - 1].call(codegen, arguments).value, body, notFound);
      codegen.setInsertBlock(body);
      values::RawValue tid = primary.loadTid(codegen, iterator);
      values::RawValue visible = target.generateCheckTupleVisibility(codegen, parentPartition, tid, commitInfo, false, nullptr, nullptr);
      builder.condBr(visible.value, found, step);
      codegen.setInsertBlock(step);
      builder.condBr(primary.nextFunctions[n - 1].call(codegen, arguments).value, body, notFound);
      codegen.setInsertBlockNoLink(notFound);
      proxy::RuntimeException::CthrowForeignKeyConstraintViolation::call(codegen);
      builder.unreachable();
      codegen.setInsertBlock(found);
   }
}

}
