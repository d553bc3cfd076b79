// An open extract file with one table resolved in it, shared by semantic analysis, plans and scans
// through the process's external table cache. It remembers which file it opened, so that a file
// replaced under the same path is opened anew instead of being read through a stale mapping.
#pragma once

#include "infra/util/Cache.hpp"
#include "infra/util/Spinlock.hpp"
#include "rts/rvx/scan/FileIdentity.hpp"
#include "rts/rvx/schema/SimpleDatabase.hpp"

#include <cstdint>
#include <memory>

namespace norda::rvx {

struct RVXConnection final : CacheableData {
   uint64_t estimateSize() const override { return 56; }

   bool cached = false;
   FileIdentity identity;
   // Held for every use of the table's metadata and columns: the database caches lists lazily.
   Spinlock lock;
   std::shared_ptr<SimpleDatabase> database;
   DatabaseSchema* schema = nullptr;
   DatabaseTable* table = nullptr;
};

}
