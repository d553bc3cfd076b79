// configure, validate and scram-sha256-hash.
#include "tools/nordad/OfflineCommands.hpp"

#include "cts/infra/RoleInfo.hpp"
#include "infra/osdep/Shell.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Scram.hpp"
#include "infra/util/SecretString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "distributed/StandaloneEnvironment.hpp"
#include "infra/util/Logger.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "tools/nordad/MainDatabase.hpp"
#include "tools/nordad/Options.hpp"
#include "tools/nordad/StartupError.hpp"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <memory>
#include <utility>

#include <iostream>
#include <optional>
#include <string>

namespace server {

using norda::LocalizedString;
using norda::RuntimeException;
using namespace norda::logging;

namespace {

// Runs the commands that finish without serving clients and turns each outcome into an exit code.
// Validation does nearly all the work: it turns the given name into an identifier, starts a
// standalone environment, resolves the file's path through that environment's registry, opens the
// file once and then has the database code check it. Failures before the file is looked at go to
// reportStartupError, which ends the program; later ones become a log record, a console message
// and exit code 1. Both validation records name the database through the helper here.
void writeDatabaseId(Log& log, const norda::DatabaseId& identifier) {
   log.writer().objectEntry("database");
   identifier.writeTo(log);
}

}

// Only writes the finishing record; the exit code is 0 whether or not that record is active.
int runConfigure() {
   Log log(Level::info, "cli-configure-finish");
   if (log.active) {
      log.writer().objectEntry("msg");
      log.writer().stringValue("Configure was successful, shutting down.");
   }
   return 0;
}

// Returns 0 only for a database found valid, and 1 both for one that cannot be opened and for one
// found corrupt. The first kind is explained on stderr, the second on stdout.
int runValidate(const Options& options) {
   const std::string& identifier = options.database.get();
   // Optional so that construction can happen inside the try block while the value stays usable
   // for the log records further down.
   std::optional<norda::DatabaseId> databaseId;
   try {
      databaseId.emplace(identifier, std::nullopt);
   } catch (const RuntimeException& error) {
      reportStartupError(LocalizedString(nordadModule, "unable to canonicalize database path"), error);
   }
   // Must live until the function returns, because the infrastructure reference taken from it is
   // used up to the validation call.
   std::optional<norda::StandaloneEnvironment> environment;
   try {
      environment.emplace();
   } catch (const RuntimeException& error) {
      reportStartupError(LocalizedString(nordadModule, "unable to create global infrastructure"), error);
   }
   norda::ServerInfrastructure& infrastructure = environment->getInfrastructure();
   norda::CanonicalStoragePath path;
   try {
      // The path comes from databaseFilePath, whereas databaseId keeps the name as given for the
      // log.
      path = infrastructure.getDatabaseRegistry().resolveStoragePath(
         norda::DatabaseId(databaseFilePath(identifier).string(), std::nullopt));
   } catch (const RuntimeException& error) {
      reportStartupError(LocalizedString(nordadModule, "unable to canonicalize database path"), error);
   }
   norda::UUID uuid;
   std::pair<bool, LocalizedString> result;
   try {
      // A path without a provider is thrown as an error here so that it shares the catch block
      // below, with its record and exit code 1.
      if (!path.provider) throw norda::databaseDoesNotExist(norda::DatabaseId(identifier, std::nullopt));
      path.checkAccess(norda::AccessMode::ReadWrite);
      // A file that does not open as a database is not a damaged one.
      std::shared_ptr<norda::StorageResource> resource = path.open(norda::AccessMode::ReadOnly, false);
      // The opening only shows that the file can be opened. The resource is given back before
      // validation, which works from the path.
      path.relinquish(resource);
      result = norda::Database::validate(path, uuid, infrastructure.getRootMemoryTracker(),
         &infrastructure.getDatabaseCacheManager(), nullptr);
   } catch (const RuntimeException& error) {
      {
         Log log(Level::info, "cli-validation-finish");
         if (log.active) {
            writeDatabaseId(log, *databaseId);
            log.writer().objectEntry("valid");
            log.writer().boolValue(false);
            log << error;
         }
      }
      // A file a server holds is not a damaged one: say why it cannot be checked.
      if (error.state == norda::makeSqlstate("55006"))
         std::cerr << error.message.original() << std::endl;
      else if (error.state == norda::makeSqlstate("XX001"))
         // A database file too damaged to open, such as one cut short: say what was found.
         std::cerr << LocalizedString(nordadModule, "{0} is not a valid database: {1}", identifier, error.message).original()
                   << std::endl;
      else
         std::cerr << LocalizedString(nordadModule, "{0} is not a valid database", identifier).original() << std::endl;
      return 1;
   }
   // A UUID's text is 32 hexadecimal digits and 4 hyphens, 36 characters with no room for a
   // terminator, so the string below is built with an explicit length.
   char uuidText[36];
   norda::formatUUID(uuid, uuidText);
   std::string uuidString(uuidText, sizeof(uuidText));
   std::string text = LocalizedString(nordadModule, "database file {0}: UUID \"{1}\"", identifier, uuidString).original();
   {
      Log log(Level::info, "cli-validation-finish");
      if (log.active) {
         writeDatabaseId(log, *databaseId);
         log.writer().objectEntry("uuid");
         log.writer().stringValue(uuidString);
         log.writer().objectEntry("valid");
         log.writer().boolValue(result.first);
      }
   }
   // Flushes the record before the verdict is printed.
   flushLogger(std::chrono::milliseconds(5000));
   if (result.first) {
      std::cout << LocalizedString(nordadModule, "{0} is valid", text).original() << std::endl;
      return 0;
   }
   std::cout << LocalizedString(nordadModule, "{0} is corrupt", text).original() << ": " << result.second.original()
             << std::endl;
   return 1;
}

// Prints only the hash, never the password. An empty password is refused only when the input has
// ended; otherwise it is hashed like any other.
int runScramSha256Hash() {
   norda::security::SecretString password(norda::osdep::promptNewPassword());
   // Two empty answers at the end of the input are no password anybody chose.
   if (password.empty() && std::cin.eof())
      reportStartupError(LocalizedString(nordadModule, "No password was entered: the input ended."));
   std::cout << "Hash: " << norda::computeScramSha256Hash(password.reveal(), {}, norda::scramIterations) << std::endl;
   return 0;
}

}
