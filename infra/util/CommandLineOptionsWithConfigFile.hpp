// Option sets with the built-in --config option, which reads options and settings from JSON or YAML files.
#pragma once

#include "infra/util/CommandLineOptions.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norda {
struct JSONNode;
}

namespace norda::cl {

// A CommandLineOptions whose first option is --config <value>. The file is read
// when the option is met: entries naming an option assign it (ordinal -1), all
// others become setting assignments at that place of the command line, as if
// they had been given as --<setting>=<value>. A name ending in ".json" is read
// as JSON with placeholders, anything else as YAML. Fatal errors in a file print
// a message to standard error and end the process with exit code 1.
class CommandLineOptionsWithConfigFile : public CommandLineOptions {
   public:
   CommandLineOptionsWithConfigFile(const char* header, bool allowSettingArguments);
   ~CommandLineOptionsWithConfigFile() override;

   // Whether --config was given (directly, not through a configuration file).
   bool wasConfigGiven() const { return config.wasSpecified(); }

   private:
   using Entries = std::vector<std::pair<std::string, std::unique_ptr<JSONNode>>>;

   // The callback of --config; false rejects the value, which fails the parse.
   static bool onConfigOption(CommandLineOptions& owner, std::ostream& errors, const std::string* value);
   void readConfigFile(const std::string& path);
   // Assigns the entries that name options and returns the others, keys with "-" for "_".
   Entries applyConfigEntries(Entries&& entries);

   CallbackOption config;
   // Identities of the files being read, innermost last: a file that names itself through
   // --config, directly or not, would otherwise be read until the stack runs out.
   std::vector<std::string> filesBeingRead;
};

}
