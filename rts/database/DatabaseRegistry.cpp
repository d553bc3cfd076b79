// The registry of loaded databases: counting, storage paths and access checks, and the refusal to read or write a file.
#include "rts/database/DatabaseRegistry.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/database/DatabaseRegistry";

[[noreturn]] void noStorage(const char* message, const boost::filesystem::path& path) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, message, path.string()));
}

}

boost::filesystem::path DatabaseRegistry::resolveStoragePath(const std::string& identifier) const {
   if (identifier.empty())
      throw RuntimeException(makeSqlstate("3D000"),
         LocalizedString(modulePath, "Norda was unable to resolve the storage identifier for database {0}.", identifier));
   return boost::filesystem::absolute(identifier);
}

void DatabaseRegistry::checkAccess(const boost::filesystem::path& path) {
   int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
   if (descriptor >= 0) {
      ::close(descriptor);
      return;
   }
   int error = errno;
   std::string reason = std::strerror(error);
   if (error == EACCES || error == EPERM)
      throw RuntimeException(makeSqlstate("42501"),
         LocalizedString(modulePath, "The database file {0} cannot be opened by the current user: {1}", path.string(),
            reason));
   throw RuntimeException(makeSqlstate("58030"),
      LocalizedString(modulePath, "The database file {0} could not be opened: {1}", path.string(), reason));
}

uint64_t DatabaseRegistry::countLoadedDatabases() const {
   std::lock_guard guard(mutex);
   return loaded;
}

DatabaseRegistry::Reference DatabaseRegistry::tryRequestDatabase(const std::string&, DatabaseAccessMode) const {
   return {};
}

DatabaseRegistry::Reference DatabaseRegistry::requestDatabase(const std::string& path, DatabaseAccessMode,
   const SecureCharVector&) {
   noStorage("The database {0} cannot be loaded: this build has no database storage", path);
}

void DatabaseRegistry::attachMainDatabase(const std::string& path, bool, const SecureCharVector&) {
   noStorage("attaching the database file {0} is not supported", path);
}

void DatabaseRegistry::createMainDatabaseFile(const boost::filesystem::path& path) {
   noStorage("The database file {0} cannot be created: this build has no database storage", path);
}

void DatabaseRegistry::validateDatabaseFile(const boost::filesystem::path& path) {
   noStorage("The database file {0} cannot be read: this build has no database storage", path);
}

}
