// The installed way from a database to its latch.
#include "rts/runtime/session/DatabaseLatch.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <atomic>

namespace norda {

namespace {
// Finds a database's latch through one process-wide function pointer; a lookup before the first
// install throws XX000.
std::atomic<DatabaseLatchAccessor> installedAccessor{nullptr};
}

void installDatabaseLatchAccessor(DatabaseLatchAccessor accessor) noexcept { installedAccessor.store(accessor); }

shared_timed_mutex& getDatabaseLatch(Database& database) {
   // Loaded once into a local, so the pointer tested is the one called even if another thread
   // installs meanwhile.
   DatabaseLatchAccessor accessor = installedAccessor.load();
   if (!accessor)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString("norda/rts/runtime/Session", "no database library has installed the database latch"));
   return accessor(database);
}

}
