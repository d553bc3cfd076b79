// The server's one cache: text keys to shared data, in least-recently-used order, charged to a
// memory tracker and trimmed by a pluggable eviction policy.
#pragma once

#include "infra/osdep/Timestamp.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Spinlock.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norda {

class LimitingTracker;

// The base of everything a cache holds.
class CacheableData {
   public:
   enum class EvictionReason : int32_t { SizeLimit = 0, EntryLimit = 1, EntryExpired = 2, EntryDropped = 3 };

   virtual ~CacheableData() = default;
   virtual uint64_t estimateSize() const = 0;

   // "size-limit", "entry-limit", "entry-expired" or "entry-dropped".
   static const char* evictionReasonName(EvictionReason reason);

   // Set by the subclass; the cache overwrites it when it evicts the entry.
   EvictionReason evictionReason = EvictionReason::EntryDropped;
};

// Owning (1): entries hold the data alive. Non-owning (0): entries hold a weak reference, and an
// entry whose data has died is evicted when looked up.
template <unsigned Owning>
class Cache {
   static_assert(Owning <= 1);

   public:
   using EvictionReason = CacheableData::EvictionReason;
   using Guard = std::lock_guard<Spinlock>;

   // A key with its hash, computed once when it is made.
   struct Key {
      uint64_t hash;
      std::string text;

      Key(std::string text);
      // A key whose hash was taken before, by the constructor above.
      Key(uint64_t hash, std::string text) : hash(hash), text(std::move(text)) {}
      bool operator==(const Key& other) const {
         return hash == other.hash && text.size() == other.text.size() && text == other.text;
      }
   };

   // The bookkeeping of an entry; linked into the cache's circular LRU list while in the cache.
   struct CacheEntry {
      CacheEntry() : next(this), prev(this), lastAccess(FastTimestamp::now()) {}
      CacheEntry(const CacheEntry&) = delete;
      CacheEntry& operator=(const CacheEntry&) = delete;

      // The key in the cache's map; null once the entry has left the cache (it never returns).
      const Key* key = nullptr;
      CacheEntry* next;
      CacheEntry* prev;
      FastTimestamp lastAccess;
      // The bytes charged for the entry, fixed at insertion.
      uint64_t size = 0;
   };

   struct OwningCacheEntry : CacheEntry {
      explicit OwningCacheEntry(std::shared_ptr<CacheableData> data = nullptr) : data(std::move(data)) {}
      std::shared_ptr<CacheableData> lockData() const { return data; }
      std::shared_ptr<CacheableData> data;
   };
   struct NonOwningCacheEntry : CacheEntry {
      explicit NonOwningCacheEntry(const std::shared_ptr<CacheableData>& data = nullptr) : data(data) {}
      std::shared_ptr<CacheableData> lockData() const { return data.lock(); }
      std::weak_ptr<CacheableData> data;
   };
   using Entry = std::conditional_t<Owning == 1, OwningCacheEntry, NonOwningCacheEntry>;

   class EvictionPolicy {
      public:
      virtual ~EvictionPolicy() = default;
      // Whether an eviction pass is worth running now.
      virtual bool needsEviction() { return true; }
      // Evicts until the policy's limit holds; the cache lock is held.
      virtual void evictEntries(const Guard& guard) = 0;
      // Whether the configuration switches caching off.
      virtual bool isDisabled() { return false; }
      virtual bool isCachable(const Entry&, uint64_t /*size*/) { return true; }
      virtual void attach(Cache& owner) { cache = &owner; }

      protected:
      Cache* cache = nullptr;
   };

   // Applies its members in the order they were added.
   class CombinedEvictionPolicy : public EvictionPolicy {
      public:
      void add(std::unique_ptr<EvictionPolicy> policy) { policies.push_back(std::move(policy)); }
      bool needsEviction() override;
      void evictEntries(const Guard& guard) override;
      bool isDisabled() override;
      bool isCachable(const Entry& entry, uint64_t size) override;
      void attach(Cache& owner) override;

      private:
      std::vector<std::unique_ptr<EvictionPolicy>> policies;
   };

   // Keeps the N most recently used entries; N = 0 disables the cache. Made from a setting it
   // follows the setting's changes, evicting at once when the limit drops.
   class KeepNEntriesPolicy : public EvictionPolicy, public SettingBase::SettingListener {
      public:
      explicit KeepNEntriesPolicy(int64_t limit) : limit(limit) {}
      explicit KeepNEntriesPolicy(TypedSetting<unsigned long long>& setting);
      ~KeepNEntriesPolicy() override { this->unregister(); }
      void evictEntries(const Guard& guard) override;
      bool isDisabled() override { return limit.load() == 0; }
      void onChange(SettingBase& setting, SettingBase::State state, InvocationTime time) override;

      private:
      std::atomic<int64_t> limit;
   };

