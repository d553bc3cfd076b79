// The validation of an inserted row's foreign keys: each validated key's values are looked up in the primary
// key of the referenced table, whose code provides the lookup, and a matching row must be visible.
#include "cts/codegen/partition/Partition.hpp"

#include "cts/codegen/partition/PartitionChoice.hpp"
#include "cts/codegen/proxy/ConstraintViolationProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "cts/infra/ForeignKeyReferences.hpp"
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
#include "rts/index/ConstraintViolation.hpp"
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
      const auto position = static_cast<size_t>(&key - relation.foreignKeys.data());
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
      if (parent.dropped.load(std::memory_order_acquire)) refuse("Foreign keys are supported only for referenced tables with a primary key.");
      // A key that cannot be looked up is refused rather than left unchecked.
      if (!parent.generatedCode || !parent.hasPrimaryKey())
         refuse("Foreign keys are supported only for referenced tables with a primary key.");
      const Partition& target = parent.generatedCode->getPartitionGenerator();
      if (target.indexes.empty() || !target.indexes[0]->isUnique() || target.indexes[0]->keyColumns.size() != key.attributes.size())
         refuse("Foreign keys are supported only for referenced tables whose primary key has an index.");
      const IndexLogic& primary = *target.indexes[0];
      const uint32_t n = static_cast<uint32_t>(primary.keyColumns.size());

      ir::BlockId found = values::BasicBlock::inFunction(codegen, "fkFound", function).getId(), notFound = values::BasicBlock::inFunction(codegen, "fkNotFound", function).getId();
      ir::IRValue anyNull = ir::IRValue::None, allNull = builder.constInt1(true);
      for (uint32_t i = 0; i < n; ++i) {
         const SqlValue& value = tuple[key.attributes[i]];
         const Type keyType = target.tupleLayout.columns[primary.keyColumns[i]].type;
         if (value.type.withNullable(false) != keyType.withNullable(false) && !TypeLogic::findCast(value.type, keyType))
            refuse("Foreign keys between columns of different types are not supported yet.");
         if (value.nullIndicator.value != ir::IRValue::None) {
            anyNull = anyNull == ir::IRValue::None ? value.nullIndicator.value : builder.bitOr(anyNull, value.nullIndicator.value);
            allNull = builder.bitAnd(allNull, value.nullIndicator.value);
         } else {
            allNull = builder.constInt1(false);
         }
      }
      if (anyNull != ir::IRValue::None) {
         // A key with a NULL references nothing: a simple key takes it, a full one only when all of it is NULL.
         ir::BlockId notNull = values::BasicBlock::inFunction(codegen, "fkNotNull", function).getId();
         if (key.match == norda::Relation::Match::Full) {
            ir::BlockId someNull = values::BasicBlock::inFunction(codegen, "fkSomeNull", function).getId();
            codegen.condBr(values::UInt1(values::RawValue{&codegen, anyNull}), someNull, notNull);
            codegen.setInsertBlock(someNull);
            codegen.condBr(values::UInt1(values::RawValue{&codegen, allNull}), found, notFound);
         } else {
            codegen.condBr(values::UInt1(values::RawValue{&codegen, anyNull}), found, notNull);
         }
         codegen.setInsertBlock(notNull);
      }
      // The values in the referenced key's types; one that the key's type cannot hold (or that becomes
      // NULL) references no row.
      std::vector<SqlValue> values;
      ir::IRValue unconvertible = ir::IRValue::None;
      for (uint32_t i = 0; i < n; ++i) {
         const SqlValue& value = tuple[key.attributes[i]];
         const Type keyType = target.tupleLayout.columns[primary.keyColumns[i]].type.withNullable(false);
         if (value.type.withNullable(false) == keyType) {
            values.push_back({value.data, {}, keyType});
            continue;
         }
         TypeLogic::CastRequest request{{value.data.value, ir::IRValue::None, value.type.withNullable(false)}, keyType.withNullable(true),
                                        InputErrorMode::Mask};
         ir::IRValue failed = ir::IRValue::None;
         TypeLogic::Value converted = TypeLogic::findCast(request.source.type, request.target)->emitCast(codegen, request, failed);
         // A conversion that rounds (numeric scales, double into integer) or cuts (a shorter string type) gives
         // another value, which does not equal the row's: converted back, it must compare equal.
         ir::IRValue lossy = ir::IRValue::None;
         const TypeLogic::CastLogic* back = TypeLogic::findCast(keyType, request.source.type);
         const TypeLogic::ComparisonLogic* equality = TypeLogic::get(request.source.type.getTag()).findComparison(request.source.type.getTag());
         if (back && equality) {
            TypeLogic::CastRequest reverse{{converted.value, ir::IRValue::None, keyType}, request.source.type, InputErrorMode::Mask};
            ir::IRValue backFailed = ir::IRValue::None;
            TypeLogic::Value restored = back->emitCast(codegen, reverse, backFailed);
            TypeLogic::Value same = equality->emitComparison(codegen, TypeLogic::ComparisonMode::Equal, {restored.value, ir::IRValue::None, request.source.type},
                                                             request.source);
            lossy = builder.bitXor(same.value, builder.constInt1(true));
            if (backFailed != ir::IRValue::None) lossy = builder.bitOr(lossy, backFailed);
         }
         for (ir::IRValue fault : {failed, converted.null, lossy})
            if (fault != ir::IRValue::None) unconvertible = unconvertible == ir::IRValue::None ? fault : builder.bitOr(unconvertible, fault);
         values.push_back({values::RawValue{&codegen, converted.value}, {}, keyType});
      }
      if (unconvertible != ir::IRValue::None) {
         ir::BlockId convertible = values::BasicBlock::inFunction(codegen, "fkConverted", function).getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, unconvertible}), notFound, convertible);
         codegen.setInsertBlock(convertible);
      }

      uint32_t slot = static_cast<uint32_t>(key.references) & slotMask;
      uint32_t count = database.getPartitionCount();
      values::RawValue databasePtr{&codegen, builder.constPtr(&database, "db")};
      auto partitionOf = [&](values::RawValue number) {
         values::RawValue slotPtr = proxy::Database::CgetPartitionSlot::call(databasePtr, number, values::RawValue{&codegen, builder.constInt32(static_cast<int32_t>(slot))});
         return values::RawValue{&codegen, builder.load(target.getPartitionPointerType(), slotPtr.value, {}, "referenced")};
      };
      // Looks the key up in one partition of the referenced table: on to "fkFound" for a visible row, else to missing.
      auto probe = [&](values::RawValue parentPartition, ir::BlockId missing) {
         ir::BlockId lookup = values::BasicBlock::inFunction(codegen, "fkLookup", function).getId();
         // A partition whose object was never created holds no rows.
         codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(parentPartition.value)}), missing, lookup);
         codegen.setInsertBlockNoLink(lookup);
         values::RawValue iterator{&codegen, codegen.createAlloca(primary.getIteratorType(), "iterator", 8).value};
         values::RawValue packed = primary.buildKey(codegen, values);
         const values::RawValue arguments[] = {parentPartition, iterator, packed};
         ir::BlockId body = values::BasicBlock::inFunction(codegen, "scanBody", function).getId(), step = values::BasicBlock::inFunction(codegen, "scanStep", function).getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, primary.lookupFunctions[n - 1].call(codegen, arguments).value}), body, missing);
         codegen.setInsertBlock(body);
         values::RawValue tid = primary.loadTid(codegen, iterator);
         values::RawValue visible = target.generateCheckTupleVisibility(codegen, parentPartition, tid, commitInfo, false, nullptr, nullptr);
         codegen.condBr(values::UInt1(values::RawValue{&codegen, visible.value}), found, step);
         codegen.setInsertBlock(step);
         codegen.condBr(values::UInt1(values::RawValue{&codegen, primary.nextFunctions[n - 1].call(codegen, arguments).value}), body, missing);
      };
      // A referenced table partitioned by a column of its key holds the row in the partition of that value; one
      // partitioned by another column may hold it in any partition.
      std::optional<uint32_t> keyPosition;
      if (parent.partitionedRelation)
         for (uint32_t i = 0; i < n; ++i)
            if (primary.keyColumns[i] == parent.partitionKey) keyPosition = i;
      if (!parent.partitionedRelation) {
         probe(partitionOf(values::RawValue{&codegen, builder.constInt32(static_cast<int32_t>(count ? slot % count : 0))}), notFound);
      } else if (keyPosition) {
         probe(partitionOf(emitPartitionOfKey(codegen, values[*keyPosition], count)), notFound);
      } else {
         emitPartitionLoop(codegen, count, [&](values::RawValue number, ir::BlockId) {
            ir::BlockId next = values::BasicBlock::inFunction(codegen, "fkNextPartition", function).getId();
            probe(partitionOf(number), next);
            codegen.setInsertBlockNoLink(next);
         });
         codegen.br(notFound);
      }
      codegen.setInsertBlockNoLink(notFound);
      // The row's key as it holds it; a full key that mixes NULLs with values is told without one.
      KeyText text;
      std::vector<std::string> columns;
      std::vector<SqlValue> shown;
      if (key.match != norda::Relation::Match::Full) {
         for (uint32_t column : key.attributes) {
            columns.push_back(relation.attributes.at(column).name);
            text.types.push_back(tuple[column].type);
            shown.push_back(tuple[column]);
         }
      }
      text.names = ConstraintViolation::describe(relation.name, foreignKeyName(relation.name, position), parent.name, columns);
      std::vector<values::RawValue> arguments = emitKeyArguments(codegen, text, shown);
      proxy::ConstraintViolation::CraiseMissingReference::call(arguments[0], arguments[1], arguments[2], arguments[3]);
      codegen.unreachable();
      codegen.setInsertBlock(found);
   }
}

}
