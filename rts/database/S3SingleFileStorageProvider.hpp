// The read-only storage provider of database files kept, each as one whole object, in a bucket of S3-compatible storage.
#pragma once

#include "infra/net/S3Client.hpp"
#include "rts/database/StorageProvider.hpp"
#include "rts/database/StorageProvidersConfig.hpp"

#include <memory>
#include <string>

namespace norda {

class Multiplexer;

namespace s3 {
class CredentialsProvider;
}

// Immutable after construction and used from any thread. It must outlive the resources it
// opens: they all read through its one client. Every write is refused with 0A000.
class S3SingleFileStorageProvider final : public StorageProvider {
   public:
   // The multiplexer's I/O context carries the client's and the metadata service's requests.
   S3SingleFileStorageProvider(const S3SingleFileStorageProviderConfig& config, Multiplexer& multiplexer);
   ~S3SingleFileStorageProvider() override;

   // The path unchanged, when it is a URI path that the store cannot resolve to another object
   // (no "." or ".." segment, no encoded dot); otherwise 58S01. Existence is unknown.
   CanonicalStoragePath canonicalizePath(const std::string& path) const override;
   // The store is not asked: open tells a missing object.
   bool exists(const CanonicalStoragePath&) const override { return true; }
   bool remove(const CanonicalStoragePath& path) const override;
   // Read-only only; the lock is not used. The object's key is the prefix followed directly by
   // the path.
   std::shared_ptr<StorageResource> open(AccessMode mode, bool skipValidation, const CanonicalStoragePath& path,
      const ClusterLockHandle& lock) const override;
   void relinquish(std::shared_ptr<StorageResource>& resource) const override;
   void checkAccess(AccessMode mode, const CanonicalStoragePath& path) const override;
   std::shared_ptr<StorageResource> create(bool failIfExists, bool encrypted, uint16_t fileVersion,
      const CanonicalStoragePath& path, const ClusterLockHandle& lock) const override;
   StorageProviderType getType() const override { return StorageProviderType::S3SingleFile; }

   private:
   // Declared before the client, which uses it, so that it goes after the client.
   std::unique_ptr<s3::CredentialsProvider> credentialsProvider;
   // Keeps its own lock, so that reads through a const provider may change it.
   mutable s3::S3Client client;
   std::string prefix;
};

}
