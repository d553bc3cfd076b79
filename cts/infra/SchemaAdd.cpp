// Adding entries to a catalog: namespaces, roles, tables, views, sequences, functions, aggregates,
// types, external tables and external streams, each in a free slot of its kind, with its OIDs, its stamp, its name and the reverse
// dependencies of what it depends on; renaming namespaces and roles.
#include "cts/infra/Schema.hpp"
#include "cts/infra/UDFCompilationScope.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseRegistrySettings.hpp"
#include "rts/database/TransactionManager.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <functional>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/infra/Schema";

// Writes the statement's redo record for a new entry that is complete but not yet named, so that no
// session can find it before its record is in the log. When the write fails, takeOut undoes what the
// add did beyond the entry itself (reverse dependencies, OIDs taken after the entry's), the entry's
// OID and slot are freed and the write's error is raised: the catalog is as it was.
template <typename T>
void publishOrTakeOut(Schema& schema, Transaction& transaction, SchemaEntryStorage<T>& storage, SchemaObjectId id,
   OId oid, const std::function<void(T&)>& takeOut = nullptr) {
   try {
      transaction.publishDDLRecord(schema);
   } catch (...) {
      if (takeOut) takeOut(storage[id]);
      storage[id] = T();
      schema.releaseOid(oid);
      storage.releaseSlot(id);
      throw;
   }
}

// The steps every add of a namespaced object shares, all under the lock of its name map: the
// slot, its OID, the entry built by make, the stamp, the payload by fill, the statement's redo
// record (takeOut undoing fill when it cannot be written), publishing and the name. When the name is
// taken, nothing changes and the kind found is raised (or, for skipExisting with ifNotExists,
// noSchemaObjectId returned).
template <typename T>
SchemaObjectId addNamed(Schema& schema, Transaction& transaction, Namespace& ns, NameClass nameClass,
   SchemaEntryKind entryKind, OidType oidType, const std::string& entryName, bool ifNotExists,
   const std::function<SchemaObjectId()>& takeSlot, SchemaEntryStorage<T>& storage,
   const std::function<T(SchemaObjectId, OId)>& make, const std::function<void(T&)>& fill,
   const std::function<void(T&)>& takeOut = nullptr) {
   NamespaceEntryRef existing;
   SchemaObjectId id = noSchemaObjectId;
   ns.names(nameClass).withLock([&](auto& names) {
      auto found = names.find(entryName);
      if (found != names.end()) {
         existing = found->second;
         return;
      }
      id = takeSlot();
      OId oid = schema.acquireOid(oidType, id);
      storage[id] = make(id, oid);
      T& entry = storage[id];
      entry.stamp(schema.modify(transaction));
      fill(entry);
      publishOrTakeOut(schema, transaction, storage, id, oid, takeOut);
      entry.dropped.store(false, std::memory_order_seq_cst);
      names.emplace(entryName, NamespaceEntryRef{entryKind, static_cast<int32_t>(id)});
   });
   if (id == noSchemaObjectId && existing.found()) {
      if (ifNotExists) return noSchemaObjectId;
      throwEntryAlreadyExists(entryName, existing.kind);
   }
   return id;
}

}

void Schema::validateColumnCount(uint64_t count) {
   if (count > maxColumnCount)
      throw RuntimeException(makeSqlstate("54011"), LocalizedString(modulePath, "tables can have at most 16,384 columns"));
}

Namespace& Schema::requireUserNamespace(SchemaObjectId namespaceId) {
   Namespace& ns = namespaces[namespaceId];
   if (ns.isSystem)
      throw RuntimeException(makeSqlstate("3F000"), LocalizedString(modulePath, "cannot modify system schema '{0}'", namespaceId));
   return ns;
}

void Schema::addReverseDependencies(Transaction& transaction, SchemaDependency dependent, const Dependencies& dependencies) {
   for (const SchemaDependency& dependency : dependencies) {
      auto entry = getLockedSchemaEntry(transaction, {dependency.kind, dependency.id, this});
      entry->addReverseDependency(dependent);
   }
}

