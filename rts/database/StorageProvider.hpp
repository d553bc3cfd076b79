// The interface of storage providers and the canonical storage paths they hand out, through which every database file is reached.
#pragma once

#include "infra/osdep/File.hpp"
#include "rts/cluster/ClusterLockRegistry.hpp"
#include "rts/database/storage/StorageIdentifier.hpp"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace norda {

class StorageProvider;
class StorageResource;

namespace logging {
class Log;
}

// The hold on the cluster lock under which a caller keeps a database; empty for none.
using ClusterLockHandle = ClusterLockRegistry::Handle;

// The provider kinds, numbered as the configuration numbers them.
enum class StorageProviderType : uint32_t { SingleFile = 0, TransientFile = 1, S3SingleFile = 2 };

// A path in the canonical form of the provider that made it. Only a provider's canonicalizePath
// creates one; the default one (no provider) stands for none. Must not outlive the registry.
struct CanonicalStoragePath {
   enum class Existence : uint32_t { Exists = 0, Missing = 1, Unknown = 2 };

   CanonicalStoragePath() = default;
   CanonicalStoragePath(std::string path, const StorageProvider& provider, Existence existence)
      : path(std::move(path)), provider(&provider), existence(existence) {}
   CanonicalStoragePath(const CanonicalStoragePath&) = default;
   CanonicalStoragePath(CanonicalStoragePath&&) noexcept = default;
   CanonicalStoragePath& operator=(const CanonicalStoragePath&) = default;
   CanonicalStoragePath& operator=(CanonicalStoragePath&&) noexcept = default;
   virtual ~CanonicalStoragePath() = default;

   // A null lock stands for none.
   std::shared_ptr<StorageResource> open(AccessMode mode, bool skipValidation,
      const ClusterLockHandle* lock = nullptr) const;
   std::shared_ptr<StorageResource> create(bool failIfExists, bool encrypted, uint16_t fileVersion,
      const ClusterLockHandle* lock = nullptr) const;
   virtual void relinquish(std::shared_ptr<StorageResource>& resource) const;
   void checkAccess(AccessMode mode) const;
   // True for transient and remote providers, whose files are not plain local database files.
   bool isTransientOrRemote() const;
   StorageIdentifier getStorageIdentifier() const;
   // The redo log lies beside the database file.
   boost::filesystem::path getRedoLogPath() const;

   // UTF-8.
   std::string path;
   const StorageProvider* provider = nullptr;
   Existence existence = Existence::Unknown;
};

// Writes {"provider": ..., "path": ...} as the value of the entry just opened in an active record.
void writeCanonicalStoragePath(logging::Log& log, const CanonicalStoragePath& path);

// Providers are shared by all sessions and keep their own thread safety.
class StorageProvider {
   public:
   explicit StorageProvider(std::string name) : name(std::move(name)) {}
   StorageProvider(const StorageProvider&) = delete;
   StorageProvider& operator=(const StorageProvider&) = delete;
   virtual ~StorageProvider() = default;

   // Turns a caller's path into the canonical form, checks it and fills the existence; throws
   // norda::RuntimeException when the path is not acceptable.
   virtual CanonicalStoragePath canonicalizePath(const std::string& path) const = 0;
   virtual bool exists(const CanonicalStoragePath& path) const = 0;
   // True when a file was removed.
   virtual bool remove(const CanonicalStoragePath& path) const = 0;
   virtual std::shared_ptr<StorageResource> open(AccessMode mode, bool skipValidation,
      const CanonicalStoragePath& path, const ClusterLockHandle& lock) const = 0;
   // Takes back a resource from open or create that the caller no longer uses.
   virtual void relinquish(std::shared_ptr<StorageResource>& resource) const = 0;
   // Throws when the current user cannot open the file in the mode.
   virtual void checkAccess(AccessMode mode, const CanonicalStoragePath& path) const = 0;
   virtual std::shared_ptr<StorageResource> create(bool failIfExists, bool encrypted, uint16_t fileVersion,
      const CanonicalStoragePath& path, const ClusterLockHandle& lock) const = 0;
   virtual StorageProviderType getType() const = 0;
   // Whether the provider's own rules keep paths inside the places it allows (access lists
   // judging canonical paths), so that a path from a client cannot reach any other file.
   virtual bool confinesPaths() const { return false; }

   const std::string& getName() const noexcept { return name; }

   private:
   const std::string name;
};

}
