// Construction, growth and addressing of the column-array store of a table partition, and the
// description of a relation's row layout that drives it.
#include "rts/partition/DataPartition.hpp"

#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/index/EmbeddedIndexes.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "rts/partition/PartitionObjectStore.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/types/RuntimeString.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace norda {

// Stores the rows of a partition as column arrays in chunks. buildDescription turns the column
// types into offsets per tuple, and shifting such an offset by a chunk's capacity bits gives the
// start of that array in the chunk. Chunk 0 is reallocated while it is small; later chunks are
// added without moving existing ones. The partition object is followed in the same memory by its
// index structures and the memory region, at offsets from the description, so init must run before
// anything else uses them and destroy ends with the region.
static_assert(sizeof(MovableMemoryRegion) <= DataPartition::regionReserve);
static_assert(alignof(MovableMemoryRegion) <= 8);

namespace {

// The width (equal to the alignment) of a value of each basic type.
constexpr uint64_t basicWidths[] = {1, 1, 2, 4, 4, 8, 8, 8, 16, 16};

}

// Returns a single buffer: the header, the attribute entries with an end entry, the index entries
// and the two order lists. The header points into that buffer. Moving the vector keeps these
// pointers valid, but a copy would still point into the original.
std::vector<uint8_t> DataPartition::buildDescription(Compressor::Compression compression, uint8_t encryption,
   const RelationLayout& layout) {
   uint32_t n = static_cast<uint32_t>(layout.columns.size());
   uint32_t indexCount = static_cast<uint32_t>(layout.indexTypes.size());
   Description header{};
   std::vector<AttributeEntry> entries(n + 1);
   // The entry behind the last column stays zero and ends the loops over the attributes.
   std::memset(static_cast<void*>(entries.data()), 0, entries.size() * sizeof(AttributeEntry));

   std::vector<uint32_t> nullBits(n, 0);
   uint32_t nullableCount = 0;
   for (uint32_t i = 0; i < n; ++i)
      if (layout.columns[i].isNullable()) nullBits[i] = nullableCount++;
   // One bit per nullable column, rounded up to bytes: nine nullable columns need two.
   header.nullBytes = (nullableCount + 7) / 8;
   header.versionOffset = 0;
   header.versionWidth = 8;

   auto widthOf = [&](uint32_t i) { return basicWidths[static_cast<uint8_t>(layout.columns[i].getBasicType())]; };
   // Layout and materialize order: alignment (= width) descending, index ascending.
   std::vector<uint32_t> byAlignment(n);
   for (uint32_t i = 0; i < n; ++i) byAlignment[i] = i;
   std::stable_sort(byAlignment.begin(), byAlignment.end(), [&](uint32_t a, uint32_t b) { return widthOf(a) > widthOf(b); });

   // The version slot comes first, so columns start at 8. For columns of width 4 and 8 and a
   // nullable one of width 1, the order is 8, 4, 1 with offsets 8, 16 and 20; the null byte is at
   // 21 and the tuple size is 22.
   uint64_t offset = header.versionWidth;
   for (uint32_t i : byAlignment) {
      const Type& type = layout.columns[i];
      AttributeEntry& entry = entries[i];
      entry.offset = offset;
      entry.width = widthOf(i);
      // The added 1 keeps kind 0 free for the end entry.
      entry.kind = static_cast<uint8_t>(static_cast<uint8_t>(type.getBasicType()) + 1 + (type.isNullable() ? nullableKindOffset : 0));
      if (type.isNullable()) {
         // The tenth nullable column has null bit 9, which gives mask 2 in byte 1.
         entry.nullMask = static_cast<uint8_t>(1u << (nullBits[i] & 7));
         entry.nullByte = nullBits[i] >> 3;
      }
      entry.type = type;
      if (type.isDynamicString()) header.hasStrings = 1;
      offset += entry.width;
   }
   header.nullOffset = header.nullBytes ? offset : 0;
   header.tupleSize = offset + header.nullBytes;

   // Insert order: not nullable first, then insert width descending (4 for a string), index ascending.
   auto insertWidth = [&](uint32_t i) { return layout.columns[i].isDynamicString() ? uint64_t{4} : widthOf(i); };
   std::vector<uint32_t> insertOrder(n);
   for (uint32_t i = 0; i < n; ++i) insertOrder[i] = i;
   // Values that are always present come first, so their positions are the same in every insert
   // tuple. Nullable ones follow the null bytes and are left out when null.
   std::stable_sort(insertOrder.begin(), insertOrder.end(), [&](uint32_t a, uint32_t b) {
      bool nullableA = layout.columns[a].isNullable(), nullableB = layout.columns[b].isNullable();
      if (nullableA != nullableB) return !nullableA;
      return insertWidth(a) > insertWidth(b);
   });
   uint64_t insertFixed = 0;
   for (uint32_t i = 0; i < n; ++i)
      if (!layout.columns[i].isNullable()) insertFixed += insertWidth(i);
   header.insertFixedSize = static_cast<uint32_t>(insertFixed);
   header.insertVariableOffset = static_cast<uint32_t>(insertFixed + header.nullBytes);

   // A materialized row has no version slot and no padding, since descending widths keep each
   // value aligned. The widths 8, 4 and 1 land at 0, 8 and 12, and the null bytes follow at 13.
   uint64_t materialized = 0;
   for (uint32_t i : byAlignment) {
      entries[i].materializedOffset = static_cast<uint32_t>(materialized);
      materialized += entries[i].width;
   }
   header.materializedNullOffset = static_cast<uint32_t>(materialized);
   header.materializedSize = static_cast<uint32_t>(materialized + header.nullBytes);

   std::vector<IndexEntry> indexEntries(indexCount);
   if (!indexEntries.empty()) std::memset(static_cast<void*>(indexEntries.data()), 0, indexEntries.size() * sizeof(IndexEntry));
   // The index structures lie directly behind the fixed part of the partition, and the region
   // follows the last of them. The partition size covers all three.
   uint64_t structureOffset = fixedSize;
   for (uint32_t i = 0; i < indexCount; ++i) {
      indexEntries[i].offset = structureOffset;
      indexEntries[i].size = indexStructureSize(layout.indexTypes[i]);
      indexEntries[i].type = layout.indexTypes[i];
      structureOffset += indexEntries[i].size;
   }
   header.regionOffset = structureOffset;
   header.regionSize = regionReserve;
   header.partitionSize = static_cast<uint32_t>(structureOffset + regionReserve);
   header.relationId = layout.relationId;
   header.attributeCount = n;
   header.indexCount = indexCount;
   header.compression = static_cast<uint8_t>(compression);
   header.encryption = encryption;

   uint64_t entriesAt = sizeof(Description);
   uint64_t indexesAt = entriesAt + entries.size() * sizeof(AttributeEntry);
   uint64_t insertAt = indexesAt + indexEntries.size() * sizeof(IndexEntry);
   uint64_t materializeAt = insertAt + (n + 1) * sizeof(uint32_t);
   std::vector<uint8_t> result(materializeAt + (n + 1) * sizeof(uint32_t));
   // Both order lists end with n, the index of the zeroed end entry. It is added only after
   // sorting and after the offsets are assigned, which run over real columns.
   insertOrder.push_back(n);
   byAlignment.push_back(n);
   std::memcpy(result.data() + entriesAt, entries.data(), entries.size() * sizeof(AttributeEntry));
   if (indexCount) std::memcpy(result.data() + indexesAt, indexEntries.data(), indexEntries.size() * sizeof(IndexEntry));
   std::memcpy(result.data() + insertAt, insertOrder.data(), insertOrder.size() * sizeof(uint32_t));
   std::memcpy(result.data() + materializeAt, byAlignment.data(), byAlignment.size() * sizeof(uint32_t));
   header.indexes = indexCount ? reinterpret_cast<const IndexEntry*>(result.data() + indexesAt) : nullptr;
   header.insertOrder = reinterpret_cast<const uint32_t*>(result.data() + insertAt);
   header.materializeOrder = reinterpret_cast<const uint32_t*>(result.data() + materializeAt);
   std::memcpy(result.data(), &header, sizeof(Description));
   return result;
}