SchemaObjectId Schema::acquireRelationSlot(Transaction& transaction) {
   // A replayed statement takes the ids its record names: the redo log's rows name them.
   if (std::optional<uint32_t> replayed = transaction.takeReplayedTableId()) {
      SchemaObjectId id = relations.acquireSlotAt(static_cast<SchemaObjectId>(*replayed));
      if (id != static_cast<SchemaObjectId>(*replayed)) {
         relations.releaseSlot(id);
         RuntimeException::throwMalformedDDLRecord();
      }
      return id;
   }
   Database* database = findDatabase(transaction);
   if (!database) return relations.acquireSlot();
   TransactionManager& manager = transaction.getTransactionManager(*database);
   // A dropped table's id stays free while undo records of it may still be walked.
   SchemaObjectId id = relations.acquireSlot([&](SchemaObjectId id) { return !manager.isTableInUse({this, id}); });
   transaction.noteDDLTableId(*this, static_cast<uint32_t>(id));
   return id;
}

SchemaObjectId Schema::acquireRoleSlot() {
   return roles.acquireSlot([&](SchemaObjectId id) { return couldDropRole(id); });
}

const Namespace& Schema::addNamespace(Transaction& transaction, const std::string& nsName, SchemaObjectId owner,
   bool ifNotExists) {
   SchemaObjectId id = noSchemaObjectId;
   bool inserted = namespaceIds.withLock([&](auto& names) {
      auto found = names.find(nsName);
      if (found != names.end()) {
         id = found->second;
         return false;
      }
      id = namespaces.acquireSlot();
      OId oid = acquireOid(OidType::Other, id);
      namespaces[id] = Namespace(id, oid, owner, nsName, false);
      namespaces[id].stamp(modify(transaction));
      publishOrTakeOut(*this, transaction, namespaces, id, oid);
      namespaces[id].dropped.store(false, std::memory_order_seq_cst);
      names.emplace(nsName, id);
      return true;
   });
   if (!inserted && !ifNotExists)
      throw RuntimeException(makeSqlstate("42P06"), LocalizedString(modulePath, "schema '{0}' already exists", nsName));
   if (!inserted)
      transaction.addNoteRecord(Transaction::NoteRecord::Severity::Notice, makeSqlstate("42P06"),
         LocalizedString(modulePath, "schema \"{0}\" already exists, skipping", nsName));
   return namespaces[id];
}

SchemaObjectId Schema::addRole(Transaction& transaction, const std::string& roleName, const RoleInfo& info,
   Role::RoleIds memberOf, Role::RoleIds adminOf) {
   // Made before the name map's lock is taken: a SCRAM verifier costs thousands of hash rounds.
   RoleInfo verified = withPasswordVerifier(transaction, roleName, info);
   SchemaObjectId id = noSchemaObjectId;
   bool inserted = roleIds.withLock([&](auto& names) {
      if (names.contains(roleName)) return false;
      id = acquireRoleSlot();
      OId oid = acquireOid(OidType::Role, id);
      roles[id] = Role(id, oid, roleName, verified, std::move(memberOf), std::move(adminOf));
      roles[id].stamp(modify(transaction));
      publishOrTakeOut(*this, transaction, roles, id, oid);
      roles[id].dropped.store(false, std::memory_order_seq_cst);
      names.emplace(roleName, id);
      return true;
   });
   if (!inserted)
      throw RuntimeException(makeSqlstate("42710"), LocalizedString(modulePath, "role '{0}' already exists", roleName));
   return id;
}

void Schema::renameNamespace(Transaction& transaction, Namespace& ns, const std::string& newName) {
   // The record is written once the new name is known to be free, before the name moves.
   bool renamed = namespaceIds.replaceKey(ns.name, newName, [&] {
      transaction.publishDDLRecord(*this);
      ns.stamp(modify(transaction));
   });
   if (!renamed)
      throw RuntimeException(makeSqlstate("42P06"), LocalizedString(modulePath, "schema '{0}' already exists", newName));
   ns.name = newName;
}

