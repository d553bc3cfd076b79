// The generated access code of a catalog's tables: making it for one table, making it anew for the
// tables and functions that depend on a changed one, and the passes of the database's load over every live table.
#include "cts/infra/Schema.hpp"
#include "cts/infra/UDFCompilationScope.hpp"

#include "cts/infra/SchemaChangeInfo.hpp"
#include "cts/infra/TableDamageRecord.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace norda {

namespace {

// The load makes the tables' code on one thread per this many tables, on at most codeThreadLimit threads.
constexpr size_t tablesPerCodeThread = 128;
constexpr size_t codeThreadLimit = 8;
constexpr const char* modulePath = "cts/infra/Schema";

}

void Schema::generateCompileCodeAndMigrate(Transaction& transaction, Relation& table, Database& database,
   codegen::SchemaChangeInfo* change) {
   TableCode::Generator generate = TableCode::getGenerator();
   if (!generate) return;
   // Without previous code there are no partition objects to migrate.
   TableCode* previous = table.generatedCode.get();
   // The statement's record is written at the migration's point of no return, or below when there is
   // nothing to migrate; once written, these calls write nothing.
   DatabaseCatalog& catalog = database.getCatalog();
   if (change) change->beforeInstall = [&transaction, &catalog] { transaction.publishDDLRecord(catalog); };
   std::unique_ptr<TableCode> made = generate(transaction, table, database, previous ? change : nullptr, previous);
   if (!made) return;
   auto functions = std::make_unique<RelationCode>(made->getVersionFunctions());
   if (change) transaction.publishDDLRecord(catalog);
   // The replacement comes last, so that a failure leaves the previous code in place.
   table.code = std::move(functions);
   table.generatedCode = std::move(made);
   // The code of a table whose foreign keys are validated calls the functions of the code just replaced. After
   // a dropped index every dependant is made anew, by the drop itself once its record is written.
   bool indexDropped = change && change->kind == codegen::SchemaChangeInfo::IndexDropped;
   if (indexDropped || !previous) return;
   auto* schema = dynamic_cast<Schema*>(&database.getCatalog());
   if (!schema) return;
   std::vector<SchemaDependency> dependents = getReverseDependencies(transaction, *schema, {SchemaEntryKind::Table, table.id});
   std::erase_if(dependents, [&](const SchemaDependency& dependency) {
      return dependency.kind != SchemaEntryKind::Table || !schema->relations[dependency.id].validatesKeysOf(table.id);
   });
   recompile(transaction, database, dependents);
}

void Schema::recompileDependents(Transaction& transaction, Database& database, const Relation& table) {
   auto* schema = dynamic_cast<Schema*>(&database.getCatalog());
   if (schema) recompile(transaction, database, getReverseDependencies(transaction, *schema, {SchemaEntryKind::Table, table.id}));
}

void Schema::recompile(Transaction& transaction, Database& database, const std::vector<SchemaDependency>& dependencies) {
   auto* schema = dynamic_cast<Schema*>(&database.getCatalog());
   if (!schema) return;
   for (const SchemaDependency& dependency : dependencies) {
      if (dependency.kind == SchemaEntryKind::Function) {
         auto function = schema->getLocked<norda::Function>(transaction, dependency.id);
         UDFCompilationScope scope(schema, dependency.id, noSchemaObjectId);
         compileStoredFunction(transaction, *function, false);
         continue;
      }
      if (dependency.kind != SchemaEntryKind::Table) continue;
      auto locked = schema->getLocked<Relation>(transaction, dependency.id);
      // A change of no kind: the tables referencing the dependent get theirs anew in turn.
      codegen::SchemaChangeInfo change;
      const TableCode* before = locked->generatedCode.get();
      generateCompileCodeAndMigrate(transaction, *locked, database, &change);
      // Plans compiled against the replaced code call into it: the table's new version sends them back to be
      // compiled anew, and a statement compiled before but not yet run is refused as its table changed.
      if (locked->generatedCode.get() != before) locked->stamp(schema->modify(transaction));
   }
}

std::vector<SchemaDependency> Schema::findCodeDependents(Transaction& transaction, const Schema& schema, SchemaObjectId table,
   bool everyDependent, bool latchedOnly) {
   std::vector<SchemaDependency> found;
   std::vector<SchemaDependency> pending{{SchemaEntryKind::Table, table}};
   std::set<SchemaDependency> seen{pending.front()};
   while (!pending.empty()) {
      SchemaDependency object = pending.back();
      pending.pop_back();
      QualifiedSchemaEntryReference reference{object.kind, object.id, &schema};
      if (latchedOnly) {
         const LockedSchemaEntries::Entry* held = transaction.latched ? transaction.latched->find(reference) : nullptr;
         if (!held || held->getMode() != LatchMode::Exclusive) throwSchemaObjectInvisible();
      }
      // Functions are made anew without their own dependents.
      if (object.kind != SchemaEntryKind::Table) continue;
      std::vector<SchemaDependency> dependents = getLockedSchemaEntry(transaction, reference)->getReverseDependencies();
      bool first = object.id == table && object.kind == SchemaEntryKind::Table;
      for (const SchemaDependency& dependent : dependents) {
         bool remade = dependent.kind == SchemaEntryKind::Table || (first && everyDependent && dependent.kind == SchemaEntryKind::Function);
         if (!remade || !seen.insert(dependent).second) continue;
         found.push_back(dependent);
         pending.push_back(dependent);
      }
   }
   return found;
}

