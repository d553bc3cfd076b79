// Connection parameters to protocol keywords and start-up options, checked against the server's option parser.
#include "api/Connection.hpp"
#include "api/ConnectionKeywords.hpp"
#include "api/Error.hpp"
#include "infra/util/Log.hpp"
#include "tools/nordad/OptionsParser.hpp"

#include <gtest/gtest.h>

namespace {

using nordaapi::Parameters;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ConnectionKeywordsTest, DefaultsSplitIntoKeywordsAndOptions) {
   auto keywords = nordaapi::toConnectionKeywords(Parameters::connectionDefaults(std::nullopt));
   // Protocol keywords stay pairs of their own; the other settings are joined by spaces into one
   // options value, placed last.
   EXPECT_EQ(keywords.pairs(), (Pairs{{"dbname", "[]"}, {"keepalives", "1"}, {"keepalives_count", "10"},
                                  {"keepalives_idle", "6"}, {"keepalives_interval", "1"}, {"user", "korvane_internal_user"},
                                  {"options", "allow_redirects=true extra_float_digits=2 requestedProtocolVersion=1 "
                                              "result_format_code=NordaBinary TwoDigitYearThreshold=40"}}));
   // Seven pairs fill indexes 0 to 6; the null after them ends the array for libpq-style connect
   // calls, which take no count.
   EXPECT_EQ(keywords.keywords()[7], nullptr);
   EXPECT_EQ(std::string(keywords.values()[0]), "[]");
}

TEST(ConnectionKeywordsTest, EndpointBecomesHostAndPortInPlace) {
   auto keywords = nordaapi::toConnectionKeywords(Parameters::connectionDefaults("krv.tcp://localhost:5433"));
   // With host and port added the list stays alphabetical up to options: host follows dbname, and
   // port lands between keepalives_interval and user.
   EXPECT_EQ(keywords.pairs()[1], (std::pair<std::string, std::string>{"host", "localhost"}));
   EXPECT_EQ(keywords.pairs()[6], (std::pair<std::string, std::string>{"port", "5433"}));
}

TEST(ConnectionKeywordsTest, EndpointLists) {
   // Empty list entries are skipped, while an endpoint without a host still takes its place. Two
   // such endpoints give the hosts "," and the ports "1,0", with auto written as 0.
   EXPECT_EQ(nordaapi::endpointHostsAndPorts(",krv.tcp://:1,,krv.tcp://:auto,"), (std::pair<std::string, std::string>{",", "1,0"}));
   // A pipe has no port; its whole path, with slashes turned to backslashes, becomes the host.
   EXPECT_EQ(nordaapi::endpointHostsAndPorts("krv.pipe://./pipe/abc"), (std::pair<std::string, std::string>{"\\\\.\\pipe\\abc", ""}));
   EXPECT_EQ(nordaapi::endpointHostsAndPorts("krv.domain://h/domain/x.5432"), (std::pair<std::string, std::string>{"h", "5432"}));
}

TEST(ConnectionKeywordsTest, ConflictsAreRefused) {
   Parameters set = Parameters::connectionDefaults(std::nullopt);
   // The defaults already hold settings that would go into options, so an explicit options value
   // clashes with them even though the name a is not among them.
   set.set("options", "a=1");
   try {
      nordaapi::toConnectionKeywords(set);
      FAIL();
   } catch (const nordaapi::Error& error) {
      EXPECT_EQ(error.message(),
         "The `options` parameter may not be combined with other parameters that represent options. "
         "allow_redirects=true extra_float_digits=2");
   }
   Parameters both = Parameters::connectionDefaults("krv.tcp://a:1");
   // An endpoint already supplies the host, so a separate host parameter is refused rather than
   // one overriding the other.
   both.set("host", "b");
   EXPECT_THROW(nordaapi::toConnectionKeywords(both), nordaapi::Error);
}

TEST(ConnectionKeywordsTest, DatabasePathBecomesJsonListWithKey) {
   Parameters set;
   set.set("dbname", "/data/sales.v2.norda");
   set.set("encryption_key", "k");
   auto keywords = nordaapi::toConnectionKeywords(set);
   // The key moves into the JSON entry of the database, so neither an encryption_key pair nor an
   // options pair remains.
   ASSERT_EQ(keywords.pairs().size(), 1u);
   // The alias is the file name without its last extension, so sales.v2.norda gives sales.v2.
   EXPECT_EQ(keywords.pairs()[0].second,
      "[{\n    \"alias\": \"sales.v2\",\n    \"path\": \"\\/data\\/sales.v2.norda\",\n    \"encryption_key\": \"k\"\n}\n]");
   Parameters hidden;
   // A leading dot does not begin an extension, so the alias keeps the full name instead of
   // becoming empty.
   hidden.set("dbname", "/x/.profile");
   EXPECT_NE(nordaapi::toConnectionKeywords(hidden).pairs()[0].second.find("\"alias\": \".profile\""), std::string::npos);
}

