// Tests of the --config option: options and settings read from JSON and YAML files.
#include "infra/util/CommandLineOptionsWithConfigFile.hpp"

#include "infra/util/ConfigPlaceholderParser.hpp"
#include "infra/util/JSONNode.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace norda;
using namespace norda::cl;
using testing::HasSubstr;

namespace {

// Declares no positional, so a command line with --config alone is complete. The config option
// comes from the base class, which is constructed first and so registers it ahead of the members
// below.
struct ServerOptions : CommandLineOptionsWithConfigFile {
   explicit ServerOptions(bool allowSettings = true) : CommandLineOptionsWithConfigFile("Server", allowSettings) {}

   Option<bool> readOnly{*this, {.longName = "read-only", .description = "Open read-only"}};
   Option<std::string> dataDir{*this, {.longName = "data-dir", .description = "Data directory"}};
   // The default lets a test see whether an entry in a file was applied or refused.
   Option<unsigned> port{*this, {.longName = "port", .description = "Port"}, 5432};
};

class ConfigFileOption : public testing::Test {
   protected:
   // Each test gets a directory of its own; unique_path replaces each % with a random hexadecimal
   // digit, so tests running side by side do not share files.
   void SetUp() override {
      directory = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("config-test-%%%%-%%%%");
      boost::filesystem::create_directories(directory);
   }
   void TearDown() override { boost::filesystem::remove_all(directory); }

   // Returns the full path, the form in which error messages quote the file. Writing to the same
   // name again replaces the content.
   std::string write(const std::string& name, const std::string& content) {
      auto path = (directory / name).string();
      // The temporary stream is destroyed at the end of this statement, which flushes and closes
      // the file before its path is handed out.
      std::ofstream(path, std::ios::binary) << content;
      return path;
   }

   // Errors can hold text even when assignments is engaged: warnings and refused entries of a file
   // are printed without failing the parse.
   struct Result {
      std::optional<CommandLineOptions::SettingAssignments> assignments;
      std::string errors;
   };

   // Parses with standard error left as it is, for tests that expect the process to end.
   static void parseUncaptured(CommandLineOptions& options, std::vector<std::string> arguments) {
      arguments.insert(arguments.begin(), "prog");
      std::vector<const char*> argv;
      for (const auto& argument : arguments) argv.push_back(argument.c_str());
      // The message has to reach the real standard error, where EXPECT_EXIT looks for it; text
      // caught in a string would vanish with the child process.
      options.parse(static_cast<int>(argv.size()), argv.data());
   }

   static Result parse(CommandLineOptions& options, std::vector<std::string> arguments) {
      struct Capture {
         std::ostringstream text;
         // Relies on text being declared above, so that its buffer exists when it is installed
         // here.
         std::streambuf* saved = std::cerr.rdbuf(text.rdbuf());
         ~Capture() { std::cerr.rdbuf(saved); }
      } errors;
      arguments.insert(arguments.begin(), "prog");
      std::vector<const char*> argv;
      for (const auto& argument : arguments) argv.push_back(argument.c_str());
      auto assignments = options.parse(static_cast<int>(argv.size()), argv.data());
      // The text is copied into the result before errors is destroyed and standard error gets its
      // own buffer back.
      return {std::move(assignments), errors.text.str()};
   }

