// What a table entry tells the optimizer: its estimated size, distinct values and value
// distributions from the current sample, which index serves a lookup, the tables it references
// and that cascade from it, and the bookkeeping of its null counts.
#include "cts/infra/Relation.hpp"
#include "cts/infra/SampleReader.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/SehError.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/sampling/Sampling.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace norda {

namespace {

// Answers the optimizer's questions about a table from its current sample, its index definitions
// and its foreign keys. Methods that read the sample open a SampleReader first, while
// installSample and attachStoredSample take the sample's mutex exclusively to replace it.
// getValueDistribution combines the primary key with getEstimatedTableSize and
// getDistinctValueEstimate, each of which opens a reader of its own. A sample that is absent or
// too short yields a default, not an error: 2000 rows or 0 distinct values. A fault while a stored
// count is read does raise.
constexpr const char* modulePath = "cts/infra/Schema";

// Tests bit 31 through the sign: id 5 gives false, while 5 with bit 31 set turns negative as
// int32_t and gives true.
bool hasUnlatchedId(SchemaObjectId id) { return static_cast<int32_t>(id) < 0; }

// A sample may be stored data: the column's count must lie within its bytes.
bool describesColumn(const Relation::Sample* sample, uint64_t sampleSize, uint32_t column) {
   // dataBlockLength must be checked against sampleSize here, because the unsigned subtraction
   // below would otherwise wrap to a huge value and accept every column.
   if (!sample || column >= sample->columnCount || sample->dataBlockLength > sampleSize) return false;
   // The counts start 32 bytes after the data block, 8 bytes each, so column 2 needs 32 + 3 * 8 =
   // 56 bytes there. Widening column to 64 bits first keeps a large number from wrapping.
   return sampleSize - sample->dataBlockLength >= 32 + (uint64_t{column} + 1) * 8;
}

// The column's estimated distinct values; a fault reading the stored bytes raises 58030.
uint64_t distinctValuesOf(const Relation::Sample& sample, uint32_t column) {
   uint64_t count = 0;
   // Precondition: describesColumn accepted this column. Column 2 starts 48 bytes after the data
   // block and ends at byte 56, the bound checked there.
   const auto* address = reinterpret_cast<const std::byte*>(&sample) + sample.dataBlockLength + 32 + uint64_t{column} * 8;
   try {
      // The copy runs inside the translator so that a fault arrives as signal_error. memcpy also
      // spares the address from having to be aligned for uint64_t.
      runTranslatingSEH([&] { std::memcpy(&count, address, sizeof(count)); });
   } catch (const signal_error& fault) {
      throw RuntimeException(makeSqlstate("58030"), LocalizedString(modulePath, "I/O error while accessing sample: {0}", std::string(fault.what())));
   }
   return count;
}

void logEntry(logging::Log& log, const char* key, const std::string& value) {
   log.writer().objectEntry(key);
   log.writer().stringValue(value);
}

void logEntry(logging::Log& log, const char* key, double value) {
   log.writer().objectEntry(key);
   log.writer().doubleValue(value);
}

void logEntry(logging::Log& log, const char* key, uint64_t value) {
   log.writer().objectEntry(key);
   log.writer().uintValue(value);
}

}

bool Relation::Index::covers(const std::unordered_set<uint32_t>& bound, bool allowPrefix) const {
   // An index without columns must leave here: all_of over nothing is true, and front() on an
   // empty vector is undefined.
   if (attributes.empty() || type == PhysicalIndexType::None) return false;
   bool all = std::all_of(attributes.begin(), attributes.end(), [&](uint32_t column) { return bound.contains(column); });
   // A hash lookup needs a value for each key column, so allowPrefix has no effect on these types.
   // Other types can start from the first column: an index on (a, b) with only a bound passes if
   // allowPrefix is set, with only b bound it does not.
   if (type == PhysicalIndexType::Hash || type == PhysicalIndexType::OaHash) return all;
   return all || (allowPrefix && bound.contains(attributes.front()));
}

bool Relation::enforcesUnique(const Index& index) const {
   // A negative number means that no constraint belongs to the index; it has to be caught before
   // the cast to size_t.
   if (index.constraint < 0) return false;
   const Constraint& constraint = constraints.at(static_cast<size_t>(index.constraint));
   return constraint.type != ConstraintType::None && !constraint.assumed;
}

