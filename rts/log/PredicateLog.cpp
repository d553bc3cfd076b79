// The predicate log: appending entries in chunks, cutting it back to a savepoint, and merging it into a predicate set.
#include "rts/log/PredicateLog.hpp"

#include "infra/osdep/Memory.hpp"

#include <algorithm>
#include <cstring>

namespace norda {

namespace {

// Copies through memcpy because entries are packed: a summary starts 4 bytes into its 12-byte
// condition, so it often sits at an address unfit for a direct 64-bit load.
uint32_t load32(const std::byte* at) {
   uint32_t value;
   std::memcpy(&value, at, sizeof(value));
   return value;
}

uint64_t load64(const std::byte* at) {
   uint64_t value;
   std::memcpy(&value, at, sizeof(value));
   return value;
}

void store32(std::byte* at, uint32_t value) { std::memcpy(at, &value, sizeof(value)); }

// Adds one entry to the set; returns the end of the entry.
const std::byte* mergeEntry(PredicateSet& set, const std::byte* entry) {
   uint32_t tableId = load32(entry);
   uint32_t count = load32(entry + 4);
   const std::byte* conditions = entry + PredicateLog::headerSize;
   const std::byte* end = conditions + uint64_t{count} * PredicateLog::conditionSize;
   auto [slot, created] = set.try_emplace(tableId);
   PredicateTree* tree = &slot->second;
   // An empty tree left in the set stands for the whole table; later entries of this table then
   // stop at the check in the loop below.
   if (count == 0) {
      tree->nodes.clear();
      return end;
   }
   // An empty tree is either a complete predicate or one just made on this path; fresh tells them
   // apart. After {1=5}, the entry {1=5, 2=7} finds the tree below 1=5 empty but not fresh and
   // adds nothing. In the opposite order, {1=5} ends at that tree and clears 2=7 from it.
   bool fresh = created;
   for (const std::byte* condition = conditions; condition < end; condition += PredicateLog::conditionSize) {
      // A shorter predicate met before already covers this one.
      if (tree->isEmpty() && !fresh) return end;
      bool inserted = false;
      tree = &tree->descend(load32(condition), load64(condition + 4), inserted);
      fresh = fresh || inserted;
   }
   // The path is complete now, and covers every longer predicate that continued it.
   tree->nodes.clear();
   return end;
}

}

PredicateTree& PredicateTree::descend(uint32_t column, uint64_t value, bool& created) {
   auto node = std::lower_bound(nodes.begin(), nodes.end(), column,
      [](const ColumnNode& candidate, uint32_t wanted) { return candidate.column < wanted; });
   // Inserting at the lower bound keeps the nodes sorted, which the binary search relies on.
   if (node == nodes.end() || node->column != column) node = nodes.insert(node, ColumnNode{column, {}});
   auto [slot, inserted] = node->values.try_emplace(value);
   created = inserted;
   return slot->second;
}

bool PredicateTree::matches(const uint64_t* summary, size_t columnCount) const {
   if (isEmpty()) return true;
   // Columns and values at one level are alternatives, while each step down adds a condition, so
   // one path followed to an empty tree suffices.
   for (const ColumnNode& node : nodes) {
      if (node.column >= columnCount) continue;
      auto below = node.values.find(summary[node.column]);
      if (below != node.values.end() && below->second.matches(summary, columnCount)) return true;
   }
   return false;
}

PredicateLog::PredicateLog() : currentChunk(&first.header) {
   first.header.end = first.header.data() + firstChunkSize;
   first.header.write = first.header.data();
   first.header.previous = nullptr;
}

PredicateLog::~PredicateLog() { reset(); }

// Must not run on the first chunk, which is embedded in the log and not freeable.
void PredicateLog::dropCurrentChunk() {
   Chunk* previous = currentChunk->previous;
   capacity -= static_cast<uint64_t>(currentChunk->end - currentChunk->data());
   freeMemory(currentChunk);
   currentChunk = previous;
}

void PredicateLog::reset() {
   while (currentChunk != &first.header) dropCurrentChunk();
   first.header.write = first.header.data();
   capacity = firstChunkSize;
}

std::byte* PredicateLog::logPredicate(uint32_t tableId, uint32_t count) {
   uint64_t size = headerSize + conditionSize * count;
   if (static_cast<uint64_t>(currentChunk->end - currentChunk->write) < size) {
      // An entry never spans chunks; the old chunk's write marks where its entries end. With 2048
      // bytes of capacity, 100 conditions take 1208 bytes and get a 2416-byte chunk; the capacity
      // share leads only for larger logs.
      uint64_t dataSize = std::max({2 * size, capacity / 8, firstChunkSize});
      currentChunk = Chunk::allocate(dataSize, currentChunk);
      capacity += dataSize;
   }
   std::byte* at = currentChunk->write;
   // The entry counts as logged from here, so the caller must fill its conditions before the set
   // is built.
   currentChunk->write += size;
   store32(at, tableId);
   store32(at + 4, count);
   return at + headerSize;
}

void PredicateLog::rollback(Position to) {
   while (currentChunk != to.chunk && currentChunk != &first.header) dropCurrentChunk();
   if (currentChunk == to.chunk && to.write < currentChunk->write) currentChunk->write = to.write;
}

PredicateSet PredicateLog::buildPredicateSet() const {
   PredicateSet set;
   // Chunks run newest first, which is harmless because merging gives the same predicates in
   // either order.
   for (const Chunk* chunk = currentChunk; chunk; chunk = chunk->previous)
      for (const std::byte* entry = chunk->data(); entry < chunk->write;) entry = mergeEntry(set, entry);
   return set;
}

}