// The region is not a member but an object that init constructs behind the index structures.
// Before init or after destroy this reference must not be used.
MovableMemoryRegion& DataPartition::memoryRegion() const {
   auto* self = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(this));
   return *std::launder(reinterpret_cast<MovableMemoryRegion*>(self + description->regionOffset));
}

// From chunk 1 on, each chunk covers one power of two of tuple ids. For t = 200000 the bit width
// is 18, which gives chunk 2 with the ids 131072 to 262143.
uint32_t DataPartition::chunkOf(uint64_t t) noexcept {
   return t < firstChunkLimit ? 0 : static_cast<uint32_t>(std::bit_width(t) - 1 - 15);
}

uint32_t DataPartition::shiftOf(uint32_t chunk) const noexcept {
   return chunk ? 15 + chunk : static_cast<uint32_t>(firstChunkCapacityInBits);
}

// Has to match the sizes that grow allocates, because memory is given back with its size. The 256
// bytes of chunk 0 are 64 summary words, enough for 65536 tuples at 1024 tuples per word.
uint64_t DataPartition::chunkBytes(uint32_t chunk) const noexcept {
   if (chunk == 0) return (description->tupleSize << firstChunkCapacityInBits) + 256;
   uint32_t s = 15 + chunk;
   return (description->tupleSize << s) + (uint64_t{4} << (s - summaryGroupBits));
}

