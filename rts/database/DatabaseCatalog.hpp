// What a database asks of its catalog, and how it gets one: the catalog library installs the maker.
#pragma once

#include "rts/database/QualifiedSchemaObjectId.hpp"
#include "rts/runtime/sampling/TableSample.hpp"
#include "infra/util/SharedMutex.hpp"
#include "rts/runtime/session/RoleCatalog.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

namespace norda {

class Database;
class LockedSchemaEntries;
class ObjectStore;
class Spinlock;
struct CommitInfo;
struct RelationCode;
struct SampledTable;
class TablePartitions;
class Transaction;

// Latches on tables of a catalog, held while the object lives.
class TableLatches {
   public:
   TableLatches() = default;
   TableLatches(const TableLatches&) = delete;
   TableLatches& operator=(const TableLatches&) = delete;
   virtual ~TableLatches();
};

// The catalog lies above the run time, so the database reaches it only through this interface.
// Catalogs are allocated with 64-byte alignment. Sessions read its roles.
class alignas(64) DatabaseCatalog : public RoleCatalog {
   public:
   // A session catalog belongs to a session's temporary database; a persisted catalog to a
   // database file.
   enum class Kind : uint8_t { Session, Persisted };
   // A new catalog: a session catalog, or a persisted one with its system and public
   // namespaces and the default roles for the initial user name.
   using Maker = std::unique_ptr<DatabaseCatalog> (*)(Kind kind, const std::string& initialUserName);

   DatabaseCatalog() = default;
   DatabaseCatalog(const DatabaseCatalog&) = delete;
   DatabaseCatalog& operator=(const DatabaseCatalog&) = delete;
   virtual ~DatabaseCatalog();

   // Installed once by the catalog library's start-up, before any database is made. Returns the
   // maker it replaces, so that a test that installs its own can put the program's back.
   static Maker installMaker(Maker maker) noexcept;
   // Throws norda::RuntimeException (XX000) when no catalog library has installed its maker.
   static std::unique_ptr<DatabaseCatalog> make(Kind kind, const std::string& initialUserName);

   // Lets the generated-code object of the table in the slot destroy the table's partition
   // objects in the database's partition table. The entry is taken without a latch; one that is
   // not visible raises the catalog's visibility error for a "schema object".
   virtual void destroyTablePartitions(uint32_t tableSlot, Database& database) = 0;
   // The compiled version functions of the table, through which undo logs undo and finalize
   // its changes; null when the table has none.
   virtual const RelationCode* findRelationCode(uint32_t tableId) const = 0;

   // ----- the tables' generated code, for the database's passes over its tables -----
   // Generates and compiles the access code of every live table, in slot order. The default, for a
   // catalog whose tables have no generated code, does nothing.
   virtual void generateTableCode(Database& database);
   // Completes a loaded catalog once its tables have their code: compiles what depends on them. The
   // default, for a catalog without compiled objects, does nothing.
   virtual void finishReadFromDatabase(Database& database);
   // The number of table slots, dropped ones included; the partition table holds as many per partition.
   virtual uint64_t getTableSlotCount() const;
   // Visits the partition objects of every live table that has generated code and is not damaged, in slot order.
   virtual void forEachTablePartitions(const std::function<void(TablePartitions&)>& visit);
   // Reads the stored partition objects of every live table, in slot order. A table whose stored objects
   // turn out damaged (XX001) keeps empty partition objects and is marked damaged: the statements that use
   // it fail, the others run, and saves leave its stored objects as they are. The default reads every
   // table that forEachTablePartitions visits and lets every error propagate.
   virtual void readTablePartitions();
   // The namespace and name of the table with the id, whatever bits above the slot it carries; none
   // when no live table has it. The default knows no tables.
   virtual std::optional<std::pair<std::string, std::string>> findTableName(uint32_t tableId) const;
   // Why the table was found damaged by readTablePartitions; empty for a sound table (the default).
   virtual std::string findTableDamage(uint32_t tableId) const;

   // Latches the tables of this catalog, exclusively or shared, in the catalog's latch order
   // and at the visibility; 40001 for a table not visible there, and the waits end with the
   // calling transaction's cancellation. A table that the current map of latched entries holds
   // already is not latched again. A commit holds its tables exclusively from before its
   // commit time is taken until its record is chained, and readers of committed null counts
   // hold theirs shared, so that nobody sees a commit's time without its counts. The default,
   // for a catalog whose tables have no latches, holds nothing.
   virtual std::unique_ptr<TableLatches> latchTables(LockedSchemaEntries*& latched,
      std::span<const QualifiedSchemaObjectId<2>> tables, bool exclusive, uint64_t visibility);

