// Tests of the session state document: its text form, the round trip of every member, and the checks of reading.
#include "rts/runtime/session/Session.hpp"

#include "infra/util/GlobalSettings.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/zone/ZoneInfo.hpp"
#include "test/rts/runtime/AttachmentTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <string>

namespace norda {
namespace {

// Hands out references to the fake databases it knows by path.
class RegistryInfrastructure final : public GlobalInfrastructure {
   public:
   // A service these tests do not use throws std::logic_error. readingError and sqlstateOf do not
   // catch that type, so an unexpected call fails the test and is not mistaken for a refusal.
   Scheduler& getScheduler() override { throw std::logic_error("no scheduler in this test"); }
   AllocationContext createAllocationContext(AllocationProvenance, MemoryTrackerScope, MemoryLimit) override {
      throw std::logic_error("no allocation in this test");
   }
   std::unique_ptr<SpoolingPartition> createSpoolingPartition(const std::string&, uint64_t) override {
      throw std::logic_error("no spooling in this test");
   }
   SessionDatabase createSessionDatabase(SessionId) override { throw std::logic_error("no session database"); }
   // Stands in for opening a database: the id's name must match a registered path exactly, and
   // each result is a new reference to the fake database, which shows in its holders count.
   std::unique_ptr<DatabaseReference> requestDatabase(const DatabaseId& id, const logging::LogContext&,
      bool readOnly) override {
      // Recorded before the lookup, so a request for an unknown path is listed too.
      requested.emplace_back(id.getName(), readOnly);
      auto found = databases.find(id.getName());
      if (found == databases.end())
         throw RuntimeException(makeSqlstate("58S01"), LocalizedString("test", "no database {0}", id.getName()));
      return test::referenceTo(*found->second);
   }

   // The pointers do not own the databases; the fixture that fills the map keeps them alive.
   std::map<std::string, test::FakeRegistryDatabase*> databases;
   // Path and read-only flag of the requests, in the order they were made.
   std::vector<std::pair<std::string, bool>> requested;
};

class SessionStateTest : public testing::Test {
   protected:
   // Both sessions get the same authenticated user because reading refuses a document written for
   // another one. The body runs after all members are built, so the addresses of sales and stock
   // are valid here although they are declared further down.
   SessionStateTest() {
      infrastructure.databases = {{"/db/sales", &sales}, {"/db/stock", &stock}};
      source.setAuthenticatedUser({"alice", 10, false});
      target.setAuthenticatedUser({"alice", 10, false});
   }

   static std::string write(Session& session) { return session.writeStateDocument(); }
   static void read(Session& session, const std::string& text) { session.readStateDocument(text); }
   // The message of the JSONException reading raises; empty when reading succeeds.
   static std::string readingError(Session& session, const std::string& text) {
      try {
         read(session, text);
      } catch (const JSONException& error) {
         return error.message.original();
      }
      // Success and an empty message look alike here, so a test that expects a refusal has to
      // compare with a text that is not empty. Exceptions of other types pass through to the test.
      return {};
   }
   // Where the member's value begins and ends in the one-line document: a string, an object or an
   // array without nesting of its own kind, or a bare word up to the next comma or brace.
   static std::pair<size_t, size_t> memberValue(const std::string& document, const std::string& key) {
      // Relies on the written form with one space after the colon, and finds the first place where
      // the key occurs.
      size_t begin = document.find("\"" + key + "\": ");
      if (begin == std::string::npos) return {std::string::npos, std::string::npos};
      // Skips two quotes, the colon and the space: for dateStyle that is 9 + 4 = 13 characters,
      // which leaves begin on the first character of the value.
      begin += key.size() + 4;
      char first = document[begin];
      // The end is exclusive, so closing quotes and brackets belong to the value, while the comma
      // or brace after a bare word does not. A string ends at the next quote, so the values looked
      // up must not contain escaped quotes.
      size_t end = first == '"'  ? document.find('"', begin + 1) + 1
                   : first == '{' ? document.find('}', begin) + 1
                   : first == '[' ? document.find(']', begin) + 1
                                  : document.find_first_of(",}", begin);
      return {begin, end};
   }
   // The document with the member's value replaced by the JSON text.
   static std::string withMember(const std::string& document, const std::string& key, const std::string& json) {
      auto [begin, end] = memberValue(document, key);
      EXPECT_NE(begin, std::string::npos) << key;
      // EXPECT_NE only records the failure and goes on; without this return, substr would be
      // called with npos and throw std::out_of_range.
      if (begin == std::string::npos) return document;
      return document.substr(0, begin) + json + document.substr(end);
   }
   // Cuts from the comma before the member to the end of its value, so the rest stays valid JSON:
   // removing b from {"a": 1, "b": 2, "c": 3} leaves {"a": 1, "c": 3}. The first member has no
   // comma before it, so for that one, as for an unknown key, the document comes back unchanged.
   static std::string withoutMember(const std::string& document, const std::string& key) {
      auto [begin, end] = memberValue(document, key);
      size_t member = document.find(", \"" + key + "\": ");
      if (begin == std::string::npos || member == std::string::npos) return document;
      return document.substr(0, member) + document.substr(end);
   }