// Lets scans index a chunk with absolute ids. In chunk 1, whose first id is 65536, the version
// pointer is moved back by 65536 slots, so that entry 65536 is the first slot of the chunk. The
// adjusted pointers are valid only for ids of this chunk, and are computed as integers because
// they may lie outside the allocation.
DataPartition::ChunkView DataPartition::viewOf(uint32_t chunk) const noexcept {
   uint8_t* base = chunks[chunk];
   uint32_t s = shiftOf(chunk);
   uint64_t first = firstTupleOf(chunk);
   const Description& d = *description;
   ChunkView view;
   view.base = base;
   view.firstTuple = first;
   view.shift = s;
   // Adjusted so that absolute tuple ids index them; the arithmetic wraps for later chunks.
   view.nullBytes = reinterpret_cast<const uint8_t*>(
      reinterpret_cast<uintptr_t>(base + (d.nullOffset << s)) - first * d.nullBytes);
   view.versions = reinterpret_cast<VersionRecord* const*>(
      reinterpret_cast<uintptr_t>(base + (d.versionOffset << s)) - first * sizeof(VersionRecord*));
   view.summary = reinterpret_cast<uint32_t*>(
      reinterpret_cast<uintptr_t>(base + (d.tupleSize << s)) - (first >> summaryGroupBits) * sizeof(uint32_t));
   return view;
}

// Works on memory large enough for partitionSize, not just for the class. The description and the
// store are kept by address and have to outlive the partition.
void DataPartition::init(uint32_t partitionId, PartitionObjectStore& store, uint64_t node, const Description& description,
   const Partition::IndexInfo* indexInfos, IndexCallback insertIntoIndexes, IndexCallback removeFromIndexes) {
   this->node = node;
   this->size = 0;
   this->capacity = 0;
   this->deleted = nullptr;
   this->store = &store;
   this->partitionId = partitionId;
   this->dirty = true;
   this->description = &description;
   this->insertIntoIndexes = insertIntoIndexes;
   this->removeFromIndexes = removeFromIndexes;
   this->firstChunkCapacityInBits = 0;
   std::fill(std::begin(chunks), std::end(chunks), nullptr);
   initIndexes(indexInfos);
   MemoryLimit unlimited = BoundedQuantity::absolute(std::numeric_limits<uint64_t>::max(), 0, std::numeric_limits<uint64_t>::max());
   AllocationContext context = store.getGlobals().createAllocationContext(AllocationProvenance{1},
      MemoryTrackerScope::Global, unlimited);
   // Built last; until here memoryRegion() refers to raw memory, also while the indexes are
   // initialized.
   new (reinterpret_cast<uint8_t*>(this) + description.regionOffset) MovableMemoryRegion(std::move(context));
}

