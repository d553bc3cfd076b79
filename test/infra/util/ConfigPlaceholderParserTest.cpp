// Tests of placeholder resolution in JSON configuration files.
#include "infra/util/ConfigPlaceholderParser.hpp"

#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace norda;

namespace {

// Environment variables and files the cases refer to; names carry the placeholders
// "@DIR@" for the directory of the files.
class ConfigPlaceholders : public testing::Test {
   protected:
   // GoogleTest calls this once for each suite built on the fixture, the two parameterised ones
   // included. Each suite thus gets its own directory and sets the variables anew, and the static
   // pointer is assigned again each time.
   static void SetUpTestSuite() {
      // Each percent sign becomes a random hexadecimal digit, so test processes running side by
      // side do not share a directory.
      directory = new boost::filesystem::path(boost::filesystem::temp_directory_path() /
                                              boost::filesystem::unique_path("placeholder-test-%%%%-%%%%"));
      boost::filesystem::create_directories(*directory);
      // The line end is part of the content on purpose: a case checks that it survives when the
      // file is loaded as a string.
      write("line.txt", "abc\n");
      write("list.json", "[1, 2]");
      // The last argument 1 overwrites a value inherited from the calling environment, so the
      // results do not depend on where the tests run.
      setenv("NT_PORT", "7483", 1);
      // Set but empty, in contrast to NT_UNSET: the first must yield an empty string, the second
      // the default or an error.
      setenv("NT_EMPTY", "", 1);
      setenv("NT_WORD", "abc", 1);
      // The value is the name of another variable, so a nested placeholder can look up which
      // variable to read.
      setenv("NT_NAME", "NT_PORT", 1);
      // The value is itself the text of a placeholder. It shows whether loaded text is resolved a
      // second time.
      setenv("NT_LOADED", R"({"_placeholder": {"source": "env", "value": "NT_PORT"}})", 1);
      // The environment holds this as "NT_EQ=x=5". A search that only compared prefixes would find
      // a variable "NT_EQ=x" with the value 5, and a case below checks that no such variable is
      // seen.
      setenv("NT_EQ", "x=5", 1);
      // Cases rely on this name having no value, so one inherited from outside has to go.
      unsetenv("NT_UNSET");
   }
   static void TearDownTestSuite() {
      // The files must be removed before the path object is deleted, since the path is read
      // through that pointer.
      boost::filesystem::remove_all(*directory);
      delete directory;
      // The list has to name each variable that the setup sets; one left out would stay visible to
      // later suites in the same process.
      for (const char* name : {"NT_PORT", "NT_EMPTY", "NT_WORD", "NT_NAME", "NT_LOADED", "NT_EQ"}) unsetenv(name);
   }

   // The directory must exist already. The stream closes at the end of the function, so the
   // content is in the file before a test reads it.
   static void write(const char* name, const std::string& content) {
      std::ofstream file((*directory / name).string(), std::ios::binary);
      file << content;
   }

   // Applied to inputs as well as to expected texts, because the directory name is known only at
   // run time. The search starts again from the front after each replacement, so several marks in
   // one text are all replaced, as the messages about a directory need. The 5 is the length of the
   // mark.
   static std::string expand(std::string text) {
      for (size_t at; (at = text.find("@DIR@")) != std::string::npos;) text.replace(at, 5, directory->string());
      return text;
   }

   // Handing a ConfigPlaceholderParser to the reader is what turns resolution on. The expanded
   // text is a temporary that lives until parse has returned, so the view stays valid during
   // parsing.
   static std::unique_ptr<JSONNode> read(const std::string& text) {
      return JSONReader::parse(std::string_view(expand(text)), false, ConfigPlaceholderParser());
   }

