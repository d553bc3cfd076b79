// Tests of the command-line option library: argument forms, value rules, errors and the usage text.
#include "infra/util/CommandLineOptions.hpp"

#include "infra/util/LogEntry.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace norda;
using namespace norda::cl;

namespace {

// Sends a standard stream to a string while it lives.
class Capture {
   public:
   // Members are initialised in declaration order: stream, text, saved. So text exists by the time
   // its buffer is installed; declaring saved above text would take the buffer of an object not
   // yet built.
   explicit Capture(std::ostream& stream) : stream(stream), saved(stream.rdbuf(text.rdbuf())) {}
   // Puts the old buffer back before text is destroyed, so the stream does not point at a dead
   // buffer, even when a failed ASSERT or an exception leaves the scope early.
   ~Capture() { stream.rdbuf(saved); }
   std::string str() const { return text.str(); }

   private:
   std::ostream& stream;
   std::ostringstream text;
   std::streambuf* saved;
};

// An empty assignments optional means that parse failed. An engaged one holding an empty list
// means success without any setting argument, so the two must not be mixed up.
struct ParseResult {
   std::optional<CommandLineOptions::SettingAssignments> assignments;
   std::string errors;
   std::string output;
};

// Puts the program name in front, so the caller's first text becomes argv[1]. The options object
// belongs to the caller and keeps its state, so a second call goes on from the values of the
// first.
ParseResult parse(CommandLineOptions& options, std::vector<std::string> arguments) {
   arguments.insert(arguments.begin(), "prog");
   // The pointers are taken after the insert above, because inserting may move the strings and
   // leave earlier pointers dangling. They stay valid until arguments goes out of scope.
   std::vector<const char*> argv;
   for (const auto& argument : arguments) argv.push_back(argument.c_str());
   Capture errors(std::cerr);
   Capture output(std::cout);
   auto assignments = options.parse(static_cast<int>(argv.size()), argv.data());
   // The result is built before the two captures are destroyed, so both texts are copied out while
   // their buffers still exist.
   return {std::move(assignments), errors.str(), output.str()};
}

// Each member passes *this on construction, so declaration order matters: forEachOption visits the
// options in that order, and positionals fill input before extra.
struct TestOptions : CommandLineOptions {
   explicit TestOptions(bool allowSettings = true) : CommandLineOptions("Test program", allowSettings) {}

