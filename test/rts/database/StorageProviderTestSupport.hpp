// Test support for storage providers: the disk-space manager they report to, a multiplexer, a fresh directory and provider configurations.
#pragma once

#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "rts/cluster/ClusterLockDirectory.hpp"
#include "rts/cluster/ClusterLockRegistry.hpp"
#include "rts/database/StorageProvider.hpp"
#include "rts/database/StorageProvidersConfig.hpp"
#include "rts/resgov/TempDiskSpaceManager.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/database/storage/StorageTestSupport.hpp"

#include <string>
#include <vector>

namespace norda::test {

// A cluster that grants every entry.
class GrantingLockDirectory final : public ClusterLockDirectory {
   public:
   bool request(const Entity&, AccessMode) override { return true; }
   void release(const Entity&) override {}
   bool isLeaseValid() override { return true; }
   const std::string& resourcePool() const override { return pool; }

   private:
   std::string pool = "test";
};

// What every provider is built with; members go in reverse order, so the manager and the lock
// registry outlive the providers a test makes after them.
struct ProviderEnvironment {
   // A hold on a database's cluster entry, unlike the hold of any other name.
   ClusterLockHandle lock(const std::string& name) {
      return lockRegistry.request(name, ClusterLockDirectory::AccessMode::Exclusive);
   }

   GrantingLockDirectory lockDirectory;
   ClusterLockRegistry lockRegistry{lockDirectory, ClusterLockDirectory::EntityType::OwnedDatabase,
      ClusterLockRegistry::unlimited, ClusterLockRegistry::unlimited};
   LimitingTracker diskCacheTracker{"test_disk_cache", 0, nullptr};
   TempDiskSpaceManager manager{diskCacheTracker};
   Multiplexer multiplexer;
   TemporaryDirectory directory;
};

inline SingleFileStorageProviderConfig singleFileConfig(const boost::filesystem::path& defaultDirectory,
   std::vector<boost::filesystem::path> whitelist = {"*"}, std::vector<boost::filesystem::path> blacklist = {}) {
   SingleFileStorageProviderConfig config;
   config.name = "file";
   config.whitelist = std::move(whitelist);
   config.blacklist = std::move(blacklist);
   config.defaultDirectory = defaultDirectory;
   return config;
}

inline TransientFileStorageProviderConfig transientConfig(uint64_t entryLimit = 0, uint64_t sizeLimit = 0,
   std::chrono::milliseconds lifetime = std::chrono::milliseconds(0)) {
   TransientFileStorageProviderConfig config;
   config.name = "transient";
   config.entryLimit = entryLimit;
   config.sizeLimit = BoundedQuantity::absolute(sizeLimit);
   config.entryLifetime = lifetime;
   return config;
}

}
