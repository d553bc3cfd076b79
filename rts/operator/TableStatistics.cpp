// A stored table's statistics sample: drawn through the table's partition objects, counted column by column,
// packed into one data block and installed in the object store or in memory, and refreshed when the table has
// changed enough.
#include "infra/osdep/Timestamp.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/storage/DatabaseFileInfo.hpp"
#include "rts/database/storage/StorageIdentifier.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/partition/PartitionRowCounts.hpp"
#include "rts/partition/PartitionTupleForms.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/sampling/Sampling.hpp"
#include "rts/runtime/sampling/TableSample.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace norda {

namespace {

using partitionforms::baseKind;

// The table's partition objects in partition order, of either layout, with their tuple counts.
class TablePartitionObjects {
   public:
   // Numbers the stored tuples consecutively over the partitions that have an object. With 100
   // tuples in the first, no object in the second and 50 in the third, the ids 0 to 99 belong to
   // the first and 100 to 149 to the third. The counts are taken once, here, and are not updated
   // later.
   TablePartitionObjects(Database& database, const SampledTable& table) {
      uint32_t tableId = table.tableId;
      for (uint64_t p = 0; p < database.getPartitionCount(); ++p) {
         void* object = database.findPartition(p, tableId);
         if (!object) continue;
         Entry entry;
         entry.counts = countPartitionRows(object, table.blockPartitions);
         if (table.blockPartitions) {
            entry.block = static_cast<const BlockPartition*>(object);
            entry.deleted = entry.block->deleted;
            // The block layout embeds the common description as its base. Storing that pointer
            // lets the sampling code read columns and offsets without knowing the layout.
            entry.description = &entry.block->description->base;
            entry.attributes = entry.block->description->attributes();
         } else {
            entry.data = static_cast<const DataPartition*>(object);
            entry.deleted = entry.data->deleted;
            entry.description = entry.data->description;
            entry.attributes = entry.data->description->attributes();
         }
         entries.push_back(entry);
      }
   }

   // The size of the id range that fetch accepts. It includes deleted tuples, since they keep
   // their ids.
   uint64_t storedTuples() const {
      uint64_t total = 0;
      for (const Entry& entry : entries) total += entry.counts.stored;
      return total;
   }
   uint64_t liveTuples() const {
      uint64_t total = 0;
      for (const Entry& entry : entries) total += entry.counts.live;
      return total;
   }
   // Every partition object of a table has the same description; null without one.
   const DataPartition::Description* description() const { return entries.empty() ? nullptr : entries[0].description; }
   // The description's columns, which follow the layout's own description.
   const DataPartition::AttributeEntry* attributes() const { return entries.empty() ? nullptr : entries[0].attributes; }

   // Materializes the tuple of the id (numbered across the partitions in their order) into out; false when the
   // commit does not see it. The ids come ascending, so the walk over the partitions only moves forwards.
   bool fetch(uint64_t id, uint8_t* out, const CommitInfo& commit) {
      // Moves to the partition containing the id, passing over those without stored tuples. For
      // counts of 100 and 50, id 120 leaves currentBegin at 100 and gives tuple 20 of the second
      // partition.
      while (current < entries.size() && id >= currentBegin + entries[current].counts.stored) {
         currentBegin += entries[current].counts.stored;
         ++current;
      }
      if (current == entries.size()) return false;
      const Entry& entry = entries[current];
      uint64_t t = id - currentBegin;
      // The deleted set holds tuple numbers within the partition, not ids across the table, so it
      // is asked with t. A hit spares the version lookup.
      if (entry.deleted && entry.deleted->count(t)) return false;
      return entry.block ? entry.block->retrieveVersion(t, out, commit) : entry.data->retrieveVersion(t, out, commit);
   }