   // A default that is not empty lets a test tell an untouched option from one assigned an empty
   // text: --name= gives "", no argument gives "initial".
   Option<std::string> name{*this, {.shortName = 'n', .longName = "name", .description = "The name"}, "initial"};
   // The last argument is the value used when --init stands alone, and it makes the value
   // optional: absent gives "", --init gives "implicit", --init=v gives "v". Such an option does
   // not take the next argument, so in "--init in" the text "in" stays positional.
   Option<std::string> init{*this, {.shortName = 'i', .longName = "init", .description = "Initialise"}, "", "implicit"};
   Option<std::string> output{*this, {.shortName = 'o', .longName = "output", .description = "Output file"}};
   Option<bool> flag{*this, {.longName = "flag", .description = "A flag"}};
   Option<bool> a{*this, {.shortName = 'a', .description = "Flag a"}};
   Option<bool> b{*this, {.shortName = 'b', .description = "Flag b"}};
   Option<bool> c{*this, {.shortName = 'c', .description = "Flag c"}};
   // The default 7 appears in no rejected text, so a failed conversion that still changed the
   // value would show.
   Option<unsigned> count{*this, {.longName = "count", .description = "A count"}, 7};
   // The third argument is the name under which the positional can also be given, as in
   // --input=file. A parse that leaves input without a value fails with "Too few arguments".
   Argument<std::string> input{*this, "<input>", "input"};
   // Has an empty name, which forEachOption reports as "". The parse succeeds without it and the
   // value then stays "none".
   Argument<std::string> extra{*this, "[extra]", "", "none"};
};

// --- Values ------------------------------------------------------------------

struct StringCase {
   // Becomes the suffix of the generated test name, so it must be unique within the suite and hold
   // only letters, digits or underscores.
   const char* name;
   std::vector<std::string> arguments;
   std::string nameValue;
   std::string initValue;
   std::string outputValue;
};

// Adds nothing to the base; the separate type gives the suite its name and its parameter type.
class StringOptionForms : public testing::TestWithParam<StringCase> {};

TEST_P(StringOptionForms, AssignValue) {
   TestOptions options;
   auto arguments = GetParam().arguments;
   // Supplies the required positional, without which each case would end with "Too few arguments".
   // It also follows the option under test, so an option that wrongly took it as its value would
   // be caught.
   arguments.push_back("in");
   auto result = parse(options, arguments);
   ASSERT_TRUE(result.assignments) << result.errors;
   EXPECT_EQ(result.errors, "");
   // All three string options are compared in each case, so a value that lands in the wrong one
   // fails as well.
   EXPECT_EQ(options.name.get(), GetParam().nameValue);
   EXPECT_EQ(options.init.get(), GetParam().initValue);
   EXPECT_EQ(options.output.get(), GetParam().outputValue);
}

// A long name takes the text after the first '=', so --name=a=b gives "a=b"; without '=' it takes
// the next argument, even one that starts with dashes. A short name takes the rest of its
// argument, '=' included: -o=file gives "=file", and -abofile sets a and b, then hands "file" to
// o. Long names are tried before clusters, even after a single dash: otherwise -output=x would
// give o the text "utput=x".
INSTANTIATE_TEST_SUITE_P(
   Cases, StringOptionForms,
   testing::Values(StringCase{"NextArgument", {"--name", "value"}, "value", "", ""},
                   StringCase{"AfterEquals", {"--name=value"}, "value", "", ""},
                   StringCase{"NextArgumentLooksLikeOption", {"--name", "--other"}, "--other", "", ""},
                   StringCase{"EmptyAfterEquals", {"--name="}, "", "", ""},
                   StringCase{"EqualsInValue", {"--name=a=b"}, "a=b", "", ""},
                   StringCase{"SingleDashLongName", {"-output=x"}, "initial", "", "x"},
                   StringCase{"OptionalWithoutValue", {"--init"}, "initial", "implicit", ""},
                   StringCase{"OptionalWithValue", {"--init=v"}, "initial", "v", ""},
                   StringCase{"OptionalShortAtClusterEnd", {"-i"}, "initial", "", ""},
                   StringCase{"OptionalShortWithRest", {"-ivalue"}, "initial", "value", ""},
                   StringCase{"ShortNextArgument", {"-o", "file"}, "initial", "", "file"},
                   StringCase{"ShortJoined", {"-ofile"}, "initial", "", "file"},
                   StringCase{"ShortJoinedEqualsKept", {"-o=file"}, "initial", "", "=file"},
                   StringCase{"ClusterEndsAtValue", {"-abofile"}, "initial", "", "file"},
                   StringCase{"LastOccurrenceWins", {"--name=1", "-n", "2"}, "2", "", ""}),
   [](const testing::TestParamInfo<StringCase>& info) { return std::string(info.param.name); });

// The char16_t overload hands on UTF-8: U+00FC becomes the bytes C3 BC and U+00DF becomes C3 9F,
// both in the option value and in the kept command line.
TEST(CommandLineOptions, WideArgumentsConvertedFromUTF16) {
   TestOptions options;
   const char16_t* argv[] = {u"prog", u"--name=gr\u00FC\u00DF", u"in"};
   Capture errors(std::cerr);
   ASSERT_TRUE(options.parse(3, argv));
   EXPECT_EQ(options.name.get(), "gr\xC3\xBC\xC3\x9F");
   EXPECT_EQ(options.getCommandLine(), "prog --name=gr\xC3\xBC\xC3\x9F in");

   const char16_t* unpaired[] = {u"prog", u"--name=\xD800", u"in"};
   EXPECT_THROW(options.parse(3, unpaired), std::system_error);
}

// Settings are allowed, so names that match no option, such as --name=x, are taken as settings
// instead of stopping the parse early.
struct SecretOptions : CommandLineOptions {
   SecretOptions() : CommandLineOptions(nullptr, true) {}
   Option<SecretText> key{*this, {.shortName = 'k', .longName = "key", .description = "A key", .secret = true}};
   // Holds the word "password" but is a plain flag, so the argument after it must stay readable:
   // --name=x is neither masked nor scrubbed.
   Option<bool> noPassword{*this, {.longName = "no-password", .description = "A flag named like a secret"}};
};

// Values of secret options and settings, in any case and form, are masked in the kept command
// line and scrubbed in the arguments; the option still gets its value.
TEST(CommandLineOptions, SecretValuesAreMaskedAndScrubbed) {
   // The arguments live in writable strings, because scrubbing overwrites the memory that argv
   // points to. The list must not grow once the pointers are taken.
   std::vector<std::string> texts = {"prog", "--key", "k1", "--Key=k2", "--no-password", "--name=x",
      "--default-database-encryption-key=k3", "--key=k4", "--", "--key"};
   std::vector<char*> argv;
   for (auto& text : texts) argv.push_back(text.data());
   SecretOptions options;
   Capture errors(std::cerr);
   auto assignments = options.parse(static_cast<int>(argv.size()), argv.data());
   // Scrubbing follows parsing, since the other order would give the options asterisks for values.
   // The key still reads "k4" afterwards, so the option does not depend on the memory of argv.
   options.scrubSecretValues(static_cast<int>(argv.size()), argv.data());
   // After "--" the final --key is a positional, and this set declares none, so the parse fails.
   // The masked command line and the key must be right even then.
   EXPECT_FALSE(assignments) << "nothing takes the positional --key";
   EXPECT_EQ(options.key.get().view(), "k4");
   // The kept command line shows four asterisks for the two-character k1, so the mask does not
   // give away the length. --Key=k2 is masked although its case matches no declared name, and the
   // --key after "--" stays as it is.
   EXPECT_EQ(options.getCommandLine(),
      "prog --key **** --Key=**** --no-password --name=x --default-database-encryption-key=**** --key=**** -- --key");
   // In the arguments themselves each character of a value is overwritten in place, so k1 becomes
   // ** and the text keeps its length. Names and the '=' remain.
   std::vector<std::string> expected = {"prog", "--key", "**", "--Key=**", "--no-password", "--name=x",
      "--default-database-encryption-key=**", "--key=**", "--", "--key"};
   EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.end()), expected);
}

