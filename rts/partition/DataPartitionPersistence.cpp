// Writing a data partition to its database's object store, reading it back and erasing it: a
// header with the tuple count, one object per chunk, the deleted set and one object per index.
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/partition/PartitionObjectStore.hpp"
#include "rts/partition/StoredObjectErrors.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/types/RuntimeString.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace norda {

namespace {

ObjectStoreId objectId(ObjectStoreId::Category kind, uint32_t partitionId, uint32_t relationId, uint32_t number) {
   return ObjectStoreId::make(kind, partitionId, 0, relationId, number);
}

bool isStringKind(uint8_t kind) { return kind == DataPartition::stringKind || kind == DataPartition::stringKind + DataPartition::nullableKindOffset; }

}

// The number of tuple ids of chunk c in a partition of size tuples.
static uint64_t rowsOf(uint32_t chunk, uint64_t size) {
   uint64_t first = DataPartition::firstTupleOf(chunk);
   uint64_t end = chunk ? uint64_t{1} << (16 + chunk) : DataPartition::firstChunkLimit;
   return std::min(size, end) - first;
}

void DataPartition::writeChunk(uint32_t chunk) {
   const Description& d = *description;
   uint64_t rows = rowsOf(chunk, size);
   uint32_t s = shiftOf(chunk);
   uint8_t* base = chunks[chunk];
   uint64_t bytes = rows * d.nullBytes;
   for (const AttributeEntry* a = d.attributes(); a->kind != endKind; ++a)
      bytes += isStringKind(a->kind)
         ? ObjectStoreWriter::stringChunkWrittenSize(reinterpret_cast<const RuntimeString*>(base + (a->offset << s)), rows)
         : rows * a->width;
   ObjectStoreWriter writer = store->insertBounded(objectId(ObjectStoreId::RelationDataBlock, partitionId, d.relationId, chunk),
      bytes, static_cast<Compressor::Compression>(d.compression), d.encryption);
   for (const AttributeEntry* a = d.attributes(); a->kind != endKind; ++a) {
      uint8_t* column = base + (a->offset << s);
      if (isStringKind(a->kind))
         writer.writeStringChunk(reinterpret_cast<const RuntimeString*>(column), rows);
      else
         writer.write(column, rows * a->width);
   }
   if (d.nullBytes) writer.write(base + (d.nullOffset << s), rows * d.nullBytes);
}

void DataPartition::write() {
   if (!dirty) return;
   const Description& d = *description;
   store->insertBounded(objectId(ObjectStoreId::RelationHeader, partitionId, d.relationId, 0), 8,
           Compressor::Compression::Uncompressed, d.encryption)
      .write64(size);
   // Chunks beyond the size, left by removed tuples, are no longer read: their objects go.
   for (uint32_t c = size ? chunkOf(size - 1) + 1 : 0; c < chunkCount && chunks[c]; ++c)
      store->erase(objectId(ObjectStoreId::RelationDataBlock, partitionId, d.relationId, c));
   if (size == 0) return;
   for (uint32_t c = 0; c <= chunkOf(size - 1); ++c) writeChunk(c);
   {
      uint64_t bytes = deleted ? deleted->writtenSize() : 1;
      ObjectStoreWriter writer = store->insertBounded(objectId(ObjectStoreId::RelationMetadata, partitionId, d.relationId, 0),
         bytes, static_cast<Compressor::Compression>(d.compression), d.encryption);
      RuntimeFunctions::writeDeleted(writer, deleted);
   }
   // The indexes are rebuilt from the tuples when the partition is read; their objects stay empty.
   for (uint32_t i = 0; i < d.indexCount; ++i)
      store->insertBounded(objectId(ObjectStoreId::Index, partitionId, d.relationId, i), 0,
         static_cast<Compressor::Compression>(d.compression), d.encryption);
   dirty = false;
}

