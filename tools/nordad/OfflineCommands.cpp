// configure, validate and scram-sha256-hash.
#include "tools/nordad/OfflineCommands.hpp"

#include "infra/osdep/Shell.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Scram.hpp"
#include "infra/util/SecretString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "tools/nordad/Options.hpp"
#include "tools/nordad/RolePassword.hpp"
#include "tools/nordad/StartupError.hpp"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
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

// Opens the file for reading; the reader of database files is not part of this build, so
// every file that opens is then refused as unreadable.
[[noreturn]] void validateDatabaseFile(const boost::filesystem::path& path) {
   int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
   if (descriptor < 0)
      throw RuntimeException(norda::makeSqlstate("58030"),
         LocalizedString(nordadModule, "The database file {0} could not be opened: {1}", path.string(),
            std::strerror(errno)));
   ::close(descriptor);
   throw RuntimeException(norda::makeSqlstate("0A000"),
      LocalizedString(nordadModule, "The database file {0} cannot be read: this build has no database storage",
         path.string()));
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
   boost::filesystem::path path;
   try {
      if (identifier.empty())
         throw RuntimeException(norda::makeSqlstate("3D000"),
            LocalizedString(nordadModule, "Norda was unable to resolve the storage identifier for database {0}.",
               identifier));
      path = boost::filesystem::absolute(identifier);
   } catch (const RuntimeException& error) {
      reportStartupError(LocalizedString(nordadModule, "unable to canonicalize database path"), error);
   }
   try {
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