   private:
   // Either data or block is set, depending on the table's layout; fetch picks the retrieval by
   // whether block is null.
   struct Entry {
      const DataPartition* data = nullptr;
      const BlockPartition* block = nullptr;
      const DataPartition::Description* description = nullptr;
      const DataPartition::AttributeEntry* attributes = nullptr;
      const MatchCollector* deleted = nullptr;
      PartitionRowCounts counts;
   };
   std::vector<Entry> entries;
   // The cursor of fetch, together with currentBegin, the id of the first tuple in
   // entries[current]. Nothing resets it, so a second pass over the ids needs a new object.
   size_t current = 0;
   uint64_t currentBegin = 0;
};

// The values of one column of the sampled tuples, in the form its type compares by.
struct ColumnValues {
   // Values of every kind without a vector of its own, widened to 64 bits.
   std::vector<uint64_t> fixed;
   std::vector<unsigned __int128> wide;
   std::vector<double> doubles;
   std::vector<std::string_view> strings;
   // The strings' bytes: a short string lives inside its value, which the next tuple overwrites.
   std::deque<std::string> stringBytes;
   // Counted by the caller, which does not pass null values to add.
   uint64_t nulls = 0;

   // Appends to the vector that belongs to the kind. The values are copied out with memcpy because
   // their place in the row need not be aligned for the type.
   void add(uint8_t kind, const uint8_t* value) {
      switch (kind) {
         case 8: {
            double v;
            std::memcpy(&v, value, 8);
            doubles.push_back(v);
            return;
         }
         case DataPartition::stringKind: {
            RuntimeString v;
            std::memcpy(&v, value, sizeof(v));
            // The view must refer to the stored copy. A deque leaves its elements in place when it
            // grows at the end; a vector would move them, and views of short strings would dangle.
            strings.push_back(stringBytes.emplace_back(v.data(), v.length()));
            return;
         }
         case 10: {
            unsigned __int128 v;
            std::memcpy(&v, value, 16);
            wide.push_back(v);
            return;
         }
         default: {
            // Starts at zero so that the bytes a narrower value leaves untouched are equal for
            // equal values. Kind 1 reads nothing: each of its non-null values counts as the same
            // 0. The other kinds here must not be wider than 8 bytes.
            uint64_t v = 0;
            if (kind != 1) std::memcpy(&v, value, partitionforms::valueBytes(kind));
            fixed.push_back(v);
         }
      }
   }