   boost::filesystem::path directory;
};

TEST_F(ConfigFileOption, ConfigIsTheFirstOption) {
   ServerOptions options;
   std::vector<std::string> names;
   options.forEachOption([&](const OptionBase& option) { names.push_back(option.getName()); });
   ASSERT_FALSE(names.empty());
   EXPECT_EQ(names.front(), "config");
   std::ostringstream help;
   options.showHelp(help);
   EXPECT_THAT(help.str(), HasSubstr("  --config <value>     Configuration file to read settings from (default: none)\n"));
}

// JSON values are kept as nodes, not flattened to text: "threads" stays one setting that holds an
// object. Underscores in names become dashes, so log_file_path arrives as log-file-path, and
// additionalInfo records the file it came from.
TEST_F(ConfigFileOption, JSONMembersBecomeSettingNodes) {
   auto path = write("server.json", R"({"log_file_path": "/var/log/x", "threads": {"min": 1}})");
   ServerOptions options;
   auto result = parse(options, {"--config=" + path});
   ASSERT_TRUE(result.assignments) << result.errors;
   EXPECT_EQ(result.errors, "");
   const auto& assignments = *result.assignments;
   ASSERT_EQ(assignments.size(), 2u);
   EXPECT_EQ(assignments[0].first, "log-file-path");
   // Checked with ASSERT because std::get<1> throws when the variant holds the text alternative.
   ASSERT_EQ(assignments[0].second.value.index(), 1u);
   EXPECT_EQ(std::get<1>(assignments[0].second.value)->readString(), "/var/log/x");
   EXPECT_EQ(assignments[0].second.provenance, SettingProvenance::ConfigFile);
   EXPECT_EQ(assignments[0].second.additionalInfo, path);
   EXPECT_EQ(assignments[1].first, "threads");
   EXPECT_EQ(assignments[1].second.toString(), R"({"min": 1})");
}

// An object under the key _placeholder is replaced by what its source yields before the setting is
// made, so limits becomes {"a": 1} with no trace of the wrapper.
TEST_F(ConfigFileOption, PlaceholdersResolvedInJSON) {
   auto path = write("server.json", R"({"limits": {"_placeholder": {"source": "object", "value": {"a": 1}}}})");
   ServerOptions options;
   auto result = parse(options, {"--config", path});
   ASSERT_TRUE(result.assignments) << result.errors;
   ASSERT_EQ(result.assignments->size(), 1u);
   EXPECT_EQ((*result.assignments)[0].second.toString(), R"({"a": 1})");
}

// YAML entries arrive as plain text, the first alternative of the variant, so 4 is the text "4".
// The name is put in lower case and its underscores become dashes: Log_File_Path gives
// log-file-path.
TEST_F(ConfigFileOption, YAMLEntriesBecomeSettingTexts) {
   auto path = write("server.yaml", "Log_File_Path: /var/log/x\nthreads: 4\n");
   ServerOptions options;
   auto result = parse(options, {"--config=" + path});
   ASSERT_TRUE(result.assignments) << result.errors;
   const auto& assignments = *result.assignments;
   ASSERT_EQ(assignments.size(), 2u);
   EXPECT_EQ(assignments[0].first, "log-file-path");
   ASSERT_EQ(assignments[0].second.value.index(), 0u);
   EXPECT_EQ(std::get<0>(assignments[0].second.value), "/var/log/x");
   EXPECT_EQ(assignments[0].second.provenance, SettingProvenance::ConfigFile);
   EXPECT_EQ(assignments[1].second.toString(), "4");
}

// The file is applied at the moment --config is reached. It therefore overrides arguments before
// it and is overridden by arguments after it, and entries may spell a name with underscores or
// dashes.
TEST_F(ConfigFileOption, FileAssignsOptionsAtItsPlace) {
   auto path = write("server.yml", "read_only: true\ndata-dir: /data\nport: 7483\n");
   {
      ServerOptions options;
      auto result = parse(options, {"--read-only=false", "--config=" + path});
      ASSERT_TRUE(result.assignments) << result.errors;
      // Entries that match a declared option are assigned to it and do not show up as settings as
      // well.
      EXPECT_TRUE(result.assignments->empty());
      EXPECT_TRUE(options.readOnly.get());
      // An option set from a file has ordinal -1, which sets it apart from 0 for not assigned and
      // from the positive numbers of the command line.
      EXPECT_EQ(options.readOnly.getOrdinal(), -1);
      EXPECT_TRUE(options.readOnly.wasSpecified());
      EXPECT_EQ(options.dataDir.get(), "/data");
      EXPECT_EQ(options.port.get(), 7483u);
   }
   {
      ServerOptions options;
      auto result = parse(options, {"--config=" + path, "--read-only=false"});
      ASSERT_TRUE(result.assignments) << result.errors;
      EXPECT_FALSE(options.readOnly.get());
      // --config itself takes ordinal 1 and the entries of the file take none, so the argument
      // after it is number 2.
      EXPECT_EQ(options.readOnly.getOrdinal(), 2);
   }
}

// A refused value in a file is milder than on the command line: the message is printed, port keeps
// 5432, and both the remaining entries and the parse go on.
TEST_F(ConfigFileOption, RejectedOptionTextKeepsValueAndGoesOn) {
   auto path = write("server.yaml", "port: many\ndata_dir: /d\n");
   ServerOptions options;
   auto result = parse(options, {"--config=" + path});
   ASSERT_TRUE(result.assignments) << result.errors;
   EXPECT_EQ(result.errors, "Invalid command line argument 'many'\n");
   EXPECT_EQ(options.port.get(), 5432u);
   EXPECT_EQ(options.dataDir.get(), "/d");
}

// Settings of a file are inserted where --config stood, not gathered at either end of the list.
TEST_F(ConfigFileOption, SettingsStandAtThePlaceOfTheFile) {
   auto path = write("server.json", R"({"middle": 2})");
   ServerOptions options;
   auto result = parse(options, {"--before=1", "--config=" + path, "--after=3"});
   ASSERT_TRUE(result.assignments) << result.errors;
   std::vector<std::string> names;
   for (const auto& [name, value] : *result.assignments) names.push_back(name + "=" + value.toString());
   EXPECT_EQ(names, (std::vector<std::string>{"before=1", "middle=2", "after=3"}));
}

// The second file replaces just the names it contains: data_dir is overwritten, while port from
// the first file stays 1.
TEST_F(ConfigFileOption, FilesReadInTurn) {
   auto a = write("a.yaml", "data_dir: from-a\nport: 1\n");
   auto b = write("b.json", R"({"data_dir": "from-b"})");
   ServerOptions options;
   auto result = parse(options, {"--config=" + a, "--config=" + b});
   ASSERT_TRUE(result.assignments) << result.errors;
   EXPECT_EQ(options.dataDir.get(), "from-b");
   EXPECT_EQ(options.port.get(), 1u);
}

TEST_F(ConfigFileOption, UnknownExtensionsReadAsYAML) {
   // Extensions are compared with case, so ".JSON" is not ".json" and falls back to YAML, as does
   // a name without an extension. The fallback warns but still applies the file.
   for (const char* name : {"settings.conf", "settings.JSON", "settings"}) {
      auto path = write(name, "data_dir: /yaml\n");
      ServerOptions options;
      auto result = parse(options, {"--config=" + path});
      ASSERT_TRUE(result.assignments) << result.errors;
      EXPECT_EQ(result.errors, "Warning: The extension of the configuration file '" + path +
                                  "' is unrecognized. Known extensions are '.yaml', '.yml', '.json'. Interpreting the "
                                  "config as YAML.\n");
      EXPECT_EQ(options.dataDir.get(), "/yaml");
   }
}

// With settings turned off an unknown entry has nowhere to go. Each one is reported on its own
// line, yet reading continues, so read_only between the two is applied and the parse succeeds.
TEST_F(ConfigFileOption, UnknownEntriesWithoutSettingArguments) {
   auto path = write("server.json", R"({"one": 1, "read_only": true, "two": 2})");
   ServerOptions options(false);
   auto result = parse(options, {"--config=" + path});
   ASSERT_TRUE(result.assignments) << result.errors;
   EXPECT_TRUE(result.assignments->empty());
   EXPECT_EQ(result.errors, "Error in configuration file " + path + ": Option one does not exist\nError in configuration file " +
                               path + ": Option two does not exist\n");
   EXPECT_TRUE(options.readOnly.get());
}

// A missing path is an ordinary command line error: parse returns an empty optional, unlike an
// unreadable file, which ends the process.
TEST_F(ConfigFileOption, ConfigWithoutValue) {
   ServerOptions options;
   auto result = parse(options, {"--config"});
   EXPECT_FALSE(result.assignments);
   EXPECT_EQ(result.errors, "Command line option '--config' requires a value. Try prog --help\n");
}

struct FatalCase {
   const char* name;
   const char* fileName;
   // Null means that the file is not created, which gives the missing-file case.
   const char* content;
   // The marker @PATH@ stands for the path, which is random and known only at run time.
   const char* message;
};

// Uses WithParamInterface because ConfigFileOption already derives from testing::Test;
// TestWithParam would bring in a second Test base.
class ConfigFileFatal : public ConfigFileOption, public testing::WithParamInterface<FatalCase> {};

TEST_P(ConfigFileFatal, ExitsWithCode1) {
   std::string path = GetParam().content ? write(GetParam().fileName, GetParam().content) : (directory / GetParam().fileName).string();
   std::string message = GetParam().message;
   // Replaces each marker, 6 being the length of "@PATH@". The search restarts from the front each
   // time, so it ends only as long as the path does not contain the marker itself.
   for (size_t at; (at = message.find("@PATH@")) != std::string::npos;) message.replace(at, 6, path);
   ServerOptions options;
   // EXPECT_EXIT runs the statement in a child process, so the exit with code 1 does not end the
   // test run. The message need only occur within the error output.
   EXPECT_EXIT(parseUncaptured(options, {"--config=" + path}), testing::ExitedWithCode(1), HasSubstr(message));
}

INSTANTIATE_TEST_SUITE_P(
   Cases, ConfigFileFatal,
   testing::Values(
      FatalCase{"MissingFile", "missing.json", nullptr, "Cannot open configuration file @PATH@\n"},
      FatalCase{"JSONSyntax", "bad.json", "{\"a\": }",
                "Error in configuration file @PATH@: Expected a value, at line 1, column 7\n"},
      FatalCase{"JSONTopLevelNotObject", "list.json", "[1, 2]",
                "Error in configuration file @PATH@: unexpected JSON type: received JSON array, expected: JSON object\n"},
      FatalCase{"Placeholder", "env.json", R"({"a": {"_placeholder": {"source": "env", "value": "NT_SURELY_UNSET_VARIABLE"}}})",
                "Error in configuration file @PATH@: Configuration error: could not load placeholder from the environment "
                "variable 'NT_SURELY_UNSET_VARIABLE'\n"},
      FatalCase{"YAMLSyntax", "bad.yaml", "a: 1\nmy key: 2\n",
                "Error in configuration file @PATH@: line 2 malformed: whitespace in key is not supported\n"}),
   [](const testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

// A directory exists but gives the same message as a missing file, not the one for pipes and
// devices.
TEST_F(ConfigFileOption, DirectoryCannotBeOpened) {
   ServerOptions options;
   EXPECT_EXIT(parseUncaptured(options, {"--config=" + directory.string()}), testing::ExitedWithCode(1),
               HasSubstr("Cannot open configuration file " + directory.string() + "\n"));
}

// A FIFO would block the start-up forever and a device never end: only regular files are read.
TEST_F(ConfigFileOption, FifosAndDevicesAreRefused) {
   auto fifo = (directory / "pipe.yaml").string();
   ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
   // Both elements must be of one type for the braced list to be deduced, hence the explicit
   // std::string.
   for (const std::string& path : {fifo, std::string("/dev/zero")}) {
      ServerOptions options;
      EXPECT_EXIT(parseUncaptured(options, {"--config=" + path}), testing::ExitedWithCode(1),
                  HasSubstr("Error in configuration file " + path + ": \"" + path + "\" is not a regular file"));
   }
}

TEST_F(ConfigFileOption, OversizedFileIsRefused) {
   // "a: " and the line break add four bytes, so the file is just over the limit while its content
   // is otherwise plain YAML.
   auto path = write("big.yaml", "a: " + std::string(maxConfigurationFileSize, 'x') + "\n");
   ServerOptions options;
   EXPECT_EXIT(parseUncaptured(options, {"--config=" + path}), testing::ExitedWithCode(1),
               HasSubstr("Error in configuration file " + path + ": \"" + path + "\" is larger than " +
                         std::to_string(maxConfigurationFileSize) + " bytes"));
}

TEST_F(ConfigFileOption, FileNamingItselfEndsTheProcess) {
   // The path is worked out before writing, because the content has to name the file itself.
   auto path = (directory / "self.yaml").string();
   write("self.yaml", "config: " + path + "\n");
   ServerOptions options;
   // Since entries are applied while the file is being read, naming itself would start the same
   // read again without end; the check turns that into an exit with a message.
   EXPECT_EXIT(parseUncaptured(options, {"--config=" + path}), testing::ExitedWithCode(1),
               HasSubstr("Error in configuration file " + path +
                         ": the file is already being read; it may not name itself through --config\n"));
}

// Nesting is allowed as long as the files differ. Port comes from the inner file, and port_extra
// shows that the outer file is read on afterwards; it is not mistaken for port, because names must
// match in full.
TEST_F(ConfigFileOption, FileMayNameAnotherFile) {
   auto inner = write("inner.yaml", "port: 9\n");
   auto outer = write("outer.yaml", "config: " + inner + "\nport_extra: 1\n");
   ServerOptions options;
   auto result = parse(options, {"--config=" + outer});
   ASSERT_TRUE(result.assignments) << result.errors;
   EXPECT_EQ(options.port.get(), 9u);
   ASSERT_EQ(result.assignments->size(), 1u);
   EXPECT_EQ((*result.assignments)[0].first, "port-extra");
}

}
