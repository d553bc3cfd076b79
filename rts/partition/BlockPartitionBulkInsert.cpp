// Bulk insert into a block partition: tuples go into a private copy of the block table, filled blocks are
// compressed by background tasks, and at the end of the statement the loaded range gets its versions (one
// block version per filled block, insert versions for the rest) and the copy becomes the block table. Every
// loaded row's redo entry is written as it arrives, so that a committed load survives a crash.
#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/ParallelTaskSet.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/BlockMemorySpares.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/BlockPartitionTuple.hpp"
#include "rts/partition/BulkInsertLog.hpp"
#include "rts/partition/CompressionTask.hpp"
#include "rts/partition/PartitionObjectStore.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <utility>

namespace norda {

using namespace blockpartition;

struct BlockPartition::BulkInsertState {
   BulkInsertState(uint64_t node, const Description& description, LimitingTracker& tracker)
      : spares(node, blockSize * description.base.tupleSize, BlockInfo::versionBytes(blockSize), tracker) {}

   std::unique_ptr<BulkInsertLog> log;
   // The memory of the packed blocks, for the blocks still to fill.
   BlockMemorySpares spares;
   // Filled blocks are compressed only when the store can hold their objects; otherwise they stay
   // uncompressed, with their strings allocated one by one.
   bool compresses = false;
   // The first block after the partition's last one when the load began.
   uint64_t firstNewBlock = 0;
   // One flag per scheduled block, from firstNewBlock on: set once its objects are stored.
   std::deque<std::atomic<bool>> compressed;
   // The loaded tuples before this one have their versions (teardown creates them in tid order).
   uint64_t versionedTo = 0;
};

namespace {

constexpr const char* modulePath = "rts/runtime/BlockPartition";

void logFailure(logging::Log& log, const RuntimeException& e) {
   if (!log.active) return;
   log.writer().objectEntry("error");
   log.writer().boolValue(true);
   log.writer().objectEntry("msg");
   log.writer().stringValue("joining on compression tasks failed");
   log.writer().objectEntry("exception");
   log.writer().stringValue(e.message.original());
}

// A nested object of a record that ends with its own "elapsed".
class TimedScope {
   public:
   TimedScope(logging::Log& log, const char* key) : log(log) {
      if (!log.active) return;
      log.writer().objectEntry(key);
      state = log.writer().beginObject(JSONWriter::Style::SingleLine);
      start = Timestamp::now();
   }
   TimedScope(const TimedScope&) = delete;
   TimedScope& operator=(const TimedScope&) = delete;
   ~TimedScope() {
      if (!log.active) return;
      log.writer().objectEntry("elapsed");
      log.writer().doubleValue(Timestamp::now().delta(start) / 1000.0);
      log.writer().endObject(state);
   }