void DataPartition::destroy() {
   // Versions are finalized while the chunks with their slots still exist.
   finalizeAllVersions();
   for (uint32_t c = 0; c < chunkCount; ++c)
      if (chunks[c]) {
         RuntimeFunctions::freeOnNode(node, chunks[c], chunkBytes(c));
         chunks[c] = nullptr;
      }
   destroyIndexes();
   // The region holds every long string and the deleted set with its nodes.
   RuntimeFunctions::destroyMatchCollector(memoryRegion(), deleted);
   deleted = nullptr;
   MovableMemoryRegion::destroy(memoryRegion());
}

// Doubles the capacity until n tuples fit. From 65536 the new bit count is 17, so chunk 1 is added
// with 65536 more tuples and the capacity becomes 131072.
void DataPartition::grow(uint64_t n) {
   const Description& d = *description;
   while (capacity < n) {
      uint32_t newBits = capacity ? static_cast<uint32_t>(std::countr_zero(capacity)) + 1 : firstChunkMinBits;
      if (newBits <= firstChunkMaxBits) {
         auto* fresh = static_cast<uint8_t*>(RuntimeFunctions::allocOnNode(node, (d.tupleSize << newBits) + 256));
         if (capacity) {
            uint32_t s = static_cast<uint32_t>(firstChunkCapacityInBits);
            uint8_t* old = chunks[0];
            // Each array starts at its offset times the capacity, so all starts move when the
            // capacity doubles. The columns, null bytes and versions are therefore copied one by
            // one. Pointers into the old chunk 0 are invalid afterwards.
            for (const AttributeEntry* a = d.attributes(); a->kind != endKind; ++a)
               std::memcpy(fresh + (a->offset << newBits), old + (a->offset << s), a->width << s);
            if (d.nullBytes) std::memcpy(fresh + (d.nullOffset << newBits), old + (d.nullOffset << s), d.nullBytes << s);
            std::memcpy(fresh + (d.versionOffset << newBits), old + (d.versionOffset << s), d.versionWidth << s);
            std::memcpy(fresh + (d.tupleSize << newBits), old + (d.tupleSize << s), 256);
            RuntimeFunctions::freeOnNode(node, old, (d.tupleSize << s) + 256);
         }
         chunks[0] = fresh;
         firstChunkCapacityInBits = newBits;
      } else {
         uint32_t chunk = newBits - 16;
         uint32_t s = newBits - 1;
         chunks[chunk] = static_cast<uint8_t*>(
            RuntimeFunctions::allocOnNode(node, (d.tupleSize << s) + (uint64_t{4} << (s - summaryGroupBits))));
      }
      // Raised only after the chunk is in place, so an allocation that throws leaves the capacity
      // as it was.
      capacity = uint64_t{1} << newBits;
   }
}

void DataPartition::shrink() {
   while (capacity > firstChunkLimit) {
      uint32_t used = chunkOf(size);
      uint32_t last = chunkOf(capacity - 1);
      // One chunk beyond the one in use is kept, so that a size moving around a chunk border does
      // not free and allocate each time. With size 50000 and capacity 262144, chunk 2 is freed and
      // chunk 1 stays. Chunk 0 is not freed here.
      if (last < used + 2) return;
      RuntimeFunctions::freeOnNode(node, chunks[last], chunkBytes(last));
      chunks[last] = nullptr;
      capacity /= 2;
   }
}