double Relation::getEstimatedTableSize() const {
   if (hasUnlatchedId(id)) return 100.0;
   SampleReader reader(*this);
   const Sample* sample = tableSample.getSample();
   // A sample whose stored estimate is 0 counts as having none and also gives 2000.
   double estimate = sample && sample->estimatedTableSize ? static_cast<double>(sample->estimatedTableSize) : 2000.0;
   if (Schema::shouldLogSample()) {
      logging::Log log(logging::Level::info, "sample-estimated-table-size");
      if (log.active) {
         logEntry(log, "relation-name", name);
         logEntry(log, "estimated-table-size", estimate);
      }
   }
   return estimate;
}

// The result 0 stands for "not known" as well: getValueDistribution turns it into Unknown for a
// column outside the primary key.
uint64_t Relation::getDistinctValueEstimate(uint32_t column) const {
   SampleReader reader(*this);
   const Sample* sample = tableSample.getSample();
   uint64_t count = describesColumn(sample, tableSample.getSize(), column) ? distinctValuesOf(*sample, column) : 0;
   if (Schema::shouldLogSample()) {
      logging::Log log(logging::Level::info, "sample-distinct-values");
      if (log.active) {
         logEntry(log, "relation-name", name);
         logEntry(log, "estimate", count);
      }
   }
   return count;
}

std::vector<uint64_t> Relation::getUsableDistinctValues(Database& database) const {
   FastTimestamp now = FastTimestamp::now();
   SampleReader reader(*this);
   if (!Sampling::isSampleUsable(tableSample, now, getLiveRowCount(database))) return {};
   const Sample* sample = tableSample.getSample();
   std::vector<uint64_t> counts;
   // Stops at the first column the sample does not describe, so entry i belongs to column i, and
   // the result can be shorter than attributes or empty.
   for (uint32_t column = 0; column < attributes.size() && describesColumn(sample, tableSample.getSize(), column); ++column)
      counts.push_back(distinctValuesOf(*sample, column));
   return counts;
}

// The column's place in the primary key picks the kind. With an estimated size of 1000, the sole
// key column gives Key(1000), and a column of a two-column key with 40 distinct values gives
// KeyFragment with 40, 1000 and key size 2. Outside the key the distinct count decides between
// DistinctCount and Unknown.
std::shared_ptr<ValueDistribution> Relation::getValueDistribution(uint32_t column, const void* requester) const {
   if (hasUnlatchedId(id)) return std::make_shared<ValueDistribution::Unknown>();
   logging::Log log(Schema::shouldLogSample(), logging::Level::info, "sample-value-distribution");
   if (log.active) {
      logEntry(log, "relation-name", name);
      logEntry(log, "attribute-name", column < attributes.size() ? attributes[column].name : std::string());
   }
   const std::vector<uint32_t>& key = primaryKey.attributes;
   if (std::find(key.begin(), key.end(), column) == key.end()) {
      uint64_t distinct = getDistinctValueEstimate(column);
      if (distinct > 0) {
         if (log.active) {
            logEntry(log, "type", std::string("distinct-values"));
            logEntry(log, "estimate", distinct);
         }
         return std::make_shared<ValueDistribution::DistinctCount>(static_cast<double>(distinct));
      }
      if (log.active) logEntry(log, "type", std::string("unknown"));
      return std::make_shared<ValueDistribution::Unknown>();
   }
   double tableSize = getEstimatedTableSize();
   if (key.size() == 1) {
      if (log.active) {
         logEntry(log, "type", std::string("key"));
         logEntry(log, "estimated-table-size", tableSize);
      }
      return std::make_shared<ValueDistribution::Key>(tableSize);
   }
   uint64_t distinct = getDistinctValueEstimate(column);
   if (log.active) {
      logEntry(log, "type", std::string("key-fragment"));
      logEntry(log, "estimated-table-size", tableSize);
      logEntry(log, "distinct", distinct);
   }
   return std::make_shared<ValueDistribution::KeyFragment>(static_cast<double>(distinct), tableSize, requester, column,
      static_cast<uint32_t>(key.size()));
}

