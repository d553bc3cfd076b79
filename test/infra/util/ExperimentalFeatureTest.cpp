// Tests of experimental feature gates: the enabling permission, the interpreter and the disabled error.
#include "infra/util/ExperimentalFeature.hpp"

#include "infra/util/GlobalSettings.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

using namespace norda;
using Assignments = std::vector<std::pair<std::string, SettingValue>>;

namespace {

// Covers boolean feature switches: when they may be turned on, how a refusal is reported, and
// which error a feature raises while it is off. The fixture constructs a new feature for each
// test, and GlobalSettings can then find it by name. Most assignments go through assign, which
// hands over text as if from the command line; the startup test uses
// GlobalSettings::initializeSettings instead. Permission is one static flag, shared by the
// features.
class ExperimentalFeatureTest : public testing::Test {
   protected:
   // The flag outlives the fixture object. TearDown also runs after a failed assertion, so the
   // permission cannot leak into a later test.
   void TearDown() override { ExperimentalFeature::enablingAllowed = false; }

   // The bare name is given here; the setting itself is called experimental_savepoint. The
   // trailing default value is omitted, which leaves the feature off.
   ExperimentalFeature savepoint{"savepoint", "Enables savepoints.",
      LocalizedString("norda/test/Savepoint", "Savepoints are disabled."), "not yet crash safe", 0};
};

// A refusal comes back in the result instead of as an exception, so the tests can read its
// message.
SettingInterpretationResultBase assign(ExperimentalFeature& feature, const char* text) {
   return feature.setFromValue(SettingValue(std::string(text), SettingProvenance::Cli, ""));
}

TEST_F(ExperimentalFeatureTest, IsAGlobalUnlistedMutableSettingOffByDefault) {
   EXPECT_EQ(savepoint.getName(), "experimental_savepoint");
   // Compared for equality rather than masked, so an additional option bit fails the test.
   EXPECT_EQ(savepoint.getOptions().bits, static_cast<uint32_t>(SettingOptions::Mutable));
   EXPECT_STREQ(savepoint.getDescription(), "Enables savepoints.");
   EXPECT_EQ(GlobalSettings::lookupSetting("experimental_savepoint"), &savepoint);
   EXPECT_FALSE(savepoint.get());
   EXPECT_EQ(savepoint.toString(), "0");
   EXPECT_EQ(savepoint.toJSON(), "false");
}

// Only switching on needs permission; "false" and "off" are accepted without it. Text that is no
// boolean gets its own message, not the one about permission.
TEST_F(ExperimentalFeatureTest, TrueIsRefusedWithoutPermission) {
   auto refused = assign(savepoint, "true");
   ASSERT_FALSE(refused.isSuccess());
   EXPECT_FALSE(refused.critical);
   EXPECT_STREQ(refused.message->original(), "Setting is not allowed to be enabled.");
   EXPECT_FALSE(savepoint.get());
   EXPECT_TRUE(assign(savepoint, "false").isSuccess());
   EXPECT_TRUE(assign(savepoint, "off").isSuccess());
   EXPECT_FALSE(savepoint.get());
   auto malformed = assign(savepoint, "perhaps");
   ASSERT_FALSE(malformed.isSuccess());
   EXPECT_STREQ(malformed.message->original(), "not a valid boolean");
}

TEST_F(ExperimentalFeatureTest, PermissionAllowsSwitchingOn) {
   ExperimentalFeature::enablingAllowed = true;
   EXPECT_TRUE(assign(savepoint, "yes").isSuccess());
   EXPECT_TRUE(savepoint.get());
   EXPECT_EQ(savepoint.toString(), "1");
   EXPECT_EQ(savepoint.toJSON(), "true");
   EXPECT_NO_THROW(savepoint.ensureEnabled(LocalizedString()));
   auto malformed = assign(savepoint, "perhaps");
   ASSERT_FALSE(malformed.isSuccess());
   EXPECT_STREQ(malformed.message->original(), "not a valid boolean");
}

// enablingAllowed stays false here and "true" is still accepted, so the refusal depends on the
// feature's default and not on the value alone.
TEST_F(ExperimentalFeatureTest, AFeatureOnByDefaultSwitchesOffAndOnAgainWithoutPermission) {
   ExperimentalFeature durable{"durable_thing", "Enables a thing.", LocalizedString("norda/test/Thing", "Thing is disabled."),
      "", 0, true};
   EXPECT_TRUE(durable.get());
   EXPECT_TRUE(durable.getDefaultValue());
   EXPECT_TRUE(assign(durable, "false").isSuccess());
   EXPECT_FALSE(durable.get());
   EXPECT_TRUE(assign(durable, "true").isSuccess());
   EXPECT_TRUE(durable.get());
}

TEST_F(ExperimentalFeatureTest, StartupRefusalIsReportedAndLeavesTheFeatureOff) {
   // The name is given with a hyphen but reported with underscores, so it is normalized on the
   // way.
   auto results = GlobalSettings::initializeSettings(
      Assignments{{"experimental-savepoint", SettingValue(std::string("true"), SettingProvenance::ConfigFile, "")}},
      false, false);
   ASSERT_EQ(results.size(), 1u);
   EXPECT_EQ(results[0].type, SettingInitializationResultType::Error);
   // The messages are nested, and the innermost brings its own full stop, hence the two dots at
   // the end.
   EXPECT_STREQ(results[0].message.original(),
      "Could not interpret 'experimental_savepoint' as global setting with value 'true': Setting "
      "'experimental_savepoint' cannot be set to value 'true': Setting is not allowed to be enabled..");
   EXPECT_FALSE(savepoint.get());
}

TEST_F(ExperimentalFeatureTest, OffFeatureRaisesFeatureNotSupported) {
   try {
      savepoint.ensureEnabled(LocalizedString());
      FAIL() << "no exception";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(e.state, makeSqlstate("0A000"));
      EXPECT_EQ(e.severity, ErrorSeverity::Error);
      EXPECT_STREQ(e.message.original(), "Savepoints are disabled.");
      EXPECT_TRUE(e.detail.empty());
      EXPECT_TRUE(e.hint.empty());
   }
   // makeDisabledException returns the exception without throwing it. The hint is kept apart from
   // the message, which stays the same with or without one.
   auto withHint = savepoint.makeDisabledException(LocalizedString("norda/test/Savepoint", "Start with --allow-experimental."));
   EXPECT_EQ(withHint.state, makeSqlstate("0A000"));
   EXPECT_STREQ(withHint.hint.original(), "Start with --allow-experimental.");
   EXPECT_STREQ(withHint.message.original(), "Savepoints are disabled.");
}

}
