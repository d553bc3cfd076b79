// The command line of the server program: its options, the command word, the --init modes and the debug defaults.
#pragma once

#include "infra/util/CommandLineOptionsWithConfigFile.hpp"

#include <map>
#include <string>

namespace server {

enum class Command { Run = 0, Configure = 1, Validate = 2, ScramSha256Hash = 3 };
// How the main database is initialised when it exists already.
enum class InitMode { Fail = 0, Open = 1, Overwrite = 2 };

// Word to value, in byte order of the words.
extern const std::map<std::string, Command> commandNames;
extern const std::map<std::string, InitMode> initModeNames;

// Every option nordad accepts. The triggers (--help, --version, --license, --settings,
// --capabilities) print their listing while the command line is parsed and throw ExitCode{0}.
class Options : public norda::cl::CommandLineOptionsWithConfigFile {
   public:
   Options();
   ~Options() override;

   // Fills options that were not given with values for debugging: the location is ":cwd",
   // ":temp" or a directory. A failure to find the current or temporary directory throws
   // std::system_error.
   void applyDebugDefaults(const std::string& location);

   norda::cl::Option<unsigned> port;
   norda::cl::Option<std::string> listenAddresses;
   norda::cl::Option<std::string> listenConnection;
   norda::cl::Option<std::string> whitelist;
   norda::cl::Option<std::string> logDir;
   norda::cl::Option<std::string> database;
   norda::cl::Option<bool> readOnly;
   norda::cl::Option<bool> strictSettingsMode;
   norda::cl::Option<bool> readSettingsFromEnv;
   norda::cl::Option<norda::SecretText> encryptionKey;
   norda::cl::Argument<std::string> command;
   norda::cl::OptionTrigger help;
   norda::cl::OptionTrigger version;
   norda::cl::OptionTrigger license;
   norda::cl::OptionTrigger settings;
   norda::cl::OptionTrigger capabilities;
   norda::cl::Option<std::string> init;
   norda::cl::Option<bool> password;
   norda::cl::Option<bool> noPassword;
   norda::cl::Option<unsigned> callbackPort;
   norda::cl::Option<std::string> callbackAddress;
   norda::cl::Option<std::string> callbackConnection;
   norda::cl::Option<std::string> initUser;
   norda::cl::Option<bool> noInitPassword;
   norda::cl::Option<std::string> sslKey;
   norda::cl::Option<std::string> sslCertificate;
   norda::cl::Option<bool> allowExperimental;
   norda::cl::Option<bool> telemetryOptIn;
};

}