void Schema::renameRole(Transaction& transaction, SchemaObjectId id, const std::string& newName) {
   auto role = getLocked<Role>(transaction, id);
   bool renamed = roleIds.replaceKey(role->name, newName, [&] {
      transaction.publishDDLRecord(*this);
      role->stamp(modify(transaction));
   });
   if (!renamed)
      throw RuntimeException(makeSqlstate("42710"), LocalizedString(modulePath, "role '{0}' already exists", newName));
   role->name = newName;
   role->refreshSessionView();
}

SchemaObjectId Schema::addRelation(Transaction& transaction, SchemaObjectId namespaceId, const std::string& tableName,
   SchemaObjectId owner, const std::vector<Column>& attributes, Relation::ConstraintSet& tableConstraints,
   bool ifNotExists, RelationOptions& options, Dependencies& dependencies) {
   validateColumnCount(attributes.size());
   Namespace& ns = requireUserNamespace(namespaceId);
   Relation::Constraint& primaryKey = tableConstraints.primaryKey;
   // The keys of the table into itself pair their columns with the key as written.
   const std::vector<uint32_t> writtenKey = primaryKey.attributes;
   if ((options.indexType == PhysicalIndexType::Hash || options.indexType == PhysicalIndexType::OaHash) &&
      !primaryKey.attributes.empty())
      std::sort(primaryKey.attributes.begin(), primaryKey.attributes.end());
   auto assumedOf = [&](bool assumed) { return assumed || options.constraintsAssumed; };
   auto indexTypeOf = [&](bool assumed) { return assumedOf(assumed) ? PhysicalIndexType::None : options.indexType; };
   // A table whose code cannot be made is taken out again, so that the failed statement leaves the
   // catalog as it was: its partition objects, reverse dependencies and index names go, its OIDs are
   // freed in the reverse order of their taking (so that the next table gets them again) and its slot
   // becomes free. The caller's dependency set is given back.
   auto abandon = [&](Relation& table) {
      if (table.generatedCode) table.generatedCode->destroyPartitionData();
      removeFromReverseDependencies(transaction, {SchemaEntryKind::Table, table.id}, table.dependencies);
      dependencies = std::move(table.dependencies);
      for (const Relation::Index& index : table.secondaryIndexes) ns.indexNames.erase(index.name);
      if (table.hasPrimaryKey()) ns.indexNames.erase(table.primaryKey.name);
      // Taken as the table, then index and constraint of each unique key, the foreign keys, the primary
      // key's index and constraint; unique constraints come first in the constraint list.
      std::vector<OId> taken{table.oid};
      for (size_t i = 0; i < table.secondaryIndexes.size(); ++i) {
         taken.push_back(table.secondaryIndexes[i].oid);
         taken.push_back(table.constraints[i].oid);
      }
      for (const Relation::ForeignKey& key : table.foreignKeys) taken.push_back(key.oid);
      if (table.hasPrimaryKey()) {
         taken.push_back(table.primaryKey.oid);
         taken.push_back(table.constraints.back().oid);
      }
      for (auto oid = taken.rbegin(); oid != taken.rend(); ++oid) releaseOid(*oid);
      SchemaObjectId id = table.id;
      table = Relation();
      relations.releaseSlot(id);
   };

   SchemaObjectId id = addNamed<Relation>(*this, transaction, ns, NameClass::Relation, SchemaEntryKind::Table,
      OidType::Relation, tableName, ifNotExists, [&] { return acquireRelationSlot(transaction); }, relations,
      [&](SchemaObjectId newId, OId oid) { return Relation(newId, oid, owner, tableName, namespaceId); },
      [&](Relation& table) {
         table.data.stamp(table.version.load(std::memory_order_acquire));
         table.type = options.layout;
         table.collationOrderedBlocks = true;
         for (const Column& column : attributes) {
            table.attributes.push_back(column);
            if (options.trackNullCounts) table.nullCounts.push_back(0);
         }
         for (Relation::Constraint& unique : tableConstraints.unique) {
            std::string indexName = Relation::makeKeyName(tableName, table.attributes, unique.attributes, ns.indexNames);
            Relation::Index index;
            index.oid = acquireOid(OidType::Index, table.id);
            index.name = indexName;
            index.type = indexTypeOf(unique.assumed);
            index.constraint = static_cast<int32_t>(table.constraints.size());
            index.attributes = unique.attributes;
            table.secondaryIndexes.push_back(std::move(index));
            ns.indexNames.insert(indexName, {SchemaEntryKind::Index, static_cast<int32_t>(table.id)});
            unique.oid = acquireOid(OidType::Other, 0);
            unique.name = indexName;
            unique.assumed = assumedOf(unique.assumed);
            unique.type = Relation::ConstraintType::Unique;
            table.constraints.push_back(unique);
         }
         for (Relation::ForeignKey& key : tableConstraints.foreignKeys) {
            // A key into the table itself names it by the id it gets now, its columns in the key's kept order.
            if (key.references == noSchemaObjectId) {
               std::vector<uint32_t> ordered;
               for (uint32_t column : primaryKey.attributes)
                  ordered.push_back(key.attributes[std::find(writtenKey.begin(), writtenKey.end(), column) - writtenKey.begin()]);
               key.attributes = std::move(ordered);
               key.references = table.id;
            }
            key.oid = acquireOid(OidType::Other, 0);
            key.assumed = assumedOf(key.assumed);
            table.foreignKeys.push_back(key);
         }
         if (!primaryKey.attributes.empty()) {
            const std::string keyName = Relation::makePrimaryKeyName(tableName, ns.indexNames);
            table.primaryKey.oid = acquireOid(OidType::Index, table.id);
            table.primaryKey.name = keyName;
            ns.indexNames.insert(keyName, {SchemaEntryKind::Index, static_cast<int32_t>(table.id)});
            primaryKey.name = keyName;
            table.primaryKey.attributes = primaryKey.attributes;
            table.primaryKey.type = indexTypeOf(primaryKey.assumed);
            table.primaryKey.constraint = static_cast<int32_t>(table.constraints.size());
            primaryKey.oid = acquireOid(OidType::Other, 0);
            primaryKey.assumed = assumedOf(primaryKey.assumed);
            primaryKey.type = Relation::ConstraintType::PrimaryKey;
            table.constraints.push_back(primaryKey);
         }
         if (options.partitionKey != -1) {
            table.partitionKey = static_cast<uint32_t>(options.partitionKey);
            table.partitionedRelation = true;
         }
         table.dependencies = std::move(dependencies);
         dependencies = {};
         addReverseDependencies(transaction, {SchemaEntryKind::Table, table.id}, table.dependencies);
         try {
            if (Database* database = findDatabase(transaction)) {
               generateCompileCodeAndMigrate(transaction, table, *database);
               database->initRelationData(table.id);
               if (table.generatedCode) table.generatedCode->initPartitionData();
            }
            // The table is complete but no session can find it yet: the statement's record goes
            // to the redo log now, and a table whose record could not be written is taken out.
            transaction.publishDDLRecord(*this);
         } catch (...) {
            abandon(table);
            throw;
         }
         table.data.dropped.store(false, std::memory_order_seq_cst);
      });
   return id;
}