TEST(CommandLineOptions, ShortClusterOfFlags) {
   TestOptions options;
   auto result = parse(options, {"-abc", "in"});
   ASSERT_TRUE(result.assignments);
   EXPECT_TRUE(options.a.get());
   EXPECT_TRUE(options.b.get());
   EXPECT_TRUE(options.c.get());
   // This option has no short name, so the cluster cannot reach it; a, b and c were matched by
   // their letters alone.
   EXPECT_FALSE(options.flag.wasSpecified());
}

struct BoolCase {
   const char* text;
   bool value;
};

// An empty text counts as true, so --flag= means the same as --flag.
TEST(CommandLineOptions, BooleanTexts) {
   const BoolCase cases[] = {{"", true},    {"1", true},    {"t", true},   {"y", true},  {"on", true},
                             {"yes", true}, {"true", true}, {"0", false},  {"f", false}, {"n", false},
                             {"no", false}, {"off", false}, {"false", false}};
   for (const auto& c : cases) {
      TestOptions options;
      // The bare --flag sets true first, so the false rows also show that a later occurrence
      // replaces an earlier one.
      auto result = parse(options, {"--flag", std::string("--flag=") + c.text, "in"});
      ASSERT_TRUE(result.assignments) << c.text;
      EXPECT_EQ(options.flag.get(), c.value) << c.text;
   }
}

