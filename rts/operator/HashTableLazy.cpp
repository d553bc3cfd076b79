// The lazy build of the run-time hash table: tuples appended to plain lists while the sketch
// counts their hashes, then one directory sized from the estimate, built by the table itself or
// shared by the thread-local tables of all workers, which link into it without locks.
#include "rts/operator/HashTable.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include <algorithm>
#include <atomic>

namespace norda {

namespace {

using Entry = HashTable::Entry;

Entry* tailOf(Entry* head) noexcept {
   while (head->next) head = head->next;
   return head;
}

// Puts the list [first, last] in front of what word holds, with the tag bits of the word kept
// and tag added, by compare-and-swap against concurrent writers.
void pushConcurrently(uint64_t& word, Entry* first, Entry* last, uint64_t keptBits, uint64_t tag) noexcept {
   std::atomic_ref<uint64_t> slot(word);
   uint64_t seen = slot.load();
   do last->next = reinterpret_cast<Entry*>(seen & HashTable::markerMask);
   while (!slot.compare_exchange_weak(seen, reinterpret_cast<uint64_t>(first) | (seen & keptBits) | tag));
}

// Fetches the directory words of the entries some places ahead of the one being linked: a lazy list runs
// through the chunks in allocation order, while the words its entries go to lie anywhere in the directory.
class DirectoryLookahead {
   public:
   DirectoryLookahead(const uint64_t* directory, uint64_t shift, Entry* head) noexcept : directory(directory), shift(shift), ahead(head) {}

   // Called with the entry about to be linked; taken entries are consumed from there on.
   void before(Entry* current) noexcept {
      if (pending == 0) ahead = current;
      while (ahead && pending < distance) {
         __builtin_prefetch(&directory[ahead->hash >> shift], 1);
         ahead = ahead->next;
         ++pending;
      }
   }
   void consumed(uint32_t taken) noexcept { pending = pending > taken ? pending - taken : 0; }

   private:
   static constexpr uint32_t distance = 16;
   const uint64_t* directory;
   uint64_t shift;
   Entry* ahead;
   uint32_t pending = 0;
};

}

void* HashTable::storeInputTupleLazy(uint64_t hash, uint32_t size, uint32_t list) {
   Entry* entry = allocateEntry(size);
   entry->hash = hash;
   entry->next = nullptr;
   uint64_t& head = directory[2 * list];
   uint64_t& tail = directory[2 * list + 1];
   if (tail)
      reinterpret_cast<Entry*>(tail)->next = entry;
   else
      head = reinterpret_cast<uint64_t>(entry);
   tail = reinterpret_cast<uint64_t>(entry);
   addToSketch(hash);
   return entry->payload();
}

void HashTable::buildLazy() {
   auto* hashed = reinterpret_cast<Entry*>(directory[0]);
   directory[0] = directory[1] = 0;
   // The extra lists' heads wait here until the directory is final; set-up refused tables with more.
   Entry* extraHeads[maxExtraListCount];
   for (uint32_t k = 1; k <= extraListCount; ++k) {
      extraHeads[k - 1] = reinterpret_cast<Entry*>(directory[2 * k]);
      directory[2 * k] = directory[2 * k + 1] = 0;
   }
   uint64_t target = sizeForEstimate(entryCount, estimateUniqueCount());
   if (capacity < target) replaceDirectory(target, false);
   DirectoryLookahead lookahead(directory, shift, hashed);
   for (Entry* entry = hashed; entry;) {
      lookahead.before(entry);
      Entry* next = entry->next;
      link(entry);
      lookahead.consumed(1);
      entry = next;
   }
   for (uint32_t k = 0; k < extraListCount; ++k) {
      if (!extraHeads[k]) continue;
      uint64_t& slot = directory[directorySize + k];
      tailOf(extraHeads[k])->next = reinterpret_cast<Entry*>(slot);
      slot = reinterpret_cast<uint64_t>(extraHeads[k]);
   }
}

void HashTable::reserveLazy(ThreadStateContainer* container, uint64_t tableOffset, uint64_t flagOffset) {
   uint64_t total = 0;
   for (uint64_t slot = 0; slot < container->getSlotCount(); ++slot) {
      auto* state = static_cast<uint8_t*>(ThreadStateContainer::accessThreadState(container, slot));
      if (!state[flagOffset]) continue;
      auto& local = *reinterpret_cast<HashTable*>(state + tableOffset);
      combineSketches(&local);
      total += local.entryCount;
   }
   uint64_t estimate = estimateUniqueCount();
   uint64_t size = sizeForEstimate(total, estimate);
   if (logHashtableSizes.get()) {
      logging::Log log(logging::Level::trace, "hashtable_size");
      if (log.active) {
         JSONWriter& writer = log.writer();
         writer.objectEntry("estimated_unique_count");
         writer.uintValue(estimate);
         writer.objectEntry("hashtable_size");
         writer.uintValue(size);
         writer.objectEntry("entries");
         writer.uintValue(total);
      }
   }
   // The workers wait for this directory to merge into it.
   reserveDirectory(size, true);
}

void HashTable::mergeLazy(HashTable& target) {
   DirectoryLookahead lookahead(target.directory, target.shift, reinterpret_cast<Entry*>(directory[0]));
   for (Entry* first = reinterpret_cast<Entry*>(directory[0]); first;) {
      lookahead.before(first);
      Entry* last = first;
      uint32_t taken = 1;
      for (; last->next && last->next->hash == first->hash; ++taken) last = last->next;
      Entry* following = last->next;
      pushConcurrently(target.directory[first->hash >> target.shift], first, last, markerBits,
         target.tagOf(first->hash));
      lookahead.consumed(taken);
      first = following;
   }
   directory[0] = directory[1] = 0;
   for (uint32_t k = 1; k <= extraListCount; ++k) {
      if (auto* head = reinterpret_cast<Entry*>(directory[2 * k]))
         pushConcurrently(target.directory[target.directorySize + k - 1], head, reinterpret_cast<Entry*>(directory[2 * k + 1]), 0, 0);
      directory[2 * k] = directory[2 * k + 1] = 0;
   }
   donateDataChunks(target);
}

void HashTable::donateDataChunks(HashTable& target) {
   if (!chunkList) return;
   Chunk* oldest = chunkList;
   while (oldest->chunkNext) oldest = oldest->chunkNext;
   std::atomic_ref<Chunk*> targetList(target.chunkList);
   Chunk* seen = targetList.load();
   do oldest->chunkNext = seen;
   while (!targetList.compare_exchange_weak(seen, chunkList));
   chunkList = nullptr;
}

}
