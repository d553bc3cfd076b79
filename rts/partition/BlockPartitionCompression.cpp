// Moving one block of a block partition between its uncompressed and its compressed state, and
// reading compressed blocks: mapping their attribute objects and decoding single rows.
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"
#include "rts/datablock/DamagedColumn.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/DataBlockFormat.hpp"
#include "rts/datablock/DataBlockHandle.hpp"
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/BlockPartitionTuple.hpp"
#include "rts/partition/PartitionObjectStore.hpp"
#include "rts/partition/StoredObjectErrors.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace norda {

using namespace blockpartition;

namespace {

constexpr const char* modulePath = "rts/runtime/BlockPartition";

// The attribute numbers 0 .. count - 1.
std::vector<uint32_t> allAttributes(uint32_t count) {
   std::vector<uint32_t> attributes(count);
   std::iota(attributes.begin(), attributes.end(), 0);
   return attributes;
}

}

// ----- reading compressed blocks -----

void BlockPartition::BlockInfo::loadColumn(const BlockPartition& partition, uint32_t b, uint32_t j) {
   ColumnObject& slot = columnObjects[j];
   if (__atomic_load_n(&slot.pointer, __ATOMIC_ACQUIRE)) return;
   uint64_t bytes = 0;
   const void* pointer;
   ObjectStoreId id = partition.objectId(ObjectStoreId::RelationDataBlock, j + 1, b);
   try {
      pointer = partition.store->access(id, bytes);
      // The column's own tuple count must be the block's, or decoding would read beyond its areas.
      datablock::ColumnHeader header{};
      if (bytes >= sizeof(header)) std::memcpy(&header, pointer, sizeof(header));
      if (bytes < sizeof(header) || header.tupleCount != slotCount)
         RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.TupleCount");
      // Its regions must lie inside it: checked here, a damaged header fails naming the object, not later in a
      // decoder that knows none.
      const DataBlockHandle::Buffer buffers[2] = {{nullptr, 0}, {static_cast<const uint8_t*>(pointer), bytes}};
      const DataBlockHandle handle{buffers, separateBuffersPackMode, 1};
      DataBlock::locateColumnRegions(handle, 0);
      DataBlockScan::checkStored(handle, 0, partition.description->types[j]);
   } catch (const RuntimeException& e) {
      // The statement fails, naming the table and the object; the other blocks and tables stay readable.
      throw namingBlockColumn(*partition.store, id, j, e);
   }
   // Every worker stores the same mapping; the pointer is published last.
   __atomic_store_n(&slot.size, bytes, __ATOMIC_RELAXED);
   __atomic_store_n(&slot.pointer, pointer, __ATOMIC_RELEASE);
}

DataBlockHandle BlockPartition::BlockInfo::getHandleForCompressedBlock(const BlockPartition& partition, uint32_t,
   DataBlockPackMode mode) {
   // The record's own address marks a compressed record whose block object is not mapped.
   if (!__atomic_load_n(&data, __ATOMIC_RELAXED)) __atomic_store_n(&data, reinterpret_cast<uint8_t*>(this), __ATOMIC_RELAXED);
   DataBlockHandle handle;
   handle.buffers = reinterpret_cast<const DataBlockHandle::Buffer*>(&data);
   handle.packMode = mode;
   handle.columnCount = partition.description->base.attributeCount;
   return handle;
}

void BlockPartition::materializeCompressed(BlockInfo& block, uint64_t b, uint32_t k, uint8_t* out,
   const uint32_t* attributes) const {
   const Description& d = *description;
   uint32_t listed = 0;
   for (const uint32_t* i = attributes; d.attribute(*i).kind != DataPartition::endKind; ++i) ++listed;
   std::vector<uint8_t*> columns(listed);
   for (uint32_t n = 0; n < listed; ++n) {
      block.loadColumn(*this, static_cast<uint32_t>(b), attributes[n]);
      columns[n] = out + d.attribute(attributes[n]).materializedOffset;
      // Every field starts empty, as the decoder leaves those of NULLs.
      std::memset(columns[n], 0, d.attribute(attributes[n]).width);
   }
   uint8_t* nulls = d.base.nullBytes ? out + d.base.materializedNullOffset : nullptr;
   if (nulls) std::memset(nulls, 0, d.base.nullBytes);
   DataBlockHandle handle = block.getHandleForCompressedBlock(*this, 0, separateBuffersPackMode);
   const uint32_t range[2] = {k, k + 1};
   try {
      DataBlock::uncompressRange(handle, range, columns.data(), 0, nulls, d.nullBits, static_cast<uint32_t>(d.base.nullBytes), d.types,
                                 attributes, listed);
   } catch (const DamagedColumnException& e) {
      throw namingDecodedColumn(b, e);
   }
}

