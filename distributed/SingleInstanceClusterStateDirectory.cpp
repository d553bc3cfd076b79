// Refusing the questions only a cluster can answer.
#include "distributed/SingleInstanceClusterStateDirectory.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda::distributed {

namespace {

// Marked noreturn so that members with a result can consist of this call alone: control never
// reaches their end, and no placeholder value has to be made up.
[[noreturn]] void throwNoCluster() {
   throw RuntimeException(makeSqlstate("0A000"),
      LocalizedString("norda/distributed/ClusterStateDirectory", "This server is not part of a cluster."));
}

}

// setStatus is accepted silently here, yet the status cannot be read back afterwards.
uint8_t SingleInstanceClusterStateDirectory::status() { throwNoCluster(); }
void SingleInstanceClusterStateDirectory::addMigration(const Entity&, std::chrono::minutes) { throwNoCluster(); }
void SingleInstanceClusterStateDirectory::updateMigration(const Entity&, std::optional<std::string>, bool,
   std::chrono::minutes) {
   throwNoCluster();
}
// Throws instead of returning an empty list, which would read as a cluster without migrations;
// retrieveMigration and removeMigration likewise never answer with nullopt or false.
std::vector<ClusterStateDirectory::MigrationInfo> SingleInstanceClusterStateDirectory::listMigrations() { throwNoCluster(); }
std::optional<ClusterStateDirectory::MigrationInfo> SingleInstanceClusterStateDirectory::retrieveMigration(const Entity&) {
   throwNoCluster();
}
bool SingleInstanceClusterStateDirectory::removeMigration(const Entity&) { throwNoCluster(); }
void SingleInstanceClusterStateDirectory::addMigrationDatabase(const Entity&, const DatabaseId&) { throwNoCluster(); }
void SingleInstanceClusterStateDirectory::updateMigrationDatabase(const Entity&, const DatabaseId&, bool) {
   throwNoCluster();
}
// Not even this server is listed, so a caller must be ready for the exception.
std::vector<ClusterStateDirectory::NodeInfo> SingleInstanceClusterStateDirectory::listNodes() { throwNoCluster(); }
std::vector<ClusterStateDirectory::NodeInfo> SingleInstanceClusterStateDirectory::listAllNodes() { throwNoCluster(); }
// The result is a reference, and this class keeps no node record it could refer to.
const std::string& SingleInstanceClusterStateDirectory::nodeId() { throwNoCluster(); }
const ClusterStateDirectory::NodeInfo& SingleInstanceClusterStateDirectory::nodeInfo() { throwNoCluster(); }
// Throws even for an entry that request has just granted.
std::optional<ClusterStateDirectory::ClusterEntryPlacementInfo> SingleInstanceClusterStateDirectory::entryPlacement(
   const Entity&) {
   throwNoCluster();
}

}
