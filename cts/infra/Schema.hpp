// The catalog of one database: every entry by kind in slots that never move, the names of
// namespaces and roles, the object-identifier directory, the latching of entries by
// transactions, adding and dropping entries with their dependencies, and the checks of the
// experimental features that gate the objects users create.
#pragma once

#include "cts/infra/ExternalStream.hpp"
#include "cts/infra/LockedSchemaEntries.hpp"
#include "cts/infra/Namespace.hpp"
#include "cts/infra/OidTypes.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Role.hpp"
#include "cts/infra/SchemaEntryStorage.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/SyncedUnorderedMap.hpp"
#include "infra/util/SmallSet.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

class JSONNode;
class ObjectStore;
class Session;
class Transaction;
namespace codegen {
struct SchemaChangeInfo;
}

// How a catalog is stored; a session catalog (the one holding pg_temp) is transient.
enum class SchemaKind : uint32_t { Persisted = 1, Session = 2, System = 3, Script = 4 };

// The catalog's own entry: the database itself.
class LogicalDatabase : public DroppableSchemaEntry {
   public:
   using DroppableSchemaEntry::DroppableSchemaEntry;
   ~LogicalDatabase() override;
};

// What a new table is made with besides its columns and constraints.
struct RelationOptions {
   // The partition-key column, or -1.
   int32_t partitionKey = -1;
   // The physical type of the indexes of constraints that are not assumed.
   PhysicalIndexType indexType = PhysicalIndexType::RadixTree;
   RelationType layout = RelationType::Block;
   bool trackNullCounts = false;
   // Every constraint of the table counts as assumed.
   bool constraintsAssumed = false;
};

using Dependencies = SmallSet<SchemaDependency, 4>;

// An object of any kind of any catalog, as statements name what a new object refers to.
struct RuntimeQualifiedSchemaObjectId {
   const class Schema* schema = nullptr;
   SchemaObjectId id = noSchemaObjectId;
   SchemaEntryKind kind = SchemaEntryKind::Table;

   friend bool operator<(const RuntimeQualifiedSchemaObjectId& a, const RuntimeQualifiedSchemaObjectId& b) noexcept {
      if (a.schema != b.schema) return std::less<const Schema*>()(a.schema, b.schema);
      if (a.kind != b.kind) return a.kind < b.kind;
      return a.id < b.id;
   }
};

class Schema final : public DatabaseCatalog {
   public:
   // The catalog's record of a user-defined function's signature.
   using Function = UDFFunctionInterface;
   using TableIds = SmallSet<QualifiedSchemaObjectId<2>, 4>;
   using LatchRequests = SmallSet<LatchRequest, 4>;

   struct SystemSchemaConstructTag {};
   struct PersistedSchemaConstructTag {};
   struct SessionSchemaConstructTag {};
   struct NordaScriptSchemaConstructTag {};

   // Namespace slots 0 to 31 are the system namespaces; user namespaces start at 32.
   static constexpr SchemaObjectId systemNamespaceCount = 32;
   static constexpr SchemaObjectId pgCatalogNamespaceId = 0;
   static constexpr SchemaObjectId vendorNamespaceId = 1;
   static constexpr SchemaObjectId informationSchemaNamespaceId = 2;
   static constexpr SchemaObjectId userNamespaceId = 32;
   static constexpr OId pgCatalogOid = 11;
   static constexpr OId vendorNamespaceOid = 12;
   static constexpr OId informationSchemaOid = 13;
   static constexpr OId pgTempOid = 42;
   // More columns than this are refused.
   static constexpr uint64_t maxColumnCount = 16384;

   // The process-wide catalog of the system namespaces.
   explicit Schema(SystemSchemaConstructTag);
   // A database file's catalog: system namespaces, "public" and the default roles, role 1
   // named ownerRoleName.
   Schema(PersistedSchemaConstructTag, std::string_view ownerRoleName);
   // A session's catalog: placeholders in the system slots and "pg_temp" at 32.
   explicit Schema(SessionSchemaConstructTag);
   // The private catalog of a script: empty.
   explicit Schema(NordaScriptSchemaConstructTag);
   // A catalog of the kind (persisted ones with an unnamed owner role) that plans find by its
   // name; 42P04 when the name is taken.
   explicit Schema(std::string name, SchemaKind kind = SchemaKind::Persisted);
   Schema(const Schema&) = delete;
   Schema& operator=(const Schema&) = delete;
   ~Schema() override;

   // Created on first use, destroyed at process exit.
   static const Schema& getBuiltinSystemSchema();
   // Makes databases get catalogs of this class; called by the catalog library's start-up.
   static void installAsDatabaseCatalog();