SchemaObjectId Schema::addView(Transaction& transaction, SchemaObjectId namespaceId, const std::string& viewName,
   const std::string& query, SchemaObjectId owner, const std::vector<Column>& attributes, SchemaObjectId existingView,
   Dependencies& dependencies) {
   Namespace& ns = requireUserNamespace(namespaceId);
   // What uses the replaced view uses its replacement: the users move over to the new entry.
   std::vector<SchemaDependency> users;
   if (existingView != noSchemaObjectId) {
      users = getLocked<LogicalView>(transaction, existingView)->getReverseDependencies();
      // The replaced view goes first, so the record is written before it does.
      transaction.publishDDLRecord(*this);
      dropView(transaction, existingView);
   }
   return addNamed<LogicalView>(*this, transaction, ns, NameClass::Relation, SchemaEntryKind::View, OidType::View, viewName,
      false, [&] { return views.acquireSlot(); }, views,
      [&](SchemaObjectId id, OId oid) { return LogicalView(id, oid, owner, viewName, namespaceId, query); },
      [&](LogicalView& view) {
         view.attributes = attributes;
         view.dependencies = std::move(dependencies);
         dependencies = {};
         addReverseDependencies(transaction, {SchemaEntryKind::View, view.id}, view.dependencies);
         for (const SchemaDependency& user : users) {
            view.addReverseDependency(user);
            if (view.id == existingView) continue;
            if (SchemaEntry* entry = findLatchableEntry(user.kind, user.id)) {
               entry->dependencies.erase({SchemaEntryKind::View, existingView});
               entry->dependencies.insert({SchemaEntryKind::View, view.id});
            }
         }
      },
      [&](LogicalView& view) {
         removeFromReverseDependencies(transaction, {SchemaEntryKind::View, view.id}, view.dependencies);
         dependencies = std::move(view.dependencies);
      });
}

