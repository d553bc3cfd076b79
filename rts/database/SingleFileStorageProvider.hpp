// The storage provider of database files on the local file system: canonical paths checked against allow and deny lists, and file storage resources over them.
#pragma once

#include "infra/osdep/PathAccessList.hpp"
#include "rts/database/StorageProvider.hpp"
#include "rts/database/StorageProvidersConfig.hpp"

#include <chrono>

namespace norda {

template <class T>
class Setting;
class TempDiskSpaceManager;

extern Setting<std::chrono::milliseconds> databasePathCanonicalizationThreshold; // database_path_canonicalization_threshold
extern Setting<bool> databaseCanonicalizePaths;                                  // database_canonicalize_paths

// Immutable after construction, so its operations run concurrently without locks.
class SingleFileStorageProvider final : public StorageProvider {
   public:
   // The manager must outlive the provider; every resource made here reports its growth to it.
   SingleFileStorageProvider(const SingleFileStorageProviderConfig& config, TempDiskSpaceManager& tempDiskSpaceManager);

   // Absolute against the default directory, with a canonical directory; with access lists,
   // links are resolved and the lists judge the whole canonical file path, so a link cannot
   // lead out of them. Errors are 58S01 (or the state of the system error behind them).
   CanonicalStoragePath canonicalizePath(const std::string& path) const override;
   bool exists(const CanonicalStoragePath& path) const override;
   // Removes only a database file that nobody holds open (checked under its exclusive lock),
   // then makes the removal durable in its directory.
   bool remove(const CanonicalStoragePath& path) const override;
   std::shared_ptr<StorageResource> open(AccessMode mode, bool skipValidation, const CanonicalStoragePath& path,
      const ClusterLockHandle& lock) const override;
   // Closes the resource.
   void relinquish(std::shared_ptr<StorageResource>& resource) const override;
   // 42501 when the current user may not open the file in the mode, the state of the system
   // error (58030 by default) when it cannot be opened at all.
   void checkAccess(AccessMode mode, const CanonicalStoragePath& path) const override;
   std::shared_ptr<StorageResource> create(bool failIfExists, bool encrypted, uint16_t fileVersion,
      const CanonicalStoragePath& path, const ClusterLockHandle& lock) const override;
   StorageProviderType getType() const override { return StorageProviderType::SingleFile; }
   bool confinesPaths() const override { return !isUnrestricted(); }

   bool isReadOnly() const noexcept { return allowedAccessMode == AccessMode::ReadOnly; }

   private:
   // Without deny entries and with the allow-all entry, no list can refuse a path.
   bool isUnrestricted() const;
   void refuseWhenReadOnly() const;
   StorageIdentifier identifierOf(const CanonicalStoragePath& path) const;

   // The lists take their lock themselves when they retry pending entries.
   mutable filesystem::Whitelist whitelist;
   filesystem::Blacklist blacklist;
   boost::filesystem::path defaultDirectory;
   SingleFileStorageProviderConfig::Implementation implementation;
   AccessMode allowedAccessMode;
   TempDiskSpaceManager* tempDiskSpaceManager;
};

}