TEST(ConnectionKeywordsTest, EscapedValuesReadBackThroughServerParser) {
   // Each value holds something that could break the string if written raw: a space or quote could
   // end it early, a final backslash could swallow the separator, and an empty one could vanish.
   const std::vector<std::string> values{"plain", "a b'c\\d", "it'c", "c:\\x", "tab\there", "new\nline", "", "x=y",
      "' injected=1", "end\\"};
   Parameters set;
   // One-digit suffixes make name order equal index order, which the comparison by index below
   // relies on; an eleventh value, o10, would sort before o2.
   for (size_t i = 0; i < values.size(); ++i) set.set("o" + std::to_string(i), values[i]);
   auto keywords = nordaapi::toConnectionKeywords(set);
   ASSERT_EQ(keywords.pairs().back().first, "options");
   norda::logging::LogContext context;
   server::OptionPairs parsed = server::parseOptionString(keywords.pairs().back().second, context);
   // A value that escaped its quoting, such as "' injected=1", would show up as an extra option,
   // so the count is checked before indexing.
   ASSERT_EQ(parsed.size(), values.size()) << keywords.pairs().back().second;
   for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(parsed[i].first, "o" + std::to_string(i));
      EXPECT_EQ(parsed[i].second, values[i]);
   }
}

TEST(ConnectionKeywordsTest, OptionsStringReader) {
   auto pairs = nordaapi::parseOptionsString("a=1 b='x y' c=\\'");
   // This reader finds where values end but does not unescape them: quotes and backslashes stay in
   // the result, so the text can be put back into an options string as it is.
   EXPECT_EQ(pairs, (std::map<std::string, std::string>{{"a", "1"}, {"b", "'x y'"}, {"c", "\\'"}}));
   // In turn: no equals sign, another word where the equals sign belongs, no value, an escape with
   // nothing after it, an open quote, and an open quote ending in an escape.
   for (const char* bad : {"a", "a x", "a=", "a=x\\", "a='x", "a='x\\"}) EXPECT_THROW(nordaapi::parseOptionsString(bad), nordaapi::Error) << bad;
}

TEST(ConnectionKeywordsTest, SanitizedJsonMasksSecretsAndDropsEmpty) {
   Parameters set;
   set.set("password", "secret");
   set.set("user", "u");
   set.set("application_name", "");
   set.set("dbname", "[{\"alias\":\"a\",\"path\":\"p\",\"encryption_key\":\"k\"}]");
   std::string json = nordaapi::sanitizedParametersJson(set);
   EXPECT_EQ(json.find("secret"), std::string::npos);
   // The search includes the quotes because a bare k also occurs in the name encryption_key.
   EXPECT_EQ(json.find("\"k\""), std::string::npos);
   EXPECT_EQ(json.find("application_name"), std::string::npos);
   EXPECT_NE(json.find("\"password\": \"********\""), std::string::npos);
   Parameters broken;
   broken.set("dbname", "[not json");
   // Unreadable JSON yields an error object instead of an exception. Searching backwards from
   // position 0 tests the prefix alone, leaving the wording of the cause open.
   EXPECT_EQ(nordaapi::sanitizedParametersJson(broken).rfind(
                "{\"Error\":\"Failed to format a sanitized JSON from connection parameters.\",\"Cause\":", 0),
      0u);
}

TEST(ConnectionKeywordsTest, CloneOptionsDropMarkerAndRedirects) {
   // The marker extract_api is removed and allow_redirects is forced to false, replacing a given
   // value or being added when absent.
   EXPECT_EQ(nordaapi::cloneOptions("a=1 extract_api=1 allow_redirects=true"), "a=1 allow_redirects=false");
   EXPECT_EQ(nordaapi::cloneOptions("extract_api=1"), "allow_redirects=false");
   // The marker is required: without it the options are refused, not passed through.
   EXPECT_THROW(nordaapi::cloneOptions("a=1"), std::out_of_range);
}

}