   // The committed null count of the table's column, the entry taken at the visibility; none
   // when the table keeps no null counts or has no such column. The caller holds the table's
   // latch. The default keeps none.
   virtual std::optional<uint64_t> findCommittedNullCount(uint32_t tableId, uint32_t column, uint64_t visibility) const;
   // Adds a committed transaction's net change of the column's NULLs.
   virtual void addCommittedNullCount(uint32_t tableId, uint32_t column, int64_t delta);
   // Rows that a redo-log replay inserted into or updated in the table, whose NULLs nobody counted: each
   // nullable column's count grows by their number. A count too high only keeps the column nullable for
   // code generation; one too low would let it read NULLs as values.
   virtual void addReplayedRows(uint32_t tableId, uint64_t rows);

   // ----- the tables' samples -----
   // The sampling view of the table, its entry taken as the latch map holds it or else at the visibility
   // (40001 when it is not visible there); none when the table keeps no rows. The caller holds the table
   // latched. The default, for a catalog without stored tables, has none.
   virtual std::optional<SampledTable> findSampledTable(uint32_t tableId, uint64_t visibility,
      LockedSchemaEntries*& latched);
   // Refreshes the sample of the table after a change that the commit made visible. The default, for a
   // catalog without stored tables, does nothing.
   virtual void refreshTableSample(Database& database, uint32_t tableId, const CommitInfo& commit,
      LockedSchemaEntries*& latched);
   // Refreshes the sample of every live table, in slot order, when the database has been opened; the
   // tables listed in changed (those whose rows a replay wrote or deleted) are sampled anew, however recent
   // their samples. The default does nothing.
   virtual void refreshTableSamples(Database& database, const std::set<uint32_t>& changed);

   // The lock of the catalog's list of namespaces, which a copy of the database holds so that no
   // namespace is added meanwhile; null for a catalog without namespaces (the default).
   virtual Spinlock* findNamespaceListLock() noexcept;

   // Writes the catalog document into the database's object store; the database commits it.
   // The default raises 0A000: the catalog cannot be written yet.
   virtual void writeToDatabase(Database& database);
   // Reads the catalog document of the database's object store into this catalog; false when
   // the document is unusable. The default raises 0A000: the catalog cannot be read yet.
   virtual bool readFromDatabase(Database& database);
   // Reads only the catalog document of the object store, without its samples, so that the objects of
   // a file nobody loads can be named; false when the document is unusable. The default reads nothing.
   virtual bool readDocument(ObjectStore& store);

   // How the database's objects are written: their compression (a Compressor::Compression) and
   // the number of the object store's key. Setting either counts as a change of the catalog.
   uint8_t getStorageCompression() const noexcept { return storageCompression; }
   uint8_t getStorageEncryption() const noexcept { return storageEncryption; }
   void setStorageCompression(uint8_t compression) {
      storageCompression = compression;
      storageSettingsChanged();
   }
   void setStorageEncryption(uint8_t keyNumber) {
      storageEncryption = keyNumber;
      storageSettingsChanged();
   }

   // ----- the catalog changes of an open transaction block -----
   // The version a block stamps on the entries it creates or changes until it commits: no
   // snapshot of another transaction reaches it.
   static constexpr uint64_t pendingVersion = ~uint64_t{0} - 1;
   // Held exclusively by the one block whose changes are pending, from its first catalog change
   // to its end; shared by every other catalog change for its statement and by a save.
   shared_timed_mutex& getChangeGate() noexcept { return changeGate; }
   // The session whose block holds the pending changes, or null.
   const void* getPendingOwner() const noexcept { return pendingOwner.load(std::memory_order_acquire); }
   void setPendingOwner(const void* owner) noexcept { pendingOwner.store(owner, std::memory_order_release); }
   // Whether the entry's version is pending and it belongs to another session than owner.
   bool hidesPending(uint64_t entryVersion, const void* owner) const noexcept {
      return entryVersion == pendingVersion && getPendingOwner() != owner;
   }
   // At COMMIT, once the block's run is in the log and its rows are published: every entry stamped with the
   // pending version gets the version given, after the tables the block dropped are dropped.
   virtual void publishPendingChanges(Transaction& transaction, uint64_t version);
   // At ROLLBACK, once the block's rows are taken back: every entry the block created is dropped
   // without redo record. The default has nothing to take back.
   virtual void takeBackPendingChanges(Transaction& transaction);
   // ROLLBACK TO SAVEPOINT: whether the block's catalog changes numbered from first (the block's count of
   // catalog changes when the savepoint was made) up to before end can be taken back alone, each being a
   // change of committed objects with its inverse; then takeBackPendingChangesFrom takes them back, latest
   // first, without redo records, once the block's rows after the savepoint are gone. The default has none.
   virtual bool canTakeBackPendingChangesFrom(uint64_t first, uint64_t end) const;
   virtual void takeBackPendingChangesFrom(Transaction& transaction, uint64_t first);

   protected:
   // Called after a storage setting was set; a stored catalog marks itself changed.
   virtual void storageSettingsChanged() {}

   uint8_t storageCompression = 0;
   uint8_t storageEncryption = 0;

   private:
   shared_timed_mutex changeGate;
   std::atomic<const void*> pendingOwner{nullptr};
};

}
