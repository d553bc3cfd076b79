// The database directory of a server without a cluster, which knows no owned database.
#include "rts/cluster/DatabaseDirectory.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/cluster/DatabaseId.hpp"

namespace norda {

namespace {
// Answers every operation with the error 0A000 and keeps no table, so a caller that needs an owned
// database fails at once.
constexpr const char* modulePath = "norda/rts/cluster/DatabaseDirectory";
}

void StandaloneDatabaseDirectory::registerDatabase(const DatabaseId&, StorageIdentifier) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "StandaloneDatabaseDirectory cannot register databases."));
}

void StandaloneDatabaseDirectory::unregisterDatabase(const DatabaseId&) {
   throw RuntimeException(makeSqlstate("0A000"),
      LocalizedString(modulePath, "StandaloneDatabaseDirectory cannot unregister databases."));
}

// Throws even though the interface lets a directory report an unknown database with an empty path
// and provider; a caller thus cannot mistake the lack of a cluster for a missing database. The
// message carries the quoted identifier.
StorageIdentifier StandaloneDatabaseDirectory::resolveOwnedDatabase(const DatabaseId& id) {
   throw RuntimeException(makeSqlstate("0A000"),
      LocalizedString(modulePath, "StandaloneDatabaseDirectory cannot resolve owned database. Provider Database Id: {0}.",
         id.toString()));
}

}
