// Compilation options: construction, cloning for prepared statements and the plan-cache outcome.
#include "cts/compiler/CompilationOptions.hpp"

#include "cts/algebra/result/Consumer.hpp"
#include "rts/runtime/session/PlanCache.hpp"

namespace norda {

const char* getPlanCacheStatusName(PlanCacheStatus status) {
   switch (status) {
      case PlanCacheStatus::Disabled: return "disabled";
      case PlanCacheStatus::NotRunYet: return "not run yet";
      case PlanCacheStatus::Hit: return "cache hit";
      case PlanCacheStatus::Miss: return "cache miss";
      case PlanCacheStatus::HitInvalid: return "cache hit invalid";
   }
   // Reached only by a value outside the enumerators, for instance one cast from an integer.
   return "";
}

// With disable set, the cache is not asked whether it is enabled.
PlanCacheLookup::PlanCacheLookup(PlanCache& cache, bool disable)
   : cache(&cache), status(disable || !cache.isEnabled() ? PlanCacheStatus::Disabled : PlanCacheStatus::NotRunYet) {}

CompilationOptions::CompilationOptions(PlanCache* cache, uint8_t flags) : flags(flags) {
   if (cache) planCacheLookup.emplace(*cache, false);
}

// Defined here, where Consumer is a complete type, as destroying the unique_ptr member requires.
CompilationOptions::~CompilationOptions() { planCacheLookup.reset(); }

std::unique_ptr<CompilationOptions> CompilationOptions::clone(TransactionBase& transaction) const {
   // Built without a cache, since the whole lookup, with its key, status and hit count, is copied
   // next. Parameter types, parameter values and bindLater are not carried over: the copy starts
   // with their defaults.
   auto copy = std::make_unique<CompilationOptions>(nullptr, flags);
   copy->planCacheLookup = planCacheLookup;
   copy->consumer = consumer->clone(transaction);
   copy->cursorForm = cursorForm;
   return copy;
}

PlanCacheStatus CompilationOptions::getPlanCacheStatus() const {
   // Options made without a cache look the same to the caller as options whose lookup is disabled.
   return planCacheLookup ? planCacheLookup->status : PlanCacheStatus::Disabled;
}

uint32_t CompilationOptions::getPlanCacheHitCount() const { return planCacheLookup ? planCacheLookup->hitCount : 0; }

}
