// Tests of query settings: their JSON form, matching, application and restoration.
#include "tools/nordad/QuerySettings.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "infra/util/StructuredSetting.hpp"

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

namespace server {
namespace {

using norda::test::LogCapture;
using norda::test::ScopedSetting;
using Value = std::shared_ptr<const QuerySettings>;

// The number and the flag have the Session option, so query settings may change them. The JSON
// texts below refer to them by their registered names, and the defaults 5 and false are what the
// tests expect after a restore.
norda::Setting<int> testNumber(norda::SettingOptions::Public | norda::SettingOptions::Session | norda::SettingOptions::Mutable,
   "test_query_settings_number", "A session-scoped test setting.", 5);
norda::Setting<bool> testFlag(norda::SettingOptions::Public | norda::SettingOptions::Session | norda::SettingOptions::Mutable,
   "test_query_settings_flag", "A session-scoped test setting.", false);
// This one lacks the Session option, which is the reason a query setting that names it must be
// refused.
norda::Setting<int> testGlobal(norda::SettingOptions::Public | norda::SettingOptions::Mutable,
   "test_query_settings_global", "A global test setting.", 1);

// A refusal comes back as a result with a message, not as an exception, so the tests can inspect
// either outcome.
norda::AnySettingInterpretationResult interpret(const std::string& text) {
   return querySettings.interpretAny(norda::SettingValue(text, norda::SettingProvenance::Unspecified, ""));
}

// A refused text is recorded as a test failure and yields an empty list, never null, so callers
// may dereference the result. The any_cast works only with exactly the type Value, the shared
// pointer to const.
Value read(const std::string& text) {
   auto result = interpret(text);
   if (!result.isSuccess()) {
      ADD_FAILURE() << "refused: " << text << ": " << result.message->original();
      return std::make_shared<const QuerySettings>();
   }
   return std::any_cast<Value>(result.value);
}

std::vector<std::string> names(const std::vector<QuerySetting>& settings) {
   std::vector<std::string> result;
   for (const auto& setting : settings) result.push_back(setting.name);
   return result;
}

// This reads the value the session sees, which is the default 5 as long as the session has not set
// its own.
int numberOf(const norda::Session& session) {
   return std::any_cast<int>(session.getSettingValue(testNumber));
}

TEST(QuerySettings, DefaultIsTheEmptyList) {
   EXPECT_EQ(querySettings.toJSON(), "[]");
   EXPECT_TRUE(querySettings.getDefaultValue()->settings.empty());
   // An empty text is accepted and means the same as an empty array.
   EXPECT_TRUE(read("")->settings.empty());
   EXPECT_TRUE(read("[]")->settings.empty());
   EXPECT_TRUE(querySettings.getOptions().has(norda::SettingOptions::StrictStructure));
   // Matches are logged by default, so tests that want no such records must switch this off
   // themselves.
   EXPECT_TRUE(logQuerySettings.get());
}

TEST(QuerySettings, ValuesPrintBackInTheirOrder) {
   // Each pair holds an input and its printed form. Keys are printed in a fixed order, whatever
   // their order in the input, while list elements keep theirs. A force-failure of false is left
   // out, and the name of a setting keeps the upper and lower case it was written in.
   const std::pair<std::string, std::string> cases[] = {
      {R"([{"settings": [{"value": "7", "name": "test_query_settings_number"}], "name": "a",
           "selectors": [{"pattern": "SELECT.*", "type": "query-regex"}]}])",
       R"([{"name": "a", "selectors": [{"type": "query-regex", "pattern": "SELECT.*"}], "settings": [{"name": "test_query_settings_number", "value": "7"}]}])"},
      {R"([{"name": "f", "force-failure": true, "selectors": [{"type": "site", "pattern": ""}]},
           {"name": "g", "force-failure": true, "error-message": "Nope.", "selectors": [{"type": "dbpath-regex", "pattern": "x"},
            {"type": "site-user", "pattern": "bob"}]}])",
       R"([{"name": "f", "selectors": [{"type": "site", "pattern": ""}], "force-failure": true}, {"name": "g", "selectors": [{"type": "dbpath-regex", "pattern": "x"}, {"type": "site-user", "pattern": "bob"}], "force-failure": true, "error-message": "Nope."}])"},
      {R"([{"name": "c", "force-failure": false, "selectors": [{"type": "site", "pattern": "s"}],
           "settings": [{"name": "External_Client_Context", "value": "{}"}]}])",
       R"([{"name": "c", "selectors": [{"type": "site", "pattern": "s"}], "settings": [{"name": "External_Client_Context", "value": "{}"}]}])"},
   };
   for (const auto& [text, printed] : cases) {
      auto result = interpret(text);
      ASSERT_TRUE(result.isSuccess()) << result.message->original();
      EXPECT_EQ(querySettings.anyToJSON(result.value), printed);
   }
}