   const std::string& getName() const { return name; }
   SchemaKind getKind() const noexcept { return kind; }
   bool isTransient() const noexcept { return kind == SchemaKind::Session; }
   bool isModified() const noexcept { return modified.load(std::memory_order_acquire); }
   // The catalog differs from its stored form.
   void markModified() noexcept { modified.exchange(true, std::memory_order_acq_rel); }
   // Sets the modified flag and returns the next commit time of the catalog's database in the
   // transaction, which the caller stamps into the entry it changed; 0 for a catalog of no
   // database of the transaction.
   uint64_t modify(Transaction& transaction);
   // The snapshot the transaction reads this catalog at: all ones for the system and script
   // catalogs and for a database the transaction does not span.
   uint64_t getVisibility(const Transaction& transaction) const;

   // ----- entries by id, read without a lock; the id must be below the kind's size -----
   LogicalDatabase& getLogicalDatabase() noexcept { return logicalDatabase; }
   SchemaEntryStorage<Namespace>& getNamespaces() noexcept { return namespaces; }
   const SchemaEntryStorage<Namespace>& getNamespaces() const noexcept { return namespaces; }
   SyncedUnorderedMap& getNamespaceIds() noexcept { return namespaceIds; }
   const SyncedUnorderedMap& getNamespaceIds() const noexcept { return namespaceIds; }
   SchemaEntryStorage<Role>& getRoles() noexcept { return roles; }
   const SchemaEntryStorage<Role>& getRoles() const noexcept { return roles; }
   SyncedUnorderedMap& getRoleIds() noexcept { return roleIds; }
   SchemaEntryStorage<Relation>& getRelations() noexcept { return relations; }
   const SchemaEntryStorage<Relation>& getRelations() const noexcept { return relations; }
   SchemaEntryStorage<ExternalTable>& getExternalTables() noexcept { return externalTables; }
   SchemaEntryStorage<ExternalStream>& getExternalStreams() noexcept { return externalStreams; }
   SchemaEntryStorage<LogicalView>& getViews() noexcept { return views; }
   SchemaEntryStorage<norda::Function>& getFunctions() noexcept { return functions; }
   SchemaEntryStorage<UDT>& getTypes() noexcept { return types; }
   SchemaEntryStorage<UserDefinedAggregate>& getAggregates() noexcept { return aggregates; }
   SchemaEntryStorage<Sequence>& getSequences() noexcept { return sequences; }
   // The latchable entry a reference names; null for the kinds without one and for ids beyond
   // the kind's slots.
   LatchableDroppableSchemaEntry* findLatchableEntry(SchemaEntryKind entryKind, SchemaObjectId id) const;

   // ----- latching (see LockedSchemaEntries) -----
   // Within a scope whose map is not empty the entry must be one of its keys and is returned
   // as latched there. Otherwise it is latched shared in a map of its own that the result
   // installs. An id with bit 31 set is only visibility-checked. 40001 when not visible.
   static LockedSchemaEntryRef<LatchableDroppableSchemaEntry> getLockedSchemaEntry(LockedSchemaEntries*& latched,
      const QualifiedSchemaEntryReference& reference, uint64_t visibility);
   // The same with the transaction's map and its visibility for the reference's catalog.
   static LockedSchemaEntryRef<LatchableDroppableSchemaEntry> getLockedSchemaEntry(Transaction& transaction,
      const QualifiedSchemaEntryReference& reference);
   // The entry of T's kind of this catalog.
   template <typename T>
   LockedSchemaEntryRef<T> getLocked(Transaction& transaction, SchemaObjectId id) const {
      return LockedSchemaEntryRef<T>(getLockedSchemaEntry(transaction, {kindOf<T>(), id, this}));
   }
   // Whether the transaction's current map holds the reference.
   static bool hasLockedSchemaEntry(const Transaction& transaction, const QualifiedSchemaEntryReference& reference);
   // Calls visit with every namespace the transaction sees, in slot order, each as a latched
   // reference released when visit returns. The ids are collected under the namespace list's
   // spin lock, which is released before any latch is taken.
   void loopOverNamespacesLocked(Transaction& transaction,
      const std::function<void(const LockedSchemaEntryRef<Namespace>&)>& visit) const;
   // Latches every request in reference order and installs their map; latches nothing and
   // returns an unregistered scope when the current map is not empty.
   static LatchedEntriesScope latchSchemaEntries(LockedSchemaEntries*& latched, const LatchRequests& requests);
   // Every table exclusively, for commit, rollback and pruning.
   static LatchedEntriesScope latchRelationsForTransactionManagement(LockedSchemaEntries*& latched,
      const TableIds& tables, uint64_t visibility);

