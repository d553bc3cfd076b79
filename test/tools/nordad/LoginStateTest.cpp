// Tests of the login state: parameters and options, database specifications, and that no key reaches a log.
#include "tools/nordad/LoginState.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/SecureMemoryFixture.hpp"

#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace server {
namespace {

using norda::DatabaseAccessMode;
using norda::makeSqlstate;
using norda::test::LogCapture;

// Feeds hand-written startup parameters to parseLoginState and compares the LoginState it returns,
// or the RuntimeException it throws, with the expected one. The fixture turns its own fields into
// the parser's environment, so a test sets compatibility, logConnection or serviceMajor before it
// calls parse and reads serviceVersionText afterwards. Tests about log records create a LogCapture
// before they parse. Keys are followed to where they may and may not end up: whole in the state's
// databases, but blanked or masked in the caller's parameters, the messages and the log.
class LoginStateTest : public SecureMemoryFixture {
   protected:
   // Takes the parameters by reference because the parser overwrites key-bearing text in them; a
   // test that checks this passes a named variable and looks at it afterwards.
   std::unique_ptr<LoginState> parse(StartupParameters& parameters, const std::string& user = "alice") {
      LoginStateEnvironment environment{context, compatibility, logConnection,
         [this](const std::optional<std::string>& text) {
            // Stays unset both when the parser does not call back and when it passes no version,
            // so a test cannot tell these two apart.
            serviceVersionText = text;
            return serviceMajor;
         }};
      return parseLoginState(user, parameters, environment);
   }
   // Lets tests pass a braced list directly. Inside, the named parameter is an lvalue, so the call
   // goes to the overload above and does not recurse.
   std::unique_ptr<LoginState> parse(StartupParameters&& parameters, const std::string& user = "alice") {
      return parse(parameters, user);
   }

   // Runs the parse that must fail and returns its error.
   norda::RuntimeException failure(StartupParameters parameters) {
      try {
         // Works on this function's own copy, so the parser's overwriting does not change the
         // caller's table of cases.
         parse(parameters);
      } catch (const norda::RuntimeException& e) {
         return e;
      }
      // ADD_FAILURE records the failure without returning, which a function with a return value
      // needs; the empty error then lets the caller go on to its next case.
      ADD_FAILURE() << "accepted";
      return {};
   }

