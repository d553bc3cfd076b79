// The cache and its eviction policies, instantiated for owning and non-owning entries.
#include "infra/util/Cache.hpp"

#include "infra/util/HashWords.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/MemoryTracker.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>

namespace norda {

// Keeps shared data under text keys in a hash map, with a circular list threaded through the
// entries: the sentinel's next is the least, its prev the most recently used one. A hit moves its
// entry to the recent end; an insertion charges the tracker, links the entry and lets the policy
// evict from the other end. Map, list, byte total and entry count change together under one lock.
// Policies get the held Guard passed in and evict through evictEntry, which takes no lock itself.
const char* CacheableData::evictionReasonName(EvictionReason reason) {
   switch (reason) {
      case EvictionReason::SizeLimit: return "size-limit";
      case EvictionReason::EntryLimit: return "entry-limit";
      case EvictionReason::EntryExpired: return "entry-expired";
      case EvictionReason::EntryDropped: return "entry-dropped";
   }
   return "unknown";
}

namespace {

// A debug record of the cache: the value object starts with "cache-name".
class CacheLog {
   public:
   CacheLog(bool wanted, const char* key, const std::string& cacheName) : log(wanted, logging::Level::info, key) {
      if (log.active) entry("cache-name", cacheName);
   }
   void entry(const char* key, std::string_view value) { logging::writeEntry(log, key, value); }
   void entry(const char* key, uint64_t value) { logging::writeEntry(log, key, value); }
   void entry(const char* key, bool value) { logging::writeEntry(log, key, value); }