RuntimeException BlockPartition::namingDecodedColumn(uint64_t b, const DamagedColumnException& e) const {
   return namingBlockColumn(*store, objectId(ObjectStoreId::RelationDataBlock, e.column + 1, static_cast<uint32_t>(b)), e.column, e);
}

// ----- compression -----

ObjectStoreId BlockPartition::compressBlock(BlockInfo& block, uint64_t blockNumber, uint64_t tupleCount, uint32_t order,
   StringAllocationMode mode) {
   const Description& d = *description;
   uint32_t count = d.base.attributeCount;
   std::vector<const void*> columns(count);
   for (uint32_t j = 0; j < count; ++j) columns[j] = block.data + uint64_t{block.slotCount} * d.attribute(j).offset;
   std::vector<DataBlock::Buffer> output;
   DataBlock::pack(blockNumber, output, static_cast<uint32_t>(tupleCount), count, columns.data(),
      block.data + uint64_t{block.slotCount} * d.base.nullOffset, d.types, d.collators,
      reinterpret_cast<const int32_t*>(d.nullBits), static_cast<uint32_t>(d.base.nullBytes), true,
      static_cast<DataBlock::TupleOrder>(order), d.databaseVersion, DataBlock::chooseCheapestCompressor);
   auto compression = static_cast<Compressor::Compression>(d.base.compression);
   ObjectStoreId blockId = objectId(ObjectStoreId::RelationDataBlock, 0, static_cast<uint32_t>(blockNumber));
   try {
      for (uint32_t j = 0; j <= count; ++j)
         store->insert(objectId(ObjectStoreId::RelationDataBlock, j, static_cast<uint32_t>(blockNumber)), output[j].data(),
            output[j].size(), compression, d.base.encryption);
   } catch (const RuntimeException& e) {
      throw RuntimeException(e.state, LocalizedString(modulePath, "unable to write compressed datablock: {0}", e.message.original()));
   }
   freeStringsAndUncompressedBlock(block, blockNumber, tupleCount, mode);
   for (uint32_t j = 0; j < count; ++j) block.columnObjects[j] = {nullptr, 0};
   return blockId;
}

bool BlockPartition::isSettled(const BlockInfo& block) noexcept {
   return block.state == BlockInfo::Uncompressed && block.versionedCount == 0 && !block.blockVersion;
}

void BlockPartition::compressSettledBlock(uint64_t b) {
   BlockInfo& block = blocks.record(b);
   uint32_t deletedCount = block.deletedCount;
   uint64_t n = tuplesOf(b);
   // Reordering would rename tuple ids that deletes and indexes hold: blocks keep their order here.
   compressBlock(block, b, n, static_cast<uint32_t>(DataBlock::TupleOrder::Keep), StringAllocationMode::Individual);
   block.state = BlockInfo::Compressed;
   block.slotCount = static_cast<uint32_t>(n);
   block.deletedCount = deletedCount;
   block.data = reinterpret_cast<uint8_t*>(&block);
   block.dataSize = 0;
}