   // ----- object identifiers -----
   // The most recently freed OID, else a new one at the end of the directory; it names {type, id}.
   OId acquireOid(OidType type, SchemaObjectId id);
   // Frees a catalog OID (bit 31 ignored); OIDs below 10000 are left alone.
   void releaseOid(OId oid);
   // What an OID names: builtin below 10000, free beyond the directory. Takes no lock.
   OidReference resolveOid(OId oid) const;
   // Enters an OID read from a stored catalog; std::domain_error for an OID below 10000, a
   // catalog that is not persisted, and an OID taken already.
   void registerOid(OId oid, SchemaObjectId id, OidType type);
   // The last step of reading a stored catalog: forgets the directory and the free lists,
   // renumbers the live entries by slot, registers their OIDs, rebuilds the free-OID and
   // free-slot lists and checks that stored column,
   // constraint and table positions lie in range (std::domain_error when one does not).
   void rebuildIdentifiers();

   // ----- system namespaces, default roles and conversions -----
   void createSystemNamespaces();
   void createDefaultRoles(std::string_view ownerRoleName);
   // The namespaces a catalog makes itself (pg_catalog, the vendor's and public) record PUBLIC as their owner,
   // which would let every role rename or drop them with everything inside: they belong to the database's owner.
   void passBuiltinNamespacesToDatabaseOwner();
   // The system tables by name, the pg_catalog built-in functions and the built-in type names.
   void buildPgCatalogNamespace(Namespace& ns) const;
   // The views of the information schema by name.
   static void buildInformationSchemaNamespace(Namespace& ns);
   // The built-in functions of the vendor namespace.
   static void buildKorvaneNamespace(Namespace& ns);
   // A session catalog becomes a persisted one; 55000 when it holds external streams.
   void convertToPersistedSchema(std::string_view ownerRoleName, std::string_view userNamespaceName);
   // A loaded persisted catalog becomes a session one; 55000 for one of the wrong shape.
   void convertToTempSchema();