TEST(QuerySettings, RefusesInvalidValues) {
   // These two fragments are valid, so a case that uses them is refused for the part it spells out
   // itself.
   const std::string selector = R"("selectors": [{"type": "site", "pattern": "s"}])";
   const std::string setting = R"("settings": [{"name": "test_query_settings_number", "value": "1"}])";
   // The second text is only the beginning of the expected message. The cases cover syntax,
   // structure, combinations that make no sense together, patterns, and names of settings that a
   // session cannot set.
   const std::pair<std::string, std::string> cases[] = {
      {"[", "Failed to interpret setting as JSON: "},
      {R"({"name": "a"})", "unexpected JSON type: received JSON object, expected: JSON array"},
      {R"([{)" + selector + "," + setting + "}]", "The required key 'name' is missing"},
      {R"([{"name": "a", "extra": 1, )" + selector + "," + setting + "}]", "Got an unexpected key 'extra'"},
      {R"([{"name": "a", "selectors": [{"type": "site", "pattern": "s", "x": 1}], )" + setting + "}]",
       "Got an unexpected key 'x'"},
      {R"([{"name": "a", )" + selector + R"(, "settings": [{"name": "test_query_settings_number", "value": "1", "x": "y"}]}])",
       "Got an unexpected key 'x'"},
      {R"([{"name": "a", "selectors": [{"pattern": "s"}], )" + setting + "}]", "The required key 'type' is missing"},
      {R"([{"name": "a", "selectors": [{"type": "site"}], )" + setting + "}]", "The required key 'pattern' is missing"},
      {R"([{"name": "a", "selectors": [{"type": "regex", "pattern": "s"}], )" + setting + "}]", "unknown enum value 'regex'"},
      {R"([{"name": "a", )" + selector + R"(, "settings": [{"name": "test_query_settings_number"}]}])",
       "The required key 'value' is missing"},
      {R"([{"name": 1, )" + selector + "," + setting + "}]", "unexpected JSON type"},
      {R"([{"name": "a", )" + setting + "}]", "query setting 'a' has no selectors"},
      {R"([{"name": "a", "selectors": [], )" + setting + "}]", "query setting 'a' has no selectors"},
      {R"([{"name": "a", "error-message": "m", )" + selector + "," + setting + "}]",
       "cannot specify 'error-message' without force failure for query setting 'a'"},
      {R"([{"name": "a", "force-failure": true, )" + selector + "," + setting + "}]",
       "settings for query setting 'a' will not be applied due to forced failure"},
      {R"([{"name": "a", )" + selector + "}]", "'a' has neither settings nor force-failure flag"},
      {R"([{"name": "a", "selectors": [{"type": "query-regex", "pattern": "(unclosed"}], )" + setting + "}]",
       "invalid regex pattern: '"},
      // Matching runs in linear time over texts of any length, so back references are refused.
      {R"([{"name": "a", "selectors": [{"type": "dbpath-regex", "pattern": "(a)\\1"}], )" + setting + "}]",
       "invalid regex pattern: '"},
      {R"([{"name": "a", )" + selector + R"(, "settings": [{"name": "test_query_settings_global", "value": "1"}]}])",
       "'test_query_settings_global' is not a valid session setting"},
      {R"([{"name": "a", )" + selector + R"(, "settings": [{"name": "no_such_setting", "value": "1"}]}])",
       "'no_such_setting' is not a valid session setting"},
   };
   for (const auto& [text, message] : cases) {
      auto result = interpret(text);
      // The message is present only on a refusal, so the loop must not go on to read it after a
      // success.
      ASSERT_FALSE(result.isSuccess()) << text;
      EXPECT_TRUE(std::string(result.message->original()).starts_with(message)) << result.message->original();
   }
}

TEST(QuerySettings, AnInvalidValueKeepsThePreviousOne) {
   // The destructor restores the global querySettings even when the ASSERT below leaves the test
   // early; otherwise the value would leak into later tests.
   struct Reset {
      ~Reset() { querySettings.resetToDefault(); }
   } reset;
   const std::string valid = R"([{"name": "a", "force-failure": true, "selectors": [{"type": "site", "pattern": ""}]}])";
   ASSERT_TRUE(querySettings.setFromValue(norda::SettingValue(valid, norda::SettingProvenance::Unspecified, "")).isSuccess());
   // The shared pointer keeps this value alive and unchanged after querySettings has moved on to
   // another one.
   Value taken = querySettings.get();
   // The object lacks its required keys, so the whole value is refused and the list with a stays
   // in place.
   EXPECT_FALSE(querySettings.setFromValue(norda::SettingValue("[{}]", norda::SettingProvenance::Unspecified, "")).isSuccess());
   EXPECT_EQ(names(querySettings.get()->settings), std::vector<std::string>{"a"});
   querySettings.resetToDefault();
   // A reader keeps the value it took.
   EXPECT_EQ(taken->settings.size(), 1u);
   EXPECT_TRUE(querySettings.get()->settings.empty());
}

// One query with its surroundings, and the names expected to match, in the order of the configured
// list.
struct MatchCase {
   std::string queryText;
   // An entry is a path and a flag; a database whose flag is true is ignored by dbpath-regex.
   std::vector<QuerySettings::AttachedDatabase> databases;
   std::string site;
   std::string user;
   std::vector<std::string> matched;
};

TEST(QuerySettings, MatchesWhenAllSelectorsMatch) {
   // The entries force a failure only because an entry needs either settings or that flag to be
   // valid. match just returns the entries and does not raise the failure.
   auto value = read(R"([
      {"name": "select", "force-failure": true, "selectors": [{"type": "query-regex", "pattern": "SELECT.*"}]},
      {"name": "select-at-s1", "force-failure": true, "selectors": [{"type": "query-regex", "pattern": "SELECT.*"},
                                                                     {"type": "site", "pattern": "s1"}]},
      {"name": "sales", "force-failure": true, "selectors": [{"type": "dbpath-regex", "pattern": ".*/sales\\.db"}]},
      {"name": "no-site", "force-failure": true, "selectors": [{"type": "site", "pattern": ""}]},
      {"name": "bob", "force-failure": true, "selectors": [{"type": "site-user", "pattern": "bob"}]}])");
   // A pattern has to cover the whole text, so a leading blank or a .bak suffix prevents a match.
   // Upper and lower case matter, and the dot does not match a line break. An empty site pattern
   // matches only an empty site, which is why the other cases name one. For dbpath-regex one
   // fitting database among several is enough. The texts of 1 MiB check that long queries are
   // handled.
   const MatchCase cases[] = {
      {"SELECT 1", {}, "s1", "", {"select", "select-at-s1"}},
      {" SELECT 1", {}, "s1", "", {}},
      {"SELECT 1;", {}, "s2", "", {"select"}},
      {"select 1", {}, "", "", {"no-site"}},
      {"SELECT\n1", {}, "x", "", {}},
      {"SELECT '\xc3\xa9'", {}, "x", "", {"select"}},
      {"q", {{"/data/sales.db", false}}, "x", "", {"sales"}},
      {"q", {{"/data/other.db", false}, {"/data/sales.db", false}}, "x", "", {"sales"}},
      {"q", {{"/data/sales.db", true}}, "x", "", {}},
      {"q", {{"/data/sales.db.bak", false}}, "x", "", {}},
      {"q", {}, "x", "bob", {"bob"}},
      {"q", {}, "x", "Bob", {}},
      {std::string(1 << 20, 'x'), {}, "x", "", {}},
      {"SELECT " + std::string(1 << 20, 'x'), {}, "x", "", {"select"}},
   };
   norda::logging::LogContext context{5, 6, ""};
   for (const auto& c : cases)
      EXPECT_EQ(names(value->match(c.queryText, c.databases, c.site, c.user, context)), c.matched)
         << c.queryText.substr(0, 20) << " " << c.site;
}

