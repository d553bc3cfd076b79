// The names of access modes and entity types in messages and log records.
#include "rts/cluster/ClusterLockDirectory.hpp"

namespace norda {

// Maps the two enums to string literals, so the returned views stay valid for the life of the
// process.
std::string_view accessModeName(ClusterLockDirectory::AccessMode mode) {
   return mode == ClusterLockDirectory::AccessMode::Shared ? "shared" : "exclusive";
}

std::string_view entityTypeName(ClusterLockDirectory::EntityType type) {
   switch (type) {
      case ClusterLockDirectory::EntityType::UnownedDatabase: return "unowneddatabase";
      case ClusterLockDirectory::EntityType::Workspace: return "workspace";
      case ClusterLockDirectory::EntityType::Session: return "session";
      case ClusterLockDirectory::EntityType::OwnedDatabase: return "owneddatabase";
   }
   // Reached only for a value outside the four enumerators, such as one cast from an integer.
   return "unknown";
}

}