   // ----- adding entries; each takes the free slot of its kind first -----
   static void validateColumnCount(uint64_t count);
   // The new namespace, or with ifNotExists the one of that name; 42710 when it exists.
   const Namespace& addNamespace(Transaction& transaction, const std::string& nsName, SchemaObjectId owner,
      bool ifNotExists);
   // A password in info is stored as its verifier.
   SchemaObjectId addRole(Transaction& transaction, const std::string& roleName, const RoleInfo& info,
      Role::RoleIds memberOf, Role::RoleIds adminOf);
   // CREATE ROLE by the role creator: 42501 unless the creator is superuser or has CREATEROLE
   // and info asks for no superuser, or when a creator without superuser does not administer a
   // role of addRoleTo; 42704 for a listed name without a role; 42710 when roleName is taken.
   // A password in info becomes the verifier of the session's password_encryption (the text is
   // cleared from info). members become members of the new role, adminMembers members with
   // admin option, and the new role joins addRoleTo. Nothing changes when a check fails.
   Role& addRole(Transaction& transaction, const std::string& roleName, SchemaObjectId creator, RoleInfo& info,
      const std::vector<std::string>& members, const std::vector<std::string>& adminMembers,
      const std::vector<std::string>& addRoleTo);
   // The table's id, or noSchemaObjectId when it existed and ifNotExists is set. The constraint
   // set receives the generated names, OIDs and assumed flags.
   SchemaObjectId addRelation(Transaction& transaction, SchemaObjectId namespaceId, const std::string& tableName,
      SchemaObjectId owner, const std::vector<Column>& attributes, Relation::ConstraintSet& tableConstraints,
      bool ifNotExists, RelationOptions& options, Dependencies& dependencies);
   // existingView is the view that CREATE OR REPLACE replaces, or noSchemaObjectId.
   SchemaObjectId addView(Transaction& transaction, SchemaObjectId namespaceId, const std::string& viewName,
      const std::string& query, SchemaObjectId owner, const std::vector<Column>& attributes,
      SchemaObjectId existingView, Dependencies& dependencies);
   SchemaObjectId addSequence(Transaction& transaction, SchemaObjectId namespaceId, const std::string& sequenceName,
      SchemaObjectId owner, bool ifNotExists, Dependencies& dependencies);
   // existingFunction is the function that CREATE OR REPLACE replaces, or noSchemaObjectId. The body is
   // compiled first: one that does not compile is never stored, and the language's errors pass through
   // (42602 for an unknown language).
   SchemaObjectId addFunction(Transaction& transaction, SchemaObjectId namespaceId, std::string functionName,
      SchemaObjectId owner, SchemaObjectId existingFunction, const Dependencies& dependencies,
      UDFFunctionInterface interface, std::string language, std::vector<std::string> body);
   SchemaObjectId addUserDefinedAggregate(Transaction& transaction, SchemaObjectId namespaceId,
      const std::string& aggregateName, SchemaObjectId owner, std::vector<Type> argumentTypes, Type stateType,
      Type resultType, std::string initialValue, bool initialValueNull, SchemaObjectId stepFunction,
      SchemaObjectId finalFunction, SchemaObjectId combineFunction, Dependencies& dependencies);
   SchemaObjectId addType(Transaction& transaction, SchemaObjectId namespaceId, const std::string& typeName,
      SchemaObjectId owner, UDTType typeKind, std::vector<Column>& entries, Dependencies& dependencies);
   // A new external stream; its condition variable waits on the scheduler of the transaction's
   // session. noSchemaObjectId when the name exists and ifNotExists is set; 54011 for too many
   // columns, 3F000 in a system namespace.
   SchemaObjectId addExternalStream(Transaction& transaction, SchemaObjectId namespaceId, const std::string& streamName,
      const ExternalFormatOptions& options, SchemaObjectId owner, const std::vector<Column>& attributes,
      bool ifNotExists, bool bounded, bool buffered);
   // CREATE EXTERNAL TABLE: the key constraints get OIDs, the unique ones the name "_", each
   // column's name, "_key". noSchemaObjectId when the name exists and ifNotExists is set.
   SchemaObjectId addExternalTable(Transaction& transaction, SchemaObjectId namespaceId, const std::string& tableName,
      const std::string& fileName, ExternalFormatOptions options, SchemaObjectId owner,
      const std::vector<Column>& attributes, const std::vector<uint32_t>& primaryKeyConstraint,
      const std::vector<std::vector<uint32_t>>& uniqueConstraints, bool ifNotExists);
   // 42602 "`{0}` is not a valid index type." for a name outside the index-type vocabulary.
   static PhysicalIndexType getIndexTypeByName(const std::string& typeName);
   // CREATE INDEX on the table's columns by name: type radixtree unless the option "indextype"
   // names another. The table is stamped after the checks (42601 no columns, 42703 an unknown
   // column, 42710 an index of the same columns and type unless sameColumnsAllowed, returned instead
   // with ifNotExists).
   // The index holds no entries until code regeneration builds them, so a table with generated
   // code is refused with 0A000 unless the index has no structure. The statement's redo record
   // is written at the regeneration's point of no return, or after the checks for a table
   // without code; a failure, of the write too, leaves the table as it was.
   const Relation::Index& addIndex(Transaction& transaction, SchemaObjectId tableId, const std::string& indexName,
      const std::vector<std::string>& attributes, const std::map<std::string, std::string>& options, bool ifNotExists,
      bool sameColumnsAllowed = false);
   // DROP INDEX of a secondary index of the table (42704 when it has none of that name); a
   // table with generated code is refused as by addIndex, and its record written as there. Once
   // the drop is written, the tables whose code may have been made against the index get theirs
   // anew; a failure there raises its error with the drop in place.
   // Returns the index as it was.
   Relation::Index dropIndex(Transaction& transaction, SchemaObjectId tableId, const std::string& indexName);
   // The index made anew from the table's rows under a new oid, after the table's other indexes, as
   // addIndex does once its checks passed; a ROLLBACK gives a committed table an index back so.
   const Relation::Index& insertIndex(Transaction& transaction, SchemaObjectId tableId, Relation::Index index);
   // The refusals of dropIndex that come before any change: a primary key's index (2BP01) and a
   // name the table has no index of (42704); a statement dropping several indexes asks for each
   // before it drops the first.
   void checkIndexDroppable(Transaction& transaction, SchemaObjectId tableId, const std::string& indexName) const;
   // A function outside every namespace, visible to every transaction, for plans built
   // without a DDL statement. Returns its id.
   uint32_t addFunction(Function function);
   // The signature of a live function; null for an id the catalog does not hold.
   const Function* findFunction(uint32_t id) const;