   // The cases have to match those of add, otherwise a column would be counted over an empty
   // vector. The received count covers all visible tuples, those with a null in this column
   // included.
   Sampling::DomainStatistics count(uint8_t kind, uint64_t received, uint64_t k, uint64_t n) {
      switch (kind) {
         case 8: return Sampling::countDomainStatistics(doubles, nulls, received, k, n);
         case DataPartition::stringKind: return Sampling::countDomainStatistics(strings, nulls, received, k, n);
         case 10: return Sampling::countDomainStatistics(wide, nulls, received, k, n);
         default: return Sampling::countDomainStatistics(fixed, nulls, received, k, n);
      }
   }
};

// Turns byte and mask into one bit number: byte 2 with mask 0x08 gives 2 * 8 + 3 = 19. A column
// without a mask cannot be null and gets -1; testing that first also keeps the zero mask away from
// __builtin_ctz, which is undefined for it.
int32_t nullBitPosition(const DataPartition::AttributeEntry& attribute) {
   if (!attribute.nullMask) return -1;
   return static_cast<int32_t>(attribute.nullByte * 8 + static_cast<uint32_t>(__builtin_ctz(attribute.nullMask)));
}

// Packs the rows of the subset (materialized tuples) into one data block.
void packSubset(const DataPartition::Description& description, const DataPartition::AttributeEntry* attributes,
   const std::vector<std::vector<uint8_t>>& rows, uint16_t databaseVersion, Sampling::Sample& sample) {
   uint32_t columnCount = description.attributeCount;
   uint32_t rowCount = static_cast<uint32_t>(rows.size());
   std::vector<std::vector<uint8_t>> columns(columnCount);
   std::vector<const void*> columnValues(columnCount);
   std::vector<Type> types;
   std::vector<int32_t> nullBits;
   std::vector<const Collator*> collators(columnCount, nullptr);
   // At least one byte per row, even if no column is nullable. The indicator buffer is zero-filled
   // and then stays that way, as the copy below is skipped.
   uint32_t stride = static_cast<uint32_t>(std::max<uint64_t>(description.nullBytes, 1));
   std::vector<uint8_t> nullIndicators(uint64_t{stride} * rowCount);
   for (uint32_t c = 0; c < columnCount; ++c) {
      const DataPartition::AttributeEntry& attribute = attributes[c];
      // The rows are turned into one dense array per column, the form pack takes. The outer vector
      // has its final size already, so the pointers kept in columnValues stay valid until pack has
      // run.
      columns[c].resize(attribute.width * rowCount);
      for (uint32_t row = 0; row < rowCount; ++row)
         std::memcpy(columns[c].data() + attribute.width * row, rows[row].data() + attribute.materializedOffset,
            attribute.width);
      columnValues[c] = columns[c].data();
      types.push_back(attribute.type);
      nullBits.push_back(nullBitPosition(attribute));
   }
   for (uint32_t row = 0; row < rowCount; ++row)
      if (description.nullBytes)
         std::memcpy(nullIndicators.data() + uint64_t{stride} * row, rows[row].data() + description.materializedNullOffset,
            description.nullBytes);
   std::vector<DataBlock::Buffer> output;
   DataBlock::pack(0, output, rowCount, columnCount, columnValues.data(), nullIndicators.data(), types.data(),
      collators.data(), nullBits.data(), stride, false, DataBlock::TupleOrder::Keep, databaseVersion,
      DataBlock::chooseCheapestCompressor);
   // The sample keeps a single block. It is copied because the output buffers are released on
   // return; at throws if pack produced no block.
   const DataBlock::Buffer& block = output.at(0);
   sample.dataBlockLength = block.size();
   sample.dataBlock = std::make_unique<std::byte[]>(block.size());
   std::memcpy(sample.dataBlock.get(), block.data(), block.size());
}

// None for a table without partition objects, which has nothing to sample.
std::optional<SampledTable> sampledTable(Database& database, QualifiedSchemaObjectId<2> table,
   const CommitInfo& commit, LockedSchemaEntries*& latched) {
   return database.getCatalog().findSampledTable(table.id, commit.visibility, latched);
}

// Holds the table's entry latched shared unless the caller's latch map holds it already.
std::unique_ptr<TableLatches> latchTable(Database& database, QualifiedSchemaObjectId<2> table,
   const CommitInfo& commit, LockedSchemaEntries*& latched) {
   return database.getCatalog().latchTables(latched, {&table, 1}, false, commit.visibility);
}

// Counts are in column order and matched to the names by index, so the table needs at least as
// many names as there are counts; at throws otherwise.
void writeColumnCounts(logging::Log& log, const char* key, const SampledTable& table,
   const std::vector<uint64_t>& counts) {
   log.writer().objectEntry(key);
   auto state = log.writer().beginObject(JSONWriter::Style::SingleLine);
   for (uint32_t c = 0; c < counts.size(); ++c) {
      log.writer().objectEntry(table.columnNames.at(c));
      log.writer().uintValue(counts[c]);
   }
   log.writer().endObject(state);
}

// What became of the sample when a step failed, with the failure's untranslated message.
void logFailure(logging::Log& log, const char* outcome, const RuntimeException& error) {
   if (!log.active) return;
   log.writer().objectEntry(outcome);
   log.writer().boolValue(true);
   log.writer().objectEntry("reason");
   log.writer().stringValue(error.message.original());
}

// Both the object store and the in-memory path write through here, which gives the two forms the
// same content.
void writeObject(ObjectStoreWriter& writer, const Sampling::Sample& sample) {
   writeSampleObject(writer, sample.estimatedTableSize, {sample.dataBlock.get(), sample.dataBlockLength},
      sample.estimatedDomainSizes);
}

}

