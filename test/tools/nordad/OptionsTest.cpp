// Tests of the server's command line: parsing of its options, the option checks and the debug defaults.
#include "tools/nordad/Options.hpp"

#include "tools/nordad/ServerMain.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

namespace server {
namespace {

// Parses "nordad" followed by the arguments into options; true when the parse succeeded.
bool parse(Options& options, const std::vector<std::string>& arguments) {
   // The program name takes the first place, as in a real argv. The pointers borrow from the
   // caller's strings, which outlive the call, and the count alone bounds the array, as no null
   // pointer ends it.
   std::vector<const char*> argv{"nordad"};
   for (auto& argument : arguments) argv.push_back(argument.c_str());
   return options.parse(static_cast<int>(argv.size()), argv.data()).has_value();
}

// An empty value means that the parse itself must refuse the text; otherwise it is the number the
// port must hold afterwards.
struct PortCase {
   const char* name;
   const char* text;
   std::optional<unsigned> value;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the raw bytes of the struct.
void PrintTo(const PortCase& value, std::ostream* out) { *out << value.name; }

class PortValues : public testing::TestWithParam<PortCase> {};

TEST_P(PortValues, AreReadByTheUnsignedRule) {
   Options options;
   bool parsed = parse(options, {"run", "--port", GetParam().text});
   EXPECT_EQ(parsed, GetParam().value.has_value());
   if (GetParam().value) {
      EXPECT_EQ(options.port.get(), *GetParam().value);
   }
}

// Commas must separate groups of three digits, and a fraction may hold only zeros: "7,483" and
// "7483.00" both read as 7483, while "74,83" and "7483.5" are refused. The parse limits the value
// to 32 bits only, so 4294967295 passes and 4294967296 does not; the narrower limit of 65535
// belongs to checkOptions.
INSTANTIATE_TEST_SUITE_P(Options, PortValues,
   testing::Values(PortCase{"Plain", "7483", 7483}, PortCase{"LeadingZeros", "0007483", 7483},
      PortCase{"ThousandsComma", "7,483", 7483}, PortCase{"ZeroFraction", "7483.00", 7483},
      PortCase{"Blanks", " 7483\t", 7483}, PortCase{"Largest", "4294967295", 4294967295u},
      PortCase{"RealFraction", "7483.5", std::nullopt}, PortCase{"MisplacedComma", "74,83", std::nullopt},
      PortCase{"Plus", "+7483", std::nullopt}, PortCase{"Negative", "-1", std::nullopt},
      PortCase{"TooLarge", "4294967296", std::nullopt}, PortCase{"Empty", "", std::nullopt}),
   [](const auto& info) { return info.param.name; });

TEST(Options, PortSpellingsAllSetThePort) {
   // The list is iterated by value, so that the command can be appended to each copy. "-port=7483"
   // must be read as the long name with a single dash, not as -p with the value "ort=7483".
   for (auto arguments : std::vector<std::vector<std::string>>{
           {"-p7483"}, {"-p", "7483"}, {"--port", "7483"}, {"--port=7483"}, {"-port=7483"}}) {
      Options options;
      arguments.push_back("run");
      ASSERT_TRUE(parse(options, arguments)) << arguments.front();
      EXPECT_EQ(options.port.get(), 7483u) << arguments.front();
      EXPECT_TRUE(options.port.wasSpecified());
   }
}

TEST(Options, DefaultsWhenNothingIsGiven) {
   Options options;
   ASSERT_TRUE(parse(options, {"run"}));
   EXPECT_EQ(options.command.get(), "run");
   EXPECT_EQ(options.port.get(), 7483u);
   EXPECT_EQ(options.listenConnection.get(), "krv.tcp://localhost:7483");
   EXPECT_EQ(options.init.get(), "open");
   EXPECT_FALSE(options.readOnly.get());
   // A default is readable through get() but does not count as specified; the later tests rely on
   // keeping the two apart.
   EXPECT_FALSE(options.port.wasSpecified());
   EXPECT_FALSE(options.init.wasSpecified());
}

TEST(Options, BooleansAcceptExplicitValues) {
   Options options;
   ASSERT_TRUE(parse(options, {"--read-only=no", "-W", "--no-password", "run"}));
   // An explicit "no" leaves the value at its default and still counts as specified. The parse
   // also accepts -W together with --no-password without calling it a conflict.
   EXPECT_FALSE(options.readOnly.get());
   EXPECT_TRUE(options.readOnly.wasSpecified());
   EXPECT_TRUE(options.password.get());
   EXPECT_TRUE(options.noPassword.get());
}

TEST(Options, ParseFailures) {
   // Exactly one command is required, so both an empty line and a second plain word fail. In
   // "--init run" the option consumes "run" as its value, which leaves no command, whereas "run
   // --init" lacks the value.
   for (auto arguments : std::vector<std::vector<std::string>>{
           {}, {"run", "extra"}, {"run", "--init"}, {"--init", "run"}, {"run", "--read-only=maybe"}}) {
      Options options;
      EXPECT_FALSE(parse(options, arguments)) << testing::PrintToString(arguments);
   }
}

TEST(Options, SettingsOnTheCommandLineAreCollected) {
   Options options;
   std::vector<const char*> argv{"nordad", "--network-threads=3", "run"};
   // The count of 3 has to match the entries of argv. A setting is not an option of its own but is
   // handed back in the result, its name without the dashes and with its hyphens as typed.
   auto settings = options.parse(3, argv.data());
   ASSERT_TRUE(settings);
   ASSERT_EQ(settings->size(), 1u);
   EXPECT_EQ(settings->front().first, "network-threads");
}

// A null failure means that checkOptions must accept the arguments; otherwise it is the exact
// message expected.
struct CheckCase {
   const char* name;
   std::vector<std::string> arguments;
   const char* failure;
};

void PrintTo(const CheckCase& value, std::ostream* out) { *out << value.name; }

class OptionChecks : public testing::TestWithParam<CheckCase> {};

TEST_P(OptionChecks, GiveTheFirstFailingMessage) {
   Options options;
   // These faults are not the parse's to find: every case has to parse, or the test stops before
   // it reaches checkOptions.
   ASSERT_TRUE(parse(options, GetParam().arguments));
   std::ostringstream out;
   auto failure = checkOptions(options, out);
   if (GetParam().failure) {
      ASSERT_TRUE(failure);
      // The messages are compared by their characters; a plain equality on C strings would compare
      // addresses.
      EXPECT_STREQ(failure->original(), GetParam().failure);
   } else {
      // The message is streamed only when the expectation fails, that is when there is a failure
      // to read, so the empty optional is not dereferenced on success.
      EXPECT_FALSE(failure) << failure->original();
   }
}

// Some cases break more than one rule and thereby fix the order of the checks. "run --init always"
// names no database either, yet the unknown mode must be reported, so that check has to come
// before the one that requires a database. The port cases sit on both sides of the limit: 65535
// passes and 65536 fails. An initialization mode is refused even for the hash command.
INSTANTIATE_TEST_SUITE_P(Options, OptionChecks,
   testing::Values(CheckCase{"UnknownCommand", {"frobnicate"}, "unsupported command 'frobnicate'"},
      CheckCase{"UnknownInitMode", {"run", "--init", "always"}, "unsupported initialization mode 'always'"},
      CheckCase{"UnknownInitModeForHash", {"scram-sha256-hash", "--init", "always"},
         "unsupported initialization mode 'always'"},
      CheckCase{"CallbackPortAndConnection", {"run", "--callback-port", "1", "--callback-connection", "krv.tcp://h:1"},
         "--callback-port and --callback-connection cannot both be specified. Use --callback-connection."},
      CheckCase{"ListenConnectionAndPort", {"run", "--port", "1", "--listen-connection", "krv.tcp://localhost:1"},
         "--listen-connection and --port cannot both be specified. Use --listen-connection for all connections."},
      CheckCase{"CallbackAddressAlone", {"run", "--callback-address", "h"},
         "--callback-address may not be specified without --callback-port."},
      CheckCase{"ListenConnectionAndAddresses", {"run", "--listen-addresses", "h", "--listen-connection", "krv.tcp://h:1"},
         "--listen-connection and --listen-addresses cannot both be specified. Use --listen-connection for all "
         "connections."},
      CheckCase{"ValidateWithoutDatabase", {"validate"}, "no database file specified for command 'validate'"},
      CheckCase{"ReadOnlyWithoutDatabase", {"run", "--read-only"},
         "database parameter required for --init, --read-only and --encryption-key"},
      CheckCase{"InitWithoutDatabase", {"run", "--init", "overwrite"},
         "database parameter required for --init, --read-only and --encryption-key"},
      CheckCase{"KeyWithoutDatabase", {"configure", "--encryption-key", "k"},
         "database parameter required for --init, --read-only and --encryption-key"},
      CheckCase{"PortBeyond16Bits", {"run", "--port", "70000"}, "--port must be a port number from 0 to 65535, not 70000"},
      CheckCase{"PortJustBeyond16Bits", {"run", "--port", "65536"},
         "--port must be a port number from 0 to 65535, not 65536"},
      CheckCase{"CallbackPortBeyond16Bits", {"run", "--callback-port", "65536"},
         "--callback-port must be a port number from 0 to 65535, not 65536"},
      CheckCase{"LargestPort", {"run", "--port", "65535"}, nullptr},
      CheckCase{"PortAlone", {"run", "--port", "1"}, nullptr},
      CheckCase{"InitIgnore", {"run", "--init", "ignore", "--database", "d"}, nullptr},
      CheckCase{"ValidateWithDatabase", {"validate", "-d", "f"}, nullptr}),
   [](const auto& info) { return info.param.name; });

TEST(OptionChecks, ImpliedAddressesAreLocalhostAndNotGiven) {
   Options options;
   ASSERT_TRUE(parse(options, {"run", "--port", "1", "--callback-port", "2"}));
   std::ostringstream out;
   EXPECT_FALSE(checkOptions(options, out));
   EXPECT_EQ(options.listenAddresses.get(), "localhost");
   EXPECT_EQ(options.callbackAddress.get(), "localhost");
   // The filled-in addresses must not look as if the user had given them. The rules on combining
   // options speak of what was specified, so the value and the mark are checked separately.
   EXPECT_FALSE(options.listenAddresses.wasSpecified());
   EXPECT_FALSE(options.callbackAddress.wasSpecified());
   EXPECT_EQ(out.str(), "");
}

TEST(OptionChecks, NoPasswordWarnsEvenWhenALaterCheckFails) {
   Options options;
   // The command "validate" without a database makes the check fail, while the warning must
   // already have been written to the stream. Returning the failure before warning would break
   // this.
   ASSERT_TRUE(parse(options, {"validate", "--no-password"}));
   std::ostringstream out;
   EXPECT_TRUE(checkOptions(options, out));
   EXPECT_EQ(out.str(), "--no-password option is specified: this is a security risk\n");
}

// Values given on the command line win: "me" stays the initial user while the rest is filled in.
// The marks differ on purpose in the expectations: the database counts as specified afterwards,
// but the password switch, though set, does not.
TEST(DebugDefaults, FillWhatWasNotGiven) {
   Options options;
   ASSERT_TRUE(parse(options, {"run", "--init-user", "me"}));
   options.applyDebugDefaults("/tmp/dbg");
   EXPECT_EQ(options.database.get(), "/tmp/dbg/debug_main_db.norda");
   EXPECT_TRUE(options.database.wasSpecified());
   EXPECT_EQ(options.init.get(), "overwrite");
   EXPECT_EQ(options.logDir.get(), "/tmp/dbg");
   EXPECT_EQ(options.listenAddresses.get(), "0.0.0.0");
   EXPECT_EQ(options.initUser.get(), "me");
   EXPECT_TRUE(options.noPassword.get());
   EXPECT_FALSE(options.noPassword.wasSpecified());
}

TEST(DebugDefaults, LeaveListenAddressesWhenAListenConnectionIsGiven) {
   Options options;
   ASSERT_TRUE(parse(options, {"run", "--listen-connection", "krv.tcp://localhost:1"}));
   options.applyDebugDefaults(":temp");
   EXPECT_EQ(options.listenAddresses.get(), "");
   EXPECT_EQ(options.initUser.get(), "NordaTestUser");
   // For ":temp" the test does not fix the directory, so only the file name is compared.
   EXPECT_EQ(boost::filesystem::path(options.database.get()).filename(), "debug_main_db.norda");
}

TEST(DebugDefaults, CwdPlacesFilesInTheWorkingDirectory) {
   Options options;
   ASSERT_TRUE(parse(options, {"run"}));
   options.applyDebugDefaults(":cwd");
   // The words ":temp" and ":cwd" are not taken as paths. Here the working directory itself must
   // become the log directory and also the parent of the database file.
   EXPECT_EQ(options.logDir.get(), boost::filesystem::current_path().string());
   EXPECT_EQ(options.database.get(), (boost::filesystem::current_path() / "debug_main_db.norda").string());
}

// The argv includes the program name, and the expected text is the arguments joined by single
// blanks.
struct MaskCase {
   const char* name;
   std::vector<const char*> argv;
   const char* expected;
};

void PrintTo(const MaskCase& value, std::ostream* out) { *out << value.name; }

class CommandLineMasking : public testing::TestWithParam<MaskCase> {};

// The command line the parse keeps for the start-up log, also of a parse that fails.
TEST_P(CommandLineMasking, HidesSecretValues) {
   auto& argv = GetParam().argv;
   Options options;
   // The result is dropped on purpose: the case NamesInAnyCase gives no command, so its parse
   // fails, and the command line must still be kept with its values masked.
   options.parse(static_cast<int>(argv.size()), argv.data());
   EXPECT_EQ(options.getCommandLine(), GetParam().expected);
}

// Every secret becomes four asterisks whatever its length, so "k1" and a whole connection string
// look alike. Names match in any case, with hyphens or underscores and with one dash or two. A
// flag such as --no-password has no value, so the argument after it must stay readable, and after
// a bare "--" nothing is treated as an option any more.
INSTANTIATE_TEST_SUITE_P(ServerMain, CommandLineMasking,
   testing::Values(MaskCase{"KeyAsNextArgument", {"nordad", "run", "--encryption-key", "k1", "-d", "x"},
                      "nordad run --encryption-key **** -d x"},
      MaskCase{"KeyAfterEquals", {"nordad", "--encryption-key=k1", "run"}, "nordad --encryption-key=**** run"},
      MaskCase{"SettingKey", {"nordad", "--default-database-encryption-key=s3", "run"},
         "nordad --default-database-encryption-key=**** run"},
      MaskCase{"SettingWithUnderscores", {"nordad", "--authorized_users={\"a\":1}", "run"},
         "nordad --authorized_users=**** run"},
      MaskCase{"HttpHeaders", {"nordad", "--metric-additional-headers=Authorization: x", "run"},
         "nordad --metric-additional-headers=**** run"},
      MaskCase{"ClusterConnection", {"nordad", "--cluster-config=postgres://u:p@h/db", "run"},
         "nordad --cluster-config=**** run"},
      MaskCase{"FlagsTakeNoValue", {"nordad", "run", "--no-password", "--log-dir", "/x", "--no-init-password", "-d", "y"},
         "nordad run --no-password --log-dir /x --no-init-password -d y"},
      MaskCase{"PlainOptionsStay", {"nordad", "run", "--port", "1", "--log-dir=/x"}, "nordad run --port 1 --log-dir=/x"},
      MaskCase{"NamesInAnyCase",
         {"nordad", "--Default-Database-Encryption-Key=k1", "--METRIC-ADDITIONAL-HEADERS=h", "--Encryption-Key", "k2"},
         "nordad --Default-Database-Encryption-Key=**** --METRIC-ADDITIONAL-HEADERS=**** --Encryption-Key ****"},
      MaskCase{"SettingValueAsNextArgument", {"nordad", "--Authorized-Users", "{}", "run"},
         "nordad --Authorized-Users **** run"},
      MaskCase{"SingleDash", {"nordad", "-encryption-key=k1", "run"}, "nordad -encryption-key=**** run"},
      MaskCase{"AfterDoubleDash", {"nordad", "--", "--encryption-key", "run"}, "nordad -- --encryption-key run"}),
   [](const auto& info) { return info.param.name; });



// Options and settings that hold secrets, in every spelling the parse or the settings take.
TEST(Options, SecretArgumentsAreScrubbedInPlace) {
   // Unlike the masked command line, this changes the argument memory itself. Near misses are
   // mixed in: the "d" after --database and the "run" after --no-password must survive, and so
   // must "kept", which follows an option name placed after the bare "--".
   std::vector<std::string> texts = {"nordad", "--encryption-key", "k3y", "--encryption-key=s3c", "--database", "d",
      "-d=x", "--Encryption-Key=k1", "-encryption-key=k2", "--default-database-encryption-key=dk",
      "--DEFAULT_DATABASE_ENCRYPTION_KEY", "dk2", "--metric-additional-headers=h", "--authorized_users", "{}",
      "--no-password", "run", "--Cluster-Config=c", "--", "--encryption-key", "kept"};
   std::vector<char*> argv;
   // The pointers lead into the strings' own buffers, so the strings must not be resized or moved
   // while argv is in use.
   for (auto& text : texts) argv.push_back(text.data());
   Options options;
   options.scrubSecretValues(static_cast<int>(argv.size()), argv.data());
   // Each value is overwritten byte for byte, so the asterisks keep its length: "k3y" becomes
   // three and "k1" two. The text cannot grow within the caller's buffer, which rules out the
   // fixed four asterisks used for the log.
   std::vector<std::string> expected = {"nordad", "--encryption-key", "***", "--encryption-key=***", "--database", "d",
      "-d=x", "--Encryption-Key=**", "-encryption-key=**", "--default-database-encryption-key=**",
      "--DEFAULT_DATABASE_ENCRYPTION_KEY", "***", "--metric-additional-headers=*", "--authorized_users", "**",
      "--no-password", "run", "--Cluster-Config=*", "--", "--encryption-key", "kept"};
   // Rebuilding strings from the pointers reads up to the terminating zero, so a value that was
   // shortened or ran over its end would show as a difference.
   EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.end()), expected);
}

}
}
