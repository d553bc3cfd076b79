// The registry of the configured storage providers: it resolves storage targets and identifiers to canonical storage paths.
#pragma once

#include "rts/database/StorageProvider.hpp"
#include "rts/database/StorageProvidersConfig.hpp"
#include "rts/database/TemporaryDatabaseStorage.hpp"
#include "rts/database/storage/StorageTarget.hpp"

#include <memory>
#include <string>
#include <unordered_map>

namespace norda {

template <class T>
class StructuredSetting;
class Multiplexer;
class TempDiskSpaceManager;

// May only be set during start-up.
extern StructuredSetting<StorageProvidersConfig>& storageProvidersSetting; // storage_providers

// Read-only after construction, so lookups from any thread need no lock. Paths it hands out
// point into its providers and must not outlive it.
class StorageProviders final : public TemporaryDatabaseStorage {
   public:
   // Builds every configured provider; the first failure destroys those made so far and passes
   // on. A provider of a type this build cannot serve is refused with 0A000.
   StorageProviders(const StorageProvidersConfig& config, TempDiskSpaceManager& tempDiskSpaceManager,
      Multiplexer& multiplexer);
   StorageProviders(StorageProviders&&) noexcept = default;
   StorageProviders& operator=(StorageProviders&&) noexcept = default;
   ~StorageProviders() override;

   // From the current value of storage_providers; a JSON error is 22023.
   static StorageProviders fromSettings(TempDiskSpaceManager& tempDiskSpaceManager, Multiplexer& multiplexer);

   // 58S01 when the target names no configured provider.
   CanonicalStoragePath getCanonicalPath(const StorageTarget& target) const;
   CanonicalStoragePath getCanonicalPath(const StorageIdentifier& identifier) const;
   // The path in the default transient provider.
   CanonicalStoragePath getTransientCanonicalPath(const std::string& path) const;

   std::shared_ptr<StorageResource> createTemporaryResource(const std::string& name, uint16_t version) override;

   // Null when none is configured.
   const StorageProvider* getDefaultProvider() const noexcept { return defaultProvider; }
   const StorageProvider* getDefaultTransientProvider() const noexcept { return defaultTransientProvider; }

   private:
   std::unordered_map<std::string, std::unique_ptr<StorageProvider>> providers;
   const StorageProvider* defaultProvider = nullptr;
   const StorageProvider* defaultTransientProvider = nullptr;
};

}
