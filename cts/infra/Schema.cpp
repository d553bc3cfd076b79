// Construction of catalogs by kind, the registry of catalogs by name, the modified flag and the
// visibility a transaction reads a catalog at, and what the database asks of its catalog.
#include "cts/infra/Schema.hpp"

#include "cts/infra/CatalogFunctions.hpp"
#include "cts/infra/UserTypeDirectory.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/session/PlanCache.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <mutex>
#include <unordered_map>

namespace norda {

namespace {

// Maps names to live catalogs without owning them: the named constructor enters itself and the
// destructor takes the entry out. The latch guards the map alone, so it says nothing about how
// long a catalog found in it lives.
struct Registry {
   std::mutex latch;
   std::unordered_map<std::string, Schema*> schemas;
};

// The instance is made on first use, so even a catalog constructed during static initialisation
// can register. A static named catalog finishes its construction after the registry's, hence is
// destroyed before it and can still erase its entry.
Registry& registry() {
   static Registry instance;
   return instance;
}

// Puts a backslash before each quote and backslash, so a name a"b gives "a\"b".
std::string quoted(const std::string& text) {
   std::string result = "\"";
   for (char c : text) {
      if (c == '"' || c == '\\') result += '\\';
      result += c;
   }
   return result + "\"";
}

// Every kind but Session yields a persisted catalog. The user name becomes the owner role's name
// there and is ignored for a session catalog.
std::unique_ptr<DatabaseCatalog> makeCatalog(DatabaseCatalog::Kind kind, const std::string& initialUserName) {
   if (kind == DatabaseCatalog::Kind::Session) return std::make_unique<Schema>(Schema::SessionSchemaConstructTag{});
   return std::make_unique<Schema>(Schema::PersistedSchemaConstructTag{}, initialUserName);
}

}

LogicalDatabase::~LogicalDatabase() = default;

// The other constructors all delegate to this one, so the kind is set and the storages are empty
// before any create step runs. The name stays empty, which marks the catalog as unregistered.
Schema::Schema(SchemaKind kind) : kind(kind) {}

Schema::Schema(SystemSchemaConstructTag) : Schema(SchemaKind::System) { createSystemNamespaces(); }

Schema::Schema(PersistedSchemaConstructTag, std::string_view ownerRoleName) : Schema(SchemaKind::Persisted) {
   // Runs before the other create steps because the database's own entry is to hold the catalog's
   // first OID.
   createOwnEntry();
   createSystemNamespaces();
   createPublicNamespace();
   createDefaultRoles(ownerRoleName);
}

Schema::Schema(SessionSchemaConstructTag) : Schema(SchemaKind::Session) {
   createOwnEntry();
   createSessionNamespaces();
}

Schema::Schema(NordaScriptSchemaConstructTag) : Schema(SchemaKind::Script) {}

// Repeats the steps of the tagged constructors for the kind; a Script catalog stays empty.
// Registration comes last, so a thread that finds the catalog by name meets one whose initial
// entries are already there.
Schema::Schema(std::string name, SchemaKind kind) : Schema(kind) {
   if (kind == SchemaKind::Persisted) {
      createOwnEntry();
      createSystemNamespaces();
      createPublicNamespace();
      createDefaultRoles({});
   } else if (kind == SchemaKind::Session) {
      createOwnEntry();
      createSessionNamespaces();
   } else if (kind == SchemaKind::System) {
      createSystemNamespaces();
   }
   // Set only now: if a create step above throws, the name is still empty and the destructor
   // leaves the registry alone.
   this->name = std::move(name);
   Registry& all = registry();
   std::lock_guard lock(all.latch);
   if (!all.schemas.emplace(this->name, this).second) {
      std::string taken = std::move(this->name);
      // The delegated constructor has completed, so throwing from this body runs the destructor.
      // With the name still set, it would erase the registry entry of the other catalog that holds
      // this name.
      this->name.clear();
      throw RuntimeException(makeSqlstate("42P04"), LocalizedString("norda/cts/infra/Schema", "database \"{0}\" already exists", taken));
   }
}

Schema::~Schema() {
   if (name.empty()) return;
   Registry& all = registry();
   std::lock_guard lock(all.latch);
   all.schemas.erase(name);
}

const Schema& Schema::getBuiltinSystemSchema() {
   static const Schema systemSchema{SystemSchemaConstructTag{}};
   return systemSchema;
}

void Schema::installAsDatabaseCatalog() {
   DatabaseCatalog::installMaker(&makeCatalog);
   // Casts of names into regclass and its kin, and regclass text, resolve names in this catalog.
   OidRuntime::installNameResolver(&CatalogFunctions::resolveName);
   OidRuntime::installNameWriter(&CatalogFunctions::writeName);
   // Enum labels and composite layouts come from this catalog's type entries.
   UserTypeCatalog::install(&UserTypeDirectory::instance());
}

// Sets the flag and clears the session's caches before it works out the stamp, so both happen even
// when the result is 0. The stamp is pendingVersion while the transaction holds pending changes on
// this catalog, and otherwise the next commit time.
uint64_t Schema::modify(Transaction& transaction) {
   modified.exchange(true, std::memory_order_acq_rel);
   if (Session* session = transaction.tryGetSession()) {
      // The changing session resolves names anew from now on, before the change is committed.
      session->getAnalysedQueries().clear();
      // Only its own session uses the session's catalog, one statement at a time, so its cached plans
      // go at once; they cannot wait for a version to tell them apart, since its entries may carry none.
      if (kind == SchemaKind::Session)
         if (PlanCache* cache = session->getGlobalInfrastructure().getPlanCache()) cache->evictDatabase(dynamic_cast<const void*>(this));
   }
   // A block's change stays pending until its COMMIT stamps a commit time.
   if (transaction.holdsPendingChanges(this)) return pendingVersion;
   Database* database = findDatabase(transaction);
   return database ? transaction.getTransactionManager(*database).nextCommitTime() : 0;
}

uint64_t Schema::getVisibility(const Transaction& transaction) const {
   if (kind == SchemaKind::System || kind == SchemaKind::Script || !findDatabase(transaction))
      return Transaction::seesEverythingVisibility;
   return transaction.getVisibilityBySchema(*this);
}

// Only the index bits of the id are checked against the slot count, while the whole id goes to the
// storage. A dropped or invisible entry is returned like any other, so the caller has to check its
// state. The const_cast lets callers latch entries of a catalog they hold as const.
LatchableDroppableSchemaEntry* Schema::findLatchableEntry(SchemaEntryKind entryKind, SchemaObjectId id) const {
   auto* self = const_cast<Schema*>(this);
   auto pick = [id](auto& storage) -> LatchableDroppableSchemaEntry* {
      return (id & schemaObjectIndexMask) < storage.size() ? &storage[id] : nullptr;
   };
   switch (entryKind) {
      case SchemaEntryKind::Namespace: return pick(self->namespaces);
      case SchemaEntryKind::Table: return pick(self->relations);
      case SchemaEntryKind::TableData:
         // Table data has no slots of its own: it is a member of the relation and shares the
         // table's id.
         return (id & schemaObjectIndexMask) < relations.size() ? &self->relations[id].data : nullptr;
      case SchemaEntryKind::ExternalTable: return pick(self->externalTables);
      case SchemaEntryKind::ExternalStream: return pick(self->externalStreams);
      case SchemaEntryKind::View: return pick(self->views);
      case SchemaEntryKind::Function: return pick(self->functions);
      case SchemaEntryKind::Type: return pick(self->types);
      case SchemaEntryKind::Role: return pick(self->roles);
      case SchemaEntryKind::Sequence: return pick(self->sequences);
      case SchemaEntryKind::UserDefinedAggregate: return pick(self->aggregates);
      default: return nullptr;
   }
}

bool Schema::hidesPendingEntry(NamespaceEntryRef entry, const void* session) const {
   // Without a pending owner no block has pending changes here, and nothing is hidden.
   const void* owner = getPendingOwner();
   if (!owner || !entry.found()) return false;
   // The owning session sees what its block created or altered; only committed tables and views
   // that the block dropped are passed over.
   if (owner == session)
      return (entry.kind == SchemaEntryKind::Table || entry.kind == SchemaEntryKind::View) &&
         isChangedCommitted(entry.kind, static_cast<SchemaObjectId>(entry.id), true);
   // For any other session the entry's version decides, read without taking the latch. Kinds
   // without a latchable entry are never hidden.
   const LatchableDroppableSchemaEntry* found = findLatchableEntry(entry.kind, static_cast<SchemaObjectId>(entry.id));
   return found && hidesPending(found->version.load(std::memory_order_acquire), session);
}

void Schema::destroyTablePartitions(uint32_t tableSlot, Database& database) {
   if ((tableSlot & schemaObjectIndexMask) >= relations.size()) return;
   // Taken without a latch: the database is being torn down and nothing else reaches it.
   LockedSchemaEntry<Relation> table(relations[tableSlot], LatchMode::None, Transaction::seesEverythingVisibility);
   // The generated code destroys the partition data first; the loop then clears the slots, so none
   // is left pointing at it. The slots are cleared for a table without generated code too.
   if (Relation& entry = *table.getEntry(); entry.generatedCode) entry.generatedCode->destroyPartitionData();
   for (uint32_t p = 0; p < database.getPartitionCount(); ++p) {
      Partition** slot = database.getPartitionSlot(p, tableSlot);
      if (slot) *slot = nullptr;
   }
}

// Returns null for an id beyond the slots and for a table without code. The relation keeps
// ownership, so the pointer is good only until the table's code is replaced.
const RelationCode* Schema::findRelationCode(uint32_t tableId) const {
   if ((tableId & schemaObjectIndexMask) >= relations.size()) return nullptr;
   return relations[tableId].code.get();
}

int32_t Schema::findRoleId(std::string_view roleName) const {
   SchemaObjectId id = roleIds.get(std::string(roleName));
   return static_cast<int32_t>(id);
}

const RoleEntry* Schema::findRole(int32_t roleId, const TransactionBase* transaction) const {
   auto id = static_cast<SchemaObjectId>(roleId);
   if ((id & schemaObjectIndexMask) >= roles.size()) return nullptr;
   const Role& role = roles[id];
   uint64_t visibility = Transaction::seesEverythingVisibility;
   // A null transaction, or one that is not a Transaction, fails the cast and reads at the
   // visibility that sees everything.
   if (const auto* own = dynamic_cast<const Transaction*>(transaction)) visibility = getVisibility(*own);
   // A dropped slot holds no role, whatever the visibility.
   if (role.dropped.load(std::memory_order_acquire) || !role.isVisible(visibility)) return nullptr;
   // Points into the role's slot and no latch is held, so the caller gets no protection against a
   // later change of the role.
   return &role.getSessionView();
}

uint32_t Schema::addFunction(Function function) {
   SchemaObjectId id = functions.acquireSlot();
   // Copied beforehand because the call below moves from function, and the order in which
   // arguments are evaluated is not fixed.
   std::string functionName = function.functionName;
   functions[id] = norda::Function(id, ~OId{0}, ~uint32_t{0}, std::move(functionName), ~uint32_t{0}, std::move(function), {}, {});
   // Version 0 comes before every commit time, which makes the function visible to each snapshot.
   functions[id].publish(0);
   // There is no transaction to pass to modify, so only the flag is set and no session's analysed
   // queries are cleared.
   modified.exchange(true, std::memory_order_acq_rel);
   return id;
}

// Checks the dropped flag but no visibility, in keeping with functions published at version 0.
const Schema::Function* Schema::findFunction(uint32_t id) const {
   if ((id & schemaObjectIndexMask) >= functions.size()) return nullptr;
   const norda::Function& function = functions[id];
   return function.dropped.load(std::memory_order_acquire) ? nullptr : &function.interface;
}

std::string Schema::resolveSchemaToSchemaInfo(const Schema& schema) { return quoted(schema.name); }

// Expects the bare name, after the JSON string written by resolveSchemaToSchemaInfo has been
// parsed: quotes and backslashes are not undone here.
Schema& Schema::resolveSchemaInfoToSchema(std::string_view name) {
   Registry& all = registry();
   std::lock_guard lock(all.latch);
   auto found = all.schemas.find(std::string(name));
   if (found == all.schemas.end())
      throw RuntimeException(makeSqlstate("3F000"), LocalizedString("norda/cts/infra/Schema", "schema \"{0}\" does not exist", std::string(name)));
   // The latch is released on return, so the caller must make sure that the catalog outlives its
   // use of the reference.
   return *found->second;
}

Database* Schema::findDatabase(const Transaction& transaction) const {
   // Databases are matched by the address of their catalog, not by name, so unnamed catalogs are
   // found as well.
   for (size_t i = 0; i < transaction.getDatabaseCount(); ++i) {
      Database& database = transaction.getDatabase(i);
      if (&database.getCatalog() == this) return &database;
   }
   return nullptr;
}

}
