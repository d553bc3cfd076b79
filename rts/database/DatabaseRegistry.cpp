// The registry of loaded databases: counting and the refusal to attach a file.
#include "rts/database/DatabaseRegistry.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

uint64_t DatabaseRegistry::countLoadedDatabases() const {
   std::lock_guard guard(mutex);
   return loaded;
}

void DatabaseRegistry::attachMainDatabase(const std::string& path, bool, const SecureCharVector&) {
   throw RuntimeException(makeSqlstate("0A000"),
      LocalizedString("norda/rts/database/DatabaseRegistry", "attaching the database file {0} is not supported", path));
}

}
