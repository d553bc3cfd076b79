// Mapping database paths to storage by rules, reading and showing the rule list, and the registry settings.
#include "rts/database/DatabaseMapping.hpp"

#include "infra/util/GlobalSettings.hpp"
#include "infra/util/LocalizedString.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "rts/database/DatabaseRegistrySettings.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

using Rules = std::vector<DatabaseMapping::MappingRule>;
using Kind = StorageTarget::Kind;

StorageTarget map(const Rules& rules, const std::string& path) { return DatabaseMapping(rules).map(DatabaseId(path, std::nullopt)); }

TEST(DatabaseMapping, RulesMapPathsToProviders) {
   EXPECT_EQ(map({}, "/data/a.db"), (StorageTarget{Kind::Default, {"/data/a.db", ""}}));

   Rules local = {{"/data/", "local"}};
   EXPECT_EQ(map(local, "/data/a.db"), (StorageTarget{Kind::Explicit, {"a.db", "local"}}));
   EXPECT_EQ(map(local, "/other/a.db"), StorageTarget{});
   // The prefix must begin the path; occurring later in it is no match.
   EXPECT_EQ(map(local, "/other/data/a.db"), StorageTarget{});
   EXPECT_EQ(StorageTarget{}.kind, Kind::Unresolved);

   Rules withFallback = {{"/data/", "local"}, {"", "s3"}};
   EXPECT_EQ(map(withFallback, "/other/a.db"), (StorageTarget{Kind::Explicit, {"/other/a.db", "s3"}}));

   // A rule that would give neither a name nor a provider is passed over.
   Rules emptyYield = {{"/data/a.db", ""}, {"/data/", "local"}};
   EXPECT_EQ(map(emptyYield, "/data/a.db"), (StorageTarget{Kind::Explicit, {"a.db", "local"}}));
   // The first matching rule wins, even when a later one matches more of the path.
   Rules ordered = {{"d", "p1"}, {"db", "p2"}};
   EXPECT_EQ(map(ordered, "db1"), (StorageTarget{Kind::Explicit, {"b1", "p1"}}));
   Rules emptyName = {{"/data/a.db", "local"}};
   EXPECT_EQ(map(emptyName, "/data/a.db"), (StorageTarget{Kind::Explicit, {"", "local"}}));
}

struct TextCase {
   const char* text;
   // Empty when accepted.
   std::string error;
   Rules rules;
};

TEST(DatabaseMapping, TheSettingReadsAJsonArrayOfRules) {
   const TextCase cases[] = {
      {"[]", "", {}},
      {R"([{"provider": "local", "prefix": "/data/"}, {"prefix": "", "provider": "s3"}])", "", {{"/data/", "local"}, {"", "s3"}}},
      {R"({"prefix": "/data/", "provider": "local"})", "value must be a JSON array", {}},
      {"[1]", "value does not match the expected JSON schema", {}},
      {R"([{"prefix": "/data/"}])", "value does not match the expected JSON schema", {}},
      {R"([{"prefix": "/data/", "provider": "local", "extra": "x"}])", "value does not match the expected JSON schema", {}},
      {R"([{"prefix": "/a/", "prefix": "/b/", "provider": "local"}])", "value does not match the expected JSON schema", {}},
      {R"([{"prefix": 1, "provider": "local"}])", "value does not match the expected JSON schema", {}},
      {"[", "value does not match the expected JSON schema", {}},
   };
   const auto& interpreter = databaseDirectoryMappingRules.getInterpreter();
   for (const auto& c : cases) {
      auto result = interpreter.interpret(c.text);
      if (c.error.empty()) {
         ASSERT_TRUE(result.isSuccess()) << c.text << ": " << result.message->original();
         EXPECT_EQ(result.value, c.rules) << c.text;
      } else {
         ASSERT_FALSE(result.isSuccess()) << c.text;
         EXPECT_EQ(std::string(result.message->original()), c.error) << c.text;
      }
   }
}

TEST(DatabaseMapping, ARefusedValueKeepsTheRules) {
   Rules rules = {{"/data/", "local"}};
   {
      test::ScopedSetting<Rules> configured(databaseDirectoryMappingRules, rules);
      EXPECT_FALSE(databaseDirectoryMappingRules.setFromValue(SettingValue("{}", SettingProvenance::Unspecified, "")).isSuccess());
      EXPECT_EQ(databaseDirectoryMappingRules.get(), rules);
      EXPECT_EQ(databaseDirectoryMappingRules.toString(), R"([{"prefix":"/data/","provider":"local"}])");
      EXPECT_EQ(databaseDirectoryMappingRules.toJSON(), R"("[{\"prefix\":\"/data/\",\"provider\":\"local\"}]")");
   }
   EXPECT_TRUE(databaseDirectoryMappingRules.get().empty());
   EXPECT_EQ(databaseDirectoryMappingRules.toString(), "[]");
}

TEST(DatabaseRegistrySettings, AreRegisteredWithTheirDefaults) {
   EXPECT_TRUE(logDatabaseRegistry.getDefaultValue());
   EXPECT_FALSE(logDatabaseRegistryDetailed.getDefaultValue());
   EXPECT_EQ(requestDatabaseThreshold.getDefaultValue().count(), 500);
   EXPECT_TRUE(requestDatabaseThreshold.getOptions().has(SettingOptions::Session));
   EXPECT_TRUE(redoLogFeature.get());
   EXPECT_EQ(GlobalSettings::lookupSetting("experimental_redo_log"), &redoLogFeature);
   EXPECT_EQ(streamFileSizeLimit.getDefaultValue(), 268435456ull);
   EXPECT_TRUE(optimizeNullLessTypes.getDefaultValue());
   EXPECT_EQ(optimizeNullLessTypes.getOptions().bits, 0u);
   EXPECT_NE(GlobalSettings::lookupSetting("log_external_streams"), nullptr);
}

}
}
