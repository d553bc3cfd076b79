// The --config option: reads a JSON or YAML configuration file at its place on the command line.
#include "infra/util/CommandLineOptionsWithConfigFile.hpp"

#include "infra/osdep/File.hpp"
#include "infra/osdep/TextConversion.hpp"
#include "infra/util/ConfigPlaceholderParser.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/YAMLReader.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <iostream>
#include <system_error>

namespace norda::cl {

namespace {

// Turns the path given to --config into option values and setting assignments. The option's
// callback passes the path to the reader, which loads the whole file, parses it by its extension,
// assigns the entries that match options and then adds the others as settings. An entry may itself
// be a config option, so reading can recurse, and a shared stack of file identities stops a file
// from being entered twice at once. Files that cannot be read or parsed end the process.
constexpr const char* modulePath = "norda/infra/util/CommandLineOptionsWithConfigFile";

void printLine(std::ostream& stream, const LocalizedString& message) { stream << message.original() << '\n'; }

// std::exit does not unwind the stack, so the destructors of the callers' local objects do not
// run. Callers rely on this function not returning and have no code for the failed case after it.
[[noreturn]] void failFile(const std::string& path, const LocalizedString& reason) {
   printLine(std::cerr, LocalizedString(modulePath, "Error in configuration file {0}: {1}", path, reason));
   std::exit(1);
}

}

// The base class is constructed before config, so the option receives an owner that is ready as a
// CommandLineOptions.
CommandLineOptionsWithConfigFile::CommandLineOptionsWithConfigFile(const char* header, bool allowSettingArguments)
   : CommandLineOptions(header, allowSettingArguments),
     config(*this, {.longName = "config", .description = "Configuration file to read settings from (default: none)"},
            &CommandLineOptionsWithConfigFile::onConfigOption) {}

CommandLineOptionsWithConfigFile::~CommandLineOptionsWithConfigFile() = default;

bool CommandLineOptionsWithConfigFile::onConfigOption(CommandLineOptions& owner, std::ostream& errors,
                                                      const std::string* value) {
   // A null value means the option came without a text, which must be settled before the
   // dereference below.
   if (!value) {
      printLine(errors, LocalizedString(modulePath, "parameter --config requires a value"));
      return false;
   }
   try {
      // The callback belongs to the config member, whose owner is always this class.
      static_cast<CommandLineOptionsWithConfigFile&>(owner).readConfigFile(*value);
   } catch (const LocalizedException& e) {
      // Reached only by exceptions that readConfigFile lets through; errors it hands to failFile
      // have already ended the process.
      errors << e.what() << '\n';
      return false;
   }
   return true;
}

void CommandLineOptionsWithConfigFile::readConfigFile(const std::string& path) {
   // Declared outside the try block because both the handler and the later steps use it.
   boost::filesystem::path filePath;
   std::istringstream stream;
   boost::system::error_code error;
   try {
      filePath = osdep::toPath(path);
      stream.str(osdep::readRegularFile(filePath, maxConfigurationFileSize));
   } catch (const std::system_error& e) {
      // A FIFO or a device would block or never end, a huge file exhaust memory; a directory, a
      // missing file or a text that names no file cannot be opened.
      bool refused = e.code() == std::errc::file_too_large ||
         (e.code() == std::errc::invalid_argument && !boost::filesystem::is_directory(filePath, error));
      if (refused) failFile(path, LocalizedString(modulePath, "{0}", e.what()));
      printLine(std::cerr, LocalizedString(modulePath, "Cannot open configuration file {0}", path));
      std::exit(1);
   }

   // Resolving symbolic links and relative parts gives a.json and ./a.json the same identity. If
   // that fails, the text as given is used instead.
   auto canonical = boost::filesystem::canonical(filePath, error);
   std::string identity = error ? path : canonical.string();
   if (std::find(filesBeingRead.begin(), filesBeingRead.end(), identity) != filesBeingRead.end())
      failFile(path, LocalizedString(modulePath, "the file is already being read; it may not name itself through --config"));
   // Pushed only after the search above, since a file would otherwise find its own mark.
   filesBeingRead.push_back(identity);
   // Takes the mark away on every normal or exceptional exit, so the same file can be read again
   // later. Nested reads remove their marks first, so the last element is this file's own.
   struct Unmark {
      std::vector<std::string>& files;
      ~Unmark() { files.pop_back(); }
   } unmark{filesBeingRead};

   // The comparison is case-sensitive: settings.JSON draws the warning and is read as YAML.
   std::string extension = filePath.extension().string();
   bool isJSON = extension == ".json";
   if (!isJSON && extension != ".yml" && extension != ".yaml")
      printLine(std::cerr, LocalizedString(modulePath,
                                           "Warning: The extension of the configuration file '{0}' is unrecognized. Known "
                                           "extensions are '.yaml', '.yml', '.json'. Interpreting the config as YAML.",
                                           path));

   auto applyRemaining = [&](Entries&& remaining) {
      for (auto& [key, node] : remaining) {
         if (!allowsSettingArguments()) {
            printLine(std::cerr, LocalizedString(modulePath, "Error in configuration file {0}: Option {1} does not exist", path, key));
            // An unknown name is reported but is not fatal, and the remaining entries are still
            // looked at.
            continue;
         }
         // JSON hands over the node itself, so nested objects and arrays keep their structure;
         // YAML hands over only the text.
         if (isJSON)
            addSettingAssignment(std::move(key), SettingValue(std::shared_ptr<JSONNode>(std::move(node)), SettingProvenance::ConfigFile, path));
         else
            addSettingAssignment(std::move(key), SettingValue(node->asString(), SettingProvenance::ConfigFile, path));
      }
   };

   if (isJSON) {
      try {
         auto root = JSONReader::parse(stream, false, ConfigPlaceholderParser());
         // The inner call finishes before the first setting is added. With {"x": 1, "config":
         // "b.json"}, where x names no option, the settings of b.json are therefore added before
         // x.
         applyRemaining(applyConfigEntries(JSONNode::destructureObject(std::move(root))));
      } catch (const LocalizedException& e) {
         failFile(path, e.message);
      }
   } else {
      try {
         applyRemaining(applyConfigEntries(JSONNode::destructureObject(YAMLReader::parse(stream))));
      } catch (const YAMLException& e) {
         failFile(path, e.message);
      }
   }
}

// Call this only while the file is marked in filesBeingRead, because the error path takes the
// file's name from the last mark.
CommandLineOptionsWithConfigFile::Entries CommandLineOptionsWithConfigFile::applyConfigEntries(Entries&& entries) {
   Entries remaining;
   for (auto& [key, node] : entries) {
      OptionBase* option = findLongOption(key);
      if (!option) {
         // The exact spelling is tried first. A key such as log_file that matches nothing is then
         // looked up as log-file, and it keeps the dashes if it ends up in the remaining entries.
         std::replace(key.begin(), key.end(), '_', '-');
         option = findLongOption(key);
      }
      if (!option) {
         remaining.emplace_back(std::move(key), std::move(node));
         continue;
      }
      // A rejected text has printed the option's message; the option keeps its value. A text
      // that no option can hold (a NUL byte, invalid UTF-8) is an error of the file.
      std::string text = node->asString();
      if (auto check = checkSettingText(text); !check.isSuccess())
         failFile(filesBeingRead.back(), LocalizedString(modulePath, "option '{0}': {1}", key, *check.message));
      // For a nested config entry this call reads the other file completely before the loop goes
      // on; its mark is gone by then, so back() names this file again.
      option->assign(std::cerr, &text, -1);
      // A secret now lives in the option alone.
      if (option->isSecret()) {
         // There are two copies to wipe: the local text and the one still held by the parsed node.
         wipeText(text);
         wipeText(node->value);
      }
   }
   return remaining;
}

}