TEST(QuerySettings, LogsTheMatchedNames) {
   auto value = read(R"([{"name": "a", "force-failure": true, "selectors": [{"type": "site", "pattern": ""}]},
                         {"name": "b", "force-failure": true, "selectors": [{"type": "site", "pattern": ""}]}])");
   norda::logging::LogContext context{5, 6, ""};
   LogCapture capture;
   value->match("q", {}, "", "", context);
   // The site other does not match the empty pattern, so this call must not write a record, not
   // even one with an empty list.
   value->match("q", {}, "other", "", context);
   {
      // With the setting off, the same match as in the first call is not logged, which leaves
      // exactly one record for only() to find.
      ScopedSetting<bool> quiet(logQuerySettings, false);
      value->match("q", {}, "", "", context);
   }
   auto record = capture.only("query-settings-matched");
   EXPECT_EQ(record->findChild("sev").readString(), "info");
   // The session number 5 comes from the first member of the context and is written as a string.
   EXPECT_EQ(record->findChild("sess").readString(), "5");
   // One call of match writes one record with all matched names, not a record per name.
   EXPECT_EQ(record->findChild("v").findChild("query-settings").print(), R"(["a", "b"])");
}

TEST(QuerySettings, AppliesAroundAMessageAndRestoresTheEarlierValues) {
   // SELECT 1 matches both entries, the first by its beginning and the second by its last
   // character, so the number is set to 7 and then to 9.
   auto value = read(R"([
      {"name": "first", "selectors": [{"type": "query-regex", "pattern": "SELECT.*"}],
       "settings": [{"name": "test_query_settings_number", "value": "7"}, {"name": "test_query_settings_flag", "value": "on"}]},
      {"name": "second", "selectors": [{"type": "query-regex", "pattern": ".*1"}],
       "settings": [{"name": "test_query_settings_number", "value": "9"}]}])");
   norda::test::ConfigurationSession session;
   // The session starts with 3 and not the default 5, so the test can tell a restored value from a
   // mere reset to the default.
   session.setParameter("test_query_settings_number", {"3"});
   LogCapture capture;
   QuerySettingsRestoreList restore;
   applyQuerySettings(*value, session, "SELECT 1", {}, restore, session.context);
   // The leading blank rules out the first pattern and the final 2 the second, so this call
   // changes nothing and adds no entry to the list.
   applyQuerySettings(*value, session, " SELECT 2", {}, restore, session.context);
   // Entries are applied in list order, so the later one wins.
   EXPECT_EQ(numberOf(session), 9);
   EXPECT_TRUE(std::any_cast<bool>(session.getSettingValue(testFlag)));
   ASSERT_EQ(restore.size(), 3u);
   // Each entry holds the value from just before its change, in the order of the changes: 3, then
   // the flag's false as the text 0, then the 7 that the first entry had set.
   EXPECT_EQ(restore[0], QuerySetting::RestoreEntry("test_query_settings_number", {"3"}));
   EXPECT_EQ(restore[1], QuerySetting::RestoreEntry("test_query_settings_flag", {"0"}));
   EXPECT_EQ(restore[2], QuerySetting::RestoreEntry("test_query_settings_number", {"7"}));
   // The list is undone from back to front: the number goes to 7, the flag to 0, and the number to
   // 3. In forward order the number would end at 7.
   resetQuerySettings(session, restore, session.context);
   EXPECT_EQ(numberOf(session), 3);
   EXPECT_FALSE(std::any_cast<bool>(session.getSettingValue(testFlag)));

   auto set = capture.records("query-settings-set");
   ASSERT_EQ(set.size(), 3u);
   EXPECT_EQ(set[0]->findChild("v").print(), R"({"name": "test_query_settings_number", "value": "7"})");
   auto reset = capture.records("query-settings-reset");
   ASSERT_EQ(reset.size(), 3u);
   // The order of these records confirms the backward walk: 7 comes first and 3 last.
   EXPECT_EQ(reset[0]->findChild("v").print(), R"({"name": "test_query_settings_number", "value": "7"})");
   EXPECT_EQ(reset[2]->findChild("v").print(), R"({"name": "test_query_settings_number", "value": "3"})");
}

