// A process-wide cache of named entries that are built once and never removed: a fixed array of bucket chains
// ordered by (hash, name), read without locks. Bit 0 of a link is set while an entry is being inserted there,
// so the entry is built at most once however many threads ask for its name at the same time.
#pragma once

#include "infra/osdep/Thread.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace norda {

// The 64-bit FNV-1a hash of the bytes.
inline uint64_t fnv1aHash(std::string_view bytes) {
   uint64_t hash = 0xcbf29ce484222325ull;
   for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
   return hash;
}

template <class Value, std::size_t bucketCount>
class LockedChainCache {
   public:
   struct Entry {
      std::string name;
      Value value;
      uint64_t hash = 0;
      std::atomic<uintptr_t> next{0};
   };

   LockedChainCache() = default;
   LockedChainCache(const LockedChainCache&) = delete;
   LockedChainCache& operator=(const LockedChainCache&) = delete;
   ~LockedChainCache() {
      for (auto& head : heads)
         for (uintptr_t link = head.load(); link;) {
            auto* entry = reinterpret_cast<Entry*>(link);
            link = entry->next.load();
            delete entry;
         }
   }

   // The entry of the name, or the one build makes for it (build(name) gives the value); whether it was built
   // now. When build throws, nothing is added and the exception leaves.
   template <class Build>
   std::pair<Entry*, bool> findOrInsert(std::string_view name, Build&& build) {
      const uint64_t hash = fnv1aHash(name);
      unsigned attempt = 0;
      for (;;) {
         std::atomic<uintptr_t>* link = &heads[hash % bucketCount];
         uintptr_t seen = 0;
         bool restart = false;
         for (;;) {
            seen = link->load(std::memory_order_acquire);
            if (seen & 1) {
               // An insertion holds this link: wait for it to publish, then walk again.
               Thread::yield(attempt++);
               restart = true;
               break;
            }
            auto* entry = reinterpret_cast<Entry*>(seen);
            if (!entry || !precedes(*entry, hash, name)) break;
            // The entry must still be where the link led before its successor is trusted.
            if (link->load(std::memory_order_acquire) != seen) {
               restart = true;
               break;
            }
            link = &entry->next;
         }
         if (restart) continue;
         auto* found = reinterpret_cast<Entry*>(seen);
         if (found && found->hash == hash && found->name == name) return {found, false};
         if (!link->compare_exchange_strong(seen, seen | 1, std::memory_order_acq_rel)) continue;
         try {
            auto entry = std::make_unique<Entry>();
            entry->name = std::string(name);
            entry->value = build(entry->name);
            entry->hash = hash;
            entry->next.store(seen, std::memory_order_relaxed);
            Entry* published = entry.release();
            link->exchange(reinterpret_cast<uintptr_t>(published), std::memory_order_acq_rel);
            return {published, true};
         } catch (...) {
            link->store(seen, std::memory_order_release);
            throw;
         }
      }
   }

   private:
   // Chains ascend by hash, then by the name's bytes (unsigned), a shorter name first.
   static bool precedes(const Entry& entry, uint64_t hash, std::string_view name) {
      if (entry.hash != hash) return entry.hash < hash;
      int order = std::string_view(entry.name).compare(name);
      return order < 0;
   }

   std::atomic<uintptr_t> heads[bucketCount] = {};
};

}