   static boost::filesystem::path* directory;
};

boost::filesystem::path* ConfigPlaceholders::directory = nullptr;

struct Resolved {
   const char* name;
   const char* input;
   const char* result;
};

// Adding the parameter interface to the existing fixture lets TEST_P cases share the files and
// variables that the plain TEST_F test uses.
class ConfigPlaceholdersResolve : public ConfigPlaceholders, public testing::WithParamInterface<Resolved> {};

// The comparison is on printed text, so expected results must follow the printer's spacing. It
// also keeps types apart: the number 7483 and the string "7483" print differently.
TEST_P(ConfigPlaceholdersResolve, ToValue) { EXPECT_EQ(read(GetParam().input)->print(), expand(GetParam().result)); }

// Without a type the loaded text is parsed as JSON, so NT_PORT gives a number. A default is
// inserted as written, even when the type is string. In the nested case the inner placeholder
// yields "NT_PORT" and the outer one then reads 7483. The two zero byte cases guard against
// cutting a name at that byte: "NT_PORT" or "line.txt" would otherwise be found and the default
// not used.
INSTANTIATE_TEST_SUITE_P(
   Cases, ConfigPlaceholdersResolve,
   testing::Values(
      Resolved{"EnvAsJSON", R"({"p": {"_placeholder": {"source": "env", "value": "NT_PORT"}}})", R"({"p": 7483})"},
      Resolved{"EnvAsString", R"({"p": {"_placeholder": {"source": "env", "value": "NT_PORT", "type": "string"}}})",
               R"({"p": "7483"})"},
      Resolved{"EnvSetToEmpty", R"({"p": {"_placeholder": {"source": "env", "value": "NT_EMPTY", "type": "string"}}})",
               R"({"p": ""})"},
      Resolved{"EnvUnsetGivesDefault", R"({"p": {"_placeholder": {"source": "env", "value": "NT_UNSET", "default": 5}}})",
               R"({"p": 5})"},
      Resolved{"DefaultNotConverted",
               R"({"p": {"_placeholder": {"source": "env", "value": "NT_UNSET", "default": 5, "type": "string"}}})",
               R"({"p": 5})"},
      Resolved{"NameWithEqualsIsNoVariable",
               R"({"p": {"_placeholder": {"source": "env", "value": "NT_EQ=x", "default": "unset"}}})", R"({"p": "unset"})"},
      Resolved{"NameWithNulIsNoVariable",
               R"({"p": {"_placeholder": {"source": "env", "value": "NT_PORT\u0000x", "default": "unset"}}})",
               R"({"p": "unset"})"},
      Resolved{"Object", R"({"_placeholder": {"source": "object", "value": {"a": 1}}})", R"({"a": 1})"},
      Resolved{"NestedPlaceholderInDescription",
               R"({"_placeholder": {"source": "env", "type": "string",
                                    "value": {"_placeholder": {"source": "env", "value": "NT_NAME", "type": "string"}}}})",
               R"("7483")"},
      Resolved{"OrdinaryObjectsUnchanged", R"({"a": {}, "b": {"c": [1, {"d": null}]}})",
               R"({"a": {}, "b": {"c": [1, {"d": null}]}})"},
      Resolved{"LoadedTextNotResolved", R"({"p": {"_placeholder": {"source": "env", "value": "NT_LOADED"}}})",
               R"({"p": {"_placeholder": {"source": "env", "value": "NT_PORT"}}})"},
      Resolved{"FileAsStringKeepsLineEnd", R"({"p": {"_placeholder": {"source": "file", "value": "@DIR@/line.txt", "type": "string"}}})",
               R"({"p": "abc\n"})"},
      Resolved{"FileAsJSON", R"({"p": {"_placeholder": {"source": "file", "value": "@DIR@/list.json"}}})", R"({"p": [1, 2]})"},
      Resolved{"MissingFileGivesDefault",
               R"({"p": {"_placeholder": {"source": "file", "value": "@DIR@/missing", "default": "x"}}})", R"({"p": "x"})"},
      Resolved{"PathWithNulNamesNothing",
               R"({"p": {"_placeholder": {"source": "file", "value": "@DIR@/line.txt\u0000", "default": "x"}}})",
               R"({"p": "x"})"}),
   [](const testing::TestParamInfo<Resolved>& info) { return std::string(info.param.name); });

// The message is compared in full. Where it names the directory it carries the mark, just as the
// input does.
struct Refused {
   const char* name;
   const char* input;
   const char* message;
};

class ConfigPlaceholdersRefuse : public ConfigPlaceholders, public testing::WithParamInterface<Refused> {};

TEST_P(ConfigPlaceholdersRefuse, WithMessage) {
   try {
      read(GetParam().input);
      FAIL() << "no exception";
   } catch (const ConfigurationException& e) {
      EXPECT_EQ(e.what(), expand(GetParam().message));
   }
}