TEST(QuerySettings, ARefusedValueIsLoggedAndTheOthersStillApply) {
   // The value many is no integer, yet the text is accepted: interpretation checks that the name
   // is a session setting, and the value is tried only when it is applied.
   auto value = read(R"([{"name": "q", "selectors": [{"type": "site", "pattern": ""}],
       "settings": [{"name": "test_query_settings_number", "value": "many"}, {"name": "test_query_settings_flag", "value": "on"}]}])");
   norda::test::ConfigurationSession session;
   LogCapture capture;
   QuerySettingsRestoreList restore;
   applyQuerySettings(*value, session, "q", {}, restore, session.context);
   // The refused value leaves the default in place.
   EXPECT_EQ(numberOf(session), 5);
   EXPECT_TRUE(std::any_cast<bool>(session.getSettingValue(testFlag)));
   auto failed = capture.only("query-settings-set-failed");
   const auto& fields = failed->findChild("v");
   EXPECT_TRUE(fields.findChild("reason").readString().starts_with("setting 'test_query_settings_number' cannot be set"));
   EXPECT_EQ(fields.findChild("name").readString(), "test_query_settings_number");
   EXPECT_EQ(fields.findChild("value").readString(), "many");

   // These two entries cannot be restored: one names an unknown setting, the other has no values.
   // Because the list is undone from its end, the one without values fails first.
   restore.emplace_back("no_such_setting", std::vector<std::string>{"1"});
   restore.emplace_back("test_query_settings_number", std::vector<std::string>{});
   // A failed entry is logged and skipped, so the entries before it in the list are still restored
   // and no exception leaves the call.
   resetQuerySettings(session, restore, session.context);
   EXPECT_FALSE(std::any_cast<bool>(session.getSettingValue(testFlag)));
   auto resetFailed = capture.records("query-settings-reset-failed");
   ASSERT_EQ(resetFailed.size(), 2u);
   // An empty list of values is logged as an empty string.
   EXPECT_EQ(resetFailed[0]->findChild("v").findChild("value").readString(), "");
   EXPECT_EQ(resetFailed[1]->findChild("v").findChild("name").readString(), "no_such_setting");
   // Four entries were processed, of which two failed. The other two are the flag and the number,
   // whose earlier value was stored although setting it to many was refused.
   EXPECT_EQ(capture.records("query-settings-reset").size(), 2u);
}

