// The external-table cache and its settings.
#include "infra/util/ExternalTableCache.hpp"

namespace norda {

// Defines the cache's two settings and builds the cache from them: one sizes the eviction policy,
// the other switches the debug logs.
Setting<bool> logExternalTableCache(SettingOptions::Public | SettingOptions::Mutable, "log_external_table_cache",
   "Print debug logs for the external table cache?", false);
Setting<unsigned long long> externalTableCacheSize(SettingOptions::Mutable, "external_table_cache_size",
   "External table cache size in entries (0=disable cache;X=keep X last recently used entries", 1000);

// The base is constructed before debugListener, so the listener is handed a finished Cache<0>.
ExternalTableCache::ExternalTableCache(LimitingTracker* tracker)
   : Cache<0>("ExternalTableCache", std::make_unique<KeepNEntriesPolicy>(externalTableCacheSize), tracker, logExternalTableCache.get()),
     debugListener(*this, logExternalTableCache) {}

}
