// The eviction pass of the periodic disk-cache task.
#include "rts/database/storage/EvictionTask.hpp"

#include "infra/util/Cache.hpp"

namespace norda {

AsyncTask::Result EvictionTask::run() {
   cache->evictIfNeeded();
   return {period, true};
}

}
