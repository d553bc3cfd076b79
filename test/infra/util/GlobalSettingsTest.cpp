// Tests of the settings registry: lookup, listing, start-up configuration and its report.
#include "infra/util/GlobalSettings.hpp"

#include "infra/util/JSONNode.hpp"
#include "infra/util/LeanStringStream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using namespace norda;
using Type = SettingInitializationResultType;
using Assignments = std::vector<std::pair<std::string, SettingValue>>;

namespace {

// Checks how settings are found by name, configured at start-up from assignments and environment
// variables, and shown in messages and a table. Local Setting objects join a process-wide list
// when constructed and leave it when destroyed. Start-up tests pass name and value pairs to
// initializeSettings, then examine the returned results and the state of the setting. A setting
// has to exist before that call and must not be read before it, since a read fixes the built-in
// default. Strict mode and the environment belong to the whole process, so the fixture puts them
// back after its tests.
SettingValue text(const char* value, SettingProvenance provenance = SettingProvenance::Cli, std::string info = {}) {
   return SettingValue(std::string(value), provenance, std::move(info));
}

// Restores the lenient registry and the environment after every test.
class GlobalSettingsTest : public testing::Test {
   protected:
   // Runs once the local settings of the test body are gone, so the call sees only settings that
   // live longer. The empty list takes no assignment, the last flag leaves the environment unread,
   // and the middle one switches strict mode off again for the next test.
   void TearDown() override {
      for (auto& name : variables) unsetenv(name.c_str());
      GlobalSettings::initializeSettings({}, false, false);
   }
   // Call it before initializeSettings, with the setting's name in upper case. The final 1
   // replaces a value that the variable already has.
   void setVariable(const std::string& name, const char* value) {
      variables.push_back(name);
      setenv(name.c_str(), value, 1);
   }
   // Names to remove in TearDown. The framework builds a new fixture object for each test, so the
   // list starts empty.
   std::vector<std::string> variables;
};

TEST_F(GlobalSettingsTest, LookupFoldsOnlyASCIILetters) {
   Setting<int> setting(0, "test_registry_lookup_\xc3\xa4", "A test setting.", 1);
   EXPECT_EQ(GlobalSettings::lookupSetting("test_registry_lookup_\xc3\xa4"), &setting);
   EXPECT_EQ(GlobalSettings::lookupSetting("TEST_REGISTRY_LOOKUP_\xc3\xa4"), &setting);
   EXPECT_EQ(GlobalSettings::lookupSetting("Test_Registry_Lookup_\xc3\xa4"), &setting);
   // In UTF-8 these two bytes are the upper-case form of the letter above. They lie outside ASCII,
   // so they are compared as they stand and the lookup misses.
   EXPECT_EQ(GlobalSettings::lookupSetting("TEST_REGISTRY_LOOKUP_\xc3\x84"), nullptr);
   // A lookup does not take a dash for an underscore; only start-up assignments do, as
   // DashedAssignmentIsAppliedAsTheDefault shows.
   EXPECT_EQ(GlobalSettings::lookupSetting("test-registry-lookup-\xc3\xa4"), nullptr);
   EXPECT_EQ(GlobalSettings::lookupSetting("test_registry_lookup_\xc3\xa4 "), nullptr);
   EXPECT_EQ(GlobalSettings::lookupSetting("test_registry_lookup_"), nullptr);
}

// Settings register through constructors of static objects, so both units must really be linked
// in. A linker may drop an unreferenced object from a static library, and its settings would then
// be missing here.
TEST_F(GlobalSettingsTest, FindsSettingsOfOtherUnitsAndLibraries) {
   // Defined in another test unit that nothing references.
   auto other = GlobalSettings::lookupSetting("test_registry_other_unit");
   ASSERT_NE(other, nullptr);
   EXPECT_EQ(other->toString(), "17");
   // Defined in the logging unit of the infrastructure library.
   auto logConfig = GlobalSettings::lookupSetting("LOG_CONFIG");
   ASSERT_NE(logConfig, nullptr);
   // The name comes back as the setting defines it, not in the case used for the lookup.
   EXPECT_EQ(logConfig->getName(), "log_config");
   EXPECT_EQ(GlobalSettings::lookupSetting("Log_Config"), logConfig);
   EXPECT_EQ(GlobalSettings::lookupSetting("log-config"), nullptr);
}

// Two live settings may share a name. The order of the declarations matters: the later one goes to
// the front of the list and hides the older one from lookup.
TEST_F(GlobalSettingsTest, NewestSettingComesFirstAndWinsLookup) {
   Setting<int> older(0, "test_registry_twin", "Older.", 1);
   Setting<int> newer(0, "test_registry_twin", "Newer.", 2);
   EXPECT_EQ(GlobalSettings::lookupSetting("test_registry_twin"), &newer);
   auto all = GlobalSettings::getAllSettings();
   ASSERT_NE(all.begin(), all.end());
   // Addresses are compared, because the names are equal and could not tell the two apart.
   EXPECT_EQ(&*all.begin(), &newer);
   EXPECT_EQ(&*std::next(all.begin()), &older);
}

TEST_F(GlobalSettingsTest, DestroyedSettingLeavesTheList) {
   // Held by pointer so that it can be destroyed while a newer setting still stands before it in
   // the list. Removal is thus tried behind the front, and the neighbour must stay reachable.
   auto scoped = std::make_unique<Setting<int>>(0, "test_registry_scoped", "A test setting.", 1);
   Setting<int> kept(0, "test_registry_kept", "A test setting.", 1);
   EXPECT_NE(GlobalSettings::lookupSetting("test_registry_scoped"), nullptr);
   scoped.reset();
   EXPECT_EQ(GlobalSettings::lookupSetting("test_registry_scoped"), nullptr);
   EXPECT_EQ(GlobalSettings::lookupSetting("test_registry_kept"), &kept);
}

TEST_F(GlobalSettingsTest, ForEachSettingGoesInNameOrder) {
   // Built as b, a, ab, which is unsorted both in this order and in the newest-first order of the
   // list, so only real sorting passes.
   Setting<int> b(0, "test_registry_order_b", "A test setting.", 1);
   Setting<int> a(0, "test_registry_order_a", "A test setting.", 1);
   Setting<int> ab(0, "test_registry_order_ab", "A test setting.", 1);
   std::vector<std::string> names;
   GlobalSettings::forEachSetting([&](SettingBase& setting) { names.push_back(setting.getName()); });
   EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
   auto at = std::find(names.begin(), names.end(), "test_registry_order_a");
   // Guards the reads of at[1] and at[2]. If the name is not found, the distance is 0 and the test
   // stops here.
   ASSERT_GE(std::distance(at, names.end()), 3);
   EXPECT_EQ(at[1], "test_registry_order_ab");
   EXPECT_EQ(at[2], "test_registry_order_b");
   // The visit must reach as many settings as the list holds, so sorting may not drop settings
   // that share a name.
   EXPECT_EQ(names.size(), static_cast<size_t>(std::distance(GlobalSettings::getAllSettings().begin(),
                              GlobalSettings::getAllSettings().end())));
}

TEST_F(GlobalSettingsTest, DashedAssignmentIsAppliedAsTheDefault) {
   Setting<int> setting(0, "test_init_dashed", "A test setting.", 1);
   auto results = GlobalSettings::initializeSettings(Assignments{{"test-init-dashed", text("5")}}, false, false);
   EXPECT_TRUE(results.empty());
   EXPECT_EQ(setting.getState(), SettingBase::State::ExplicitlySet);
   EXPECT_EQ(setting.get(), 5);
   // The configured 5 has replaced the built-in 1 as the default, so after a change to 8 the reset
   // returns to 5.
   setting.setAnyValue(std::any(8));
   setting.resetToDefault();
   EXPECT_EQ(setting.get(), 5);
}

TEST_F(GlobalSettingsTest, ArgumentOverridesEnvironment) {
   Setting<int> setting(0, "test_init_env", "A test setting.", 1);
   setVariable("TEST_INIT_ENV", "3");
   // The environment counts as the earlier source. The result describes the losing value 3 from
   // the variable, while the setting takes 4 from the argument. Its name is the setting's own
   // spelling, although the argument used dashes.
   auto results = GlobalSettings::initializeSettings(Assignments{{"test-init-env", text("4")}}, false, true);
   ASSERT_EQ(results.size(), 1u);
   EXPECT_EQ(results[0].type, Type::Overwritten);
   EXPECT_EQ(results[0].name, "test_init_env");
   EXPECT_EQ(results[0].provenance, SettingProvenance::EnvironmentVariable);
   EXPECT_EQ(results[0].setting, &setting);
   EXPECT_EQ(setting.get(), 4);
}

TEST_F(GlobalSettingsTest, EnvironmentIsReadOnlyWhenAskedAndEvenWhenEmpty) {
   Setting<std::string> setting(0, "test_init_env_text", "A test setting.", "built-in");
   setVariable("TEST_INIT_ENV_TEXT", "");
   EXPECT_TRUE(GlobalSettings::initializeSettings({}, false, false).empty());
   // Still uninitialized: neither configured nor read. Calling get() here would fix the built-in
   // default and make the next step fail.
   EXPECT_EQ(setting.getState(), SettingBase::State::Uninitialized);
   // A variable that is set but empty counts as a value, so the empty text replaces "built-in".
   EXPECT_TRUE(GlobalSettings::initializeSettings({}, false, true).empty());
   EXPECT_EQ(setting.getState(), SettingBase::State::ExplicitlySet);
   EXPECT_EQ(setting.get(), "");
}

TEST_F(GlobalSettingsTest, LaterAssignmentWinsAndFailureAppliesNothing) {
   Setting<int> twice(0, "test_init_twice", "A test setting.", 1);
   Setting<int> spoiled(0, "test_init_spoiled", "A test setting.", 1);
   // The last assignment of each name decides. For the first setting 4 replaces 2. For the second,
   // x replaces 3 and then fails to parse; the earlier 3 is not used instead, so the setting stays
   // at its built-in 1.
   auto results = GlobalSettings::initializeSettings(
      Assignments{{"test_init_twice", text("2", SettingProvenance::ConfigFile, "/etc/a.json")},
         {"test_init_spoiled", text("3")}, {"test_init_twice", text("4")},
         {"test_init_spoiled", text("x", SettingProvenance::ConfigFile, "/etc/b.json")}},
      false, false);
   ASSERT_EQ(results.size(), 3u);
   EXPECT_EQ(results[0].type, Type::Error);
   EXPECT_EQ(results[0].name, "test_init_spoiled");
   EXPECT_EQ(results[0].additionalInfo, "/etc/b.json");
   EXPECT_STREQ(results[0].message.original(),
      "Could not interpret 'test_init_spoiled' as global setting with value 'x': Setting 'test_init_spoiled' cannot be "
      "set to value 'x': not a valid integer.");
   // The name was known, so an interpretation exists, but it failed. An unknown name leaves this
   // member empty, as ResultsAreOrderedByTypeThenName checks.
   ASSERT_TRUE(results[0].interpretation);
   EXPECT_FALSE(results[0].interpretation->isSuccess());
   EXPECT_EQ(results[1].type, Type::Overwritten);
   EXPECT_EQ(results[1].name, "test_init_spoiled");
   EXPECT_EQ(results[2].type, Type::Overwritten);
   EXPECT_EQ(results[2].name, "test_init_twice");
   EXPECT_EQ(results[2].additionalInfo, "/etc/a.json");
   ASSERT_TRUE(results[2].interpretation);
   // An overwritten value is still interpreted, so its result carries the parsed 2 even though it
   // was not applied.
   EXPECT_EQ(std::any_cast<int>(results[2].interpretation->value), 2);
   EXPECT_EQ(twice.get(), 4);
   EXPECT_EQ(spoiled.get(), 1);
   EXPECT_FALSE(spoiled.isExplicitlySet());
}

// The check goes by the name alone; no setting of that name has to exist. Case does not matter,
// and dashes and underscores are equal.
TEST(GlobalSettingsSecrets, NamesMatchInAnyCaseAndSpelling) {
   for (const char* name : {"default_database_encryption_key", "Default-Database-Encryption-Key", "authorized_users",
           "Authorized_Users", "METRIC-ADDITIONAL-HEADERS", "cluster_config", "s3_secret_access_key", "S3_SECRET_ACCESS_KEY",
           "some_Password", "api-Token"})
      EXPECT_TRUE(GlobalSettings::isSecretSetting(name)) << name;
   // Containing the word password is not enough to make a name secret.
   for (const char* name : {"password_encryption", "Password-Encryption", "network_threads", "log_dir"})
      EXPECT_FALSE(GlobalSettings::isSecretSetting(name)) << name;
}

TEST_F(GlobalSettingsTest, SecretValueIsNeverQuoted) {
   Setting<int> secret(0, "test_init_password", "A test setting.", 1);
   // The name makes the setting secret, and the text is no integer. For an ordinary setting both
   // halves of the message would quote the value; here the first shows stars and the second leaves
   // it out. The name is quoted as the caller spelled it.
   auto result = GlobalSettings::interpretSetting("Test_Init_Password", text("hidden-42x"));
   EXPECT_EQ(result.type, Type::Critical);
   EXPECT_STREQ(result.message.original(),
      "Could not interpret 'Test_Init_Password' as global setting with value '****': Setting 'Test_Init_Password' "
      "cannot be set to the given value, which is not shown.");
}

TEST_F(GlobalSettingsTest, SettingReadBeforeKeepsItsValueAndSucceeds) {
   Setting<int> setting(0, "test_init_read_before", "A test setting.", 1);
   // This read settles the setting on its default. A later start-up assignment then neither
   // changes it nor reports a failure.
   EXPECT_EQ(setting.get(), 1);
   EXPECT_TRUE(GlobalSettings::initializeSettings(Assignments{{"test_init_read_before", text("9")}}, false, false).empty());
   EXPECT_EQ(setting.get(), 1);
   EXPECT_EQ(setting.getState(), SettingBase::State::Default);
}

TEST_F(GlobalSettingsTest, ResultsAreOrderedByTypeThenName) {
   Setting<int> setting(0, "test_init_sorted", "A test setting.", 1);
   // With strict mode off, an unknown name is critical from the command line but only an error
   // from a configuration file, which gives the groups. Within a group names compare byte by byte:
   // '_' is 0x5f and 'b' is 0x62, so test_unknown_b_ comes before test_unknown_bb.
   auto results = GlobalSettings::initializeSettings(
      Assignments{{"test_init_sorted", text("1")}, {"test_init_sorted", text("2")},
         {"test_unknown_b", text("1", SettingProvenance::ConfigFile)}, {"test_unknown_bb", text("1")},
         {"test_unknown_a", text("1", SettingProvenance::ConfigFile)}, {"test_unknown_b_", text("1")}},
      false, false);
   std::vector<std::pair<Type, std::string>> seen;
   for (auto& result : results) seen.emplace_back(result.type, result.name);
   EXPECT_EQ(seen, (std::vector<std::pair<Type, std::string>>{{Type::Critical, "test_unknown_b_"},
                      {Type::Critical, "test_unknown_bb"}, {Type::Error, "test_unknown_a"},
                      {Type::Error, "test_unknown_b"}, {Type::Overwritten, "test_init_sorted"}}));
   EXPECT_STREQ(results[0].message.original(),
      "Could not interpret 'test_unknown_b_' as global setting with value '1': No internal setting named "
      "'test_unknown_b_' exists.");
   EXPECT_EQ(results[0].setting, nullptr);
   EXPECT_FALSE(results[0].interpretation);
}

TEST_F(GlobalSettingsTest, JSONValueShowsAsJSONText) {
   // The text x appears with its JSON quotes inside the quotes of the message. An unknown name is
   // enough to get a message that shows the value.
   auto node = std::make_shared<JSONNode>(JSONNode::String, "x");
   auto result = GlobalSettings::interpretSetting("test_unknown_json", SettingValue(node, SettingProvenance::ConfigFile, ""));
   EXPECT_STREQ(result.message.original(),
      "Could not interpret 'test_unknown_json' as global setting with value '\"x\"': No internal setting named "
      "'test_unknown_json' exists.");
}

// An interpreter whose every failure is critical, as a JSON syntax error of a structured setting is.
class CriticalInterpreter : public SettingInterpreter<int> {
   public:
   // Lets the integer interpreter do the work and passes a success on unchanged. A failure keeps
   // its message and is wrapped again with the critical flag set.
   SettingInterpretationResult<int> interpret(const char* text) const override {
      auto result = SettingInterpreter<int>::interpret(text);
      if (result.message) return {std::move(result.message), true};
      return result;
   }
};

// The values serve as indexes into the failure names in severityCaseName, so both must keep the
// same order.
enum class Failure { UnknownName, InvalidValue, CriticalValue };

// One row of the severity table. The members are filled and unpacked by position, so their order
// must match the rows and the binding in the test.
struct SeverityCase {
   SettingProvenance provenance;
   bool strict;
   Failure failure;
   Type expected;
};

// Derives from the fixture so that the strict mode a case switches on is off again for the next.
class FailureSeverity : public GlobalSettingsTest, public testing::WithParamInterface<SeverityCase> {};

// The text x is no integer for either setting, so the chosen name alone decides the kind of
// failure. The two settings differ only in the interpreter.
TEST_P(FailureSeverity, FollowsProvenanceAndStrictness) {
   Setting<int> plain(0, "test_severity_plain", "A test setting.", 1);
   Setting<int> critical(0, "test_severity_critical", "A test setting.", 1, std::make_unique<CriticalInterpreter>());
   auto [provenance, strict, failure, expected] = GetParam();
   const char* name = failure == Failure::UnknownName    ? "test_severity_unknown"
                      : failure == Failure::InvalidValue ? "test_severity_plain"
                                                         : "test_severity_critical";
   auto results = GlobalSettings::initializeSettings(Assignments{{name, text("x", provenance)}}, strict, false);
   ASSERT_EQ(results.size(), 1u);
   EXPECT_EQ(results[0].type, expected);
   EXPECT_EQ(results[0].provenance, provenance);
   EXPECT_EQ(GlobalSettings::isStrictMode(), strict);
   // interpretSetting rates the same way on its own, with the registry's strictness.
   EXPECT_EQ(GlobalSettings::interpretSetting(name, text("x", provenance)).type, expected);
}

// Builds names such as Cli_Strict_UnknownName. The enum values index the arrays, so these must
// follow the order of the enumerators. The test framework needs names that are unique and hold
// only letters, digits and underscores.
std::string severityCaseName(const testing::TestParamInfo<SeverityCase>& info) {
   static const char* provenances[] = {"Cli", "ConfigFile", "Environment", "Unspecified"};
   static const char* failures[] = {"UnknownName", "InvalidValue", "CriticalValue"};
   return std::string(provenances[static_cast<int>(info.param.provenance)]) +
      (info.param.strict ? "_Strict_" : "_Lenient_") + failures[static_cast<int>(info.param.failure)];
}

// The framework finds this by argument type and uses it to print a case in readable form. The
// index 0 is a filler, since the name does not depend on it.
void PrintTo(const SeverityCase& c, std::ostream* out) {
   *out << severityCaseName(testing::TestParamInfo<SeverityCase>(c, 0));
}

using P = SettingProvenance;
// The rows follow three rules. The command line is critical in either mode, and the environment is
// an error in either mode, even for a critical value. A configuration file or an unspecified
// source gives an error, which becomes critical in strict mode or when the interpreter calls the
// failure critical.
INSTANTIATE_TEST_SUITE_P(Table, FailureSeverity,
   testing::Values(SeverityCase{P::Cli, false, Failure::UnknownName, Type::Critical},
      SeverityCase{P::Cli, true, Failure::UnknownName, Type::Critical},
      SeverityCase{P::ConfigFile, false, Failure::UnknownName, Type::Error},
      SeverityCase{P::ConfigFile, true, Failure::UnknownName, Type::Critical},
      SeverityCase{P::Unspecified, false, Failure::UnknownName, Type::Error},
      SeverityCase{P::Unspecified, true, Failure::UnknownName, Type::Critical},
      SeverityCase{P::EnvironmentVariable, true, Failure::UnknownName, Type::Error},
      SeverityCase{P::Cli, false, Failure::InvalidValue, Type::Critical},
      SeverityCase{P::ConfigFile, false, Failure::InvalidValue, Type::Error},
      SeverityCase{P::ConfigFile, true, Failure::InvalidValue, Type::Critical},
      SeverityCase{P::Unspecified, false, Failure::InvalidValue, Type::Error},
      SeverityCase{P::EnvironmentVariable, false, Failure::InvalidValue, Type::Error},
      SeverityCase{P::EnvironmentVariable, true, Failure::InvalidValue, Type::Error},
      SeverityCase{P::ConfigFile, false, Failure::CriticalValue, Type::Critical},
      SeverityCase{P::Unspecified, false, Failure::CriticalValue, Type::Critical},
      SeverityCase{P::EnvironmentVariable, false, Failure::CriticalValue, Type::Error},
      SeverityCase{P::EnvironmentVariable, true, Failure::CriticalValue, Type::Error}),
   severityCaseName);

TEST_F(GlobalSettingsTest, InvalidEnvironmentValueIsAnErrorLineInStrictMode) {
   Setting<int> setting(0, "test_report_env", "A test setting.", 1);
   setVariable("TEST_REPORT_ENV", "x");
   auto lenient = GlobalSettings::initializeSettings({}, false, true);
   ASSERT_EQ(lenient.size(), 1u);
   auto [lenientText, lenientType] = GlobalSettings::formatInitializationMessage(lenient);
   EXPECT_EQ(lenientType, Type::Error);
   EXPECT_EQ(lenientText, std::string("Warning. ") + lenient[0].message.localized() + "\n");

   // The same bad variable again, now in strict mode. The type stays Error; only the first word of
   // the line changes from Warning to Error.
   auto strict = GlobalSettings::initializeSettings({}, true, true);
   ASSERT_EQ(strict.size(), 1u);
   EXPECT_EQ(strict[0].type, Type::Error);
   auto [strictText, strictType] = GlobalSettings::formatInitializationMessage(strict);
   EXPECT_EQ(strictType, Type::Error);
   EXPECT_EQ(strictText, std::string("Error. ") + strict[0].message.localized() + "\n");
}

TEST_F(GlobalSettingsTest, ReportListsFailuresAndRaisesToTheHighestType) {
   EXPECT_EQ(GlobalSettings::formatInitializationMessage({}), std::make_pair(std::string(), Type::Success));

   Setting<int> setting(0, "test_report_mixed", "A test setting.", 1);
   auto onlyOverwritten = GlobalSettings::initializeSettings(
      Assignments{{"test_report_mixed", text("1")}, {"test_report_mixed", text("2")}}, false, false);
   // An overwritten value raises the returned type but adds no line to the text.
   EXPECT_EQ(GlobalSettings::formatInitializationMessage(onlyOverwritten),
      std::make_pair(std::string(), Type::Overwritten));

   auto mixed = GlobalSettings::initializeSettings(
      Assignments{{"test_report_unknown_cli", text("1")},
         {"test_report_unknown_file", text("1", SettingProvenance::ConfigFile)}, {"test_report_mixed", text("1")},
         {"test_report_mixed", text("2")}},
      false, false);
   // The results are critical, error and overwritten, in that order. The critical one reads Error
   // even in lenient mode, the error reads Warning, and the overwritten one has no line.
   auto [report, highest] = GlobalSettings::formatInitializationMessage(mixed);
   EXPECT_EQ(highest, Type::Critical);
   EXPECT_EQ(report, std::string("Error. ") + mixed[0].message.localized() + "\nWarning. " +
                        mixed[1].message.localized() + "\n");
}

TEST_F(GlobalSettingsTest, ResetAllToDefaultNotifies) {
   Setting<int> setting(0, "test_reset_all", "A test setting.", 1);
   setting.setAnyValue(std::any(3));
   struct Counter : SettingBase::SettingListener {
      void onChange(SettingBase&, SettingBase::State state, InvocationTime) override { states.push_back(state); }
      std::vector<SettingBase::State> states;
   } counter;
   // Registered after the value was set to 3, so that change is not recorded and the reset must be
   // the one notification.
   setting.registerListener(counter, SettingBase::SettingListener::InvocationTime::After);
   GlobalSettings::resetAllToDefault();
   // Ends the registration while both the listener and the setting are still alive.
   counter.unregister();
   EXPECT_EQ(setting.get(), 1);
   EXPECT_EQ(counter.states, std::vector<SettingBase::State>{SettingBase::State::Default});
}

// The lines of the table, without their line feeds.
std::vector<std::string> tableLines() {
   LeanStringStream<256> stream;
   GlobalSettings::showAll(stream);
   std::vector<std::string> lines;
   std::istringstream in(stream.str());
   for (std::string line; std::getline(in, line);) lines.push_back(line);
   return lines;
}

TEST_F(GlobalSettingsTest, ShowAllLaysOutPublicSettingsInColumns) {
   // Spaces at 30 and 70 offer two places to break. The row must break at the later one: 70
   // characters come first, the space is dropped, and the rest starts at 71.
   std::string description(100, 'd');
   description[70] = ' ';
   description[30] = ' ';
   // Has to stay the longest listed name in the test program, because the checks below take its
   // length as the width of the name column.
   const std::string longName = "test_show_all_with_a_name_longer_than_any_other_setting_of_the_system";
   Setting<int> wide(SettingOptions::Public | SettingOptions::Session, longName.c_str(), description.c_str(), 12345);
   Setting<std::string> global(SettingOptions::Public, "test_show_all_global", "Short.", "v");
   // Has no Public flag, so the table must leave it out.
   Setting<int> hidden(SettingOptions::Mutable, "test_show_all_hidden", "Not listed.", 1);

   auto lines = tableLines();
   ASSERT_GE(lines.size(), 4u);
   size_t nameWidth = longName.size();
   // Every line, the header included, has its separators at the same columns.
   auto firstSeparator = lines[0].find(" | ");
   EXPECT_EQ(firstSeparator, nameWidth);
   // Measured from the header, since the width depends on the defaults of the other listed
   // settings. The 3 is the length of a separator, and DEFAULT needs at least 7 characters.
   auto valueWidth = lines[0].find(" | ", firstSeparator + 3) - firstSeparator - 3;
   EXPECT_GE(valueWidth, 7u);
   EXPECT_EQ(lines[0], std::string("NAME") + std::string(nameWidth - 4, ' ') + " | DEFAULT" +
                          std::string(valueWidth - 7, ' ') + " | SCOPE   | DESCRIPTION");
   for (auto& line : lines) {
      EXPECT_EQ(line.find(" | "), nameWidth) << line;
      EXPECT_EQ(line.substr(nameWidth + 3 + valueWidth, 3), " | ") << line;
      EXPECT_EQ(line.substr(nameWidth + 3 + valueWidth + 3 + 7, 3), " | ") << line;
      EXPECT_EQ(line.find("test_show_all_hidden"), std::string::npos);
   }

   auto row = std::find_if(lines.begin(), lines.end(), [&](auto& line) { return line.starts_with(longName); });
   ASSERT_NE(row, lines.end());
   ASSERT_NE(row + 1, lines.end());
   std::string prefix = longName + " | 12345" + std::string(valueWidth - 5, ' ') + " | Session | ";
   EXPECT_EQ(*row, prefix + description.substr(0, 70));
   // The continuation line repeats no cell: name, value and scope are blank, padded to their
   // widths.
   EXPECT_EQ(row[1], std::string(nameWidth, ' ') + " | " + std::string(valueWidth, ' ') + " |         | " +
                        description.substr(71));

   // The space after the name keeps a longer name with the same beginning from matching.
   auto globalRow = std::find_if(lines.begin(), lines.end(), [](auto& line) { return line.starts_with("test_show_all_global "); });
   ASSERT_NE(globalRow, lines.end());
   EXPECT_TRUE(globalRow->ends_with(" | Global  | Short.")) << *globalRow;

   // Rows are sorted by name.
   std::vector<std::string> names;
   // Starts at 1 to skip the header. A line that begins with a space continues the description
   // above and has no name.
   for (size_t i = 1; i < lines.size(); ++i)
      if (lines[i][0] != ' ') names.push_back(lines[i].substr(0, lines[i].find(' ')));
   EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// The only space is at 40, which is too early to break at, so all 150 characters stay on one line
// rather than being cut inside a word.
TEST_F(GlobalSettingsTest, ShowAllKeepsADescriptionWithoutLateSpaceOnOneLine) {
   std::string description(150, 'e');
   description[40] = ' ';
   Setting<int> setting(SettingOptions::Public, "test_show_all_long_line", description.c_str(), 1);
   auto lines = tableLines();
   auto row = std::find_if(lines.begin(), lines.end(), [](auto& line) { return line.starts_with("test_show_all_long_line "); });
   ASSERT_NE(row, lines.end());
   EXPECT_TRUE(row->ends_with(" | " + description));
   // The row may be the last one. If another follows, it must start with a name and not be a
   // continuation.
   if (row + 1 != lines.end()) {
      EXPECT_NE((row + 1)->front(), ' ');
   }
}

}