   // ----- dependencies and dropping -----
   // The dependency records of the references that can be dependencies; 42P17 for references
   // into other catalogs.
   Dependencies qualifiedIdsToDependencies(const SmallSet<RuntimeQualifiedSchemaObjectId, 4>& references) const;
   // Everything that depends on the object, each after everything that depends on it.
   static std::vector<SchemaDependency> getReverseDependencies(Transaction& transaction, Schema& schema,
      SchemaDependency object);
   // What a DROP ... CASCADE of the table takes with it: as above, but a table that only references a dropped
   // table through its foreign keys, and that droppedToo does not name, is not reached: it stays, without the keys.
   static std::vector<SchemaDependency> getCascadedReverseDependencies(Transaction& transaction, Schema& schema,
      SchemaObjectId table, const std::function<bool(SchemaObjectId table)>& droppedToo);
   // Every object of the namespace with everything that depends on them, in drop order; empty
   // for the system namespaces of a catalog that is not transient. With keepsReferencingTables (what a
   // DROP SCHEMA ... CASCADE takes), a table of another namespace that only references tables of this one
   // through its foreign keys is not reached: it stays, without the keys.
   static std::vector<SchemaDependency> getNamespaceReverseDependencies(Transaction& transaction, Schema& schema,
      SchemaObjectId namespaceId, bool keepsReferencingTables = false);
   void dropReverseDependencies(Transaction& transaction, const std::vector<SchemaDependency>& order);
   void dropRelation(Transaction& transaction, SchemaObjectId id);
   void dropExternalTable(Transaction& transaction, SchemaObjectId id);
   // Also its files; no query may be reading the stream.
   void dropExternalStream(Transaction& transaction, SchemaObjectId id);
   void dropView(Transaction& transaction, SchemaObjectId id);
   void dropFunction(Transaction& transaction, SchemaObjectId id);
   void dropType(Transaction& transaction, SchemaObjectId id);
   void dropSequence(Transaction& transaction, SchemaObjectId id);
   void dropUserDefinedAggregate(Transaction& transaction, SchemaObjectId id);
   void dropNamespace(Transaction& transaction, SchemaObjectId id);
   // 42710 when newName is taken, its own name included; stamps the namespace.
   void renameNamespace(Transaction& transaction, Namespace& ns, const std::string& newName);
   // 42710 when newName is taken; stamps the role.
   void renameRole(Transaction& transaction, SchemaObjectId id, const std::string& newName);
   // ALTER ROLE ... RENAME TO: nothing for equal names, 40001 when oldName is gone, 42710 when
   // newName is taken.
   void renameRole(Transaction& transaction, const std::string& oldName, const std::string& newName);
   // False for the database's own owner and while an entry names the role as its owner or
   // grantee; memberships do not count.
   bool couldDropRole(SchemaObjectId id) const;
   // 2BP01 while couldDropRole is false; takes the role out of every membership.
   void dropRole(Transaction& transaction, SchemaObjectId id);
   // DROP ROLE: every named role is checked before any is dropped; 42704 for a name without a
   // role, 42501 for the current role itself or a role the current role may not drop, 2BP01
   // while something still refers to one. The statement's redo record is written between the
   // checks and the first drop.
   void dropRoles(Transaction& transaction, SchemaObjectId currentRole, const std::vector<std::string>& roleNames);

   // ----- what the database asks of its catalog -----
   void destroyTablePartitions(uint32_t tableSlot, Database& database) override;
   const RelationCode* findRelationCode(uint32_t tableId) const override;
   // In an internal session and transaction of the database.
   void generateTableCode(Database& database) override;
   uint64_t getTableSlotCount() const override { return relations.size(); }
   void forEachTablePartitions(const std::function<void(TablePartitions&)>& visit) override;
   void readTablePartitions() override;
   std::optional<std::pair<std::string, std::string>> findTableName(uint32_t tableId) const override;
   std::string findTableDamage(uint32_t tableId) const override;
   // The table is taken as the latch map holds it, else at the visibility without a latch; tables without
   // generated code have none.
   std::optional<SampledTable> findSampledTable(uint32_t tableId, uint64_t visibility,
      LockedSchemaEntries*& latched) override;
   void refreshTableSample(Database& database, uint32_t tableId, const CommitInfo& commit,
      LockedSchemaEntries*& latched) override;
   // In an internal session and transaction of the database.
   void refreshTableSamples(Database& database, const std::set<uint32_t>& changed) override;
   void publishPendingChanges(Transaction& transaction, uint64_t version) override;
   // Drops every pending table, view, sequence and type with its dependents, latched exclusively.
   void takeBackPendingChanges(Transaction& transaction) override;
   // Whether a name lookup of the session passes over the entry: one of another session's pending block,
   // or a committed table the session's own block dropped.
   bool hidesPendingEntry(NamespaceEntryRef entry, const void* session) const;
   // A change the pending block made to a table that was committed before it, with what takes it back:
   // the index it added, the index it dropped, or the number of columns it added at the table's end; or its
   // drop, which waits for the COMMIT. A committed view the block dropped is noted so too, by its kind.
   struct CommittedTableChange {
      SchemaObjectId table = noSchemaObjectId;
      SchemaEntryKind kind = SchemaEntryKind::Table;
      std::string addedIndex;
      uint32_t addedColumns = 0;
      // The changed columns' definitions (default, nullability) as they were committed.
      std::vector<ChangedColumn> changedColumnsBefore;
      // The table's keys as they were committed, when the block added or dropped constraints.
      std::optional<Relation::Keys> keysBefore;
      bool dropped = false;
      // The table's committed version, noted with its first change.
      uint64_t versionBefore = 0;
      // The block's catalog change that made it, by its number among the block's changes of the catalog.
      uint64_t statement = 0;
      // An index the block dropped, made anew from the committed rows (named when there is one).
      Relation::Index droppedIndex;
      // A rename, given back at a ROLLBACK: the table's or view's own name, or one of its index or column.
      enum class Renamed : uint8_t { None, Entry, Index, Column };
      Renamed renamed = Renamed::None;
      std::string renamedFrom;
      std::string renamedTo;
   };
   // Whether the transaction's pending block changes the table as one committed before it: one it did not
   // create. False outside a block with pending changes.
   bool changesCommittedTable(const Transaction& transaction, SchemaObjectId table) const;
   // The same of a view: one the transaction's pending block did not create.
   bool changesCommittedView(const Transaction& transaction, SchemaObjectId view) const;
   // Recorded after the change succeeded, with the number of the transaction's running catalog change; taken
   // back in reverse order at ROLLBACK, or from a savepoint's change on at ROLLBACK TO SAVEPOINT.
   void noteCommittedTableChange(Transaction& transaction, CommittedTableChange change);
   // Whether each of the block's catalog changes numbered from first to before end changed committed objects
   // only and noted how to take that back.
   bool canTakeBackPendingChangesFrom(uint64_t first, uint64_t end) const override;
   // Takes back the noted changes of the block's catalog changes numbered from first on, latest first.
   void takeBackPendingChangesFrom(Transaction& transaction, uint64_t first) override;
   // Whether the entry is a committed table that the pending block changed or dropped: another session's
   // lookup waits for the block's end instead of passing over it.
   bool isChangedCommittedEntry(NamespaceEntryRef entry) const;
   // Inside the session's block, a committed table is dropped at its COMMIT: until then the block passes
   // over it and other sessions wait for the block. The entry is latched exclusively; the caller has made
   // sure that nothing depends on it and that it has no foreign keys, whose checks would still see its rows.
   void dropCommittedTableAtCommit(Transaction& transaction, SchemaObjectId table);
   // The same of a committed view that nothing depends on.
   void dropCommittedViewAtCommit(Transaction& transaction, SchemaObjectId view);
   // Waits until no block holds pending changes, ending with the current transaction's cancellation.
   void awaitPendingBlockEnd() const;
   // Whether the pending block renamed a committed table, view or index away from the name: another session's
   // lookup of the name waits for the block's end, after which the name may be there again.
   bool isNameRenamedAwayByBlock(const std::string& name) const;

