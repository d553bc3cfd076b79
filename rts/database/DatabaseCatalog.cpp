// What a database asks of its catalog, and how it gets one: the catalog library installs the maker.
#include "rts/database/DatabaseCatalog.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/database/TablePartitions.hpp"

#include <atomic>

namespace norda {

namespace {
// Gives the catalog interface its base behaviour, so that a concrete catalog overrides just the
// parts it supports. The defaults answer with null, zero, false, an empty value or no action,
// except that reading and writing the catalog document throw, so a caller cannot mistake them for
// a success. Creation runs through this one function pointer: installMaker swaps it and make calls
// it, which spares this layer a direct call into the library that implements catalogs. It is
// atomic because installing and making may happen on different threads.
std::atomic<DatabaseCatalog::Maker> installedMaker{nullptr};
}

TableLatches::~TableLatches() = default;

DatabaseCatalog::~DatabaseCatalog() = default;

// Returns a null pointer and leaves the map of latched entries as it was, so callers must accept
// null as "nothing is held".
std::unique_ptr<TableLatches> DatabaseCatalog::latchTables(LockedSchemaEntries*&,
   std::span<const QualifiedSchemaObjectId<2>>, bool, uint64_t) {
   return nullptr;
}

void DatabaseCatalog::writeToDatabase(Database&) {
   throw RuntimeException(makeSqlstate("0A000"),
      LocalizedString("norda/rts/database/DatabaseCatalog", "writing the catalog is not available yet"));
}

bool DatabaseCatalog::readFromDatabase(Database&) {
   throw RuntimeException(makeSqlstate("0A000"),
      LocalizedString("norda/rts/database/DatabaseCatalog", "reading the catalog is not available yet"));
}

Spinlock* DatabaseCatalog::findNamespaceListLock() noexcept { return nullptr; }

void DatabaseCatalog::publishPendingChanges(Transaction&, uint64_t) {}

void DatabaseCatalog::takeBackPendingChanges(Transaction&) {}

// This false matches the empty takeBackPendingChangesFrom below: a caller that asks first never
// relies on it to undo anything.
bool DatabaseCatalog::canTakeBackPendingChangesFrom(uint64_t, uint64_t) const { return false; }

void DatabaseCatalog::takeBackPendingChangesFrom(Transaction&, uint64_t) {}

void DatabaseCatalog::generateTableCode(Database&) {}

void DatabaseCatalog::finishReadFromDatabase(Database&) {}

uint64_t DatabaseCatalog::getTableSlotCount() const { return 0; }

void DatabaseCatalog::forEachTablePartitions(const std::function<void(TablePartitions&)>&) {}

// Works through the virtual visitor, so a catalog that overrides just forEachTablePartitions gets
// a working read. The first exception ends the pass and leaves the later tables unread.
void DatabaseCatalog::readTablePartitions() {
   forEachTablePartitions([](TablePartitions& table) { table.readPartitionData(); });
}

std::optional<std::pair<std::string, std::string>> DatabaseCatalog::findTableName(uint32_t) const { return std::nullopt; }

bool DatabaseCatalog::readDocument(ObjectStore&) { return false; }

std::string DatabaseCatalog::findTableDamage(uint32_t) const { return {}; }

std::optional<uint64_t> DatabaseCatalog::findCommittedNullCount(uint32_t, uint32_t, uint64_t) const { return std::nullopt; }

// A catalog that keeps no null counts is never handed a change.
void DatabaseCatalog::addCommittedNullCount(uint32_t, uint32_t, int64_t) {}

void DatabaseCatalog::addReplayedRows(uint32_t, uint64_t) {}

// A catalog without stored tables has no samples to draw or refresh.
std::optional<SampledTable> DatabaseCatalog::findSampledTable(uint32_t, uint64_t, LockedSchemaEntries*&) {
   return std::nullopt;
}

void DatabaseCatalog::refreshTableSample(Database&, uint32_t, const CommitInfo&, LockedSchemaEntries*&) {}

void DatabaseCatalog::refreshTableSamples(Database&, const std::set<uint32_t>&) {}

DatabaseCatalog::Maker DatabaseCatalog::installMaker(Maker maker) noexcept { return installedMaker.exchange(maker); }

std::unique_ptr<DatabaseCatalog> DatabaseCatalog::make(Kind kind, const std::string& initialUserName) {
   // Loaded once, so the pointer tested is also the one called, even if installMaker swaps it in
   // between.
   Maker maker = installedMaker.load();
   if (!maker)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString("norda/rts/database/DatabaseCatalog", "no catalog implementation is installed"));
   return maker(kind, initialUserName);
}

}
