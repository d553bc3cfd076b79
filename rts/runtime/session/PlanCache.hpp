// The process-wide cache of compiled query statements, sized and debugged through two settings,
// emptied by every change of a global setting and indexed by the catalogs its entries depend on.
#pragma once

#include "infra/util/Cache.hpp"
#include "infra/util/Spinlock.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace norda {

// plan_cache_size and log_plan_cache.
extern Setting<unsigned long long> planCacheSize;
extern Setting<bool> logPlanCache;

// The plan cache's policy: keeps the plan_cache_size most recently used entries, following the setting.
std::unique_ptr<Cache<1>::EvictionPolicy> createPlanCacheEvictionPolicy();

// Keeps the plan_cache_size most recently used entries. Whether it caches at all is decided once,
// when it is built: with plan_cache_size 0 then, every lookup made through it is disabled.
class PlanCache : public Cache<1> {
   public:
   // What an entry holds: the compiler's statement and the number of lookups that returned it.
   class CachedPlan : public CacheableData {
      public:
      std::atomic<int32_t> hits{0};
   };

   // Charges tracker; takes the policy over.
   PlanCache(LimitingTracker* tracker, std::unique_ptr<EvictionPolicy> policy);
   ~PlanCache();

   // Inserts the plan under the key unless an entry is there already, and lists the new entry
   // under every catalog it depends on; false when it was not inserted.
   bool insertPlan(Key key, std::shared_ptr<CachedPlan> plan, const std::vector<const void*>& catalogs);
   // Evicts every entry that depends on the catalog and forgets the catalog; returns the bytes
   // released. Called when the catalog's database goes, so that a new catalog at the same address
   // never meets an old plan.
   uint64_t evictDatabase(const void* catalog);

   private:
   // The flush: every change of any global setting may change what code generation makes.
   class GlobalFlushListener : public SettingBase::SettingListener {
      public:
      explicit GlobalFlushListener(PlanCache& cache) : cache(cache) {}
      ~GlobalFlushListener() override;
      void onChange(SettingBase&, SettingBase::State, InvocationTime) override { cache.clear(); }

      private:
      PlanCache& cache;
   };

   CacheDebuggingChangeListener debugListener;
   GlobalFlushListener flushListener;
   Spinlock dependencyLock;
   std::unordered_map<const void*, std::vector<std::weak_ptr<OwningCacheEntry>>> dependencies;
};

}