// A repeated "_placeholder" key counts as an additional key, so neither of the two silently wins.
// The miscapitalised "Source" is reported as a missing 'source', which shows that required keys
// are checked before unexpected ones. The device case matters because /dev/zero never ends: it has
// to be refused by its file kind, not read. A missing file is named without a cause, whereas a
// directory or device comes with the reason.
INSTANTIATE_TEST_SUITE_P(
   Cases, ConfigPlaceholdersRefuse,
   testing::Values(
      Refused{"AdditionalKey", R"({"_placeholder": {"source": "env", "value": "NT_PORT"}, "x": 1})",
              R"(Configuration error: placeholder object may not contain additional key ({"_placeholder": {"source": "env", "value": "NT_PORT"}, "x": 1}))"},
      Refused{"RepeatedPlaceholderKey",
              R"({"_placeholder": {"source": "env", "value": "A"}, "_placeholder": {"source": "env", "value": "B"}})",
              R"(Configuration error: placeholder object may not contain additional key ({"_placeholder": {"source": "env", "value": "A"}, "_placeholder": {"source": "env", "value": "B"}}))"},
      Refused{"LoadedTextNotJSON", R"({"_placeholder": {"source": "env", "value": "NT_WORD"}})",
              "Configuration error: the value of the placeholder from the environment variable 'NT_WORD' cannot be parsed as "
              "JSON"},
      Refused{"DirectoryAsJSON", R"({"_placeholder": {"source": "file", "value": "@DIR@"}})",
              "Configuration error: could not load placeholder from the file '@DIR@': \"@DIR@\" is not a regular file: "
              "Invalid argument"},
      Refused{"DirectoryAsText", R"({"_placeholder": {"source": "file", "value": "@DIR@", "type": "string"}})",
              "Configuration error: could not load placeholder from the file '@DIR@': \"@DIR@\" is not a regular file: "
              "Invalid argument"},
      Refused{"Device", R"({"_placeholder": {"source": "file", "value": "/dev/zero", "type": "string"}})",
              "Configuration error: could not load placeholder from the file '/dev/zero': \"/dev/zero\" is not a regular "
              "file: Invalid argument"},
      Refused{"DescriptionNotObject", R"({"_placeholder": 1})",
              "unexpected JSON type for key '_placeholder': received JSON number, expected: JSON object"},
      Refused{"SourceKeyMiscapitalised", R"({"_placeholder": {"Source": "env", "value": "NT_PORT"}})",
              "The required key 'source' is missing"},
      Refused{"ValueMissing", R"({"_placeholder": {"source": "env"}})", "The required key 'value' is missing"},
      Refused{"UnknownSource", R"({"_placeholder": {"source": "ENV", "value": "NT_PORT"}})", "unknown enum value 'ENV'"},
      Refused{"UnknownType", R"({"_placeholder": {"source": "env", "value": "NT_PORT", "type": "text"}})",
              "unknown enum value 'text'"},
      Refused{"ExtraKey", R"({"_placeholder": {"source": "env", "value": "NT_PORT", "comment": "x"}})",
              "Got an unexpected key 'comment', supported keys are 'default', 'source', 'type', 'value'."},
      Refused{"TypeWithObject", R"({"_placeholder": {"source": "object", "value": {"a": 1}, "type": "json"}})",
              "Configuration error: a type cannot specified with the source 'object'"},
      Refused{"DefaultWithObject", R"({"_placeholder": {"source": "object", "value": {"a": 1}, "default": 1}})",
              "Configuration error: a default value cannot specified with the source 'object'"},
      Refused{"ObjectValueNotObject", R"({"_placeholder": {"source": "object", "value": 3}})",
              "Configuration error: expected value from source 'object' to be of type object, got JSON number"},
      Refused{"EnvValueNotString", R"({"_placeholder": {"source": "env", "value": [1, "a"]}})",
              R"(Configuration error: the value of the 'env' placeholder must be a string, got '[1, "a"]')"},
      Refused{"FileValueNotString", R"({"_placeholder": {"source": "file", "value": 12}})",
              "Configuration error: the value of the 'file' placeholder must be a string, got '12'"},
      Refused{"EnvUnset", R"({"_placeholder": {"source": "env", "value": "NT_UNSET"}})",
              "Configuration error: could not load placeholder from the environment variable 'NT_UNSET'"},
      Refused{"FileMissing", R"({"_placeholder": {"source": "file", "value": "@DIR@/missing"}})",
              "Configuration error: could not load placeholder from the file '@DIR@/missing'"}),
   [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

TEST_F(ConfigPlaceholders, SpecReadsAllMembers) {
   // Parsed without the placeholder parser, as this is only the inner description and must stay
   // plain JSON. readPlaceholderSpec takes that inner object, not the one with the "_placeholder"
   // key around it.
   auto description = JSONReader::parse(std::string_view(R"({"source": "file", "value": "p", "type": "string", "default": [1]})"));
   PlaceholderSpec spec = ConfigPlaceholderParser::readPlaceholderSpec(*description);
   EXPECT_EQ(spec.source, PlaceholderSource::File);
   EXPECT_EQ(spec.type, PlaceholderType::String);
   EXPECT_EQ(spec.value->print(), R"("p")");
   // Stops the test if no default was read, since the lines below dereference it.
   ASSERT_TRUE(spec.defaultValue);
   EXPECT_EQ(spec.defaultValue->print(), "[1]");
   // The default must be a node of its own, with nothing chained behind it.
   EXPECT_FALSE(spec.defaultValue->nextSibling);
}

}
