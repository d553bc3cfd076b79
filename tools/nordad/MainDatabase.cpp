// The main database initialisation: mode checks on an existing file, the initial user and its password.
#include "tools/nordad/MainDatabase.hpp"

#include "cts/infra/RoleInfo.hpp"
#include "infra/osdep/Shell.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "distributed/StandaloneEnvironment.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/runtime/SessionSettings.hpp"
#include "tools/nordad/InitialPassword.hpp"
#include "tools/nordad/Options.hpp"
#include "rts/runtime/SessionSettings.hpp"
#include "tools/nordad/SpinLockedNameMap.hpp"
#include "tools/nordad/StartupError.hpp"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <optional>
#include <system_error>
#include <vector>

namespace server {

using norda::LocalizedString;
using norda::RuntimeException;

namespace {

// The role store is indexed by the low 30 bits of a role id.
constexpr uint32_t roleIndexMask = (uint32_t{1} << 30) - 1;

// A role of the catalog, as far as the initialisation sets it up.
struct Role {
   std::string name;
   norda::RoleInfo info;
};

// The roles of the new main database while it is set up.
struct MainCatalog {
   std::vector<Role> roles;
   norda::SpinLockedNameMap roleNames;

   void createOwner(const std::string& name) {
      Role& role = roles.emplace_back();
      role.name = name;
      role.info.superuser = role.info.createdb = role.info.createrole = role.info.inherit = role.info.login = true;
      roleNames.set(name, static_cast<uint32_t>(roles.size() - 1));
   }

   Role& roleNamed(const std::string& name) { return roles.at(roleNames.get(name, ~uint32_t{0}) & roleIndexMask); }
};

}

namespace {

constexpr const char* registryModule = "norda/rts/database/DatabaseRegistry";

[[noreturn]] void noStorage(const char* message, const boost::filesystem::path& path) {
   throw RuntimeException(norda::makeSqlstate("0A000"), LocalizedString(registryModule, message, path.string()));
}

}

boost::filesystem::path databaseFilePath(const std::string& identifier) {
   if (identifier.empty())
      throw RuntimeException(norda::makeSqlstate("3D000"),
         LocalizedString(registryModule, "Norda was unable to resolve the storage identifier for database {0}.", identifier));
   return boost::filesystem::absolute(identifier);
}

void checkDatabaseFileAccess(const boost::filesystem::path& path) {
   int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
   if (descriptor >= 0) {
      ::close(descriptor);
      return;
   }
   int error = errno;
   std::string reason = std::strerror(error);
   if (error == EACCES || error == EPERM)
      throw RuntimeException(norda::makeSqlstate("42501"),
         LocalizedString(registryModule, "The database file {0} cannot be opened by the current user: {1}", path.string(),
            reason));
   throw RuntimeException(norda::makeSqlstate("58030"),
      LocalizedString(registryModule, "The database file {0} could not be opened: {1}", path.string(), reason));
}

void createMainDatabaseFile(const boost::filesystem::path& path) {
   noStorage("The database file {0} cannot be created: this build has no database storage", path);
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
   const std::string& identifier = options.database.get();
   boost::filesystem::path path;
   try {
      path = databaseFilePath(identifier);
   } catch (const RuntimeException& error) {
      reportStartupError(LocalizedString(nordadModule, "invalid path to main database file"), error);
   }

   boost::system::error_code statusError;
   if (boost::filesystem::exists(path, statusError)) {
      InitMode mode = initModeNames.at(options.init.get());
      if (mode == InitMode::Fail)
         reportStartupError(LocalizedString(nordadModule,
            "Another database with the specified main database identifier already exists. Failing initialization as "
            "requested, delete the database and try again."));
      try {
         checkDatabaseFileAccess(path);
         if (mode == InitMode::Open) return;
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
   MainCatalog catalog;
   catalog.createOwner(*user);
   log.timer.endPhase("elapsed-create-globals");
   if (log.active) {
      log.writer().objectEntry("db-user");
      log.writer().stringValue(*user);
   }

   if (!options.noPassword.get() && !options.noInitPassword.get()) {
      Role& role = catalog.roleNamed(*user);
      auto password = readInitialPassword();
      role.info.setPassword(role.name, password.reveal(), norda::passwordEncryption.get());
   }
   log.timer.endPhase("elapsed-setup-user");

   try {
      createMainDatabaseFile(path);
   } catch (const RuntimeException& error) {
      log.discard();
      reportStartupError(LocalizedString(nordadModule, "unable to initialize main database file"), error);
   }
}

}