   // Keeps the total size within a byte limit; limit 0 disables the cache.
   class LimitCacheSizePolicy : public EvictionPolicy {
      public:
      explicit LimitCacheSizePolicy(uint64_t limit) : limit(limit) {}
      void evictEntries(const Guard& guard) override;
      bool isDisabled() override { return limit == 0; }
      bool isCachable(const Entry&, uint64_t size) override { return size <= limit; }

      private:
      uint64_t limit;
   };

   // Empties the cache on every change it is told about.
   class FlushListener : public SettingBase::SettingListener {
      public:
      explicit FlushListener(Cache& cache) : cache(cache) {}
      void onChange(SettingBase&, SettingBase::State, InvocationTime) override { cache.clear(); }

      private:
      Cache& cache;
   };

   // Registers itself with a bool setting for after-change calls and copies its value into the
   // cache's debug switch on every change.
   class CacheDebuggingChangeListener : public SettingBase::SettingListener {
      public:
      CacheDebuggingChangeListener(Cache& cache, TypedSetting<bool>& setting);
      ~CacheDebuggingChangeListener() override { this->unregister(); }
      void onChange(SettingBase&, SettingBase::State, InvocationTime) override { cache.debugLogging = setting.get(); }

      private:
      Cache& cache;
      TypedSetting<bool>& setting;
   };

   Cache(std::string name, std::unique_ptr<EvictionPolicy> policy, LimitingTracker* tracker, bool debugLogging);
   Cache(const Cache&) = delete;
   Cache& operator=(const Cache&) = delete;
   ~Cache();

   // The data under the key, null on a miss; a hit becomes the most recently used entry.
   std::shared_ptr<CacheableData> get(const Key& key);
   // Wraps the data in a new entry and inserts it; false when it was not inserted.
   bool insert(Key key, std::shared_ptr<CacheableData> data, bool replace);
   // Inserts the entry (replacing a present one when asked), then runs the policy's eviction.
   // A charge the tracker refuses leaves the cache without the entry and is thrown after the
   // eviction pass, with the lock released.
   bool insertEntry(Key key, std::shared_ptr<Entry> entry, bool replace);
   // True when the key is cached with live data; the LRU order stays.
   bool contains(const Key& key);
   bool remove(const Key& key, EvictionReason reason);
   // Evicts the entry when it is still in the cache.
   bool removeEntry(std::shared_ptr<Entry> entry, EvictionReason reason);
   // The least recently used entry, empty when the cache is empty; its last access, read under
   // the lock, goes to lastAccess when that is given.
   std::shared_ptr<Entry> leastRecentlyUsedEntry(FastTimestamp* lastAccess = nullptr);
   // Drops every entry without eviction reasons or log records; returns the bytes released.
   uint64_t clear();
   void evictIfNeeded();

   // For policies, with the lock held: remove one entry; the entry at the LRU end (the list's
   // sentinel when the cache is empty); its last access; the bytes and entries in the cache.
   void evictEntry(CacheEntry& entry, EvictionReason reason);
   CacheEntry* leastRecentlyUsed() { return sentinel.next; }
   FastTimestamp oldestAccessTime() const { return sentinel.next->lastAccess; }
   uint64_t getTotalSize() const { return totalSize; }
   size_t getEntryCountLocked() const { return entries.size(); }

   // Readable without the lock.
   int64_t getEntryCount() const { return entryCount.load(); }
   bool isEnabled() const { return enabled; }
   const std::string& getName() const { return name; }

   private:
   struct KeyHash {
      size_t operator()(const Key& key) const { return key.hash; }
   };

   // Takes the entry out of the LRU list / puts it in as the most recently used one.
   static void unlink(CacheEntry& entry);
   void linkMostRecent(CacheEntry& entry);
   // Drops every entry; returns their bytes (lock held).
   uint64_t dropAll();

   std::string name;
   CacheEntry sentinel;
   std::unique_ptr<EvictionPolicy> policy;
   LimitingTracker* tracker;

   public:
   // When set, every operation writes its log records.
   std::atomic<bool> debugLogging;

   private:
   bool enabled;
   Spinlock lock;
   uint64_t totalSize = 0;
   std::atomic<int64_t> entryCount{0};
   std::unordered_map<Key, std::shared_ptr<Entry>, KeyHash> entries;
};

extern template class Cache<0>;
extern template class Cache<1>;

// Evicts entries not used for longer than a time limit; limit 0 disables the cache.
class TimeLimitEvictionPolicy : public Cache<1>::EvictionPolicy {
   public:
   explicit TimeLimitEvictionPolicy(std::chrono::nanoseconds limit) : limit(limit) {}
   bool needsEviction() override;
   void evictEntries(const Cache<1>::Guard& guard) override;
   bool isDisabled() override { return limit.count() == 0; }

   private:
   std::chrono::nanoseconds limit;
   // The last access of the least recently used entry at the last pass.
   std::atomic<int64_t> oldestSeen{0};
};

}
