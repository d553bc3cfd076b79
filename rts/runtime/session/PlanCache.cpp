// The plan cache: its settings, its flush on global setting changes and its per-catalog index.
#include "rts/runtime/session/PlanCache.hpp"

#include "infra/util/GlobalSettings.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <mutex>

namespace norda {

// Caches plans by key and keeps a second index from each catalog to the entries that depend on it.
// insertPlan fills both, and evictDatabase follows the index to drop one catalog's plans.
// dependencyLock guards the index in both methods.
Setting<unsigned long long> planCacheSize(SettingOptions::Mutable, "plan_cache_size",
   "Plan cache size in entries (0=disable cache;X=keep X last recently used entries)", 500);
Setting<bool> logPlanCache(SettingOptions::Public | SettingOptions::Mutable, "log_plan_cache",
   "Print debug logs for the plan cache?", false);

std::unique_ptr<Cache<1>::EvictionPolicy> createPlanCacheEvictionPolicy() {
   return std::make_unique<Cache<1>::KeepNEntriesPolicy>(planCacheSize);
}

PlanCache::GlobalFlushListener::~GlobalFlushListener() { unregister(); }

PlanCache::PlanCache(LimitingTracker* tracker, std::unique_ptr<EvictionPolicy> policy)
   : Cache<1>("PlanCache", std::move(policy), tracker, logPlanCache.get()), debugListener(*this, logPlanCache),
     flushListener(*this) {
   dependencies.max_load_factor(1.0f);
   GlobalSettings::registerGlobalChangeListener(flushListener, SettingBase::SettingListener::InvocationTime::After);
}

PlanCache::~PlanCache() = default;

bool PlanCache::insertPlan(Key key, std::shared_ptr<CachedPlan> plan, const std::vector<const void*>& catalogs) {
   auto entry = std::make_shared<OwningCacheEntry>(std::move(plan));
   // A refused entry returns before the index is touched, so the index lists only entries the
   // cache accepted.
   if (!insertEntry(std::move(key), entry, false)) return false;
   std::lock_guard guard(dependencyLock);
   // The index holds weak references, so it does not keep a removed plan alive. A plan over two
   // catalogs is listed under both.
   for (const void* catalog : catalogs) dependencies[catalog].push_back(entry);
   return true;
}

uint64_t PlanCache::evictDatabase(const void* catalog) {
   std::lock_guard guard(dependencyLock);
   auto found = dependencies.find(catalog);
   if (found == dependencies.end()) return 0;
   uint64_t released = 0;
   int64_t alive = 0, expired = 0;
   for (const std::weak_ptr<OwningCacheEntry>& reference : found->second) {
      std::shared_ptr<OwningCacheEntry> entry = reference.lock();
      if (entry && entry->data) {
         // Taken before the removal, while the plan is known to be present; it is added only if
         // the removal succeeds.
         uint64_t size = entry->data->estimateSize();
         if (removeEntry(entry, EvictionReason::EntryDropped)) {
            released += size;
            ++alive;
            continue;
         }
      }
      // Counts dead references, but also entries without data and those removeEntry did not
      // remove.
      ++expired;
   }
   // Only this catalog's list goes; a plan also listed under another catalog leaves its reference
   // there.
   dependencies.erase(found);
   logging::Log log(logPlanCache.get(), logging::Level::trace, "plan-cache-eviction");
   if (log.active) {
      log.writer().objectEntry("alive-entries");
      log.writer().intValue(alive);
      log.writer().objectEntry("expired-entries");
      log.writer().intValue(expired);
      log.writer().objectEntry("released-memory");
      log.writer().uintValue(released);
   }
   return released;
}

}