// Draws tuple ids, reads the visible tuples once, feeds every column's values into its statistics
// and packs an evenly spaced part of the rows. The latch is taken before the catalog lookup and
// held until return, so that the partition pointers are used under it.
Sampling::Sample Sampling::retrieveSample(Database& database, QualifiedSchemaObjectId<2> table,
   const CommitInfo& commit, uint64_t k, uint64_t n, LockedSchemaEntries*& latched, logging::TimedLog& log) {
   auto latches = latchTable(database, table, commit, latched);
   std::optional<SampledTable> sampled = sampledTable(database, table, commit, latched);
   Sample sample;
   std::optional<TablePartitionObjects> partitions;
   if (sampled) partitions.emplace(database, *sampled);
   const DataPartition::Description* description = partitions ? partitions->description() : nullptr;
   const DataPartition::AttributeEntry* attributes = partitions ? partitions->attributes() : nullptr;
   // With no column or partition object there is nothing to draw: the result has no column
   // statistics, and both tuple counts are set to n.
   if (!sampled || sampled->columnNames.empty() || !description) {
      sample.tuplesReceived = sample.estimatedTableSize = n;
      return sample;
   }
   uint32_t columnCount = description->attributeCount;
   // Rounded up to a multiple of 16, so 33 bytes become 48 while 32 stay 32.
   uint64_t rowSize = (description->materializedSize + 15) / 16 * 16;
   log.timer.endPhase("sample-preparation");

   std::vector<uint64_t> ids(k);
   Sampler sampler(statisticsSampleSeed);
   // The buffer is sized for k ids and then cut to the number the sampler actually produced.
   ids.resize(sampler.sampleClusteredRaw(ids.data(), k, n, getSampleClusterSpanWidth(), getClusterFactor()));
   // fetch needs ascending ids. An id below the current partition's begin would make its unsigned
   // subtraction wrap.
   std::sort(ids.begin(), ids.end());
   log.timer.endPhase("tid-generation");

   // The visible tuples are read once; every column is then counted over them.
   uint64_t persistedMax = std::min<uint64_t>(ids.size(), sampleMaxTuplesPersisted.get());
   // Spreads the kept rows over the whole sample instead of taking the first ones. With 1000 ids
   // and a maximum of 300 the step is 3, keeping visible rows 0, 3, 6 and so on up to 897. If only
   // 500 prove visible, 167 are kept. A maximum of zero would divide by zero, hence the test.
   uint64_t step = persistedMax ? ids.size() / persistedMax : 0;
   std::vector<std::vector<uint8_t>> subset;
   std::vector<ColumnValues> values(columnCount);
   std::vector<uint8_t> row(rowSize);
   uint64_t visible = 0;
   for (uint64_t id : ids) {
      // Deleted and invisible tuples count neither as received nor as null, and no substitute is
      // drawn for them.
      if (!partitions->fetch(id, row.data(), commit)) continue;
      const uint8_t* nullBytes = row.data() + description->materializedNullOffset;
      for (uint32_t c = 0; c < columnCount; ++c) {
         const DataPartition::AttributeEntry& attribute = attributes[c];
         if (attribute.nullMask && partitionforms::testBit(nullBytes, attribute))
            ++values[c].nulls;
         else
            values[c].add(baseKind(attribute.kind), row.data() + attribute.materializedOffset);
      }
      // Here visible is still the zero-based number of this row, so the increment has to come
      // after the test. The row is copied because the next fetch overwrites the buffer.
      if (subset.size() < persistedMax && visible == subset.size() * step) subset.push_back(row);
      ++visible;
   }
   sample.tuplesReceived = visible;
   for (uint32_t c = 0; c < columnCount; ++c) {
      DomainStatistics statistics = values[c].count(baseKind(attributes[c].kind), visible, k, n);
      sample.sampleDistinctCounts.push_back(statistics.sampleDistinctCount);
      sample.singletonCounts.push_back(statistics.singletonCount);
      sample.estimatedDomainSizes.push_back(statistics.estimatedDomainSize);
      sample.estimatedTableSize = statistics.estimatedTableSize;
   }
   // May be below the persisted maximum. computeStatistics compares it with the table's size when
   // deciding where the sample goes.
   sample.packedTupleCount = subset.size();
   log.timer.endPhase("process-sample");

   // A database without storage packs for the newest file format, as it lays out its blocks.
   uint16_t version = database.getObjectStore().isBound() ? database.getVersion() : maxSupportedFileVersion;
   packSubset(*description, attributes, subset, version, sample);
   log.timer.endPhase("pack-sample");
   return sample;
}