SchemaObjectId Schema::addExternalStream(Transaction& transaction, SchemaObjectId namespaceId,
   const std::string& streamName, const ExternalFormatOptions& options, SchemaObjectId owner,
   const std::vector<Column>& attributes, bool ifNotExists, bool bounded, bool buffered) {
   validateColumnCount(attributes.size());
   Namespace& ns = requireUserNamespace(namespaceId);
   Session* session = transaction.tryGetSession();
   if (!session)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "an external stream needs a session's scheduler"));
   Scheduler& scheduler = session->getGlobalInfrastructure().getScheduler();
   return addNamed<ExternalStream>(*this, transaction, ns, NameClass::Relation, SchemaEntryKind::ExternalStream,
      OidType::ExternalStream, streamName, ifNotExists, [&] { return externalStreams.acquireSlot(); }, externalStreams,
      [&](SchemaObjectId id, OId oid) {
         return ExternalStream(id, oid, owner, streamName, namespaceId, options, attributes, bounded, buffered, scheduler);
      },
      [&](ExternalStream& stream) {
         if (!logExternalStreams.get()) return;
         logging::Log log(logging::Level::info, "ext-stream-create");
         if (!log.active) return;
         log.writer().objectEntry("id");
         log.writer().uintValue(stream.id);
         log.writer().objectEntry("name");
         log.writer().stringValue(stream.name);
         log.writer().objectEntry("buffered");
         log.writer().boolValue(stream.buffered);
         log.writer().objectEntry("bounded");
         log.writer().boolValue(stream.bounded);
      });
}