   // The database of this catalog among those the transaction spans, or null.
   Database* findDatabase(const Transaction& transaction) const;

   // ----- the tables' generated code -----
   // Generates and compiles the table's access code with the installed generator, then replaces the
   // table's code by it (the previous code is destroyed). With a change the table's rows are migrated to
   // the new code first, and the change's row count reports what the table holds; the DDL record the
   // transaction holds for the catalog is written at the migration's point of no return, or just before
   // the new code is installed when there is nothing to migrate. Without a generator, or for a layout
   // without one, the table keeps its code and no record is written. An error, a failed write of the
   // record included, leaves the table's code and rows as they were.
   static void generateCompileCodeAndMigrate(Transaction& transaction, Relation& table, Database& database,
      codegen::SchemaChangeInfo* change = nullptr);
   // After a table's index was dropped: the tables whose code may have been made against it get theirs
   // anew (see recompile).
   static void recompileDependents(Transaction& transaction, Database& database, const Relation& table);
   // Makes the code of the dependent tables and the compiled forms of the dependent functions anew, each
   // latched through the transaction; the tables referencing a dependent table get theirs anew in turn, and a
   // table whose code was made anew is stamped. Other kinds of dependents are skipped. A function's language
   // errors pass through (42602 for an unknown language).
   static void recompile(Transaction& transaction, Database& database, const std::vector<SchemaDependency>& dependencies);
   // Whose code a change of the table's code makes anew: the tables referencing it and, with everyDependent (a
   // dropped index), also every other table and function depending on it; then, again and again, the tables
   // referencing a table so made. A statement changing the table latches them all exclusively beforehand, since
   // running statements and cached plans call the code that is replaced. With latchedOnly every entry walked must
   // be latched already by the transaction's statement, else the visibility error: the statement checks so that
   // no dependent came in between finding them and latching them.
   static std::vector<SchemaDependency> findCodeDependents(Transaction& transaction, const Schema& schema,
      SchemaObjectId table, bool everyDependent, bool latchedOnly);