void DataPartition::clearStringCells(uint8_t* chunk, uint32_t shift, uint64_t index) {
   for (const AttributeEntry* a = description->attributes(); a->kind != endKind; ++a)
      if (a->kind == stringKind || a->kind == stringKind + nullableKindOffset)
         std::memset(chunk + (a->offset << shift) + index * a->width, 0, 8);
}

void DataPartition::prepareInsert(uint64_t t) {
   // The slot exists already and is left as it is, deleted marker included.
   if (t < size) return;
   const Description& d = *description;
   if (capacity <= t) grow(t + 1);
   uint64_t old = size;
   size = t + 1;
   dirty = true;
   for (uint64_t u = old; u <= t; ++u) {
      uint32_t chunk = chunkOf(u);
      uint32_t s = shiftOf(chunk);
      uint64_t i = u - firstTupleOf(chunk);
      uint8_t* base = chunks[chunk];
      if (d.hasStrings) clearStringCells(base, s, i);
      auto** slot = reinterpret_cast<VersionRecord**>(base + (d.versionOffset << s)) + i;
      uint32_t* word = reinterpret_cast<uint32_t*>(base + (d.tupleSize << s)) + (i >> summaryGroupBits);
      // A summary word is cleared when the first tuple of its group is reached. The loop visits
      // all new ids in ascending order, so this happens before the word is used.
      if (u % 1024 == 0) *word = 0;
      // A plain append gets an empty slot. If ids are skipped, all new ones are marked, t
      // included: with size 5 and t = 7, these are 5, 6 and 7.
      if (u == t && t == old) {
         *slot = nullptr;
      } else {
         RuntimeFunctions::setDeleted(memoryRegion(), deleted, word, slot, u);
      }
   }
}

// The null, version and summary outputs are optional and skipped when null. In a chunk of 65536
// tuples, a column with offset 16 and width 4 has its value for index 10 at 16 * 65536 + 40 =
// 1048616. Addresses in chunk 0 hold only until grow replaces it.
void DataPartition::getAttributePtrs(const uint32_t* attributes, uint32_t count, uint64_t t, uint8_t** values,
   uint8_t** nullBytes, void*** versionSlot, uint32_t** summaryWord) const {
   const Description& d = *description;
   uint32_t chunk = chunkOf(t);
   uint32_t s = shiftOf(chunk);
   uint64_t i = t - firstTupleOf(chunk);
   uint8_t* base = chunks[chunk];
   for (uint32_t j = 0; j < count; ++j) {
      const AttributeEntry& a = d.attribute(attributes[j]);
      values[j] = base + (a.offset << s) + i * a.width;
   }
   if (nullBytes) *nullBytes = base + (d.nullOffset << s) + i * d.nullBytes;
   if (versionSlot) *versionSlot = reinterpret_cast<void**>(base + (d.versionOffset << s) + i * d.versionWidth);
   if (summaryWord) *summaryWord = reinterpret_cast<uint32_t*>(base + (d.tupleSize << s)) + (i >> summaryGroupBits);
}

uint8_t* DataPartition::indexStructure(uint32_t i) const {
   return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(this)) + description->indexes[i].offset;
}

// Without index infos, each index is set up with a null function and argument 0.
void DataPartition::initIndexes(const Partition::IndexInfo* indexInfos) {
   for (uint32_t i = 0; i < description->indexCount; ++i)
      EmbeddedIndexes::init(description->indexes[i].type, indexStructure(i), this, node, indexInfos ? indexInfos[i].funcPtr : nullptr,
         indexInfos ? indexInfos[i].arg : 0);
}

void DataPartition::destroyIndexes() {
   for (uint32_t i = 0; i < description->indexCount; ++i) EmbeddedIndexes::destroy(description->indexes[i].type, indexStructure(i));
}

}