   // The 11 is the session number that LogsTheStartupOptions expects back as the record's "sess".
   norda::logging::LogContext context{11, 12, ""};
   // While this is on, a database named "postgres" or like the user attaches nothing; tests that
   // expect a path from such a name must turn it off.
   bool compatibility = true;
   bool logConnection = true;
   // Zero makes the parser check and drop the protocol version options; another major version
   // leaves them in place.
   uint32_t serviceMajor = 0;
   std::optional<std::string> serviceVersionText;
};

// Compares the original text, so that the expected messages do not depend on a translation.
std::string message(const norda::RuntimeException& e) {
   return e.message.original();
}

// A missing database parameter is not the same as a compatibility name: it yields one entry,
// ":main" under the alias "postgres", where the name yields an empty list. Of the two application
// names the later one, "psql", wins.
TEST_F(LoginStateTest, WithoutDatabaseTheMainDatabaseIsAttachedAsPostgres) {
   auto state = parse({{"client_encoding", "UTF8"}, {"application_name", "a"}, {"application_name", "psql"}});
   EXPECT_EQ(state->user, "alice");
   ASSERT_EQ(state->databases.size(), 1u);
   EXPECT_EQ(state->databases[0].alias, "postgres");
   EXPECT_EQ(state->databases[0].path, ":main");
   EXPECT_EQ(state->databases[0].accessMode, DatabaseAccessMode::ReadWrite);
   EXPECT_TRUE(state->databases[0].encryptionKey.empty());
   EXPECT_FALSE(state->databases[0].local);
   EXPECT_EQ(state->applicationName, "psql");
   EXPECT_TRUE(state->options.empty());
   EXPECT_EQ(state->databaseParameter, "");
   EXPECT_FALSE(serviceVersionText.has_value());
}

// "alice" matters here because it is the default user of parse. The parameter's text is kept in
// databaseParameter in both modes, even when no database comes from it.
TEST_F(LoginStateTest, CompatibilityNamesGiveNoDatabase) {
   for (bool on : {true, false}) {
      compatibility = on;
      for (std::string name : {"postgres", "alice"}) {
         auto state = parse({{"database", name}});
         if (on) {
            EXPECT_TRUE(state->databases.empty()) << name;
         } else {
            ASSERT_EQ(state->databases.size(), 1u);
            EXPECT_EQ(state->databases[0].alias, name);
            EXPECT_EQ(state->databases[0].path, name);
         }
         EXPECT_EQ(state->databaseParameter, name);
      }
   }
}

// The options stand before the database and still apply to it. Access mode and key are taken out
// of the options, so only x=y remains there. The upper-case READONLY is accepted here, while a
// JSON entry with the same spelling is refused in RefusesBadStartups. Blanks around a plain name
// belong to it.
TEST_F(LoginStateTest, PlainDatabaseTakesAccessModeAndKey) {
   StartupParameters parameters{{"options", "access_mode=READONLY encryption_key='k 1' x=y"}, {"database", " db.nordadb "}};
   auto state = parse(parameters);
   ASSERT_EQ(state->databases.size(), 1u);
   const auto& database = state->databases[0];
   EXPECT_EQ(database.alias, " db.nordadb ");
   EXPECT_EQ(database.path, " db.nordadb ");
   EXPECT_EQ(database.accessMode, DatabaseAccessMode::ReadOnly);
   EXPECT_EQ(database.encryptionKey.view(), "k 1");
   EXPECT_EQ(state->options.size(), 1u);
   EXPECT_EQ(state->options.at("x"), "y");
   // This text carried the key, so nothing but zero bytes may remain in the caller's copy.
   EXPECT_EQ(parameters[0].second, std::string(parameters[0].second.size(), '\0'));
}

// "postgres" is a compatibility name and attaches nothing, so it does not use up the access mode:
// "a" becomes the first entry and gets ReadOnly, "b" falls back to ReadWrite. databaseParameter
// holds the last of the three.
TEST_F(LoginStateTest, OnlyTheFirstPlainDatabaseTakesTheOptions) {
   auto state = parse({{"options", "access_mode=readonly"}, {"database", "postgres"}, {"database", "a"}, {"database", "b"}});
   ASSERT_EQ(state->databases.size(), 2u);
   EXPECT_EQ(state->databases[0].accessMode, DatabaseAccessMode::ReadOnly);
   EXPECT_EQ(state->databases[1].accessMode, DatabaseAccessMode::ReadWrite);
   EXPECT_EQ(state->databaseParameter, "b");
}

// The list drops "first" instead of adding to it. The blank before the bracket does not stop it
// from being read as JSON, path and alias may come in either order, and "local" is given as a
// string.
TEST_F(LoginStateTest, JsonDatabaseListReplacesEarlierDatabases) {
   auto state = parse({{"database", "first"},
      {"database", R"( [{"path": "p1", "alias": "a1", "local": "true", "access_mode": "readonly"}, {"alias": "a2", "path": "p2"}])"}});
   ASSERT_EQ(state->databases.size(), 2u);
   EXPECT_EQ(state->databases[0].path, "p1");
   EXPECT_EQ(state->databases[0].alias, "a1");
   EXPECT_TRUE(state->databases[0].local);
   EXPECT_EQ(state->databases[0].accessMode, DatabaseAccessMode::ReadOnly);
   EXPECT_EQ(state->databases[1].path, "p2");
   EXPECT_FALSE(state->databases[1].local);
   EXPECT_TRUE(state->databases[1].encryptionKey.empty());
}

// An explicit empty list is honoured: it does not fall back to the ":main" entry that a missing
// parameter gives. The stored parameter keeps its blanks.
TEST_F(LoginStateTest, BlanksBeforeAnEmptyJsonListGiveNoDatabase) {
   auto state = parse({{"database", "  []"}});
   EXPECT_TRUE(state->databases.empty());
   EXPECT_EQ(state->databaseParameter, "  []");
}

// One startup that must be refused, with the SQLSTATE and message expected; the message also
// labels the case when the state differs.
struct FailureCase {
   StartupParameters parameters;
   const char* state;
   std::string message;
   // Compare only the beginning of the message.
   bool prefix = false;
};

TEST_F(LoginStateTest, RefusesBadStartups) {
   const std::string json = "invalid JSON supplied as database name: ";
   // Some near misses to keep apart: requested_protocol_version and requestedProtocolVersion count
   // as one option, so giving both is a duplicate reported under the second spelling. A JSON true
   // for "local" is a type error, whereas the string "maybe" is a bad value. The malformed option
   // string "a" is reported with empty quotes, so its text, which could hold a key, is not
   // repeated.
   const FailureCase cases[] = {
      {{{"options", "a"}}, "42601", "invalid option string '' in startup message"},
      {{{"options", "a=1 a=2"}}, "08P01", "error parsing options: duplicate option \"a\""},
      {{{"options", "requested_protocol_version=1 requestedProtocolVersion=2"}}, "08P01",
       "error parsing options: duplicate option \"requestedProtocolVersion\""},
      {{{"options", "requested_protocol_version=1 active_protocol_version=1"}}, "08P01",
       "conflicting `requestedProtocolVersion` and `active_protocol_version`"},
      {{{"options", "access_mode=writable"}, {"database", "db"}}, "42602",
       "error parsing access mode: `writable` is not a valid access mode."},
      {{{"database", R"([{"path": "p", "alias": "a", "access_mode": "READONLY"}])"}}, "42602",
       "`READONLY` is not a valid access mode."},
      {{{"database", R"([{"path": "p", "alias": "a", "local": true}])"}}, "42601",
       json + "unexpected JSON type for key 'local'", true},
      {{{"database", "[1]"}}, "42601", json + "unexpected JSON type: received", true},
      {{{"database", R"([{"path": "p", "path": "q", "alias": "a"}])"}}, "42601", json + "duplicate entry with key 'path'"},
      {{{"database", R"([{"path": "p", "alias": "a"},])"}}, "42601", json + "Error parsing an array", true},
      {{{"database", R"([{"alias": "a"}])"}}, "42601", "missing database path in database name"},
      {{{"database", R"([{"path": "p"}])"}}, "42601", "missing alias in database name"},
      {{{"database", R"([{"path": "p", "alias": "a", "local": "maybe"}])"}}, "42601",
       "invalid value for parameter 'local': maybe"},
      {{{"database", R"([{"path": "p", "alias": "a", "extra": "x"}])"}}, "42601",
       "unexpected JSON entry 'extra' in connection string"},
      {{{"options", "workspace=a_b"}}, "08P01",
       "`workspace` contains unsupported characters. Only alphanumeric ASCII characters and '-' are allowed"},
      {{{"options", "allow_redirects=maybe"}}, "22P02", "invalid character in input string"},
      {{{"options", "request_migration="}}, "42601", "invalid option string '' in startup message"},
      {{{"options", "was_routed=2"}}, "22P02", "invalid character in input string"},
   };
   for (const auto& c : cases) {
      auto e = failure(c.parameters);
      EXPECT_EQ(norda::toString(e.state), c.state) << c.message;
      // For these cases the rest of the message is left open, such as the detail that follows a
      // JSON parsing error.
      if (c.prefix) {
         EXPECT_TRUE(message(e).starts_with(c.message)) << message(e);
      } else {
         EXPECT_EQ(message(e), c.message);
      }
   }
}

// A repeated capability is no error, unlike a repeated option: capability_x=1 followed by
// capability_x=2 keeps "1". Only the first "options" parameter counts, so "ignored" shows up
// nowhere.
TEST_F(LoginStateTest, FilesOptionsAndCapabilities) {
   auto state = parse({{"options", "capability_x=1 capability_x=2 capability_y=3 setting_a='v w'"},
      {"options", "ignored=1"}});
   EXPECT_EQ(state->capabilities.size(), 2u);
   EXPECT_EQ(state->capabilities.at("capability_x"), "1");
   EXPECT_EQ(state->capabilities.at("capability_y"), "3");
   EXPECT_EQ(state->options.size(), 1u);
   EXPECT_EQ(state->options.at("setting_a"), "v w");
   // Without the conflicting option the requested version is dropped; the active one stays.
   auto withoutActive = parse({{"options", "setting_a='v w' requested_protocol_version=1"}});
   EXPECT_EQ(withoutActive->options.size(), 1u);
   EXPECT_EQ(withoutActive->options.at("setting_a"), "v w");
   auto withActive = parse({{"options", "active_protocol_version=1"}, {"options", "ignored=1"}});
   EXPECT_EQ(withActive->options.size(), 1u);
   EXPECT_EQ(withActive->options.at("active_protocol_version"), "1");
}

// Under major version 1 the pair of options that RefusesBadStartups expects to fail with 08P01 is
// accepted. Both stay in the options, the requested one under its camel-case spelling, while
// norda_service_version is consumed and its text handed to the callback.
TEST_F(LoginStateTest, ProtocolVersionsAreCheckedOnlyForServiceVersionZero) {
   serviceMajor = 1;
   auto state = parse({{"options", "norda_service_version=1.0 requested_protocol_version=1 active_protocol_version=1"}});
   EXPECT_EQ(serviceVersionText, std::optional<std::string>("1.0"));
   EXPECT_TRUE(state->options.contains("requestedProtocolVersion"));
   EXPECT_TRUE(state->options.contains("active_protocol_version"));
   EXPECT_FALSE(state->options.contains("norda_service_version"));
}

TEST_F(LoginStateTest, ServiceVersionRefusalEndsTheStartup) {
   StartupParameters parameters{{"options", "norda_service_version=x"}};
   // Builds its own environment because the fixture's callback does not throw.
   LoginStateEnvironment environment{context, true, true, [](const std::optional<std::string>&) -> uint32_t {
      throw norda::RuntimeException(makeSqlstate("0AS02"), norda::LocalizedString("norda/test", "refused"));
   }};
   try {
      parseLoginState("u", parameters, environment);
      ADD_FAILURE() << "accepted";
   } catch (const norda::RuntimeException& e) {
      // The callback's error must come through with its own state, not replaced by one of the
      // parser's.
      EXPECT_EQ(norda::toString(e.state), "0AS02");
   }
}

TEST_F(LoginStateTest, RoutingOptions) {
   struct Case {
      std::string options;
      // Empty means that the parser is expected to generate an identifier.
      std::string sessionIdentifier;
      bool wasRouted;
      bool allowRedirects;
      bool requestMigration;
   };
   // A given session identifier implies was_routed, but an explicit was_routed wins either way: s1
   // with false is not routed, and an empty identifier with "on" is. The last case shows that
   // booleans ignore case and surrounding blanks and accept "t".
   const Case cases[] = {
      {"", "", false, false, false},
      {"session_identifier=s1", "s1", true, false, false},
      {"session_identifier=s1 was_routed=false", "s1", false, false, false},
      {"session_identifier='' was_routed=on", "", true, false, false},
      {"allow_redirects=' YES ' request_migration=t", "", false, true, true},
   };
   for (const auto& c : cases) {
      auto state = parse({{"options", c.options}});
      if (c.sessionIdentifier.empty()) {
         const auto& id = state->sessionIdentifier;
         // A generated identifier has the text form of a version 4 UUID: 36 characters, a hyphen
         // at index 8, the version digit 4 at index 14 and a variant digit of 8, 9, a or b at
         // index 19.
         ASSERT_EQ(id.size(), 36u) << c.options;
         EXPECT_EQ(id[8], '-');
         EXPECT_EQ(id[14], '4');
         EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
      } else {
         EXPECT_EQ(state->sessionIdentifier, c.sessionIdentifier);
      }
      EXPECT_EQ(state->wasRouted, c.wasRouted) << c.options;
      EXPECT_EQ(state->allowRedirects, c.allowRedirects) << c.options;
      EXPECT_EQ(state->requestMigration, c.requestMigration) << c.options;
   }
   // Two startups without an identifier must not share one.
   EXPECT_NE(parse({})->sessionIdentifier, parse({})->sessionIdentifier);
}

// These options move into fields of their own and leave the option map empty. The list of failed
// attempts is kept as one text, commas and colons included, and is also logged as a warning.
TEST_F(LoginStateTest, WorkspaceServiceConfigAndFailedAttempts) {
   LogCapture capture;
   auto state = parse({{"options", "workspace=Ab-12 service_config=pool1 failed_connection_attempts=h1:5,h2:6"}});
   EXPECT_EQ(state->workspace, "Ab-12");
   EXPECT_EQ(state->serviceConfig, "pool1");
   EXPECT_EQ(state->failedConnectionAttempts, "h1:5,h2:6");
   EXPECT_TRUE(state->options.empty());
   auto record = capture.only("connection-failed-connection-attempts");
   EXPECT_EQ(record->findChild("sev").readString(), "warning");
   EXPECT_EQ(record->findChild("v").findChild("addresses").readString(), "h1:5,h2:6");
   // A quoted empty value is allowed, whereas an option with nothing after the equals sign, such
   // as "request_migration=", is refused as malformed.
   EXPECT_EQ(parse({{"options", "workspace=''"}})->workspace, "");
}

TEST_F(LoginStateTest, LogsTheStartupOptions) {
   LogCapture capture;
   parse({{"client_encoding", "UTF8"}, {"options", "requested_protocol_version=1 x='a b' encryption_key=k"},
      {"database", "db"}, {"options", "other=1"}});
   // From here on the startup must add no record; the second parse differs in its client encoding,
   // so its record would be recognisable.
   logConnection = false;
   parse({{"client_encoding", "SQL_ASCII"}});
   auto record = capture.only("connection-startup-options");
   EXPECT_EQ(record->findChild("sev").readString(), "info");
   EXPECT_EQ(record->findChild("sess").readString(), "11");
   const auto& value = record->findChild("v");
   EXPECT_EQ(value.findChild("db-user").readString(), "alice");
   // The record shows the options as the client sent them: requested_protocol_version is listed
   // although the state drops it, and under its original spelling. The key is masked, the second
   // "options" parameter is left out, and the options come last although they arrived before the
   // database.
   EXPECT_EQ(value.findChild("parameters").print(),
      R"({"client_encoding": "UTF8", "database": "db", "options": {"requested_protocol_version": "1", "x": "a b", "encryption_key": "****"}})");
}

// Unlike an options string, which is zeroed as a whole, a JSON list stays readable: just the key's
// value becomes "****", and the text around it is unchanged. The state still receives the real
// key.
TEST_F(LoginStateTest, JsonKeysAreMaskedInTheParameter) {
   StartupParameters parameters{
      {"database", R"([{"path": "p", "alias": "a", "encryption_key": "sEcReT"}, {"path": "q", "alias": "b"}])"}};
   auto state = parse(parameters);
   ASSERT_EQ(state->databases.size(), 2u);
   EXPECT_EQ(state->databases[0].encryptionKey.view(), "sEcReT");
   const std::string masked = R"([{"path": "p", "alias": "a", "encryption_key": "****"}, {"path": "q", "alias": "b"}])";
   EXPECT_EQ(parameters[0].second, masked);
   EXPECT_EQ(state->databaseParameter, masked);
}

// Every way a key can arrive, accepted or refused: the key must reach no log record, no
// message, and no parameter text the caller keeps.
TEST_F(LoginStateTest, NoKeyReachesALogOrAMessage) {
   // A distinctive text, so that finding it in a log line or message means that it leaked from the
   // input.
   const std::string key = "K3y-0f-Th3-Cl1ent";
   // The refusals strike at different points: before the key is reached, right after it, or once
   // the whole text has been read. In "encryption_key= " the blank separates the key from its
   // name, so it arrives as a stray word. One JSON case has the key without quotes, others have
   // trailing commas. The last case sends the key as startup parameters of their own.
   const StartupParameters cases[] = {
      {{"options", "encryption_key=" + key}, {"database", "db"}},
      {{"options", "encryption_key='" + key + "' access_mode=readonly"}, {"database", "postgres"}},
      {{"options", "encryption_key=" + key}},
      {{"options", "encryption_key=" + key + " broken"}, {"database", "db"}},
      {{"options", "x encryption_key=" + key}, {"database", "db"}},
      {{"options", "encryption_key= " + key}, {"database", "db"}},
      {{"options", "encryption_key=" + key + " encryption_key=" + key}, {"database", "db"}},
      {{"options", "access_mode=bad encryption_key=" + key}, {"database", "db"}},
      {{"options", "encryption_key=" + key + " workspace=bad_name"}, {"database", "db"}},
      {{"database", R"([{"path": "p", "alias": "a", "encryption_key": ")" + key + R"("}])"}},
      {{"database", R"([{"path": "p", "encryption_key": ")" + key + R"("}])"}},
      {{"database", R"([{"path": "p", "alias": "a", "encryption_key": ")" + key + R"("}, {"path": "q"}])"}},
      {{"database", R"([{"path": "p", "alias": "a", "encryption_key": ")" + key + R"(", "x": 1}])"}},
      {{"database", R"([{"encryption_key": )" + key + "}]"}},
      {{"database", R"([{"encryption_key": ")" + key + R"(", }])"}},
      {{"database", R"([{"path": "p", "alias": "a", "encryption_key": ")" + key + R"("}, ])"}},
      {{"encryption_key", key}, {"password", key}},
   };
   // One capture spans all cases; its lines are searched after the loop.
   LogCapture capture;
   for (const auto& c : cases) {
      // The parser writes into its argument and the cases are const, so each run gets a copy.
      StartupParameters parameters = c;
      try {
         parse(parameters);
      } catch (const norda::RuntimeException& e) {
         // Logs the refusal itself, so that the error's text is among the captured lines searched
         // below.
         norda::RuntimeException::logEx(e);
         EXPECT_EQ(std::string(e.message.original()).find(key), std::string::npos) << e.message.original();
         EXPECT_EQ(std::string(e.message.localized()).find(key), std::string::npos);
         EXPECT_EQ(std::string(e.detail.original()).find(key), std::string::npos);
      }
      // Runs after refusals too: a parse that throws must already have removed the key from the
      // options and database texts.
      for (const auto& [name, value] : parameters) {
         // In the last case these parameters are the key itself, so their values are not checked;
         // the log lines still are.
         if (name == "encryption_key" || name == "password") continue;
         EXPECT_EQ(value.find(key), std::string::npos) << name << " of case " << c[0].second;
      }
   }
   auto lines = capture.rawLines();
   // Without any captured line the search below would pass without checking anything.
   EXPECT_FALSE(lines.empty());
   for (const auto& line : lines) EXPECT_EQ(line.find(key), std::string::npos) << line;
}

}
}
