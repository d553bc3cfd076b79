// The cache of open connections to extract files, sized and debugged through two settings.
#pragma once

#include "infra/util/Cache.hpp"

namespace norda {

// log_external_table_cache and external_table_cache_size.
extern Setting<bool> logExternalTableCache;
extern Setting<unsigned long long> externalTableCacheSize;

// Holds the connections weakly: the scans own them, and a connection nobody holds any more
// is dropped on its next lookup.
class ExternalTableCache : public Cache<0> {
   public:
   // The debug listener, a member, unregisters before the cache goes.
   explicit ExternalTableCache(LimitingTracker* tracker);

   private:
   CacheDebuggingChangeListener debugListener;
};

}
