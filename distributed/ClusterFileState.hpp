// The content of the shared cluster file: node records, entry holds, capabilities and migrations, as text and back.
#pragma once

#include "distributed/ClusterStateDirectory.hpp"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norda::distributed {

// Four sections: nodes, holds and capabilities, each closed by a line "---", then migrations.
// Fields are separated by '|' and nothing is escaped.
struct ClusterFileState {
   struct Hold {
      ClusterLockDirectory::AccessMode accessMode = ClusterLockDirectory::AccessMode::Shared;
      // Node ids, in the order they took the entry.
      std::vector<std::string> holders;
   };
   using EntryKey = std::pair<ClusterLockDirectory::EntityType, std::string>;

   std::vector<ClusterStateDirectory::NodeInfo> nodes;
   std::map<EntryKey, Hold> entries;
   std::map<ClusterStateDirectory::Entity, ClusterStateDirectory::MigrationInfo> migrations;

   // Throws norda::RuntimeException 58000 for a line that does not have the fields of its
   // section, and what parsing a version or a database identifier throws.
   static ClusterFileState parse(std::string_view text);
   // Empty when there are neither nodes nor migrations.
   std::string serialize() const;
};

}
