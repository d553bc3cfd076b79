// The registry of the databases the server process has loaded.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace norda {

class SecureCharVector;

// No database file can be loaded yet: the registry stays empty and attaching a main database
// is refused, so that the server runs with no databases.
class DatabaseRegistry {
   public:
   // The number of entries in the loaded state, under the registry's mutex.
   uint64_t countLoadedDatabases() const;
   // Throws norda::RuntimeException (0A000): database files cannot be attached yet.
   void attachMainDatabase(const std::string& path, bool readOnly, const SecureCharVector& encryptionKey);

   private:
   mutable std::mutex mutex;
   uint64_t loaded = 0;
};

}