   private:
   logging::Log log;
};

}

template <unsigned Owning>
Cache<Owning>::Key::Key(std::string keyText) : hash(hashBytes(keyText.data(), keyText.size(), 0)), text(std::move(keyText)) {}

// The initializer asks this->policy because the parameter of the same name has been moved from by
// then. The enabled flag is settled here once; later limit changes do not touch it.
template <unsigned Owning>
Cache<Owning>::Cache(std::string name, std::unique_ptr<EvictionPolicy> policy, LimitingTracker* tracker, bool debugLogging)
   : name(std::move(name)), policy(std::move(policy)), tracker(tracker), debugLogging(debugLogging),
     enabled(!this->policy->isDisabled()) {
   entries.max_load_factor(1.0f);
   this->policy->attach(*this);
}

template <unsigned Owning>
Cache<Owning>::~Cache() {
   {
      // The guard's block ends before the policy is reset, since a listener call still running may
      // want the lock through evictIfNeeded.
      Guard guard(lock);
      dropAll();
   }
   // Before the other members go: a policy listening to a setting may call into the cache
   // until it has unregistered.
   policy.reset();
}

template <unsigned Owning>
void Cache<Owning>::unlink(CacheEntry& entry) {
   entry.prev->next = entry.next;
   entry.next->prev = entry.prev;
   // Pointing the entry at itself makes a second unlink harmless; insertEntry relies on that for
   // entries that were never linked.
   entry.next = entry.prev = &entry;
}

template <unsigned Owning>
void Cache<Owning>::linkMostRecent(CacheEntry& entry) {
   entry.prev = sentinel.prev;
   entry.next = &sentinel;
   sentinel.prev->next = &entry;
   sentinel.prev = &entry;
}

template <unsigned Owning>
uint64_t Cache<Owning>::dropAll() {
   uint64_t bytes = 0;
   for (auto& [key, entry] : entries) {
      // Callers may still hold handles to these entries. The null key makes a later removeEntry
      // return false, and the self links leave no pointer to a destroyed neighbour.
      entry->key = nullptr;
      entry->next = entry->prev = entry.get();
      bytes += entry->size;
   }
   entries.clear();
   entryCount = 0;
   sentinel.next = sentinel.prev = &sentinel;
   if (tracker) tracker->release(bytes);
   totalSize -= bytes;
   return bytes;
}

template <unsigned Owning>
std::shared_ptr<CacheableData> Cache<Owning>::get(const Key& key) {
   std::shared_ptr<CacheableData> data;
   Guard guard(lock);
   auto it = entries.find(key);
   if (it != entries.end()) {
      Entry& entry = *it->second;
      data = entry.lockData();
      if (data) {
         unlink(entry);
         entry.lastAccess = FastTimestamp::now();
         linkMostRecent(entry);
      } else if constexpr (Owning == 0) {
         // The data died elsewhere, so its key and charge are given back now and the lookup counts
         // as a miss.
         evictEntry(entry, EvictionReason::EntryExpired);
      }
   }
   CacheLog log(debugLogging, data ? "cache-hit" : "cache-miss", name);
   log.entry("key", key.text);
   return data;
}

template <unsigned Owning>
bool Cache<Owning>::insert(Key key, std::shared_ptr<CacheableData> data, bool replace) {
   return insertEntry(std::move(key), std::make_shared<Entry>(std::move(data)), replace);
}

template <unsigned Owning>
bool Cache<Owning>::insertEntry(Key key, std::shared_ptr<Entry> entry, bool replace) {
   // The charge is taken before the lock, so estimateSize runs outside it. A 10-character key with
   // data estimated at 1000 bytes is charged 10 + 98 + 1000 = 1108.
   uint64_t size = key.text.size() + 98;
   if (auto data = entry->lockData()) size += data->estimateSize();

   bool inserted = false;
   std::exception_ptr failure;
   Guard guard(lock);
   if (!policy->isCachable(*entry, size)) {
      CacheLog log(debugLogging, "cache-entry-not-cachable", name);
      log.entry("entry-key", key.text);
      log.entry("entry-size-estimate", size);
      log.entry("reason", std::string_view("cache policy"));
   } else if (auto it = entries.find(key); it == entries.end() || replace) {
      // Charge first, so that an entry is never in the cache without its charge.
      try {
         // When replacing, the old charge is released only further down: swapping a 400-byte entry
         // for a 500-byte one briefly holds 900.
         if (tracker) tracker->allocate(size);
      } catch (...) {
         failure = std::current_exception();
      }
      if (!failure) {
         bool replaced = it != entries.end();
         try {
            if (replaced) {
               // This reference dies when it->second is overwritten, so the old entry's
               // bookkeeping comes first. The map keeps its existing key object and only the entry
               // changes.
               Entry& old = *it->second;
               unlink(old);
               old.key = nullptr;
               totalSize -= old.size;
               if (tracker) tracker->release(old.size);
               --entryCount;
               it->second = entry;
            } else {
               it = entries.emplace(std::move(key), entry).first;
            }
         } catch (...) {
            // The map could not take the entry, so its charge goes back before the error leaves.
            if (tracker) tracker->release(size);
            throw;
         }
         // Map nodes do not move on a rehash, so this pointer holds until the entry is erased. The
         // key parameter may be moved from by now; use it->first instead.
         entry->key = &it->first;
         entry->size = size;
         totalSize += size;
         ++entryCount;
         unlink(*entry);
         entry->lastAccess = FastTimestamp::now();
         linkMostRecent(*entry);
         inserted = true;
         CacheLog log(debugLogging, "cache-insert", name);
         log.entry("replaced", replaced);
         log.entry("entry-key", it->first.text);
         log.entry("entry-size", size);
         log.entry("new-cache-size", totalSize);
      }
   }
   // The pass runs even when nothing was inserted. It may evict the new entry itself, as with an
   // entry limit of 0, and the result is still true.
   policy->evictEntries(guard);
   // The guard releases the lock as the error leaves.
   if (failure) std::rethrow_exception(failure);
   return inserted;
}

template <unsigned Owning>
bool Cache<Owning>::contains(const Key& key) {
   Guard guard(lock);
   auto it = entries.find(key);
   return it != entries.end() && it->second->lockData() != nullptr;
}

template <unsigned Owning>
bool Cache<Owning>::remove(const Key& key, EvictionReason reason) {
   Guard guard(lock);
   auto it = entries.find(key);
   if (it == entries.end()) return false;
   evictEntry(*it->second, reason);
   return true;
}

template <unsigned Owning>
bool Cache<Owning>::removeEntry(std::shared_ptr<Entry> entry, EvictionReason reason) {
   Guard guard(lock);
   // Another thread may have evicted the entry since the caller got its handle, so the key is
   // tested under the lock. The entry must belong to this cache.
   if (!entry || !entry->key) return false;
   evictEntry(*entry, reason);
   return true;
}

template <unsigned Owning>
auto Cache<Owning>::leastRecentlyUsedEntry(FastTimestamp* lastAccess) -> std::shared_ptr<Entry> {
   Guard guard(lock);
   if (sentinel.next == &sentinel) return nullptr;
   if (lastAccess) *lastAccess = sentinel.next->lastAccess;
   // The list holds bare pointers; going through the map yields a shared handle that outlives an
   // eviction after the lock is released.
   return entries.find(*sentinel.next->key)->second;
}

template <unsigned Owning>
uint64_t Cache<Owning>::clear() {
   Guard guard(lock);
   return dropAll();
}

template <unsigned Owning>
void Cache<Owning>::evictIfNeeded() {
   // This is asked without the lock, so a policy's needsEviction must not read state the lock
   // guards.
   if (!policy->needsEviction()) return;
   Guard guard(lock);
   policy->evictEntries(guard);
}

template <unsigned Owning>
void Cache<Owning>::evictEntry(CacheEntry& base, EvictionReason reason) {
   // The cast needs a real entry that is still in the cache: the sentinel is no Entry and has no
   // key.
   auto& entry = static_cast<Entry&>(base);
   {
      CacheLog log(debugLogging, "cache-evict", name);
      log.entry("entry-key", entry.key->text);
      log.entry("entry-size", entry.size);
      log.entry("new-cache-size", totalSize - entry.size);
   }
   // Holding the data here lets the reason be set before its destructor can run.
   std::shared_ptr<CacheableData> data = entry.lockData();
   if (data) data->evictionReason = reason;
   unlink(entry);
   // The key pointer leads into the map node, so the lookup must precede the erase that destroys
   // it.
   auto it = entries.find(*entry.key);
   // Keep the entry alive until its bookkeeping is done.
   std::shared_ptr<Entry> handle = std::move(it->second);
   entry.key = nullptr;
   entries.erase(it);
   --entryCount;
   totalSize -= entry.size;
   if (tracker) tracker->release(entry.size);
   // The data may die here, under the lock.
}

template <unsigned Owning>
bool Cache<Owning>::CombinedEvictionPolicy::needsEviction() {
   return std::any_of(policies.begin(), policies.end(), [](auto& p) { return p->needsEviction(); });
}

template <unsigned Owning>
void Cache<Owning>::CombinedEvictionPolicy::evictEntries(const Guard& guard) {
   for (auto& p : policies) p->evictEntries(guard);
}

template <unsigned Owning>
bool Cache<Owning>::CombinedEvictionPolicy::isDisabled() {
   return std::any_of(policies.begin(), policies.end(), [](auto& p) { return p->isDisabled(); });
}

template <unsigned Owning>
bool Cache<Owning>::CombinedEvictionPolicy::isCachable(const Entry& entry, uint64_t size) {
   return std::all_of(policies.begin(), policies.end(), [&](auto& p) { return p->isCachable(entry, size); });
}

template <unsigned Owning>
void Cache<Owning>::CombinedEvictionPolicy::attach(Cache& owner) {
   // Each member evicts through its own cache pointer, so members must be added before the cache
   // is constructed.
   EvictionPolicy::attach(owner);
   for (auto& p : policies) p->attach(owner);
}

// Without the clamp a huge unsigned setting would become a negative limit.
template <unsigned Owning>
Cache<Owning>::KeepNEntriesPolicy::KeepNEntriesPolicy(TypedSetting<unsigned long long>& setting)
   : limit(static_cast<int64_t>(std::min<unsigned long long>(setting.get(), std::numeric_limits<int64_t>::max()))) {
   setting.registerListener(*this, InvocationTime::After);
}

template <unsigned Owning>
void Cache<Owning>::KeepNEntriesPolicy::evictEntries(const Guard&) {
   // With limit 3 and 5 entries, the two least recently used ones go.
   Cache& c = *this->cache;
   while (static_cast<int64_t>(c.entries.size()) > limit.load()) c.evictEntry(*c.leastRecentlyUsed(), EvictionReason::EntryLimit);
}

template <unsigned Owning>
void Cache<Owning>::KeepNEntriesPolicy::onChange(SettingBase& setting, SettingBase::State, InvocationTime) {
   // The value is read as a 32-bit number through its text, larger values saturating.
   std::string text = setting.toString();
   unsigned long long value = 0;
   auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
   // On overflow from_chars leaves value at 0, so the error code has to be tested too. 5000000000
   // parses but is cut to 2147483647.
   if (error == std::errc::result_out_of_range || value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
   limit = static_cast<int64_t>(value);
   // Before attach there is no cache yet, and the new limit is just stored.
   if (this->cache) this->cache->evictIfNeeded();
}

template <unsigned Owning>
void Cache<Owning>::LimitCacheSizePolicy::evictEntries(const Guard&) {
   // An empty cache has a total of 0, which exceeds no limit, so the loop ends before it could
   // reach the sentinel.
   Cache& c = *this->cache;
   while (c.totalSize > limit) c.evictEntry(*c.leastRecentlyUsed(), EvictionReason::SizeLimit);
}

template <unsigned Owning>
Cache<Owning>::CacheDebuggingChangeListener::CacheDebuggingChangeListener(Cache& cache, TypedSetting<bool>& setting)
   : cache(cache), setting(setting) {
   setting.registerListener(*this, InvocationTime::After);
}

// The header declares these two extern and the member bodies are here, so other files link against
// these instantiations.
template class Cache<0>;
template class Cache<1>;

bool TimeLimitEvictionPolicy::needsEviction() {
   // The stored time may lag behind the list, as hits move entries on after a pass; evictEntries
   // then looks at the real one.
   return FastTimestamp::now().nanoseconds() - oldestSeen.load() >= limit.count();
}

void TimeLimitEvictionPolicy::evictEntries(const Cache<1>::Guard&) {
   auto now = FastTimestamp::now();
   while (cache->getEntryCountLocked()) {
      auto* oldest = cache->leastRecentlyUsed();
      // The list is in access order, so the first entry young enough ends the pass. With a limit
      // of 10 s and ages 30, 12 and 4, two are evicted and the third one's access time is stored.
      if (now - oldest->lastAccess <= limit) {
         oldestSeen = oldest->lastAccess.nanoseconds();
         return;
      }
      cache->evictEntry(*oldest, CacheableData::EvictionReason::EntryExpired);
   }
}

}