TEST(QuerySettings, ForcedFailureFailsTheQueryAndWhatWasAppliedIsRestored) {
   // The first entry matches every query here and comes before the failing ones, so the number is
   // already changed when the failure is raised.
   auto value = read(R"([
      {"name": "set", "selectors": [{"type": "site", "pattern": ""}], "settings": [{"name": "test_query_settings_number", "value": "8"}]},
      {"name": "plain", "force-failure": true, "selectors": [{"type": "query-regex", "pattern": "a"}]},
      {"name": "told", "force-failure": true, "error-message": "Try tomorrow.", "selectors": [{"type": "query-regex", "pattern": "b"}]}])");
   norda::test::ConfigurationSession session;
   ScopedSetting<bool> quiet(logQuerySettings, false);
   // The query a reaches the entry without a message and must give the default text; b reaches the
   // entry that brings its own.
   const std::pair<std::string, std::string> cases[] = {
      {"a", "We can't display the view right now because there's a problem with the extract data source. Korvane is "
            "investigating the problem and has contacted your site administrator with more information. Try again later."},
      {"b", "Try tomorrow."},
   };
   for (const auto& [query, message] : cases) {
      // The list is filled by the call and outlives the exception, so the caller can still undo
      // what was applied before the failure.
      QuerySettingsRestoreList restore;
      try {
         applyQuerySettings(*value, session, query, {}, restore, session.context);
         ADD_FAILURE() << "no failure for " << query;
      } catch (const norda::RuntimeException& e) {
         // The state is 57000 and not 57014, so a query record counts a forced failure as an error
         // and not as canceled.
         EXPECT_EQ(e.state, norda::makeSqlstate("57000"));
         EXPECT_EQ(std::string(e.message.original()), message);
         // The localized text equals the original, for the default message as well as for a
         // configured one.
         EXPECT_EQ(std::string(e.message.localized()), message);
      }
      // The exception does not undo the change by itself; the value stays 8 until
      // resetQuerySettings runs.
      EXPECT_EQ(numberOf(session), 8);
      resetQuerySettings(session, restore, session.context);
      EXPECT_EQ(numberOf(session), 5);
   }
   // Without a message of its own the failure falls back to the default text, the same as in the
   // first case.
   QuerySetting::ForceFailure failure(std::nullopt);
   EXPECT_STREQ(failure.getMessage().original(), cases[0].second.c_str());
   // Applied directly, the second entry throws ForceFailure, whereas applyQuerySettings lets its
   // callers catch a norda::RuntimeException.
   EXPECT_THROW(value->settings[1].apply(session, session.context), QuerySetting::ForceFailure);
}

}
}
