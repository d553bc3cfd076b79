// Where owned databases are stored: the cluster's table from database name to storage.
#pragma once

#include "rts/database/storage/StorageIdentifier.hpp"

#include <string>

namespace norda {

class DatabaseId;

class DatabaseDirectory {
   public:
   explicit DatabaseDirectory(std::string defaultOwnedDatabaseStorageProvider)
      : defaultOwnedDatabaseStorageProvider(std::move(defaultOwnedDatabaseStorageProvider)) {}
   virtual ~DatabaseDirectory() = default;
   DatabaseDirectory(const DatabaseDirectory&) = delete;
   DatabaseDirectory& operator=(const DatabaseDirectory&) = delete;

   virtual void registerDatabase(const DatabaseId& id, StorageIdentifier storage) = 0;
   virtual void unregisterDatabase(const DatabaseId& id) = 0;
   // Empty path and provider when the directory does not know the database.
   virtual StorageIdentifier resolveOwnedDatabase(const DatabaseId& id) = 0;

   // The storage provider of new owned databases; empty without a cluster.
   const std::string& getDefaultOwnedDatabaseStorageProvider() const { return defaultOwnedDatabaseStorageProvider; }

   private:
   const std::string defaultOwnedDatabaseStorageProvider;
};

// Without a cluster no database is owned: every operation throws norda::RuntimeException 0A000.
class StandaloneDatabaseDirectory final : public DatabaseDirectory {
   public:
   StandaloneDatabaseDirectory() : DatabaseDirectory(std::string()) {}

   void registerDatabase(const DatabaseId& id, StorageIdentifier storage) override;
   void unregisterDatabase(const DatabaseId& id) override;
   StorageIdentifier resolveOwnedDatabase(const DatabaseId& id) override;
};

}