// A rejected text leaves the option as if it had not been named: the value stays false and
// wasSpecified stays false. The message carries no hint about --help, unlike those for unknown
// options.
TEST(CommandLineOptions, BooleanTextIsCaseSensitive) {
   TestOptions options;
   auto result = parse(options, {"--flag=TRUE", "in"});
   EXPECT_FALSE(result.assignments);
   EXPECT_EQ(result.errors, "Unrecognized boolean value 'TRUE'\n");
   EXPECT_FALSE(options.flag.get());
   EXPECT_FALSE(options.flag.wasSpecified());
}

struct UnsignedCase {
   const char* text;
   // An empty optional marks a text that has to be rejected.
   std::optional<unsigned> value;
};

class UnsignedRule : public testing::TestWithParam<UnsignedCase> {};

TEST_P(UnsignedRule, ConvertsOrRejects) {
   TestOptions options;
   // Joining with '=' hands the text over unchanged, even when it is empty or consists of blanks.
   auto result = parse(options, {std::string("--count=") + GetParam().text, "in"});
   if (GetParam().value) {
      ASSERT_TRUE(result.assignments) << result.errors;
      EXPECT_EQ(options.count.get(), *GetParam().value);
   } else {
      EXPECT_FALSE(result.assignments);
      EXPECT_EQ(result.errors, std::string("Invalid command line argument '") + GetParam().text + "'\n");
      // The value and the ordinal must both be untouched after a rejection: 7 is the declared
      // default, and 0 is the ordinal of an option that was not assigned.
      EXPECT_EQ(options.count.get(), 7u);
      EXPECT_EQ(options.count.getOrdinal(), 0);
   }
}

// Accepted are surrounding whitespace, leading zeros, a fraction without non-zero digits ("42.",
// "42.00") and commas between groups of three. 4,294,967,295 is the largest 32-bit value, and one
// more is rejected, not wrapped to 0. Commas must split correctly: "1,00", "1,0000", "1234,567"
// and ",100" all fail. A sign is refused, even in "+1".
INSTANTIATE_TEST_SUITE_P(Cases, UnsignedRule,
                         testing::Values(UnsignedCase{"42", 42}, UnsignedCase{" 1,000 ", 1000}, UnsignedCase{"\t42.00\n", 42},
                                         UnsignedCase{"42.", 42}, UnsignedCase{"007", 7},
                                         UnsignedCase{"4,294,967,295", 4294967295u}, UnsignedCase{"0", 0},
                                         UnsignedCase{"4294967296", std::nullopt}, UnsignedCase{"-1", std::nullopt},
                                         UnsignedCase{"+1", std::nullopt}, UnsignedCase{"1.5", std::nullopt},
                                         UnsignedCase{"", std::nullopt}, UnsignedCase{"   ", std::nullopt},
                                         UnsignedCase{"1,00", std::nullopt}, UnsignedCase{"1234,567", std::nullopt},
                                         UnsignedCase{"1,0000", std::nullopt}, UnsignedCase{",100", std::nullopt},
                                         UnsignedCase{"1 2", std::nullopt}, UnsignedCase{"99999999999999999999", std::nullopt}),
                         [](const testing::TestParamInfo<UnsignedCase>& info) {
                            // The index keeps the names unique: "-1" and "+1" would both turn into
                            // "_1", and the empty text would give no name at all. " 1,000 " at
                            // index 1 becomes "1__1_000_".
                            std::string name = std::to_string(info.index) + "_";
                            // Test names may not hold blanks, commas or signs, so these become
                            // underscores. The cast matters because std::isalnum is undefined for
                            // negative char values.
                            for (char ch : std::string(info.param.text))
                               name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                            return name;
                         });

// --- Positionals, settings and errors -----------------------------------------

TEST(CommandLineOptions, PositionalsAfterDoubleDashAndLoneDash) {
   TestOptions options;
   // Behind "--" a text with a leading dash is no longer looked up as an option; without it, -x
   // would end the parse as unknown. The two texts fill input and extra in declaration order.
   auto result = parse(options, {"--", "-x", "-"});
   ASSERT_TRUE(result.assignments) << result.errors;
   EXPECT_EQ(options.input.get(), "-x");
   EXPECT_EQ(options.extra.get(), "-");
}