// Draws a sample, then tries the object store if the sample qualifies and falls back to memory if
// that fails. Once a memory sample is installed, the object in a writable store is erased. Both
// installations take the sample's mutex exclusively, while drawing and packing run without it.
void Sampling::computeStatistics(Database& database, QualifiedSchemaObjectId<2> table, const CommitInfo& commit,
   const FastTimestamp& now, LockedSchemaEntries*& latched) {
   logging::TimedLog log(logging::Level::info, "sample-compute");
   auto latches = latchTable(database, table, commit, latched);
   std::optional<SampledTable> found = sampledTable(database, table, commit, latched);
   if (!found) {
      // A table that is not found leaves no log entry.
      log.discard();
      return;
   }
   const SampledTable& sampled = *found;
   if (log.active) {
      log.writer().objectEntry("storage-id");
      writeStorageIdentifier(log, database.getStorageIdentifier());
      log.writer().objectEntry("relation-name");
      log.writer().stringValue(sampled.relationName);
      log.writer().objectEntry("namespace-name");
      log.writer().stringValue(sampled.namespaceName);
   }
   // The stored count, not the live one: ids are drawn from 0 to n - 1 and deleted tuples occupy
   // ids too.
   uint64_t n = countTableTuples(database, sampled);
   uint64_t k = computeSampleSize(n, false);
   Sample sample = retrieveSample(database, table, commit, k, n, latched, log);
   log.timer.endPhase("retrieve");

   // Used for the store insertion, the memory charge and the buffer alike, so it has to match what
   // writeObject writes for this sample.
   uint64_t objectSize = SampleHeader::objectSize(sample.dataBlockLength, sample.estimatedDomainSizes.size());
   if (log.active) {
      log.writer().objectEntry("num-tuples-requested");
      log.writer().uintValue(k);
      log.writer().objectEntry("num-tuples-received");
      log.writer().uintValue(sample.tuplesReceived);
      log.writer().objectEntry("estimated-table-size");
      log.writer().uintValue(sample.estimatedTableSize);
      log.writer().objectEntry("size");
      log.writer().uintValue(objectSize);
      writeColumnCounts(log, "sample-domain-sizes", sampled,
         std::vector<uint64_t>(sample.sampleDistinctCounts.begin(), sample.sampleDistinctCounts.end()));
      writeColumnCounts(log, "estimated-table-domain-sizes", sampled, sample.estimatedDomainSizes);
      writeColumnCounts(log, "f1", sampled, sample.singletonCounts);
   }

   // A database without storage has no object store to keep the sample in or to erase it from.
   bool readOnly = database.getAccessMode() == DatabaseAccessMode::ReadOnly || !database.getObjectStore().isBound();
   // Unless forced, the sample is stored only if the table is large in relation to it. With a
   // factor of 0.01, for instance, 300 packed rows would need a table of at least 30000 stored
   // tuples.
   bool persist = !readOnly &&
      (sampleAlwaysPersist.get() ||
         static_cast<double>(n) * sampleSizeFactor.get() >= static_cast<double>(sample.packedTupleCount));
   if (log.active) {
      log.writer().objectEntry("persist");
      log.writer().boolValue(persist);
   }
   TableSample& installed = *sampled.sample;
   ObjectStoreId id = tableSampleObjectId(table.id);
   if (persist) {
      try {
         // Held over writing, reading back and installing, so a reader with the shared lock does
         // not meet a replaced object while the old sample is still installed.
         std::unique_lock lock(installed.getMutex());
         ObjectStore& store = database.getObjectStore();
         {
            DatabaseCatalog& catalog = database.getCatalog();
            // The inner scope destroys the writer before the object is accessed below.
            ObjectStoreWriter writer = store.insertBounded(id, objectSize,
               static_cast<Compressor::Compression>(catalog.getStorageCompression()), catalog.getStorageEncryption());
            writeObject(writer, sample);
         }
         uint64_t storedSize = 0;
         const void* stored = store.access(id, storedSize);
         installed.installStored(stored, storedSize, now);
         return;
      } catch (const RuntimeException& error) {
         // Unwinding has released the mutex by now, so the memory path can lock it again.
         logFailure(log, "fallback-to-memory", error);
         log.timer.endPhase("persist-sample");
      }
   }
   try {
      LimitingTracker& tracker = database.getGlobals().getTupleDataTracker();
      // Charged before the allocation, so that reaching the limit prevents it. If this call
      // throws, nothing has been charged and the inner handler is not involved.
      tracker.allocate(objectSize);
      std::unique_ptr<std::byte[]> buffer;
      try {
         buffer = std::make_unique<std::byte[]>(objectSize);
         ObjectStoreWriter writer(buffer.get(), objectSize, 0, ChecksumMode::None, {});
         writeObject(writer, sample);
      } catch (...) {
         // Returns the charge on every kind of failure, including a failed allocation. The outer
         // handler takes only a RuntimeException; others go on to the caller.
         tracker.release(objectSize);
         throw;
      }
      std::unique_lock lock(installed.getMutex());
      // Buffer and charge pass to the installed sample together with the tracker; from here on
      // this function must not release them.
      installed.installInMemory(std::move(buffer), objectSize, &tracker, now);
   } catch (const RuntimeException& error) {
      logFailure(log, "abort", error);
      // Leaves before the erase, so an object already in the store is kept when no new sample
      // could be installed.
      return;
   }
   if (readOnly) return;
   try {
      // The memory sample has replaced the stored one, which would otherwise remain in the store
      // with outdated contents. A failure is only logged, as the new sample is already in use.
      database.getObjectStore().erase(id);
   } catch (const RuntimeException&) {
      if (log.active) {
         log.writer().objectEntry("warning");
         log.writer().stringValue("could not remove old sample from file");
      }
   }
}

