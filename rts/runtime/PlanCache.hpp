// The process-wide cache of compiled query statements, sized and debugged through two settings.
#pragma once

#include "infra/util/Cache.hpp"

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
   // Charges tracker; takes the policy over.
   PlanCache(LimitingTracker* tracker, std::unique_ptr<EvictionPolicy> policy);

   private:
   CacheDebuggingChangeListener debugListener;
};

}
