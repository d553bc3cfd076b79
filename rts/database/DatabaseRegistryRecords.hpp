// Helpers the database registry's units share: its messages, the spin flag of entries and the fields of its log records.
#pragma once

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "rts/database/AccessMode.hpp"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace norda::registry {

inline constexpr const char* modulePath = "norda/rts/database/DatabaseRegistry";

// ":main" without workspace names the main database.
inline bool isMainDatabaseId(const DatabaseId& id) { return !id.getWorkspace() && id.getName() == ":main"; }

// 55000 "The database {0} cannot be accessed, as it has been unloaded."
RuntimeException unloadedError(const DatabaseId& id);
// 55000, naming the requested mode first.
RuntimeException incompatibleModeError(DatabaseAccessMode requested, DatabaseAccessMode loaded);

// Holds an entry's notification flag for its scope.
class SpinFlagGuard {
   public:
   explicit SpinFlagGuard(std::atomic<uint32_t>& flag);
   ~SpinFlagGuard() { flag.exchange(0, std::memory_order_release); }
   SpinFlagGuard(const SpinFlagGuard&) = delete;
   SpinFlagGuard& operator=(const SpinFlagGuard&) = delete;

   private:
   std::atomic<uint32_t>& flag;
};

// The id entry of an active record; nothing is written to an inactive one.
inline void writeId(logging::Log& log, const DatabaseId& id) {
   if (!log.active) return;
   log.writer().objectEntry("id");
   id.writeTo(log);
}

}
