// Registration, entry holds, node records and migrations in the shared cluster file.
#include "distributed/SharedFileClusterStateDirectory.hpp"

#include "distributed/ClusterFileState.hpp"
#include "distributed/SharedClusterFile.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace norda::distributed {

namespace {

constexpr const char* modulePath = "norda/distributed/SharedFileClusterStateDirectory";

Setting<bool> logSharedFileDirectory(SettingOptions::Public | SettingOptions::Mutable, "log_shared_file_cluster_state_directory",
   "Log the Shared-File Cluster State Directory?", true);
// Separate from the log setting and off by default, since it writes out the whole state on each
// release.
Setting<bool> dumpSharedFileDirectory(SettingOptions::Mutable, "dump_shared_file_cluster_state_directory",
   "Dump contents of the Shared-File Cluster State Directory during release", false);

using NodeInfo = ClusterStateDirectory::NodeInfo;

// Does nothing on an inactive log, so callers need no check of their own.
void writeString(logging::Log& log, const char* key, std::string_view value) {
   if (!log.active) return;
   log.writer().objectEntry(key);
   log.writer().stringValue(value);
}

void writeEntry(logging::Log& log, const ClusterLockDirectory::Entity& entry) {
   if (!log.active) return;
   log.writer().objectEntry("entry");
   logging::beginObject(log);
   writeString(log, "name", entry.name);
   writeString(log, "type", entityTypeName(entry.type));
   logging::endObject(log);
}

// Takes the node's records out of the file and its migrations off it; true when there was a record.
bool removeNode(ClusterFileState& state, const std::string& nodeId) {
   auto removed = std::remove_if(state.nodes.begin(), state.nodes.end(), [&](const NodeInfo& n) { return n.nodeId == nodeId; });
   bool found = removed != state.nodes.end();
   state.nodes.erase(removed, state.nodes.end());
   for (auto& [key, migration] : state.migrations)
      if (migration.nodeId == nodeId) migration.nodeId.reset();
   return found;
}

// Uses the wall clock because the value is stored in the file and compared across processes, where
// a steady clock would mean nothing. The result is in whole seconds: at second 1000, a timeout of
// 5 minutes gives 1300.
uint64_t expirationAfter(std::chrono::minutes timeout) {
   auto at = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch() + timeout);
   return static_cast<uint64_t>(at.count());
}

}

// Registers the node. The hold on the node id is taken in the initializer list, before the body
// touches the file, so a second running node with this id fails without disturbing the first one's
// record.
SharedFileClusterStateDirectory::SharedFileClusterStateDirectory(const SharedFileClusterStateDirectoryConfig& config)
   : filePath(config.dirFilePath), nodeHold(config.dirFilePath, config.nodeId), migrationProvider(config.migrationStorageProviderName) {
   node.resourcePool = config.resourcePool;
   node.address = config.address;
   node.port = config.port;
   node.nodeId = config.nodeId;
   node.version = VersionInfo::get().serverVersion;
   // This build declares no capabilities.
   node.capabilities.emplace();
   {
      logging::Log log(logSharedFileDirectory.get(), logging::Level::info, "cluster-init");
      writeString(log, "node-id", node.nodeId);
      if (log.active) {
         log.writer().objectEntry("repo-file");
         log << filePath;
      }
   }
   update([&](ClusterFileState& state) {
      // A record with this id can only come from an earlier run, as nodeHold proves that no other
      // process is using the id. The holds of that run are dropped with it.
      if (removeNode(state, node.nodeId)) {
         for (auto entry = state.entries.begin(); entry != state.entries.end();) {
            auto& holders = entry->second.holders;
            holders.erase(std::remove(holders.begin(), holders.end(), node.nodeId), holders.end());
            // erase() returns the next iterator, which keeps the loop valid while entries go away.
            // An entry held by this node and b stays with b; one held by this node alone
            // disappears.
            entry = holders.empty() ? state.entries.erase(entry) : std::next(entry);
         }
      }
      state.nodes.push_back(node);
      return true;
   });
}