void Schema::generateTableCode(Database& database) {
   // Each table's code is made on its own, so the tables of a round are shared out among several threads,
   // each in a session and transaction of its own: with ten thousand tables, making their code is most of
   // the load. The first error stops the others' work and is raised once every thread has ended.
   auto generateAll = [&](const std::vector<uint64_t>& slots) {
      std::atomic<size_t> next{0};
      std::atomic<bool> failed{false};
      std::exception_ptr failure;
      std::mutex failureMutex;
      auto work = [&] {
         try {
            Session session(database.getGlobals(), database, *this);
            Transaction transaction(session);
            for (size_t i = next.fetch_add(1); i < slots.size() && !failed.load(); i = next.fetch_add(1))
               generateCompileCodeAndMigrate(transaction, relations[slots[i]], database);
         } catch (...) {
            std::lock_guard lock(failureMutex);
            if (!failure) failure = std::current_exception();
            failed.store(true);
         }
      };
      size_t threadCount = std::min<size_t>({slots.size() / tablesPerCodeThread, codeThreadLimit,
         std::max(1u, std::thread::hardware_concurrency())});
      {
         std::vector<std::jthread> helpers;
         for (size_t t = 1; t < threadCount; ++t) {
            try {
               helpers.emplace_back(work);
            } catch (const std::system_error&) {
               // Fewer threads do the same work.
               break;
            }
         }
         work();
      }
      if (failure) std::rethrow_exception(failure);
   };
   // The tables that validated foreign keys reference get their code first: the referencing code calls it.
   std::vector<uint64_t> pending;
   for (uint64_t slot = 0; slot < relations.size(); ++slot)
      if (!relations[slot].dropped.load(std::memory_order_acquire)) pending.push_back(slot);
   while (!pending.empty()) {
      std::vector<uint64_t> ready, waiting;
      for (uint64_t slot : pending) {
         Relation& table = relations[slot];
         bool referencedReady = std::all_of(table.foreignKeys.begin(), table.foreignKeys.end(), [&](const Relation::ForeignKey& key) {
            return key.assumed || key.references == table.id || relations[key.references].generatedCode;
         });
         (referencedReady ? ready : waiting).push_back(slot);
      }
      // Tables whose referenced tables get no code are made all the same, so that their refusal is reported.
      if (ready.empty()) {
         generateAll(waiting);
         return;
      }
      generateAll(ready);
      pending = std::move(waiting);
   }
}

void Schema::forEachTablePartitions(const std::function<void(TablePartitions&)>& visit) {
   for (uint64_t slot = 0; slot < relations.size(); ++slot) {
      Relation& table = relations[slot];
      if (table.dropped.load(std::memory_order_acquire) || !table.generatedCode || !table.damage.empty()) continue;
      visit(*table.generatedCode);
   }
}

void Schema::readTablePartitions() {
   for (uint64_t slot = 0; slot < relations.size(); ++slot) {
      Relation& table = relations[slot];
      if (table.dropped.load(std::memory_order_acquire) || !table.generatedCode) continue;
      try {
         table.generatedCode->readPartitionData();
      } catch (const RuntimeException& e) {
         if (e.state != makeSqlstate("XX001")) throw;
         // What was read is dropped for empty objects, which no statement reaches and no save writes.
         table.generatedCode->destroyPartitionData();
         table.generatedCode->initPartitionData();
         std::string qualified = (table.parent < namespaces.size() ? namespaces[table.parent].name + "." : "") + table.name;
         table.damage = LocalizedString(modulePath, "The table \"{0}\" is damaged: {1}", qualified, e.message.original()).original();
         logTableDamage(logging::Level::error, "table-damaged", qualified, e.message);
      }
   }
}

std::string Schema::findTableDamage(uint32_t tableId) const {
   uint64_t slot = tableId & schemaObjectIndexMask;
   return slot < relations.size() ? relations[static_cast<SchemaObjectId>(slot)].damage : std::string();
}

std::optional<std::pair<std::string, std::string>> Schema::findTableName(uint32_t tableId) const {
   uint64_t slot = tableId & schemaObjectIndexMask;
   if (slot >= relations.size()) return std::nullopt;
   const Relation& table = relations[static_cast<SchemaObjectId>(slot)];
   if (table.dropped.load(std::memory_order_acquire) || table.parent >= namespaces.size()) return std::nullopt;
   return std::make_pair(namespaces[table.parent].name, table.name);
}

}