   private:
   logging::Log& log;
   JSONWriter::State state{};
   Timestamp start;
};

bool isStringCell(const AttributeEntry& a, const uint8_t* nulls) {
   return isString(a.kind) && !(a.nullMask && testBit(nulls, a));
}

}

void BlockPartition::bulkInsertBegin(std::unique_ptr<BulkInsertLog> owner, void* transaction, void* database) {
   {
      logging::Log log(logBulkInsert.get(), logging::Level::trace, "bulkinsert-begin");
      writeEntry(log, "transaction-id", owner->snapshot().transactionId);
      writeEntry(log, "size", size);
      writeEntry(log, "capacity", blocks.capacity);
   }
   auto& shared = const_cast<Description&>(*description);
   if (shared.bulkInsertTransaction || bulkState)
      throw RuntimeException(makeSqlstate("57014"), LocalizedString(modulePath, "There is already a bulk insert in progress. Aborting."));
   auto state = std::make_unique<BulkInsertState>(node, *description, *blocks.tracker);
   state->compresses = store->isBound();
   state->firstNewBlock = size ? ((size - 1) >> blockBits) + 1 : 0;
   auto tasks = std::make_unique<ParallelTaskSet>(owner->scheduler());
   state->log = std::move(owner);
   delete taskSet;
   taskSet = tasks.release();
   bulkState = state.release();
   shared.bulkInsertTransaction = transaction;
   shared.bulkInsertDatabase = database;
   bulkBlocks = blocks;
   __atomic_store_n(&backgroundCompressions, 0, __ATOMIC_RELEASE);
   bulkSize = size;
}

uint64_t BlockPartition::bulkInsert(const uint8_t* tuple, QueryResources& resources) {
   if (!bulkState) RuntimeException::throwAssertionFailed("bulk insert without bulkInsertBegin");
   dirty = true;
   uint64_t t = bulkSize;
   if (t >= bulkBlocks.capacity) {
      uint64_t oldCapacity = bulkBlocks.capacity;
      GrowMode mode = GrowMode::Move;
      if (bulkBlocks.infos && bulkBlocks.infos == blocks.infos && bulkBlocks.columnCount == blocks.columnCount) {
         // The partition's readers keep the old array and the blocks both share.
         bulkBlocks = blocks.grownCopy(1);
         mode = GrowMode::Copy;
      } else {
         bulkBlocks.grow(1);
      }
      if (oldCapacity < blockSize) growFirstBlock(bulkBlocks.record(0), bulkBlocks.capacity, mode);
   }
   uint64_t d = t >> blockBits;
   BlockInfo& block = bulkBlocks.record(d);
   if (block.state == BlockInfo::Compressed)
      uncompressBlock(block, d);
   else if (block.state == BlockInfo::Empty)
      instantiateBlock(block, bulkBlocks.capacity, t, true, &bulkState->spares);
   // The partition's last block stays uncompressed and keeps its strings one by one.
   bool lastOfPartition = size && d == (size - 1) >> blockBits;
   bool compressLater = bulkState->compresses && !lastOfPartition;
   uint64_t tupleBytes;
   try {
      tupleBytes = storeTupleInSlot(block, t, tuple, compressLater ? StringAllocationMode::BumpAllocated : StringAllocationMode::Individual);
   } catch (...) {
      // The slot is not part of the load: its cells must not look like strings to whoever frees the block.
      TupleSlot{block, t & slotMask}.clearStringCells(*description);
      throw;
   }
   bulkSize = t + 1;
   bulkState->log->logRow(t, tuple, tupleBytes);
   if (compressLater && d != (t + 1) >> blockBits) scheduleCompression(d, resources);
   return t;
}

void BlockPartition::compressBulkBlock(BlockInfo& copy, uint64_t blockNumber) {
   // Every tuple keeps its id: the redo entries of the load name them.
   compressBlock(copy, blockNumber, blockSize, static_cast<uint32_t>(DataBlock::TupleOrder::Keep), StringAllocationMode::BumpAllocated);
}

void BlockPartition::scheduleCompression(uint64_t d, QueryResources& resources) {
   int32_t running = __atomic_add_fetch(&backgroundCompressions, 1, __ATOMIC_ACQ_REL);
   logging::Log log(logBulkInsert.get(), logging::Level::trace, "bulkinsert-schedule-compress-tidrange");
   writeEntry(log, "block-id", d);
   writeEntry(log, "from-tid", d << blockBits);
   writeEntry(log, "to-tid", bulkSize);
   writeEntry(log, "num-background-compressions", static_cast<uint64_t>(running));
   std::unique_ptr<CompressionTask> task;
   try {
      std::atomic<bool>& completed = bulkState->compressed.emplace_back(false);
      task = std::make_unique<CompressionTask>(resources, *this, d, bulkBlocks.record(d), completed);
   } catch (...) {
      // No task owns the block: it is given back here and ends up empty in the write-back.
      __atomic_sub_fetch(&backgroundCompressions, 1, __ATOMIC_ACQ_REL);
      if (bulkState->compressed.size() == d - bulkState->firstNewBlock + 1)
         freeStringsAndUncompressedBlock(bulkBlocks.record(d), d, blockSize, StringAllocationMode::BumpAllocated);
      throw;
   }
   // At the limit the inserting thread compresses the block itself.
   auto limit = static_cast<int32_t>(resources.getScheduler().getTaskThreadLimit());
   if (__atomic_load_n(&backgroundCompressions, __ATOMIC_ACQUIRE) < limit) {
      taskSet->add(std::move(task));
   } else {
      Timestamp start = Timestamp::now();
      taskSet->addAndJoin(std::move(task));
      if (log.active) {
         log.writer().objectEntry("elapsed-throttle");
         log.writer().doubleValue(Timestamp::now().delta(start) / 1000.0);
      }
   }
   taskSet->rethrowFirstError();
}

void BlockPartition::bulkInsertFinish(BulkCheckCallback check) {
   if (!bulkState) RuntimeException::throwAssertionFailed("bulk insert without bulkInsertBegin");
   logging::TimedLog log(logBulkInsert.get(), logging::Level::trace, "bulkinsert-finish");
   CommitInfo snapshot = bulkState->log->snapshot();
   writeEntry(log, "transaction-id", snapshot.transactionId);
   try {
      taskSet->join();
   } catch (const RuntimeException& e) {
      logFailure(log, e);
      delete taskSet;
      taskSet = nullptr;
      throw;
   }
   // The last, partly filled new block stays uncompressed: its strings leave the chunks.
   if (bulkState->compresses) {
      uint64_t lastBlockStart = bulkSize & ~slotMask, firstNewStart = (size + slotMask) & ~slotMask;
      copyStringsFromBumpAllocator(std::max(lastBlockStart, firstNewStart), bulkSize);
   }
   if (!insertIntoIndexes) return;
   writeBackSuccessfullyCompressedBlocks(log);
   // The indexes read the loaded tuples through the partition: it presents the copy meanwhile.
   struct Presented {
      BlockPartition& p;
      explicit Presented(BlockPartition& p) : p(p) { exchange(); }
      ~Presented() { exchange(); }
      void exchange() {
         std::swap(p.size, p.bulkSize);
         std::swap(p.blocks, p.bulkBlocks);
      }
   } presented(*this);
   TimedScope scope(log, "add-to-indexes");
   writeEntry(log, "from", bulkSize);
   writeEntry(log, "to", size);
   uint64_t t = bulkSize;
   try {
      for (; t < size; ++t) {
         if (check) check(*this, &snapshot, t);
         insertIntoIndexes(this, t);
      }
   } catch (...) {
      // The statement fails and the rollback takes every loaded tuple out of the indexes, as it does for
      // tuples inserted one by one: the rest go in unchecked first.
      for (; t < size; ++t) insertIntoIndexes(this, t);
      throw;
   }
}

void BlockPartition::endTaskSet(logging::Log& log) noexcept {
   if (!taskSet) return;
   try {
      taskSet->join();
   } catch (const RuntimeException& e) {
      logFailure(log, e);
   } catch (...) {
   }
   // The destructor joins again and never throws engine errors.
   delete taskSet;
   taskSet = nullptr;
}

BlockMemorySpares* BlockPartition::bulkSpares() const noexcept { return bulkState ? &bulkState->spares : nullptr; }

void BlockPartition::releaseBulkState() noexcept {
   logging::Log log(logBulkInsert.get(), logging::Level::trace, "bulkinsert-release");
   endTaskSet(log);
   delete bulkState;
   bulkState = nullptr;
}

void BlockPartition::bulkInsertTeardown(const void* transaction, uint64_t transactionId) {
   logging::TimedLog log(logBulkInsert.get(), logging::Level::trace, "bulkinsert-teardown");
   writeEntry(log, "transaction-id", transactionId);
   writeEntry(log, "relation", description->base.relationId);
   auto& shared = const_cast<Description&>(*description);
   if (!bulkState || !transaction || transaction != shared.bulkInsertTransaction) {
      if (log.active) {
         log.writer().objectEntry("skip");
         log.writer().boolValue(true);
         writeEntry(log, "existing-transaction", bulkState ? bulkState->log->snapshot().transactionId : 0);
         log.writer().objectEntry("msg");
         log.writer().stringValue("skipping bulkInsertTeardown due to ongoing bulk insert");
      }
      return;
   }
   endTaskSet(log);
   writeBackSuccessfullyCompressedBlocks(log);
   struct Ended {
      BlockPartition& p;
      Description& shared;
      ~Ended() {
         shared.bulkInsertTransaction = nullptr;
         delete p.bulkState;
         p.bulkState = nullptr;
      }
   } ended{*this, shared};
   uint64_t from = size;
   bulkState->versionedTo = from;
   try {
      writeLogEntriesForBulkInsert(log, from, bulkSize);
   } catch (...) {
      // A loaded tuple without a version would be visible to every snapshot and outlive the rollback:
      // the tuples from the first one without a version leave the table, and the statement fails.
      uint64_t keep = bulkState->versionedTo;
      integrateCopiedDatastructures();
      discardLoadedTail(keep, bulkState->firstNewBlock);
      throw;
   }
   integrateCopiedDatastructures();
}

void BlockPartition::discardLoadedTail(uint64_t keep, uint64_t firstNewBlock) {
   // Newest first, as a rollback removes them: every step shrinks the table from its end.
   while (size > keep) {
      uint64_t b = (size - 1) >> blockBits;
      if (b >= firstNewBlock && (b << blockBits) >= keep && tuplesOf(b) == blockSize)
         undoBlock(b);
      else
         removeUnversioned(size - 1);
   }
}

void BlockPartition::writeBackSuccessfullyCompressedBlocks(logging::Log& log) {
   const Description& d = *description;
   uint64_t errors = 0;
   JSONWriter::State array{};
   if (log.active) {
      log.writer().objectEntry("blocks");
      array = log.writer().beginArray(JSONWriter::Style::SingleLine);
   }
   uint64_t first = bulkState->firstNewBlock, end = bulkSize >> blockBits;
   for (uint64_t b = first; b < end; ++b) {
      BlockInfo& record = bulkBlocks.record(b);
      bool scheduled = b - first < bulkState->compressed.size();
      // Without a store the filled blocks were never handed to a task and stay as they are.
      if (record.state != BlockInfo::Compressed && (scheduled || bulkState->compresses)) {
         bool stored = scheduled && bulkState->compressed[b - first].load(std::memory_order_acquire);
         // A block no task took still owns its memory.
         if (!scheduled && record.state == BlockInfo::Uncompressed)
            freeStringsAndUncompressedBlock(record, b, blockSize, StringAllocationMode::BumpAllocated);
         record.reset();
         std::memset(static_cast<void*>(record.columnObjects), 0, d.base.attributeCount * sizeof(BlockInfo::ColumnObject));
         if (stored) {
            record.state = BlockInfo::Compressed;
            record.slotCount = static_cast<uint32_t>(blockSize);
            record.data = reinterpret_cast<uint8_t*>(&record);
         } else {
            // What a failed compression stored of the block is not part of the table.
            ++errors;
            try {
               for (uint32_t j = 0; j <= d.base.attributeCount; ++j)
                  store->erase(objectId(ObjectStoreId::RelationDataBlock, j, static_cast<uint32_t>(b)));
            } catch (const RuntimeException&) {
               // Objects that stay are orphans, which the next write erases.
            }
         }
      }
      if (log.active) {
         JSONWriter::State entry = log.writer().beginObject(JSONWriter::Style::SingleLine);
         writeEntry(log, "id", b);
         log.writer().objectEntry("state");
         log.writer().stringValue(getNameForBlockState(record.state));
         log.writer().endObject(entry);
      }
   }
   if (log.active) {
      log.writer().endArray(array);
      writeEntry(log, "compressions-errors", errors);
   }
}

void BlockPartition::writeLogEntriesForBulkInsert(logging::Log& log, uint64_t from, uint64_t to) {
   bool hasLast = from > 0;
   uint64_t last = hasLast ? (from - 1) >> blockBits : 0, first = hasLast ? last + 1 : 0;
   bool lastBlockNew = !hasLast || to >> blockBits != last;
   uint64_t c = to & ~slotMask;
   // A load that failed before finish leaves the last block's strings in chunks: its cells let go.
   if (lastBlockNew && c < to && bulkState->compresses) {
      BlockInfo& lastBlock = bulkBlocks.record(to >> blockBits);
      if (lastBlock.strings.chunkList) {
         clearStringRange(c, to);
         lastBlock.strings.releaseAll(memoryRegion());
      }
   }
   {
      uint64_t end = std::min(first << blockBits, to);
      TimedScope scope(log, "first-block-mvcc");
      writeEntry(log, "from", from);
      writeEntry(log, "to", end);
      insertTupleRangeVersions(from, end);
   }
   {
      TimedScope scope(log, "compressed-blocks-mvcc");
      writeEntry(log, "from-block", first);
      writeEntry(log, "to-block", to >> blockBits);
      for (uint64_t b = first; b < to >> blockBits; ++b) {
         bulkBlocks.record(b).blockVersion = bulkState->log->createBlockVersion(b);
         bulkState->versionedTo = (b + 1) << blockBits;
      }
   }
   if (!lastBlockNew) return;
   TimedScope scope(log, "last-block-mvcc");
   writeEntry(log, "from", c);
   writeEntry(log, "to", to);
   insertTupleRangeVersions(std::max(c, from), to);
}

void BlockPartition::insertTupleRangeVersions(uint64_t from, uint64_t to) {
   for (uint64_t t = from; t < to; ++t) {
      insertVersionInfoForBulkInsert(t, bulkState->log->createInsertVersion(t));
      bulkState->versionedTo = t + 1;
   }
}

void BlockPartition::insertVersionInfoForBulkInsert(uint64_t t, VersionRecord* version) {
   TupleSlot at{bulkBlocks.record(t >> blockBits), t & slotMask};
   VersionRecord** slot = at.slot();
   if (*slot) {
      RuntimeFunctions::setNotDeleted(memoryRegion(), deleted, at.word(), t);
      --at.block.deletedCount;
   }
   *slot = version;
   if (version) {
      RuntimeFunctions::insertInSummary(at.word(), t);
      ++at.block.versionedCount;
   }
}

uint64_t BlockPartition::integrateCopiedDatastructures() {
   if (!bulkBlocks.capacity) return size;
   const Description& d = *description;
   if (blocks.capacity >= 1 && blocks.capacity < blockSize && blocks.infos != bulkBlocks.infos) {
      // The copy grew block 0 into new memory; its strings moved over with it.
      BlockInfo& old = blocks.record(0);
      if (old.state == BlockInfo::Uncompressed && old.data != bulkBlocks.record(0).data) {
         old.strings.init();
         old.freeUncompressed(node, d, *blocks.tracker);
      }
   }
   // Only the array: the blocks both share live on in the copy.
   if (blocks.infos != bulkBlocks.infos || blocks.columnCount != bulkBlocks.columnCount) blocks.releaseArray();
   blocks = bulkBlocks;
   bulkBlocks = BlockArray{nullptr, 0, node, d.base.attributeCount, blocks.tracker};
   uint64_t previous = size;
   size = bulkSize;
   bulkSize = 0;
   return previous;
}

void BlockPartition::clearStringRange(uint64_t from, uint64_t to) {
   const Description& d = *description;
   if (from >= to || !d.base.hasStrings) return;
   BlockInfo& block = bulkBlocks.record(from >> blockBits);
   for (uint64_t t = from; t < to; ++t) {
      TupleSlot at{block, t & slotMask};
      const uint8_t* nulls = at.nullBytes(d);
      for (const AttributeEntry* a = d.attributes(); a->kind != DataPartition::endKind; ++a) {
         if (!isStringCell(*a, nulls)) continue;
         auto* cell = reinterpret_cast<RuntimeString*>(at.value(d, *a));
         if (!cell->isInline()) *cell = RuntimeString();
      }
   }
}

void BlockPartition::copyStringsFromBumpAllocator(uint64_t from, uint64_t to) {
   const Description& d = *description;
   if (from >= to || std::min(from, to) >= bulkSize) return;
   BlockInfo& block = bulkBlocks.record(from >> blockBits);
   MovableMemoryRegion& region = memoryRegion();
   struct FreeChunks {
      BlockInfo& block;
      MovableMemoryRegion& region;
      ~FreeChunks() { block.strings.freeChunks(region); }
   } freeChunks{block, region};
   if (!d.base.hasStrings) return;
   for (uint64_t t = from; t < to; ++t) {
      TupleSlot at{block, t & slotMask};
      const uint8_t* nulls = at.nullBytes(d);
      try {
         for (const uint32_t* i = d.base.insertOrder; d.attribute(*i).kind != DataPartition::endKind; ++i) {
            const AttributeEntry& a = d.attribute(*i);
            if (isStringCell(a, nulls)) block.strings.copyOutOfChunks(*reinterpret_cast<RuntimeString*>(at.value(d, a)), region, dedupLimit);
         }
      } catch (...) {
         // The cells of this and the later tuples would point into the freed chunks.
         clearStringRange(t, to);
         throw;
      }
   }
}

void BlockPartition::compressAllUncompressed() {
   if (!blocks.capacity) return;
   uint64_t count = blocks.recordCount();
   for (uint64_t b = 0; b < count; ++b) {
      BlockInfo& block = blocks.record(b);
      if (block.versions || block.blockVersion) finalizeAllTuplesInBlock(b);
   }
   // A store that holds no objects keeps every block in memory.
   if (!store->isBound()) return;
   bool compressedAny = false;
   for (uint64_t b = 0; b < count; ++b) {
      BlockInfo& block = blocks.record(b);
      if (block.state != BlockInfo::Uncompressed) continue;
      uint64_t n = tuplesOf(b);
      if (!n) continue;
      compressSettledBlock(b);
      compressedAny = true;
   }
   if (compressedAny && size < blockSize) {
      uint64_t capacity = minimumSlots;
      while (capacity < size) capacity *= 2;
      blocks.capacity = capacity;
   }
}

}
