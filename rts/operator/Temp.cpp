// Collecting a temporary result in query memory, merging the temps of several threads and scanning
// the result in parallel chunk by chunk.
#include "rts/operator/Temp.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/operator/ParallelFor.hpp"
#include "rts/runtime/query/LambdaProgressTracking.hpp"
#include "rts/runtime/query/Limit.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

namespace norda {

namespace {

// Stores tuples of varying size one behind another in a list of growing blocks and records their
// addresses in linked chunks that lie in the same blocks. A store that finds no room opens a new
// block, and one that finds the last chunk full links another chunk. Merging copies a small single
// chunk and otherwise relinks blocks and chunks, after which a scan hands the chunks to workers. A
// temp that gave its blocks away must be reset before it is filled again.
constexpr uint64_t roundUp8(uint64_t size) noexcept { return (size + 7) & ~uint64_t{7}; }

// Up to this many tuples of a single chunk are copied by merge; more are spliced.
constexpr uint64_t maxCopiedTuples = 200;
// The block size of a temp that gave its blocks away: its next tuple gets a small block.
constexpr uint64_t blockSizeWithoutBlocks = 128;

bool isWithin(const uint8_t* pointer, const uint8_t* begin, const uint8_t* end) noexcept {
   // The pointers may belong to different blocks, so they are compared as integers. The end counts
   // as inside: a cursor behind the last byte of a full block and an empty tuple stored there
   // still match.
   auto address = reinterpret_cast<uintptr_t>(pointer);
   return reinterpret_cast<uintptr_t>(begin) <= address && address <= reinterpret_cast<uintptr_t>(end);
}

}

Temp::Temp(QueryResources& resources) : resources(&resources), blocks(nullptr) {
   reset();
}

Temp::~Temp() {
   freeBlocks();
}

void Temp::init(Temp& temp, QueryResources& resources) {
   new (&temp) Temp(resources);
}

void Temp::destroy(Temp& temp) {
   temp.~Temp();
}

void Temp::freeBlocks() noexcept {
   while (blocks) {
      Block* next = blocks->next;
      resources->memory.deallocateLocked(blocks, blocks->capacity + sizeof(Block));
      blocks = next;
   }
}

void Temp::reset() {
   freeBlocks();
   cursor = blockEnd = nullptr;
   chunkCount = 1;
   firstChunk = lastChunk = nullptr;
   // The first block is exactly the empty first chunk.
   nextBlockSize = sizeof(Chunk);
   startBlock();
   auto* chunk = reinterpret_cast<Chunk*>(cursor);
   chunk->count = 0;
   chunk->next = nullptr;
   firstChunk = lastChunk = chunk;
   // Marks the first block as full, so that tuples go to blocks of their own. The next block has
   // 200024 bytes unless a tuple needs more: 160016 plus a quarter is 200020, rounded up to 8.
   cursor = blockEnd;
}

void Temp::recordHeadUsage() noexcept {
   // After a splice into a non-empty temp the cursor still points into that temp's old block while
   // a block taken over heads the list. The range test keeps that block's used from being
   // overwritten with a meaningless distance.
   if (blocks && isWithin(cursor, blocks->payload(), blocks->payload() + blocks->capacity))
      blocks->used = static_cast<uint64_t>(cursor - blocks->payload());
}

void Temp::startBlock() {
   recordHeadUsage();
   uint64_t capacity = nextBlockSize;
   auto* block = static_cast<Block*>(resources->memory.allocateLocked(capacity + sizeof(Block), false, false));
   block->next = blocks;
   block->capacity = capacity;
   block->used = capacity;
   blocks = block;
   cursor = block->payload();
   blockEnd = cursor + capacity;
   nextBlockSize = roundUp8(capacity + capacity / 4);
}

void* Temp::storeInputTuple(uint32_t size) {
   if (size > static_cast<uint64_t>(blockEnd - cursor)) {
      if (nextBlockSize < size) nextBlockSize = roundUp8(size);
      startBlock();
   }
   uint8_t* tuple = cursor;
   cursor += size;
   // A full chunk is followed by a new one only at the next store, so exactly 20000 tuples still
   // make one chunk and no empty chunk trails the list.
   if (lastChunk->count == chunkSize) {
      // Tuples may have any size; the chunk behind them is placed on an 8-byte boundary.
      auto padding = static_cast<uint64_t>(-reinterpret_cast<uintptr_t>(cursor) & 7);
      // A cursor 5 bytes past a boundary needs 3 bytes of padding. If the chunk does not fit, it
      // alone moves to a new block and the tuple stays in the old one.
      if (static_cast<uint64_t>(blockEnd - cursor) < padding + sizeof(Chunk)) {
         nextBlockSize = std::max<uint64_t>(nextBlockSize, sizeof(Chunk));
         startBlock();
         padding = 0;
      }
      auto* chunk = reinterpret_cast<Chunk*>(cursor + padding);
      cursor += padding + sizeof(Chunk);
      chunk->count = 0;
      chunk->next = nullptr;
      lastChunk->next = chunk;
      lastChunk = chunk;
      ++chunkCount;
   }
   lastChunk->entries[lastChunk->count++] = tuple;
   return tuple;
}

bool Temp::empty() const noexcept {
   return chunkCount == 1 && firstChunk->count == 0;
}

void Temp::getEnd(Position& position) const noexcept {
   if (empty())
      position = {nullptr, 0};
   else
      position = {lastChunk, lastChunk->count};
}

bool Temp::isEnd(const Position& position) const noexcept {
   return empty() || (position.chunk == lastChunk && position.index == lastChunk->count);
}

void Temp::copyInto(Temp& target) {
   // Until this is recorded, the current block's used equals its capacity, and its last tuple
   // would be copied together with the whole unfilled rest.
   recordHeadUsage();
   const Chunk& chunk = *firstChunk;
   for (uint64_t i = 0; i < chunk.count; ++i) {
      uint8_t* tuple = chunk.entries[i];
      // A tuple ends where the next one of its block starts, or where the block's used part ends.
      Block* block = blocks;
      while (block && !isWithin(tuple, block->payload(), block->payload() + block->used)) block = block->next;
      if (!block) RuntimeException::throwAssertionFailed("a tuple of a temporary result lies in none of its blocks");
      uint8_t* end = block->payload() + block->used;
      if (i + 1 < chunk.count && isWithin(chunk.entries[i + 1], tuple, end)) end = chunk.entries[i + 1];
      // Tuples carry no length, so it is derived from addresses: entries at payload offsets 0 and
      // 24 in a block with 40 bytes used have 24 and 16 bytes.
      auto size = static_cast<uint32_t>(end - tuple);
      void* copy = target.storeInputTuple(size);
      if (size) std::memcpy(copy, tuple, size);
   }
}

void Temp::spliceInto(Temp& target) {
   // Read before any list changes, as both branches depend on it. An empty target drops its own
   // block, so its empty chunk does not stand ahead of the chunks taken over.
   const bool targetEmpty = target.empty();
   if (targetEmpty) {
      target.freeBlocks();
      target.cursor = target.blockEnd = nullptr;
      target.nextBlockSize = blockSizeWithoutBlocks;
   }
   recordHeadUsage();
   Block* tail = blocks;
   while (tail->next) tail = tail->next;
   tail->next = target.blocks;
   target.blocks = blocks;
   blocks = nullptr;
   cursor = blockEnd = nullptr;
   nextBlockSize = blockSizeWithoutBlocks;
   if (targetEmpty) {
      target.firstChunk = firstChunk;
      target.chunkCount = chunkCount;
   } else {
      // Chunks are linked as they are, so one in the middle of the list may be partly filled.
      // Readers must go by its count, not by chunkSize.
      target.lastChunk->next = firstChunk;
      target.chunkCount += chunkCount;
   }
   target.lastChunk = lastChunk;
}

void Temp::merge(Temp& target) {
   if (empty()) return;
   if (chunkCount == 1 && firstChunk->count <= maxCopiedTuples)
      copyInto(target);
   else
      spliceInto(target);
   // Needed after both ways: a copy leaves the tuples here, and a splice leaves chunk pointers
   // into blocks that the target now owns.
   reset();
}

void Temp::mergeChunksMT(ThreadStateContainer* container, uint64_t tempOffset, uint64_t flagOffset) {
   for (uint64_t slot = 0; slot < container->getSlotCount(); ++slot) {
      auto* state = static_cast<uint8_t*>(ThreadStateContainer::accessThreadState(container, slot));
      if (!state[flagOffset]) continue;
      Temp& local = *reinterpret_cast<Temp*>(state + tempOffset);
      if (!local.empty()) local.spliceInto(*this);
   }
}

void Temp::enumerate(QueryResources& resources, void* queryState, ThreadStateContainer* container, Chunk* first,
   uint64_t startIndex, uint64_t progress, bool forceSerial, ScanCallback callback) {
   LambdaProgressTracking::WorkTrackingGuard tracking =
      LambdaProgressTracking::track(forceSerial, resources, callback, progress, "temp-scan-mt");
   // Chunks are numbered as they are claimed, so that a data error of a row that a parallel limit above does
   // without is held with its place among the chunks.
   LimitRowErrors rowErrors(container);
   std::atomic<uint64_t> claims{0};
   executeParallelLoop<list_range<Chunk>>(
      resources, "temp-scan", forceSerial,
      [&](Chunk* chunk, unsigned slot) {
         uint64_t position = claims.fetch_add(1, std::memory_order_relaxed);
         LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(tracking, slot, chunk->count);
         return rowErrors.runPiece(slot, position, [&] {
            return callback(queryState, ThreadStateContainer::accessThreadState(container, slot), chunk,
               chunk == first ? startIndex : 0);
         });
      },
      first);
   rowErrors.settle();
}

static_assert(sizeof(Temp) == 64 && alignof(Temp) == 8);
static_assert(offsetof(Temp, cursor) == 0 && offsetof(Temp, blockEnd) == 8 && offsetof(Temp, resources) == 16 &&
   offsetof(Temp, blocks) == 24 && offsetof(Temp, nextBlockSize) == 32 && offsetof(Temp, chunkCount) == 40 &&
   offsetof(Temp, firstChunk) == 48 && offsetof(Temp, lastChunk) == 56);
static_assert(offsetof(Temp::Chunk, count) == 0 && offsetof(Temp::Chunk, next) == 8 &&
   offsetof(Temp::Chunk, entries) == 16);

}