// A default and a given value can look alike, so wasSpecified is the way to tell whether the user
// supplied the positional.
TEST(CommandLineOptions, OptionalPositionalKeepsDefault) {
   TestOptions options;
   auto result = parse(options, {"in"});
   ASSERT_TRUE(result.assignments);
   EXPECT_EQ(options.input.get(), "in");
   EXPECT_EQ(options.extra.get(), "none");
   EXPECT_FALSE(options.extra.wasSpecified());
}

// Naming a required positional like an option satisfies it too: nothing positional is passed, yet
// the parse does not report too few arguments.
TEST(CommandLineOptions, PositionalAssignedByName) {
   TestOptions options;
   auto result = parse(options, {"--input=file"});
   ASSERT_TRUE(result.assignments) << result.errors;
   EXPECT_EQ(options.input.get(), "file");
}

// A long name that matches no option, given with '=', becomes a setting. Repeats are kept, not
// merged, so foo-bar appears twice, and an empty value as in --baz= is still an entry. Declared
// options such as --name do not appear in the list.
TEST(CommandLineOptions, SettingArgumentsCollectedInOrder) {
   TestOptions options;
   auto result = parse(options, {"--foo-bar=1", "in", "--name=x", "--baz=", "--foo-bar=2", "--name=y"});
   ASSERT_TRUE(result.assignments) << result.errors;
   const auto& assignments = *result.assignments;
   // Stops the test on a wrong size, because the loop below indexes three entries.
   ASSERT_EQ(assignments.size(), 3u);
   const std::pair<const char*, const char*> expected[] = {{"foo-bar", "1"}, {"baz", ""}, {"foo-bar", "2"}};
   for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(assignments[i].first, expected[i].first);
      EXPECT_EQ(assignments[i].second.toString(), expected[i].second);
      EXPECT_EQ(assignments[i].second.provenance, SettingProvenance::Cli);
      EXPECT_EQ(assignments[i].second.additionalInfo, "");
   }
   EXPECT_EQ(options.name.get(), "y");
   // Ordinals count every assignment in argument order: in is 1, x 2, y 3.
   EXPECT_EQ(options.name.getOrdinal(), 3);
   // The positional takes part in the same count as the options, while settings take no number:
   // --foo-bar=1 stands before "in", yet "in" has ordinal 1.
   EXPECT_EQ(options.input.getOrdinal(), 1);
   EXPECT_EQ(options.getCommandLine(), "prog --foo-bar=1 in --name=x --baz= --foo-bar=2 --name=y");
}

struct ErrorCase {
   const char* name;
   // Decides what happens to an unknown --foo=1: with true it becomes a setting, with false it is
   // an error.
   bool allowSettings;
   std::vector<std::string> arguments;
   const char* message;
};

class ParseErrors : public testing::TestWithParam<ErrorCase> {};

// The whole error text is compared, so parsing must stop at the first mistake and print nothing
// more, neither a second message nor the usage text.
TEST_P(ParseErrors, PrintOneLine) {
   TestOptions options(GetParam().allowSettings);
   auto result = parse(options, GetParam().arguments);
   EXPECT_FALSE(result.assignments);
   EXPECT_EQ(result.errors, std::string(GetParam().message) + "\n");
   EXPECT_EQ(result.output, "");
}

