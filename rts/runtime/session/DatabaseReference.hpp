// What a session keeps of a database it holds through the database registry, which lies above the run time.
#pragma once

#include <cstdint>
#include <string>

namespace norda {

class Database;
class DatabaseId;
class RoleCatalog;

// A counted hold on one database; destroying it gives the hold back.
class DatabaseReference {
   public:
   DatabaseReference() = default;
   DatabaseReference(const DatabaseReference&) = delete;
   DatabaseReference& operator=(const DatabaseReference&) = delete;
   virtual ~DatabaseReference() = default;

   // Null for an empty hold, and for a database that has been unloaded meanwhile.
   virtual Database* getDatabase() const = 0;
   // The catalog of the database, or null like getDatabase.
   virtual const RoleCatalog* getCatalog() const = 0;
   // The identifier the database was requested by; only for a hold that is not empty.
   virtual const DatabaseId& getDatabaseId() const = 0;
   // How many holders the database has right now (a snapshot).
   virtual uint32_t getReferenceCount() const = 0;
   virtual bool isReadOnly() const = 0;
   // The path of the database's storage identifier; empty without storage.
   virtual std::string getStoragePath() const = 0;
   // Whether the database's objects are encrypted.
   virtual bool isEncrypted() const = 0;
   // The holder is not told of an unload any more.
   virtual void unregisterNotification() = 0;

   protected:
   DatabaseReference(DatabaseReference&&) noexcept = default;
   DatabaseReference& operator=(DatabaseReference&&) noexcept = default;
};

}