   // ----- the compiled forms of the functions -----
   // Compiles every live function once, each after every function it depends on, and installs the results.
   // It runs on the loading thread, on a catalog no other thread uses yet, so no entry is latched. 42602 for
   // an unknown language, 42501 for a language whose functions may not be loaded, 58030 for dependencies
   // between functions that form a cycle or name no function; the language's own errors pass through.
   static void finishRead(Database& database, Transaction& transaction);
   // finishRead in an internal session and transaction of the database.
   void finishReadFromDatabase(Database& database) override;
   int32_t findRoleId(std::string_view roleName) const override;
   // The tables' entries through their latches; ids with bit 31 set are only visibility-checked.
   std::unique_ptr<TableLatches> latchTables(LockedSchemaEntries*& latched,
      std::span<const QualifiedSchemaObjectId<2>> tables, bool exclusive, uint64_t visibility) override;
   // The table is taken at the visibility without a latch: the caller holds it through
   // latchTables. Counts are read and changed atomically.
   std::optional<uint64_t> findCommittedNullCount(uint32_t tableId, uint32_t column, uint64_t visibility) const override;
   void addCommittedNullCount(uint32_t tableId, uint32_t column, int64_t delta) override;
   void addReplayedRows(uint32_t tableId, uint64_t rows) override;
   // write and read below.
   // The save of a database stores the catalog document in its object store, only when the
   // catalog changed since it was last stored or read; the load reads it back (false: the load
   // fails).
   void writeToDatabase(Database& database) override;
   bool readFromDatabase(Database& database) override;
   Spinlock* findNamespaceListLock() noexcept override { return &namespaces.getListLock(); }
   void saveDocument(ObjectStore& store);
   bool loadDocument(ObjectStore& store);
   bool readDocument(ObjectStore& store) override;

   // ----- the stored document (one object of category Schema in the database's store) -----
   // Stores the document uncompressed, with the catalog's encryption scheme, when the catalog
   // changed; then it counts as unchanged.
   static void write(Schema& schema, ObjectStore& store);
   // parseSchema, readSchema, then readSamples; false (with an error record) when the stored
   // document is not JSON or fails a name or identifier check, false without a record for a
   // document of the wrong shape. A missing object raises the store's XX001. Success clears the
   // modified flag. With log_schema_serialization on, the timed record "schema-read" holds the
   // phases reached.
   static bool read(Schema& schema, ObjectStore& store);
   // The stored document's tree; JSONException when it is not JSON.
   static std::unique_ptr<JSONNode> parseSchema(ObjectStore& store);
   // Fills the catalog from a parsed document; JSONException for a document of the wrong shape,
   // std::domain_error for a failed name or identifier check.
   static void readSchema(Schema& schema, std::unique_ptr<JSONNode>& root);
   // Points every live table at its stored sample object, or at none.
   static void readSamples(Schema& schema, ObjectStore& store);
   const RoleEntry* findRole(int32_t roleId, const TransactionBase* transaction) const override;

   // The reference by which a document written in the session names the catalog: a JSON
   // object whose "type" is "builtinschema", "sessionschema" or, for an attached database,
   // "unownedschema" with its "alias". The catalog must be one the session reaches.
   static std::string resolveSchemaToSchemaInfo(Session& session, const Schema& catalog);
   // The catalog such a reference names for the session; a JSONException "Internal Error:
   // Invalid database in JSON plan" when it names none.
   static Schema& resolveSchemaInfoToSchema(Session& session, const JSONNode& node);
   // The text plans store for the catalog: its name as a JSON string.
   static std::string resolveSchemaToSchemaInfo(const Schema& schema);
   // The catalog a stored name names; 3F000 when none does.
   static Schema& resolveSchemaInfoToSchema(std::string_view name);

   // Called first by the statements that create such objects in this catalog; each throws 0A000
   // with the message of the first feature it needs that is off. Objects of a transient catalog
   // need only the creation feature; persisted ones also the persistence feature, whose error
   // carries a hint towards pg_temp. Sequences need their feature in every catalog; external
   // tables need one only outside a transient catalog.
   void checkExperimentalFlagForFunction() const;
   void checkExperimentalFlagForView() const;
   void checkExperimentalFlagForType() const;
   void checkExperimentalFlagForUserDefinedAggregate() const;
   void checkExperimentalFlagForExternalTable() const;
   void checkExperimentalFlagForSequence() const;

   // log_sample as the session of the calling thread's transaction sees it; the global value
   // without one.
   static bool shouldLogSample();

   private:
   // Writes and reads the catalog's stored document.
   friend class CatalogDocument;

   void storageSettingsChanged() override { markModified(); }

   template <typename T>
   static constexpr SchemaEntryKind kindOf();

