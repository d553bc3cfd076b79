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
#include "rts/database/ServerInfrastructure.hpp"
#include "tools/nordad/MainDatabase.hpp"
#include "tools/nordad/Options.hpp"
#include "tools/nordad/StartupError.hpp"

#include <boost/filesystem/operations.hpp>

#include <iostream>
#include <optional>
#include <string>

namespace server {

using norda::LocalizedString;
using norda::RuntimeException;
using namespace norda::logging;

namespace {

void writeDatabaseId(Log& log, const std::string& identifier) {
   log.writer().objectEntry("database");
   beginObject(log);
   log.writer().objectEntry("name");
   log.writer().stringValue(identifier);
   endObject(log);
}

}

int runConfigure() {
   Log log(Level::info, "cli-configure-finish");
   if (log.active) {
      log.writer().objectEntry("msg");
      log.writer().stringValue("Configure was successful, shutting down.");
   }
   return 0;
}

int runValidate(const Options& options) {
   const std::string& identifier = options.database.get();
   std::optional<norda::StandaloneEnvironment> environment;
   try {
      environment.emplace();
   } catch (const RuntimeException& error) {
      reportStartupError(LocalizedString(nordadModule, "unable to create global infrastructure"), error);
   }
   boost::filesystem::path path;
   try {
      path = databaseFilePath(identifier);
   } catch (const RuntimeException& error) {
      reportStartupError(LocalizedString(nordadModule, "unable to canonicalize database path"), error);
   }
   try {
      checkDatabaseFileAccess(path);
      validateDatabaseFile(path);
   } catch (const RuntimeException& error) {
      {
         Log log(Level::info, "cli-validation-finish");
         if (log.active) {
            writeDatabaseId(log, identifier);
            log.writer().objectEntry("valid");
            log.writer().boolValue(false);
            log << error;
         }
      }
      std::cerr << LocalizedString(nordadModule, "{0} is not a valid database", identifier).original() << std::endl;
      return 1;
   }
}

int runScramSha256Hash() {
   norda::security::SecretString password(norda::osdep::promptNewPassword());
   // Two empty answers at the end of the input are no password anybody chose.
   if (password.empty() && std::cin.eof())
      reportStartupError(LocalizedString(nordadModule, "No password was entered: the input ended."));
   std::cout << "Hash: " << norda::computeScramSha256Hash(password.reveal(), {}, norda::scramIterations) << std::endl;
   return 0;
}

}
