// Tests of the session's configuration: overrides of engine settings and the client context.
#include "rts/runtime/session/PostgresParameter.hpp"
#include "rts/runtime/session/Session.hpp"
#include "test/rts/runtime/AttachmentTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <tuple>
#include <vector>

namespace norda {
namespace {

// These objects have static storage and are defined once for all tests in the program. They differ
// in their options: only this one is both public and session-scoped, so it is the only one a
// session accepts by name.
Setting<int> sessionNumber(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable,
   "test_session_number", "A session-scoped test setting.", 5);
Setting<int> globalNumber(SettingOptions::Public | SettingOptions::Mutable, "test_global_number",
   "A global test setting.", 6);
Setting<int> hiddenNumber(SettingOptions::Session | SettingOptions::Mutable, "test_hidden_session_number",
   "A session-scoped test setting that is not public.", 7);

std::vector<std::string> valuesOf(Session& session, std::string name) {
   // The stale entry shows that the values are replaced and not appended to.
   std::vector<std::string> values{"stale"};
   EXPECT_TRUE(session.getParameterValues(name, values)) << name;
   return values;
}

TEST(Session, OverridesAPublicSessionSettingForItselfOnly) {
   test::ConfigurationSession session;
   test::ConfigurationSession other;
   // Without an override the session reports the setting's own value, 5.
   EXPECT_EQ(valuesOf(session, "test_session_number"), std::vector<std::string>{"5"});
   // The name is matched without regard to case.
   session.setParameter("TEST_Session_Number", {"12"});
   // any_cast throws std::bad_any_cast unless the value holds exactly an int, so this checks that
   // the text "12" was stored as a number.
   EXPECT_EQ(std::any_cast<int>(session.getSettingValue(sessionNumber)), 12);
   EXPECT_EQ(valuesOf(session, "test_session_number"), std::vector<std::string>{"12"});
   EXPECT_EQ(std::any_cast<int>(other.getSettingValue(sessionNumber)), 5);
   // The override lives in the session; the setting itself keeps its value for everyone else.
   EXPECT_EQ(sessionNumber.get(), 5);
   // This call takes the setting object instead of a name and replaces the override of 12.
   session.setGlobalSettingOverride(sessionNumber, "13");
   EXPECT_EQ(std::any_cast<int>(session.getSettingValue(sessionNumber)), 13);
}

// The state has to match exactly, the message only as a prefix, because the text after "cannot be
// set to value" depends on the reason.
struct RefusalCase {
   std::string name;
   std::vector<std::string> values;
   const char* state;
   std::string message;
};

TEST(Session, RefusesUnknownNamesArgumentCountsAndValues) {
   // A setting that is not public or not session-scoped gives the same answer as a name that does
   // not exist. The argument count is checked for both kinds of parameter, and a context whose
   // site is not a string is refused like text that is no JSON.
   const RefusalCase cases[] = {
      {"no_such_parameter", {"1"}, "42601", "unrecognized configuration parameter 'no_such_parameter'"},
      {"test_global_number", {"1"}, "42601", "unrecognized configuration parameter 'test_global_number'"},
      {"test_hidden_session_number", {"1"}, "42601", "unrecognized configuration parameter 'test_hidden_session_number'"},
      {"test_session_number", {}, "22023", "setting 'test_session_number' takes only one argument"},
      {"test_session_number", {"1", "2"}, "22023", "setting 'test_session_number' takes only one argument"},
      {"test_session_number", {"many"}, "22023", "setting 'test_session_number' cannot be set to value 'many': "},
      {"external_client_context", {"{", "}"}, "22023", "setting 'external_client_context' takes only one argument"},
      {"external_client_context", {"{\"site\": 1}"}, "22023",
       "setting 'external_client_context' cannot be set to value '{\"site\": 1}': "},
      {"external_client_context", {"not json"}, "22023", "setting 'external_client_context' cannot be set to value 'not json': "},
   };
   test::ConfigurationSession session;
   // Valid values are set first, so the checks after the loop can show that no refused call
   // changed them.
   session.setParameter("test_session_number", {"9"});
   session.setParameter("external_client_context", {R"({"site": "s"})"});
   for (const auto& c : cases) {
      try {
         session.setParameter(c.name, c.values);
         ADD_FAILURE() << "accepted: " << c.name;
      } catch (const RuntimeException& e) {
         EXPECT_EQ(toString(e.state), c.state) << c.message;
         EXPECT_TRUE(std::string(e.message.original()).starts_with(c.message)) << e.message.original();
      }
   }
   EXPECT_EQ(valuesOf(session, "test_session_number"), std::vector<std::string>{"9"});
   EXPECT_EQ(session.getClientContext().extSite, "s");
}

TEST(Session, ClientContextKeepsTextSiteAndUser) {
   test::ConfigurationSession session;
   EXPECT_EQ(valuesOf(session, "external_client_context"), std::vector<std::string>{""});
   const std::string text = R"({"user": "u1", "site": "s1", "more": [1]})";
   // The text is kept exactly as given, including members such as "more" that have no field of
   // their own; user and site are taken out of it.
   session.setParameter("External_Client_Context", {text});
   EXPECT_EQ(session.getClientContext().jsonContext, text);
   EXPECT_EQ(session.getClientContext().extUser, "u1");
   EXPECT_EQ(session.getClientContext().extSite, "s1");
   EXPECT_EQ(valuesOf(session, "external_client_context"), std::vector<std::string>{text});
   // A new context replaces the old one as a whole: the site becomes empty and does not stay "s1".
   session.setParameter("external_client_context", {R"({"user": "u2"})"});
   EXPECT_EQ(session.getClientContext().extUser, "u2");
   EXPECT_EQ(session.getClientContext().extSite, "");
   // The empty text clears the context, although other text that is not JSON is refused.
   session.setParameter("external_client_context", {""});
   EXPECT_EQ(session.getClientContext().jsonContext, "");
   EXPECT_EQ(session.getClientContext().extUser, "");
}

TEST(Session, ApplicationNameIsASessionParameterOfAnyText) {
   test::ConfigurationSession session;
   EXPECT_TRUE(isSessionParameter("Application_Name"));
   EXPECT_EQ(valuesOf(session, "application_name"), std::vector<std::string>{""});
   // Quotes, commas and spaces belong to the name; it is neither split nor unquoted.
   session.setParameter("application_name", {"psql 'x', y"});
   EXPECT_EQ(session.getApplicationName(), "psql 'x', y");
   EXPECT_EQ(valuesOf(session, "APPLICATION_NAME"), std::vector<std::string>{"psql 'x', y"});
   // Two values are refused before anything is stored, so the earlier name remains.
   EXPECT_THROW(session.setParameter("application_name", {"a", "b"}), RuntimeException);
   EXPECT_EQ(session.getApplicationName(), "psql 'x', y");
}

TEST(Session, RefusesASecondDatabaseUnderOneAliasAndOneDatabaseUnderTwo) {
   test::ConfigurationSession session;
   session.setAuthenticatedUser({"alice", 10, false});
   test::FakeRegistryDatabase first("/db/first", {"alice"});
   test::FakeRegistryDatabase second("/db/second", {"alice"});
   test::FakeRegistryDatabase third("/db/third", {"alice"});
   session.attachDatabase(DatabaseAttachment("a", test::referenceTo(first)));
   session.attachDatabase(DatabaseAttachment("b", test::referenceTo(second)));
   using Attached = std::vector<std::pair<std::string, Database*>>;
   // Alias and database are compared as pairs, which also checks that attachments are listed in
   // the order they were made.
   Attached attached;
   for (const DatabaseAttachment& attachment : session.getAttachedDatabases())
      attached.emplace_back(attachment.alias, attachment.database);
   EXPECT_EQ(attached, (Attached{{"a", first.database()}, {"b", second.database()}}));
   // The first case repeats an alias for a free database, the second a database under a free
   // alias. Each breaks just one of the two rules, and the second message names the alias already
   // in use.
   for (auto [alias, held, message] : {std::tuple{"a", &third, "database alias name 'a' already in use"},
           std::tuple{"c", &second, "database already in use under alias name 'b'"}}) {
      try {
         session.attachDatabase(DatabaseAttachment(alias, test::referenceTo(*held)));
         ADD_FAILURE() << alias << " was attached";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "42710");
         EXPECT_EQ(std::string(error.message.original()), message);
      }
   }
   EXPECT_EQ(session.getAttachedDatabases().size(), 2u);
   // The refused attachments gave their references back.
   EXPECT_EQ(third.holders, 0u);
   // The one holder is the attachment "b"; the refused second attachment did not take it away.
   EXPECT_EQ(second.holders, 1u);
}

TEST(Session, KnowsItsSettingNames) {
   EXPECT_TRUE(isSessionParameter("test_session_number"));
   EXPECT_TRUE(isSessionParameter("Test_Session_Number"));
   EXPECT_TRUE(isSessionParameter("external_client_context"));
   EXPECT_FALSE(isSessionParameter("test_global_number"));
   EXPECT_FALSE(isSessionParameter("test_hidden_session_number"));
   EXPECT_FALSE(isSessionParameter("no_such_parameter"));
   std::vector<std::string> values{"kept"};
   test::ConfigurationSession session;
   std::string name = "test_global_number";
   // Asking for a name the session does not offer returns false, whereas setting it raises an
   // error.
   EXPECT_FALSE(session.getParameterValues(name, values));
}

}
}
