// One open database: its catalog, object store, transaction manager, redo log and partition table.
#include "rts/database/Database.hpp"

#include "infra/osdep/CpuInfo.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/DatabaseInfo.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/database/TemporaryDatabaseStorage.hpp"
#include "rts/database/TransactionManager.hpp"
#include "rts/database/storage/StorageBuffer.hpp"
#include "rts/runtime/session/DatabaseLatch.hpp"
#include "rts/runtime/session/PlanCache.hpp"
#include "rts/runtime/session/Session.hpp"

#include <bit>
#include <exception>
#include <system_error>

namespace norda {

namespace {
// Builds a database around a catalog, an object store and a table of partitions, and takes it down
// again. Both public constructors delegate to a private one that wires these parts together;
// storage is bound afterwards, except for a session's database, which opens its own at once.
// Partition objects are found by partition number and by a slot taken from the table id, so
// createPartitions has to run before slots are added or looked up, and destroyPartitions while the
// catalog still exists.
constexpr const char* modulePath = "norda/rts/database/Database";

// The process's database cache, where the server runs one.
DatabaseCacheManager* processDatabaseCache() {
   ServerInfrastructure* globals = ServerInfrastructure::get();
   return globals ? &globals->getDatabaseCacheManager() : nullptr;
}
}

// The core count is taken once, when this static is initialized. A database reads the setting when
// it creates its partitions, so a later change leaves existing databases as they are.
Setting<unsigned> defaultPartitionCount(SettingOptions::Mutable, "default_partition_count",
   "Default partition count per table (default=number of physical cores)", CpuInfo().physicalCoreCount());
Setting<bool> logDatabase(SettingOptions::Public | SettingOptions::Mutable, "log_database",
   "Log internal details about Database", false);
Setting<std::chrono::milliseconds> loadDatabaseThreshold(SettingOptions::Public | SettingOptions::Mutable,
   "load_database_threshold",
   "Threshold for load database. The load database event will be logged if it exceeds the threshold",
   std::chrono::milliseconds(500));
Setting<bool> databasePrefetch(SettingOptions(0), "database_prefetch",
   "Prefetch relations of the database from objectstore", false);

// Members are initialized in the order of their declaration, so the TransactionManager receives
// *this before objectStore and redoLog exist; its constructor must not use them.
Database::Database(LimitingTracker& tracker, std::unique_ptr<DatabaseCatalog> catalog, DatabaseAccessMode accessMode,
   uint32_t partitionCount)
   : catalog(std::move(catalog)), transactionManager(std::make_unique<TransactionManager>(*this)),
     objectStore(std::make_unique<ObjectStore>(tracker, processDatabaseCache())), accessMode(accessMode) {
   // Sessions take the latch when they attach a database.
   installDatabaseLatchAccessor([](Database& database) -> shared_timed_mutex& { return database.getLatch(); });
   // Errors about a damaged table object name the table.
   objectStore->setTableNamer([this](const ObjectStoreId& id) {
      // The explicit this-> matters: plain catalog would name the constructor parameter, which has
      // been moved from. An id of another kind, or a table the catalog does not know, gives a pair
      // of empty names.
      return id.isTableObject() ? this->catalog->findTableName(id.part3()).value_or(std::pair<std::string, std::string>())
                                : std::pair<std::string, std::string>();
   });
   createPartitions(partitionCount);
}

Database::Database(LimitingTracker& tracker, TemporaryDatabaseStorage& storage, SessionId sessionId,
   DatabaseAccessMode accessMode)
   : Database(tracker, DatabaseCatalog::make(DatabaseCatalog::Kind::Session, {}), accessMode, 0) {
   sessionCatalog = true;
   // The delegated constructor has completed by now, so an exception thrown from here on still
   // runs ~Database, which clears the partitions.
   try {
      std::string name = "sessionDB_" + std::to_string(sessionId.value);
      objectStore->open(storage.createTemporaryResource(name, DatabaseInfo::getVersionForNewDatabases()));
   } catch (const RuntimeException& e) {
      throw RuntimeException(e.state, LocalizedString(modulePath, "Cannot create temp database: {0}", e.message));
   }
}

SessionDatabase Database::makeSessionDatabase(LimitingTracker& tracker, TemporaryDatabaseStorage& storage,
   SessionId sessionId) {
   OwnedDatabase database(new Database(tracker, storage, sessionId, DatabaseAccessMode::ReadWrite),
      [](Database* made) { delete made; });
   // Taken before the move below, which leaves the local pointer empty. It is a borrowed pointer,
   // valid as long as the database beside it.
   const RoleCatalog* catalog = &database->getCatalog();
   return {std::move(database), catalog};
}

Database::Database(LimitingTracker& tracker, const std::string& initialUserName, DatabaseAccessMode accessMode,
   bool noRedoLog, uint32_t partitionCount)
   : Database(tracker, DatabaseCatalog::make(DatabaseCatalog::Kind::Persisted, initialUserName), accessMode,
        partitionCount) {
   if (accessMode == DatabaseAccessMode::ReadWrite && !noRedoLog) redoLog.emplace(makeRedoLogTarget());
}

Database::~Database() {
   // Plans compiled against this catalog go with it: a later catalog at its address is another one.
   // At shutdown the infrastructure is gone already, and its cache with it.
   if (ServerInfrastructure* globals = ServerInfrastructure::get())
      if (PlanCache* cache = globals->getPlanCache()) cache->evictDatabase(dynamic_cast<const void*>(catalog.get()));
   // An exception leaving a destructor would end the process, so failures are logged and the
   // members are then destroyed as usual.
   try {
      // A running prune job still walks the partitions.
      transactionManager->clearTransactions();
      // Has to happen in the body: it calls into the catalog with *this, and the members are gone
      // once their own destructors have run.
      destroyPartitions();
   } catch (const RuntimeException& e) {
      RuntimeException::logEx(e);
   } catch (const std::exception& e) {
      RuntimeException::logEx(makeSqlstate("XX000"), LocalizedString::fromText(e.what()), nullptr);
   }
}

uint32_t Database::getDefaultPartitionCount() { return defaultPartitionCount.get(); }

void Database::setPartitionCount(uint32_t count) {
   // Checked before the assignment, so a refused count leaves the old one in place.
   if (count == 0 || count > maxPartitionCount)
      throw RuntimeException(makeSqlstate("58030"), LocalizedString(modulePath, "invalid partition count"));
   partitionCount = count;
}

void Database::createPartitions(uint32_t count) {
   // A bad count throws here, before the table is resized. The default goes through the same
   // check, as the setting may hold any number.
   setPartitionCount(count ? count : getDefaultPartitionCount());
   // For 8 partitions bit_width(7) is 3, giving 4 bits; for 5 it is bit_width(4), also 3, giving 4
   // again. One partition is handled apart because the formula would give 1 instead of 0.
   partitionBits = partitionCount == 1 ? 0 : static_cast<uint32_t>(std::bit_width(partitionCount - 1)) + 1;
   while (partitions.size() < partitionCount) partitions.growByOne();
   while (partitions.size() > partitionCount) partitions.shrinkByOne();
}

void Database::destroyPartitions() {
   // Makes a second call harmless: partitions[0] would not exist and the modulo below would divide
   // by zero.
   if (!partitions.size()) return;
   uint64_t tableSlots = partitions[0].size();
   // One probe per table is enough: a table confined to one partition is expected in its home
   // partition, slot modulo count, and any other table is in all of them. With 8 partitions, slot
   // 13 is looked up in partition 5.
   for (uint64_t slot = 0; slot < tableSlots; ++slot)
      if (partitions[slot % partitionCount][slot])
         catalog->destroyTablePartitions(static_cast<uint32_t>(slot), *this);
   while (partitions.size()) partitions.shrinkByOne();
   partitionCount = 0;
}

Partition& Database::getPartition(uint64_t partition, uint32_t tableId) const {
   return *partitions[partition][tableId & 0x3FFFFFFF];
}

Partition* Database::findPartition(uint64_t partition, uint32_t tableId) const {
   // The upper two bits of the id are dropped: 0x40000005 and 5 share slot 5.
   uint32_t slot = tableId & 0x3FFFFFFF;
   if (partition >= partitions.size() || partitions[partition].size() <= slot) return nullptr;
   return partitions[partition][slot];
}

Partition** Database::getPartitionSlot(uint32_t partition, uint32_t slotIndex) {
   return &partitions[partition][slotIndex];
}

void Database::initRelationData(uint32_t tableId) {
   uint32_t slot = tableId & 0x3FFFFFFF;
   // Partitions grow in order, so a large enough last one means all of them are.
   if (partitions[partitionCount - 1].size() > slot) return;
   // Slot 5 needs a size of 6. The last partition grows last, so if growing fails midway, the
   // check above still finds it short and the next call tries again.
   for (uint32_t partition = 0; partition < partitionCount; ++partition) partitions[partition].growTo(uint64_t{slot} + 1);
}

uint8_t Database::initializeObjectStore(std::shared_ptr<StorageResource> resource, const EncryptionParameter& parameter) {
   try {
      // The UUID comes first, so a failure to generate one leaves the object store untouched.
      uuid = generateUUID();
   } catch (const std::system_error& e) {
      RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "`generateUUIDv4()` failed."), e);
   }
   objectStore->open(std::move(resource));
   return objectStore->createKey(parameter);
}

void Database::openObjectStore(std::shared_ptr<StorageResource> resource, const SecureCharVector& keyText) {
   objectStore->open(std::move(resource));
   // The store must be open before this, as the key text is applied to the encryption scheme
   // object of that storage.
   objectStore->unlock(ObjectStoreId::databaseEncryptionSchemeId, keyText);
}

std::pair<bool, LocalizedString> Database::validate() { return objectStore->validateAllObjects(); }

GlobalInfrastructure& Database::getGlobals() const { return objectStore->getGlobals(); }

// The same latch that the accessor installed in the constructor hands to sessions; it lives as
// long as the transaction manager.
shared_timed_mutex& Database::getLatch() { return transactionManager->getLatch(); }

}
