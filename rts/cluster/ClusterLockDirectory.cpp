// The names of access modes and entry categories in messages and log records.
#include "rts/cluster/ClusterLockDirectory.hpp"

namespace norda {

std::string_view accessModeName(ClusterLockDirectory::AccessMode mode) {
   return mode == ClusterLockDirectory::AccessMode::Shared ? "shared" : "exclusive";
}

std::string_view entryCategoryName(ClusterLockDirectory::EntryCategory category) {
   switch (category) {
      case ClusterLockDirectory::EntryCategory::UnownedDatabase: return "unowneddatabase";
      case ClusterLockDirectory::EntryCategory::Workspace: return "workspace";
      case ClusterLockDirectory::EntryCategory::Session: return "session";
      case ClusterLockDirectory::EntryCategory::OwnedDatabase: return "owneddatabase";
   }
   return "unknown";
}

}