SchemaObjectId Schema::addExternalTable(Transaction& transaction, SchemaObjectId namespaceId, const std::string& tableName,
   const std::string& fileName, ExternalFormatOptions options, SchemaObjectId owner, const std::vector<Column>& attributes,
   const std::vector<uint32_t>& primaryKeyConstraint, const std::vector<std::vector<uint32_t>>& uniqueConstraints,
   bool ifNotExists) {
   Namespace& ns = requireUserNamespace(namespaceId);
   // Checked before a slot is taken: a key beyond the columns would be stored broken.
   auto requireColumns = [&](const std::vector<uint32_t>& columns) {
      for (uint32_t column : columns)
         if (column >= attributes.size())
            throw RuntimeException(makeSqlstate("42703"),
               LocalizedString(modulePath, "column {0} of table '{1}' does not exist", column, tableName));
   };
   requireColumns(primaryKeyConstraint);
   for (const std::vector<uint32_t>& columns : uniqueConstraints) requireColumns(columns);
   return addNamed<ExternalTable>(*this, transaction, ns, NameClass::Relation, SchemaEntryKind::ExternalTable,
      OidType::ExternalTable, tableName, ifNotExists, [&] { return externalTables.acquireSlot(); }, externalTables,
      [&](SchemaObjectId id, OId oid) {
         return ExternalTable(id, oid, owner, tableName, namespaceId, fileName, std::move(options));
      },
      [&](ExternalTable& table) {
         table.attributes = attributes;
         if (!primaryKeyConstraint.empty())
            table.primaryKeyConstraint = {acquireOid(OidType::Other, 0), "", false, Relation::ConstraintType::PrimaryKey,
               primaryKeyConstraint};
         for (const std::vector<uint32_t>& columns : uniqueConstraints) {
            std::string keyName;
            for (uint32_t column : columns) keyName += "_" + attributes[column].name;
            keyName += "_key";
            table.uniqueConstraints.push_back(
               {acquireOid(OidType::Other, 0), keyName, false, Relation::ConstraintType::Unique, columns});
         }
      },
      [&](ExternalTable& table) {
         // Freed in the reverse order of their taking, so the next entry gets them again.
         for (auto key = table.uniqueConstraints.rbegin(); key != table.uniqueConstraints.rend(); ++key) releaseOid(key->oid);
         if (!table.primaryKeyConstraint.attributes.empty()) releaseOid(table.primaryKeyConstraint.oid);
      });
}

SchemaObjectId Schema::addSequence(Transaction& transaction, SchemaObjectId namespaceId, const std::string& sequenceName,
   SchemaObjectId owner, bool ifNotExists, Dependencies& dependencies) {
   Namespace& ns = requireUserNamespace(namespaceId);
   return addNamed<Sequence>(*this, transaction, ns, NameClass::Relation, SchemaEntryKind::Sequence, OidType::Sequence,
      sequenceName, ifNotExists, [&] { return sequences.acquireSlot(); }, sequences,
      [&](SchemaObjectId id, OId oid) { return Sequence(id, oid, owner, sequenceName, namespaceId); },
      [&](Sequence& sequence) {
         sequence.dependencies = std::move(dependencies);
         dependencies = {};
         addReverseDependencies(transaction, {SchemaEntryKind::Sequence, sequence.id}, sequence.dependencies);
      },
      [&](Sequence& sequence) {
         removeFromReverseDependencies(transaction, {SchemaEntryKind::Sequence, sequence.id}, sequence.dependencies);
         dependencies = std::move(sequence.dependencies);
      });
}

SchemaObjectId Schema::addFunction(Transaction& transaction, SchemaObjectId namespaceId, std::string functionName,
   SchemaObjectId owner, SchemaObjectId existingFunction, const Dependencies& dependencies,
   UDFFunctionInterface interface, std::string language, std::vector<std::string> body) {
   // Before anything changes: a body that does not compile is never stored.
   std::unique_ptr<UDFFunctionCode> code;
   {
      // The body was written against the function it replaces: a call of that is a call of itself.
      UDFCompilationScope scope(this, noSchemaObjectId, existingFunction);
      code = compileFunction(transaction, language, interface, body, false);
   }
   // What uses the replaced function uses its replacement: the direct users are pointed at it, and
   // every function above it is compiled again, callees first, since their code holds its body.
   std::vector<SchemaDependency> users;
   std::vector<SchemaDependency> above;
   if (existingFunction != noSchemaObjectId) {
      users = getLocked<norda::Function>(transaction, existingFunction)->getReverseDependencies();
      above = getReverseDependencies(transaction, *this, {SchemaEntryKind::Function, existingFunction});
      // The replaced function goes first, so the record is written before it does.
      transaction.publishDDLRecord(*this);
      dropFunction(transaction, existingFunction);
   }
   Namespace& ns = namespaces[namespaceId];
   SchemaObjectId id = addNamed<norda::Function>(*this, transaction, ns, NameClass::Function, SchemaEntryKind::Function,
      OidType::Function, functionName, false, [&] { return functions.acquireSlot(); }, functions,
      [&](SchemaObjectId id, OId oid) {
         return norda::Function(id, oid, owner, functionName, namespaceId, std::move(interface), std::move(language),
            std::move(body));
      },
      [&](norda::Function& function) {
         function.dependencies = dependencies;
         // A function calling itself does not depend on itself.
         function.dependencies.erase({SchemaEntryKind::Function, existingFunction});
         function.setCode(std::move(code));
         addReverseDependencies(transaction, {SchemaEntryKind::Function, function.id}, function.dependencies);
         for (const SchemaDependency& user : users) function.addReverseDependency(user);
      },
      [&](norda::Function& function) {
         removeFromReverseDependencies(transaction, {SchemaEntryKind::Function, function.id}, function.dependencies);
      });
   for (const SchemaDependency& user : users) {
      auto entry = getLockedSchemaEntry(transaction, {user.kind, user.id, this});
      entry->dependencies.erase({SchemaEntryKind::Function, existingFunction});
      entry->dependencies.insert({SchemaEntryKind::Function, id});
   }
   if (Database* database = findDatabase(transaction); database && !above.empty())
      recompile(transaction, *database, {above.rbegin(), above.rend()});
   return id;
}