   // Members are destroyed in reverse order, so the sessions go first and can still release their
   // references to the databases and use the infrastructure. Keep the sessions last.
   RegistryInfrastructure infrastructure;
   test::FakeRegistryDatabase sales{"/db/sales", {"alice"}};
   // The last argument makes this database read-only; the round trip sees it as accessMode
   // "readonly".
   test::FakeRegistryDatabase stock{"/db/stock", {"alice"}, true};
   Session source{infrastructure, SessionId{1}};
   Session target{infrastructure, SessionId{2}};
};

TEST_F(SessionStateTest, AFreshSessionWritesOneLineWithoutIgnoredSettings) {
   std::string document = write(source);
   EXPECT_EQ(document.find('\n'), std::string::npos);
   // One call of setAuthenticatedUser has filled all three user members. The prefix also fixes
   // their place at the start of the document.
   EXPECT_TRUE(document.starts_with(R"({"authenticatedUser": "alice", "currentUser": "alice", "sessionUser": "alice", )"))
      << document;
   // requestId is -1 until the first beginRequest, which makes it 0.
   for (const char* part : {R"("attachedDatabases": [])", R"("globalSettingOverrides": {})",
           R"("activeNordaServiceVersion": null)", R"("timeZone": "localtime")", R"("requestId": -1)"})
      EXPECT_NE(document.find(part), std::string::npos) << part << " in " << document;
   EXPECT_EQ(document.find("ignoredSettings"), std::string::npos);
   // clientInfo closes the document. Other tests depend on this: leaving it out makes reading fail
   // only after the members before it were handled.
   EXPECT_TRUE(document.ends_with(R"("userAgent": "", "clientInfo": ""})")) << document;
}

TEST_F(SessionStateTest, EveryMemberSurvivesTheRoundTrip) {
   source.attachDatabase(DatabaseAttachment("s", test::referenceTo(sales)));
   source.attachDatabase(DatabaseAttachment("t", test::referenceTo(stock)));
   // The values from here on differ from those of a fresh session, so a member lost in reading
   // would show when the two documents are compared.
   source.setParameter("application_name", {"psql"});
   source.setParameter("search_path", {"public", "other"});
   source.setParameter("IntervalStyle", {"postgres_verbose"});
   source.setParameter("extra_float_digits", {"2"});
   source.setServiceVersion({3, 7});
   source.setServiceConfig("config");
   source.setSessionIdentifier("identifier");
   // The check below stops after the setting's name, so the written form of "5s" is not fixed by
   // this test.
   source.setGlobalSettingOverride(*GlobalSettings::lookupSetting("query_total_time_limit"), "5s");
   source.beginRequest();
   std::string document = write(source);
   EXPECT_NE(document.find(R"("attachedDatabases": [{"databaseId": "/db/sales", "alias": "s", "accessMode": "readwrite"}, )"
                           R"({"databaseId": "/db/stock", "alias": "t", "accessMode": "readonly"}])"),
      std::string::npos)
      << document;
   EXPECT_NE(document.find(R"("globalSettingOverrides": {"query_total_time_limit": )"), std::string::npos) << document;

   read(target, document);
   // Comparing the target's own document with the one it read covers all written members at once,
   // without a getter for each.
   EXPECT_EQ(write(target), document);
   // The source was given its references directly, so both requests come from reading. They follow
   // the order of the document, and the flag is derived from accessMode.
   EXPECT_EQ(infrastructure.requested,
      (std::vector<std::pair<std::string, bool>>{{"/db/sales", false}, {"/db/stock", true}}));
   EXPECT_EQ(target.getApplicationName(), "psql");
   EXPECT_EQ(target.getSearchPath(), (std::vector<std::string>{"public", "other"}));
   EXPECT_EQ(target.getLogContext().requestId, 0u);
   // One reference is held by the source and one by the target.
   EXPECT_EQ(sales.holders, 2u);
}

TEST_F(SessionStateTest, ReadingRefusesMembersTheSessionCannotTake) {
   std::string document = write(source);
   struct Case {
      std::string document;
      std::string message;
   };
   // Each case changes one member of a valid document, so the error can only come from that
   // member. The messages are compared as prefixes, which lets a case stop before the part that
   // explains why a value was refused.
   const Case cases[] = {
      {withMember(document, "authenticatedUser", R"("Alice")"), "Mismatching authenticated user."},
      {withMember(document, "dateStyle", R"("ISO")"), "Unknown date order 'ISO'"},
      {withMember(document, "timeZone", R"("Mars/Olympus")"), "Unknown time zone 'Mars/Olympus'"},
      {withMember(document, "intervalStyle", R"("verbose")"), "unknown enum value 'verbose'"},
      {withMember(document, "passwordEncryption", R"("SCRAM-SHA-256")"), "unknown enum value 'SCRAM-SHA-256'"},
      {withMember(document, "globalSettingOverrides", R"({"no_such_setting": "1"})"), "Unknown setting 'no_such_setting'"},
      // Session-scoped but not public.
      {withMember(document, "globalSettingOverrides", R"({"adaptive_morsel_max_scale_factor": "2"})"),
         "Unknown setting 'adaptive_morsel_max_scale_factor'"},
      {withMember(document, "globalSettingOverrides", R"({"query_total_time_limit": "soon"})"),
         "Failed to apply setting override: 'setting 'query_total_time_limit' cannot be set to value 'soon': "},
      {withMember(document, "useSpoolingOperators", R"("yes")"), "boolean expected"},
      {withMember(document, "userAgent", "7"), "unexpected JSON type for key 'userAgent': received JSON number, expected: JSON string"},
      {withMember(document, "twoDigitYearThreshold", R"("70")"),
         "unexpected JSON type for key 'twoDigitYearThreshold': received JSON string, expected: JSON number"},
      {withoutMember(document, "clientInfo"), "The required key 'clientInfo' is missing"},
   };
   for (const Case& c : cases) {
      // A new session for each case, since a failed reading leaves the earlier members applied and
      // could influence the next case.
      Session session(infrastructure, SessionId{3});
      session.setAuthenticatedUser({"alice", 10, false});
      std::string error = readingError(session, c.document);
      EXPECT_TRUE(!error.empty() && error.starts_with(c.message)) << error << " for " << c.document;
   }
}

TEST_F(SessionStateTest, DateOrdersAreReadInEightFormsAndWrittenInUpperCase) {
   std::string document = write(source);
   // The digit is the numeric value of std::time_base::ydm: the enumerators no_order, dmy, mdy,
   // ymd and ydm count from 0. The letters are accepted in any mix of case tried here.
   for (const char* form : {"ydm", "YDM", "4", "Ydm"}) {
      read(target, withMember(document, "dateStyle", std::string("\"") + form + "\""));
      EXPECT_EQ(target.getDateStyle(), std::time_base::ydm) << form;
   }
   // The form read last was "Ydm", so the spelling of the input is not kept.
   EXPECT_NE(write(target).find(R"("dateStyle": "YDM")"), std::string::npos);
}

// Reading applies members as it goes and does not roll back. Whoever catches the exception holds a
// session that is partly changed.
TEST_F(SessionStateTest, MembersBeforeAFailureStayApplied) {
   std::string document = withMember(write(source), "userAgent", R"("agent")");
   document = withMember(document, "searchPath", R"(["x"])");
   EXPECT_EQ(readingError(target, withoutMember(document, "clientInfo")), "The required key 'clientInfo' is missing");
   EXPECT_EQ(target.getUserAgent(), "agent");
   EXPECT_EQ(target.getSearchPath(), std::vector<std::string>{"x"});
}

TEST_F(SessionStateTest, IgnoredSettingsAndTheLocaleAreAbsentWhenTheDocumentLacksThem) {
   std::string document = write(source);
   // The locale has to be set beforehand, otherwise the null pointer below would not show that
   // reading cleared it.
   ASSERT_NE(target.getLcTime(), nullptr);
   // Replacing the value false by a text that goes on after it smuggles a further member into the
   // document. An unknown key is skipped without an error, whereas a known required one may not be
   // missing.
   read(target, withMember(withoutMember(document, "lcTime"), "quoteAllIdentifiers", R"(false, "someUnknownKey": 1)"));
   EXPECT_EQ(target.getLcTime(), nullptr);
   EXPECT_EQ(write(target).find("lcTime"), std::string::npos);
   std::string withIgnored = withMember(document, "quoteAllIdentifiers", R"(false, "ignoredSettings": {"geqo": "on"})");
   read(target, withIgnored);
   EXPECT_NE(write(target).find(R"("ignoredSettings": {"geqo": "on"})"), std::string::npos);
   // Reading a document without ignoredSettings drops those taken from the previous document; they
   // are not merged.
   read(target, document);
   EXPECT_EQ(write(target).find("ignoredSettings"), std::string::npos);
   // A key given twice is refused even among settings that are ignored.
   EXPECT_EQ(readingError(target, withMember(document, "quoteAllIdentifiers",
                                     R"(false, "ignoredSettings": {"geqo": "on", "geqo": "off"})")),
      "duplicate entry with key 'geqo'");
}

TEST_F(SessionStateTest, CursorsPreparedStatementsAndEncryptionAreRefused) {
   std::string document = write(source);
   PreparedStatement statement;
   statement.name = "p";
   target.addPreparedStatement(std::move(statement));
   std::string prepared =
      "Serialization and deserialization of session state that contains prepared statements is not supported.";
   // The document itself is valid; it is the state of the receiving session that makes reading
   // fail. Writing that session fails with the same text.
   EXPECT_EQ(readingError(target, document), prepared);
   try {
      write(target);
      ADD_FAILURE() << "a session with a prepared statement was written";
   } catch (const JSONException& error) {
      EXPECT_EQ(std::string(error.message.original()), prepared);
   }
   // A session of its own is needed, because target would already be refused for its prepared
   // statement. The cursor is opened without a statement, so only the cursor can be the cause.
   Session withCursor(infrastructure, SessionId{4});
   withCursor.setAuthenticatedUser({"alice", 10, false});
   withCursor.openCursor("c", nullptr, {}, false, false);
   EXPECT_EQ(readingError(withCursor, document),
      "Serialization and deserialization of session state that contains cursors is not supported.");
   // Set before the attachment; source has no cursor and no prepared statement, so encryption is
   // the only reason left to refuse it.
   sales.encrypted = true;
   source.attachDatabase(DatabaseAttachment("s", test::referenceTo(sales)));
   try {
      write(source);
      ADD_FAILURE() << "an encrypted database was written";
   } catch (const JSONException& error) {
      EXPECT_EQ(std::string(error.message.original()), "Sessions with attached encrypted databases cannot be serialized.");
   }
}

TEST_F(SessionStateTest, OtherUsersAreTakenOnlyUnderTheRulesOfRoles) {
   std::string document = withMember(write(source), "sessionUser", R"("bob")");
   // Switching users needs authorization support, which is off.
   EXPECT_EQ(test::sqlstateOf([&] { read(target, document); }), "0A000");
   EXPECT_EQ(target.getSessionUser(), "alice");
}

TEST_F(SessionStateTest, ARepeatedAliasFailsAfterTheFirstAttachment) {
   std::string document = withMember(write(source), "attachedDatabases",
      R"([{"databaseId": "/db/sales", "alias": "x", "accessMode": "readwrite"}, )"
      R"({"databaseId": "/db/stock", "alias": "x", "accessMode": "readonly"}])");
   EXPECT_EQ(test::sqlstateOf([&] { read(target, document); }), "42710");
   // ASSERT stops the test here, as front() on an empty list would be undefined.
   ASSERT_EQ(target.getAttachedDatabases().size(), 1u);
   EXPECT_EQ(target.getAttachedDatabases().front().database, sales.database());
   // The refused attachment leaves no reference to stock behind.
   EXPECT_EQ(stock.holders, 0u);
}

}
}