void DataPartition::readChunk(uint32_t chunk, ObjectStoreReader& reader, uint64_t rows) {
   const Description& d = *description;
   uint32_t s = shiftOf(chunk);
   uint8_t* base = chunks[chunk];
   MovableMemoryRegion& region = memoryRegion();
   for (const AttributeEntry* a = d.attributes(); a->kind != endKind; ++a) {
      uint8_t* column = base + (a->offset << s);
      if (isStringKind(a->kind)) {
         auto* cell = reinterpret_cast<RuntimeString*>(column);
         reader.readStringChunk(rows, [&](RuntimeString value) {
            *cell = RuntimeString();
            RuntimeFunctions::assignString(*cell, value, region);
            ++cell;
         });
      } else {
         reader.read(column, rows * a->width);
      }
   }
   if (d.nullBytes) reader.read(base + (d.nullOffset << s), rows * d.nullBytes);
   std::memset(base + (d.versionOffset << s), 0, rows * sizeof(VersionRecord*));
   std::memset(base + (d.tupleSize << s), 0, chunk ? (rows + 1023) / 1024 * 4 : 256);
}

void DataPartition::read() {
   const Description& d = *description;
   // The object being read, which a damaged record inside it names.
   ObjectStoreId reading = objectId(ObjectStoreId::RelationHeader, partitionId, d.relationId, 0);
   try {
      // The 32 chunks hold the tuple ids below 2^47; a larger count would address chunks that do not exist.
      uint64_t count = store->read(reading).read64Bounded(maxTupleCount, "DataPartition.TupleCount");
      if (count == 0) return;
      uint32_t bits = std::max<uint32_t>(static_cast<uint32_t>(std::bit_width(count)), firstChunkMinBits);
      uint32_t last = chunkOf(count - 1);
      firstChunkCapacityInBits = std::min(bits, firstChunkMaxBits);
      for (uint32_t c = 0; c <= last; ++c) {
         chunks[c] = static_cast<uint8_t*>(RuntimeFunctions::allocOnNode(node, chunkBytes(c)));
         capacity = uint64_t{1} << (c ? 16 + c : firstChunkCapacityInBits);
         reading = objectId(ObjectStoreId::RelationDataBlock, partitionId, d.relationId, c);
         ObjectStoreReader reader = store->read(reading);
         readChunk(c, reader, rowsOf(c, count));
         // The tuples count once their chunk is read: after a failure, destroy releases every chunk
         // allocated but walks only version slots that were set.
         size = std::min(count, capacity);
      }
      {
         reading = objectId(ObjectStoreId::RelationMetadata, partitionId, d.relationId, 0);
         ObjectStoreReader reader = store->read(reading);
         MovableMemoryRegion& region = memoryRegion();
         RuntimeFunctions::readDeleted(reader, region, deleted);
         // Deleted tuples lie below the tuple count.
         if (deleted->lowerBound(size) != deleted->end()) RuntimeException::throwDatabasePhysicallyCorrupted("DataPartition.DeletedSet");
         if (deleted->empty()) {
            RuntimeFunctions::destroyMatchCollector(region, deleted);
            deleted = nullptr;
         }
         for (uint32_t c = 0; c <= last && deleted; ++c) {
            ChunkView view = viewOf(c);
            RuntimeFunctions::markDeleted(deleted, firstTupleOf(c), firstTupleOf(c) + rowsOf(c, size), view.summary,
               const_cast<VersionRecord**>(view.versions));
         }
      }
   } catch (const RuntimeException& e) {
      throw namingStoredObject(reading, e);
   }
   if (insertIntoIndexes && d.indexCount) populateIndex(0);
   dirty = false;
}

void DataPartition::drop() {
   const Description& d = *description;
   store->erase(objectId(ObjectStoreId::RelationHeader, partitionId, d.relationId, 0));
   if (size > 0)
      for (uint32_t c = 0; c <= chunkOf(size - 1); ++c)
         store->erase(objectId(ObjectStoreId::RelationDataBlock, partitionId, d.relationId, c));
   store->erase(objectId(ObjectStoreId::RelationMetadata, partitionId, d.relationId, 0));
   for (uint32_t i = 0; i < d.indexCount; ++i) store->erase(objectId(ObjectStoreId::Index, partitionId, d.relationId, i));
}

}
