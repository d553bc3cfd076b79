// Tests of the session unit's engine settings: their registration, options and defaults, and a
// value given as text at start-up or by SET with the "global." prefix.
#include "rts/runtime/session/SessionSettings.hpp"

#include "infra/util/GlobalSettings.hpp"
#include "infra/util/Setting.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

// The setting is held by reference, so its address can be compared with what the registry returns.
// Text and JSON defaults are separate because they differ: a flag is 0 as text but false in JSON,
// and names gain quotes.
struct SettingCase {
   const char* name;
   const SettingBase& setting;
   uint32_t options;
   const char* defaultText;
   const char* defaultJSON;
};

TEST(SessionSettings, AreRegisteredOnceWithTheirOptionsAndDefaults) {
   constexpr uint32_t publicMutable = SettingOptions::Public | SettingOptions::Mutable;
   const SettingCase cases[] = {
      {"extra_float_digits", extraFloatDigits, publicMutable, "1", "1"},
      {"log_session_json_io", logSessionJsonIo, publicMutable, "0", "false"},
      {"log_session_migration_steps", logSessionMigrationSteps, publicMutable, "0", "false"},
      {"allow_migration_without_state", allowMigrationWithoutState, publicMutable, "0", "false"},
      {"expose_session_identifier", exposeSessionIdentifier, 0, "0", "false"},
      {"default_result_format_code", defaultResultFormatCode, SettingOptions::Mutable, "Text", "\"Text\""},
      {"date_style", dateStyle, publicMutable, "MDY", "\"MDY\""},
      {"date_style_lenient", dateStyleLenient, publicMutable, "1", "true"},
      {"two_digit_year_threshold", twoDigitYearThreshold, publicMutable, "70", "70"},
      {"password_encryption", passwordEncryption, SettingOptions::Public, "scram-sha-256", "\"scram-sha-256\""},
   };
   for (const SettingCase& c : cases) {
      // Comparing addresses proves that the name leads to this very object and not to another
      // setting with the same name.
      EXPECT_EQ(GlobalSettings::lookupSetting(c.name), &c.setting) << c.name;
      int registrations = 0;
      // Each comparison adds 0 or 1. A count of 2 would reveal a second registration, which the
      // lookup by name cannot show.
      for (const SettingBase& setting : GlobalSettings::getAllSettings()) registrations += setting.getName() == c.name;
      EXPECT_EQ(registrations, 1) << c.name;
      // The bits are compared as a whole, so an added option fails as well as a missing one.
      // expose_session_identifier has none at all.
      EXPECT_EQ(c.setting.getOptions().bits, c.options) << c.name;
      // No session bit: SET without "global." reaches the parameter of the same name instead.
      EXPECT_FALSE(c.setting.getOptions().has(SettingOptions::Session)) << c.name;
      // Reads the live value as the default, so it holds only while tests that change these
      // settings put them back.
      EXPECT_EQ(c.setting.toString(), c.defaultText) << c.name;
      EXPECT_EQ(c.setting.toJSON(), c.defaultJSON) << c.name;
   }
}

TEST(SessionSettings, TakeTextValuesThroughTheirInterpreters) {
   test::ScopedSetting<std::time_base::dateorder> keepDateStyle(dateStyle, std::time_base::mdy);
   EXPECT_TRUE(dateStyle.setFromValue(SettingValue("ymd", SettingProvenance::Unspecified, "")).isSuccess());
   EXPECT_EQ(dateStyle.get(), std::time_base::ymd);
   auto refused = dateStyle.setFromValue(SettingValue("iso", SettingProvenance::Unspecified, ""));
   ASSERT_FALSE(refused.isSuccess());
   EXPECT_STREQ(refused.message->original(), "supported date styles are 'dmy', 'mdy', 'ymd', 'ydm'");
   // The refused text must leave the earlier ymd in place and not fall back to the default mdy.
   EXPECT_EQ(dateStyle.get(), std::time_base::ymd);

   test::ScopedSetting<PasswordEncryption> keepEncryption(passwordEncryption, PasswordEncryption::ScramSha256);
   // This setting lacks the Mutable option, yet a value with command-line provenance is taken.
   EXPECT_TRUE(passwordEncryption.setFromValue(SettingValue("MD5", SettingProvenance::Cli, "")).isSuccess());
   EXPECT_EQ(passwordEncryption.get(), PasswordEncryption::MD5);

   // RESET goes back to the default, never to the weaker method.
   passwordEncryption.resetToDefault();
   EXPECT_EQ(passwordEncryption.get(), PasswordEncryption::ScramSha256);

   // Interpreting only parses the text into a value and stores nothing, so the setting still reads
   // Text at the end.
   AnySettingInterpretationResult format =
      defaultResultFormatCode.interpretAny(SettingValue("nordaBinary", SettingProvenance::Unspecified, ""));
   ASSERT_TRUE(format.isSuccess());
   EXPECT_EQ(defaultResultFormatCode.anyToString(format.value), "NordaBinary");
   EXPECT_EQ(defaultResultFormatCode.get(), FormatCode::Text);
}

}
}
