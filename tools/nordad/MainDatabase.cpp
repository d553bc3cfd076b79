// The main database initialisation: mode checks on an existing database, the new main database with its owner and the owner's password.
#include "tools/nordad/MainDatabase.hpp"

#include "cts/infra/Role.hpp"
#include "cts/infra/Schema.hpp"
#include "distributed/StandaloneEnvironment.hpp"
#include "infra/osdep/Shell.hpp"
#include "infra/util/Compressor.hpp"
#include "infra/util/Encryption.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/SecureMemoryPool.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseInfo.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/database/StorageProvider.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "rts/runtime/session/SessionSettings.hpp"
#include "tools/nordad/InitialPassword.hpp"
#include "tools/nordad/Options.hpp"
#include "tools/nordad/StartupError.hpp"

#include <boost/filesystem/operations.hpp>

#include <memory>
#include <optional>
#include <system_error>

namespace server {

using norda::LocalizedString;
using norda::RuntimeException;

namespace {

constexpr const char* registryModule = "norda/rts/database/DatabaseRegistry";

bool exists(const norda::CanonicalStoragePath& path) {
   if (path.existence != norda::CanonicalStoragePath::Existence::Unknown)
      return path.existence == norda::CanonicalStoragePath::Existence::Exists;
   return path.provider->exists(path);
}

// The owner's role was created under the initial user's name with the main database, so the
// name map always finds it.
void setOwnerPassword(norda::Database& database, const std::string& user) {
   auto& catalog = static_cast<norda::Schema&>(database.getCatalog());
   norda::Role& role = catalog.getRoles()[catalog.getRoleIds().get(user, norda::noSchemaObjectId)];
   norda::RoleInfo info = role.getInfo();
   info.setPassword(user, readInitialPassword().reveal(), norda::passwordEncryption.get());
   role.password = std::move(info.password);
   role.hasPassword = info.hasPassword;
   role.encrypted = info.encrypted;
   role.refreshSessionView();
   catalog.markModified();
}

}

boost::filesystem::path databaseFilePath(const std::string& identifier) {
   if (identifier.empty())
      throw RuntimeException(norda::makeSqlstate("3D000"),
         LocalizedString(registryModule, "Norda was unable to resolve the storage identifier for database {0}.", identifier));
   return boost::filesystem::absolute(identifier);
}

std::optional<std::string> initialUserName(const Options& options) {
   if (options.initUser.wasSpecified() && !options.initUser.get().empty()) return options.initUser.get();
   return norda::osdep::getCurrentUserName();
}

void initializeMainDatabase(const Options& options) {
   using namespace norda::logging;
   std::optional<norda::StandaloneEnvironment> environment;
   try {
      environment.emplace();
   } catch (const RuntimeException& error) {
      reportStartupError(LocalizedString(nordadModule, "unable to create environment"), error);
   }
   norda::DatabaseRegistry& registry = environment->getInfrastructure().getDatabaseRegistry();
   const std::string& identifier = options.database.get();
   norda::DatabaseId id(identifier, std::nullopt);
   norda::CanonicalStoragePath path;
   bool existing = false;
   try {
      path = registry.resolveMappedStoragePath(id);
      existing = exists(path);
   } catch (const RuntimeException& error) {
      reportStartupError(LocalizedString(nordadModule, "invalid path to main database file"), error);
   }

   if (existing) {
      InitMode mode = initModeNames.at(options.init.get());
      if (mode == InitMode::Fail)
         reportStartupError(LocalizedString(nordadModule,
            "Another database with the specified main database identifier already exists. Failing initialization as "
            "requested, delete the database and try again."));
      try {
         // A database served read-only may be a file nobody can write (0444).
         bool servedReadOnly = options.readOnly.get() && mode == InitMode::Open;
         path.checkAccess(servedReadOnly ? norda::AccessMode::ReadOnly : norda::AccessMode::ReadWrite);
         if (mode == InitMode::Open) return;
         // Overwriting is logged when the file is no database, so it must be opened as one.
         std::shared_ptr<norda::StorageResource> resource = path.open(norda::AccessMode::ReadOnly, false);
         path.relinquish(resource);
      } catch (const RuntimeException& error) {
         if (mode == InitMode::Open)
            reportStartupError(LocalizedString(nordadModule, "unable to access main database file"), error);
         Log log(Level::warning, "overwrite-non-database-file");
         if (log.active) {
            log.writer().objectEntry("msg");
            log.writer().stringValue("A database with the specified main database identifier exists but is not a valid "
                                     "Norda database. Trying to overwrite as requested.");
            log.writer().objectEntry("path");
            log.writer().stringValue(identifier);
            log.writer().objectEntry("access-error");
            log.writer().stringValue(error.message.original());
         }
      } catch (const std::system_error& error) {
         reportStartupError(LocalizedString(nordadModule, "unable to access main database file"), error);
      }
   }

   {
      Log log(Level::info, "init-maindb-begin");
      if (log.active) {
         log.writer().objectEntry("path");
         log.writer().stringValue(identifier);
      }
   }
   TimedLog log(Level::info, "init-maindb-end");
   auto user = initialUserName(options);
   if (!user || user->empty()) {
      log.discard();
      reportStartupError(LocalizedString(nordadModule, "unable to get initial user"));
   }
   norda::Database* database = nullptr;
   try {
      database = &registry.constructMainDatabase(":main", norda::DatabaseAccessMode::ReadWrite,
         norda::SecureCharVector(), user);
   } catch (const RuntimeException& error) {
      log.discard();
      reportStartupError(LocalizedString(nordadModule, "Error creating main database"), error);
   }
   log.timer.endPhase("elapsed-create-globals");
   if (log.active) {
      log.writer().objectEntry("db-user");
      log.writer().stringValue(*user);
   }

   if (!options.noPassword.get() && !options.noInitPassword.get()) setOwnerPassword(*database, *user);
   log.timer.endPhase("elapsed-setup-user");

   try {
      registry.persistMainDatabase(id, norda::DatabaseInfo::getVersionForNewDatabases(),
         static_cast<uint8_t>(norda::defaultDatabaseCompression.get()), norda::getDefaultEncryptionParameter());
      log.timer.endPhase("elapsed-create-db");
      registry.getMainDatabase()->save();
      log.timer.endPhase("elapsed-save");
   } catch (const RuntimeException& error) {
      log.discard();
      reportStartupError(LocalizedString(nordadModule, "unable to initialize main database file"), error);
   }
}

}