// An unknown long name needs a '=' to pass as a setting, and a single dash does not qualify:
// -foo=1 is read as a cluster whose first letter f is unknown. In -ax the flag a is accepted
// before x fails. The missing-value cases put the option last, since it would otherwise take "in"
// as its value.
INSTANTIATE_TEST_SUITE_P(
   Cases, ParseErrors,
   testing::Values(
      ErrorCase{"UnknownLongWithoutValue", true, {"--foo", "in"}, "Unknown command line option '--foo'. Try prog --help"},
      ErrorCase{"UnknownLongWithoutSettings", false, {"--foo=1", "in"}, "Unknown command line option '--foo'. Try prog --help"},
      ErrorCase{"SingleDashIsNeverSetting", true, {"-foo=1", "in"}, "Unknown command line option '-f'. Try prog --help"},
      ErrorCase{"UnknownShort", true, {"-ax", "in"}, "Unknown command line option '-x'. Try prog --help"},
      ErrorCase{"MissingLongValue", true, {"in", "--name"}, "Command line option '--name' requires a value. Try prog --help"},
      ErrorCase{"MissingShortValue", true, {"in", "-n"}, "Command line option '--n' requires a value. Try prog --help"},
      ErrorCase{"TooManyPositionals", true, {"in", "two", "three"}, "Unexpected command line argument 'three'. Try prog --help"},
      ErrorCase{"TooFewPositionals", true, {"--name=x"}, "Too few arguments. Try prog --help"}),
   [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// Arguments are applied from left to right and nothing is rolled back: name keeps "kept", the bad
// flag text stops the parse, and output is not reached. After a failure the options may therefore
// be partly assigned.
TEST(CommandLineOptions, ErrorKeepsEarlierAssignments) {
   TestOptions options;
   auto result = parse(options, {"--name=kept", "--flag=maybe", "--output=never"});
   EXPECT_FALSE(result.assignments);
   EXPECT_EQ(options.name.get(), "kept");
   EXPECT_EQ(options.output.get(), "");
}

// No help option is declared here, yet --help prints the usage to standard output. The result is
// empty although no error was written, so a failed parse does not prove that a message exists.
TEST(CommandLineOptions, HelpWithoutHelpOptionPrintsUsageAndFails) {
   TestOptions options;
   auto result = parse(options, {"--help"});
   EXPECT_FALSE(result.assignments);
   EXPECT_EQ(result.errors, "");
   // Searching backwards from position 0 can match at the start alone, so this checks a prefix
   // without comparing the rest of the usage text.
   EXPECT_EQ(result.output.rfind("Test program\n\nUsage: prog [options] <input> [extra]\n", 0), 0u) << result.output;
}

TEST(CommandLineOptions, TriggerAndCallback) {
   // The lambdas below capture this, so the object has to stay where it was built; it must not be
   // copied or moved.
   struct Options : CommandLineOptions {
      Options() : CommandLineOptions(nullptr, false) {}
      int calls = 0;
      std::vector<std::string> seen;
      // Runs its function once per occurrence and does not use a text given with it: -t and
      // --trigger=ignored bring calls to 2.
      OptionTrigger trigger{*this, {.shortName = 't', .longName = "trigger"}, [this] { ++calls; }};
      // The value arrives as a pointer that can be null, so it is tested before use. On false the
      // parse fails, and the error text is what the callback itself wrote to the stream.
      CallbackOption callback{*this, {.longName = "cb"}, [this](CommandLineOptions& owner, std::ostream& errors, const std::string* value) {
                                 EXPECT_EQ(&owner, this);
                                 seen.push_back(value ? *value : "<none>");
                                 if (value && *value == "bad") {
                                    errors << "bad value\n";
                                    return false;
                                 }
                                 return true;
                              }};
   } options;
   auto result = parse(options, {"-t", "--trigger=ignored", "--cb", "one"});
   ASSERT_TRUE(result.assignments) << result.errors;
   EXPECT_EQ(options.calls, 2);
   EXPECT_TRUE(options.trigger.wasSpecified());
   EXPECT_EQ(options.callback.getLastValue(), "one");
   // The trigger took ordinals 1 and 2, so the callback option gets 3.
   EXPECT_EQ(options.callback.getOrdinal(), 3);

   // Parsing again with the same object adds to its state. The rejected text is already the last
   // value, while the ordinal stays at 3 from the first parse, so getLastValue can return a text
   // that the callback refused.
   result = parse(options, {"--cb=bad"});
   EXPECT_FALSE(result.assignments);
   EXPECT_EQ(result.errors, "bad value\n");
   EXPECT_EQ(options.callback.getLastValue(), "bad");
   EXPECT_EQ(options.callback.getOrdinal(), 3);
   EXPECT_EQ(options.seen, (std::vector<std::string>{"one", "bad"}));
}

TEST(CommandLineOptions, ForEachOptionInDeclarationOrder) {
   TestOptions options;
   std::vector<std::string> names;
   options.forEachOption([&](const OptionBase& option) { names.push_back(option.getName()); });
   // Options with a short name alone report that letter, and the last entry is empty because extra
   // was declared without a name.
   EXPECT_EQ(names, (std::vector<std::string>{"name", "init", "output", "flag", "a", "b", "c", "count", "input", ""}));
}

// --- Usage text ----------------------------------------------------------------

TEST(CommandLineOptions, HelpLayout) {
   TestOptions options;
   // The usage line takes the program name from a parse; without one it would read "Usage:
   // [options]" with a gap.
   parse(options, {"in"});
   std::ostringstream help;
   options.showHelp(help);
   // Options are sorted by name, not by declaration. The description column follows the longest
   // synopsis that is short enough: "--<setting>=<value>" has 19 characters, so with two blanks on
   // each side descriptions start after 23. "-n <value>, --name <value>" has 26 and is too long,
   // so its description moves to a line of its own at the same column.
   EXPECT_EQ(help.str(),
             "Test program\n"
             "\n"
             "Usage: prog [options] <input> [extra]\n"
             "\n"
             "Options:\n"
             "  --<setting>=<value>  Set the <value> of a <setting>. The <setting> name passed may not contain any "
             "underscores. Those have to be replaced with `-`. E.g., setting the global setting `foo_bar` to 1 can be "
             "done by passing `--foo-bar=1`. To get a list of all settings, use `--settings`.\n"
             "  -a                   Flag a\n"
             "  -b                   Flag b\n"
             "  -c                   Flag c\n"
             "  --count <value>      A count\n"
             "  --flag               A flag\n"
             "  -i[value], --init[=<value>]\n"
             "                       Initialise\n"
             "  -n <value>, --name <value>\n"
             "                       The name\n"
             "  -o <value>, --output <value>\n"
             "                       Output file\n");
}

// At 24 characters "-p <value>, --pt <value>" still counts for the width and moves the
// descriptions to column 28, the 24 plus two blanks on each side.
TEST(CommandLineOptions, HelpWidthFollowsShortSynopses) {
   struct Options : CommandLineOptions {
      Options() : CommandLineOptions(nullptr, false) {}
      Option<bool> verbose{*this, {.longName = "verbose", .description = "Talk"}};
      Option<std::string> port{*this, {.shortName = 'p', .longName = "pt", .description = "Port"}};
      // Hidden options must neither be printed nor widen the column.
      Option<bool> hidden{*this, {.longName = "a-very-long-hidden-option-name", .hidden = true}};
      // A label replaces the synopsis that would otherwise be built from the names.
      Option<std::string> labelled{*this, {.longName = "x", .label = "--x=<file>", .description = "Labelled"}};
   } options;
   std::ostringstream help;
   options.showHelp(help);
   EXPECT_EQ(help.str(),
             "Usage:  [options]\n"
             "\n"
             "Options:\n"
             "  -p <value>, --pt <value>  Port\n"
             "  --verbose                 Talk\n"
             "  --x=<file>                Labelled\n");
}

// With no synopsis short enough to count, the width is 0, and the description is indented by the
// two pairs of blanks alone, four in all.
TEST(CommandLineOptions, HelpLongSynopsisAloneGivesWidthZero) {
   struct Options : CommandLineOptions {
      Options() : CommandLineOptions(nullptr, false) {}
      Option<bool> option{*this, {.longName = "a-flag-with-a-long-long-name", .description = "Text"}};
   } options;
   ASSERT_EQ(options.option.getSynopsis().size(), 30u);
   std::ostringstream help;
   options.showHelp(help);
   EXPECT_EQ(help.str(), "Usage:  [options]\n\nOptions:\n  --a-flag-with-a-long-long-name\n    Text\n");
}

// Hidden and nameless options do not count as visible. With none left, "[options]", the options
// section and even the entry for settings are dropped, although settings are allowed. An empty
// program description prints no heading.
TEST(CommandLineOptions, HelpWithoutVisibleNamedOptions) {
   struct Options : CommandLineOptions {
      Options() : CommandLineOptions("", true) {}
      Option<bool> secretFlag{*this, {.longName = "internal", .hidden = true}};
      Option<bool> nameless{*this, {.description = "never shown"}};
      Argument<std::string> file{*this, "<file>"};
   } options;
   parse(options, {"f"});
   std::ostringstream help;
   options.showHelp(help);
   EXPECT_EQ(help.str(), "Usage: prog <file>\n");
}

// A required value shows as <value>, a flag shows none, and an implicit value puts the text in
// brackets: "[=<value>]" for a long name, "[value]" for a short one, which takes its value joined.
TEST(CommandLineOptions, SynopsisForms) {
   struct Options : CommandLineOptions {
      Options() : CommandLineOptions(nullptr, false) {}
      Option<std::string> port{*this, {.shortName = 'p', .longName = "port"}};
      Option<bool> verbose{*this, {.longName = "verbose"}};
      Option<std::string> init{*this, {.longName = "init"}, "", "x"};
      Option<unsigned> level{*this, {.shortName = 'l'}, 0, 1};
      Option<bool> quiet{*this, {.shortName = 'q'}};
   } options;
   EXPECT_EQ(options.port.getSynopsis(), "-p <value>, --port <value>");
   EXPECT_EQ(options.verbose.getSynopsis(), "--verbose");
   EXPECT_EQ(options.init.getSynopsis(), "--init[=<value>]");
   EXPECT_EQ(options.level.getSynopsis(), "-l[value]");
   // Without a long name the short letter serves as the name.
   EXPECT_EQ(options.level.getName(), "l");
   EXPECT_EQ(options.quiet.getSynopsis(), "-q");
}

// --- Logging -------------------------------------------------------------------------

// Admits info records while it lives, so that a record is built without a running logger.
class AdmitInfoRecords {
   public:
   // The levels form a bit mask with the level number as the bit index. The exchange installs a
   // mask with the info bit alone and returns the old one in a single step.
   AdmitInfoRecords() : saved(logging::detail::admittedLevels.exchange(1u << static_cast<unsigned>(logging::Level::info))) {}
   // Restores the process-wide mask, so that later tests do not run with the levels of this one.
   ~AdmitInfoRecords() { logging::detail::admittedLevels.store(saved); }

   private:
   uint32_t saved;
};

TEST(CommandLineOptions, LogOptionWritesStateAndValue) {
   struct Options : CommandLineOptions {
      Options() : CommandLineOptions(nullptr, false) {}
      Option<std::string> user{*this, {.longName = "user"}};
      Option<std::string> password{*this, {.longName = "password", .secret = true}};
      Option<unsigned> port{*this, {.longName = "port"}, 5432};
      Option<bool> verbose{*this, {.shortName = 'v'}};
      OptionTrigger version{*this, {.longName = "version"}, [] {}};
      CallbackOption hook{*this, {.longName = "hook"}, [](CommandLineOptions&, std::ostream&, const std::string*) { return true; }};
      Argument<std::string> file{*this, "<file>", "file"};
   } options;
   // Port is left out on purpose, to show how an option that keeps its default is logged.
   ASSERT_TRUE(parse(options, {"--user=ann", "--password=pw", "-v", "--version", "--hook=h", "data"}).assignments);

   // Declared before the log, so the mask is in place when the record is built and is restored
   // after the record is destroyed.
   AdmitInfoRecords admit;
   logging::Log log(logging::Level::info, "startup-options");
   ASSERT_TRUE(log.active);
   options.forEachOption([&](const OptionBase& option) { option.logOption(log); });
   // A value is written just for options that were given: port shows "specified":false without its
   // default 5432. The secret password and the trigger report that they were given but no value.
   // The flag is logged as a JSON boolean, not as text.
   EXPECT_EQ(logging::makeLogEntry(log).value,
             R"({"user":{"specified":true,"value":"ann"},"password":{"specified":true},"port":{"specified":false},)"
             R"("v":{"specified":true,"value":true},"version":{"specified":true},"hook":{"specified":true,"value":"h"},)"
             R"("file":{"specified":true,"value":"data"}})");
}

}