SharedFileClusterStateDirectory::~SharedFileClusterStateDirectory() {
   // An exception that left the destructor would end the program, so failures are only logged.
   // nodeHold is a member and is released after this body, so the id stays taken until the record
   // has been removed.
   try {
      update([&](ClusterFileState& state) {
         removeNode(state, node.nodeId);
         return true;
      });
      logging::Log log(logSharedFileDirectory.get(), logging::Level::trace, "cluster-deregister");
      writeString(log, "node-id", node.nodeId);
      if (log.active) {
         log.writer().objectEntry("repo-file");
         log << filePath;
      }
   } catch (const RuntimeException& error) {
      logging::Log log(logging::Level::error, "cluster-deregister-failed");
      if (log.active) log << error;
   } catch (const std::exception& error) {
      logging::Log log(logging::Level::error, "cluster-deregister-failed");
      if (log.active) log << error;
   }
}

// The lock is held only while the file is read. The result is a snapshot that other nodes may have
// overtaken by the time the caller looks at it, so a decision that leads to a change belongs in
// update().
ClusterFileState SharedFileClusterStateDirectory::read() {
   SharedClusterFile file(filePath);
   return ClusterFileState::parse(file.readAll());
}

// Keeps one lock across reading, changing and writing, so that no other node's change is lost in
// between. The file is rewritten only when the change returns true; when it returns false or
// throws, the file stays as it was. The change must not call read() or update() itself: that would
// wait for the lock held here until the 30 seconds are over.
void SharedFileClusterStateDirectory::update(const std::function<bool(ClusterFileState&)>& change) {
   SharedClusterFile file(filePath);
   ClusterFileState state = ClusterFileState::parse(file.readAll());
   if (change(state)) file.rewrite(state.serialize());
}

// Runs update() and turns file errors into a RuntimeException with the given message, after
// logging the original error. A RuntimeException thrown by the change passes through as it is.
void SharedFileClusterStateDirectory::reportingUpdate(const char* operation, const char* message,
   const std::function<bool(ClusterFileState&)>& change) {
   try {
      update(change);
   } catch (const std::system_error& error) {
      {
         logging::Log log(logging::Level::error, "cluster-operation-error");
         writeString(log, "operation", operation);
         if (log.active) log << error;
      }
      // 58000 is the fallback for error codes without an SQLSTATE of their own.
      throw RuntimeException(internal::toSqlstate(error.code(), makeSqlstate("58000")), LocalizedString(modulePath, message));
   }
}

// Null when the file holds no record of this node. The pointer goes into state.nodes, so it is
// valid only until that vector changes or the state ends.
NodeInfo* SharedFileClusterStateDirectory::ownRecord(ClusterFileState& state) {
   for (NodeInfo& record : state.nodes)
      if (record.nodeId == node.nodeId) return &record;
   return nullptr;
}

// Grants the hold when the entry is free, or when both the request and the existing holds are
// shared. A refusal returns false at once; waiting is left to the caller.
bool SharedFileClusterStateDirectory::request(const Entity& entry, AccessMode mode) {
   bool granted = false;
   update([&](ClusterFileState& state) {
      logging::Log log(logSharedFileDirectory.get(), logging::Level::trace, "cluster-operation");
      writeString(log, "operation", "request");
      writeEntry(log, entry);
      writeString(log, "access-mode", accessModeName(mode));
      auto found = state.entries.find({entry.type, entry.name});
      if (found == state.entries.end()) {
         // A new entry takes the requested mode, which then applies to later holders as well.
         state.entries[{entry.type, entry.name}] = {mode, {node.nodeId}};
         writeString(log, "result", "entry created");
         // An exclusive request fails on an existing entry even when this node is its only holder,
         // so a shared hold cannot be upgraded in place.
         granted = true;
      } else if (mode == AccessMode::Exclusive || found->second.accessMode == AccessMode::Exclusive) {
         writeString(log, "result", "failed");
      } else {
         found->second.holders.push_back(node.nodeId);
         writeString(log, "result", "added to shared entry");
         granted = true;
      }
      // The answer also decides about the rewrite, so a refused request leaves the file alone. If
      // the rewrite fails, the exception keeps a grant from being returned that was never stored.
      return granted;
   });
   return granted;
}