SchemaObjectId Schema::addUserDefinedAggregate(Transaction& transaction, SchemaObjectId namespaceId,
   const std::string& aggregateName, SchemaObjectId owner, std::vector<Type> argumentTypes, Type stateType,
   Type resultType, std::string initialValue, bool initialValueNull, SchemaObjectId stepFunction,
   SchemaObjectId finalFunction, SchemaObjectId combineFunction, Dependencies& dependencies) {
   Namespace& ns = requireUserNamespace(namespaceId);
   return addNamed<UserDefinedAggregate>(*this, transaction, ns, NameClass::Function,
      SchemaEntryKind::UserDefinedAggregate, OidType::Aggregate, aggregateName, false,
      [&] { return aggregates.acquireSlot(); }, aggregates,
      [&](SchemaObjectId id, OId oid) { return UserDefinedAggregate(id, oid, owner, aggregateName, namespaceId); },
      [&](UserDefinedAggregate& aggregate) {
         aggregate.argumentTypes = std::move(argumentTypes);
         aggregate.stateType = stateType;
         aggregate.resultType = resultType;
         aggregate.initialValue = std::move(initialValue);
         aggregate.initialValueNull = initialValueNull;
         aggregate.stepFunction = stepFunction;
         aggregate.finalFunction = finalFunction;
         aggregate.combineFunction = combineFunction;
         aggregate.dependencies = std::move(dependencies);
         dependencies = {};
         addReverseDependencies(transaction, {SchemaEntryKind::UserDefinedAggregate, aggregate.id}, aggregate.dependencies);
      },
      [&](UserDefinedAggregate& aggregate) {
         removeFromReverseDependencies(transaction, {SchemaEntryKind::UserDefinedAggregate, aggregate.id},
            aggregate.dependencies);
         dependencies = std::move(aggregate.dependencies);
      });
}

SchemaObjectId Schema::addType(Transaction& transaction, SchemaObjectId namespaceId, const std::string& typeName,
   SchemaObjectId owner, UDTType typeKind, std::vector<Column>& entries, Dependencies& dependencies) {
   Namespace& ns = requireUserNamespace(namespaceId);
   return addNamed<UDT>(*this, transaction, ns, NameClass::Type, SchemaEntryKind::Type, OidType::Other, typeName, false,
      [&] { return types.acquireSlot(); }, types,
      [&](SchemaObjectId id, OId oid) { return UDT(id, oid, owner, typeName, namespaceId, typeKind); },
      [&](UDT& type) {
         type.setEntries(entries);
         type.dependencies = std::move(dependencies);
         dependencies = {};
         addReverseDependencies(transaction, {SchemaEntryKind::Type, type.id}, type.dependencies);
      },
      [&](UDT& type) {
         removeFromReverseDependencies(transaction, {SchemaEntryKind::Type, type.id}, type.dependencies);
         dependencies = std::move(type.dependencies);
      });
}

}