// Ranks the access: 1 for the primary key fully bound, 2 for a secondary index fully bound, 3 for
// a bound first column only, 0 for none. The order of the tests matters: with primary key (a, b),
// a secondary index on (a) and only a bound, the answer is 2, although the primary key's prefix
// would match too.
uint32_t Relation::getIndexAccess(const std::unordered_set<uint32_t>& bound) const {
   if (hasUnlatchedId(id)) return 0;
   if (primaryKey.covers(bound, false)) return 1;
   auto anySecondary = [&](bool allowPrefix) {
      return std::any_of(secondaryIndexes.begin(), secondaryIndexes.end(),
         [&](const Index& index) { return index.covers(bound, allowPrefix); });
   };
   if (anySecondary(false)) return 2;
   if (primaryKey.covers(bound, true)) return 3;
   return anySecondary(true) ? 3 : 0;
}

bool Relation::validatesKeysOf(SchemaObjectId table) const {
   return std::any_of(foreignKeys.begin(), foreignKeys.end(), [&](const ForeignKey& key) { return !key.assumed && key.references == table; });
}

SmallSet<SchemaObjectId, 4> Relation::getReferencedRelations() const {
   SmallSet<SchemaObjectId, 4> referenced;
   for (const ForeignKey& key : foreignKeys)
      if (!key.assumed) referenced.insert(key.references);
   return referenced;
}

// Works in two passes: reverse dependencies give the candidate tables, then each candidate's own
// foreign keys show whether one cascades to this table. The inner block copies the ids out, so the
// handle on this table's entry is gone before the others are opened.
SmallSet<std::pair<const Schema*, SchemaObjectId>, 4> Relation::getCascadingReferencingRelations(
   LockedSchemaEntries*& latched, const Schema& schema, uint64_t visibility) const {
   SmallSet<std::pair<const Schema*, SchemaObjectId>, 4> referencing;
   {
      auto self = Schema::getLockedSchemaEntry(latched, {SchemaEntryKind::Table, id, &schema}, visibility);
      for (const SchemaDependency& dependent : self->getReverseDependencies())
         if (dependent.kind == SchemaEntryKind::Table) referencing.insert({&schema, static_cast<SchemaObjectId>(dependent.id)});
   }
   SmallSet<std::pair<const Schema*, SchemaObjectId>, 4> cascading;
   for (const auto& [owner, tableId] : referencing) {
      auto other = Schema::getLockedSchemaEntry(latched, {SchemaEntryKind::Table, tableId, owner}, visibility);
      const auto& table = static_cast<const Relation&>(*other);
      bool cascades = std::any_of(table.foreignKeys.begin(), table.foreignKeys.end(), [&](const ForeignKey& key) {
         return key.references == id &&
            (key.onUpdate == ReferentialAction::Cascade || key.onDelete == ReferentialAction::Cascade);
      });
      if (cascades) cascading.insert({owner, tableId});
   }
   return cascading;
}

void Relation::adjustNullCount(Schema& schema, uint32_t column, int64_t delta) {
   // Columns without a counter are ignored, and a zero delta returns before the schema is marked
   // modified.
   if (delta == 0 || column >= nullCounts.size()) return;
   // Transactions read the count while others commit into it.
   std::atomic_ref<uint64_t>(nullCounts[column]).fetch_add(static_cast<uint64_t>(delta), std::memory_order_acq_rel);
   schema.markModified();
}

void Relation::installSample(std::unique_ptr<std::byte[]> memory, uint64_t size) {
   SharedMutex::lock(tableSample.getMutex());
   // The line above already holds the mutex, so the guard adopts it; locking again would deadlock.
   // It unlocks on every exit, exceptions included.
   std::lock_guard<shared_timed_mutex> guard(tableSample.getMutex(), std::adopt_lock);
   tableSample.installInMemory(std::move(memory), size, nullptr, FastTimestamp::now());
}

void Relation::attachStoredSample(const void* bytes, uint64_t size) {
   SharedMutex::lock(tableSample.getMutex());
   std::lock_guard<shared_timed_mutex> guard(tableSample.getMutex(), std::adopt_lock);
   tableSample.installStored(bytes, size, FastTimestamp::now());
}

}