// Gives up this node's hold. An entry missing from the file is an error, while an entry held only
// by others is logged and left unchanged.
void SharedFileClusterStateDirectory::release(const Entity& entry) {
   update([&](ClusterFileState& state) {
      // Dumped before the change, so the record shows the state that this release found.
      if (dumpSharedFileDirectory.get()) {
         logging::Log dump(logging::Level::trace, "cluster-state-directory-dump");
         writeString(dump, "raw-file", state.serialize());
      }
      logging::Log log(logSharedFileDirectory.get(), logging::Level::trace, "cluster-operation");
      writeString(log, "operation", "release");
      writeEntry(log, entry);
      auto found = state.entries.find({entry.type, entry.name});
      if (found == state.entries.end())
         throw RuntimeException(makeSqlstate("55000"),
            LocalizedString(modulePath, "The entry '{0}' of type '{1}' is not held in the cluster state directory.", entry.name,
               entityTypeName(entry.type)));
      // A node releases only its own holds: another node's hold is that node's to give up.
      auto& holders = found->second.holders;
      // std::remove only moves the remaining holders to the front, and the vector keeps its size
      // until the erase below. An unchanged end means that the id was not among them.
      auto own = std::remove(holders.begin(), holders.end(), node.nodeId);
      if (own == holders.end()) {
         writeString(log, "result", "not held by this node");
         return false;
      }
      holders.erase(own, holders.end());
      // An entry without holders would refuse every exclusive request for good.
      if (holders.empty()) {
         // This ends the life of the holders reference as well, so nothing may use it afterwards.
         state.entries.erase(found);
         writeString(log, "result", "entry deleted");
      } else {
         writeString(log, "result", "removed from shared entry");
      }
      return true;
   });
}

// The copy in node changes only after the file update has returned, so a file error leaves the old
// status there.
void SharedFileClusterStateDirectory::setStatus(uint8_t status) {
   reportingUpdate("set-status", "Norda was unable to set the status of the Cluster State Directory.", [&](ClusterFileState& state) {
      NodeInfo* record = ownRecord(state);
      if (record) record->status = status;
      return record != nullptr;
   });
   node.status = status;
}

void SharedFileClusterStateDirectory::setPort(uint16_t port) {
   // A port that is already known wins. With 0 configured, setPort(5432) records 5432, and a later
   // setPort(5433) changes nothing.
   if (node.port != 0) return;
   if (port == 0)
      throw RuntimeException(makeSqlstate("22023"),
         LocalizedString(modulePath, "The `cluster_config` setting does not provide an external port for the Cluster State Directory."));
   node.port = port;
   reportingUpdate("set-port", "Norda was unable to set the port of the Cluster State Directory.", [&](ClusterFileState& state) {
      NodeInfo* record = ownRecord(state);
      if (record) record->port = port;
      return record != nullptr;
   });
}

// Assigns the migration to this node. An existing one under the same key is replaced as a whole,
// so its list of databases starts empty again.
void SharedFileClusterStateDirectory::addMigration(const Entity& key, std::chrono::minutes timeout) {
   reportingUpdate("add-migration", "Norda was unable to add a migration to the Cluster State Directory.", [&](ClusterFileState& state) {
      MigrationInfo migration;
      migration.entity = key;
      migration.nodeId = node.nodeId;
      migration.expirationDate = expirationAfter(timeout);
      state.migrations.insert_or_assign(key, std::move(migration));
      return true;
   });
}

// Replaces the node, the ready flag and the expiration together. No node id leaves the migration
// unassigned, and the timeout counts from now, not from the old expiration. An unknown key is
// ignored without an error.
void SharedFileClusterStateDirectory::updateMigration(const Entity& key, std::optional<std::string> nodeId, bool ready,
   std::chrono::minutes timeout) {
   reportingUpdate("update-migration", "Norda was unable to update a migration in the Cluster State Directory.",
      [&](ClusterFileState& state) {
         auto found = state.migrations.find(key);
         if (found == state.migrations.end()) return false;
         found->second.nodeId = std::move(nodeId);
         found->second.ready = ready;
         found->second.expirationDate = expirationAfter(timeout);
         return true;
      });
}

// Only reads, but goes through reportingUpdate() to have file errors reported in the same way as
// for the changes; returning false skips the rewrite. Expired migrations are listed too.
std::vector<ClusterStateDirectory::MigrationInfo> SharedFileClusterStateDirectory::listMigrations() {
   std::vector<MigrationInfo> result;
   reportingUpdate("list-migrations", "Norda was unable to list migrations of the Cluster State Directory.", [&](ClusterFileState& state) {
      for (auto& [key, migration] : state.migrations) result.push_back(migration);
      return false;
   });
   return result;
}

