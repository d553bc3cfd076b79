// The plan cache and its settings.
#include "rts/runtime/PlanCache.hpp"

namespace norda {

Setting<unsigned long long> planCacheSize(SettingOptions::Mutable, "plan_cache_size",
   "Plan cache size in entries (0=disable cache;X=keep X last recently used entries)", 500);
Setting<bool> logPlanCache(SettingOptions::Public | SettingOptions::Mutable, "log_plan_cache",
   "Print debug logs for the plan cache?", false);

std::unique_ptr<Cache<1>::EvictionPolicy> createPlanCacheEvictionPolicy() {
   // Passes the setting itself, not its current value, so the policy can follow later changes.
   return std::make_unique<Cache<1>::KeepNEntriesPolicy>(planCacheSize);
}

// The base reads the log flag's value once; the listener gets the setting. The base is built
// first, so the listener receives a constructed cache.
PlanCache::PlanCache(LimitingTracker* tracker, std::unique_ptr<EvictionPolicy> policy)
   : Cache<1>("PlanCache", std::move(policy), tracker, logPlanCache.get()),
     debugListener(*this, logPlanCache) {}

}
