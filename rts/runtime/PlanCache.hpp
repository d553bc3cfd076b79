// The process-wide cache of compiled query statements, sized and debugged through two settings.
#pragma once

#include "infra/util/Cache.hpp"

namespace norda {

// plan_cache_size and log_plan_cache.
extern Setting<unsigned long long> planCacheSize;
extern Setting<bool> logPlanCache;

// Keeps the plan_cache_size most recently used entries. Whether it caches at all is decided once,
// when it is built: with plan_cache_size 0 then, every lookup made through it is disabled.
class PlanCache : public Cache<1> {
   public:
   explicit PlanCache(LimitingTracker* tracker);

   private:
   CacheDebuggingChangeListener debugListener;
};

}