void BlockPartition::uncompressBlock(BlockInfo& block, uint64_t blockNumber) {
   const Description& d = *description;
   uint32_t count = d.base.attributeCount;
   uint32_t n = block.slotCount;
   logging::TimedLog log(logBlockPartition.get(), logging::Level::info, "blockpart-uncompress");
   writeEntry(log, "id", blockNumber);
   writeEntry(log, "num-tuples", n);
   for (uint32_t j = 0; j < count; ++j) block.loadColumn(*this, static_cast<uint32_t>(blockNumber), j);
   // The compressed record as it was: the handle reads the copy's column slots, and a failure
   // puts it back, so the rows never vanish.
   std::vector<uint8_t> saved(BlockInfo::recordSize(count));
   if (!block.data) block.data = reinterpret_cast<uint8_t*>(&block);
   std::memcpy(saved.data(), &block, saved.size());
   auto& compressed = *reinterpret_cast<BlockInfo*>(saved.data());
   DataBlockHandle handle;
   handle.buffers = reinterpret_cast<const DataBlockHandle::Buffer*>(&compressed.data);
   handle.packMode = separateBuffersPackMode;
   handle.columnCount = count;

   // Block 0 of a small partition is as large as the block array, as when it grew uncompressed.
   uint64_t slots = blockNumber == 0 ? std::min(blocks.capacity, blockSize) : blockSize;
   block.slotCount = 0;
   block.state = BlockInfo::Empty;
   block.versionedCount = 0;
   block.deletedCount = 0;
   block.blockVersion = nullptr;
   block.versions = nullptr;
   block.data = nullptr;
   try {
      instantiateBlock(block, slots, blockNumber << blockBits, true);
      std::vector<uint32_t> attributes = allAttributes(count);
      std::vector<uint8_t*> columns(count);
      for (uint32_t j = 0; j < count; ++j) columns[j] = block.data + uint64_t{block.slotCount} * d.attribute(j).offset;
      uint8_t* nulls = block.data + uint64_t{block.slotCount} * d.base.nullOffset;
      const uint32_t range[2] = {0, n};
      try {
         DataBlock::uncompressRange(handle, range, columns.data(), 0, d.base.nullBytes ? nulls : nullptr, d.nullBits,
                                    static_cast<uint32_t>(d.base.nullBytes), d.types, attributes.data(), count);
      } catch (const DamagedColumnException& e) {
         throw namingDecodedColumn(blockNumber, e);
      }
   } catch (...) {
      if (block.state == BlockInfo::Uncompressed) block.freeUncompressed(node, d, *blocks.tracker);
      std::memcpy(static_cast<void*>(&block), saved.data(), saved.size());
      throw;
   }
   // From here on nothing can fail: the versions, deletes and strings move over.
   if (compressed.versions) {
      std::memcpy(block.versions, compressed.versions, summaryBytes + uint64_t{n} * sizeof(VersionRecord*));
      block.versionedCount = compressed.versionedCount;
      block.deletedCount = compressed.deletedCount;
      compressed.freeVersions(node, *blocks.tracker);
   } else if (compressed.deletedCount) {
      transferDeletesToBlock(block, blockNumber);
   }
   // A bulk insert's block version is still needed by older snapshots.
   block.blockVersion = compressed.blockVersion;
   for (uint32_t j = 0; j < count; ++j) block.columnObjects[j] = {nullptr, 0};
   if (&blocks.record(blockNumber) != &block)
      for (uint32_t j = 0; j < count; ++j) blocks.record(blockNumber).columnObjects[j] = {nullptr, 0};
   if (!d.base.hasStrings) return;
   // Decoded strings point into the stored objects: each long one gets a private copy.
   MovableMemoryRegion& region = memoryRegion();
   VersionRecord* marker = RuntimeFunctions::getStaticDeleted();
   for (const AttributeEntry* a = d.attributes(); a->kind != DataPartition::endKind; ++a) {
      if (!isString(a->kind)) continue;
      for (uint32_t k = 0; k < n; ++k) {
         TupleSlot at{block, k};
         auto* cell = reinterpret_cast<RuntimeString*>(at.value(d, *a));
         if (*at.slot() == marker || (a->nullMask && testBit(at.nullBytes(d), *a))) {
            *cell = RuntimeString();
            continue;
         }
         if (cell->isInline()) continue;
         RuntimeString value = *cell;
         *cell = RuntimeString();
         block.strings.assign(*cell, value, region, StringAllocationMode::Individual, dedupLimit);
      }
   }
}

}
