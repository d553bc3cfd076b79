// Tests of SET, SHOW and RESET on a session: each parameter kind, the engine-setting overrides, RESET ALL and SHOW ALL, with the SQL states of refusals.
#include "test/rts/runtime/SessionTestSupport.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/IdentifierQuoting.hpp"
#include "rts/runtime/session/SessionSettings.hpp"
#include "rts/runtime/zone/ZoneInfo.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace norda::test {
namespace {

// The Session bit lets a plain SET, SHOW or RESET reach this setting by name. The tests set 12, 1
// or 11 on it and expect 4, the default given here, once the override is gone.
Setting<int> overridable(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable,
   "test_parameters_overridable", "A session-scoped test setting.", 4);
// Without the Session bit the session treats this name as unknown: SET and RESET fail with state
// 42601 and SHOW answers false, even though the setting is public and mutable.
Setting<int> serverWide(SettingOptions::Public | SettingOptions::Mutable, "test_parameters_server_wide",
   "A public setting without session scope.", 8);

// Lower-case words stay bare, anything else is quoted: enough of the lexer's rule for these tests.
std::string quoteForTest(std::string_view text) {
   // The emptiness check is needed because all_of is true for an empty range. Without it an empty
   // name would stay bare, and the tests expect a reset application name to show as two quotes.
   // Digits, blanks and signs such as the $ of $user also force quotes.
   bool bare = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
   if (bare) return std::string(text);
   std::string quoted = "\"";
   // An inner quote is doubled, so my "app" becomes "my ""app""" once the outer quotes are added.
   for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
   return quoted + "\"";
}

// Each test gets its own session, so overrides made by SET end with the test. Engine settings are
// shared by all sessions and outlive it, which is why tests that change one do so through a
// ScopedSetting.
class SessionParameters : public testing::Test {
   protected:
   // SHOW of application_name and search_path depends on this quoter. It is installed through a
   // free function and not on the session, so TearDown has to take it out again or it would stay
   // in force after the test.
   void SetUp() override { installIdentifierQuoter(&quoteForTest); }
   void TearDown() override { installIdentifierQuoter(nullptr); }

   // SHOW of the name; none when the session does not show it.
   std::optional<std::string> show(std::string name) {
      // Seeded with a text that no case expects, so a showParameter that answers true without
      // writing the value fails, even where the expected value is empty.
      std::string text = "stale";
      if (!session.showParameter(name, text)) return std::nullopt;
      return text;
   }
   // The SQL state and message of a failed SET; empty when it succeeded.
   std::pair<std::string, std::string> refusalOf(const std::string& name, const std::vector<std::string>& values) {
      // Only RuntimeException is turned into a result. Any other exception leaves the helper and
      // fails the test.
      try {
         session.setParameter(name, values);
      } catch (const RuntimeException& error) {
         return {toString(error.state), error.message.original()};
      }
      // Two empty strings mean success, so a caller can check for an accepted SET by comparing the
      // state with "".
      return {};
   }

