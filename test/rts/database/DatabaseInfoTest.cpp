// Tests of database file-format versions: the version of new databases, its settings and texts.
#include "rts/database/DatabaseInfo.hpp"

#include "infra/util/GlobalSettings.hpp"
#include "infra/util/LocalizedString.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using test::ScopedSetting;

struct InterpretCase {
   const char* text;
   int expected;
   // Empty when the text is accepted.
   const char* error;
};

TEST(DatabaseVersionSettingInterpreter, AcceptsConfigurableVersionsOnly) {
   const InterpretCase cases[] = {
      {"0", 0, ""},
      {"1", 1, ""},
      {" 1", 1, ""},
      {"1abc", 1, ""},
      {"+1", 1, ""},
      {"2", 0, "unsupported database version 2; maximum supported version is 1"},
      {"70000", 0, "unsupported database version 70000; maximum supported version is 1"},
      {"-1", 0, "invalid database version -1; not a positive integer"},
      {"abc", 0, "invalid database version 'abc'; not an integer constant"},
      {"experimental", 0, "invalid database version 'experimental'; not an integer constant"},
      {"", 0, "invalid database version ''; not an integer constant"},
      {"2147483648", 0, "invalid database version '2147483648'; not an integer constant"},
      {"-2147483649", 0, "invalid database version '-2147483649'; not an integer constant"},
      {"99999999999999999999", 0, "invalid database version '99999999999999999999'; not an integer constant"},
   };
   DatabaseVersionSettingInterpreter interpreter;
   for (const InterpretCase& c : cases) {
      auto result = interpreter.interpret(c.text);
      if (*c.error) {
         ASSERT_FALSE(result.isSuccess()) << c.text;
         EXPECT_STREQ(result.message->original(), c.error);
      } else {
         ASSERT_TRUE(result.isSuccess()) << c.text << ": " << result.message->original();
         EXPECT_EQ(result.value, c.expected) << c.text;
      }
   }
}

TEST(DatabaseInfo, NewDatabasesGetTheDefaultVersionUnlessExperimentalIsOn) {
   EXPECT_EQ(DatabaseInfo::getVersionForNewDatabases(), 0);
   {
      ScopedSetting<unsigned short> version(defaultDatabaseVersion, 1);
      EXPECT_EQ(DatabaseInfo::getVersionForNewDatabases(), 1);
      ScopedSetting<bool> experimental(useExperimentalDatabaseVersion, true);
      EXPECT_EQ(DatabaseInfo::getVersionForNewDatabases(), 65535);
   }
   EXPECT_EQ(DatabaseInfo::getVersionForNewDatabases(), 0);
}

TEST(DatabaseInfo, ExperimentalVersionShowsByNameAndAsNumberInJSON) {
   EXPECT_EQ(DatabaseInfo::versionToString(65535), "experimental");
   EXPECT_EQ(DatabaseInfo::versionToString(0), "0");
   EXPECT_EQ(DatabaseInfo::versionToString(1), "1");
   EXPECT_EQ(DatabaseInfo::versionToString(65534), "65534");
   ScopedSetting<unsigned short> version(defaultDatabaseVersion, 65535);
   EXPECT_EQ(defaultDatabaseVersion.toString(), "experimental");
   EXPECT_EQ(defaultDatabaseVersion.toJSON(), "65535");
}

TEST(DatabaseInfo, RefusedTextLeavesDefaultDatabaseVersionUnchanged) {
   ScopedSetting<unsigned short> version(defaultDatabaseVersion, 1);
   auto refused = defaultDatabaseVersion.setFromValue(SettingValue("2", SettingProvenance::Unspecified, ""));
   ASSERT_FALSE(refused.isSuccess());
   EXPECT_STREQ(refused.message->original(), "unsupported database version 2; maximum supported version is 1");
   EXPECT_EQ(defaultDatabaseVersion.get(), 1);
   auto accepted = defaultDatabaseVersion.setFromValue(SettingValue("0", SettingProvenance::Unspecified, ""));
   ASSERT_TRUE(accepted.isSuccess());
   EXPECT_EQ(defaultDatabaseVersion.get(), 0);
}

TEST(DatabaseInfo, RegistersItsSettings) {
   struct Case {
      const char* name;
      uint32_t options;
      const char* defaultText;
   };
   const Case cases[] = {
      {"validate_physical_database_integrity", SettingOptions::Mutable, "1"},
      {"use_experimental_database_version", 0, "0"},
      {"default_database_version", SettingOptions::Public | SettingOptions::Mutable, "0"},
   };
   for (const Case& c : cases) {
      SettingBase* setting = GlobalSettings::lookupSetting(c.name);
      ASSERT_NE(setting, nullptr) << c.name;
      EXPECT_EQ(setting->getOptions().bits, c.options) << c.name;
      EXPECT_EQ(setting->toString(), c.defaultText) << c.name;
   }
}

}
}