std::optional<ClusterStateDirectory::MigrationInfo> SharedFileClusterStateDirectory::retrieveMigration(const Entity& key) {
   std::optional<MigrationInfo> result;
   reportingUpdate("retrieve-migration", "Norda was unable to retrieve a migration from the Cluster State Directory.",
      [&](ClusterFileState& state) {
         auto found = state.migrations.find(key);
         // Copied out, because the state is gone once the update ends.
         if (found != state.migrations.end()) result = found->second;
         return false;
      });
   return result;
}

bool SharedFileClusterStateDirectory::removeMigration(const Entity& key) {
   bool removed = false;
   reportingUpdate("remove-migration", "Norda was unable to remove a migration from the Cluster State Directory.",
      [&](ClusterFileState& state) { return removed = state.migrations.erase(key) > 0; });
   return removed;
}

void SharedFileClusterStateDirectory::addMigrationDatabase(const Entity& key, const DatabaseId& id) {
   reportingUpdate("add-migration-database", "Norda was unable to add a migration database to the Cluster State Directory.",
      [&](ClusterFileState& state) {
         auto found = state.migrations.find(key);
         if (found == state.migrations.end()) return false;
         // A database starts as not uploaded. An id that is already present is not looked for, so
         // adding it twice gives two elements.
         found->second.databases.push_back({id, false});
         return true;
      });
}

// Marks the first database with this id and stops there. When the migration or the database is
// unknown, the file stays as it is and no error is raised.
void SharedFileClusterStateDirectory::updateMigrationDatabase(const Entity& key, const DatabaseId& id, bool uploaded) {
   reportingUpdate("update-migration-database", "Norda was unable to update a migration database in the Cluster State Directory.",
      [&](ClusterFileState& state) {
         auto found = state.migrations.find(key);
         if (found == state.migrations.end()) return false;
         for (auto& database : found->second.databases) {
            if (!(database.id == id)) continue;
            database.uploaded = uploaded;
            return true;
         }
         return false;
      });
}

std::vector<ClusterStateDirectory::NodeInfo> SharedFileClusterStateDirectory::listNodes() {
   std::vector<NodeInfo> active;
   // The loop keeps the temporary state alive until it ends, so records can be moved out of it
   // instead of copied.
   for (NodeInfo& record : read().nodes)
      if (record.status == 1) active.push_back(std::move(record));
   return active;
}

std::vector<ClusterStateDirectory::NodeInfo> SharedFileClusterStateDirectory::listAllNodes() {
   std::vector<NodeInfo> nodes = read().nodes;
   // Leaves the capabilities unset, as the PostgreSQL listing of all nodes does, so that callers
   // see the same shape from both directories.
   for (NodeInfo& record : nodes) record.capabilities.reset();
   return nodes;
}

// Only file errors are swallowed, among them a lock not obtained in time; a RuntimeException still
// reaches the caller. Without an own record nothing is written.
void SharedFileClusterStateDirectory::publishLoad(double load) {
   try {
      update([&](ClusterFileState& state) {
         NodeInfo* record = ownRecord(state);
         if (record) record->load = load;
         return record != nullptr;
      });
   } catch (const std::system_error& error) {
      // The next heartbeat tries again.
      logging::Log log(logging::Level::error, "cluster-operation-error");
      writeString(log, "operation", "publish-load");
      if (log.active) log << error;
   }
}

std::optional<ClusterStateDirectory::ClusterEntryPlacementInfo> SharedFileClusterStateDirectory::entryPlacement(
   const Entity& entry) {
   // Entries and nodes come from one snapshot, so the holders are matched against records of the
   // same moment.
   ClusterFileState state = read();
   auto found = state.entries.find({entry.type, entry.name});
   if (found == state.entries.end()) return std::nullopt;
   ClusterEntryPlacementInfo placement;
   placement.accessMode = found->second.accessMode;
   for (const std::string& holder : found->second.holders) {
      auto record = std::find_if(state.nodes.begin(), state.nodes.end(), [&](const NodeInfo& n) { return n.nodeId == holder; });
      // A holder without a node record is left out, so a placement can exist and still list no
      // nodes; only an unknown entry gives no value.
      if (record != state.nodes.end()) placement.nodes.push_back(*record);
   }
   return placement;
}

}