   // Declared before the transaction, which takes its address: members are built in this order and
   // destroyed in reverse, so the session outlives the transaction.
   ConfigurationSession session;
   // Not current by itself. A test that shows the time zone must first create a CurrentTransaction
   // on it, otherwise SHOW fails with state 25P01.
   TransactionBase transaction{&session};
};

// One SET and the text SHOW should give for it. The values are the separate arguments of the SET,
// so an empty list is a SET without a value. Tests that only need the SET leave shownAs empty.
struct SetCase {
   const char* name;
   std::vector<std::string> values;
   const char* shownAs;
   // The parameter SHOW reads back; name when null.
   const char* showName = nullptr;
};

// All rows run in order on one session, so a later row starts from what the earlier ones left. The
// lc_all row with POSIX, for example, expects the en_us that the row before it also gives.
TEST_F(SessionParameters, SetValuesAreShownByKind) {
   CurrentTransaction current(transaction);
   // SHOW gives the stored value in its standard form, not the text of the SET: "(3)" is the
   // bracket notation for -3, "099" is kept as the number 99, and the flag use_spooling_operators
   // shows as 1 or 0 where the others show on or off. Setting only ymd keeps the ISO part of the
   // date style. Some parameters, such as check_function_bodies, keep their text as given. Path
   // entries are quoted one by one and joined with a comma.
   const SetCase cases[] = {
      {"DateStyle", {"ISO", "DMY"}, "ISO, DMY", "datestyle"},
      {"date_style", {"ymd"}, "ISO, YMD"},
      {"extra_float_digits", {"(3)"}, "-3"},
      {"extra_float_digits", {"+3"}, "3"},
      {"two_digit_year_threshold", {"099"}, "99"},
      {"allow_system_table_mods", {"off"}, "off"},
      {"max_identifier_length", {""}, "1048576"},
      {"use_spooling_operators", {"on"}, "1"},
      {"use_spooling_operators", {"false"}, "0"},
      {"bytea_output", {"HEX"}, "hex"},
      {"bytea_output", {"Escape"}, "escape"},
      {"client_encoding", {"unicode"}, "UTF8"},
      {"IntervalStyle", {"Postgres_Verbose"}, "postgres_verbose", "interval_style"},
      {"result_format_code", {"PGBINARY"}, "PGBinary"},
      {"password_encryption", {"on"}, "md5"},
      {"TimeZone", {"europe/berlin"}, "Europe/Berlin"},
      {"TimeZone", {"LocalTime"}, "localtime"},
      {"lc_time", {"en_US.UTF-8"}, "en_us"},
      {"lc_all", {"POSIX"}, "en_us", "lc_time"},
      // Every locale of the catalogue, in any case, with or without a code page.
      {"lc_time", {"de_DE.UTF-8"}, "de_de"},
      {"lc_all", {"zh_TW"}, "zh_tw", "lc_time"},
      {"quote_all_identifiers", {" yes "}, "on"},
      {"canonical_equivalence", {"f"}, "off"},
      {"date_style_lenient", {"0"}, "off"},
      {"check_function_bodies", {"whatever"}, "whatever"},
      {"application_name", {"psql"}, "psql"},
      {"application_name", {"my \"app\""}, "\"my \"\"app\"\"\""},
      {"search_path", {"$user", "public"}, "\"$user\", public"},
      {"schema_search_path", {}, ""},
      {"user_agent", {"agent 1"}, "agent 1"},
      {"client_info", {"info"}, "info"},
      {"external_client_context", {R"({"user": "u"})"}, R"({"user": "u"})"},
      {"test_parameters_overridable", {"12"}, "12"},
      {"extract_api", {"on"}, "on"},
   };
   for (const auto& c : cases) {
      session.setParameter(c.name, c.values);
      // The name to show differs from the name set where an alias is under test: lc_all is read
      // back through lc_time, and DateStyle through datestyle.
      EXPECT_EQ(show(c.showName ? c.showName : c.name), c.shownAs) << c.name;
   }
   // The getters must agree with the last row of each parameter: ymd replaced the earlier DMY,
   // "+3" replaced -3, and "099" gives 99.
   EXPECT_EQ(session.getDateStyle(), std::time_base::ymd);
   EXPECT_EQ(session.getExtraFloatDigits(), 3);
   EXPECT_EQ(session.getTwoDigitYearThreshold(), 99);
   // LocalTime was the last zone set. The session reports it as a null pointer, although SHOW
   // prints localtime, so callers of getTimeZone must expect null.
   EXPECT_EQ(session.getTimeZone(), nullptr);
}

// A query text compiled again under the same analysis inputs is not analysed again: every parameter a SET keeps
// is one of them.
TEST_F(SessionParameters, EverySetChangesTheAnalysisInputs) {
   CurrentTransaction current(transaction);
   // Every row has to change the value in force at that moment, or the key would rightly stay the
   // same. That is why bytea_output is set to escape and password_encryption to md5, neither of
   // which is the default, and why use_spooling_operators goes on before it goes off.
   const SetCase cases[] = {
      {"DateStyle", {"ISO", "DMY"}, ""},
      {"extra_float_digits", {"3"}, ""},
      {"two_digit_year_threshold", {"99"}, ""},
      {"use_spooling_operators", {"on"}, ""},
      {"use_spooling_operators", {"off"}, ""},
      {"bytea_output", {"escape"}, ""},
      {"IntervalStyle", {"postgres_verbose"}, ""},
      {"result_format_code", {"PGBINARY"}, ""},
      {"password_encryption", {"md5"}, ""},
      {"TimeZone", {"Europe/Berlin"}, ""},
      {"lc_time", {"de_DE.UTF-8"}, ""},
      {"quote_all_identifiers", {"on"}, ""},
      {"canonical_equivalence", {"off"}, ""},
      {"date_style_lenient", {"off"}, ""},
      {"check_function_bodies", {"whatever"}, ""},
      {"application_name", {"psql"}, ""},
      {"search_path", {"s1", "public"}, ""},
      {"schema_search_path", {"s2"}, ""},
      {"user_agent", {"agent 1"}, ""},
      {"client_info", {"info"}, ""},
      {"external_client_context", {R"({"user": "u"})"}, ""},
      {"test_parameters_overridable", {"12"}, ""},
      {"extract_api", {"on"}, ""},
   };
   // Each key is compared with the one left by the row before, not with this first one, so a
   // parameter missing from the key is caught at its own row.
   std::string before = session.getAnalysisInputsKey();
   for (const auto& c : cases) {
      session.setParameter(c.name, c.values);
      std::string after = session.getAnalysisInputsKey();
      EXPECT_NE(after, before) << c.name;
      // Reading the key again without a SET in between must give the same text. A key that changed
      // on each read would pass the check above but would never allow reuse.
      EXPECT_EQ(session.getAnalysisInputsKey(), after) << c.name;
      before = std::move(after);
   }
   // The reset only has to move the key away from that of the last row. It need not return to the
   // first key, since extract_api stays on through RESET ALL.
   session.resetAllParameters();
   EXPECT_NE(session.getAnalysisInputsKey(), before);
}

// A plan cached under one default result format never answers a session of another: the format is part of the
// code-generation key, and the same format gives the same key again.
TEST_F(SessionParameters, TheDefaultResultFormatIsPartOfTheCodeGenerationKey) {
   CurrentTransaction current(transaction);
   // The key is appended to an empty string, so the result holds just what the session contributes
   // under the given format.
   auto keyUnder = [&](const char* format) {
      session.setParameter("result_format_code", {format});
      std::string key;
      session.appendCodeGenerationKey(key);
      return key;
   };
   // The initialisers run from left to right, so each key is taken right after its own format was
   // set.
   const std::string text = keyUnder("text"), pgBinary = keyUnder("pgbinary"), engine = keyUnder("nordabinary");
   EXPECT_NE(text, pgBinary);
   EXPECT_NE(text, engine);
   EXPECT_NE(pgBinary, engine);
   // Going back to a format used earlier must restore its key exactly. The key may depend on the
   // format in force, but not on how many SETs came before.
   EXPECT_EQ(keyUnder("pgbinary"), pgBinary);
   EXPECT_EQ(keyUnder("text"), text);
}

// A SET that must fail. An empty message means that only the state is compared.
struct RefusalCase {
   const char* name;
   std::vector<std::string> values;
   const char* state;
   const char* message;
};

TEST_F(SessionParameters, RefusedSetsReportTheirStateAndChangeNothing) {
   // The names in the messages differ by kind of failure: a range error repeats the name as typed,
   // while a digit text that cannot be read is reported under the lower-case name. For the year
   // threshold, 100 is read and then found out of range, but 256 and -1 already fail as
   // unreadable. Fixed parameters compare the exact text, so OFF is refused where off is accepted.
   // Parameters tied to the connection refuse with 55P02 whatever the number of values.
   const RefusalCase cases[] = {
      {"no_such_parameter", {"1"}, "42601", "unrecognized configuration parameter 'no_such_parameter'"},
      {"test_parameters_server_wide", {"1"}, "42601", "unrecognized configuration parameter 'test_parameters_server_wide'"},
      {"test_parameters_overridable", {"1", "2"}, "22023", "setting 'test_parameters_overridable' takes only one argument"},
      {"test_parameters_overridable", {"x"}, "22023", "setting 'test_parameters_overridable' cannot be set to value 'x': not a valid integer"},
      {"Bytea_Output", {}, "22023", "setting 'Bytea_Output' takes only one argument"},
      {"Bytea_Output", {"base64"}, "22023", "invalid configuration parameter value for 'Bytea_Output'"},
      {"client_encoding", {"latin1"}, "22023", "invalid configuration parameter value for 'client_encoding'"},
      {"allow_system_table_mods", {"OFF"}, "22023", "cannot change configuration parameter 'allow_system_table_mods'"},
      {"max_identifier_length", {"1048576"}, "22023", "cannot change configuration parameter 'max_identifier_length'"},
      {"Extra_Float_Digits", {"4"}, "22023", "4 is outside the valid range for parameter 'Extra_Float_Digits' (-15 .. 3)"},
      {"Extra_Float_Digits", {"3x"}, "22023", "invalid configuration parameter value for 'extra_float_digits'"},
      {"extra_float_digits", {""}, "22023", "invalid configuration parameter value for 'extra_float_digits'"},
      {"extra_float_digits", {"(3"}, "22023", "invalid configuration parameter value for 'extra_float_digits'"},
      {"TwoDigitYearThreshold", {"100"}, "22023", "100 is outside the valid range for parameter 'TwoDigitYearThreshold' (0 .. 99)"},
      {"TwoDigitYearThreshold", {"256"}, "22023", "invalid configuration parameter value for 'two_digit_year_threshold'"},
      {"two_digit_year_threshold", {"-1"}, "22023", "invalid configuration parameter value for 'two_digit_year_threshold'"},
      {"interval_style", {"iso"}, "22023", "invalid configuration parameter value for 'interval_style'"},
      {"result_format_code", {"binary"}, "22023", "invalid configuration parameter value for 'result_format_code'"},
      {"password_encryption", {"sha256"}, "22023", "invalid configuration parameter value for 'password_encryption'"},
      {"time_zone", {"Mars/Base"}, "22023", "unknown time zone 'Mars/Base'"},
      {"lc_time", {"xx_YY"}, "42704", "There is no locale named 'xx_YY'"},
      {"quote_all_identifiers", {"maybe"}, "22P02", ""},
      {"active_protocol_version", {"1"}, "22023", "Cannot change the active protocol version"},
      {"norda_log_scope_start", {}, "22023", "cannot change configuration parameter 'norda_log_scope_start'"},
      {"workspace", {"x"}, "55P02", "setting 'workspace' can only be specified when establishing a connection!"},
      {"service_config", {}, "55P02", "setting 'service_config' can only be specified when establishing a connection!"},
      {"session_identifier", {"a", "b"}, "55P02", "setting 'session_identifier' can only be specified when establishing a connection!"},
      {"role", {"a", "b"}, "0A000", "Authorization support is disabled."},
      {"session_authorization", {"a"}, "0A000", "Authorization support is disabled."},
   };
   // No transaction is current during this loop, so each refusal, that of an unknown time zone
   // included, must come about without one.
   for (const auto& c : cases) {
      auto [state, message] = refusalOf(c.name, c.values);
      EXPECT_EQ(state, c.state) << c.name;
      if (*c.message) {
         EXPECT_EQ(message, c.message) << c.name;
      }
   }
   // Created only now because showing time_zone below needs a current transaction.
   CurrentTransaction current(transaction);
   // The refused SETs shared one session, so a value stored before its check failed would show up
   // here. The expected texts are the defaults, such as 1 for extra_float_digits and 70 for the
   // year threshold.
   for (auto [name, shown] : {std::pair{"bytea_output", "hex"}, {"extra_float_digits", "1"},
           {"two_digit_year_threshold", "70"}, {"interval_style", "postgres"}, {"time_zone", "localtime"},
           {"result_format_code", "Text"}, {"password_encryption", "scram-sha-256"}, {"lc_time", "en_us"},
           {"test_parameters_overridable", "4"}, {"quote_all_identifiers", "off"}})
      EXPECT_EQ(show(name), shown) << name;
}

// The list is applied value by value without rollback: dmy is stored before xyz is refused, so the
// failed SET still changes the order.
TEST_F(SessionParameters, ADateStyleListKeepsTheValuesBeforeARefusedOne) {
   EXPECT_EQ(refusalOf("date_style", {"dmy", "xyz"}).second, "invalid configuration parameter value for 'date_style'");
   EXPECT_EQ(session.getDateStyle(), std::time_base::dmy);
   // ISO is accepted but names no order, so the dmy kept from the failed SET stays in force.
   EXPECT_EQ(refusalOf("DateStyle", {"ISO"}).first, "");
   EXPECT_EQ(session.getDateStyle(), std::time_base::dmy);
}

// This test must not make a transaction current, because its last check expects the zone lookup to
// fail with 25P01. False means that the session does not show the name, which differs from true
// with an empty text, as for workspace.
TEST_F(SessionParameters, ShowWithoutAValueAnswersFalse) {
   EXPECT_EQ(show("no_such_parameter"), std::nullopt);
   EXPECT_EQ(show("test_parameters_server_wide"), std::nullopt);
   EXPECT_EQ(show("norda_log_scope_start"), std::nullopt);
   // The identifier is shown only where the server exposes it.
   session.setSessionIdentifier("id-1");
   // The identifier is set, but exposeSessionIdentifier is off by default, so SHOW treats the name
   // like an unknown one.
   EXPECT_EQ(show("session_identifier"), std::nullopt);
   ScopedSetting<bool> exposed(exposeSessionIdentifier, true);
   // The mixed-case spelling also checks that SHOW ignores case for this name.
   EXPECT_EQ(show("Session_Identifier"), "id-1");
   // A session without a workspace shows nothing, yet the name is known.
   EXPECT_EQ(show("workspace"), "");
   // The zone is the current transaction's.
   EXPECT_EQ(sqlstateOf([&] { show("TimeZone"); }), "25P01");
}

TEST_F(SessionParameters, GetParameterValuesLowersTheNameAndStoresTheDefaultOfAStoredParameter) {
   std::string name = "Client_Min_Messages";
   // The list starts filled and is reused for every call, so a call that appended to it and did
   // not replace its content would leave extra entries.
   std::vector<std::string> values{"stale"};
   EXPECT_TRUE(session.getParameterValues(name, values));
   // The name is lowered in place, so a caller that still needs the spelling it was given must
   // keep a copy.
   EXPECT_EQ(name, "client_min_messages");
   EXPECT_EQ(values, std::vector<std::string>{"notice"});
   name = "DateStyle";
   EXPECT_TRUE(session.getParameterValues(name, values));
   // The values come back as separate entries and without quotes, unlike SHOW, which joins them to
   // "$user", public.
   EXPECT_EQ(values, (std::vector<std::string>{"ISO", "MDY"}));
   name = "SEARCH_PATH";
   EXPECT_TRUE(session.getParameterValues(name, values));
   EXPECT_EQ(values, (std::vector<std::string>{"$user", "public"}));
}

TEST_F(SessionParameters, ResetReturnsEachKindToItsDefault) {
   CurrentTransaction current(transaction);
   // The fixture's session already exists when these two settings change, yet the rows below
   // expect YDM and -2. RESET therefore reads the engine setting at the time of the call and not a
   // copy taken when the session was built.
   ScopedSetting<std::time_base::dateorder> order(dateStyle, std::time_base::ydm);
   ScopedSetting<int> digits(extraFloatDigits, -2);
   // The text in each row is what SHOW gives after the RESET, not after the SET. The rows for
   // allow_system_table_mods and client_encoding check that RESET is also accepted where there is
   // no other value to return from.
   const SetCase cases[] = {
      {"DateStyle", {"dmy"}, "ISO, YDM"},
      {"extra_float_digits", {"3"}, "-2"},
      {"two_digit_year_threshold", {"5"}, "70"},
      {"bytea_output", {"escape"}, "hex"},
      {"interval_style", {"iso_8601"}, "postgres"},
      {"time_zone", {"UTC"}, "localtime"},
      {"lc_time", {"en"}, "en_us"},
      {"result_format_code", {"nordabinary"}, "Text"},
      {"quote_all_identifiers", {"on"}, "off"},
      {"canonical_equivalence", {"off"}, "on"},
      {"date_style_lenient", {"off"}, "on"},
      {"use_spooling_operators", {"on"}, "0"},
      {"search_path", {"a"}, "\"$user\", public"},
      // The empty name reads back only in quotes.
      {"application_name", {"x"}, "\"\""},
      {"user_agent", {"x"}, ""},
      {"client_info", {"x"}, ""},
      {"external_client_context", {R"({"site": "s"})"}, ""},
      {"check_function_bodies", {"off"}, "on"},
      {"test_parameters_overridable", {"1"}, "4"},
      {"allow_system_table_mods", {"off"}, "off"},
      {"client_encoding", {"utf8"}, "UTF8"},
   };
   for (const auto& c : cases) {
      session.setParameter(c.name, c.values);
      session.resetParameter(c.name);
      EXPECT_EQ(show(c.name), c.shownAs) << c.name;
   }
   // The rows above also set and reset external_client_context and client_info, and no text may
   // remain in the log context afterwards.
   EXPECT_EQ(session.getLogContext().text, "");
}

TEST_F(SessionParameters, ResetOfPasswordEncryptionNeverWeakensBelowTheStartMethod) {
   // The setting must be in place before the session below is built, since the method at that
   // moment is the one RESET returns to. The fixture's session was built too early for this.
   ScopedSetting<PasswordEncryption> encryption(passwordEncryption, PasswordEncryption::ScramSha256);
   ConfigurationSession started;
   started.setParameter("password_encryption", {"md5"});
   // The engine setting drops to MD5 while the session is running. Unlike date_style, this
   // parameter must not follow the setting on RESET.
   passwordEncryption.setAnyValue(std::any(PasswordEncryption::MD5));
   started.resetParameter("password_encryption");
   EXPECT_EQ(started.getPasswordEncryption(), PasswordEncryption::ScramSha256);
   // Set to md5 again so that RESET ALL has something to undo and is tested apart from the single
   // RESET.
   started.setParameter("password_encryption", {"md5"});
   started.resetAllParameters();
   EXPECT_EQ(started.getPasswordEncryption(), PasswordEncryption::ScramSha256);
}

TEST_F(SessionParameters, ResetRefusals) {
   // The states are not always those of SET: norda_log_scope_start is refused with 22023 on SET
   // but counts as unknown, 42601, on RESET.
   const std::pair<const char*, const char*> cases[] = {
      {"no_such_parameter", "42601"},
      {"test_parameters_server_wide", "42601"},
      {"norda_log_scope_start", "42601"},
      {"active_protocol_version", "22023"},
      {"workspace", "55P02"},
      {"session_identifier", "55P02"},
   };
   for (auto [name, state] : cases) EXPECT_EQ(sqlstateOf([&] { session.resetParameter(name); }), state) << name;
   // No override to remove is no error.
   session.resetParameter("test_parameters_overridable");
}

TEST_F(SessionParameters, ExtractApiCanOnlyBeSwitchedOn) {
   session.setParameter("extract_api", {"on"});
   // Switching on what is already on must be accepted. Only a change back is refused.
   session.setParameter("extract_api", {"on"});
   EXPECT_TRUE(session.hasDerirudIroRestrictions());
   EXPECT_EQ(refusalOf("extract_api", {"off"}),
      (std::pair<std::string, std::string>{"55P02", "The configuration parameter `extract_api` cannot be changed."}));
   EXPECT_EQ(sqlstateOf([&] { session.resetParameter("extract_api"); }), "55P02");
   // The refused SET and the refused RESET must both leave the restriction in force.
   EXPECT_TRUE(session.hasDerirudIroRestrictions());
}

// RESET ALL is not a RESET of each name in turn. A single RESET empties user_agent and client_info
// and is refused for extract_api, while RESET ALL leaves all three as they are and raises no
// error.
TEST_F(SessionParameters, ResetAllKeepsTheConnectionTextsAndDropsEveryOverride) {
   CurrentTransaction current(transaction);
   session.setParameter("user_agent", {"agent"});
   session.setParameter("client_info", {"info"});
   session.setParameter("extract_api", {"on"});
   session.setParameter("application_name", {"app"});
   session.setParameter("date_style", {"dmy"});
   session.setParameter("test_parameters_overridable", {"11"});
   session.resetAllParameters();
   EXPECT_EQ(show("user_agent"), "agent");
   EXPECT_EQ(show("client_info"), "info");
   EXPECT_EQ(show("extract_api"), "on");
   // No start-up name was given in this test, so the default is the empty name, which shows in
   // quotes.
   EXPECT_EQ(show("application_name"), "\"\"");
   EXPECT_EQ(show("DateStyle"), "ISO, MDY");
   EXPECT_EQ(show("test_parameters_overridable"), "4");
}

// The name a client gave at start-up is the one RESET gives back.
TEST_F(SessionParameters, ResetGivesBackTheApplicationNameOfTheStartup) {
   CurrentTransaction current(transaction);
   // This call sets both the current name and the one to return to, so SHOW gives client before
   // any SET.
   session.setStartupApplicationName("client");
   EXPECT_EQ(show("application_name"), "client");
   session.setParameter("application_name", {"other"});
   session.resetParameter("application_name");
   EXPECT_EQ(show("application_name"), "client");
   // Changed once more, because RESET and RESET ALL must each restore the name by themselves.
   session.setParameter("application_name", {"other"});
   session.resetAllParameters();
   EXPECT_EQ(show("application_name"), "client");
}

TEST_F(SessionParameters, ShowAllListsTheVisibleRowsInTableOrder) {
   CurrentTransaction current(transaction);
   // Both parts are passed here as one text with a comma, which must be split just like two
   // separate values.
   session.setParameter("DateStyle", {"ISO, DMY"});
   std::vector<ParameterListing> listings = session.showAllParameters();
   auto find = [&](const std::string& name) {
      return std::find_if(listings.begin(), listings.end(), [&](const ParameterListing& row) { return row.name == name; });
   };
   // An assertion that ends the test, because front() on an empty vector is undefined. The one for
   // date_style below protects the dereference after it in the same way.
   ASSERT_FALSE(listings.empty());
   EXPECT_EQ(listings.front().name, "allow_system_table_mods");
   EXPECT_EQ(listings.front().description, "Allows modifications of the structure of system tables.");
   ASSERT_NE(find("date_style"), listings.end());
   EXPECT_EQ(find("date_style")->value, "ISO, DMY");
   EXPECT_EQ(find("time_zone")->value, "localtime");
   // Being shown by SHOW is not enough to be listed: test_parameters_overridable can be shown by
   // name but has no row here. The session identifier is absent because exposing it is off by
   // default.
   for (const char* absent : {"active_protocol_version", "norda_log_scope_start", "session_identifier",
           "test_parameters_overridable"})
      EXPECT_EQ(find(absent), listings.end()) << absent;
   // Only the rows before interval_style have to be in name order, so the check makes no claim
   // about the rows from there on.
   EXPECT_TRUE(std::is_sorted(listings.begin(), find("interval_style"),
      [](const ParameterListing& a, const ParameterListing& b) { return a.name < b.name; }));
}

}
}