   explicit Schema(SchemaKind kind);
   // The compiled form the language makes of the body; a language whose functions may not be loaded
   // is refused with 42501 when loading is set.
   static std::unique_ptr<UDFFunctionCode> compileFunction(Transaction& transaction, const std::string& language,
      const UDFFunctionInterface& interface, const std::vector<std::string>& body, bool loading);
   // Compiles a stored function again. A body that no longer compiles (a table it reads changed, or a
   // rule was added since it was stored) leaves the function without code and its error recorded; a
   // language that may not be loaded still fails.
   static void compileStoredFunction(Transaction& transaction, norda::Function& function, bool loading);
   // The catalog's own database entry with the catalog's first OID; it stays dropped.
   void createOwnEntry();
   void createPublicNamespace();
   void createSessionNamespaces();
   // The namespace a new object goes into; 3F000 for a system namespace.
   Namespace& requireUserNamespace(SchemaObjectId namespaceId);
   void addReverseDependencies(Transaction& transaction, SchemaDependency dependent, const Dependencies& dependencies);
   void removeFromReverseDependencies(Transaction& transaction, SchemaDependency dependent,
      const Dependencies& dependencies);
   // The last four steps of every drop: reset the slot, erase the name (stamping the slot when
   // it was found), free the id.
   template <typename T>
   void finishDrop(Transaction& transaction, SchemaEntryStorage<T>& storage, SchemaObjectId id, NameClass nameClass);
   // The whole drop of an entry that depends on others: its OID, its reverse dependencies, then
   // finishDrop.
   template <typename T>
   void dropDependent(Transaction& transaction, SchemaEntryStorage<T>& storage, SchemaObjectId id, NameClass nameClass);
   // A free table id whose undo records no transaction may still walk, else a new slot.
   SchemaObjectId acquireRelationSlot(Transaction& transaction);
   // info with its password replaced by the verifier of the session's password_encryption (a
   // verifier is kept as it is), or emptied when info has none.
   static RoleInfo withPasswordVerifier(const Transaction& transaction, const std::string& roleName, const RoleInfo& info);
   // A free role id that nothing refers to any more, else a new slot.
   SchemaObjectId acquireRoleSlot();

   LogicalDatabase logicalDatabase;
   SchemaKind kind;
   // A pending entry that is not dropped and that the block created, views first.
   std::optional<SchemaDependency> findLivePendingEntry();
   // Takes back the block's changes of committed tables, the last first, and stamps each such table
   // with a new commit time, so that plans over its replaced code are compiled anew.
   // Only those of the block's catalog changes numbered from first on.
   void takeBackCommittedTableChanges(Transaction& transaction, uint64_t first = 0);
   // The rename's inverse, on the latched table or view.
   void takeBackRename(const CommittedTableChange& change);
   bool isChangedCommittedTable(SchemaObjectId table) const { return isChangedCommitted(SchemaEntryKind::Table, table, false); }
   // Whether the pending block changed, or with droppedOnly dropped, the committed table or view.
   bool isChangedCommitted(SchemaEntryKind kind, SchemaObjectId id, bool droppedOnly) const;
   // Notes the drop of a committed table or view, which waits for the COMMIT; the entry is stamped pending.
   void noteCommittedDrop(Transaction& transaction, LatchableDroppableSchemaEntry& entry, SchemaEntryKind kind, SchemaObjectId id);
   // At COMMIT: the committed views and tables the block dropped go now, with redo records the block's run holds.
   void dropObjectsDroppedByBlock(Transaction& transaction);
   // Written only by the pending block, read by other sessions' lookups.
   mutable std::mutex committedChangesLock;
   std::vector<CommittedTableChange> committedChanges;

   SchemaEntryStorage<Namespace> namespaces;
   SyncedUnorderedMap namespaceIds;
   SchemaEntryStorage<Role> roles;
   SyncedUnorderedMap roleIds;
   SchemaEntryStorage<Relation> relations;
   SchemaEntryStorage<ExternalTable> externalTables;
   SchemaEntryStorage<ExternalStream> externalStreams;
   SchemaEntryStorage<LogicalView> views;
   SchemaEntryStorage<norda::Function> functions;
   SchemaEntryStorage<UDT> types;
   SchemaEntryStorage<UserDefinedAggregate> aggregates;
   SchemaEntryStorage<Sequence> sequences;
   SchemaVector<OidReference> oidTable;
   SchemaVector<OId> freeOids;
   std::atomic<bool> modified{true};
   // Empty for a catalog that plans do not find by name.
   std::string name;
};

template <typename T>
constexpr SchemaEntryKind Schema::kindOf() {
   if constexpr (std::is_same_v<T, Namespace>) return SchemaEntryKind::Namespace;
   else if constexpr (std::is_same_v<T, Relation>) return SchemaEntryKind::Table;
   else if constexpr (std::is_same_v<T, RelationData>) return SchemaEntryKind::TableData;
   else if constexpr (std::is_same_v<T, ExternalTable>) return SchemaEntryKind::ExternalTable;
   else if constexpr (std::is_same_v<T, ExternalStream>) return SchemaEntryKind::ExternalStream;
   else if constexpr (std::is_same_v<T, LogicalView>) return SchemaEntryKind::View;
   else if constexpr (std::is_same_v<T, norda::Function>) return SchemaEntryKind::Function;
   else if constexpr (std::is_same_v<T, UDT>) return SchemaEntryKind::Type;
   else if constexpr (std::is_same_v<T, Role>) return SchemaEntryKind::Role;
   else if constexpr (std::is_same_v<T, Sequence>) return SchemaEntryKind::Sequence;
   else {
      static_assert(std::is_same_v<T, UserDefinedAggregate>, "not a latchable catalog entry");
      return SchemaEntryKind::UserDefinedAggregate;
   }
}

}
