// Test support for storage providers: the disk-space manager they report to, a multiplexer, a fresh directory and provider configurations.
#pragma once

#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "rts/database/StorageProvider.hpp"
#include "rts/database/StorageProvidersConfig.hpp"
#include "rts/resgov/TempDiskSpaceManager.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/database/storage/StorageTestSupport.hpp"

#include <memory>
#include <string>
#include <vector>

namespace norda::test {

// What every provider is built with; members go in reverse order, so the manager outlives the
// providers a test makes after it.
struct ProviderEnvironment {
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

// A hold on a cluster lock of its own, unlike every other one the test makes.
inline ClusterLockHandle makeClusterLockHandle() {
   auto owner = std::make_shared<int>(0);
   return ClusterLockHandle(owner, reinterpret_cast<ClusterLock*>(owner.get()));
}

}
