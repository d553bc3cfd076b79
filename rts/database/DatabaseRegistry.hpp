// The registry of the databases the server process has loaded, and where database files lie.
#pragma once

#include "rts/database/AccessMode.hpp"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <mutex>
#include <string>

namespace norda {

class SecureCharVector;

// No database file can be loaded yet: the registry stays empty and attaching a main database
// is refused, so that the server runs with no databases.
class DatabaseRegistry {
   public:
   // A database held on behalf of a session; the empty reference holds none.
   struct Reference {
      int64_t id = -1;
      bool empty() const { return id < 0; }
   };

   // The database when it is loaded in that access mode, else the empty reference; never
   // waits. Nothing can be loaded yet, so the reference is always empty.
   Reference tryRequestDatabase(const std::string& path, DatabaseAccessMode mode) const;
   // Loads the database if needed and waits for it. Throws norda::RuntimeException (0A000):
   // database files cannot be loaded yet.
   Reference requestDatabase(const std::string& path, DatabaseAccessMode mode, const SecureCharVector& encryptionKey);

   // The file a database identifier names: the path made absolute against the working
   // directory. norda::RuntimeException (3D000) for an empty identifier.
   boost::filesystem::path resolveStoragePath(const std::string& identifier) const;
   // Proves that the current user may open the file for reading and writing:
   // norda::RuntimeException 42501 when access is denied, 58030 when it cannot be opened.
   static void checkAccess(const boost::filesystem::path& path);

   // The number of entries in the loaded state, under the registry's mutex.
   uint64_t countLoadedDatabases() const;
   // Whether the server runs with a main database; never yet, since none can be attached.
   bool hasMainDatabase() const { return false; }
   // Throws norda::RuntimeException (0A000): database files cannot be attached yet.
   void attachMainDatabase(const std::string& path, bool readOnly, const SecureCharVector& encryptionKey);
   // Throws norda::RuntimeException (0A000): database files cannot be written yet.
   [[noreturn]] void createMainDatabaseFile(const boost::filesystem::path& path);
   // Throws norda::RuntimeException (0A000): database files cannot be read yet.
   [[noreturn]] void validateDatabaseFile(const boost::filesystem::path& path);

   private:
   mutable std::mutex mutex;
   uint64_t loaded = 0;
};

}