// Checks the installed sample and computes a new one only if it can no longer be used. One
// timestamp serves both the check and the installation.
void Sampling::refreshSample(Database& database, QualifiedSchemaObjectId<2> table, const CommitInfo& commit,
   LockedSchemaEntries*& latched) {
   auto latches = latchTable(database, table, commit, latched);
   std::optional<SampledTable> sampled = sampledTable(database, table, commit, latched);
   if (!sampled) return;
   FastTimestamp now = FastTimestamp::now();
   bool refresh;
   {
      // The scope ends the shared lock before computeStatistics locks the same mutex exclusively;
      // still holding it there would block this thread on itself.
      std::shared_lock lock(sampled->sample->getMutex());
      refresh = !canUseSample(database, *sampled, now, lock);
   }
   if (refresh) computeStatistics(database, table, commit, now, latched);
}

// The unnamed lock parameter is not read. It makes callers show that they hold the sample's mutex
// shared while its state is examined.
bool Sampling::canUseSample(Database& database, const SampledTable& table, const FastTimestamp& now,
   const std::shared_lock<shared_timed_mutex>&) {
   // Compares against live tuples, so deletions count as change even though the stored count that
   // sizes a new sample still includes them.
   return isSampleUsable(*table.sample, now, countLiveTableTuples(database, table));
}

// Visits every partition on each call, as the counts are not cached between calls; callers needing
// the number repeatedly should keep it.
uint64_t Sampling::countTableTuples(Database& database, const SampledTable& table) {
   return TablePartitionObjects(database, table).storedTuples();
}

uint64_t Sampling::countLiveTableTuples(Database& database, const SampledTable& table) {
   return TablePartitionObjects(database, table).liveTuples();
}

}
